#pragma once

// Tooltips of form objects: after the mouse rests on an object for 500 ms
// (timer 2 on its window) the object's tip shows in a small window on its
// form; moving to another object within 31 ticks of a tip closing shows
// the next tip at once. One tip at a time in the process.

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_user.h"

class tTULBobj;
struct tTULBtip;

constexpr UINT_PTR kTooltipTimer = 2;
constexpr qlong kTooltipDelay = 500;
// Ticks are sixtieths of a second.
constexpr qulong kTooltipQuickTicks = 31;

// Mouse moves (512), the tooltip timer (275) and tooltip queries (1035)
// of an object; true when the message was the tooltip's alone.
bool tooltipMouse(tTULBobj& object, HWND window, qulong message, WPARAM wParam, LPARAM lParam);
// Every other message of an object: a press, a key or a move of the window
// closes the tip and remembers its area.
void tooltipCloser(qulong message);
// The object's own answer to 1035 (after its component answered 0): its
// tooltip text, its window as the area, the point 12 pixels right and down.
qlong tooltipBaseAnswer(tTULBobj& object, HWND window, WPARAM wParam, tTULBtip* record);
// Closes a shown or pending tip; with remember, a new tip of the same
// object does not show while the mouse stays in the closed tip's area.
void closeTooltip(bool remember);
// The shown tip's rectangle (screen); false when none is shown.
bool tooltipRect(RECT& rect);
// An object going away takes its tip with it.
void forgetTooltipObject(tTULBobj* object);
// Sixtieths of a second since start-up, from the platform clock.
qulong ticksNow();
