// DefWindowProcW: the default handling of every message.

#include "common/guarded.h"
#include "focus.h"
#include "message_queue.h"
#include "nonclient.h"
#include "painting.h"
#include "scroll_bar.h"
#include "vx/win_error.h"
#include "window_pos.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace vx;
using namespace vx::user;

namespace {

// Holds the lock for the lookup only. The returned reference keeps the record alive while the
// handlers send messages without the lock.
WindowPtr lockedFind(HWND hwnd)
{
    UserLock lock;
    return findWindow(hwnd);
}

// The parent of a child window (null for other windows).
WindowPtr childParent(const WindowPtr& window)
{
    UserLock lock;
    // The desktop and the message root do not count as parents, so a message passed upwards ends
    // at the top-level window.
    if (!(window->style & WS_CHILD) || !window->parent || window->parent->isDesktop || window->parent->isMessageRoot)
        return nullptr;
    // Takes a reference while the lock still protects the parent link.
    return sharedFrom(window->parent);
}

// The parent is asked first, and a nonzero answer from it ends the matter. Where the parents use
// this default too, the question climbs before any cursor is set, so the outermost window decides
// first.
LRESULT setCursorDefault(const WindowPtr& window, WPARAM wParam, LPARAM lParam)
{
    if (auto parent = childParent(window)) {
        if (sendToWindow(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
    }
    // The cast to a signed type matters: HTERROR is -2 and arrives as 0xFFFE, which would not
    // match the case label as an unsigned value.
    const short hit = static_cast<short>(LOWORD(lParam));
    LPCWSTR shape = IDC_ARROW;
    switch (hit) {
    case HTCLIENT: {
        HCURSOR cursor = nullptr;
        {
            UserLock lock;
            cursor = window->windowClass ? window->windowClass->cursor : nullptr;
        }
        if (cursor) {
            SetCursor(cursor);
            return TRUE;
        }
        // A class without a cursor leaves the current one unchanged.
        return FALSE;
    }
    case HTLEFT:
    case HTRIGHT:
        shape = IDC_SIZEWE;
        break;
    case HTTOP:
    case HTBOTTOM:
        shape = IDC_SIZENS;
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        shape = IDC_SIZENWSE;
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        shape = IDC_SIZENESW;
        break;
    case HTERROR:
        // The high word is the mouse message that caused this one, so a press beeps while a mere
        // move does not.
        if (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN)
            MessageBeep(0);
        break;
    default:
        break;
    }
    // Predefined cursors are shared, so there is nothing to destroy afterwards.
    SetCursor(LoadCursorW(nullptr, shape));
    return TRUE;
}

// The result tells the sender whether the background was erased; 0 leaves that still to be done.
LRESULT eraseBackground(const WindowPtr& window, HDC dc)
{
    HBRUSH brush = nullptr;
    RECT client {};
    {
        UserLock lock;
        brush = window->windowClass ? window->windowClass->background : nullptr;
        // Only the width and height are taken from clientRect, because the device context has its
        // origin at the client corner.
        client = RECT { 0, 0, window->clientRect.right - window->clientRect.left,
            window->clientRect.bottom - window->clientRect.top };
    }
    if (!brush || !dc)
        return 0;
    FillRect(dc, &client, brush);
    return 1;
}

// Expects a device context whose origin is the window's top left corner. It draws the frame, then
// the background, the client area and the children, and each child repeats this through its own
// WM_PRINT.
LRESULT printWindow(const WindowPtr& window, HDC dc, LPARAM flags)
{
    const HWND hwnd = window->handle;
    if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(hwnd))
        return 0;
    POINT clientOffset { 0, 0 };
    RECT client {};
    std::vector<WindowPtr> children;
    {
        UserLock lock;
        const RECT inWindow = clientInWindow(*window);
        clientOffset = POINT { inWindow.left, inWindow.top };
        client = RECT { 0, 0, inWindow.right - inWindow.left, inWindow.bottom - inWindow.top };
        // Drawn before the origin moves, since the frame is laid out from the window corner and
        // not from the client corner.
        if (flags & PRF_NONCLIENT)
            nonclient::drawNonClient(dc, *window);
        // Copied in reverse, so the first child in the list is painted last and ends up on top.
        // The copy also holds references, so a handler that destroys a child cannot break the loop
        // below.
        children.assign(window->children.rbegin(), window->children.rend());
    }
    int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, clientOffset.x, clientOffset.y, nullptr);
    IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
    if (flags & PRF_ERASEBKGND)
        sendToWindow(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (flags & PRF_CLIENT)
        sendToWindow(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
    if (flags & PRF_CHILDREN) {
        for (const auto& child : children) {
            RECT rect {};
            bool visible = false;
            {
                // Read afresh for each child, because the messages sent so far may have moved,
                // hidden or destroyed it.
                UserLock lock;
                visible = child->alive() && (child->style & WS_VISIBLE);
                rect = child->windowRect;
            }
            if (!visible)
                continue;
            int childSaved = SaveDC(dc);
            // Offsets add up: with the client area at (4, 23) and the child at (10, 5), the
            // child's origin is (14, 28).
            OffsetViewportOrgEx(dc, rect.left, rect.top, nullptr);
            IntersectClipRect(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
            // PRF_NONCLIENT is added so that children get their frames even when the caller did
            // not ask for this window's own. PRF_CHILDREN stays in the flags and carries the
            // drawing on to grandchildren.
            sendToWindow(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags | PRF_NONCLIENT);
            RestoreDC(dc, childSaved);
        }
    }
    RestoreDC(dc, saved);
    return 0;
}

// WM_MOVE and WM_SIZE come from here, so a window procedure that keeps WM_WINDOWPOSCHANGED to
// itself does not get them from this path.
LRESULT windowPosChanged(const WindowPtr& window, const WINDOWPOS* position)
{
    if (!position)
        return 0;
    RECT client {};
    DWORD style = 0;
    {
        // The lock is released before the messages go out, so both report the values read here,
        // even if the WM_MOVE handler changes the window.
        UserLock lock;
        client = window->clientRect;
        style = window->style;
    }
    if (!(position->flags & SWP_NOCLIENTMOVE))
        sendToWindow(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (!(position->flags & SWP_NOCLIENTSIZE)) {
        // A window with both style bits set is reported as maximized.
        WPARAM kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED;
        sendToWindow(window, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    }
    return 0;
}

// The switch is the WS_VISIBLE bit itself, so while redraw is off the window looks hidden to code
// that tests the style, as printWindow() does for children. Turning it on sets the bit even if the
// window was hidden before.
LRESULT setRedraw(const WindowPtr& window, bool on)
{
    UserLock lock;
    geometryChanged();
    if (on) {
        window->style |= WS_VISIBLE;
    } else {
        // Drops the pending painting of the window and its children while the window still counts
        // as visible.
        redrawRegion(*window, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
        window->style &= ~WS_VISIBLE;
    }
    childChanged(*window);
    return 0;
}

// Messages answered from the window's own record alone: one look under
// the lock finds the window and answers, with no reference taken. Null for
// the other messages.
std::optional<LRESULT> answerFromRecord(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Filters before the lock is taken, so other messages cost nothing here. The list must match
    // the switch below: a message added only there would never reach it.
    switch (message) {
    case WM_NCCREATE:
    case WM_NCCALCSIZE:
    case WM_NCHITTEST:
    case WM_NCPAINT:
    case WM_NCACTIVATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        break;
    default:
        return std::nullopt;
    }
    UserLock lock;
    // The pointer is good only while the lock is held and must not leave this function. A missing
    // window is answered 0, and DefWindowProcW() then looks no further.
    auto* found = borrowWindow(hwnd);
    if (!found)
        return 0;
    Window& window = *found;
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The name may be a resource id instead of a pointer to text, and such a value must not be
        // read as a string.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            window.text = cs->lpszName;
        if (window.style & WS_HSCROLL)
            window.scrollBars[SB_HORZ].used = true;
        if (window.style & WS_VSCROLL)
            window.scrollBars[SB_VERT].used = true;
        // TRUE lets the creation go on; 0 would cancel it.
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        // wParam tells what lParam points to: the larger structure, whose first rectangle is used,
        // or a bare rectangle. Either way the window rectangle comes in and the client rectangle
        // replaces it in place.
        RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        if (rect)
            *rect = nonclient::defaultClientRect(window.style, window.exStyle, *rect);
        return 0;
    }
    case WM_NCHITTEST: {
        // The macros keep the sign, so points left of or above the screen origin stay negative.
        return nonclient::hitTest(window, POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) });
    }
    case WM_NCPAINT: {
        nonclient::repaintFrame(window);
        return 0;
    }
    case WM_NCACTIVATE: {
        window.ncActive = wParam != 0;
        // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared. A
        // plain bit test would also match a window with only a border.
        if ((window.style & WS_CAPTION) == WS_CAPTION)
            nonclient::repaintFrame(window);
        // TRUE allows the change of activation to proceed.
        return TRUE;
    }
    case WM_SETTEXT: {
        window.text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
        if ((window.style & WS_CAPTION) == WS_CAPTION)
            nonclient::repaintFrame(window);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        // Leaves room for the terminator: ten characters of text and a buffer of five give a count
        // of 4, with the zero at index 4. The result does not count the terminator.
        int count = std::min(static_cast<int>(window.text.size()), static_cast<int>(wParam) - 1);
        std::memcpy(buffer, window.text.data(), static_cast<size_t>(count) * sizeof(WCHAR));
        buffer[count] = 0;
        return count;
    }
    case WM_GETTEXTLENGTH: {
        return static_cast<LRESULT>(window.text.size());
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Works in two stages: messages that need only the window record are answered in one step under
// the lock, and the rest run without it, so they can send further messages.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vxguard::guarded<LRESULT>(
        0,
        [&]() -> LRESULT {
            // This tests whether there is an answer, not its value, so an answer of 0 also ends
            // here.
            if (auto answer = answerFromRecord(hwnd, message, wParam, lParam))
                return *answer;
            // Each message handled here looks the window up first and answers 0
            // for one that is gone; every other message is answered 0 whatever
            // the window, with no lookup.
            WindowPtr window;
            // Fills the outer variable, whose reference keeps the record alive until the message
            // is done, even if a nested message destroys the window.
            auto live = [&] {
                window = lockedFind(hwnd);
                return window != nullptr;
            };
            switch (message) {
            case WM_PAINT: {
                if (!live())
                    return 0;
                PAINTSTRUCT paint {};
                // Nothing is drawn, but the pair validates the update region. Without it WM_PAINT
                // would keep coming back.
                BeginPaint(hwnd, &paint);
                EndPaint(hwnd, &paint);
                return 0;
            }
            case WM_ERASEBKGND:
                if (!live())
                    return 0;
                return eraseBackground(window, reinterpret_cast<HDC>(wParam));
            case WM_PRINT:
                if (!live())
                    return 0;
                return printWindow(window, reinterpret_cast<HDC>(wParam), lParam);
            case WM_SETREDRAW:
                if (!live())
                    return 0;
                return setRedraw(window, wParam != 0);
            case WM_CLOSE:
                if (!live())
                    return 0;
                DestroyWindow(hwnd);
                return 0;
            case WM_WINDOWPOSCHANGED:
                if (!live())
                    return 0;
                return windowPosChanged(window, reinterpret_cast<const WINDOWPOS*>(lParam));
            case WM_SETCURSOR:
                if (!live())
                    return 0;
                return setCursorDefault(window, wParam, lParam);
            case WM_MOUSEACTIVATE:
                if (!live())
                    return 0;
                if (auto parent = childParent(window)) {
                    // A nonzero answer from the parent wins; otherwise the window is activated and
                    // the click is kept.
                    if (LRESULT result = sendToWindow(parent, WM_MOUSEACTIVATE, wParam, lParam))
                        return result;
                }
                return MA_ACTIVATE;
            case WM_ACTIVATE:
                if (!live())
                    return 0;
                // A minimized window is not given the focus when it becomes active.
                if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd))
                    SetFocus(hwnd);
                return 0;
            case WM_MOUSEWHEEL:
            case WM_MOUSEHWHEEL:
            case WM_CONTEXTMENU:
                if (!live())
                    return 0;
                // Each parent that uses this default passes the message on, so it climbs until a
                // window handles it or the top-level window answers 0.
                if (auto parent = childParent(window))
                    return sendToWindow(parent, message, wParam, lParam);
                return 0;
            case WM_RBUTTONUP: {
                if (!live())
                    return 0;
                POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
                // WM_RBUTTONUP carries client coordinates, while WM_CONTEXTMENU expects screen
                // coordinates.
                ClientToScreen(hwnd, &point);
                // Goes to the window itself first. If it comes back to this function unhandled,
                // the case above passes it to the parent.
                sendToWindow(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(point.x, point.y));
                return 0;
            }
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONDBLCLK:
                if (!live())
                    return 0;
                if (wParam == HTVSCROLL || wParam == HTHSCROLL)
                    trackScrollBar(window, wParam == HTVSCROLL ? SB_VERT : SB_HORZ,
                        POINT { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) });
                // FIXME: dragging the caption or the frame does not move or size.
                return 0;
            case WM_SYSCOMMAND:
                if (!live())
                    return 0;
                // The low four bits are used by the system and are not part of the command: 0xF063
                // is treated as 0xF060, which is SC_CLOSE.
                switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a message so that the window can refuse; it is destroyed only if
                    // WM_CLOSE reaches the default handling.
                    return sendToWindow(window, WM_CLOSE, 0, 0);
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
                }
            case WM_SYSKEYDOWN:
                if (!live())
                    return 0;
                // The Alt bit has to be checked, because WM_SYSKEYDOWN also arrives without Alt
                // when no window has the focus.
                if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) {
                    // Alt+F4 closes the top-level window the key was pressed
                    // in, never a child window inside it.
                    WindowPtr top;
                    {
                        UserLock lock;
                        top = sharedFrom(topLevelOf(window.get()));
                    }
                    if (top)
                        sendToWindow(top, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
                return 0;
            case WM_CANCELMODE:
                if (!live())
                    return 0;
                // Only this window's own capture is released; one held by another window stays.
                if (GetCapture() == hwnd)
                    ReleaseCapture();
                return 0;
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORSCROLLBAR: {
                if (!live())
                    return 0;
                HDC dc = reinterpret_cast<HDC>(wParam);
                // Edit controls and list boxes get the window colour, and all the others get the
                // button face.
                const bool editLike = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(editLike ? COLOR_WINDOW : COLOR_3DFACE));
                // The brush matches the background colour set above, so text blends in with the
                // control. It belongs to the system, and the receiver must not delete it.
                return reinterpret_cast<LRESULT>(GetSysColorBrush(editLike ? COLOR_WINDOW : COLOR_3DFACE));
            }
            case WM_QUERYENDSESSION:
            case WM_QUERYOPEN:
                if (!live())
                    return 0;
                // Agrees to the end of the session or to the opening of a minimized window; 0
                // would refuse.
                return TRUE;
            default:
                return 0;
            }
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}
