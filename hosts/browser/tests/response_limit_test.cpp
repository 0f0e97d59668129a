// A hostile web server against the browser and the real plug-in: a body
// that never ends, a body far past what the plug-in takes, and a short body
// whose length field says 4 GB. The browser stops reading at its limit and
// hands over what it holds; the plug-in's own checks then report that the
// response's length is inconsistent.

#include "browser.h"

#include "vx/scripted_ui.h"

#include "testsupport/silent_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vx::browser;

namespace {

constexpr uint32_t kWaitMilliseconds = 120000;

std::string pluginFile()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/np_tulb.so";
}

std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= uint8_t(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// The start of a response frame that says it is that long, in Base64:
// length, magic, version 1, type 2.
std::string hugeFrameStart(uint32_t length = 300000000)
{
    std::string header;
    for (int shift = 24; shift >= 0; shift -= 8)
        header += char((length >> shift) & 0xFF);
    header += "VIMOX_TULB";
    header += std::string("\0\1\0\2", 4);
    return base64(header);
}

// A web server on loopback that answers its first request with a response
// body that is either endless (chunked) or announced as 300 MB, and keeps
// sending until the client goes away; or, short, with only a frame start
// whose length field is 0xFFFFFFFF.
class FloodingServer {
public:
    explicit FloodingServer(bool chunked, bool shortBody = false)
        : m_chunked(chunked)
        , m_short(shortBody)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(listening) << "no loopback port for the server";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodingServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        const int connection = m_connection.exchange(-1);
        if (connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    uint64_t bytesSent() const { return m_sent.load(); }

private:
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        m_connection = connection;
        // The request itself does not matter; read its head.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: vimox/uuresponse\r\n";
        if (m_short) {
            const std::string body = hugeFrameStart(0xFFFFFFFFu);
            sendAll(connection, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            // Held open until the client is done with it.
            char ignored[256];
            while (::recv(connection, ignored, sizeof ignored, 0) > 0) { }
            if (m_connection.exchange(-1) >= 0)
                ::close(connection);
            return;
        }
        head += m_chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: 300000000\r\n\r\n";
        const std::string filler(65536, 'A');
        std::string piece = hugeFrameStart() + filler.substr(hugeFrameStart().size());
        bool open = sendAll(connection, head);
        while (open && (m_chunked || m_sent < 300000000)) {
            if (m_chunked) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                open = sendAll(connection, size) && sendAll(connection, piece) && sendAll(connection, "\r\n");
            } else {
                open = sendAll(connection, piece.substr(0, std::min<uint64_t>(piece.size(), 300000000 - m_sent)));
            }
            piece = filler;
        }
        if (m_connection.exchange(-1) >= 0)
            ::close(connection);
    }

    bool sendAll(int connection, const std::string& bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(connection, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += size_t(sent);
            m_sent += uint64_t(sent);
        }
        return true;
    }

    bool m_chunked;
    bool m_short;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_connection { -1 };
    std::atomic<uint64_t> m_sent { 0 };
    std::thread m_thread;
};

bool messageBoxShown(const std::string& wanted, std::string& seen)
{
    for (UINT i = 0; i < vxMessageBoxLogCount(); ++i) {
        VxShownDialog entry {};
        if (!vxMessageBoxLogEntry(i, &entry))
            continue;
        std::string text;
        for (const WCHAR* c = entry.text; *c; ++c)
            text += *c < 0x80 ? char(*c) : '?';
        seen += text + "\n";
        if (text == wanted)
            return true;
    }
    return false;
}

TEST(ResponseLimit, EndlessAndHugeBodiesStopAtTheLimitAndEndWithTheLengthError)
{
    for (const bool chunked : { true, false }) {
        SCOPED_TRACE(chunked ? "endless chunked body" : "300 MB announced and sent");
        vxScriptedUiLogClear();
        FloodingServer server(chunked);
        std::string error;
        auto browser = Browser::open(pluginFile(), BrowserOptions(), error);
        ASSERT_TRUE(browser) << error;
        PageDescription page;
        page.parameters = { { "WebServerUrl", "127.0.0.1:" + std::to_string(server.port()) },
            { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wOrders" } };
        PageInstance* instance = browser->createInstance(page, error);
        ASSERT_TRUE(instance) << error;
        std::string seen;
        EXPECT_TRUE(browser->runUntil(
            [&] {
                seen.clear();
                return messageBoxShown("Response has inconsistent length", seen);
            },
            kWaitMilliseconds))
            << seen;
        // Read up to the limit and not a byte of room more.
        EXPECT_EQ(instance->largestBodyHeld(), kMaxResponseBody);
        EXPECT_EQ(browser->failedRequests(), 1u);
        EXPECT_LT(server.bytesSent(), uint64_t(kMaxResponseBody) + uint64_t(64) * 1024 * 1024);
    }
}

TEST(ResponseLimit, LengthFieldOfFourGigabytesEndsWithTheLengthError)
{
    vxScriptedUiLogClear();
    FloodingServer server(false, true);
    std::string error;
    auto browser = Browser::open(pluginFile(), BrowserOptions(), error);
    ASSERT_TRUE(browser) << error;
    PageDescription page;
    page.parameters = { { "WebServerUrl", "127.0.0.1:" + std::to_string(server.port()) },
        { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wOrders" } };
    ASSERT_TRUE(browser->createInstance(page, error)) << error;
    std::string seen;
    EXPECT_TRUE(browser->runUntil(
        [&] {
            seen.clear();
            return messageBoxShown("Response has inconsistent length", seen);
        },
        kWaitMilliseconds))
        << seen;
}

// A web server that takes the connection and never answers: the transfer's
// deadline (here 300 ms, the browser's option) ends the request as failed.
TEST(ResponseLimit, ASilentServerEndsTheRequestAtTheTransferDeadline)
{
    const testsupport::SilentPeer server;
    ASSERT_TRUE(server.listening());
    BrowserOptions options;
    options.httpTimeoutMilliseconds = 300;
    std::string error;
    auto browser = Browser::open(pluginFile(), options, error);
    ASSERT_TRUE(browser) << error;
    PageDescription page;
    page.parameters
        = { { "WebServerUrl", server.address() }, { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wOrders" } };
    ASSERT_TRUE(browser->createInstance(page, error)) << error;
    // Well before the 120 s the transfer would otherwise wait.
    EXPECT_TRUE(browser->runUntil([&] { return browser->failedRequests() > 0; }, 30000));
    EXPECT_EQ(browser->failedRequests(), 1u);
}

} // namespace
