// The common code compiled into every component library: the word scan and
// the default field font.

#include <gtest/gtest.h>

#include "component_common.h"
#include "tulbgui/fonts.h"

using components::scanLongs;

TEST(ComponentCommon, ScanLongsForwardsBackwardsAndEmpty)
{
    const qulong words[] = { 5, 5, 7 };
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

TEST(ComponentCommon, DefaultFieldFontIsShellDialogEight)
{
    qfnt font = components::defaultFieldFont();
    EXPECT_EQ(font.size, 8);
    EXPECT_EQ(font.pitchAndFamily, 34);
    EXPECT_EQ(font.zero, 0);
    qchar name[40] = {};
    const qshort length = GDIgetFontName(&font, name, 39);
    EXPECT_EQ(std::string(name, name + length), "MS Shell Dlg");
}
