/*
 * Turns stored pictures into new DIB blocks and DIBs into PNG pictures. pictureToDib picks a
 * decoder by the type byte, and type 4 is handled here by decoding, converting or copying rows,
 * depending on how its DIB is stored. In the other direction dibToPngPicture checks the size,
 * writes the 56-byte head and then has the PNG stream encoded behind it. A null or false result
 * means failure, and a non-null block belongs to the caller.
 */
#include "picture_dib.h"

#include "bitmap_picture.h"
#include "picture_blob.h"
#include "picture_limits.h"
#include "pixmap_picture.h"
#include "png_codec.h"
#include "run_length_dib.h"
#include "tulbgui/pictures.h"

#include <cstring>

namespace pictures {

namespace {

// A copy of the DIB of a type 4 picture in the layout of a pixel map
// (bottom-up, the table only for palette depths, spare row bytes). DIBs
// with colour masks (and 16-bit ones) are brought to 24 bits: only plain
// 32-bit DIBs carry alpha.
HGLOBAL dibPictureToDib(const qbyte* blob, size_t length)
{
    const qbyte* dib = blob + kBlobHeadSize;
    // Run-length data is tested for first because its rows have no fixed stride, which the row
    // copy below depends on.
    if (isRunLengthDib(dib, length - kBlobHeadSize))
        return decodeRunLengthDib(dib, length - kBlobHeadSize);
    const auto layout = readDibLayout(dib, length - kBlobHeadSize);
    if (!layout)
        return nullptr;
    if (layout->compression != kDibCompressionRgb || layout->bitsPerPixel == 16)
        return convertDibToDirect(*layout, dib, 24);
    // Deeper DIBs may carry a colour table too; counting it as 0 drops it, and the table copy
    // below then moves no bytes.
    const qulong colors = layout->bitsPerPixel <= 8 ? layout->colorCount : 0;
    OwnedBlock block(makeDib(layout->width, layout->height, layout->bitsPerPixel, colors));
    if (!block)
        return nullptr;
    // Declared after block, so on an early return the lock ends before the block's owner is
    // destroyed.
    BlockLock lock(block.get());
    const auto target = readDibLayout(lock.data(), lock.size());
    if (!target)
        return nullptr;
    std::memcpy(lock.data() + target->colorOffset, dib + layout->colorOffset, static_cast<size_t>(colors) * 4);
    // Each side finds row y through its own layout, so header size, table size and row order may
    // differ between source and copy.
    for (qlong y = 0; y < layout->height; ++y)
        std::memcpy(lock.data() + target->rowOffset(y), dib + layout->rowOffset(y), layout->stride);
    return block.release();
}

} // namespace

HGLOBAL pictureToDib(const qbyte* blob, size_t length)
{
    const auto type = pictureType(blob, length);
    if (!type)
        return nullptr;
    switch (*type) {
    case kPictTypeMonochrome:
        return monochromePictureToDib(blob, length);
    case kPictTypeBitmap:
        return bitmapPictureToDib(blob, length);
    case kPictTypeDib:
        return dibPictureToDib(blob, length);
    case kPictTypePixmap:
        return pixmapPictureToDib(blob, length);
    case kPictTypePng:
        return pngPictureToDib(blob, length);
    default:
        return nullptr;
    }
}

bool dibToPngPicture(const qbyte* dib, size_t size, handle& out, qulong forceDepth)
{
    // The side limit of 32767 is also the largest value a qshort holds, so the casts of height and
    // width into the header below lose nothing.
    const auto layout = readDibLayout(dib, size);
    if (!layout || layout->width > kMaxPictureSide || layout->height > kMaxPictureSide)
        return false;
    const bool keepAlpha = layout->bitsPerPixel == 32 && layout->compression == kDibCompressionRgb && forceDepth != 24;
    // The depth decides the byte count tested next. For 8000 by 5000 pixels, 32 bits need
    // 160,000,000 bytes and exceed the cap of 134,217,728, while 24 bits need 120,000,000 and
    // pass. A forceDepth of 32 does not raise a 24-bit DIB.
    const qulong depth = keepAlpha ? 32 : 24;
    // The stream must decode again under the cap on a picture's pixels.
    if (static_cast<int64_t>(dibStride(layout->width, depth)) * layout->height > kMaxPictureBytes)
        return false;

    // Room must exist before writePixmapHead, which writes 56 bytes unchecked.
    if (!out.setSize(static_cast<qlong>(kPixmapDataOffset) + kPngGrowStep))
        return false;
    PixmapHeader header;
    header.headerSize = static_cast<qshort>(kPixmapHeaderSize);
    header.version = kPixmapVersionByte;
    header.flags = kPixmapFlagsByte;
    header.bottom = static_cast<qshort>(layout->height);
    header.right = static_cast<qshort>(layout->width);
    writePixmapHead(out.data(), kPictTypePng, header);
    // Sets the length to the head alone before encodePng receives out. If encoding fails, out has
    // already been changed and its old content is gone.
    out.setLen(static_cast<qlong>(kPixmapDataOffset));
    return encodePng(*layout, dib, depth, out);
}

HGLOBAL pngPictureToDib(const qbyte* blob, size_t length)
{
    const auto type = pictureType(blob, length);
    // A blob of exactly 56 bytes is refused, since it holds a head but no stream.
    if (!type || *type != kPictTypePng || length <= kPixmapDataOffset)
        return nullptr;
    return decodePng(blob + kPixmapDataOffset, length - kPixmapDataOffset);
}

} // namespace pictures
