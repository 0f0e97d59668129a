#pragma once

// The record that the window layer keeps for each "VIMOX_CHILD" window, and
// the layer's module state. Internal to tulbgui: the border, component and
// theme services (graphics/frames/) read and write the same records.

#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "vx/win_gdi.h"
#include "vx/win_user.h"

// One per component window, allocated zero-filled at creation, kept in the
// window's extra bytes at offset 0 and freed at the end of WM_DESTROY.
struct WNDrecord {
    WNDprocClass* proc;
    qulong style; // the style asked for at creation
    qulong flags; // kWNDflag...; bits 4-15: component types among the children
    qulong componentType; // kWNDtypePlain or one component bit
    qlong userValue; // indices -22 and -25
    qulong cursor; // cursor id or handle; 0 takes the nearest ancestor's
    // Scroll state kept by the layer in legacy mode only.
    qlong legacyPos[2]; // horizontal, vertical
    qlong legacyMin[2];
    qlong legacyMax[2]; // 100 each at creation
    qlong legacyPage[2];
    qulong pending; // kWNDpending...
    qlong pendingDx; // width change to pass to the children
    qshort pendingDy; // height change to pass to the children
    HWND relayoutTarget;
    WNDborderStruct border;
    qshort transparentChildren;
    qbyte layoutBits; // kWNDlayout...
    qbyte hidingScrollBar; // non-zero while the layer hides a system scroll bar
    qbyte state; // kWNDstate...
    qbyte skinMode; // index -27
    WNDchildPaint* childPaint; // while painted into the parent's context
    HBITMAP skinBitmap;
    HBITMAP skinMask;
    qulong extraValue; // index -28
};

// The system style bits of the scroll bars.
constexpr qulong kWNDscrollBarStyles = WS_HSCROLL | WS_VSCROLL;

// Bits of WNDrecord::pending: follow-up work of a move, done when the
// system reports WM_WINDOWPOSCHANGED.
constexpr qulong kWNDpendingRelayout = 0x1; // relay out relayoutTarget
constexpr qulong kWNDpendingFloat = 0x2; // float the children by pendingDx/Dy

// Bits of WNDrecord::layoutBits.
constexpr qbyte kWNDlayoutMoved = 0x1; // moved by the layout pass in progress
constexpr qbyte kWNDlayoutDirectScroll = 0x4; // a scroll message is delivered directly

// Bits of WNDrecord::state.
constexpr qbyte kWNDstateRedrawOff = 0x2; // WNDsetRedraw(false)
constexpr qbyte kWNDstateNoNcPaint = 0x4; // non-client painting suppressed
constexpr qbyte kWNDstateNoBorderInset = 0x8; // border not taken from the client area

namespace wnd {

// The layer's state, one per process; everything runs on the
// user-interface thread, so nothing here is locked.
struct WindowModule {
    int initCount = 0;
    HINSTANCE module = nullptr; // registers the class
    HINSTANCE resourceModule = nullptr; // supplies the resource cursors
    // The system's size-box bitmap and its size, loaded by loadGrowBox.
    HBITMAP growBox = nullptr;
    int growBoxWidth = 0;
    int growBoxHeight = 0;
    bool growBoxLoaded = false; // nothing more to load in this run of the layer
    HWND mouseCapture = nullptr;
    HWND keyboardCapture = nullptr;
    bool captureTimer = false; // timer 1 runs on mouseCapture
    HWND caretOwner = nullptr;
    qulong cursor = 1; // current cursor id
    HWND redrawOwner = nullptr; // window of WNDredrawChildren
    WNDchildPaint* childPaint = nullptr; // current child paint
    qushort controlId = 1;
    bool painting = false;
    bool scrollTracking = false; // a system scroll bar tracks the mouse
    bool sizingCursorShown = false;
    bool sizingLoop = false;
    bool transparentPaint = false;
    bool floatSuppressed = false;
    // The record of the window being created, bound to the window by its
    // first creation message; the creation step frees it if the window
    // never came to be.
    WNDrecord* underConstruction = nullptr;
    bool constructionBound = false;
};

WindowModule& module();

// Loads the size-box bitmap the first time a run of the layer needs it
// (none when the layer started in legacy mode, none while it is stopped),
// rather than at every start: most pages show no grow box. Gives the
// module.
const WindowModule& loadGrowBox();

// The record of a component window of this process, or null for any other
// window (the class procedure is checked first).
WNDrecord* recordOf(HWND window);
inline WNDrecord* recordOf(void* window)
{
    return recordOf(static_cast<HWND>(window));
}

// The main window for the pseudo-handle 1 (see main_window.h); other
// handles are returned as they are.
HWND resolveWindow(void* window);

// Frees a record: clears it from the window and, when it is the record
// under construction, tells the creation step that it is gone.
void freeRecord(HWND window, WNDrecord* record);

// Legacy mode: the system's major version is below 4.
bool legacyMode();
bool version6();

// True for a window whose record says it is ready.
inline bool isReady(const WNDrecord* record)
{
    return record && (record->flags & kWNDflagReady);
}

// The parent when it is a component window, else null.
HWND componentParent(HWND window);

// The child of a window whose component type is the given one, or null.
HWND findComponent(HWND parent, qulong type);

// The one creation step of every component window (WNDcreateWindow and
// the window components): the flags as the record keeps them, bits 4-15
// naming the component type. Null when the system refuses the window.
HWND createComponentWindow(
    HWND parent, qulong style, qulong flags, WNDprocClass* proc, const qrect& rect, const WNDborderStruct* border);

// During WNDredrawChildren: whether the redraw owner lets the window paint
// (kind 1 non-client, 3 client); true when no redraw runs.
bool paintPermitted(HWND window, WPARAM wParam, LPARAM kind);

// WM_DROPFILES: offers the files to the window's object and finishes the
// drop.
LRESULT offerDroppedFiles(HWND window, WPARAM drop);

// WNDprocClass::proc of the record's object (0 without one).
qlong toObject(const WNDrecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace wnd
