// The keyboard hook of the plug-in loaded by file name into the browser
// stand-in: it lives from NP_Initialize to NP_Shutdown and offers every key
// press on the plug-in's window to it with the registered key message.

#include "appserver/app_server.h"
#include "browser.h"
#include "vx/scripted_ui.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vx::browser;

namespace {

std::string pluginFile()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/np_tulb.so";
}

UINT keyMessage()
{
    return RegisterWindowMessageW(reinterpret_cast<LPCWSTR>(u"VIMOX_SOFTWARE_TULB"));
}

// How often the window got the message (with wParam, when given) while
// the recorder ran.
int delivered(HWND window, UINT message, WPARAM wParam = WPARAM(-1))
{
    int count = 0;
    for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
        VxRecordedMessage entry {};
        if (vxMessageRecorderGet(i, &entry) && entry.hwnd == window && entry.message == message
            && (wParam == WPARAM(-1) || entry.wParam == wParam))
            ++count;
    }
    return count;
}

LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND plainWindow()
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = plainProc;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"PluginKeysPlainWindow");
    RegisterClassW(&windowClass);
    return CreateWindowExW(
        0, windowClass.lpszClassName, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

void pressA()
{
    vxInputKey('A', TRUE);
    vxInputKey('A', FALSE);
    vxPumpUntilIdle();
}

} // namespace

TEST(PluginKeysEndToEnd, TheHookOffersKeysToThePluginWindowUntilShutdown)
{
    appserver::AppServer server;
    ASSERT_TRUE(server.start()) << server.lastError();
    std::string error;
    std::unique_ptr<Browser> browser = Browser::open(pluginFile(), BrowserOptions(), error);
    ASSERT_TRUE(browser) << error;
    PageDescription description;
    description.parameters = { { "VimoxServer", "lib," + std::to_string(server.loopbackPort()) },
        { "VimoxLibrary", "shop" }, { "VimoxClass", "wOrders" } };
    PageInstance* page = browser->createInstance(description, error);
    ASSERT_TRUE(page) << error;
    HWND pluginWindow = page->window();
    SetFocus(pluginWindow);
    vxInputReset();

    // No form window yet: the key the hook makes of the press counts as
    // taken, so the window never sees the key itself.
    vxMessageRecorderStart();
    pressA();
    vxMessageRecorderStop();
    EXPECT_EQ(delivered(pluginWindow, keyMessage()), 1);
    EXPECT_EQ(delivered(pluginWindow, WM_KEYDOWN, 'A'), 0);
    EXPECT_EQ(delivered(pluginWindow, WM_KEYUP, 'A'), 1);

    browser->destroyInstance(page);
    browser.reset();
    server.stop();

    // After the last shutdown keys reach their window untouched.
    HWND other = plainWindow();
    SetFocus(other);
    vxMessageRecorderStart();
    pressA();
    vxMessageRecorderStop();
    EXPECT_EQ(delivered(other, keyMessage()), 0);
    EXPECT_EQ(delivered(other, WM_KEYDOWN, 'A'), 1);
    DestroyWindow(other);
    vxInputReset();
    vxScriptClearAnswers(0);
}
