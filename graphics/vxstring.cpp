/*
 * Works on zero-terminated qchar strings and raw byte blocks; the public functions accept null
 * pointers. Nothing is allocated: searches return a pointer into the string they were given, and
 * copies write to buffers whose capacity the caller must guarantee. VXstrtok alone keeps state
 * between calls, while VXmemmove and VXmemset forward to copyBytes and fillBytes.
 */
#include "tulbgui/vxstring.h"

#include "string_helpers.h"

namespace {

// The one position of VXstrtok for the whole process.
qchar* g_tokenPosition = nullptr;

qchar* writable(const qchar* s)
{
    return const_cast<qchar*>(s);
}

// The set's terminator ends the loop, so a c of 0 is never a member; set itself must not be null.
bool contains(const qchar* set, qchar c)
{
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

int sign(qchar a, qchar b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

const qchar kEmpty[1] = { 0 };

const qchar* orEmpty(const qchar* s)
{
    return s ? s : kEmpty;
}

} // namespace

qlong VXstrlen(const qchar* s)
{
    qlong n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// Copies upwards, terminator included, so dst needs VXstrlen(src) + 1 units. A null src leaves dst
// unchanged.
qchar* VXstrcpy(qchar* dst, const qchar* src)
{
    if (dst && src) {
        qlong i = 0;
        do {
            dst[i] = src[i];
        } while (src[i++] != 0);
    }
    return dst;
}

// Writes exactly n units when n is positive, padding a shorter src with zeros. With n = 3, "ab"
// ends in a zero but "abc" fills dst without a terminator.
qchar* VXstrncpy(qchar* dst, const qchar* src, qlong n)
{
    if (!dst)
        return dst;
    qlong i = 0;
    for (; src && i < n && src[i] != 0; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

qchar* VXstrcat(qchar* dst, const qchar* src)
{
    if (dst && src)
        VXstrcpy(dst + VXstrlen(dst), src);
    return dst;
}

// Appends at most n units and then a terminator, so dst needs room for n + 1 units past its
// present text.
qchar* VXstrncat(qchar* dst, const qchar* src, qlong n)
{
    if (!dst || !src)
        return dst;
    qchar* end = dst + VXstrlen(dst);
    qlong i = 0;
    for (; i < n && src[i] != 0; ++i)
        end[i] = src[i];
    end[i] = 0;
    return dst;
}

bool VXstrequal(const qchar* a, const qchar* b)
{
    if (!a && !b)
        return true;
    return VXstrcmp(orEmpty(a), orEmpty(b)) == 0;
}

qchar* VXstrstr(const qchar* s, const qchar* sub)
{
    if (!s)
        return nullptr;
    if (!sub || !*sub)
        return writable(s);
    for (; *s; ++s) {
        qlong i = 0;
        // The end of s stops this loop too, because its zero differs from the nonzero sub[i], so
        // nothing past the terminator is read.
        while (sub[i] && s[i] == sub[i])
            ++i;
        if (!sub[i])
            return writable(s);
    }
    return nullptr;
}

qchar* VXstrchr(const qchar* s, qchar c)
{
    if (!s || c == 0)
        return nullptr;
    for (; *s; ++s) {
        if (*s == c)
            return writable(s);
    }
    return nullptr;
}

qchar* VXstrrchr(const qchar* s, qchar c)
{
    const qchar* found = nullptr;
    for (; s && *s; ++s) {
        if (*s == c)
            found = s;
    }
    return writable(found);
}

qlong VXstrcspn(const qchar* s, const qchar* set)
{
    qlong n = 0;
    while (s && s[n] && !(set && contains(set, s[n])))
        ++n;
    return n;
}

qlong VXstrspn(const qchar* s, const qchar* set)
{
    qlong n = 0;
    while (s && set && s[n] && contains(set, s[n]))
        ++n;
    return n;
}

qchar* VXstrpbrk(const qchar* s, const qchar* set)
{
    for (; s && set && *s; ++s) {
        if (contains(set, *s))
            return writable(s);
    }
    return nullptr;
}

// If one string is a prefix of the other, the shorter meets its terminator first and sorts lower:
// "ab" against "abc" compares 0 with 'c' and gives -1.
int VXstrcmp(const qchar* a, const qchar* b)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (;; ++a, ++b) {
        if (*a != *b || *a == 0)
            return sign(*a, *b);
    }
}

int VXstrncmp(const qchar* a, const qchar* b, qlong n)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (qlong i = 0; i < n; ++i) {
        if (a[i] != b[i] || a[i] == 0)
            return sign(a[i], b[i]);
    }
    return 0;
}

// Splits s in place by overwriting the delimiter after a token, so s must be writable and outlive
// the follow-up calls, which pass null. "a,,b" with "," gives "a", then "b" because leading
// delimiters are skipped, then null.
qchar* VXstrtok(qchar* s, const qchar* delimiters)
{
    if (s)
        g_tokenPosition = s;
    if (!delimiters || !g_tokenPosition)
        return nullptr;
    qchar* position = g_tokenPosition;
    while (*position && contains(delimiters, *position))
        ++position;
    if (!*position) {
        g_tokenPosition = nullptr;
        return nullptr;
    }
    qchar* token = position;
    while (*position && !contains(delimiters, *position))
        ++position;
    if (*position) {
        *position = 0;
        g_tokenPosition = position + 1;
    } else {
        g_tokenPosition = nullptr; // the string is used up
    }
    return token;
}

// Digits come out lowest first and are then copied backwards: -305 collects 5, 0, 3 and writes
// "-305". The do loop runs once even for 0, giving "0".
qchar* VXlongToString(qchar* out, qlong value)
{
    if (!out)
        return out;
    qchar digits[12];
    qlong count = 0;
    // Through 64 bits, so that the most negative value has a magnitude.
    qlonglong magnitude = value < 0 ? -static_cast<qlonglong>(value) : value;
    do {
        digits[count++] = static_cast<qchar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    qlong length = 0;
    if (value < 0)
        out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    out[length] = 0;
    return out;
}

// Reads digits until one does not fit the base; end receives that stopping place. For "-0x1F" with
// base 0 the prefix selects 16, the digits give 1 * 16 + 15 = 31, and the result is 0 - 31 in
// unsigned arithmetic.
qulong VXstrtoul(const qchar* s, qchar** end, qlong base)
{
    if (!s) {
        if (end)
            *end = nullptr;
        return 0;
    }
    const qchar* p = s;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else {
            // The leading 0 is left in place and read as an ordinary digit, so "017" gives 1 * 8 +
            // 7 = 15.
            base = p[0] == '0' ? 8 : 10;
        }
    }
    qulong value = 0;
    if (base >= 2 && base <= 36) {
        for (;; ++p) {
            qlong digit;
            if (*p >= '0' && *p <= '9')
                digit = static_cast<qlong>(*p - '0');
            else if (*p >= 'A' && *p <= 'Z')
                digit = static_cast<qlong>(*p - 'A') + 10;
            else if (*p >= 'a' && *p <= 'z')
                digit = static_cast<qlong>(*p - 'a') + 10;
            else
                break;
            if (digit >= base)
                break;
            value = value * static_cast<qulong>(base) + static_cast<qulong>(digit); // wraps; no overflow test
        }
    }
    if (end)
        *end = writable(p);
    return negative ? 0u - value : value;
}

void VXmemmove(void* dst, const void* src, qlong n)
{
    copyBytes(dst, src, n);
}

void VXmemset(void* dst, qbyte byte, qlong n)
{
    fillBytes(dst, byte, n);
}

int VXmemcmp(const void* a, const void* b, qlong n)
{
    const auto* left = static_cast<const qbyte*>(a);
    const auto* right = static_cast<const qbyte*>(b);
    for (qlong i = 0; left && right && i < n; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

void* VXmemchr(const void* p, qbyte byte, qlong n)
{
    const auto* bytes = static_cast<const qbyte*>(p);
    for (qlong i = 0; bytes && i < n; ++i) {
        if (bytes[i] == byte)
            return const_cast<qbyte*>(bytes + i);
    }
    return nullptr;
}

void fillBytes(void* dst, qbyte byte, qlong n)
{
    auto* bytes = static_cast<qbyte*>(dst);
    for (qlong i = 0; bytes && i < n; ++i)
        bytes[i] = byte;
}

// Byte by byte from the first to the last. When the destination lies above
// an overlapping source, that order would copy bytes it has just written,
// so that one case runs from the last byte down.
void copyBytes(void* dst, const void* src, qlong n)
{
    auto* to = static_cast<qbyte*>(dst);
    const auto* from = static_cast<const qbyte*>(src);
    if (!to || !from || n <= 0)
        return;
    const auto toAddress = reinterpret_cast<uintptr_t>(to);
    const auto fromAddress = reinterpret_cast<uintptr_t>(from);
    // With n = 4 and to two bytes above from, the difference 2 selects the downward copy. The
    // first test keeps the unsigned subtraction from wrapping.
    if (toAddress > fromAddress && toAddress - fromAddress < static_cast<uintptr_t>(n)) {
        for (qlong i = n; i-- > 0;)
            to[i] = from[i];
        return;
    }
    for (qlong i = 0; i < n; ++i)
        to[i] = from[i];
}
