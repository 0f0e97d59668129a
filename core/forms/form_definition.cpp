#include "forms/form_definition.h"

#include <new>

#include "tulbgui/colors.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

namespace form_definition {

qlong cellLong(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt())
        return 0;
    fldval cell;
    if (list.getColVal(row, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

std::optional<qlong> cellValueLong(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt() || row > list.rowCnt())
        return std::nullopt;
    const crbFieldInfo info = list.getColInfo(column);
    fldval cell;
    if (list.getColVal(row, column, info.type, info.subtype, cell) != 0)
        return std::nullopt;
    // A gap has no type of its own; a typed empty cell is a value (the
    // integer 0 is written as an empty integer).
    if (cell.type == fftNone || cell.kind == kStoreNull)
        return std::nullopt;
    return cell.getLong();
}

void cellText(lsttype& list, qlong row, qshort column, strxxx& out)
{
    out.set();
    if (column > list.colCnt())
        return;
    fldval cell;
    if (list.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(out, qfalse);
}

// A copy of the list or row held by a cell, null when none.
std::unique_ptr<lsttype> cellList(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt())
        return nullptr;
    fldval cell;
    if (list.getColVal(row, column, fftList, 0, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
        return nullptr;
    qshort err = 0;
    std::unique_ptr<lsttype> copy(new (std::nothrow) lsttype(*cell.data.list, &err));
    if (copy && err != 0)
        copy.reset();
    return copy;
}

// The stored component properties of an attribute row, as a row of their
// own (column 101 on), for the component's construction.
crbtype* storedPropertiesRow(lsttype& attributes)
{
    crbtype* row = CRBcreate();
    if (!row)
        return nullptr;
    for (qshort column = kAttrStoredProperties; column <= attributes.colCnt(); ++column) {
        const crbFieldInfo info = attributes.getColInfo(column);
        fldval cell;
        if (attributes.getColVal(1, column, info.type, info.subtype, cell) == 0)
            CRBsetData(row, column, &cell);
    }
    return row;
}

WNDborderStruct plainBorder()
{
    WNDborderStruct border {};
    border.pen.width = 1;
    border.value1 = border.value2 = border.value3 = 2;
    border.value4 = kColorButtonShadow;
    return border;
}

} // namespace form_definition
