#pragma once

// Method calls of client methods: Do method (496), Do inherited (472) and
// Do method of an item (358). A call pushes a frame for the method on the
// calling thread; the run loop looks the method up on the client and, when
// it is not there, sends the call to the server.

#include "common/qtypes.h"

class tCommand;
struct MethodLocation;
struct tMethodThread;

// Errors of method calls.
constexpr qlong kErrorNotSubform = 25156;
constexpr qlong kErrorQualifiedName = 25158;

qlong doMethodCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
qlong doInheritedCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
// Calls the method of the nearest qualified call down the stack (or of the
// event handler) on the item that column 1 gives, with that call's
// parameters.
qlong doMethodOfItemCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
