#pragma once

// The executive bridge: the sender side of tulbmain's link to the client
// method executive (tulbexec).
//
// Every remote form instance has one link, and every link a request block
// that travels with each request code. The links of the process form one
// chain; the executive library is loaded (quietly, through the component
// loader, by its Windows-style name from string 31001) with the first link
// and unloaded with the last. When the library is missing, has no entry or
// refuses the loader's Unicode probe, instances still work without a link
// (execLinkCreate answers null) and every code answers 0 without a call.

#include "common/qtypes.h"
#include "tulbmain/tulb_executive.h"

class lsttype;
class strxxx;
class tTULBform;
class tTULBinst;
class tTULBobj;
struct fldval;
class qkey;

class TULBexecLink {
public:
    TULBexecLink* next = nullptr;
    TULBexecLink* previous = nullptr;
    tTULBinst* instance = nullptr;
    // Owned; null when it could not be allocated (no codes are then sent).
    TULBexecBlock* block = nullptr;
};

// The link of an instance to the executive (the executive is loaded with
// the first link), or null when it could not be loaded.
TULBexecLink* execLinkCreate(tTULBinst& inst);
// Sends the close code and drops the link (the executive is unloaded with
// the last one); null is accepted.
void execLinkDestroy(TULBexecLink* link);
// The block of a link, for setting the fields of a code; null without one.
TULBexecBlock* execBlock(TULBexecLink* link);
// Claims the runtime lock for the link's instance, calls the entry with
// the code and the link's block, and leaves the lock; 0 without an
// executive or a block.
qlong execSend(TULBexecLink* link, qlong code);

// Sends the resume code; true when the event of a resumed method was
// discarded (the block's result byte, not the answer).
bool execResume(TULBexecLink* link);
// Request 3: the executive may run a client event method for the event.
// True when a method was found and started (the event then needs nothing
// from the server); discarded receives whether the method discarded it.
bool execEvent(TULBexecLink* link, tTULBform* form, tTULBobj* object, qlong eventCode, strxxx* text, lsttype* list,
    const qkey& key, bool* discarded);
// Request 7: a server method's result for the waiting thread.
void execServerResult(TULBexecLink* link, tTULBform* form, tTULBobj* object, qlong threadSerial, lsttype* result);
// Request 23: the client notation path text of an item reference that a
// variable of the form holds, into text; false when none was written.
bool execNotationPath(TULBexecLink* link, tTULBform* form, fldval& value, fldval& text);
// Request 6: the task definitions (the core data value).
void execTaskDefinitions(TULBexecLink* link, fldval* value);
// Request 14: a component library's constants (a list value) to be
// declared under the library's constant prefix.
void execConstants(TULBexecLink* link, fldval* constants, strxxx* prefix);
