#pragma once

// The application server peer of the web client protocol, for tests and
// scripts. It listens on 127.0.0.1 on two ports:
//   - HTTP: a POST whose body is a request frame in base64 (optionally
//     preceded by the client's own "Content-type: vimox/uurequest" and
//     "Content-length: n" lines and a blank line) is answered with the next
//     scripted response, in base64, with content type "vimox/uuresponse";
//   - the raw loopback protocol of the local server: the client connects,
//     sends the request frame as it stands (its first 4 bytes are its
//     big-endian length) and reads the response frame the same way; one
//     exchange per connection.
// Every request is logged with its decoded frame and request list. A
// request frame that fails the checks is logged as rejected and answered
// with an error the client shows: an HTML page over HTTP (status 400), a
// type-99 frame carrying the reason on the loopback socket.

#include "appserver/message_frame.h"
#include "appserver/result_list.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace appserver {

constexpr char kResponseContentType[] = "vimox/uuresponse";

// Deliberately broken answers, for testing the client's checks.
enum class FaultMode {
    None,
    HtmlErrorPage, // an HTML page instead of a frame (content type text/html)
    TooShort, // a 17-byte frame (length field 17)
    InconsistentLength, // the length field is one more than the bytes sent
    WrongMagic, // "VIMOX_TULX"
    WrongVersion, // version 2
    Oversize, // a well-formed frame of oversizeBytes bytes
    CloseWithoutAnswer, // loopback only: the connection is closed unanswered
};

struct ScriptedResponse {
    enum class Kind { Framed, RawFrame, Fault };
    Kind kind = Kind::Framed;

    // Framed: the peer frames the payload with this message type; with
    // serverText set, in the tagged form of a type-2 answer.
    uint16_t messageType = 0;
    std::vector<uint8_t> payload;
    std::optional<std::string> serverText;

    // RawFrame: these bytes go out as they stand (in base64 over HTTP).
    std::vector<uint8_t> rawFrame;

    // Fault: what to send instead of a proper answer.
    FaultMode fault = FaultMode::None;
    size_t oversizeBytes = 64u << 20;
    std::string htmlPage = "<html><body><h1>500 Application server error</h1></body></html>";

    // Loopback only: the first lengthPrefixSplit bytes (1 to 3) of the
    // response go out first, the rest after splitPause. 0 sends at once.
    int lengthPrefixSplit = 0;
    std::chrono::milliseconds splitPause { 100 };

    // HTTP only: status and content type of the answer (the content type of
    // an HtmlErrorPage fault is always text/html).
    int httpStatus = 200;
    std::string contentType = kResponseContentType;

    static ScriptedResponse framed(uint16_t messageType, std::vector<uint8_t> payload);
    // The rows are flattened with the value library, their texts in the
    // encoding given; an empty response when the library refuses them.
    static ScriptedResponse rows(
        uint16_t messageType, const std::vector<ListRow>& rows, TextEncoding encoding = TextEncoding::EightBit);
    static ScriptedResponse raw(std::vector<uint8_t> frame);
    static ScriptedResponse faulty(FaultMode fault);

    // The bytes this response puts on the wire as a frame (before base64).
    // For HtmlErrorPage the page bytes; for CloseWithoutAnswer nothing.
    std::vector<uint8_t> wireBytes() const;
};

enum class Transport { Http, Loopback };

struct LoggedRequest {
    Transport transport = Transport::Http;
    bool accepted = false;
    std::string rejection; // why the request was refused
    std::string path; // HTTP: the request path
    std::string contentType; // HTTP: the content type that came with it
    std::vector<std::pair<std::string, std::string>> headers; // HTTP: the header lines, as named and valued
    std::vector<uint8_t> frameBytes; // the frame as received (decoded from base64)
    RequestFrame frame; // its header fields, as far as present
    std::optional<DecodedList> list; // the request list, when it could be read
    std::string listError;
};

// Chooses the answer when the script queue is empty. Without one the peer
// answers request type t with type t + 1 and an empty list. Its answers get
// the same list-by-address check as queued ones (a refused one is answered
// with type 99 and the reason).
using DefaultResponder = std::function<ScriptedResponse(const LoggedRequest&)>;

class AppServer {
public:
    AppServer();
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Starts both listeners on 127.0.0.1. Port 0 picks a free port; the
    // ports in use are then reported by httpPort() and loopbackPort().
    // False (with lastError()) when a listener cannot start.
    bool start(uint16_t httpPort = 0, uint16_t loopbackPort = 0);
    void stop();
    bool running() const;
    uint16_t httpPort() const;
    uint16_t loopbackPort() const;
    std::string lastError() const;

    // How the texts of request lists are read: 8-bit (the default) or, for
    // a Unicode server, UTF-8. Its clients' pages must say which.
    void setTextEncoding(TextEncoding encoding);
    // Largest request frame accepted on the loopback socket.
    void setRequestSizeCap(size_t bytes);

    // Scripted responses are used once each, in order, by either transport.
    // A framed payload (of any kind but a raw frame) that holds a list by
    // address is refused: false, and nothing is queued. Payloads that are
    // not lists at all are sent as given.
    bool queue(ScriptedResponse response);
    size_t queuedCount() const;
    void setDefaultResponder(DefaultResponder responder);

    // The request log, oldest first.
    std::vector<LoggedRequest> requests() const;
    void clearRequests();
    // Waits until at least count requests are logged; false on timeout.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace appserver
