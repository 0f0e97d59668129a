#pragma once

// Drawing shared pictures into device contexts, and the rendering that
// converts a metafile picture into pixels.

#include "common/qtypes.h"
#include "vx/win_types.h"

#include <cstddef>

namespace pictures {

// A new 24-bit DIB of a metafile picture's bounds: white, with the
// metafile drawn into it stretched to the bounds. Null for data that fails
// its checks or when the drawing layer refuses.
HGLOBAL renderMetafileToDib(const qbyte* blob, size_t length);

} // namespace pictures
