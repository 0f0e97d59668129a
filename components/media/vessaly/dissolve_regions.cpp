/*
 * For each row of the table, joins that row's cells over the whole client area into one region.
 * Tiles start at 0, 0 and step by 8 * cellSize, so the last ones may reach past the right and
 * bottom edges, and cellSize must be positive for the loops to end.
 */
#include "dissolve_regions.h"

#include "vx/win_gdi.h"

namespace vessaly {

const int kDissolveCells[kDissolveRegions][8] = {
    { 1, 14, 25, 31, 40, 44, 57, 63 },
    { 19, 5, 34, 47, 29, 60, 8, 38 },
    { 0, 50, 22, 33, 55, 27, 10, 7 },
    { 49, 28, 12, 53, 59, 3, 42, 62 },
    { 15, 37, 24, 51, 17, 35, 46, 21 },
    { 56, 9, 41, 13, 43, 48, 23, 36 },
    { 16, 2, 61, 18, 45, 58, 32, 52 },
    { 4, 6, 11, 20, 26, 30, 39, 54 },
};

std::array<HRGN, kDissolveRegions> buildDissolveRegions(int width, int height, int cellSize)
{
    std::array<HRGN, kDissolveRegions> regions {};
    const int tile = 8 * cellSize;
    for (int k = 0; k < kDissolveRegions; ++k) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (!region)
            continue;
        HRGN cell = CreateRectRgn(0, 0, 0, 0);
        for (int tileTop = 0; cell && tileTop < height; tileTop += tile) {
            for (int tileLeft = 0; tileLeft < width; tileLeft += tile) {
                for (int c : kDissolveCells[k]) {
                    // Column c mod 8, row c div 8 of the tile: every cell
                    // of the 8 x 8 tile belongs to exactly one region.
                    const int left = tileLeft + cellSize * (c % 8);
                    // Cell 25 with cellSize 4, in the first tile: column 1 and row 3, so left is 4
                    // and top is 12.
                    const int top = tileTop + cellSize * (c / 8);
                    SetRectRgn(cell, left, top, left + cellSize, top + cellSize);
                    CombineRgn(region, region, cell, RGN_OR);
                }
            }
        }
        if (cell)
            DeleteObject(cell);
        regions[static_cast<size_t>(k)] = region;
    }
    return regions;
}

} // namespace vessaly
