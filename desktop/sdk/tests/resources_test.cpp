/*
 * Checks how many bytes a bitmap's colour table takes, worked out from its header alone, and how
 * two and four bytes are read in either byte order.
 */
#include "desktop/resources.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the low byte of each argument is stored, so both must stay below 256.
std::vector<qbyte> infoHeader(qushort bitsPerPixel, qulong coloursUsed)
{
    std::vector<qbyte> dib(40, 0);
    dib[0] = 40;
    dib[4] = 4;
    dib[8] = 4;
    dib[12] = 1;
    dib[14] = static_cast<qbyte>(bitsPerPixel);
    dib[32] = static_cast<qbyte>(coloursUsed);
    return dib;
}

TEST(SdkResources, ColourTableSizes)
{
    EXPECT_EQ(RESdibColorTableSize(infoHeader(8, 0).data()), 1024);
    EXPECT_EQ(RESdibColorTableSize(infoHeader(8, 16).data()), 64);
    EXPECT_EQ(RESdibColorTableSize(infoHeader(1, 0).data()), 8);
    EXPECT_EQ(RESdibColorTableSize(infoHeader(24, 0).data()), 0);
    // This shorter header goes with 3-byte entries: 4 bits give 16 colours, and 16 * 3 = 48.
    std::vector<qbyte> core(12, 0);
    core[0] = 12;
    core[10] = 4;
    EXPECT_EQ(RESdibColorTableSize(core.data()), 48);
}

TEST(SdkResources, ReadersInBothOrders)
{
    const qbyte data[] = { 0x12, 0x34, 0x56, 0x78 };
    EXPECT_EQ(RESreadShort(data, 1), 0x3412);
    EXPECT_EQ(RESreadShort(data, 0), 0x1234);
    EXPECT_EQ(RESreadLong(data, 1), 0x78563412);
    EXPECT_EQ(RESreadLong(data, 0), 0x12345678);
}

} // namespace
