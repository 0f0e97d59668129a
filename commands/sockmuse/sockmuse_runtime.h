#pragma once

// What Sockmuse's command files share inside the library: the process-wide
// state (where notices go, the listener of each session slot, the id
// table), the block's fields, and the connection primitives that sessions,
// data commands and server mode all use.

#include "sockmuse_commands.h"

#include "vx/win_user.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace sockmuse {

constexpr int kDefaultReadSeconds = 120;
constexpr size_t kPeekLimit = 8256;

// Where notifications go: the host window of the latest call, else the
// queue of the thread that made it.
extern std::atomic<HWND> g_window;
extern std::atomic<DWORD> g_hostThread;

// Per session slot: the listener thread and the flag that tells it that
// the session is closing.
struct SlotRuntime {
    std::thread listener;
    std::atomic<bool> closing { false };
};
extern SlotRuntime g_runtime[kSessionSlots];

// Ids handed to the host: random numbers looked up with their kind ('A'
// session, 'B' connection), so that a stale or made-up number is refused
// instead of dereferenced.
int32_t registerId(char kind, void* record);
void unregisterId(int32_t id);
void* lookupId(int32_t id, char kind);

inline TcpSession* slotAt(uint8_t* block, size_t index)
{
    return reinterpret_cast<TcpSession*>(block + kOffSessions + index * kSessionSlotSize);
}

template <typename T> std::atomic_ref<T> shared(T& value)
{
    return std::atomic_ref<T>(value);
}

inline int32_t& blockInt(uint8_t* block, size_t offset)
{
    return *reinterpret_cast<int32_t*>(block + offset);
}

// The session slot's index in its block, or kSessionSlots for a session
// that belongs to none.
size_t slotIndex(const TcpSession& session);
// Sets the block's count of session slots to scan: one past the highest in
// use.
void countSessions(uint8_t* block);

// Shown only while logging is on.
void showError(const std::string& text, const char* title = "ERROR");
void setSeconds(int fd, int option, int seconds);
// A receive that waits no later than the deadline (on the platform clock).
int receiveBefore(int fd, char* bytes, size_t length, uint64_t deadline);
uint32_t addressFromNumber(double value);

void lockConnection(TcpConnection& connection);
void unlockConnection(TcpConnection& connection);
void closeOwnSocket(TcpConnection& connection);
void joinWorker(TcpConnection& connection);
void startWorker(TcpConnection& connection, void (*body)(TcpConnection*, int), TcpConnection* record, int fd);
int closeConnection(TcpConnection& connection);
void freeConnections(TcpSession& session);
int16_t allocConnections(TcpSession& session, int32_t count);

} // namespace sockmuse
