#pragma once

// PNG streams through libpng, from and to packed device-independent
// bitmaps. The reader caps the image size (libpng's user limits and the
// library's picture caps), refuses images whose pixels could not have come
// from the compressed bytes given, and turns every libpng error into false.

#include "dib.h"

#include <cstddef>
#include <optional>

class handle;

namespace pictures {

// The step by which the output of a PNG stream grows.
constexpr qlong kPngGrowStep = 4096;

struct PngSize {
    qlong width = 0;
    qlong height = 0;
    qulong depth = 0; // 8 for palette images, 32 with alpha, else 24
    bool alpha = false; // an alpha channel or a transparency chunk
};

// Reads only the header of a PNG stream.
std::optional<PngSize> readPngSize(const qbyte* png, size_t length);

// Decodes a PNG stream into a new bottom-up DIB of 24 bits (32 bits when the
// image has alpha), blue-green-red, no colour table. Null on any error.
HGLOBAL decodePng(const qbyte* png, size_t length);

// Appends the PNG stream of a DIB to out at depth 24 (RGB) or 32 (RGB with
// alpha), 8 bits per sample, no interlace. A DIB of another depth or layout
// has each row converted as it is written (a row that repeats the one
// above is written again as converted); 32 bits keep the alpha of a 32-bit
// DIB and give 255 otherwise. The handle grows in steps of 4096 bytes
// beyond what is needed; its length is the end of the data. False on any
// error (the handle may then have grown).
bool encodePng(const DibLayout& layout, const qbyte* dib, qulong depth, handle& out);

} // namespace pictures
