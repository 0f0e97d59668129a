#pragma once

// Writing requests into the frame that wraps every request and response of
// the web client, and reading responses out of it; the layout is in
// tulbmain/tulb_frame.h.

#include "comms_error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tulbmain/tulb_frame.h"

namespace nptulb {

// The frame's layout (tulbmain/tulb_frame.h).
using tulb_frame::kFrameMagic;
using tulb_frame::kFrameVersion;
using tulb_frame::kMaxServerTextBytes;
using tulb_frame::kMessageTypeWithServerText;
using tulb_frame::kRequestHeaderSize;
using tulb_frame::kResponseHeaderSize;
using tulb_frame::kServerTextTag;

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
