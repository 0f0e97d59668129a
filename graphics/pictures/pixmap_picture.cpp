/*
 * Converts between packed DIBs and type 5 picture blobs. For storing, storableDib brings the
 * source to 1 or 8 bits, the rows are gathered bottom row first and PackBits-coded, and the
 * header, colour table and pixels are written one behind the other. For reading, the lengths the
 * header claims are checked against the blob before the rows are decoded and copied into a new
 * DIB. Stored row order equals the memory order of a bottom-up DIB, so reading needs no flip.
 */
#include "pixmap_picture.h"

#include "common/byte_order.h"
#include "dib.h"
#include "handles/handle.h"
#include "packbits.h"
#include "picture_blob.h"
#include "picture_limits.h"
#include "tulbgui/pictures.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pictures {

namespace {

// Bytes 6 and 7 of the head hold the index of the last entry; the writer leaves the other bytes
// zero.
constexpr size_t kColorTableHeadSize = 8;
// An entry is four big-endian 16-bit values: one left zero, then red, green and blue.
constexpr size_t kColorEntrySize = 8;
// Row sizes keep bit 14 of the stored field clear.
constexpr qlong kMaxRowBytes = 0x3FFF;

// Brings a DIB to a depth the pixel map stores (1 or 8 bits); the result
// is the DIB itself or a converted copy held by converted.
std::optional<DibLayout> storableDib(
    const qbyte*& dib, size_t& size, OwnedBlock& converted, std::optional<BlockLock>& convertedLock)
{
    auto layout = readDibLayout(dib, size);
    if (!layout)
        return std::nullopt;
    HGLOBAL copy = nullptr;
    if (layout->bitsPerPixel == 4)
        copy = widenDibTo8(*layout, dib);
    else if (layout->bitsPerPixel == 24 && layout->compression == kDibCompressionRgb && layout->headerColorCount == 0)
        copy = mapDibToApplicationPalette(*layout, dib);
    else
        return layout;
    if (!copy)
        return std::nullopt;
    // The copy gets its owner before it is locked. From here dib and size describe the copy, so
    // the caller must keep both converted and convertedLock alive while it uses dib.
    converted.reset(copy);
    convertedLock.emplace(copy);
    dib = convertedLock->data();
    size = convertedLock->size();
    return readDibLayout(dib, size);
}

} // namespace

bool dibToPixmapPicture(const qbyte* dib, size_t size, handle& out)
{
    // Locals are destroyed in reverse order, so declaring the block first lets the lock go before
    // the memory it refers to.
    OwnedBlock converted;
    std::optional<BlockLock> convertedLock;
    const auto layout = storableDib(dib, size, converted, convertedLock);
    if (!layout)
        return false;
    const qulong bits = layout->bitsPerPixel;
    // A header count of zero means a full table: 2 colours at 1 bit, 256 at 8 bits. Depths above
    // 16 give 0 here and are refused below.
    const qulong colors = layout->headerColorCount ? layout->headerColorCount : (bits <= 16 ? 1u << bits : 0u);
    if (colors == 0 || colors > 256 || (bits != 1 && bits != 8))
        return false;

    // An 8-bit row 9 pixels wide takes 9 bytes, made even as 10; a 1-bit row 10 pixels wide takes
    // 17 / 8 = 2 bytes.
    qlong rowBytes = bits == 8 ? layout->width : (layout->width + 7) / 8;
    rowBytes += rowBytes & 1;
    if (rowBytes > kMaxRowBytes || layout->width > kMaxPictureSide || layout->height > kMaxPictureSide)
        return false;

    // A table of 2, 16 or 256 entries is stored as it is; any other count is
    // filled up to the depth's full table, so that every pixel keeps its
    // colour.
    const qulong tableEntries = (colors == 2 || colors == 16 || colors == 256) ? colors : (1u << bits);
    // An 8-bit DIB with 100 colours gets 256 entries, so its table takes 8 + 256 * 8 = 2056 bytes.
    const size_t tableSize = kColorTableHeadSize + tableEntries * kColorEntrySize;

    const size_t rowsSize = static_cast<size_t>(rowBytes) * static_cast<size_t>(layout->height);
    std::vector<qbyte> rows;
    try {
        rows.resize(rowsSize);
    } catch (...) {
        // Out of memory (or a size too large to hold): the picture is not read, and the caller sees false.
        return false;
    }
    // Stored rows run from the bottom of the picture up, as a bottom-up DIB
    // lies in memory.
    for (qlong i = 0; i < layout->height; ++i) {
        // rowOffset counts from the top of the picture, so i = 0 asks for the last row. DIB rows
        // are padded to four bytes, so the two-byte padding copied here still lies inside the
        // source row.
        const qbyte* source = dib + layout->rowOffset(layout->height - 1 - i);
        std::memcpy(rows.data() + static_cast<size_t>(i) * static_cast<size_t>(rowBytes), source,
            static_cast<size_t>(rowBytes));
    }

    ScopedHandle coded;
    // If coding fails or makes the data larger, the plain rows are stored instead and the header's
    // packed field says so.
    const bool packed = packBitsEncode(rows.data(), static_cast<qlong>(rowsSize), coded.get())
        && static_cast<size_t>(coded->len()) <= rowsSize;
    const qbyte* pixels = packed ? coded->data() : rows.data();
    const size_t pixelsSize = packed ? static_cast<size_t>(coded->len()) : rowsSize;

    const size_t total = kPixmapDataOffset + tableSize + pixelsSize;
    // out is first touched here, so a refusal before this point leaves it as it was.
    if (total > static_cast<size_t>(kMaxBlobBytes) || !out.setSize(static_cast<qlong>(total)))
        return false;
    {
        qbyte* blob = out.data();
        PixmapHeader header;
        header.headerSize = static_cast<qshort>(kPixmapHeaderSize);
        header.version = kPixmapVersionByte;
        header.flags = kPixmapFlagsByte;
        header.rowBytes = static_cast<qushort>(rowBytes);
        header.bottom = static_cast<qshort>(layout->height);
        header.right = static_cast<qshort>(layout->width);
        header.bitsPerPixel = static_cast<qshort>(bits);
        header.planes = 1;
        header.bitsPerPixel2 = static_cast<qshort>(bits);
        header.colorTableSize = static_cast<qshort>(tableSize);
        header.pixelDataLength = static_cast<qulong>(pixelsSize);
        header.packed = packed ? 1 : 0;
        writePixmapHead(blob, kPictTypePixmap, header);

        qbyte* table = blob + kPixmapDataOffset;
        // Entries beyond the source's own colours keep these zeros and so read back as black.
        std::memset(table, 0, tableSize);
        writeU16BE(static_cast<qushort>(tableEntries - 1), table + 6);
        for (qulong i = 0; i < tableEntries && i < layout->colorCount; ++i) {
            const qbyte* color = dib + layout->colorOffset + static_cast<size_t>(i) * 4;
            qbyte* entry = table + kColorTableHeadSize + i * kColorEntrySize;
            // Multiplying by 257 repeats the byte in both halves, 0x80 becoming 0x8080. The reader
            // takes the high byte and gets the same component back.
            writeU16BE(static_cast<qushort>(color[2] * 257), entry + 2);
            writeU16BE(static_cast<qushort>(color[1] * 257), entry + 4);
            writeU16BE(static_cast<qushort>(color[0] * 257), entry + 6);
        }
        std::memcpy(table + tableSize, pixels, pixelsSize);
        out.setLen(static_cast<qlong>(total));
    }
    return true;
}

HGLOBAL pixmapPictureToDib(const qbyte* blob, size_t length)
{
    const auto header = readPixmapHeader(blob, length);
    if (!header || header->version != kPixmapVersionByte || (header->rowBytes & 0x4000) || header->planes != 1
        || header->bitsPerPixel != header->bitsPerPixel2 || header->reserved14 != 0 || header->colorTableSize < 0)
        return nullptr;
    const qlong storedBits = header->bitsPerPixel;
    if (storedBits != 1 && storedBits != 2 && storedBits != 4 && storedBits != 8)
        return nullptr;
    const qlong width = static_cast<qlong>(header->right) - header->left;
    const qlong height = static_cast<qlong>(header->bottom) - header->top;
    // Bit 14 was refused above, so the mask only removes bit 15 from the row size.
    const qlong rowBytes = header->rowBytes & kMaxRowBytes;
    if (width <= 0 || height <= 0 || rowBytes <= 0 || (storedBits == 8 && rowBytes < width))
        return nullptr;

    const size_t tableSize = static_cast<size_t>(header->colorTableSize);
    // Lengths are compared by subtraction, so a huge claimed size cannot wrap a sum. It needs
    // length to be at least kPixmapDataOffset once the header has been read.
    if (tableSize > length - kPixmapDataOffset)
        return nullptr;
    const size_t pixelsOffset = kPixmapDataOffset + tableSize;
    const size_t pixelsSize = header->pixelDataLength;
    // The check above keeps pixelsOffset within length, so this difference cannot go below zero.
    if (pixelsSize > length - pixelsOffset)
        return nullptr;
    const int64_t expected = static_cast<int64_t>(rowBytes) * height;
    // The cap comes before decoding, which would otherwise have to produce as many bytes as the
    // header asks for.
    if (expected > kMaxPictureBytes)
        return nullptr;

    // The rows, decoded when they are PackBits-coded.
    ScopedHandle decoded;
    const qbyte* rows = blob + pixelsOffset;
    // Only the value 1 means coded rows; with other values the bytes are taken as plain rows.
    // Coded data must yield exactly the expected size, while plain data may be longer and its tail
    // is ignored.
    if (header->packed == 1) {
        if (!packBitsDecode(rows, static_cast<qlong>(pixelsSize), static_cast<qlong>(expected), decoded.get())
            || decoded->len() != expected)
            return nullptr;
        rows = decoded->data();
    } else if (static_cast<int64_t>(pixelsSize) < expected) {
        return nullptr;
    }

    // The colour table: the stored entries (high byte of each component),
    // or white and black when there is none or it claims more than 256.
    const qlong dibBits = storedBits == 2 ? 4 : storedBits;
    qulong entries = 0;
    const qbyte* table = blob + kPixmapDataOffset;
    if (tableSize >= kColorTableHeadSize) {
        // The stored value is the last index, so 255 means 256 entries.
        entries = static_cast<qulong>(readU16BE(table + 6)) + 1;
        if (entries > 256)
            entries = 0;
        // The count is cut to the entries the table has room for, then to what the DIB depth can
        // index. A table of 8 to 15 bytes holds none and falls back to white and black.
        entries = std::min<qulong>(entries, static_cast<qulong>((tableSize - kColorTableHeadSize) / kColorEntrySize));
        entries = std::min<qulong>(entries, 1u << dibBits);
    }
    const bool defaultTable = entries == 0;
    if (defaultTable)
        entries = 2;

    OwnedBlock block(makeDib(width, height, static_cast<qulong>(dibBits), entries));
    if (!block)
        return nullptr;
    {
        BlockLock lock(block.get());
        const auto layout = readDibLayout(lock.data(), lock.size());
        qbyte* dib = lock.data();
        if (!layout)
            return nullptr;
        qbyte* colors = dib + layout->colorOffset;
        if (defaultTable) {
            // Only entry 0 is written; entry 1 is left as makeDib made it.
            const qbyte white[4] = { 0xFF, 0xFF, 0xFF, 0 };
            std::memcpy(colors, white, 4);
        } else {
            for (qulong i = 0; i < entries; ++i) {
                const qbyte* entry = table + kColorTableHeadSize + i * kColorEntrySize;
                // A DIB colour is stored blue, green, red, the reverse of the blob's order.
                colors[i * 4 + 0] = entry[6];
                colors[i * 4 + 1] = entry[4];
                colors[i * 4 + 2] = entry[2];
            }
        }
        // Stored row i is memory row i of the bottom-up DIB.
        const size_t outRow
            = std::min<size_t>(layout->stride, static_cast<size_t>(storedBits == 2 ? rowBytes * 2 : rowBytes));
        // outRow is the shorter of the two row sizes, because their padding differs: a 1-bit row
        // 10 pixels wide has 2 stored bytes but a DIB stride of 4.
        for (qlong i = 0; i < height; ++i) {
            const qbyte* in = rows + static_cast<size_t>(i) * static_cast<size_t>(rowBytes);
            qbyte* target = dib + layout->bitsOffset + static_cast<size_t>(i) * layout->stride;
            if (storedBits != 2) {
                std::memcpy(target, in, outRow);
                continue;
            }
            // Four 2-bit pixels become two bytes of two 4-bit pixels.
            for (size_t j = 0; j < outRow; ++j) {
                // Even j takes the high half of the source byte, odd j the low half. 0x1B holds
                // the pixels 0, 1, 2, 3 and becomes 0x01, 0x23.
                const qbyte source = in[j / 2];
                const int shift = (j & 1) ? 0 : 4;
                const qbyte pair = static_cast<qbyte>((source >> shift) & 0x0F);
                target[j] = static_cast<qbyte>((((pair >> 2) & 3) << 4) | (pair & 3));
            }
        }
    }
    // The lock's scope has ended by now, so the caller receives the block unlocked and has to free
    // it.
    return block.release();
}

} // namespace pictures
