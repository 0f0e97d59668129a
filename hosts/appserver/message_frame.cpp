/*
 * Turns request and response messages into framed byte vectors, and turns a received request frame
 * back into its fields. Numbers are big-endian, and the length field at the front counts the whole
 * frame, itself included. Encoding appends fields in exactly the order whose offsets decoding
 * reads, so the two must change together. Decoding reports the first failed check as an error text
 * beside whatever fields it could already read.
 */
#include "appserver/message_frame.h"

#include "common/byte_order.h"
#include "common/utf16.h"

#include <algorithm>
#include <cstring>

namespace appserver {

// Appends the highest byte first, so 4096 becomes 00 00 10 00.
void putBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putBigEndian16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

namespace {

// Well-formed UTF-8 without overlong forms, surrogates or values above
// U+10FFFF.
bool isUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto lead = uint8_t(text[i]);
        size_t count = 0;
        uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3;
            value = lead & 0x07;
        } else {
            return false;
        }
        // The last byte needed is at i + count, so a sequence cut off by the end of the text fails
        // here before it is read.
        if (i + count >= text.size())
            return false;
        for (size_t k = 1; k <= count; ++k) {
            auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by the number of following bytes; ASCII has already moved on, so entry 0 is
        // filler. The bytes C0 80 decode to 0, below 0x80, and are refused as overlong.
        static constexpr uint32_t kSmallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (value < kSmallest[count] || value > 0x10FFFF || vxutf16::isSurrogate(value))
            return false;
        i += count + 1;
    }
    return true;
}

} // namespace

RequestDecodeResult decodeRequestFrame(const std::vector<uint8_t>& bytes, std::optional<uint32_t> expectedWebServerFlag)
{
    RequestDecodeResult result;
    RequestFrame& frame = result.frame;
    auto refuse = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return result;
    };
    // Header fields are filled as far as the bytes reach, ahead of any check, so a refused frame
    // can still be logged with what it claimed.
    if (bytes.size() >= 4)
        frame.length = readU32BE(bytes.data());
    if (bytes.size() >= 14)
        frame.magic.assign(reinterpret_cast<const char*>(bytes.data() + 4), kFrameMagicLength);
    if (bytes.size() >= 16)
        frame.version = readU16BE(bytes.data() + 14);
    if (bytes.size() >= 18)
        frame.messageType = readU16BE(bytes.data() + 16);
    if (bytes.size() >= 22)
        frame.webServerFlag = readU32BE(bytes.data() + 18);
    if (bytes.size() < kRequestHeaderSize)
        return refuse("request frame too short: " + std::to_string(bytes.size()) + " bytes");
    // Equality is required, so one surplus byte at the end is refused just like a missing one.
    if (frame.length != bytes.size())
        return refuse("request frame length field " + std::to_string(frame.length) + " differs from the "
            + std::to_string(bytes.size()) + " bytes received");
    if (std::memcmp(bytes.data() + 4, kFrameMagic, kFrameMagicLength) != 0)
        return refuse("request frame has a wrong magic");
    if (frame.version != kFrameVersion)
        return refuse("request frame has version " + std::to_string(frame.version));
    // Without an expected flag this check is skipped and the received value is only recorded.
    if (expectedWebServerFlag && frame.webServerFlag != *expectedWebServerFlag)
        return refuse("request frame has web server flag " + std::to_string(frame.webServerFlag)
            + " where the transport calls for " + std::to_string(*expectedWebServerFlag));
    // One byte holds the length, hence at most 255 bytes of text. With 16 bytes of text the
    // payload starts 16 bytes after the header; it may be empty.
    size_t textLength = bytes[22];
    if (kRequestHeaderSize + textLength > bytes.size())
        return refuse("request frame server text runs past the frame");
    frame.serverText.assign(reinterpret_cast<const char*>(bytes.data() + kRequestHeaderSize), textLength);
    frame.payload.assign(bytes.begin() + std::ptrdiff_t(kRequestHeaderSize + textLength), bytes.end());
    if (!isUtf8(frame.serverText))
        return refuse("request frame server text is not UTF-8");
    result.ok = true;
    return result;
}

std::vector<uint8_t> encodeRequestFrame(
    uint16_t messageType, uint32_t webServerFlag, const std::string& serverText, const std::vector<uint8_t>& payload)
{
    // The cut counts bytes, not characters, so that the size fits the single length byte written
    // below.
    std::string text = serverText.substr(0, 255);
    std::vector<uint8_t> out;
    out.reserve(kRequestHeaderSize + text.size() + payload.size());
    putBigEndian32(out, uint32_t(kRequestHeaderSize + text.size() + payload.size()));
    out.insert(out.end(), kFrameMagic, kFrameMagic + kFrameMagicLength);
    putBigEndian16(out, kFrameVersion);
    putBigEndian16(out, messageType);
    putBigEndian32(out, webServerFlag);
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> encodeResponseFrame(
    uint16_t messageType, const std::vector<uint8_t>& payload, const std::optional<std::string>& serverText)
{
    std::vector<uint8_t> out;
    // Tag and length byte cost two bytes even for an empty text, while an absent text costs none.
    // The limit of 255 must match the cut below, or the length field would disagree with the bytes
    // written.
    size_t textBytes = serverText ? 2 + std::min<size_t>(serverText->size(), 255) : 0;
    out.reserve(kResponseHeaderSize + textBytes + payload.size());
    putBigEndian32(out, uint32_t(kResponseHeaderSize + textBytes + payload.size()));
    out.insert(out.end(), kFrameMagic, kFrameMagic + kFrameMagicLength);
    putBigEndian16(out, kFrameVersion);
    putBigEndian16(out, messageType);
    if (serverText) {
        std::string text = serverText->substr(0, 255);
        out.push_back(kServerTextTag);
        out.push_back(uint8_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace appserver
