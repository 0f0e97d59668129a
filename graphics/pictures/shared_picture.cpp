/*
 * Reads the bounds of shared picture blobs and converts between those blobs, packed DIBs and
 * bitmaps. The conversions to a blob meet in dibToPicture: the source is turned into a packed DIB
 * unless it is one already, run-length rows are expanded, and the pixmap or PNG blob is written
 * into a scratch handle. The caller's handle is replaced after that blob is complete, so a failed
 * conversion leaves the old picture in place. The entry points that do real work run inside
 * guarded, which supplies their failure value.
 */
#include "tulbgui/pictures.h"

#include "bitmap_picture.h"
#include "bitmap_support.h"
#include "common/byte_order.h"
#include "metafile_picture.h"
#include "picture_blob.h"
#include "picture_dib.h"
#include "picture_drawing.h"
#include "picture_limits.h"
#include "pixmap_picture.h"
#include "png_codec.h"
#include "run_length_dib.h"
#include "vx/win_system.h"

using namespace pictures;

namespace pictures {

// Corners are inclusive: a 640 by 480 bitmap gives 0, 0, 639, 479. An unknown type or a header
// that cannot be read gives nothing.
std::optional<qrect> pictureBounds(const qbyte* data, size_t length)
{
    const auto type = pictureType(data, length);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case kPictTypeMonochrome: {
        const auto layout = readMonochromeLayout(data, length);
        if (!layout)
            return std::nullopt;
        return layout->bounds;
    }
    case kPictTypeBitmap: {
        const auto description = readBitmapDescription(data, length);
        if (!description)
            return std::nullopt;
        return qrect { 0, 0, description->width - 1, description->height - 1 };
    }
    case kPictTypeMetafile:
    case kPictTypeEnhMetafile: {
        const auto picture = readMetafilePicture(data, length);
        if (!picture)
            return std::nullopt;
        // The primary screen's pixel size goes into the calculation, so the bounds are worked out
        // anew on each call and not kept.
        const PictureSize size
            = metafilePixelSize(*picture, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return qrect { 0, 0, size.width - 1, size.height - 1 };
    }
    case kPictTypeDib: {
        // The 40 bytes of an info header must be present before the reads at offsets 0, 4 and 8
        // below.
        if (length < kBlobHeadSize + 40)
            return std::nullopt;
        const qbyte* header = data + kBlobHeadSize;
        // The cast to qlong brings back the sign, and the 64-bit variables let a height of
        // -2147483648 be negated without overflow.
        const int64_t width = static_cast<qlong>(readU32LE(header + 4));
        int64_t height = static_cast<qlong>(readU32LE(header + 8));
        // A negative height marks a top-down DIB; its magnitude is the number of rows.
        height = height < 0 ? -height : height;
        if (readU32LE(header) < 40 || width <= 0 || width > kMaxPictureSide || height == 0 || height > kMaxPictureSide)
            return std::nullopt;
        return qrect { 0, 0, static_cast<qlong>(width) - 1, static_cast<qlong>(height) - 1 };
    }
    case kPictTypePixmap:
    case kPictTypePng: {
        const auto header = readPixmapHeader(data, length);
        if (!header)
            return std::nullopt;
        // A PNG blob whose stored rectangle is all zero carries its size only in the PNG data, so
        // it is read from there.
        if (*type == kPictTypePng && header->top == 0 && header->left == 0 && header->bottom == 0
            && header->right == 0) {
            const auto size = readPngSize(data + kPixmapDataOffset, length - kPixmapDataOffset);
            if (!size)
                return std::nullopt;
            return qrect { 0, 0, size->width - 1, size->height - 1 };
        }
        // The stored right and bottom lie one past the picture, so a stored right of 100 becomes
        // 99 here.
        return qrect { header->left, header->top, static_cast<qlong>(header->right) - 1,
            static_cast<qlong>(header->bottom) - 1 };
    }
    default:
        return std::nullopt;
    }
}

} // namespace pictures

namespace {

// The picture in a handle: its used bytes.
const qbyte* handleBytes(handle& picture, size_t& length)
{
    // An empty handle gives length 0 while the pointer is returned as it is, so callers go by the
    // length.
    length = picture.data() && picture.len() > 0 ? static_cast<size_t>(picture.len()) : 0;
    return picture.data();
}

// Writes a DIB as a type 5 or type 10 blob. A run-length coded DIB is
// decoded first.
bool dibToPicture(const qbyte* dib, size_t size, handle& out, bool toPng, qulong forceDepth = 0)
{
    if (isRunLengthDib(dib, size)) {
        OwnedBlock plain(decodeRunLengthDib(dib, size));
        // Declared after the owner, the lock is destroyed first, so the block is released only
        // once nothing uses its bytes.
        BlockLock lock(plain.get());
        if (!lock.data())
            return false;
        // forceDepth reaches the PNG writer alone; the pixmap writer takes no depth.
        return toPng ? dibToPngPicture(lock.data(), lock.size(), out, forceDepth)
                     : dibToPixmapPicture(lock.data(), lock.size(), out);
    }
    return toPng ? dibToPngPicture(dib, size, out, forceDepth) : dibToPixmapPicture(dib, size, out);
}

// Borrows the block for the length of the call; whoever passed it still owns it.
bool blockToPicture(HGLOBAL dib, handle& out, bool toPng, qulong forceDepth = 0)
{
    BlockLock lock(dib);
    if (!lock.data())
        return false;
    return dibToPicture(lock.data(), lock.size(), out, toPng, forceDepth);
}

} // namespace

// The zero rectangle is stored first, so a failure or a throw leaves 0, 0, 0, 0 behind. A one by
// one picture gives the same value.
void GDIpictGetBounds(handle& picture, qrect* bounds)
{
    if (!bounds)
        return;
    *bounds = qrect { 0, 0, 0, 0 };
    guarded<bool>(false, [&] {
        size_t length = 0;
        const qbyte* data = handleBytes(picture, length);
        if (const auto rect = pictureBounds(data, length))
            *bounds = *rect;
        return true;
    });
}

// Returns false without touching the handle when the picture is already in the wanted form, so
// false does not always mean an error.
qbool GDIconvToSharedPict(handle& picture, qbyte, qbool toPng)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        size_t length = 0;
        const qbyte* data = handleBytes(picture, length);
        const auto type = pictureType(data, length);
        if (!type)
            return qfalse;
        ScopedHandle fresh;
        bool made = false;
        switch (*type) {
        case kPictTypePixmap:
        case kPictTypePng: {
            const bool isPng = *type == kPictTypePng;
            if (isPng == (toPng != 0))
                return qfalse;
            OwnedBlock dib(isPng ? pngPictureToDib(data, length) : pixmapPictureToDib(data, length));
            made = dib && blockToPicture(dib.get(), fresh.get(), toPng != 0);
            break;
        }
        case kPictTypeDib:
            made = dibToPicture(data + kBlobHeadSize, length - kBlobHeadSize, fresh.get(), toPng != 0);
            break;
        case kPictTypeMetafile:
        case kPictTypeEnhMetafile: {
            OwnedBlock dib(renderMetafileToDib(data, length));
            made = dib && blockToPicture(dib.get(), fresh.get(), toPng != 0);
            break;
        }
        default:
            // Monochrome and bitmap blobs have known bounds but end here, unconverted.
            return qfalse;
        }
        if (!made)
            return qfalse;
        replaceHandleBlock(picture, fresh.get());
        return qtrue;
    });
}

// The map is read and not freed. The raw picture pointer may be exchanged, so the caller must go
// on with the value left in it.
qbool GDIpixmapToColorShared(HPIXMAP map, qHandleInfo*& picture, qbool toPng)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        ScopedHandle fresh;
        if (!map || !blockToPicture(map, fresh.get(), toPng != 0))
            return qfalse;
        handle target;
        // The raw pointer is taken over after the conversion has succeeded, and detach hands it
        // back so that target's destructor has nothing to release.
        target.adopt(picture);
        replaceHandleBlock(target, fresh.get());
        picture = target.detach();
        return qtrue;
    });
}

// Takes monochrome, pixmap and PNG blobs; other types give null. The type is the second byte,
// hence the length check before it is read.
HPIXMAP GDIHPIXMAPfromSharedPicture(qbyte* data, qlong length)
{
    return guarded<HPIXMAP>(nullptr, [&]() -> HPIXMAP {
        if (!data || length < static_cast<qlong>(kBlobHeadSize))
            return nullptr;
        const size_t size = static_cast<size_t>(length);
        switch (data[1]) {
        case kPictTypeMonochrome:
        case kPictTypePixmap:
        case kPictTypePng:
            return pictureToDib(data, size);
        default:
            return nullptr;
        }
    });
}

qbool GDIisAlphaImage(qbyte* data, qlong length)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        // The length must exceed the data offset, which leaves at least one byte of PNG data and
        // keeps the subtraction below positive.
        if (!data || length <= static_cast<qlong>(kPixmapDataOffset) || data[1] != kPictTypePng)
            return qfalse;
        const auto size = readPngSize(data + kPixmapDataOffset, static_cast<size_t>(length) - kPixmapDataOffset);
        return size && size->alpha ? qtrue : qfalse;
    });
}

void GDIpictGetMaskSettings(qushort& color1, qushort& color2, qbyte& level)
{
    color1 = 0xFFFF;
    color2 = 0;
    level = 255;
}

qbool GDIconvToSysPict(qbyte*, qlong, qlong& outLength)
{
    outLength = 0;
    return qfalse;
}

qbool GDIbitmapToColorShared(void* bitmapOrDib, handle& picture, qshort mode)
{
    if (!bitmapOrDib)
        return qfalse;
    return guarded<qbool>(qfalse, [&]() -> qbool {
        ScopedHandle fresh;
        bool made = false;
        qlong width = 0;
        qlong height = 0;
        qulong bits = 0;
        if (bitmapSize(bitmapOrDib, width, height, bits)) {
            // Mode 0: 8 bits (palette bitmaps keep their depth); mode 1: 32
            // bits with alpha from a 32-bit bitmap, else 24; others 24.
            qulong depth = 24;
            // In mode 0 a 1-bit bitmap stays at 1, a 4-bit one is raised to 8 and a 16-bit one
            // becomes 24.
            if (mode == 0)
                depth = bits <= 8 ? (bits <= 1 ? 1 : 8) : 24;
            else if (mode == 1 && bits == 32)
                depth = 32;
            OwnedBlock dib(bitmapToDib(bitmapOrDib, depth));
            made = dib && blockToPicture(dib.get(), fresh.get(), mode != 0, depth);
        } else {
            // Not a bitmap: a packed-DIB block, converted as it is and kept.
            made = blockToPicture(static_cast<HGLOBAL>(bitmapOrDib), fresh.get(), mode != 0);
        }
        if (!made)
            return qfalse;
        replaceHandleBlock(picture, fresh.get());
        return qtrue;
    });
}
