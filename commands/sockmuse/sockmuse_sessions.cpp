// Sockmuse's sessions: the id table, the session slots and their listener
// threads, opening, closing and disposing of a session, its settings, and
// the close of every session at unload.
#include "socket_errors.h"
#include "sockmuse_commands.h"
#include "sockmuse_runtime.h"

#include "vx/win_socket.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace sockmuse {

namespace {

// Process-wide state.
std::mutex g_closeLock;

// Ids handed to the host: random numbers looked up here with their kind, so
// that a stale or made-up number is refused instead of dereferenced.
struct IdEntry {
    char kind; // 'A' session, 'B' connection
    void* record;
};
// Guards g_ids. It protects the table alone: lookupId returns the record's pointer after letting
// go of the lock.
std::mutex g_idLock;
std::unordered_map<int32_t, IdEntry> g_ids;
// The id last given out for each slot, or 0 if there was none. newSession uses it to drop the old
// id when the slot is taken again.
int32_t g_slotIds[kSessionSlots] = {};

// Shuts the session's socket down so that a blocked accept returns, joins
// the listener and every data thread, then closes and frees once.
void closeSession(TcpSession& session)
{
    const size_t index = slotIndex(session);
    if (index < kSessionSlots) {
        // Set before the shutdown, so that the listener ends whichever error its interrupted
        // accept reports, and also if it was between two accepts.
        g_runtime[index].closing.store(true);
        {
            // Held for the shutdown alone and released before the join, which can take as long as
            // the listener needs to finish.
            std::lock_guard<std::mutex> lock(g_closeLock);
            const int fd = shared(session.socket).load();
            if (fd > 0)
                vxSocketShutdown(fd);
        }
        std::thread& listener = g_runtime[index].listener;
        // A thread that joins itself gets an exception from std::thread, so a close running on the
        // listener thread skips the join.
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
    // Comes after the join, since the listener walks the connection array until it ends.
    freeConnections(session);
    // The slot may get a new server later, which must not find the flag still set.
    if (index < kSessionSlots)
        g_runtime[index].closing.store(false);
}

// Hands the slot back: inUse at 0 is what newSession looks for. It closes nothing, so the socket
// and threads have to be dealt with before.
void releaseSlot(TcpSession& session)
{
    session.inUse = 0;
    session.server = 0;
    session.argsList = 0;
    session.argsNameColumn = 0;
    session.argsValueColumn = 0;
}

} // namespace

SlotRuntime g_runtime[kSessionSlots];

// Tries random numbers until one is free, and stores it under the same lock, so two threads cannot
// get the same id.
int32_t registerId(char kind, void* record)
{
    std::lock_guard<std::mutex> lock(g_idLock);
    for (;;) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != sizeof value)
            value = static_cast<uint32_t>(std::rand());
        // Dropping the top bit keeps ids positive: 0x80000005 becomes 5. With the check below, 0,
        // 1 and negative numbers are not given out, which leaves 0 and -1 free for close to treat
        // as nothing open.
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

// A known id of the wrong kind is refused like an unknown one, so a connection's id cannot be used
// as a session.
void* lookupId(int32_t id, char kind)
{
    std::lock_guard<std::mutex> lock(g_idLock);
    const auto found = g_ids.find(id);
    if (found == g_ids.end() || found->second.kind != kind)
        return nullptr;
    return found->second.record;
}

// With slots 0 and 3 in use the result is 4, so a scan also passes the empty slots 1 and 2. With
// none in use it is 0.
void countSessions(uint8_t* block)
{
    int32_t highest = 0;
    for (size_t index = 0; index < kSessionSlots; ++index)
        if (slotAt(block, index)->inUse != 0)
            highest = static_cast<int32_t>(index + 1);
    blockInt(block, kOffSlotsToScan) = highest;
}

size_t slotIndex(const TcpSession& session)
{
    const uint8_t* block = session.network != nullptr ? session.network - kOffNetwork : nullptr;
    if (block == nullptr)
        return kSessionSlots;
    // The distance from the first slot divided by the slot size: a session that starts two slot
    // sizes in has index 2.
    const auto offset = static_cast<size_t>(reinterpret_cast<const uint8_t*>(&session) - block - kOffSessions);
    return offset / kSessionSlotSize;
}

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
    // Runs without g_idLock, which was held just to collect the pointers. Closing joins threads,
    // and a std::mutex cannot be taken twice by one thread.
    for (TcpSession* session : open) {
        // Skips a slot that was already released and holds neither connections nor a socket.
        if (session->inUse != 0 || session->connections != nullptr || session->socket > 0) {
            closeSession(*session);
            releaseSlot(*session);
        }
    }
    std::lock_guard<std::mutex> lock(g_idLock);
    g_ids.clear();
    std::memset(g_slotIds, 0, sizeof g_slotIds);
}

// Takes the first slot not in use, gives it a new socket and returns a fresh id in parameter 1.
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
        // Opened before the slot is touched, so a failure leaves the slot as it was.
        const int fd = vxSocketOpen(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            showError("Socket create failed in TCP.NewSession.");
            return status(kStatusSocket);
        }
        // Closing a client session by close keeps its connection array, which is freed here. This
        // must come before the new descriptor is stored, because closeSession closes whatever
        // socket the session holds.
        if (session.connections != nullptr)
            closeSession(session);
        session.socket = fd;
        session.inUse = 1;
        // blockOf and slotIndex find the block through this pointer.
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
    // An id of 0 means that there is nothing to dispose of. Since the id is set to 0 at the end, a
    // second call with the same variable succeeds.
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
    // The id may name a connection or a session, and its kind decides: a connection is closed
    // alone, while a session also gives up its slot.
    if (TcpConnection* connection = connectionParam(1)) {
        closeConnection(*connection);
    } else if (TcpSession* session = sessionParam(1)) {
        // A server is closed with its listener and all its connections. A client session uses the
        // first entry of its array, and just that one is closed.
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

void Command::setSendTime()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const int32_t ticks = intParam(2);
    // 0 gives the default of 30, 200 is cut to 120, -5 becomes 0 and 45 stays.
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
    // Kept between 256 and 8192: 0 and 10000 both give 8192, while 100 and negative sizes give
    // 256.
    int32_t size = intParam(2);
    if (size == 0 || size > 8192)
        size = 8192;
    else if (size < 256)
        size = 256;
    session->chunkSize = size;
    // The size is also asked for as the socket's own send and receive buffer. If that fails the
    // error is shown, but the chunk size stays set and the command still succeeds.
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
    // 0 is kept, and for reads it means the default wait in readDeadline. Other values below 2,
    // negative ones included, become 2.
    if (seconds != 0 && seconds < 2)
        seconds = 2;
    // The first letter alone decides, and it must be upper case. Another letter changes nothing
    // and still reports success.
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

} // namespace sockmuse
