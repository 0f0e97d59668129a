/*
 * Keeps the range, page and position of a window's two scroll bars and runs the modal loop of a
 * mouse press on one of them. The range and position setters end in setScrollInfo, which clamps
 * the values and shows or hides the bar through the window's style bits. A thumb drag writes only
 * trackPosition and reports it by message; the lasting position changes when a setter is called.
 * Bar state is read and changed under UserLock, while messages to the window and frame
 * recalculations wait until it is released.
 */
#include "scroll_bar.h"

#include "message_queue.h"
#include "nonclient.h"
#include "vx/win_error.h"
#include "vx/window_host.h"

#include <algorithm>
#include <mutex>

namespace vx::user {
namespace {

// The value also serves as an index into the window's scrollBars, so SB_BOTH is refused here.
bool validBar(int bar)
{
    return bar == SB_HORZ || bar == SB_VERT;
}

DWORD styleBit(int bar)
{
    return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
}

// The highest position the bar may take: the maximum itself belongs to the range, and the last
// page ends on it. A range of 0 to 99 with a page of 10 stops at 99 - 9 = 90; with a page of 0 or
// 1 it stops at 99.
int lastPosition(const ScrollBar& info)
{
    return std::max(info.minimum, info.maximum - std::max(info.page - 1, 0));
}

// Applies a change of the scroll-bar style bits: the frame is recalculated.
void frameChanged(HWND hwnd)
{
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

enum class Part { None, ArrowStart, PageStart, Thumb, PageEnd, ArrowEnd };

// Once the point is known to lie in the track, only its place along the bar counts. Edges are half
// open: with a thumb from 40 to 60, 39 is PageStart, 40 and 59 are Thumb, and 60 is PageEnd.
Part partAt(const nonclient::ScrollLayout& layout, POINT p)
{
    auto in = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    if (in(layout.arrowStart))
        return Part::ArrowStart;
    if (in(layout.arrowEnd))
        return Part::ArrowEnd;
    if (!in(layout.track) || !layout.enabled)
        return Part::None;
    if (!layout.hasThumb)
        return Part::None;
    const int along = layout.vertical ? p.y : p.x;
    const int thumbStart = layout.vertical ? layout.thumb.top : layout.thumb.left;
    const int thumbEnd = layout.vertical ? layout.thumb.bottom : layout.thumb.right;
    if (along < thumbStart)
        return Part::PageStart;
    if (along >= thumbEnd)
        return Part::PageEnd;
    return Part::Thumb;
}

// A held arrow or track steps again after this pause, then at this beat.
constexpr UINT kFirstRepeatDelay = 250;
constexpr UINT kRepeatInterval = 50;

// The procedure and its context belong together, so the mutex covers both and they are read and
// replaced as a pair.
struct HeldInputHost {
    std::mutex mutex;
    VxInputWaitProc wait = nullptr;
    void* context = nullptr;
};

HeldInputHost& heldInputHost()
{
    static auto* instance = new HeldInputHost;
    return *instance;
}

// Lets the host bring the input that follows a held press; false when it
// has none to bring (or there is no host), which ends the press.
bool waitForHeldInput()
{
    VxInputWaitProc wait = nullptr;
    void* context = nullptr;
    {
        // The pair is copied and the mutex released before the call, because the host may wait
        // there for long or call vxInputSetWaitHost, which takes the same non-recursive mutex.
        std::lock_guard lock(heldInputHost().mutex);
        wait = heldInputHost().wait;
        context = heldInputHost().context;
    }
    return wait && wait(context);
}

} // namespace

void trackScrollBar(const WindowPtr& window, int bar, POINT screenPoint)
{
    const UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    const HWND hwnd = window->handle;
    Part part = Part::None;
    int grab = 0;
    POINT origin { 0, 0 };
    POINT pointer { 0, 0 }; // window coordinates
    {
        UserLock lock;
        if (!window->alive())
            return;
        const RECT rect = screenWindowRect(*window);
        origin = POINT { rect.left, rect.top };
        const auto layout = nonclient::scrollLayout(*window, bar);
        if (!layout.present || !layout.enabled)
            return;
        pointer = POINT { screenPoint.x - origin.x, screenPoint.y - origin.y };
        part = partAt(layout, pointer);
        if (part == Part::Thumb) {
            // Where inside the thumb it was gripped, so that it does not jump to the pointer.
            // Pressed at 50 on a thumb starting at 40, grab is 10; a pointer at 75 later puts the
            // thumb's start at 65.
            grab = (layout.vertical ? pointer.y - layout.thumb.top : pointer.x - layout.thumb.left);
            // While this is set, GetScrollInfo answers SIF_TRACKPOS from trackPosition, which
            // starts at the current position so that a press without a move reports no change.
            window->scrollBars[bar].tracking = true;
            window->scrollBars[bar].trackPosition = window->scrollBars[bar].position;
        }
    }
    if (part == Part::None)
        return;
    // The capture doubles as the loop's condition: a message handler that releases it or gives it
    // to another window ends the press.
    SetCapture(hwnd);
    // An arrow or the track steps once at the press and, held, again after
    // a pause and then at a steady beat, on a timer of the thread (the
    // platform clock, so a test steps it): an arrow while the pointer is on
    // it, the track while the pointer is on that side of the thumb, which
    // stops the steps once the thumb has come under the pointer.
    UINT_PTR repeatTimer = 0;
    const auto step = [&] {
        if (part == Part::Thumb)
            return;
        // The codes serve both directions, since SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT and
        // SB_PAGERIGHT have the same values as these.
        const WPARAM code = part == Part::ArrowStart ? SB_LINEUP
            : part == Part::ArrowEnd                 ? SB_LINEDOWN
            : part == Part::PageStart                ? SB_PAGEUP
                                                     : SB_PAGEDOWN;
        sendMessage(hwnd, message, code, 0);
    };
    // The layout is computed afresh each time, because the window usually answers a step by moving
    // the thumb, while the pointer may not have moved at all.
    const auto pointerOnPart = [&] {
        UserLock lock;
        return window->alive() && partAt(nonclient::scrollLayout(*window, bar), pointer) == part;
    };
    // A held arrow looks pushed in while the pointer is on it.
    const int arrow = part == Part::ArrowStart ? 1 : part == Part::ArrowEnd ? 2 : 0;
    const auto showArrow = [&](bool pushed) {
        UserLock lock;
        const int shown = pushed ? arrow : 0;
        if (!arrow || !window->alive() || window->scrollBars[bar].pushedArrow == shown)
            return;
        window->scrollBars[bar].pushedArrow = shown;
        nonclient::repaintScrollBar(*window, bar);
    };
    if (part != Part::Thumb) {
        showArrow(true);
        step();
        // A timer without a window: its WM_TIMER arrives with a null hwnd and the returned id, by
        // which the loop tells it from the timers of the program.
        repeatTimer = SetTimer(nullptr, 0, kFirstRepeatDelay, nullptr);
    }
    MSG m {};
    while (GetCapture() == hwnd) {
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Nothing queued: the press goes on while the button is down,
            // and the host brings what comes next.
            if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) || !waitForHeldInput())
                break;
            continue;
        }
        // The quit message has been taken off the queue here, so it is posted again for the
        // program's own message loop to find.
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // Setting the timer again under its own id replaces the first long pause with the steady
        // beat. It goes on running while the pointer is off the part, so stepping resumes when the
        // pointer comes back.
        if (m.message == WM_TIMER && !m.hwnd && repeatTimer && m.wParam == repeatTimer) {
            SetTimer(nullptr, repeatTimer, kRepeatInterval, nullptr);
            if (pointerOnPart())
                step();
            continue;
        }
        if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
            continue;
        }
        if (m.message == WM_LBUTTONUP)
            break;
        // Mouse messages that are neither the release nor a move over this window are dropped, so
        // other buttons and the wheel do nothing during a press.
        if (m.message != WM_MOUSEMOVE || m.hwnd != hwnd)
            continue;
        // The signed macros matter: with the capture held, the pointer can be left of or above the
        // client area, which gives negative coordinates.
        POINT p { GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam) };
        ClientToScreen(hwnd, &p);
        pointer = POINT { p.x - origin.x, p.y - origin.y };
        if (part != Part::Thumb) {
            // A move changes only the look of the arrow; the steps themselves come from the timer,
            // so fast mouse movement does not scroll faster.
            showArrow(pointerOnPart());
            continue;
        }
        int position = 0;
        bool changed = false;
        {
            UserLock lock;
            if (!window->alive())
                break;
            const bool vertical = bar == SB_VERT;
            const int pixel = (vertical ? pointer.y : pointer.x) - grab;
            position = nonclient::positionFromThumb(*window, bar, pixel);
            changed = position != window->scrollBars[bar].trackPosition;
            window->scrollBars[bar].trackPosition = position;
            if (changed)
                nonclient::repaintScrollBar(*window, bar);
        }
        // Sent with the lock released, and only for a new position: several pointer pixels can map
        // to the same one in a short range.
        if (changed)
            sendMessage(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, position), 0);
    }
    if (repeatTimer)
        KillTimer(nullptr, repeatTimer);
    showArrow(false);
    if (part == Part::Thumb) {
        int position = 0;
        {
            UserLock lock;
            position = window->scrollBars[bar].trackPosition;
        }
        // Sent while tracking is still set, so the handler can read the full position through
        // SIF_TRACKPOS. The message carries just 16 bits of it: 70000 arrives as 70000 - 65536 =
        // 4464.
        sendMessage(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
        UserLock lock;
        window->scrollBars[bar].tracking = false;
        if (window->alive())
            nonclient::repaintScrollBar(*window, bar);
    }
    // The capture may already belong to another window, which must keep it.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    sendMessage(hwnd, message, SB_ENDSCROLL, 0);
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

namespace {

// Returns the position after clamping, which can differ from the one asked for, or 0 on failure.
// With keepStyle the values and the arrow state still change, but the bar is neither shown nor
// hidden.
int setScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw, bool keepStyle)
{
    // Two sizes are accepted: the full structure and the older one that lacks the last field,
    // nTrackPos.
    if (!validBar(bar) || !info || (info->cbSize != sizeof(SCROLLINFO) && info->cbSize != sizeof(SCROLLINFO) - 4)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool styleChange = false;
    int position = 0;
    {
        UserLock lock;
        auto window = windowOrError(hwnd);
        if (!window)
            return 0;
        ScrollBar& sb = window->scrollBars[bar];
        const ScrollBar previous = sb;
        if (info->fMask & SIF_RANGE) {
            // A range that is no range (a maximum below the minimum, as a
            // list of no lines asks for with 1 to 0, or one too wide)
            // becomes 0 to 0: nothing to scroll, instead of the range the
            // bar had before.
            const bool valid = info->nMin <= info->nMax
                && static_cast<uint32_t>(info->nMax) - static_cast<uint32_t>(info->nMin) < 0x80000000u;
            // The width is taken in unsigned arithmetic, where it cannot overflow: -5 to 5 gives
            // 10, while -2000000000 to 2000000000 gives 4000000000 and is refused as too wide.
            sb.minimum = valid ? info->nMin : 0;
            sb.maximum = valid ? info->nMax : 0;
        }
        if (info->fMask & SIF_PAGE)
            sb.page = static_cast<int>(std::min<UINT>(info->nPage, 0x7FFFFFFFu));
        sb.page = std::clamp(sb.page, 0, sb.maximum - sb.minimum + 1);
        if (info->fMask & SIF_POS)
            sb.position = info->nPos;
        // This comes last because its upper limit follows from the range and page just stored. A
        // smaller range or larger page therefore pulls the position back even without SIF_POS: at
        // 90 of 0 to 99 with a page of 10, a page of 30 moves it to 70.
        sb.position = std::clamp(sb.position, sb.minimum, lastPosition(sb));
        sb.used = true;
        position = sb.position;
        const DWORD bit = styleBit(bar);
        const DWORD before = window->style;
        // A call that sets only the position leaves the style and the arrows alone.
        if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
            const bool scrollable = lastPosition(sb) > sb.minimum;
            // With 0 to 99 and a page of 100 the last position is 0, so there is nothing to
            // scroll: the bar goes away, or stays with both arrows disabled if SIF_DISABLENOSCROLL
            // is given.
            if (scrollable) {
                window->style |= bit;
                // A single arrow disabled through EnableScrollBar survives this unless
                // SIF_DISABLENOSCROLL is given; both disabled are enabled again as soon as there
                // is something to scroll.
                if (info->fMask & SIF_DISABLENOSCROLL || sb.disabledArrows == ESB_DISABLE_BOTH)
                    sb.disabledArrows = 0;
            } else if (info->fMask & SIF_DISABLENOSCROLL) {
                window->style |= bit;
                sb.disabledArrows = ESB_DISABLE_BOTH;
            } else {
                window->style &= ~bit;
            }
        }
        if (keepStyle)
            window->style = before;
        styleChange = window->style != before;
        // A bar that looks as it did is not drawn again.
        const bool barChanged = sb.minimum != previous.minimum || sb.maximum != previous.maximum
            || sb.page != previous.page || sb.position != previous.position
            || sb.disabledArrows != previous.disabledArrows;
        if (!styleChange && redraw && barChanged && (window->style & bit))
            nonclient::repaintScrollBar(*window, bar);
    }
    if (styleChange)
        frameChanged(hwnd);
    return position;
}

} // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    return setScrollInfo(hwnd, bar, info, redraw, false);
}

int vxSetScrollInfoKeepStyle(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    return setScrollInfo(hwnd, bar, info, redraw, true);
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (!validBar(bar) || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto window = windowOrError(hwnd);
    if (!window)
        return FALSE;
    const ScrollBar& sb = window->scrollBars[bar];
    // A bar counts as present once a setter or ShowScrollBar has touched it, even while it is
    // hidden, so its values can still be read then.
    if (!sb.used && !(window->style & styleBit(bar))) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    if (info->fMask & SIF_RANGE) {
        info->nMin = sb.minimum;
        info->nMax = sb.maximum;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = static_cast<UINT>(sb.page);
    if (info->fMask & SIF_POS)
        info->nPos = sb.position;
    // The shorter structure has no nTrackPos, and writing it would run past the caller's memory.
    // Outside a drag the field gets the plain position.
    if ((info->fMask & SIF_TRACKPOS) && info->cbSize == sizeof(SCROLLINFO))
        info->nTrackPos = sb.tracking ? sb.trackPosition : sb.position;
    return TRUE;
}

// Returns the position before the change. A result of 0 can mean failure as well as a previous
// position of 0.
int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw)
{
    int previous = 0;
    {
        UserLock lock;
        auto window = windowOrError(hwnd);
        if (!window || !validBar(bar))
            return 0;
        previous = window->scrollBars[bar].position;
    }
    SCROLLINFO info { sizeof(info), SIF_POS, 0, 0, 0, position, 0 };
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info { sizeof(info), SIF_POS, 0, 0, 0, 0, 0 };
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

// Unlike SetScrollInfo, which turns an invalid range into 0 to 0, this refuses it with an error
// and leaves the bar as it was.
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw)
{
    if (minimum > maximum || static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum) >= 0x80000000u) {
        SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
        return FALSE;
    }
    {
        UserLock lock;
        if (!windowOrError(hwnd))
            return FALSE;
    }
    SCROLLINFO info { sizeof(info), SIF_RANGE, minimum, maximum, 0, 0, 0 };
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

// Either pointer may be null; on failure those given receive 0.
BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum)
{
    SCROLLINFO info { sizeof(info), SIF_RANGE, 0, 0, 0, 0, 0 };
    BOOL ok = GetScrollInfo(hwnd, bar, &info);
    if (minimum)
        *minimum = ok ? info.nMin : 0;
    if (maximum)
        *maximum = ok ? info.nMax : 0;
    return ok;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    DWORD bits = 0;
    if (bar == SB_HORZ)
        bits = WS_HSCROLL;
    else if (bar == SB_VERT)
        bits = WS_VSCROLL;
    else if (bar == SB_BOTH)
        bits = WS_HSCROLL | WS_VSCROLL;
    else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool changed = false;
    {
        UserLock lock;
        auto window = windowOrError(hwnd);
        if (!window)
            return FALSE;
        const DWORD before = window->style;
        if (show)
            window->style |= bits;
        else
            window->style &= ~bits;
        changed = before != window->style;
        // Hiding marks the bar as used too, so GetScrollInfo goes on answering for it afterwards.
        if (bits & WS_HSCROLL)
            window->scrollBars[SB_HORZ].used = true;
        if (bits & WS_VSCROLL)
            window->scrollBars[SB_VERT].used = true;
    }
    if (changed)
        frameChanged(hwnd);
    return TRUE;
}

// Returns TRUE only if the arrows of a chosen bar really changed, so FALSE can also mean that they
// already were as asked.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto window = windowOrError(hwnd);
    if (!window)
        return FALSE;
    bool changed = false;
    for (int b = SB_HORZ; b <= SB_VERT; ++b) {
        if (bar != SB_BOTH && static_cast<UINT>(b) != bar)
            continue;
        changed = changed || window->scrollBars[b].disabledArrows != (arrows & ESB_DISABLE_BOTH);
        window->scrollBars[b].disabledArrows = arrows & ESB_DISABLE_BOTH;
        nonclient::repaintScrollBar(*window, b);
    }
    return changed ? TRUE : FALSE;
}

void vxInputSetWaitHost(VxInputWaitProc wait, void* context)
{
    std::lock_guard lock(heldInputHost().mutex);
    heldInputHost().wait = wait;
    // Without a procedure the context is dropped as well. A wait already under way keeps the pair
    // it copied; the new one is used from the next wait on.
    heldInputHost().context = wait ? context : nullptr;
}
