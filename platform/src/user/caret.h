#pragma once

// The caret: one for the process, owned by a window.

#include "window.h"

namespace vx::user {

// The window that owns the caret, or null (lock held).
HWND caretOwner();

} // namespace vx::user
