#pragma once

// Shared pictures that hold plain bit maps: type 0, a monochrome bit map
// behind a 22-byte big-endian header, and type 2, a bitmap description of
// the system (native order) followed by its device-dependent rows. Both are
// read only.

#include "tulbgui/gdi_types.h"
#include "vx/win_types.h"

#include <cstddef>
#include <optional>

namespace pictures {

// Type 0: rows of bytesPerRow x 8 pixels, bottom - top + 1 of them, from
// the top, a set bit black; bounds (left, top, right - 1, bottom - 1).
struct MonochromeLayout {
    qlong bytesPerRow = 0;
    qlong rows = 0;
    qrect bounds { 0, 0, 0, 0 };
    size_t rowsOffset = 0;
};
std::optional<MonochromeLayout> readMonochromeLayout(const qbyte* blob, size_t length);
// A new 1-bit DIB (index 0 white, 1 black).
HGLOBAL monochromePictureToDib(const qbyte* blob, size_t length);

// Type 2: type, width, height, bytes per row, planes, bits per pixel and a
// 4-byte pointer field, which is skipped: it is an address in the process
// that wrote the blob and means nothing here.
struct BitmapDescription {
    qlong width = 0;
    qlong height = 0;
    qlong bytesPerRow = 0;
    qulong bitsPerPixel = 0; // of one plane
    qulong planes = 1; // more than one: planes of 1 bit each, 2 to 8
    size_t bitsOffset = 0;
};
std::optional<BitmapDescription> readBitmapDescription(const qbyte* blob, size_t length);
// A new DIB of the same depth: monochrome rows black (0) and white (1),
// 4-bit rows in the 16 standard colours, 8-bit rows in the application
// palette, deeper rows as they are. Several 1-bit planes are stored one
// after the other, each height x bytes per row from the top; plane n gives
// bit n of a pixel's colour index, read as 4 bits (up to 4 planes, in the
// standard colours) or 8 bits (in the application palette).
HGLOBAL bitmapPictureToDib(const qbyte* blob, size_t length);

} // namespace pictures
