/*
 * Appends integers and raw blocks to a growing little-endian buffer and fetches them back from
 * memory by absolute offset. The fetching side does no bounds checks of its own, so a parser
 * proves a range first and reads values from it afterwards; the DIB check and the font reader rest
 * on the same accessors. A buffer is filled front to back, may have earlier 32-bit fields
 * overwritten once sizes are known, and is moved out as the last step.
 */
#pragma once

// The byte-level pieces both metafile forms share: a little-endian writer
// and a bounded reader, the checks of a packed DIB inside a record, the
// ANSI texts of the 16-bit form (also inside font records of either form)
// and the logical font records.

#include "metafile_format.h"

#include "vx/win_codepage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vx::gdi::metafile {

// ---- writing

class Writer {
public:
    void u8(uint8_t v) { m_bytes.push_back(v); }
    void u16(uint32_t v)
    {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void padTo(size_t multiple)
    {
        while (m_bytes.size() % multiple)
            u8(0);
    }
    size_t size() const { return m_bytes.size(); }
    // Overwrites bytes already appended, so offset + 4 must not pass size(); it never grows the
    // buffer.
    void put32At(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// ---- reading

class Reader {
public:
    Reader(const uint8_t* bytes, size_t length)
        : m_bytes(bytes)
        , m_length(length)
    {
    }
    // Subtracts instead of adding so that huge values cannot wrap: with length 10, offset 5 and
    // count 6, the test is 6 <= 5 and fails.
    bool has(size_t offset, size_t count) const { return offset <= m_length && count <= m_length - offset; }
    // Unchecked; the caller proves the range with has() first. Building the value from bytes makes
    // alignment and host byte order irrelevant.
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8)); }
    int16_t s16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(size_t offset) const { return u16(offset) | (static_cast<uint32_t>(u16(offset + 2)) << 16); }
    int32_t s32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    const uint8_t* at(size_t offset) const { return m_bytes + offset; }

private:
    const uint8_t* m_bytes;
    size_t m_length;
};

// Stride of a DIB row in bytes, 4-byte aligned.
inline size_t dibStride(int64_t width, int bits)
{
    // Rounds up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 units,
    // so 12 bytes.
    return static_cast<size_t>(((width * bits + 31) / 32) * 4);
}

// A packed DIB whose header, colour table and bits all lie inside the
// bytes given: the size it needs, or none.
inline std::optional<size_t> checkedDibSize(const uint8_t* bytes, size_t length)
{
    Reader r(bytes, length);
    if (!r.has(0, 40))
        return std::nullopt;
    const uint32_t headerSize = r.u32(0);
    const int64_t width = r.s32(4);
    const int64_t height = r.s32(8);
    const int bits = r.u16(14);
    const uint32_t compression = r.u32(16);
    const uint32_t used = r.u32(32);
    if (headerSize < 40 || headerSize > 124 || width <= 0 || width > 32767 || height == 0 || height < -32767
        || height > 32767)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return std::nullopt;
    // A zero count on a paletted image means the full table, such as 16 entries at 4 bits; above 8
    // bits the table is there only if counted.
    size_t colours = bits <= 8 ? (used ? used : (1u << bits)) : used;
    if (colours > 256)
        return std::nullopt;
    const size_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    // With both sides at most 32767 the pixel area stays below 4,294,705,157 bytes, so the sum
    // fits even a 32-bit size_t.
    const size_t needed = headerSize + masks + colours * 4
        + dibStride(width, bits) * static_cast<size_t>(height < 0 ? -height : height);
    if (needed > length)
        return std::nullopt;
    return needed;
}

inline bool fits16(int32_t v)
{
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

inline std::string toAnsi(const std::u16string& text)
{
    if (text.empty())
        return {};
    std::string out(text.size() * 2, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
        static_cast<int>(out.size()), nullptr, nullptr);
    // Cuts the buffer to what was converted; a result of zero or less becomes an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

inline std::u16string fromAnsi(const uint8_t* bytes, size_t count)
{
    if (!count)
        return {};
    std::u16string out(count, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count),
        out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Reads fixed offsets without checks: the caller guarantees 92 bytes at the offset for the wide
// layout and 50 for the narrow one.
inline LOGFONTW readLogFont(const Reader& in, size_t at, bool wide)
{
    LOGFONTW f {};
    if (wide) {
        f.lfHeight = in.s32(at);
        f.lfWidth = in.s32(at + 4);
        f.lfEscapement = in.s32(at + 8);
        f.lfOrientation = in.s32(at + 12);
        f.lfWeight = in.s32(at + 16);
        at += 20;
    } else {
        f.lfHeight = in.s16(at);
        f.lfWidth = in.s16(at + 2);
        f.lfEscapement = in.s16(at + 4);
        f.lfOrientation = in.s16(at + 6);
        f.lfWeight = in.s16(at + 8);
        at += 10;
    }
    const uint8_t* b = in.at(at);
    f.lfItalic = b[0];
    f.lfUnderline = b[1];
    f.lfStrikeOut = b[2];
    f.lfCharSet = b[3];
    f.lfOutPrecision = b[4];
    f.lfClipPrecision = b[5];
    f.lfQuality = b[6];
    f.lfPitchAndFamily = b[7];
    at += 8;
    if (wide) {
        // Stops one unit short, so the zero-initialised last unit ends the name even if the source
        // has no terminator.
        for (int i = 0; i < LF_FACESIZE - 1; ++i)
            f.lfFaceName[i] = in.u16(at + size_t { 2 } * i);
    } else {
        size_t n = 0;
        while (n < 31 && in.at(at)[n])
            ++n;
        const std::u16string face = fromAnsi(in.at(at), n);
        for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i)
            f.lfFaceName[i] = face[i];
    }
    return f;
}

} // namespace vx::gdi::metafile
