#pragma once

// UTF-16 surrogate pairs: telling the halves apart, joining a pair into its
// code point and splitting a code point above U+FFFF into its pair.
// Header-only, beside the UTF-8 encoder, so that every library, tool and
// host program keeps its own copy and needs no link to another library.
//
// Like the UTF-8 encoder, these write and read what they are given: what a
// lone surrogate or a value above U+10FFFF becomes differs from caller to
// caller (U+FFFD, a default character, an error), so callers decide that
// themselves before or after.

#include <cstdint>

namespace vxutf16 {

// The first code point that takes two units.
constexpr char32_t kFirstPairCodePoint = 0x10000;

constexpr bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr bool isSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// The code point of a high and a low surrogate: ten bits from each.
constexpr char32_t combine(char32_t high, char32_t low)
{
    return kFirstPairCodePoint + ((high & 0x3FF) << 10) + (low & 0x3FF);
}

// The two halves of a code point from U+10000 to U+10FFFF.
constexpr char16_t highSurrogate(char32_t codePoint)
{
    return static_cast<char16_t>(0xD800 + ((codePoint - kFirstPairCodePoint) >> 10));
}

constexpr char16_t lowSurrogate(char32_t codePoint)
{
    return static_cast<char16_t>(0xDC00 + ((codePoint - kFirstPairCodePoint) & 0x3FF));
}

// Hands the units of a code point to put: a pair from U+10000 on, else the
// one unit (a value above U+FFFF is split whatever its size; callers that
// may see values above U+10FFFF replace them first).
template <typename Put> constexpr void putUnits(char32_t codePoint, Put&& put)
{
    if (codePoint >= kFirstPairCodePoint) {
        put(highSurrogate(codePoint));
        put(lowSurrogate(codePoint));
    } else {
        put(static_cast<char16_t>(codePoint));
    }
}

} // namespace vxutf16
