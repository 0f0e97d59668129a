#pragma once

// The bind variable record that the desktop host fills for a data access
// statement through its data-access table. Both sides include this header;
// it declares no classes.

#include "desktop/desktop_records.h"

struct fldval;

// One bind variable as the host describes it: its type, its position in the
// server text (the descriptor word), the host variable that holds its value
// and how it is passed.
struct DamBindVar {
    qlong type; // ffttype
    qshort subtype;
    qlong length;
    qlong descriptor; // 1-based position of its marker in the server text
    fldval* value; // the host's variable; the host owns it
    qlong passType; // 1 input, 2 output, 3 input and output
};

// The bind variable record of a statement. The host fills `vars` (and what
// it needs to find the variables again in `hostData`) when it parses an SQL
// text or prepares a procedure call, and releases both when asked; the
// statement owns the record itself.
struct DamBindVars {
    qshort count = 0;
    qbyte ownFlag = 0;
    DamBindVar* vars = nullptr;
    void* hostData = nullptr;
};
