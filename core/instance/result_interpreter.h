#pragma once

// The result interpreter: applies the rows of a server result to the
// instance (session, forms, variables, properties, redraws, echoed window
// messages, messages for the user, redirection, closing and raising forms).
// Runs inside the runtime lock, called by the receiving side of the
// protocol.

#include "common/qtypes.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"

class lsttype;
class TULBformCache;

// The largest unpacked form definition a row 37 may announce; a larger
// length is refused before anything is allocated.
constexpr qlong kPackedFormMaxLength = 16 * 1024 * 1024;

// Applies the rows; the instance's last error (0 when all went well). The
// list stays the caller's; cells may be changed (row 37 becomes a row 4).
// A result that may open a form takes the cells the server left out from
// the cache opened for the class (none when null); the caller stores the
// result through the same cache afterwards.
qlong interpretResultRows(tTULBinst& inst, lsttype& rows, eTULBmess type, TULBformCache* formCache);
// Interprets the rows of a result of the given type; the error number (0
// on success). The list then stays on the instance as its last result, and
// kept is set (the interpretation took it over). A result that may open a
// form completes shortened rows from the cache.
qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept, TULBformCache* cache = nullptr);
// The debug rows of a debugger result; the list stays on the instance.
void interpretDebugRows(tTULBinst& inst, lsttype* rows);

// Converts every row 37 of the list into a row 4 whose column 3 holds the
// unpacked form definition. A row whose stream cannot be unpacked keeps
// code 37 and is not applied as a form. False when any row failed.
bool convertPackedForms(lsttype& rows);
