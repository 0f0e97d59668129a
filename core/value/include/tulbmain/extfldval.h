#pragma once

// EXTfldval: the wrapper through which component libraries reach a value
// cell. A wrapper either borrows a cell (a list cell, an instance variable,
// a parameter) or owns one that it allocated; the destructor frees only an
// owned cell. While the read-only flag is set every setter does nothing.

#include "common/qtypes.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/value_api.h"

class crbtype;
class EXTqlist;
class locptype;
class strxxx;
struct qHandleInfo;

class VX_VALUE_API EXTfldval {
public:
    // Wraps value without owning it; with null allocates and owns a new
    // empty cell.
    explicit EXTfldval(fldval* value);
    // Binds to the instance variable of that name of the form of the
    // component object obj (flagged as changed when changed is set); without
    // object, name or variable, an own empty cell.
    EXTfldval(strxxx& name, qbyte changed, locptype* obj);
    EXTfldval();
    // A value made to read list cells: it holds no cell until a list's
    // getColVal lends it one, so that making it allocates nothing. Until
    // then it reads as empty and its setters do nothing.
    struct NoCell { };
    explicit EXTfldval(NoCell);
    ~EXTfldval();
    EXTfldval(const EXTfldval&) = delete;
    // Deep copy of the other cell; not guarded by the read-only flag.
    EXTfldval& operator=(EXTfldval& other);

    fldval* getFldVal() { return m_value; }
    // Releases and frees the current cell when owned, then wraps value; the
    // owned flag stays as it was.
    void setFldVal(fldval* value);
    void setDedivOvoa(qbool owned) { m_owned = owned; }
    qbool isDedivOvoa() const { return m_owned; }
    void setReadOnly(qbool readOnly) { m_readOnly = readOnly; }
    qbool isReadOnly() const { return m_readOnly; }

    qbyte isEmpty();
    qbyte isNull();
    qbyte isList();
    void getType(ffttype& type, qshort* subtype);
    qbyte conv(ffttype type, qshort subtype);

    // The value's text relabelled to set 2; with zeroEmpty a zero number
    // gives an empty text.
    void getChar(strxxx& s, qbyte zeroEmpty);
    // Converts the cell to character, then copies at most max characters
    // (set 2) into buf when given; len receives the characters copied.
    void getChar(qlong max, qulong* buf, qlong& len, qbyte zeroEmpty);
    // Converts the cell to character held as a string (cut to 255
    // characters) and returns that string in set 2; a shared empty string
    // when memory runs out.
    strxxx& getChar(qbyte zeroEmpty);
    void setChar(const strxxx& s, qshort subtype);
    void setChar(const qulong* chars, qlong n);
    void setChar(qbyte cset, const qulong* chars, qlong n);
    qbyte isLongChar();
    qlong getCharLen();

    void getNum(double& x, qshort& places, qbyte* ok);
    void setNum(double x, qshort places);
    qlong getLong();
    void setLong(qlong value);
    void setEmpty(ffttype type, qshort subtype);
    void setNull(ffttype type, qshort subtype);
    void getDate(datestamptype& date, qshort subtype, qbyte* ok);
    void setDate(const datestamptype& date, qshort subtype);
    qshort getBool(qbyte* ok);
    void setBool(qshort value);

    // The row, shared (own clear; a non-row cell first becomes a row value
    // owning a new row) or as the caller's own copy.
    crbtype* getCrbRef(qbyte own);
    // The cell takes the row over, or holds its own copy.
    void setCrbRef(crbtype* row, qbyte takeOver);
    // The list, shared (own clear; a non-list cell first becomes a list
    // value owning a new ordinary list) or as the caller's own copy.
    void getList(EXTqlist* out, qbyte own);
    // The cell takes the list over, or holds its own copy.
    void setList(EXTqlist* list, qbyte takeOver);

    void getBinary(qlong max, qbyte* buf, qlong& len);
    qlong getBinLen();
    void setBinary(ffttype type, const qbyte* data, qlong len, qshort subtype);
    // A new movable global block holding the bytes; null when there are none.
    void* getHandle();
    // The bytes of a global block are copied; a null block or one of size 0
    // is ignored.
    void setHandle(ffttype type, void* block, qshort subtype);
    // The cell's own block (its data moved into one first); with copy set a
    // new copy that the caller frees.
    qHandleInfo* getHandle(qbyte copy);
    // Not guarded. The cell takes the block (owned unless copy is set; with
    // copy set it then holds its own copy); a character value gets set 2.
    void setHandle(ffttype type, qHandleInfo* info, qbyte copy, qshort subtype);

    void concat(const qulong* chars, qlong n);
    void concat(qulong ch);
    void concat(EXTfldval& other);
    void concat(const strxxx& s);
    qshort compare(EXTfldval& other);
    qshort compare(EXTfldval& other, qbyte locale);
    qshort compare(const strxxx& s, qbyte locale);
    qlong pos(EXTfldval& other);
    qlong pos(const qulong* chars, qlong n);
    qlong pos(qulong ch);
    qlong pos(const strxxx& s);
    void insertStr(qlong at, const strxxx& s);
    // Replaces the first occurrence of find (upper-cased in place when
    // ignoreCase is set); false when absent or read-only.
    qbyte replaceStr(strxxx& find, const strxxx& by, qbyte ignoreCase);
    // Replaces the first or every occurrence (all set).
    void replaceStr(EXTfldval& find, EXTfldval& by, qbyte all);

private:
    friend class EXTqlist; // hands out list cells without a call for each

    bool writable() const { return m_value && !m_readOnly; }
    void adoptNewCell();
    // Borrows a list's cell, as setFldVal, setDedivOvoa(false) and
    // setReadOnly(readOnly) leave the wrapper (inline for EXTqlist's
    // handout of list cells).
    void borrowCell(fldval* cell, qbyte readOnly)
    {
        if (m_owned && cell != m_value)
            deleteOwnedValue();
        m_value = cell;
        m_owned = qfalse;
        m_readOnly = readOnly;
    }
    void deleteOwnedValue();

    fldval* m_value;
    qbyte m_owned;
    qbyte m_readOnly;
};
