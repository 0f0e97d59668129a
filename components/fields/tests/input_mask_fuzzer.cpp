// Fuzz target of the input-mask language: the input is a mask text (one
// character a byte) and, after the first 0 byte, a value (a 0xFF byte
// stands for an unfilled character). The mask is compiled signed and
// unsigned; the value is tested character by character, shown, and every
// position is mapped both ways.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_mask.h"

using namespace fields;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<qchar> text;
    std::vector<qchar> value;
    size_t i = 0;
    for (; i < size && data[i] != 0; ++i)
        text.push_back(data[i]);
    for (++i; i < size; ++i)
        value.push_back(data[i] == 0xFF ? 0 : data[i]);
    for (const bool isSigned : { false, true }) {
        InputMask mask(text.data(), static_cast<qlong>(text.size()), isSigned);
        str255 message;
        mask.errorText(message);
        for (size_t at = 0; at < value.size(); ++at) {
            qchar ch = value[at];
            mask.accepts(ch, static_cast<qlong>(at));
        }
        qchar out[200];
        qlong length = 0;
        mask.show(value.data(), static_cast<qlong>(value.size()), out, &length, 200);
        mask.show(value.data(), static_cast<qlong>(value.size()), out, &length, 5);
        mask.decimalPair();
        for (qlong p = -1; p <= mask.pairCount() + 1; ++p) {
            mask.placeholderOfPair(p);
            mask.pairOfPlaceholder(p);
            mask.nextPlaceholderPair(2 * p);
        }
        // Recompiling in place reuses the object.
        mask.recompile(value.data(), static_cast<qlong>(value.size()), !isSigned);
    }
    return 0;
}
