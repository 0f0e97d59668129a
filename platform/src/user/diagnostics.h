#pragma once

// The message recorder of vx/window_host.h, fed by the message queues.

#include "vx/window_host.h"

#include <atomic>

namespace vx::user {

// Set while the recorder runs; read before anything else, so a message
// costs one load when nobody records.
extern constinit std::atomic<bool> g_recording;

void recordMessageNow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags);

inline void recordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags)
{
    if (g_recording.load(std::memory_order_relaxed))
        recordMessageNow(window, message, wParam, lParam, flags);
}

} // namespace vx::user
