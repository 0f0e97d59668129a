// The plug-in loaded by file name into the browser stand-in, talking to
// the application server peer over loopback HTTP and over the raw local
// server protocol.

#include "message_frame.h"

#include "appserver/app_server.h"
#include "browser.h"
#include "testsupport/process_mappings.h"
#include "vx/scripted_ui.h"
#include "vx/win_memory.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vx::browser;

namespace {

// Limit in milliseconds for each wait on a condition here. It bounds a failing test, and most
// callers assert on the outcome.
constexpr uint32_t kWaitMilliseconds = 20000;

// Without VX_BIN_DIR the path becomes "./np_tulb.so", relative to the working directory. A
// variable that is set but empty gives "/np_tulb.so" instead, since only a null pointer takes the
// fallback.
std::string pluginFile()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/np_tulb.so";
}

// Keeps ASCII as it is and turns each other WCHAR into '?', so the result serves searches for
// ASCII texts and not exact comparison. The text must be non-null and end in a zero.
std::string utf8Of(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Reads the log without clearing it. SetUp and the loop over broken answers clear it themselves,
// so that boxes shown earlier do not count.
std::vector<std::string> messageBoxTexts()
{
    std::vector<std::string> texts;
    for (UINT i = 0; i < vxMessageBoxLogCount(); ++i) {
        VxShownDialog entry {};
        // An entry that cannot be read is left out, so the result may be shorter than the log's
        // count.
        if (vxMessageBoxLogEntry(i, &entry))
            texts.push_back(utf8Of(entry.text));
    }
    return texts;
}

// Matches a part of a text, because a box may show more around the wanted words. An empty list
// contains nothing, not even the empty string.
bool containsText(const std::vector<std::string>& texts, const std::string& wanted)
{
    for (const std::string& text : texts) {
        if (text.find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

// The plug-in shows its progress window from a request until it hands the
// answer to the runtime: the window's going tells that the answer was
// taken.
bool progressShown(PageInstance* page)
{
    // The search covers direct children of the page's window, so the progress window of another
    // page does not count.
    return FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr) != nullptr;
}

// Gives each test its own server and browser. The server starts first because the page parameters
// carry its port numbers; a fatal failure in SetUp skips the test body but still runs TearDown,
// which therefore has to cope with a null m_browser.
class PluginEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        std::string error;
        m_browser = Browser::open(pluginFile(), BrowserOptions(), error);
        ASSERT_TRUE(m_browser) << error;
        // Cleared last, so that anything logged while the plug-in was being loaded is not taken
        // for a result of the test.
        vxScriptedUiLogClear();
    }

    void TearDown() override
    {
        // The browser goes before the server: closing a page can still send a disconnect, and that
        // needs a peer that is listening.
        m_browser.reset();
        m_server.stop();
        vxScriptClearAnswers(0);
    }

    // Opens a page that connects over HTTP or over the raw local protocol. A failure is recorded
    // but not fatal here, so callers must check the result for null. The instance is closed
    // through the browser, by destroyInstance or when the browser itself goes.
    PageInstance* open(bool web)
    {
        PageDescription page;
        if (web) {
            page.parameters.push_back({ "WebServerUrl", "127.0.0.1:" + std::to_string(m_server.httpPort()) });
            page.parameters.push_back({ "WebServerScript", "/vimox/run" });
            page.parameters.push_back({ "VimoxServer", " appsrv " });
        } else {
            // The "lib," prefix selects the local server; with port 5912 the value would be
            // "lib,5912".
            page.parameters.push_back({ "VimoxServer", "lib," + std::to_string(m_server.loopbackPort()) });
        }
        page.parameters.push_back({ "VimoxLibrary", "shop" });
        // Written in lower case on purpose: the request is expected to carry the row as
        // "VimoxClass", so names must match regardless of case.
        page.parameters.push_back({ "vimoxclass", "wOrders" });
        // Splits at the first equals sign, so the row sent is named "x" and has the value "1=2".
        page.parameters.push_back({ "PARAM2", "x=1=2" });
        std::string error;
        PageInstance* instance = m_browser->createInstance(page, error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // The count is the total since the log was last cleared, not the number of new requests, and
    // disconnects count as well as connects.
    bool waitForRequests(size_t count)
    {
        return m_browser->runUntil([&] { return m_server.requests().size() >= count; }, kWaitMilliseconds);
    }

    appserver::AppServer m_server;
    std::unique_ptr<Browser> m_browser;
};

// The frame the plug-in must have sent for the payload that arrived.
std::vector<uint8_t> expectedFrame(const appserver::LoggedRequest& request, bool web, const std::string& serverText)
{
    // The server text follows the fixed header, so for "appsrv" the payload starts at
    // kRequestHeaderSize + 6.
    size_t headerSize = nptulb::kRequestHeaderSize + serverText.size();
    std::vector<uint8_t> payload;
    // The payload is copied from the request itself, so the comparison tests what stands before
    // it, not its content. A frame that is too short leaves it empty, and callers who need a
    // payload must check the size themselves.
    if (request.frameBytes.size() > headerSize)
        payload.assign(request.frameBytes.begin() + long(headerSize), request.frameBytes.end());
    std::vector<uint8_t> frame;
    nptulb::buildRequestFrame(frame, 1, web, serverText, payload.data(), payload.size(), nptulb::kErrorWebSend);
    return frame;
}

// The page parameter rows of a connect request (the header row of a
// request has the row kind 3, its name and value in columns 2 and 3).
std::vector<std::pair<std::string, std::string>> parameterRows(const appserver::LoggedRequest& request)
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (!request.list)
        return rows;
    for (const appserver::ListRow& row : request.list->rows) {
        // Rows of another kind, and rows too short to hold a name and a value, are passed over. A
        // disconnect can therefore yield an empty result.
        if (row.size() < 3 || row[0].integer != 3)
            continue;
        // The "#" keeps a number apart from text: an integer cell 5 reads "#5" and does not equal
        // a text cell "5".
        std::string value
            = row[2].kind == appserver::ListCell::Kind::Integer ? "#" + std::to_string(row[2].integer) : row[2].text;
        rows.emplace_back(row[1].text, value);
    }
    return rows;
}

} // namespace

TEST_F(PluginEndToEnd, ConnectOverHttpSendsTheFrameAndTheAnswerIsTakenWithoutError)
{
    PageInstance* page = open(true);
    ASSERT_TRUE(page);
    // Must hold before the wait further down, which would otherwise succeed at once because the
    // window had never been there.
    EXPECT_TRUE(progressShown(page));
    ASSERT_TRUE(waitForRequests(1));
    appserver::LoggedRequest connect = m_server.requests()[0];
    EXPECT_TRUE(connect.accepted) << connect.rejection;
    EXPECT_EQ(connect.path, "/vimox/run");
    EXPECT_EQ(connect.frameBytes, expectedFrame(connect, true, "appsrv"));
    // 6 is the length of "appsrv". This demands a payload that is not empty, which the frame
    // comparison alone would not notice.
    EXPECT_GT(connect.frameBytes.size(), nptulb::kRequestHeaderSize + 6);
    EXPECT_EQ(connect.frame.messageType, 1);
    ASSERT_TRUE(connect.list.has_value()) << connect.listError;
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // The order is the plug-in's, not the page's. The spaces around the server name survive in the
    // row, although the frame header carries it trimmed.
    EXPECT_EQ(parameterRows(connect),
        (Rows { { "VimoxPlatform", "WINDOWSU" }, { "WebServerUrl", "127.0.0.1:" + std::to_string(m_server.httpPort()) },
            { "WebServerScript", "/vimox/run" }, { "VimoxLibrary", "shop" }, { "VimoxClass", "wOrders" },
            { "VimoxServer", " appsrv " }, { "x", "1=2" } }));

    // The default answer (type 2, empty list) is handed to the runtime on
    // the user-interface thread without an error and without a further
    // request.
    // FIXME: check what the answer changes (its session ids come back in the
    // header row of the next request) once responses are interpreted.
    ASSERT_TRUE(m_browser->runUntil([&] { return !progressShown(page); }, kWaitMilliseconds));
    std::vector<std::string> shown = messageBoxTexts();
    // The streamed part is evaluated only on failure, when there is a first element to show.
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(PluginEndToEnd, ConnectOverTheLocalServerSendsTheSameFrameWithoutTheWebFlag)
{
    ASSERT_TRUE(open(false));
    ASSERT_TRUE(waitForRequests(1));
    appserver::LoggedRequest connect = m_server.requests()[0];
    EXPECT_EQ(connect.transport, appserver::Transport::Loopback);
    // The frame carries the whole parameter value, prefix and port included.
    std::string text = "lib," + std::to_string(m_server.loopbackPort());
    EXPECT_EQ(connect.frameBytes, expectedFrame(connect, false, text));
}

TEST_F(PluginEndToEnd, BrokenAnswersReachTheUserWithTheirNumberedTexts)
{
    struct Case {
        appserver::FaultMode fault;
        bool web;
        const char* text;
    };
    const Case cases[] = {
        { appserver::FaultMode::TooShort, true, "Response too short" },
        { appserver::FaultMode::InconsistentLength, true, "Response has inconsistent length" },
        { appserver::FaultMode::WrongMagic, false, "Cannot recognise response" },
        { appserver::FaultMode::WrongVersion, false, "Response message has incorrect version number" },
        { appserver::FaultMode::CloseWithoutAnswer, false, "Error receiving from local server" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vxScriptedUiLogClear();
        m_server.clearRequests();
        // Queued before the page opens, because opening it already sends the connect that is to
        // receive this answer.
        ASSERT_TRUE(m_server.queue(appserver::ScriptedResponse::faulty(c.fault)));
        PageInstance* instance = open(c.web);
        ASSERT_TRUE(instance);
        // The result is not checked here: after a time-out the log is empty and the expectation
        // below reports "no message box".
        m_browser->runUntil([] { return vxMessageBoxLogCount() > 0; }, kWaitMilliseconds);
        std::vector<std::string> shown = messageBoxTexts();
        EXPECT_TRUE(containsText(shown, c.text)) << (shown.empty() ? std::string("no message box") : shown[0]);
        // Closed before the next case, so that its requests and boxes do not mix with those of the
        // following page.
        m_browser->destroyInstance(instance);
    }
}

TEST(PluginEntries, TablesAndNullArguments)
{
    HMODULE module = LoadLibraryW(u"np_tulb");
    ASSERT_TRUE(module);
    auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(GetProcAddress(module, "NP_GetEntryPoints"));
    auto initialize = reinterpret_cast<NP_InitializeFunc>(GetProcAddress(module, "NP_Initialize"));
    auto shutdown = reinterpret_cast<NP_ShutdownFunc>(GetProcAddress(module, "NP_Shutdown"));
    auto inMessageBox = reinterpret_cast<int (*)(int)>(GetProcAddress(module, "gSetInMessageBox"));
    ASSERT_TRUE(getEntryPoints && initialize && shutdown && inMessageBox);

    EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPPluginFuncs funcs {};
    // The caller states the size of its table before handing it over.
    funcs.size = sizeof funcs;
    ASSERT_EQ(getEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.version, 12);
    EXPECT_EQ(funcs.event, nullptr);
    // Still null at this point and filled in by NP_Initialize, as checked below. The plug-in
    // writes to this same table later, so it must stay alive until then.
    EXPECT_EQ(funcs.urlnotify, nullptr);
    ASSERT_TRUE(funcs.newp && funcs.destroy && funcs.setwindow && funcs.writeready && funcs.setvalue);

    EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPNetscapeFuncs browser = Browser::browserFuncs();
    NPNetscapeFuncs newer = browser;
    // The high byte is the major version, so 0x0100 is 1.0, a major version above the one the
    // plug-in accepts. The change is made on a copy to keep the valid table for the next call.
    newer.version = 0x0100;
    EXPECT_EQ(initialize(&newer), NPERR_INCOMPATIBLE_VERSION_ERROR);
    ASSERT_EQ(initialize(&browser), NPERR_NO_ERROR);
    EXPECT_NE(funcs.urlnotify, nullptr);

    EXPECT_EQ(funcs.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(funcs.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(funcs.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(funcs.setvalue(nullptr, NPNVjavascriptEnabledBool, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    // This entry returns a byte count and has no error code, so even a null instance gets the
    // large count.
    EXPECT_EQ(funcs.writeready(nullptr, nullptr), 0x0FFFFFFF);

    // An instance that never gets a window is freed whole.
    NPP_t npp {};
    // Writable arrays, because newp takes plain char pointers and string literals would not
    // convert.
    char name[] = "VimoxServer";
    char value[] = "5912";
    char* names[] = { name };
    char* values[] = { value };
    ASSERT_EQ(funcs.newp(nullptr, &npp, NP_EMBED, 1, names, values, nullptr), NPERR_NO_ERROR);
    EXPECT_NE(npp.pdata, nullptr);
    EXPECT_EQ(funcs.setwindow(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);

    EXPECT_EQ(inMessageBox(1), 1);
    // Set back to 0 so that the module is not left believing a message box is open.
    EXPECT_EQ(inMessageBox(0), 0);
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
    FreeLibrary(module);
}

// The pages of freed large pictures, kept for the next one, are let go
// when the last user of the plug-in shuts it down, and not before.
TEST(PluginEntries, LastShutdownLetsGoThePagesKeptForPictures)
{
    HMODULE module = LoadLibraryW(u"np_tulb");
    ASSERT_TRUE(module);
    auto initialize = reinterpret_cast<NP_InitializeFunc>(GetProcAddress(module, "NP_Initialize"));
    auto shutdown = reinterpret_cast<NP_ShutdownFunc>(GetProcAddress(module, "NP_Shutdown"));
    ASSERT_TRUE(initialize && shutdown);
    NPNetscapeFuncs browser = Browser::browserFuncs();
    ASSERT_EQ(initialize(&browser), NPERR_NO_ERROR);
    // Initialized a second time to stand for two users, so the first shutdown below must not be
    // the last.
    ASSERT_EQ(initialize(&browser), NPERR_NO_ERROR);

    const size_t bytes = size_t { 3 } * 1024 * 1024;
    HGLOBAL picture = vxGlobalAllocMapping(GMEM_MOVEABLE, bytes);
    ASSERT_NE(picture, nullptr);
    // Kept as a bare address to ask about its mapping later; the test does not read through it
    // once the picture is freed.
    const void* data = GlobalLock(picture);
    GlobalUnlock(picture);
    GlobalFree(picture);

    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
    EXPECT_TRUE(testsupport::anyByteMapped(data, bytes));
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
    EXPECT_FALSE(testsupport::anyByteMapped(data, bytes));
    FreeLibrary(module);
}

TEST_F(PluginEndToEnd, UnicodeSwitchAndSilentWindowInstanceComeFirst)
{
    PageDescription page;
    page.parameters = { { "VimoxServer", "lib," + std::to_string(m_server.loopbackPort()) }, { "wndinst", "w7" },
        { "SILENT", "1" }, { "vodiredirideredude", "yes" }, { "Param1", "" }, { "Param9", "last=9" },
        { "Param3", "bare" }, { "Other", "ignored" } };
    std::string error;
    ASSERT_TRUE(m_browser->createInstance(page, error)) << error;
    ASSERT_TRUE(waitForRequests(1));
    // The runtime takes the Unicode switch from the first row of the list
    // and does not pass that row on; wndinst must have come right after it.
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Numbered parameters come in the order of their numbers, so Param3 precedes Param9 although
    // the page gave them the other way round. "bare" has no equals sign and gets an empty value,
    // the empty Param1 yields no row, and absent standard parameters are sent empty.
    EXPECT_EQ(parameterRows(m_server.requests()[0]),
        (Rows { { "wndinst", "w7" }, { "VimoxPlatform", "WINDOWSU" }, { "WebServerUrl", "" }, { "WebServerScript", "" },
            { "VimoxLibrary", "" }, { "VimoxClass", "" },
            { "VimoxServer", "lib," + std::to_string(m_server.loopbackPort()) }, { "bare", "" }, { "last", "9" } }));
}

// The list a connect is built from outlives the page that built it: a
// later page, opened after the last one closed, connects with its own
// parameters, and a page like the first with the first one's again.
TEST_F(PluginEndToEnd, EachPageConnectsWithItsOwnParametersAfterTheLastOneClosed)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const std::string server = "lib," + std::to_string(m_server.loopbackPort());
    auto connectRows = [&](const std::vector<PageParameter>& parameters) {
        PageDescription page;
        page.parameters = parameters;
        std::string error;
        PageInstance* instance = m_browser->createInstance(page, error);
        EXPECT_TRUE(instance) << error;
        Rows rows;
        // Waiting for one request works only because the log is empty on entry; the end of each
        // call clears it, disconnect included.
        if (instance && waitForRequests(1)) {
            rows = parameterRows(m_server.requests()[0]);
            EXPECT_TRUE(m_browser->runUntil([&] { return !progressShown(instance); }, kWaitMilliseconds));
        }
        if (instance)
            m_browser->destroyInstance(instance);
        m_server.clearRequests();
        return rows;
    };
    const std::vector<PageParameter> first
        = { { "VimoxServer", server }, { "VimoxClass", "wOrders" }, { "Param2", "x=1=2" } };
    const Rows firstRows { { "VimoxPlatform", "WINDOWSU" }, { "WebServerUrl", "" }, { "WebServerScript", "" },
        { "VimoxLibrary", "" }, { "VimoxClass", "wOrders" }, { "VimoxServer", server }, { "x", "1=2" } };
    EXPECT_EQ(connectRows(first), firstRows);
    // Without a Param2 there must be no "x" row, which would show that the first page's list had
    // been used again.
    EXPECT_EQ(connectRows({ { "VimoxServer", server }, { "VimoxClass", "wOther" }, { "VimoxLibrary", "shop" } }),
        (Rows { { "VimoxPlatform", "WINDOWSU" }, { "WebServerUrl", "" }, { "WebServerScript", "" },
            { "VimoxLibrary", "shop" }, { "VimoxClass", "wOther" }, { "VimoxServer", server } }));
    // Here a leftover would show as the library "shop" or the class "wOther".
    EXPECT_EQ(connectRows(first), firstRows);
}

TEST_F(PluginEndToEnd, LengthPrefixInPiecesIsReadWhole)
{
    appserver::ScriptedResponse answer = appserver::ScriptedResponse::rows(2, {});
    // Splits the length prefix after 2 bytes, with a pause between the pieces, so a reader that
    // took one short read for the whole prefix would get a wrong length.
    answer.lengthPrefixSplit = 2;
    answer.splitPause = std::chrono::milliseconds(50);
    ASSERT_TRUE(m_server.queue(answer));
    PageInstance* page = open(false);
    ASSERT_TRUE(page);
    EXPECT_TRUE(progressShown(page));
    ASSERT_TRUE(waitForRequests(1));
    ASSERT_TRUE(m_browser->runUntil([&] { return !progressShown(page); }, kWaitMilliseconds));
    std::vector<std::string> shown = messageBoxTexts();
    EXPECT_TRUE(shown.empty()) << shown[0];
}

namespace {

constexpr UINT kProbeMessage = WM_USER + 77;

LRESULT CALLBACK probeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // DefWindowProcW would return 0 for this message, so 4321 proves that the call reached this
    // procedure.
    if (message == kProbeMessage)
        return 4321;
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND probeWindow()
{
    // Registered once per process, since registering the same class name again would fail. Later
    // calls reuse the atom.
    static ATOM atom = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = probeWindowProc;
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"PluginProbeWindow");
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"PluginProbeWindow"), nullptr, WS_POPUP, 0, 0, 200, 100,
        nullptr, nullptr, nullptr, nullptr);
}

} // namespace

TEST_F(PluginEndToEnd, WindowsAreSubclassedAndGivenBackWhole)
{
    PageInstance* instance = open(true);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(waitForRequests(1));
    m_browser->runFor(100);

    // A second window: the instance moves there and connects again.
    HWND first = probeWindow();
    HWND second = probeWindow();
    ASSERT_TRUE(first && second);
    NPWindow window {};
    window.window = first;
    window.width = 200;
    window.height = 100;
    window.type = NPWindowTypeWindow;
    ASSERT_EQ(m_browser->pluginFuncs().setwindow(instance->npp(), &window), NPERR_NO_ERROR);
    EXPECT_NE(GetPropW(first, reinterpret_cast<LPCWSTR>(u"instance->pdata")), nullptr);
    EXPECT_EQ(SendMessageW(first, kProbeMessage, 0, 0), 4321);
    // The window class has no background brush, so the default handling would return 0; the 1
    // comes from the plug-in's own procedure.
    EXPECT_EQ(SendMessageW(first, WM_ERASEBKGND, 0, 0), 1);
    ASSERT_TRUE(waitForRequests(2));
    // The new runtime instance connects with the same page parameters (the
    // old one's disconnect may come between).
    auto connects = [this] {
        std::vector<std::vector<std::pair<std::string, std::string>>> found;
        for (const appserver::LoggedRequest& request : m_server.requests()) {
            // A disconnect has no parameter rows and is skipped, which is why the test waits for
            // two connects and not just for two requests.
            if (auto rows = parameterRows(request); !rows.empty())
                found.push_back(std::move(rows));
        }
        return found;
    };
    ASSERT_TRUE(m_browser->runUntil([&] { return connects().size() >= 2; }, kWaitMilliseconds));
    EXPECT_EQ(connects()[1], connects()[0]);
    m_browser->runFor(100);

    window.window = second;
    ASSERT_EQ(m_browser->pluginFuncs().setwindow(instance->npp(), &window), NPERR_NO_ERROR);
    // Moving away must leave nothing behind on the first window: no property, its own procedure
    // back in place, and no timer. KillTimer returns false when timer 110 no longer exists.
    EXPECT_EQ(GetPropW(first, reinterpret_cast<LPCWSTR>(u"instance->pdata")), nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(first, GWLP_WNDPROC)), &probeWindowProc);
    EXPECT_FALSE(KillTimer(first, 110));
    ASSERT_TRUE(waitForRequests(3));
    m_browser->runFor(100);

    m_browser->destroyInstance(instance);
    EXPECT_EQ(GetPropW(second, reinterpret_cast<LPCWSTR>(u"instance->pdata")), nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(second, GWLP_WNDPROC)), &probeWindowProc);
    EXPECT_FALSE(KillTimer(second, 110));
    // The test owns both windows and destroys them last, because the checks above need them alive.
    DestroyWindow(first);
    DestroyWindow(second);
}
