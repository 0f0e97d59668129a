/*
 * Gives tests windows whose behaviour can be set one by one, and checks the messages they receive
 * against an expected list. create() hands each window a Behaviour through its creation parameter;
 * testProcedure keeps that pointer in the window's user data and consults it for the messages
 * after that. The map of window names serves as the filter for recorded messages, as the source of
 * labels in failure texts and as the list of windows to destroy at the end. The class must be
 * registered before the first window is made, which SetUp sees to.
 */
#include "user_test_support.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace user_test {

const WCHAR kClassName[] = u"VxTest";

LRESULT CALLBACK testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_NCCREATE has stored the pointer; messages that arrive earlier go straight to
    // DefWindowProcW.
    auto* behaviour = reinterpret_cast<Behaviour*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        behaviour = static_cast<Behaviour*>(cs->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(behaviour));
    }
    if (behaviour) {
        if (behaviour->extra) {
            bool handled = false;
            // The hook comes before the built-in cases and can replace them. Its result counts
            // only if it sets handled; otherwise the message goes on as if there were no hook.
            LRESULT result = behaviour->extra(window, message, wParam, lParam, &handled);
            if (handled)
                return result;
        }
        switch (message) {
        case WM_CREATE:
            return behaviour->createResult;
        case WM_NCHITTEST:
            // HTTRANSPARENT makes the system look for another window of the same thread
            // underneath.
            if (behaviour->hitTransparent)
                return HTTRANSPARENT;
            break;
        case WM_PAINT:
            // CLR_INVALID means no painting of its own: the message goes to DefWindowProcW, which
            // validates the window.
            if (behaviour->paintColour != CLR_INVALID) {
                PAINTSTRUCT paint {};
                // BeginPaint validates the update region; without it WM_PAINT would keep coming
                // back.
                HDC dc = BeginPaint(window, &paint);
                HBRUSH brush = CreateSolidBrush(behaviour->paintColour);
                RECT client {};
                GetClientRect(window, &client);
                FillRect(dc, &client, brush);
                DeleteObject(brush);
                EndPaint(window, &paint);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            if (behaviour->focusOnButtonDown)
                SetFocus(window);
            if (behaviour->captureOnButtonDown)
                SetCapture(window);
            return 0;
        case WM_LBUTTONUP:
            // The capture may have gone to another window since the button went down, and that one
            // must keep it.
            if (behaviour->captureOnButtonDown && GetCapture() == window)
                ReleaseCapture();
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerTestClass()
{
    WNDCLASSEXW info {};
    // The class outlives a single test, so from the second SetUp on it is found here; registering
    // it twice would fail.
    if (GetClassInfoExW(nullptr, kClassName, &info))
        return;
    info.cbSize = sizeof(info);
    // Without this style the windows would get no double-click messages.
    info.style = CS_DBLCLKS;
    info.lpfnWndProc = testProcedure;
    info.cbWndExtra = 16;
    info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    info.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    info.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExW(&info), 0);
}

void UserTest::SetUp()
{
    registerTestClass();
    GetDesktopWindow(); // made on first use: not a handle a test leaves behind
    vxInputReset();
    vxMessageRecorderStop();
}

void UserTest::TearDown()
{
    // Recording stops first, so that destroying the windows adds nothing to it.
    vxMessageRecorderStop();
    ReleaseCapture();
    for (const auto& [window, name] : m_names) {
        // The test may have destroyed the window itself, or it may have gone with its parent.
        if (IsWindow(window))
            DestroyWindow(window);
    }
    vxInputReset();
    vxPumpUntilIdle();
    MSG m {};
    // Whatever is still queued is taken out without being dispatched, so the next test doesn't
    // receive it.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) { }
    if (vxClockIsManual())
        vxClockSetReal();
}

HWND UserTest::create(
    const char* name, DWORD style, int x, int y, int width, int height, HWND parent, DWORD exStyle, int id)
{
    // The window holds only a raw pointer. Ownership moves into m_behaviours once creation
    // succeeds; if it fails, the object is freed on return.
    auto behaviour = std::make_unique<Behaviour>();
    // Widens byte by byte, which is right for ASCII names only.
    std::u16string title(name, name + std::strlen(name));
    HWND window = CreateWindowExW(exStyle, kClassName, title.c_str(), style, x, y, width, height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, behaviour.get());
    if (window) {
        // The name is entered after the creation messages have been sent. They still count,
        // because recorded() looks names up when it is called, not when a message arrives.
        m_names[window] = name;
        m_behaviours[window] = std::move(behaviour);
    }
    return window;
}

std::vector<VxRecordedMessage> UserTest::recorded(const std::set<UINT>& ignore)
{
    std::vector<VxRecordedMessage> out;
    for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
        VxRecordedMessage m {};
        vxMessageRecorderGet(i, &m);
        // Leaves out windows that create() didn't make, such as the desktop.
        if (m_names.count(m.hwnd) && !ignore.count(m.message))
            out.push_back(m);
    }
    return out;
}

namespace {

std::string messageText(UINT message)
{
    const char* name = vxMessageName(message);
    // Messages without a known name appear in hex, with at least four digits.
    if (name)
        return name;
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "0x%04X", message);
    return buffer;
}

} // namespace

std::string UserTest::describeRecorded(const std::set<UINT>& ignore)
{
    std::ostringstream out;
    for (const auto& m : recorded(ignore))
        out << "  " << m_names[m.hwnd] << " " << messageText(m.message) << " w=" << m.wParam << " l=" << m.lParam
            << "\n";
    return out.str();
}

// Returns an empty string for a match, so a test's failure output shows the difference itself.
// Only the first difference is described, since one missing message shifts all that follow.
std::string UserTest::compare(const std::vector<Expected>& expected, const std::set<UINT>& ignore)
{
    const auto actual = recorded(ignore);
    std::ostringstream out;
    // The longer list sets the range: with two expected and one recorded, index 1 reports "got
    // nothing more".
    const size_t count = std::max(actual.size(), expected.size());
    for (size_t i = 0; i < count; ++i) {
        if (i >= actual.size()) {
            out << "message " << i << ": expected " << m_names[expected[i].hwnd] << " "
                << messageText(expected[i].message) << ", got nothing more";
            break;
        }
        if (i >= expected.size()) {
            out << "message " << i << ": unexpected " << m_names[actual[i].hwnd] << " "
                << messageText(actual[i].message);
            break;
        }
        const auto& e = expected[i];
        const auto& a = actual[i];
        // A wParam or lParam that the expectation leaves unset matches any value.
        if (e.hwnd != a.hwnd || e.message != a.message || (e.wParam && *e.wParam != a.wParam)
            || (e.lParam && *e.lParam != a.lParam)) {
            out << "message " << i << ": expected " << m_names[e.hwnd] << " " << messageText(e.message);
            if (e.wParam)
                out << " w=" << *e.wParam;
            if (e.lParam)
                out << " l=" << *e.lParam;
            out << ", got " << m_names[a.hwnd] << " " << messageText(a.message) << " w=" << a.wParam
                << " l=" << a.lParam;
            break;
        }
    }
    std::string difference = out.str();
    if (!difference.empty())
        difference += "\nrecorded:\n" + describeRecorded(ignore);
    return difference;
}

// Takes screen coordinates and reads what the screen shows there, whichever window drew it.
COLORREF UserTest::pixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

} // namespace user_test
