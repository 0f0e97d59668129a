#pragma once

// The web client message frame, as the peer sees it. All integers are
// big-endian.
//
// Request frame (client to server):
//   0   4  total frame length = 23 + n + payload length
//   4  10  "VIMOX_TULB"
//   14  2  frame version, 1
//   16  2  message type
//   18  4  1 when sent to a web server, 0 when sent to the local server
//   22  1  n
//   23  n  server text, UTF-8
//   23+n   payload: the flattened request list
//
// Response frame (server to client):
//   0   4  total frame length
//   4  10  "VIMOX_TULB"
//   14  2  frame version, 1
//   16  2  message type
//   18     payload; a type-2 answer may instead carry 0xCC, m, m bytes of
//          server text, then the payload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tulbmain/tulb_frame.h"

namespace appserver {

// The frame's layout (tulbmain/tulb_frame.h).
using tulb_frame::kFrameMagic;
using tulb_frame::kFrameMagicLength;
using tulb_frame::kFrameVersion;
using tulb_frame::kRequestHeaderSize;
using tulb_frame::kResponseHeaderSize;
using tulb_frame::kServerTextTag;

// The decoded header fields and payload of a request frame. Filled as far
// as the bytes allow, also for a frame that is refused.
struct RequestFrame {
    uint32_t length = 0; // the length field
    std::string magic; // the 10 magic bytes as received
    uint16_t version = 0;
    uint16_t messageType = 0;
    uint32_t webServerFlag = 0;
    std::string serverText; // UTF-8
    std::vector<uint8_t> payload;
};

struct RequestDecodeResult {
    RequestFrame frame;
    bool ok = false;
    std::string error; // why the frame was refused
};

// Checks and decodes a request frame. expectedWebServerFlag, when given, is
// the flag the transport calls for (1 over HTTP, 0 on the loopback socket).
RequestDecodeResult decodeRequestFrame(
    const std::vector<uint8_t>& bytes, std::optional<uint32_t> expectedWebServerFlag = std::nullopt);

// A request frame as the client writes it (for tests and scripts that act
// as the client). The server text must fit in 255 bytes.
std::vector<uint8_t> encodeRequestFrame(
    uint16_t messageType, uint32_t webServerFlag, const std::string& serverText, const std::vector<uint8_t>& payload);

// A response frame. With serverText given (type 2 only), the payload is
// preceded by the 0xCC tag, the text length and the text (at most 255 bytes).
std::vector<uint8_t> encodeResponseFrame(uint16_t messageType, const std::vector<uint8_t>& payload,
    const std::optional<std::string>& serverText = std::nullopt);

// Big-endian helpers shared by the peer's sources.
void putBigEndian32(std::vector<uint8_t>& out, uint32_t value);
void putBigEndian16(std::vector<uint8_t>& out, uint16_t value);

} // namespace appserver
