#pragma once

// Popup menus. A menu is built as on the other platform; tracking it takes
// the choice from the scripted answers (vx/scripted_ui.h, kind
// VX_UI_POPUP_MENU, the answer's result being the chosen command id, 0 for
// a dismissed menu). Without a scripted answer, when a host shows boxes
// (vx/modal_ui.h), the menu opens on the screen at the given point, a
// window of the modal box class that holds the mouse until an item is
// chosen (a release of the left button over it, or of the right one with
// TPM_RIGHTBUTTON; Up, Down and Enter; its access letter) or the menu is
// dismissed (a press outside it, Escape); hosts find it as the active box
// (its kind "popup menu", its items as buttons). Otherwise it is
// dismissed. The choice arrives as WM_COMMAND posted to the owner window,
// or as the return value with TPM_RETURNCMD. A choice of an item that is
// greyed, disabled, a separator or not in the menu counts as dismissed.
// Every tracked menu is logged: its text lists the items, one per line, as
// "id text", with " [grey]" after a greyed or disabled item and "-" for a
// separator.
//
// Menus are handle-table ids (window layer kind 27). Menu bars, submenus,
// bitmaps, owner-drawn items, check marks and the menu loop's notices to
// the owner (WM_INITMENUPOPUP, WM_MENUSELECT) are left out.

#include "vx/export.h"
#include "vx/scripted_ui.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

#define MF_BYCOMMAND 0x00000000u
#define MF_STRING 0x00000000u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_CHECKED 0x00000008u
#define MF_POPUP 0x00000010u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

VX_PLATFORM_API HMENU CreatePopupMenu(void);
VX_PLATFORM_API BOOL DestroyMenu(HMENU menu);
// MF_POPUP (submenus) fails with ERROR_CALL_NOT_IMPLEMENTED.
VX_PLATFORM_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
VX_PLATFORM_API int GetMenuItemCount(HMENU menu);
// The state flags of an item (MF_GRAYED, MF_DISABLED, MF_CHECKED,
// MF_SEPARATOR), or (UINT)-1 when there is no such item.
VX_PLATFORM_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The previous state (MF_GRAYED | MF_DISABLED bits), or (UINT)-1.
VX_PLATFORM_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// With TPM_RETURNCMD the chosen id (0 when dismissed); otherwise non-zero
// when the menu was tracked, and the choice is posted as WM_COMMAND.
VX_PLATFORM_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window, const RECT* rect);
