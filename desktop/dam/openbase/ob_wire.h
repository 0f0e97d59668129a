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

struct OBLink {
    int socket = -1;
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
// Sends every byte, looping over partial sends.
bool OBSendAll(int socket, const void* bytes, size_t length);
// Receives until `count` bytes are in, the peer closed or a call failed.
size_t OBReadAll(int socket, void* buffer, size_t count);
// Reads one item into `item`: its content length, -2 for the terminator,
// -1 for a failure. The buffer grows as bytes arrive, never to an announced
// length at once.
long OBSocketRead(std::string& item, int socket, const uint8_t* receiveMap);
// 1 a whole reply, -1 a dictionary or data reply broke off, 0 no marker.
int OBReadReply(OBLink& link);
// The first value of `key` in the last reply, or null.
const std::string* OBReplyValue(const OBLink& link, const std::string& key);
// Sends the greeting and reads its answer; a refusal closes the socket.
bool OBHandshake(int socket);
// Installs the substitution built from the server's 255 map bytes.
void OBInstallMap(OBLink& link, const uint8_t* bytes255);
void OBDropMap(OBLink& link);
