#pragma once

// Reading the parameters of the escape sequences in styled text.

#include <optional>

#include "common/qtypes.h"

namespace styled_text {

class EscapeReader {
public:
    EscapeReader(const qchar* text, int length, bool hexadecimal)
        : m_text(text)
        , m_length(length)
        , m_hexadecimal(hexadecimal)
    {
    }

    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    bool atEnd() const { return m_position >= m_length; }
    bool hexadecimal() const { return m_hexadecimal; }

    // The next character; the caller checks atEnd first.
    qchar next() { return m_text[m_position++]; }

    // A parameter of byteCount bytes: in binary form byteCount characters
    // whose low bytes make a little-endian value; in hexadecimal form
    // digits up to '#'. Nothing when the text ends first or a hexadecimal
    // digit is wrong.
    std::optional<qulong> parameter(int byteCount);

private:
    const qchar* m_text;
    int m_length;
    bool m_hexadecimal;
    int m_position = 0;
};

} // namespace styled_text
