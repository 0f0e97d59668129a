/*
 * Wraps the host's value and list handles in two classes whose methods each look up a slot in the
 * host's tables and call it. EXTfldval keeps two flags beside its handle: one says whether the
 * value must be freed here, the other makes the guarded setters do nothing. EXTqlist tests its
 * handle and answers by itself when it has none. The classes meet where a value yields a list and
 * where a list yields a cell, and there the ownership of the handle matters: a cell fetched by
 * reference is only borrowed, while a list wrapper from getList belongs to the caller.
 */
#include "desktop/extfldval.h"

#include <new>

namespace {

// A string as the value table takes it.
const EXTstringBytes* record(const strxxx& text)
{
    // Views the string object in place as the record the slots take. Nothing is copied, so the
    // result is good only as long as text is.
    return reinterpret_cast<const EXTstringBytes*>(&text);
}

} // namespace

// ---------------------------------------------------------------- EXTfldval

EXTfldval::EXTfldval(fldval* handle)
    : m_handle(handle)
    , m_owned(0)
    , m_readOnly(0)
{
    // Without a handle the wrapper makes a new value and owns it; if the host gives none, the
    // handle stays null and nothing is owned. A handle passed in is only borrowed and is not freed
    // by this wrapper.
    if (!handle) {
        m_handle = ECOslotOf<extslot::values::New>()();
        m_owned = m_handle ? 1 : 0;
    }
}

// Here the caller states who frees the value. Unlike the constructor above, a null handle stays
// null and no value is made.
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

// Frees the value only when it is owned, then forgets it in both cases, so calling this again does
// nothing. The read-only flag is left as it was.
void EXTfldval::release()
{
    if (m_owned && m_handle)
        ECOslotOf<extslot::values::Free>()(m_handle);
    m_handle = nullptr;
    m_owned = 0;
}

// The new handle is borrowed, since release() has cleared m_owned. It must not be the handle this
// wrapper already owns, because that one has been freed by the time it is stored.
void EXTfldval::setFldVal(fldval* handle)
{
    release();
    m_handle = handle;
}

qbool EXTfldval::isEmpty()
{
    return ECOslotOf<extslot::values::IsEmpty>()(m_handle);
}
qbool EXTfldval::isNull()
{
    return ECOslotOf<extslot::values::IsNull>()(m_handle);
}
qbool EXTfldval::isList()
{
    return ECOslotOf<extslot::values::IsList>()(m_handle);
}
void EXTfldval::getChar(strxxx& out, qbyte flag)
{
    ECOslotOf<extslot::values::GetCharString>()(m_handle, out.record(), flag);
}
void EXTfldval::getChar(qlong max, char* buffer, qlong& length, qbyte flag)
{
    ECOslotOf<extslot::values::GetCharBuffer>()(m_handle, max, buffer, &length, flag);
}
// Returns a reference to a string kept by the host, with no copy made, so the caller must not free
// it. Use one of the other two forms to get the text into storage of your own.
strxxx& EXTfldval::getChar(qbyte flag)
{
    return *reinterpret_cast<strxxx*>(ECOslotOf<extslot::values::GetCharHeld>()(m_handle, flag));
}
void EXTfldval::getNum(double& n, qshort& decimals, qbyte* ok)
{
    ECOslotOf<extslot::values::GetNum>()(m_handle, &n, &decimals, ok);
}
qlong EXTfldval::getLong()
{
    return ECOslotOf<extslot::values::GetLong>()(m_handle);
}
void EXTfldval::getDate(datestamp& d, qshort subtype, qbyte* ok)
{
    ECOslotOf<extslot::values::GetDate>()(m_handle, &d, subtype, ok);
}
qshort EXTfldval::getBool(qbyte* ok)
{
    return ECOslotOf<extslot::values::GetBool>()(m_handle, ok);
}

// The caller must delete the wrapper returned. Null means either that the value gave no list or
// that the wrapper could not be allocated.
EXTqlist* EXTfldval::getList(qbyte forUpdate)
{
    lsttype* list = ECOslotOf<extslot::values::GetList>()(m_handle, forUpdate, nullptr, nullptr);
    if (!list)
        return nullptr;
    return new (std::nothrow) EXTqlist(list);
}

void EXTfldval::getList(EXTqlist* out, qbyte forUpdate)
{
    if (!out)
        return;
    lsttype* list = ECOslotOf<extslot::values::GetList>()(m_handle, forUpdate, nullptr, nullptr);
    // A value without a list leaves `out` with a new empty list.
    out->reopen(list);
}

// The host is told the buffer size in max and reports the length through the reference. getBinLen
// gives the size to allocate beforehand, as EXTgetGlobalBinary does.
void EXTfldval::getBinary(qlong max, qbyte* buffer, qlong& length)
{
    ECOslotOf<extslot::values::GetBinary>()(m_handle, max, buffer, &length);
}
qlong EXTfldval::getBinLen()
{
    return ECOslotOf<extslot::values::GetBinLen>()(m_handle);
}
qlong EXTfldval::getCharLen()
{
    return ECOslotOf<extslot::values::GetCharLen>()(m_handle);
}
void EXTfldval::getType(ffttype& type, qshort* subtype)
{
    ECOslotOf<extslot::values::GetType>()(m_handle, &type, subtype);
}
qHandleInfo* EXTfldval::getHandle(qbyte flag)
{
    return ECOslotOf<extslot::values::GetHandle>()(m_handle, flag);
}
qshort EXTfldval::compare(EXTfldval& other)
{
    return ECOslotOf<extslot::values::CompareValue>()(m_handle, other.m_handle);
}
qshort EXTfldval::compare(EXTfldval& other, qbyte ignoreCase)
{
    return ECOslotOf<extslot::values::CompareValueCase>()(m_handle, other.m_handle, ignoreCase);
}
qshort EXTfldval::compare(const strxxx& text, qbyte ignoreCase)
{
    return ECOslotOf<extslot::values::CompareString>()(m_handle, record(text), ignoreCase);
}
qlong EXTfldval::pos(qbyte character)
{
    return ECOslotOf<extslot::values::PosChar>()(m_handle, character);
}
qlong EXTfldval::pos(const strxxx& text)
{
    return ECOslotOf<extslot::values::PosString>()(m_handle, record(text));
}
qlong EXTfldval::getObjInst(qlong zero)
{
    return ECOslotOf<extslot::values::GetObjInst>()(m_handle, zero);
}
void* EXTfldval::getObjInstance()
{
    return ECOslotOf<extslot::values::GetObjInstance>()(m_handle);
}
// The host writes its success flag into a local, so callers that do not need it may pass null for
// found. getConstantValue treats its ok the same way.
qlong EXTfldval::findConstant(qlong first, qlong last, qbyte* found)
{
    qbyte ok = 0;
    const qlong id = ECOslotOf<extslot::values::FindConstant>()(m_handle, first, last, &ok);
    if (found)
        *found = ok;
    return id;
}
qlong EXTfldval::getConstantValue(qlong first, qlong last, qbyte* ok)
{
    qbyte held = 0;
    const qlong number = ECOslotOf<extslot::values::GetConstantValue>()(m_handle, first, last, &held);
    if (ok)
        *ok = held;
    return number;
}

// Leaves the calling method when the wrapper is read-only, so it fits only methods returning void;
// conv makes the test itself because it must return a value. getColValRef sets the flag for cells
// not fetched for update.
#define VX_READ_ONLY_GUARD                                                                                             \
    if (m_readOnly)                                                                                                    \
        return;

void EXTfldval::setChar(const strxxx& text, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetCharString>()(m_handle, record(text), subtype);
}
void EXTfldval::setChar(const char* buffer, qlong length)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetCharBuffer>()(m_handle, buffer, length);
}
// The number goes by address, unlike the whole number in setLong.
void EXTfldval::setNum(double n, qshort decimals)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetNum>()(m_handle, &n, decimals);
}
void EXTfldval::setLong(qlong value)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetLong>()(m_handle, value);
}
void EXTfldval::setDate(const datestamp& d, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetDate>()(m_handle, &d, subtype);
}
void EXTfldval::setBool(qshort value)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetBool>()(m_handle, value, 255);
}
void EXTfldval::setConstant(qlong constantId)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetConstant>()(m_handle, constantId);
}
// The counterpart of getConstantValue: the constant is given by its number within the ids first to
// last, not by its own id as in setConstant.
void EXTfldval::setConstantValue(qlong first, qlong last, qlong number)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetConstantFromRange>()(m_handle, first, last, number);
}
// A null list, or a wrapper without a handle, reaches the host as a null list pointer.
void EXTfldval::setList(EXTqlist* list, qbyte flag)
{
    VX_READ_ONLY_GUARD
    lsttype* pointer = list ? list->getLstPtr() : nullptr;
    ECOslotOf<extslot::values::SetList>()(m_handle, pointer, flag, nullptr);
}
void EXTfldval::setBinary(ffttype type, const qbyte* data, qlong length, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetBinary>()(m_handle, type, data, length, subtype);
}
void EXTfldval::setHandle(ffttype type, qHandleInfo* info, qbyte flag, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetHandle>()(m_handle, type, info, flag, subtype);
}
void EXTfldval::setEmpty(ffttype type, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetEmpty>()(m_handle, type, subtype);
}
void EXTfldval::setNull(ffttype type, qshort subtype)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::SetNull>()(m_handle, type, subtype);
}
void EXTfldval::concat(const char* buffer, qlong length)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::ConcatBuffer>()(m_handle, buffer, length);
}
// Only this wrapper's read-only flag counts; other is merely read and may be read-only itself.
void EXTfldval::concat(EXTfldval& other)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::ConcatValue>()(m_handle, other.m_handle);
}
void EXTfldval::concat(const strxxx& text)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::ConcatString>()(m_handle, record(text));
}
void EXTfldval::replaceStr(EXTfldval& find, EXTfldval& replacement, qbyte flag)
{
    VX_READ_ONLY_GUARD
    ECOslotOf<extslot::values::Replace>()(m_handle, find.m_handle, replacement.m_handle, flag);
}
// A read-only value is not converted, and the answer is 0 without asking the host.
qbyte EXTfldval::conv(ffttype type, qshort subtype)
{
    if (m_readOnly)
        return 0;
    return ECOslotOf<extslot::values::Convert>()(m_handle, type, subtype);
}

// Has the host assign the source's value to the value held here. The handles stay where they are,
// so each wrapper still frees what it owned before. Assigning a wrapper to itself is skipped.
EXTfldval& EXTfldval::operator=(EXTfldval& source)
{
    if (&source != this)
        ECOslotOf<extslot::values::Assign>()(m_handle, source.m_handle);
    return *this;
}
void EXTfldval::setObjInst(qlong instance, qlong flag)
{
    ECOslotOf<extslot::values::SetObjInst>()(m_handle, instance, flag);
}
void EXTfldval::setObjRef(qlong reference)
{
    ECOslotOf<extslot::values::SetObjRef>()(m_handle, reference);
}
void EXTfldval::setCalculation(qlong a, qlong b, const char* text, qlong length, qlong c, qlong d)
{
    ECOslotOf<extslot::values::SetCalculation>()(m_handle, a, b, text, length, c, d);
}

// Evaluates the calculation held here and puts the answer into result. Without byReference the
// host is called with keep 1 and result owns the answer; with it keep is 0 and result only
// borrows. When the host gives no answer, result is not touched.
bool EXTfldval::evalCalculation(EXTfldval& result, void* context, EXTfldval* extra, qbyte byReference)
{
    const qlong keep = byReference ? 0 : 1;
    fldval* answer
        = ECOslotOf<extslot::values::EvalCalculation>()(m_handle, context, keep, extra ? extra->m_handle : nullptr);
    if (!answer)
        return false;
    result.setFldVal(answer);
    // Must follow setFldVal, which clears the flag; set any earlier, it would be lost and the
    // answer would not be freed.
    result.m_owned = byReference ? 0 : 1;
    return true;
}

// ---------------------------------------------------------------- EXTqlist

EXTqlist::EXTqlist()
    : m_handle(nullptr)
{
}

// Opening null makes a new list, which clear then sets to the wanted type. If the host gives no
// handle, the wrapper stays empty and its methods give their fallback answers.
EXTqlist::EXTqlist(listtype type)
    : m_handle(nullptr)
{
    m_handle = ECOslotOf<extslot::lists::Open>()(nullptr);
    if (m_handle)
        clear(type);
}

// Wraps a list that already exists; a null pointer gives a new list, as above.
EXTqlist::EXTqlist(lsttype* existing)
    : m_handle(nullptr)
{
    m_handle = ECOslotOf<extslot::lists::Open>()(existing);
}

// The table is tested before the slot is looked up, so a wrapper destroyed while no list table is
// set makes no call.
EXTqlist::~EXTqlist()
{
    // The host is told also when there is no handle.
    if (ECOglobals().tables.lst)
        ECOslotOf<extslot::lists::Close>()(m_handle);
}

void EXTqlist::reopen(lsttype* list)
{
    // Only a handle this wrapper holds goes back to the host; unlike the
    // destructor, an empty wrapper tells the host nothing.
    if (m_handle)
        ECOslotOf<extslot::lists::Close>()(m_handle);
    m_handle = ECOslotOf<extslot::lists::Open>()(list);
}

// Null when the wrapper has no handle; EXTfldval::setList passes that on to the host.
lsttype* EXTqlist::getLstPtr()
{
    return m_handle ? ECOslotOf<extslot::lists::GetLstPtr>()(m_handle) : nullptr;
}
// Without a handle the answer is 1, as in empty, clearRow and setCurRow. The counts and putColVal
// answer 0 in that case, so the two groups must be tested differently.
qshort EXTqlist::clear(listtype type)
{
    return m_handle ? ECOslotOf<extslot::lists::Clear>()(m_handle, type) : 1;
}
qshort EXTqlist::empty()
{
    return m_handle ? ECOslotOf<extslot::lists::Empty>()(m_handle) : 1;
}
qlong EXTqlist::getBinLen()
{
    return m_handle ? ECOslotOf<extslot::lists::GetBinLen>()(m_handle) : 0;
}
// No size is passed, so the buffer must have room for the number of bytes getBinLen reports.
void EXTqlist::getBinary(qbyte* buffer)
{
    if (m_handle)
        ECOslotOf<extslot::lists::GetBinary>()(m_handle, buffer);
}
// Has the host put the cell into the value out already holds, as the type and subtype asked for.
// The wrapper out keeps its own handle, unlike in getColValRef.
void EXTqlist::getColVal(qlong row, qshort column, ffttype type, qshort subtype, EXTfldval& out)
{
    if (!m_handle)
        return;
    auto getColVal = ECOslotOf<extslot::lists::GetColVal>();
    getColVal(m_handle, row, column, type, subtype, out.getFldVal());
}
// Points out at the cell itself. A value out owned before is freed, and the cell is only borrowed,
// so out does not free it. Unless forUpdate is set, out becomes read-only and its guarded setters
// do nothing. When there is no such cell the answer is false and out keeps what it had.
bool EXTqlist::getColValRef(qlong row, qshort column, EXTfldval& out, qbyte forUpdate)
{
    if (!m_handle)
        return false;
    fldval* cell = nullptr;
    ECOslotOf<extslot::lists::GetColValRef>()(m_handle, row, column, &cell, forUpdate);
    if (!cell)
        return false;
    out.setFldVal(cell);
    out.setReadOnly(forUpdate ? 0 : 1);
    return true;
}
qshort EXTqlist::putColVal(qlong row, qshort column, EXTfldval& value)
{
    return m_handle ? ECOslotOf<extslot::lists::PutColVal>()(m_handle, row, column, value.getFldVal()) : 0;
}
// Without a handle type and subtype are not written, so callers should set them beforehand. The
// form with a length behaves the same.
void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype)
{
    if (m_handle)
        ECOslotOf<extslot::lists::GetColType>()(m_handle, column, &type, &subtype);
}
void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype, qlong& length)
{
    if (m_handle)
        ECOslotOf<extslot::lists::GetColTypeLength>()(m_handle, column, &type, &subtype, &length);
}
// The answer 1 says only that there was a handle to ask; what the host made of the column number
// is not looked at. Without a handle, name is left as it was.
qshort EXTqlist::getCol(qshort column, strxxx& name)
{
    if (!m_handle)
        return 0;
    ECOslotOf<extslot::lists::GetCol>()(m_handle, column, 0, name.record());
    return 1;
}
// A null rowText is passed on as a null record. Without a handle the answer is -1, not the 0 or 1
// other methods give.
qlong EXTqlist::insertRow(qlong row, str255* rowText, qlong value)
{
    // The host's entry takes the text's record (as getCol passes it): a call
    // through another function type is undefined.
    return m_handle
        ? ECOslotOf<extslot::lists::InsertRow>()(m_handle, row, rowText ? rowText->record() : nullptr, value)
        : -1;
}
qshort EXTqlist::clearRow(qlong row)
{
    return m_handle ? ECOslotOf<extslot::lists::ClearRow>()(m_handle, row) : 1;
}
qshort EXTqlist::setCurRow(qlong row)
{
    return m_handle ? ECOslotOf<extslot::lists::SetCurRow>()(m_handle, row) : 1;
}
qshort EXTqlist::colCnt()
{
    return m_handle ? ECOslotOf<extslot::lists::ColCnt>()(m_handle) : 0;
}
qlong EXTqlist::rowCnt()
{
    return m_handle ? ECOslotOf<extslot::lists::RowCnt>()(m_handle) : 0;
}
qlong EXTqlist::getRowMax()
{
    return m_handle ? ECOslotOf<extslot::lists::GetRowMax>()(m_handle) : 0;
}
qlong EXTqlist::getCurRow()
{
    return m_handle ? ECOslotOf<extslot::lists::GetCurRow>()(m_handle) : 0;
}
// The order is passed as raw bytes in whatever layout the host expects; nothing is checked here.
qbyte EXTqlist::sort(const void* sortOrder)
{
    return m_handle ? ECOslotOf<extslot::lists::Sort>()(m_handle, static_cast<const qbyte*>(sortOrder)) : 0;
}
qbyte EXTqlist::dup(EXTqlist& source)
{
    return m_handle ? ECOslotOf<extslot::lists::Dup>()(m_handle, source.m_handle) : 0;
}
// Answers the low byte of what the host returns, so 3 stays 3 and 0x103 also comes back as 3.
// Without a handle the answer is 0. The name may be null.
qshort EXTqlist::insertCol(qshort position, ffttype type, qshort subtype, qlong length, qlong zero, strxxx* name)
{
    if (!m_handle)
        return 0;
    const qlong column = ECOslotOf<extslot::lists::InsertCol>()(
        m_handle, position, type, subtype, length, zero, name ? name->record() : nullptr);
    return static_cast<qshort>(column & 0xFF);
}
// The same as insertCol with position and zero both 0, so its answers follow the same rules.
qshort EXTqlist::addCol(ffttype type, qshort subtype, qlong length, strxxx* name)
{
    return insertCol(0, type, subtype, length, 0, name);
}
qbyte EXTqlist::columnProperty(qshort column)
{
    return m_handle ? ECOslotOf<extslot::lists::ColumnProperty>()(m_handle, column) : 0;
}
qlong EXTqlist::columnFlags(qshort column)
{
    return m_handle ? ECOslotOf<extslot::lists::ColumnFlags>()(m_handle, column) : 0;
}
// Assigning nullptr has the host set the list to nil but does not close it. The handle is kept, so
// the wrapper goes on calling the host and the destructor still closes it.
EXTqlist& EXTqlist::operator=(std::nullptr_t)
{
    if (m_handle)
        ECOslotOf<extslot::lists::SetNil>()(m_handle);
    return *this;
}
