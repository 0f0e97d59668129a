// Fuzz target: path bytes, as the server compiles them into calculations
// and as tulbmain hands them back (request code 9). The input is read by
// fromBytes; an item that comes out is resolved and read on a small form,
// assigned, written back and destroyed. Nothing may read past the input,
// crash or leave an item behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "calculation/calculation.h"
#include "calculation/functions.h"
#include "notation/notation_item.h"
#include "notation_fake_form.h"
#include "tulbmain/fldval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Texts of up to a million characters: the refusal of longer ones is
    // reached without building 100 MB texts on every input.
    calcSetLongestText(1000000);
    notationtest::FakeForm form;
    notationtest::fillSmallForm(form);
    form.install();
    MethodLocation location;
    location.form = form.form();
    const size_t live = notationLiveItemCount();

    tNotationItem* item = nullptr;
    qlong position = 0;
    if (notationFromBytes(item, location, data, position, static_cast<qlong>(size))) {
        if (position > static_cast<qlong>(size))
            std::abort();
        fldval value;
        notationGet(item, location, 127, 255, nullptr, 0, value, 0);
        fldval type;
        notationTypeOf(item, location, type, 1);
        fldval name;
        notationNameText(item, location, name, 0);
        qlong length = 0;
        if (notationToBytes(item, location, 0, nullptr, length) && length > 0 && length < 1 << 20) {
            auto* out = static_cast<qbyte*>(std::malloc(static_cast<size_t>(length)));
            qlong written = 0;
            notationToBytes(item, location, length, out, written);
            std::free(out);
        }
        fldval assigned;
        assigned.setLong(61);
        notationAssign(item, location, assigned, 1);
        destroyItem(item);
    } else if (item) {
        std::abort();
    }
    // The calculation work area keeps the operands of its last evaluation
    // (a path evaluated inside a computed name leaves its item there) until
    // the next evaluation or the last instance closing releases it; release
    // it as that closing does before counting.
    calcRelease();
    if (notationLiveItemCount() != live)
        std::abort();
    return 0;
}
