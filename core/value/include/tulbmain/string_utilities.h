#pragma once

// Small text utilities exported beside the fixed-capacity strings: integer
// text, case of characters and runs, blank stripping and the library's
// string resources.

#include "common/qtypes.h"
#include "tulbmain/value_api.h"

class strxxx;
class handle;

// Decimal text of the value in set 3 ("-5", "0"); out must hold at least 11
// characters.
VX_VALUE_API void stri(qlong value, strxxx& out);
// Parses a decimal integer. Blanks and control characters, '+' and the
// thousands separator are skipped wherever they stand; a '-' anywhere makes
// the number negative (a second one fails). False, with value 0, for any
// other character or a value beyond 2147483647. An empty text is 0 and true.
VX_VALUE_API qbool vali(const strxxx& text, qlong& value);
// One character in lower or upper case; unchanged outside sets 1 to 3.
VX_VALUE_API qulong lowc(qulong ch, qbyte cset);
VX_VALUE_API qulong uppc(qulong ch, qbyte cset);
// Upper-cases a run in place.
VX_VALUE_API void uppc(qulong* run, qlong n, qbyte cset);
// The locale's case-insensitive order of two runs of n characters: -1, 0, 1.
VX_VALUE_API qshort uprcmp(const qulong* a, const qulong* b, qlong n, qbyte cset);
VX_VALUE_API void upps(strxxx& s);
// Removes leading and/or trailing spaces (the character 32 only).
VX_VALUE_API void stripblank(strxxx& s, qbyte leading, qbyte trailing);
// The same on a block of 32-bit characters whose used length counts bytes
// (rounded down to whole characters); a block of fewer than 4 bytes, or
// none, is left alone.
VX_VALUE_API void stripblank(handle& h, qbyte leading, qbyte trailing);
// String resource id of the library, cut to the string's maximum, set 2;
// empty when the library holds no such string.
VX_VALUE_API void rstr(qlong id, strxxx& out);
// The same, then relabelled to cset; the result of strxxx::convcset.
VX_VALUE_API qbyte rstr(qlong id, strxxx& out, qbyte cset);
