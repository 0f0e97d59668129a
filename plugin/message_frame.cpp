/*
 * Packs a request into one contiguous big-endian frame and takes a response frame apart again.
 * Building trims the server text, checks sizes, allocates once and then fills header, text and
 * payload in that order. Checking goes from the length to the magic and version before it looks
 * for an optional server text, and stops at the first mismatch. No state is kept between calls.
 */
#include "message_frame.h"

#include "common/byte_order.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace nptulb {

namespace {

void putBig16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void putBig32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

uint16_t readBig16(const uint8_t* at)
{
    return uint16_t((at[0] << 8) | at[1]);
}

} // namespace

// The result is a view into the caller's characters, so it lives only as long as they do; text of
// blanks alone gives an empty view.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

uint32_t readFrameLength(const uint8_t* bytes)
{
    return readU32BE(bytes);
}

CommsError buildRequestFrame(std::vector<uint8_t>& frame, uint16_t messageType, bool toWebServer,
    std::string_view serverText, const uint8_t* payload, size_t payloadLength, CommsError tooLongError)
{
    std::string_view text = trimBlanks(serverText);
    // Checked before the frame is touched, so a refusal leaves its old contents. The limits also
    // keep the total within the 32-bit length field and the text length within its single byte.
    if (text.size() > kMaxServerTextBytes || payloadLength > kMaxRequestPayload)
        return tooLongError;
    size_t total = kRequestHeaderSize + text.size() + payloadLength;
    try {
        frame.resize(total);
    } catch (const std::bad_alloc&) {
        return kErrorMemory;
    } catch (const std::length_error&) {
        return kErrorMemory;
    }
    uint8_t* at = frame.data();
    // The announced length counts the whole frame, these four bytes included.
    putBig32(at, uint32_t(total));
    std::memcpy(at + 4, kFrameMagic, sizeof kFrameMagic);
    putBig16(at + 14, kFrameVersion);
    putBig16(at + 16, messageType);
    putBig32(at + 18, toWebServer ? 1 : 0);
    at[22] = uint8_t(text.size());
    if (!text.empty())
        std::memcpy(at + kRequestHeaderSize, text.data(), text.size());
    if (payloadLength > 0 && payload)
        std::memcpy(at + kRequestHeaderSize + text.size(), payload, payloadLength);
    return kErrorNone;
}

CheckedResponse checkResponse(const uint8_t* bytes, size_t length)
{
    CheckedResponse result;
    // Must come first: the fixed-offset reads below rely on a full header being there.
    if (!bytes || length < kResponseHeaderSize) {
        result.error = kErrorTooShort;
        return result;
    }
    uint32_t announced = readFrameLength(bytes);
    if (announced > kMaxResponseLength || announced != length) {
        result.error = kErrorInconsistentLength;
        return result;
    }
    if (std::memcmp(bytes + 4, kFrameMagic, sizeof kFrameMagic) != 0) {
        result.error = kErrorUnrecognised;
        return result;
    }
    if (readBig16(bytes + 14) != kFrameVersion) {
        result.error = kErrorVersion;
        return result;
    }
    result.messageType = readBig16(bytes + 16);
    result.payloadOffset = kResponseHeaderSize;
    size_t after = length - kResponseHeaderSize;
    // Without the tag, or with fewer than two bytes left, everything after the header is payload.
    if (result.messageType == kMessageTypeWithServerText && after >= 2
        && bytes[kResponseHeaderSize] == kServerTextTag) {
        size_t textLength = bytes[kResponseHeaderSize + 1];
        // The two extra bytes are the tag and the length byte: a 5-byte text needs 7 bytes after
        // the header, and the payload then starts at 18 + 2 + 5 = 25.
        if (after < textLength + 2) {
            result.error = kErrorTooShort;
            return result;
        }
        result.serverText.assign(reinterpret_cast<const char*>(bytes + kResponseHeaderSize + 2), textLength);
        result.payloadOffset = kResponseHeaderSize + 2 + textLength;
    }
    result.payloadLength = length - result.payloadOffset;
    return result;
}

} // namespace nptulb
