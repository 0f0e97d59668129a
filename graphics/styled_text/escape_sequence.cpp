/*
 * Decodes the number that follows an escape code, written either as little-endian bytes, one per
 * character, or as hexadecimal digits closed by '#'.
 */
#include "escape_sequence.h"

namespace styled_text {
namespace {

std::optional<qulong> hexDigit(qchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

} // namespace

std::optional<qulong> EscapeReader::parameter(int byteCount)
{
    qulong value = 0;
    // byteCount plays no part in this form: "1F#" gives 1, then 31, and a lone '#' gives 0.
    if (m_hexadecimal) {
        // Digits beyond 32 bits shift the high ones out.
        while (!atEnd()) {
            const qchar c = next();
            if (c == '#')
                return value;
            const std::optional<qulong> digit = hexDigit(c);
            if (!digit)
                return std::nullopt;
            value = (value << 4) | *digit;
        }
        return std::nullopt;
    }
    if (m_length - m_position < byteCount)
        return std::nullopt;
    // The characters 0x34, 0x12 give 0x1234.
    for (int i = 0; i < byteCount; ++i)
        value |= static_cast<qulong>(next() & 0xFF) << (8 * i);
    return value;
}

} // namespace styled_text
