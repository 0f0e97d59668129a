#pragma once

// Method calls of client methods: Do method (496), Do inherited (472) and
// Do method of an item (358). A call pushes a frame for the method on the
// calling thread; the run loop looks the method up on the client and, when
// it is not there, sends the call to the server.

#include "common/qtypes.h"
#include "values/method_frame.h"

class tCommand;
struct ByteSpan;
struct CallDescription;
struct MethodLocation;
struct tMethodThread;

// The type of a value-list value that holds a method reference.
constexpr qbyte kMethodReference = 44;
// The type of a value-list value that is a variable token.
constexpr qbyte kVariableToken = 2;

// Errors of method calls.
constexpr qlong kErrorNotSubform = 25156;
constexpr qlong kErrorQualifiedName = 25158;

// A method reference's bytes (a value of type 44) into the call's kind and
// number or name; false when they are too short.
bool readMethodReference(ByteSpan bytes, CallDescription& call);
// What a Do method of the call from location searches: the call's class
// range and kind as the search takes them, and where it starts (target).
// calls is false when the call calls nothing (no method named, an object
// call from no object, no containing form); an error for a qualified name
// that does not begin with "$" or a "$objs." call of an object that is no
// subform.
qlong methodCallTarget(const MethodLocation& location, CallDescription& call, MethodLocation& target, bool& calls);

RunResult doMethodCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
RunResult doInheritedCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
// Calls the method of the nearest qualified call down the stack (or of the
// event handler) on the item that column 1 gives, with that call's
// parameters.
RunResult doMethodOfItemCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
