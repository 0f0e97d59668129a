#pragma once

// Packed device-independent bitmaps: the 40-byte (or longer) info header,
// the colour table and the rows, in one block. This is the form in which
// every picture type is converted, drawn and kept as a pixel map. The
// reader checks every field against the block before a pixel is touched.

#include "common/qtypes.h"
#include "global_block.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pictures {

constexpr qulong kDibInfoHeaderSize = 40;
constexpr qulong kDibCompressionRgb = 0;
constexpr qulong kDibCompressionBitfields = 3;

struct Bgra {
    qbyte blue;
    qbyte green;
    qbyte red;
    qbyte alpha;

    bool sameColor(const Bgra& other) const { return blue == other.blue && green == other.green && red == other.red; }
};

// Where the parts of a packed DIB lie, after checking.
struct DibLayout {
    qlong width = 0; // 1 to kMaxPictureSide
    qlong height = 0; // 1 to kMaxPictureSide (the header may be negative)
    bool topDown = false; // a negative header height: first row in memory is the top
    qulong bitsPerPixel = 0; // 1, 4, 8, 16, 24 or 32
    qulong compression = kDibCompressionRgb;
    qulong headerSize = 0;
    qulong headerColorCount = 0; // the header's own count (0: the depth's)
    qulong colorCount = 0; // entries in the colour table
    size_t colorOffset = 0; // from the start of the block
    size_t bitsOffset = 0;
    size_t stride = 0; // bytes per row, padded to 4
    size_t bitsSize = 0; // stride x height
    qulong masks[3] = { 0, 0, 0 }; // red, green, blue for 16 and 32 bits

    // The row that shows at picture row y (0 = top).
    size_t rowOffset(qlong y) const
    {
        const qlong memoryRow = topDown ? y : height - 1 - y;
        return bitsOffset + static_cast<size_t>(memoryRow) * stride;
    }
};

// Bytes per row of a DIB: width x depth bits, padded to 4 bytes. 0 when
// the values are out of range.
size_t dibStride(int64_t width, int64_t bitsPerPixel);

// Checks a packed DIB held in size bytes. Core (12-byte) headers, run
// length compression, planes other than 1 and depths other than 1, 4, 8,
// 16, 24 and 32 are refused.
std::optional<DibLayout> readDibLayout(const qbyte* dib, size_t size);

// Blocks of DIBs of at least this many bytes are mappings of their own
// (vxGlobalAllocMapping); smaller ones live on the heap.
constexpr size_t kOwnMappingFrom = size_t { 2 } * 1024 * 1024;

// What a new DIB's pixels hold: zeros, or whatever the memory held, for a
// writer that sets every pixel of every row (zeroing a large picture first
// costs a pass over all of it).
enum class DibPixels { Zeroed, LeftForWriter };

// A new bottom-up DIB block of the depth with colorCount table entries and
// one spare byte per row; null when the size is out of range or memory
// runs out. Everything but the pixels is zero (the table, the padding at
// each row's end and the spare bytes), and the pixels too unless left for
// a writer.
HGLOBAL makeDib(
    qlong width, qlong height, qulong bitsPerPixel, qulong colorCount, DibPixels pixels = DibPixels::Zeroed);

// Reads a DIB a row at a time: the colour table and the masks are worked
// out once, so a row costs one look-up or a few shifts per pixel.
class DibRowReader {
public:
    // layout and dib must outlive the reader.
    DibRowReader(const DibLayout& layout, const qbyte* dib);

    // The colours of picture row y (0 = top) into layout.width entries.
    // Out-of-table indexes read as black; the alpha is 255 unless the DIB
    // has 32 bits per pixel.
    void colours(qlong y, Bgra* out) const;
    // The table indexes of picture row y of a 1-, 4- or 8-bit DIB, one byte
    // each, into layout.width entries.
    void indexes(qlong y, qbyte* out) const;

private:
    struct Channel {
        qulong mask = 0;
        int shift = 0;
        int width = 0;
        qbyte scaled[128] = {}; // narrow channels: each value scaled to 8 bits
        qbyte read(qulong value) const;
    };

    const DibLayout& m_layout;
    const qbyte* m_dib;
    Bgra m_table[256] = {};
    Channel m_channels[3]; // red, green, blue
    mutable std::vector<qbyte> m_indexes; // a row's indexes on their way to colours
};

// Whether picture row y holds the same bytes as the row above it, so that
// what was made of that row serves again. Pictures decoded from runs
// repeat many rows (blank ones above all), and each converts once.
bool dibRowRepeats(const DibLayout& layout, const qbyte* dib, qlong y);

// A new DIB of 24 or 32 bits with the same pixels. 32-bit sources keep
// their alpha; others get 255.
HGLOBAL convertDibToDirect(const DibLayout& layout, const qbyte* dib, qulong bitsPerPixel);
// A new 8-bit DIB with the same colour table from a 1- or 4-bit one.
HGLOBAL widenDibTo8(const DibLayout& layout, const qbyte* dib);
// A new 8-bit DIB whose table is the application palette, each pixel
// mapped to its nearest entry.
HGLOBAL mapDibToApplicationPalette(const DibLayout& layout, const qbyte* dib);

} // namespace pictures
