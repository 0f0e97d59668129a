#pragma once

// Caps on what a picture may claim. Sizes in picture headers come from the
// server; every size derived from one is computed in 64 bits, checked
// against the data and held under these caps before anything is allocated.

#include <cstdint>

namespace pictures {

// Largest width or height of any picture or pixel map.
constexpr int64_t kMaxPictureSide = 32767;
// Largest pixel data of one decoded picture (rows of a pixel map).
constexpr int64_t kMaxPictureBytes = int64_t { 128 } * 1024 * 1024;
// Largest picture rendered from a header's size alone. A metafile picture
// names its size in a few header bytes, however little it draws, and
// converting it to pixels renders a bitmap of that size; a larger size is
// scaled down to this many pixels, keeping its aspect ratio.
constexpr int64_t kMaxRenderedPixels = int64_t { 512 } * 512;
// Largest blob this library writes.
constexpr int64_t kMaxBlobBytes = 0x7FFF0000;

} // namespace pictures
