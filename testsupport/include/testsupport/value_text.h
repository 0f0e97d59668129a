#pragma once

// A system string or a value's text as the 8-bit string a test compares,
// one byte per character (exact for the ASCII texts tests use; a character
// above 0xFF keeps its low byte).

#include <string>

#include "tulbmain/extfldval.h"
#include "tulbmain/strxxx.h"

namespace testsupport {

inline std::string narrow(const strxxx& text)
{
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out.push_back(static_cast<char>(text[i]));
    return out;
}

// The value's text as getChar gives it (at most 255 characters).
inline std::string textOf(EXTfldval& value)
{
    str255 text;
    value.getChar(text, 0);
    return narrow(text);
}

} // namespace testsupport
