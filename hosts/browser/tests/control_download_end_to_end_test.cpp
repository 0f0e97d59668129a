// Control download end to end: a form whose component library the plug-in
// lacks, announced and served by the application server peer, over plain
// http and behind a checked TLS front (control_download_fixture.h).

#include "control_download_fixture.h"
#include "testsupport/other_user_socket.h"
#include "testsupport/tls_test_server.h"
#include "vx/data_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <iostream>
#include <thread>

using namespace controldownload;

namespace {

TEST_F(ControlDownloadEndToEnd, BrokenAnnouncementsLeaveThePluginFolderUnchanged)
{
    struct Case {
        const char* name;
        std::string library; // the form's library
        ServedModule module;
        const char* shown; // a text shown after the question, if any
    };
    ServedModule beyond = wobrel();
    beyond.lengthField = static_cast<uint32_t>(m_library.size() + 1);
    ServedModule wrongVersion = wobrel();
    wrongVersion.version = "99.1";
    ServedModule notElf = wobrel();
    notElf.file = std::vector<uint8_t>(4096, 0x41);
    ServedModule slash = wobrel();
    slash.name = "x/wobrel";
    ServedModule dots = wobrel();
    dots.name = "..";
    const Case cases[] = {
        { "N beyond the data", "wobrel", beyond, "Failed to write downloaded file wobrel.dll - perhaps it is in use" },
        { "wrong version", "wobrel", wrongVersion, "Failed to write downloaded file wobrel.dll" },
        { "not a library", "wobrel", notElf, "Failed to write downloaded file wobrel.dll" },
        { "name with a slash", "x/wobrel", slash, nullptr },
        { "name of dots", "..", dots, nullptr },
    };
    // Listed by the user, so that each case meets the check it is about.
    trustDigest("wobrel", sha256Hex(m_library));
    const std::set<std::string> before = folderContent(m_folder);
    std::deque<appserver::ControlDownloadApplication> applications;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing(c.library));
        application.announce(c.module);
        // Settled once the last text is shown, or the form is open.
        PageInstance* page = run(application, [&](PageInstance* instance) {
            return c.shown ? vxMessageBoxLogCount() >= 2
                           : m_server.requests().size() >= 1 && instance->pendingRequests() == 0 && formOpen(instance);
        });
        ASSERT_TRUE(page);
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        if (c.shown) {
            // Error 6 is shown once, with the module's name (the form's
            // failure to load the library may follow).
            ASSERT_GE(shown.size(), 2u) << (shown.empty() ? std::string() : shown.back().text);
            EXPECT_EQ(shown[1].text.rfind(c.shown, 0), 0u) << shown[1].text;
            EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        } else {
            // Never offered: the name is not one the loader would take.
            EXPECT_TRUE(std::none_of(
                shown.begin(), shown.end(), [](const Shown& s) { return s.caption == "Download Confirmation"; }));
        }
        m_browser->destroyInstance(page);
    }
}

TEST_F(ControlDownloadEndToEnd, CancelGivesError9AndADisconnect)
{
    vxScriptMessageBoxAnswer(IDCANCEL);
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    application.announce(wobrel());
    ASSERT_TRUE(run(
        application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Download Confirmation");
    EXPECT_EQ(shown[0].flags & 0xF, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(shown[1].text, "Cannot open the form without new or updated control(s)");
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 3 }));
    EXPECT_FALSE(fs::exists(m_folder / "wobrel.so"));
}

TEST_F(ControlDownloadEndToEnd, ServerOfMajor3ShowsItsTextWithoutAChoice)
{
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    ServedModule old = wobrel();
    old.version = "3.1";
    application.announce(old);
    ASSERT_TRUE(run(
        application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
        "Error. Controls need downloading but they cannot be downloaded from a V3 server using a V4 client. "
        "Upgrade Server");
    EXPECT_EQ(shown[0].flags & 0xF, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[1].text, "Cannot open the form without new or updated control(s)");
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 3 }));
}

TEST_F(ControlDownloadEndToEnd, OverPlainHttpALibraryWhoseDigestIsNotListedIsRefusedAndThePageGoesOn)
{
    const std::string digest = sha256Hex(m_library);
    struct Case {
        const char* name;
        const char* listed; // the user's list for wobrel, if any
    };
    const Case cases[] = {
        { "no list", nullptr },
        { "other digests listed", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff, 1234" },
    };
    std::deque<appserver::ControlDownloadApplication> applications;
    const std::set<std::string> before = folderContent(m_folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listed)
            trustDigest("wobrel", c.listed);
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(application, [&](PageInstance* instance) {
            return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
        });
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        // Nothing written, the form open without its library, and the
        // user told why, once.
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        EXPECT_EQ(shown[1].text,
            "Failed to write downloaded file wobrel.dll - perhaps it is in use\r\rRefused: not a file page's local "
            "server or an https page's own; its SHA-256 "
                + digest + " is not in [TrustedControls] of platform.ini");
        m_browser->destroyInstance(page);
    }
}

// From a server the plug-in checked the library is installed without any
// list: behind an https front whose certificate the plug-in checks (its
// authority named by VIMOX_CA_FILE, for the browser's transfers too), for a
// page that same server gave over https, and from the local server on
// loopback of a page that is a file on this computer.
TEST_F(ControlDownloadEndToEnd, OverACheckedConnectionTheLibraryIsInstalled)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    testsupport::TestAuthority authority(data ? data : "/tmp", "127.0.0.1");
    ASSERT_TRUE(m_server.start()) << m_server.lastError();
    testsupport::TlsRelay front(authority, m_server.httpPort());
    setenv("VIMOX_CA_FILE", authority.file().c_str(), 1);
    struct Case {
        const char* name;
        std::string pageUrl;
        std::vector<PageParameter> server;
        int handshakes; // at the https front: the browser's and the plug-in's own
    };
    const Case cases[] = {
        { "https page of the server", "https://127.0.0.1:" + std::to_string(front.port()) + "/shop/page.html",
            { { "WebServerUrl", "https://127.0.0.1:" + std::to_string(front.port()) },
                { "WebServerScript", "/vimox/run" } },
            2 },
        { "local server of a file page", "file:///home/ann/orders.html",
            { { "VimoxServer", "lib," + std::to_string(m_server.loopbackPort()) } }, 0 },
    };
    std::deque<appserver::ControlDownloadApplication> applications;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_browser.reset();
        m_pageUrl = c.pageUrl;
        fs::remove(m_folder / "wobrel.so");
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        const int handshakesBefore = front.handshakes();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(
            application,
            [&](PageInstance* instance) {
                return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
            },
            c.server);
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        EXPECT_EQ(messageBoxes().size(), 1u) << messageBoxes().back().text;
        EXPECT_EQ(readFile(m_folder / "wobrel.so"), m_library);
        EXPECT_GE(front.handshakes() - handshakesBefore, c.handshakes);
        m_browser->destroyInstance(page);
        // The library stays loaded by this process: the next case fetches
        // it again only because its file is gone.
    }
    unsetenv("VIMOX_CA_FILE");
    m_browser.reset();
}

// A loopback port that another user's program holds (the user "nobody"),
// passing each connection on to the application server's local port, as
// such a program in front of a real server would. One connection at a
// time, as the plug-in makes them.
class OtherUsersFront {
public:
    explicit OtherUsersFront(uint16_t serverPort)
        : m_serverPort(serverPort)
        , m_listen(testsupport::socketOwnedBy(testsupport::nobodyUid()))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || ::listen(m_listen, 8) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~OtherUsersFront()
    {
        m_stopping = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    OtherUsersFront(const OtherUsersFront&) = delete;
    OtherUsersFront& operator=(const OtherUsersFront&) = delete;

    // 0 when this process cannot make another user's socket.
    uint16_t port() const { return m_port; }

private:
    void run()
    {
        for (;;) {
            // Accepted as the other user, as that user's program would: the
            // server's end of the connection is then that user's too.
            const int client = testsupport::acceptOwnedBy(testsupport::nobodyUid(), m_listen);
            if (client < 0 && errno == EINTR)
                continue;
            if (client < 0 || m_stopping) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_serverPort);
            if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                pass(client, server);
            if (server >= 0)
                ::close(server);
            ::close(client);
        }
    }

    // Passes bytes both ways until both sides have ended theirs.
    void pass(int client, int server)
    {
        pollfd ends[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
        int open = 2;
        while (open > 0 && !m_stopping) {
            // A bound on each look only so that the destructor is heard.
            if (::poll(ends, 2, 50) <= 0)
                continue;
            for (int side = 0; side < 2; ++side) {
                if (ends[side].fd < 0 || !(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char bytes[65536];
                const ssize_t got = ::recv(ends[side].fd, bytes, sizeof bytes, 0);
                const int other = side == 0 ? server : client;
                if (got <= 0) {
                    ::shutdown(other, SHUT_WR);
                    ends[side].fd = -1;
                    --open;
                    continue;
                }
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n = ::send(other, bytes + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    sent += n;
                }
            }
        }
    }

    uint16_t m_serverPort;
    int m_listen;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// The local server of a web page (or of a page whose address the browser
// does not tell) is whatever listens on the loopback port its parameters
// name, which any user of the computer can hold; a file page in the user's
// file folder is one a server wrote there and handed to the browser
// ($osoperation's dv_url opens it as "file://" and its path), and one in
// the data folder an error page a server sent; and the person's own file
// page may name a port that another user's program holds. Their local
// server's library needs the user's digest, as any other server's.
TEST_F(ControlDownloadEndToEnd, TheLocalServerOfAPageNotThePersonsOwnOrOfAnotherUserNeedsTheUsersDigest)
{
    ASSERT_TRUE(m_server.start()) << m_server.lastError();
    const OtherUsersFront front(m_server.loopbackPort());
    const std::string digest = sha256Hex(m_library);
    const std::set<std::string> before = folderContent(m_folder);
    std::deque<appserver::ControlDownloadApplication> applications;
    struct Case {
        std::string pageUrl;
        uint16_t port;
    };
    const Case cases[] = {
        { "http://127.0.0.1:1/page.html", m_server.loopbackPort() },
        { "about:blank", m_server.loopbackPort() },
        { "file://" + vx::userFilesFolder() + "/page.html", m_server.loopbackPort() },
        { std::string("file://") + vxDataFolder() + "/vimox_error_1.htm", m_server.loopbackPort() },
        { "file:///home/ann/orders.html", front.port() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageUrl + " port " + std::to_string(c.port));
        if (c.port == 0) {
            std::cout << "(no case of another user's port: this process cannot make another user's socket)\n";
            continue;
        }
        m_browser.reset();
        m_pageUrl = c.pageUrl;
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(application,
            [&](PageInstance* instance) {
                return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
            },
            { { "VimoxServer", "lib," + std::to_string(c.port) } });
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        EXPECT_NE(shown[1].text.find(digest), std::string::npos) << shown[1].text;
        m_browser->destroyInstance(page);
    }
    m_browser.reset();
}

// A page anyone on the way can rewrite (http), or an https page of another
// server, names an https server whose certificate is good for its own name:
// the library comes over the plug-in's checked connection, but the choice
// of server was not the user's, so without the user's digest it is refused
// after the one question, which names the server.
TEST_F(ControlDownloadEndToEnd, TheServerOfAnotherPageNeedsTheUsersDigestHoweverWellItsCertificateChecks)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    testsupport::TestAuthority authority(data ? data : "/tmp", "127.0.0.1");
    ASSERT_TRUE(m_server.start()) << m_server.lastError();
    testsupport::TlsRelay front(authority, m_server.httpPort());
    setenv("VIMOX_CA_FILE", authority.file().c_str(), 1);
    const std::string server = "https://127.0.0.1:" + std::to_string(front.port());
    const std::string other = "127.0.0.1:" + std::to_string(m_server.httpPort());
    const char* const pages[] = {
        "http page",
        "https page of another port",
        "https page whose address names the server as a user",
    };
    const std::string pageUrls[] = {
        "http://" + other + "/page.html",
        "https://" + other + "/page.html",
        server.substr(0, 8) + "127.0.0.1:" + std::to_string(front.port()) + "@" + other + "/page.html",
    };
    const std::string digest = sha256Hex(m_library);
    const std::set<std::string> before = folderContent(m_folder);
    std::deque<appserver::ControlDownloadApplication> applications;
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i]);
        m_browser.reset();
        m_pageUrl = pageUrls[i];
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        const int handshakesBefore = front.handshakes();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(application,
            [&](PageInstance* instance) {
                return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
            },
            { { "WebServerUrl", server }, { "WebServerScript", "/vimox/run" } });
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        // Fetched over the checked connection, and still refused.
        EXPECT_GE(front.handshakes() - handshakesBefore, 2);
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0].caption, "Download Confirmation");
        EXPECT_NE(shown[0].text.find("\r\rFrom the server 127.0.0.1\r\r"), std::string::npos) << shown[0].text;
        EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        EXPECT_NE(shown[1].text.find(digest), std::string::npos) << shown[1].text;
        m_browser->destroyInstance(page);
    }
    unsetenv("VIMOX_CA_FILE");
    m_browser.reset();
}

TEST_F(ControlDownloadEndToEnd, OverPlainHttpALibraryWhoseDigestTheUserListedIsFetchedWrittenAndLoaded)
{
    trustDigest("wobrel", "0000, " + sha256Hex(m_library));
    vxScriptMessageBoxAnswer(IDOK);
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    // tulbmain here is newer than the server's: nothing to fetch for it.
    application.announce({ "tulbmain", "7.9", 6, {}, {}, {} });
    application.announce(wobrel());
    PageInstance* page = run(application, [&](PageInstance* instance) {
        return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
    });
    ASSERT_TRUE(page);
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Download Confirmation");
    EXPECT_EQ(shown[0].text,
        "To use this page, you need to download the following new or updated controls:\r\rwobrel\r\r"
        "From the server 127.0.0.1\r\rPress OK to download the controls, or cancel to abort");

    // Type 17 with row 30 for wobrel, then nothing more.
    ASSERT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
    const auto download = m_server.requests()[1];
    ASSERT_TRUE(download.list);
    bool row30 = false;
    for (const auto& row : download.list->rows)
        row30 = row30
            || (row.size() >= 4 && row[0].integer == 30 && row[1].integer == 5 && row[2].integer == 1
                && row[3].text == "wobrel");
    EXPECT_TRUE(row30);

    // Written whole, no temporary file left, and loaded from there.
    EXPECT_EQ(readFile(m_folder / "wobrel.so"), m_library);
    EXPECT_EQ(folderContent(m_folder),
        (std::set<std::string> { "np_tulb.so", "tulbgui.so", "tulbmain.so", "vxplatform.so", "wobrel.so" }));
    HMODULE loaded = GetModuleHandleW(reinterpret_cast<LPCWSTR>(u"wobrel"));
    ASSERT_TRUE(loaded);
    WCHAR path[512] = {};
    GetModuleFileNameW(loaded, path, 512);
    EXPECT_EQ(narrow(path), (m_folder / "wobrel.so").string());
    // The held-back form is open, with its field.
    char tree[4096] = {};
    vxDumpWindowTree(page->window(), tree, sizeof tree);
    EXPECT_NE(std::string(tree).find("rect=(10,10)-(210,34)"), std::string::npos) << tree;
}

} // namespace
