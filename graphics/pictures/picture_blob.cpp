/*
 * Converts between the big-endian bytes of a picture blob and native values, and swaps a finished
 * blob into a handle that others may already hold. The two readers check the length before
 * touching a byte and give an empty optional for null or short data, while writePixmapHead takes
 * no length and relies on its caller for 56 writable bytes. The reader and the writer use the same
 * field offsets, so a change to one has to be made in the other.
 */
#include "picture_blob.h"

#include "common/byte_order.h"
#include "handles/handle.h"

#include <cstring>

namespace pictures {

std::optional<qbyte> pictureType(const qbyte* data, size_t length)
{
    if (!data || length < kBlobHeadSize)
        return std::nullopt;
    return data[1];
}

std::optional<PixmapHeader> readPixmapHeader(const qbyte* data, size_t length)
{
    if (!data || length < kPixmapDataOffset)
        return std::nullopt;
    const qbyte* p = data + kBlobHeadSize;
    PixmapHeader header;
    // Offsets count from the end of the 16-byte head, so p + 24 is byte 40 of the blob. Values are
    // copied as stored, without any range check.
    header.headerSize = static_cast<qshort>(readU16BE(p + 0));
    header.version = p[2];
    header.flags = p[3];
    header.rowBytes = readU16BE(p + 4);
    header.top = static_cast<qshort>(readU16BE(p + 6));
    header.left = static_cast<qshort>(readU16BE(p + 8));
    header.bottom = static_cast<qshort>(readU16BE(p + 10));
    header.right = static_cast<qshort>(readU16BE(p + 12));
    header.reserved14 = static_cast<qshort>(readU16BE(p + 14));
    header.bitsPerPixel = static_cast<qshort>(readU16BE(p + 16));
    header.planes = static_cast<qshort>(readU16BE(p + 18));
    header.bitsPerPixel2 = static_cast<qshort>(readU16BE(p + 20));
    header.colorTableSize = static_cast<qshort>(readU16BE(p + 22));
    header.pixelDataLength = readU32BE(p + 24);
    header.packed = static_cast<qshort>(readU16BE(p + 28));
    return header;
}

void writePixmapHead(qbyte* blob, qbyte type, const PixmapHeader& header)
{
    // The fields end at header byte 29; clearing all 56 bytes first leaves header bytes 30 to 39
    // and the rest of the head zero.
    std::memset(blob, 0, kPixmapDataOffset);
    blob[1] = type;
    qbyte* p = blob + kBlobHeadSize;
    writeU16BE(static_cast<qushort>(header.headerSize), p + 0);
    p[2] = header.version;
    p[3] = header.flags;
    writeU16BE(header.rowBytes, p + 4);
    writeU16BE(static_cast<qushort>(header.top), p + 6);
    writeU16BE(static_cast<qushort>(header.left), p + 8);
    writeU16BE(static_cast<qushort>(header.bottom), p + 10);
    writeU16BE(static_cast<qushort>(header.right), p + 12);
    writeU16BE(static_cast<qushort>(header.reserved14), p + 14);
    writeU16BE(static_cast<qushort>(header.bitsPerPixel), p + 16);
    writeU16BE(static_cast<qushort>(header.planes), p + 18);
    writeU16BE(static_cast<qushort>(header.bitsPerPixel2), p + 20);
    writeU16BE(static_cast<qushort>(header.colorTableSize), p + 22);
    writeU32BE(header.pixelDataLength, p + 24);
    writeU16BE(static_cast<qushort>(header.packed), p + 28);
}

void replaceHandleBlock(handle& target, handle& fresh)
{
    qHandleInfo* record = target.info();
    if (!record) {
        target.adopt(fresh.detach());
        return;
    }
    // The old block has to go before the record is overwritten, as the record is what refers to
    // it.
    record->release();
    qHandleInfo* incoming = fresh.detach();
    if (!incoming) {
        record->clear();
        return;
    }
    *record = *incoming;
    // After the copy both records name the same block. Clearing incoming leaves target's record as
    // the one that refers to it before incoming is deleted.
    incoming->clear();
    delete incoming;
}

} // namespace pictures
