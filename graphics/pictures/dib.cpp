/*
 * Reads, builds and converts packed DIBs: header, colour table and pixels in one block.
 * readDibLayout is the gate: it checks the header against the block size, and the code that takes
 * a DibLayout relies on its offsets without checking again. makeDib creates bottom-up blocks, and
 * DibRowReader turns a stored row into colours or palette indexes. The converters combine them:
 * make the target, read its layout back, then go through the rows from the top, copying the
 * previous result where a source row repeats. They return null on failure, otherwise a block the
 * caller owns.
 */
#include "dib.h"

#include "application_palette.h"
#include "common/byte_order.h"
#include "picture_limits.h"

#include <cstring>
#include <vector>

namespace pictures {

namespace {

bool supportedDepth(qulong bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Scales the masked bits of a pixel to 8 bits.
qbyte maskedComponent(qulong value, qulong mask)
{
    // Also protects the loop below, which would find no set bit in an empty mask and shift too
    // far.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u))
        ++shift;
    // Measures only the first unbroken run of set bits.
    int width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u))
        ++width;
    const qulong component = (value & mask) >> shift;
    // Wide components keep their top 8 bits; a 10-bit one drops its lowest 2.
    if (width >= 8)
        return static_cast<qbyte>(component >> (width - 8));
    // Repeat the bits so that the full value maps to 255.
    qulong scaled = 0;
    int filled = 0;
    // Example with 5 bits and component 22: the first pass gives 22, the second 22 x 32 + 22 = 726
    // with 10 bits filled, and 726 >> 2 is 181. The full value 31 becomes 1023 and then 255.
    while (filled < 8) {
        scaled = (scaled << width) | component;
        filled += width;
    }
    return static_cast<qbyte>(scaled >> (filled - 8));
}

// The height is stored as given; makeDib passes only positive ones, which marks the rows as
// bottom-up. The fields written as zero are the resolution and the number of important colours.
void writeInfoHeader(qbyte* dib, qlong width, qlong height, qulong bits, qulong colorCount, size_t bitsSize)
{
    writeU32LE(kDibInfoHeaderSize, dib + 0);
    writeU32LE(static_cast<qulong>(width), dib + 4);
    writeU32LE(static_cast<qulong>(height), dib + 8);
    writeU16LE(1, dib + 12);
    writeU16LE(static_cast<qushort>(bits), dib + 14);
    writeU32LE(kDibCompressionRgb, dib + 16);
    writeU32LE(static_cast<qulong>(bitsSize), dib + 20);
    writeU32LE(0, dib + 24);
    writeU32LE(0, dib + 28);
    writeU32LE(colorCount, dib + 32);
    writeU32LE(0, dib + 36);
}

} // namespace

size_t dibStride(int64_t width, int64_t bitsPerPixel)
{
    // Zero is the sign of refusal, and callers must test for it before they use the stride.
    if (width <= 0 || width > kMaxPictureSide || bitsPerPixel <= 0 || bitsPerPixel > 32)
        return 0;
    // Rows are rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, so 3 units or 12
    // bytes, of which 9 are used.
    return static_cast<size_t>(((width * bitsPerPixel + 31) / 32) * 4);
}

std::optional<DibLayout> readDibLayout(const qbyte* dib, size_t size)
{
    if (!dib || size < kDibInfoHeaderSize)
        return std::nullopt;
    DibLayout layout;
    layout.headerSize = readU32LE(dib);
    // The header may be longer than 40 bytes but must lie within the block, as the offsets below
    // are built on its size.
    if (layout.headerSize < kDibInfoHeaderSize || layout.headerSize > size)
        return std::nullopt;
    // Width and height are signed. A negative height means that the rows are stored from the top;
    // a negative width is refused.
    const int64_t width = static_cast<qlong>(readU32LE(dib + 4));
    const int64_t height = static_cast<qlong>(readU32LE(dib + 8));
    const qushort planes = readU16LE(dib + 12);
    layout.bitsPerPixel = readU16LE(dib + 14);
    layout.compression = readU32LE(dib + 16);
    layout.headerColorCount = readU32LE(dib + 32);
    if (width <= 0 || width > kMaxPictureSide || height == 0 || height > kMaxPictureSide || height < -kMaxPictureSide
        || planes != 1 || !supportedDepth(layout.bitsPerPixel))
        return std::nullopt;
    layout.width = static_cast<qlong>(width);
    layout.topDown = height < 0;
    // The range check above has already bounded the height, so neither the negation nor the cast
    // can overflow.
    layout.height = static_cast<qlong>(height < 0 ? -height : height);

    size_t masksSize = 0;
    if (layout.compression == kDibCompressionBitfields) {
        if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32)
            return std::nullopt;
        // A 40-byte header is followed by the three masks; longer headers
        // hold them from offset 40.
        if (layout.headerSize == kDibInfoHeaderSize)
            masksSize = 12;
        // The masks occupy bytes 40 to 51 in both header forms, so 52 bytes must be there before
        // they are read.
        if (static_cast<size_t>(kDibInfoHeaderSize) + 12 > size)
            return std::nullopt;
        // Red, green, blue: DibRowReader relies on this order when it builds its channels.
        layout.masks[0] = readU32LE(dib + 40);
        layout.masks[1] = readU32LE(dib + 44);
        layout.masks[2] = readU32LE(dib + 48);
    } else if (layout.compression == kDibCompressionRgb) {
        // Plain 16-bit pixels have 5 bits per channel. For 24 and 32 bits the masks stay unset,
        // because the reader takes the bytes directly.
        if (layout.bitsPerPixel == 16) {
            layout.masks[0] = 0x7C00;
            layout.masks[1] = 0x03E0;
            layout.masks[2] = 0x001F;
        }
    } else {
        // Run-length coded DIBs (RLE4, RLE8) are expanded into plain ones
        // before they are read here (run_length_dib.cpp); any other
        // compression is refused.
        return std::nullopt;
    }

    if (layout.bitsPerPixel <= 8) {
        const qulong full = 1u << layout.bitsPerPixel;
        if (layout.headerColorCount > full)
            return std::nullopt;
        // A count of zero stands for the full table, such as 16 entries at 4 bits. A smaller table
        // is valid, and pixels may then hold indexes past its end.
        layout.colorCount = layout.headerColorCount ? layout.headerColorCount : full;
    } else {
        // Deep DIBs may carry a table for palette devices; it is skipped.
        if (layout.headerColorCount > 65536)
            return std::nullopt;
        layout.colorCount = layout.headerColorCount;
    }
    // A 40-byte header with 256 colours puts the pixels at 40 + 1024 = 1064; with masks and no
    // table they start at 52.
    layout.colorOffset = layout.headerSize + masksSize;
    layout.bitsOffset = layout.colorOffset + static_cast<size_t>(layout.colorCount) * 4;
    layout.stride = dibStride(layout.width, layout.bitsPerPixel);
    const int64_t bitsSize = static_cast<int64_t>(layout.stride) * layout.height;
    if (layout.stride == 0 || bitsSize > kMaxPictureBytes)
        return std::nullopt;
    layout.bitsSize = static_cast<size_t>(bitsSize);
    // The offset is tested first, so the subtraction cannot wrap. This is the check that lets
    // later code read each row without testing again.
    if (layout.bitsOffset > size || layout.bitsSize > size - layout.bitsOffset)
        return std::nullopt;
    return layout;
}

HGLOBAL makeDib(qlong width, qlong height, qulong bitsPerPixel, qulong colorCount, DibPixels pixels)
{
    // The limits are the same as in readDibLayout, so a block made here passes when its layout is
    // read back.
    const size_t stride = dibStride(width, bitsPerPixel);
    if (stride == 0 || height <= 0 || height > kMaxPictureSide || colorCount > 256)
        return nullptr;
    const int64_t bitsSize = static_cast<int64_t>(stride) * height;
    if (bitsSize > kMaxPictureBytes)
        return nullptr;
    // Behind the pixels the block has one extra byte per row. The image size in the header does
    // not count them, so code must not take the end of the block for the end of the pixels.
    const size_t total = kDibInfoHeaderSize + static_cast<size_t>(colorCount) * 4 + static_cast<size_t>(bitsSize)
        + static_cast<size_t>(height);
    // A large map is a mapping of its own: what a decoder advises for its
    // pages goes with it when it is freed, instead of staying on the heap.
    const UINT flags = GMEM_MOVEABLE | (pixels == DibPixels::Zeroed ? GMEM_ZEROINIT : 0);
    HGLOBAL block = total >= kOwnMappingFrom ? vxGlobalAllocMapping(flags, total) : GlobalAlloc(flags, total);
    if (!block)
        return nullptr;
    BlockLock lock(block);
    if (!lock.data()) {
        GlobalFree(block);
        return nullptr;
    }
    qbyte* dib = lock.data();
    writeInfoHeader(dib, width, height, bitsPerPixel, colorCount, static_cast<size_t>(bitsSize));
    // In this mode the block was not cleared. The table, the row padding and the extra bytes are
    // zeroed here, but the pixels are undefined until the caller has written every row.
    if (pixels == DibPixels::LeftForWriter) {
        const size_t tableBytes = static_cast<size_t>(colorCount) * 4;
        qbyte* rows = dib + kDibInfoHeaderSize + tableBytes;
        std::memset(dib + kDibInfoHeaderSize, 0, tableBytes);
        // Bytes of a row that hold pixels: 9 of 12 for 3 pixels of 24 bits, so 3 are cleared.
        // dibRowRepeats compares whole strides, and stray padding would make equal rows look
        // different.
        const size_t used = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
        if (used < stride) {
            for (qlong y = 0; y < height; ++y)
                std::memset(rows + static_cast<size_t>(y) * stride + used, 0, stride - used);
        }
        std::memset(rows + static_cast<size_t>(bitsSize), 0, static_cast<size_t>(height));
    }
    return block;
}

bool dibRowRepeats(const DibLayout& layout, const qbyte* dib, qlong y)
{
    // The first row has no predecessor. Padding is compared too, so a difference there merely
    // costs the shortcut and never gives a wrong match.
    return y > 0 && std::memcmp(dib + layout.rowOffset(y), dib + layout.rowOffset(y - 1), layout.stride) == 0;
}

// Prepares the lookups once so that each row is cheap: a colour table for up to 8 bits, otherwise
// shift, width and scaling per channel. The DIB's bytes are not copied and must outlive the
// reader.
DibRowReader::DibRowReader(const DibLayout& layout, const qbyte* dib)
    : m_layout(layout)
    , m_dib(dib)
{
    if (layout.bitsPerPixel <= 8) {
        // Indexes past the table read as black.
        for (Bgra& entry : m_table)
            entry = Bgra { 0, 0, 0, 255 };
        const qulong entries = layout.colorCount < 256 ? layout.colorCount : 256;
        for (qulong i = 0; i < entries; ++i) {
            const qbyte* color = dib + layout.colorOffset + static_cast<size_t>(i) * 4;
            m_table[i] = Bgra { color[0], color[1], color[2], 255 };
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        Channel& channel = m_channels[c];
        channel.mask = layout.masks[c];
        // A channel without a mask keeps its defaults and reads as 0; the loop below would not
        // find a bit to stop at.
        if (channel.mask == 0)
            continue;
        while (!((channel.mask >> channel.shift) & 1u))
            ++channel.shift;
        while (channel.shift + channel.width < 32 && ((channel.mask >> (channel.shift + channel.width)) & 1u))
            ++channel.width;
        // Narrow channels get every result worked out in advance, 32 values for 5 bits. From 8
        // bits on a shift is enough.
        if (channel.width < 8) {
            const qulong values = 1u << channel.width;
            for (qulong v = 0; v < values; ++v)
                channel.scaled[v] = maskedComponent(v << channel.shift, channel.mask);
        }
    }
}

qbyte DibRowReader::Channel::read(qulong value) const
{
    if (mask == 0)
        return 0;
    // Mask 0x7C00 and pixel 0x5800 give component 22, which the table maps to 181.
    const qulong component = (value & mask) >> shift;
    if (width >= 8)
        return static_cast<qbyte>(component >> (width - 8));
    // A mask with a gap has bits above its first run: read as a whole.
    return component < (1u << width) ? scaled[component] : maskedComponent(value, mask);
}

void DibRowReader::colours(qlong y, Bgra* out) const
{
    const qbyte* row = m_dib + m_layout.rowOffset(y);
    const qlong width = m_layout.width;
    switch (m_layout.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
        // A scratch buffer kept between calls to avoid an allocation per row. This const method
        // writes to it, so threads must not share a reader.
        m_indexes.resize(static_cast<size_t>(width));
        indexes(y, m_indexes.data());
        for (qlong x = 0; x < width; ++x)
            out[x] = m_table[m_indexes[static_cast<size_t>(x)]];
        break;
    case 16:
        for (qlong x = 0; x < width; ++x) {
            const qulong value = readU16LE(row + static_cast<size_t>(x) * 2);
            // Bgra is filled blue first while the channels are stored red first, hence the order
            // 2, 1, 0.
            out[x] = Bgra { m_channels[2].read(value), m_channels[1].read(value), m_channels[0].read(value), 255 };
        }
        break;
    case 24:
        for (qlong x = 0; x < width; ++x, row += 3)
            out[x] = Bgra { row[0], row[1], row[2], 255 };
        break;
    default:
        // The masks cover the three colours only; alpha comes from the fourth byte as it is
        // stored.
        if (m_layout.compression == kDibCompressionBitfields) {
            for (qlong x = 0; x < width; ++x, row += 4) {
                const qulong value = readU32LE(row);
                out[x]
                    = Bgra { m_channels[2].read(value), m_channels[1].read(value), m_channels[0].read(value), row[3] };
            }
        } else {
            for (qlong x = 0; x < width; ++x, row += 4)
                out[x] = Bgra { row[0], row[1], row[2], row[3] };
        }
        break;
    }
}

void DibRowReader::indexes(qlong y, qbyte* out) const
{
    const qbyte* row = m_dib + m_layout.rowOffset(y);
    const qlong width = m_layout.width;
    switch (m_layout.bitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        for (qlong x = 0; x < width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1u;
        break;
    case 4: {
        // Two pixels a byte, the high half first.
        const qlong pairs = width / 2;
        qbyte* pixel = out;
        for (qlong i = 0; i < pairs; ++i) {
            *pixel++ = row[i] >> 4;
            *pixel++ = row[i] & 0x0Fu;
        }
        // With a width of 5 the pairs cover bytes 0 and 1, and the last pixel is the high half of
        // byte 2.
        if (width & 1)
            out[width - 1] = row[pairs] >> 4;
        break;
    }
    case 8:
        std::memcpy(out, row, static_cast<size_t>(width));
        break;
    default:
        // Deeper pixels have no index, so the row is filled with zeros rather than left undefined.
        std::memset(out, 0, static_cast<size_t>(width));
        break;
    }
}

HGLOBAL convertDibToDirect(const DibLayout& layout, const qbyte* dib, qulong bitsPerPixel)
{
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    OwnedBlock block(makeDib(layout.width, layout.height, bitsPerPixel, 0));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    // Source and target each use their own layout, so a source stored from the top comes out
    // bottom-up without special handling.
    const auto target = readDibLayout(lock.data(), lock.size());
    if (!target)
        return nullptr;
    const bool keepAlpha = layout.bitsPerPixel == 32;
    const DibRowReader reader(layout, dib);
    std::vector<Bgra> pixels(static_cast<size_t>(layout.width));
    for (qlong y = 0; y < layout.height; ++y) {
        qbyte* out = lock.data() + target->rowOffset(y);
        // The row above is already converted, so its result can be copied whole. This needs the
        // rows to be handled in order from the top.
        if (dibRowRepeats(layout, dib, y)) {
            std::memcpy(out, lock.data() + target->rowOffset(y - 1), target->stride);
            continue;
        }
        reader.colours(y, pixels.data());
        if (bitsPerPixel == 32) {
            for (const Bgra& pixel : pixels) {
                out[0] = pixel.blue;
                out[1] = pixel.green;
                out[2] = pixel.red;
                out[3] = keepAlpha ? pixel.alpha : 255;
                out += 4;
            }
        } else {
            for (const Bgra& pixel : pixels) {
                out[0] = pixel.blue;
                out[1] = pixel.green;
                out[2] = pixel.red;
                out += 3;
            }
        }
    }
    return block.release();
}

HGLOBAL widenDibTo8(const DibLayout& layout, const qbyte* dib)
{
    if (layout.bitsPerPixel != 1 && layout.bitsPerPixel != 4)
        return nullptr;
    // The table keeps its size: a 4-bit DIB with 16 colours becomes an 8-bit one with 16 entries.
    // Indexes keep their value, so no colour is matched or changed.
    OwnedBlock block(makeDib(layout.width, layout.height, 8, layout.colorCount));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    const auto target = readDibLayout(lock.data(), lock.size());
    if (!target)
        return nullptr;
    std::memcpy(
        lock.data() + target->colorOffset, dib + layout.colorOffset, static_cast<size_t>(layout.colorCount) * 4);
    const DibRowReader reader(layout, dib);
    for (qlong y = 0; y < layout.height; ++y) {
        qbyte* out = lock.data() + target->rowOffset(y);
        if (dibRowRepeats(layout, dib, y))
            std::memcpy(out, lock.data() + target->rowOffset(y - 1), target->stride);
        else
            reader.indexes(y, out);
    }
    return block.release();
}

HGLOBAL mapDibToApplicationPalette(const DibLayout& layout, const qbyte* dib)
{
    // Accepts any depth the reader knows. The target carries the application palette as its table,
    // so the indexes written below refer to that and not to the source's colours.
    OwnedBlock block(makeDib(layout.width, layout.height, 8, kApplicationPaletteSize));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    const auto target = readDibLayout(lock.data(), lock.size());
    if (!target)
        return nullptr;
    std::memcpy(lock.data() + target->colorOffset, applicationPalette(), size_t { kApplicationPaletteSize } * 4);
    PaletteMapper mapper;
    const DibRowReader reader(layout, dib);
    std::vector<Bgra> pixels(static_cast<size_t>(layout.width));
    for (qlong y = 0; y < layout.height; ++y) {
        qbyte* out = lock.data() + target->rowOffset(y);
        // Besides decoding, a repeated row saves a palette lookup for each pixel.
        if (dibRowRepeats(layout, dib, y)) {
            std::memcpy(out, lock.data() + target->rowOffset(y - 1), target->stride);
            continue;
        }
        // Palette sources go through their colours as well, since their indexes mean nothing in
        // the new table. Alpha is dropped here: the mapper gets red, green and blue only.
        reader.colours(y, pixels.data());
        for (const Bgra& pixel : pixels)
            *out++ = mapper.indexOf(pixel.red, pixel.green, pixel.blue);
    }
    return block.release();
}

} // namespace pictures
