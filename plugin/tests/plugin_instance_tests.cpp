#include "plugin_instance.h"

#include "loopback_peer.h"
#include "message_frame.h"

#include "tulbmain/strxxx.h"

#include <gtest/gtest.h>

using namespace nptulb;

namespace {

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND plainWindow()
{
    static ATOM atom = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = plainWindowProc;
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"PluginInstanceTestWindow");
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"PluginInstanceTestWindow"), nullptr, WS_POPUP, 0, 0, 300,
        200, nullptr, nullptr, nullptr, nullptr);
}

// An instance set up on a window, talking to a local server peer.
class PluginInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        m_data.instance = std::make_unique<PluginInstance>();
        m_data.instance->comms = std::make_unique<Comms>(nullptr, nullptr, nullptr);
        char server[] = "VimoxServer";
        std::string port = "lib," + std::to_string(m_peer.port());
        char* names[] = {server};
        char* values[] = {port.data()};
        readPageParameters(*m_data.instance, 1, names, values);
        m_window = plainWindow();
        attachWindow(m_data, m_window);
        ASSERT_TRUE(m_data.instance->inst);
    }

    void TearDown() override
    {
        destroyInstance(m_data);
        detachWindow(m_data);
        DestroyWindow(m_window);
    }

    qbyte host(eTULBmess type, void* bytes, qlong length = 0)
    {
        return commProc(m_data.instance->inst, type, static_cast<qbyte*>(bytes), length, m_data.instance.get(), 0,
            nullptr, 0);
    }

    // Answers every request with the following type and no payload.
    LoopbackPeer m_peer {[](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        if (request.size() < 23 || request.size() < readFrameLength(request.data()))
            return false;
        reply = {0, 0, 0, 18, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B', 0, 1, 0, uint8_t(request[17] + 1)};
        return true;
    }};
    PluginData m_data;
    HWND m_window = nullptr;
};

} // namespace

TEST_F(PluginInstanceTest, HostRequestsAnswerAsTheRuntimeExpects)
{
    qlong seconds = 45;
    EXPECT_EQ(host(cTULBhostSetTimeout, &seconds, 4), 1);
    seconds = 0;
    EXPECT_EQ(host(cTULBhostGetTimeout, &seconds, 4), 1);
    EXPECT_EQ(seconds, 45);
    EXPECT_EQ(host(113, nullptr), 0);
    EXPECT_EQ(host(102, nullptr), 0);
    EXPECT_EQ(host(250, nullptr), 0);

    qlong rect[4] = {10, 20, 409, 219};
    EXPECT_EQ(host(cTULBhostSizeToForm, rect, 16), 1);
    EXPECT_EQ(m_data.instance->formWidth, 400);
    EXPECT_EQ(m_data.instance->formHeight, 200);
    EXPECT_FALSE(m_data.instance->paintPlaceholder);
    RECT bounds {};
    GetWindowRect(m_window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 400);
    EXPECT_EQ(bounds.bottom - bounds.top, 200);

    EXPECT_EQ(host(cTULBhostEditMenu, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(pluginProcess().hookOff, 1);
    EXPECT_EQ(host(cTULBhostEditMenu, nullptr), 1);
    EXPECT_EQ(pluginProcess().hookOff, 0);

    str255 version;
    EXPECT_EQ(host(cTULBhostVersionText, &version), 1);
    std::string text;
    for (qshort i = 1; i <= version.length(); ++i)
        text += char(version[i]);
    EXPECT_EQ(text, "VER 7 9 %%TULB_VER%%");

    qlong mouse = 1;
    EXPECT_EQ(host(cTULBhostAskMouse, &mouse), 1); // not silent: nothing asked

    // The answer to the connect request is handed to the runtime at once.
    // (The wait's time-out is checked on the communications object.)
    EXPECT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 1);
    EXPECT_EQ(host(cTULBhostWaitForResult, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 0);
}

TEST_F(PluginInstanceTest, UnknownUserDataIsRefused)
{
    int stranger = 0;
    EXPECT_EQ(commProc(nullptr, cTULBhostTakeFocus, nullptr, 0, &stranger, 0, nullptr, 0), 0);
    EXPECT_EQ(commProc(nullptr, 5, nullptr, 0, nullptr, 0, nullptr, 0), 0);
}

TEST_F(PluginInstanceTest, CreationNotificationsAreSwallowedWhileAMessageBoxIsOpen)
{
    EXPECT_EQ(cbtHookProc(HCBT_CREATEWND, 0, 0), CallNextHookEx(nullptr, HCBT_CREATEWND, 0, 0));
    pluginProcess().inMessageBox = 1;
    EXPECT_EQ(cbtHookProc(HCBT_CREATEWND, 0, 0), 0);
    pluginProcess().inMessageBox = 0;
}
