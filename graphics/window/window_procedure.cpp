// WNDmainWindowProc: the window procedure of "VIMOX_CHILD". It routes each
// message to the window's procedure object, the default window procedure
// or the layer's own handling.

#include "common/guarded.h"
#include "window_record.h"

#include "frame_hooks.h"
#include "vx/win_input.h"

namespace {

using wnd::isReady;
using wnd::module;
using wnd::toObject;

LRESULT byDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

POINT screenPointOf(HWND window, LPARAM lParam)
{
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ClientToScreen(window, &point);
    return point;
}

// The layer's mouse capture is dropped when its window has become
// invisible and a mouse message arrives. Hiding may already have taken the
// system capture away; the layer's capture (and its timer) ends then too.
bool releaseInvisibleCapture()
{
    const HWND holder = module().mouseCapture;
    if (!holder || IsWindowVisible(holder))
        return false;
    const HWND system = GetCapture();
    if (system && system != holder)
        return false;
    WNDreleaseCapture(kWNDcaptureMouse);
    return true;
}

// A message listed here is finished in route before its switch is reached, so a case for it there
// would never run. WM_LBUTTONUP is listed, while moves and left presses are not, because those go
// through onMouse.
bool isObjectMessage(UINT message)
{
    switch (message) {
    case WM_NULL:
    case WM_CREATE:
    case WM_SHOWWINDOW:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMMAND:
    case WM_MENUSELECT:
    case WM_MENUCHAR:
    case WM_ENTERIDLE:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case 0x360:
        return true;
    default:
        return false;
    }
}

LRESULT onDestroy(HWND window, WNDrecord* record, WPARAM wParam, LPARAM lParam)
{
    // The module lets go of the window before the object runs, so code called during WM_DESTROY
    // finds no capture or caret naming it. The record outlives that call and is freed last.
    wnd::WindowModule& m = module();
    if (m.keyboardCapture == window)
        m.keyboardCapture = nullptr;
    if (m.mouseCapture == window) {
        if (m.captureTimer)
            KillTimer(window, 1);
        m.captureTimer = false;
        m.mouseCapture = nullptr;
    }
    if (m.caretOwner == window) {
        DestroyCaret();
        m.caretOwner = nullptr;
    }
    LRESULT result = 0;
    if (isReady(record)) {
        if (const HWND parent = wnd::componentParent(window)) {
            WNDrecord* parentRecord = wnd::recordOf(parent);
            // The parent's count ends the walk in invalidateTransparentChildren; a missed
            // decrement would make that walk run over all the siblings.
            if (record->flags & kWNDflagTransparent)
                --parentRecord->transparentChildren;
            if (record->componentType != kWNDcomponentPlain) {
                // The type bit goes out of the parent's flags before the relayout, which then no
                // longer finds it set.
                parentRecord->flags &= ~record->componentType;
                wnd::frames::relayout(parent);
            }
        }
        result = toObject(record, window, WM_DESTROY, wParam, lParam);
    } else {
        result = byDefault(window, WM_DESTROY, wParam, lParam);
    }
    wnd::frames::releaseSkin(window);
    // The object may have freed the record's window by now; the record is
    // still ours.
    wnd::freeRecord(window, record);
    return result;
}

LRESULT onPositionChanged(HWND window, WNDrecord* record, UINT message, WPARAM wParam, LPARAM lParam)
{
    // While the layer itself hides a scroll bar the object is not told, and pending work waits for
    // a later WM_WINDOWPOSCHANGED.
    if (record->hidingScrollBar)
        return byDefault(window, message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGED) {
        if (record->pending & kWNDpendingRelayout) {
            // Target and bit are taken out before the call because a relayout can move windows and
            // come back here; left in place, the same work would run again.
            const HWND target = record->relayoutTarget;
            record->pending &= ~kWNDpendingRelayout;
            record->relayoutTarget = nullptr;
            if (target)
                wnd::frames::relayout(target);
            // The relayout may have destroyed this window, and the record with it.
            if (!(record = wnd::recordOf(window)))
                return 0;
        }
        if (record->pending & kWNDpendingFloat) {
            const int dx = record->pendingDx;
            const int dy = record->pendingDy;
            record->pending &= ~kWNDpendingFloat;
            record->pendingDx = 0;
            record->pendingDy = 0;
            wnd::frames::floatChildren(window, dx, dy);
            if (!(record = wnd::recordOf(window)))
                return 0;
        }
    }
    if (isReady(record))
        return toObject(record, window, message, wParam, lParam);
    return byDefault(window, message, wParam, lParam);
}

void paintThroughObject(HWND window, WNDrecord* record, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    // Paints nest when one forces another through UpdateWindow, so the outer value is put back and
    // not simply false.
    const bool wasPainting = m.painting;
    m.painting = true;
    toObject(record, window, WM_PAINT, wParam, lParam);
    m.painting = wasPainting;
}

// A paint that is refused, or comes before the window is ready, goes to the default procedure,
// which validates the window; were it just dropped, the system would send WM_PAINT again and
// again.
LRESULT onPaint(HWND window, WNDrecord* record, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    if (!isReady(record))
        return byDefault(window, WM_PAINT, wParam, lParam);
    // While WNDredrawChildren runs the owner decides; an allowed paint
    // goes to the painting window's own object, like any other.
    if (!wnd::paintPermitted(window, wParam, 3))
        return byDefault(window, WM_PAINT, wParam, lParam);
    const HWND parent = GetParent(window);
    // transparentPaint is set while a sibling's paint runs the loop below; the nested paint then
    // draws only its own window, which ends the recursion.
    if (!(record->flags & kWNDflagTransparent) || m.transparentPaint || !parent) {
        paintThroughObject(window, record, wParam, lParam);
        return 0;
    }
    // A transparent window paints with its transparent siblings, from the
    // bottom of the z-order up, so that each one draws over those below.
    m.transparentPaint = true;
    // With siblings A, B, C from the bottom, all transparent, and the message for B, A is updated
    // if it has something pending, B paints, then C is updated if pending. Painting B before A
    // would let A cover it.
    for (HWND sibling = GetWindow(GetWindow(parent, GW_CHILD), GW_HWNDLAST); sibling;
         sibling = GetWindow(sibling, GW_HWNDPREV)) {
        if (sibling == window) {
            // A sibling painted earlier may have destroyed this window, so its record is looked up
            // again.
            if (WNDrecord* own = wnd::recordOf(window))
                paintThroughObject(window, own, wParam, lParam);
            continue;
        }
        const WNDrecord* other = wnd::recordOf(sibling);
        if (!other || !(other->flags & kWNDflagTransparent))
            continue;
        RECT pending {};
        if (GetUpdateRect(sibling, &pending, FALSE))
            UpdateWindow(sibling);
    }
    m.transparentPaint = false;
    return 0;
}

LRESULT onPositionChanging(HWND window, WNDrecord* record, WPARAM wParam, LPARAM lParam)
{
    if (isReady(record))
        toObject(record, window, WM_WINDOWPOSCHANGING, wParam, lParam);
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) {
        if (const HWND parent = GetParent(window)) {
            RECT area {};
            // This message comes before the move, so the rectangle is the place being left, whose
            // pixels the parent has to draw again.
            GetWindowRect(window, &area);
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
            RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE);
        }
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    }
    return 0;
}

LRESULT onHitTest(HWND window, WPARAM wParam, LPARAM lParam)
{
    const POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (wnd::frames::growBoxHit(window, point))
        return HTBOTTOMRIGHT;
    const LRESULT code = byDefault(window, WM_NCHITTEST, wParam, lParam);
    // Only growBoxHit may yield HTBOTTOMRIGHT, since onNonClientPress sends such a press to the
    // host. The system's own HTBOTTOMRIGHT becomes HTBORDER, so a press there still goes to the
    // object and then to edge sizing.
    return code == HTNOWHERE || code == HTBOTTOMRIGHT ? HTBORDER : code;
}

// The host's window: the parent of the outermost component window.
HWND hostWindow(HWND window)
{
    HWND outer = window;
    // The loop stops at the first window whose parent has no record; that parent is the host, or
    // null for a window without one.
    while (const HWND parent = wnd::componentParent(outer))
        outer = parent;
    return GetParent(outer);
}

LRESULT onNonClientPress(HWND window, WNDrecord* record, WPARAM wParam, LPARAM lParam)
{
    if (wParam == HTBOTTOMRIGHT) {
        if (const HWND host = hostWindow(window))
            SendMessageW(host, WM_NCLBUTTONDOWN, wParam, lParam);
        return 0;
    }
    // An answer of 0 means the object took the press; any other value lets edge sizing try and
    // then the default procedure.
    if (isReady(record) && toObject(record, window, WM_NCLBUTTONDOWN, wParam, lParam) == 0)
        return 0;
    if (wnd::frames::edgeSizing(window, WM_NCLBUTTONDOWN, POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }))
        return 0;
    return byDefault(window, WM_NCLBUTTONDOWN, wParam, lParam);
}

LRESULT onKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    // With a keyboard capture the key goes to the captured window, and the ancestors asked below
    // are that window's, not those of the window that got the message.
    const HWND target = m.keyboardCapture ? m.keyboardCapture : window;
    WNDrecord* record = wnd::recordOf(target);
    if (!record)
        return byDefault(window, message, wParam, lParam);
    if (isReady(record)) {
        // Observing ancestors see the key first, innermost first; one that
        // answers 0 swallows it.
        const UINT observed = message == WM_KEYDOWN ? WNDM_ANCESTORKEYDOWN : WNDM_ANCESTORKEYUP;
        for (HWND ancestor = wnd::componentParent(target); ancestor; ancestor = wnd::componentParent(ancestor)) {
            const WNDrecord* observer = wnd::recordOf(ancestor);
            if (observer && (observer->flags & kWNDflagKeyObserver)
                && toObject(observer, ancestor, observed, wParam, lParam) == 0)
                return 1;
        }
        if (!(record = wnd::recordOf(target)))
            return 0;
    }
    return toObject(record, target, message, wParam, lParam);
}

// Timer 1 runs while the layer holds the mouse capture: it reports the
// mouse to the captured window as WM_NULL.
LRESULT onCaptureTimer(HWND window)
{
    if (module().scrollTracking)
        return 0;
    POINT point {};
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    WPARAM bits = 0;
    // GetAsyncKeyState reports the physical buttons, so swapped buttons are swapped back and the
    // value 1 means the primary button. The bits match MK_LBUTTON, MK_RBUTTON, MK_SHIFT and
    // MK_CONTROL; primary button and Shift give 5.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    if (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) & 0x8000)
        bits |= 1;
    if (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) & 0x8000)
        bits |= 2;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000)
        bits |= 4;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000)
        bits |= 8;
    // The mask keeps a negative x out of the upper half: x -1 and y 2 pack to 0x0002FFFF, which
    // GET_X_LPARAM reads back as -1.
    const LPARAM where = static_cast<LPARAM>((static_cast<uint32_t>(point.y) << 16) | (point.x & 0xFFFF));
    // The message passes through route, where WM_NULL first checks for a capture holder that has
    // become invisible.
    SendMessageW(window, WM_NULL, bits, where);
    return 0;
}

LRESULT onScroll(HWND window, WNDrecord* record, UINT message, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    const int code = LOWORD(wParam);
    // The message has room for only 16 bits: a thumb at 70000 arrives as 4464. GetScrollInfo
    // replaces it with the full value; if that fails, or kWNDlayoutDirectScroll is set, the short
    // value stands.
    int position = static_cast<short>(HIWORD(wParam));
    if (!(record->layoutBits & kWNDlayoutDirectScroll)) {
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS | SIF_TRACKPOS;
        if (GetScrollInfo(window, message == WM_VSCROLL ? SB_VERT : SB_HORZ, &info))
            // The thumb's codes carry where the thumb is dragged or was let
            // go: the track position, which is the position itself when
            // no drag is under way.
            position = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? info.nTrackPos : info.nPos;
    }
    LRESULT result = 0;
    // The object gets the bare code in wParam and the position in lParam; the default procedure
    // gets the message as it came.
    if (isReady(record))
        result = toObject(record, window, message, static_cast<WPARAM>(code), position);
    else
        result = byDefault(window, message, wParam, lParam);
    if (code == SB_ENDSCROLL && m.scrollTracking) {
        m.scrollTracking = false;
        // onMouse gave up the system capture for the scroll bar but left mouseCapture set, so it
        // is taken again here, unless the object has meanwhile destroyed the window or the layer's
        // capture has moved on.
        if (m.mouseCapture == window && IsWindow(window))
            SetCapture(window);
    }
    return result;
}

LRESULT onMouse(HWND window, WNDrecord* record, UINT message, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    if (releaseInvisibleCapture())
        return 0;
    if (const HWND holder = GetCapture()) {
        if (message != WM_MOUSEMOVE && holder == window) {
            // A press on a system scroll bar of the capturing window: the
            // scroll bar tracks the mouse until it ends the scroll.
            const POINT screen = screenPointOf(window, lParam);
            const LPARAM at = MAKELPARAM(screen.x, screen.y);
            const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, at);
            if (hit == HTHSCROLL || hit == HTVSCROLL) {
                // Set before the capture is released and the default procedure starts its own
                // tracking, so that onCaptureTimer stays quiet throughout. mouseCapture is kept
                // for onScroll to restore from.
                m.scrollTracking = true;
                ReleaseCapture();
                const UINT nonClient = message == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN : WM_NCLBUTTONDBLCLK;
                return byDefault(window, nonClient, static_cast<WPARAM>(hit), at);
            }
        }
    } else if (message != WM_LBUTTONDBLCLK && wnd::frames::edgeSizing(window, message, screenPointOf(window, lParam))) {
        return 0;
    }
    m.sizingCursorShown = false;
    if (!(record = wnd::recordOf(window)))
        return 0;
    if (isReady(record))
        return toObject(record, window, message, wParam, lParam);
    return byDefault(window, message, wParam, lParam);
}

LRESULT route(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    wnd::WindowModule& m = module();
    WNDrecord* record = wnd::recordOf(window);
    // Windows with a sizing frame get WM_GETMINMAXINFO before WM_NCCREATE, so either can be first.
    // constructionBound keeps a second window created meanwhile from taking the same record.
    if (!record && m.underConstruction && !m.constructionBound
        && (message == WM_NCCREATE || message == WM_GETMINMAXINFO)) {
        // The first creation message binds the record under construction.
        record = m.underConstruction;
        m.constructionBound = true;
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(record));
    }
    // Handled before the test for a procedure object, so the border counts for a record without
    // one too. It comes off first, so that the default procedure takes scroll bars from what is
    // left.
    if (message == WM_NCCALCSIZE) {
        if (record && !(record->state & kWNDstateNoBorderInset)) {
            RECT* proposed
                = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
            if (proposed)
                wnd::frames::deflateByBorder(window, *record, *proposed);
        }
        return byDefault(window, message, wParam, lParam);
    }
    if (!record)
        return byDefault(window, message, wParam, lParam);
    // Ahead of the test for an object, so that a record without one is freed as well.
    if (message == WM_DESTROY)
        return onDestroy(window, record, wParam, lParam);
    if (!record->proc)
        return byDefault(window, message, wParam, lParam);
    // Messages from 0x401 up go to the object even before the window is ready; 0x400 itself falls
    // through to the default case of the switch.
    if (message >= 0x401)
        return toObject(record, window, message, wParam, lParam);
    if (isObjectMessage(message)) {
        if ((message == WM_NULL || message == WM_LBUTTONUP
                || (message >= WM_RBUTTONDOWN && message <= WM_RBUTTONDBLCLK))
            && releaseInvisibleCapture())
            return 0;
        if (isReady(record) || message == WM_CREATE || message == WM_SHOWWINDOW)
            return toObject(record, window, message, wParam, lParam);
        return byDefault(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
        return onPositionChanged(window, record, message, wParam, lParam);
    case WM_PAINT:
        return onPaint(window, record, wParam, lParam);
    case WM_ERASEBKGND:
        if (!isReady(record))
            return byDefault(window, message, wParam, lParam);
        // Answering 1 claims that the background is erased, so what lies beneath stays visible;
        // WNDbeginPaint skips its erase message for such windows too.
        if (record->flags & kWNDflagTransparent)
            return 1;
        return toObject(record, window, message, wParam, lParam);
    case WM_SETCURSOR:
        if (isReady(record) && !m.sizingLoop)
            return toObject(record, window, message, wParam, lParam);
        return byDefault(window, message, wParam, lParam);
    case WM_WINDOWPOSCHANGING:
        return onPositionChanging(window, record, wParam, lParam);
    case WM_NCHITTEST:
        return onHitTest(window, wParam, lParam);
    case WM_NCPAINT:
        if (record->state & kWNDstateNoNcPaint)
            return 0;
        if (!wnd::paintPermitted(window, wParam, 1))
            return 0;
        return wnd::frames::paintNonClient(window, wParam, lParam);
    case WM_NCMOUSEMOVE:
        if (!GetCapture())
            wnd::frames::edgeSizing(window, message, POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) });
        return byDefault(window, message, wParam, lParam);
    case WM_NCLBUTTONDOWN:
        return onNonClientPress(window, record, wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
        return byDefault(window, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
        return onKey(window, message, wParam, lParam);
    case WM_TIMER:
        // Timer id 1 belongs to the mouse capture, so the object is not given WM_TIMER with that
        // id.
        if (wParam == 1)
            return onCaptureTimer(window);
        if (isReady(record))
            return toObject(record, window, message, wParam, lParam);
        return byDefault(window, message, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        return onScroll(window, record, message, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return onMouse(window, record, message, wParam, lParam);
    case WM_DROPFILES:
        return wnd::offerDroppedFiles(window, wParam);
    case WM_PRINT:
        SendMessageW(window, WM_ERASEBKGND, wParam, lParam);
        SendMessageW(window, WM_NCPAINT, wParam, lParam);
        return byDefault(window, message, wParam, lParam);
    case WM_PRINTCLIENT:
        // The context travels in the wParam of WM_PAINT, so printing runs through onPaint with its
        // ready and permission checks.
        SendMessageW(window, WM_PAINT, wParam, lParam);
        return 1;
    default:
        // A message without a case above reaches the object only on a ready window with
        // kWNDflagRouteAll set.
        if (isReady(record) && (record->flags & kWNDflagRouteAll))
            return toObject(record, window, message, wParam, lParam);
        return byDefault(window, message, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK WNDmainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vxguard::guarded<LRESULT>(0, [&]() -> LRESULT { return route(window, message, wParam, lParam); });
}
