// The dissolve regions tile the client area: every pixel lies in exactly
// one of the eight regions, whatever the cell size and however the tiles
// are cut at the edges.

#include "dissolve_regions.h"

#include <gtest/gtest.h>

#include <set>

using namespace vessaly;

TEST(DissolveRegions, TableHoldsEachCellOnce)
{
    std::set<int> cells;
    for (const auto& row : kDissolveCells)
        for (int c : row)
            cells.insert(c);
    EXPECT_EQ(cells.size(), 64u);
    EXPECT_EQ(*cells.begin(), 0);
    EXPECT_EQ(*cells.rbegin(), 63);
}

TEST(DissolveRegions, EveryPixelInExactlyOneRegion)
{
    for (const auto& [width, height, cell] :
        { std::tuple { 100, 70, 3 }, std::tuple { 64, 64, 8 }, std::tuple { 33, 90, 2 } }) {
        auto regions = buildDissolveRegions(width, height, cell);
        for (HRGN region : regions)
            ASSERT_NE(region, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int count = 0;
                for (HRGN region : regions)
                    count += PtInRegion(region, x, y) ? 1 : 0;
                ASSERT_EQ(count, 1) << x << "," << y << " cell " << cell;
            }
        }
        // Cell 1 of the table (region 0) is the second cell of the top row.
        EXPECT_TRUE(PtInRegion(regions[0], cell, 0));
        EXPECT_FALSE(PtInRegion(regions[0], 0, 0));
        for (HRGN region : regions)
            DeleteObject(region);
    }
}
