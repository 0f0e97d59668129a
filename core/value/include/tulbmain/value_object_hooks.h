#pragma once

// Operations on the objects that value cells hold but that live in other
// modules: lists, row definitions and rows (storage kinds 4, 9, 10, 11), the
// method executive's values (kinds 8 and 12, and the executive flag), and
// the instance variables that a component names. Each module registers its
// operations when it is set up; a missing operation is answered neutrally
// (nothing copied, nothing freed, no bytes), so that the cells stay usable
// before those modules exist.
//
// The list module and the component host (the instance variable lookup)
// register their operations when tulbmain loads.
// The executive bridge registers the executive's operations while the
// executive is loaded; without it executive values are held as they are.

#include "common/qtypes.h"

class crbtype;
class handle;
class lsttype;
class rdeftype;
class strxxx;
class locptype;
struct fldval;

struct FldvalListOperations {
    void (*destroyList)(lsttype* list);
    lsttype* (*copyList)(lsttype* list);
    // Writes the flattened list into out (its used length set); false when
    // memory runs out.
    bool (*flattenList)(lsttype* list, handle& out);
    lsttype* (*unflattenList)(const qbyte* bytes, qlong length);
    // The same from a block of its own: the list keeps the block when it
    // can (the handle is then empty); otherwise the caller keeps it.
    lsttype* (*unflattenListTaking)(handle& flat);
    void (*setSingleRow)(lsttype* list, bool singleRow);

    void (*destroyRdef)(rdeftype* definition);
    rdeftype* (*copyRdef)(rdeftype* definition);
    bool (*flattenRdef)(rdeftype* definition, handle& out);
    qlong (*rdefColumnCount)(rdeftype* definition);

    void (*destroyRow)(crbtype* row);
    crbtype* (*copyRow)(crbtype* row);
    crbtype* (*createRow)();
    // The row's packed bytes (its record), null with length 0 when none.
    const qbyte* (*rowPackedBytes)(crbtype* row, qlong& length);
    // The bytes of a column inside a row's packed data, for a cell bound to
    // it. A character column is decoded from the row's encoding: the
    // operation then turns the cell into a block of characters (kind 6) and
    // answers its bytes. Null with length 0 for a column without data.
    qbyte* (*columnBytes)(fldval& cell, qlong& length);
};

struct FldvalExecutiveOperations {
    // Asks the executive to let go of what it holds of the cell.
    void (*release)(fldval& cell);
    // A copy of an executive value into the (released) target cell.
    bool (*copy)(fldval& target, const fldval& source);
    // The bytes of a kind-12 value into out; false when there are none.
    bool (*fetchBytes)(fldval& cell, handle& out);
    // A value of the executive rebuilt from the bytes it gave (stored type
    // 18 of a packed row) into the cell; false leaves the cell alone.
    bool (*rebuild)(fldval& cell, const qbyte* bytes, qlong length);
};

struct FldvalInstanceOperations {
    // The instance variable of the form of the component object obj that
    // has that name, flagged as changed when changed is set; null when there
    // is none.
    fldval* (*findVariable)(strxxx& name, qbool changed, locptype* obj);
};

void fldvalSetListOperations(const FldvalListOperations& operations);
void fldvalSetExecutiveOperations(const FldvalExecutiveOperations& operations);
void fldvalSetInstanceOperations(const FldvalInstanceOperations& operations);
const FldvalListOperations& fldvalListOperations();
const FldvalExecutiveOperations& fldvalExecutiveOperations();
const FldvalInstanceOperations& fldvalInstanceOperations();
