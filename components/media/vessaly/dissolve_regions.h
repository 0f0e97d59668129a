#pragma once

// The eight dissolve regions of a fading field: the client area is tiled
// with squares of 8 x 8 cells of the dissolve size, and region k is the
// union, over all tiles, of the eight cells of row k of the dissolve table.
// Together the regions cover every cell exactly once.

#include <array>

#include "vx/win_gdi.h"

namespace vessaly {

constexpr int kDissolveRegions = 8;

// The cell numbers (0 to 63: column c mod 8, row c div 8 of a tile) of
// each region.
extern const int kDissolveCells[kDissolveRegions][8];

// Builds the regions for a client area of width x height with cells of
// cellSize pixels; the caller deletes them with DeleteObject. Null entries
// when the system refuses a region.
std::array<HRGN, kDissolveRegions> buildDissolveRegions(int width, int height, int cellSize);

} // namespace vessaly
