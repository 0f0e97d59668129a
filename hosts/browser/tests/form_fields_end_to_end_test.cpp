// Form fields as a server defines them, end to end: vxbrowser with the real
// plug-in opens a small form of the application server peer over loopback
// HTTP, plays a run script against it and writes snapshots. The form
// definitions carry their settings as a server stores them (stored
// properties, attribute columns), never as property rows sent after the
// form opened.

#include "form_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace formrun;

// Masked entry fields between two plain entry fields: a click puts the
// focus into a masked field, what is typed goes there, and Tab moves on to
// the next field.
TEST(FormFields, MaskedEntryTakesTheFocusOnAClickAndTabLeavesIt)
{
    FormLayout form;
    form.width = 400;
    form.height = 220;
    auto with = [](std::vector<std::pair<int32_t, ListCell>> look, std::vector<std::pair<int32_t, ListCell>> more) {
        look.insert(look.end(), more.begin(), more.end());
        return look;
    };
    form.fields = {
        { 1, "first", "wobrel", "Single Line Edit", "First", 20, 20, 160, 24, entryLook(), {}, kBorderSunken },
        { 2, "phone", "travin", "Masked Edit", "Phone", 20, 60, 160, 24,
            with(entryLook(), { { -725, ListCell::of("(###) ###-####") }, { -726, ListCell::of(21) } }), {},
            kBorderSunken },
        { 3, "code", "travin", "Masked Edit", "Code", 20, 100, 160, 24, entryLook(), {}, kBorderSunken },
        { 4, "last", "wobrel", "Single Line Edit", "Last", 20, 140, 160, 24, entryLook(), {}, kBorderSunken },
        { 5, "send", "wobrel", "Push Button", "", 220, 20, 100, 30, { { -444, ListCell::of("Send") } },
            { kEventClick } },
    };
    form.variables = {
        { "First", fftCharacter, ListCell::of("") },
        { "Phone", fftCharacter, ListCell::of("") },
        { "Code", fftCharacter, ListCell::of("") },
        { "Last", fftCharacter, ListCell::of("") },
    };
    // Click at the start of the phone field and type its ten digits; Tab to
    // the code field (a masked field without a mask) and type; Tab on into
    // the last field.
    const FormRun run = runForm("form_fields_masked", form,
        "wait\nclick 24 72\ntype 5551234567\nkey tab\ntype AB-1\nkey tab\ntype Z\nclick 270 35\nwait\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const ListCell* first = run.variable(1);
    const ListCell* phone = run.variable(2);
    const ListCell* code = run.variable(3);
    const ListCell* last = run.variable(4);
    EXPECT_TRUE(!first || first->text.empty()) << first->text;
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->text, "5551234567");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text, "AB-1");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text, "Z");
}

// Two entry fields and a button that sends them. The focus never leaves
// the page: Tab past the last object hands the Tab to the browser, which,
// with nothing else on the page, brings the focus back into the plug-in at
// its first field (Shift+Tab before the first at its last object); and a click on the field that Tab just left takes
// the focus back (the click after the Tab is a click of its own, never the second half of a double click).
TEST(FormFields, TheFocusGoesRoundThroughTheBrowserAndFollowsEveryClick)
{
    FormLayout form;
    form.width = 400;
    form.height = 120;
    form.fields = {
        { 1, "first", "wobrel", "Single Line Edit", "First", 20, 20, 160, 24, entryLook(), {}, kBorderSunken },
        { 2, "second", "wobrel", "Single Line Edit", "Second", 20, 60, 160, 24, entryLook(), {}, kBorderSunken },
        { 3, "send", "wobrel", "Push Button", "", 220, 20, 100, 30, { { -444, ListCell::of("Send") } },
            { kEventClick } },
    };
    form.variables = {
        { "First", fftCharacter, ListCell::of("") },
        { "Second", fftCharacter, ListCell::of("") },
    };
    struct Case {
        const char* name;
        const char* script;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        // first -> second -> Send -> (the browser) -> first
        { "focus_round", "wait\nclick 60 32\nkey tab\nkey tab\nkey tab\ntype A\nclick 270 35\nwait\n", "A", "" },
        // and once more round, from the first field
        { "focus_round_twice",
            "wait\nclick 60 32\nkey tab\nkey tab\nkey tab\nkey tab\nkey tab\nkey tab\ntype B\n"
            "click 270 35\nwait\n",
            "B", "" },
        // first -> (the browser) -> Send -> second: Shift+Tab comes round
        // the other way, into the last object
        { "focus_round_back", "wait\nclick 60 32\nkey shift+tab\nkey shift+tab\ntype E\nclick 270 35\nwait\n", "",
            "E" },
        { "focus_click_back", "wait\nclick 60 32\nkey tab\nclick 60 32\ntype C\nclick 270 35\nwait\n", "C", "" },
        { "focus_click_other", "wait\nclick 60 72\nkey tab\nclick 60 72\ntype D\nclick 270 35\nwait\n", "", "D" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormRun run = runForm(c.name, form, c.script);
        ASSERT_EQ(run.status, 0) << run.err;
        const ListCell* first = run.variable(1);
        const ListCell* second = run.variable(2);
        EXPECT_EQ(first ? first->text : std::string(), c.first);
        EXPECT_EQ(second ? second->text : std::string(), c.second);
    }
}

// The tab bar's colours as a server stores them for any object: the colour
// and pattern columns of its attribute row, which the tab bar reads from
// its form object. The bar's band is filled in the foreground colour with
// the solid pattern (0), not black.
TEST(FormFields, TabBarFillsWithTheColoursOfItsDefinition)
{
    FormLayout form;
    form.width = 320;
    form.height = 60;
    FormFieldLayout bar { 1, "tabs", "rondix", "Tabbar", "", 0, 0, 320, 34, {}, {} };
    bar.foreColour = 0x00DDDDDD;
    bar.backColour = 0x00FFFFFF;
    bar.backPattern = 0;
    form.fields = { bar };
    const FormRun run = runForm("form_fields_tab_bar", form, "wait\nsnapshot tabs The tab bar\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "tabs.png", image));
    // The band right of the three tabs, inside its edges.
    int grey = 0;
    int dark = 0;
    for (int x = 250; x < 310; ++x) {
        const uint8_t* p = &image.rgba[(static_cast<size_t>(8) * image.width + x) * 4];
        grey += p[0] == 0xDD && p[1] == 0xDD && p[2] == 0xDD;
        dark += p[0] < 0x40 && p[1] < 0x40 && p[2] < 0x40;
    }
    EXPECT_EQ(grey, 60);
    EXPECT_EQ(dark, 0);
}

// The plug-in's window is the form's size, and the form is the size its
// definition gives: a tab bar as wide as the form reaches the page's right
// edge, and no column or row of the page lies outside the form.
TEST(FormFields, ThePageIsExactlyTheFormAndATabBarOfItsWidthReachesItsEdge)
{
    FormLayout form;
    form.width = 320;
    form.height = 60;
    FormFieldLayout bar { 1, "tabs", "rondix", "Tabbar", "", 0, 0, 320, 34, {}, {} };
    bar.foreColour = 0x00DDDDDD;
    bar.backColour = 0x00FFFFFF;
    bar.backPattern = 0;
    form.fields = { bar };
    const FormRun run = runForm("form_fields_page_size", form, "wait\nsnapshot page The page\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "page.png", image));
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 60);
    const auto pixel = [&image](int x, int y) { return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]; };
    // The bar's band in its colour up to the page's last column.
    EXPECT_EQ(pixel(image.width - 1, 8)[0], 0xDD);
    EXPECT_EQ(pixel(image.width - 1, image.height - 1)[0], 0xFF);
}

// A tab bar along the bottom of a form, as a person meets it: the pointer
// rests on a tab and its tip shows above the bar, whole (the descender of
// "p" in "TabTip2" included); the pointer moves on to an empty part of the
// form and the tip goes; a tab pressed and left while held leaves nothing
// drawn beyond the bar's own picture.
TEST(FormFields, TabBarTipShowsAboveTheBarWholeAndGoesWhenThePointerLeaves)
{
    FormLayout form;
    form.width = 320;
    form.height = 120;
    form.fields = { { 1, "tabs", "rondix", "Tabbar", "", 0, 86, 320, 34, { { 11, ListCell::of(2) } }, {} } };
    const FormRun run = runForm("form_fields_tab_tips", form,
        "wait\nsnapshot plain Plain\nmove 70 106\nmove 71 106\npause 1200\nsnapshot tip Tip\nmove 160 30\n"
        "pause 300\nsnapshot left Left\npress 71 106\nmove 160 30\nsnapshot off Off\nrelease\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image plain;
    Image tip;
    Image left;
    Image off;
    ASSERT_TRUE(readPng(run.folder / "plain.png", plain));
    ASSERT_TRUE(readPng(run.folder / "tip.png", tip));
    ASSERT_TRUE(readPng(run.folder / "left.png", left));
    ASSERT_TRUE(readPng(run.folder / "off.png", off));
    const auto at
        = [](const Image& image, int x, int y) { return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]; };
    // The tip's fill, and the rows its text takes.
    const auto isFill = [](const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 225; };
    int fill = 0;
    int fillBottom = -1;
    int inkTop = 1 << 30;
    int inkBottom = -1;
    for (int y = 0; y < tip.height; ++y)
        for (int x = 0; x < tip.width; ++x) {
            if (isFill(at(tip, x, y))) {
                ++fill;
                fillBottom = std::max(fillBottom, y);
            }
            const uint8_t* p = at(tip, x, y);
            const bool ink = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const bool beside
                = (x > 0 && isFill(at(tip, x - 1, y))) || (x + 1 < tip.width && isFill(at(tip, x + 1, y)));
            if (ink && beside) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    ASSERT_GT(fill, 100) << "the tip shows";
    EXPECT_LT(fillBottom, 86) << "above the bar";
    // From the top of "T" to the foot of "p".
    EXPECT_GE(inkBottom - inkTop + 1, 10) << "its text whole";
    int leftFill = 0;
    for (int y = 0; y < left.height; ++y)
        for (int x = 0; x < left.width; ++x)
            leftFill += isFill(at(left, x, y));
    EXPECT_EQ(leftFill, 0) << "the tip went with the pointer";
    int changed = 0;
    for (int y = 0; y < off.height; ++y)
        for (int x = 0; x < off.width; ++x)
            changed += std::memcmp(at(off, x, y), at(plain, x, y), 3) != 0;
    EXPECT_EQ(changed, 0) << "the pressed tab, left while held, looks as before";
}

// The font columns of an attribute row as a server stores them: column 16
// the font (index less one, size above), 17 the style, 18 the
// justification. Three entry fields show the same text: one with none of
// the columns, one in a 20-point font justified right, one the same in
// bold.
TEST(FormFields, EntryFieldsTakeTheFontOfTheirDefinition)
{
    FormLayout form;
    form.width = 300;
    form.height = 200;
    const FormFieldLayout::Font large { 1, 20 };
    FormFieldLayout plain { 1, "plain", "wobrel", "Single Line Edit", "Plain", 10, 10, 280, 44, entryLook(), {} };
    FormFieldLayout right { 2, "right", "wobrel", "Single Line Edit", "Right", 10, 60, 280, 44, entryLook(), {} };
    right.font = large;
    right.fontStyle = 0;
    right.justification = 1;
    FormFieldLayout bold = right;
    bold.ident = 3;
    bold.name = "bold";
    bold.variable = "Bold";
    bold.top = 110;
    bold.fontStyle = 1;
    // The form's first field, a button, takes the focus, so that no entry
    // field shows its text selected.
    const FormFieldLayout button { 4, "ok", "wobrel", "Push Button", "", 10, 160, 80, 24,
        { { -444, ListCell::of("OK") } }, {} };
    form.fields = { button, plain, right, bold };
    form.variables = {
        { "Plain", fftCharacter, ListCell::of("HHHH") },
        { "Right", fftCharacter, ListCell::of("HHHH") },
        { "Bold", fftCharacter, ListCell::of("HHHH") },
    };
    const FormRun run = runForm("form_fields_fonts", form, "wait\nsnapshot fonts The fonts\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "fonts.png", image));
    // The text's box and dark pixels inside a field, its edges left out.
    struct Ink {
        int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, count = 0;
    };
    const auto inkOf = [&image](const FormFieldLayout& field) {
        Ink ink;
        for (int y = field.top + 4; y < field.top + field.height - 4; ++y)
            for (int x = field.left + 4; x < field.left + field.width - 4; ++x)
                if (image.darkPixels(x, y, x + 1, y + 1) == 1) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                    ++ink.count;
                }
        return ink;
    };
    const Ink small = inkOf(plain);
    const Ink large20 = inkOf(right);
    const Ink heavy = inkOf(bold);
    ASSERT_GT(small.count, 0);
    ASSERT_GT(large20.count, 0);
    // The plain field: its small default font from the left.
    EXPECT_LT(small.left, plain.left + 20);
    EXPECT_LT(small.bottom - small.top, 14);
    // 20 points are about 20 pixels of capital height, against the right edge.
    EXPECT_GT(large20.bottom - large20.top, 16);
    EXPECT_GT(large20.right, right.left + right.width - 20);
    EXPECT_GT(large20.left, right.left + right.width / 2);
    // Bold: the same text with heavier strokes.
    EXPECT_GT(heavy.count, large20.count * 5 / 4);
}

// A data grid's column layout as a server stores it: the layout list
// (property 3: one row per column with its width, editor, choice list,
// ...) with column layout on (-997), given while the grid has no data yet;
// the grid's list arrives after the construction.
TEST(FormFields, DataGridKeepsItsStoredColumnLayoutUntilItsDataArrives)
{
    FormLayout form;
    form.width = 400;
    form.height = 160;
    // The grid's own colours for cells and headings.
    constexpr int32_t kGridColour = static_cast<int32_t>(0x80000031);
    const auto layoutRow = [](int32_t column, int32_t width, int32_t editor, const char* listName) {
        return std::vector<ListCell> { ListCell::of(2), ListCell::of(column), ListCell::of(width), ListCell::of(0),
            ListCell::of(editor), ListCell::of(listName), ListCell::of(1), ListCell::of(kGridColour),
            ListCell::of(kGridColour), ListCell::of(0), ListCell::of(""), ListCell::of(kGridColour),
            ListCell::of(kGridColour), ListCell::of(1), ListCell::of(1) };
    };
    std::vector<std::pair<int32_t, std::string>> layoutColumns(15, { fftInteger, "" });
    layoutColumns[5] = { fftCharacter, "" };
    layoutColumns[10] = { fftCharacter, "" };
    const ListCell layout = ListCell::ofList(
        layoutColumns, { layoutRow(0, 40, 0, ""), layoutRow(1, 160, 0, ""), layoutRow(2, 90, 2, "Sizes") });
    form.fields = {
        { 1, "orders", "pallisk", "Data Grid", "Orders", 10, 10, 380, 120,
            { { -366, ListCell::of("No.,Item,Size") }, { -997, ListCell::of(1) }, { 3, layout } }, {} },
    };
    form.variables = {
        { "Orders", fftList,
            ListCell::ofList({ { fftCharacter, "no" }, { fftCharacter, "item" }, { fftInteger, "size" } },
                { { ListCell::of("1"), ListCell::of("Tea"), ListCell::of(2) },
                    { ListCell::of("2"), ListCell::of("Scones"), ListCell::of(1) } }) },
        { "Sizes", fftList,
            ListCell::ofList({ { fftCharacter, "size" } },
                { { ListCell::of("Small") }, { ListCell::of("Medium") }, { ListCell::of("Large") } }) },
    };
    const FormRun run = runForm("form_fields_grid_layout", form, "wait\nsnapshot grid The grid\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "grid.png", image));
    // The columns 40, 160 and 90 pixels wide from the grid's left edge
    // (10, and its border): the items from x 52, the sizes from 212, shown
    // by the names of their lines in Sizes ("Medium", "Small"), not as the
    // numbers 2 and 1 in a column of the default width (34).
    EXPECT_GT(image.darkPixels(52, 28, 208, 58), 80);
    EXPECT_GT(image.darkPixels(214, 28, 300, 58), 100);
    EXPECT_EQ(image.darkPixels(300, 28, 388, 58), 0);
}

} // namespace
