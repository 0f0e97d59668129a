/*
 * Drives the window layer through a host window and turns the messages its components receive into
 * comparable text. SetUp creates the host and starts the layer on it; each component then gets a
 * procedure object that appends to one shared log, which keeps entries only once a test has
 * started it. Comparison works on a filtered copy of that log and takes window names from the map
 * filled at creation. TearDown destroys the host while the layer and the procedure objects still
 * exist, then shuts the layer down.
 */
#include "window_test_support.h"

#include "tulbgui/gdi_init.h"
#include "tulbgui/window_services.h"

#include <cstdio>
#include <sstream>

namespace window_test {

namespace {

constexpr WCHAR kHostClass[] = u"VxWindowLayerHost";

void registerHostClass()
{
    WNDCLASSEXW info {};
    if (GetClassInfoExW(nullptr, kHostClass, &info))
        return;
    info.cbSize = sizeof info;
    info.lpfnWndProc = DefWindowProcW;
    info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    info.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    info.lpszClassName = kHostClass;
    RegisterClassExW(&info);
}

std::string messageText(UINT message)
{
    if (const char* name = vxMessageName(message))
        return name;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", message);
    return buffer;
}

} // namespace

HWND createHostWindow(int x, int y, int width, int height)
{
    registerHostClass();
    return CreateWindowExW(0, kHostClass, u"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
        nullptr, nullptr, nullptr, nullptr);
}

qlong RecordingProc::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*)
{
    // Recorded before the handler runs, so a message the test answers itself is still in the log,
    // ahead of any message the handler causes.
    m_log.add(Delivered { window, message, wParam, lParam });
    if (handler) {
        if (const auto answer = handler(window, message, wParam, lParam))
            return *answer;
    }
    switch (message) {
    case WM_PAINT: {
        WNDpaintStruct paint {};
        if (WNDbeginPaint(window, &paint) == this) {
            paintInProgressSeen = WNDisPaintInProgress() != 0;
            lastPaint = paint;
            const HBRUSH brush = CreateSolidBrush(m_colour);
            RECT client {};
            GetClientRect(window, &client);
            FillRect(paint.dc, &client, brush);
            DeleteObject(brush);
        }
        WNDendPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Non-zero reports the background as erased; the default procedure would fill it with the
        // class brush before WM_PAINT applies the colour.
        return 1;
    default:
        return static_cast<qlong>(DefWindowProcW(window, message, wParam, lParam));
    }
}

void WindowLayerTest::SetUp()
{
    GetDesktopWindow();
    vxInputReset();
    m_host = createHostWindow(0, 0, 400, 300);
    ASSERT_TRUE(m_host);
    m_names[m_host] = "host";
    GDI_init(nullptr, nullptr, m_host, nullptr);
    WND_init(nullptr, nullptr, m_host);
    vxPumpUntilIdle();
}

void WindowLayerTest::TearDown()
{
    m_log.stop();
    WNDreleaseCapture(kWNDcaptureMouse | kWNDcaptureKeyboard);
    // Destroying the host also destroys its child components, and their last messages still need
    // the objects in m_objects, which live until the fixture itself is destroyed.
    if (IsWindow(m_host))
        DestroyWindow(m_host);
    vxInputReset();
    vxPumpUntilIdle();
    MSG m {};
    // Whatever is still queued for this thread is removed without being dispatched, WM_QUIT
    // included, so it cannot reach the next test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) { }
    WND_term();
    GDI_term();
    if (vxClockIsManual())
        vxClockSetReal();
}

HWND WindowLayerTest::component(
    const char* text, HWND parent, const qrect& rect, qulong flags, qulong style, COLORREF colour)
{
    // The object exists before the window because creation itself can already send it messages. If
    // creation fails, the pointer frees it on return; otherwise the map keeps it under the handle.
    auto object = std::make_unique<RecordingProc>(m_log, colour);
    qrect area = rect;
    const HWND window
        = static_cast<HWND>(WNDcreateWindow(parent ? parent : m_host, style, flags, object.get(), &area, nullptr));
    if (window) {
        m_names[window] = text;
        m_objects[window] = std::move(object);
    }
    return window;
}

std::vector<Delivered> WindowLayerTest::delivered(const std::set<UINT>& ignore) const
{
    std::vector<Delivered> out;
    for (const Delivered& entry : m_log.entries()) {
        if (!ignore.count(entry.message))
            out.push_back(entry);
    }
    return out;
}

std::string WindowLayerTest::describe(const std::set<UINT>& ignore)
{
    std::ostringstream out;
    for (const Delivered& entry : delivered(ignore))
        out << "  " << m_names[entry.window] << " " << messageText(entry.message) << " w=" << entry.wParam
            << " l=" << entry.lParam << "\n";
    return out.str();
}

std::string WindowLayerTest::compare(const std::vector<Expected>& expected, const std::set<UINT>& ignore)
{
    const auto actual = delivered(ignore);
    std::ostringstream out;
    // Running to the longer length lets the loop meet a missing or an extra message. With three
    // expected and two delivered, index 2 reports the third as missing. Indexes count after the
    // ignored kinds are removed.
    const size_t count = std::max(actual.size(), expected.size());
    for (size_t i = 0; i < count; ++i) {
        if (i >= actual.size()) {
            out << "message " << i << ": expected " << m_names[expected[i].window] << " "
                << messageText(expected[i].message) << ", got nothing more";
            break;
        }
        if (i >= expected.size()) {
            out << "message " << i << ": unexpected " << m_names[actual[i].window] << " "
                << messageText(actual[i].message);
            break;
        }
        const Expected& e = expected[i];
        const Delivered& a = actual[i];
        // An unset wParam or lParam in the table matches any value, while a given 0 must match
        // exactly.
        if (e.window != a.window || e.message != a.message || (e.wParam && *e.wParam != a.wParam)
            || (e.lParam && *e.lParam != a.lParam)) {
            out << "message " << i << ": expected " << m_names[e.window] << " " << messageText(e.message);
            if (e.wParam)
                out << " w=" << *e.wParam;
            if (e.lParam)
                out << " l=" << *e.lParam;
            out << ", got " << m_names[a.window] << " " << messageText(a.message) << " w=" << a.wParam
                << " l=" << a.lParam;
            break;
        }
    }
    std::string difference = out.str();
    if (!difference.empty())
        difference += "\ndelivered:\n" + describe(ignore);
    return difference;
}

COLORREF WindowLayerTest::pixel(int x, int y)
{
    // The null window selects the whole screen, so x and y are screen coordinates. The host is a
    // borderless popup at 0,0, so they equal its client coordinates too.
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

} // namespace window_test
