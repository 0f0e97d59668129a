// Whether a page's local server is trusted for its code: the person's own
// file page, and a listening socket of this user on the port. The socket
// tables are read as the system writes them, and the exchange is run over
// real loopback sockets, one of them another user's.

#include "comms.h"
#include "local_server_trust.h"
#include "loopback_peer.h"
#include "message_frame.h"

#include "testsupport/other_user_socket.h"
#include "testsupport/silent_peer.h"

#include "vx/data_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace nptulb;

namespace {

namespace fs = std::filesystem;

std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A row of /proc/net/tcp or tcp6 as the system writes it.
std::string row(const char* local, const char* state, const char* uid)
{
    return std::string("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " + uid
        + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

constexpr const char kHeading[] = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                  "timeout inode\n";

// A reply of type 2 once the whole request is in.
bool answer(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply)
{
    if (request.size() < 4 || request.size() < readFrameLength(request.data()))
        return false;
    reply = { 0, 0, 0, 18, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B', 0, 1, 0, 2 };
    return true;
}

// One exchange with the local server at `port` for a page at `pageUrl`:
// whether its answer counts as checked.
bool answerChecked(const std::string& pageUrl, uint16_t port)
{
    static const uint8_t payload[] = { 1 };
    Comms comms(nullptr, nullptr, nullptr);
    comms.setPageUrl(pageUrl);
    SendRequest request;
    request.serverText = "lib," + std::to_string(port);
    request.type = 5;
    request.payload = payload;
    request.length = sizeof payload;
    EXPECT_TRUE(comms.send(request));
    comms.awaitResultReady();
    EXPECT_TRUE(comms.takeResult());
    EXPECT_EQ(comms.result().type, 2) << comms.errorCode();
    const bool checked = comms.result().checked;
    comms.stop();
    return checked;
}

} // namespace

// Port 0x1F90 (8080) on the addresses a connection to 127.0.0.1 reaches,
// and beside them rows that do not count.
TEST(LocalServerTrust, TheListenersOwnerIsReadFromTheSocketTables)
{
    const std::string heading = kHeading;
    struct Case {
        const char* name;
        std::string tcp;
        std::string tcp6;
        bool owned; // by user 1000
    };
    const Case cases[] = {
        { "own on 127.0.0.1", heading + row("0100007F:1F90", "0A", "1000"), "", true },
        { "own on the any address", heading + row("00000000:1F90", "0A", "1000"), "", true },
        { "another user's on 127.0.0.1", heading + row("0100007F:1F90", "0A", "65534"), "", false },
        { "nobody listens", heading + row("0100007F:1F91", "0A", "1000"), "", false },
        { "only a connection on the port", heading + row("0100007F:1F90", "01", "1000"), "", false },
        { "another user's on another address does not take it",
            heading + row("0501A8C0:1F90", "0A", "65534") + row("0100007F:1F90", "0A", "1000"), "", true },
        { "own on 127.0.0.1, another user's on the any address",
            heading + row("0100007F:1F90", "0A", "1000") + row("00000000:1F90", "0A", "65534"), "", false },
        { "another user's on IPv6's any address", heading + row("0100007F:1F90", "0A", "1000"),
            heading + row("00000000000000000000000000000000:1F90", "0A", "65534"), false },
        { "own on ::ffff:127.0.0.1", "", heading + row("0000000000000000FFFF00000100007F:1F90", "0A", "1000"), true },
        { "another user's on ::1 does not take it", heading + row("0100007F:1F90", "0A", "1000"),
            heading + row("00000000000000000000000001000000:1F90", "0A", "65534"), true },
        { "an owner that is not a number", heading + row("0100007F:1F90", "0A", "1x00"), "", false },
        { "rows cut short or garbled", "   0: 0100007F:1F90 00000000:0000 0A\n   1: zz:1F90 0A 0 0 0 0 1000\n", "",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loopbackListenerOwnedBy(c.tcp, c.tcp6, 8080, 1000), c.owned);
    }
}

// The tables of this system, with listeners made here: this user's on IPv4
// and on IPv6's any address, and one of the user "nobody".
TEST(LocalServerTrust, TheListenersOfThisSystemAreTold)
{
    testsupport::SilentPeer own;
    ASSERT_TRUE(own.listening());
    EXPECT_TRUE(loopbackListenerIsOurs(own.port()));
    const std::string tcp = fileText("/proc/net/tcp");
    const std::string tcp6 = fileText("/proc/net/tcp6");
    EXPECT_TRUE(loopbackListenerOwnedBy(tcp, tcp6, own.port(), geteuid()));
    EXPECT_FALSE(loopbackListenerOwnedBy(tcp, tcp6, own.port(), geteuid() + 1));
    EXPECT_FALSE(loopbackListenerIsOurs(testsupport::closedLoopbackPort()));

    const int six = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(six, 0);
    sockaddr_in6 any {};
    any.sin6_family = AF_INET6;
    socklen_t length = sizeof any;
    if (::bind(six, reinterpret_cast<sockaddr*>(&any), length) == 0 && ::listen(six, 1) == 0
        && ::getsockname(six, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
        EXPECT_TRUE(loopbackListenerIsOurs(ntohs(any.sin6_port)));
    }
    ::close(six);

    const int others = testsupport::socketOwnedBy(testsupport::nobodyUid());
    if (others < 0)
        GTEST_SKIP() << "this process cannot make another user's socket";
    sockaddr_in loopback {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof loopback;
    ASSERT_EQ(::bind(others, reinterpret_cast<sockaddr*>(&loopback), length), 0);
    ASSERT_EQ(::listen(others, 1), 0);
    ASSERT_EQ(::getsockname(others, reinterpret_cast<sockaddr*>(&loopback), &length), 0);
    EXPECT_FALSE(loopbackListenerIsOurs(ntohs(loopback.sin_port)));
    EXPECT_TRUE(loopbackListenerOwnedBy(
        fileText("/proc/net/tcp"), fileText("/proc/net/tcp6"), ntohs(loopback.sin_port), testsupport::nobodyUid()));
    ::close(others);
}

TEST(LocalServerTrust, FilePagesOfThePersonAndOfServers)
{
    const fs::path files = vx::userFilesFolder();
    const fs::path data = vxDataFolder();
    // A folder of links outside the data folder, one leading into it.
    const fs::path outside = data.parent_path() / (data.filename().string() + "-links");
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directory_symlink(files, outside / "into-files");

    struct Case {
        std::string url;
        bool own;
    };
    const Case cases[] = {
        { "file:///home/ann/orders.html", true },
        { "FILE:///home/ann/orders.html", true },
        { "file://localhost/home/ann/orders.html?x#y", true },
        { "file://fileserver/share/orders.html", true },
        { "file://" + (outside / "orders.html").string(), true },
        // Where the file operations hand a page over and where error pages
        // go, named however the address may name them.
        { "file://" + (files / "page.html").string(), false },
        { "file://LOCALHOST" + (files / "page.html").string(), false },
        { "file:" + (files / "page.html").string(), false },
        { "file://" + (files / "sub" / ".." / "page.html").string(), false },
        { "file://" + (outside / "into-files" / "page.html").string(), false },
        { "file://" + (data / "vimox_error_1.htm").string(), false },
        { "file://" + data.string() + "/%66iles/page.html", false },
        { "file:///home/ann/orders%00.html", false },
        { "file:", false },
        { "http://127.0.0.1/page.html", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isPersonsOwnFilePage(c.url), c.own);
    }
    EXPECT_EQ(filePagePath("file:///home/ann/My%20Orders.html"), "/home/ann/My Orders.html");
    EXPECT_EQ(filePagePath("file:page.html"), "page.html");
    EXPECT_EQ(filePagePath("file://fileserver/share/x.html"), "");
    fs::remove_all(outside);
}

// The answer of the local server counts as checked only for the person's
// own file page and this user's listener.
TEST(LocalServerTrust, TheExchangeTrustsOnlyThisUsersServerOfThePersonsPage)
{
    const std::string ownPage = "file:///home/ann/orders.html";
    {
        LoopbackPeer own(answer);
        EXPECT_TRUE(answerChecked(ownPage, own.port()));
        EXPECT_FALSE(answerChecked("http://127.0.0.1:1/page.html", own.port()));
        EXPECT_FALSE(answerChecked("file://" + vx::userFilesFolder() + "/page.html", own.port()));
    }
    const int others = testsupport::socketOwnedBy(testsupport::nobodyUid());
    if (others < 0)
        GTEST_SKIP() << "this process cannot make another user's socket";
    LoopbackPeer another(answer, others);
    EXPECT_FALSE(answerChecked(ownPage, another.port()));
    EXPECT_EQ(another.connections(), 1);
}
