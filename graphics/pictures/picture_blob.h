#pragma once

// The layout of the shared picture blob shared by the picture readers and
// writers: the 16-byte head (byte 1 the type) and the 40-byte big-endian
// pixmap header of types 5 and 10.

#include "handles/handle.h"
#include "tulbgui/gdi_types.h"

#include <cstddef>
#include <optional>

namespace pictures {

constexpr size_t kBlobHeadSize = 16;
constexpr size_t kPixmapHeaderSize = 40;
// Offset of the colour table (type 5) or the PNG stream (type 10).
constexpr size_t kPixmapDataOffset = kBlobHeadSize + kPixmapHeaderSize;

constexpr qbyte kPixmapVersionByte = 0xCC;
constexpr qbyte kPixmapFlagsByte = 0x10;

// The picture type of a blob, or none for a blob under 16 bytes.
std::optional<qbyte> pictureType(const qbyte* data, size_t length);

// The fields of the pixmap header, as stored.
struct PixmapHeader {
    qshort headerSize = 0;
    qbyte version = 0;
    qbyte flags = 0;
    qushort rowBytes = 0; // as stored, bits 14 and 15 included
    qshort top = 0;
    qshort left = 0;
    qshort bottom = 0;
    qshort right = 0;
    qshort reserved14 = 0;
    qshort bitsPerPixel = 0;
    qshort planes = 0;
    qshort bitsPerPixel2 = 0;
    qshort colorTableSize = 0;
    qulong pixelDataLength = 0;
    qshort packed = 0;
};

// Reads the header of a type 5 or 10 blob; none when the blob is shorter
// than the head and the header.
std::optional<PixmapHeader> readPixmapHeader(const qbyte* data, size_t length);

// Writes the head of the type and a pixmap header into the first 56 bytes.
void writePixmapHead(qbyte* blob, qbyte type, const PixmapHeader& header);

// The bounds of a picture, inclusive, or none when the blob is too short,
// malformed, or of a type without bounds.
std::optional<qrect> pictureBounds(const qbyte* data, size_t length);

// Puts the blob held by fresh into target: target's block is freed and its
// record takes fresh's block, so that whoever holds target's record sees
// the new picture. fresh is left empty.
void replaceHandleBlock(handle& target, handle& fresh);

// A handle whose block is freed when it goes out of scope, for work
// buffers (a plain handle frees nothing by itself).
class ScopedHandle {
public:
    ScopedHandle() = default;
    ~ScopedHandle() { m_handle.setSize(0); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    handle& get() { return m_handle; }
    handle* operator->() { return &m_handle; }

private:
    handle m_handle;
};

} // namespace pictures
