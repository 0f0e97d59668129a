#pragma once

// The server-side method debugger: TULB_Debug's requests (type 25) and the
// debug rows of a debugger result (type 26).

class lsttype;
class tTULBinst;

// The rows of a type 26 result: row 6 sets a form's instance variable
// values; afterwards the top forms take input again and the executive
// hears that the debugger gave control back.
void applyDebugRows(tTULBinst& inst, lsttype& rows);
