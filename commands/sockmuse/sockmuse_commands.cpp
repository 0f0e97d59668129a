// Sockmuse's command object: the host's parameters, the entry dispatch, the
// schedule and the address conversions.
#include "sockmuse_commands.h"
#include "sockmuse_log.h"
#include "sockmuse_runtime.h"

#include "vx/win_memory.h"
#include "vx/win_thread.h"
#include "vx/win_user.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace sockmuse {

// Where notifications go: the host window of the latest call, else the
// queue of the thread that made it.
std::atomic<HWND> g_window { nullptr };
std::atomic<DWORD> g_hostThread { 0 };

// Folds a host number into the 32 bits of an IPv4 address held in network byte order, the form
// that sin_addr.s_addr uses. Signed and unsigned spellings of one address meet here: -1 and
// 4294967295 both give 0xFFFFFFFF, because the low 32 bits are kept. NaN and infinity give 0,
// which ipNumToString rejects as a bad parameter.
uint32_t addressFromNumber(double value)
{
    if (!std::isfinite(value))
        return 0;
    const auto whole = static_cast<int64_t>(std::llround(std::fmod(value, 18446744073709551616.0)));
    return static_cast<uint32_t>(static_cast<uint64_t>(whole) & 0xFFFFFFFFu);
}

// Must run on the thread that makes the host call, since it records that thread's id and touches
// its message queue. The window is stored even when it is null. The logging flag is copied into
// the shared block on each call, so the block follows a change of the setting.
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

// Commands write "return status(...)": a void return that sets the result and leaves in one step.
// A path that skips this leaves the host's status slot as it was.
void Command::status(int16_t value)
{
    extSetShort(kSlotStatus, value, m_callback);
}

// A parameter beyond the passed count reads as 0, so a caller that must tell "missing" from "zero"
// has to check has() or m_count first.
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

// maxLength counts characters without the terminator, so the buffer has one byte more, and its
// last byte is set to zero again after the host has filled it. The result stops at the first zero
// byte; data that may hold zeros goes through handleParam instead.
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

// Resolves a parameter that holds a field's name, not its value. 0 stands for "no field", both for
// a missing parameter and for an empty name; otherwise the low 16 bits of the host's answer are
// the reference.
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

namespace {

// A movable block of a 32-bit length and the bytes, as the host takes a
// handle; the caller frees it.
HGLOBAL countedBlock(const std::string& bytes)
{
    // Three bytes "abc" take a block of 7: the length 3 in the first four bytes, then the text
    // with no terminator. Empty input still gives a valid block of 4 bytes with length 0.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 + bytes.size());
    if (block == nullptr)
        throw std::bad_alloc();
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    const auto length = static_cast<uint32_t>(bytes.size());
    std::memcpy(data, &length, 4);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted bytes, not a C string
    std::memcpy(data + 4, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

} // namespace

// The handle lives only for the extSetData call and is freed here afterwards, so nothing may hold
// on to it.
void Command::setHandle(int32_t toSlot, int32_t type, const std::string& bytes)
{
    HGLOBAL block = countedBlock(bytes);
    extSetData(toSlot, type, block, m_callback);
    GlobalFree(block);
}

// Clears the whole record first, so the lookup sees zeros in the members not set here. Each type
// other than 15 is folded into 0, so callers have three results to handle.
int Command::fieldType(int parameter)
{
    FieldInfoRecord record;
    std::memset(&record, 0, sizeof record);
    record.slot = static_cast<int16_t>(slot(parameter));
    if (extGetFieldInfo(record, m_callback) != 1)
        return -1;
    return record.fieldType == 15 ? 15 : 0;
}

// Turns a host id into a session slot, or null. The range test comes before the tag is read, so a
// pointer outside this block's slots is not dereferenced. A slot that is not in use can still be
// returned; commands that need an open session test inUse themselves, as dataAvailable does.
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

// Also demands that the owning session is in use, so a connection id stops working once its
// session is no longer marked so. Commands that take either kind of id try this first and then
// sessionParam, the letters 'A' and 'B' keeping the two kinds apart.
TcpConnection* Command::connectionParam(int parameter)
{
    auto* connection = static_cast<TcpConnection*>(lookupId(intParam(parameter), 'B'));
    if (connection == nullptr || connection->session == nullptr || connection->session->inUse == 0)
        return nullptr;
    return connection;
}

void Command::run(int entry)
{
    // Has to come before the dispatch: has() and the count checks at the head of the commands rely
    // on m_count, which is 0 until now.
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
    // This entry has no work to do and just reports success.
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
    // Entries 32 and 33 share one routine; the flag selects decoding for 32 and encoding for 33.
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

// Books a procedure for the next time the local clock shows the given hour and minute, in the
// first free entry of the block's table. An empty name with 00:00 is the request to clear the
// table, while a named procedure can still be booked for midnight.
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
    // A host that cannot read the value as a time leaves the buffer as it
    // was, and an hour or minute out of range is no time of day either.
    uint16_t time[3] = { 0xFFFF, 0xFFFF, 0 };
    extGetTypedData(slot(2), kTypeTime, sizeof time, time, m_callback);
    if (time[0] > 23 || time[1] > 59)
        return status(kStatusBadParams);
    // At most 63 characters are taken, so the later copy fits the entry's 128 bytes and leaves a
    // zero behind the name.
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
    // Only a minute already over moves to tomorrow. At 14:30, a request for 14:29 is booked for
    // the next day, while 14:30 stays today at second 0.
    const bool past = time[0] < local.tm_hour || (time[0] == local.tm_hour && time[1] < local.tm_min);
    local.tm_hour = time[0];
    local.tm_min = time[1];
    local.tm_sec = 0;
    // The day may run past the end of the month here; mktime normalises it, so January 32 becomes
    // February 1.
    if (past)
        local.tm_mday += 1;
    // Lets mktime work out daylight saving for the target day. Keeping today's flag would shift
    // the time by an hour when the clocks change overnight.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    for (size_t index = 0; index < kScheduleEntries; ++index) {
        ScheduleEntry& entry = entries[index];
        if (entry.time != 0)
            continue;
        entry.time = static_cast<int32_t>(when);
        // The full field is cleared first, so no tail of a longer, earlier name remains behind the
        // new one.
        std::memset(entry.procedure, 0, sizeof entry.procedure);
        std::memcpy(entry.procedure, name.c_str(), name.size());
        ++count;
        return status(kStatusDone);
    }
    status(kStatusScheduleFull);
}

// Looks the name up synchronously, so the host's thread waits for the resolver. The hints limit
// the answer to IPv4, and the first address found is the one returned. On failure parameter 2
// keeps its old value.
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
    // The address is copied out before the list is freed, because ai_addr points into it. It stays
    // in network byte order, as ipNumToString expects.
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
        // One byte more than the block's text, and zeroed, so the string ends even if the text
        // fills its field completely.
        char text[kVersionTextSize + 1] = {};
        std::memcpy(text, m_block + kOffVersionText, kVersionTextSize);
        setText(2, text);
    }
    status(kStatusDone);
}

} // namespace sockmuse
