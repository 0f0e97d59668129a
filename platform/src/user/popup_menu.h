#pragma once

// Popup menus on the screen: a box (modal_box.h) with `menu` set is run as
// a menu, whose items are its buttons. The box's run lays it out and opens
// its window; the menu paints itself and takes the mouse and the keys here.

#include "open_box.h"

namespace vx::modal {

// The menu's items one under the other inside its frame.
Layout arrangeMenu(HDC dc, const Box& box);
// The window procedure of an open menu.
LRESULT menuProcedure(OpenBox& open, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// While a popup menu of the thread is open, the keyboard is the menu's, as
// in the system's menu loop: the keys dispatched on the thread, by any loop
// (the menu's own, or a host's that runs while the menu waits), go to it
// and not to the focus window. True when the menu took the message.
bool menuTakesKey(const MSG& message);
// Whether a popup menu of the thread is open.
bool menuOpen();

} // namespace vx::modal
