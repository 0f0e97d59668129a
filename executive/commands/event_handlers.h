#pragma once

// The handlers of an event: request 3 makes the event's context, whose
// stages then run the object's and the form's event methods in turn (see
// values/event_context.h), and the code of a method from its method line.

#include <memory>

#include "common/qtypes.h"
#include "values/event_context.h"

class lsttype;
class tTULBform;
class tTULBobj;
struct method_info;
struct tMethodCode;
struct tMethodThread;

// Makes the context of an event. The parameter list (may be null) adds a
// parameter for each line whose column 1 (the name) is not empty, with a
// copy of column 2; names known among the event parameter names of the
// task definitions get their numbers. The found method is copied.
std::unique_ptr<tEventContext> createEventContext(tTULBform* form, tTULBobj* object, qlong eventCode,
    const strxxx* eventText, lsttype* parameters, const qkey& key, const method_info& found, bool fellBack);

// Starts the context's next handler stage on the thread: pushes a frame for
// the stage's method when it is found. False when the context is done, its
// pass-on byte is clear, or no further stage has a method.
bool startNextHandler(tMethodThread* thread);

// A method's code from a copy of its method line (column 3 the command
// bytes, column 4 the definitions of its local variables); null when the
// value holds no list or memory runs out.
std::unique_ptr<tMethodCode> loadMethodCode(fldval& methodLine);
