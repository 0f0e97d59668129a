/*
 * Turns integers into text and back, changes case, strips blanks and loads string resources, with
 * strxxx or handle as storage. Case and comparison are left to the cset functions, which take the
 * set byte with each call, while number parsing and blank stripping work directly on the 4-byte
 * characters. Word 0 of a strxxx is its length, so trailing blanks go by writing that word, and
 * rstr has its text converted into the run that starts there.
 */
#include "tulbmain/string_utilities.h"

#include "handles/handle.h"
#include "tulbgui/chr.h"
#include "tulbmain/cset.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

constexpr qchar kSpace = ' ';
// UTF-16 units read from a string resource, the terminator included.
constexpr int kResourceUnits = 256;

// Signs, blanks and separators may stand anywhere, so "1 200-" gives -1200, and a text without
// digits gives 0 with qtrue. On failure value keeps the 0 stored at the start.
qbool parseInteger(const strxxx& text, qlong& value)
{
    value = 0;
    const qchar separator = numberThousandsSeparator();
    const qchar* chars = text.chars();
    qlonglong result = 0;
    qlong digits = 0;
    bool negative = false;
    for (qlong i = 0; i < text.length(); ++i) {
        const qchar c = chars[i];
        if (c >= '0' && c <= '9') {
            // Ten digits at most, and only while the value stays a positive
            // 32-bit number.
            if (++digits > 10)
                return qfalse;
            result = result * 10 + (c - '0');
            if (result > 2147483647)
                return qfalse;
        } else if (c == '-') {
            if (negative)
                return qfalse;
            negative = true;
        } else if (c <= kSpace || c == separator || c == '+') {
            continue;
        } else {
            return qfalse;
        }
    }
    value = static_cast<qlong>(negative ? -result : result);
    return qtrue;
}

} // namespace

void stri(qlong value, strxxx& out)
{
    // Digits from the least significant end, written in reverse behind the
    // sign; 64-bit arithmetic keeps -2147483648 exact.
    qlonglong magnitude = value;
    qchar text[12];
    qlong n = 0;
    if (magnitude < 0) {
        text[n++] = '-';
        magnitude = -magnitude;
    }
    qchar digits[11];
    qlong count = 0;
    // The body runs at least once, so 0 still yields a digit. For -120 it stores 0, 2, 1 and the
    // loop below writes "-120".
    do {
        digits[count++] = static_cast<qchar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (count > 0)
        text[n++] = digits[--count];
    out.set(text, static_cast<qshort>(n), kCsetNeutral);
}

qbool vali(const strxxx& text, qlong& value)
{
    // The conversion works on a copy, so the caller's string keeps its set and characters.
    if (!csetIsText(text.getcset())) {
        str255 copy(text);
        if (!copy.convcset(kCsetNeutral)) {
            value = 0;
            return qfalse;
        }
        return parseInteger(copy, value);
    }
    return parseInteger(text, value);
}

qulong lowc(qulong ch, qbyte cset)
{
    return csetCharCase(cset, ch, qfalse);
}

qulong uppc(qulong ch, qbyte cset)
{
    return csetCharCase(cset, ch, qtrue);
}

void uppc(qulong* run, qlong n, qbyte cset)
{
    if (run && n > 0)
        csetChangeCase(cset, run, n, qtrue);
}

qshort uprcmp(const qulong* a, const qulong* b, qlong n, qbyte cset)
{
    if (!a || !b)
        return 0;
    return csetCompare(cset, a, n, cset, b, n, qtrue);
}

void upps(strxxx& s)
{
    s.convcase(1);
}

void stripblank(strxxx& s, qbyte leading, qbyte trailing)
{
    if (leading && s.length() > 0) {
        const qlong blanks = scanChars(qfalse, s.length(), kSpace, s.chars());
        if (blanks > 0)
            s.deleet(1, static_cast<qshort>(blanks));
    }
    if (trailing && s.length() > 0) {
        const qlong length = s.length();
        // A negative count makes scanChars run backwards from the last character and return a
        // negative number of blanks. For "ab" followed by two blanks that is -2, and the length
        // becomes 4 - 2 = 2.
        const qlong blanks = -scanChars(qfalse, -length, kSpace, s.chars() + length - 1);
        s[0] = static_cast<qulong>(length - blanks);
    }
}

void stripblank(handle& h, qbyte leading, qbyte trailing)
{
    if (!h.data() || h.len() < 4)
        return;
    auto* chars = reinterpret_cast<qchar*>(h.data());
    // Counts whole characters: of 10 bytes only 8 are kept by setLen.
    qlong length = h.len() / 4;
    if (leading) {
        const qlong blanks = scanChars(qfalse, length, kSpace, chars);
        if (blanks > 0) {
            moveBytes(chars + blanks, chars, (length - blanks) * 4);
            length -= blanks;
        }
    }
    if (trailing && length > 0)
        length += scanChars(qfalse, -length, kSpace, chars + length - 1);
    h.setLen(length * 4);
}

void rstr(qlong id, strxxx& out)
{
    // Emptied first, so an id out of range or a failed load leaves an empty string in the standard
    // set.
    out.set();
    out.setcset(kCsetStandard);
    if (id < 0 || id > 0xFFFF)
        return;
    WCHAR text[kResourceUnits];
    const int n = LoadStringW(vxThisModule(), static_cast<UINT>(id), text, kResourceUnits);
    if (n <= 0)
        return;
    CHRconvFromOs::pascalStringFromOs(text, n, &out[0], out.maxlength() + 1);
}

qbyte rstr(qlong id, strxxx& out, qbyte cset)
{
    rstr(id, out);
    // If nothing was loaded the result is still qtrue, because convcset merely relabels an empty
    // string.
    return out.convcset(cset);
}
