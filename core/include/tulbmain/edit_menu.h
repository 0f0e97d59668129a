#pragma once

// The edit commands of components and the default window procedure that
// component libraries call for every message they do not handle.
//
// Edit commands (wParam 2 of the private messages 1038 and 1039; lParam of
// 1039 is the command): 1 undo, 2 cut, 3 paste, 4 copy, 5 clear, 6 select
// all, 7 paste from file.

#include "common/qtypes.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/strxxx.h"
#include "vx/export.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class qkey;

// wParam of the edit-menu messages (kMsgEditMenuState, kMsgEditCommand).
constexpr WPARAM kEditMenuSelector = 2;

// The edit-menu state a component fills for its context menu. Byte 809 on
// are one byte per command 1 to 7 (non-zero: enabled). The texts of
// commands 1 to 6 follow as strings of 255 characters (set 2); they start
// at the first 4-byte boundary after byte 820, since a string's characters
// must be aligned.
struct WNDeditMenuState {
    qbyte reserved[809];
    qbyte enabled[7];
    qbyte reserved2[8];
    str255 texts[6];
};

// The default answers of the web client to component and window messages.
VX_EXPORT qlong WNDdefWindowProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
