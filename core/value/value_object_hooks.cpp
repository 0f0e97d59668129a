/*
 * Holds one shared copy of each of three operation tables, which the setters overwrite by
 * assignment and the getters hand out by const reference. A reference obtained earlier therefore
 * shows whatever a later setter call stores in that table.
 */
#include "tulbmain/value_object_hooks.h"

namespace {

FldvalListOperations s_listOperations {};
FldvalExecutiveOperations s_executiveOperations {};
FldvalInstanceOperations s_instanceOperations {};

} // namespace

void fldvalSetListOperations(const FldvalListOperations& operations)
{
    s_listOperations = operations;
}

void fldvalSetExecutiveOperations(const FldvalExecutiveOperations& operations)
{
    s_executiveOperations = operations;
}

void fldvalSetInstanceOperations(const FldvalInstanceOperations& operations)
{
    s_instanceOperations = operations;
}

const FldvalListOperations& fldvalListOperations()
{
    return s_listOperations;
}

const FldvalExecutiveOperations& fldvalExecutiveOperations()
{
    return s_executiveOperations;
}

const FldvalInstanceOperations& fldvalInstanceOperations()
{
    return s_instanceOperations;
}
