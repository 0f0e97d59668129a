#pragma once

// Keys, typed text and mouse input given to the window layer's input queue,
// as the live window gives them (vxInputKey, vxInputChar, vxInputMouse*),
// and the queue run until it is idle after each, so that the window under
// the point, or the focus window for keys, takes them as real input.
// Points are in a window's client coordinates.

#include <string_view>

#include "vx/win_input.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

namespace testsupport {

// Modifier keys held down around a key or a click.
enum Modifier : unsigned { kNoModifier = 0, kShift = 1, kControl = 2, kAlt = 4 };

inline void holdModifiers(unsigned modifiers, BOOL down)
{
    if (modifiers & kShift)
        vxInputKey(VK_SHIFT, down);
    if (modifiers & kControl)
        vxInputKey(VK_CONTROL, down);
    if (modifiers & kAlt)
        vxInputKey(VK_MENU, down);
}

// A key pressed and released, with the modifiers held around it.
inline void pressKeyThroughQueue(UINT virtualKey, unsigned modifiers = kNoModifier)
{
    holdModifiers(modifiers, TRUE);
    vxInputKey(virtualKey, TRUE);
    vxInputKey(virtualKey, FALSE);
    holdModifiers(modifiers, FALSE);
    vxPumpUntilIdle();
}

// Text typed character by character (one byte a character).
inline void typeThroughQueue(std::string_view text)
{
    for (const char c : text)
        vxInputChar(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    vxPumpUntilIdle();
}

inline POINT screenPoint(HWND window, int x, int y)
{
    POINT point { x, y };
    ClientToScreen(window, &point);
    return point;
}

inline void moveMouseThroughQueue(HWND window, int x, int y)
{
    const POINT point = screenPoint(window, x, y);
    vxInputMouseMove(point.x, point.y);
    vxPumpUntilIdle();
}

inline void leftButtonThroughQueue(bool down)
{
    vxInputMouseButton(VX_MOUSE_LEFT, down ? TRUE : FALSE);
    vxPumpUntilIdle();
}

// A left click at the point, with the modifiers held around it.
inline void clickThroughQueue(HWND window, int x, int y, unsigned modifiers = kNoModifier)
{
    holdModifiers(modifiers, TRUE);
    const POINT point = screenPoint(window, x, y);
    vxInputMouseClick(point.x, point.y, VX_MOUSE_LEFT);
    holdModifiers(modifiers, FALSE);
    vxPumpUntilIdle();
}

} // namespace testsupport
