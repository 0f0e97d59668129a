/*
 * Converts between the UTF-8 literals of the tests and the qchar runs or strxxx values that the
 * library works on.
 */
#pragma once

// Helpers of the value library tests: strings from UTF-8 literals and back.

#include "tulbgui/chr.h"
#include "tulbmain/strxxx.h"

#include <cstring>
#include <string>
#include <vector>

namespace valuetest {

inline void setText(strxxx& s, const char* utf8, qbyte cset = kCsetStandard)
{
    s.setUtf8(reinterpret_cast<const qbyte*>(utf8), static_cast<qlong>(std::strlen(utf8)));
    s.setcset(cset);
}

inline str255 text(const char* utf8, qbyte cset = kCsetStandard)
{
    str255 s;
    setText(s, utf8, cset);
    return s;
}

inline std::vector<qchar> chars(const char* utf8)
{
    // A UTF-8 sequence never yields more units than it has bytes, so the byte count is enough; the
    // extra unit is for the terminator.
    std::vector<qchar> out(std::strlen(utf8) + 1, 0);
    const qlong n = CHRunicode::utf8ToChar(
        reinterpret_cast<qbyte*>(const_cast<char*>(utf8)), static_cast<qlong>(std::strlen(utf8)), out.data(), 0);
    // The terminator counts in size(): "Bank" gives 5, so callers pass the length 4 themselves.
    out.resize(static_cast<size_t>(n) + 1);
    out[static_cast<size_t>(n)] = 0;
    return out;
}

inline std::string utf8(const qchar* run, qlong n)
{
    // Four bytes are the most that one qchar can need.
    std::string out(static_cast<size_t>(n) * 4 + 1, '\0');
    const qlong bytes = CHRunicode::charToUtf8(const_cast<qchar*>(run), n, reinterpret_cast<qbyte*>(out.data()));
    out.resize(static_cast<size_t>(bytes));
    return out;
}

inline std::string utf8(const strxxx& s)
{
    return utf8(s.chars(), s.length());
}

} // namespace valuetest
