// The checks of a bitmap file against its headers.

#include <gtest/gtest.h>

#include "bitmap_file.h"
#include "bitmap_file_builder.h"

using fieldtest::bitmapFile;

// Corrupts a small valid bitmap one header byte at a time, then shortens it, expecting an empty
// result each time.
TEST(PictureFile, HeaderChecksTable)
{
    const std::vector<qbyte> good = bitmapFile(3, 2);
    // Accepting the untouched file first ties later refusals to the changed byte; 14 is the file
    // header's length.
    EXPECT_EQ(fields::packedBitmapOfFile(good).size(), good.size() - 14);
    struct Case {
        const char* name;
        size_t at;
        qbyte value;
    } cases[] = {
        { "signature", 0, 'X' },
        { "info header size", 14, 12 },
        { "width beyond the bytes", 18, 200 },
        { "zero height", 22, 0 },
        { "two planes", 26, 2 },
        { "depth 7", 28, 7 },
        { "compressed", 30, 1 },
        { "offset of the bits", 10, 60 },
        { "declared size beyond the file", 4, 1 },
    };
    for (const Case& c : cases) {
        std::vector<qbyte> bytes = good;
        // Fields are little-endian: 1 at byte 4 declares at least 65536 bytes.
        bytes[c.at] = c.value;
        EXPECT_TRUE(fields::packedBitmapOfFile(bytes).empty()) << c.name;
    }
    std::vector<qbyte> cut = good;
    cut.pop_back();
    EXPECT_TRUE(fields::packedBitmapOfFile(cut).empty());
}
