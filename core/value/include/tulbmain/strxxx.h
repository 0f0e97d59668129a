#pragma once

// Fixed-capacity strings: the text type of every interface of the value
// library. A string never allocates; it carries its maximum length, a
// character-set byte, its length and its characters in one block, so that
// callers declare them on the stack as str15, str31, str80 or str255.
//
// Layout (compiled inline by every library that includes this header):
//   offset 0  maximum length (8 bits): 15, 31, 80 or 255
//   offset 1  character set (8 bits)
//   offset 2  two reserved bytes, always 0
//   offset 4  length (signed 32 bits), 0 to the maximum
//   offset 8  characters, 32 bits each, room for maximum + 1 (the extra
//             place takes the terminating 0 that cstring writes)
// The length word is immediately followed by the characters, so operator[]
// addresses index 0 as the length and index i as the i-th character. The
// reserved bytes keep the length and the characters on 4-byte boundaries:
// callers take qchar pointers into the string (cstring, pstring,
// operator[]), and those must be aligned.
//
// Texts given as runs of qchar are only read; this interface takes them as
// const pointers. UTF-16 texts (qoschar) are converted on the way in.

#include "common/qtypes.h"
#include "tulbmain/cset.h"
#include "tulbmain/value_api.h"

// The single constant assigned to empty a value.
enum qniltype { qnil = 0 };

class VX_VALUE_API strxxx {
public:
    strxxx(const strxxx&) = delete;

    // Index 0 is the length word; index i the i-th character.
    qulong& operator[](qshort i) { return words()[i]; }
    qulong& operator[](qshort i) const { return const_cast<strxxx*>(this)->words()[i]; }
    qbyte operator!() const { return m_length == 0; }
    qshort maxlength() const { return m_max; }
    qbyte getcset() const { return m_cset; }
    void setcset(qbyte cset) { m_cset = cset; }
    qshort length() const { return static_cast<qshort>(m_length); }
    // The length in bytes.
    qshort dlength() const { return static_cast<qshort>(m_length * 4); }

    // Empties the string (the set is kept).
    void set();
    // Copies the other's characters, cut to the own maximum, and its set.
    void set(const strxxx& other) { assign(other); }
    void assign(const strxxx& other);
    strxxx& operator=(const strxxx& other);
    strxxx& operator=(qniltype);
    // The set byte, then the characters up to the first 0 (at most the
    // maximum).
    void set(const qchar* text, qbyte cset);
    void set(const void* text, qbyte cset);
    // The set byte, then len characters cut to the maximum.
    void set(const qchar* text, qshort len, qbyte cset);
    void set(const void* text, qshort len, qbyte cset);
    // A string of one character.
    void set(qulong ch, qbyte cset);
    // A 0-terminated UTF-16 text.
    void set(const qoschar* text, qbyte cset);
    // len UTF-16 units, at most the maximum characters. The set byte is
    // left as it stands.
    void set(const qoschar* text, qshort len, qbyte cset);
    // Set 2, the characters decoded from UTF-8.
    void setUtf8(const qbyte* bytes, qlong len);

    // Relabels the string to another set; false when the result was cut.
    qbyte convcset(qbyte cset);
    // Upper case when upper is set, else lower case; false (unchanged) for a
    // set other than 1 to 3, unless the string is empty.
    qbyte convcase(qbyte upper);
    void upps() { convcase(1); }

    // Appends each argument in turn; what does not fit is cut.
    void concat(const strxxx& a);
    void concat(const strxxx& a, const strxxx& b);
    void concat(const strxxx& a, const strxxx& b, const strxxx& c);
    void concat(const strxxx& a, const strxxx& b, const strxxx& c, const strxxx& d);
    void concat(const qchar* text, qshort len, qbyte cset);
    void concat(const qoschar* text, qshort len, qbyte cset);
    void concat(qulong ch, qbyte cset);

    // 1-based position of the first occurrence, 0 when absent.
    qshort pos(const strxxx& other) const;
    qshort pos(const qchar* text, qbyte cset) const;
    qshort pos(const qchar* text, qshort len, qbyte cset) const;
    qshort pos(qulong ch) const;
    qshort pos(qulong ch, qbyte cset) const;
    qshort pos(const qoschar* text, qbyte cset) const;
    qshort pos(const qoschar* text, qshort len, qbyte cset) const;

    // Removes count characters from position start.
    void deleet(qshort start, qshort count);
    // Inserts before position at (1 to length + 1).
    void insert(const strxxx& s, qshort at);
    void insert(qulong ch, qshort at, qbyte cset);
    // Replaces the first occurrence of the character sign by s.
    void insertstrAtChar(const strxxx& s, qulong sign);
    // Fills the next '$' of a message text.
    void insertstr(const strxxx& s);
    // Fills the next 0 character (after repwith0).
    void insertstr0(const strxxx& s);
    // Turns every '$' into the character 0.
    void repwith0();
    // This string becomes count characters of src from start, in src's set.
    void copy(const strxxx& src, qshort start, qshort count);

    // Order -1, 0 or 1. Without a locale flag: by code units, the shorter
    // string less on a tie. With the flag: the locale's case-insensitive
    // order for text sets.
    qshort compare(const strxxx& other) const;
    qshort compare(const strxxx& other, qbyte locale) const;
    qshort compare(const qchar* text, qbyte cset) const;
    qshort compare(const qchar* text, qbyte locale, qbyte cset) const;
    qshort compare(const qoschar* text, qbyte cset) const;
    // The last two arguments are swapped against the qchar form.
    qshort compare(const qoschar* text, qbyte cset, qbyte locale) const;
    // Compares at most the first n characters of each side.
    qshort ncompare(const strxxx& other, qshort n, qbyte locale) const;

    // Relabels to cset and returns the length word followed by the
    // characters (a length-prefixed run).
    qulong* pstring(qbyte cset);
    // The same, then writes a 0 after the last character and returns a
    // pointer to the first character.
    qulong* cstring(qbyte cset);

    qbyte operator==(const strxxx& other) const { return compare(other) == 0; }
    qbyte operator!=(const strxxx& other) const { return compare(other) != 0; }
    qbyte operator>=(const strxxx& other) const { return compare(other) >= 0; }
    qbyte operator<=(const strxxx& other) const { return compare(other) <= 0; }
    qbyte operator>(const strxxx& other) const { return compare(other) > 0; }
    qbyte operator<(const strxxx& other) const { return compare(other) < 0; }

    // The characters, indexed from 0 (not exported names; for the value
    // library and its callers' convenience).
    qchar* chars() { return reinterpret_cast<qchar*>(words() + 1); }
    const qchar* chars() const { return reinterpret_cast<const qchar*>(const_cast<strxxx*>(this)->words() + 1); }

protected:
    strxxx(qshort max, const strxxx& other);
    strxxx(qshort max, qbyte cset);
    strxxx(qshort max, const qchar* text, qbyte cset);
    strxxx(qshort max, const void* text, qbyte cset);
    strxxx(qshort max, qshort len, const qchar* text, qbyte cset);
    strxxx(qshort max, qshort len, const void* text, qbyte cset);
    strxxx(qshort max, const qoschar* text, qbyte cset);
    strxxx(qshort max, qshort len, const qoschar* text, qbyte cset);
    ~strxxx() = default;

private:
    // The length word and the characters behind it. The derived classes
    // place their character arrays directly after the length word.
    qulong* words() { return reinterpret_cast<qulong*>(&m_length); }
    void initialise(qshort max, qbyte cset);
    // Brings this string and an incoming run of incomingSet to one set
    // before they are combined; false when the operation must do nothing.
    bool reconcile(qbyte incomingSet, bool singleCharacter);
    qshort findRun(const qchar* run, qlong len) const;
    void insertRun(const qchar* run, qlong len, qshort at);
    qshort compareRun(const qchar* run, qlong len, qbyte cset) const;

    qbyte m_max;
    qbyte m_cset;
    qbyte m_reserved[2];
    qlong m_length;
};

// The four capacities. Each adds only its constructors and assignments.
#define VX_DECLARE_FIXED_STRING(Name, Max)                                                                             \
    class VX_VALUE_API Name : public strxxx {                                                                          \
    public:                                                                                                            \
        static constexpr qshort kMaximum = Max;                                                                        \
        Name();                                                                                                        \
        Name(const Name& other);                                                                                       \
        Name(const strxxx& other);                                                                                     \
        explicit Name(qbyte cset);                                                                                     \
        Name(const qchar* text, qbyte cset);                                                                           \
        Name(const void* text, qbyte cset);                                                                            \
        Name(qshort len, const qchar* text, qbyte cset);                                                               \
        Name(qshort len, const void* text, qbyte cset);                                                                \
        Name(const qoschar* text, qbyte cset);                                                                         \
        Name(qshort len, const qoschar* text, qbyte cset);                                                             \
        Name& operator=(const Name& other);                                                                            \
        Name& operator=(const strxxx& other);                                                                          \
        Name& operator=(qniltype);                                                                                     \
                                                                                                                       \
    private:                                                                                                           \
        [[maybe_unused]] qchar m_characters[Max + 1];                                                                  \
    }

VX_DECLARE_FIXED_STRING(str15, 15);
VX_DECLARE_FIXED_STRING(str31, 31);
VX_DECLARE_FIXED_STRING(str80, 80);
VX_DECLARE_FIXED_STRING(str255, 255);

#undef VX_DECLARE_FIXED_STRING
