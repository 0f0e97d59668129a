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

class tTULBinst;

class TULBexecLink {
public:
    TULBexecLink* next = nullptr;
    TULBexecLink* previous = nullptr;
    tTULBinst* instance = nullptr;
    // Owned; null when it could not be allocated (no codes are then sent).
    TULBexecBlock* block = nullptr;
};

// The block of a link, for setting the fields of a code; null without one.
TULBexecBlock* execBlock(TULBexecLink* link);
// Claims the runtime lock for the link's instance, calls the entry with
// the code and the link's block, and leaves the lock; 0 without an
// executive or a block.
qlong execSend(TULBexecLink* link, qlong code);
// Whether the executive library is loaded now (for hosts and tests).
bool executiveLoaded();
