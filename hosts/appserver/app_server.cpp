/*
 * Runs a scripted peer that takes request frames on two transports, base64 text in an HTTP POST
 * and raw bytes on a loopback TCP socket, and replies with good or deliberately damaged frames.
 * Each transport reads and decodes a request on its own thread, then hands it to State::answer,
 * which picks the reply and logs the request under one mutex. ScriptedResponse::wireBytes turns
 * the reply into bytes just before sending. AppServer is a thin front over State: start binds both
 * ports and launches the threads, stop joins them, and the remaining calls edit the script, the
 * settings or the log.
 */
#include "appserver/app_server.h"

#include "appserver/base64.h"
#include "appserver/list_guard.h"
#include "common/byte_order.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace appserver {

// ---------------------------------------------------------------------------
// Scripted responses.

ScriptedResponse ScriptedResponse::framed(uint16_t messageType, std::vector<uint8_t> payload)
{
    ScriptedResponse response;
    response.kind = Kind::Framed;
    response.messageType = messageType;
    response.payload = std::move(payload);
    return response;
}

// When buildList yields no value, the payload becomes empty, so the answer is still a framed one
// but carries no list.
ScriptedResponse ScriptedResponse::rows(uint16_t messageType, const std::vector<ListRow>& rows, TextEncoding encoding)
{
    return framed(messageType, buildList(rows, encoding).value_or(std::vector<uint8_t> {}));
}

// The bytes go out exactly as given: wireBytes adds no header and leaves payload and messageType
// out of account for this kind.
ScriptedResponse ScriptedResponse::raw(std::vector<uint8_t> frame)
{
    ScriptedResponse response;
    response.kind = Kind::RawFrame;
    response.rawFrame = std::move(frame);
    return response;
}

ScriptedResponse ScriptedResponse::faulty(FaultMode fault)
{
    ScriptedResponse response;
    response.kind = Kind::Fault;
    response.fault = fault;
    response.messageType = 2;
    return response;
}

// A fault starts from a well-formed frame and then has one aspect spoiled, so messageType, payload
// and serverText still shape most of the damaged answers.
std::vector<uint8_t> ScriptedResponse::wireBytes() const
{
    switch (kind) {
    case Kind::Framed:
        return encodeResponseFrame(messageType, payload, serverText);
    case Kind::RawFrame:
        return rawFrame;
    case Kind::Fault:
        break;
    }
    std::vector<uint8_t> frame = encodeResponseFrame(messageType, payload, serverText);
    switch (fault) {
    case FaultMode::None:
        return frame;
    case FaultMode::HtmlErrorPage:
        return std::vector<uint8_t>(htmlPage.begin(), htmlPage.end());
    case FaultMode::TooShort:
        frame.resize(17);
        // The big-endian length prefix is rewritten to 17 to match the cut frame, so the declared
        // and the real length agree and the frame is merely short.
        frame[0] = frame[1] = frame[2] = 0;
        frame[3] = 17;
        return frame;
    case FaultMode::InconsistentLength: {
        // The prefix counts the whole frame, itself included. A 40-byte frame thus declares 41,
        // and a client that trusts the prefix waits for a byte that does not come.
        uint32_t length = readU32BE(frame.data()) + 1;
        std::vector<uint8_t> prefix;
        putBigEndian32(prefix, length);
        std::copy(prefix.begin(), prefix.end(), frame.begin());
        return frame;
    }
    case FaultMode::WrongMagic:
        // The magic follows the 4-byte length prefix, so this index is its last character; the
        // ones before it still match.
        frame[4 + kFrameMagicLength - 1] = 'X';
        return frame;
    case FaultMode::WrongVersion:
        frame[15] = 2;
        return frame;
    case FaultMode::Oversize: {
        // Raising the size to at least the header size keeps the unsigned subtraction on the next
        // line from wrapping round to a huge filler.
        size_t size = std::max(oversizeBytes, kResponseHeaderSize);
        std::vector<uint8_t> filler(size - kResponseHeaderSize, 0);
        return encodeResponseFrame(messageType, filler);
    }
    case FaultMode::CloseWithoutAnswer:
        return {};
    }
    return frame;
}

// ---------------------------------------------------------------------------
// The engine.

namespace {

constexpr char kRequestContentType[] = "vimox/uurequest";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a connection closed by
// the client into an error return; without it SIGPIPE would end the process.
bool sendAll(int socket, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= size_t(sent);
    }
    return true;
}

// Gives false when the peer closes early, on an error, and when the socket's receive timeout runs
// out. Bytes received before that stay in the buffer.
bool receiveAll(int socket, uint8_t* bytes, size_t length)
{
    while (length > 0) {
        ssize_t got = ::recv(socket, bytes, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= size_t(got);
    }
    return true;
}

// A list held by address means nothing outside the process that wrote it:
// such a payload never goes out.
bool holdsListByAddress(const ScriptedResponse& response)
{
    // Raw frames are exempt because their payload field is not what gets sent.
    return response.kind != ScriptedResponse::Kind::RawFrame && checkListPayload(response.payload).listByAddress;
}

// Rejection texts can quote the content type the client sent, so markup characters in it must not
// reach the error page as markup. Working character by character keeps the added ampersands from
// being escaped again.
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace

// The mutex guards script, defaultResponder, log and requestSizeCap, which the caller and the
// serving threads share. textEncoding and stopping are atomics because the threads read them
// without the lock. The ports, running and lastError have no guard: they are written on the thread
// that calls start or stop.
struct AppServer::State {
    mutable std::mutex lock;
    mutable std::condition_variable logged;
    std::deque<ScriptedResponse> script;
    DefaultResponder defaultResponder;
    std::vector<LoggedRequest> log;
    std::string lastError;
    // 64 times 1,048,576 is 67,108,864 bytes. The loopback path compares it with the declared
    // frame length, which includes the prefix and the header.
    size_t requestSizeCap = 64u << 20;
    std::atomic<TextEncoding> textEncoding { TextEncoding::EightBit };

    std::unique_ptr<httplib::Server> http;
    std::thread httpThread;
    uint16_t httpPort = 0;

    int loopbackSocket = -1;
    std::thread loopbackThread;
    uint16_t loopbackPort = 0;
    std::atomic<bool> stopping { false };
    bool running = false;

    // Logs the request and picks its answer: the next scripted response,
    // else the default responder, else type t + 1 with an empty list.
    ScriptedResponse answer(LoggedRequest request)
    {
        // Decoding happens before the lock is taken, so a long list does not hold up other
        // callers. A payload that fails to decode does not refuse the request; the reason is only
        // recorded in listError.
        if (request.accepted) {
            ListDecodeResult decoded = decodeList(request.frame.payload, textEncoding.load());
            request.list = std::move(decoded.list);
            request.listError = std::move(decoded.error);
        }
        std::unique_lock guard(lock);
        // For a refused request this stays as constructed, and both callers then send their own
        // refusal instead.
        ScriptedResponse response;
        if (request.accepted) {
            // Only accepted requests use up the script, so a refused one leaves the next scripted
            // response in place.
            if (!script.empty()) {
                response = std::move(script.front());
                script.pop_front();
            } else if (defaultResponder) {
                // The responder is copied and run without the lock. It may call back into
                // AppServer, for example queue or requests, which would deadlock on this
                // non-recursive mutex, and setDefaultResponder may replace the original meanwhile.
                // Two requests can therefore be inside the same responder at once, so it must
                // guard its own state.
                DefaultResponder responder = defaultResponder;
                guard.unlock();
                response = responder(request);
                guard.lock();
                // queue turns such responses away beforehand, but a responder's answer is first
                // seen here. It is replaced by a type 99 frame whose payload is the reason as
                // text.
                if (holdsListByAddress(response)) {
                    std::string reason = "the default answer holds a list by address";
                    response = ScriptedResponse::framed(99, std::vector<uint8_t>(reason.begin(), reason.end()));
                }
            } else {
                // The sum is cut to 16 bits, so a request of type 65535 is answered with type 0.
                response = ScriptedResponse::framed(uint16_t(request.frame.messageType + 1), {});
            }
        }
        // Logging comes before either transport sends the answer, so a client that has its reply
        // can count on finding its request in the log. The request is moved away here and must not
        // be read afterwards.
        log.push_back(std::move(request));
        logged.notify_all();
        return response;
    }

    // An empty rejection string means that the request is still good, and each later stage runs
    // only in that case. Refused requests also go through answer, so that they appear in the log
    // with their reason.
    void handleHttp(const httplib::Request& httpRequest, httplib::Response& httpResponse)
    {
        LoggedRequest request;
        request.transport = Transport::Http;
        request.path = httpRequest.path;
        request.contentType = httpRequest.get_header_value("Content-Type");
        for (const auto& [name, value] : httpRequest.headers)
            request.headers.emplace_back(name, value);
        // A view into the library's request: dropping the header lines below only moves the view
        // and copies no body text. It is valid as long as httpRequest lives.
        std::string_view body = httpRequest.body;
        std::string rejection;

        // The client may carry its own header lines in the body, ended by
        // "\r\n\n" (through a browser) or "\r\n\r\n".
        if (lowerCase(std::string(body.substr(0, 13))) == "content-type:") {
            size_t end = body.find("\r\n\n");
            size_t endLong = body.find("\r\n\r\n");
            size_t skip = 3;
            // Whichever terminator comes first ends the header, and skip is its length, 3 or 4
            // characters.
            if (endLong != std::string_view::npos && (end == std::string_view::npos || endLong < end)) {
                end = endLong;
                skip = 4;
            }
            if (end == std::string_view::npos) {
                rejection = "request body header has no end";
            } else {
                std::string header(body.substr(0, end));
                body = body.substr(end + skip);
                // The optional keeps a missing or malformed length apart from a declared length of
                // 0.
                std::optional<size_t> declaredLength;
                size_t at = 0;
                // The last line has no line break, since the terminator was cut off. For "A:
                // 1\r\nB: 2" the first break is at 4, the next line starts at 6, and the search
                // then finds nothing, so the rest is taken and the loop ends.
                while (at <= header.size()) {
                    size_t lineEnd = header.find("\r\n", at);
                    std::string line
                        = header.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
                    size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string name = lowerCase(trimmed(line.substr(0, colon)));
                        // A content length counts only if it is 1 to 11 digits, which std::stoull
                        // converts without throwing. A value such as "+5" or "12x" is passed over
                        // and does not set declaredLength.
                        std::string value = trimmed(line.substr(colon + 1));
                        if (name == "content-type")
                            request.contentType = value;
                        else if (name == "content-length" && !value.empty()
                            && value.find_first_not_of("0123456789") == std::string::npos && value.size() < 12)
                            declaredLength = std::stoull(value);
                    }
                    if (lineEnd == std::string::npos)
                        break;
                    at = lineEnd + 2;
                }
                // The content type from the body has replaced the one from the HTTP header by now.
                // The declared length is compared with the count of base64 characters, not of
                // decoded bytes.
                if (lowerCase(request.contentType) != kRequestContentType)
                    rejection = "request body header has content type \"" + request.contentType + "\"";
                else if (!declaredLength)
                    rejection = "request body header has no valid content length";
                else if (*declaredLength != body.size())
                    rejection = "request body header declares " + std::to_string(*declaredLength) + " characters where "
                        + std::to_string(body.size()) + " follow";
            }
        }
        if (rejection.empty()) {
            std::optional<std::vector<uint8_t>> frame = base64Decode(body);
            if (!frame) {
                rejection = "request body is not valid base64";
            } else {
                // The raw bytes are stored before decoding, so the log holds them even when the
                // frame is refused.
                request.frameBytes = std::move(*frame);
                RequestDecodeResult decoded = decodeRequestFrame(request.frameBytes, 1u);
                request.frame = std::move(decoded.frame);
                if (!decoded.ok)
                    rejection = decoded.error;
            }
        }
        request.accepted = rejection.empty();
        // Copied, not moved, because rejection is read again after the request has been moved into
        // answer.
        request.rejection = rejection;
        ScriptedResponse response = answer(std::move(request));

        if (!rejection.empty()) {
            httpResponse.status = 400;
            httpResponse.set_content(
                "<html><body><h1>400 Bad request</h1><p>" + htmlEscaped(rejection) + "</p></body></html>", "text/html");
            return;
        }
        httpResponse.status = response.httpStatus;
        // The page is sent as plain HTML here, since passing it through wireBytes below would wrap
        // it in base64.
        if (response.kind == ScriptedResponse::Kind::Fault && response.fault == FaultMode::HtmlErrorPage) {
            httpResponse.set_content(response.htmlPage, "text/html");
            return;
        }
        // A connection cannot be dropped from inside the HTTP library:
        // CloseWithoutAnswer gives an empty body there.
        httpResponse.set_content(base64Encode(response.wireBytes()), response.contentType);
    }

    // Serves one request with one answer and closes the connection, which it owns. Connections are
    // handled one after another on the loopback thread, so a slow client delays the next.
    void serveLoopbackConnection(int connection)
    {
        // Each receive waits at most 5 seconds. Without a limit a silent client would block this
        // thread, and stopAll would hang while joining it.
        timeval timeout { 5, 0 };
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Without this, the second part of a split answer could be held back until the client
        // acknowledges the first.
        int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

        LoggedRequest request;
        request.transport = Transport::Loopback;
        std::string rejection;
        size_t cap = 0;
        {
            // The cap is copied so that the lock is not held during the blocking reads that
            // follow.
            std::lock_guard guard(lock);
            cap = requestSizeCap;
        }
        uint8_t prefix[4] = {};
        if (!receiveAll(connection, prefix, 4)) {
            rejection = "connection ended before the 4-byte frame length";
        } else {
            request.frameBytes.assign(prefix, prefix + 4);
            // The length counts the 4 prefix bytes already read: for 100, the buffer grows to 100
            // and 96 more bytes are read. Both bounds are checked before the resize, so a length
            // like 0xFFFFFFFF is refused under the default cap without allocating that much.
            uint32_t length = readU32BE(prefix);
            if (length < kRequestHeaderSize) {
                rejection = "request frame length " + std::to_string(length) + " is below the header size";
            } else if (length > cap) {
                rejection
                    = "request frame length " + std::to_string(length) + " is over the cap of " + std::to_string(cap);
            } else {
                request.frameBytes.resize(length);
                if (!receiveAll(connection, request.frameBytes.data() + 4, length - 4))
                    rejection = "connection ended inside the request frame";
            }
        }
        if (rejection.empty()) {
            RequestDecodeResult decoded = decodeRequestFrame(request.frameBytes, 0u);
            request.frame = std::move(decoded.frame);
            if (!decoded.ok)
                rejection = decoded.error;
        } else {
            // The read has already failed, so the decoder's verdict is ignored and only the fields
            // it could fill are kept for the log. If the connection ended inside the frame, the
            // part that did not arrive is zeros.
            request.frame = decodeRequestFrame(request.frameBytes).frame;
        }
        request.accepted = rejection.empty();
        request.rejection = rejection;
        ScriptedResponse response = answer(std::move(request));
        if (!rejection.empty()) {
            // There is no status code on this transport, so the refusal travels as a type 99 frame
            // with the reason as its payload.
            response = ScriptedResponse::framed(99, std::vector<uint8_t>(rejection.begin(), rejection.end()));
        }

        if (!(response.kind == ScriptedResponse::Kind::Fault && response.fault == FaultMode::CloseWithoutAnswer)) {
            std::vector<uint8_t> bytes = response.wireBytes();
            // A split of 1 to 3 cuts inside the length prefix: with 2, half the prefix goes out,
            // then splitPause passes, then the rest follows. Other values send everything at once.
            size_t first = response.lengthPrefixSplit > 0 && response.lengthPrefixSplit < 4
                ? std::min(size_t(response.lengthPrefixSplit), bytes.size())
                : bytes.size();
            bool sent = sendAll(connection, bytes.data(), first);
            if (sent && first < bytes.size()) {
                std::this_thread::sleep_for(response.splitPause);
                sent = sendAll(connection, bytes.data() + first, bytes.size() - first);
            }
            if (sent) {
                // Let the client read everything and close first, so that
                // the connection ends without a reset.
                ::shutdown(connection, SHUT_WR);
                // Input is read and dropped until the client closes, which recv reports as 0. A
                // client that stays open but silent is given up after 2 seconds.
                timeval drain { 2, 0 };
                setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &drain, sizeof drain);
                uint8_t sink[256];
                while (::recv(connection, sink, sizeof sink, 0) > 0) { }
            }
        }
        ::close(connection);
    }

    // Polls in steps of 50 ms so that stopping is noticed soon. A blocking accept would keep
    // stopAll waiting until another client happened to connect.
    void loopbackLoop()
    {
        while (!stopping) {
            pollfd waiting { loopbackSocket, POLLIN, 0 };
            int ready = ::poll(&waiting, 1, 50);
            if (ready <= 0)
                continue;
            int connection = ::accept(loopbackSocket, nullptr, nullptr);
            if (connection < 0)
                continue;
            serveLoopbackConnection(connection);
        }
    }

    bool startLoopback(uint16_t port)
    {
        loopbackSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (loopbackSocket < 0) {
            lastError = std::string("loopback socket: ") + std::strerror(errno);
            return false;
        }
        int on = 1;
        // Lets a restart bind the same port while connections of the previous run are still in the
        // TIME_WAIT state.
        setsockopt(loopbackSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(loopbackSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(loopbackSocket, 16) != 0) {
            // The message is built before the socket is closed, because close may overwrite errno.
            lastError = "loopback port " + std::to_string(port) + ": " + std::strerror(errno);
            ::close(loopbackSocket);
            loopbackSocket = -1;
            return false;
        }
        socklen_t size = sizeof address;
        ::getsockname(loopbackSocket, reinterpret_cast<sockaddr*>(&address), &size);
        // Read back from the socket because port 0 makes the system choose a free one.
        loopbackPort = ntohs(address.sin_port);
        // The thread uses this State through a bare pointer, so stopAll must join it before the
        // State goes away.
        loopbackThread = std::thread([this] { loopbackLoop(); });
        return true;
    }

    // Why a port cannot be bound on 127.0.0.1, learnt by binding it once
    // more as the HTTP library does (the library keeps no reason): ": in
    // use (Address already in use)", ": not allowed (Permission denied)".
    static std::string bindFailure(uint16_t port)
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return std::string(": ") + std::strerror(errno);
        int on = 1;
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // errno is saved at once, before the close that follows can change it. A bind that now
        // succeeds gives 0 and hence an empty reason.
        const int failure = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
        ::close(probe);
        if (failure == EADDRINUSE)
            return std::string(": in use by another program (") + std::strerror(failure) + ")";
        if (failure == EACCES || failure == EPERM)
            return std::string(": not allowed for this user (") + std::strerror(failure) + ")";
        return failure != 0 ? std::string(": ") + std::strerror(failure) : std::string();
    }

    bool startHttp(uint16_t port)
    {
        http = std::make_unique<httplib::Server>();
        // The library's default also sets SO_REUSEPORT, which would let a
        // second peer share the port; a port in use must refuse the start.
        // TCP_NODELAY on the listening socket is inherited by every accepted
        // one: the library writes a response's head and body separately,
        // and without it the body waits for the client's delayed
        // acknowledgement (about 40 ms) on a kept-alive connection.
        http->set_tcp_nodelay(true);
        http->set_socket_options([](int socket) {
            int on = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
        // The pattern matches every path, but only for POST; other methods are left to the library
        // and do not reach the log.
        http->Post(".*",
            [this](const httplib::Request& request, httplib::Response& response) { handleHttp(request, response); });
        // Both calls are brought to one convention, a positive port or a failure: bind_to_any_port
        // returns the port, bind_to_port only a bool.
        int bound = 0;
        if (port == 0)
            bound = http->bind_to_any_port("127.0.0.1");
        else
            bound = http->bind_to_port("127.0.0.1", port) ? port : -1;
        if (bound <= 0) {
            lastError = "HTTP port " + std::to_string(port) + " cannot be bound" + bindFailure(port);
            http.reset();
            return false;
        }
        httpPort = uint16_t(bound);
        // Binding was done on the caller's thread, so that start can report a failure; only the
        // accept loop runs here.
        httpThread = std::thread([this] { http->listen_after_bind(); });
        return true;
    }

    // Copes with a half-started State, since each part is checked before it is stopped. The order
    // matters: threads are joined before the server object is destroyed and before the socket they
    // poll is closed. The script and the log are left alone.
    void stopAll()
    {
        stopping = true;
        if (http) {
            http->stop();
            if (httpThread.joinable())
                httpThread.join();
            http.reset();
        }
        if (loopbackThread.joinable())
            loopbackThread.join();
        if (loopbackSocket >= 0) {
            ::close(loopbackSocket);
            loopbackSocket = -1;
        }
        httpPort = loopbackPort = 0;
        running = false;
    }
};

AppServer::AppServer()
    : m_state(std::make_unique<State>())
{
}

// Joining is required here: destroying a std::thread that is still joinable terminates the
// process.
AppServer::~AppServer()
{
    stop();
}

// Starts both transports or neither. Port 0 asks for any free port, which httpPort and
// loopbackPort then report. A call while already running returns false and changes nothing.
bool AppServer::start(uint16_t httpPort, uint16_t loopbackPort)
{
    if (m_state->running)
        return false;
    // Must be cleared before the loopback thread starts, or after an earlier stop its loop would
    // end at once.
    m_state->stopping = false;
    m_state->lastError.clear();
    if (!m_state->startLoopback(loopbackPort) || !m_state->startHttp(httpPort)) {
        std::string error = m_state->lastError;
        // If the HTTP port failed, the loopback thread is already running and has to be taken down
        // again.
        m_state->stopAll();
        m_state->lastError = error;
        return false;
    }
    // The HTTP library accepts only once its loop runs.
    for (int i = 0; i < 200 && !m_state->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_state->running = true;
    return true;
}

// May be called twice or without a start. Requests logged so far can still be read afterwards.
void AppServer::stop()
{
    m_state->stopAll();
}

bool AppServer::running() const
{
    return m_state->running;
}

uint16_t AppServer::httpPort() const
{
    return m_state->httpPort;
}

uint16_t AppServer::loopbackPort() const
{
    return m_state->loopbackPort;
}

// The text of a failed start stays until the next start that gets past the running check clears
// it.
std::string AppServer::lastError() const
{
    return m_state->lastError;
}

void AppServer::setTextEncoding(TextEncoding encoding)
{
    m_state->textEncoding.store(encoding);
}

// A connection that has already copied the cap goes on with the old value.
void AppServer::setRequestSizeCap(size_t bytes)
{
    std::lock_guard guard(m_state->lock);
    m_state->requestSizeCap = bytes;
}

// Responses are used in the order queued. False means that the payload holds a list by address and
// nothing was queued.
bool AppServer::queue(ScriptedResponse response)
{
    if (holdsListByAddress(response))
        return false;
    std::lock_guard guard(m_state->lock);
    m_state->script.push_back(std::move(response));
    return true;
}

size_t AppServer::queuedCount() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->script.size();
}

// Consulted only when the script is empty. An empty function brings back the built-in answer; a
// call already under way finishes with its own copy.
void AppServer::setDefaultResponder(DefaultResponder responder)
{
    std::lock_guard guard(m_state->lock);
    m_state->defaultResponder = std::move(responder);
}

// Returns a copy, so the caller can walk it while the serving threads append. Refused requests are
// included.
std::vector<LoggedRequest> AppServer::requests() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->log;
}

void AppServer::clearRequests()
{
    std::lock_guard guard(m_state->lock);
    m_state->log.clear();
}

// The count is the total in the log, not the number of new arrivals: with 2 logged, waiting for
// one more takes a count of 3. It returns at once if the log is long enough and gives false on
// timeout.
bool AppServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_state->lock);
    return m_state->logged.wait_for(guard, timeout, [&] { return m_state->log.size() >= count; });
}

} // namespace appserver
