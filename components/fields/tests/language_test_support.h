#pragma once

// Helpers of the format and mask language tests: texts as the languages
// take them (32-bit characters) and back.

#include <string>

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"

namespace languagetest {

inline std::u32string wide(const std::string& text)
{
    std::u32string out;
    for (const char c : text)
        out.push_back(static_cast<char32_t>(static_cast<unsigned char>(c)));
    return out;
}

inline const qchar* chars(const std::u32string& text)
{
    return reinterpret_cast<const qchar*>(text.data());
}

inline std::string narrow(const qchar* text, qlong length)
{
    std::string out;
    for (qlong i = 0; i < length; ++i)
        out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return out;
}

inline std::string narrow(const strxxx& text)
{
    return narrow(text.chars(), text.length());
}

} // namespace languagetest
