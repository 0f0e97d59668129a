#pragma once

// Client methods as found on the forms, kept with their decoded code.
//
// A call of a client method searches the form's method table (tulbmain
// copies the class's method list for each search), and the method's line
// then gives the command bytes and the local variables' definitions. A
// method called in a loop would pay for both at every call. The executive
// keeps each search's result per instance instead: where the method is
// (form, object, class index, ids) and its code, shared by every frame
// that runs it. Everything kept goes when tulbmain's methods serial moves
// (a form's method table set, replaced or moved to another page of a
// subform, a form or object gone) and with the instance.

#include <memory>

#include "common/qtypes.h"

struct CallDescription;
struct MethodLocation;
struct tExecState;
struct tMethodCode;
class tTULBform;
class tTULBobj;

struct FoundMethod {
    tTULBform* form = nullptr;
    tTULBobj* object = nullptr;
    qshort classIndex = 0;
    qlong formNumber = 0;
    qlong methodId1 = 0;
    qlong methodId2 = 0;
    std::shared_ptr<tMethodCode> code;
};

// The client method the call finds from the location, as the run loop
// searches for it: for an object call (or an unqualified call made from an
// object) the object's methods, then for a form call or an unqualified one
// the form's. Null when the method is not on the client (it runs on the
// server) or memory runs out. Valid until the next search.
const FoundMethod* findClientMethod(const MethodLocation& location, const CallDescription& call);

// Frees what the instance's state keeps of found methods.
void releaseMethodCache(tExecState& state);
