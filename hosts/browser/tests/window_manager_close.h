#pragma once

// What a window manager sends when a person closes a window (its close
// button, or Alt+F4 where the manager takes the keys): the WM_PROTOCOLS
// message WM_DELETE_WINDOW to the window's client. The tests' X server runs
// no window manager, so the test sends it itself. Kept apart from the
// tests' sources, whose Windows names Xlib's macros would clash with.

#include <string>

namespace browsertest {

// Sends the close to the window (an X window id) on the display; false
// when the display cannot be opened or the message not sent.
bool sendWindowManagerClose(const std::string& display, unsigned long window);

// Destroys the window from another client, as xdotool's windowclose or a
// program ending another's window does; false when the display cannot be
// opened.
bool destroyFromOutside(const std::string& display, unsigned long window);

// Takes the window into a window of another client (XReparentWindow), as
// an embedding program or a window manager's frame does, and then
// destroys that client's window, which ends the window with it; false
// when the display cannot be opened.
bool reparentAndDestroyTheParent(const std::string& display, unsigned long window);

} // namespace browsertest
