#pragma once

// Bitmap files loaded into a picture field: the bytes are checked against
// their headers before anything of them is used.

#include <cstddef>
#include <vector>

#include "common/qtypes.h"

namespace fields {

// Files larger than this are not read: pictures of a form field stay far
// below it, and the cap keeps a hostile file from exhausting memory.
constexpr size_t kMaxBitmapFile = size_t { 64 } * 1024 * 1024;

// The packed device-independent bitmap after the 14-byte file header, or
// nothing when the headers do not describe the bytes: the signature, the
// declared size, the 40-byte info header, width x height x depth, one
// plane, no compression, the colour table and the offset of the bits.
std::vector<qbyte> packedBitmapOfFile(const std::vector<qbyte>& file);

} // namespace fields
