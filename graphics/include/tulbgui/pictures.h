#pragma once

// Shared pictures: the one byte blob in which the system keeps, sends and
// stores a picture. Byte 1 is the picture type, bytes 0 and 2 to 15 are
// zero, the type's data starts at offset 16:
//   0  monochrome bit map (read only)
//   2  a bitmap description and its bits (drawn only)
//   3  metafile picture, 8 enhanced metafile picture
//   4  packed device-independent bitmap
//   5  colour pixel map (big-endian header, colour table, rows, PackBits)
//  10  PNG picture: 40-byte pixmap header, PNG stream from offset 56
// A blob shorter than 16 bytes is no picture. Blobs come from the server:
// every reader checks each size against the data.

#include "tulbgui/gdi_types.h"
#include "tulbgui/pixmap.h"
#include "vx/export.h"

class handle;
struct qHandleInfo;

constexpr qbyte kPictTypeMonochrome = 0;
constexpr qbyte kPictTypeBitmap = 2;
constexpr qbyte kPictTypeMetafile = 3;
constexpr qbyte kPictTypeDib = 4;
constexpr qbyte kPictTypePixmap = 5;
constexpr qbyte kPictTypeEnhMetafile = 8;
constexpr qbyte kPictTypePng = 10;

// Offset of a picture type's data in the blob.
constexpr qlong kPictHeadSize = 16;

// The picture's bounds, inclusive; an empty rect (all 0) for a blob that is
// too short for its type, malformed, or of another type. Metafile extents
// are converted to pixels at 96 per inch and cut to the screen.
VX_EXPORT void GDIpictGetBounds(handle& picture, qrect* bounds);
// Draws the picture into the rect by the justification (0 left and top, 1
// right and bottom, 2 centred), stretched or at natural size.
VX_EXPORT void GDIdrawPicture(
    void* dc, qbyte* data, qlong length, qjst jst, qrect* rect, qbool naturalSize, qbool usePalette);
// Converts the picture in the handle to type 5 (toPng false) or type 10.
// On success the handle's block is replaced; on failure it is untouched.
VX_EXPORT qbool GDIconvToSharedPict(handle& picture, qbyte unused, qbool toPng);
// Builds a type 5 picture (mode 0) or a type 10 picture (mode 1: with
// alpha for a 32-bit bitmap; other modes 24 bits) from a system bitmap, or
// from a packed-DIB memory block (not freed) when it is not a bitmap.
VX_EXPORT qbool GDIbitmapToColorShared(void* bitmapOrDib, handle& picture, qshort mode);
// The same from a pixel map. A null record is made here and handed back.
VX_EXPORT qbool GDIpixmapToColorShared(HPIXMAP map, qHandleInfo*& picture, qbool toPng);
// A new map from a picture of type 0 (1 bit), 5 (1, 4 or 8 bits) or 10
// (24 or 32 bits); null for other types and bad data.
VX_EXPORT HPIXMAP GDIHPIXMAPfromSharedPicture(qbyte* data, qlong length);
// True only for a type 10 picture whose PNG has an alpha channel.
VX_EXPORT qbool GDIisAlphaImage(qbyte* data, qlong length);
VX_EXPORT void GDIpictGetMaskSettings(qushort& color1, qushort& color2, qbyte& level);
// Always false: there is no system picture form here.
VX_EXPORT qbool GDIconvToSysPict(qbyte* data, qlong length, qlong& outLength);
