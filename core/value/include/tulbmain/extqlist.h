#pragma once

// EXTqlist: the exported wrapper through which component libraries build
// and read lists. It holds one list pointer and frees nothing by itself:
// the list is freed by assigning qnil or by its owner. Every member first
// checks that the pointer names a live list (the live-object registry,
// then the magic) and answers its neutral result otherwise.

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_api.h"

class EXTfldval;
class crbtype;

class VX_VALUE_API EXTqlist {
public:
    EXTqlist();
    explicit EXTqlist(listtype type);
    explicit EXTqlist(EXTqlist* other);
    // Unflattens the bytes; err receives the result code. A list that
    // cannot be read is replaced by a new empty ordinary list.
    EXTqlist(qbyte* data, qlong len, qshort* err);
    explicit EXTqlist(lsttype* list);
    ~EXTqlist() = default;

    lsttype* getLstPtr() const { return m_list; }

    qshort clear(listtype type);
    qshort empty();
    // The flattened size, and the flattened list written into a buffer of
    // that size.
    qlong getBinLen();
    void getBinary(qbyte* buffer);

    void getColVal(qlong row, qshort column, ffttype type, qshort subtype, EXTfldval& value);
    qbyte getColVal(qlong row, qshort column, EXTfldval& value);
    qbyte getColValRef(qlong row, qshort column, EXTfldval& value, qbyte forUpdate);
    void putColVal(qlong row, qshort column, EXTfldval& value);
    void getColType(qshort column, ffttype& type, qshort& subtype);
    void getColType(qshort column, ffttype& type, qshort& subtype, qlong& length);
    void getCol(qshort column, strxxx& name);

    qlong insertRow(qlong row, str255* text, qlong value);
    // Inserts count empty rows before row at once; the first one's number,
    // or 0 when none was inserted.
    qlong insertRows(qlong row, qlong count);
    qshort deleteRow(qlong row);
    qshort putRow(qlong row, str255* text, qlong value);
    qshort clearRow(qlong row);
    qshort setFinalRow(qlong row);
    qshort setCurRow(qlong row);
    qshort setRowMax(qlong maximum);
    qshort selectRow(qlong row, qbyte on, qbyte saved);
    void getRow(qlong row, str255* text);
    void getRow(qlong row, qlong& value);
    // Loads the row and answers the list itself as the row buffer.
    crbtype* getRowCrb(qlong row, qbyte forUpdate);

    qshort colCnt();
    qlong rowCnt();
    qlong getRowMax();
    qlong getCurRow();
    void loadRows(qulong* texts);
    qbyte dup(EXTqlist& other);
    qshort addCol(ffttype type, qshort subtype, qlong length, strxxx* name);
    qbyte copyDef(EXTqlist other, qbyte namesOnly);
    qbyte isRowSelected(qlong row, qbyte saved);
    EXTqlist& operator=(qniltype);
    void alwaysUseUtf8Encoding(qbyte utf8);

private:
    lsttype* valid() const;
    // The list's cell as getColValRef hands it, borrowed by value (out of
    // line: the inline step of getColVal answers the common read).
    [[gnu::noinline]] static qbyte handOutCell(
        lsttype* list, qlong row, qshort column, EXTfldval& value, qbyte forUpdate);

    lsttype* m_list;
};
