// Sockmuse's connections: the connection records of a session, their
// lock and worker threads, opening a client connection, and the status and
// waiting-data commands.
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
#include <cstring>
#include <new>

namespace sockmuse {

// States without a case of their own get the closed text. That includes negative ones, which
// agrees with the 0 that statusCommand reports for them.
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

constexpr int kDefaultOpenSeconds = 30;

// Prepares a newly made record, including its receive buffer of 32760 zero bytes. The id is not
// set here; allocConnections registers it afterwards.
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
    // A zero wait only asks whether the socket is readable now. A peer that has closed also makes
    // it readable; the receive then returns 0 and the result is the same as for no data.
    if (vxSocketWait(fd, FALSE, 0, nullptr) == 1) {
        // MSG_PEEK leaves the bytes in place for the real read, and MSG_DONTWAIT keeps the host
        // from blocking. The count cannot exceed the buffer, so kPeekLimit is the most this can
        // report.
        count = vxSocketRecv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        if (count < 0)
            showError(socketErrorText(SocketCall::Peek, WSAGetLastError()));
    }
    unlockConnection(connection);
    return count > 0 ? static_cast<int32_t>(count) : 0;
}

} // namespace

// A receive that waits no later than the deadline: SOCKET_ERROR with
// WSAETIMEDOUT once it has passed, as a receive time-out fails.
int receiveBefore(int fd, char* bytes, size_t length, uint64_t deadline)
{
    // With the deadline at 5000 and the clock at 4200, the wait is at most 800 ms. Once the
    // deadline has passed there is no wait and no read, even if bytes are there. Testing before
    // subtracting keeps the unsigned difference from wrapping.
    const uint64_t now = GetTickCount64();
    const uint64_t left = deadline > now ? deadline - now : 0;
    // The cap stays one below 0xFFFFFFFF, which as a wait time means "forever".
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

// Shows a dialog only while logging is on, and the calling thread waits until it is dismissed.
// Empty text is skipped because socketErrorText returns it for errors missing from its table.
void showError(const std::string& text, const char* title)
{
    if (loggingOn() && !text.empty())
        MessageBoxA(nullptr, text.c_str(), title, MB_OK | MB_SETFOREGROUND);
}

// A time of 0 would mean "no limit" to the socket layer, so openClient replaces unset values with
// a default before calling this.
void setSeconds(int fd, int option, int seconds)
{
    timeval value {};
    value.tv_sec = seconds;
    vxSocketSetOption(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Spin lock on the busy count. The thread that raises it from 0 to 1 owns the connection; one that
// finds 1 and makes it 2 takes its own step back, yields and tries again. It is not recursive: a
// thread that locks twice spins on itself.
void lockConnection(TcpConnection& connection)
{
    auto busy = shared(connection.busy);
    while (busy.fetch_add(1) + 1 != 1) {
        busy.fetch_sub(1);
        std::this_thread::yield();
    }
}

// closeConnection sets the count to 0 outright, so an unlock arriving after that must not push it
// to -1, or no later lock would ever see the step from 0 to 1.
void unlockConnection(TcpConnection& connection)
{
    if (shared(connection.busy).load() > 0)
        shared(connection.busy).fetch_sub(1);
}

// Closes the connection's socket once: whoever takes the descriptor closes
// it. Used by the data threads when the session auto-closes.
void closeOwnSocket(TcpConnection& connection)
{
    const int fd = shared(connection.socket).exchange(-1);
    if (fd >= 0)
        closesocket(fd);
}

// Takes the connection's worker out under its lock, so that the host and
// the listener never both touch the thread object.
std::thread takeWorker(TcpConnection& connection)
{
    std::lock_guard<std::mutex> lock(connection.workerLock);
    return std::move(connection.worker);
}

// The thread object is moved out first, so workerLock is not held during the join. A worker that
// ends up here for its own record is detached, because a thread cannot join itself.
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

// Waits for the previous worker before storing the new one: assigning to a std::thread that is
// still joinable ends the program. This can block for as long as the old worker runs.
void startWorker(TcpConnection& connection, void (*body)(TcpConnection*, int), TcpConnection* record, int fd)
{
    joinWorker(connection);
    std::lock_guard<std::mutex> lock(connection.workerLock);
    connection.worker = std::thread(body, record, fd);
}

// Shuts the socket down so that a thread blocked on it returns, joins the
// thread, then closes the socket and frees the buffers. Returns the socket
// error of the close, if any.
int closeConnection(TcpConnection& connection)
{
    // Taking the descriptor first leaves nothing for closeOwnSocket to close a second time. It is
    // closed only after the join, since its number could otherwise be given to a new socket while
    // the worker still used it.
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
    // Swapping with an empty vector gives the memory back, which clear() would not. The record
    // needs a new buffer before it can receive again.
    std::vector<char>().swap(connection.receiveBuffer);
    if (connection.file != nullptr) {
        std::fclose(connection.file);
        connection.file = nullptr;
    }
    return error;
}

// Ends with no records and a count of 0, so calling it again does nothing. Each id is unregistered
// before the array is deleted, or a lookup could return a pointer into freed memory.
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

// Replaces the session's connections with count new ones; the old ones are closed and their ids
// become invalid even if the allocation then fails. The array is attached to the session after its
// records are initialised and registered.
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

void Command::openClient()
{
    if (m_count < 5)
        return status(kStatusBadParams);
    // From here on a failure leaves -1 in the connection parameter, so a caller that ignores the
    // status does not use an old id.
    setNumber(2, -1);
    // The third parameter names the field that holds the local port. The value is read later
    // through portField, and 0 there lets the system choose a port.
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
    // Opening again on the same session closes its earlier connection first.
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
        // Linger on with 0 seconds makes the close reset the connection instead of leaving it in
        // TIME_WAIT, so the same fixed local port can be bound again soon. With a system-chosen
        // port this is not needed.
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
    // The address number is already in network order and is stored as it is; the port is an
    // ordinary number and needs htons.
    remote.sin_addr.s_addr = addressFromNumber(numberParam(4));
    remote.sin_port = htons(static_cast<uint16_t>(intParam(5)));
    // The open time-out bounds the connect; reads and writes get theirs.
    setSeconds(fd, SO_SNDTIMEO, session->openTimeout > 0 ? session->openTimeout : kDefaultOpenSeconds);
    if (vxSocketConnect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        // Read straight after the failed connect, before other calls can replace the thread's last
        // error.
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

// Accepts a connection id or a session id. For a server session, parameter 2 is also input: it
// holds the connection number, 1 to listeners, and is then overwritten with the byte count. A
// client session has one connection, so its number is not read.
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

// With a connection id it reports that connection. With a server session id, parameter 2 selects:
// 1 and up a connection by number, 0 the highest busy count, -2 the current one, -1 a reset of the
// highest. The answer goes back into the same parameter, except for the reset.
void Command::statusCommand()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    auto reportConnection = [&](TcpConnection& connection) {
        // Waiting data turns the stored state into kReceiving before it is read, so the report
        // shows the data as well.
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
    // A client session id has nothing to select from, so the call succeeds and leaves parameters 2
    // and 3 unchanged.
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
        // Reached for -1 when a third parameter was passed; without one the highest count stays as
        // it is.
        session->mostBusyConnections = 0;
        setText(3, "The maximum number of simultaneously busy connections has been reset to 0.");
    }
    status(kStatusDone);
}

} // namespace sockmuse
