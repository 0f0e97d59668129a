// Sockmuse's session and connection commands, settings and address
// utilities, with the id table and the client-side data threads.

#include "sockmuse_commands.h"
#include "request_reader.h"
#include "socket_errors.h"
#include "sockmuse_log.h"

#include "codecs/maker_codecs.h"

#include "vx/win_memory.h"
#include "vx/win_socket.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_map>

namespace sockmuse {

const char* connectionStateText(int32_t state)
{
    switch (state) {
    case kListen:
        return "'Listen' - listening for an incoming connection.";
    case kActive:
        return "'Active' - this connection is ready to send and recieve data.";
    case kReceiving:
        return "'Recieving' - incoming data on connection.";
    case kSending:
        return "'Sending' - outgoing data on connection.";
    case kAbort:
        return "'Abort' - the connection has been aborted.";
    case kReset:
        return "'Reset' - the connection has been reset.";
    case kShutdown:
        return "'Shutdown' - the connection has been shutdown.";
    default:
        return "'Closed' - no connection.";
    }
}

namespace {

constexpr int kDefaultReadSeconds = 120;
constexpr int kDefaultOpenSeconds = 30;
constexpr size_t kLineLimit = 32000;
constexpr size_t kPeekLimit = 8256;
constexpr size_t kFileChunk = kReceiveBufferSize - 4;

// A read command's whole wait: the session's READ time-out counts from the
// command's start, not from each receive, so a peer that drips a byte now
// and then cannot hold a read for longer. On the platform clock.
uint64_t readDeadline(const TcpSession& session)
{
    const int seconds = session.readTimeout > 0 ? session.readTimeout : kDefaultReadSeconds;
    return GetTickCount64() + static_cast<uint64_t>(seconds) * 1000;
}

// A receive that waits no later than the deadline: SOCKET_ERROR with
// WSAETIMEDOUT once it has passed, as a receive time-out fails.
int receiveBefore(int fd, char* bytes, size_t length, uint64_t deadline)
{
    const uint64_t now = GetTickCount64();
    const uint64_t left = deadline > now ? deadline - now : 0;
    const int ready
        = left == 0 ? 0 : vxSocketWait(fd, FALSE, static_cast<DWORD>(std::min<uint64_t>(left, 0xFFFFFFFEu)), nullptr);
    if (ready == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return SOCKET_ERROR;
    }
    if (ready < 0)
        return SOCKET_ERROR;
    return vxSocketRecv(fd, bytes, length, 0);
}

// Process-wide state.
std::mutex g_closeLock;

// Where notifications go: the host window of the latest call, else the
// queue of the thread that made it.
std::atomic<HWND> g_window { nullptr };
std::atomic<DWORD> g_hostThread { 0 };

// Per session slot: the listener thread and the flag that tells it that
// the session is closing.
struct SlotRuntime {
    std::thread listener;
    std::atomic<bool> closing { false };
};
SlotRuntime g_runtime[kSessionSlots];
RequestLimits g_limits;

// Ids handed to the host: random numbers looked up here with their kind, so
// that a stale or made-up number is refused instead of dereferenced.
struct IdEntry {
    char kind; // 'A' session, 'B' connection
    void* record;
};
std::mutex g_idLock;
std::unordered_map<int32_t, IdEntry> g_ids;
int32_t g_slotIds[kSessionSlots] = {};

int32_t registerId(char kind, void* record)
{
    std::lock_guard<std::mutex> lock(g_idLock);
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value)
            value = static_cast<uint32_t>(std::rand());
        const int32_t id = static_cast<int32_t>(value & 0x7FFFFFFF);
        if (id > 1 && g_ids.find(id) == g_ids.end()) {
            g_ids[id] = { kind, record };
            return id;
        }
    }
}

void unregisterId(int32_t id)
{
    std::lock_guard<std::mutex> lock(g_idLock);
    g_ids.erase(id);
}

void* lookupId(int32_t id, char kind)
{
    std::lock_guard<std::mutex> lock(g_idLock);
    const auto found = g_ids.find(id);
    if (found == g_ids.end() || found->second.kind != kind)
        return nullptr;
    return found->second.record;
}

TcpSession* slotAt(uint8_t* block, size_t index)
{
    return reinterpret_cast<TcpSession*>(block + kOffSessions + index * kSessionSlotSize);
}

template <typename T> std::atomic_ref<T> shared(T& value)
{
    return std::atomic_ref<T>(value);
}

int32_t& blockInt(uint8_t* block, size_t offset)
{
    return *reinterpret_cast<int32_t*>(block + offset);
}

void showError(const std::string& text, const char* title = "ERROR")
{
    if (loggingOn() && !text.empty())
        MessageBoxA(nullptr, text.c_str(), title, MB_OK | MB_SETFOREGROUND);
}

void setSeconds(int fd, int option, int seconds)
{
    timeval value {};
    value.tv_sec = seconds;
    vxSocketSetOption(fd, SOL_SOCKET, option, &value, sizeof value);
}

void countSessions(uint8_t* block)
{
    int32_t highest = 0;
    for (size_t index = 0; index < kSessionSlots; ++index)
        if (slotAt(block, index)->inUse != 0)
            highest = static_cast<int32_t>(index + 1);
    blockInt(block, kOffSlotsToScan) = highest;
}

void lockConnection(TcpConnection& connection)
{
    auto busy = shared(connection.busy);
    while (busy.fetch_add(1) + 1 != 1) {
        busy.fetch_sub(1);
        std::this_thread::yield();
    }
}

void unlockConnection(TcpConnection& connection)
{
    if (shared(connection.busy).load() > 0)
        shared(connection.busy).fetch_sub(1);
}

// Sends everything, looping over partial writes. 0 = sent, 1 = failed; the
// error table may set the connection's state.
int sendAll(TcpConnection& connection, int fd, const char* data, size_t length)
{
    if (length == 0)
        return 0;
    const int sent = vxSocketSend(fd, data, length);
    if (sent != SOCKET_ERROR && static_cast<size_t>(sent) < length) {
        showError("Socket closed prematurely by remote while sending data!");
        return 1;
    }
    if (sent == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        switch (error) {
        case 10054:
            shared(connection.state).store(kReset);
            return 0;
        case 10053:
            shared(connection.state).store(kAbort);
            break;
        case 10058:
            shared(connection.state).store(kShutdown);
            break;
        default:
            break;
        }
        showError(socketErrorText(SocketCall::Send, error));
        return (error == 10004 || error == 10036) ? 0 : 1;
    }
    return 0;
}

// Closes the connection's socket once: whoever takes the descriptor closes
// it. Used by the data threads when the session auto-closes.
void closeOwnSocket(TcpConnection& connection)
{
    const int fd = shared(connection.socket).exchange(-1);
    if (fd >= 0)
        closesocket(fd);
}

void releaseAfterSend(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    unlockConnection(connection);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.pendingCalls).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
}

void finishSend(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    if (session.autoClose != 0) {
        closeOwnSocket(connection);
        shared(connection.state).store(kClosed);
    } else {
        int32_t expected = kSending;
        shared(connection.state).compare_exchange_strong(expected, kActive);
    }
    releaseAfterSend(connection);
}

// Takes the connection's worker out under its lock, so that the host and
// the listener never both touch the thread object.
std::thread takeWorker(TcpConnection& connection)
{
    std::lock_guard<std::mutex> lock(connection.workerLock);
    return std::move(connection.worker);
}

void joinWorker(TcpConnection& connection)
{
    std::thread previous = takeWorker(connection);
    if (previous.joinable()) {
        if (previous.get_id() == std::this_thread::get_id())
            previous.detach();
        else
            previous.join();
    }
}

void startWorker(TcpConnection& connection, void (*body)(TcpConnection*, int), TcpConnection* record, int fd)
{
    joinWorker(connection);
    std::lock_guard<std::mutex> lock(connection.workerLock);
    connection.worker = std::thread(body, record, fd);
}

// The frame's opening: the log may roll over on one connection number,
// then the step line.
void startSendLog(TcpConnection& connection, const char* name)
{
    if (loggingOn() && connection.number == 2 * connection.session->listeners - 2)
        rollLogFile();
    logLine(std::string("STEP 4: ") + name + " on connection number: ", connection.number);
}

void endSendLog(TcpConnection& connection, const char* name)
{
    if (connection.session->autoClose != 0)
        logLine(std::string("STEP 5: Closing socket in ") + name + " on connection number: ", connection.number, true);
}

void sendTextThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendDataThread");
    sendAll(*connection, fd, connection->sendText.data(), connection->sendText.size());
    endSendLog(*connection, "SendDataThread");
    finishSend(*connection);
}

void sendBinaryThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendBinaryThread");
    sendAll(*connection, fd, connection->sendBinary.data(), connection->sendBinary.size());
    connection->sendBinary.clear();
    endSendLog(*connection, "SendBinaryThread");
    finishSend(*connection);
}

void sendFileThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendFileDataThread");
    bool failed = false;
    const size_t prefixLength = std::strlen(connection->prefix);
    if (prefixLength > 0)
        failed = sendAll(*connection, fd, connection->prefix, prefixLength) != 0;
    connection->receiveBuffer.resize(kReceiveBufferSize);
    while (!failed && connection->file != nullptr) {
        const size_t count = std::fread(connection->receiveBuffer.data(), 1, kFileChunk, connection->file);
        if (count == 0)
            break;
        failed = sendAll(*connection, fd, connection->receiveBuffer.data(), count) != 0;
    }
    if (connection->file != nullptr) {
        std::fclose(connection->file);
        connection->file = nullptr;
    }
    endSendLog(*connection, "SendFileDataThread");
    finishSend(*connection);
}

void initConnection(TcpConnection& connection, TcpSession* session, int32_t number)
{
    connection.session = session;
    connection.socket = -1;
    connection.tag = 'B';
    connection.state = kClosed;
    connection.peerLength = 16;
    connection.number = number;
    connection.receiveBuffer.assign(kReceiveBufferSize, 0);
    connection.receiveSize = kReceiveBufferSize;
    connection.prefix[0] = '\0';
}

// Shuts the socket down so that a thread blocked on it returns, joins the
// thread, then closes the socket and frees the buffers. Returns the socket
// error of the close, if any.
int closeConnection(TcpConnection& connection)
{
    const int fd = shared(connection.socket).exchange(-1);
    if (fd >= 0)
        vxSocketShutdown(fd);
    joinWorker(connection);
    int error = 0;
    if (fd >= 0 && closesocket(fd) != 0)
        error = WSAGetLastError();
    shared(connection.state).store(kClosed);
    shared(connection.busy).store(0);
    connection.sendText.clear();
    connection.sendBinary.clear();
    std::vector<char>().swap(connection.receiveBuffer);
    if (connection.file != nullptr) {
        std::fclose(connection.file);
        connection.file = nullptr;
    }
    return error;
}

void freeConnections(TcpSession& session)
{
    if (session.connections == nullptr)
        return;
    const int32_t count = session.listeners;
    for (int32_t index = 0; index < count; ++index) {
        closeConnection(session.connections[index]);
        unregisterId(session.connections[index].id);
    }
    delete[] session.connections;
    session.connections = nullptr;
    session.listeners = 0;
}

int16_t allocConnections(TcpSession& session, int32_t count)
{
    freeConnections(session);
    auto* connections = new (std::nothrow) TcpConnection[static_cast<size_t>(count)];
    if (connections == nullptr)
        return kStatusNoMemory;
    for (int32_t index = 0; index < count; ++index) {
        initConnection(connections[index], &session, index + 1);
        connections[index].id = registerId('B', &connections[index]);
    }
    session.connections = connections;
    session.listeners = count;
    return kStatusDone;
}

size_t slotIndex(const TcpSession& session)
{
    const uint8_t* block = session.network != nullptr ? session.network - kOffNetwork : nullptr;
    if (block == nullptr)
        return kSessionSlots;
    const auto offset = static_cast<size_t>(reinterpret_cast<const uint8_t*>(&session) - block - kOffSessions);
    return offset / kSessionSlotSize;
}

// Shuts the session's socket down so that a blocked accept returns, joins
// the listener and every data thread, then closes and frees once.
void closeSession(TcpSession& session)
{
    const size_t index = slotIndex(session);
    if (index < kSessionSlots) {
        g_runtime[index].closing.store(true);
        {
            std::lock_guard<std::mutex> lock(g_closeLock);
            const int fd = shared(session.socket).load();
            if (fd > 0)
                vxSocketShutdown(fd);
        }
        std::thread& listener = g_runtime[index].listener;
        if (listener.joinable() && listener.get_id() != std::this_thread::get_id())
            listener.join();
    }
    {
        std::lock_guard<std::mutex> lock(g_closeLock);
        // A slot never used holds 0 here, which is no socket of ours.
        const int fd = shared(session.socket).exchange(-1);
        if (fd > 0)
            closesocket(fd);
    }
    freeConnections(session);
    if (index < kSessionSlots)
        g_runtime[index].closing.store(false);
}

uint8_t* blockOf(const TcpSession& session)
{
    return session.network - kOffNetwork;
}

void postNotification(const TcpSession& session)
{
    const UINT message = static_cast<UINT>(blockInt(blockOf(session), kOffMessageNumber));
    if (HWND window = g_window.load())
        PostMessageW(window, message, 0, 0);
    else
        PostThreadMessageW(g_hostThread.load(), message, 0, 0);
}

void endReceive(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    closeOwnSocket(connection);
    shared(connection.state).store(kClosed);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
}

void receiveThread(TcpConnection* connection, int fd)
{
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    shared(session.busyThreads).fetch_add(1);
    setSeconds(fd, SO_RCVTIMEO, 6);
    char piece[kPeekLimit];
    const int peeked = vxSocketRecv(fd, piece, sizeof piece, MSG_PEEK);
    if (peeked <= 0) {
        if (peeked < 0)
            showError(socketErrorText(SocketCall::Peek, WSAGetLastError()));
        return endReceive(*connection);
    }
    setSeconds(fd, SO_RCVTIMEO, 120);
    RequestState request;
    RequestModes modes;
    modes.keepLinefeeds = session.keepLinefeeds != 0;
    modes.keepLFFirstLine = session.keepLFFirstLine != 0;
    modes.dontConvert = session.dontConvert != 0;
    modes.dontConvertFL = session.dontConvertFL != 0;
    modes.delimiterAlias = session.delimiterAlias != 0 ? session.delimiterAlias : '&';
    if (session.autoRead != 0) {
        logLine("STEP 2: RecvDataThread on connection number: ", connection->number);
        size_t total = 0;
        // The whole request within 120 s of the platform clock: a peer
        // trickling bytes cannot hold the thread longer.
        const uint64_t deadline = GetTickCount64() + 120000;
        for (;;) {
            const int count = receiveBefore(fd, piece, sizeof piece, deadline);
            if (count < 0 && WSAGetLastError() == WSAETIMEDOUT)
                return endReceive(*connection);
            if (count < 0) {
                showError(socketErrorText(SocketCall::Receive, WSAGetLastError()));
                return endReceive(*connection);
            }
            if (count == 0) {
                showError("Socket closed prematurely by remote!");
                return endReceive(*connection);
            }
            total += static_cast<size_t>(count);
            if (assembleRequest(request, modes, g_limits, piece, static_cast<size_t>(count))
                && requestComplete(request, modes, g_limits))
                break;
            if (request.overLimit)
                return endReceive(*connection); // beyond the caps: closed unread
        }
        (void)total;
    }
    // The request buffer: a 32-bit length, then the request.
    const auto length = static_cast<uint32_t>(request.stored.size());
    connection->receiveBuffer.assign(4 + request.stored.size(), 0);
    std::memcpy(connection->receiveBuffer.data(), &length, 4);
    std::memcpy(connection->receiveBuffer.data() + 4, request.stored.data(), request.stored.size());
    connection->requestLength = static_cast<int32_t>(length);
    connection->receiveSize = static_cast<int32_t>(connection->receiveBuffer.size());
    connection->contentLength = static_cast<int32_t>(std::max<int64_t>(request.contentLength, 0));
    connection->bodyAdjust = request.bodyAdjust;
    connection->postOrPut = request.postOrPut;
    connection->get = request.get;
    connection->headerEnd = request.headerEnd;
    shared(connection->state).store(kReceiving);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.pendingCalls).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
    postNotification(session);
}

// Accept errors that end the listener, with the text shown for each.
struct AcceptFailure {
    int error;
    const char* text;
    const char* title;
};

const AcceptFailure* acceptFailure(int error)
{
    static const AcceptFailure kFailures[] = {
        { 10014, "Accept fault.", "ERROR" },
        { 10022, "Not Listening..", "ERROR" },
        { 10024, "Queue empty.", "ERROR" },
        { 10035, "Would block.", "ERROR" },
        { 10038, "Not a valid socket.", "ERROR" },
        { 10045, "This socket type is unsupported.", "Shutdown" },
        { 10050, "The network is down.", "ERROR" },
        { 10055, "No buffer.", "ERROR" },
        { 10093, "WinSock initialization failed.", "ERROR" },
    };
    for (const AcceptFailure& failure : kFailures) {
        if (failure.error == error)
            return &failure;
    }
    return nullptr;
}

// Counts the listener in or out of the block's listener count. A thread
// that watches the count sleeps on the platform's serial of socket waits;
// the change moves it, since it comes between two waits of this thread.
void countListener(uint8_t* block, int32_t step)
{
    shared(blockInt(block, kOffListeners)).fetch_add(step);
    vxSocketMoveWaitSerial();
}

void listenerThread(TcpSession* session, int listenFd, size_t index)
{
    uint8_t* block = blockOf(*session);
    // The blocking hook: the block's cancel flag, which the host sets to
    // cancel the blocking accept (it then fails with 10004).
    vxSocketSetBlockingHook(reinterpret_cast<const volatile LONG*>(&blockInt(block, kOffCancel)));
    countListener(block, 1);
    while (session->connections != nullptr && !g_runtime[index].closing.load()) {
        bool acceptedAny = false;
        for (int32_t number = 0; number < session->listeners; ++number) {
            TcpConnection& connection = session->connections[number];
            if (shared(connection.state).load() != kClosed)
                continue;
            sockaddr_in peer {};
            socklen_t peerLength = sizeof peer;
            const int fd = vxSocketAccept(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (fd < 0) {
                const int error = WSAGetLastError();
                // The session's close shut the socket down: accept fails
                // with WSAEINTR.
                if (error == WSAEINTR || g_runtime[index].closing.load()) {
                    showError("Normal shutdown in progress for socket bound to port number:  "
                            + std::to_string(session->localPort),
                        "Notice");
                } else if (error == WSAEINPROGRESS) {
                    showError("Accept in progress.");
                    continue;
                } else if (const AcceptFailure* failure = acceptFailure(error)) {
                    showError(failure->text, failure->title);
                } else {
                    // Any other error: the next slot accepts again.
                    continue;
                }
                countListener(block, -1);
                vxSocketSetBlockingHook(nullptr);
                return;
            }
            // A peer that the session does not allow is closed before
            // anything is read from it.
            if (session->allowedPeer != 0 && peer.sin_addr.s_addr != session->allowedPeer) {
                showError("Permission denied unexpected ip address from peer(Look at OpenServer 'remoteIP' field).");
                closesocket(fd);
                continue;
            }
            joinWorker(connection);
            connection.peer = peer;
            connection.peerLength = 16;
            connection.socket = fd;
            connection.inUse = 1;
            shared(connection.state).store(kActive);
            startWorker(connection, receiveThread, &connection, fd);
            logLine("STEP 1: Accepted request on connection number: ", connection.number);
            acceptedAny = true;
        }
        if (!acceptedAny)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    countListener(block, -1);
    vxSocketSetBlockingHook(nullptr);
}

void releaseSlot(TcpSession& session)
{
    session.inUse = 0;
    session.server = 0;
    session.argsList = 0;
    session.argsNameColumn = 0;
    session.argsValueColumn = 0;
}

// The number of bytes waiting, without waiting for more (0 after an error,
// which is shown with the peek table).
int32_t peekConnection(TcpConnection& connection)
{
    const int fd = shared(connection.socket).load();
    if (fd < 0)
        return 0;
    lockConnection(connection);
    char buffer[kPeekLimit];
    int count = 0;
    if (vxSocketWait(fd, FALSE, 0, nullptr) == 1) {
        count = vxSocketRecv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        if (count < 0)
            showError(socketErrorText(SocketCall::Peek, WSAGetLastError()));
    }
    unlockConnection(connection);
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

// Receives one byte at a time up to the delimiter or a full line buffer
// (32000 bytes with the terminator). A full line stops before the byte that
// would not fit, so the next read begins with it instead of losing it. A
// last line that the peer ends by closing, without a delimiter, is a line
// too; a read that gets nothing at all, or whose receive fails, fails.
// Every receive ends by the deadline.
bool readLineBytes(TcpConnection& connection, char delimiter, std::string& out, uint64_t deadline)
{
    out.clear();
    const int fd = shared(connection.socket).load();
    if (fd < 0)
        return false;
    while (out.size() < kLineLimit - 1) {
        char byte = 0;
        const int received = receiveBefore(fd, &byte, 1, deadline);
        if (received == 0)
            return !out.empty();
        if (received != 1)
            return false;
        if (byte == delimiter)
            return true;
        out.push_back(byte);
    }
    return true;
}

uint32_t addressFromNumber(double value)
{
    if (!std::isfinite(value))
        return 0;
    const auto whole = static_cast<int64_t>(std::llround(std::fmod(value, 18446744073709551616.0)));
    return static_cast<uint32_t>(static_cast<uint64_t>(whole) & 0xFFFFFFFFu);
}

} // namespace

void processLoad()
{
}

void processUnload()
{
    // Every session still open is closed: its threads are joined and its
    // connections freed before the library's code goes away. The host-side
    // component keeps the block alive until after the unload.
    std::vector<TcpSession*> open;
    {
        std::lock_guard<std::mutex> lock(g_idLock);
        for (auto& entry : g_ids)
            if (entry.second.kind == 'A')
                open.push_back(static_cast<TcpSession*>(entry.second.record));
    }
    for (TcpSession* session : open) {
        if (session->inUse != 0 || session->connections != nullptr || session->socket > 0) {
            closeSession(*session);
            releaseSlot(*session);
        }
    }
    std::lock_guard<std::mutex> lock(g_idLock);
    g_ids.clear();
    std::memset(g_slotIds, 0, sizeof g_slotIds);
}

Command::Command(HostCallback callback, uint8_t* block, HWND window)
    : m_callback(callback)
    , m_block(block)
{
    g_window.store(window);
    g_hostThread.store(GetCurrentThreadId());
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // gives the thread its queue
    blockInt(block, kOffLogging) = loggingOn() ? 1 : 0;
}

void Command::status(int16_t value)
{
    extSetShort(kSlotStatus, value, m_callback);
}

double Command::numberParam(int parameter)
{
    double value = 0;
    if (has(parameter))
        m_callback(kCbGetNumber, slot(parameter), &value);
    return value;
}

int32_t Command::intParam(int parameter)
{
    return truncateHostNumber(numberParam(parameter));
}

std::string Command::textParam(int parameter, int maxLength)
{
    if (!has(parameter))
        return {};
    std::vector<char> buffer(static_cast<size_t>(maxLength) + 1, '\0');
    extGetData(slot(parameter), kTypeCString, maxLength, buffer.data(), m_callback);
    buffer[static_cast<size_t>(maxLength)] = '\0';
    return buffer.data();
}

std::string Command::handleParam(int parameter, int32_t type)
{
    if (!has(parameter))
        return {};
    return readSlotBytes(slot(parameter), type, false, m_callback);
}

int32_t Command::fieldRefParam(int parameter)
{
    const std::string name = textParam(parameter, static_cast<int>(kMaxFieldName));
    if (name.empty())
        return 0;
    return extResolveField(name.c_str(), m_callback) & 0xFFFF;
}

void Command::setNumber(int parameter, double value)
{
    extSetDouble(slot(parameter), value, m_callback);
}

void Command::setText(int parameter, const std::string& text)
{
    setHandle(slot(parameter), kTypeTextHandle, text);
}

void Command::setHandle(int32_t toSlot, int32_t type, const std::string& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 + bytes.size());
    if (block == nullptr)
        throw std::bad_alloc();
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    const auto length = static_cast<uint32_t>(bytes.size());
    std::memcpy(data, &length, 4);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted bytes, not a C string
    std::memcpy(data + 4, bytes.data(), bytes.size());
    GlobalUnlock(block);
    extSetData(toSlot, type, block, m_callback);
    GlobalFree(block);
}

int Command::fieldType(int parameter)
{
    FieldInfoRecord record;
    std::memset(&record, 0, sizeof record);
    record.slot = static_cast<int16_t>(slot(parameter));
    if (extGetFieldInfo(record, m_callback) != 1)
        return -1;
    return record.fieldType == 15 ? 15 : 0;
}

TcpSession* Command::sessionParam(int parameter)
{
    auto* session = static_cast<TcpSession*>(lookupId(intParam(parameter), 'A'));
    if (session == nullptr)
        return nullptr;
    const auto* start = m_block + kOffSessions;
    const auto* at = reinterpret_cast<const uint8_t*>(session);
    if (at < start || at >= start + kSessionSlots * kSessionSlotSize || session->tag != 'A')
        return nullptr;
    return session;
}

TcpConnection* Command::connectionParam(int parameter)
{
    auto* connection = static_cast<TcpConnection*>(lookupId(intParam(parameter), 'B'));
    if (connection == nullptr || connection->session == nullptr || connection->session->inUse == 0)
        return nullptr;
    return connection;
}

void Command::run(int entry)
{
    m_count = extGetTypedNumber(kSlotParamCount, m_callback);
    switch (entry) {
    case 1:
        about();
        return;
    case 2:
        disposeSession();
        return;
    case 3:
        close();
        return;
    case 4:
        readListData();
        return;
    case 5:
        readFileData();
        return;
    case 6:
        readLine();
        return;
    case 7:
        readBytes();
        return;
    case 8:
        dataAvailable();
        return;
    case 9:
        status(kStatusDone);
        return;
    case 10:
        sendListData();
        return;
    case 11:
        sendFileData();
        return;
    case 12:
        sendData();
        return;
    case 13:
        blockHandlers();
        return;
    case 15:
        statusCommand();
        return;
    case 14:
        deferSend();
        return;
    case 16:
        openClient();
        return;
    case 17:
        callerID();
        return;
    case 18:
        openServer();
        return;
    case 21:
        setServerHandlers();
        return;
    case 19:
        setParsedArgsList();
        return;
    case 20:
        setServerModes();
        return;
    case 22:
        setListFormat();
        return;
    case 23:
        setSendTime();
        return;
    case 24:
        setChunkSize();
        return;
    case 25:
        setTimeout();
        return;
    case 26:
        newSession();
        return;
    case 27:
        scheduleProcedure();
        return;
    case 28:
        readFromLog();
        return;
    case 29:
        writeToLog();
        return;
    case 30:
        makeCramResponse();
        return;
    case 31:
        md5Digest();
        return;
    case 32:
        base64Command(false);
        return;
    case 33:
        base64Command(true);
        return;
    case 34:
        hexDecode();
        return;
    case 35:
        hexEncode();
        return;
    case 36:
        wrapBinary();
        return;
    case 37:
        expandKeys();
        return;
    case 38:
        dnsQuery();
        return;
    case 39:
        mailExchangeHosts();
        return;
    case 40:
        ping();
        return;
    case 41:
        nameToIPNum();
        return;
    case 42:
        ipNumToName();
        return;
    case 43:
        ipNumToString();
        return;
    case 44:
        ipStringToNum();
        return;
    case 45:
        localIPAddress();
        return;
    case 46:
        version();
        return;
    default:
        // No such entry: nothing runs and nothing is written.
        return;
    }
}

void Command::newSession()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    const int32_t errorField = fieldRefParam(2);
    const int32_t errorTextField = fieldRefParam(3);
    for (size_t index = 0; index < kSessionSlots; ++index) {
        TcpSession& session = *slotAt(m_block, index);
        if (session.inUse != 0)
            continue;
        const int fd = vxSocketOpen(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            showError("Socket create failed in TCP.NewSession.");
            return status(kStatusSocket);
        }
        if (session.connections != nullptr)
            closeSession(session);
        session.socket = fd;
        session.inUse = 1;
        session.network = m_block + kOffNetwork;
        session.argsList = session.argsNameColumn = session.argsValueColumn = 0;
        session.errorField = static_cast<int16_t>(errorField);
        session.errorTextField = static_cast<int16_t>(errorTextField);
        if (g_slotIds[index] != 0)
            unregisterId(g_slotIds[index]);
        g_slotIds[index] = registerId('A', &session);
        shared(blockInt(m_block, kOffSessionCounter)).fetch_add(1);
        countSessions(m_block);
        setNumber(1, g_slotIds[index]);
        return status(kStatusDone);
    }
    status(kStatusDone);
}

void Command::disposeSession()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    if (intParam(1) == 0)
        return status(kStatusDone);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    closeSession(*session);
    releaseSlot(*session);
    shared(blockInt(m_block, kOffSessionCounter)).fetch_sub(1);
    countSessions(m_block);
    setNumber(1, 0);
    status(kStatusDone);
}

void Command::close()
{
    const int32_t id = intParam(1);
    if (id == 0 || id == -1)
        return status(kStatusDone);
    if (TcpConnection* connection = connectionParam(1)) {
        closeConnection(*connection);
    } else if (TcpSession* session = sessionParam(1)) {
        if (session->server != 0)
            closeSession(*session);
        else if (session->connections != nullptr)
            closeConnection(session->connections[0]);
        releaseSlot(*session);
        countSessions(m_block);
    } else {
        return status(kStatusBadId);
    }
    setNumber(1, 0);
    status(kStatusDone);
}

void Command::openClient()
{
    if (m_count < 5)
        return status(kStatusBadParams);
    setNumber(2, -1);
    const std::string portName = textParam(3, static_cast<int>(kMaxFieldName));
    const int32_t portField = portName.empty() ? 0 : extResolveField(portName.c_str(), m_callback) & 0xFFFF;
    if (portField == 0)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    // A server session's connections belong to its listener until it is
    // closed.
    const size_t index = slotIndex(*session);
    if (index < kSessionSlots && g_runtime[index].listener.joinable())
        return status(kStatusWrongMode);
    shared(blockInt(m_block, kOffSessionCounter)).fetch_sub(1);
    session->server = 0;
    if (allocConnections(*session, 1) != kStatusDone)
        return status(kStatusNoMemory);
    TcpConnection& connection = session->connections[0];
    connection.inUse = 1;
    const int fd = vxSocketOpen(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        showError("Create socket failed in TCP.OpenClient.");
        return status(kStatusSocket);
    }
    connection.socket = fd;
    session->inUse = 1;
    countSessions(m_block);

    double localPortValue = 0;
    m_callback(kCbGetNumber, portField, &localPortValue);
    const int32_t localPort = truncateHostNumber(localPortValue);
    if (localPort != 0) {
        linger value { 1, 0 };
        vxSocketSetOption(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(localPort));
        if (vxSocketBind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            closeConnection(connection);
            showError("Bind failed in TCP.OpenClient.");
            return status(kStatusSocket);
        }
    }
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = addressFromNumber(numberParam(4));
    remote.sin_port = htons(static_cast<uint16_t>(intParam(5)));
    // The open time-out bounds the connect; reads and writes get theirs.
    setSeconds(fd, SO_SNDTIMEO, session->openTimeout > 0 ? session->openTimeout : kDefaultOpenSeconds);
    if (vxSocketConnect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        const int error = WSAGetLastError();
        showError(socketErrorText(SocketCall::Connect, error));
        closeConnection(connection);
        return status(kStatusSocket);
    }
    setSeconds(fd, SO_RCVTIMEO, session->readTimeout > 0 ? session->readTimeout : kDefaultReadSeconds);
    setSeconds(fd, SO_SNDTIMEO, session->writeTimeout > 0 ? session->writeTimeout : kDefaultReadSeconds);
    connection.state = kActive;
    setNumber(2, connection.id);
    status(kStatusDone);
}

void Command::setServerHandlers()
{
    if (m_count < 6)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    int32_t columns[4];
    for (int index = 0; index < 4; ++index) {
        columns[index] = fieldRefParam(3 + index);
        if (columns[index] == 0)
            return status(kStatusBadParams);
    }
    if (has(7)) {
        const std::string alias = textParam(7, 15);
        session->delimiterAlias = alias.size() == 1 ? alias[0] : '&';
    }
    const int32_t list = slot(2);
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t lines = extGetListNumber(list, 0, countColumn, m_callback);
    if (lines < 1 || lines > static_cast<int32_t>(kHandlerRows))
        return status(kStatusBadParams);
    session->handlerCount = static_cast<int16_t>(lines);
    for (int32_t row = 1; row <= static_cast<int32_t>(kHandlerRows); ++row) {
        ServerHandler& handler = session->handlers[row - 1];
        std::memset(&handler, 0, sizeof handler);
        if (row > lines)
            continue;
        handler.patternColumn = static_cast<int16_t>(columns[0]);
        handler.callColumn = static_cast<int16_t>(columns[1]);
        handler.connectionColumn = static_cast<int16_t>(columns[2]);
        handler.dataInColumn = static_cast<int16_t>(columns[3]);
        extGetListCell(list, row, columns[0], kTypeCString, 63, handler.pattern, m_callback);
        extGetListCell(list, row, columns[1], kTypeCString, 63, handler.procedure, m_callback);
        handler.pattern[63] = '\0';
        handler.procedure[63] = '\0';
    }
    status(kStatusDone);
}

void Command::openServer()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    if (session->handlerCount == 0)
        return status(kStatusWrongMode);
    session->server = 1;
    const int32_t listeners = intParam(2);
    const int32_t port = intParam(3);
    if (listeners <= 0 || listeners > 10000 || port <= 0 || port > 65535)
        return status(kStatusBadParams);
    session->localPort = static_cast<uint16_t>(port);
    session->allowedPeer = has(4) ? addressFromNumber(numberParam(4)) : 0;
    session->allowedPort = has(5) ? intParam(5) : 0;
    const size_t index = slotIndex(*session);
    if (index >= kSessionSlots || g_runtime[index].listener.joinable())
        return status(kStatusWrongMode);
    if (allocConnections(*session, listeners) != kStatusDone)
        return status(kStatusNoMemory);
    const int fd = session->socket;
    const int reuse = 1;
    vxSocketSetOption(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd <= 0 || vxSocketBind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const int error = fd <= 0 ? WSAENOTSOCK : WSAGetLastError();
        const std::string text = socketErrorText(SocketCall::Bind, error);
        showError(text);
        if (session->errorField != 0) {
            extSetDouble(session->errorField, error, m_callback);
            if (session->errorTextField != 0)
                extSetData(session->errorTextField, kTypeCString, text.c_str(), m_callback);
        }
        return status(kStatusSocket);
    }
    if (vxSocketListen(fd, 200) != 0) {
        showError("Socket listen failed in TCP.OpenServer.");
        return status(kStatusSocket);
    }
    session->state = kListen;
    g_runtime[index].closing.store(false);
    g_runtime[index].listener = std::thread(listenerThread, session, fd, index);
    status(kStatusDone);
}

void Command::callerID()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    if (connection->session->server == 0)
        return status(kStatusWrongMode);
    setNumber(2, ntohs(connection->peer.sin_port));
    setNumber(3, connection->peer.sin_addr.s_addr);
    status(kStatusDone);
}

void Command::deferSend()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    if (session.server != 0) {
        shared(session.wake).store(1);
        shared(connection->state).store(kSending);
        postNotification(session);
    }
    shared(session.pendingCalls).fetch_sub(1);
    status(kStatusDone);
}

void Command::readFileData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    // A longer path is refused instead of opening a cut one.
    const std::string path = textParam(2, 4096);
    if (path.empty() || path.size() > 255)
        return status(kStatusBadParams);
    const bool replace = has(3) && intParam(3) != 0;
    const bool decode = has(6) && intParam(6) != 0;
    std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "ab");
    if (file == nullptr)
        return status(kStatusFileOpen);
    shared(connection->state).store(kReadingByCommand);
    const int fd = shared(connection->socket).load();
    std::string buffer(32000, '\0');
    int16_t result = kStatusDone;
    while (fd >= 0) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        const int count
            = vxSocketRecv(fd, buffer.data(), std::min<size_t>(static_cast<size_t>(waiting), buffer.size()), 0);
        if (count <= 0) {
            result = kStatusSocket;
            break;
        }
        std::string piece = buffer.substr(0, static_cast<size_t>(count));
        if (decode) {
            piece.push_back('\0');
            maker::unescapeArgs(piece.data(), connection->session->delimiterAlias);
            piece.resize(std::strlen(piece.c_str()));
        }
        if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
            result = kStatusFileIo;
            break;
        }
    }
    if (std::fclose(file) != 0 && result == kStatusDone)
        result = kStatusFileIo;
    status(result);
}

void Command::setParsedArgsList()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    session->argsList = session->argsNameColumn = session->argsValueColumn = 0;
    if (has(3))
        session->decode = intParam(3) != 0;
    const int32_t list = fieldRefParam(2);
    if (list == 0)
        return status(kStatusBadParams);
    std::vector<char> text(1025, '\0');
    extReadFieldText(list, 1024, text.data(), m_callback);
    const std::string columns = text.data();
    const size_t comma = columns.find(',');
    if (comma == std::string::npos)
        return status(kStatusBadParams);
    const std::string nameColumn = columns.substr(0, comma);
    const std::string valueColumn = columns.substr(comma + 1, columns.find(',', comma + 1) - comma - 1);
    const int32_t nameRef = nameColumn.empty() ? 0 : extResolveField(nameColumn.c_str(), m_callback) & 0xFFFF;
    const int32_t valueRef = valueColumn.empty() ? 0 : extResolveField(valueColumn.c_str(), m_callback) & 0xFFFF;
    if (nameRef == 0 || valueRef == 0)
        return status(kStatusBadParams);
    session->argsList = static_cast<int16_t>(list);
    session->argsNameColumn = static_cast<int16_t>(nameRef);
    session->argsValueColumn = static_cast<int16_t>(valueRef);
    status(kStatusDone);
}

void Command::setListFormat()
{
    if (m_count < 5)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const int32_t dataList = fieldRefParam(2);
    const int32_t nameColumn = fieldRefParam(4);
    const int32_t delimiterColumn = fieldRefParam(5);
    if (dataList == 0 || nameColumn == 0 || delimiterColumn == 0)
        return status(kStatusBadParams);
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t formatList = slot(3);
    const int32_t lines = extGetListNumber(formatList, 0, countColumn, m_callback);
    if (lines < 1 || lines > static_cast<int32_t>(kListFormatEntries))
        return status(kStatusBadParams);
    session->dataList = static_cast<int16_t>(dataList);
    session->listFormatCount = static_cast<int16_t>(lines);
    for (int32_t row = 1; row <= static_cast<int32_t>(kListFormatEntries); ++row) {
        ListFormatEntry& entry = session->listFormat[row - 1];
        std::memset(&entry, 0, sizeof entry);
        if (row > lines)
            continue;
        char name[kMaxFieldName + 1] = {};
        char delimiter[kMaxFieldName + 1] = {};
        extGetListCell(
            formatList, row, nameColumn, kTypeCString, static_cast<int32_t>(kMaxFieldName), name, m_callback);
        extGetListCell(
            formatList, row, delimiterColumn, kTypeCString, static_cast<int32_t>(kMaxFieldName), delimiter, m_callback);
        name[kMaxFieldName] = delimiter[kMaxFieldName] = '\0';
        entry.column = static_cast<int16_t>(name[0] != '\0' ? extResolveField(name, m_callback) & 0xFFFF : 0);
        if (delimiter[0] >= '0' && delimiter[0] <= '9')
            entry.width = static_cast<int16_t>(std::min(std::atoi(delimiter), 32767));
        else
            entry.delimiter = delimiter[0];
    }
    status(kStatusDone);
}

void Command::readListData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    if (session.listFormatCount == 0 || session.dataList == 0)
        return status(kStatusWrongMode);
    int32_t lines = intParam(2);
    if (lines <= 0)
        lines = 1;
    lines = std::min(lines, 100000);
    const bool decode = has(3) && intParam(3) != 0;
    extListOp(kListEmpty, session.dataList, 0, m_callback);
    extListOp(kListSetLineCount, session.dataList, lines, m_callback);
    shared(connection->state).store(kReadingByCommand);
    std::string cell;
    const uint64_t deadline = readDeadline(session);
    for (int32_t row = 1; row <= lines; ++row) {
        for (int16_t index = 0; index < session.listFormatCount; ++index) {
            const ListFormatEntry& entry = session.listFormat[index];
            if (!readLineBytes(*connection, entry.delimiter, cell, deadline))
                continue;
            if (decode) {
                cell.push_back('\0');
                maker::unescapeArgs(cell.data(), session.delimiterAlias);
                cell.resize(std::strlen(cell.c_str()));
            }
            extSetListCell(session.dataList, row, entry.column, kTypeCString, cell.c_str(), m_callback);
        }
    }
    status(kStatusDone);
}

void Command::sendListData()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    const int32_t state = shared(connection->state).load();
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        return status(kStatusDone);
    }
    if (session.listFormatCount == 0 || session.dataList == 0) {
        shared(connection->state).store(kClosed);
        return status(kStatusWrongMode);
    }
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t lines = extGetListNumber(session.dataList, 0, countColumn, m_callback);
    if (lines <= 0) {
        shared(connection->state).store(kClosed);
        return status(kStatusBadParams);
    }
    // The previous send, if any, is done before this one writes.
    joinWorker(*connection);
    lockConnection(*connection);
    const int fd = shared(connection->socket).load();
    int16_t result = kStatusDone;
    if (has(2)) {
        const int limit = std::min(std::max(session.chunkSize > 0 ? session.chunkSize : 8192, 100) - 100, 1023);
        const std::string prefix = textParam(2, limit);
        if (!prefix.empty() && sendAll(*connection, fd, prefix.data(), prefix.size()) != 0)
            result = kStatusSocket;
    }
    if (result == kStatusDone)
        shared(connection->state).store(kSending);
    for (int32_t row = 1; row <= lines && result == kStatusDone; ++row) {
        for (int16_t index = 0; index < session.listFormatCount && result == kStatusDone; ++index) {
            const ListFormatEntry& entry = session.listFormat[index];
            int32_t length = 0;
            extGetListCell(session.dataList, row, entry.column, kTypeTextLength, 4, &length, m_callback);
            const int32_t cellLength = std::clamp(length, 0, 32000);
            std::vector<char> cell(static_cast<size_t>(cellLength) + 2, '\0');
            extGetListCell(session.dataList, row, entry.column, kTypeCString, cellLength, cell.data(), m_callback);
            const size_t textLength = std::strlen(cell.data());
            cell[textLength] = entry.width != 0 ? '\0' : entry.delimiter;
            if (sendAll(*connection, fd, cell.data(), textLength + 1) != 0)
                result = kStatusSocket;
        }
    }
    if (result == kStatusDone) {
        if (session.autoClose != 0) {
            closeOwnSocket(*connection);
            shared(connection->state).store(kClosed);
        } else {
            shared(connection->state).store(kActive);
        }
    }
    unlockConnection(*connection);
    shared(session.pendingCalls).fetch_sub(1);
    status(result);
}

void Command::readLine()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    shared(connection->state).store(kReadingByCommand);
    std::string line;
    if (readLineBytes(*connection, '\r', line, readDeadline(*connection->session))) {
        if (has(3) && intParam(3) != 0) {
            line.push_back('\0');
            maker::unescapeArgs(line.data(), connection->session->delimiterAlias);
            line.resize(std::strlen(line.c_str()));
        }
    } else {
        line.clear();
    }
    setText(2, line);
    status(kStatusDone);
}

void Command::readBytes()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    const int type = fieldType(2);
    if (type < 0)
        return status(kStatusBadParams);
    shared(connection->state).store(kReadingByCommand);
    const int fd = shared(connection->socket).load();
    int waiting = 0;
    if (fd >= 0)
        ::ioctl(fd, FIONREAD, &waiting);
    int64_t wanted = type == 15 ? waiting : intParam(3);
    if (type != 15 && wanted == 0)
        wanted = waiting;
    wanted = std::max<int64_t>(0, std::min<int64_t>(wanted, static_cast<int64_t>(kReceiveBufferSize) - 4));
    std::string bytes(static_cast<size_t>(wanted), '\0');
    size_t total = 0;
    const uint64_t deadline = readDeadline(*connection->session);
    while (total < bytes.size()) {
        const int count = fd < 0 ? (WSASetLastError(WSAENOTSOCK), SOCKET_ERROR)
                                 : receiveBefore(fd, bytes.data() + total, bytes.size() - total, deadline);
        if (count <= 0) {
            if (count < 0)
                showError(socketErrorText(SocketCall::Receive, WSAGetLastError()));
            else
                showError("Socket closed prematurely by remote while receiving data!");
            shared(connection->state).store(kClosed);
            return status(kStatusSocket);
        }
        total += static_cast<size_t>(count);
    }
    if (type == 15) {
        const std::string current = handleParam(2, kTypeBinaryHandle);
        setHandle(slot(2), kTypeBinaryHandle, current + bytes);
    } else {
        if (has(4) && intParam(4) != 0) {
            bytes.push_back('\0');
            maker::unescapeArgs(bytes.data(), connection->session->delimiterAlias);
            bytes.resize(std::strlen(bytes.c_str()));
        }
        setText(2, bytes);
    }
    status(kStatusDone);
}

void Command::dataAvailable()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr) {
        TcpSession* session = sessionParam(1);
        if (session == nullptr || session->inUse == 0 || session->connections == nullptr)
            return status(kStatusBadId);
        int32_t number = 1;
        if (session->server != 0) {
            number = intParam(2);
            if (number < 1 || number > session->listeners)
                return status(kStatusBadParams);
        }
        connection = &session->connections[number - 1];
    }
    setNumber(2, std::min<int32_t>(peekConnection(*connection), 8192));
    status(kStatusDone);
}

void Command::sendData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const int type = fieldType(2);
    if (type < 0)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    const int32_t state = shared(connection->state).load();
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.wake).store(1);
        shared(session.busyConnections).fetch_sub(1);
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        return status(kStatusDone);
    }
    lockConnection(*connection);
    const int fd = shared(connection->socket).load();
    if (session.server != 0)
        shared(connection->state).store(kSending);
    shared(session.busyThreads).fetch_add(1);
    if (type == 15) {
        connection->sendBinary = handleParam(2, kTypeBinaryHandle);
        startWorker(*connection, sendBinaryThread, connection, fd);
    } else {
        connection->sendText = handleParam(2, kTypeTextHandle);
        startWorker(*connection, sendTextThread, connection, fd);
    }
    status(kStatusDone);
}

void Command::sendFileData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    auto refuse = [&](int16_t code) {
        unlockConnection(*connection);
        shared(session.busyConnections).fetch_sub(1);
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        status(code);
    };
    const int32_t state = shared(connection->state).load();
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.wake).store(1);
        shared(connection->busy).fetch_add(1);
        return refuse(kStatusDone);
    }
    lockConnection(*connection);
    connection->path[0] = '\0';
    connection->prefix[0] = '\0';
    // A longer path is refused instead of opening a cut one.
    const std::string path = textParam(2, 4096);
    if (path.empty() || path.size() > 255)
        return refuse(kStatusBadParams);
    if (has(3)) {
        const int limit = std::min(std::max(session.chunkSize > 0 ? session.chunkSize : 8192, 100) - 100, 1023);
        const std::string prefix = textParam(3, limit);
        std::memcpy(connection->prefix, prefix.c_str(), prefix.size() + 1);
    }
    std::memcpy(connection->path, path.c_str(), path.size() + 1);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return refuse(kStatusFileOpen);
    connection->file = file;
    const int fd = shared(connection->socket).load();
    if (session.server != 0)
        shared(connection->state).store(kSending);
    shared(session.busyThreads).fetch_add(1);
    startWorker(*connection, sendFileThread, connection, fd);
    status(kStatusDone);
}

void Command::blockHandlers()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    session->handlersBlocked = static_cast<int8_t>(intParam(2) != 0);
    // Unblocking lets the host side look at what waited meanwhile.
    if (session->handlersBlocked == 0)
        postNotification(*session);
    status(kStatusDone);
}

void Command::statusCommand()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    auto reportConnection = [&](TcpConnection& connection) {
        if (peekConnection(connection) > 0)
            shared(connection.state).store(kReceiving);
        const int32_t state = shared(connection.state).load();
        setNumber(2, state < 0 ? 0 : state);
        if (has(3))
            setText(3, connectionStateText(state));
        status(kStatusDone);
    };
    if (TcpConnection* connection = connectionParam(1))
        return reportConnection(*connection);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const int32_t which = intParam(2);
    if (which < -2 || which > session->listeners)
        return status(kStatusBadParams);
    if (session->server == 0 || session->connections == nullptr)
        return status(kStatusDone);
    if (which >= 1)
        return reportConnection(session->connections[which - 1]);
    if (which == 0 || which == -2) {
        const int32_t value = which == 0 ? session->mostBusyConnections : shared(session->busyConnections).load();
        setNumber(2, value);
        if (has(3))
            setText(3,
                std::string(which == 0 ? "Highest" : "Current")
                    + " number of simultaneously busy connections seen: " + std::to_string(value));
    } else if (has(3)) {
        session->mostBusyConnections = 0;
        setText(3, "The maximum number of simultaneously busy connections has been reset to 0.");
    }
    status(kStatusDone);
}

void Command::setServerModes()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    session->autoRead = intParam(2) != 0;
    session->autoClose = intParam(3) != 0;
    status(kStatusDone);
    session->dontConvert = has(4) && intParam(4) != 0;
    session->keepLinefeeds = has(5) && intParam(5) != 0;
    session->dontConvertFL = has(6) && intParam(6) != 0;
    session->keepLFFirstLine = has(7) && intParam(7) != 0;
}

void Command::setSendTime()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const int32_t ticks = intParam(2);
    session->maxSendTicks = ticks == 0 ? 30 : ticks > 120 ? 120 : ticks < 0 ? 0 : ticks;
    status(kStatusDone);
}

void Command::setChunkSize()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    int32_t size = intParam(2);
    if (size == 0 || size > 8192)
        size = 8192;
    else if (size < 256)
        size = 256;
    session->chunkSize = size;
    for (const int option : { SO_SNDBUF, SO_RCVBUF })
        if (session->socket >= 0 && vxSocketSetOption(session->socket, SOL_SOCKET, option, &size, sizeof size) != 0)
            showError(socketErrorText(SocketCall::SetOption, WSAGetLastError()));
    status(kStatusDone);
}

void Command::setTimeout()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const std::string kind = textParam(2, 15);
    if (kind.empty())
        return status(kStatusBadParams);
    int32_t seconds = intParam(3);
    if (seconds != 0 && seconds < 2)
        seconds = 2;
    switch (kind[0]) {
    case 'O':
        session->openTimeout = seconds;
        break;
    case 'R':
        session->readTimeout = seconds;
        break;
    case 'W':
        session->writeTimeout = seconds;
        break;
    default:
        break;
    }
    status(kStatusDone);
}

void Command::scheduleProcedure()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    // The count is the number of entries in use, recounted on every call:
    // clearing empties the table and the count, and an entry that the host
    // side frees can be used again. A count kept only growing would lock
    // the table for good after 24 procedures.
    int32_t& count = blockInt(m_block, kOffScheduleCount);
    auto* entries = reinterpret_cast<ScheduleEntry*>(m_block + kOffSchedule);
    uint16_t time[3] = {};
    extGetTypedData(slot(2), kTypeTime, sizeof time, time, m_callback);
    const std::string name = textParam(1, 63);
    if (name.empty() && time[0] == 0 && time[1] == 0) {
        std::memset(entries, 0, kScheduleEntries * sizeof(ScheduleEntry));
        count = 0;
        return status(kStatusDone);
    }
    count = static_cast<int32_t>(
        std::count_if(entries, entries + kScheduleEntries, [](const ScheduleEntry& entry) { return entry.time != 0; }));
    if (count >= static_cast<int32_t>(kScheduleEntries))
        return status(kStatusScheduleFull);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const bool past = time[0] < local.tm_hour || (time[0] == local.tm_hour && time[1] < local.tm_min);
    local.tm_hour = time[0];
    local.tm_min = time[1];
    local.tm_sec = 0;
    if (past)
        local.tm_mday += 1;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    for (size_t index = 0; index < kScheduleEntries; ++index) {
        ScheduleEntry& entry = entries[index];
        if (entry.time != 0)
            continue;
        entry.time = static_cast<int32_t>(when);
        std::memset(entry.procedure, 0, sizeof entry.procedure);
        std::memcpy(entry.procedure, name.c_str(), name.size());
        ++count;
        return status(kStatusDone);
    }
    status(kStatusScheduleFull);
}

void Command::nameToIPNum()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const std::string name = textParam(1, 255);
    if (name.empty())
        return status(kStatusBadParams);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return status(kStatusSocket);
    const uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    setNumber(2, address);
    status(kStatusDone);
}

void Command::ipNumToString()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const uint32_t address = addressFromNumber(numberParam(1));
    if (address == 0)
        return status(kStatusBadParams);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    setText(2,
        std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
            + std::to_string(bytes[3]));
    status(kStatusDone);
}

void Command::ipStringToNum()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const std::string text = textParam(1, 255);
    in_addr address {};
    // A text that is no address gives all ones, as the classic conversion does.
    const uint32_t value = inet_aton(text.c_str(), &address) != 0 ? address.s_addr : 0xFFFFFFFFu;
    setNumber(2, value);
    status(kStatusDone);
}

void Command::version()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    setText(1,
        "WinSock version: " + std::to_string(blockInt(m_block, kOffVersion)) + "."
            + std::to_string(blockInt(m_block, kOffVersion + 4)));
    if (has(2)) {
        char text[33] = {};
        std::memcpy(text, m_block + kOffVersionText, 32);
        setText(2, text);
    }
    status(kStatusDone);
}

} // namespace sockmuse
