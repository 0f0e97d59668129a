// SockmuseStudio.so loaded by file name and driven through the command host,
// against servers and clients of the test's own on loopback sockets.
#include "command_host/command_host.h"
#include "command_host/sockmuse_component.h"
#include "loopback_number.h"
#include "sockmuse_block.h"
#include "sockmuse_commands.h"

#include "vx/clock.h"
#include "vx/fault.h"
#include "vx/scripted_ui.h"
#include "vx/win_error.h"
#include "vx/win_memory.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_resource.h"
#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cmdhost::CallOutcome;
using cmdhost::CallParameter;
using cmdhost::CommandHost;
using cmdhost::HostValue;

// Passes a literal as a parameter. Several commands also take the name of a field this way:
// OpenClient gets text("lp") and SetServerHandlers gets text("patt"), so a text parameter can be a
// name the command looks up rather than data.
CallParameter text(const std::string& value)
{
    return CallParameter::value(HostValue::ofText(value));
}

CallParameter number(double value)
{
    return CallParameter::value(HostValue::ofNumber(value));
}

// Passes a host field itself, which lets the command write its answer back. Tests rely on this to
// see an id change, as when DisposeSession on field("sess") leaves 0 in it, whereas
// number(numberField("sess")) hands over just the current value.
CallParameter field(const std::string& name)
{
    return CallParameter::field(name);
}

// Directory that holds SockmuseStudio.so and vxcmdhost, taken from VX_BIN_DIR. Without that
// variable the current directory is used, so the tests then have to be started from where the
// binaries lie.
std::string binDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir ? dir : ".";
}

// A listening loopback socket on a free port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;

    // Leaves the socket bound and listening, with its port in host byte order. Because the kernel
    // completes handshakes for a listening socket by itself, a test may open a client first and
    // call accept afterwards, or not at all.
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves sin_port at 0, which makes bind choose a free port. The
        // getsockname call below then overwrites the same structure with the real port, so it has
        // to come between bind and the read of sin_port.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The test process's own descriptor of the other end of an accepted
// loopback connection (the client socket the library opened), found by its
// address, so a test peer can see what the library has not read yet.
int clientEndOf(int accepted)
{
    // The peer address of the accepted socket is the local address of the client socket, so
    // matching the two ports identifies the other end. Both ports stay in network byte order,
    // hence no conversion before comparing them.
    sockaddr_in peer {};
    socklen_t length = sizeof peer;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length);
    // The library is loaded into this process and shares its descriptor table, so trying the
    // numbers 0 to 4095 can reach its socket. Numbers that are closed or are no sockets make
    // getsockname fail and are passed over.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local {};
        socklen_t size = sizeof local;
        if (fd != accepted && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0
            && local.sin_family == AF_INET && local.sin_port == peer.sin_port)
            return fd;
    }
    return -1;
}

// Sleeps on the platform's serial of socket waits until `ready` holds: the
// library's threads accept, take bytes and give up between two waits, so
// `ready` is looked at again after each wait begins or ends. The bound only
// turns a state that never comes into a failure.
template <typename Ready> bool untilSocketWaits(Ready ready)
{
    // The serial is read before `ready` is tested, in the first pass and in each later one. A wait
    // that begins or ends between the test and the sleep then already differs from `seen`, so the
    // change is not slept through.
    for (uint64_t seen = vxSocketWaitSerial();; seen = vxSocketWaitSerial()) {
        if (ready())
            return true;
        if (vxSocketAwaitWaitSerial(seen, 60000) == FALSE)
            return false;
    }
}

// Keeps the low byte of each wide character. That is enough for comparing the plain ASCII box
// texts expected here; a character above 0xFF would come out changed.
std::string wideToNarrow(const WCHAR* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}

// Fixture for tests that need the shared "SOCKMUSE" block. It creates the block before loading the
// library and drops it after unloading, since entries answer 7 when no block exists and the
// library still closes its sessions while it unloads. Commands are called by name, and their
// answers are read back from host fields.
class SockmuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sockmuse.create());
        ASSERT_NE(m_host.namedMemory("SOCKMUSE"), nullptr);
        loadSockmuse();
        // Starts each test with an empty dialog log, so that the counts and first entries it
        // checks come from its own commands.
        vxScriptedUiLogClear();
    }

    void TearDown() override
    {
        // Turns logging off in case the test left it on, which closes the log file while the
        // library is still loaded. A test that removes or reads SKMULog.txt later therefore does
        // not meet a file still held open from an earlier one.
        call("AboutSockmuse", { number(0) });
        // Unloading Sockmuse closes what is still open; the block goes last.
        m_host.unload();
        m_sockmuse.drop();
    }

    void loadSockmuse() { ASSERT_TRUE(m_host.load(binDir() + "/SockmuseStudio.so")) << m_host.error(); }

    CallOutcome call(const std::string& name, const std::vector<CallParameter>& parameters)
    {
        // Entry numbers count from 1, and 0 means the name is not in the table. A wrong name is
        // recorded as a failure but the call still goes out; entry 0 gives no status, so statusOf
        // then returns -1.
        const int entry = m_host.entryNumber(name);
        EXPECT_NE(entry, 0) << name;
        return m_host.call(entry, parameters);
    }

    // Returns the command's status number, or -1 when the entry set no status. No test expects -1
    // as an answer, so a call that never reached a command cannot pass for one that did.
    int statusOf(const std::string& name, const std::vector<CallParameter>& parameters)
    {
        const CallOutcome outcome = call(name, parameters);
        return outcome.status ? static_cast<int>(outcome.status->number) : -1;
    }

    double numberField(const std::string& name)
    {
        const HostValue* value = m_host.field(name);
        // A missing field reads as -99999, a value no test expects, so the comparison fails with a
        // visible number instead of going through a null pointer.
        return value ? value->asNumber() : -99999;
    }

    std::string textField(const std::string& name)
    {
        const HostValue* value = m_host.field(name);
        return value ? value->asText() : "<none>";
    }

    // A new session in field "sess".
    void newSession()
    {
        // The field must exist before the call, because the command writes the new id into it. The
        // starting 0 also serves the check below.
        m_host.setField("sess", HostValue::ofNumber(0));
        ASSERT_EQ(statusOf("TCP.NewSession", { field("sess"), text("") }), 0);
        // Status 0 is not enough to prove a session: with every slot in use NewSession also
        // answers 0 and leaves the field alone. A changed id is the real sign. A failed ASSERT
        // leaves just this helper, and the calling test goes on.
        ASSERT_NE(numberField("sess"), 0);
    }

    // The handler list in field "handlers" (one handler, for "GET /a*") and
    // the four fields its columns name.
    void handlerFields()
    {
        HostValue list;
        list.kind = HostValue::Kind::List;
        list.list = std::make_shared<cmdhost::HostList>();
        // The column names are also names of host fields. SetServerHandlers gets them as text and
        // answers 3 if one has no field, which is why the loop below creates all four. The values
        // of a line stand in the same order as the columns.
        list.list->columns = { "patt", "call", "cid", "din" };
        list.list->lines.push_back({ HostValue::ofText("GET /a*"), HostValue::ofText("serveA"), HostValue::ofText(""),
            HostValue::ofText("") });
        m_host.setField("handlers", list);
        for (const char* name : { "patt", "call", "cid", "din" })
            m_host.setField(name, HostValue::ofText(""));
    }

    // Gives the handler list to the session in "sess".
    void setHandlers()
    {
        ASSERT_EQ(statusOf("TCP.SetServerHandlers",
                      { field("sess"), field("handlers"), text("patt"), text("call"), text("cid"), text("din") }),
            0);
    }

    // A new session in "sess" with the handler list, ready to open a server.
    void newServerSession()
    {
        // The order matters: the handlers are stored in the session, so it has to exist first, and
        // OpenServer answers 15 for a session that has none.
        newSession();
        handlerFields();
        setHandlers();
    }

    // The session reads whole requests before it notifies; with autoClose
    // it closes each connection once its answer is sent.
    void readWholeRequests(bool autoClose)
    {
        ASSERT_EQ(statusOf("TCP.SetServerModes", { field("sess"), number(1), number(autoClose ? 1 : 0) }), 0);
    }

    // A client connection in field "conn" to the listener's port.
    void openClient(uint16_t port)
    {
        // Both fields are made before the call. "conn" receives the connection id, and "lp" is
        // passed by name for the local port; a name without a field makes OpenClient answer 3.
        m_host.setField("conn", HostValue::ofNumber(0));
        m_host.setField("lp", HostValue::ofNumber(0));
        ASSERT_EQ(
            statusOf("TCP.OpenClient", { field("sess"), field("conn"), text("lp"), number(kLoopback), number(port) }),
            0);
        // A failed connect writes -1 here, so the id must be above 0 and not merely different from
        // the starting value.
        ASSERT_GT(numberField("conn"), 0);
    }

    // Gives each logged message box as caption, colon and text, in the order shown. A box
    // captioned ERROR with the text "The network is down." becomes "ERROR: The network is down.",
    // so one comparison covers both parts.
    std::vector<std::string> messageBoxTexts()
    {
        std::vector<std::string> texts;
        for (UINT index = 0; index < vxMessageBoxLogCount(); ++index) {
            VxShownDialog entry {};
            vxMessageBoxLogEntry(index, &entry);
            texts.push_back(wideToNarrow(entry.caption) + ": " + wideToNarrow(entry.text));
        }
        return texts;
    }

    // Until a listener that ends by itself has shown its box and left the
    // block's listener count, which it leaves after the box.
    bool untilListenerEnded(const volatile int32_t* listeners)
    {
        // Both conditions are needed: the count alone could be 0 without the box having been
        // shown, and the box alone could be seen while the listener is still counted. The count is
        // read through a volatile pointer because the listener's thread changes it.
        return untilSocketWaits([&] { return *listeners == 0 && !messageBoxTexts().empty(); });
    }

    // Declared before m_sockmuse, which is constructed from a reference to it. Members are
    // destroyed in reverse order, so the host also outlives the component.
    CommandHost m_host;
    cmdhost::SockmuseComponent m_sockmuse { m_host };
};

TEST(SockmuseTable, EntriesAndNoBlock)
{
    // A plain host with no SockmuseComponent, so no "SOCKMUSE" memory exists. This checks what can
    // be read from the library without the block: its table, its resource and the answer 7.
    CommandHost host;
    ASSERT_TRUE(host.load(binDir() + "/SockmuseStudio.so")) << host.error();
    EXPECT_EQ(host.info().kind, "7CMD");
    EXPECT_EQ(host.info().firstId, 50);
    EXPECT_EQ(host.info().entryName, "AboutSockmuse");
    ASSERT_EQ(host.info().entries.size(), 46u);
    // Each entry is the command's syntax, a colon and a number that goes up with the index:
    // entries[0] ends in 10130000 and entries[2] in 10130002.
    EXPECT_EQ(host.info().entries[0].text,
        "AboutSockmuse(verboseFlg [,WSVersion [,SKMUVersion  [,loggingState] ] ]):10130000");
    EXPECT_EQ(host.info().entries[2].text, "TCP.Close(sessID|connID):10130002");
    EXPECT_EQ(host.info().entries[45].text.substr(0, 12), "TCP.Version(");
    // Takes a module handle of the test's own for the resource lookup and gives it back with
    // FreeLibrary, so that the host's load of the same library stays as it was.
    HMODULE module = LoadLibraryA((binDir() + "/SockmuseStudio.so").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(SizeofResource(module, FindResourceA(module, "Q7INF", MAKEINTRESOURCEA(10))), 16u);
    FreeLibrary(module);
    EXPECT_EQ(host.entryNumber("TCP.NewSession"), 26);
    // The list index counts from 0 and the entry number from 1: TCP.Version is entries[45] above
    // and entry 46 here.
    EXPECT_EQ(host.entryNumber("TCP.Version"), 46);
    // Without a "SOCKMUSE" block every entry answers 7.
    for (int entry : { 1, 2, 15, 26, 44, 46 }) {
        // The same three numbers suit few of these commands, yet 7 is expected from each, so the
        // missing block has to be noticed before the parameters are judged. No field may change
        // either.
        const CallOutcome outcome = host.call(entry, { number(1), number(2), number(3) });
        ASSERT_TRUE(outcome.status) << entry;
        EXPECT_EQ(outcome.status->number, 7) << entry;
        EXPECT_TRUE(outcome.changedFields.empty());
    }
}

// Describe answers the syntax between the brackets or "Err code:"; message
// 4 sets the flag at byte 14.
TEST(SockmuseTable, DescribeAndCallFlag)
{
    CommandHost host;
    ASSERT_TRUE(host.load(binDir() + "/SockmuseStudio.so")) << host.error();
    // Kind 5 asks for the syntax, and the other kinds used here give the fixed text. Entry 3 is
    // TCP.Close, whose table text "TCP.Close(sessID|connID):10130002" yields "(sessID|connID)":
    // the brackets stay, while the name and the number go.
    const struct {
        int entry;
        int kind;
        const char* answer;
    } cases[] = {
        { 3, 5, "(sessID|connID)" },
        { 1, 5, "(verboseFlg [,WSVersion [,SKMUVersion  [,loggingState] ] ])" },
        { 16, 5, "(sessID, connIDFld, 'localPortFld', remoteIP, remotePort)" },
        { 47, 5, "" }, // no such entry: the answer stays as it was
        { 3, 6, "Err code:" },
        { 3, 0, "Err code:" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(host.describe(test.entry, test.kind), test.answer) << test.entry << " " << test.kind;
    host.sendMessage(kExtMsgSetCallFlag);
    int16_t flag = 0;
    // Copies the two bytes out of the raw call record instead of casting the pointer, so neither
    // alignment nor aliasing matters. The record is read after the message has been sent, since
    // the library sets the flag in it.
    std::memcpy(&flag, host.callRecord().bytes + kCallRecordFlag, sizeof flag);
    EXPECT_EQ(flag, 1);
}

// vxcmdhost itself supplies the block: a session opens from its command line.
TEST(SockmuseProgram, TheHostSuppliesTheBlock)
{
    // The command goes through a shell, where # starts a comment just at the beginning of a word,
    // so s=#0 arrives whole. The argument @s then passes the field s, whose new value the program
    // prints.
    const std::string command
        = binDir() + "/vxcmdhost " + binDir() + "/SockmuseStudio.so --field s=#0 call TCP.NewSession @s";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose returns the wait status of the program, so 0 means it ran and exited with code 0. The
    // output has to be read to its end first, as the loop above does.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(output.find("status number 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("field s number "), std::string::npos) << output;
}

TEST_F(SockmuseTest, BadIdsAnswer8)
{
    // One live session and one live connection are needed so that valid ids of the wrong kind can
    // be tried next to made-up ones. The server never accepts; the kernel's queue is enough for
    // the client to connect.
    newSession();
    Listener server;
    openClient(server.port);
    m_host.setField("x", HostValue::ofText(""));
    // Made-up ids, and a connection id where a session is needed.
    for (double id : { 12345.0, 1.0, -7.0, numberField("conn") }) {
        EXPECT_EQ(statusOf("TCP.SetChunkSize", { number(id), number(1000) }), 8) << id;
        EXPECT_EQ(statusOf("TCP.DisposeSession", { number(id) }), 8) << id;
    }
    // A session id where a connection is needed.
    EXPECT_EQ(statusOf("TCP.ReadLine", { number(numberField("sess")), field("x") }), 8);
    EXPECT_EQ(statusOf("TCP.SendData", { number(numberField("sess")), field("x") }), 8);
    EXPECT_EQ(statusOf("TCP.Close", { number(99999) }), 8);
    // After all the rejected calls the real session still disposes normally, which shows that none
    // of them harmed it. Passing the field lets the command write 0 over the id.
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    EXPECT_EQ(numberField("sess"), 0);
}

TEST_F(SockmuseTest, ClientAgainstEchoServer)
{
    Listener server;
    // Sends back whatever arrives until recv returns 0 or less. That happens when the library
    // closes its end, so the connection has to be closed before echo.join(), or the join would
    // wait for good.
    std::thread echo([&] {
        const int peer = ::accept(server.fd, nullptr, nullptr);
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            ::send(peer, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
        }
        ::close(peer);
    });
    newSession();
    openClient(server.port);

    m_host.setField("st", HostValue::ofNumber(0));
    m_host.setField("stText", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.Status", { field("conn"), field("st"), field("stText") }), 0);
    EXPECT_EQ(numberField("st"), 4);
    EXPECT_EQ(textField("stText"), "'Active' - this connection is ready to send and recieve data.");

    m_host.setField("out", HostValue::ofText("hi\r\nthere\r"));
    EXPECT_EQ(statusOf("TCP.SendData", { field("conn"), field("out") }), 0);
    m_host.setField("line", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.ReadLine", { field("conn"), field("line") }), 0);
    // The line ends at the carriage return, which is taken but not returned. From
    // "hi\\r\\nthere\\r" the first read gives "hi" and the second begins with the line feed that
    // was left.
    EXPECT_EQ(textField("line"), "hi");
    // The line feed after the carriage return begins the next read.
    EXPECT_EQ(statusOf("TCP.ReadLine", { field("conn"), field("line") }), 0);
    EXPECT_EQ(textField("line"), "\nthere");

    // Escapes decoded on request; ReadBytes of a character field.
    m_host.setField("out", HostValue::ofText("a%41+b|xyz"));
    EXPECT_EQ(statusOf("TCP.SendData", { field("conn"), field("out") }), 0);
    m_host.setField("bytes", HostValue::ofText(""));
    // The count is in bytes as received, before decoding. Six bytes, "a%41+b", become the four
    // characters "aA b": %41 turns into A and the plus sign into a space. The four bytes "|xyz"
    // stay for the next read, which does not ask for decoding.
    EXPECT_EQ(statusOf("TCP.ReadBytes", { field("conn"), field("bytes"), number(6), number(1) }), 0);
    EXPECT_EQ(textField("bytes"), "aA b");
    EXPECT_EQ(statusOf("TCP.ReadBytes", { field("conn"), field("bytes"), number(4) }), 0);
    EXPECT_EQ(textField("bytes"), "|xyz");

    // A binary field is sent as it stands.
    m_host.setField("bin", HostValue::ofBinary(std::string("\x00\x01\r", 3)));
    // The length is given to std::string because the data starts with a zero byte, which would
    // otherwise end the literal at once. ReadLine then returns the two bytes before the carriage
    // return, so a zero byte does not cut a line short.
    EXPECT_EQ(statusOf("TCP.SendData", { field("conn"), field("bin") }), 0);
    EXPECT_EQ(statusOf("TCP.ReadLine", { field("conn"), field("line") }), 0);
    EXPECT_EQ(textField("line"), std::string("\x00\x01", 2));

    EXPECT_EQ(statusOf("TCP.Close", { field("conn") }), 0);
    EXPECT_EQ(numberField("conn"), 0);
    echo.join();
    EXPECT_EQ(statusOf("TCP.Close", { field("sess") }), 0);
    EXPECT_EQ(numberField("sess"), 0);
}

// ReadBytes into a binary field adds what waits to the field's bytes
// through the host's own calls: it reads the field, joins and sets it,
// and calls nothing the host does not list.
TEST_F(SockmuseTest, ReadBytesAppendsToABinaryField)
{
    Listener server;
    int peer = -1;
    // The accepted descriptor is written by this thread and read after the join, so the plain int
    // needs no lock. The connect in openClient is what lets accept return.
    std::thread accepter([&] { peer = ::accept(server.fd, nullptr, nullptr); });
    newSession();
    openClient(server.port);
    accepter.join();
    ASSERT_GE(peer, 0);
    const int mine = clientEndOf(peer);
    ASSERT_GE(mine, 0);
    // Bytes already in the field before the first read. They must still stand at the front at the
    // end, which would fail if ReadBytes replaced the content; the zero byte also checks that
    // lengths are used and not terminators.
    std::string expected("\x00\xff", 2);
    m_host.setField("bin", HostValue::ofBinary(expected));
    // The second piece takes more than one read.
    for (const std::string& piece : { std::string("ab\0c", 4), std::string(40000, 'z') }) {
        ASSERT_EQ(::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
        expected += piece;
        // Reads until the field has grown by the whole piece: 2 bytes at first, 6 after "ab\\0c"
        // and 40006 after the long piece. Each round polls first, because ReadBytes with a count
        // of 0 takes what is waiting, and polling makes sure that something is.
        while (m_host.field("bin")->bytes.size() < expected.size()) {
            pollfd ready { mine, POLLIN, 0 };
            ASSERT_EQ(::poll(&ready, 1, 60000), 1);
            ASSERT_EQ(statusOf("TCP.ReadBytes", { field("conn"), field("bin"), number(0) }), 0);
        }
    }
    EXPECT_EQ(m_host.field("bin")->kind, HostValue::Kind::Binary);
    EXPECT_TRUE(m_host.field("bin")->bytes == expected);
    EXPECT_EQ(m_host.unlistedOps(), std::vector<int32_t>());
    EXPECT_EQ(statusOf("TCP.Close", { field("conn") }), 0);
    EXPECT_EQ(statusOf("TCP.Close", { field("sess") }), 0);
    ::close(peer);
}

// Nothing a peer sends is lost by ReadLine: a line that fills the line
// buffer leaves its next byte for the next read, and a last line that the
// peer ends by closing, without a carriage return, still reads whole.
TEST_F(SockmuseTest, ReadLineLosesNoBytes)
{
    Listener server;
    // 31999 characters fill one line, so the read stops there without a carriage return. The "y"
    // that follows must begin the next line, giving "yz". With "last line" added, the peer sends
    // 32011 bytes in all.
    const std::string longLine = std::string(31999, 'x') + "yz\r";
    std::thread peer([&] {
        const int fd = ::accept(server.fd, nullptr, nullptr);
        const std::string data = longLine + "last line";
        ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    newSession();
    openClient(server.port);
    // Once the peer is joined, its data and its close have both been handed to the kernel. The
    // reads therefore do not race with the sender.
    peer.join();
    m_host.setField("line", HostValue::ofText(""));
    // The last entry is a read after everything has been taken and the peer has closed. It answers
    // status 0 with an empty line, so a caller cannot tell it from a blank line by the status.
    const std::vector<std::string> expected = { std::string(31999, 'x'), "yz", "last line", "" };
    for (const std::string& line : expected) {
        EXPECT_EQ(statusOf("TCP.ReadLine", { field("conn"), field("line") }), 0);
        EXPECT_EQ(textField("line"), line) << textField("line").size();
    }
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

// A peer that drips one byte for every second of the clock, for eight
// seconds, then closes: the READ time-out (5 s) counts for the whole
// command, so ReadLine gives up at it with no line, and ReadBytes fails
// with the receive time-out's text (with a time-out per receive both would
// read on until the peer closed).
TEST_F(SockmuseTest, ADrippingPeerEndsAReadAtTheReadTimeOut)
{
    // One row per command. A null box stands for the command that ends quietly, and further down
    // it also selects the form of the call, since ReadBytes needs a count.
    struct Case {
        const char* command;
        int status;
        const char* box;
    };
    const Case cases[] = {
        { "TCP.ReadLine", 0, nullptr },
        // The receive table has no text of its own for a time-out.
        { "TCP.ReadBytes", 6, "ERROR: Recv failed! Unmapped error code." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Listener server;
        newSession();
        EXPECT_EQ(statusOf("TCP.SetTimeout", { field("sess"), text("READ"), number(5) }), 0);
        EXPECT_EQ(statusOf("AboutSockmuse", { number(1) }), 0); // shows errors in boxes
        // Freezes the clock at 1000 ms, so from here time passes just when the peer steps it. The
        // time-out is thus measured in the peer's steps and not in the speed of the machine.
        vxClockSetManual(1000, 0);
        std::atomic<bool> done { false };
        std::atomic<int> sent { 0 };
        std::thread peer([&] {
            const int fd = ::accept(server.fd, nullptr, nullptr);
            const int client = clientEndOf(fd);
            if (client < 0) {
                // Without the library's end the peer cannot tell when a byte
                // was read; closing ends the read instead of hanging the test.
                ADD_FAILURE() << "the library's end of the connection was not found";
                ::close(fd);
                return;
            }
            // A byte; once the reader has taken it and waits again, a second
            // of the clock. A byte left unread means the read has ended.
            while (!done.load() && GetTickCount() < 9000) {
                if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
                    break;
                ++sent;
                // Waits for one of two states: the command has returned, or the byte has been
                // taken and a socket wait is under way again. Stepping the clock earlier could
                // count a second the reader had not begun to wait for.
                const bool taken = untilSocketWaits([&] {
                    // Starts at 1 so that a failing ioctl counts as a byte still unread and not as
                    // one taken.
                    int unread = 1;
                    ::ioctl(client, FIONREAD, &unread);
                    return done.load() || (unread == 0 && vxSocketWaitsInProgress() > 0);
                });
                if (!taken) {
                    ADD_FAILURE() << "the reader neither took the byte nor ended";
                    break;
                }
                if (!done.load())
                    vxClockAdvance(1000);
            }
            ::close(fd);
        });
        openClient(server.port);
        vxScriptedUiLogClear();
        m_host.setField("data", HostValue::ofText("unchanged"));
        const DWORD before = GetTickCount();
        // 2000 bytes are far more than the peer sends in its eight seconds, so ReadBytes cannot
        // finish by its count. Only the time-out or the peer's close can end it, and the status
        // tells the two apart.
        const int status = c.box == nullptr ? statusOf(c.command, { field("conn"), field("data") })
                                            : statusOf(c.command, { field("conn"), field("data"), number(2000) });
        const DWORD took = GetTickCount() - before;
        // The flag is set before the serial moves, so the woken peer finds it set and leaves its
        // loop. The peer must be joined before the clock is made real again, because it still
        // reads and steps the manual clock.
        done = true;
        vxSocketMoveWaitSerial(); // wakes the peer
        peer.join();
        vxClockSetReal();
        EXPECT_EQ(status, c.status);
        // The clock starts at 1000 and gains 1000 after each byte taken, so the fifth step brings
        // it to 6000, where 5 s have passed. One more step may slip in before the command's return
        // is seen, hence up to 6000 ms and six bytes.
        EXPECT_GE(took, 5000u);
        EXPECT_LE(took, 6000u);
        EXPECT_LE(sent.load(), 6);
        if (c.box == nullptr) {
            // The field held "unchanged" before the call, so the empty text shows that ReadLine
            // wrote to it and dropped the partial line of x's.
            EXPECT_EQ(textField("data"), "");
            EXPECT_TRUE(messageBoxTexts().empty());
        } else {
            EXPECT_EQ(messageBoxTexts(), std::vector<std::string> { c.box });
        }
        vxScriptedUiLogClear();
        EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    }
}

// Too few parameters answer 3; an entry beyond the table writes nothing.
TEST_F(SockmuseTest, MissingParametersAndUnknownEntries)
{
    // With no parameter at all the command answers 3, while an id of 0 is accepted with 0. A
    // caller may thus dispose a field that an earlier Close or DisposeSession has already reset.
    EXPECT_EQ(statusOf("TCP.DisposeSession", {}), 3);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { number(0) }), 0);
    // The table runs from 1 to 46, so these are the number just below it, the one just past it and
    // one far beyond. Status, result and fields must all stay untouched.
    for (int entry : { 0, 47, 100 }) {
        const CallOutcome outcome = m_host.call(entry, { number(1), number(2) });
        EXPECT_FALSE(outcome.status) << entry;
        EXPECT_FALSE(outcome.result) << entry;
        EXPECT_TRUE(outcome.changedFields.empty()) << entry;
    }
}

TEST_F(SockmuseTest, ConnectToClosedPortAnswers6AndShowsText)
{
    uint16_t port = 0;
    {
        // Takes a free port and lets it go at the end of the block. Nothing listens on that number
        // afterwards, so the connect below is refused at once.
        Listener closed;
        port = closed.port;
    }
    newSession();
    EXPECT_EQ(statusOf("AboutSockmuse", { number(1) }), 0);
    vxScriptedUiLogClear(); // the about box
    m_host.setField("conn", HostValue::ofNumber(0));
    m_host.setField("lp", HostValue::ofNumber(0));
    EXPECT_EQ(
        statusOf("TCP.OpenClient", { field("sess"), field("conn"), text("lp"), number(kLoopback), number(port) }), 6);
    // A refused connect puts -1 into the connection field, besides the status 6. Code that looks
    // at the field can therefore tell a failure from the 0 it started with.
    EXPECT_EQ(numberField("conn"), -1);
    const std::vector<std::string> boxes = messageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR: Connect failed! The attempt to connect was forcefully rejected.");
    // A missing local-port field answers 3.
    EXPECT_EQ(
        statusOf("TCP.OpenClient", { field("sess"), field("conn"), text("nosuch"), number(kLoopback), number(port) }),
        3);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

// A socket call that fails (injected) shows its table's text while logging.
TEST_F(SockmuseTest, SocketFailuresShowTheirTexts)
{
    Listener server;
    int peer = -1;
    std::thread accepter([&] { peer = ::accept(server.fd, nullptr, nullptr); });
    newSession();
    openClient(server.port);
    accepter.join();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(statusOf("AboutSockmuse", { number(1) }), 0);
    vxScriptedUiLogClear();

    // A failed receive answers 6.
    m_host.setField("bytes", HostValue::ofText(""));
    ::send(peer, "abcd", 4, MSG_NOSIGNAL);
    // Armed after the test's own send, so that the next socket call the library makes, its
    // receive, is the one that fails. The four bytes are really there, which shows that the
    // failure comes from the injection.
    vxFaultArm(VX_FAULT_SOCKET, 1, FALSE);
    EXPECT_EQ(statusOf("TCP.ReadBytes", { field("conn"), field("bytes"), number(4) }), 6);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_SOCKET), 1u);
    std::vector<std::string> boxes = messageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        "ERROR: Recv failed! The Windows Sockets implementation has detected that the network subsystem has failed.");
    vxScriptedUiLogClear();

    // A failed send (on the data thread, joined by the close) sends nothing.
    openClient(server.port);
    // The connection was already completed by the kernel, so accept returns it at once. It is a
    // second one in the same session, and the field "conn" now holds its id instead of the first
    // one's.
    const int second = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(second, 0);
    vxFaultArm(VX_FAULT_SOCKET, 1, FALSE);
    m_host.setField("out", HostValue::ofText("hello"));
    // SendData answers 0 although the send is going to fail, because the sending happens on
    // another thread. The failure shows up just in the box, and the close has to come before the
    // checks so that the thread has finished.
    EXPECT_EQ(statusOf("TCP.SendData", { field("conn"), field("out") }), 0);
    EXPECT_EQ(statusOf("TCP.Close", { field("conn") }), 0);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_SOCKET), 1u);
    vxFaultDisarmAll();
    boxes = messageBoxTexts();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0],
        "ERROR: Send failed! The Windows Sockets implementation has detected that the network subsystem has failed.");
    char byte = 0;
    // A return of 0 means the peer closed in an orderly way with nothing sent; a single byte of
    // "hello" would give 1.
    EXPECT_EQ(::recv(second, &byte, 1, 0), 0);
    ::close(second);
    ::close(peer);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

TEST_F(SockmuseTest, SendFileDataArrivesIntact)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "sockmuse_send_file.bin";
    // 102400 bytes, well above the 8192 a session accepts as its largest chunk, so the file has to
    // go out in many pieces. The pattern changes from byte to byte (0x00, then 0xDD), so a lost or
    // swapped piece would show.
    std::string content(size_t { 100 } * 1024, '\0');
    for (size_t index = 0; index < content.size(); ++index)
        content[index] = static_cast<char>((index * 7919) >> 3);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    Listener server;
    std::string received;
    std::thread sink([&] {
        const int peer = ::accept(server.fd, nullptr, nullptr);
        char buffer[8192];
        // Stops at 102404 bytes, the file plus the four of "HEAD", or earlier if the connection
        // closes. `received` is compared after the join, so the two threads do not share it at the
        // same time.
        while (received.size() < content.size() + 4) {
            const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, static_cast<size_t>(count));
        }
        ::close(peer);
    });
    newSession();
    openClient(server.port);
    EXPECT_EQ(statusOf("TCP.SendFileData", { field("conn"), text(path.string()), text("HEAD") }), 0);
    sink.join();
    EXPECT_EQ(received.size(), content.size() + 4);
    EXPECT_TRUE(received == "HEAD" + content);
    // A missing file answers 12, a path over 255 characters 3.
    EXPECT_EQ(statusOf("TCP.SendFileData", { field("conn"), text("/nonexistent/file") }), 12);
    EXPECT_EQ(statusOf("TCP.SendFileData", { field("conn"), text("/tmp/" + std::string(300, 'a')) }), 3);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    std::filesystem::remove(path);
}

TEST_F(SockmuseTest, SettingsAreClampedAndStored)
{
    newSession();
    HGLOBAL handle = m_host.namedMemory("SOCKMUSE");
    // The test reads the settings straight from the shared block, since the commands used here
    // store them without reporting the value they kept.
    const auto* block = static_cast<const uint8_t*>(GlobalLock(handle));
    GlobalUnlock(handle);
    ASSERT_NE(block, nullptr);
    // The first free slot is slot 0; read the stored settings from it.
    auto readInt = [&](size_t offsetInSlot) {
        int32_t value = 0;
        // Slot 0 begins at kOffSessions, so adding a member's offset within TcpSession reaches
        // that member of the first session. This holds because the block is new for each test and
        // this is its first session.
        std::memcpy(&value, block + sockmuse::kOffSessions + offsetInSlot, 4);
        return value;
    };
    using sockmuse::TcpSession;
    constexpr size_t kChunk = offsetof(TcpSession, chunkSize), kOpen = offsetof(TcpSession, openTimeout),
                     kRead = offsetof(TcpSession, readTimeout), kSendTicks = offsetof(TcpSession, maxSendTicks);
    // Each pair is the value given and the value stored. Chunk sizes are held between 256 and
    // 8192, and 0 chooses 8192: 100 is raised to 256, 9000 is cut to 8192 and 1000 stays.
    for (auto [value, stored] : { std::pair { 100, 256 }, { 0, 8192 }, { 9000, 8192 }, { 1000, 1000 } }) {
        EXPECT_EQ(statusOf("TCP.SetChunkSize", { field("sess"), number(value) }), 0);
        EXPECT_EQ(readInt(kChunk), stored) << value;
    }
    // For the send time 0 means the default of 30, negative values become 0 and the upper limit is
    // 120. A caller who wants no time at all therefore has to pass a negative number.
    for (auto [value, stored] : { std::pair { -5, 0 }, { 0, 30 }, { 500, 120 }, { 60, 60 } }) {
        EXPECT_EQ(statusOf("TCP.SetSendTime", { field("sess"), number(value) }), 0);
        EXPECT_EQ(readInt(kSendTicks), stored) << value;
    }
    // The name is matched by case: "open" is answered with 0 but stores nothing, so the field
    // still reads 0. With "OPEN" the value 1 is raised to the minimum of 2, and "READ" treats -4
    // the same way.
    EXPECT_EQ(statusOf("TCP.SetTimeout", { field("sess"), text("open"), number(9) }), 0);
    EXPECT_EQ(readInt(kOpen), 0);
    EXPECT_EQ(statusOf("TCP.SetTimeout", { field("sess"), text("OPEN"), number(1) }), 0);
    EXPECT_EQ(readInt(kOpen), 2);
    EXPECT_EQ(statusOf("TCP.SetTimeout", { field("sess"), text("READ"), number(-4) }), 0);
    EXPECT_EQ(readInt(kRead), 2);
    EXPECT_EQ(statusOf("TCP.SetTimeout", { field("sess"), text(""), number(4) }), 3);

    // 24 entries fill the table and a 25th answers 5; clearing empties the
    // table and its count, so that it can be used again.
    const auto scheduleCount = [&] {
        int32_t count = 0;
        std::memcpy(&count, block + sockmuse::kOffScheduleCount, 4);
        return count;
    };
    // The second round fills the table again after the clearing. If clearing reset just the count
    // or just the entries, the 24 additions or the count check would fail this time.
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < 24; ++index)
            ASSERT_EQ(statusOf("TCP.ScheduleProcedure", { text("proc" + std::to_string(index)), text("10:30") }), 0);
        EXPECT_EQ(scheduleCount(), 24);
        EXPECT_EQ(statusOf("TCP.ScheduleProcedure", { text("one more"), text("10:30") }), 5);
        // An empty name asks for clearing, and the time still has to be valid; 00:00 is the lowest
        // that is.
        EXPECT_EQ(statusOf("TCP.ScheduleProcedure", { text(""), text("00:00") }), 0) << round;
        EXPECT_EQ(scheduleCount(), 0);
    }
    // A time that is no time of day schedules nothing, and with an empty
    // name clears nothing.
    ASSERT_EQ(statusOf("TCP.ScheduleProcedure", { text("kept"), text("23:59") }), 0);
    // Covers text that is no number, hours above 23, minutes above 59, missing parts, single
    // digits, extra digits and trailing text. One entry, "kept", is in the table throughout, so a
    // count of 1 shows that nothing was added and nothing cleared.
    for (const char* time :
        { "abc", "", "25:61", "24:00", "10:60", "10:", ":30", "10:30x", "7:5", "1030:5", "10:30:5", "100:00", "10" }) {
        EXPECT_EQ(statusOf("TCP.ScheduleProcedure", { text("proc"), text(time) }), 3) << time;
        EXPECT_EQ(statusOf("TCP.ScheduleProcedure", { text(""), text(time) }), 3) << time;
        EXPECT_EQ(scheduleCount(), 1) << time;
    }
    EXPECT_EQ(statusOf("TCP.ScheduleProcedure", { text("after") }), 3);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

TEST_F(SockmuseTest, AddressUtilities)
{
    struct Case {
        const char* command;
        CallParameter input;
        const char* expectText;
        double expectNumber;
    };
    const std::vector<Case> cases = {
        { "TCP.IPStringToNum", text("255.255.255.255"), nullptr, 4294967295.0 },
        { "TCP.IPStringToNum", text("foo"), nullptr, 4294967295.0 },
        { "TCP.IPStringToNum", text("127.0.0.1"), nullptr, 16777343.0 },
        { "TCP.IPNumToString", number(67305985), "1.2.3.4", 0 },
        { "TCP.IPNumToString", number(3355443327.0), "127.0.0.200", 0 },
        { "TCP.NameToIPNum", text("localhost"), nullptr, 16777343.0 },
    };
    for (const Case& entry : cases) {
        m_host.setField("out", HostValue::ofText(""));
        EXPECT_EQ(statusOf(entry.command, { entry.input, field("out") }), 0) << entry.command;
        if (entry.expectText)
            EXPECT_EQ(textField("out"), entry.expectText);
        else
            EXPECT_EQ(numberField("out"), entry.expectNumber) << entry.command;
    }
    // 0 is refused as an address, an empty name is refused, and so is a call without a field for
    // the answer. All three are parameter errors with status 3.
    EXPECT_EQ(statusOf("TCP.IPNumToString", { number(0), field("out") }), 3);
    EXPECT_EQ(statusOf("TCP.NameToIPNum", { text(""), field("out") }), 3);
    EXPECT_EQ(statusOf("TCP.NameToIPNum", { text("localhost") }), 3);
    m_host.setField("ext", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.Version", { field("out"), field("ext") }), 0);
    EXPECT_EQ(textField("out"), "WinSock version: 2.2");
    EXPECT_EQ(textField("ext"), "POSIX sockets");
}

} // namespace

namespace {

// Connects a plain client and returns its descriptor, which the caller closes, or -1 if the port
// refuses. Success means the kernel has queued the connection, not that the library has accepted
// it, so tests still have to wait for a notification or for data.
int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The probe is closed on return, which frees the port for OpenServer to bind. The number is copied
// into the return value before the destructor runs.
uint16_t freePort()
{
    Listener probe;
    return probe.port;
}

} // namespace

TEST_F(SockmuseTest, ServerModeNotifiesOnWholeRequests)
{
    newSession();
    handlerFields();
    const uint16_t port = freePort();
    // The handler fields exist by now but have not been given to the session, so OpenServer
    // answers 15. After setHandlers the same call succeeds, which isolates the missing list as the
    // reason.
    EXPECT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(2), number(port) }), 15);
    EXPECT_EQ(statusOf("TCP.SetServerHandlers",
                  { field("sess"), field("handlers"), text("patt"), text("call"), text("cid"), text("nosuch") }),
        3);
    setHandlers();
    readWholeRequests(false);
    EXPECT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(0), number(port) }), 3);
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(2), number(port) }), 0);

    const int get = connectLoopback(port);
    ASSERT_GE(get, 0);
    const std::string request = "GET /a?x=1 HTTP/1.0\r\n\r\n";
    ::send(get, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(m_sockmuse.awaitNotification(10000));
    // With a session id the field goes in holding a connection's number and comes back holding its
    // state. It is 1 here and 2 for the POST below, and both come back as 6.
    m_host.setField("st", HostValue::ofNumber(1));
    m_host.setField("stText", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.Status", { field("sess"), field("st"), field("stText") }), 0);
    EXPECT_EQ(numberField("st"), 6);
    EXPECT_EQ(textField("stText"), "'Recieving' - incoming data on connection.");

    // A POST is held until its escaped Content-Length of body bytes is in.
    const int post = connectLoopback(port);
    ASSERT_GE(post, 0);
    // The colon of Content-Length is written as %3A, so the length is found just if the header is
    // decoded first. Head and body go out in two sends, and the ten digits match the announced 10
    // bytes.
    const std::string head = "POST /b HTTP/1.0\r\nContent-Length%3A 10\r\n\r\n";
    ::send(post, head.data(), head.size(), MSG_NOSIGNAL);
    ::send(post, "0123456789", 10, MSG_NOSIGNAL);
    ASSERT_TRUE(m_sockmuse.awaitNotification(10000));
    m_host.setField("st", HostValue::ofNumber(2));
    EXPECT_EQ(statusOf("TCP.Status", { field("sess"), field("st") }), 0);
    EXPECT_EQ(numberField("st"), 6);

    // Closing the server ends the listener; the clients see the close.
    EXPECT_EQ(statusOf("TCP.Close", { field("sess") }), 0);
    char byte = 0;
    EXPECT_EQ(::recv(get, &byte, 1, 0), 0);
    ::close(get);
    ::close(post);
    // The port refuses new clients, so the listening socket is really gone and not just its
    // thread. The recv above has already shown that the accepted connection was closed too.
    EXPECT_EQ(connectLoopback(port), -1);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { number(0) }), 0);
}

// The library's own socket of a loopback connection whose other end is
// `client`, found by its peer's port, or -1.
int serverEndOf(int client)
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    // Candidates are compared by their peer's port, not their own, because an accepted socket
    // shares the server's local port with the listener. The listening socket has no peer, so
    // getpeername fails on it and it is skipped.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer {};
        socklen_t size = sizeof peer;
        if (fd != client && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0
            && peer.sin_family == AF_INET && peer.sin_port == local.sin_port)
            return fd;
    }
    return -1;
}

// A client that connects and sends half a request holds the connection for
// the whole request's 120 s of the platform clock and no longer: a byte
// that comes at 119.999 s is still read, and at 120 s the connection is
// closed unanswered, with no notification. The clock is stepped only while
// the receiving thread waits on it.
TEST_F(SockmuseTest, AHalfRequestIsClosedAtTheRequestDeadline)
{
    newServerSession();
    readWholeRequests(false);
    const uint16_t port = freePort();
    // Two listening slots: once the first is taken, the listener waits to
    // accept on the second, so two waits are under way when the request's
    // reader waits too.
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(2), number(port) }), 0);
    // Set before the client connects, so the request's time starts at 1000 ms and its deadline
    // falls at 121000 ms.
    vxClockSetManual(1000, 0);
    // The clock runs by itself again however the test ends, for the tests
    // after it in this program.
    struct RealClockAtEnd {
        ~RealClockAtEnd() { vxClockSetReal(); }
    } realClockAtEnd;
    const int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    // Stops in the middle of the request line, with no blank line to end the headers, so the
    // reader has to keep waiting for more.
    const std::string half = "GET /a?x=1 HT";
    ASSERT_EQ(::send(client, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    // The listener has accepted (and waits on its second slot).
    int serverEnd = -1;
    ASSERT_TRUE(untilSocketWaits([&] {
        serverEnd = serverEndOf(client);
        return serverEnd >= 0;
    }));
    // The reader has taken every byte and waits on the clock again; false
    // when the connection was closed meanwhile.
    const auto readerWaitsWithNothingUnread = [&] {
        bool open = true;
        const bool reached = untilSocketWaits([&] {
            int unread = 1;
            // ioctl fails once the library has closed the descriptor. Treating that as an end of
            // the wait lets the helper return false at once instead of sleeping through its bound.
            open = ::ioctl(serverEnd, FIONREAD, &unread) == 0;
            return !open || (unread == 0 && vxSocketWaitsInProgress() >= 2);
        });
        return reached && open;
    };
    // The clock must not move before this holds. A step taken while the reader was still on its
    // way to its wait might not count against the request.
    ASSERT_TRUE(readerWaitsWithNothingUnread());

    // Brings the clock to 120999 ms, one short of the deadline. The extra byte is read there and
    // must not extend the time: the single millisecond added below reaches 121000 and has to close
    // the connection.
    vxClockAdvance(119999);
    ASSERT_EQ(::send(client, "T", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(readerWaitsWithNothingUnread()) << "closed before the deadline";
    vxClockAdvance(1);
    // The bound only turns a reader that never gives up into a failure.
    pollfd closed { client, POLLIN, 0 };
    EXPECT_EQ(::poll(&closed, 1, 60000), 1) << "still open after the deadline";
    char byte = 0;
    // Accepts 0 for an orderly close and -1 for a reset; what counts is that no answer byte
    // arrives.
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    vxClockSetReal();
    ::close(client);
    EXPECT_FALSE(m_sockmuse.notificationQueued());
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

// The host's cancel flag cancels the listener's blocking accept: the
// listener shows the shutdown notice and ends.
TEST_F(SockmuseTest, CancelFlagEndsTheListener)
{
    newServerSession();
    EXPECT_EQ(statusOf("AboutSockmuse", { number(1) }), 0);
    vxScriptedUiLogClear();
    const uint16_t port = freePort();
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(1), number(port) }), 0);
    // The block stays locked until the end of the test, because the two pointers below lead into
    // it and the listener's thread changes the count meanwhile.
    auto* block = static_cast<uint8_t*>(GlobalLock(m_host.namedMemory("SOCKMUSE")));
    auto* listeners = reinterpret_cast<volatile int32_t*>(block + sockmuse::kOffListeners);
    auto* cancel = reinterpret_cast<volatile LONG*>(block + sockmuse::kOffCancel);
    // Wakes the accept that is waiting on this flag. The flag is set back to 0 below before the
    // session is disposed, so that later socket calls on it are not cancelled as well.
    vxSocketCancel(cancel);
    EXPECT_TRUE(untilListenerEnded(listeners));
    const std::vector<std::string> boxes = messageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0], "Notice: Normal shutdown in progress for socket bound to port number:  " + std::to_string(port));
    *cancel = 0;
    GlobalUnlock(m_host.namedMemory("SOCKMUSE"));
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

// An accept error of the listener's table shows its text and ends the
// listener: the injected failure stands for a network that went down.
TEST_F(SockmuseTest, AnAcceptFailureOfTheTableEndsTheListenerWithItsText)
{
    newServerSession();
    EXPECT_EQ(statusOf("AboutSockmuse", { number(1) }), 0);
    vxScriptedUiLogClear();
    // OpenServer sets an option, binds and listens; the fourth socket call
    // is the listener's first accept.
    vxFaultArm(VX_FAULT_SOCKET, 4, FALSE);
    // Still answers 0, because the three calls it makes itself succeed and the fourth fails on the
    // listener's thread. The error is therefore visible in the box and in the listener count, not
    // in this status.
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(1), number(freePort()) }), 0);
    auto* block = static_cast<uint8_t*>(GlobalLock(m_host.namedMemory("SOCKMUSE")));
    auto* listeners = reinterpret_cast<volatile int32_t*>(block + sockmuse::kOffListeners);
    EXPECT_TRUE(untilListenerEnded(listeners));
    // Checked after the listener has ended, when the fault must have been used. A count of 1
    // confirms that the text came from the injected failure.
    EXPECT_EQ(vxFaultFailures(VX_FAULT_SOCKET), 1u);
    vxFaultDisarmAll();
    const std::vector<std::string> boxes = messageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR: The network is down.");
    GlobalUnlock(m_host.namedMemory("SOCKMUSE"));
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

TEST_F(SockmuseTest, DisallowedPeerIsClosedBeforeAnyNotification)
{
    newServerSession();
    readWholeRequests(false);
    const uint16_t port = freePort();
    // Only 127.0.0.2 may connect; the test connects from 127.0.0.1.
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(1), number(port), number(33554559) }), 0);
    const int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    char byte = 0;
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    EXPECT_FALSE(m_sockmuse.notificationQueued());
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    EXPECT_EQ(numberField("sess"), 0);
}

TEST_F(SockmuseTest, AboutSwitchesTheLogFile)
{
    const std::filesystem::path log
        = std::filesystem::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : ".") / "SKMULog.txt";
    // Removes a log left by an earlier run, so that finding the file afterwards proves this call
    // created it.
    std::filesystem::remove(log);
    m_host.setField("ws", HostValue::ofText(""));
    m_host.setField("ver", HostValue::ofText(""));
    m_host.setField("state", HostValue::ofNumber(0));
    // With fields for the answers the command fills them and shows no box, as the count of 0 below
    // checks. Called with the flag alone it reports through a box instead.
    EXPECT_EQ(statusOf("AboutSockmuse", { number(1), field("ws"), field("ver"), field("state") }), 0);
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(textField("ws"), "2.2");
    EXPECT_EQ(numberField("state"), 1);
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
    // With only the flag a box tells the state; 0 closes the log.
    EXPECT_EQ(statusOf("AboutSockmuse", { number(0) }), 0);
    const std::vector<std::string> boxes = messageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("About Sockmuse: Sockmuse v"), std::string::npos);
    EXPECT_NE(boxes[0].find("requires WinSock v2.2 or greater."), std::string::npos);
    EXPECT_NE(boxes[0].find("Logging is off."), std::string::npos);
}

TEST_F(SockmuseTest, FileCommandsRoundTrip)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "sockmuse_log_round_trip.txt";
    std::filesystem::remove(path);
    m_host.setField("data", HostValue::ofText("one\r\ntwo\r\n"));
    // The first call writes "one" and "two" with their line ends and the second adds "three"
    // behind them, so WriteToLog appends. The file was removed before, which makes its content
    // exactly these two pieces.
    EXPECT_EQ(statusOf("TCP.WriteToLog", { text(path.string()), field("data"), number(1) }), 0);
    m_host.setField("data", HostValue::ofText("three"));
    EXPECT_EQ(statusOf("TCP.WriteToLog", { text(path.string()), field("data") }), 0);
    m_host.setField("back", HostValue::ofText("unchanged"));
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text(path.string()), field("back") }), 0);
    EXPECT_EQ(textField("back"), "one\ntwo\nthree");
    // Reading can start at an offset and stop after a length. Offsets count the file's bytes from
    // 0 with both characters of a line end included, so "two" starts at 3 + 2 = 5. In the returned
    // text a line end is a single line feed.
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text(path.string()), field("back"), number(5), number(3) }), 0);
    EXPECT_EQ(textField("back"), "two");
    m_host.setField("back", HostValue::ofText("unchanged"));
    // The file is 3 + 2 + 3 + 2 + 5 = 15 bytes long. Offset 15 is its very end: the answer is 0
    // and the field is left as it was. Offset 16 lies past the end and answers 3.
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text(path.string()), field("back"), number(15) }), 0);
    EXPECT_EQ(textField("back"), "unchanged");
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text(path.string()), field("back"), number(16) }), 3);
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text("/nonexistent/x"), field("back") }), 12);
    const std::string longPath = "/tmp/" + std::string(260, 'p');
    EXPECT_EQ(statusOf("TCP.ReadFromLog", { text(longPath), field("back") }), 3);
    EXPECT_EQ(statusOf("TCP.WriteToLog", { text(longPath), field("data") }), 3);
    std::filesystem::remove(path);
}

TEST_F(SockmuseTest, DataCommands)
{
    // RFC 2195's worked example.
    m_host.setField("resp", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.MakeCRAMresponse",
                  { text("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"), text("tim"),
                      text("tanstaaftanstaaf"), field("resp") }),
        0);
    EXPECT_EQ(textField("resp"), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_EQ(statusOf("TCP.MakeCRAMresponse", { text(""), text("tim"), text("x"), field("resp") }), 3);

    m_host.setField("d", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.MD5Digest", { text("abc"), field("d") }), 0);
    EXPECT_EQ(textField("d"), "900150983cd24fb0d6963f7d28e17f72");

    m_host.setField("t", HostValue::ofText("aaa"));
    // Replacement goes from left to right and does not reuse matched characters: in "aaa" the
    // first two become X, and the single a that remains is no match.
    EXPECT_EQ(statusOf("TCP.ExpandKeys", { field("t"), text("aa"), text("X") }), 0);
    EXPECT_EQ(textField("t"), "Xa");

    m_host.setField("t", HostValue::ofText("hello"));
    EXPECT_EQ(statusOf("TCP.Base64Encode", { field("t") }), 0);
    EXPECT_EQ(textField("t"), "aGVsbG8=");
    // The line break in the middle of the encoded text has to be skipped, as encoded mail is often
    // wrapped. Without that the two groups would not decode to "hello".
    m_host.setField("t", HostValue::ofText("aGVs\r\nbG8="));
    EXPECT_EQ(statusOf("TCP.Base64Decode", { field("t") }), 0);
    EXPECT_EQ(textField("t"), "hello");

    m_host.setField("t", HostValue::ofText("a b%"));
    EXPECT_EQ(statusOf("TCP.HexEncode", { field("t") }), 0);
    // The exact encoded form is not fixed here, just that decoding restores the space and the
    // percent sign. The encoded text is kept to be printed if the round trip fails.
    const std::string encoded = textField("t");
    EXPECT_EQ(statusOf("TCP.HexDecode", { field("t") }), 0);
    EXPECT_EQ(textField("t"), "a b%") << encoded;

    m_host.setField("bin", HostValue::ofBinary(std::string("\x01\x02", 2)));
    // With nothing to put before or after the field the command answers 3 and must leave the bytes
    // alone. One non-empty side is not tried here.
    EXPECT_EQ(statusOf("TCP.WrapBinary", { text(""), field("bin"), text("") }), 3);
    EXPECT_EQ(m_host.field("bin")->bytes, std::string("\x01\x02", 2));
    EXPECT_EQ(statusOf("TCP.WrapBinary", { text("<"), field("bin"), text(">") }), 0);
    EXPECT_EQ(m_host.field("bin")->bytes, std::string("<\x01\x02>", 4));
}

namespace {

// A name server of the test's own on a loopback UDP port: answers each
// query with the scripted records, the question copied from the query.
struct FakeDns {
    int fd = -1;
    uint16_t port = 0;
    std::thread thread;

    // The socket is bound before the thread starts, so a query sent early waits in its queue.
    // `answers` is how many queries the thread serves before it ends. The destructor joins it, so
    // a test has to cause that many queries or it would hang there.
    explicit FakeDns(std::vector<std::string> records, int answers = 1)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        thread = std::thread([this, records = std::move(records), answers] {
            for (int count = 0; count < answers; ++count) {
                char query[512];
                sockaddr_in from {};
                socklen_t fromLength = sizeof from;
                const ssize_t size
                    = ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                // A DNS header is 12 bytes long, so anything shorter is no query. A failed receive
                // returns -1 and ends the thread by the same test.
                if (size < 12)
                    return;
                // The reply repeats the query's two-byte id, by which a resolver matches the two.
                // Next come the flags of a successful response, a question count of 1 and the
                // number of records, high byte first; the four zero bytes are the authority and
                // additional counts.
                std::string reply(query, 2);
                reply += std::string("\x81\x80\x00\x01", 4);
                reply.push_back(static_cast<char>(records.size() >> 8));
                reply.push_back(static_cast<char>(records.size() & 0xFF));
                reply += std::string(4, '\0');
                reply.append(query + 12, static_cast<size_t>(size) - 12);
                for (const std::string& record : records)
                    reply += record;
                ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        });
    }
    ~FakeDns()
    {
        thread.join();
        ::close(fd);
    }
};

// Two bytes with the high one first, as DNS wants its numbers: 15 becomes 00 0F. Values have to
// lie between 0 and 65535.
std::string u16(int value)
{
    return std::string { static_cast<char>(value >> 8), static_cast<char>(value & 0xFF) };
}

// Builds one answer record. C0 0C is a compressed name pointing to offset 12, where the question's
// name begins right after the header, so each record belongs to the name asked for. Class 1 is IN,
// and 0E10 is a time to live of 3600 seconds.
std::string dnsRecord(int type, const std::string& data)
{
    return std::string("\xc0\x0c", 2) + u16(type) + u16(1) + std::string("\x00\x00\x0e\x10", 4)
        + u16(static_cast<int>(data.size())) + data;
}

void pointResolverAt(uint16_t port, DWORD timeoutMs)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", 0, nullptr,
                  0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // The length 19 is the 18 characters of the two addresses and the space, plus the terminating
    // zero that a registry string includes. The loopback address stands first, so the test's own
    // server is the one to be asked.
    RegSetValueExA(key, "DhcpNameServer", 0, REG_SZ, reinterpret_cast<const BYTE*>("127.0.0.1 10.0.0.1"), 19);
    const DWORD portValue = port;
    // The fake server runs on whatever port was free, so the resolver has to be told the port as
    // well as the address. The time-out is set the same way, in milliseconds.
    RegSetValueExA(key, "VxDnsPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&portValue), sizeof portValue);
    RegSetValueExA(key, "VxDnsTimeoutMs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeoutMs), sizeof timeoutMs);
    RegCloseKey(key);
}

std::shared_ptr<cmdhost::HostList> emptyList(std::vector<std::string> columns)
{
    auto list = std::make_shared<cmdhost::HostList>();
    list->columns = std::move(columns);
    return list;
}

} // namespace

TEST_F(SockmuseTest, DnsAgainstAFakeServer)
{
    // Type 5 is a CNAME and type 15 an MX record, whose data starts with the preference. In
    // "\\x04mail\\xc0\\x0c" the 4 is the length of the label and the pointer adds the question's
    // name, giving mail.example.com in 7 bytes.
    const std::vector<std::string> records = {
        dnsRecord(5, std::string("\x04mail\xc0\x0c", 7)),
        dnsRecord(15, u16(10) + std::string("\x02mx\xc0\x0c", 5)),
        dnsRecord(15, u16(20) + std::string("\x03mx2\xc0\x0c", 6)),
    };
    // Two answers, for the two commands that succeed below. The last command has an unknown record
    // type and is refused with 3, so it may not count on an answer.
    FakeDns server(records, 2);
    pointResolverAt(server.port, 5000);

    HostValue hosts;
    hosts.kind = HostValue::Kind::List;
    hosts.list = emptyList({ "pref", "host" });
    m_host.setField("hosts", hosts);
    m_host.setField("pref", HostValue::ofNumber(0));
    m_host.setField("host", HostValue::ofText(""));
    ASSERT_EQ(
        statusOf("TCP.MailExchangeHosts", { text("example.com"), field("hosts"), text("pref"), text("host") }), 0);
    const auto& lines = m_host.field("hosts")->list->lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].empty()); // line 1 is the CNAME's place
    EXPECT_EQ(lines[1][0].asNumber(), 10);
    EXPECT_EQ(lines[1][1].asText(), "mx.example.com");
    EXPECT_EQ(lines[2][0].asNumber(), 20);
    EXPECT_EQ(lines[2][1].asText(), "mx2.example.com");

    HostValue rows;
    rows.kind = HostValue::Kind::List;
    rows.list = emptyList({ "sec", "nm", "ttl", "cls", "typ", "dat", "prf" });
    m_host.setField("rows", rows);
    for (const char* name : { "sec", "nm", "ttl", "cls", "typ", "dat", "prf" })
        m_host.setField(name, HostValue::ofText(""));
    ASSERT_EQ(statusOf("TCP.DNSQuery",
                  { text("example.com"), text("mx"), field("rows"), text("sec"), text("nm"), text("ttl"), text("cls"),
                      text("typ"), text("dat"), text("prf") }),
        0);
    const auto& table = m_host.field("rows")->list->lines;
    // One row for the question and three for the answers. The first column tells them apart: 1 for
    // the question, 2 for the answer row checked below. The question's type comes back as it was
    // typed, "mx", while answer rows use capitals.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0][0].asNumber(), 1);
    EXPECT_EQ(table[0][1].asText(), "example.com");
    EXPECT_EQ(table[0][4].asText(), "mx");
    EXPECT_EQ(table[1][4].asText(), "CNAME");
    EXPECT_EQ(table[1][5].asText(), "mail.example.com");
    EXPECT_EQ(table[2][0].asNumber(), 2);
    EXPECT_EQ(table[2][2].asNumber(), 3600);
    EXPECT_EQ(table[2][3].asText(), "IN");
    EXPECT_EQ(table[2][4].asText(), "MX");
    EXPECT_EQ(table[2][5].asText(), "mx.example.com");
    EXPECT_EQ(table[2][6].asNumber(), 10);
    EXPECT_EQ(statusOf("TCP.DNSQuery",
                  { text("example.com"), text("bogus"), field("rows"), text("sec"), text("nm"), text("ttl"),
                      text("cls"), text("typ"), text("dat"), text("prf") }),
        3);
}

TEST_F(SockmuseTest, DnsWithoutReplyAnswers9)
{
    // A bound port that never answers; the 5 s time-out ends on a step of
    // the manual clock.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    pointResolverAt(ntohs(address.sin_port), 5000);
    // The clock starts at 1000 ms, so a time-out of 5000 ms cannot end before 6000, the value
    // checked after the command. Steps of 100 ms mean at least fifty of them.
    vxClockSetManual(1000, 0);
    std::atomic<bool> done { false };
    std::thread stepper([&] {
        // Steps only while a socket wait is under way with its deadline
        // fixed, so every step counts against the resolver's time-out and
        // the outcome does not depend on how the threads interleave; sleeps
        // until a wait begins otherwise.
        for (uint64_t seen = vxSocketWaitSerial(); !done.load(); seen = vxSocketWaitSerial()) {
            if (vxSocketWaitsInProgress() > 0) {
                vxClockAdvance(100);
                std::this_thread::yield(); // lets the waiting thread see the step
            } else
                vxSocketAwaitWaitSerial(seen, 60000);
        }
    });
    HostValue hosts;
    hosts.kind = HostValue::Kind::List;
    hosts.list = emptyList({ "pref", "host" });
    m_host.setField("hosts", hosts);
    m_host.setField("pref", HostValue::ofNumber(0));
    m_host.setField("host", HostValue::ofText(""));
    EXPECT_EQ(
        statusOf("TCP.MailExchangeHosts", { text("example.com"), field("hosts"), text("pref"), text("host") }), 9);
    // Set before the serial moves, so that a stepper asleep on the serial wakes up and sees it.
    // The clock is read after the join, when nothing moves it any more, and before it is made real
    // again.
    done = true;
    vxSocketMoveWaitSerial(); // wakes the stepper
    stepper.join();
    EXPECT_GE(GetTickCount(), 6000u);
    vxClockSetReal();
    ::close(silent);
}

TEST_F(SockmuseTest, PingAndLocalAddresses)
{
    // Starts at -1, which no measured time can be, so a value of 0 or more shows that Ping wrote
    // its result even when the answer came back at once.
    m_host.setField("ticks", HostValue::ofNumber(-1));
    EXPECT_EQ(statusOf("TCP.Ping", { number(kLoopback), number(0), number(2), field("ticks") }), 0);
    EXPECT_GE(numberField("ticks"), 0);
    EXPECT_EQ(statusOf("TCP.Ping", { number(0) }), 3);

    for (const char* name : { "ip", "bc", "gw", "dns", "dom", "mac" })
        m_host.setField(name, HostValue::ofText(""));
    m_host.setField("num", HostValue::ofNumber(0));
    EXPECT_EQ(statusOf("TCP.LocalIPAddress",
                  { field("ip"), field("num"), field("bc"), field("gw"), field("dns"), field("dom"), field("mac") }),
        0);
    EXPECT_EQ(textField("ip"), "127.0.0.1");
    EXPECT_EQ(numberField("num"), kLoopback);
    EXPECT_EQ(textField("bc"), "127.255.255.255");
    EXPECT_EQ(textField("dom"), "localdomain");
    EXPECT_EQ(textField("mac").size(), 12u);

    m_host.setField("name", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.IPNumToName", { number(kLoopback), field("name") }), 0);
    EXPECT_FALSE(textField("name").empty());
    EXPECT_EQ(statusOf("TCP.IPNumToName", { number(0), field("name") }), 3);
}

TEST_F(SockmuseTest, ReadFileDataAppendsWhatIsWaiting)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "sockmuse_read_file.txt";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // Content that is there before the command runs. It must still lead the file afterwards,
        // which shows that ReadFileData appends and does not overwrite.
        std::fputs("old|", file);
        std::fclose(file);
    }
    Listener server;
    std::thread talker([&] {
        const int peer = ::accept(server.fd, nullptr, nullptr);
        // The line and the data go out in a single send. When ReadLine has returned "start", the
        // rest is meant to be waiting for ReadFileData, which is called with a count of 0 and
        // takes what is there.
        const std::string message = "start\r"
                                    "a%41+b";
        ::send(peer, message.data(), message.size(), MSG_NOSIGNAL);
        char byte;
        ::recv(peer, &byte, 1, 0); // until the client closes
        ::close(peer);
    });
    newSession();
    openClient(server.port);
    m_host.setField("line", HostValue::ofText(""));
    EXPECT_EQ(statusOf("TCP.ReadLine", { field("conn"), field("line") }), 0);
    EXPECT_EQ(textField("line"), "start");
    EXPECT_EQ(
        statusOf("TCP.ReadFileData", { field("conn"), text(path.string()), number(0), text(""), text(""), number(1) }),
        0);
    EXPECT_EQ(statusOf("TCP.ReadFileData", { field("conn"), text("/tmp/" + std::string(300, 'r')) }), 3);
    EXPECT_EQ(statusOf("TCP.ReadFileData", { field("conn"), text("/nonexistent/dir/file") }), 12);
    // Closes the connection, which releases the talker from its last recv. Joining before this
    // would wait for good.
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    talker.join();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The buffer is zeroed and at most 63 bytes are read, so the content is terminated for the
    // string comparison. The escaped "a%41+b" must appear decoded behind the old text.
    char content[64] = {};
    std::fread(content, 1, sizeof content - 1, file);
    std::fclose(file);
    EXPECT_STREQ(content, "old|aA b");
    std::filesystem::remove(path);

    // The argument list's columns come from the list field's column names.
    newSession();
    HostValue args;
    args.kind = HostValue::Kind::List;
    args.list = std::make_shared<cmdhost::HostList>();
    args.list->columns = { "argName", "argValue" };
    m_host.setField("args", args);
    m_host.setField("argName", HostValue::ofText(""));
    m_host.setField("argValue", HostValue::ofText(""));
    // The list is passed by name and not as a field, so an unknown name can be told from an empty
    // list: "nosuch" answers 3.
    EXPECT_EQ(statusOf("TCP.SetParsedArgsList", { field("sess"), text("args"), number(1) }), 0);
    EXPECT_EQ(statusOf("TCP.SetParsedArgsList", { field("sess"), text("nosuch") }), 3);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

TEST_F(SockmuseTest, AllSlotsInUseLeaveTheIdUnchanged)
{
    std::vector<double> ids;
    // 255 sessions fill the table. The ids are kept as read, because each one is needed again to
    // free its slot.
    for (int index = 0; index < 255; ++index) {
        m_host.setField("s", HostValue::ofNumber(0));
        ASSERT_EQ(statusOf("TCP.NewSession", { field("s") }), 0);
        ids.push_back(numberField("s"));
    }
    // A value that the command would not hand out as an id. With no slot free the status is 0 all
    // the same, so the unchanged -3 is the one sign that no session was made.
    m_host.setField("s", HostValue::ofNumber(-3));
    EXPECT_EQ(statusOf("TCP.NewSession", { field("s") }), 0);
    EXPECT_EQ(numberField("s"), -3);
    for (double id : ids)
        ASSERT_EQ(statusOf("TCP.DisposeSession", { number(id) }), 0);
    // A disposed id still names its free slot until the slot is reused;
    // Close of it writes 0.
    EXPECT_EQ(statusOf("TCP.SetSendTime", { number(ids[0]), number(1) }), 0);
    m_host.setField("s", HostValue::ofNumber(ids[0]));
    EXPECT_EQ(statusOf("TCP.Close", { field("s") }), 0);
    EXPECT_EQ(numberField("s"), 0);
}

TEST_F(SockmuseTest, ServerAnswersThroughTheConnectionRecord)
{
    newServerSession();
    readWholeRequests(true);
    const uint16_t port = freePort();
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(1), number(port) }), 0);
    // While the listener runs the session cannot become a client.
    m_host.setField("lp", HostValue::ofNumber(0));
    EXPECT_EQ(
        statusOf("TCP.OpenClient", { field("sess"), field("conn"), text("lp"), number(kLoopback), number(port) }), 15);

    const int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    const std::string request = "GET /a HTTP/1.0\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(m_sockmuse.awaitNotification(10000));

    // The host-side component finds the connection's id in its record.
    HGLOBAL handle = m_host.namedMemory("SOCKMUSE");
    auto* block = static_cast<uint8_t*>(GlobalLock(handle));
    GlobalUnlock(handle);
    // The first session lies in slot 0 at the start of the sessions area, and its connection
    // records hang from it. The test can read an id there because the notification has already
    // come, so the listener has filled the first record.
    const auto* session = reinterpret_cast<const sockmuse::TcpSession*>(block + sockmuse::kOffSessions);
    ASSERT_NE(session->connections, nullptr);
    const double connection = session->connections[0].id;

    m_host.setField("rport", HostValue::ofNumber(0));
    m_host.setField("rip", HostValue::ofNumber(0));
    EXPECT_EQ(statusOf("TCP.CallerID", { number(connection), field("rport"), field("rip") }), 0);
    EXPECT_EQ(numberField("rip"), kLoopback);
    EXPECT_GT(numberField("rport"), 0);

    // The answer goes out and, with auto-close, the connection closes.
    m_host.setField("answer", HostValue::ofText("HTTP/1.0 200 OK\r\n\r\nhello"));
    EXPECT_EQ(statusOf("TCP.SendData", { number(connection), field("answer") }), 0);
    std::string received;
    char buffer[256];
    // Reads until the library closes the connection, so the loop ending is itself the check of
    // auto-close. Without the close this recv would go on waiting.
    for (;;) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        received.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(received, "HTTP/1.0 200 OK\r\n\r\nhello");
    ::close(client);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
}

TEST_F(SockmuseTest, ListDataRoundTripThroughAnEchoServer)
{
    Listener server;
    std::thread echo([&] {
        const int peer = ::accept(server.fd, nullptr, nullptr);
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(peer, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            ::send(peer, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
        }
        ::close(peer);
    });
    newSession();
    openClient(server.port);
    m_host.setField("out", HostValue::ofText(""));
    // The connection is open, but its session has no list format yet, and the command answers 15.
    // The same command succeeds after SetListFormat below.
    EXPECT_EQ(statusOf("TCP.SendListData", { field("conn") }), 15);

    // Each line of the format names a column of the data list and says how its cells end: colA
    // with a comma, colB by the width 8. The names are host fields as well, so the loop below
    // creates one for each column of both lists.
    auto format = std::make_shared<cmdhost::HostList>();
    format->columns = { "fname", "fdelim" };
    format->lines = { { HostValue::ofText("colA"), HostValue::ofText(",") },
        { HostValue::ofText("colB"), HostValue::ofText("8") } };
    HostValue formatValue;
    formatValue.kind = HostValue::Kind::List;
    formatValue.list = format;
    m_host.setField("format", formatValue);
    auto data = std::make_shared<cmdhost::HostList>();
    data->columns = { "colA", "colB" };
    data->lines
        = { { HostValue::ofText("x"), HostValue::ofText("y") }, { HostValue::ofText("p"), HostValue::ofText("q%41") } };
    HostValue dataValue;
    dataValue.kind = HostValue::Kind::List;
    dataValue.list = data;
    m_host.setField("data", dataValue);
    for (const char* name : { "fname", "fdelim", "colA", "colB" })
        m_host.setField(name, HostValue::ofText(""));
    EXPECT_EQ(
        statusOf("TCP.SetListFormat", { field("sess"), text("data"), field("format"), text("fname"), text("nosuch") }),
        3);
    ASSERT_EQ(
        statusOf("TCP.SetListFormat", { field("sess"), text("data"), field("format"), text("fname"), text("fdelim") }),
        0);

    // Each cell goes out followed by its delimiter, or a zero byte for a
    // width; the same format reads the lines back.
    ASSERT_EQ(statusOf("TCP.SendListData", { field("conn"), text(">") }), 0);
    m_host.setField("prefix", HostValue::ofText(""));
    // Takes the prefix ">" off the stream first. What is left is x and a comma, y and a zero byte,
    // then p, a comma, q%41 and a zero byte, which is where ReadListData has to begin.
    EXPECT_EQ(statusOf("TCP.ReadBytes", { field("conn"), field("prefix"), number(1) }), 0);
    EXPECT_EQ(textField("prefix"), ">");
    ASSERT_EQ(statusOf("TCP.ReadListData", { field("conn"), number(2), number(1) }), 0);
    const auto& lines = m_host.field("data")->list->lines;
    // The field held two lines before the read and holds two after it, so the lines read replaced
    // those sent. That they came from the stream shows in the last cell: it went out as "q%41" and
    // returns decoded as "qA".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0].asText(), "x");
    EXPECT_EQ(lines[0][1].asText(), "y");
    EXPECT_EQ(lines[1][0].asText(), "p");
    EXPECT_EQ(lines[1][1].asText(), "qA");
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    echo.join();
}

TEST_F(SockmuseTest, SendOnTheRollOverConnectionRestartsTheLog)
{
    const std::filesystem::path log
        = std::filesystem::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : ".") / "SKMULog.txt";
    m_host.setField("ws", HostValue::ofText(""));
    ASSERT_EQ(statusOf("AboutSockmuse", { number(1), field("ws") }), 0);
    newServerSession();
    readWholeRequests(true);
    const uint16_t port = freePort();
    ASSERT_EQ(statusOf("TCP.OpenServer", { field("sess"), number(2), number(port) }), 0);
    const std::string request = "GET /a HTTP/1.0\r\n\r\n";
    const int first = connectLoopback(port);
    ::send(first, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(m_sockmuse.awaitNotification(10000));
    // The second client connects after the first has been notified, so the first surely holds
    // connection 1 and this one gets connection 2, whose record is read below.
    const int second = connectLoopback(port);
    ::send(second, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(m_sockmuse.awaitNotification(10000));

    HGLOBAL handle = m_host.namedMemory("SOCKMUSE");
    auto* block = static_cast<uint8_t*>(GlobalLock(handle));
    GlobalUnlock(handle);
    const auto* session = reinterpret_cast<const sockmuse::TcpSession*>(block + sockmuse::kOffSessions);
    const double connection = session->connections[1].id;
    m_host.setField("answer", HostValue::ofText("ok"));
    ASSERT_EQ(statusOf("TCP.SendData", { number(connection), field("answer") }), 0);
    char buffer[16];
    // MSG_WAITALL with room for 16 bytes returns early only when the connection ends, so getting 2
    // shows that "ok" arrived and that auto-close followed.
    EXPECT_EQ(::recv(second, buffer, sizeof buffer, MSG_WAITALL), 2);
    ::close(first);
    ::close(second);
    EXPECT_EQ(statusOf("TCP.DisposeSession", { field("sess") }), 0);
    // Turns logging off so that the log file is closed and complete before the test opens it. The
    // field keeps the command from showing its box.
    ASSERT_EQ(statusOf("AboutSockmuse", { number(0), field("ws") }), 0);

    std::FILE* file = std::fopen(log.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string content(4096, '\0');
    content.resize(std::fread(content.data(), 1, content.size(), file));
    std::fclose(file);
    // The whole file is compared, so the entries written for the first connection and for the
    // start of the server must be gone. What remains is the roll-over line and the steps of
    // sending on connection 2, the last of the two opened.
    EXPECT_EQ(content,
        "\n  -- Log rolled over here --  \n"
        "STEP 4: SendDataThread on connection number: 2\n"
        "STEP 5: Closing socket in SendDataThread on connection number: 2\n\n");
}
