#pragma once

// The 8-bit fixed-capacity string of desktop externals and the byte routines
// it rests on. Text in an external is 8-bit characters of the external's
// native character set (set 2); positions are 1-based and every operation
// cuts at the maximum instead of failing.
//
// Layout (what crosses the host's tables): byte 0 maximum, byte 1 character
// set, byte 2 length, then the characters with room for one more byte, the
// zero that cstring writes.

#include "desktop/desktop_records.h"

class strxxx {
public:
    explicit strxxx(qbyte max);
    strxxx(qbyte max, qbyte c);
    strxxx(qbyte max, const char* s);
    strxxx(qbyte max, const qbyte* data, qlong n);
    strxxx(qbyte max, const strxxx& other);
    strxxx(const strxxx&) = delete;
    strxxx& operator=(const strxxx&) = delete;

    qbyte maxLength() const { return m_max; }
    qbyte cset() const { return m_cset; }
    qbyte length() const { return m_length; }
    void setLength(qbyte n) { m_length = n <= m_max ? n : m_max; }
    // Characters, position 1 first.
    qbyte* chars() { return reinterpret_cast<qbyte*>(this) + 3; }
    const qbyte* chars() const { return reinterpret_cast<const qbyte*>(this) + 3; }
    // Position 1-based; no range check.
    qbyte& operator[](qshort position) { return chars()[position - 1]; }

    qlong assign(const strxxx& other);
    void concat(const strxxx& other);
    void concat(qbyte c);
    void deleet(qshort position, qshort n);
    void insert(qbyte c, qshort position);
    // Inserts another string before a 1-based position (nothing below 1 or
    // beyond the length plus one), cut to the room left under the maximum.
    void insert(const strxxx& other, qshort position);
    // Removes spaces at the start, the end or both.
    void trim(bool start, bool end);
    void insertstr(const strxxx& other);
    qlong compare(const strxxx& other) const;
    qlong compare(const strxxx& other, qbyte ignoreCase) const;
    char* cstring();
    qshort pos(const strxxx& sub) const;
    qshort pos(qbyte c) const;
    void upps();
    void convcase(qbyte upper);

    // The record as the host's tables take it.
    EXTstringBytes* record() { return reinterpret_cast<EXTstringBytes*>(this); }

protected:
    qbyte m_max;
    qbyte m_cset;
    qbyte m_length;
};

// A string with room for N characters and the terminating zero.
template <qbyte N> class strxxxN : public strxxx {
public:
    strxxxN()
        : strxxx(N)
    {
    }
    explicit strxxxN(qbyte c)
        : strxxx(N, c)
    {
    }
    explicit strxxxN(const char* s)
        : strxxx(N, s)
    {
    }
    strxxxN(const qbyte* data, qlong n)
        : strxxx(N, data, n)
    {
    }
    explicit strxxxN(const strxxx& other)
        : strxxx(N, other)
    {
    }
    strxxxN(const strxxxN& other)
        : strxxx(N, other)
    {
    }
    strxxxN& operator=(const strxxxN& other)
    {
        if (this != &other)
            assign(other);
        return *this;
    }

private:
    qbyte m_storage[N + 1];
};

// Storage lies right after the three header bytes.
static_assert(sizeof(strxxxN<15>) == 19, "str15 is 3 header bytes and 16 characters");

typedef strxxxN<15> str15;
typedef strxxxN<31> str31;
typedef strxxxN<80> str80;
typedef strxxxN<255> str255;

// Characters of a string zero-terminated in place, with its length.
struct strxxxRef {
    explicit strxxxRef(strxxx& s);
    char* characters;
    qlong length;
};

// Decimal text of a number. The text is cut to the string's maximum; the
// most negative number is written from its unsigned magnitude.
void stri(qlong value, strxxx& out);
void moveBytes(const qbyte* from, qbyte* to, qlong n);
void moveBytesBack(const qbyte* from, qbyte* to, qlong n);
qlong scanBytes(qshort equal, qlong count, qbyte key, const qbyte* data);
qlong VXstrlen(const char* s);
char* VXstrcpy(char* to, const char* from);
qlong VXstrcmp(const char* a, const char* b);
char* VXstrcat(char* to, const char* from);
void uppsBytes(char* data, qlong n);
qlong uprcmp(const qbyte* a, const qbyte* b, qlong n);

// The process-wide case tables, built on first use.
const qbyte* upperCaseTable();
const qbyte* lowerCaseTable();
void freeCaseTables();
// True while either table is built (tests look at the disconnect path).
bool caseTablesBuilt();
