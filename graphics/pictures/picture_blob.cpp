#include "picture_blob.h"

#include "byte_order.h"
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
    header.headerSize = readBE16s(p + 0);
    header.version = p[2];
    header.flags = p[3];
    header.rowBytes = readBE16(p + 4);
    header.top = readBE16s(p + 6);
    header.left = readBE16s(p + 8);
    header.bottom = readBE16s(p + 10);
    header.right = readBE16s(p + 12);
    header.reserved14 = readBE16s(p + 14);
    header.bitsPerPixel = readBE16s(p + 16);
    header.planes = readBE16s(p + 18);
    header.bitsPerPixel2 = readBE16s(p + 20);
    header.colorTableSize = readBE16s(p + 22);
    header.pixelDataLength = readBE32(p + 24);
    header.packed = readBE16s(p + 28);
    return header;
}

void writePixmapHead(qbyte* blob, qbyte type, const PixmapHeader& header)
{
    std::memset(blob, 0, kPixmapDataOffset);
    blob[1] = type;
    qbyte* p = blob + kBlobHeadSize;
    writeBE16(p + 0, static_cast<qushort>(header.headerSize));
    p[2] = header.version;
    p[3] = header.flags;
    writeBE16(p + 4, header.rowBytes);
    writeBE16(p + 6, static_cast<qushort>(header.top));
    writeBE16(p + 8, static_cast<qushort>(header.left));
    writeBE16(p + 10, static_cast<qushort>(header.bottom));
    writeBE16(p + 12, static_cast<qushort>(header.right));
    writeBE16(p + 14, static_cast<qushort>(header.reserved14));
    writeBE16(p + 16, static_cast<qushort>(header.bitsPerPixel));
    writeBE16(p + 18, static_cast<qushort>(header.planes));
    writeBE16(p + 20, static_cast<qushort>(header.bitsPerPixel2));
    writeBE16(p + 22, static_cast<qushort>(header.colorTableSize));
    writeBE32(p + 24, header.pixelDataLength);
    writeBE16(p + 28, static_cast<qushort>(header.packed));
}

void replaceHandleBlock(handle& target, handle& fresh)
{
    qHandleInfo* record = target.info();
    if (!record) {
        target.adopt(fresh.detach());
        return;
    }
    record->release();
    qHandleInfo* incoming = fresh.detach();
    if (!incoming) {
        record->clear();
        return;
    }
    *record = *incoming;
    incoming->clear();
    delete incoming;
}

} // namespace pictures
