#pragma once

// Type 5 shared pictures, the colour pixel map: a big-endian pixmap header,
// a colour table of 16-bit components and the rows, bottom row first, two
// bytes padded, PackBits-coded when that saves space.

#include "common/qtypes.h"
#include "vx/win_types.h"

#include <cstddef>

class handle;

namespace pictures {

// Writes a packed DIB as a type 5 blob into out, sized exactly. 1- and
// 8-bit DIBs are stored as they are, 4-bit ones widened to 8 bits with
// their own colours, uncompressed 24-bit ones without a colour count mapped
// to the application palette; anything else is refused.
bool dibToPixmapPicture(const qbyte* dib, size_t size, handle& out);

// Decodes a type 5 blob into a new packed DIB (1, 4 or 8 bits). Null for a
// header that fails its checks or data shorter than the header claims.
HGLOBAL pixmapPictureToDib(const qbyte* blob, size_t length);

} // namespace pictures
