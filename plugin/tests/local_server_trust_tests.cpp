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

// A row of one end of a connection: its local and remote sides, state,
// owner and inode (0 for a socket no program holds).
std::string connectionRow(const char* local, const char* remote, const char* state, const char* uid, const char* inode)
{
    return std::string("   1: ") + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " + uid
        + "        0 " + inode + " 1 0000000000000000 20 0 0 10 -1\n";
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
        { "another user's on ::ffff:0.0.0.0", heading + row("0100007F:1F90", "0A", "1000"),
            heading + row("0000000000000000FFFF000000000000:1F90", "0A", "65534"), false },
        { "an owner that is not a number", heading + row("0100007F:1F90", "0A", "1x00"), "", false },
        { "rows cut short or garbled", "   0: 0100007F:1F90 00000000:0000 0A\n   1: zz:1F90 0A 0 0 0 0 1000\n", "",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loopbackListenerOwnedBy(c.tcp, c.tcp6, 8080, 1000), c.owned);
    }
}

// The connection 127.0.0.1:40576 -> 127.0.0.1:8080 (0x9E80 -> 0x1F90),
// judged by the row of the server's end, whoever owns the listeners.
TEST(LocalServerTrust, TheServersEndOfTheConnectionTellsItsOwner)
{
    const std::string heading = kHeading;
    const std::string client = connectionRow("0100007F:9E80", "0100007F:1F90", "01", "1000", "500");
    const std::string ownListener = row("0100007F:1F90", "0A", "1000");
    const std::string othersListener = row("00000000:1F90", "0A", "65534");
    auto server = [](const char* state, const char* uid, const char* inode) {
        return connectionRow("0100007F:1F90", "0100007F:9E80", state, uid, inode);
    };
    struct Case {
        const char* name;
        std::string tcp;
        std::string tcp6;
        uid_t uid;
        bool owned;
    };
    const Case cases[] = {
        { "taken by this user's program", heading + ownListener + server("01", "1000", "4242") + client, "", 1000,
            true },
        { "taken by another user's program beside this user's listener",
            heading + ownListener + server("01", "65534", "4242") + client, "", 1000, false },
        { "in another user's listener's queue", heading + server("01", "65534", "0") + client, "", 1000, false },
        { "in this user's listener's queue", heading + ownListener + server("01", "1000", "0") + client, "", 1000,
            true },
        { "queued, shown as root's, this user's listener", heading + ownListener + server("01", "0", "0") + client, "",
            1000, true },
        { "queued, shown as root's, another user's listener too",
            heading + ownListener + server("01", "0", "0") + client,
            heading + row("0000000000000000FFFF000000000000:1F90", "0A", "65534"), 1000, false },
        { "taken by a dual-stack socket of this user", heading + client,
            heading
                + connectionRow("0000000000000000FFFF00000100007F:1F90", "0000000000000000FFFF00000100007F:9E80", "01",
                    "1000", "4242"),
            1000, true },
        { "closed by the server at once, shown as root's", heading + othersListener + server("05", "0", "0") + client,
            "", 0, false },
        { "the server's end is gone", heading + ownListener + client, "", 1000, false },
        { "only this end's own row, as a connection to itself",
            heading + connectionRow("0100007F:1F90", "0100007F:9E80", "01", "1000", "500"), "", 1000, false },
        { "an owner that is not a number", heading + server("01", "1x00", "4242") + client, "", 1000, false },
    };
    LoopbackConnection connection;
    connection.clientAddress = { 127, 0, 0, 1 };
    connection.clientPort = 0x9E80;
    connection.serverAddress = { 127, 0, 0, 1 };
    connection.serverPort = 0x1F90;
    connection.clientInode = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectionServedBy(c.tcp, c.tcp6, connection, c.uid), c.owned);
    }
}

namespace {

// A stream socket of `family` bound to the any address of that family
// (IPv4 mapped into IPv6 when mapped is set) at port, listening; -1 when
// it cannot be made.
int listenAt(int socket, uint16_t port, bool ipv6Only, bool mapped)
{
    if (socket < 0)
        return -1;
    int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    int on = ipv6Only ? 1 : 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
        ::close(socket);
        return -1;
    }
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    if (mapped)
        address.sin6_addr.s6_addr[10] = address.sin6_addr.s6_addr[11] = 0xFF;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 4) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

uint16_t portOf(int socket)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

int connectToLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The user "nobody" holds the port beside this user's IPv6-only listener
// on IPv6's any address, which takes no connection to 127.0.0.1: on
// ::ffff:0.0.0.0, on 127.0.0.1 with a listener it closes once it has the
// connection, and accepting and closing the connection at once. None of
// them passes for this user's server, before or after it takes the
// connection; this user's own listener does.
TEST(LocalServerTrust, AnotherUsersListenerBesideThisUsersDoesNotPassForIt)
{
    const int probe = testsupport::socketOwnedBy(testsupport::nobodyUid());
    if (probe < 0)
        GTEST_SKIP() << "this process cannot make another user's socket (it is not root)";
    ::close(probe);
    const uid_t nobody = testsupport::nobodyUid();

    // The system picks the port of this user's IPv6-only listener, which
    // leaves the same port free on IPv4 for anyone: a program running
    // beside the test may take it there first, and then another port is
    // picked.
    int own = -1;
    uint16_t port = 0;
    int mapped = -1;
    for (int attempt = 0; attempt < 50 && mapped < 0; ++attempt) {
        if (own >= 0)
            ::close(own);
        own = listenAt(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0), 0, true, false);
        ASSERT_GE(own, 0);
        port = portOf(own);
        mapped = listenAt(testsupport::socketOwnedBy(nobody, AF_INET6), port, false, true);
    }
    {
        SCOPED_TRACE("on ::ffff:0.0.0.0");
        const int others = mapped;
        ASSERT_GE(others, 0);
        const int fd = connectToLoopback(port);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(connectionIsOurs(fd));
        const int taken = testsupport::acceptOwnedBy(nobody, others);
        ASSERT_GE(taken, 0);
        EXPECT_FALSE(connectionIsOurs(fd));
        ::close(taken);
        ::close(fd);
        ::close(others);
    }
    for (const bool closeTheConnection : { false, true }) {
        SCOPED_TRACE(closeTheConnection ? "the connection closed at once" : "the listener closed once it is taken");
        int others = testsupport::socketOwnedBy(nobody);
        ASSERT_GE(others, 0);
        // The port's earlier connections may wait out their time.
        int reuse = 1;
        ::setsockopt(others, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in loopback {};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        loopback.sin_port = htons(port);
        ASSERT_EQ(::bind(others, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
        ASSERT_EQ(::listen(others, 1), 0);
        const int fd = connectToLoopback(port);
        ASSERT_GE(fd, 0);
        int taken = testsupport::acceptOwnedBy(nobody, others);
        ASSERT_GE(taken, 0);
        ::close(others);
        others = -1;
        if (closeTheConnection) {
            ::close(taken);
            taken = -1;
        }
        EXPECT_FALSE(connectionIsOurs(fd));
        if (taken >= 0)
            ::close(taken);
        ::close(fd);
    }
    ::close(own);

    // This user's server, before and after it takes the connection.
    const int mine = listenAt(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0), 0, false, false);
    ASSERT_GE(mine, 0);
    const int fd = connectToLoopback(portOf(mine));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(connectionIsOurs(fd));
    const int taken = ::accept(mine, nullptr, nullptr);
    EXPECT_TRUE(connectionIsOurs(fd));
    ::close(taken);
    ::close(fd);
    ::close(mine);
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
        { "file://fileserver/share/orders.html", false },
        { "file://[0:0:0:0:0:0:0:1]/home/ann/orders.html", true },
        { "file://" + (outside / "orders.html").string(), true },
        // Where the file operations hand a page over and where error pages
        // go, named however the address may name them.
        { "file://" + (files / "page.html").string(), false },
        { "file://LOCALHOST" + (files / "page.html").string(), false },
        { "file:" + (files / "page.html").string(), false },
        { "file://" + (files / "sub" / ".." / "page.html").string(), false },
        { "file://127.0.0.1" + (files / "page.html").string(), false },
        { "file://127.1.2.3" + (files / "page.html").string(), false },
        { "file://[::1]" + (files / "page.html").string(), false },
        { "file://127.0.0.1.example" + (files / "page.html").string(), false },
        // Other spellings of this computer, or of none, are never trusted.
        { "file://127.1" + (files / "page.html").string(), false },
        { "file://0.0.0.0" + (files / "page.html").string(), false },
        { "file://[::ffff:127.0.0.1]" + (files / "page.html").string(), false },
        { "file://[0:0:0:0:0:0:0:1]" + (files / "page.html").string(), false },
        { "file://localhost." + (files / "page.html").string(), false },
        { "file://2130706433" + (files / "page.html").string(), false },
        { "file://127.000.000.001/home/ann/orders.html", false },
        { "file://" + (outside / "into-files" / "page.html").string(), false },
        { "file://" + (data / "vimox_error_1.htm").string(), false },
        { "file://" + data.string() + "/%66iles/page.html", false },
        // The address is decoded, then its ".." parts taken: a page that
        // the address names outside is outside, one that it names inside
        // (the escaped address of a file whose name holds "%2F..") inside.
        { "file://" + (files / "a%2F..%2F..%2F..%2Forders.html").string(), true },
        { "file://" + (files / "a%2F..%2Fpage.html").string(), false },
        { "file://" + (files / "a%252F..%252F..%252F..%252Fpage.html").string(), false },
        { "file://" + (files / "a%3F%23b.html").string(), false },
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
    EXPECT_EQ(filePagePath("file:///f/a%252F..%3F%23b.html?q#h"), "/f/a%2F..?#b.html");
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

    // Another user's dual-stack listener on ::ffff:0.0.0.0 beside this
    // user's IPv6-only one on the same port, which takes no connection to
    // 127.0.0.1.
    const int own = listenAt(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0), 0, true, false);
    ASSERT_GE(own, 0);
    const int mapped
        = listenAt(testsupport::socketOwnedBy(testsupport::nobodyUid(), AF_INET6), portOf(own), false, true);
    ASSERT_GE(mapped, 0);
    LoopbackPeer besides(answer, mapped);
    EXPECT_FALSE(answerChecked(ownPage, besides.port()));
    EXPECT_EQ(besides.connections(), 1);
    ::close(own);
}
