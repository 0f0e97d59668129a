#pragma once

// The US keyboard layout: scan codes and characters of virtual keys.

#include "vx/win_input.h"

namespace vx::user::keyboard {

// The set-1 scan code of a virtual key (0 when it has none) and whether it
// is an extended key.
UINT scanCode(UINT virtualKey, bool* extended);
// The generic key of a left/right one (VK_LSHIFT gives VK_SHIFT).
UINT genericKey(UINT virtualKey);

} // namespace vx::user::keyboard
