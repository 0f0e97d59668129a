// The edit menu of an entry field end to end: vxbrowser with the real
// plug-in and the demo form; a right click in the name field opens the
// menu on the screen at the pointer, and its items act on the field as
// their keys do.

#include "demo_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace browserrun;

TEST(EditMenu, ARightClickInAnEntryFieldOpensTheEditMenuWhoseItemsActOnTheField)
{
    // The name field is (20,20)-(220,44); Send is at (80,115). The name
    // typed and selected with Shift+Home, then cut by a
    // click on the item, the field is empty; Paste chosen with the keys
    // (Down to the fourth item, Return) brings the name back.
    const DemoRun run = playDemoScript("edit_menu",
        "wait\n"
        "click 60 32\n"
        "type Ann\n"
        "key shift+home\n"
        "click 60 32 right\n"
        "snapshot 01-menu The edit menu at the pointer\n"
        "answer Cut\n"
        "snapshot 02-cut The name was cut\n"
        "click 60 32 right\n"
        "key down\n"
        "key down\n"
        "key down\n"
        "key down\n"
        "key return\n"
        "snapshot 03-pasted The name pasted back\n"
        "click 80 115\n"
        "wait\n"
        "answer OK\n");
    // What the field can do: the typed name can be undone and is selected
    // (Shift+Home selected it; the right click keeps that), the clipboard is
    // empty.
    EXPECT_NE(run.page.find("On the screen: popup menu &quot;&quot;: Undo, Cut, Copy, Paste [grey], Clear, Select All, "
                            "Paste From File... [grey]"),
        std::string::npos)
        << run.page;
    // The menu's items are drawn right of and below the pointer, over the
    // page, and go with it; the name field (20,20)-(220,44) is empty once
    // the name is cut and shows it again once it is pasted.
    Image menu;
    Image cut;
    Image pasted;
    ASSERT_TRUE(readPng(run.folder / "01-menu.png", menu));
    ASSERT_TRUE(readPng(run.folder / "02-cut.png", cut));
    ASSERT_TRUE(readPng(run.folder / "03-pasted.png", pasted));
    // (145,86)-(200,148), right of the Send button, is white page.
    const auto notWhite = [](const Image& image) {
        int count = 0;
        for (int y = 86; y < 148; ++y)
            for (int x = 145; x < 200; ++x) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                count += p[0] != 255 || p[1] != 255 || p[2] != 255;
            }
        return count;
    };
    EXPECT_GT(notWhite(menu), 55 * 62 / 2);
    EXPECT_GT(menu.darkPixels(62, 46, 200, 190), 100);
    EXPECT_EQ(notWhite(pasted), 0);
    EXPECT_EQ(cut.darkPixels(22, 22, 218, 42), 0);
    EXPECT_GT(pasted.darkPixels(22, 22, 218, 42), 10);
    // The server's greeting names what the field held.
    EXPECT_NE(run.err.find("Hello Ann, you did not agree"), std::string::npos) << run.err;
}

TEST(EditMenu, ARightClickInTheFocusedEntryKeepsItsSelectionAndCaret)
{
    // Copy after a right click copies the last letter that Shift+Left
    // selected, not the whole name; Paste after a right click with the
    // caret at the start inserts it there instead of replacing the name.
    const DemoRun run = playDemoScript("edit_menu_keeps_selection",
        "wait\n"
        "click 60 32\n"
        "type Ann\n"
        "key shift+left\n"
        "click 60 32 right\n"
        "snapshot 01-copy The menu over one selected letter\n"
        "answer Copy\n"
        "key home\n"
        "click 60 32 right\n"
        "snapshot 02-paste The menu over the caret\n"
        "answer Paste\n"
        "click 80 115\n"
        "wait\n"
        "answer OK\n");
    // Over the caret nothing is selected: Cut, Copy and Clear are grey.
    EXPECT_NE(
        run.page.find("On the screen: popup menu &quot;&quot;: Undo, Cut [grey], Copy [grey], Paste, Clear [grey], "
                      "Select All, Paste From File... [grey]"),
        std::string::npos)
        << run.page;
    EXPECT_NE(run.err.find("Hello nAnn, you did not agree"), std::string::npos) << run.err;
}

// The menu's access letters typed as a person types them, each a
// character of the run's text: a for Select All, c for Copy, p for Paste
// after End, so the name is there twice. (Each right click is at another
// place: two at one place in quick succession are a double click.)
TEST(EditMenu, TypedAccessLettersChooseTheMenusItems)
{
    const DemoRun run = playDemoScript("edit_menu_letters",
        "wait\n"
        "click 60 32\n"
        "type Ann\n"
        "click 60 32 right\n"
        "type a\n"
        "click 100 32 right\n"
        "type c\n"
        "key end\n"
        "click 140 32 right\n"
        "type p\n"
        "click 80 115\n"
        "wait\n"
        "answer OK\n");
    EXPECT_NE(run.err.find("Hello AnnAnn,"), std::string::npos) << run.err;
}

} // namespace
