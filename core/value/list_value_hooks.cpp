// Registers the list, definition and row operations that value cells call
// for storage kinds 4, 9, 10 and 11. Registration happens when the library
// is loaded, before any cell can hold a list.

#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/value_object_hooks.h"

#include <new>

namespace {

// Deletes the list only while isValidList finds it live; a pointer the check refuses is left
// untouched.
void destroyList(lsttype* list)
{
    if (lsttype::isValidList(list))
        delete list;
}

lsttype* copyList(lsttype* list)
{
    if (!lsttype::isValidList(list))
        return nullptr;
    qshort err = kListOk;
    // The constructor reports failure through err, and nothrow new gives null when there is no
    // memory, so both are tested. A copy built with an error is deleted here, and the caller sees
    // null in either case.
    lsttype* copy = new (std::nothrow) lsttype(*list, &err);
    if (copy && err != kListOk) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

bool flattenList(lsttype* list, handle& out)
{
    if (!lsttype::isValidList(list))
        return false;
    const qlong length = list->getFlatSize();
    // At least one byte is asked for, so a flat size of 0 still gets a block and ends with length
    // 0 and success. A size of -1 writes nothing, and 0 == -1 then makes the result false.
    if (!out.setSize(length > 0 ? length : 1))
        return false;
    const qlong written = length > 0 ? list->flatten(out.data()) : 0;
    out.setLen(written);
    return written == length;
}

lsttype* unflattenList(const qbyte* bytes, qlong length)
{
    qshort err = kListOk;
    lsttype* list = new (std::nothrow) lsttype(bytes, length, &err);
    if (list && err != kListOk) {
        delete list;
        list = nullptr;
    }
    return list;
}

lsttype* unflattenListTaking(handle& flat)
{
    qshort err = kListOk;
    lsttype* list = new (std::nothrow) lsttype(flat, &err);
    if (list && err != kListOk) {
        delete list;
        list = nullptr;
    }
    return list;
}

void setSingleRow(lsttype* list, bool singleRow)
{
    // Turning the flag on discards data: setIsRow(qtrue) cuts the list down to a single row.
    if (lsttype::isValidList(list))
        list->setIsRow(singleRow ? qtrue : qfalse);
}

void destroyRdef(rdeftype* definition)
{
    delete definition;
}

rdeftype* copyRdef(rdeftype* definition)
{
    if (!definition)
        return nullptr;
    qshort err = kListOk;
    rdeftype* copy = new (std::nothrow) rdeftype(*definition, &err);
    if (copy && err != kListOk) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

bool flattenRdef(rdeftype* definition, handle& out)
{
    if (!definition)
        return false;
    // Unlike in flattenList, a size of 0 counts as failure. The length set afterwards is the one
    // getFlatSize gave, so flatten must write exactly that many bytes.
    const qlong length = definition->getFlatSize();
    if (length <= 0 || !out.setSize(length))
        return false;
    definition->flatten(out.data());
    out.setLen(length);
    return true;
}

qlong rdefColumnCount(rdeftype* definition)
{
    return definition ? definition->colCnt() : 0;
}

const qbyte* rowPackedBytes(crbtype* row, qlong& length)
{
    length = 0;
    if (!crbtype::isValid(row))
        return nullptr;
    // pack has to run first, as its result is the length of what packedBytes then returns.
    length = row->pack();
    return row->packedBytes();
}

// The bytes of a cell bound to a row column. A character column is decoded
// into the cell itself, which then holds a block of characters.
qbyte* columnBytes(fldval& cell, qlong& length)
{
    length = 0;
    crbtype* row = cell.data.ref.row;
    const qshort column = cell.data.ref.column;
    if (!crbtype::isValid(row))
        return nullptr;
    qlong rawLength = 0;
    qbyte stored = 0;
    const qbyte* raw = row->columnRawBytes(column, rawLength, stored);
    // Raw bytes go out undecoded only when neither side is character. A character cell on a column
    // of another type, or the reverse, takes the decoding path below.
    if (cell.type != fftCharacter && stored != kStoredCharacter && stored != kStoredCharacterSet1) {
        length = raw ? rawLength : 0;
        return const_cast<qbyte*>(raw);
    }
    // Kept aside so that the cell has the same subtype after it is emptied or refilled as
    // character.
    const qbyte subtype = cell.subtype;
    if (!raw || rawLength == 0) {
        cell.setEmpty(fftCharacter, subtype);
        return nullptr;
    }
    cell.setEncoded(row->utf8(), raw, rawLength);
    cell.subtype = subtype;
    cell.cset = kCsetText;
    // Only a value held in a block has bytes to hand out; otherwise the result is null with length
    // still 0. The pointer leads into the cell's own block, so it is good only as long as the cell
    // keeps that block.
    if (cell.kind != kStoreBlock || !cell.block)
        return nullptr;
    length = cell.block->len;
    return cell.block->data;
}

struct Registration {
    Registration()
    {
        FldvalListOperations operations {};
        operations.destroyList = destroyList;
        operations.copyList = copyList;
        operations.flattenList = flattenList;
        operations.unflattenList = unflattenList;
        operations.unflattenListTaking = unflattenListTaking;
        operations.setSingleRow = setSingleRow;
        operations.destroyRdef = destroyRdef;
        operations.copyRdef = copyRdef;
        operations.flattenRdef = flattenRdef;
        operations.rdefColumnCount = rdefColumnCount;
        operations.destroyRow = CRBdestroy;
        operations.copyRow = CRBduplicate;
        operations.createRow = CRBcreate;
        operations.rowPackedBytes = rowPackedBytes;
        operations.columnBytes = columnBytes;
        fldvalSetListOperations(operations);
    }
};

const Registration s_registration;

} // namespace
