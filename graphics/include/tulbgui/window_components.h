#pragma once

// Window components: child windows of fixed kinds (bars, headings, their
// corner and the main area) that the window layer docks along the edges of
// their parent's client area, moves and sizes with it; plain child windows
// that follow their parent's edges by their float bits; the minimum and
// maximum track sizes that follow from the children.

#include "tulbgui/borders.h"
#include "tulbgui/gdi_types.h"
#include "vx/export.h"

class WNDprocClass;
struct tagWINDOWPOS;

// Component types: one bit each; a parent has at most one of each.
constexpr qulong kWNDcomponentPlain = 0x10; // placed by its owner
constexpr qulong kWNDcomponentTop = 0x20; // docked at the top, default size 0
constexpr qulong kWNDcomponentTopBar = 0x40; // docked at the top, 30
constexpr qulong kWNDcomponentBottomBar = 0x80; // docked at the bottom, 20 (22 on version-6 systems)
constexpr qulong kWNDcomponentBottom = 0x100; // docked at the bottom, 30
constexpr qulong kWNDcomponentLeft = 0x200; // docked at the left, 30
constexpr qulong kWNDcomponentRight = 0x400; // docked at the right, 30
constexpr qulong kWNDcomponentTopStrip = 0x800; // docked at the top, 20
constexpr qulong kWNDcomponentHorzHeading = 0x1000; // top, scrolls across with the main area, 20
constexpr qulong kWNDcomponentVertHeading = 0x2000; // left, scrolls down with the main area, 20
constexpr qulong kWNDcomponentCorner = 0x4000; // where the two headings meet, 20
constexpr qulong kWNDcomponentMain = 0x8000; // fills what the others leave, 50
// Every docked type (bits 5 to 15 of a parent's flags).
constexpr qulong kWNDcomponentDocked = 0xFFE0;

// Float bits of a plain window (bits 0-3 of its flags).
constexpr qulong kWNDfloatRight = 1; // right edge follows the parent's width
constexpr qulong kWNDfloatRightMin = 2; // the same; the minimum width counts for the parent
constexpr qulong kWNDfloatMoveRight = 3; // moves with the parent's right edge
constexpr qulong kWNDfloatBottom = 4;
constexpr qulong kWNDfloatBottomMin = 8;
constexpr qulong kWNDfloatMoveBottom = 12;

// The system's min-max record: minimum track size in the fourth point,
// maximum in the fifth.
struct WNDminMaxInfo {
    qpoint reserved;
    qpoint maxSize;
    qpoint maxPosition;
    qpoint minTrackSize;
    qpoint maxTrackSize;
};
static_assert(sizeof(WNDminMaxInfo) == 40);

// Creates a component of one type bit at (1, 1, size, size) (the default
// size when size <= 0), or over the rect (a width or height of 0 or less
// becomes the default and is written back), with flags
// (flags without 0x10000) | type. Null when the parent already has a child
// of that type, the type is unknown or the parent is not a component window.
VX_EXPORT void* WNDaddWindowComponent(
    void* parent, qulong type, qulong style, qulong flags, WNDprocClass* proc, qlong size, WNDborderStruct* border);
VX_EXPORT void* WNDaddWindowComponent(
    void* parent, qulong type, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border);
// Destroys every child component whose type is among the types.
VX_EXPORT void WNDremoveWindowComponents(void* parent, qulong types);
// The next component after previous (null: from the top of the z-order)
// whose type is among the types, or null.
VX_EXPORT void* WNDnextWindowComponent(void* parent, void* previous, qulong types);
// The first child component with one of the type bits, or null.
VX_EXPORT void* WNDgetWindowComponent(void* window, qulong types);
// Retypes a window; 0x10 makes it a plain window. False when the parent has
// that type on another child, or for the corner without a heading.
VX_EXPORT qbool WNDchangeComponentId(void* window, qulong type);
// The previous parent, or null without a change when it is the parent.
VX_EXPORT void* WNDsetParent(void* window, void* parent);

// Moving, showing and sizing with docking: a docked component keeps the
// dimensions its docking fixes, and a change along its docked dimension
// lays out its parent again.
VX_EXPORT qbool WNDmoveWindow(void* window, int left, int top, int width, int height, qbool repaint);
VX_EXPORT qbool WNDshowWindow(void* window, int command);
VX_EXPORT qbool WNDsetWindowPos(void* window, void* insertAfter, int x, int y, int width, int height, qulong flags);
VX_EXPORT qbool WNDsetWindowPosEx(tagWINDOWPOS* position);

// Offers the size change of a window to its plain children, which move or
// grow by their float bits.
VX_EXPORT void WNDfloatChildren(void* window, int dx, int dy);
VX_EXPORT qulong WNDgetFloat(void* window);
VX_EXPORT void WNDsetFloat(void* window, qulong bits);

// The minimum and maximum track sizes of a window from its children.
VX_EXPORT void WNDgetMinMaxInfo(void* window, WNDminMaxInfo* info);
