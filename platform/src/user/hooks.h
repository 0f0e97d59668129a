#pragma once

// Thread hooks: WH_KEYBOARD, WH_CBT and WH_GETMESSAGE.

#include "window.h"

namespace vx::user {

// Runs the hook chain of a kind for the calling thread, newest hook first;
// each hook decides with CallNextHookEx whether the next one runs. 0 and
// *called false when the thread has no such hook. Lock not held.
LRESULT callHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* called = nullptr);

} // namespace vx::user
