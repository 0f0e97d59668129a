#include "comms.h"

#include "base64.h"
#include "comms_thread.h"
#include "local_server_trust.h"
#include "message_frame.h"
#include "socket_seam.h"
#include "text_conversion.h"
#include "tls_connection.h"
#include "url_rules.h"

#include "tulbgui/chr.h"
#include "vx/clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace nptulb {

namespace {

constexpr char kRequestMime[] = "vimox/uurequest";
constexpr char kResponseMime[] = "vimox/uuresponse";
constexpr size_t kPostHeaderRoom = 69;
constexpr DWORD kConnectRetryMilliseconds = 1000;
constexpr int kConnectRetries = 180;
constexpr DWORD kStopWaitMilliseconds = 10000;
constexpr DWORD kResultWaitMilliseconds = 4999;
// The Base64 text of the largest accepted response, with room for line ends.
constexpr size_t kMaxResponseText = size_t(kMaxResponseLength) / 3 * 4 + 1024;

bool equalsIgnoringCase(const char* a, std::string_view b)
{
    if (!a)
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t i = 0;
    for (; i < b.size(); ++i) {
        if (!a[i] || lower(a[i]) != lower(b[i]))
            return false;
    }
    return a[i] == 0;
}

// A response buffer grows with what arrives, never straight to the length
// a server announces: a server that announces much and sends little makes
// the client hold only what it sent.
constexpr size_t kFirstResponseBuffer = size_t { 64 } * 1024;

// Waits for a kernel object on the user-interface thread. On a manual
// clock the wait sleeps as Sleep does, a millisecond at a time, so that the
// clock moves while this thread blocks, as it would in real time.
bool waitSteppingClock(HANDLE object, DWORD milliseconds)
{
    if (!vxClockIsManual())
        return WaitForSingleObject(object, milliseconds) == WAIT_OBJECT_0;
    DWORD start = GetTickCount();
    for (;;) {
        if (WaitForSingleObject(object, 0) == WAIT_OBJECT_0)
            return true;
        DWORD now = GetTickCount();
        if (milliseconds != INFINITE && now - start >= milliseconds)
            return false;
        Sleep(1);
    }
}

bool isHttpsUrl(std::string_view url)
{
    return asciiLower(trimBlanks(url)).rfind("https://", 0) == 0;
}

// A place a post goes to, as the browser's rules see it: scheme, host and
// port.
std::string placeKey(bool secure, const DirectPostAddress& address)
{
    return (secure ? "https://" : "http://") + address.host + ":" + std::to_string(address.port);
}

// The answer of the plug-in's own request is read up to this many bytes:
// the largest response's text and room for its header lines.
constexpr size_t kMaxAnswerHeader = size_t { 64 } * 1024;

// Grows a buffer without letting an allocation failure escape.
bool growTo(std::vector<uint8_t>& buffer, size_t size)
{
    try {
        if (buffer.size() < size)
            buffer.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

UINT resultReadyMessage()
{
    static const UINT message = RegisterWindowMessageW(u"VIMOX_TULB_RESULT_READY");
    return message;
}

void ResultReady::set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
}

bool ResultReady::waitAndTake(uint32_t milliseconds)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(
        lock, std::chrono::milliseconds(milliseconds), [this] { return m_set.load(std::memory_order_acquire); });
    return take();
}

void ResultReady::await()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_set.load(std::memory_order_acquire); });
}

uint32_t exchangeMilliseconds(int32_t commsTimeoutMilliseconds, int32_t messageType)
{
    uint32_t milliseconds = commsTimeoutMilliseconds <= 0 || commsTimeoutMilliseconds == kCommsTimeoutUnset
        ? kDefaultExchangeMilliseconds
        : uint32_t(commsTimeoutMilliseconds);
    if (messageType == kMessageDisconnect)
        milliseconds = std::min(milliseconds, kDisconnectMilliseconds);
    return milliseconds;
}

Comms::Comms(const NPNetscapeFuncs* browser, NPP npp, HINSTANCE module)
    : m_browser(browser)
    , m_npp(npp)
    , m_module(module)
{
    // Registered here, on the user-interface thread, before any thread
    // posts it.
    resultReadyMessage();
}

Comms::~Comms()
{
    stop();
}

std::string Comms::errorText(int32_t code) const
{
    WCHAR buffer[256] = {};
    int length = LoadStringW(m_module, UINT(kErrorTextResourceBase + uint32_t(code)), buffer, 256);
    if (length <= 0)
        return "Communications error " + std::to_string(code);
    return utf8FromUtf16(std::u16string_view(buffer, size_t(length)));
}

bool Comms::fail(CommsError code)
{
    m_flags.fetch_and(uint8_t(~kFlagBusy));
    deliver(kMessageError, nullptr, 0, std::string(), code);
    return false;
}

bool Comms::start()
{
    m_workSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    m_doneSemaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    if (!m_workSemaphore || !m_doneSemaphore) {
        m_errorCode = kErrorSemaphore;
        return false;
    }
    // POSIX sockets need no start-up, so there is no sockets-started state.
    // The thread is the instance's own until its body returns, which sets
    // the event; the system thread under it may have carried an earlier
    // instance's.
    m_threadFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_threadFinished || !runCommsThread(&Comms::threadMain, this, m_threadFinished)) {
        if (m_threadFinished)
            CloseHandle(m_threadFinished);
        m_threadFinished = nullptr;
        m_errorCode = kErrorThread;
        return false;
    }
    m_flags.fetch_or(kFlagStarted);
    return true;
}

bool Comms::send(const SendRequest& request)
{
    m_errorCode = 0;
    if (request.type != kMessageCancel) {
        bool normalise = false;
        if (m_noSendYet) {
            if (asciiLower(request.url).find("https://") != std::string::npos)
                m_normaliseUrls = false;
            m_noSendYet = false;
        } else {
            normalise = m_normaliseUrls && !request.url.empty();
        }
        findPlace(request, normalise);
    }
    if (!(m_flags.load() & kFlagStarted) && !start()) {
        deliver(kMessageError, nullptr, 0, std::string(), CommsError(m_errorCode.load()));
        return false;
    }
    uint8_t flags = m_flags.load();
    if ((flags & kFlagCancelling) || ((flags & kFlagBusy) && request.type != kMessageCancel)) {
        m_errorCode = kErrorBusy;
        return false;
    }
    if (request.type == kMessageCancel) {
        if (flags & kFlagBusy) {
            m_flags.fetch_or(kFlagCancelling);
            if (m_url.empty() || m_ownConnection)
                cutConnection();
            m_flags.fetch_and(uint8_t(~kFlagCancelling));
            return false;
        }
        return true;
    }

    m_flags.fetch_or(kFlagBusy);
    const std::string_view serverText = trimBlanks(request.serverText);
    const bool web = m_place.web;
    if (!web)
        m_localPort = localServerPort(serverText);
    CommsError built = buildRequestFrame(m_frame, uint16_t(request.type), web, serverText, request.payload,
        request.length, web ? kErrorWebSend : kErrorLocalSend);
    if (built != kErrorNone)
        return fail(built);

    m_inst = request.inst;
    m_window = request.window;
    m_messageType = request.type;
    m_exchangeMilliseconds = exchangeMilliseconds(request.timeoutMilliseconds, request.type);
    m_url = m_place.url;
    m_webPort = m_place.port;
    m_script = m_place.script;
    // A control download brings code to run: an https server's is fetched
    // over a connection of the plug-in's own, whose certificate it checks
    // itself, never through a transfer it cannot see into.
    m_ownConnection = web && request.type == kMessageControlDownload && isHttpsUrl(m_url);
    // Checked: the loopback local server of the person's own file page
    // (once connected, the exchange also asks who listens on the port), or
    // the own TLS connection to the server of an https page. An http page's
    // parameters may name any server with a good certificate, or a loopback
    // port that any local user may hold; that server's code is not the
    // page's to give.
    m_carrierChecked = web
        ? m_ownConnection && isSecurePageOfServer(m_pageUrl, directPostAddress(m_url, m_webPort, true))
        : m_personsFilePage;

    uint8_t set = request.type == kMessageDisconnect ? kFlagDisconnect : 0;
    if (request.wait)
        set |= kFlagSenderWaits;
    m_flags.fetch_and(uint8_t(~(kFlagDisconnect | kFlagSenderWaits)));
    m_flags.fetch_or(set);

    if (web && m_place.refused) {
        // A page parameter with a control character: nothing goes out.
        if (set & kFlagDisconnect) {
            deliver(kMessageDisconnectResult, nullptr, 0, std::string(), kErrorNone);
            return false;
        }
        return fail(kErrorWebSend);
    }
    if (!m_url.empty())
        return httpPost();
    // Ready before the thread waits on it, and a cancel of an earlier
    // exchange must not cut this one.
    m_canceller.reset();
    ReleaseSemaphore(m_workSemaphore, 1, nullptr);
    // The thread releases the sender at the latest when its exchange
    // reaches its deadline.
    if (m_flags.load() & kFlagSenderWaits)
        waitSteppingClock(m_doneSemaphore, INFINITE);
    return true;
}

void Comms::setPageUrl(std::string url)
{
    m_personsFilePage = isPersonsOwnFilePage(url);
    m_pageUrl = std::move(url);
}

std::string Comms::serverHost() const
{
    if (!m_place.known)
        return std::string();
    if (!m_place.web)
        return "127.0.0.1";
    return directPostAddress(m_place.url, m_place.port, isHttpsUrl(m_place.url)).host;
}

void Comms::findPlace(const SendRequest& request, bool normalise)
{
    if (m_place.known && m_place.givenUrl == request.url && m_place.givenScript == request.script
        && m_place.secure == request.secure && m_place.normalised == normalise)
        return;
    m_place.known = false;
    const std::string url = normalise ? normaliseSendUrl(request.url, request.secure) : request.url;
    const std::string_view script = chooseScript(request.script, request.secure);
    UrlAndPort split = splitPort(url);
    m_place.web = !url.empty();
    m_place.url = std::move(split.url);
    m_place.port = split.port;
    m_place.script = script;
    m_place.target = postTarget(m_place.url, m_place.port, m_place.script);
    m_place.refused = hasControlCharacters(request.url) || hasControlCharacters(request.script);
    m_place.givenUrl = request.url;
    m_place.givenScript = request.script;
    m_place.secure = request.secure;
    m_place.normalised = normalise;
    m_place.known = true;
}

bool Comms::httpPost()
{
    m_flags.fetch_and(uint8_t(~kFlagSenderWaits));
    m_raw = false;
    try {
        // The headers and then the Base64 text, written straight into the
        // post's own room, made once.
        const size_t textLength = base64EncodedLength(m_frame.size());
        m_post.clear();
        m_post.reserve(textLength + kPostHeaderRoom);
        m_post += "Content-type: ";
        m_post += kRequestMime;
        m_post += "\r\nContent-length: ";
        m_post += std::to_string(textLength);
        const bool disconnect = (m_flags.load() & kFlagDisconnect) != 0;
        m_post += disconnect || m_ownConnection ? "\r\n\r\n" : "\r\n\n";
        base64Encode(m_frame.data(), m_frame.size(), m_post);
        if (disconnect)
            return directPost();
    } catch (const std::bad_alloc&) {
        return fail(kErrorMemory);
    }
    if (m_ownConnection) {
        m_canceller.reset();
        ReleaseSemaphore(m_workSemaphore, 1, nullptr);
        return true;
    }

    const std::string& target = m_place.target;
    if (!m_browser || (m_browser->version & 0xFF) < NPVERS_HAS_NOTIFICATION || !m_browser->posturlnotify)
        return fail(kErrorWebSend);
    NPError error
        = m_browser->posturlnotify(m_npp, target.c_str(), nullptr, uint32_t(m_post.size()), m_post.data(), false, this);
    if (error != NPERR_NO_ERROR)
        return fail(kErrorWebSend);
    const bool secure = isHttpsUrl(m_url);
    const std::string place = placeKey(secure, directPostAddress(m_url, m_webPort, secure));
    if (std::find(m_browserPlaces.begin(), m_browserPlaces.end(), place) == m_browserPlaces.end())
        m_browserPlaces.push_back(place);
    return true;
}

bool Comms::directPost()
{
    // The page is closing on the user-interface thread: the whole post,
    // from the connection to the reply, has one short deadline, and an
    // https server is spoken to over TLS, never in clear text. The trusted
    // authorities are read before the deadline starts: reading the system's
    // store is local work that took most of the five seconds on a loaded
    // machine, and the deadline is what the server is given to answer.
    const bool secure = isHttpsUrl(m_url);
    const DirectPostAddress address = directPostAddress(m_url, m_webPort, secure);
    // Only to a place the browser took this page's posts to: an https page
    // whose server URL is http has had its posts refused by the browser,
    // and its disconnect must not go out in clear text either.
    const std::optional<std::string> head = requestHead(address, m_script);
    if (!head
        || std::find(m_browserPlaces.begin(), m_browserPlaces.end(), placeKey(secure, address))
            == m_browserPlaces.end()) {
        deliver(kMessageDisconnectResult, nullptr, 0, std::string(), kErrorNone);
        return false;
    }
    std::string why;
    std::unique_ptr<TlsTrust> trust = secure ? TlsTrust::load(why) : nullptr;
    SocketWait wait { deadlineAfter(m_exchangeMilliseconds), nullptr, WaitStyle::Stepping };
    std::string request = *head + m_post;
    const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
    int32_t error = 0;
    int fd = socketConnect(address.host, address.port, error, wait);
    bool sent = false;
    if (fd != kNoSocket && secure) {
        std::unique_ptr<TlsConnection> tls = trust ? TlsConnection::open(*trust, fd, address.host, wait, why) : nullptr;
        sent = tls && tls->sendAll(bytes, request.size(), wait);
        if (sent) {
            uint8_t reply = 0;
            tls->receive(&reply, 1, wait);
        }
        if (tls)
            tls->close();
    } else if (fd != kNoSocket) {
        sent = socketSendAll(fd, bytes, request.size(), wait);
        if (sent) {
            uint8_t reply = 0;
            socketReceive(fd, &reply, 1, wait);
        }
    }
    socketCloseAbortive(fd);
    deliver(kMessageDisconnectResult, nullptr, 0, std::string(), kErrorNone);
    return sent;
}

void Comms::useJavaScriptMode(std::function<void(const std::vector<uint8_t>&)> sink)
{
    m_javaScriptMode = true;
    m_javaScriptSink = std::move(sink);
}

void Comms::streamNew(const char* mimeType)
{
    m_raw = !m_javaScriptMode && !equalsIgnoringCase(mimeType, kResponseMime);
    m_receivedEnd = 0;
    m_expected = 0;
    m_tooLong = false;
    m_outOfMemory = false;
    std::vector<uint8_t>().swap(m_receive);
}

int32_t Comms::streamWrite(int32_t offset, int32_t length, const void* bytes)
{
    if (length <= 0 || !bytes || m_tooLong || m_outOfMemory)
        return length;
    if (m_javaScriptMode) {
        // Appended as they come, whatever the offset says.
        if (m_receivedEnd + size_t(length) > kMaxResponseText) {
            m_tooLong = true;
            return length;
        }
        if (!growTo(m_receive, m_receivedEnd + size_t(length))) {
            m_outOfMemory = true;
            return length;
        }
        std::memcpy(m_receive.data() + m_receivedEnd, bytes, size_t(length));
        m_receivedEnd += size_t(length);
        return length;
    }
    if (offset < 0)
        return length;
    size_t end = size_t(offset) + size_t(length);
    if (end > kMaxResponseText) {
        m_tooLong = true;
        return length;
    }
    if (!growTo(m_receive, std::max(end, m_expected) + 1024)) {
        m_outOfMemory = true;
        return length;
    }
    std::memcpy(m_receive.data() + offset, bytes, size_t(length));
    m_receivedEnd = std::max(m_receivedEnd, end);
    if (!m_raw && m_expected == 0 && m_receivedEnd >= 8) {
        uint8_t head[6] = {};
        auto count = base64DecodeTo(std::string_view(reinterpret_cast<const char*>(m_receive.data()), 8), head);
        if (count && *count >= 4) {
            uint32_t announced = readFrameLength(head);
            if (announced > kMaxResponseLength)
                m_tooLong = true;
            else
                m_expected = (size_t(announced) + 2) / 3 * 4;
        }
    }
    if (m_expected != 0 && m_window && !(m_flags.load() & kFlagDisconnect))
        SendMessageW(m_window, kMessageProgress, WPARAM(m_expected), LPARAM(m_receivedEnd));
    return length;
}

void Comms::streamDestroy()
{
    if (!m_javaScriptMode || !m_javaScriptSink)
        return;
    std::vector<uint8_t> answer(m_receive.begin(), m_receive.begin() + long(m_receivedEnd));
    answer.insert(answer.end(), 4, 0);
    m_receivedEnd = 0;
    m_javaScriptSink(answer);
}

void Comms::urlNotify(NPReason reason)
{
    if (reason != NPRES_DONE) {
        m_flags.fetch_and(uint8_t(~kFlagBusy));
        deliver(kMessageError, nullptr, 0, std::string(), kErrorWebRead, reason == NPRES_USER_BREAK);
        return;
    }
    if (m_tooLong) {
        // Longer than any response taken: its length field cannot match.
        fail(kErrorInconsistentLength);
        return;
    }
    if (m_outOfMemory) {
        fail(kErrorMemory);
        return;
    }
    if (m_raw) {
        if (!growTo(m_response, m_receivedEnd + 1)) {
            fail(kErrorMemory);
            return;
        }
        if (m_receivedEnd)
            std::memcpy(m_response.data(), m_receive.data(), m_receivedEnd);
        m_flags.fetch_and(uint8_t(~kFlagBusy));
        deliver(kMessageError, m_response.data(), -int32_t(m_receivedEnd), std::string(), kErrorNone);
        return;
    }
    // Decoded straight into the response buffer, which keeps its room from
    // one exchange to the next.
    const std::string_view text(reinterpret_cast<const char*>(m_receive.data()), m_receivedEnd);
    if (!growTo(m_response, base64DecodedCapacity(text.size()) + 10)) {
        // An unreadable text is reported before the memory, as when the
        // text was read first.
        fail(base64DecodeTo(text, nullptr) ? kErrorMemory : kErrorUnrecognised);
        return;
    }
    std::optional<size_t> length = base64DecodeTo(text, m_response.data());
    if (!length) {
        fail(kErrorUnrecognised);
        return;
    }
    deliverChecked(m_response, *length);
}

void Comms::deliverChecked(std::vector<uint8_t>& buffer, size_t length)
{
    CheckedResponse checked = checkResponse(buffer.data(), length);
    if (checked.error != kErrorNone) {
        fail(checked.error);
        return;
    }
    m_flags.fetch_and(uint8_t(~kFlagBusy));
    deliver(checked.messageType, buffer.data() + checked.payloadOffset, int32_t(checked.payloadLength),
        checked.serverText, kErrorNone);
}

void Comms::deliver(
    int32_t type, uint8_t* bytes, int32_t length, const std::string& serverText, CommsError error, bool brokenOff)
{
    if (m_flags.load() & kFlagStopping)
        return;
    // Read before the event is set: once it is, the user-interface thread
    // may take the result and start the next exchange, which stores its
    // own window.
    HWND window = m_window;
    m_errorCode = error;
    m_flags.fetch_and(uint8_t(~kFlagBusy));
    CommsResult record;
    record.inst = m_inst;
    record.type = type;
    record.bytes = bytes;
    record.length = length;
    record.serverText = serverText;
    record.checked = m_carrierChecked && error == kErrorNone && type != kMessageError;
    record.brokenOff = brokenOff;
    if (error != kErrorNone) {
        // The runtime reads the text as byte text of the process encoding
        // mode: UTF-8 for a Unicode server, else the 8-bit character set.
        std::vector<qchar> text = qcharsFromUtf8(errorText(error));
        const qlong count = qlong(text.size()) - 1; // without the terminating 0
        if (count >= 0 && growTo(m_response, size_t(count) * 4 + 1)) {
            const qlong encoded = CHRunicode::charToEncodedCharacters(0, text.data(), count, m_response.data());
            m_response[size_t(encoded)] = 0;
            record.bytes = m_response.data();
            record.length = int32_t(encoded);
        }
        record.type = kMessageError;
    }
    m_result = std::move(record);
    if (m_flags.load() & kFlagSenderWaits)
        releaseWaitingSender();
    m_ready.set();
    // After the event: whoever handles the post finds the record ready. The
    // post only wakes the window; the record itself is taken through the
    // event, once, by the post, the timer or a wait for the result,
    // whichever comes first.
    if (window)
        PostMessageW(window, resultReadyMessage(), 0, 0);
}

void Comms::releaseWaitingSender()
{
    m_flags.fetch_and(uint8_t(~kFlagSenderWaits));
    ReleaseSemaphore(m_doneSemaphore, 1, nullptr);
}

bool Comms::takeResult()
{
    return m_ready.take();
}

bool Comms::waitForResult()
{
    // In real time the wait ends when the event is set, not at the next
    // millisecond's look: the answer and the bound are those of the looks.
    // On a manual clock each look moves the clock by a millisecond.
    if (!vxClockIsManual())
        return m_ready.waitAndTake(kResultWaitMilliseconds + 1);
    DWORD start = GetTickCount();
    for (;;) {
        if (takeResult())
            return true;
        DWORD now = GetTickCount();
        if (now < start)
            start = now;
        if (now - start > kResultWaitMilliseconds)
            return false;
        Sleep(1);
    }
}

void Comms::awaitResultReady()
{
    // A stopped object stores no result any more.
    if (!(m_flags.load() & kFlagStopping))
        m_ready.await();
}

void Comms::cutConnection()
{
    // Wakes the thread's socket waits; the thread closes the socket.
    m_canceller.cancel();
}

DWORD WINAPI Comms::threadMain(LPVOID self)
{
    auto* comms = static_cast<Comms*>(self);
    for (;;) {
        WaitForSingleObject(comms->m_workSemaphore, INFINITE);
        uint8_t flags = comms->m_flags.load();
        if ((flags & kFlagStopping) || !(flags & kFlagBusy))
            return DWORD(-1);
        if (comms->m_ownConnection)
            comms->secureExchange();
        else if (!comms->m_url.empty())
            return 0;
        else
            comms->localExchange();
        if (comms->m_flags.load() & kFlagStopping)
            return 0;
    }
}

void Comms::localExchange()
{
    auto failWith = [this](CommsError code) {
        socketCloseAbortive(m_socket);
        m_socket = kNoSocket;
        fail(code);
    };
    auto stopping = [this] {
        return (m_flags.load() & (kFlagStopping | kFlagDisconnect | kFlagCancelling)) || m_canceller.cancelled();
    };

    int fd = kNoSocket;
    int32_t error = 0;
    for (int attempt = 0;; ++attempt) {
        SocketWait attemptWait { deadlineAfter(m_exchangeMilliseconds), &m_canceller, WaitStyle::Passive };
        fd = socketConnect("127.0.0.1", uint16_t(m_localPort), error, attemptWait);
        if (fd != kNoSocket)
            break;
        if (error != kWsaAddressInUse && attempt > 0) {
            failWith(kErrorLocalConnect);
            return;
        }
        if (attempt >= kConnectRetries)
            break; // goes on unconnected: the send below fails
        if (stopping()) {
            failWith(kErrorLocalConnect);
            return;
        }
        Sleep(kConnectRetryMilliseconds);
    }
    m_socket = fd;
    // What answered is trusted only when the server's end of this very
    // connection is this user's; another user's program may hold the port
    // (beside a listener of this user's, or one that it closes once it has
    // the connection). Asked once connected.
    if (m_carrierChecked && fd != kNoSocket && !connectionIsOurs(fd))
        m_carrierChecked = false;

    // One deadline for the whole exchange once connected: a peer that is
    // silent, or that drips its answer, ends with an error within it.
    SocketWait wait { deadlineAfter(m_exchangeMilliseconds), &m_canceller, WaitStyle::Passive };
    if (!socketSendAll(fd, m_frame.data(), m_frame.size(), wait)) {
        failWith(kErrorLocalSend);
        return;
    }
    if (!growTo(m_response, 32)) {
        failWith(kErrorMemory);
        return;
    }
    if (!socketReceiveExactly(fd, m_response.data(), 4, wait)) {
        failWith(kErrorLocalReceive);
        return;
    }
    if (m_flags.load() & kFlagSenderWaits)
        releaseWaitingSender();
    uint32_t length = readFrameLength(m_response.data());
    if (int32_t(length) < int32_t(kResponseHeaderSize)) {
        failWith(kErrorTooShort);
        return;
    }
    if (length > kMaxResponseLength) {
        // Refused before the body is read: a response this long is never
        // taken whole, so its length cannot be the one that arrives.
        failWith(kErrorInconsistentLength);
        return;
    }
    if (!receiveBody(fd, length, wait))
        return;
    socketCloseGracefully(m_socket);
    m_socket = kNoSocket;
    deliverChecked(m_response, length);
}

// A control download of an https page, on the communications thread: the
// post goes over TLS to the server whose certificate is checked here, and
// the answer is read whole (the server closes after it) and taken as the
// browser's stream would be.
void Comms::secureExchange()
{
    // The authorities are read before the deadline starts: it is the
    // server's time.
    std::string why;
    const std::unique_ptr<TlsTrust> trust = TlsTrust::load(why);
    SocketWait wait { deadlineAfter(m_exchangeMilliseconds), &m_canceller, WaitStyle::Passive };
    const DirectPostAddress address = directPostAddress(m_url, m_webPort, true);
    const std::optional<std::string> head = requestHead(address, m_script);
    if (!trust || !head) {
        fail(kErrorWebSend);
        return;
    }
    const std::string request = *head + "Connection: close\r\n" + m_post;
    int32_t error = 0;
    const int fd = socketConnect(address.host, address.port, error, wait);
    if (fd == kNoSocket) {
        fail(kErrorWebSend);
        return;
    }
    std::unique_ptr<TlsConnection> tls = TlsConnection::open(*trust, fd, address.host, wait, why);
    if (!tls || !tls->sendAll(reinterpret_cast<const uint8_t*>(request.data()), request.size(), wait)) {
        if (tls)
            tls->close();
        socketCloseAbortive(fd);
        fail(kErrorWebSend);
        return;
    }
    std::string answer;
    bool complete = false;
    bool tooLong = false;
    try {
        uint8_t piece[16384];
        for (;;) {
            const long count = tls->receive(piece, sizeof piece, wait);
            if (count == 0) {
                complete = true;
                break;
            }
            if (count < 0)
                break;
            if (answer.size() + size_t(count) > kMaxResponseText + kMaxAnswerHeader) {
                tooLong = true;
                break;
            }
            answer.append(reinterpret_cast<const char*>(piece), size_t(count));
        }
    } catch (const std::bad_alloc&) {
        tls->close();
        socketCloseAbortive(fd);
        fail(kErrorMemory);
        return;
    }
    tls->close();
    socketCloseAbortive(fd);
    if (tooLong) {
        fail(kErrorInconsistentLength);
        return;
    }
    if (!complete) {
        fail(kErrorWebRead);
        return;
    }
    deliverHttpAnswer(answer);
}

// Takes an HTTP answer read whole: status 200 and the response type give
// the frame in its Base64 text; another type is a page the server sent
// instead, handed on as the browser's would be. False when it failed
// (already reported).
bool Comms::deliverHttpAnswer(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos || answer.rfind("HTTP/1.", 0) != 0 || answer.compare(8, 4, " 200") != 0
        || (answer[12] != ' ' && answer[12] != '\r')) {
        fail(kErrorWebRead);
        return false;
    }
    std::string_view body(answer);
    body.remove_prefix(end + 4);
    std::string contentType;
    bool chunked = false;
    size_t lineStart = answer.find("\r\n") + 2;
    while (lineStart < end) {
        const size_t lineEnd = answer.find("\r\n", lineStart);
        const std::string line = asciiLower(std::string_view(answer).substr(lineStart, lineEnd - lineStart));
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string value
            = colon == std::string::npos ? std::string() : std::string(trimBlanks(line.substr(colon + 1)));
        if (name == "content-type")
            contentType = value.substr(0, value.find(';'));
        else if (name == "transfer-encoding" && value != "identity")
            chunked = true;
        else if (name == "content-length" && !value.empty() && value.size() < 12
            && value.find_first_not_of("0123456789") == std::string::npos) {
            const size_t length = std::stoul(value);
            if (length > body.size()) {
                fail(kErrorWebRead);
                return false;
            }
            body = body.substr(0, length);
        }
        lineStart = lineEnd + 2;
    }
    if (chunked) {
        fail(kErrorWebRead);
        return false;
    }
    if (!equalsIgnoringCase(contentType.c_str(), kResponseMime)) {
        if (!growTo(m_response, body.size() + 1)) {
            fail(kErrorMemory);
            return false;
        }
        std::memcpy(m_response.data(), body.data(), body.size());
        deliver(kMessageError, m_response.data(), -int32_t(body.size()), std::string(), kErrorNone);
        return true;
    }
    if (!growTo(m_response, base64DecodedCapacity(body.size()) + 10)) {
        fail(kErrorMemory);
        return false;
    }
    const std::optional<size_t> length = base64DecodeTo(body, m_response.data());
    if (!length) {
        fail(kErrorUnrecognised);
        return false;
    }
    deliverChecked(m_response, *length);
    return true;
}

// Receives the rest of a response whose first four bytes are in; the
// buffer grows with what arrives. False when it failed (already reported).
bool Comms::receiveBody(int fd, uint32_t length, const SocketWait& wait)
{
    auto failWith = [this](CommsError code) {
        socketCloseAbortive(m_socket);
        m_socket = kNoSocket;
        fail(code);
        return false;
    };
    size_t received = 4;
    while (received < length) {
        // Never more than the frame: the buffer may be larger from an
        // earlier exchange.
        size_t room = std::min<size_t>(m_response.size(), length);
        if (room <= received) {
            size_t next = std::min<size_t>(length, std::max(received * 2, kFirstResponseBuffer));
            if (!growTo(m_response, next))
                return failWith(kErrorMemory);
            room = next;
        }
        long count = socketReceive(fd, m_response.data() + received, room - received, wait);
        if (count <= 0)
            return failWith(kErrorWebRead); // a receive error or the peer closed mid-body
        received += size_t(count);
        if (m_window)
            PostMessageW(m_window, kMessageProgress, WPARAM(length), LPARAM(received));
    }
    return true;
}

void Comms::stop()
{
    if (m_threadFinished) {
        ReleaseSemaphore(m_workSemaphore, 1, nullptr);
        if (!waitSteppingClock(m_threadFinished, kStopWaitMilliseconds)) {
            // Cutting the connection ends the thread's waits at once. The
            // release above may have merged with one of a send that the
            // thread had not yet taken (the semaphore counts to 1), and
            // this one with both while the thread still has not run:
            // marked as stopping, the thread ends when it next looks,
            // before that exchange or after it, and drops its result.
            m_flags.fetch_or(kFlagDisconnect | kFlagStopping);
            cutConnection();
            ReleaseSemaphore(m_workSemaphore, 1, nullptr);
            WaitForSingleObject(m_threadFinished, INFINITE);
        }
        CloseHandle(m_threadFinished);
        m_threadFinished = nullptr;
    }
    m_flags.fetch_or(kFlagStopping);
    socketCloseAbortive(m_socket);
    m_socket = kNoSocket;
    if (m_workSemaphore)
        CloseHandle(m_workSemaphore);
    if (m_doneSemaphore)
        CloseHandle(m_doneSemaphore);
    m_ready.reset();
    m_workSemaphore = m_doneSemaphore = nullptr;
    std::vector<uint8_t>().swap(m_frame);
    std::vector<uint8_t>().swap(m_response);
    std::vector<uint8_t>().swap(m_receive);
    std::string().swap(m_post);
    m_flags.fetch_and(uint8_t(~kFlagStarted));
}

} // namespace nptulb
