#pragma once

// The bottom layer of korvane's OpenBase client: one TCP link, the framing
// of requests and replies (length-prefixed items ended by FF FF FF FF), the
// greeting and the optional byte substitution the server can switch on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A reply holds at most this many key and value pairs; more is a broken
// reply.
constexpr int kOBReplyPairs = 30;
// The largest item the reader accepts.
constexpr uint32_t kOBLargestItem = 150000000;

// Row blocks and every other item of the command link are refused above
// this size before any of the item is buffered; binary data fetched by key
// on the second link may take the full item size.
constexpr uint32_t kOBLargestCommandItem = 16u << 20;

struct OBLink {
    int socket = -1;
    // The platform tick by which the command under way must be done; 0 none.
    // Every wait for the peer ends there, however the peer doles out bytes.
    uint64_t deadline = 0;
    uint32_t largestItem = kOBLargestItem;
    // The request being built holds a key or value with a zero byte: texts
    // end at a zero, so it is refused rather than cut short.
    bool refused = false;
    uint32_t port = 0;
    std::vector<uint8_t> request; // the request being built
    bool mapped = false; // both maps installed
    uint8_t sendMap[256] = {};
    uint8_t receiveMap[256] = {};
    // The last reply's pairs, in the order received.
    std::vector<std::pair<std::string, std::string>> reply;
    int pairCount = 0;
};

// Appends one item (4-byte length, content through the send map when given).
size_t OBWriteItem(std::vector<uint8_t>& buffer, const void* content, size_t length, const uint8_t* sendMap);
void OBBeginDictionary(OBLink& link);
void OBAddPair(OBLink& link, const std::string& key, const std::string& value);
bool OBSendRequest(OBLink& link);
void OBBeginDataRequest(OBLink& link, const void* content, size_t length, const std::string& action);
void OBSendExit(OBLink& link);
// Sends every byte, looping over partial sends; fails once the deadline
// (a platform tick, 0 none) has passed.
bool OBSendAll(int socket, const void* bytes, size_t length, uint64_t deadline = 0);
// Receives until `count` bytes are in, the peer closed, a call failed or the
// deadline passed.
size_t OBReadAll(int socket, void* buffer, size_t count, uint64_t deadline = 0);
// Reads one item into `item`: its content length, -2 for the terminator,
// -1 for a failure (also a length above `largest`, refused before any
// content is read). The buffer grows as bytes arrive, never to an announced
// length at once.
long OBSocketRead(
    std::string& item, int socket, const uint8_t* receiveMap, uint32_t largest = kOBLargestItem, uint64_t deadline = 0);
// 1 a whole reply, -1 a dictionary or data reply broke off, 0 no marker.
int OBReadReply(OBLink& link);
// The first value of `key` in the last reply, or null.
const std::string* OBReplyValue(const OBLink& link, const std::string& key);
// Sends the greeting and reads its answer; a refusal closes the socket.
bool OBHandshake(int socket);
// Installs the substitution built from the server's 255 map bytes.
void OBInstallMap(OBLink& link, const uint8_t* bytes255);
void OBDropMap(OBLink& link);
