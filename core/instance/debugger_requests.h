#pragma once

// The server-side method debugger: TULB_Debug's requests (type 25) and the
// debug rows of a debugger result (type 26).

#include "common/qtypes.h"

class lsttype;
class tTULBinst;

// The rows of a type 26 result: row 6 sets a form's instance variable
// values, rows 101 to 107 are the debugger's orders to the executive;
// afterwards the top forms take input again and the executive hears that
// the debugger gave control back.
void applyDebugRows(tTULBinst& inst, lsttype& rows);
// A debugger order row (101 to 107), in a debugger result or in another
// result: passed to the executive as its request code. False for any
// other row.
bool applyDebugRow(tTULBinst& inst, lsttype& rows, qlong row, qlong code);
// Row 1 announced a debugging session: debugger requests go to the server
// from now on, and the executive makes its debugger state.
void startDebugSession(tTULBinst& inst);
