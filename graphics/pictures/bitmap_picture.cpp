/*
 * Turns two kinds of stored bit maps into DIBs held in global memory blocks. Each kind has a
 * reader that checks the header against the length given and returns a layout or nothing, and a
 * converter that calls this reader first. The converter then allocates with makeDib, reads the new
 * block's own layout back, sets the colour table and moves the rows. The copy helpers check no
 * bounds themselves and depend on the readers for that. A converter returns null on failure;
 * otherwise the caller owns the block.
 */
#include "bitmap_picture.h"

#include "application_palette.h"
#include "common/byte_order.h"
#include "dib.h"
#include "picture_blob.h"
#include "picture_limits.h"

#include <algorithm>
#include <cstring>

namespace pictures {

namespace {

constexpr size_t kMonochromeHeaderSize = 22;
constexpr size_t kMonochromeRowsOffset = kBlobHeadSize + kMonochromeHeaderSize;
constexpr size_t kDescriptionSize = 24;
constexpr size_t kDescriptionBitsOffset = kBlobHeadSize + kDescriptionSize;

// Three bytes in the order of a DIB table entry, so bitmapPictureToDib can copy each one straight
// in; the fourth byte stays zero as makeDib left it.
const qbyte kStandardColors[16][3] = {
    // blue, green, red
    { 0x00, 0x00, 0x00 },
    { 0x00, 0x00, 0x80 },
    { 0x00, 0x80, 0x00 },
    { 0x00, 0x80, 0x80 },
    { 0x80, 0x00, 0x00 },
    { 0x80, 0x00, 0x80 },
    { 0x80, 0x80, 0x00 },
    { 0xC0, 0xC0, 0xC0 },
    { 0x80, 0x80, 0x80 },
    { 0x00, 0x00, 0xFF },
    { 0x00, 0xFF, 0x00 },
    { 0x00, 0xFF, 0xFF },
    { 0xFF, 0x00, 0x00 },
    { 0xFF, 0x00, 0xFF },
    { 0xFF, 0xFF, 0x00 },
    { 0xFF, 0xFF, 0xFF },
};

// Copies rows stored from the top into a bottom-up DIB.
void copyRowsFromTop(const qbyte* rows, size_t rowSize, qbyte* dib, const DibLayout& layout)
{
    // The two row sizes may differ either way, and the smaller one keeps both sides in bounds. A
    // 1-bit row of 10 pixels may take 2 bytes in the source and 4 in the DIB: 2 are copied and the
    // padding is left alone.
    const size_t copied = std::min(rowSize, layout.stride);
    for (qlong y = 0; y < layout.height; ++y)
        std::memcpy(dib + layout.rowOffset(y), rows + static_cast<size_t>(y) * rowSize, copied);
}

// Gathers one bit per plane into each pixel's index of a 4- or 8-bit DIB.
void combinePlanes(const qbyte* planes, const BitmapDescription& source, qbyte* dib, const DibLayout& layout)
{
    const size_t rowSize = static_cast<size_t>(source.bytesPerRow);
    const size_t planeSize = rowSize * static_cast<size_t>(source.height);
    for (qlong y = 0; y < layout.height; ++y) {
        qbyte* out = dib + layout.rowOffset(y);
        // Worked example with 4 planes and x = 10: the bit is in byte 1 of the row at position 5.
        // If it is set in planes 0 and 2, index becomes 1 | 4 = 5, and as x is even, 0x50 goes
        // into out[5].
        for (qlong x = 0; x < layout.width; ++x) {
            qulong index = 0;
            for (qulong plane = 0; plane < source.planes; ++plane) {
                const qbyte cell = planes[plane * planeSize + static_cast<size_t>(y) * rowSize + (x >> 3)];
                index |= static_cast<qulong>((cell >> (7 - (x & 7))) & 1u) << plane;
            }
            // Two pixels share a byte at 4 bits, so the halves are ORed in; this needs rows that
            // start out as zero.
            if (layout.bitsPerPixel == 8)
                out[x] = static_cast<qbyte>(index);
            else
                out[x >> 1] |= static_cast<qbyte>((x & 1) ? index : index << 4);
        }
    }
}

} // namespace

std::optional<MonochromeLayout> readMonochromeLayout(const qbyte* blob, size_t length)
{
    if (!blob || length < kMonochromeRowsOffset)
        return std::nullopt;
    const qbyte* header = blob + kBlobHeadSize;
    // The fields are signed 16-bit numbers: without the cast a negative edge would read as a large
    // positive one.
    const qlong bytesPerRow = static_cast<qshort>(readU16BE(header + 4));
    const qlong top = static_cast<qshort>(readU16BE(header + 6));
    const qlong left = static_cast<qshort>(readU16BE(header + 10));
    const qlong bottom = static_cast<qshort>(readU16BE(header + 14));
    const qlong right = static_cast<qshort>(readU16BE(header + 18));
    if (readU16BE(header + 12) != 0 || readU16BE(header + 20) != 0)
        return std::nullopt;
    // Equal top and bottom pass and mean one row. The width in pixels is bytesPerRow x 8, so that
    // product is what must stay within the side limit.
    if (bytesPerRow <= 0 || bottom < top || static_cast<int64_t>(bytesPerRow) * 8 > kMaxPictureSide)
        return std::nullopt;
    MonochromeLayout layout;
    layout.bytesPerRow = bytesPerRow;
    // With top 0 and bottom 99 there are 100 rows, while bounds.bottom becomes 98.
    layout.rows = bottom - top + 1;
    layout.bounds = qrect { left, top, right - 1, bottom - 1 };
    layout.rowsOffset = kMonochromeRowsOffset;
    // Computed in 64 bits before comparing. The subtraction below cannot wrap, because shorter
    // blobs were refused at the start.
    const int64_t rowsSize = static_cast<int64_t>(bytesPerRow) * layout.rows;
    if (layout.rows > kMaxPictureSide || rowsSize > static_cast<int64_t>(length - kMonochromeRowsOffset))
        return std::nullopt;
    return layout;
}

HGLOBAL monochromePictureToDib(const qbyte* blob, size_t length)
{
    const auto source = readMonochromeLayout(blob, length);
    if (!source)
        return nullptr;
    // The block owns the memory until release(), so each early return after this point frees it.
    OwnedBlock block(makeDib(source->bytesPerRow * 8, source->rows, 1, 2));
    if (!block)
        return nullptr;
    // Declared after block and therefore destroyed first: on a failing path the memory is unlocked
    // before it is freed.
    BlockLock lock(block.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return nullptr;
    qbyte* colors = lock.data() + layout->colorOffset;
    // Only entry 0 needs writing, since entry 1 is already zero, which is black.
    colors[0] = colors[1] = colors[2] = 0xFF; // 0: white, 1: black
    copyRowsFromTop(blob + source->rowsOffset, static_cast<size_t>(source->bytesPerRow), lock.data(), *layout);
    return block.release();
}

std::optional<BitmapDescription> readBitmapDescription(const qbyte* blob, size_t length)
{
    if (!blob || length < kDescriptionBitsOffset)
        return std::nullopt;
    const qbyte* description = blob + kBlobHeadSize;
    BitmapDescription result;
    // Read as signed, so a value with the top bit set turns negative and fails the range check
    // below.
    const int64_t width = static_cast<qlong>(readU32LE(description + 4));
    const int64_t height = static_cast<qlong>(readU32LE(description + 8));
    const int64_t bytesPerRow = static_cast<qlong>(readU32LE(description + 12));
    const qushort planes = readU16LE(description + 16);
    result.bitsPerPixel = readU16LE(description + 18);
    // Bytes 20 to 23 held a pointer of the writer; they are not read.
    const qulong bits = result.bitsPerPixel;
    if (width <= 0 || width > kMaxPictureSide || height <= 0 || height > kMaxPictureSide)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    // Several planes hold one bit of the index each.
    if (planes == 0 || planes > 8 || (planes > 1 && bits != 1))
        return std::nullopt;
    // A row must hold at least its pixels rounded up to whole bytes: 10 pixels of 4 bits need (40
    // + 7) / 8 = 5. More is allowed as padding.
    if (bytesPerRow < (width * bits + 7) / 8 || bytesPerRow > kMaxPictureBytes)
        return std::nullopt;
    // All planes must lie within the blob; combinePlanes and copyRowsFromTop read this many bytes
    // without further checks.
    const int64_t bitsSize = bytesPerRow * height * planes;
    if (bitsSize > kMaxPictureBytes || bitsSize > static_cast<int64_t>(length - kDescriptionBitsOffset))
        return std::nullopt;
    result.width = static_cast<qlong>(width);
    result.height = static_cast<qlong>(height);
    result.bytesPerRow = static_cast<qlong>(bytesPerRow);
    result.planes = planes;
    result.bitsOffset = kDescriptionBitsOffset;
    return result;
}

HGLOBAL bitmapPictureToDib(const qbyte* blob, size_t length)
{
    const auto source = readBitmapDescription(blob, length);
    if (!source)
        return nullptr;
    // Planes are rounded up to a depth a DIB can have: 3 planes give 4 bits, 5 give 8. The index
    // bits without a plane stay zero.
    const qulong bits = source->planes > 1 ? (source->planes <= 4 ? 4u : 8u) : source->bitsPerPixel;
    const qulong colors = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    OwnedBlock block(makeDib(source->width, source->height, bits, colors));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return nullptr;
    // For depths above 8 there is no table and this address is already that of the pixels, so none
    // of the branches below may write for them.
    qbyte* table = lock.data() + layout->colorOffset;
    if (bits == 1) {
        table[4] = table[5] = table[6] = 0xFF; // 0: black, 1: white
    } else if (bits == 4) {
        for (int i = 0; i < 16; ++i)
            std::memcpy(table + static_cast<ptrdiff_t>(i) * 4, kStandardColors[i], 3);
    } else if (bits == 8) {
        // Copies whole 4-byte entries; the palette must not have more than the 256 entries
        // reserved above.
        std::memcpy(table, applicationPalette(), size_t { kApplicationPaletteSize } * 4);
    }
    if (source->planes > 1)
        combinePlanes(blob + source->bitsOffset, *source, lock.data(), *layout);
    else
        copyRowsFromTop(blob + source->bitsOffset, static_cast<size_t>(source->bytesPerRow), lock.data(), *layout);
    return block.release();
}

} // namespace pictures
