/*
 * Converts between bytes and hex digits, with checking kept apart from converting: a caller that
 * must reject other characters asks isHexDigit before hexPairToByte.
 */
#include "codecs/maker_codecs.h"

namespace maker {

namespace {

int nibble(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return 0;
}

} // namespace

bool isHexDigit(int character)
{
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F')
        || (character >= 'a' && character <= 'f');
}

uint8_t hexPairToByte(char high, char low)
{
    // For 'a' and 'F' this is (10 << 4) | 15 = 0xAF.
    return static_cast<uint8_t>((nibble(high) << 4) | nibble(low));
}

// Writes exactly two characters and no terminating zero, so the caller ends the text.
void byteToHexUpper(uint8_t value, char out[2])
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 15];
}

void byteToHexLower(uint8_t value, char out[2])
{
    static constexpr char digits[] = "0123456789abcdef";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 15];
}

} // namespace maker
