/*
 * Implements strings of a fixed capacity that carry their length and a set byte with the
 * characters. Writers cut what they store to the capacity, mostly through clampLength, and
 * positions given to or returned by callers count from 1, with 0 for not found. Before text is
 * appended or inserted, reconcile settles which set the result has and may convert this string, so
 * room and offsets are worked out after it. UTF-16 arguments for appending, searching and
 * comparing first become a temporary str255 and then take the same path as other strings. The
 * concrete types at the end only supply the capacity.
 */
#include "tulbmain/strxxx.h"

#include "handles/handle.h"
#include "tulbgui/chr.h"

namespace {

constexpr qchar kDollar = '$';

// Brings a requested length into the range 0 to max. Callers pass the free room as max, so a full
// string gives 0 and the copy that follows moves nothing.
qlong clampLength(qlong len, qlong max)
{
    if (len < 0)
        return 0;
    return len < max ? len : max;
}

// Characters before the first 0 of text, looking at no more than max.
qlong terminatedLength(const qchar* text, qlong max)
{
    if (!text || max <= 0)
        return 0;
    // scanChars returns the full count when it meets no 0, so a text without a terminator counts
    // as max characters.
    return scanChars(qtrue, max, 0, text);
}

// Characters before the first 0 of a run whose end is not known.
qlong unboundedLength(const qchar* text)
{
    // No limit applies here, so a text that is not null must end in 0.
    qlong n = 0;
    if (text) {
        while (text[n] != 0)
            ++n;
    }
    return n;
}

qlong utf16Length(const qoschar* text)
{
    qlong n = 0;
    if (text) {
        while (text[n] != 0)
            ++n;
    }
    return n;
}

void copyChars(const qchar* source, qchar* destination, qlong n)
{
    moveBytes(source, destination, n * 4);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and assignment.

void strxxx::initialise(qshort max, qbyte cset)
{
    // The capacity has to be in place before a constructor calls set or assign, since both cut to
    // it. It is kept in one byte, which makes 255 the largest possible: 256 would be stored as 0.
    m_max = static_cast<qbyte>(max);
    m_cset = cset;
    m_reserved[0] = 0;
    m_reserved[1] = 0;
    m_length = 0;
}

strxxx::strxxx(qshort max, const strxxx& other)
{
    initialise(max, other.m_cset);
    assign(other);
}

strxxx::strxxx(qshort max, qbyte cset)
{
    initialise(max, cset);
}

strxxx::strxxx(qshort max, const qchar* text, qbyte cset)
{
    initialise(max, cset);
    set(text, cset);
}

strxxx::strxxx(qshort max, const void* text, qbyte cset)
{
    initialise(max, cset);
    set(static_cast<const qchar*>(text), cset);
}

strxxx::strxxx(qshort max, qshort len, const qchar* text, qbyte cset)
{
    initialise(max, cset);
    set(text, len, cset);
}

strxxx::strxxx(qshort max, qshort len, const void* text, qbyte cset)
{
    initialise(max, cset);
    set(static_cast<const qchar*>(text), len, cset);
}

strxxx::strxxx(qshort max, const qoschar* text, qbyte cset)
{
    initialise(max, cset);
    set(text, cset);
}

strxxx::strxxx(qshort max, qshort len, const qoschar* text, qbyte cset)
{
    initialise(max, cset);
    set(text, len, cset);
}

void strxxx::set()
{
    m_length = 0;
}

// Takes over text and set but keeps this string's own capacity. Assigning 40 characters to a str15
// stores the first 15 and reports nothing.
void strxxx::assign(const strxxx& other)
{
    if (&other == this)
        return;
    const qlong n = clampLength(other.m_length, m_max);
    copyChars(other.chars(), chars(), n);
    m_length = n;
    m_cset = other.m_cset;
}

strxxx& strxxx::operator=(const strxxx& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

// Only the length is cleared; the set byte stays until new text brings another.
strxxx& strxxx::operator=(qniltype)
{
    m_length = 0;
    return *this;
}

void strxxx::set(const qchar* text, qbyte cset)
{
    m_cset = cset;
    // The search for the terminator stops at the capacity, so no more of the source is read than
    // could be stored.
    const qlong n = terminatedLength(text, m_max);
    copyChars(text, chars(), n);
    m_length = n;
}

void strxxx::set(const void* text, qbyte cset)
{
    set(static_cast<const qchar*>(text), cset);
}

void strxxx::set(const qchar* text, qshort len, qbyte cset)
{
    m_cset = cset;
    const qlong n = text ? clampLength(len, m_max) : 0;
    // Passing the string's own characters is allowed: nothing needs to move, and the call then
    // just sets a new length and set.
    if (text != chars())
        copyChars(text, chars(), n);
    m_length = n;
}

void strxxx::set(const void* text, qshort len, qbyte cset)
{
    set(static_cast<const qchar*>(text), len, cset);
}

void strxxx::set(qulong ch, qbyte cset)
{
    m_cset = cset;
    chars()[0] = ch;
    m_length = 1;
}

void strxxx::set(const qoschar* text, qbyte cset)
{
    // The count is limited before it is narrowed to 16 bits. A text of 40000 units would otherwise
    // turn negative and be taken as empty, whereas now it is cut to the capacity.
    const qlong n = utf16Length(text);
    set(text, static_cast<qshort>(n > 0x7FFF ? 0x7FFF : n), cset);
}

void strxxx::set(const qoschar* text, qshort len, qbyte)
{
    // The set byte stays as it is: the constructors store it before they
    // convert the text.
    if (!text || len <= 0) {
        m_length = 0;
        return;
    }
    // The length comes from the converter, because len counts UTF-16 units and not the characters
    // stored.
    m_length = CHRconvFromOs::convFromOs(const_cast<qoschar*>(text), len, chars(), m_max);
}

void strxxx::setUtf8(const qbyte* bytes, qlong len)
{
    // UTF-8 input puts the string in the standard set, even when there are no bytes to convert.
    m_cset = kCsetStandard;
    if (!bytes || len <= 0) {
        m_length = 0;
        return;
    }
    m_length = CHRunicode::utf8ToChar(const_cast<qbyte*>(bytes), len, chars(), m_max);
}

// ---------------------------------------------------------------------------
// Sets and case.

qbyte strxxx::convcset(qbyte cset)
{
    if (cset == m_cset)
        return qtrue;
    if (m_length == 0) {
        m_cset = cset;
        return qtrue;
    }
    const qchar* converted = nullptr;
    qlong convertedLength = 0;
    if (!csetConvertRun(m_cset, chars(), m_length, cset, converted, convertedLength))
        return qfalse;
    const qlong n = clampLength(convertedLength, m_max);
    // The converter may hand back this string's own characters, and then there is nothing to copy.
    if (converted != chars())
        copyChars(converted, chars(), n);
    m_length = n;
    m_cset = cset;
    return convertedLength <= m_max;
}

qbyte strxxx::convcase(qbyte upper)
{
    if (m_length == 0)
        return qtrue;
    return csetChangeCase(m_cset, chars(), m_length, upper);
}

// Decides whether text of incomingSet may join this string, and prepares the string for it. An
// empty string adopts the incoming set, equal sets pass, and a single neutral character fits any
// set. A neutral string is converted to the incoming set, which can change its length. On false
// the caller must leave the incoming text out.
bool strxxx::reconcile(qbyte incomingSet, bool singleCharacter)
{
    if (m_length == 0) {
        m_cset = incomingSet;
        return true;
    }
    if (incomingSet == m_cset || (singleCharacter && incomingSet == kCsetNeutral))
        return true;
    if (m_cset == kCsetNeutral)
        return convcset(incomingSet) != 0;
    // The incoming run would be relabelled to this string's set; its
    // characters stay as they are, so no copy is needed.
    const qchar* unused = nullptr;
    qlong unusedLength = 0;
    // An empty run is converted only to learn whether the pair of sets is allowed.
    return csetConvertRun(incomingSet, nullptr, 0, m_cset, unused, unusedLength);
}

// ---------------------------------------------------------------------------
// Appending.

void strxxx::concat(const strxxx& a)
{
    concat(a.chars(), a.length(), a.m_cset);
}

// Each argument is appended on its own, so a refused one does not stop those after it. An argument
// that is this string is read after it has grown: "x" with the arguments "y" and itself ends as
// "xyxy".
void strxxx::concat(const strxxx& a, const strxxx& b)
{
    concat(a);
    concat(b);
}

void strxxx::concat(const strxxx& a, const strxxx& b, const strxxx& c)
{
    concat(a);
    concat(b);
    concat(c);
}

void strxxx::concat(const strxxx& a, const strxxx& b, const strxxx& c, const strxxx& d)
{
    concat(a);
    concat(b);
    concat(c);
    concat(d);
}

void strxxx::concat(const qchar* text, qshort len, qbyte cset)
{
    if (!text || len <= 0)
        return;
    if (!reconcile(cset, false))
        return;
    // The room is measured after reconcile because a conversion may have changed m_length. A str15
    // holding 12 characters takes 3 of 5 new ones and drops the rest.
    const qlong n = clampLength(len, m_max - m_length);
    copyChars(text, chars() + m_length, n);
    m_length += n;
}

void strxxx::concat(const qoschar* text, qshort len, qbyte cset)
{
    // The temporary holds 255 characters, so longer UTF-16 text is cut there before this string's
    // own capacity is applied.
    const str255 converted(len, text, cset);
    concat(converted);
}

void strxxx::concat(qulong ch, qbyte cset)
{
    // Tested before reconcile, so that a full string is not converted for a character it cannot
    // take.
    if (m_length >= m_max)
        return;
    if (!reconcile(cset, true))
        return;
    chars()[m_length++] = ch;
}

// ---------------------------------------------------------------------------
// Searching.

qshort strxxx::findRun(const qchar* run, qlong len) const
{
    if (m_length == 0 || !run || len <= 0)
        return 0;
    const qchar* text = chars();
    qlong start = 0;
    while (start < m_length) {
        const qlong hit = scanChars(qtrue, m_length - start, run[0], text + start);
        if (hit >= m_length - start)
            return 0;
        const qlong at = start + hit;
        // Later starts leave even less text, so the search can end. This also keeps the comparison
        // below from reading past the string.
        if (m_length - at < len)
            return 0;
        qlong i = 1;
        while (i < len && text[at + i] == run[i])
            ++i;
        if (i == len)
            return static_cast<qshort>(at + 1);
        start = at + 1;
    }
    return 0;
}

qshort strxxx::pos(const strxxx& other) const
{
    return pos(other.chars(), other.length(), other.m_cset);
}

qshort strxxx::pos(const qchar* text, qbyte cset) const
{
    // The pattern ends at its first 0, or after as many characters as this string can hold.
    return pos(text, static_cast<qshort>(terminatedLength(text, m_max)), cset);
}

qshort strxxx::pos(const qchar* text, qshort len, qbyte) const
{
    // A pattern of another set would be relabelled to this string's set;
    // its characters stay as they are.
    return findRun(text, len);
}

qshort strxxx::pos(qulong ch) const
{
    return pos(ch, kCsetStandard);
}

qshort strxxx::pos(qulong ch, qbyte) const
{
    // The character is treated as a run of length one, at the address of the parameter.
    return findRun(&ch, 1);
}

qshort strxxx::pos(const qoschar* text, qbyte cset) const
{
    const str255 converted(text, cset);
    return pos(converted);
}

qshort strxxx::pos(const qoschar* text, qshort len, qbyte cset) const
{
    const str255 converted(len, text, cset);
    return pos(converted);
}

// ---------------------------------------------------------------------------
// Editing.

void strxxx::deleet(qshort start, qshort count)
{
    // A start outside the text changes nothing, while a count that is too large removes everything
    // up to the end.
    if (start < 1 || start > m_length || count <= 0)
        return;
    const qlong removed = clampLength(count, m_length - start + 1);
    // For "abcdef" with start 2 and count 3, removed is 3 and tail is 6 - 1 - 3 = 2, so "ef" moves
    // down to index 1 and "aef" remains.
    const qlong tail = m_length - (start - 1) - removed;
    copyChars(chars() + start - 1 + removed, chars() + start - 1, tail);
    m_length -= removed;
}

// Expects at to lie between 1 and m_length + 1, and run to lie outside this string. What does not
// fit is cut from the run and never from the tail: with 14 characters in a str15 only the first
// new one goes in.
void strxxx::insertRun(const qchar* run, qlong len, qshort at)
{
    const qlong n = clampLength(len, m_max - m_length);
    if (n <= 0)
        return;
    qchar* text = chars();
    const qlong tail = m_length - (at - 1);
    // The tail moves up onto an area that can overlap it, hence the backward move, and it must
    // move before the run overwrites its old place. Inserting "XY" at 3 in "abcde" shifts "cde"
    // from index 2 to 4 and gives "abXYcde".
    moveBytesBack(text + at - 1, text + at - 1 + n, tail * 4);
    copyChars(run, text + at - 1, n);
    m_length += n;
}

void strxxx::insert(const strxxx& s, qshort at)
{
    if (s.m_length == 0)
        return;
    // A position of m_length + 1 is valid and appends.
    if (at < 1 || at > m_length + 1 || m_length >= m_max)
        return;
    if (!reconcile(s.m_cset, false))
        return;
    // Opening the gap would shift the very characters still to be copied, so a string inserted
    // into itself is read from a copy.
    if (&s == this) {
        const str255 copy(s);
        insertRun(copy.chars(), copy.length(), at);
        return;
    }
    insertRun(s.chars(), s.m_length, at);
}

void strxxx::insert(qulong ch, qshort at, qbyte cset)
{
    if (at < 1 || at > m_length + 1 || m_length >= m_max)
        return;
    if (!reconcile(cset, true))
        return;
    insertRun(&ch, 1, at);
}

// Replaces the first sign in the text with s, or just removes it when s is empty. Later signs stay
// for further calls, and without a sign the text is not replaced anywhere.
void strxxx::insertstrAtChar(const strxxx& s, qulong sign)
{
    // An empty s has nothing whose set could matter.
    if (s.m_length > 0 && !reconcile(s.m_cset, false))
        return;
    // Searched after reconcile, since a conversion can move the sign.
    const qlong found = scanChars(qtrue, m_length, sign, chars());
    if (found >= m_length)
        return;
    const qshort at = static_cast<qshort>(found + 1);
    if (s.m_length == 0) {
        deleet(at, 1);
        return;
    }
    // Nothing is cut here, unlike in insertRun: when the two lengths together exceed the capacity,
    // the sign stays where it is.
    if (m_length + s.m_length > m_max)
        return;
    const str255 copy(s); // s may be this string
    qchar* text = chars();
    // The tail starts behind the sign, which s overwrites, so the length grows by one less than s.
    // In "a$b" with "XY", at is 2 and tail is 1; "b" moves from index 2 to 3 and the result is
    // "aXYb" with length 4.
    const qlong tail = m_length - at;
    moveBytesBack(text + at, text + at - 1 + copy.length(), tail * 4);
    copyChars(copy.chars(), text + at - 1, copy.length());
    m_length += copy.length() - 1;
}

void strxxx::insertstr(const strxxx& s)
{
    insertstrAtChar(s, kDollar);
}

// Works on the marks left by repwith0. Once the dollars of a pattern have become 0, inserted text
// may itself contain a dollar without being taken for the next place to fill, as could happen with
// insertstr.
void strxxx::insertstr0(const strxxx& s)
{
    insertstrAtChar(s, 0);
}

void strxxx::repwith0()
{
    qchar* text = chars();
    for (qlong i = 0; i < m_length; ++i) {
        if (text[i] == kDollar)
            text[i] = 0;
    }
}

void strxxx::copy(const strxxx& src, qshort start, qshort count)
{
    // The set is taken over even when start lies outside src and the result is empty.
    m_cset = src.m_cset;
    if (start < 1 || start > src.m_length) {
        m_length = 0;
        return;
    }
    // Two limits apply in turn, the text left in src and this string's capacity. Taking 10
    // characters from position 3 of "abcdef" gives 4, "cdef".
    qlong n = clampLength(count, src.m_length - start + 1);
    n = clampLength(n, m_max);
    copyChars(src.chars() + start - 1, chars(), n);
    m_length = n;
}

// ---------------------------------------------------------------------------
// Comparing.

qshort strxxx::compareRun(const qchar* run, qlong len, qbyte cset) const
{
    if (cset == m_cset && csetIsText(cset)) {
        const qlong n = m_length < len ? m_length : len;
        // With no common characters charCompare is not called, and the lengths alone decide.
        const qshort order
            = n > 0 ? CHRunicode::charCompare(const_cast<qchar*>(chars()), const_cast<qchar*>(run), n) : 0;
        if (order != 0)
            return order < 0 ? -1 : 1;
        if (m_length == len)
            return 0;
        return m_length < len ? -1 : 1;
    }
    return csetCompare(m_cset, chars(), m_length, cset, run, len, qfalse);
}

qshort strxxx::compare(const strxxx& other) const
{
    return compareRun(other.chars(), other.m_length, other.m_cset);
}

// Goes to csetCompare even for equal sets, because the direct comparison in compareRun knows
// nothing of locale.
qshort strxxx::compare(const strxxx& other, qbyte locale) const
{
    return csetCompare(m_cset, chars(), m_length, other.m_cset, other.chars(), other.m_length, locale);
}

qshort strxxx::compare(const qchar* text, qbyte cset) const
{
    // The whole length is counted, not just up to the capacity, so a text longer than this string
    // can hold does not compare equal to its own beginning.
    return compareRun(text, unboundedLength(text), cset);
}

// Here locale comes before cset, while the UTF-16 overload takes cset first. Both are qbyte, so
// the compiler does not notice swapped arguments.
qshort strxxx::compare(const qchar* text, qbyte locale, qbyte cset) const
{
    return csetCompare(m_cset, chars(), m_length, cset, text, unboundedLength(text), locale);
}

qshort strxxx::compare(const qoschar* text, qbyte cset) const
{
    // Only the first 255 converted characters take part in the comparison.
    const str255 converted(text, cset);
    return compare(converted);
}

qshort strxxx::compare(const qoschar* text, qbyte cset, qbyte locale) const
{
    const str255 converted(text, cset);
    return compare(converted, locale);
}

qshort strxxx::ncompare(const strxxx& other, qshort n, qbyte locale) const
{
    // Both sides are cut separately, so a string shorter than n is compared with its real length.
    // A negative n compares two empty runs.
    const qlong mine = clampLength(n, m_length);
    const qlong theirs = clampLength(n, other.m_length);
    return csetCompare(m_cset, chars(), mine, other.m_cset, other.chars(), theirs, locale);
}

// ---------------------------------------------------------------------------
// Runs for callers.

qulong* strxxx::pstring(qbyte cset)
{
    convcset(cset);
    return words();
}

qulong* strxxx::cstring(qbyte cset)
{
    convcset(cset);
    // The terminator is not counted in m_length, and a later append overwrites it. In a full
    // string it goes to index m_max, so the storage needs room for one character more than the
    // capacity.
    chars()[m_length] = 0;
    return chars();
}

// ---------------------------------------------------------------------------
// The four capacities.

#define VX_DEFINE_FIXED_STRING(Name, Max)                                                                              \
    Name::Name()                                                                                                       \
        : strxxx(Max, kCsetStandard)                                                                                   \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(const Name& other)                                                                                      \
        : strxxx(Max, static_cast<const strxxx&>(other))                                                               \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(const strxxx& other)                                                                                    \
        : strxxx(Max, other)                                                                                           \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(qbyte cset)                                                                                             \
        : strxxx(Max, cset)                                                                                            \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(const qchar* text, qbyte cset)                                                                          \
        : strxxx(Max, text, cset)                                                                                      \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(const void* text, qbyte cset)                                                                           \
        : strxxx(Max, text, cset)                                                                                      \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(qshort len, const qchar* text, qbyte cset)                                                              \
        : strxxx(Max, len, text, cset)                                                                                 \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(qshort len, const void* text, qbyte cset)                                                               \
        : strxxx(Max, len, text, cset)                                                                                 \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(const qoschar* text, qbyte cset)                                                                        \
        : strxxx(Max, text, cset)                                                                                      \
    {                                                                                                                  \
    }                                                                                                                  \
    Name::Name(qshort len, const qoschar* text, qbyte cset)                                                            \
        : strxxx(Max, len, text, cset)                                                                                 \
    {                                                                                                                  \
    }                                                                                                                  \
    Name& Name::operator=(const Name& other)                                                                           \
    {                                                                                                                  \
        if (this != &other)                                                                                            \
            assign(other);                                                                                             \
        return *this;                                                                                                  \
    }                                                                                                                  \
    Name& Name::operator=(const strxxx& other)                                                                         \
    {                                                                                                                  \
        assign(other);                                                                                                 \
        return *this;                                                                                                  \
    }                                                                                                                  \
    Name& Name::operator=(qniltype)                                                                                    \
    {                                                                                                                  \
        set();                                                                                                         \
        return *this;                                                                                                  \
    }

// Each line defines one type whose constructors pass its capacity to strxxx; the default one
// starts empty in the standard set. The assignments are repeated per type because a derived
// class's own operator= hides those of its base. They copy through assign, so the capacity of the
// target stays as constructed.
VX_DEFINE_FIXED_STRING(str15, 15)
VX_DEFINE_FIXED_STRING(str31, 31)
VX_DEFINE_FIXED_STRING(str80, 80)
VX_DEFINE_FIXED_STRING(str255, 255)

#undef VX_DEFINE_FIXED_STRING
