#pragma once

// Window backgrounds and skins: what a window's background kind paints
// (plain colours, system colours, its parent's background, a pattern
// aligned to the window that owns it) and skin bitmaps that are registered
// once under a key and shared by every window that shows them.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Background kinds: the window's user value (index -22) and the kind
// argument of WNDdrawThemeBackground.
constexpr qulong kWNDbackgroundNone = 0;
constexpr qulong kWNDbackgroundButtonFace = 1; // 1 to 4
constexpr qulong kWNDbackgroundWindow = 5;
constexpr qulong kWNDbackgroundMenu = 6; // 6 and 7
constexpr qulong kWNDbackgroundTextColor = 8; // 8 to 252: the context's text colour
constexpr qulong kWNDbackgroundExtraColor = 253; // the window's extra value, or highlight
constexpr qulong kWNDbackgroundParent = 254;
constexpr qulong kWNDbackgroundOwn = 255; // the window's own kind
// Queries: what would be drawn, without drawing.
constexpr qulong kWNDbackgroundQueryKind = 256; // would anything be drawn
constexpr qulong kWNDbackgroundQuerySkin = 257; // is a skin involved

// Skin modes (index -27): tile, stretch, or any other value as the
// alignment code of GDIalignPicture.
constexpr qbyte kWNDskinTile = 128;
constexpr qbyte kWNDskinStretch = 64;

// Paints the background of the kind into the inclusive rect of the window's
// context. True when something was (or for the queries would be) drawn.
VX_EXPORT qbool WNDdrawThemeBackground(void* window, void* dc, qrect* rect, qulong kind);

// Gives the window a skin bitmap (with an optional mask) registered under
// the key, or with a null bitmap or key 0 clears its skin. A key already
// registered gains a use and keeps its first bitmap and mask; the last use
// deletes them. False for a window that is not a component window.
VX_EXPORT qbool WNDsetSkin(void* window, void* bitmap, void* mask, qlong key, qbyte mode);
// The bitmap registered under the key, or null.
VX_EXPORT void* WNDfindSkin(qlong key);
