#pragma once

// The input queue: scripted mouse and key events wait here, in order,
// until the thread of the window they reach takes them. Taking an event
// decides its window (capture, hit testing with WM_NCHITTEST, the focus
// window), sends WM_MOUSEACTIVATE and WM_SETCURSOR, makes double clicks,
// runs the keyboard hook and brings the key state and the cursor position
// up to the event.

#include "message_queue.h"

namespace vx::user::input {

// The next input message for the calling thread that passes the filters;
// false when there is none (an event for another thread's window blocks
// the events behind it, as their order matters). Lock not held.
bool takeInput(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* message);
// Whether any event waits in the input queue, for any thread (lock held).
bool anyEvents();
// Whether input waits that the thread could take (lock held).
bool hasInputFor(DWORD threadId);
// The cursor position as the input taken so far left it (lock held).
POINT cursorPosition();
// The key state array (lock held).
BYTE* keyState();
// Forgets a window's part in double-click tracking (lock held).
void forgetWindow(HWND window);

} // namespace vx::user::input
