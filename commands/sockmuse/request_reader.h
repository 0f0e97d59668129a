#pragma once

// Assembles an incoming request from the pieces the receive thread reads,
// decoding escapes as the session's modes ask, and tells when it is whole.
// Peer input: the header and the body are capped, and a request beyond the
// caps is refused.

#include <cstddef>
#include <cstdint>
#include <string>

namespace sockmuse {

struct RequestModes {
    bool keepLinefeeds = false;
    bool keepLFFirstLine = false;
    bool dontConvert = false;
    bool dontConvertFL = false;
    char delimiterAlias = '&';
};

struct RequestLimits {
    size_t maxHeaderBytes = size_t { 64 } * 1024;
    size_t maxBodyBytes = size_t { 8 } * 1024 * 1024;
};

struct RequestState {
    std::string stored; // the assembled (decoded) request
    bool firstLineDone = false;
    bool headerEnd = false;
    bool postOrPut = false;
    bool get = false;
    bool overLimit = false;
    int64_t contentLength = -1; // -1: none seen
    int32_t bodyAdjust = 0; // raw body bytes minus stored body bytes
    size_t storedBodyStart = 0; // stored offset where the body begins
    uint64_t rawBody = 0; // raw bytes received after the header end

    // Carried between pieces: an escape cut at a piece's end, a line feed to
    // drop, and the last raw bytes (for the blank line).
    std::string carry;
    bool dropNextLineFeed = false;
    uint32_t lastRaw = 0;
};

// Appends a piece. Answers false only while the first line has not ended.
bool assembleRequest(
    RequestState& state, const RequestModes& modes, const RequestLimits& limits, const char* piece, size_t length);

// True when the stored request is whole (sets the request-kind flags).
// A request over the limits is never whole; the caller checks overLimit.
bool requestComplete(RequestState& state, const RequestModes& modes, const RequestLimits& limits);

} // namespace sockmuse
