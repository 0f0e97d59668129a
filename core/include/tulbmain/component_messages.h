#pragma once

// The private window messages that the runtime's form objects, the plug-in
// and the component libraries send each other, each under one name. The
// window layer's own notice (1025) is `kMsgNotify` in tulbgui/window.h.

#include "common/component_protocol.h"
#include "common/qtypes.h"

// The wParam of the window layer's notice (kMsgNotify) that asks whether an
// object is effectively active (its own state and its parents').
constexpr qulong kNoticeAskActive = 30005;

// The enabled and disabled notices (kMsgEnabled 1026, kMsgDisabled 1027)
// are in common/component_protocol.h: desktop controls answer them too.
// The object's colours or its text style (font) changed.
constexpr qlong kMsgColoursChanged = 1028;
constexpr qlong kMsgTextSpec = 1029;
// The drag steps (wParam) of a drag record (lParam), tulbmain/drag_record.h.
constexpr qlong kMsgDrag = 1033;
// Tooltip queries (lParam a tulbmain/tooltip_record.h record).
constexpr qlong kMsgTooltip = 1035;
// The edit menu (wParam 2): lParam a WNDeditMenuState to fill, or the
// command to carry out (tulbmain/edit_menu.h).
constexpr qlong kMsgEditMenuState = 1038;
constexpr qlong kMsgEditCommand = 1039;
// The window's rectangle in its parent, into the rectangle at lParam.
constexpr qlong kMsgRectInParent = 1052;
// The object's text style, into the record at lParam.
constexpr qlong kMsgGetTextSpec = 1063;
// From the plug-in's progress window to the form: wParam 0 disables the
// component fields other than the live objects, 1 enables them again.
constexpr qlong kMsgEnableWindows = 1067;
// Asks a scrolled window for its step in pixels (0: the usual 8).
constexpr qlong kMsgScrollStep = 1078;
// A form's current field lost the focus.
constexpr qlong kMsgFormFocusChanged = 1079;
// The mouse capture came back after a modal request or box.
constexpr qlong kMsgCaptureRestored = 1082;
// The host window gained (wParam bit 0 set) or lost the keyboard focus. A
// form passes it on to its current field; a field also gets it when it
// becomes current (1, while the host window has the focus) or stops being
// current (0).
constexpr qlong kMsgFocus = 0x7009;
