#pragma once

// Drag and drop between the objects of remote forms. A left press on an
// object whose drag mode is not 0 may start a drag (at once, or after the
// mouse moved more than 3 pixels); the drag record (tulbmain/drag_record.h)
// then travels with the drag steps (message 1033) to the source, the
// targets under the cursor and their parents, and a release drops it
// (left button) or cancels it (right button). One drag at a time in the
// process.

#include "common/qtypes.h"
#include "tulbmain/drag_record.h"
#include "vx/win_user.h"

class tTULBobj;

// Drag texts longer than this are cut and get "..." appended.
constexpr qshort kDragTextLimit = 80;

// The object's drag handler for mouse messages (0 capture tick, 512 move,
// 513 press, 514 release, 516 and 517 right button); true when it took the
// message.
bool dragMouse(tTULBobj& object, HWND window, qulong message, WPARAM wParam, LPARAM lParam);
// The object's own answer to a drag step (after its component, if any,
// answered -1).
qlong dragStep(tTULBobj& object, qlong step, LPARAM lParam);
// Message 1056: the shown tooltip's rectangle into lParam.
constexpr qulong kMessageTooltipRect = 1056;

// The drag, tooltip and border messages of an object's window procedure
// that come before everything else; true with the answer when the message
// was taken.
bool dragAndTooltipMessage(tTULBobj& object, HWND window, qulong message, WPARAM wParam, LPARAM lParam, qlong& answer);
// An object going away leaves the drag: a drag it is the source of ends,
// a target it is stops being one.
void forgetDragObject(tTULBobj* object);
