/*
 * Implements a byte string with a stored length and a fixed maximum, together with raw byte
 * helpers for moving, scanning and comparing. Edits work in the string's own storage and either
 * cut the incoming text to the maximum or refuse the change. Character positions in the string's
 * methods count from 1, and a search returns 0 when nothing is found. Case conversion and
 * case-blind comparison go through two 256-byte tables, built on first use by Windows and shared
 * until freeCaseTables drops them.
 */
#include "desktop/strxxx.h"

#include "vx/win_locale.h"

#include <cstring>
#include <new>

namespace {

// Null means not built yet, dropped, or not allocated for lack of memory; the next request tries
// to build the table again.
qbyte* g_upperTable = nullptr;
qbyte* g_lowerTable = nullptr;

// Keeps a count within a byte-sized maximum: with max 15, -3 gives 0 and 20 gives 15.
qbyte clampLength(qlong n, qbyte max)
{
    if (n < 0)
        return 0;
    return n > max ? max : static_cast<qbyte>(n);
}

} // namespace

strxxx::strxxx(qbyte max)
    : m_max(max)
    , m_cset(2)
    , m_length(0)
{
}

strxxx::strxxx(qbyte max, qbyte c)
    : m_max(max)
    , m_cset(2)
    , m_length(0)
{
    // A zero character yields an empty string, as does a maximum of 0, which has no room for it.
    if (c != 0 && max > 0) {
        chars()[0] = c;
        m_length = 1;
    }
}

strxxx::strxxx(qbyte max, const char* s)
    : m_max(max)
    , m_cset(2)
    , m_length(0)
{
    if (!s)
        return;
    qbyte n = 0;
    // The limit is tested before the byte is read, so at most max bytes of the source are touched
    // and longer text is cut.
    while (n < max && s[n] != 0)
        ++n;
    std::memcpy(chars(), s, n);
    m_length = n;
}

strxxx::strxxx(qbyte max, const qbyte* data, qlong n)
    : m_max(max)
    , m_cset(2)
    , m_length(0)
{
    if (!data)
        return;
    // The given count decides the length, so zero bytes inside the data are kept.
    m_length = clampLength(n, max);
    std::memcpy(chars(), data, m_length);
}

strxxx::strxxx(qbyte max, const strxxx& other)
    : m_max(max)
    , m_cset(2)
    , m_length(0)
{
    m_length = clampLength(other.m_length, max);
    std::memmove(chars(), other.chars(), m_length);
}

qlong strxxx::assign(const strxxx& other)
{
    if (&other == this)
        return m_length;
    // This string keeps its own maximum. Longer text is cut, and the returned length lets the
    // caller notice.
    m_length = clampLength(other.m_length, m_max);
    std::memmove(chars(), other.chars(), m_length);
    return m_length;
}

void strxxx::concat(const strxxx& other)
{
    // The subtraction relies on the length not exceeding the maximum. With maximum 15 and length
    // 12 there is room for 3, so only the first 3 characters of a longer text are added.
    const qbyte room = static_cast<qbyte>(m_max - m_length);
    const qbyte n = other.m_length < room ? other.m_length : room;
    std::memmove(chars() + m_length, other.chars(), n);
    m_length = static_cast<qbyte>(m_length + n);
}

void strxxx::concat(qbyte c)
{
    if (m_length < m_max)
        chars()[m_length++] = c;
}

// Removes up to n characters from a 1-based position; a count past the end is shortened. Deleting
// 3 at position 2 of "abcdef" moves the last 6 - 1 - 3 = 2 bytes down and leaves "aef".
void strxxx::deleet(qshort position, qshort n)
{
    if (position < 1 || position > m_length || n <= 0)
        return;
    const qshort available = static_cast<qshort>(m_length - position + 1);
    if (n > available)
        n = available;
    std::memmove(
        chars() + position - 1, chars() + position - 1 + n, static_cast<size_t>(m_length - (position - 1) - n));
    m_length = static_cast<qbyte>(m_length - n);
}

void strxxx::insert(qbyte c, qshort position)
{
    // Position length + 1 is allowed and appends; a full string is left as it is.
    if (m_length >= m_max || position < 1 || position > m_length + 1)
        return;
    std::memmove(chars() + position, chars() + position - 1, static_cast<size_t>(m_length - position + 1));
    chars()[position - 1] = c;
    ++m_length;
}

void strxxx::insert(const strxxx& other, qshort position)
{
    if (position < 1 || position > m_length + 1 || m_length >= m_max)
        return;
    // The text already present keeps all its characters; the inserted text is what gets cut to the
    // room left.
    const qshort room = static_cast<qshort>(m_max - m_length);
    const qshort n = other.m_length < room ? other.m_length : room;
    if (n <= 0)
        return;
    // The tail has to move up before the new bytes are written, or they would overwrite it.
    std::memmove(chars() + position - 1 + n, chars() + position - 1, static_cast<size_t>(m_length - position + 1));
    std::memcpy(chars() + position - 1, other.chars(), static_cast<size_t>(n));
    m_length = static_cast<qbyte>(m_length + n);
}

void strxxx::trim(bool start, bool end)
{
    qshort first = 0;
    if (start) {
        while (first < m_length && chars()[first] == ' ')
            ++first;
    }
    qshort last = m_length;
    if (end) {
        // Stopping at first keeps an all-blank string from going negative: both ends meet and the
        // length becomes 0.
        while (last > first && chars()[last - 1] == ' ')
            --last;
    }
    // With both ends trimmed, "  a b  " gives first 2 and last 5, so 3 bytes move to the front.
    if (first > 0)
        std::memmove(chars(), chars() + first, static_cast<size_t>(last - first));
    m_length = static_cast<qbyte>(last - first);
}

void strxxx::insertstr(const strxxx& other)
{
    // The scan returns a 0-based index, or the length itself when there is no match.
    const qlong at = scanBytes(1, m_length, '$', chars());
    if (at >= m_length)
        return; // no "$"
    if (other.m_length == 0) {
        std::memmove(chars() + at, chars() + at + 1, static_cast<size_t>(m_length - at - 1));
        --m_length;
        return;
    }
    // The whole result must fit; nothing is cut to make it fit.
    if (m_length + other.m_length - 1 > m_max)
        return;
    const qlong tail = m_length - at - 1;
    // The "$" gives up its place, so the length grows by one less than the inserted text. For
    // "a$c" and "XY" the index is 1, the one-byte tail moves from index 2 to 3, and the result
    // "aXYc" has length 3 + 2 - 1 = 4.
    moveBytesBack(chars() + at + 1, chars() + at + other.m_length, tail);
    std::memmove(chars() + at, other.chars(), other.m_length);
    m_length = static_cast<qbyte>(m_length + other.m_length - 1);
}

// Orders by unsigned byte values, and a string that is a prefix of the other comes first. The
// result is a difference, not just -1 or 1: "a" against "c" gives -2, so callers should test the
// sign only.
qlong strxxx::compare(const strxxx& other) const
{
    const qbyte n = m_length < other.m_length ? m_length : other.m_length;
    for (qbyte i = 0; i < n; ++i) {
        if (chars()[i] != other.chars()[i])
            return static_cast<qlong>(chars()[i]) - other.chars()[i];
    }
    return static_cast<qlong>(m_length) - other.m_length;
}

qlong strxxx::compare(const strxxx& other, qbyte ignoreCase) const
{
    if (!ignoreCase)
        return compare(other);
    const qbyte n = m_length < other.m_length ? m_length : other.m_length;
    // Only the shared length is compared through the table; if that part matches, the shorter
    // string comes first.
    const qlong result = uprcmp(chars(), other.chars(), n);
    if (result != 0)
        return result;
    if (m_length == other.m_length)
        return 0;
    return m_length < other.m_length ? -1 : 1;
}

// Writes a terminator after the last character, which for a full string needs one byte of storage
// beyond the maximum. The pointer leads into the string itself, so call this again after an edit
// to get a terminated text.
char* strxxx::cstring()
{
    chars()[m_length] = 0;
    return reinterpret_cast<char*>(chars());
}

qshort strxxx::pos(const strxxx& sub) const
{
    if (sub.m_length == 0 || m_length == 0)
        return 0;
    // Both sides allow for 1-based starts: finding "c" in "abc" succeeds at start 3 because 3 + 1
    // <= 3 + 1. A longer search text fails the test at once.
    for (qshort start = 1; start + sub.m_length <= m_length + 1; ++start) {
        if (std::memcmp(chars() + start - 1, sub.chars(), sub.m_length) == 0)
            return start;
    }
    return 0;
}

qshort strxxx::pos(qbyte c) const
{
    for (qshort i = 0; i < m_length; ++i) {
        if (chars()[i] == c)
            return static_cast<qshort>(i + 1);
    }
    return 0;
}

void strxxx::upps()
{
    uppsBytes(reinterpret_cast<char*>(chars()), m_length);
}

void strxxx::convcase(qbyte upper)
{
    if (upper) {
        upps();
        return;
    }
    const qbyte* table = lowerCaseTable();
    // Without a table the text stays unchanged, as it does in uppsBytes.
    if (!table)
        return;
    for (qbyte i = 0; i < m_length; ++i)
        chars()[i] = table[chars()[i]];
}

strxxxRef::strxxxRef(strxxx& s)
    : characters(s.cstring())
    , length(s.length())
{
}

void stri(qlong value, strxxx& out)
{
    // The magnitude is taken unsigned, so the most negative number keeps
    // its digits; the text is cut at the string's maximum.
    char text[12];
    int n = 0;
    qulong magnitude = value < 0 ? 0u - static_cast<qulong>(value) : static_cast<qulong>(value);
    char digits[10];
    int count = 0;
    // Digits come out lowest first and are copied backwards after the sign: -42 stores 2, 4 and
    // yields "-42". The loop runs at least once so that 0 gives "0".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text[n++] = '-';
    while (count > 0)
        text[n++] = digits[--count];
    const qbyte length = clampLength(n, out.maxLength());
    std::memcpy(out.chars(), text, length);
    out.setLength(length);
}

void moveBytes(const qbyte* from, qbyte* to, qlong n)
{
    if (!from || !to || from == to || n <= 0)
        return;
    std::memmove(to, from, static_cast<size_t>(n));
}

// Behaves the same as moveBytes, since memmove copes with overlap in both directions.
void moveBytesBack(const qbyte* from, qbyte* to, qlong n)
{
    if (!from || !to || from == to || n <= 0)
        return;
    std::memmove(to, from, static_cast<size_t>(n));
}

// Finds the first byte equal to key, or with equal 0 the first byte that differs. The sign of
// count sets the direction: 3 tests offsets 0, 1, 2, while -3 tests 0, -1, -2 from a pointer to
// the last byte. The offset is returned, or count itself when nothing matches.
qlong scanBytes(qshort equal, qlong count, qbyte key, const qbyte* data)
{
    if (!data || count == 0)
        return count;
    if (count > 0) {
        for (qlong i = 0; i < count; ++i) {
            if ((data[i] == key) == (equal != 0))
                return i;
        }
    } else {
        for (qlong i = 0; i > count; --i) {
            if ((data[i] == key) == (equal != 0))
                return i;
        }
    }
    return count;
}

qlong VXstrlen(const char* s)
{
    return s ? static_cast<qlong>(std::strlen(s)) : 0;
}

// The terminator is copied too, so the target needs strlen(from) + 1 bytes. Overlapping buffers
// are allowed.
char* VXstrcpy(char* to, const char* from)
{
    if (to && from)
        std::memmove(to, from, std::strlen(from) + 1);
    return to;
}

qlong VXstrcmp(const char* a, const char* b)
{
    // Reading the bytes as unsigned puts values from 0x80 upwards after ASCII.
    const auto* x = reinterpret_cast<const qbyte*>(a ? a : "");
    const auto* y = reinterpret_cast<const qbyte*>(b ? b : "");
    for (;; ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (*x == 0)
            return 0;
    }
}

char* VXstrcat(char* to, const char* from)
{
    if (to && from)
        std::memmove(to + std::strlen(to), from, std::strlen(from) + 1);
    return to;
}

void uppsBytes(char* data, qlong n)
{
    const qbyte* table = upperCaseTable();
    if (!table || !data)
        return;
    for (qlong i = 0; i < n; ++i)
        data[i] = static_cast<char>(table[static_cast<qbyte>(data[i])]);
}

qlong uprcmp(const qbyte* a, const qbyte* b, qlong n)
{
    const qbyte* table = upperCaseTable();
    for (qlong i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        // If the table could not be allocated, the comparison falls back to plain byte order.
        const qbyte x = table ? table[a[i]] : a[i];
        const qbyte y = table ? table[b[i]] : b[i];
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

const qbyte* upperCaseTable()
{
    if (!g_upperTable) {
        g_upperTable = new (std::nothrow) qbyte[256];
        if (!g_upperTable)
            return nullptr;
        // The call below converts in place, so each entry must first hold its own index. Entry 0
        // stays out of that call and is set to 0 separately.
        for (int i = 0; i < 256; ++i)
            g_upperTable[i] = static_cast<qbyte>(i);
        CharUpperBuffA(reinterpret_cast<LPSTR>(g_upperTable + 1), 255);
        g_upperTable[0] = 0;
    }
    return g_upperTable;
}

const qbyte* lowerCaseTable()
{
    if (!g_lowerTable) {
        g_lowerTable = new (std::nothrow) qbyte[256];
        if (!g_lowerTable)
            return nullptr;
        for (int i = 0; i < 256; ++i)
            g_lowerTable[i] = static_cast<qbyte>(i);
        CharLowerBuffA(reinterpret_cast<LPSTR>(g_lowerTable), 256);
    }
    return g_lowerTable;
}

// Resetting the pointers makes the next request rebuild the tables. Table pointers handed out
// earlier must not be used after this.
void freeCaseTables()
{
    delete[] g_upperTable;
    delete[] g_lowerTable;
    g_upperTable = nullptr;
    g_lowerTable = nullptr;
}

bool caseTablesBuilt()
{
    return g_upperTable || g_lowerTable;
}
