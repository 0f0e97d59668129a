#pragma once

// The frame that wraps every request and response of the web client:
//
//   offset  size  field (integers big-endian)
//   0       4     total frame length in bytes
//   4       10    "VIMOX_TULB"
//   14      2     frame version, 1
//   16      2     message type
// request:
//   18      4     1 when sent to a web server, 0 to the local server
//   22      1     n, the byte length of the server text
//   23      n     server text, UTF-8
//   23 + n  rest  payload
// response:
//   18      rest  payload; for message type 2 whose byte 18 is 0xCC, byte 19
//                 is m, bytes 20 .. 19 + m a server text (UTF-8) and the
//                 payload starts at 20 + m.

#include "comms_error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nptulb {

constexpr char kFrameMagic[10] = { 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B' };
constexpr uint16_t kFrameVersion = 1;
constexpr size_t kRequestHeaderSize = 23;
constexpr size_t kResponseHeaderSize = 18;
constexpr size_t kMaxServerTextBytes = 255;
constexpr uint8_t kServerTextTag = 0xCC;
constexpr uint16_t kMessageTypeWithServerText = 2;

// Largest response the client accepts. A frame that announces more is
// refused before anything is allocated for it, as a response whose length
// field does not match what arrived (error 13): no response that long is
// ever taken whole.
constexpr uint32_t kMaxResponseLength = 64u * 1024u * 1024u;

// Largest request payload: keeps the frame length and its Base64 text
// within 32 bits.
constexpr size_t kMaxRequestPayload = 0x40000000u;

// Trims blanks (spaces and tabs) at both ends.
std::string_view trimBlanks(std::string_view text);

// Builds a request frame into `frame` (replacing its contents). The server
// text is trimmed of blanks first. Returns kErrorNone, kErrorMemory when
// the frame cannot be allocated, or `tooLongError` when the trimmed server
// text exceeds 255 bytes or the payload is too large.
CommsError buildRequestFrame(std::vector<uint8_t>& frame, uint16_t messageType, bool toWebServer,
    std::string_view serverText, const uint8_t* payload, size_t payloadLength, CommsError tooLongError);

// Reads the frame length announced by the first four bytes.
uint32_t readFrameLength(const uint8_t* bytes);

struct CheckedResponse {
    CommsError error = kErrorNone;
    uint16_t messageType = 0;
    size_t payloadOffset = 0; // into the checked bytes
    size_t payloadLength = 0;
    std::string serverText; // UTF-8, empty when the response carries none
};

// Checks a received response frame: error 12 when it is too short (17 bytes
// or fewer, or a server text that does not fit), 19 when it announces more
// than the client accepts, 13 when the length field differs from the bytes
// received, 14 for a wrong magic, 15 for a wrong version.
CheckedResponse checkResponse(const uint8_t* bytes, size_t length);

} // namespace nptulb
