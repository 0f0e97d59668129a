#include "base64.h"

#include <array>
#include <cstring>

namespace nptulb {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a group of three bytes is two
// look-ups instead of four shifts, masks and look-ups.
constexpr size_t kTwelveBitValues = 4096;
constexpr std::array<char, 2 * kTwelveBitValues> kPairs = [] {
    std::array<char, 2 * kTwelveBitValues> pairs {};
    for (size_t value = 0; value < kTwelveBitValues; ++value) {
        pairs[2 * value] = kAlphabet[value >> 6];
        pairs[2 * value + 1] = kAlphabet[value & 63];
    }
    return pairs;
}();

// What a text character means to the decoder.
constexpr uint8_t kSkip = 64; // blanks and line ends
constexpr uint8_t kEnd = 65; // '=': decoding stops
constexpr uint8_t kBad = 255; // outside the alphabet

constexpr std::array<uint8_t, 256> kSextets = [] {
    std::array<uint8_t, 256> sextets {};
    sextets.fill(kBad);
    for (uint8_t value = 0; value < 64; ++value)
        sextets[uint8_t(kAlphabet[value])] = value;
    sextets[uint8_t(' ')] = kSkip;
    sextets[uint8_t('\t')] = kSkip;
    sextets[uint8_t('\r')] = kSkip;
    sextets[uint8_t('\n')] = kSkip;
    sextets[uint8_t('=')] = kEnd;
    return sextets;
}();

// Copied as one two-byte word: the compiler then loads and stores the pair
// at once instead of byte by byte.
void writePair(char* text, uint32_t value)
{
    std::memcpy(text, kPairs.data() + 2 * size_t(value), 2);
}

} // namespace

size_t base64EncodedLength(size_t length)
{
    return (length + 2) / 3 * 4;
}

void base64Encode(const uint8_t* bytes, size_t length, std::string& out)
{
    // Written in place into room made once: appending character by
    // character checked the capacity at every one of them.
    const size_t start = out.size();
    out.resize(start + base64EncodedLength(length));
    char* text = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        writePair(text, v >> 12);
        writePair(text + 2, v & 0xFFF);
        text += 4;
    }
    size_t rest = length - i;
    if (rest == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        writePair(text, v >> 12);
        text[2] = '=';
        text[3] = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        writePair(text, v >> 12);
        text[2] = kAlphabet[(v >> 6) & 63];
        text[3] = '=';
    }
}

size_t base64DecodedCapacity(size_t textLength)
{
    return (textLength + 3) / 4 * 3;
}

std::optional<size_t> base64DecodeTo(std::string_view text, uint8_t* out)
{
    size_t written = 0;
    uint32_t accumulator = 0;
    int count = 0;
    auto put = [&](uint32_t byte) {
        if (out)
            out[written] = uint8_t(byte);
        ++written;
    };
    for (char c : text) {
        const uint8_t sextet = kSextets[uint8_t(c)];
        if (sextet < 64) {
            accumulator = (accumulator << 6) | sextet;
            if (++count == 4) {
                put(accumulator >> 16);
                put(accumulator >> 8);
                put(accumulator);
                accumulator = 0;
                count = 0;
            }
        } else if (sextet == kSkip) {
            continue;
        } else if (sextet == kEnd) {
            break;
        } else {
            return std::nullopt;
        }
    }
    if (count == 2) {
        put(accumulator >> 4);
    } else if (count == 3) {
        put(accumulator >> 10);
        put(accumulator >> 2);
    }
    return written;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text)
{
    std::vector<uint8_t> out(base64DecodedCapacity(text.size()));
    std::optional<size_t> length = base64DecodeTo(text, out.data());
    if (!length)
        return std::nullopt;
    out.resize(*length);
    return out;
}

} // namespace nptulb
