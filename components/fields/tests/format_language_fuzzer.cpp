// Fuzz target of the format-string language: the input is a format text
// (one character a byte) and, after the first 0 byte, a text to format.
// Each format kind compiles it, checks it and formats a spread of values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format_language.h"

using namespace fields;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<qchar> format;
    std::vector<qchar> text;
    size_t i = 0;
    for (; i < size && data[i] != 0; ++i)
        format.push_back(data[i]);
    for (++i; i < size; ++i)
        text.push_back(data[i]);
    const qlong length = static_cast<qlong>(format.size());
    str255 out;
    str255 message;

    NumberFormat number(format.data(), length);
    number.check(message);
    qlong colour = 0;
    const double values[] = { 0.0, -0.0, 1.0, -1.5, 1234567.891, 0.05, 1e-300, 9.99e99, 1e100, -1e300, NAN, INFINITY,
        123456789012345678.0 };
    for (const double value : values) {
        number.formatDouble(value, out, false, &colour);
        number.formatDouble(value, out, true, &colour);
    }
    const qlong integers[] = { 0, 1, -1, 1234567, INT32_MAX, INT32_MIN };
    for (const qlong value : integers)
        number.formatLong(value, out, false, &colour);

    CharacterFormat character(format.data(), length);
    character.check(message);
    qchar buffer[255];
    qlong written = 0;
    character.formatText(text.data(), static_cast<qlong>(text.size()), buffer, 255, &written, false, &colour);
    character.formatText(text.data(), static_cast<qlong>(text.size()), buffer, 7, &written, false, &colour);
    character.formatText(nullptr, 0, buffer, 255, &written, true, &colour);

    BooleanFormat boolean(format.data(), length);
    boolean.check(message);
    for (qshort state = 0; state <= 2; ++state)
        boolean.formatBoolean(state, out, &colour);
    return 0;
}
