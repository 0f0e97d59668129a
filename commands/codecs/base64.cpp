#include "codecs/maker_codecs.h"

#include <array>

namespace maker {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte that is not in the alphabet.
constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table {};
    for (auto& entry : table)
        entry = -1;
    for (int index = 0; index < 64; ++index)
        table[static_cast<uint8_t>(alphabet[index])] = static_cast<int8_t>(index);
    return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

// The six bits of each character already shifted to its place in a group of
// four, so that a group is four look-ups and three ORs. A byte outside the
// alphabet sets bit 24, which no valid group reaches.
constexpr uint32_t kNotInAlphabet = 0x01000000;
struct ShiftedTables {
    uint32_t at[4][256];
    constexpr ShiftedTables()
        : at {}
    {
        for (int place = 0; place < 4; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                const int8_t value = decodeTable[static_cast<size_t>(byte)];
                at[place][byte] = value < 0 ? kNotInAlphabet : static_cast<uint32_t>(value) << (18 - 6 * place);
            }
        }
    }
};
constexpr ShiftedTables shifted;

inline uint32_t decodeGroup(const uint8_t* text)
{
    return shifted.at[0][text[0]] | shifted.at[1][text[1]] | shifted.at[2][text[2]] | shifted.at[3][text[3]];
}

inline void storeGroup(uint32_t group, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(group >> 16);
    out[1] = static_cast<uint8_t>(group >> 8);
    out[2] = static_cast<uint8_t>(group);
}

} // namespace

size_t base64EncodedSize(size_t count)
{
    return 4 * ((count + 2) / 3) + 1;
}

namespace {

// Two output characters for every 12 bits, so a group of three bytes takes
// two look-ups.
struct PairTable {
    char pairs[4096][2];
    constexpr PairTable()
        : pairs {}
    {
        for (int value = 0; value < 4096; ++value) {
            pairs[value][0] = alphabet[value >> 6];
            pairs[value][1] = alphabet[value & 63];
        }
    }
};
constexpr PairTable pairTable;

} // namespace

size_t base64Encode(const uint8_t* bytes, size_t count, char* out)
{
    size_t written = 0;
    size_t index = 0;
    for (; index + 3 <= count; index += 3) {
        const uint32_t group = (uint32_t(bytes[index]) << 16) | (uint32_t(bytes[index + 1]) << 8) | bytes[index + 2];
        const char* high = pairTable.pairs[group >> 12];
        const char* low = pairTable.pairs[group & 4095];
        out[written] = high[0];
        out[written + 1] = high[1];
        out[written + 2] = low[0];
        out[written + 3] = low[1];
        written += 4;
    }
    const size_t rest = count - index;
    if (rest > 0) {
        uint32_t group = uint32_t(bytes[index]) << 16;
        if (rest == 2)
            group |= uint32_t(bytes[index + 1]) << 8;
        out[written++] = alphabet[group >> 18];
        out[written++] = alphabet[(group >> 12) & 63];
        out[written++] = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        out[written++] = '=';
    }
    out[written] = '\0';
    return written;
}

size_t base64DecodedSize(size_t textLength)
{
    return textLength / 4 * 3 + (textLength % 4 == 0 ? 0 : textLength % 4 == 3 ? 2 : 1);
}

namespace {

// Decodes the run of alphabet characters at the start of `text` (any other
// byte ends it) into at most `limit` bytes: whole groups of four in one
// step, then the tail bit by bit.
size_t decodeRun(const uint8_t* text, size_t count, uint8_t* out, size_t limit)
{
    size_t written = 0;
    size_t index = 0;
    // Two groups a step while both are whole, then single groups.
    while (index + 8 <= count && written + 6 <= limit) {
        const uint32_t first = decodeGroup(text + index);
        const uint32_t second = decodeGroup(text + index + 4);
        if ((first | second) & kNotInAlphabet)
            break;
        storeGroup(first, out + written);
        storeGroup(second, out + written + 3);
        written += 6;
        index += 8;
    }
    while (index + 4 <= count && written + 3 <= limit) {
        const uint32_t group = decodeGroup(text + index);
        if (group & kNotInAlphabet)
            break;
        storeGroup(group, out + written);
        written += 3;
        index += 4;
    }
    uint32_t bits = 0;
    int bitCount = 0;
    size_t taken = 0;
    for (; index < count && written < limit; ++index) {
        const int8_t value = decodeTable[text[index]];
        if (value < 0)
            break;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        ++taken;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[written++] = static_cast<uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    // A lone final character still gives its six bits as the top of a byte.
    if (taken % 4 == 1 && written < limit)
        out[written++] = static_cast<uint8_t>(bits << 2);
    return written;
}

} // namespace

size_t base64Decode(const char* text, size_t textLength, uint8_t* out, size_t limit)
{
    size_t start = 0;
    while (start < textLength && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    const size_t written = decodeRun(reinterpret_cast<const uint8_t*>(text) + start, textLength - start, out, limit);
    out[written] = 0;
    return written;
}

size_t base64DecodeText(const char* text, size_t textLength, uint8_t* out, size_t limit)
{
    // Decode group by group over the text without its line breaks, without
    // a copy of the text.
    size_t written = 0;
    size_t index = 0;
    // With the line breaks gone, blanks and tabs on either side of them are
    // all leading blanks ("\r\n  Zm9v" is "  Zm9v").
    while (
        index < textLength && (text[index] == ' ' || text[index] == '\t' || text[index] == '\r' || text[index] == '\n'))
        ++index;
    uint32_t bits = 0;
    int bitCount = 0;
    size_t taken = 0;
    for (; index < textLength && written < limit; ++index) {
        const uint8_t character = static_cast<uint8_t>(text[index]);
        if (character == '\r' || character == '\n')
            continue;
        const int8_t value = decodeTable[character];
        if (value < 0)
            break;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        ++taken;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[written++] = static_cast<uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    if (taken % 4 == 1 && written < limit)
        out[written++] = static_cast<uint8_t>(bits << 2);
    out[written] = 0;
    return written;
}

} // namespace maker
