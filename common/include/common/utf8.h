#pragma once

// The UTF-8 form of one code point. Header-only, so that every library,
// tool and host program that includes it keeps its own copy and needs no
// link to another library.
//
// The encoder writes what it is given: a code point below 0x110000 in its
// standard form, a surrogate as three bytes like any other value below
// 0x10000, and a value up to 0x1FFFFF in the four-byte pattern. Callers
// that must produce valid UTF-8 replace surrogates and values above
// 0x10FFFF themselves first (with U+FFFD or by refusing them), since what
// to do with them differs from caller to caller. Values above 0x1FFFFF
// keep only their low 21 bits.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxutf8 {

// Most bytes one code point takes.
constexpr size_t kMaxBytes = 4;

// Writes the bytes of `codePoint` to `out` (room for kMaxBytes) and
// returns their count, 1 to 4.
constexpr size_t encode(uint32_t codePoint, unsigned char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | ((codePoint >> 18) & 0x07));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// Appends the bytes of `codePoint` to a string.
inline void append(std::string& out, uint32_t codePoint)
{
    unsigned char bytes[kMaxBytes];
    const size_t count = encode(codePoint, bytes);
    out.append(reinterpret_cast<const char*>(bytes), count);
}

} // namespace vxutf8
