// The common code compiled into every component library: the word scan and
// the static fonts.

#include <gtest/gtest.h>

#include "component_common.h"
#include "tulbgui/fonts.h"

using components::scanLongs;

TEST(ComponentCommon, ScanLongsForwardsBackwardsAndEmpty)
{
    const qulong words[] = {5, 5, 7};
    EXPECT_EQ(scanLongs(1, 3, 5, words), 0);
    EXPECT_EQ(scanLongs(0, 3, 5, words), 2);
    // Backwards from the last word: 7 differs, the 5 before it is the hit.
    EXPECT_EQ(scanLongs(1, -3, 5, words + 2), -1);
    EXPECT_EQ(scanLongs(0, -3, 7, words + 2), -1);
    // No hit, no count, no pointer: the count itself.
    EXPECT_EQ(scanLongs(1, 3, 9, words), 3);
    EXPECT_EQ(scanLongs(1, 0, 5, words), 0);
    EXPECT_EQ(scanLongs(1, 4, 5, nullptr), 4);
}

TEST(ComponentCommon, StaticFontsCarryTheirNamesAndSizes)
{
    struct Case {
        const char* name;
        qbyte size;
        qbyte pitch;
    } cases[] = {{"System", 10, 34}, {"System", 9, 1}, {"MS Shell Dlg", 8, 34}, {"Small Fonts", 7, 34},
        {"MS Shell Dlg", 6, 34}, {"MS Shell Dlg", 8, 34}, {"MS Shell Dlg", 8, 34}};
    for (int i = 0; i < components::kStaticFontCount; ++i) {
        qfnt font = components::staticFont(i);
        EXPECT_EQ(font.size, cases[i].size) << i;
        EXPECT_EQ(font.pitchAndFamily, cases[i].pitch) << i;
        EXPECT_EQ(font.zero, 0) << i;
        qchar name[40] = {};
        const qshort length = GDIgetFontName(&font, name, 39);
        std::string text(name, name + length);
        EXPECT_EQ(text, cases[i].name) << i;
    }
}
