// The browser engine with a real plug-in library loaded by file name and a
// real HTTP server on loopback: call order, delivered bytes, failures.

#include "browser.h"
#include "live_window.h"

#include "testsupport/silent_peer.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vx::browser;

namespace {

// Runs the browser engine inside the test process against a plug-in that logs its calls, so a test
// can compare what the plug-in was told with what a loopback server saw. The fixture clears that
// log, opens a browser on the same library and embeds pages whose parameters make the plug-in
// issue requests. Tests then turn the browser's loop until the awaited event and check log, body
// or counters. Log lines stay until cleared, so clearing comes before embedding, and shutdown
// calls can be read only after the browser is gone. The last test stands apart and checks a wait
// calculation from a table.
constexpr uint32_t kWaitMilliseconds = 20000;

// The test plug-in's record of calls, read through its own exports.
class PluginLog {
public:
    PluginLog()
    {
        // The log lives inside the library, so this handle and the browser's own load must reach
        // the same loaded copy. Holding a reference here also keeps the log readable after a
        // browser has been destroyed.
        m_module = LoadLibraryW(u"vxtestplugin");
        if (m_module) {
            m_log = reinterpret_cast<const char* (*)()>(GetProcAddress(m_module, "vxTestPluginLog"));
            m_body = reinterpret_cast<const char* (*)()>(GetProcAddress(m_module, "vxTestPluginLastBody"));
            m_clear = reinterpret_cast<void (*)()>(GetProcAddress(m_module, "vxTestPluginClearLog"));
        }
    }
    ~PluginLog()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    // The accessors below call their pointers unchecked, so this must be true before any of them
    // is used; SetUp() asserts it, which keeps a test body from running otherwise.
    bool loaded() const { return m_log && m_body && m_clear; }
    std::string text() const { return m_log(); }
    // The export yields a C string, so the copy ends at the first zero byte; bodies compared
    // through this must be text.
    std::string lastBody() const { return m_body(); }
    void clear() { m_clear(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    HMODULE m_module = nullptr;
    const char* (*m_log)() = nullptr;
    const char* (*m_body)() = nullptr;
    void (*m_clear)() = nullptr;
};

// An HTTP server on a free loopback port, run on its own thread.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing until the accept loop runs, so wait for it: the
        // bound socket queues a connection at once, but only the loop answers
        // it, and the loop marks itself running before it starts. No route
        // is registered yet, so the probe reaches no test's handler.
        httplib::Client probe("127.0.0.1", m_port);
        probe.set_read_timeout(120, 0);
        // With no route registered the answer is an error status, which is enough: the result is
        // true once any HTTP response came back, and false only when the exchange itself failed.
        const httplib::Result answer = probe.Get("/ready");
        EXPECT_TRUE(answer) << "loopback server never answered";
        EXPECT_TRUE(m_server.is_running());
    }
    // Stopping makes listen_after_bind() return, so the join can finish. Without the join,
    // destroying a thread that is still joinable would terminate the process.
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A loopback port on which nothing listens.
int closedPort()
{
    const int port = testsupport::closedLoopbackPort();
    EXPECT_NE(port, 0) << "no loopback port could be had";
    return port;
}

// The log reader is a fixture member, so it outlives every browser a test body creates. That is
// why tests can let the browser go out of scope and then check NPP_Destroy and NP_Shutdown.
class BrowserHost : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_log.loaded());
        m_log.clear();
    }

    // Returns null after recording the failure. The check is an EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value; callers assert the result themselves
    // before using it.
    std::unique_ptr<Browser> open(BrowserOptions options = {})
    {
        std::string error;
        auto browser = Browser::open("vxtestplugin.so", std::move(options), error);
        EXPECT_TRUE(browser) << error;
        return browser;
    }

    // The fixed size is what appears as "NPP_SetWindow 320x200" in the log. The returned pointer
    // does not own the instance: the browser holds it in instances(), so it must not be used after
    // destroyInstance() or after the browser is gone.
    PageInstance* embed(Browser& browser, std::vector<PageParameter> parameters)
    {
        PageDescription page;
        page.parameters = std::move(parameters);
        page.width = 320;
        page.height = 200;
        std::string error;
        PageInstance* instance = browser.createInstance(std::move(page), error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // Searches the whole log since the last clear(), so a line left by an earlier page would
    // satisfy it at once. Tests wait for NPP_URLNotify because it follows the stream calls of its
    // request, which are then logged too.
    bool runUntilLogged(Browser& browser, const std::string& part)
    {
        return browser.runUntil([&] { return m_log.contains(part); }, kWaitMilliseconds);
    }

    PluginLog m_log;
};

TEST_F(BrowserHost, PostSendsTheBodyAndDeliversTheResponseInPiecesOnTheLoopThread)
{
    LoopbackServer server;
    std::string response;
    // The pattern repeats every 26 bytes and 5000 is no multiple of 26 (192 * 26 + 8), so two
    // pieces swapped or delivered from the wrong offset would change the collected body.
    for (int i = 0; i < 20000; ++i)
        response += static_cast<char>('A' + i % 26);
    std::string seenType;
    std::string seenBody;
    int requests = 0;
    server.server().Post("/cgi/script", [&](const httplib::Request& request, httplib::Response& answer) {
        ++requests;
        seenType = request.get_header_value("Content-Type");
        seenBody = request.body;
        // Mixed case and a charset are sent on purpose: the expected log has plain
        // "vimox/uuresponse", lower case and with the parameter cut off.
        answer.set_content(response, "Vimox/UUResponse; charset=us-ascii");
    });
    const std::string url = server.url("/cgi/script");
    {
        // The enclosing block ends the browser before the log is compared, which is what puts
        // NPP_Destroy and NP_Shutdown at its end.
        auto browser = open();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(embed(*browser, { { "postUrl", url }, { "postBody", "QUJDRA==" }, { "writeReady", "5000" } }));
        ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify"));
        EXPECT_EQ(browser->instances().front()->pendingRequests(), 0u);
    }
    EXPECT_EQ(requests, 1);
    // The page gives no postType, so this is the type a post carries by default.
    EXPECT_EQ(seenType, "vimox/uurequest");
    EXPECT_EQ(seenBody, "QUJDRA==");
    EXPECT_EQ(m_log.lastBody(), response);
    // Comparing the full text fixes the order as well as the calls: 20000 bytes at 5000 per write
    // give four writes at offsets 0, 5000, 10000 and 15000, then the stream is closed, and only
    // then comes the notification.
    EXPECT_EQ(m_log.text(),
        "NP_GetEntryPoints\n"
        "NP_Initialize 14 nojava\n"
        "NPP_New application/vimox-plugin mode=1 argc=3\n"
        "  postUrl="
            + url
            + "\n"
              "  postBody=QUJDRA==\n"
              "  writeReady=5000\n"
              "NPP_SetWindow 320x200 window\n"
              "posturlnotify=0\n"
              "NPP_NewStream vimox/uuresponse end=20000 url="
            + url
            + " seekable=0 notify=ok\n"
              "NPP_Write 0+5000\n"
              "NPP_Write 5000+5000\n"
              "NPP_Write 10000+5000\n"
              "NPP_Write 15000+5000\n"
              "NPP_DestroyStream 0 bytes=20000\n"
              "NPP_URLNotify 0 "
            + url
            + " notify=ok\n"
              "NPP_Destroy\n"
              "NP_Shutdown\n");
}

TEST_F(BrowserHost, TransportFailureGivesOnlyTheNotification)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/script";
    auto browser = open();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(embed(*browser, { { "postUrl", url } }));
    ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify"));
    const std::string log = m_log.text();
    // The request call itself succeeds with 0; the refused connection shows up later, as status 1
    // in the notification. Having both lines adjacent proves that nothing was delivered in
    // between.
    EXPECT_NE(log.find("posturlnotify=0\nNPP_URLNotify 1 " + url + " notify=ok\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("NPP_NewStream"), std::string::npos) << log;
}

TEST_F(BrowserHost, RequestsTheBrowserRefusesOrOnlyRecords)
{
    struct Case {
        std::vector<PageParameter> parameters;
        const char* pageUrl;
        const char* expected;
        size_t openRequests;
    };
    // Each row breaks one rule at a time. The ftp and offThread rows use about:blank, so their
    // refusal cannot come from the rule that stops an https page from requesting http. Only the
    // first row is accepted, and it is merely recorded in openRequests().
    const Case cases[] = {
        { { { "openUrl", "https://example.invalid/next" }, { "openTarget", "_top" } }, "about:blank", "geturl=0\n", 1 },
        { { { "openUrl", "file:///etc/passwd" }, { "openTarget", "_self" } }, "about:blank", "geturl=10\n", 0 },
        { { { "openUrl", "javascript:alert(1)" }, { "openTarget", "_self" } }, "about:blank", "geturl=10\n", 0 },
        { { { "postUrl", "ftp://127.0.0.1/x" } }, "about:blank", "posturlnotify=10\n", 0 },
        { { { "postUrl", "http://127.0.0.1:1/x" } }, "https://page.test/", "posturlnotify=10\n", 0 },
        { { { "getUrl", "http://127.0.0.1:1/x" } }, "https://page.test/", "geturlnotify=10\n", 0 },
        { { { "offThread", "http://127.0.0.1:1/x" } }, "about:blank", "offthread posturlnotify=2\n", 0 },
    };
    for (const auto& testCase : cases) {
        m_log.clear();
        BrowserOptions options;
        options.pageUrl = testCase.pageUrl;
        auto browser = open(options);
        ASSERT_TRUE(browser);
        PageInstance* instance = embed(*browser, testCase.parameters);
        ASSERT_TRUE(instance);
        // A zero-length run is enough, as no row waits for an answer from the network.
        browser->runFor(0);
        EXPECT_NE(m_log.text().find(testCase.expected), std::string::npos) << m_log.text();
        EXPECT_EQ(instance->openRequests().size(), testCase.openRequests) << testCase.expected;
        EXPECT_EQ(instance->pendingRequests(), 0u);
        EXPECT_EQ(m_log.text().find("NPP_NewStream"), std::string::npos) << m_log.text();
    }
}

TEST_F(BrowserHost, PageAddressQueryArrivesAsAStreamAndResumesAfterNotReady)
{
    // The relaunch path asks for the page's address through a script URL;
    // a plug-in that is not ready at first gets the bytes later.
    const std::string page = "https://pages.example.test/forms/start.html?form=orders&user=someone-with-a-long-name";
    BrowserOptions options;
    options.pageUrl = page;
    auto browser = open(options);
    ASSERT_TRUE(browser);
    // "stall" makes the plug-in report no room at first, logged as "NPP_WriteReady 0". The browser
    // has to keep the bytes and offer them again from offset 0.
    ASSERT_TRUE(embed(*browser, { { "getUrl", "javascript:parent.document.location;" }, { "writeReady", "stall" } }));
    ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify"));
    const std::string log = m_log.text();
    // The address is 85 bytes long, so it arrives as 0+64 and 64+21. It must stay longer than 64
    // bytes, or the unsigned subtraction below would wrap around.
    const std::string expected = "geturlnotify=0\n"
                                 "NPP_NewStream text/plain end="
        + std::to_string(page.size())
        + " url=javascript:parent.document.location; seekable=0 notify=ok\n"
          "NPP_WriteReady 0\n"
          "NPP_Write 0+64\n"
          "NPP_Write 64+"
        + std::to_string(page.size() - 64)
        + "\n"
          "NPP_DestroyStream 0 bytes="
        + std::to_string(page.size())
        + "\n"
          "NPP_URLNotify 0 javascript:parent.document.location; notify=ok\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(m_log.lastBody(), page);
}

TEST_F(BrowserHost, DestroyingAnInstanceBreaksItsOutstandingRequest)
{
    LoopbackServer server;
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool release = false;
    server.server().Post("/slow", [&](const httplib::Request&, httplib::Response& answer) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        // The wait gives up the mutex, so the test can see `arrived`. The time limit lets the
        // handler finish even when the test fails before setting `release`, as the server's
        // destructor joins its thread.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        answer.set_content("late", "vimox/uuresponse");
    });
    {
        auto browser = open();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(embed(*browser, { { "postUrl", server.url("/slow") } }));
        {
            std::unique_lock lock(mutex);
            // Ensures the request has reached the server, so the instance is destroyed with a
            // transfer truly under way and not one still waiting to start.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived; }));
        }
        // The log is read right afterwards without running the loop, so the notification with
        // status 2 must be delivered within this call, and before NPP_Destroy.
        browser->destroyInstance(browser->instances().front().get());
        const std::string log = m_log.text();
        EXPECT_NE(log.find("posturlnotify=0\nNPP_URLNotify 2 " + server.url("/slow") + " notify=ok\nNPP_Destroy\n"),
            std::string::npos)
            << log;
    }
    {
        std::lock_guard lock(mutex);
        // Set only after the browser's block has closed, so the browser had to shut down while the
        // server was still holding back its answer. Changing it under the mutex keeps the handler
        // from missing the wake-up between its check and its sleep.
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(m_log.text().find("NPP_NewStream"), std::string::npos);
}

TEST_F(BrowserHost, ALaterRequestToTheSameServerGoesOverTheConnectionLeftOpen)
{
    LoopbackServer server;
    std::mutex mutex;
    std::vector<int> clientPorts;
    server.server().Post("/script", [&](const httplib::Request& request, httplib::Response& answer) {
        {
            std::lock_guard lock(mutex);
            // The client's port identifies the connection: equal ports for both requests mean the
            // second one reused the first one's connection.
            clientPorts.push_back(request.remote_port);
        }
        answer.set_content("answer", "vimox/uuresponse");
    });
    auto browser = open();
    ASSERT_TRUE(browser);
    for (int page = 0; page < 2; ++page) {
        m_log.clear();
        ASSERT_TRUE(embed(*browser, { { "postUrl", server.url("/script") } }));
        // The status and the space after it are part of the match, so a failed request ends in a
        // timeout here and does not pass as a notification.
        ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify 0 "));
        EXPECT_EQ(m_log.lastBody(), "answer");
        // The answer is handed over before the worker comes back to wait:
        // the next page waits for that, or it would rightly get a second
        // worker.
        browser->httpWorkers().waitForIdle(1);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(clientPorts.size(), 2u);
    EXPECT_EQ(clientPorts[0], clientPorts[1]);
    EXPECT_EQ(browser->httpWorkers().threadCount(), 1u);
}

TEST_F(BrowserHost, EachTransferOfAWorkerCarriesOnlyItsOwnMethodHeadersAndBody)
{
    // One worker carries every page's request in turn; none may inherit the
    // method, content type or body of the request before it.
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> seen;
    auto note = [&](const httplib::Request& request, httplib::Response& answer) {
        {
            std::lock_guard lock(mutex);
            // A missing header reads as an empty string, so "type=" and "expect=" with nothing
            // after them mean that the header was not sent.
            seen.push_back(request.method + " " + request.path + " type=" + request.get_header_value("Content-Type")
                + " expect=" + request.get_header_value("Expect") + " body=" + request.body);
        }
        answer.set_content("ok", "text/plain");
    };
    server.server().Post("/a", note);
    server.server().Get("/b", note);
    server.server().Post("/c", note);
    auto browser = open();
    ASSERT_TRUE(browser);
    // The order matters: a get after each post would reveal a leftover type or body, and a post
    // after a get would reveal a leftover method. The two posts differ in type and body, so a
    // stale value cannot pass for the right one.
    const std::vector<PageParameter> pages[] = {
        { { "postUrl", server.url("/a") }, { "postType", "vimox/uurequest" }, { "postBody", "first" } },
        { { "getUrl", server.url("/b") } },
        { { "postUrl", server.url("/c") }, { "postType", "text/plain" }, { "postBody", "third" } },
        { { "getUrl", server.url("/b") } },
    };
    for (const auto& page : pages) {
        m_log.clear();
        ASSERT_TRUE(embed(*browser, page));
        ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify 0 "));
        browser->httpWorkers().waitForIdle(1);
    }
    std::lock_guard lock(mutex);
    const std::vector<std::string> expected = {
        "POST /a type=vimox/uurequest expect= body=first",
        "GET /b type= expect= body=",
        "POST /c type=text/plain expect= body=third",
        "GET /b type= expect= body=",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(browser->httpWorkers().threadCount(), 1u);
}

TEST_F(BrowserHost, RequestsInFlightTogetherEachHaveAWorker)
{
    // The post is answered only once the other request has arrived: with
    // transfers queued behind each other it would never be.
    LoopbackServer server;
    std::mutex mutex;
    std::condition_variable changed;
    bool getArrived = false;
    server.server().Post("/first", [&](const httplib::Request&, httplib::Response& answer) {
        std::unique_lock lock(mutex);
        // The predicate covers both orders of arrival: if the get came first, the flag is already
        // set and there is no wait. If it does not come within 20 seconds, the answer is "alone",
        // which the length check below tells from "met".
        const bool met = changed.wait_for(lock, std::chrono::seconds(20), [&] { return getArrived; });
        answer.set_content(met ? "met" : "alone", "vimox/uuresponse");
    });
    server.server().Get("/second", [&](const httplib::Request&, httplib::Response& answer) {
        {
            std::lock_guard lock(mutex);
            getArrived = true;
        }
        changed.notify_all();
        answer.set_content("second", "text/plain");
    });
    auto browser = open();
    ASSERT_TRUE(browser);
    PageInstance* instance
        = embed(*browser, { { "postUrl", server.url("/first") }, { "getUrl", server.url("/second") } });
    ASSERT_TRUE(instance);
    // Waits for the count and not for a log line, because two notifications are due and either may
    // come first.
    ASSERT_TRUE(browser->runUntil([&] { return instance->pendingRequests() == 0; }, kWaitMilliseconds));
    const std::string log = m_log.text();
    EXPECT_NE(log.find("NPP_URLNotify 0 " + server.url("/first")), std::string::npos) << log;
    EXPECT_NE(log.find("NPP_URLNotify 0 " + server.url("/second")), std::string::npos) << log;
    // The post's body: "met" (3 bytes), not "alone"; the get's is 6 bytes.
    EXPECT_NE(log.find("NPP_DestroyStream 0 bytes=3\n"), std::string::npos) << log;
    EXPECT_EQ(browser->httpWorkers().threadCount(), 2u);
}

TEST_F(BrowserHost, ErrorPagesArriveAsStreamsOfTheirOwnType)
{
    LoopbackServer server;
    server.server().Post("/script", [](const httplib::Request&, httplib::Response& answer) {
        // An error status is still a completed transfer: the page arrives as a 19-byte stream and
        // the notification says 0, unlike a refused connection, which gives 1 and no stream.
        answer.status = 500;
        answer.set_content("<html>broken</html>", "text/html");
    });
    auto browser = open();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(embed(*browser, { { "postUrl", server.url("/script") } }));
    ASSERT_TRUE(runUntilLogged(*browser, "NPP_URLNotify"));
    EXPECT_TRUE(m_log.contains("NPP_NewStream text/html end=19 ")) << m_log.text();
    EXPECT_TRUE(m_log.contains("NPP_DestroyStream 0 bytes=19\nNPP_URLNotify 0 ")) << m_log.text();
    EXPECT_EQ(m_log.lastBody(), "<html>broken</html>");
}

TEST_F(BrowserHost, LoadFailuresAreReported)
{
    std::string error;
    EXPECT_FALSE(Browser::open("no-such-plugin.so", {}, error));
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    // A library that is not a plug-in.
    EXPECT_FALSE(Browser::open("vxplatform.so", {}, error));
    EXPECT_NE(error.find("not a plug-in"), std::string::npos) << error;

    // An instance the plug-in refuses is never destroyed.
    auto browser = open();
    ASSERT_TRUE(browser);
    PageDescription page;
    page.parameters = { { "refuse", "new" } };
    // Called directly and not through embed(), which would record the expected refusal as a test
    // failure.
    EXPECT_FALSE(browser->createInstance(page, error));
    EXPECT_EQ(error, "NPP_New failed with 1");
    EXPECT_TRUE(browser->instances().empty());
    // Destroying the browser first gives it the chance to destroy whatever it still holds, so the
    // missing NPP_Destroy below means that the refused instance was not kept.
    browser.reset();
    EXPECT_FALSE(m_log.contains("NPP_Destroy")) << m_log.text();
    EXPECT_TRUE(m_log.contains("NP_Shutdown"));
}

} // namespace

// An idle live window lets the browser's loop sleep until it is due to be
// shown again, instead of waking it every few milliseconds: for the
// pixels' refresh 250 ms after they were last shown, and, while a caret
// shows, for its next blink. Queued display events are taken at once.
TEST(LiveWindowWait, TheLoopSleepsUntilTheWindowIsDueAgain)
{
    // The wait is the time to the nearer of two deadlines. Blinks fall on multiples of 530, not on
    // a time since the last showing: 10070 is 19 * 530, so at 10000 the wait is 70, not 250. At
    // exactly 10070 the next blink is 530 away and the refresh at 250 comes first. At 10300 the
    // refresh is 50 overdue, and the result is 0, not a wrapped unsigned difference.
    const struct {
        uint64_t now;
        uint64_t shownAt;
        bool caret;
        bool queued;
        uint32_t wait;
    } cases[] = {
        { 10000, 10000, false, false, 250 },
        { 10100, 10000, false, false, 150 },
        { 10300, 10000, false, false, 0 },
        { 10000, 10000, true, false, 70 }, // the caret blinks every 530 ms: at 10070
        { 10060, 10000, true, false, 10 },
        { 10070, 10070, true, false, 250 },
        { 10000, 10000, false, true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(liveWindowWait(c.now, c.shownAt, c.caret, 530, c.queued), c.wait);
    }
}
