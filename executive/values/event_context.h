#pragma once

// The event context of a method thread: the event being handled (its code,
// name, parameters and key) and the handler stages that run methods for it
// (commands/event_handlers.h makes contexts and starts their stages).
//
// Stages: 0 starts the object's method 300 (the form's when the event has
// no object), 1 the form's method 301 (only for an event of an object),
// 99 done. A stage whose method is missing is passed over. The next stage
// starts only while the pass-on byte is set: it is set when the context is
// made and whenever a handler starts, cleared when a method selects an On
// block, and set again by Quit event handler with option 2.

#include <memory>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "values/variables.h"

class lsttype;
class tTULBform;
class tTULBobj;
struct method_info;
struct tMethodFrame;
struct tMethodThread;

// At most this many parameters, the event itself counted.
constexpr qshort kMaxEventParameters = 10;
// A parameter that is known only by its name is numbered from here.
constexpr qlong kNamedParameterBase = 10000;
// Event methods: the object's (or a form's own) event method, and the
// form's method that the events of its objects go on to.
constexpr qshort kObjectEventMethod = 300;
constexpr qshort kFormEventMethod = 301;
// The constants that name events.
constexpr qlong kFirstEventConstant = 900;
constexpr qlong kLastEventConstant = 1049;
// The code of an event that goes by its name.
constexpr qlong kNamedEventCode = 99;
// The discard code that tells tulbmain the method discarded the event.
constexpr qshort kEventDiscarded = 2;

struct EventParameter {
    qlong number = 0;
    str255 name;
    fldval value;
    // Non-zero: the id of a value of tulbmain that the parameter refers to
    // (kTULBeventValueHandleKind) while tulbmain keeps it registered.
    qulong referredId = 0;

    // The value reads and assignments reach: the referred one while it is
    // there, else the parameter's own.
    fldval& current();
};

struct tEventContext {
    tTULBform* form = nullptr;
    tTULBobj* object = nullptr;
    qlong eventCode = 0;
    // The event's name: an event of a component travels by name.
    str255 eventName;
    std::vector<std::unique_ptr<EventParameter>> parameters;
    qkey key;
    qshort stage = 0;
    qshort discard = 0;
    qbyte passOn = 1;
    // The method that request 3 found for the first stage (a copy of its
    // line, owned), and whether the search fell back to the form's 301.
    fldval firstMethod;
    qshort firstClassIndex = 0;
    qlong firstIds[2] = { 0, 0 };
    tTULBform* firstForm = nullptr;
    tTULBobj* firstObject = nullptr;
    bool fellBack = false;

    // The parameter with that number, or null.
    EventParameter* byNumber(qlong number);
    // The number of the first parameter of that name, or 0.
    qlong byName(const strxxx& name);
};

// The event context of a location's thread, or null.
tEventContext* eventContextOf(const MethodLocation& location);
