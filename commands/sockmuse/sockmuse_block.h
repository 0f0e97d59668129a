#pragma once

// The "SOCKMUSE" instance block that the host keeps by name and shares with
// its host-side component. The offsets of the block's own fields are part of
// that interface and are fixed; the session slots hold our records, with
// pointer-sized pointer fields.

#include "sockmuse/sockmuse_layout.h"

#include <cstddef>
#include <cstdint>

namespace sockmuse {

constexpr size_t kHandlerRows = 50;
constexpr size_t kListFormatEntries = 60;
constexpr size_t kScheduleEntries = 24;
constexpr size_t kWorkBufferSize = 32024;
constexpr size_t kReceiveBufferSize = 32760;

struct TcpConnection;

#pragma pack(push, 1)
struct ServerHandler {
    int16_t patternColumn;
    int16_t callColumn;
    int16_t connectionColumn;
    int16_t dataInColumn;
    char pattern[64];
    char procedure[64];
    uint8_t unused[64];
};
static_assert(sizeof(ServerHandler) == 200);

struct ListFormatEntry {
    int16_t column;
    char delimiter;
    uint8_t zero;
    int16_t width;
};
static_assert(sizeof(ListFormatEntry) == 6);

struct ScheduleEntry {
    int32_t time; // seconds since 1970, 0 = free
    char procedure[128];
};
static_assert(sizeof(ScheduleEntry) == 132);
#pragma pack(pop)

// One session slot; the flags are single bytes. Counters that threads share are changed with atomic
// operations (std::atomic_ref) only.
struct TcpSession {
    int32_t socket;
    char tag; // 'A', supplied
    char delimiterAlias;
    int32_t inUse;
    int8_t server;
    int8_t autoRead;
    int8_t autoClose;
    int8_t wake;
    int8_t keepLinefeeds;
    int8_t keepLFFirstLine;
    int8_t dontConvert;
    int8_t dontConvertFL;
    int8_t decode;
    int8_t handlersBlocked;
    int32_t state;
    int32_t busyThreads;
    int32_t chunkSize;
    int32_t openTimeout;
    int32_t readTimeout;
    int32_t writeTimeout;
    int32_t maxSendTicks;
    int16_t argsList;
    int16_t argsNameColumn;
    int16_t argsValueColumn;
    int16_t errorField;
    int16_t errorTextField;
    int16_t handlerCount;
    ServerHandler handlers[kHandlerRows];
    int16_t dataList;
    int16_t listFormatCount;
    ListFormatEntry listFormat[kListFormatEntries];
    int32_t listeners;
    TcpConnection* connections;
    uint32_t allowedPeer;
    int32_t allowedPort;
    uint8_t* network;
    uint16_t localPort;
    int32_t pendingCalls;
    int32_t busyConnections;
    int32_t mostBusyConnections;
};
static_assert(sizeof(TcpSession) <= kSessionSlotSize);
static_assert(offsetof(TcpSession, tag) == kSessionTagOffset);

enum ConnectionState : int32_t {
    kClosed = 0,
    kListen = 2,
    kActive = 4,
    kReceiving = 6,
    kSending = 8,
    kAbort = 10,
    kReset = 12,
    kShutdown = 14,
    kReadingByCommand = 15,
};

const char* connectionStateText(int32_t state);

} // namespace sockmuse
