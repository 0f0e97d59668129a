/*
 * Builds picture blobs and PNG streams in memory and reads pixel maps back as plain colours, so
 * that tests can compare what goes into the library with what comes out. The blob builders start
 * from a zeroed header, fill in fields at fixed offsets with the put functions and append the
 * colour table and pixels. A test wraps the bytes in a BlobHandle for calls that convert in place,
 * or passes them straight to the decoder, and readPixels turns the resulting map into a Pixels
 * value.
 */
#pragma once

// Builders of shared picture blobs and PNG streams for the picture tests,
// written byte by byte from the blob layout, independently of the library's
// own writers.

#include "handles/handle.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace picture_test {

using Bytes = std::vector<uint8_t>;

// Indexing does not grow the vector, so b must already reach at + 1. The high byte goes first:
// 0x1234 is stored as 0x12, 0x34.
inline void putBE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void putBE32(Bytes& b, size_t at, uint32_t v)
{
    putBE16(b, at, static_cast<uint16_t>(v >> 16));
    putBE16(b, at + 2, static_cast<uint16_t>(v));
}

inline void putLE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void putLE32(Bytes& b, size_t at, uint32_t v)
{
    putLE16(b, at, static_cast<uint16_t>(v));
    putLE16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

inline uint16_t getBE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t getBE32(const uint8_t* p)
{
    // The cast comes before the shift because a uint16_t is promoted to signed int, where a high
    // half of 0x8000 or more would run into the sign bit.
    return (static_cast<uint32_t>(getBE16(p)) << 16) | getBE16(p + 2);
}

// Starts a blob of total zeroed bytes with its type in byte 1, so total must be at least 2. Fields
// a builder does not set read as zero.
inline Bytes head(uint8_t type, size_t total)
{
    Bytes b(total, 0);
    b[1] = type;
    return b;
}

// Type 0: rows of bytesPerRow from the top; bounds as given.
inline Bytes monochromeBlob(
    int16_t bytesPerRow, int16_t top, int16_t left, int16_t bottom, int16_t right, const Bytes& rows)
{
    Bytes b = head(0, 38);
    putBE16(b, 20, static_cast<uint16_t>(bytesPerRow));
    // The bounds lie four bytes apart, at 22, 26, 30 and 34, and the two bytes after each stay
    // zero. RefusedWithAClearResult sets byte 28, one of these, and expects a refusal.
    putBE16(b, 22, static_cast<uint16_t>(top));
    putBE16(b, 26, static_cast<uint16_t>(left));
    putBE16(b, 30, static_cast<uint16_t>(bottom));
    putBE16(b, 34, static_cast<uint16_t>(right));
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Type 2: a bitmap description (native order) and rows from the top.
inline Bytes bitmapBlob(int32_t width, int32_t height, int32_t bytesPerRow, uint16_t bits, const Bytes& rows,
    uint32_t pointerField = 0xDEADBEEF)
{
    Bytes b = head(2, 40);
    putLE32(b, 20, static_cast<uint32_t>(width));
    putLE32(b, 24, static_cast<uint32_t>(height));
    putLE32(b, 28, static_cast<uint32_t>(bytesPerRow));
    putLE16(b, 32, 1);
    putLE16(b, 34, bits);
    putLE32(b, 36, pointerField);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A packed DIB: 40-byte header, colours (blue, green, red, 0), rows as
// given (bottom-up for a positive height).
inline Bytes packedDib(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& colorsRgb,
    const Bytes& rows, uint32_t headerColorCount = 0)
{
    Bytes b(40, 0);
    putLE32(b, 0, 40);
    putLE32(b, 4, static_cast<uint32_t>(width));
    putLE32(b, 8, static_cast<uint32_t>(height));
    putLE16(b, 12, 1);
    putLE16(b, 14, bits);
    // The compression field at 16 stays 0 for plain rows; codedDib overwrites it. The colour count
    // at 32 may stay 0 when the table is full for the depth, but a shorter table needs its real
    // count.
    putLE32(b, 20, static_cast<uint32_t>(rows.size()));
    putLE32(b, 32, headerColorCount);
    for (uint32_t rgb : colorsRgb) {
        b.push_back(static_cast<uint8_t>(rgb));
        b.push_back(static_cast<uint8_t>(rgb >> 8));
        b.push_back(static_cast<uint8_t>(rgb >> 16));
        b.push_back(0);
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

inline Bytes dibBlob(const Bytes& dib)
{
    Bytes b = head(4, 16);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// Type 5 with every header field given; the colour table is written from
// 0xRRGGBB values (components x 257).
struct PixmapFields {
    uint16_t rowBytes = 0;
    int16_t bottom = 0;
    int16_t right = 0;
    int16_t bits = 8;
    int16_t planes = 1;
    int16_t bits2 = 8;
    int16_t reserved14 = 0;
    uint8_t version = 0xCC;
    int16_t packed = 0;
    // With -1 pixmapBlob writes the real size. A value from 0 up is written instead while the
    // bytes that follow stay as they are, which lets a header claim more than the blob holds.
    int32_t tableSizeOverride = -1;
    int32_t pixelLengthOverride = -1;
};

inline Bytes pixmapBlob(const PixmapFields& f, const std::vector<uint32_t>& colorsRgb, const Bytes& pixels)
{
    Bytes table;
    if (!colorsRgb.empty()) {
        // The table has an 8-byte header and 8 bytes per colour, and the header stores the last
        // index rather than the count: three colours give 32 bytes and a stored 2.
        table.assign(8 + 8 * colorsRgb.size(), 0);
        putBE16(table, 6, static_cast<uint16_t>(colorsRgb.size() - 1));
        for (size_t i = 0; i < colorsRgb.size(); ++i) {
            const uint32_t rgb = colorsRgb[i];
            // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 0x12
            // becomes 0x1212 and 0xFF becomes 0xFFFF. The first two bytes of each entry stay zero.
            putBE16(table, 8 + 8 * i + 2, static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257));
            putBE16(table, 8 + 8 * i + 4, static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257));
            putBE16(table, 8 + 8 * i + 6, static_cast<uint16_t>((rgb & 0xFF) * 257));
        }
    }
    Bytes b = head(5, 56 + table.size() + pixels.size());
    putBE16(b, 16, 40);
    b[18] = f.version;
    b[19] = 0x10;
    putBE16(b, 20, f.rowBytes);
    putBE16(b, 26, static_cast<uint16_t>(f.bottom));
    putBE16(b, 28, static_cast<uint16_t>(f.right));
    putBE16(b, 30, static_cast<uint16_t>(f.reserved14));
    putBE16(b, 32, static_cast<uint16_t>(f.bits));
    putBE16(b, 34, static_cast<uint16_t>(f.planes));
    putBE16(b, 36, static_cast<uint16_t>(f.bits2));
    putBE16(b, 38, static_cast<uint16_t>(f.tableSizeOverride >= 0 ? f.tableSizeOverride : table.size()));
    putBE32(b, 40, static_cast<uint32_t>(f.pixelLengthOverride >= 0 ? f.pixelLengthOverride : pixels.size()));
    putBE16(b, 44, static_cast<uint16_t>(f.packed));
    // The first copy returns the position after the table, so the pixels follow it directly, or
    // start at 56 when there is no table. The blob was sized for both beforehand.
    const auto pixelsAt = std::copy(table.begin(), table.end(), b.begin() + 56);
    std::copy(pixels.begin(), pixels.end(), pixelsAt);
    return b;
}

// A PNG stream written by libpng: rows of samples as given.
inline Bytes pngStream(uint32_t width, uint32_t height, int colorType, int bitDepth, const Bytes& rawRows,
    const std::vector<uint32_t>& paletteRgb = {}, bool interlace = false)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a failed write frees its structures and
    // yields an empty stream.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // A lambda without captures is needed to convert to libpng's function pointer, so the output
    // vector travels as the io pointer instead.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* target = static_cast<Bytes*>(png_get_io_ptr(p));
            target->insert(target->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    palette.reserve(paletteRgb.size());
    for (uint32_t rgb : paletteRgb)
        palette.push_back(png_color {
            static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8), static_cast<png_byte>(rgb) });
    // The palette has to be set before png_write_info, which writes out the chunks that precede
    // the image data.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // The row size is derived from the data, so height must not be 0 and rawRows must hold equal
    // rows: 12 bytes for 2 rows give 6.
    const size_t rowSize = rawRows.size() / height;
    const int passes = png_set_interlace_handling(png);
    // Adam7 takes seven passes and a plain image one. The full rows are handed over in each pass,
    // and libpng picks the pixels that belong to it.
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, rawRows.data() + y * rowSize);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A type 10 blob: the header's size fields (0 to leave them empty) and the
// stream.
inline Bytes pngBlob(const Bytes& stream, int16_t height, int16_t width)
{
    Bytes b = head(10, 56);
    putBE16(b, 16, 40);
    b[18] = 0xCC;
    b[19] = 0x10;
    putBE16(b, 26, static_cast<uint16_t>(height));
    putBE16(b, 28, static_cast<uint16_t>(width));
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// A handle holding a copy of the bytes; free it with release().
struct BlobHandle {
    handle h;
    explicit BlobHandle(const Bytes& bytes)
    {
        // The storage is sized before the copy and the length set after it. Empty input or a
        // failed allocation skips both.
        if (!bytes.empty() && h.setSize(static_cast<qlong>(bytes.size()))) {
            std::memcpy(h.data(), bytes.data(), bytes.size());
            h.setLen(static_cast<qlong>(bytes.size()));
        }
    }
    ~BlobHandle() { h.setSize(0); }
    Bytes bytes() const { return Bytes(h.data(), h.data() + h.len()); }
};

// The colour (0xRRGGBB) and alpha of every pixel of a map, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> alpha;
    // Alpha is left out of the comparison, so a test that cares about it compares the alpha
    // vectors itself.
    bool operator==(const Pixels& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    // Readable failures: the size and the colours, top row first.
    friend void PrintTo(const Pixels& p, std::ostream* os)
    {
        *os << p.width << "x" << p.height << " {" << std::hex;
        // A slash marks the start of a new row. The width is tested first because a zero width
        // would make the remainder a division by zero.
        for (size_t i = 0; i < p.rgb.size(); ++i)
            *os << (i ? (p.width && i % static_cast<size_t>(p.width) == 0 ? " / " : " ") : "") << p.rgb[i];
        *os << std::dec << "}";
    }
};

inline Pixels readPixels(HPIXMAP map)
{
    Pixels result;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    result.width = info.width;
    result.height = info.height;
    std::vector<qColorEntry> table(256);
    const qshort colors = info.bitsPerPixel <= 8 ? GDIgetColorEntries(map, 0, 256, table.data()) : 0;
    // Rows are padded to 32 bits: 5 pixels of 8 bits are 40 bits, which round up to two words, 8
    // bytes.
    const size_t stride = ((static_cast<size_t>(info.width) * info.bitsPerPixel + 31) / 32) * 4;
    const uint8_t* top = GDIlockHPIXMAP(map);
    if (!top)
        return result;
    for (int y = 0; y < info.height; ++y) {
        // The lock returns the top row, which is the last in memory, so going down the picture
        // means stepping back by one stride.
        const uint8_t* row = top - static_cast<size_t>(y) * stride;
        for (int x = 0; x < info.width; ++x) {
            uint32_t index = 0;
            uint8_t alpha = 255;
            uint32_t rgb = 0;
            switch (info.bitsPerPixel) {
            case 1:
                index = (row[x / 8] >> (7 - x % 8)) & 1;
                break;
            case 4:
                // The left pixel of a pair sits in the high half of the byte.
                index = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
                break;
            case 8:
                index = row[x];
                break;
            case 24: {
                const uint8_t* p = row + static_cast<size_t>(x) * 3;
                rgb = (p[2] << 16) | (p[1] << 8) | p[0];
                break;
            }
            default: {
                const uint8_t* p = row + static_cast<size_t>(x) * 4;
                rgb = (p[2] << 16) | (p[1] << 8) | p[0];
                alpha = p[3];
                break;
            }
            }
            // For palette depths the index is looked up among the entries actually read, and an
            // index beyond them counts as black.
            if (info.bitsPerPixel <= 8)
                rgb = static_cast<qshort>(index) < colors
                    ? (static_cast<uint32_t>(table[index].red) << 16) | (table[index].green << 8) | table[index].blue
                    : 0;
            result.rgb.push_back(rgb);
            result.alpha.push_back(alpha);
        }
    }
    GDIunlockHPIXMAP(map);
    return result;
}

} // namespace picture_test
