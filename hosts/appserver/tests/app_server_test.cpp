// The peer end to end: real HTTP posts and real loopback connections
// against a started server.

#include "appserver/app_server.h"
#include "appserver/base64.h"
#include "common/byte_order.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using appserver::AppServer;
using appserver::FaultMode;
using appserver::ListCell;
using appserver::ListRow;
using appserver::ScriptedResponse;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A connect request as the client builds it: the header row, then one
// row 3 per page parameter.
std::vector<ListRow> connectRows()
{
    // The rows mix integers, text and binary and differ in width. The non-ASCII character at the
    // end of one text checks that the encoding survives the trip.
    return {
        { ListCell::of(1), ListCell::of(0), ListCell::of(0), ListCell::of(0), ListCell::of(458767), ListCell::of(1),
            ListCell::of(0) },
        { ListCell::of(3), ListCell::of("VimoxClass"), ListCell::of("Main\xc3\xa9") },
        { ListCell::of(12), ListCell::of(7), ListCell::of(3), ListCell::ofBinary(Bytes(34, 0xAB)) },
    };
}

// The second column holds an integer in the first row and text in the second, so it works only if
// columns do not force one type.
std::vector<ListRow> connectResultRows()
{
    return {
        { ListCell::of(1), ListCell::of(41), ListCell::of(42), ListCell::of(1) },
        { ListCell::of(20), ListCell::of("Welcome"), ListCell::of("Title") },
    };
}

// A failed build is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value. Passing no rows gives a frame with an empty payload.
Bytes requestFrame(uint16_t type, uint32_t webServerFlag, const std::vector<ListRow>& rows)
{
    auto payload = appserver::buildList(rows);
    EXPECT_TRUE(payload.has_value());
    return appserver::encodeRequestFrame(type, webServerFlag, "vimoxserver:5912", payload.value_or(Bytes {}));
}

// The client's POST body: its header lines, then the frame in base64.
std::string postBodyOfText(const std::string& text, const char* headerEnd = "\r\n\n")
{
    // The declared length counts the base64 characters, not the frame bytes. In the default
    // ending, the first line break closes the length line and the lone newline is the blank line.
    return "Content-type: vimox/uurequest\r\nContent-length: " + std::to_string(text.size()) + headerEnd + text;
}

std::string postBody(const Bytes& frame, const char* headerEnd = "\r\n\n")
{
    return postBodyOfText(appserver::base64Encode(frame), headerEnd);
}

// Starts a fresh server for each test, so the queue and the request log begin empty. The helpers
// act as the client over both transports and return raw answer bytes for the tests to compare.
class AppServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so tests can rely on both ports
        // being open.
        ASSERT_TRUE(server.start()) << server.lastError();
        ASSERT_NE(server.httpPort(), 0);
        ASSERT_NE(server.loopbackPort(), 0);
        ASSERT_NE(server.httpPort(), server.loopbackPort());
    }

    // The HTTP content type is the form type; the request's own content type travels inside the
    // body and is what the server logs.
    httplib::Result post(const std::string& body)
    {
        httplib::Client client("127.0.0.1", server.httpPort());
        return client.Post("/vimox/script", body, "application/x-www-form-urlencoded");
    }

    // Posts and decodes the base64 answer.
    Bytes postForFrame(const std::string& body)
    {
        auto result = post(body);
        EXPECT_TRUE(result);
        // A result without a response must not be dereferenced below, so the helper returns an
        // empty frame instead.
        if (!result)
            return {};
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "vimox/uuresponse");
        // An answer that is not base64 also becomes an empty frame, which the callers' comparisons
        // or size checks then report.
        return appserver::base64Decode(result->body).value_or(Bytes {});
    }

    // Keeps the first read's size apart from the collected bytes, since a split prefix leaves the
    // total unchanged.
    struct LoopbackAnswer {
        Bytes bytes;
        size_t firstRead = 0; // bytes the first 4-byte read returned
    };

    // One exchange of the raw loopback protocol, read as the client does:
    // one receive of up to 4 bytes, then everything until the server closes.
    LoopbackAnswer loopbackExchange(const Bytes& request)
    {
        LoopbackAnswer answer;
        int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.loopbackPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process.
        EXPECT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        uint8_t buffer[4096];
        // Deliberately not repeated until 4 bytes are in: a short count here is how a split prefix
        // shows itself.
        ssize_t got = ::recv(socket, buffer, 4, 0);
        answer.firstRead = got > 0 ? size_t(got) : 0;
        // Ends when the server closes (0) or on an error (-1), so a server that kept the
        // connection open would block this loop.
        while (got > 0) {
            answer.bytes.insert(answer.bytes.end(), buffer, buffer + got);
            got = ::recv(socket, buffer, sizeof buffer, 0);
        }
        ::close(socket);
        return answer;
    }

    AppServer server;
};

TEST_F(AppServerTest, HttpPostGetsScriptedRowsAndIsLogged)
{
    server.queue(ScriptedResponse::rows(2, connectResultRows()));
    Bytes request = requestFrame(1, 1, connectRows());
    Bytes frame = postForFrame(postBody(request));

    auto decoded = appserver::decodeList(Bytes(frame.begin() + 18, frame.end()));
    ASSERT_GE(frame.size(), 18u);
    // The length field covers the whole frame, including its own 4 bytes.
    EXPECT_EQ(readU32BE(frame.data()), frame.size());
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 14), "VIMOX_TULB");
    EXPECT_EQ(readU16BE(frame.data() + 16), 2);
    ASSERT_TRUE(decoded.list) << decoded.error;
    ASSERT_EQ(decoded.list->rows.size(), 2u);
    EXPECT_EQ(decoded.list->rows[0][1], ListCell::of(41));
    EXPECT_EQ(decoded.list->rows[1][1].text, "Welcome");
    EXPECT_EQ(decoded.list->rows[1][2].text, "Title");

    // The second half checks the same exchange from the server's side, through its request log.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& logged = log[0];
    EXPECT_TRUE(logged.accepted) << logged.rejection;
    EXPECT_EQ(logged.transport, appserver::Transport::Http);
    EXPECT_EQ(logged.path, "/vimox/script");
    EXPECT_EQ(logged.contentType, "vimox/uurequest");
    // The log holds the frame after base64 decoding, so it must equal the bytes built above.
    EXPECT_EQ(logged.frameBytes, request);
    EXPECT_EQ(logged.frame.length, request.size());
    EXPECT_EQ(logged.frame.messageType, 1);
    EXPECT_EQ(logged.frame.webServerFlag, 1u);
    EXPECT_EQ(logged.frame.serverText, "vimoxserver:5912");
    ASSERT_TRUE(logged.list) << logged.listError;
    ASSERT_EQ(logged.list->rows.size(), 3u);
    EXPECT_EQ(logged.list->rows[0][4], ListCell::of(458767));
    EXPECT_EQ(logged.list->rows[1][1].text, "VimoxClass");
    EXPECT_EQ(logged.list->rows[1][2].text, "Main\xc3\xa9");
    EXPECT_EQ(logged.list->rows[2][3].bytes, Bytes(34, 0xAB));
    // Answering consumed the one scripted response.
    EXPECT_EQ(server.queuedCount(), 0u);
}

TEST_F(AppServerTest, BodyFormsAndDefaultAnswer)
{
    // Both header endings and a bare base64 body are accepted; with nothing
    // queued, type t is answered with t + 1 and an empty list.
    Bytes request = requestFrame(5, 1, { { ListCell::of(1) } });
    // The same frame is posted in three wrappings, and each must lead to the same answer of type 5
    // + 1 = 6.
    for (const std::string& body :
        { postBody(request, "\r\n\n"), postBody(request, "\r\n\r\n"), appserver::base64Encode(request) }) {
        Bytes frame = postForFrame(body);
        EXPECT_EQ(frame, appserver::encodeResponseFrame(6, {}));
    }
    EXPECT_EQ(server.requests().size(), 3u);

    // The queue is still empty, so this responder supplies the answer: 5 + 100 = 105, with a
    // payload of one byte.
    server.setDefaultResponder([](const appserver::LoggedRequest& logged) {
        return ScriptedResponse::framed(uint16_t(logged.frame.messageType + 100), { 1 });
    });
    EXPECT_EQ(postForFrame(postBody(request)), appserver::encodeResponseFrame(105, { 1 }));
}

TEST_F(AppServerTest, MalformedRequestsAreRejectedVisibly)
{
    // This response should stay unused; the last check counts on it still being queued.
    server.queue(ScriptedResponse::rows(2, connectResultRows()));
    Bytes good = requestFrame(1, 1, connectRows());
    Bytes badMagic = good;
    // Offset 4 is the first byte of the magic, right after the length field.
    badMagic[4] = 'W';
    Bytes longer = good;
    // The length field is left as it was, so it is now one less than the bytes sent.
    longer.push_back(0);
    std::string text = appserver::base64Encode(good);
    struct Case {
        const char* name;
        std::string body;
        const char* reason;
    };
    // Each body breaks one rule and names a fragment of the expected reason. The bad base64 text
    // has a correct declared length, so only its '*' can fail; likewise "Zm9v" really has 4
    // characters, leaving the content type as the mismatch.
    const Case cases[] = {
        { "bad magic", postBody(badMagic), "magic" },
        { "wrong length", postBody(longer), "length field" },
        { "local flag over HTTP", postBody(requestFrame(1, 0, connectRows())), "web server flag 0" },
        { "bad base64", postBodyOfText("Zm9v*A=="), "base64" },
        { "declared length differs", "Content-type: vimox/uurequest\r\nContent-length: 4\r\n\n" + text, "declares 4" },
        { "wrong content type", "Content-type: text/plain\r\nContent-length: 4\r\n\nZm9v", "content type" },
    };
    for (const Case& c : cases) {
        auto result = post(c.body);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 400) << c.name;
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html") << c.name;
        EXPECT_NE(result->body.find(c.reason), std::string::npos) << c.name << ": " << result->body;
    }
    auto log = server.requests();
    // Must be fatal, because the loop below uses log positions to index the cases.
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_FALSE(log[i].accepted) << cases[i].name;
        EXPECT_NE(log[i].rejection.find(cases[i].reason), std::string::npos) << log[i].rejection;
    }
    // Refused frames are logged with the fields they claimed, since decoding fills them before it
    // checks.
    EXPECT_EQ(log[0].frame.magic, "WIMOX_TULB");
    EXPECT_EQ(log[1].frame.length, good.size());
    // Rejected requests leave the script alone.
    EXPECT_EQ(server.queuedCount(), 1u);
}

TEST_F(AppServerTest, LoopbackExchangeWithSplitLengthPrefix)
{
    Bytes payload = appserver::buildList(connectResultRows()).value();
    ScriptedResponse whole = ScriptedResponse::framed(2, payload);
    // A copy, so the two answers differ only in how they are sent, not in their bytes.
    ScriptedResponse split = whole;
    // Two bytes of the length go out, then a pause long enough for the client's first read to
    // return with just those two.
    split.lengthPrefixSplit = 2;
    split.splitPause = 300ms;
    // Responses are used in queue order: the unsplit answer serves the first exchange, the split
    // one the second.
    server.queue(whole);
    server.queue(split);
    // Flag 0 belongs to the local socket; over HTTP the same flag is refused.
    Bytes request = requestFrame(1, 0, connectRows());

    auto first = loopbackExchange(request);
    EXPECT_EQ(first.firstRead, 4u);
    EXPECT_EQ(first.bytes, appserver::encodeResponseFrame(2, payload));

    auto second = loopbackExchange(request);
    EXPECT_EQ(second.firstRead, 2u);
    // Splitting must change the timing only, so all bytes equal those of the first answer.
    EXPECT_EQ(second.bytes, first.bytes);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].accepted) << log[1].rejection;
    EXPECT_EQ(log[1].transport, appserver::Transport::Loopback);
    EXPECT_EQ(log[1].frame.webServerFlag, 0u);
    ASSERT_TRUE(log[1].list);
    EXPECT_EQ(log[1].list->rows.size(), 3u);
}

TEST_F(AppServerTest, LoopbackRejectionIsAnErrorFrame)
{
    server.setRequestSizeCap(1000);
    // Read as a big-endian length this is 0x1000 = 4096, above the cap of 1000. Only the prefix is
    // sent, so the refusal has to come from the length alone.
    Bytes overCap = { 0, 0, 0x10, 0 };
    struct Case {
        const char* name;
        Bytes request;
        const char* reason;
    };
    // The first case breaks the flag rule in an otherwise good frame; the other two fail on their
    // length field, 17 being too small for a header.
    const Case cases[] = {
        { "web server flag on the local socket", requestFrame(1, 1, connectRows()), "web server flag 1" },
        { "length below the header", { 0, 0, 0, 17, 1, 2, 3 }, "below the header size" },
        { "length over the cap", overCap, "over the cap" },
    };
    for (const Case& c : cases) {
        auto answer = loopbackExchange(c.request);
        // Fatal, because the reads below reach up to offset 18.
        ASSERT_GE(answer.bytes.size(), 18u) << c.name;
        EXPECT_EQ(readU32BE(answer.bytes.data()), answer.bytes.size()) << c.name;
        // A refusal on this transport is a regular frame of type 99 whose payload is the reason as
        // text.
        EXPECT_EQ(readU16BE(answer.bytes.data() + 16), 99) << c.name;
        std::string text(answer.bytes.begin() + 18, answer.bytes.end());
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
    }
    auto log = server.requests();
    ASSERT_EQ(log.size(), std::size(cases));
    for (const auto& logged : log)
        EXPECT_FALSE(logged.accepted);
}

TEST_F(AppServerTest, FaultModesOverHttp)
{
    struct Case {
        FaultMode fault;
        size_t size; // frame bytes sent
        uint32_t lengthField;
        const char* magic;
        uint16_t version;
    };
    // A plain answer here is 18 bytes. The first case drops one byte, the second keeps 18 but
    // claims 19, the next two spoil one header field each, and the last must be exactly the size
    // set below.
    const Case cases[] = {
        { FaultMode::TooShort, 17, 17, "VIMOX_TULB", 1 },
        { FaultMode::InconsistentLength, 18, 19, "VIMOX_TULB", 1 },
        { FaultMode::WrongMagic, 18, 18, "VIMOX_TULX", 1 },
        { FaultMode::WrongVersion, 18, 18, "VIMOX_TULB", 2 },
        { FaultMode::Oversize, 100000, 100000, "VIMOX_TULB", 1 },
    };
    Bytes request = requestFrame(1, 1, connectRows());
    for (const Case& c : cases) {
        ScriptedResponse response = ScriptedResponse::faulty(c.fault);
        // Set for every case, yet only the oversize answer is expected to follow it; the others
        // stay at 17 or 18 bytes.
        response.oversizeBytes = 100000;
        server.queue(response);
        Bytes frame = postForFrame(postBody(request));
        // Fatal because the fields are read next. Even the 17-byte frame covers them, as the
        // version ends at offset 15.
        ASSERT_EQ(frame.size(), c.size) << int(c.fault);
        EXPECT_EQ(readU32BE(frame.data()), c.lengthField) << int(c.fault);
        EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 14), c.magic) << int(c.fault);
        EXPECT_EQ(readU16BE(frame.data() + 14), c.version) << int(c.fault);
    }

    ScriptedResponse page = ScriptedResponse::faulty(FaultMode::HtmlErrorPage);
    page.httpStatus = 500;
    server.queue(page);
    // Uses post directly, since postForFrame expects status 200 and a base64 frame.
    auto result = post(postBody(request));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(result->body, page.htmlPage);
}

TEST_F(AppServerTest, FaultModesOverLoopback)
{
    Bytes request = requestFrame(1, 0, connectRows());
    // Four answers are queued and the exchanges below must consume them in this order.
    ScriptedResponse page = ScriptedResponse::faulty(FaultMode::HtmlErrorPage);
    server.queue(page);
    server.queue(ScriptedResponse::faulty(FaultMode::CloseWithoutAnswer));
    ScriptedResponse shortSplit = ScriptedResponse::faulty(FaultMode::TooShort);
    // Combines two settings: the frame is one byte short and its prefix also arrives in parts, 3
    // bytes first.
    shortSplit.lengthPrefixSplit = 3;
    server.queue(shortSplit);
    server.queue(ScriptedResponse::raw({ 0, 0, 0, 5, 'x' }));

    // On this transport the page arrives as bare bytes, with neither a frame nor HTTP headers
    // around it.
    EXPECT_EQ(loopbackExchange(request).bytes, Bytes(page.htmlPage.begin(), page.htmlPage.end()));
    EXPECT_TRUE(loopbackExchange(request).bytes.empty());
    auto tooShort = loopbackExchange(request);
    EXPECT_EQ(tooShort.firstRead, 3u);
    EXPECT_EQ(tooShort.bytes.size(), 17u);
    // Raw bytes pass through untouched, although they are too few to form a response header.
    EXPECT_EQ(loopbackExchange(request).bytes, (Bytes { 0, 0, 0, 5, 'x' }));
    // Requests are logged whatever the answer was, including the one that got none.
    EXPECT_EQ(server.requests().size(), 4u);
}

// Uses no fixture because it needs two servers and control over when each starts and stops.
TEST(AppServer, StopsAndRestartsOnFixedPorts)
{
    AppServer first;
    ASSERT_TRUE(first.start());
    uint16_t httpPort = first.httpPort();
    AppServer second;
    // The first server still holds the port, so this start must fail, leave an error text and not
    // count as running.
    EXPECT_FALSE(second.start(httpPort, 0));
    EXPECT_FALSE(second.lastError().empty());
    EXPECT_FALSE(second.running());
    // Stopping has to release the port before the second server can take it.
    first.stop();
    EXPECT_FALSE(first.running());
    // The same object is started again, which shows that a failed start does not spoil it.
    ASSERT_TRUE(second.start(httpPort, 0)) << second.lastError();
    EXPECT_EQ(second.httpPort(), httpPort);
}

} // namespace

namespace {

uint16_t portOf(const sockaddr_in& address)
{
    return ntohs(address.sin_port);
}

// The server's end of a connection of this process: the socket whose local
// port is the server's and whose peer is the client's end.
int serverEndOf(int clientSocket, uint16_t serverPort)
{
    // The client's own port, chosen by the system at connect, is what tells its connection from
    // others to the same server.
    sockaddr_in client {};
    socklen_t length = sizeof client;
    if (::getsockname(clientSocket, reinterpret_cast<sockaddr*>(&client), &length) != 0)
        return -1;
    // Client and server run in one process, so the accepted socket appears among the process's own
    // descriptors. This relies on Linux's /proc.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        // Names that are not numbers make stoi throw and are skipped.
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Files and pipes fail getsockname, and a listening socket fails getpeername because it
        // has no peer. That leaves connected sockets, of which only IPv4 ones are compared.
        if (fd == clientSocket || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.sin_family != AF_INET)
            continue;
        // Both ports must match: the server's port alone would also fit its other connections.
        if (portOf(local) == serverPort && portOf(peer) == portOf(client))
            return fd;
    }
    return -1;
}

} // namespace

TEST_F(AppServerTest, KeptAliveHttpConnectionsSendWithoutDelay)
{
    // A response written in two pieces waits for the client's delayed
    // acknowledgement unless the server's socket has TCP_NODELAY.
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.httpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // An empty row list gives an empty payload, enough for an accepted request with the default
    // answer.
    const std::string body = postBody(requestFrame(7, 1, {}));
    // HTTP/1.1 keeps a connection open unless told otherwise, so the server's end still exists
    // when it is looked up below.
    const std::string request = "POST /vimox/script HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    char answer[64] = {};
    // Waiting for the answer first ensures that the server has accepted the connection and begun
    // to reply. One byte of the zeroed buffer stays unused, so the text is terminated.
    ASSERT_GT(::recv(socket, answer, sizeof answer - 1, 0), 0);
    EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 200");

    // The option is read from the server's socket, since the client's own setting says nothing
    // about how the server sends.
    const int serverEnd = serverEndOf(socket, server.httpPort());
    ASSERT_GE(serverEnd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(serverEnd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    // Any nonzero value means the option is on.
    EXPECT_NE(noDelay, 0);
    ::close(socket);
}
