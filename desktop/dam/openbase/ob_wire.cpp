/*
 * Builds, sends and reads the messages exchanged with the server over a socket. An item is a
 * four-byte length, high byte first, and then its content; a length of all one bits ends a
 * message. A begin call starts link.request, OBAddPair may extend it, and OBSendRequest closes and
 * sends it; OBReadReply then fills link.reply, which OBReplyValue searches. While a map is
 * installed it changes the content bytes but not the lengths. Deadlines are GetTickCount64 times,
 * and 0 means none.
 */
#include "ob_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include "common/byte_order.h"
#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kTerminator = 0xFFFFFFFFu;
// Content is read in pieces of this size, so that a length field alone
// never makes the reader allocate its whole announced size.
constexpr size_t kReadPiece = 65536;

void putLength(std::vector<uint8_t>& buffer, uint32_t length)
{
    buffer.push_back(static_cast<uint8_t>(length >> 24));
    buffer.push_back(static_cast<uint8_t>(length >> 16));
    buffer.push_back(static_cast<uint8_t>(length >> 8));
    buffer.push_back(static_cast<uint8_t>(length));
}

// Waits until the socket can be read (or written) before the deadline.
bool waitFor(int socket, bool write, uint64_t deadline)
{
    if (deadline == 0)
        return true;
    const uint64_t now = GetTickCount64();
    if (now >= deadline)
        return false;
    // The cap keeps a long wait from being cut by the cast or from becoming 0xFFFFFFFF, which
    // Windows takes as waiting forever.
    const uint64_t left = deadline - now;
    return vxSocketWait(
               socket, write ? TRUE : FALSE, static_cast<DWORD>(left < 0xFFFFFFF0u ? left : 0xFFFFFFF0u), nullptr)
        == 1;
}

void restart(OBLink& link, const char* marker)
{
    // Clearing the refusal along with the bytes lets a new request go out after a refused one.
    link.request.clear();
    link.refused = false;
    OBWriteItem(link.request, marker, std::strlen(marker), link.mapped ? link.sendMap : nullptr);
}

} // namespace

// Returns the bytes added, four more than the content: "|dict|" adds 10. The length must fit in 32
// bits and stay below the terminator's value.
size_t OBWriteItem(std::vector<uint8_t>& buffer, const void* content, size_t length, const uint8_t* sendMap)
{
    putLength(buffer, static_cast<uint32_t>(length));
    const auto* bytes = static_cast<const uint8_t*>(content);
    for (size_t i = 0; i < length; ++i)
        buffer.push_back(sendMap ? sendMap[bytes[i]] : bytes[i]);
    return length + 4;
}

void OBBeginDictionary(OBLink& link)
{
    restart(link, "|dict|");
}

void OBAddPair(OBLink& link, const std::string& key, const std::string& value)
{
    const uint8_t* map = link.mapped ? link.sendMap : nullptr;
    // A zero byte only marks the request here; OBSendRequest then refuses the whole of it, so
    // callers learn of it from that result.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        link.refused = true;
    OBWriteItem(link.request, key.data(), key.size(), map);
    OBWriteItem(link.request, value.data(), value.size(), map);
}

bool OBSendRequest(OBLink& link)
{
    if (link.refused)
        return false;
    // The terminator is added to the stored request, so a second send needs a new begin call
    // first.
    putLength(link.request, kTerminator);
    return OBSendAll(link.socket, link.request.data(), link.request.size(), link.deadline);
}

// Only builds the request: the action, an empty parameter, then the content, which may hold zero
// bytes. OBSendRequest must follow.
void OBBeginDataRequest(OBLink& link, const void* content, size_t length, const std::string& action)
{
    restart(link, "|data|");
    const uint8_t* map = link.mapped ? link.sendMap : nullptr;
    OBWriteItem(link.request, action.data(), action.size(), map);
    OBWriteItem(link.request, "", 0, map);
    OBWriteItem(link.request, content, length, map);
}

// Uses a buffer of its own, so a request under construction is left alone. No terminator follows,
// no reply is read, and a failed send is ignored.
void OBSendExit(OBLink& link)
{
    std::vector<uint8_t> exit;
    OBWriteItem(exit, "|exit|", 6, link.mapped ? link.sendMap : nullptr);
    OBSendAll(link.socket, exit.data(), exit.size(), link.deadline);
}

bool OBSendAll(int socket, const void* bytes, size_t length, uint64_t deadline)
{
    if (socket < 0)
        return false;
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (!waitFor(socket, true, deadline))
            return false;
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a signal that could end the process, and MSG_DONTWAIT keeps the
        // call from blocking past the deadline.
        const ssize_t sent = ::send(socket, at, length, MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline)
            continue;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// Gives the number of bytes received; fewer than count means that the deadline passed, the peer
// closed or the read failed.
size_t OBReadAll(int socket, void* buffer, size_t count, uint64_t deadline)
{
    size_t received = 0;
    auto* at = static_cast<uint8_t*>(buffer);
    while (received < count) {
        if (!waitFor(socket, false, deadline))
            break;
        const ssize_t n = ::recv(socket, at + received, count - received, deadline ? MSG_DONTWAIT : 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received += static_cast<size_t>(n);
    }
    return received;
}

// Gives the content length, 0 included, or -2 for the terminator and -1 for a failure. After -1
// the stream may stand in the middle of an item, so reading on would take content for a length.
long OBSocketRead(std::string& item, int socket, const uint8_t* receiveMap, uint32_t largest, uint64_t deadline)
{
    uint8_t head[4];
    // A cut reply fails the command and is told through its error text;
    // nothing is written to the standard output, which belongs to the
    // program that hosts the module.
    if (socket < 0 || OBReadAll(socket, head, 4, deadline) != 4)
        return -1;
    const uint32_t length = readU32BE(head);
    // Must come before the size check, which would reject the terminator as too large.
    if (length == kTerminator)
        return -2;
    if (length > kOBLargestItem || length > largest)
        return -1;
    item.clear();
    size_t received = 0;
    while (received < length) {
        // An item of 150000 bytes is read as 65536, 65536 and 18928.
        const size_t piece = length - received < kReadPiece ? length - received : kReadPiece;
        item.resize(received + piece);
        const size_t got = OBReadAll(socket, item.data() + received, piece, deadline);
        received += got;
        if (got != piece)
            return -1;
    }
    if (receiveMap) {
        for (char& c : item)
            c = static_cast<char>(receiveMap[static_cast<uint8_t>(c)]);
    }
    return static_cast<long>(length);
}

namespace {

int readDictionary(OBLink& link, const uint8_t* map)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (;;) {
        std::string key;
        const long k = OBSocketRead(key, link.socket, map, link.largestItem, link.deadline);
        if (k == -2) {
            // The pairs reach the link only once the terminator is seen, so a broken reply leaves
            // the earlier one in place. A terminator where a value belongs is a failure.
            link.reply = std::move(pairs);
            link.pairCount = static_cast<int>(link.reply.size());
            return 1;
        }
        if (k < 0 || pairs.size() >= static_cast<size_t>(kOBReplyPairs))
            return -1;
        std::string value;
        if (OBSocketRead(value, link.socket, map, link.largestItem, link.deadline) < 0)
            return -1;
        pairs.emplace_back(std::move(key), std::move(value));
    }
}

int readDataReply(OBLink& link, const uint8_t* map)
{
    // The three items come without keys; these fixed names let OBReplyValue find them as in a
    // dictionary.
    static const char* const keys[3] = { "action", "parameter", "data" };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* key : keys) {
        std::string value;
        if (OBSocketRead(value, link.socket, map, link.largestItem, link.deadline) < 0)
            return -1;
        pairs.emplace_back(key, std::move(value));
    }
    std::string rest;
    if (OBSocketRead(rest, link.socket, map, link.largestItem, link.deadline) != -2)
        return -1;
    link.reply = std::move(pairs);
    link.pairCount = 3;
    return 1;
}

} // namespace

// Gives 1 for a full reply, 0 when the first item fails or is an unknown marker, and -1 when the
// reply breaks after its marker.
int OBReadReply(OBLink& link)
{
    const uint8_t* map = link.mapped ? link.receiveMap : nullptr;
    std::string first;
    if (OBSocketRead(first, link.socket, map, link.largestItem, link.deadline) < 0)
        return 0;
    if (first == "|dict|")
        return readDictionary(link, map);
    if (first == "|data|")
        return readDataReply(link, map);
    return 0;
}

// With duplicate keys the first one wins. The pointer leads into link.reply and ends with the next
// reply stored there.
const std::string* OBReplyValue(const OBLink& link, const std::string& key)
{
    for (int i = 0; i < link.pairCount && i < static_cast<int>(link.reply.size()); ++i) {
        if (link.reply[static_cast<size_t>(i)].first == key)
            return &link.reply[static_cast<size_t>(i)].second;
    }
    return nullptr;
}

bool OBHandshake(int socket)
{
    static const uint8_t greeting[5] = { 0x23, 0x03, '2', '.', '0' };
    uint8_t answer = 0;
    // On failure the socket is closed here, so the caller must not use or close it again.
    if (!OBSendAll(socket, greeting, sizeof greeting) || OBReadAll(socket, &answer, 1) != 1 || answer != 1) {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return false;
    }
    return true;
}

// Takes the images of bytes 1 to 255, while 0 stays 0. If 65 is sent as 90, then 90 is received as
// 65. The images must all differ and none may be 0, or bytes would not read back as they were
// sent.
void OBInstallMap(OBLink& link, const uint8_t* bytes255)
{
    link.sendMap[0] = 0;
    std::memcpy(link.sendMap + 1, bytes255, 255);
    std::memset(link.receiveMap, 0, sizeof link.receiveMap);
    for (int i = 0; i < 256; ++i)
        link.receiveMap[link.sendMap[i]] = static_cast<uint8_t>(i);
    link.mapped = true;
}

void OBDropMap(OBLink& link)
{
    link.mapped = false;
}
