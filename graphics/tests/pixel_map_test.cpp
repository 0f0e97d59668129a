// Pixel maps: creation by depth, maps left for a writer, the row the lock
// hands out, colour table access cut to the table, and neutral answers for
// handles that are not pixel maps.

#include "tulbgui/pixmap.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Checks which sizes and depths give a map and what the map reports. A depth of 2 is stored as 4
// bits with 16 colours, and depths above 8 have no colour table.
TEST(PixelMap, CreationByDepth)
{
    struct Case {
        qlong width;
        qlong height;
        qbyte bits;
        bool made;
        qulong colors;
        qulong bitsStored;
    };
    // A refused case expects null. A width of 40000 is refused although its single row is small,
    // while 32767 x 32767 at 32 bits fails on the total, about 4.29 billion bytes of pixels.
    const Case cases[] = {
        { 3, 2, 1, true, 2, 1 },
        { 3, 2, 2, true, 16, 4 },
        { 3, 2, 4, true, 16, 4 },
        { 3, 2, 8, true, 256, 8 },
        { 3, 2, 16, true, 0, 16 },
        { 3, 2, 24, true, 0, 24 },
        { 3, 2, 32, true, 0, 32 },
        { 0, 2, 8, false, 0, 0 },
        { 3, -1, 8, false, 0, 0 },
        { 3, 2, 3, false, 0, 0 },
        { 40000, 1, 8, false, 0, 0 },
        { 32767, 32767, 32, false, 0, 0 },
    };
    for (const Case& c : cases) {
        HPIXMAP map = GDIcreateHPIXMAP(c.width, c.height, c.bits, qfalse);
        EXPECT_EQ(map != nullptr, c.made) << c.width << "x" << c.height << "x" << int(c.bits);
        if (!map)
            continue;
        HPIXMAPinfo info {};
        GDIgetHPIXMAPinfo(map, &info);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.colors, c.colors);
        EXPECT_EQ(info.bitsPerPixel, c.bitsStored);
        GDIdeleteHPIXMAP(map);
    }
}

// A map for a writer takes the pages of a large map freed before it
// without zeroing its pixels, yet its header, colour table, row padding and
// spare bytes are those of a fresh map whatever the pages held.
TEST(PixelMap, MapForAWriterKeepsItsFramingZeroWhateverItsMemoryHeld)
{
    // Mappings kept from earlier frees are released first, so that the pages reused below are
    // those of the map made next.
    vxGlobalReleaseFreedMappings();
    // This map needs 1300 x 600 x 4 = 3,120,000 bytes of pixels, and the later one 40 + 1024 +
    // 2,504,000 + 1000 = 2,506,064 in all, so the later one fits into its pages.
    HPIXMAP earlier = GDIcreateHPIXMAP(1300, 600, 32, qfalse);
    ASSERT_NE(earlier, nullptr);
    auto* earlierBytes = static_cast<qbyte*>(GlobalLock(earlier));
    // The whole block is filled, header and table included, so a part that the next map fails to
    // clear shows up as 0xAB.
    std::memset(earlierBytes, 0xAB, GlobalSize(earlier));
    GlobalUnlock(earlier);
    GDIdeleteHPIXMAP(earlier);

    const qlong width = 2501;
    const qlong height = 1000;
    // A width of 2501 rounds up to 2504, which leaves three padding bytes in each row to check.
    const size_t stride = 2504;
    HPIXMAP map = vxCreateHPIXMAPforWriter(width, height, 8);
    ASSERT_NE(map, nullptr);
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.colors, 256u);
    EXPECT_EQ(info.bitsPerPixel, 8u);
    auto* block = static_cast<const qbyte*>(GlobalLock(map));
    // The same address proves that the pages were reused. On fresh memory the zero checks below
    // would pass without showing anything.
    EXPECT_EQ(block, earlierBytes) << "the pages of the freed map";
    constexpr size_t kTableBytes = size_t { 256 } * 4;
    const qbyte* table = block + 40;
    EXPECT_TRUE(std::all_of(table, table + kTableBytes, [](qbyte b) { return b == 0; }));
    const qbyte* rows = table + kTableBytes;
    for (qlong y = 0; y < height; ++y) {
        // The pixels are not looked at, since they may still hold old bytes; the check covers the
        // gap between the end of the pixels and the next row.
        const qbyte* padding = rows + static_cast<size_t>(y) * stride + width;
        ASSERT_TRUE(std::all_of(padding, padding + (stride - width), [](qbyte b) { return b == 0; })) << y;
    }
    const qbyte* spare = rows + stride * height;
    EXPECT_TRUE(std::all_of(spare, spare + height, [](qbyte b) { return b == 0; }));
    // The spare area is one byte per row after the last row, and the block must end exactly there.
    EXPECT_EQ(static_cast<size_t>(spare + height - block), GlobalSize(map));
    GlobalUnlock(map);
    GDIdeleteHPIXMAP(map);
    vxGlobalReleaseFreedMappings();

    EXPECT_EQ(vxCreateHPIXMAPforWriter(3, 2, 3), nullptr);
    EXPECT_EQ(vxCreateHPIXMAPforWriter(0, 2, 8), nullptr);
}

// A height of 1 puts the top row right after the colour table. With 3 rows it starts two strides
// later, at 40 + 1024 + 16 = 1080.
TEST(PixelMap, LockGivesTheTopRowWhichIsLastInMemory)
{
    for (qlong height : { 1, 3 }) {
        HPIXMAP map = GDIcreateHPIXMAP(5, height, 8, qfalse);
        ASSERT_NE(map, nullptr);
        // The plain lock is held alongside the map's own, so that both pointers refer to the same
        // block while they are compared; both are undone below.
        auto* base = static_cast<qbyte*>(GlobalLock(map));
        const size_t stride = 8; // 5 bytes padded to 4
        qbyte* top = GDIlockHPIXMAP(map);
        EXPECT_EQ(top, base + 40 + size_t { 256 } * 4 + (height - 1) * stride) << "height " << height;
        // The map is zero-filled and holds a spare byte per row.
        EXPECT_GE(GlobalSize(map), 40 + 256 * 4 + height * stride + height);
        for (size_t i = 40 + 1024; i < GlobalSize(map); ++i)
            ASSERT_EQ(base[i], 0);
        GDIunlockHPIXMAP(map);
        GlobalUnlock(map);
        GDIdeleteHPIXMAP(map);
    }
}

TEST(PixelMap, ColourEntriesAreCutToTheTable)
{
    HPIXMAP map = GDIcreateHPIXMAP(2, 2, 8, qfalse);
    std::vector<qColorEntry> entries(10);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = qColorEntry { static_cast<qbyte>(i), 2, 3, 0 };
    // Entries 250 to 259 are asked for but the table ends at 255, so six are written.
    EXPECT_EQ(GDIsetColorEntries(map, 250, 10, entries.data()), 6);
    // The nines are a marker: entry 6 must still hold one after a read of six.
    std::vector<qColorEntry> back(10, qColorEntry { 9, 9, 9, 9 });
    EXPECT_EQ(GDIgetColorEntries(map, 250, 10, back.data()), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back[i].blue, i);
    EXPECT_EQ(back[6].blue, 9) << "nothing written past the count";
    // A start just past the table and a negative start both give a count of 0.
    EXPECT_EQ(GDIgetColorEntries(map, 256, 1, back.data()), 0);
    EXPECT_EQ(GDIgetColorEntries(map, -1, 1, back.data()), 0);
    GDIdeleteHPIXMAP(map);

    HPIXMAP direct = GDIcreateHPIXMAP(2, 2, 24, qfalse);
    EXPECT_EQ(GDIsetColorEntries(direct, 0, 1, entries.data()), 0);
    GDIdeleteHPIXMAP(direct);

    // With the palette flag the table holds the application palette:
    // black first and white last.
    HPIXMAP palette = GDIcreateHPIXMAP(1, 1, 8, qtrue);
    qColorEntry ends[1] {};
    GDIgetColorEntries(palette, 255, 1, ends);
    EXPECT_EQ(ends[0].red, 255);
    EXPECT_EQ(ends[0].green, 255);
    EXPECT_EQ(ends[0].blue, 255);
    GDIgetColorEntries(palette, 0, 1, ends);
    EXPECT_EQ(ends[0].red, 0);
    GDIdeleteHPIXMAP(palette);
}

TEST(PixelMap, HandlesThatAreNotPixelMapsGetNeutralAnswers)
{
    HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20);
    for (HPIXMAP map : { static_cast<HPIXMAP>(nullptr), junk }) {
        // The fields start at 1, so the zeros expected below must have been written by the call.
        // The junk block of 20 bytes is shorter than a map's 40-byte header.
        HPIXMAPinfo info { 1, 1, 1, 1 };
        GDIgetHPIXMAPinfo(map, &info);
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.bitsPerPixel, 0u);
        EXPECT_EQ(GDIlockHPIXMAP(map), nullptr);
        qColorEntry entry {};
        EXPECT_EQ(GDIgetColorEntries(map, 0, 1, &entry), 0);
        EXPECT_EQ(GDIalphaPixmapToBitmap(map), nullptr);
    }
    // Whatever lock the calls took on the junk block while looking at it must have been undone.
    EXPECT_EQ(GlobalFlags(junk) & GMEM_LOCKCOUNT, 0u) << "no lock left behind";
    GlobalFree(junk);
}

} // namespace
