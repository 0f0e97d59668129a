#pragma once

// Device-independent bitmaps as callers hand them over: a BITMAPINFO (or a
// core header) with its colour table, and rows padded to 4 bytes,
// bottom-up for a positive height.

#include "surface.h"

#include <memory>
#include <optional>
#include <vector>

namespace vx::gdi {

class Dc;

struct DibLayout {
    int width = 0;
    int height = 0; // always positive
    bool bottomUp = true;
    int bitsPerPixel = 0;
    DWORD compression = BI_RGB;
    size_t rowBytes = 0;
    // Bytes of header, masks and colour table: where the bits of a packed
    // DIB start.
    size_t headerBytes = 0;
    std::vector<RGBQUAD> colours;
};

// Reads and checks a DIB header: 1, 4, 8, 24 or 32 bits, BI_RGB (32 bits
// also BI_BITFIELDS with the standard masks). DIB_PAL_COLORS tables index
// the context's palette. Empty when the header is not one of those.
std::optional<DibLayout> parseDib(const BITMAPINFO* info, UINT usage, const Dc* dc);
// A surface over the caller's bits (read or written in place).
std::shared_ptr<Surface> wrapDib(const DibLayout& layout, const void* bits);
// Copies pixels by colour from one surface to another of the same size
// (nearest colour for tables; no monochrome rules).
void convertPixels(const Surface& from, int fromX, int fromY, Surface& to, int toX, int toY, int width, int height);

} // namespace vx::gdi
