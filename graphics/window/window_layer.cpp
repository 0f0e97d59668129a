// Starting and stopping the window layer.

#include "window_record.h"

#include "../controls/theme_library.h"
#include "frame_hooks.h"
#include "main_window.h"
#include "offscreen_paint_state.h"
#include "vx/win_input.h"

namespace {

constexpr const WCHAR* kClassName = u"VIMOX_CHILD";

void registerClass(HINSTANCE module)
{
    WNDCLASSEXW extended {};
    extended.cbSize = sizeof extended;
    extended.style = CS_DBLCLKS;
    extended.lpfnWndProc = WNDmainWindowProc;
    // The record pointer lives in the extra bytes at offset 0.
    extended.cbWndExtra = sizeof(void*);
    extended.hInstance = module;
    extended.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    extended.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    extended.lpszClassName = kClassName;
    if (RegisterClassExW(&extended))
        return;
    WNDCLASSW plain {};
    plain.style = extended.style;
    plain.lpfnWndProc = extended.lpfnWndProc;
    plain.cbWndExtra = extended.cbWndExtra;
    plain.hInstance = extended.hInstance;
    plain.hCursor = extended.hCursor;
    plain.hbrBackground = extended.hbrBackground;
    plain.lpszClassName = kClassName;
    RegisterClassW(&plain);
}

} // namespace

namespace wnd {

const WindowModule& loadGrowBox()
{
    WindowModule& m = module();
    if (m.growBoxLoaded || m.initCount <= 0)
        return m;
    m.growBoxLoaded = true;
    m.growBox = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_SIZE));
    BITMAP info {};
    if (m.growBox && GetObjectW(m.growBox, sizeof info, &info)) {
        m.growBoxWidth = info.bmWidth;
        m.growBoxHeight = info.bmHeight;
    }
    return m;
}

} // namespace wnd

void WND_init(void* module, void* resourceModule, void* mainWindow)
{
    try {
        wnd::WindowModule& m = wnd::module();
        wnd::windowMainWindows().add(static_cast<HWND>(mainWindow));
        if (m.initCount++ > 0)
            return;
        m.module = static_cast<HINSTANCE>(module);
        m.resourceModule = static_cast<HINSTANCE>(resourceModule);
        registerClass(m.module);
        // The size-box bitmap waits for its first use; in legacy mode, as
        // the start finds it, there is none to load.
        m.growBoxLoaded = wnd::legacyMode();
        m.cursor = 1;
        m.controlId = 1;
        wnd::frames::start();
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the layer partly set up, as a later call finds it.
    }
}

void WND_term()
{
    try {
        wnd::WindowModule& m = wnd::module();
        if (m.initCount <= 0)
            return;
        wnd::windowMainWindows().remove();
        if (--m.initCount > 0)
            return;
        UnregisterClassW(kClassName, m.module);
        wnd::frames::stop();
        if (m.mouseCapture) {
            if (m.captureTimer)
                KillTimer(m.mouseCapture, 1);
            if (GetCapture() == m.mouseCapture)
                ReleaseCapture();
        }
        m.mouseCapture = nullptr;
        m.keyboardCapture = nullptr;
        m.captureTimer = false;
        if (m.caretOwner)
            DestroyCaret();
        m.caretOwner = nullptr;
        if (m.growBox)
            DeleteObject(m.growBox);
        m.growBox = nullptr;
        m.growBoxWidth = 0;
        m.growBoxHeight = 0;
        m.growBoxLoaded = false;
        controls::freeThemeLibrary();
    } catch (...) {
        // Nothing leaves the entry; a throw during the tidy-up leaves the rest of it undone.
    }
}
