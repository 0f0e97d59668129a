// Mouse and keyboard capture of the window layer, and the one caret.

#include "window_record.h"

#include "vx/win_input.h"

namespace {

// KillTimer needs the window the timer was set on, so this has to run before mouseCapture is
// changed or cleared.
void stopCaptureTimer(wnd::WindowModule& m)
{
    if (m.captureTimer && m.mouseCapture)
        KillTimer(m.mouseCapture, 1);
    m.captureTimer = false;
}

} // namespace

void WNDsetCapture(void* windowArgument, qshort kinds)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    wnd::WindowModule& m = wnd::module();
    if (kinds & kWNDcaptureMouse) {
        stopCaptureTimer(m);
        m.mouseCapture = window;
        SetCapture(window);
        // Timer 1 keeps telling the window where the mouse is, even while
        // it does not move.
        m.captureTimer = SetTimer(window, 1, 1, nullptr) != 0;
    }
    if (kinds & kWNDcaptureKeyboard)
        m.keyboardCapture = window;
}

// The mouse bit wins when kind holds both; any kind without it reads the keyboard holder.
void* WNDgetCapture(qshort kind)
{
    const wnd::WindowModule& m = wnd::module();
    return (kind & kWNDcaptureMouse) ? m.mouseCapture : m.keyboardCapture;
}

void WNDreleaseCapture(qshort kinds)
{
    wnd::WindowModule& m = wnd::module();
    if (kinds & kWNDcaptureMouse) {
        ReleaseCapture();
        stopCaptureTimer(m);
        m.mouseCapture = nullptr;
    }
    if (kinds & kWNDcaptureKeyboard)
        m.keyboardCapture = nullptr;
}

// The test of resolved keeps a null window from matching an empty capture.
qbool WNDhasCapture(void* window, qshort kind)
{
    const HWND resolved = wnd::resolveWindow(window);
    return resolved && WNDgetCapture(kind) == resolved ? 1 : 0;
}

// The owner is recorded only if CreateCaret succeeds, so a failure leaves no owner and the show,
// hide and set-position calls then do nothing. A new caret stays hidden until it is shown.
void WNDcreateCaret(void* windowArgument, int width, int height)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    wnd::WindowModule& m = wnd::module();
    if (m.caretOwner)
        DestroyCaret();
    m.caretOwner = CreateCaret(window, nullptr, width, height) ? window : nullptr;
}

// Acts only for the recorded owner, so one window cannot destroy a caret that has since passed to
// another.
void WNDdestroyCaret(void* window)
{
    wnd::WindowModule& m = wnd::module();
    if (!m.caretOwner || m.caretOwner != wnd::resolveWindow(window))
        return;
    DestroyCaret();
    m.caretOwner = nullptr;
}

void WNDdestroyCaret()
{
    DestroyCaret();
    wnd::module().caretOwner = nullptr;
}

// Windows counts hides: after two calls of WNDhideCaret it takes two of WNDshowCaret to make the
// caret visible.
void WNDshowCaret()
{
    if (const HWND owner = wnd::module().caretOwner)
        ShowCaret(owner);
}

void WNDhideCaret()
{
    if (const HWND owner = wnd::module().caretOwner)
        HideCaret(owner);
}

void WNDgetCaretPos(qpoint* point)
{
    if (!point)
        return;
    POINT p {};
    GetCaretPos(&p);
    *point = qpoint { p.x, p.y };
}

void WNDsetCaretPos(qpoint* point)
{
    if (point && wnd::module().caretOwner)
        SetCaretPos(point->x, point->y);
}
