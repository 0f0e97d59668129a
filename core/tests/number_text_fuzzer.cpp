// Fuzz target: number texts of any content, read as a server's or a
// user's text becomes a number. Byte 0 chooses the decimal places and
// digits of the text written back; the rest is UTF-8. valx and the typed
// value's conversion never crash; a number read back from its own text is
// accepted again. Under g++ the corpus runs as a test.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tulbmain/extfldval.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "number text fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qshort places = static_cast<qshort>(data[0] % 26); // 24 and 25: the floating forms
    const qshort digits = static_cast<qshort>((data[0] & 0x80) ? -1 - (data[0] >> 4 & 7) : 1 + (data[0] >> 4 & 15));
    str255 text;
    text.setUtf8(data + 1, static_cast<qlong>(size - 1));

    double x = 0;
    qshort dp = 0;
    if (valx(text, x, dp)) {
        if (std::isnan(x))
            fail("an accepted text gave NaN");
        str255 written;
        strx(x, places, written, digits);
        // A moderate number written in the floating form reads back.
        str255 floating;
        strx(x, kFloatingPlaces, floating, 15);
        const double magnitude = std::fabs(x);
        double again = 0;
        qshort againDp = 0;
        if ((x == 0 || (magnitude > 1e-50 && magnitude < 1e50)) && !valx(floating, again, againDp))
            fail("the text of an accepted number was refused");
    }

    // The same text through a character value made a number.
    EXTfldval value;
    value.setChar(text, 0);
    double number = 0;
    qshort numberPlaces = 0;
    qbyte ok = 0;
    value.getNum(number, numberPlaces, &ok);
    value.getLong();
    return 0;
}
