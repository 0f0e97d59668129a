// Sockmuse's server mode: the listener thread of a server session, the
// receive thread that reads each request, the notices to the host, and
// the commands that set a server session up and answer its connections.
#include "request_reader.h"
#include "socket_errors.h"
#include "sockmuse_commands.h"
#include "sockmuse_log.h"
#include "sockmuse_runtime.h"

#include "vx/win_socket.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sockmuse {

namespace {

// Caps handed to assembleRequest and requestComplete for each piece received. Every receive thread
// shares this one object, and no code in this file changes it after construction.
RequestLimits g_limits;

// Steps back from the network pointer to the start of the block. newSession sets that pointer to
// the block plus kOffNetwork when it claims a slot, so this must not be used on a session that was
// never opened.
uint8_t* blockOf(const TcpSession& session)
{
    return session.network - kOffNetwork;
}

// The message number is read from the block at each call, so a new number takes effect with the
// next notice. Both message parameters are 0: the notice does not say which connection changed,
// and the receiver has to look at the connection states.
void postNotification(const TcpSession& session)
{
    const UINT message = static_cast<UINT>(blockInt(blockOf(session), kOffMessageNumber));
    if (HWND window = g_window.load())
        PostMessageW(window, message, 0, 0);
    else
        PostThreadMessageW(g_hostThread.load(), message, 0, 0);
}

// Ends a receive that produced no request. The socket is closed before the state becomes kClosed,
// because the listener takes a kClosed slot for its next accept and then overwrites the socket
// field. The two counters raised at the thread's start are lowered again, and no notice is posted.
void endReceive(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    closeOwnSocket(connection);
    shared(connection.state).store(kClosed);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
}

// Runs once per accepted connection: it waits for the first bytes, reads the request if autoRead
// is on, stores it in the connection and notifies the host. Each early exit goes through
// endReceive, so that the busy counters match again.
void receiveThread(TcpConnection* connection, int fd)
{
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    shared(session.busyThreads).fetch_add(1);
    // The first bytes must come within 6 seconds, so a peer that connects and stays silent does
    // not hold the slot for the longer wait set below.
    setSeconds(fd, SO_RCVTIMEO, 6);
    char piece[kPeekLimit];
    // MSG_PEEK leaves the bytes queued, so the loop below, or the host's own read commands, still
    // get the request from its first byte. A result of 0 means the peer closed without sending,
    // which ends the thread with no message.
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
    // A zero alias means none was set, and '&' then separates the arguments.
    modes.delimiterAlias = session.delimiterAlias != 0 ? session.delimiterAlias : '&';
    // With autoRead off nothing is taken from the socket: the stored request is empty, the buffer
    // below holds just a length of 0, and the notice tells the host that bytes are waiting to be
    // read.
    if (session.autoRead != 0) {
        logLine("STEP 2: RecvDataThread on connection number: ", connection->number);
        size_t total = 0;
        // The whole request within 120 s of the platform clock: a peer
        // trickling bytes cannot hold the thread longer.
        const uint64_t deadline = GetTickCount64() + 120000;
        for (;;) {
            const int count = receiveBefore(fd, piece, sizeof piece, deadline);
            // Running out of time closes the connection quietly, while the other receive errors
            // also show their text.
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
            // Each piece is added to what came before, and the loop ends once both calls are
            // satisfied. Until then, a piece that leaves the request unfinished leads to another
            // receive under the same deadline.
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
    // A request of 10 bytes makes a buffer of 14: the number 10 in the machine's byte order, then
    // the 10 bytes. requestLength becomes 10 and receiveSize 14. An empty request still gives a
    // buffer of 4.
    connection->receiveBuffer.assign(4 + request.stored.size(), 0);
    std::memcpy(connection->receiveBuffer.data(), &length, 4);
    std::memcpy(connection->receiveBuffer.data() + 4, request.stored.data(), request.stored.size());
    connection->requestLength = static_cast<int32_t>(length);
    connection->receiveSize = static_cast<int32_t>(connection->receiveBuffer.size());
    // A negative content length is stored as 0.
    connection->contentLength = static_cast<int32_t>(std::max<int64_t>(request.contentLength, 0));
    connection->bodyAdjust = request.bodyAdjust;
    connection->postOrPut = request.postOrPut;
    connection->get = request.get;
    connection->headerEnd = request.headerEnd;
    // Stored after the request fields are filled, so a thread that reads kReceiving through the
    // atomic also sees the finished buffer and its lengths.
    shared(connection->state).store(kReceiving);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.pendingCalls).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
    // Posted last: by the time the host reacts, the state and the counters already show the
    // finished request.
    postNotification(session);
}

// Accept errors that end the listener, with the text shown for each.
struct AcceptFailure {
    int error;
    const char* text;
    const char* title;
};

// Finds the table row for an accept error. A null result tells the listener that the error does
// not end it.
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

// Walks the connection slots in order and accepts into each one that is closed. The descriptor is
// passed by value, so accept keeps using the same number even after closeSession has put -1 into
// the session.
void listenerThread(TcpSession* session, int listenFd, size_t index)
{
    uint8_t* block = blockOf(*session);
    // The blocking hook: the block's cancel flag, which the host sets to
    // cancel the blocking accept (it then fails with 10004).
    vxSocketSetBlockingHook(reinterpret_cast<const volatile LONG*>(&blockInt(block, kOffCancel)));
    // Matched by a step of -1 at both ways out, together with the removal of the hook. A new way
    // out of this function needs both as well.
    countListener(block, 1);
    while (session->connections != nullptr && !g_runtime[index].closing.load()) {
        bool acceptedAny = false;
        for (int32_t number = 0; number < session->listeners; ++number) {
            TcpConnection& connection = session->connections[number];
            // kClosed marks a slot as free. Any other state means that a receive, a command or a
            // send still uses the connection.
            if (shared(connection.state).load() != kClosed)
                continue;
            sockaddr_in peer {};
            socklen_t peerLength = sizeof peer;
            const int fd = vxSocketAccept(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (fd < 0) {
                // Three outcomes follow. A shutdown or a listed error ends the thread, while an
                // accept in progress or an unlisted error moves on to the next slot.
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
            // endReceive and finishSend store kClosed before they lower their counters, so the
            // slot's last worker may still be running here. It is waited for before the record is
            // filled for the new peer.
            joinWorker(connection);
            connection.peer = peer;
            // The size of a sockaddr_in.
            connection.peerLength = 16;
            connection.socket = fd;
            connection.inUse = 1;
            // Set before the worker starts. Afterwards it could overwrite the kReceiving or
            // kClosed that a quick worker has already stored.
            shared(connection.state).store(kActive);
            startWorker(connection, receiveThread, &connection, fd);
            logLine("STEP 1: Accepted request on connection number: ", connection.number);
            acceptedAny = true;
        }
        // When a whole pass accepts nothing, for example because every slot is busy, accept may
        // never have blocked. The pause keeps the loop from spinning.
        if (!acceptedAny)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    countListener(block, -1);
    vxSocketSetBlockingHook(nullptr);
}

} // namespace

// Takes the session, the list, its four columns and an optional argument delimiter. It has to run
// before openServer, which refuses a session without handlers.
void Command::setServerHandlers()
{
    if (m_count < 6)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    // In parameter order: pattern, procedure, connection and incoming data. A column that gives 0
    // refuses the whole call before the session is changed.
    int32_t columns[4];
    for (int index = 0; index < 4; ++index) {
        columns[index] = fieldRefParam(3 + index);
        if (columns[index] == 0)
            return status(kStatusBadParams);
    }
    // The delimiter must be exactly one character: ";" is taken as it is, while an empty text or
    // ";;" gives '&'.
    if (has(7)) {
        const std::string alias = textParam(7, 15);
        session->delimiterAlias = alias.size() == 1 ? alias[0] : '&';
    }
    const int32_t list = slot(2);
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t lines = extGetListNumber(list, 0, countColumn, m_callback);
    // The line count must fit the fixed handler table. It is checked before the old handlers are
    // overwritten.
    if (lines < 1 || lines > static_cast<int32_t>(kHandlerRows))
        return status(kStatusBadParams);
    session->handlerCount = static_cast<int16_t>(lines);
    // Goes over the whole table and not just the list's lines. If 5 handlers are replaced by 3,
    // rows 4 and 5 are cleared and nothing of the old set stays behind.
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
        // The cells were read with a limit of 63, and the last byte is set by hand so that both
        // texts end inside their fields whatever the list returned.
        handler.pattern[63] = '\0';
        handler.procedure[63] = '\0';
    }
    status(kStatusDone);
}

// Checks the arguments, allocates the connections, binds, listens, and starts the listener thread
// last, since that thread uses the connections and the listening socket at once.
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
    // 0 lets any peer in. Otherwise the listener compares this value with the peer's address as
    // the socket reports it, in network byte order.
    session->allowedPeer = has(4) ? addressFromNumber(numberParam(4)) : 0;
    session->allowedPort = has(5) ? intParam(5) : 0;
    const size_t index = slotIndex(*session);
    // A joinable listener means that the slot's server was not closed yet. Assigning a new
    // std::thread over a joinable one would end the process.
    if (index >= kSessionSlots || g_runtime[index].listener.joinable())
        return status(kStatusWrongMode);
    if (allocConnections(*session, listeners) != kStatusDone)
        return status(kStatusNoMemory);
    const int fd = session->socket;
    const int reuse = 1;
    // Lets the port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    vxSocketSetOption(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // The zeroed address is INADDR_ANY, so the server listens on every local interface.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd <= 0 || vxSocketBind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // With no socket, bind was not called and the last error would belong to some other call,
        // so the error is named here.
        const int error = fd <= 0 ? WSAENOTSOCK : WSAGetLastError();
        const std::string text = socketErrorText(SocketCall::Bind, error);
        showError(text);
        // The host gets the error number, and the text if it has a field for it, when newSession
        // was given an error field.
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
    // Cleared before the thread starts, because a flag still set would end its loop before the
    // first accept.
    g_runtime[index].closing.store(false);
    g_runtime[index].listener = std::thread(listenerThread, session, fd, index);
    status(kStatusDone);
}

// Gives the peer's port and address as the listener stored them at accept. This holds for server
// sessions only, as client connections are refused.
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

// On a server session it marks the connection as kSending and posts a notice, but sends nothing
// itself. On a client session it just lowers the count of pending calls.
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

// The running server sees these settings too: receiveThread copies them after its peek, so a
// change applies to requests whose reading starts later.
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
    // An optional mode that is left out is switched off, not kept. Each valid call therefore sets
    // all six modes anew.
    session->dontConvert = has(4) && intParam(4) != 0;
    session->keepLinefeeds = has(5) && intParam(5) != 0;
    session->dontConvertFL = has(6) && intParam(6) != 0;
    session->keepLFFirstLine = has(7) && intParam(7) != 0;
}

} // namespace sockmuse
