/*
 * Turns bytes into %xx text in one forward pass over the input, where a one-byte input is escaped
 * whatever it is, while longer inputs escape only blanks, "&", bytes of 128 or more and any "%"
 * that does not already start an escape.
 */
#include "codecs/maker_codecs.h"

namespace maker {

// Every input byte gives at most three output characters, and a lone
// carriage return gives six ("%0D%0A"); the zero follows.
size_t escapeEncodedSize(size_t count)
{
    // One carriage return is the tightest case: 3 * 1 + 4 = 7 holds its six characters and the
    // zero.
    return 3 * count + 4;
}

size_t escapeEncode(const uint8_t* bytes, size_t count, bool upperCase, bool addLineFeeds, char* out)
{
    auto hex = upperCase ? byteToHexUpper : byteToHexLower;
    size_t written = 0;
    auto putEscaped = [&](uint8_t value) {
        out[written++] = '%';
        hex(value, out + written);
        written += 2;
    };
    if (count == 1) {
        putEscaped(bytes[0]);
        if (bytes[0] == '\r' && (upperCase || addLineFeeds))
            putEscaped('\n');
        out[written] = '\0';
        return written;
    }
    for (size_t index = 0; index < count; ++index) {
        const uint8_t character = bytes[index];
        if (character == '\r') {
            out[written++] = '\r';
            // A carriage return that ends the input counts as lone too. A line feed that is
            // already there is copied by the last branch on the next turn.
            if (addLineFeeds && (index + 1 >= count || bytes[index + 1] != '\n'))
                out[written++] = '\n';
        } else if (character == ' ') {
            putEscaped(' ');
        } else if (character == '%') {
            // An escape already in the text stays one.
            const bool escape = index + 2 < count && isHexDigit(bytes[index + 1]) && isHexDigit(bytes[index + 2]);
            if (escape)
                out[written++] = '%';
            else
                putEscaped('%');
        } else if (character == '&' || character >= 128) {
            putEscaped(character);
        } else {
            out[written++] = static_cast<char>(character);
        }
    }
    out[written] = '\0';
    return written;
}

} // namespace maker
