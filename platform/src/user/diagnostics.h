#pragma once

// The message recorder of vx/window_host.h, fed by the message queues.

#include "vx/window_host.h"

namespace vx::user {

void recordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags);

} // namespace vx::user
