/*
 * Filters that drop or decode characters in one forward pass. Each step writes at most as many
 * bytes as it has read, so the write position never passes the read position and the result can
 * overlay its input. The text form ends at a zero byte, the other two at a count.
 */
#include "codecs/maker_codecs.h"

namespace maker {

void unescapeArgs(char* text, char alias)
{
    // Before the first carriage return the text is a list of arguments
    // joined by "&"; after it comes data in which "&" is itself.
    bool pastCarriageReturn = false;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        const char character = *in;
        if (character == '\n')
            continue;
        // A zero at in[1] ends the test before in[2] is read, so a "%" at the end stays inside the
        // text. A decoded byte skips the checks below: "%26" stays "&" and "%0D" does not end the
        // arguments.
        if (character == '%' && isHexDigit(static_cast<unsigned char>(in[1]))
            && isHexDigit(static_cast<unsigned char>(in[2]))) {
            *out++ = static_cast<char>(hexPairToByte(in[1], in[2]));
            in += 2;
            continue;
        }
        if (character == '+') {
            *out++ = ' ';
            continue;
        }
        if (character == '\r')
            pastCarriageReturn = true;
        if (character == '&' && !pastCarriageReturn) {
            *out++ = alias;
            continue;
        }
        *out++ = character;
    }
    *out = '\0';
}

void unescapeData(uint8_t* bytes, uint32_t& length, bool keepLineFeeds)
{
    uint32_t out = 0;
    for (uint32_t in = 0; in < length; ++in) {
        const uint8_t character = bytes[in];
        if (character == '\n' && !keepLineFeeds)
            continue;
        if (character == '%' && in + 2 < length && isHexDigit(bytes[in + 1]) && isHexDigit(bytes[in + 2])) {
            bytes[out++] = hexPairToByte(static_cast<char>(bytes[in + 1]), static_cast<char>(bytes[in + 2]));
            in += 2;
            continue;
        }
        bytes[out++] = character == '+' ? ' ' : character;
    }
    length = out;
}

size_t stripLineBreaks(const uint8_t* bytes, size_t count, uint8_t* out)
{
    size_t written = 0;
    for (size_t index = 0; index < count; ++index) {
        if (bytes[index] != '\r' && bytes[index] != '\n')
            out[written++] = bytes[index];
    }
    // With nothing dropped this is out[count], hence the extra byte.
    out[written] = 0;
    return written;
}

} // namespace maker
