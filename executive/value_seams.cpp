// Where the executive's copy of the value library differs from tulbmain's.

#include "value/executive_seams.h"

#include "exec_state.h"
#include "tulbmain/fldval.h"

qshort executiveRoundingDigits()
{
    return executiveSettings().roundingDigits;
}

bool executiveValueText(fldval&, strxxx&)
{
    // FIXME: operand slots with their own display text, item references
    // ("1"/"0") and constants' texts come with the notation items and the
    // constant table; until then the ordinary rules apply.
    return false;
}

bool executiveConstantValue(const fldval&, double&)
{
    // FIXME: a constant's number comes from the constant table (task
    // definitions column 1); the value's own integer is used until then.
    return false;
}

bool executiveValueIsEmpty(fldval& value)
{
    // Kinds 8 and 12 hold notation items, which are not built yet: a value
    // of those kinds holds something when it points at anything.
    return value.data.object == nullptr;
}
