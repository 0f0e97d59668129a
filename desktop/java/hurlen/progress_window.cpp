// The progress window shown while Java makes the event classes of a bean:
// one small popup at a time, centred over the host's top-level window,
// with one line of text. It is made when the classes must be made and
// closed when Java reports that they are done.

#include "hurlen.h"

#include "vx/win32.h"

namespace hurlen {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 40;
constexpr int kTextTop = 10;
constexpr int kTextHeight = 14;
constexpr qlong kProgressText = 900;

const char16_t* className()
{
    return u"JBeanClassCon";
}

HWND& shownWindow()
{
    static HWND window = nullptr;
    return window;
}

bool& classRegistered()
{
    static bool registered = false;
    return registered;
}

std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

LRESULT CALLBACK progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint {};
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        RECT client {};
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        HFONT font = CreateFontW(kTextHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
            reinterpret_cast<LPCWSTR>(u"Arial"));
        HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        const std::u16string text = wide(resourceText(kProgressText));
        SIZE extent {};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &extent);
        const int x = (client.right - client.left - extent.cx) / 2;
        TextOutW(dc, x, kTextTop, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()));
        if (font) {
            SelectObject(dc, previous);
            DeleteObject(font);
        }
    }
    EndPaint(window, &paint);
    return 0;
}

bool registerClass()
{
    if (classRegistered())
        return true;
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = progressProc;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(className());
    classRegistered() = RegisterClassW(&windowClass) != 0;
    return classRegistered();
}

// The top-level window above the active one, whose client area the window
// is centred in; the screen when there is none.
RECT centreArea()
{
    RECT area {};
    HWND active = GetActiveWindow();
    HWND top = active ? GetAncestor(active, GA_ROOT) : nullptr;
    if (top && GetClientRect(top, &area)) {
        POINT origin { 0, 0 };
        ClientToScreen(top, &origin);
        OffsetRect(&area, origin.x, origin.y);
        return area;
    }
    area.right = GetSystemMetrics(SM_CXSCREEN);
    area.bottom = GetSystemMetrics(SM_CYSCREEN);
    return area;
}

} // namespace

void showProgressWindow()
{
    Environment* e = environment();
    // Nothing before the bean list is known, and never two at once.
    if (!e || !e->listLoaded || shownWindow())
        return;
    if (!registerClass())
        return;
    const RECT area = centreArea();
    const int x = area.left + (area.right - area.left - kWidth) / 2;
    const int y = area.top + (area.bottom - area.top - kHeight) / 2;
    HWND window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className()), nullptr,
        WS_POPUP | WS_BORDER | WS_THICKFRAME, x, y, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return;
    shownWindow() = window;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
}

void closeProgressWindow()
{
    if (HWND window = shownWindow()) {
        shownWindow() = nullptr;
        DestroyWindow(window);
    }
}

void unregisterProgressClass()
{
    closeProgressWindow();
    if (classRegistered()) {
        UnregisterClassW(reinterpret_cast<LPCWSTR>(className()), nullptr);
        classRegistered() = false;
    }
}

} // namespace hurlen
