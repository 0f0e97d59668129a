#include "plugin_instance.h"

#include "base64.h"
#include "loopback_peer.h"
#include "message_frame.h"
#include "text_conversion.h"
#include "tls_peer.h"

#include "tulbmain/extfldval.h"
#include "tulbmain/strxxx.h"
#include "vx/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"PluginInstanceTestWindow"), nullptr, WS_POPUP, 0, 0, 300, 200,
        nullptr, nullptr, nullptr, nullptr);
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
        char* names[] = { server };
        char* values[] = { port.data() };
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
        return commProc(
            m_data.instance->inst, type, static_cast<qbyte*>(bytes), length, m_data.instance.get(), 0, nullptr, 0);
    }

    // Answers every request with the following type and no payload.
    LoopbackPeer m_peer { [](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        if (request.size() < 23 || request.size() < readFrameLength(request.data()))
            return false;
        reply = { 0, 0, 0, 18, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B', 0, 1, 0, uint8_t(request[17] + 1) };
        return true;
    } };
    PluginData m_data;
    HWND m_window = nullptr;
};

} // namespace

// The name/value list of the last connect serves a later one only while
// the parameters it was built from stay the same.
TEST_F(PluginInstanceTest, ANewClassConnectsWithTheParametersAsTheyAreThen)
{
    auto parameters = [] {
        std::vector<std::pair<std::string, std::string>> rows;
        EXTqlist* list = pluginProcess().parameterList.get();
        for (qlong row = 1; list && row <= list->rowCnt(); ++row) {
            EXTfldval name;
            EXTfldval value;
            str255 text;
            list->getColVal(row, 1, name);
            list->getColVal(row, 2, value);
            name.getChar(text, 0);
            std::string pair[2];
            for (qshort i = 1; i <= text.length(); ++i)
                pair[0] += char(text[i]);
            value.getChar(text, 0);
            for (qshort i = 1; i <= text.length(); ++i)
                pair[1] += char(text[i]);
            rows.emplace_back(pair[0], pair[1]);
        }
        return rows;
    };
    auto has = [](const auto& rows, const std::string& name, const std::string& value) {
        return std::find(rows.begin(), rows.end(), std::make_pair(name, value)) != rows.end();
    };
    EXPECT_TRUE(has(parameters(), "VimoxClass", ""));
    m_data.instance->params[3] = "k=v";
    std::vector<qchar> name = qcharsFromUtf8("wNext");
    name.push_back(0);
    EXPECT_EQ(host(cTULBhostNewClass, name.data()), 1);
    const auto rows = parameters();
    EXPECT_TRUE(has(rows, "VimoxClass", "wNext"));
    EXPECT_TRUE(has(rows, "k", "v"));
    EXPECT_FALSE(has(rows, "VimoxClass", ""));
}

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

    qlong rect[4] = { 10, 20, 409, 219 };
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

    // A standard alert of the runtime counts as an open message box.
    EXPECT_EQ(host(cTULBhostStandardAlert, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(pluginProcess().inMessageBox, 1);
    EXPECT_EQ(host(cTULBhostStandardAlert, nullptr), 1);
    EXPECT_EQ(pluginProcess().inMessageBox, 0);

    // The answer to the connect request is handed to the runtime at once.
    // (The wait's time-out is checked on the communications object.)
    EXPECT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 1);
    m_data.instance->comms->awaitResultReady();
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

namespace {

struct RecordedKey {
    UINT message = 0;
    UINT firstWord = 0;
    SilentKeyRecord record {};
};

RecordedKey& recordedKey()
{
    static RecordedKey key;
    return key;
}

LRESULT CALLBACK hostPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSilentKeyMessage && lParam) {
        recordedKey().message = message;
        std::memcpy(&recordedKey().firstWord, reinterpret_cast<const void*>(lParam), sizeof(UINT));
        recordedKey().record = *reinterpret_cast<const SilentKeyRecord*>(lParam);
        return 77;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TEST_F(PluginInstanceTest, SilentModeHandsKeysToThePageAsMessageAndParameters)
{
    m_data.instance->silent = true;
    m_data.previousProc = hostPageProc;
    EXPECT_EQ(SendMessageW(m_window, WM_KEYDOWN, 'A', 0x001E0001), 77);
    EXPECT_EQ(recordedKey().message, kSilentKeyMessage);
    // The record starts with the message itself, not a window handle.
    EXPECT_EQ(recordedKey().firstWord, UINT(WM_KEYDOWN));
    EXPECT_EQ(recordedKey().record.wParam, WPARAM('A'));
    EXPECT_EQ(recordedKey().record.lParam, LPARAM(0x001E0001));
    EXPECT_EQ(SendMessageW(m_window, WM_CHAR, 'a', 1), 77);
    EXPECT_EQ(recordedKey().firstWord, UINT(WM_CHAR));
    m_data.previousProc = nullptr;
}

namespace {

NPError acceptPost(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*)
{
    return NPERR_NO_ERROR;
}

// A page on its own window with the given parameters, on a manual clock;
// closing it is what the tests measure.
class PageClose : public ::testing::Test {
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
        if (m_window)
            DestroyWindow(m_window);
        vxClockSetReal();
    }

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
    }

    // Closes the page as the browser does; the milliseconds of the clock
    // that it took.
    DWORD close()
    {
        DWORD before = GetTickCount();
        destroyInstance(m_data);
        detachWindow(m_data);
        return GetTickCount() - before;
    }

    NPNetscapeFuncs m_browser {};
    PluginData m_data;
    HWND m_window = nullptr;
};

} // namespace

// The waits of a close, each bounded: for the pending result before the
// disconnect (5 s), for the result after it (5 s), for the thread (10 s).
constexpr DWORD kCloseBound = 5000 + 5000 + 10000;

TEST_F(PageClose, ASilentLocalServerKeepsTheCloseWithinItsWaits)
{
    RawPeer silent; // accepts through its backlog, never answers
    open("VimoxServer", "lib," + std::to_string(silent.port()), nullptr);
    ASSERT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 1);
    // Nothing answers: each wait runs to its end, and no further.
    EXPECT_EQ(close(), kCloseBound);
}

TEST_F(PageClose, AStalledWebServerKeepsTheCloseWithinItsWaits)
{
    LoopbackPeer stalled([](const std::vector<uint8_t>&, std::vector<uint8_t>&) { return false; });
    open("WebServerUrl", "127.0.0.1:" + std::to_string(stalled.port()), &m_browser);
    // The connect fails in the browser; the runtime takes the error.
    m_data.instance->comms->urlNotify(NPRES_NETWORK_ERR);
    SendMessageW(m_window, WM_TIMER, kCommsTimer, 0);
    ASSERT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 0);
    // The disconnect goes by direct socket and waits for the reply no
    // longer than its own bound.
    DWORD took = close();
    EXPECT_GE(took, kDisconnectMilliseconds);
    EXPECT_LE(took, kCloseBound);
}

TEST_F(PageClose, TheDisconnectOfAnHttpsPageReachesTheServerEncrypted)
{
    // The TLS peer answers in real time; the close waits for it as the
    // browser would.
    vxClockSetReal();
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    TlsPeer peer(folder ? folder : "/tmp", "127.0.0.1");
    setenv("VIMOX_CA_FILE", peer.authorityFile().c_str(), 1);
    open("WebServerUrl", "https://127.0.0.1:" + std::to_string(peer.port()), &m_browser);
    m_data.instance->comms->urlNotify(NPRES_NETWORK_ERR);
    SendMessageW(m_window, WM_TIMER, kCommsTimer, 0);
    ASSERT_EQ(TULB_CommsStillWaiting(m_data.instance->inst), 0);
    close();
    unsetenv("VIMOX_CA_FILE");
    peer.awaitDone();

    std::vector<uint8_t> raw = peer.rawStart();
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw[0], 0x16); // a TLS handshake record, not "POST"
    std::string request = peer.decrypted();
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-type: vimox/uurequest\r\n";
    ASSERT_EQ(request.rfind(head, 0), 0u) << request;
    size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    auto frame = base64Decode(std::string_view(request).substr(body + 4));
    ASSERT_TRUE(frame);
    ASSERT_GE(frame->size(), kRequestHeaderSize);
    EXPECT_EQ((*frame)[17], kMessageDisconnect); // message type, low byte
    EXPECT_EQ((*frame)[21], 1); // sent to a web server
}
