#pragma once

// The window layer: every component lives in a child window of the class
// "VIMOX_CHILD". The layer keeps a record for each such window and routes
// its messages to a procedure object (WNDprocClass) that the component
// supplies. Windows travel as untyped handles; the handle 1 stands for the
// main window given to WND_init, and where an operation says so a null
// handle stands for the desktop.
//
// Rectangles are inclusive (qrect) unless a record says "system RECT".
// Borders, non-client painting and the grow box are declared in
// tulbgui/borders.h; components, docking and floating with them.

#include "common/component_protocol.h"
#include "tulbgui/gdi_types.h"
#include "vx/export.h"
#include "vx/win_user.h"

struct EXTCompInfo;
struct WNDborderStruct;

// The procedure object of a component window. The layer calls only the
// first virtual slot; derived classes add their own slots behind it.
class VX_EXPORT WNDprocClass {
public:
    // Every message the layer routes to the window's object. The layer
    // always passes a null component info. wParam and lParam are
    // pointer-sized: messages carry records and contexts in them.
    virtual qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) = 0;
    virtual ~WNDprocClass();
};

// ---------------------------------------------------------------- private messages

// Sent by the layer to WNDprocClass::proc of the window named (0x7009 is
// the runtime's focus message, kMsgFocus in tulbmain/component_messages.h;
// 0x700A is not used). The first, WNDM_COLORQUERY 0x7001 (lParam
// WNDcolorQuery*; wParam 1 from a pen-frame border), is in
// common/component_protocol.h, since desktop controls answer it too.
constexpr qulong WNDM_PAINTPERMIT = 0x7002; // wParam paint wParam; lParam 1 non-client, 3 client; low byte 0 refuses
constexpr qulong WNDM_ANCESTORKEYDOWN = 0x7003; // key wParam / lParam; 0 swallows the key
constexpr qulong WNDM_ANCESTORKEYUP = 0x7004;
constexpr qulong WNDM_BORDERSIZE = 0x7005; // wParam 1 inflate, 0 deflate; lParam RECT*
constexpr qulong WNDM_BORDERPAINT = 0x7006; // wParam dc; lParam qrect*
constexpr qulong WNDM_GROWBOX = 0x7007; // wParam 0 may show / 1 shown in qrect* / 2 flag changed
constexpr qulong WNDM_EDGESIZED = 0x7008; // wParam 1 width changed, 0 height changed
constexpr qulong WNDM_SHADOWBORDER = 0x700B; // lParam rect pointer
constexpr qulong WNDM_BORDERCHANGING = 0x700C; // wParam redraw; lParam new WNDborderStruct*; 1 proceeds
constexpr qulong WNDM_BORDERCHANGED = 0x700D;
constexpr qulong WNDM_THEMEBORDER = 0x700E; // wParam dc; lParam qrect*; non-zero: painted

// A notice to a window's object; wParam names it (30005 asks whether the
// object is effectively active, 30013 hands it a palette, a component's
// notices to the runtime from 30011 on). A component's own windows use it
// for their own notices too. The runtime's other messages to and from the
// components are in tulbmain/component_messages.h.
constexpr qlong kMsgNotify = 1025;

// Offered twice for dropped files: wParam 1 asks, wParam 2 delivers.
constexpr qulong WNDM_DROPFILES = 563;

// ---------------------------------------------------------------- styles

// The styles the runtime makes its child windows with: a child that clips
// its siblings and its own children, made hidden (shown once placed) or
// shown at once.
constexpr qulong kWNDchildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; // 0x46000000
constexpr qulong kWNDshownChildStyle = kWNDchildStyle | WS_VISIBLE; // 0x56000000

// ---------------------------------------------------------------- flags

// The flags word of a component window (WNDcreateWindow, index -20).
constexpr qulong kWNDfloatMask = 0xF; // bits 0-1 across, bits 2-3 down (window_components.h)
constexpr qulong kWNDcomponentMask = 0xFFF0; // on a parent: component types of its children
constexpr qulong kWNDflagGrowBoxHost = 0x10000;
constexpr qulong kWNDflagTransparent = 0x20000;
constexpr qulong kWNDflagInvalidateOnSize = 0x40000;
constexpr qulong kWNDflagSizeable = 0x80000;
constexpr qulong kWNDflagKeyObserver = 0x100000;
constexpr qulong kWNDflagNoFloat = 0x200000;
constexpr qulong kWNDflagLayoutSuspended = 0x400000;
constexpr qulong kWNDflagShowsGrowBox = 0x800000;
constexpr qulong kWNDflagRouteAll = 0x1000000;
constexpr qulong kWNDflagReady = 0x2000000; // set by the layer only
constexpr qulong kWNDflagRelayoutNoFloat = 0x4000000;
constexpr qulong kWNDflagLeftScrollBar = 0x20000000;
constexpr qulong kWNDflagNoScrollUpdate = 0x40000000;

// Component types are in tulbgui/window_components.h (kWNDcomponent...).

// Cursor ids of WNDsetCursor (ids above 27 are cursor handles).
constexpr qulong kWNDcursorArrow = 1;
constexpr qulong kWNDcursorBeam = 2;
constexpr qulong kWNDcursorWait = 3;
constexpr qulong kWNDcursorSizeNWSE = 8;
constexpr qulong kWNDcursorSizeVert = 15;
constexpr qulong kWNDcursorSizeHorz = 16;
constexpr qulong kWNDcursorKeep = 26;
constexpr qulong kWNDcursorLastId = 27;

// Kinds of WNDsetCapture and friends.
constexpr qshort kWNDcaptureMouse = 1;
constexpr qshort kWNDcaptureKeyboard = 2;

// ---------------------------------------------------------------- records

// Filled by WNDbeginPaint. WNDendPaint needs only the device context.
struct WNDpaintStruct {
    HDC dc;
    qbyte erase;
    RECT paint; // system RECT: right and bottom exclusive
    qbyte restore;
    qbyte incUpdate;
    qbyte spare;
};

// A child window painted into its parent's device context.
struct WNDchildPaint {
    void* owner; // opaque, from the caller
    HDC dc; // the parent's context
    HWND child;
    HRGN clip; // saved clip region of the context
    qlong originX; // saved viewport origin
    qlong originY;
    RECT childRect; // the child (or its client part) in the context's coordinates
    RECT clipRect;
};

// lParam of WNDM_COLORQUERY: the layer fills in defaults before sending.
struct WNDcolorQuery {
    qulong background;
    qulong foreground;
    qushort pattern;
    qulong themeKind; // 0 none, else a kind of WNDdrawThemeBackground
    qulong spare;
};

// lParam of WNDM_DROPFILES. The layer owns and frees it after delivery.
struct WNDdropInfo {
    POINT point; // client coordinates of the drop
    qlong count;
    qoschar* paths; // 256 units per file, each zero-terminated
    qoschar* extensions; // one after the other, each zero-terminated
};

// ---------------------------------------------------------------- start and end

// Counted: only the first call registers the class; the last WND_term
// unregisters it. Each call names its own main window; the handle 1 stands
// for the latest main window that still exists.
VX_EXPORT void WND_init(void* module, void* resourceModule, void* mainWindow);
VX_EXPORT void WND_term();

// The window procedure of "VIMOX_CHILD".
VX_EXPORT LRESULT CALLBACK WNDmainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------- creation

// A plain component window: flags (flags & 0x1F) | 0x10 | (flags &
// 0xFFFF0000). The rectangle is inclusive, in the parent's client area.
// Null when the system refuses the window.
VX_EXPORT void* WNDcreateWindow(
    void* parent, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border);
VX_EXPORT void* WNDcreateWindow(
    void* parent, void* ignored, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border);
VX_EXPORT qbool WNDdestroyWindow(void* window);
VX_EXPORT qbool WNDbringWindowToTop(void* window);
VX_EXPORT qbool WNDisWindowVisible(void* window);
VX_EXPORT void* WNDgetWindow(void* window, qulong relation);
VX_EXPORT qbool WNDupdateWindow(void* window);
VX_EXPORT void WNDdragAcceptFiles(void* window, qbool accept);
VX_EXPORT void WNDsetTopLevelParent(void* window, void* parent);

// ---------------------------------------------------------------- geometry

VX_EXPORT void WNDgetWindowRect(void* window, qrect* rect);
VX_EXPORT void WNDgetClientRect(void* window, qrect* rect);
// 1 as from, or else as to, means the main window; null the screen.
VX_EXPORT void WNDmapWindowPoint(void* from, void* to, qpoint* point);
VX_EXPORT void WNDmapWindowRect(void* from, void* to, qrect* rect);
// The parent when it is a component window, else null.
VX_EXPORT void* WNDgetParent(void* window);
// True when the screen point lies over a component window of this
// process (the window under it or its nearest component ancestor).
VX_EXPORT qbool WNDgetWindowFromPt(void** window, qushort* hitCode, qpoint* screenPoint);
// The value is pointer-sized: callers pass pointers through it.
typedef qbool (*WNDenumWindowsProc)(void* window, intptr_t value);
// Calls proc for every descendant until it answers false; may be nested.
VX_EXPORT qbool WNDenumChildWindows(void* window, WNDenumWindowsProc proc, intptr_t value);
VX_EXPORT void WNDdelay(qulong milliseconds);
VX_EXPORT qbool WNDgetOS(void* window, qulong selector, qulong* value);

// ---------------------------------------------------------------- window values

constexpr int kWNDlongNoBorderInset = -36;
constexpr int kWNDlongExtra = -28;
constexpr int kWNDlongSkinMode = -27;
constexpr int kWNDlongSkinKey = -26;
constexpr int kWNDlongUserQuiet = -25;
constexpr int kWNDlongUser = -22;
constexpr int kWNDlongComponentType = -21;
constexpr int kWNDlongFlags = -20;
constexpr int kWNDlongStyle = -16;

VX_EXPORT qulong WNDgetWindowLong(void* window, int index);
VX_EXPORT qulong WNDsetWindowLong(void* window, int index, qulong value);

VX_EXPORT WNDprocClass* WNDgetProcInst(void* window);
VX_EXPORT void WNDsetProcInst(void* window, WNDprocClass* proc);

// Calls WNDmainWindowProc directly; the position of a scroll message is
// taken as given in the high word of wParam.
VX_EXPORT qlong WNDsendMessage(void* window, qulong message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------- scrolling (bar 0 across, 1 down)

VX_EXPORT void WNDsetScrollRange(void* window, qshort bar, qlong minimum, qlong maximum, qlong page, qbool redraw);
VX_EXPORT void WNDsetScrollPos(void* window, qshort bar, qlong position, qbool redraw);
VX_EXPORT void WNDgetScrollRange(void* window, qshort bar, int* minimum, int* maximum, int* page);
VX_EXPORT void WNDgetScrollPos(void* window, qshort bar, int* position);
VX_EXPORT void WNDscrollWindow(void* window, int dx, int dy);

// ---------------------------------------------------------------- painting

VX_EXPORT WNDprocClass* WNDbeginPaint(void* window, WNDpaintStruct* paint);
VX_EXPORT void WNDendPaint(void* window, WNDpaintStruct* paint);
// Paints a child into its parent's context: rectangles inclusive, in the
// context's coordinates. Null when nothing of the child is inside the clip.
VX_EXPORT WNDchildPaint* WNDchildPaintBegin(
    WNDchildPaint* previous, void* owner, void* dc, void* child, qrect* childRect, qrect* clipRect);
VX_EXPORT void WNDchildPaintEnd(WNDchildPaint* paint);
// A window context (window or 1) for drawing outside painting.
VX_EXPORT HDC WNDstartDraw(void* window);
VX_EXPORT void WNDendDraw(void* window, HDC dc);
VX_EXPORT void WNDgetWindowOrg(HDC dc, int* x, int* y);

// Flags of WNDredrawWindow: 0x20 update now with frame; else 0x10
// invalidate only; else invalidate and update now. 0x01 adds the frame,
// 0x04 erase, 0x08 all children.
VX_EXPORT void WNDredrawWindow(void* window, qrect* rect, qrgn* region, qulong flags);
VX_EXPORT void WNDredrawWindowCO(void* window, qrect* rect, qrgn* region, qulong flags, qulong types);
VX_EXPORT void WNDredrawChildren(void* window, qrgn* region);
VX_EXPORT void WNDupdateWindowCO(void* window, qulong types);
VX_EXPORT void WNDinvalidateRect(void* window, qrect* rect);
VX_EXPORT void WNDinvalidateRgn(void* window, qrgn* region);
VX_EXPORT void WNDinvalidateFrame(void* window);
VX_EXPORT void WNDgetUpdateRgn(void* window, qrgn* region);
VX_EXPORT void WNDsetRedraw(void* window, qbool on);

// ---------------------------------------------------------------- capture, caret, cursor, mouse

// Mouse capture also runs a 1 ms timer that sends the window WM_NULL with
// the button bits in wParam and the client position in lParam.
VX_EXPORT void WNDsetCapture(void* window, qshort kinds);
VX_EXPORT void* WNDgetCapture(qshort kind);
VX_EXPORT void WNDreleaseCapture(qshort kinds);
VX_EXPORT qbool WNDhasCapture(void* window, qshort kind);

VX_EXPORT void WNDcreateCaret(void* window, int width, int height);
VX_EXPORT void WNDdestroyCaret(void* window);
VX_EXPORT void WNDdestroyCaret();
VX_EXPORT void WNDshowCaret();
VX_EXPORT void WNDhideCaret();
VX_EXPORT void WNDgetCaretPos(qpoint* point);
VX_EXPORT void WNDsetCaretPos(qpoint* point);

VX_EXPORT qulong WNDsetCursor(qulong cursor);
VX_EXPORT qulong WNDgetCursor();
VX_EXPORT qulong WNDgetWindowCursor(void* window);
VX_EXPORT void WNDsetWindowCursor(void* window, qulong cursor);
VX_EXPORT void WNDcheckCursor(void* window, qshort hitCode);

VX_EXPORT qbool WNDmouseLeftButtonDown();
VX_EXPORT qbool WNDmouseTrackLeftButton();
VX_EXPORT qbool WNDmouseRightButtonDown();
