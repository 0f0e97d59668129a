#pragma once

// Values and lists of a desktop external. Every value and list belongs to
// the host; EXTfldval and EXTqlist hold host handles and forward each method
// to one slot of the value table (+36) or the list table (+40).
//
// Ownership: an EXTfldval made without a handle asks the host for a new
// value and gives it back when destroyed; one made around a handle (a
// parameter, a list cell) leaves it alone. An EXTqlist always owns its list
// handle (the host's open list), never necessarily the list behind it.

#include "desktop/desktop_records.h"
#include "desktop/host_api.h"
#include "desktop/strxxx.h"

struct fldval; // a host value, opaque to the external
class lsttype; // a host list, opaque to the external
class EXTqlist;
typedef qlong ffttype;
typedef qlong listtype;

// The kinds of list an EXTqlist is made as: an ordinary list of rows and
// columns, or a list that holds one long per row.
constexpr listtype kListTypeOrdinary = 1;
constexpr listtype kListTypeLongs = 2;

// What getBool answers.
constexpr qshort kBoolEmpty = 0;
constexpr qshort kBoolFalse = 1;
constexpr qshort kBoolTrue = 2;

class EXTfldval {
public:
    // With 0: a new host value, owned. With a handle: wraps it, not owned.
    explicit EXTfldval(fldval* handle = nullptr);
    // Holds `handle` without asking the host for anything (also for 0).
    EXTfldval(fldval* handle, bool owned);
    ~EXTfldval();
    EXTfldval(const EXTfldval&) = delete;
    EXTfldval& operator=(const EXTfldval&) = delete;

    void setFldVal(fldval* handle);
    fldval* getFldVal() const { return m_handle; }
    qbyte isDedivOvoa() const { return m_owned; }
    void setDedivOvoa(qbyte owned) { m_owned = owned; }
    qbyte isReadOnly() const { return m_readOnly; }
    void setReadOnly(qbyte readOnly) { m_readOnly = readOnly; }

    // Getters.
    qbool isEmpty();
    qbool isNull();
    qbool isList();
    void getChar(strxxx& out, qbyte flag = 0);
    void getChar(qlong max, char* buffer, qlong& length, qbyte flag = 0);
    strxxx& getChar(qbyte flag);
    void getNum(double& n, qshort& decimals, qbyte* ok = nullptr);
    qlong getLong();
    void getDate(datestamp& d, qshort subtype, qbyte* ok = nullptr);
    qshort getBool(qbyte* ok = nullptr);
    // The value reads as boolean true.
    bool isTrue() { return getBool() == kBoolTrue; }
    EXTqlist* getList(qbyte forUpdate);
    void getList(EXTqlist* out, qbyte forUpdate);
    void getBinary(qlong max, qbyte* buffer, qlong& length);
    qlong getBinLen();
    qlong getCharLen();
    void getType(ffttype& type, qshort* subtype = nullptr);
    qHandleInfo* getHandle(qbyte flag);
    qshort compare(EXTfldval& other);
    qshort compare(EXTfldval& other, qbyte ignoreCase);
    qshort compare(const strxxx& text, qbyte ignoreCase);
    qlong pos(qbyte character);
    qlong pos(const strxxx& text);
    qlong getObjInst(qlong zero = 0);
    void* getObjInstance(); // slot 244
    // Host constants: a group is a range of constant ids, each standing for
    // a number. findConstant gives the id of the group's constant for the
    // value's number; getConstantValue the number of the constant the value
    // holds (ok false when it holds none of the group).
    qlong findConstant(qlong first, qlong last, qbyte* found = nullptr);
    qlong getConstantValue(qlong first, qlong last, qbyte* ok = nullptr);

    // Setters that leave a read-only value alone.
    void setChar(const strxxx& text, qshort subtype = 255);
    void setChar(const char* buffer, qlong length);
    void setNum(double n, qshort decimals);
    void setLong(qlong value);
    void setDate(const datestamp& d, qshort subtype);
    void setBool(qshort value);
    void setConstant(qlong constantId);
    void setConstantValue(qlong first, qlong last, qlong number);
    void setList(EXTqlist* list, qbyte flag);
    void setBinary(ffttype type, const qbyte* data, qlong length, qshort subtype);
    void setHandle(ffttype type, qHandleInfo* info, qbyte flag, qshort subtype);
    void setEmpty(ffttype type, qshort subtype);
    void setNull(ffttype type, qshort subtype);
    void concat(const char* buffer, qlong length);
    void concat(EXTfldval& other);
    void concat(const strxxx& text);
    void replaceStr(EXTfldval& find, EXTfldval& replacement, qbyte flag);
    qbyte conv(ffttype type, qshort subtype);

    // Setters without the read-only test.
    EXTfldval& operator=(EXTfldval& source);
    void setObjInst(qlong instance, qlong flag);
    void setObjRef(qlong reference);
    void setCalculation(qlong a, qlong b, const char* text, qlong length, qlong c, qlong d);

    // Evaluates the calculation in the host's context into `result`. By
    // reference the result stays the host's; otherwise `result` owns it.
    bool evalCalculation(EXTfldval& result, void* context, EXTfldval* extra, qbyte byReference);

private:
    void release();

    fldval* m_handle;
    qbyte m_owned;
    qbyte m_readOnly;
};

class EXTqlist {
public:
    EXTqlist();
    explicit EXTqlist(listtype type);
    explicit EXTqlist(lsttype* existing);
    ~EXTqlist();
    EXTqlist(const EXTqlist&) = delete;
    EXTqlist& operator=(const EXTqlist&) = delete;

    bool hasList() const { return m_handle != nullptr; }
    void* handle() const { return m_handle; }

    lsttype* getLstPtr();
    qshort clear(listtype type);
    qshort empty();
    qlong getBinLen();
    void getBinary(qbyte* buffer);
    void getColVal(qlong row, qshort column, ffttype type, qshort subtype, EXTfldval& out);
    bool getColValRef(qlong row, qshort column, EXTfldval& out, qbyte forUpdate);
    qshort putColVal(qlong row, qshort column, EXTfldval& value);
    void getColType(qshort column, ffttype& type, qshort& subtype);
    void getColType(qshort column, ffttype& type, qshort& subtype, qlong& length);
    qshort getCol(qshort column, strxxx& name);
    qlong insertRow(qlong row = 0, str255* rowText = nullptr, qlong value = 0);
    qshort clearRow(qlong row);
    qshort setCurRow(qlong row);
    qshort colCnt();
    qlong rowCnt();
    qlong getRowMax();
    qlong getCurRow();
    qbyte sort(const void* sortOrder);
    qbyte dup(EXTqlist& source);
    qshort insertCol(qshort position, ffttype type, qshort subtype, qlong length, qlong zero, strxxx* name);
    qshort addCol(ffttype type, qshort subtype, qlong length, strxxx* name);
    qbyte columnProperty(qshort column); // slot 156
    qlong columnFlags(qshort column); // slot 160
    // Sets the list to nil in place (rows and columns).
    EXTqlist& operator=(std::nullptr_t);

private:
    friend class EXTfldval;
    // Gives back the handle held, if any, and holds a new one for `list`.
    void reopen(lsttype* list);

    void* m_handle;
};
