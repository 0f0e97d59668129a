#pragma once

// The communications object of one plug-in instance: it wraps the
// runtime's requests in the message frame and carries them to the server,
// either as an HTTP POST through the browser (a web server URL is given) or
// over a loopback connection to a local server on its own thread. Results
// (or errors, as message type 99) land in one result record; the
// communications event marks the record ready, and a posted wake-up lets
// the user-interface thread take it as soon as that thread looks at its
// queue (the instance's 10 ms timer still looks too, should a post be
// lost). The communications thread touches only this object, only posts
// to the window, and never calls the runtime.

#include "comms_error.h"
#include "npapi/vx_npapi.h"
#include "socket_seam.h"
#include "vx/win32.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class tTULBinst;

namespace nptulb {

// State flags, shared between the user-interface thread and the
// communications thread.
enum CommsFlag : uint8_t {
    kFlagDisconnect = 0x01, // the current message is a disconnect: direct socket
    kFlagStarted = 0x02, // semaphores, sockets and thread exist
    kFlagBusy = 0x04, // an exchange is in progress
    kFlagStopping = 0x08, // the instance is going: results are dropped
    kFlagSenderWaits = 0x10, // the sender blocks until the length arrived
    kFlagCancelling = 0x20, // a cancel is being handled
};

constexpr int32_t kMessageCancel = 97;
constexpr int32_t kMessageControlDownload = 17;
constexpr int32_t kMessageDisconnect = 3;
constexpr int32_t kMessageDisconnectResult = 4;
constexpr int32_t kMessageError = 99;
constexpr UINT kMessageDeliverResult = WM_USER + 1; // 1025
constexpr UINT kMessageProgress = WM_USER + 2; // 1026
// Posted to the plug-in window after a result was stored: the window takes
// it then, instead of at its next timer tick. A registered message, so that
// it cannot collide with the browser's own messages on the window the
// plug-in subclasses, nor mean anything to the browser once the window is
// given back.
UINT resultReadyMessage();

// The communications time-out as the runtime sets it (milliseconds); the
// initial value stands for "never set".
constexpr int32_t kCommsTimeoutUnset = 0x7FFFFFFF;
// Each exchange has one deadline: the communications time-out, or, while
// none was set, the 60 seconds that the runtime itself assumes then.
constexpr uint32_t kDefaultExchangeMilliseconds = 60000;
// The disconnect of a closing page is waited for no longer than the wait
// for a pending result at close, so closing a page never hangs on a server
// that stalls.
constexpr uint32_t kDisconnectMilliseconds = 5000;
// The milliseconds one exchange of the given message type may take.
uint32_t exchangeMilliseconds(int32_t commsTimeoutMilliseconds, int32_t messageType);

// What the runtime gets back: a response payload, an error text (type 99),
// or a page the server sent instead of a frame (type 99, negative length).
struct CommsResult {
    tTULBinst* inst = nullptr;
    int32_t type = 0;
    uint8_t* bytes = nullptr; // into the object's response buffer
    int32_t length = 0;
    std::string serverText; // UTF-8
    // The response came from the loopback local server, or over TLS whose
    // certificate this object checked: no one else on the way could have
    // written it.
    bool checked = false;
    // The error of a request the browser broke off (NPRES_USER_BREAK), as
    // it does to every request of a page it ends: no error when the page
    // is ending (the instance then hands the runtime an abandoned exchange).
    bool brokenOff = false;
};

struct SendRequest {
    std::string url; // WebServerUrl page parameter, UTF-8; empty: local server
    std::string script; // WebServerScript page parameter
    std::string serverText; // the runtime's server text, else VimoxServer
    tTULBinst* inst = nullptr;
    HWND window = nullptr;
    int32_t type = 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    bool wait = false;
    bool secure = false;
    int32_t timeoutMilliseconds = kCommsTimeoutUnset;
};

// Marks the result record ready: an auto-reset event, set by whichever
// thread stored the record and taken, once, by the user-interface thread.
// A flag looked at without a lock, not a kernel object looked up in the
// handle table at every set and at every look of the window's timer; the
// mutex serves only the waits.
class ResultReady {
public:
    void set();
    // True, once, when set (resets it; never waits).
    bool take() { return m_set.load(std::memory_order_relaxed) && m_set.exchange(false, std::memory_order_acq_rel); }
    void reset() { m_set.store(false, std::memory_order_relaxed); }
    // Waits in real time until it is set, at most the time given, and takes it.
    bool waitAndTake(uint32_t milliseconds);
    // Waits until it is set and leaves it set.
    void await();

private:
    std::atomic<bool> m_set { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class Comms {
public:
    // The browser table (may be null: no browser, no HTTP) and the module
    // whose string table holds the error texts.
    Comms(const NPNetscapeFuncs* browser, NPP npp, HINSTANCE module);
    ~Comms();
    Comms(const Comms&) = delete;
    Comms& operator=(const Comms&) = delete;

    // Sends one message of type below 100. True when the request went out or
    // was handed to the thread (a cancel that found nothing in progress
    // counts too).
    bool send(const SendRequest& request);

    // The browser's response stream (the notify data of the post is this
    // object).
    void streamNew(const char* mimeType);
    int32_t streamWrite(int32_t offset, int32_t length, const void* bytes);
    void streamDestroy();
    void urlNotify(NPReason reason);

    // True, once, when a result is ready (resets the event; never waits).
    bool takeResult();
    const CommsResult& result() const { return m_result; }

    // Polls for a result for up to 4999 ms of the platform clock.
    bool waitForResult();
    // For tests: blocks until a result is ready and leaves it to be taken.
    void awaitResultReady();
    // For tests: the bytes the response buffer holds now.
    size_t responseCapacity() const { return m_response.capacity(); }

    // From now on the browser's streams carry JavaScript answers: each
    // stream's bytes go to `sink` when it ends, never through frame checks.
    void useJavaScriptMode(std::function<void(const std::vector<uint8_t>&)> sink);

    // The address of the page the instance is on, as the browser answered
    // it (empty while unknown). Only an https page's own server counts as
    // checked for what it brings (CommsResult::checked): an http page's
    // parameters are anyone's on the way, so the server they name, however
    // well its certificate checks, is not the user's choice. The local
    // server counts only for the person's own file page (one outside the
    // folders where servers have files written, local_server_trust.h), and
    // only while the socket listening on its port is this user's: the
    // loopback port a page names is held by whichever local user listens
    // on it first.
    void setPageUrl(std::string url);
    // The host the sends of the page go to ("127.0.0.1" for the local
    // server); empty before the first send.
    std::string serverHost() const;

    void markDisconnect() { m_flags.fetch_or(kFlagDisconnect); }
    uint8_t flags() const { return m_flags.load(); }
    int32_t errorCode() const { return m_errorCode.load(); }
    // The text of an error code: resource 2000 + code of the module.
    std::string errorText(int32_t code) const;

    // Ends the thread (waiting at most 10 s of the platform clock before
    // cutting its connection) and frees everything; later results are
    // dropped. On a manual clock the wait moves the clock as Sleep does.
    void stop();

private:
    static DWORD WINAPI threadMain(LPVOID self);
    bool start();
    bool fail(CommsError code);
    // Works out where a send goes (m_place), unless the last send had the
    // same page parameters, secure byte and normalising.
    void findPlace(const SendRequest& request, bool normalise);
    bool httpPost();
    bool directPost();
    void localExchange();
    void secureExchange();
    bool deliverHttpAnswer(const std::string& answer);
    void deliver(int32_t type, uint8_t* bytes, int32_t length, const std::string& serverText, CommsError error,
        bool brokenOff = false);
    void deliverChecked(std::vector<uint8_t>& buffer, size_t length);
    void releaseWaitingSender();
    void cutConnection();
    bool receiveBody(int fd, uint32_t length, const SocketWait& wait);

    const NPNetscapeFuncs* m_browser;
    NPP m_npp;
    HINSTANCE m_module;

    ResultReady m_ready;
    CommsResult m_result;
    std::atomic<int32_t> m_errorCode { 0 };

    bool m_noSendYet = true;
    bool m_normaliseUrls = true;

    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_response;
    tTULBinst* m_inst = nullptr;
    HWND m_window = nullptr;
    std::string m_url;
    int32_t m_webPort = 0;
    std::string m_script;
    int32_t m_localPort = 0;
    int32_t m_messageType = 0;
    uint32_t m_exchangeMilliseconds = kDefaultExchangeMilliseconds;
    // The exchange goes over a TLS connection of this object's own (a
    // control download of an https page), on the communications thread.
    bool m_ownConnection = false;
    // The exchange's answer cannot have been written by anyone but the
    // server this object checked (see CommsResult::checked).
    bool m_carrierChecked = false;
    std::string m_pageUrl;
    // The page is the person's own file page, whose local server may be
    // trusted.
    bool m_personsFilePage = false;
    // The places (scheme, host and port) the browser took a post to for this
    // page. The disconnect goes by the plug-in's own socket only to one of
    // them, so that it never goes where the browser would not let the page
    // send (an http server of an https page).
    std::vector<std::string> m_browserPlaces;

    // Where the sends go: the same for every send of a page, so worked out
    // once for its URL, script and secure byte and kept.
    struct SendPlace {
        bool known = false;
        std::string givenUrl;
        std::string givenScript;
        bool secure = false;
        bool normalised = false;
        bool web = false; // a URL was given: the frame is marked for a web server
        std::string url; // without its port
        int32_t port = 0;
        std::string script;
        std::string target; // of a post through the browser
        // The URL or the script holds a control character: nothing is sent.
        bool refused = false;
    };
    SendPlace m_place;

    HANDLE m_workSemaphore = nullptr;
    HANDLE m_doneSemaphore = nullptr;
    // Set when the communications thread's body has returned.
    HANDLE m_threadFinished = nullptr;
    // The local server connection; only the communications thread uses it
    // while the thread runs. Cancels and the stop cut its waits short.
    int m_socket = kNoSocket;
    WaitCanceller m_canceller;

    // HTTP stream state.
    std::string m_post;
    std::vector<uint8_t> m_receive;
    size_t m_receivedEnd = 0;
    size_t m_expected = 0;
    bool m_raw = false;
    // The body passed the largest accepted response (refused with 13), or
    // its buffer could not grow (6).
    bool m_tooLong = false;
    bool m_outOfMemory = false;
    bool m_javaScriptMode = false;
    std::function<void(const std::vector<uint8_t>&)> m_javaScriptSink;

    std::atomic<uint8_t> m_flags { 0 };
};

} // namespace nptulb
