// The exported row functions. Each checks its row through the live-object
// registry and the magic first and answers a neutral result otherwise.

#include "tulbmain/crb.h"

#include "handles/handle.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"

#include <new>

crbtype* CRBcreate()
{
    qshort err = kListOk;
    crbtype* row = new (std::nothrow) crbtype(&err);
    if (row && err != kListOk) {
        delete row;
        row = nullptr;
    }
    return row;
}

void CRBdestroy(crbtype* row)
{
    // A list handed out as its row buffer belongs to its owner.
    if (crbtype::isValid(row) && !row->isList())
        delete row;
}

crbtype* CRBduplicate(crbtype* row)
{
    if (!crbtype::isValid(row))
        return nullptr;
    qshort err = kListOk;
    crbtype* copy = new (std::nothrow) crbtype(*row, &err);
    if (copy && err != kListOk) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

qlong CRBflatten(crbtype* row, qbyte* buf, qlong size)
{
    if (!crbtype::isValid(row) || !buf)
        return 0;
    const qlong length = row->pack();
    if (length > size)
        return 0;
    moveBytes(row->packedBytes(), buf, length);
    return length;
}

qbyte CRBunflatten(crbtype* row, qbyte* data, qlong len)
{
    if (!crbtype::isValid(row) || row->hasFixedLayout())
        return qfalse;
    // Bytes from a component are read as a row's scan reads them: a record
    // whose cells run past its end, or that has no end tag, is cut at the
    // cell that fails and ended there; a record too short for any cell is
    // the empty record. A list held by id is refused. Whatever happens, the
    // row's previous data is gone.
    bool refused = false;
    bool taken = false;
    if (data && len >= 2 && 1 + static_cast<qlong>(data[0]) < len) {
        const qlong stop = walkRecordCells(data, 1 + data[0], len, refused);
        const bool ended = stop < len && cellSize(data + stop, len - stop) >= 0;
        if (refused) {
            taken = false;
        } else if (ended) {
            taken = row->putData(data, len);
        } else {
            handle repaired;
            if (repaired.setSize(stop + 1)) {
                moveBytes(data, repaired.data(), stop);
                repaired.data()[stop] = kCellEnd;
                taken = row->putData(repaired.data(), stop + 1);
                repaired.setSize(0);
            }
        }
    } else if (data || len == 0) {
        row->resetCells(qfalse);
        taken = row->packedBytes() != nullptr;
    }
    if (!taken) {
        row->resetCells(qfalse);
        row->setChanged(0);
        return qfalse;
    }
    if (!row->getRdef())
        row->countColumnsFromData();
    // A list's row buffer loaded for update writes the new record back.
    row->setChanged(0);
    return qtrue;
}

qlong CRBgetFlatSize(crbtype* row)
{
    return crbtype::isValid(row) ? row->pack() : 0;
}

qshort CRBgetIndexCount(crbtype* row)
{
    return crbtype::isValid(row) ? row->colCount() : 0;
}

void CRBgetData(crbtype* row, qshort column, qshort type, qshort subtype, fldval* value)
{
    if (!value)
        return;
    if (!crbtype::isValid(row)) {
        value->reset();
        return;
    }
    row->getValue(column, static_cast<ffttype>(type), subtype, *value);
}

void CRBsetData(crbtype* row, qshort column, fldval* value)
{
    if (crbtype::isValid(row) && value)
        row->storeValue(column, *value);
}

qlong CRBgetLong(crbtype* row, qshort column)
{
    return crbtype::isValid(row) ? row->getLong(column) : 0;
}

void CRBsetLong(crbtype* row, qshort column, qlong value)
{
    if (crbtype::isValid(row))
        row->setLong(column, value);
}

double CRBgetReal(crbtype* row, qshort column)
{
    return crbtype::isValid(row) ? row->getReal(column) : 0.0;
}

void CRBsetReal(crbtype* row, qshort column, double value)
{
    if (crbtype::isValid(row))
        row->setReal(column, value);
}

fldval* CRBgetDataRef(crbtype* row, qshort column, qbyte forUpdate)
{
    if (!crbtype::isValid(row))
        return nullptr;
    return row->getValueRef(column, forUpdate);
}

crbtype* CRBgetCrbRef(crbtype* outer, crbtype* second, qshort column, qbyte forUpdate)
{
    if (!crbtype::isValid(outer) || !crbtype::isValid(second))
        return nullptr;
    // A row without definition grows to the column, as storing into it does.
    if (column > outer->colCount() && !outer->getRdef() && column <= kListMaxColumns)
        outer->growColumns(column);
    fldval* cell = outer->getValueRef(column, forUpdate);
    if (!cell)
        return nullptr;
    if (cell->kind != kStoreRow || !cell->data.crb || !crbtype::isValid(cell->data.crb)) {
        // The cell becomes a row value owning a new row, built from the
        // bytes it holds, or empty.
        crbtype* row = CRBcreate();
        if (!row)
            return nullptr;
        qlong length = 0;
        const qbyte* bytes = cell->kind != kStoreEmpty && cell->kind != kStoreNull ? cell->getData(length) : nullptr;
        if (bytes && length > 0 && checkRowRecord(bytes, length, 0)) {
            row->putData(bytes, length);
            row->countColumnsFromData();
        }
        row->setUtf8(outer->utf8());
        cell->setCrb(row, qtrue);
    }
    return cell->data.crb;
}
