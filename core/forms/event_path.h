#pragma once

// The event path: a window message that may raise events on a form object
// (a press on a field that is not current, a focus change, a Return key for
// a form's default object, a message the server echoed). It validates the
// field losing the focus, sends what the server must hear as an event
// request (rows 12 and 13) and otherwise moves the focus (focus
// bookkeeping) and delivers the message.

#include "common/qtypes.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_types.h"

class FormHost;
class tTULBobj;

// Built-in events: the object is entered, the current field is left.
constexpr qlong kEventEnter = -3;
constexpr qlong kEventLeave = -4;

// Set while the result interpreter replays a message the server echoed;
// the event path then raises nothing.
void setReplayingEcho(bool on);

// Runs the event path for the message on the object; true when the message
// was consumed (sent to the server, deferred or refused).
bool runEventPath(
    FormHost& inst, tTULBobj* target, UINT message, WPARAM wParam, LPARAM lParam, bool deliver, bool completeClick);
// Focus bookkeeping: makes the object the current field; false when it is
// not a valid object.
bool setCurrentField(FormHost& inst, tTULBobj* object);
// The focus goes on out of the forms (Tab past the last object): the
// current field is told it lost the focus and no object is current, so
// that the focus coming back starts again at the first object.
void leaveCurrentField(FormHost& inst);
// The pending key object gets a Return key when nothing is outstanding.
void servePendingKey(FormHost& inst);

// The event record of a message on an object, by identity: window handle
// id, message, wParam, lParam (for keys the key value and flags packed),
// valid, by identity, object 0, form number, ident.
TULBeventRecord makeEventRecord(tTULBobj* object, UINT message, WPARAM wParam, LPARAM lParam);
// Row 14: resolves the record's object by form number and ident, makes it
// current and replays presses and releases on its own window with locally
// made parameters. A press whose button is still down leaves its release
// in followUp.
void replayEcho(FormHost& inst, const TULBeventRecord& record, qlong& followUpMessage, tTULBobj*& followUpObject);
