#include "forms/remote_form.h"

#include <memory>

#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"

using namespace form_definition;

namespace {
// Read and raised under the runtime lock, on the user-interface thread.
qulong g_methodsSerial = 1;
} // namespace

qulong tTULBform::methodsSerial()
{
    return g_methodsSerial;
}

void tTULBform::methodsChanged()
{
    ++g_methodsSerial;
}

void tTULBform::keepMethodTable(lsttype& definition)
{
    methodsChanged();
    m_methodTable.reset();
    if (m_inst && m_inst->hasExecutive())
        m_methodTable = cellList(definition, 1, kDefMethodTable);
}

namespace {

// Searches the method list of one class index for a method of the kind
// with the number (non-zero) or else the name; its line, 0 when none.
qlong findMethodLine(lsttype& methods, qshort methodNumber, const strxxx* name, qshort kind)
{
    if (methodNumber == 0 && (!name || name->length() == 0))
        return 0;
    for (qlong line = 1; line <= methods.rowCnt(); ++line) {
        if (cellLong(methods, line, kMethodKind) != kind)
            continue;
        if (methodNumber != 0) {
            if (cellLong(methods, line, kMethodNumber) == methodNumber)
                return line;
            continue;
        }
        str255 lineName;
        cellText(methods, line, kMethodName, lineName);
        if (lineName.compare(*name, 1) == 0)
            return line;
    }
    return 0;
}

// Searches line (field number + 1) of a method table.
bool searchMethodTable(lsttype& table, qlong fieldNumber, qshort lowestClass, qshort highestClass, qshort methodNumber,
    const strxxx* name, qshort kind, qshort& classIndex, std::unique_ptr<lsttype>& methods, qlong& methodLine)
{
    const qlong line = fieldNumber + 1;
    if (fieldNumber < 0 || line > table.rowCnt())
        return false;
    const qlong first = std::max<qlong>(cellLong(table, line, kMethodsFirstClass), lowestClass);
    const qlong last = std::min<qlong>(cellLong(table, line, kMethodsLastClass), highestClass);
    for (qlong index = std::max<qlong>(first, 0); index <= last; ++index) {
        const qlong column = index + kMethodsClassBase;
        if (column > table.colCnt())
            break;
        // The class's methods are searched where the table holds them; only
        // the list a method is found in is copied for the caller.
        fldval cell;
        if (table.getColVal(line, static_cast<qshort>(column), fftList, 0, cell) != 0 || cell.kind != kStoreList
            || !cell.data.list)
            continue;
        const qlong found = findMethodLine(*cell.data.list, methodNumber, name, kind);
        if (found == 0)
            continue;
        methods = cellList(table, line, static_cast<qshort>(column));
        if (!methods)
            continue;
        methodLine = found;
        classIndex = static_cast<qshort>(index);
        return true;
    }
    return false;
}

} // namespace

bool tTULBform::findMethod(tTULBobj* object, qshort lowestClass, qshort highestClass, qshort methodNumber,
    const strxxx* name, qshort kind, method_info* info)
{
    tTULBform* found = this;
    qshort classIndex = 0;
    std::unique_ptr<lsttype> methods;
    qlong methodLine = 0;
    const qlong fieldNumber = object && object != this ? object->fieldNumber() : 0;
    bool hit = m_methodTable
        && searchMethodTable(*m_methodTable, fieldNumber, lowestClass, highestClass, methodNumber, name, kind,
            classIndex, methods, methodLine);
    if (!hit && object && object != this && object->objectType() == kObjSubformForm) {
        // A subform's own form's methods, on its own table's line 1.
        found = static_cast<tTULBform*>(object);
        hit = found->m_methodTable
            && searchMethodTable(*found->m_methodTable, 0, 0, kFormMethodsHighestClass, methodNumber, name, kind,
                classIndex, methods, methodLine);
    }
    if (!hit)
        return false;
    if (!info)
        return true;
    info->form = found;
    info->object = found == this ? object : nullptr;
    info->classIndex = classIndex;
    info->methodId1 = cellLong(*methods, methodLine, kMethodFirstId);
    info->methodId2 = cellLong(*methods, methodLine, kMethodSecondId);
    if (info->method) {
        // The method's line alone, as a row value.
        methods->setCurRow(methodLine);
        methods->setIsRow(qtrue);
        info->method->setList(methods.release(), qtrue, qtrue);
    }
    return true;
}
