#include "desktop/extfldval.h"

#include <new>

#define VX_FLD(offset, Ret, ...) ECOslot<Ret (*)(fldval * __VA_OPT__(, ) __VA_ARGS__)>(ECOglobals().tables.fld, offset)
#define VX_LST(offset, Ret, ...) ECOslot<Ret (*)(void* __VA_OPT__(, ) __VA_ARGS__)>(ECOglobals().tables.lst, offset)

namespace {

// A string as the value table takes it.
const EXTstringBytes* record(const strxxx& text)
{
    return reinterpret_cast<const EXTstringBytes*>(&text);
}

} // namespace

// ---------------------------------------------------------------- EXTfldval

EXTfldval::EXTfldval(fldval* handle)
    : m_handle(handle)
    , m_owned(0)
    , m_readOnly(0)
{
    if (!handle) {
        m_handle = ECOslot<fldval* (*)()>(ECOglobals().tables.fld, 0)();
        m_owned = m_handle ? 1 : 0;
    }
}

EXTfldval::EXTfldval(fldval* handle, bool owned)
    : m_handle(handle)
    , m_owned(owned ? 1 : 0)
    , m_readOnly(0)
{
}

EXTfldval::~EXTfldval()
{
    release();
}

void EXTfldval::release()
{
    if (m_owned && m_handle)
        VX_FLD(4, void)(m_handle);
    m_handle = nullptr;
    m_owned = 0;
}

void EXTfldval::setFldVal(fldval* handle)
{
    release();
    m_handle = handle;
}

qbool EXTfldval::isEmpty()
{
    return VX_FLD(8, qbyte)(m_handle);
}
qbool EXTfldval::isNull()
{
    return VX_FLD(12, qbyte)(m_handle);
}
qbool EXTfldval::isList()
{
    return VX_FLD(16, qbyte)(m_handle);
}
void EXTfldval::getChar(strxxx& out, qbyte flag)
{
    VX_FLD(20, void, EXTstringBytes*, qbyte)(m_handle, out.record(), flag);
}
void EXTfldval::getChar(qlong max, char* buffer, qlong& length, qbyte flag)
{
    VX_FLD(24, void, qlong, char*, qlong*, qbyte)(m_handle, max, buffer, &length, flag);
}
strxxx& EXTfldval::getChar(qbyte flag)
{
    return *reinterpret_cast<strxxx*>(VX_FLD(180, EXTstringBytes*, qbyte)(m_handle, flag));
}
void EXTfldval::getNum(double& n, qshort& decimals, qbyte* ok)
{
    VX_FLD(40, void, double*, qshort*, qbyte*)(m_handle, &n, &decimals, ok);
}
qlong EXTfldval::getLong()
{
    return VX_FLD(48, qlong)(m_handle);
}
void EXTfldval::getDate(datestamp& d, qshort subtype, qbyte* ok)
{
    VX_FLD(56, void, datestamp*, qshort, qbyte*)(m_handle, &d, subtype, ok);
}
qshort EXTfldval::getBool(qbyte* ok)
{
    return VX_FLD(64, qshort, qbyte*)(m_handle, ok);
}

EXTqlist* EXTfldval::getList(qbyte forUpdate)
{
    lsttype* list = VX_FLD(72, lsttype*, qbyte, void*, void*)(m_handle, forUpdate, nullptr, nullptr);
    if (!list)
        return nullptr;
    return new (std::nothrow) EXTqlist(list);
}

void EXTfldval::getList(EXTqlist* out, qbyte forUpdate)
{
    if (!out)
        return;
    lsttype* list = VX_FLD(72, lsttype*, qbyte, void*, void*)(m_handle, forUpdate, nullptr, nullptr);
    // A value without a list leaves `out` with a new empty list.
    out->reopen(list);
}

void EXTfldval::getBinary(qlong max, qbyte* buffer, qlong& length)
{
    VX_FLD(80, void, qlong, qbyte*, qlong*)(m_handle, max, buffer, &length);
}
qlong EXTfldval::getBinLen()
{
    return VX_FLD(84, qlong)(m_handle);
}
qlong EXTfldval::getCharLen()
{
    return VX_FLD(240, qlong)(m_handle);
}
void EXTfldval::getType(ffttype& type, qshort* subtype)
{
    VX_FLD(152, void, ffttype*, qshort*)(m_handle, &type, subtype);
}
qHandleInfo* EXTfldval::getHandle(qbyte flag)
{
    return VX_FLD(160, qHandleInfo*, qbyte)(m_handle, flag);
}
qshort EXTfldval::compare(EXTfldval& other)
{
    return VX_FLD(112, qshort, fldval*)(m_handle, other.m_handle);
}
qshort EXTfldval::compare(EXTfldval& other, qbyte ignoreCase)
{
    return VX_FLD(116, qshort, fldval*, qbyte)(m_handle, other.m_handle, ignoreCase);
}
qshort EXTfldval::compare(const strxxx& text, qbyte ignoreCase)
{
    return VX_FLD(120, qshort, const EXTstringBytes*, qbyte)(m_handle, record(text), ignoreCase);
}
qlong EXTfldval::pos(qbyte character)
{
    return VX_FLD(132, qlong, qbyte)(m_handle, character);
}
qlong EXTfldval::pos(const strxxx& text)
{
    return VX_FLD(136, qlong, const EXTstringBytes*)(m_handle, record(text));
}
qlong EXTfldval::getObjInst(qlong zero)
{
    return VX_FLD(184, qlong, qlong)(m_handle, zero);
}
void* EXTfldval::getObjInstance()
{
    return VX_FLD(244, void*)(m_handle);
}
qlong EXTfldval::findConstant(qlong first, qlong last, qbyte* found)
{
    qbyte ok = 0;
    const qlong id = VX_FLD(224, qlong, qlong, qlong, qbyte*)(m_handle, first, last, &ok);
    if (found)
        *found = ok;
    return id;
}
qlong EXTfldval::getConstantValue(qlong first, qlong last, qbyte* ok)
{
    qbyte held = 0;
    const qlong number = VX_FLD(228, qlong, qlong, qlong, qbyte*)(m_handle, first, last, &held);
    if (ok)
        *ok = held;
    return number;
}

#define VX_READ_ONLY_GUARD                                                                                             \
    if (m_readOnly)                                                                                                    \
        return;

void EXTfldval::setChar(const strxxx& text, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(28, void, const EXTstringBytes*, qshort)(m_handle, record(text), subtype);
}
void EXTfldval::setChar(const char* buffer, qlong length)
{
    VX_READ_ONLY_GUARD
    VX_FLD(32, void, const char*, qlong)(m_handle, buffer, length);
}
void EXTfldval::setNum(double n, qshort decimals)
{
    VX_READ_ONLY_GUARD
    VX_FLD(44, void, double*, qshort)(m_handle, &n, decimals);
}
void EXTfldval::setLong(qlong value)
{
    VX_READ_ONLY_GUARD
    VX_FLD(52, void, qlong)(m_handle, value);
}
void EXTfldval::setDate(const datestamp& d, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(60, void, const datestamp*, qshort)(m_handle, &d, subtype);
}
void EXTfldval::setBool(qshort value)
{
    VX_READ_ONLY_GUARD
    VX_FLD(68, void, qshort, qlong)(m_handle, value, 255);
}
void EXTfldval::setConstant(qlong constantId)
{
    VX_READ_ONLY_GUARD
    VX_FLD(232, void, qlong)(m_handle, constantId);
}
void EXTfldval::setConstantValue(qlong first, qlong last, qlong number)
{
    VX_READ_ONLY_GUARD
    VX_FLD(236, void, qlong, qlong, qlong)(m_handle, first, last, number);
}
void EXTfldval::setList(EXTqlist* list, qbyte flag)
{
    VX_READ_ONLY_GUARD
    lsttype* pointer = list ? list->getLstPtr() : nullptr;
    VX_FLD(76, void, lsttype*, qbyte, void*)(m_handle, pointer, flag, nullptr);
}
void EXTfldval::setBinary(ffttype type, const qbyte* data, qlong length, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(88, void, ffttype, const qbyte*, qlong, qshort)(m_handle, type, data, length, subtype);
}
void EXTfldval::setHandle(ffttype type, qHandleInfo* info, qbyte flag, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(164, void, ffttype, qHandleInfo*, qbyte, qshort)(m_handle, type, info, flag, subtype);
}
void EXTfldval::setEmpty(ffttype type, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(216, void, ffttype, qshort)(m_handle, type, subtype);
}
void EXTfldval::setNull(ffttype type, qshort subtype)
{
    VX_READ_ONLY_GUARD
    VX_FLD(220, void, ffttype, qshort)(m_handle, type, subtype);
}
void EXTfldval::concat(const char* buffer, qlong length)
{
    VX_READ_ONLY_GUARD
    VX_FLD(96, void, const char*, qlong)(m_handle, buffer, length);
}
void EXTfldval::concat(EXTfldval& other)
{
    VX_READ_ONLY_GUARD
    VX_FLD(100, void, fldval*)(m_handle, other.m_handle);
}
void EXTfldval::concat(const strxxx& text)
{
    VX_READ_ONLY_GUARD
    VX_FLD(104, void, const EXTstringBytes*)(m_handle, record(text));
}
void EXTfldval::replaceStr(EXTfldval& find, EXTfldval& replacement, qbyte flag)
{
    VX_READ_ONLY_GUARD
    VX_FLD(148, void, fldval*, fldval*, qbyte)(m_handle, find.m_handle, replacement.m_handle, flag);
}
qbyte EXTfldval::conv(ffttype type, qshort subtype)
{
    if (m_readOnly)
        return 0;
    return VX_FLD(92, qbyte, ffttype, qshort)(m_handle, type, subtype);
}

EXTfldval& EXTfldval::operator=(EXTfldval& source)
{
    if (&source != this)
        VX_FLD(204, void, fldval*)(m_handle, source.m_handle);
    return *this;
}
void EXTfldval::setObjInst(qlong instance, qlong flag)
{
    VX_FLD(188, void, qlong, qlong)(m_handle, instance, flag);
}
void EXTfldval::setObjRef(qlong reference)
{
    VX_FLD(248, void, qlong)(m_handle, reference);
}
void EXTfldval::setCalculation(qlong a, qlong b, const char* text, qlong length, qlong c, qlong d)
{
    VX_FLD(192, void, qlong, qlong, const char*, qlong, qlong, qlong)(m_handle, a, b, text, length, c, d);
}

bool EXTfldval::evalCalculation(EXTfldval& result, void* context, EXTfldval* extra, qbyte byReference)
{
    const qlong keep = byReference ? 0 : 1;
    fldval* answer
        = VX_FLD(200, fldval*, void*, qlong, fldval*)(m_handle, context, keep, extra ? extra->m_handle : nullptr);
    if (!answer)
        return false;
    result.setFldVal(answer);
    result.m_owned = byReference ? 0 : 1;
    return true;
}

// ---------------------------------------------------------------- EXTqlist

EXTqlist::EXTqlist()
    : m_handle(nullptr)
{
}

EXTqlist::EXTqlist(listtype type)
    : m_handle(nullptr)
{
    m_handle = ECOslot<void* (*)(lsttype*)>(ECOglobals().tables.lst, 0)(nullptr);
    if (m_handle)
        clear(type);
}

EXTqlist::EXTqlist(lsttype* existing)
    : m_handle(nullptr)
{
    m_handle = ECOslot<void* (*)(lsttype*)>(ECOglobals().tables.lst, 0)(existing);
}

EXTqlist::~EXTqlist()
{
    // The host is told also when there is no handle.
    if (ECOglobals().tables.lst)
        VX_LST(4, void)(m_handle);
}

void EXTqlist::reopen(lsttype* list)
{
    // Only a handle this wrapper holds goes back to the host; unlike the
    // destructor, an empty wrapper tells the host nothing.
    if (m_handle)
        VX_LST(4, void)(m_handle);
    m_handle = ECOslot<void* (*)(lsttype*)>(ECOglobals().tables.lst, 0)(list);
}

lsttype* EXTqlist::getLstPtr()
{
    return m_handle ? VX_LST(8, lsttype*)(m_handle) : nullptr;
}
qshort EXTqlist::clear(listtype type)
{
    return m_handle ? VX_LST(12, qshort, listtype)(m_handle, type) : 1;
}
qshort EXTqlist::empty()
{
    return m_handle ? VX_LST(16, qshort)(m_handle) : 1;
}
qlong EXTqlist::getBinLen()
{
    return m_handle ? VX_LST(24, qlong)(m_handle) : 0;
}
void EXTqlist::getBinary(qbyte* buffer)
{
    if (m_handle)
        VX_LST(28, void, qbyte*)(m_handle, buffer);
}
void EXTqlist::getColVal(qlong row, qshort column, ffttype type, qshort subtype, EXTfldval& out)
{
    if (!m_handle)
        return;
    auto getColVal = VX_LST(32, void, qlong, qshort, ffttype, qshort, fldval*);
    getColVal(m_handle, row, column, type, subtype, out.getFldVal());
}
bool EXTqlist::getColValRef(qlong row, qshort column, EXTfldval& out, qbyte forUpdate)
{
    if (!m_handle)
        return false;
    fldval* cell = nullptr;
    VX_LST(36, void, qlong, qshort, fldval**, qbyte)(m_handle, row, column, &cell, forUpdate);
    if (!cell)
        return false;
    out.setFldVal(cell);
    out.setReadOnly(forUpdate ? 0 : 1);
    return true;
}
qshort EXTqlist::putColVal(qlong row, qshort column, EXTfldval& value)
{
    return m_handle ? VX_LST(40, qshort, qlong, qshort, fldval*)(m_handle, row, column, value.getFldVal()) : 0;
}
void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype)
{
    if (m_handle)
        VX_LST(44, void, qshort, ffttype*, qshort*)(m_handle, column, &type, &subtype);
}
void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype, qlong& length)
{
    if (m_handle)
        VX_LST(148, void, qshort, ffttype*, qshort*, qlong*)(m_handle, column, &type, &subtype, &length);
}
qshort EXTqlist::getCol(qshort column, strxxx& name)
{
    if (!m_handle)
        return 0;
    VX_LST(48, void, qshort, qlong, EXTstringBytes*)(m_handle, column, 0, name.record());
    return 1;
}
qlong EXTqlist::insertRow(qlong row, str255* rowText, qlong value)
{
    // The host's entry takes the text's record (as getCol passes it): a call
    // through another function type is undefined.
    return m_handle ? VX_LST(52, qlong, qlong, const EXTstringBytes*, qlong)(
               m_handle, row, rowText ? rowText->record() : nullptr, value)
                    : -1;
}
qshort EXTqlist::clearRow(qlong row)
{
    return m_handle ? VX_LST(64, qshort, qlong)(m_handle, row) : 1;
}
qshort EXTqlist::setCurRow(qlong row)
{
    return m_handle ? VX_LST(72, qshort, qlong)(m_handle, row) : 1;
}
qshort EXTqlist::colCnt()
{
    return m_handle ? VX_LST(96, qshort)(m_handle) : 0;
}
qlong EXTqlist::rowCnt()
{
    return m_handle ? VX_LST(100, qlong)(m_handle) : 0;
}
qlong EXTqlist::getRowMax()
{
    return m_handle ? VX_LST(104, qlong)(m_handle) : 0;
}
qlong EXTqlist::getCurRow()
{
    return m_handle ? VX_LST(108, qlong)(m_handle) : 0;
}
qbyte EXTqlist::sort(const void* sortOrder)
{
    return m_handle ? VX_LST(116, qbyte, const void*)(m_handle, sortOrder) : 0;
}
qbyte EXTqlist::dup(EXTqlist& source)
{
    return m_handle ? VX_LST(120, qbyte, void*)(m_handle, source.m_handle) : 0;
}
qshort EXTqlist::insertCol(qshort position, ffttype type, qshort subtype, qlong length, qlong zero, strxxx* name)
{
    if (!m_handle)
        return 0;
    const qlong column = VX_LST(140, qlong, qshort, ffttype, qshort, qlong, qlong, EXTstringBytes*)(
        m_handle, position, type, subtype, length, zero, name ? name->record() : nullptr);
    return static_cast<qshort>(column & 0xFF);
}
qshort EXTqlist::addCol(ffttype type, qshort subtype, qlong length, strxxx* name)
{
    return insertCol(0, type, subtype, length, 0, name);
}
qbyte EXTqlist::columnProperty(qshort column)
{
    return m_handle ? VX_LST(156, qbyte, qshort)(m_handle, column) : 0;
}
qlong EXTqlist::columnFlags(qshort column)
{
    return m_handle ? VX_LST(160, qlong, qshort)(m_handle, column) : 0;
}
EXTqlist& EXTqlist::operator=(std::nullptr_t)
{
    if (m_handle)
        VX_LST(136, void)(m_handle);
    return *this;
}
