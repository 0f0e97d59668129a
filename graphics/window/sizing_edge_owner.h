#pragma once

// Which component's size the user changes by dragging an edge of a
// component window (used by edge sizing).

#include "vx/win_user.h"

namespace wnd {

// Given a component window, the axis of the drag (vertical: the top or
// bottom edge) and whether the cursor is on the leading edge (left or top)
// or the trailing one, replaces the window by the component whose size the
// drag changes (null when none) and leading by the edge of that component
// that moves. True when that component has the sizeable flag.
bool sizingEdgeOwner(HWND& window, bool vertical, bool& leading);

} // namespace wnd
