// The hand-off of a result from the communications object to the runtime:
// the user-interface thread takes the answer when the wake-up posted with it
// is dispatched, not at the next tick of the 10 ms timer, and the timer
// still takes an answer whose wake-up never came. The clock is manual and
// stands still unless a case steps it, so no timer fires by itself.

#include "plugin_instance.h"

#include "base64.h"
#include "loopback_peer.h"
#include "message_frame.h"

#include "vx/clock.h"
#include "vx/scripted_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        windowClass.lpszClassName = u"ResultHandoffTestWindow";
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(
        0, u"ResultHandoffTestWindow", nullptr, WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
}

NPError acceptPost(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*)
{
    return NPERR_NO_ERROR;
}

// The answer to the runtime's connect request: a frame of the connect
// result type without rows.
std::vector<uint8_t> connectAnswer()
{
    return { 0, 0, 0, 18, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B', 0, 1, 0, 2 };
}

// Dispatches what the window's thread has queued, without waiting. Returns
// how many posted wake-ups were among the messages.
int pumpQueue()
{
    int wakeUps = 0;
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == resultReadyMessage())
            ++wakeUps;
        DispatchMessageW(&message);
    }
    return wakeUps;
}

class ResultHandoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        vxClockSetManual(1000, 0);
        m_browser.size = sizeof m_browser;
        m_browser.version = 14;
        m_browser.posturlnotify = &acceptPost;
    }

    void TearDown() override
    {
        destroyInstance(m_data);
        detachWindow(m_data);
        if (m_window)
            DestroyWindow(m_window);
        pumpQueue();
        vxClockSetReal();
    }

    // A page with one parameter on its own window; its runtime has sent its
    // connect request and waits for the answer.
    void open(const std::string& name, const std::string& value, const NPNetscapeFuncs* browser)
    {
        m_data.instance = std::make_unique<PluginInstance>();
        m_data.instance->comms = std::make_unique<Comms>(browser, nullptr, nullptr);
        std::string parameterName = name;
        std::string parameterValue = value;
        char* names[] = { parameterName.data() };
        char* values[] = { parameterValue.data() };
        readPageParameters(*m_data.instance, 1, names, values);
        m_window = plainWindow();
        attachWindow(m_data, m_window);
        ASSERT_TRUE(m_data.instance->inst);
        ASSERT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 1);
    }

    // The web server's answer, arriving through the browser's stream on
    // this thread.
    void answerThroughBrowser()
    {
        Comms& comms = *m_data.instance->comms;
        std::vector<uint8_t> frame = connectAnswer();
        std::string text;
        base64Encode(frame.data(), frame.size(), text);
        comms.streamNew("vimox/uuresponse");
        comms.streamWrite(0, int32_t(text.size()), text.data());
        comms.urlNotify(NPRES_DONE);
    }

    bool waiting() { return TULB_CommsStillWaiting(m_data.instance->inst) == 1; }

    NPNetscapeFuncs m_browser {};
    PluginData m_data;
    HWND m_window = nullptr;
    // Answers the disconnect of the closing page at once.
    LoopbackPeer m_webServer { [](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        reply = { 'H' };
        return !request.empty();
    } };
};

} // namespace

TEST_F(ResultHandoff, AnAnswerIsTakenWhenItsPostIsDispatchedWithoutATimerTick)
{
    open("WebServerUrl", "127.0.0.1:" + std::to_string(m_webServer.port()), &m_browser);
    DWORD before = GetTickCount();
    answerThroughBrowser();
    // Stored, not yet handed over: the runtime is called only from the
    // window's own messages.
    EXPECT_TRUE(waiting());
    EXPECT_EQ(pumpQueue(), 1);
    EXPECT_FALSE(waiting());
    EXPECT_EQ(GetTickCount(), before);
}

TEST_F(ResultHandoff, TheTimerStillTakesAnAnswerWhosePostWasLost)
{
    open("WebServerUrl", "127.0.0.1:" + std::to_string(m_webServer.port()), &m_browser);
    answerThroughBrowser();
    MSG lost {};
    ASSERT_TRUE(PeekMessageW(&lost, m_window, resultReadyMessage(), resultReadyMessage(), PM_REMOVE));
    pumpQueue();
    EXPECT_TRUE(waiting());
    vxClockAdvance(kCommsTimerPeriod);
    pumpQueue();
    EXPECT_FALSE(waiting());
}

TEST_F(ResultHandoff, AWaitForTheResultTakesItAndTheLaterPostFindsNothing)
{
    open("WebServerUrl", "127.0.0.1:" + std::to_string(m_webServer.port()), &m_browser);
    answerThroughBrowser();
    EXPECT_EQ(commProc(m_data.instance->inst, cTULBhostWaitForResult, reinterpret_cast<qbyte*>(1), 0,
                  m_data.instance.get(), 0, nullptr, 0),
        1);
    EXPECT_FALSE(waiting());
    // The wake-up still comes; the event was reset by the wait, so nothing
    // is handed over twice.
    EXPECT_FALSE(m_data.instance->comms->takeResult());
    EXPECT_EQ(pumpQueue(), 1);
    EXPECT_FALSE(m_data.instance->comms->takeResult());
}

TEST_F(ResultHandoff, TheCommunicationsThreadOnlyPostsAndTheWindowTakesTheAnswer)
{
    RawPeer server;
    open("VimoxServer", "lib," + std::to_string(server.port()), nullptr);
    std::vector<uint8_t> request = server.acceptAndRead(kRequestHeaderSize);
    ASSERT_EQ(request.size(), kRequestHeaderSize);
    DWORD before = GetTickCount();
    server.write(connectAnswer());
    // The thread stored the answer and posted; the runtime is still waiting
    // until this thread looks at its queue. Blocks until the wake-up is
    // queued: the clock stands still, so no timer can end the wait.
    m_data.instance->comms->awaitResultReady();
    EXPECT_TRUE(waiting());
    int wakeUps = 0;
    while (wakeUps == 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_POSTMESSAGE);
        wakeUps += pumpQueue();
    }
    EXPECT_FALSE(waiting());
    EXPECT_EQ(GetTickCount(), before);
}

TEST_F(ResultHandoff, TheDisconnectOfAReplacedRuntimeIsNotTakenAsItsSuccessorsAnswer)
{
    open("WebServerUrl", "127.0.0.1:" + std::to_string(m_webServer.port()), &m_browser);
    answerThroughBrowser();
    pumpQueue();
    ASSERT_FALSE(waiting());
    UINT shown = vxMessageBoxLogCount();

    // A new window: the runtime instance is replaced. The old one's
    // disconnect goes out by direct socket, and its result (type 4), stored
    // with a wake-up posted, is consumed by the old instance's last wait;
    // the wake-up must find nothing for the new instance, which waits for
    // the answer to its own connect request.
    HWND second = plainWindow();
    detachWindow(m_data);
    attachWindow(m_data, second);
    DestroyWindow(m_window);
    m_window = second;
    ASSERT_TRUE(m_data.instance->inst);
    ASSERT_TRUE(waiting());
    pumpQueue();
    EXPECT_TRUE(waiting());

    answerThroughBrowser();
    pumpQueue();
    EXPECT_FALSE(waiting());
    EXPECT_EQ(vxMessageBoxLogCount(), shown);
}
