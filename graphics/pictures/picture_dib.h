#pragma once

// Conversions between shared pictures and packed device-independent
// bitmaps, the form in which pictures are converted, drawn and kept as
// pixel maps.

#include "common/guarded.h"
#include "common/qtypes.h"
#include "dib.h"
#include "vx/win_types.h"

#include <cstddef>

class handle;

namespace pictures {

// A new DIB (also a valid pixel map) from a picture of type 0, 2, 4, 5 or
// 10; null for other types (metafiles are drawn, not decoded) and for data
// that fails its checks.
HGLOBAL pictureToDib(const qbyte* blob, size_t length);

// Type 10 from a DIB: 32 bits with alpha when the DIB has 32 uncompressed
// bits per pixel and forceDepth is not 24, else 24 bits. out is sized to
// the blob (growing in 4096-byte steps while the PNG stream is written).
bool dibToPngPicture(const qbyte* dib, size_t size, handle& out, qulong forceDepth = 0);

// A new 24- or 32-bit DIB from a type 10 picture.
HGLOBAL pngPictureToDib(const qbyte* blob, size_t length);

// Exceptions never leave an exported entry: anything thrown inside gives
// the entry's neutral result.
using vxguard::guarded;

} // namespace pictures
