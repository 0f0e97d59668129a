#include "tulbmain/extqlist.h"

#include "tulbmain/crb.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/rdef.h"

#include "live_lists.h"

#include <new>

// No exception leaves these members: every allocation is nothrow and the
// list operations answer result codes.

EXTqlist::EXTqlist()
    : m_list(nullptr)
{
}

EXTqlist::EXTqlist(listtype type)
    : m_list(nullptr)
{
    qshort err = kListOk;
    lsttype* list = new (std::nothrow) lsttype(type, &err);
    if (list && err != kListOk) {
        delete list;
        list = nullptr;
    }
    m_list = list;
}

EXTqlist::EXTqlist(EXTqlist* other)
    : m_list(other ? other->m_list : nullptr)
{
}

EXTqlist::EXTqlist(qbyte* data, qlong len, qshort* err)
    : m_list(nullptr)
{
    qshort result = kListOk;
    lsttype* list = new (std::nothrow) lsttype(data, len, &result);
    if (!list) {
        result = kListOutOfMemory;
        list = new (std::nothrow) lsttype(listOrdinary, nullptr);
    }
    m_list = list;
    if (err)
        *err = result;
}

EXTqlist::EXTqlist(lsttype* list)
    : m_list(list)
{
}

lsttype* EXTqlist::valid() const
{
    return lsttype::isValidList(m_list) ? m_list : nullptr;
}

qshort EXTqlist::clear(listtype type)
{
    lsttype* list = valid();
    return list ? list->clear(type) : kListInvalid;
}

qshort EXTqlist::empty()
{
    lsttype* list = valid();
    return list ? list->empty() : kListInvalid;
}

qlong EXTqlist::getBinLen()
{
    lsttype* list = valid();
    return list ? list->getFlatSize() : 0;
}

void EXTqlist::getBinary(qbyte* buffer)
{
    lsttype* list = valid();
    if (list && buffer)
        list->flatten(buffer);
}

void EXTqlist::getColVal(qlong row, qshort column, ffttype type, qshort subtype, EXTfldval& value)
{
    fldval* cell = value.getFldVal();
    if (!cell)
        return;
    lsttype* list = valid();
    if (!list) {
        cell->setEmpty(type, subtype);
        return;
    }
    list->getColVal(row, column, type, subtype, *cell);
    cell->makeOwnCopy();
}

// Any read that the wrapper's inline step does not answer: the list checked
// in the registry, the cell found by the list's general steps. The wrapper
// borrows the cell as setFldVal, setDedivOvoa and setReadOnly leave it.
qbyte EXTqlist::handOutCell(lsttype* list, qlong row, qshort column, EXTfldval& value, qbyte forUpdate)
{
    if (!isLastLiveList(list) && !lsttype::isValidList(list))
        return qfalse;
    fldval* cell = nullptr;
    if (list->getColValRef(row, column, cell, forUpdate) != kListOk || !cell)
        return qfalse;
    value.borrowCell(cell, forUpdate ? qfalse : qtrue);
    return qtrue;
}

// A reader visiting every cell makes one call of a member for each: a cell
// of the loaded row of the list last found live is handed out here, without
// a further call than the one that reads it from the record after a load.
// A value that owns a cell of its own lets it go in handOutCell; any other
// borrows the list's cell before the cell is read (the value holds only its
// address), so that the read is the call's last step.
qbyte EXTqlist::getColVal(qlong row, qshort column, EXTfldval& value)
{
    lsttype* list = m_list;
    if (isLastLiveList(list) && list->readsCellInPlace(row, column) && !value.m_owned) {
        value.borrowCell(list->cellInPlace(column), qtrue);
        list->bindCellInPlace(column);
        return qtrue;
    }
    return handOutCell(list, row, column, value, qfalse);
}

qbyte EXTqlist::getColValRef(qlong row, qshort column, EXTfldval& value, qbyte forUpdate)
{
    // Read only, the cell is handed out as getColVal hands it out.
    if (!forUpdate)
        return getColVal(row, column, value);
    return handOutCell(m_list, row, column, value, forUpdate);
}

void EXTqlist::putColVal(qlong row, qshort column, EXTfldval& value)
{
    lsttype* list = valid();
    fldval* cell = value.getFldVal();
    if (list && cell)
        list->putColVal(row, column, *cell);
}

void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype)
{
    qlong length = 0;
    getColType(column, type, subtype, length);
}

void EXTqlist::getColType(qshort column, ffttype& type, qshort& subtype, qlong& length)
{
    lsttype* list = valid();
    if (!list) {
        type = fftCharacter;
        subtype = 0;
        length = kDefaultColumnLength;
        return;
    }
    const crbFieldInfo info = list->getColInfo(column);
    type = info.type;
    subtype = info.subtype;
    length = info.length;
}

void EXTqlist::getCol(qshort column, strxxx& name)
{
    name.set();
    lsttype* list = valid();
    if (list)
        list->getCol(column, name);
}

qlong EXTqlist::insertRow(qlong row, str255* text, qlong value)
{
    lsttype* list = valid();
    if (!list)
        return 0;
    qlong added = 0;
    if (list->insertRow(row, &added) != kListOk)
        return 0;
    if (list->storageType() == listText || text)
        list->putRow(added, text, value);
    return added;
}

qlong EXTqlist::insertRows(qlong row, qlong count)
{
    lsttype* list = valid();
    qlong first = 0;
    if (!list || list->insertRows(row, count, &first) != kListOk)
        return 0;
    return first;
}

qshort EXTqlist::deleteRow(qlong row)
{
    lsttype* list = valid();
    return list ? list->deleteRow(row) : kListInvalid;
}

qshort EXTqlist::putRow(qlong row, str255* text, qlong value)
{
    lsttype* list = valid();
    return list ? list->putRow(row, text, value) : kListInvalid;
}

qshort EXTqlist::clearRow(qlong row)
{
    lsttype* list = valid();
    if (!list)
        return kListInvalid;
    list->clearRow(row);
    return kListOk;
}

qshort EXTqlist::setFinalRow(qlong row)
{
    lsttype* list = valid();
    return list ? list->setFinalRow(row) : kListInvalid;
}

qshort EXTqlist::setCurRow(qlong row)
{
    lsttype* list = valid();
    return list ? list->setCurRow(row) : kListInvalid;
}

qshort EXTqlist::setRowMax(qlong maximum)
{
    lsttype* list = valid();
    return list ? list->setRowMax(maximum) : kListInvalid;
}

qshort EXTqlist::selectRow(qlong row, qbyte on, qbyte saved)
{
    lsttype* list = valid();
    return list ? list->selectRow(row, on, saved) : kListInvalid;
}

void EXTqlist::getRow(qlong row, str255* text)
{
    if (!text)
        return;
    text->set();
    lsttype* list = valid();
    if (list)
        list->getRowText(row, *text);
}

void EXTqlist::getRow(qlong row, qlong& value)
{
    lsttype* list = valid();
    value = list ? list->getRowValue(row) : 0;
}

crbtype* EXTqlist::getRowCrb(qlong row, qbyte forUpdate)
{
    lsttype* list = valid();
    if (!list)
        return nullptr;
    list->loadRow(row, forUpdate);
    return list;
}

qshort EXTqlist::colCnt()
{
    lsttype* list = valid();
    return list ? list->colCnt() : 0;
}

qlong EXTqlist::rowCnt()
{
    lsttype* list = valid();
    return list ? list->rowCnt() : 0;
}

qlong EXTqlist::getRowMax()
{
    lsttype* list = valid();
    return list ? list->rowMax() : 0;
}

qlong EXTqlist::getCurRow()
{
    lsttype* list = valid();
    return list ? list->curRow() : 0;
}

void EXTqlist::loadRows(qulong* texts)
{
    lsttype* list = valid();
    if (list)
        list->loadRows(texts);
}

qbyte EXTqlist::dup(EXTqlist& other)
{
    lsttype* list = valid();
    lsttype* source = other.valid();
    if (!list || !source)
        return qfalse;
    return list->assign(*source) == kListOk ? qtrue : qfalse;
}

qshort EXTqlist::addCol(ffttype type, qshort subtype, qlong length, strxxx* name)
{
    lsttype* list = valid();
    return list ? list->addCol(type, subtype, length, name) : 0;
}

// The other list comes by value, as the exported interface has it; the wrapper
// is a pointer, so the copy costs nothing.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
qbyte EXTqlist::copyDef(EXTqlist other, qbyte namesOnly)
{
    lsttype* list = valid();
    lsttype* source = other.valid();
    if (!list || !source)
        return qfalse;
    return list->copyDef(*source, namesOnly) ? qtrue : qfalse;
}

qbyte EXTqlist::isRowSelected(qlong row, qbyte saved)
{
    lsttype* list = valid();
    return list ? list->isRowSelected(row, saved) : qfalse;
}

EXTqlist& EXTqlist::operator=(qniltype)
{
    lsttype* list = valid();
    delete list;
    m_list = nullptr;
    return *this;
}

void EXTqlist::alwaysUseUtf8Encoding(qbyte utf8)
{
    lsttype* list = valid();
    if (list)
        list->setUtf8Flag(utf8);
}
