#pragma once

// Tests write their texts as 8-bit strings; the platform's wide functions
// take UTF-16. The conversions take one byte for one code unit, which is
// exact for the ASCII texts tests use; a unit above 0xFF keeps its low byte.

#include <string>
#include <string_view>

namespace testsupport {

inline std::u16string widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

inline std::string narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char16_t unit : text)
        out.push_back(static_cast<char>(unit));
    return out;
}

// Texts of 32-bit characters (the runtime's qchar, the languages' texts).
inline std::string narrow(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t unit : text)
        out.push_back(static_cast<char>(unit));
    return out;
}

} // namespace testsupport
