#pragma once

// Window borders: the border description that every component window
// carries, how wide each border type is (the non-client area that the
// window layer takes from the client area), how it is painted, and the grow
// box in the bottom-right corner of a window.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

#pragma pack(push, 1)

// The border of a window (29 bytes, packed). The meaning of the four values
// depends on the type: ring counts and band widths of types 4 and 5, the
// shadow width, height and colour of the drop-shadow types, a colour
// elsewhere.
struct WNDborderStruct {
    qshort type;
    qpen pen;
    qulong value1;
    qulong value2;
    qulong value3;
    qulong value4;
};
static_assert(sizeof(WNDborderStruct) == 29);

#pragma pack(pop)

// Border types.
constexpr qshort kWNDborderNone = 0;
constexpr qshort kWNDborderPen = 1; // a frame drawn with the border's pen
constexpr qshort kWNDborderSunken = 2;
constexpr qshort kWNDborderRaised = 3;
constexpr qshort kWNDborderRaisedRings = 4; // value1 raised rings, value2 band, value3 sunken rings
constexpr qshort kWNDborderSunkenRings = 5; // the same with sunken and raised swapped
constexpr qshort kWNDborderEtchedSunken = 6;
constexpr qshort kWNDborderEtchedRaised = 7;
constexpr qshort kWNDborderShadow = 8; // pen frame, shadow value1 wide and value2 high in colour value4
constexpr qshort kWNDborderThinSunken = 9;
constexpr qshort kWNDborderThinRaised = 10;
constexpr qshort kWNDborderButtonFace = 11;
constexpr qshort kWNDborderEdit = 12;
constexpr qshort kWNDborderThemedEdit = 32;
constexpr qshort kWNDborderThemedList = 33;
constexpr qshort kWNDborderRaised2 = 34;
constexpr qshort kWNDborderInvisible = 35; // no width, nothing painted
constexpr qshort kWNDborderShadow2 = 36;
constexpr qshort kWNDborderShadowNotify = 37; // WNDM_SHADOWBORDER before painting
constexpr qshort kWNDborderGroupBox = 38;
constexpr qshort kWNDborderThemedEdit2 = 39;
constexpr qshort kWNDborderThemedEdit3 = 40;
constexpr qshort kWNDborderCustom = 255; // sized and painted by the window's object

// The window's border (zeroed for a window that is not a component window).
VX_EXPORT void WNDgetBorderSpec(void* window, WNDborderStruct* border);
// Asks the window's object with WNDM_BORDERCHANGING (only an answer of 1
// proceeds), stores the border, recalculates the frame and repaints (with
// redraw) or keeps the pending update (without), then sends
// WNDM_BORDERCHANGED.
VX_EXPORT void WNDsetBorderSpec(void* window, WNDborderStruct* border, qbool redraw);
// Paints the border into the inclusive rectangle. The window is the one
// asked for colours and for painting of the custom types; it may be null.
VX_EXPORT void WNDpaintBorder(void* window, void* dc, qrect* rect, WNDborderStruct* border);
// Shrink or grow the rectangle by the border's width on each side. The
// window (may be null) answers WNDM_BORDERSIZE for the custom type.
VX_EXPORT void WNDinsetBorderRect(void* window, qrect* rect, WNDborderStruct* border);
VX_EXPORT void WNDinflateBorderRect(void* window, qrect* rect, WNDborderStruct* border);
// Always false on this platform: borders lie inside the window rect.
VX_EXPORT qbool WNDisBorderExternal(void* window, qshort type);
// True when the window shows a grow box that one of its components hosts;
// the rect (client coordinates) is filled whenever a grow box is shown.
VX_EXPORT qbool WNDgetGrowBoxRect(void* window, qrect* rect);
// Remakes the five border pens after a change of the system colours.
VX_EXPORT void HWNDupdateColorTable();
