#pragma once

// What the parts of the list class share about its rows store: the
// empty row records, the store a list starts with, and the early return
// of a failed step.

#include "tulbmain/lsttype.h"

// Ends the calling function with the list code of `expression` unless that
// is kListOk, so a step that fails (a loaded row that cannot be stored, a
// store that cannot grow) passes its own code on to the caller unchanged.
#define RETURN_IF_LIST_FAILS(expression)                                                                               \
    do {                                                                                                               \
        const qshort listCode = (expression);                                                                          \
        if (listCode != kListOk)                                                                                       \
            return listCode;                                                                                           \
    } while (false)

inline bool isFixedType(listtype type)
{
    return type == listFixedRows || type == listFixedLayout;
}

// Writes the record of an empty row of a type 1 or 2 store.
void writeEmptyVariableRow(qbyte* record, listtype type);

// Makes the first, empty store of a list that has none yet (rowsLength 0):
// one empty row record in a fixed-size store, or the 4-byte lead and the
// empty row of a type 1 or 2 store with its first offset. False when a
// block cannot be had.
bool setupStore(lsttype& list, handle& store, handle& offsets, qlong& rowsLength, listtype type, qlong rowSize);
