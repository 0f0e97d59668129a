#include "base64.h"

namespace nptulb {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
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
        text[0] = kAlphabet[(v >> 18) & 63];
        text[1] = kAlphabet[(v >> 12) & 63];
        text[2] = kAlphabet[(v >> 6) & 63];
        text[3] = kAlphabet[v & 63];
        text += 4;
    }
    size_t rest = length - i;
    if (rest == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        text[0] = kAlphabet[(v >> 18) & 63];
        text[1] = kAlphabet[(v >> 12) & 63];
        text[2] = '=';
        text[3] = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        text[0] = kAlphabet[(v >> 18) & 63];
        text[1] = kAlphabet[(v >> 12) & 63];
        text[2] = kAlphabet[(v >> 6) & 63];
        text[3] = '=';
    }
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t accumulator = 0;
    int count = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=')
            break;
        int sextet = sextetOf(c);
        if (sextet < 0)
            return std::nullopt;
        accumulator = (accumulator << 6) | uint32_t(sextet);
        if (++count == 4) {
            out.push_back(uint8_t(accumulator >> 16));
            out.push_back(uint8_t(accumulator >> 8));
            out.push_back(uint8_t(accumulator));
            accumulator = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out.push_back(uint8_t(accumulator >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(accumulator >> 10));
        out.push_back(uint8_t(accumulator >> 2));
    }
    return out;
}

} // namespace nptulb
