// Each kind of interactive field driven as a person drives it: vxbrowser
// with the real plug-in opens a form of the application server peer, and a
// run script plays clicks, typed characters and keys through the
// platform's input queue (vxInputMouse*, vxInputChar, vxInputKey: the path
// the live window's input takes). Each test then reads what the window
// showed (pixels of the script's PNG snapshots) and what the field stored
// (the variable's value the client sent with the next click on a button
// that goes to the server).

#include "form_run.h"

#include "vxhost/shared_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace formrun;

constexpr uint32_t kGridColour = 0x80000031;
constexpr int32_t kEditorCombo = 1;
constexpr int32_t kEditorDropList = 2;
constexpr int32_t kPropVertScroll = -410;

// A button at (420, 20)-(540, 50) whose click goes to the server with the
// variables that changed.
FormFieldLayout sendButton(int32_t ident)
{
    return { ident, "send", "wobrel", "Push Button", "", 420, 20, 120, 30, { { -444, ListCell::of("Send") } },
        { kEventClick } };
}
constexpr const char* kClickSend = "click 480 35\nwait\n";
// Where lines of the lists of EntryAndListFieldsShowAndStoreWhatTheyAreGiven
// are: the list's second line, the heading list's third and the tree's
// third node.
constexpr int kListLine2 = 80;
constexpr int kHeadingLine3 = 190;
constexpr int kTreeNode3 = 171;

ListCell sizes()
{
    return ListCell::ofList({ { fftCharacter, "size" } },
        { { ListCell::of("Small") }, { ListCell::of("Medium") }, { ListCell::of("Large") } });
}

// A data grid at (20, 20) with one column of each editor kind: No. (the
// row headings, 30 wide), Item (text, 70), Qty (an integer in the text
// editor, 50), Paid (a boolean as a check box, 50), Size (an integer
// choosing a line of Sizes in a drop list, 80) and Flavour (text with the
// lines of Flavours offered by a combo box, 80). Rows are 17 pixels high
// under a 17-pixel heading: row r's cells are centred on y = 28 + 17 r.
// The grid's list is variable 1, Sizes 2, Flavours 3.
struct GridColumn {
    const char* heading;
    int32_t width;
    int32_t editor;
    const char* listName;
};
const GridColumn kGridColumns[] = { { "No.", 30, 0, "" }, { "Item", 70, 0, "" }, { "Qty", 50, 0, "" },
    { "Paid", 50, 0, "" }, { "Size", 80, kEditorDropList, "Sizes" }, { "Flavour", 80, kEditorCombo, "Flavours" } };

// The page x of a point inside grid column c (0 the row headings).
int gridX(size_t column)
{
    int left = 21;
    for (size_t c = 0; c < column; ++c)
        left += kGridColumns[c].width;
    return left + kGridColumns[column].width / 2;
}
int gridY(int row)
{
    return 28 + 17 * row;
}
std::string at(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y);
}

// The column layout list (grid property 3) of a grid of the columns
// given, and its headings (-366).
struct GridLayout {
    ListCell columns;
    std::string headings;
};
template <size_t N> GridLayout gridLayout(const GridColumn (&columns)[N])
{
    std::vector<ListRow> layoutRows;
    std::string headings;
    for (size_t c = 0; c < N; ++c) {
        const auto colour = static_cast<int32_t>(kGridColour);
        layoutRows.push_back({ ListCell::of(2), ListCell::of(static_cast<int32_t>(c)), ListCell::of(columns[c].width),
            ListCell::of(0), ListCell::of(columns[c].editor), ListCell::of(columns[c].listName), ListCell::of(1),
            ListCell::of(colour), ListCell::of(colour), ListCell::of(0), ListCell::of(""), ListCell::of(colour),
            ListCell::of(colour), ListCell::of(1), ListCell::of(1) });
        headings += std::string(headings.empty() ? "" : ",") + columns[c].heading;
    }
    std::vector<std::pair<int32_t, std::string>> layoutColumns(15, { fftInteger, "" });
    layoutColumns[5] = { fftCharacter, "" };
    layoutColumns[10] = { fftCharacter, "" };
    return { ListCell::ofList(layoutColumns, layoutRows), headings };
}

// A data grid field of `columns`, bound to variable Orders, at (20, 20).
template <size_t N>
FormFieldLayout gridField(const GridColumn (&columns)[N], int32_t width, std::vector<int32_t> events = {})
{
    GridLayout layout = gridLayout(columns);
    return { 1, "orders", "pallisk", "Data Grid", "Orders", 20, 20, width, 130,
        { { -366, ListCell::of(layout.headings) }, { 7, ListCell::of(1) }, { -997, ListCell::of(1) },
            { 3, std::move(layout.columns) } },
        std::move(events) };
}

FormLayout gridForm()
{
    FormLayout form;
    form.width = 600;
    form.height = 300;
    form.fields = { gridField(kGridColumns, 380), sendButton(2) };
    form.variables = {
        { "Orders", fftList,
            ListCell::ofList({ { fftCharacter, "no" }, { fftCharacter, "item" }, { fftInteger, "qty" },
                                 { fftBoolean, "paid" }, { fftInteger, "size" }, { fftCharacter, "flavour" } },
                { { ListCell::of("1"), ListCell::of("Tea"), ListCell::of(3), ListCell::ofBoolean(true), ListCell::of(2),
                      ListCell::of("Plain") },
                    { ListCell::of("2"), ListCell::of("Scones"), ListCell::of(12), ListCell::ofBoolean(false),
                        ListCell::of(1), ListCell::of("Plain") } }) },
        { "Sizes", fftList, sizes() },
        { "Flavours", fftList,
            ListCell::ofList({ { fftCharacter, "flavour" } },
                { { ListCell::of("Plain") }, { ListCell::of("Lemon") }, { ListCell::of("Ginger") } }) },
    };
    return form;
}

// The cell (row, column) of the list the client sent for variable 1.
const ListCell* sentCell(const FormRun& run, size_t row, size_t column)
{
    const ListCell* list = run.variable(1);
    if (!list || list->kind != ListCell::Kind::List || row >= list->rows.size() || column >= list->rows[row].size())
        return nullptr;
    return &list->rows[row][column];
}

// The rows of the click events (-5) the field sent to the server, in
// order.
std::vector<const ListRow*> clickRows(const FormRun& run, int32_t field)
{
    std::vector<const ListRow*> rows;
    for (const auto& request : run.requests) {
        if (!request.list)
            continue;
        for (const auto& row : request.list->rows)
            if (row.size() >= 4 && isInteger(row[0], 16) && isInteger(row[2], field) && isInteger(row[3], -kEventClick))
                rows.push_back(&row);
    }
    return rows;
}

// The line number parameter (pLineNumber) of each click event the field
// sent to the server, in order.
std::vector<int32_t> clickLines(const FormRun& run, int32_t field)
{
    std::vector<int32_t> lines;
    for (const ListRow* row : clickRows(run, field)) {
        if (row->size() < 5 || (*row)[4].kind != ListCell::Kind::List)
            continue;
        for (const auto& parameter : (*row)[4].rows)
            if (parameter.size() >= 2 && parameter[0].text == "pLineNumber")
                lines.push_back(parameter[1].asInteger().value_or(0));
    }
    return lines;
}

// The text editor of a grid cell shows what is typed into it as it is
// typed, and the value goes into the grid's list.
TEST(FieldInput, DataGridTextCellShowsWhatIsTypedAndStoresIt)
{
    const int x = gridX(2);
    const int y = gridY(2);
    const FormRun run = runForm("field_input_grid_text", gridForm(),
        "wait\nclick " + at(x, y) + "\ntype 777\nsnapshot typed Typed into the cell\nkey tab\n" + kClickSend);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "typed.png", image));
    // "777" in the cell's text area, which runs from the cell's top: three
    // digits' strokes in the upper rows of the cell.
    const int left = gridX(2) - 24;
    EXPECT_GT(image.darkPixels(left, y - 7, left + 40, y + 2), 15) << "the typed digits show in the cell";
    const ListCell* qty = sentCell(run, 1, 2);
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->asInteger(), 777);
}

// The cell editors of the data grid through the mouse: a click on a
// check-box cell toggles it; a click on the drop-list or combo cell's
// editor, once the cell is current, opens its popup under the cell, and
// one click on a line there stores that choice. The click that makes a
// drop-list cell current only moves the editor there: its press went to
// the grid, and the release that reaches the editor opens nothing.
TEST(FieldInput, DataGridCheckBoxDropListAndComboCellsTakeClicks)
{
    const int y = gridY(2);
    // The popup's line n under the cell of row 2 (whose bottom is y + 8).
    const auto line = [y](int n) { return y + 8 + 1 + (n - 1) * 12 + 6; };
    const std::string script = "wait\nclick " + at(gridX(3), y) + "\nclick " + at(gridX(4), y)
        + "\nsnapshot entered The drop-list cell made current\nclick " + at(gridX(4), y)
        + "\nsnapshot dropped The drop list's popup under its cell\nclick " + at(gridX(4), line(3)) + "\nclick "
        + at(gridX(5), y) + "\nclick " + at(392, y) + "\nsnapshot combo The combo's popup under its cell\nclick "
        + at(gridX(5), line(3)) + "\nsnapshot chosen The choices made\n" + kClickSend;
    const FormRun run = runForm("field_input_grid_cells", gridForm(), script);
    ASSERT_EQ(run.status, 0) << run.err;
    Image entered;
    Image dropped;
    Image combo;
    ASSERT_TRUE(readPng(run.folder / "entered.png", entered));
    ASSERT_TRUE(readPng(run.folder / "dropped.png", dropped));
    ASSERT_TRUE(readPng(run.folder / "combo.png", combo));
    // Each popup's three lines right under its own cell, not elsewhere.
    const int size = gridX(4) - 38;
    const int flavour = gridX(5) - 38;
    EXPECT_EQ(entered.darkPixels(size, y + 9, size + 60, y + 45), 0) << "no popup from the click entering the cell";
    EXPECT_GT(dropped.darkPixels(size, y + 9, size + 60, y + 45), 40) << "the drop list's lines under its cell";
    EXPECT_GT(combo.darkPixels(flavour, y + 9, flavour + 60, y + 45), 40) << "the combo's lines under its cell";
    const ListCell* paid = sentCell(run, 1, 3);
    const ListCell* sized = sentCell(run, 1, 4);
    const ListCell* flavoured = sentCell(run, 1, 5);
    ASSERT_TRUE(paid && sized && flavoured);
    EXPECT_EQ(paid->asInteger(), 1) << "the check box toggled on";
    EXPECT_EQ(sized->asInteger(), 3) << "Large, line 3 of Sizes";
    EXPECT_EQ(flavoured->text, "Ginger");
}

// A grid that may be dragged ($dragmode 1) leaves a press on its cells to
// the drag handling, which gives it back to the window that took it when
// the button comes up on the spot. So the click entering a check-box cell
// toggles it once, the click on the current drop-list cell opens its popup
// on the release, and one click on a line there chooses it; a press there
// that moves starts a drag (its outline follows the pointer) and opens
// nothing.
TEST(FieldInput, DataGridCellsOfADraggableGridTakeClicksAndDrag)
{
    constexpr uint32_t kDragModeOne = 1u << 28;
    FormLayout form = gridForm();
    form.fields[0].drag = kDragModeOne;
    const int x = gridX(4);
    const int y = gridY(2);
    const auto line = [y](int n) { return y + 8 + 1 + (n - 1) * 12 + 6; };
    const FormRun run = runForm("field_input_grid_drag_mode", form,
        "wait\nclick " + at(gridX(3), y) + "\nclick " + at(x, y) + "\nclick " + at(x, y)
            + "\nsnapshot dropped The drop list's popup under its cell\nclick " + at(x, line(3)) + "\npress " + at(x, y)
            + "\nmove " + at(x + 2, y + 10) + "\nmove " + at(x + 60, y + 60)
            + "\nsnapshot dragging A drag from the drop-list cell\nrelease\nsnapshot dragged The drag ended\n"
            + kClickSend);
    ASSERT_EQ(run.status, 0) << run.err;
    Image dropped;
    Image dragging;
    Image dragged;
    ASSERT_TRUE(readPng(run.folder / "dropped.png", dropped));
    ASSERT_TRUE(readPng(run.folder / "dragging.png", dragging));
    ASSERT_TRUE(readPng(run.folder / "dragged.png", dragged));
    const int size = x - 38;
    EXPECT_GT(dropped.darkPixels(size, y + 9, size + 60, y + 45), 40) << "the drop list's lines under its cell";
    // The grid's outline (20, 20)-(400, 150) moved with the pointer by 60
    // and 60: its right edge on the empty page right of the grid.
    EXPECT_GT(dragging.darkPixels(455, 160, 462, 205), 40) << "the drag's outline";
    // Below the outline's top edge: the popup's second and third lines.
    EXPECT_EQ(dragged.darkPixels(size, y + 22, size + 60, y + 45), 0) << "no popup from the drag";
    const ListCell* paid = sentCell(run, 1, 3);
    const ListCell* sized = sentCell(run, 1, 4);
    ASSERT_TRUE(paid && sized);
    EXPECT_EQ(paid->asInteger(), 1) << "the check box toggled on, once";
    EXPECT_EQ(sized->asInteger(), 3) << "Large, line 3 of Sizes";
}

// A picture of 24 by 14 pixels, the top half in one colour and the bottom
// half in another.
std::vector<uint8_t> halvesPicture(COLORREF top, COLORREF bottom)
{
    return vxhost::sharedPicture(24, 14, [&](HDC dc) {
        vxhost::fillRect(dc, 0, 0, 24, 7, top);
        vxhost::fillRect(dc, 0, 7, 24, 14, bottom);
    });
}

// Whether the pixel at (x, y) has the colour, give or take a little.
bool hasColour(const Image& image, int x, int y, COLORREF colour)
{
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    const auto near = [](int a, int b) { return a - b < 8 && b - a < 8; };
    return near(p[0], GetRValue(colour)) && near(p[1], GetGValue(colour)) && near(p[2], GetBValue(colour));
}

// The grid's picture editor through the mouse and keys: a click on the
// picture cell of row 2 makes it current and the editor shows that row's
// picture over the cell at its own size; the release on the editor and
// Return each raise the click event for row 2; Up and Down only move
// through the pictures, which go back to the list as they came.
TEST(FieldInput, DataGridPictureCellShowsItsPictureAndClicks)
{
    const GridColumn columns[] = { { "No.", 30, 0, "" }, { "Item", 70, 0, "" }, { "Photo", 60, 0, "" } };
    constexpr COLORREF kRed = RGB(255, 0, 0);
    constexpr COLORREF kBlue = RGB(0, 0, 255);
    constexpr COLORREF kGreen = RGB(0, 128, 0);
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    const std::vector<uint8_t> first = halvesPicture(kRed, kBlue);
    const std::vector<uint8_t> second = halvesPicture(kGreen, kYellow);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    FormLayout form;
    form.width = 600;
    form.height = 300;
    form.fields = { gridField(columns, 200, { kEventClick }), sendButton(2) };
    form.variables = { { "Orders", fftList,
        ListCell::ofList({ { fftCharacter, "no" }, { fftCharacter, "item" }, { fftPicture, "photo" } },
            { { ListCell::of("1"), ListCell::of("Tea"), ListCell::ofBinary(first) },
                { ListCell::of("2"), ListCell::of("Scones"), ListCell::ofBinary(second) } }) } };
    const int x = gridX(2);
    const int y = gridY(2);
    const FormRun run = runForm("field_input_grid_picture", form,
        "wait\nclick " + at(x, y) + "\nwait\nsnapshot picture The picture editor over row 2\nkey return\nwait\n"
            + "key up\nkey down\nkey up\n" + kClickSend);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image;
    ASSERT_TRUE(readPng(run.folder / "picture.png", image));
    // The picture from the cell's top left, green above yellow, and the
    // cell's fill to its right.
    const int left = x - columns[2].width / 2;
    const int top = y - 8;
    EXPECT_TRUE(hasColour(image, left + 4, top + 2, kGreen)) << "the picture's top half";
    EXPECT_TRUE(hasColour(image, left + 4, top + 11, kYellow)) << "its bottom half";
    EXPECT_FALSE(hasColour(image, left + 40, top + 2, kGreen)) << "the picture keeps its own size";
    EXPECT_EQ(clickLines(run, 1), (std::vector<int32_t> { 2, 2 }));
    const ListCell* photo1 = sentCell(run, 0, 2);
    const ListCell* photo2 = sentCell(run, 1, 2);
    ASSERT_TRUE(photo1 && photo2);
    EXPECT_EQ(photo1->bytes, first);
    EXPECT_EQ(photo2->bytes, second);
}

// A drop list (the start field, bound to Sizes, its clicks going to the
// server) at (20, 20) and a combo box bound to Size with the lines of
// Sizes at (20, 100), both 160 by 24.
FormLayout popupForm()
{
    FormLayout form;
    form.width = 600;
    form.height = 300;
    form.fields = {
        { 1, "size", "wobrel", "Droplist", "Sizes", 20, 20, 160, 24, entryLook(), { kEventClick }, kBorderSunken },
        { 2, "choice", "wobrel", "Combobox", "Choice", 20, 100, 160, 24,
            [] {
                auto look = entryLook();
                look.push_back({ 1, ListCell::of("Sizes") });
                return look;
            }(),
            {}, kBorderSunken },
        sendButton(3),
    };
    form.variables = {
        { "Sizes", fftList, sizes() },
        { "Choice", fftCharacter, ListCell::of("Small") },
    };
    return form;
}

// One click on a line of an open popup list chooses it and closes the
// popup, however the popup was opened: a click on the button, a press on a
// drop list's text, or the Down key. The popup opens under its field, its
// lines 12 pixels high from one pixel below the field's bottom.
TEST(FieldInput, OneClickOnAPopupLineChoosesItWhateverOpenedThePopup)
{
    struct Case {
        const char* name;
        const char* open; // script lines that open the popup
        int fieldTop;
    };
    const Case cases[] = {
        { "drop_list_button", "click 172 32\n", 20 },
        { "drop_list_text", "click 60 32\n", 20 },
        { "drop_list_key", "key down\n", 20 },
        { "combo_button", "click 172 112\n", 100 },
        { "combo_key", "click 60 112\nkey down\n", 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Line 3, "Large", of the popup. The drop list's click goes to the
        // server: the script waits for its answer, since the page's fields
        // take no click while a request is outstanding.
        const std::string line3 = at(60, c.fieldTop + 24 + 1 + 2 * 12 + 6);
        const bool sendsClick = c.fieldTop == 20;
        const FormRun run = runForm(std::string("field_input_popup_") + c.name, popupForm(),
            std::string("wait\n") + c.open + "snapshot open The popup is open\nclick " + line3 + "\n"
                + (sendsClick ? "wait\n" : "") + "snapshot chosen One click chose a line\n" + kClickSend);
        ASSERT_EQ(run.status, 0) << run.err;
        Image open;
        Image chosen;
        ASSERT_TRUE(readPng(run.folder / "open.png", open));
        ASSERT_TRUE(readPng(run.folder / "chosen.png", chosen));
        // The popup's lines show under the field while it is open, and are
        // gone once the click chose.
        const int below = c.fieldTop + 26;
        EXPECT_GT(open.darkPixels(22, below, 178, below + 48), 40) << "the popup's lines";
        EXPECT_EQ(chosen.darkPixels(22, below, 178, below + 48), 0) << "the popup closed";
        EXPECT_EQ(clickRows(run, 3).size(), 1u) << "the click on Send reached the server";
        if (sendsClick) {
            EXPECT_EQ(clickLines(run, 1), std::vector<int32_t> { 3 });
        } else {
            const ListCell* choice = run.variable(2);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->text, "Large");
        }
    }
}

// Escape closes an open popup list without a choice, as it closes a drop
// list of the window system: the popup is gone, no click event went out
// and the field keeps the line or text it had. The same for the drop list
// and the combo box of a form and for the drop-list and combo cells of a
// data grid.
TEST(FieldInput, EscapeClosesAnOpenPopupListWithoutAChoice)
{
    struct Case {
        const char* name;
        bool grid;
        const char* open; // script lines that open the popup
        int popupLeft; // page x of the popup's lines
        int popupTop; // page y of the popup's first line
    };
    const int row2 = gridY(2);
    const std::string sizeCell = at(gridX(4), row2);
    const std::string flavourCell = at(gridX(5), row2);
    const std::string enterSize = "click " + at(gridX(3), row2) + "\nclick " + sizeCell + "\nclick " + sizeCell + "\n";
    const std::string enterFlavour = "click " + flavourCell + "\nclick " + at(392, row2) + "\n";
    const Case cases[] = {
        { "drop_list", false, "click 172 32\n", 22, 46 },
        { "combo", false, "click 172 112\n", 22, 126 },
        { "grid_drop_list", true, enterSize.c_str(), gridX(4) - 38, row2 + 9 },
        { "grid_combo", true, enterFlavour.c_str(), gridX(5) - 38, row2 + 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormRun run = runForm(std::string("field_input_escape_") + c.name, c.grid ? gridForm() : popupForm(),
            std::string("wait\n") + c.open + "snapshot open The popup is open\nkey escape\n"
                + "snapshot closed Escape closed it\n" + kClickSend);
        if (run.status != 0) {
            ADD_FAILURE() << run.err;
            continue;
        }
        Image open;
        Image closed;
        ASSERT_TRUE(readPng(run.folder / "open.png", open));
        ASSERT_TRUE(readPng(run.folder / "closed.png", closed));
        EXPECT_GT(open.darkPixels(c.popupLeft, c.popupTop, c.popupLeft + 60, c.popupTop + 36), 40)
            << "the popup's lines";
        EXPECT_EQ(closed.darkPixels(c.popupLeft, c.popupTop, c.popupLeft + 60, c.popupTop + 36), 0)
            << "the popup closed";
        EXPECT_EQ(clickRows(run, c.grid ? 2 : 3).size(), 1u) << "the click on Send reached the server";
        if (c.grid) {
            const ListCell* sized = sentCell(run, 1, 4);
            const ListCell* flavoured = sentCell(run, 1, 5);
            // Nothing changed: the grid's list may not even be sent.
            if (sized) {
                EXPECT_EQ(sized->asInteger(), 1) << "Small, as before";
            }
            if (flavoured) {
                EXPECT_EQ(flavoured->text, "Plain");
            }
        } else {
            EXPECT_TRUE(clickLines(run, 1).empty()) << "no choice of the drop list";
            if (const ListCell* choice = run.variable(2)) {
                EXPECT_EQ(choice->text, "Small");
            }
        }
    }
}

// The entry fields and the list fields of a form, each given input as a
// person gives it: text typed into an entry field, two lines into a
// multi-line entry (Return between them), ten digits into a masked entry
// over a phone mask, and a click on a line of a list, a heading list and a
// tree list. Each shows what it took, and the server gets what is kept:
// the entry fields' values and the line numbers of the lists' click
// events.
TEST(FieldInput, EntryAndListFieldsShowAndStoreWhatTheyAreGiven)
{
    const auto look = [](std::vector<std::pair<int32_t, ListCell>> more) {
        auto all = entryLook();
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    FormLayout form;
    form.width = 640;
    form.height = 300;
    // Tree rows (flat with tags): the path in three columns, then icon,
    // ident, a flag, flags (2: expanded), colour and tag.
    std::vector<ListRow> nodes;
    const char* const paths[][3] = { { "Shop", "", "" }, { "Shop", "Tea", "" }, { "Shop", "Cake", "" } };
    int32_t ident = 1;
    for (const auto& path : paths)
        nodes.push_back({ ListCell::of(path[0]), ListCell::of(path[1]), ListCell::of(path[2]), ListCell::of(0),
            ListCell::of(ident++), ListCell::of(0), ListCell::of(2), ListCell::of(0), ListCell::of(path[1]) });
    form.fields = {
        { 1, "name", "wobrel", "Single Line Edit", "Name", 20, 20, 160, 24, entryLook(), {}, kBorderSunken },
        { 2, "notes", "wobrel", "Multiline Edit", "Notes", 20, 60, 160, 60, entryLook(), {}, kBorderSunken },
        { 3, "phone", "travin", "Masked Edit", "Phone", 20, 140, 160, 24,
            look({ { -725, ListCell::of("(###) ###-####") }, { -726, ListCell::of(21) } }), {}, kBorderSunken },
        { 4, "items", "wobrel", "List", "Items", 220, 60, 150, 60, look({}), { kEventClick }, kBorderSunken },
        { 5, "people", "wobrel", "Heading List", "People", 220, 140, 180, 80,
            look({ { 1, ListCell::of(2) }, { 2, ListCell::of("Name,Town") }, { 3, ListCell::of("90,90") },
                { 6, ListCell::of(1) } }),
            { kEventClick }, kBorderSunken },
        { 6, "tree", "lindorv", "WebTree Control", "Tree", 420, 140, 170, 120, look({ { 5023, ListCell::of(1) } }),
            { 1 }, kBorderSunken },
        sendButton(7),
    };
    form.variables = {
        { "Name", fftCharacter, ListCell::of("") },
        { "Notes", fftCharacter, ListCell::of("") },
        { "Phone", fftCharacter, ListCell::of("") },
        { "Items", fftList,
            ListCell::ofList({ { fftCharacter, "item" } },
                { { ListCell::of("Tea") }, { ListCell::of("Scones") }, { ListCell::of("Jam") } }) },
        { "People", fftList,
            ListCell::ofList({ { fftCharacter, "name" }, { fftCharacter, "town" } },
                { { ListCell::of("Ann"), ListCell::of("Leeds") }, { ListCell::of("Bo"), ListCell::of("Hull") },
                    { ListCell::of("Cyril"), ListCell::of("Bath") } }) },
        { "Tree", fftList, ListCell::ofList(nodes) },
    };
    // Each list's click, and the tree's node click, go to the server, and
    // while a request is outstanding the page disables its fields (a click
    // there reaches the form, not the field): the script waits for each
    // answer before the next click, as a person waits for the busy page.
    const FormRun run = runForm("field_input_entries_and_lists", form,
        "wait\nsnapshot before Before\nclick 60 32\ntype Zoe\nclick 60 75\ntype ab\nkey return\ntype cd\n"
        "click 24 152\ntype 5551234567\nclick 260 "
            + std::to_string(kListLine2) + "\nwait\nclick 260 " + std::to_string(kHeadingLine3) + "\nwait\nclick 470 "
            + std::to_string(kTreeNode3) + "\nwait\nsnapshot after After\n" + kClickSend);
    ASSERT_EQ(run.status, 0) << run.err;
    Image before;
    Image after;
    ASSERT_TRUE(readPng(run.folder / "before.png", before));
    ASSERT_TRUE(readPng(run.folder / "after.png", after));
    // The typed text in each entry field, the multi-line entry's on two
    // lines.
    EXPECT_EQ(before.darkPixels(24, 24, 176, 40), 0);
    EXPECT_GT(after.darkPixels(24, 24, 176, 40), 15) << "the entry field";
    EXPECT_GT(after.darkPixels(24, 62, 176, 76), 8) << "the multi-line entry's first line";
    EXPECT_GT(after.darkPixels(24, 76, 176, 90), 8) << "its second line";
    EXPECT_GT(after.darkPixels(24, 144, 176, 160), before.darkPixels(24, 144, 176, 160) + 30) << "the phone";
    const ListCell* name = run.variable(1);
    const ListCell* notes = run.variable(2);
    const ListCell* phone = run.variable(3);
    ASSERT_TRUE(name && notes && phone);
    EXPECT_EQ(name->text, "Zoe");
    EXPECT_EQ(notes->text, "ab\rcd");
    EXPECT_EQ(phone->text, "5551234567");
    EXPECT_EQ(clickLines(run, 4), std::vector<int32_t> { 2 });
    EXPECT_EQ(clickLines(run, 5), std::vector<int32_t> { 3 });
    EXPECT_EQ(clickRows(run, 7).size(), 1u) << "the click on Send reached the server";
    // The tree keeps no data of its own (its list is input only): the
    // clicked node shows as the current line, in the highlight.
    const auto highlight = [](const Image& image, int top) {
        int count = 0;
        for (int y = top; y < top + 10; ++y)
            for (int x = 440; x < 520; ++x) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                count += p[2] > 90 && p[0] < 40 && p[1] < 60;
            }
        return count;
    };
    EXPECT_GT(highlight(after, kTreeNode3 - 4), 50) << "the clicked node is the current one";
    EXPECT_EQ(highlight(after, kTreeNode3 - 28), 0) << "the first node is not";
}

// Text in any script: typed into entry fields through the input queue,
// characters the field's font (Liberation Sans) lacks are drawn from an
// installed font that has them (a CJK font from scripts/install-deps),
// not as the font's empty box. Two fields take the Han characters in
// opposite orders: drawn as boxes both would look the same. A Unicode
// server gets them whole. A server that is not a Unicode server keeps
// 8-bit text: the fields show the inverted question marks the Han
// characters become as soon as they are typed, alike in both fields, and
// the server gets just that.
TEST(FieldInput, EntryFieldsShowAndSendTextInAnyScriptAsTheServerKeepsIt)
{
    FormLayout form;
    form.width = 600;
    form.height = 120;
    form.fields = {
        { 1, "first", "wobrel", "Single Line Edit", "First", 20, 20, 200, 24, entryLook(), {}, kBorderSunken },
        { 2, "second", "wobrel", "Single Line Edit", "Second", 20, 60, 200, 24, entryLook(), {}, kBorderSunken },
        sendButton(3),
    };
    form.variables = { { "First", fftCharacter, ListCell::of("") }, { "Second", fftCharacter, ListCell::of("") } };
    const struct {
        appserver::TextEncoding encoding;
        const char* first;
        const char* second;
    } cases[] = {
        { appserver::TextEncoding::Unicode, "Grüße 日本", "Grüße 本日" },
        { appserver::TextEncoding::EightBit, "Grüße ¿¿", "Grüße ¿¿" },
    };
    for (const auto& c : cases) {
        const bool unicode = c.encoding == appserver::TextEncoding::Unicode;
        SCOPED_TRACE(unicode ? "Unicode server" : "8-bit server");
        const FormRun run = runForm(unicode ? "field_input_scripts" : "field_input_scripts_8bit", form,
            std::string("wait\nclick 60 32\ntype Grüße 日本\nclick 60 72\ntype Grüße 本日\nsnapshot typed Typed\n")
                + kClickSend,
            c.encoding);
        ASSERT_EQ(run.status, 0) << run.err;
        const ListCell* first = run.variable(1);
        const ListCell* second = run.variable(2);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->text, c.first);
        EXPECT_EQ(second->text, c.second);

        Image typed;
        ASSERT_TRUE(readPng(run.folder / "typed.png", typed));
        // The columns where the two fields' text rows differ: none left of
        // where the Han characters start, and a good part of the two
        // characters' width after it.
        int firstDifference = -1;
        int differingColumns = 0;
        for (int x = 22; x < 218; ++x) {
            bool differs = false;
            for (int y = 24; y < 40; ++y) {
                const uint8_t* upper = &typed.rgba[(static_cast<size_t>(y) * typed.width + x) * 4];
                const uint8_t* lower = &typed.rgba[(static_cast<size_t>(y + 40) * typed.width + x) * 4];
                differs = differs || std::memcmp(upper, lower, 3) != 0;
            }
            if (differs && firstDifference < 0)
                firstDifference = x;
            differingColumns += differs ? 1 : 0;
        }
        if (unicode) {
            EXPECT_GT(firstDifference, 50) << "the Latin text is the same in both fields";
            EXPECT_GT(differingColumns, 12) << "日本 and 本日 look alike: drawn as boxes?";
            EXPECT_GT(typed.darkPixels(firstDifference, 22, 218, 42), 60) << "the Han characters' ink";
        } else {
            // Only the second field has the caret.
            EXPECT_LT(differingColumns, 3) << "the fields show characters the form does not keep";
        }
    }
}

// Scripted gestures act as a person's: a list of sixty lines in a field
// with a vertical scroll bar at x 152-168 of the page (its arrows 16
// pixels high at the top and bottom of the field). The thumb pressed,
// moved 40 pixels and released drags the view with it; the up arrow
// pressed, held through a pause and released repeats on the clock, as when
// held by hand, and the view goes back up by many lines, not one. Each
// shows in the scroll bar's thumb and in the list's lines.
TEST(FieldInput, ScriptedPressesOnAScrollBarDragAndHoldAsAPersonsDo)
{
    FormLayout form;
    form.width = 300;
    form.height = 200;
    std::vector<ListRow> lines;
    for (int line = 1; line <= 60; ++line)
        lines.push_back({ ListCell::of("Line " + std::to_string(line)) });
    auto look = entryLook();
    look.push_back({ kPropVertScroll, ListCell::of(1) });
    form.fields = {
        { 1, "items", "wobrel", "List", "Items", 20, 20, 150, 120, look, {}, kBorderSunken },
    };
    form.variables = { { "Items", fftList, ListCell::ofList({ { fftCharacter, "item" } }, std::move(lines)) } };
    const FormRun run = runForm("field_input_scroll_gestures", form,
        "wait\nsnapshot top Top\npress 160 44\npause 100\nmove 160 64\npause 100\nmove 160 84\npause 100\n"
        "release\nsnapshot dragged Dragged\npress 160 30\npause 1500\nrelease\nsnapshot held Held\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image top;
    Image dragged;
    Image held;
    ASSERT_TRUE(readPng(run.folder / "top.png", top));
    ASSERT_TRUE(readPng(run.folder / "dragged.png", dragged));
    ASSERT_TRUE(readPng(run.folder / "held.png", held));
    // The thumb's bottom edge: the first dark grey row of the track
    // (below the up arrow, above the down arrow) in a column inside it.
    const auto thumbBottom = [](const Image& image) {
        for (int y = 39; y < 120; ++y) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + 158) * 4];
            if (p[0] == 64 && p[1] == 64 && p[2] == 64)
                return y;
        }
        return -1;
    };
    // The list's first line, where its text is.
    const auto firstLine = [](const Image& image) {
        std::vector<uint8_t> pixels;
        for (int y = 22; y < 34; ++y)
            for (int x = 22; x < 90; ++x) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                pixels.insert(pixels.end(), p, p + 3);
            }
        return pixels;
    };
    const int atTop = thumbBottom(top);
    const int afterDrag = thumbBottom(dragged);
    const int afterHold = thumbBottom(held);
    ASSERT_GT(atTop, 0);
    ASSERT_GT(afterDrag, 0);
    ASSERT_GT(afterHold, 0);
    EXPECT_NEAR(afterDrag - atTop, 40, 2) << "the thumb follows the pointer";
    EXPECT_TRUE(firstLine(dragged) != firstLine(top)) << "the view moved with the thumb";
    // A single step moves the thumb less than two pixels here; the held
    // arrow repeats for a second and a half after its first pause.
    EXPECT_LT(afterHold, afterDrag - 10) << "the held arrow stepped again and again";
    EXPECT_TRUE(firstLine(held) != firstLine(dragged)) << "the view moved with the held arrow";
}

// A tree list as the server defines it, with the field's default icons:
// the server's icon page has the expand/collapse box (613) and the node
// icon (620). A collapsed node shows its box, over the dotted line of the
// roots, and its folder; a click on the box, through the input queue,
// opens it, and its children's lines show.
TEST(FieldInput, TreeListShowsItsBoxesAndAClickOnOneOpensTheNode)
{
    FormLayout form;
    form.width = 300;
    form.height = 160;
    // Flat rows with tags (data mode 1): the path in three columns, then
    // icon (0: the default node icon), ident, a flag, flags (0: collapsed),
    // colour and tag.
    std::vector<ListRow> nodes;
    const char* const paths[][3] = { { "Shop", "", "" }, { "Shop", "Tea", "" }, { "Shop", "Cake", "" } };
    int32_t ident = 1;
    for (const auto& path : paths)
        nodes.push_back({ ListCell::of(path[0]), ListCell::of(path[1]), ListCell::of(path[2]), ListCell::of(0),
            ListCell::of(ident++), ListCell::of(0), ListCell::of(0), ListCell::of(0), ListCell::of(path[1]) });
    auto look = entryLook();
    look.push_back({ 5023, ListCell::of(1) });
    form.fields = {
        { 1, "tree", "lindorv", "WebTree Control", "Tree", 20, 20, 200, 120, look, {}, kBorderSunken },
    };
    form.variables = { { "Tree", fftList, ListCell::ofList(nodes) } };
    // The box of a root is centred on the left margin (8) of the field's
    // client area, on the first line.
    const FormRun run = runForm("field_input_tree_boxes", form,
        "wait\nsnapshot closed Closed\nclick 30 28\npause 100\nsnapshot open Open\npause 600\nclick 30 28\n"
        "pause 100\nsnapshot shut Shut\n");
    ASSERT_EQ(run.status, 0) << run.err;
    Image closed;
    Image open;
    ASSERT_TRUE(readPng(run.folder / "closed.png", closed));
    ASSERT_TRUE(readPng(run.folder / "open.png", open));
    const auto count
        = [](const Image& image, int left, int top, int right, int bottom, uint8_t red, uint8_t green, uint8_t blue) {
              int found = 0;
              for (int y = top; y < bottom; ++y)
                  for (int x = left; x < right; ++x) {
                      const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                      found += p[0] == red && p[1] == green && p[2] == blue;
                  }
              return found;
          };
    // The box's grey edge and the folder's yellow on the first line (as
    // the icon page's palette gives them).
    EXPECT_GT(count(closed, 22, 22, 40, 36, 128, 128, 128), 16) << "the expand/collapse box";
    EXPECT_GT(count(closed, 22, 22, 80, 36, 255, 204, 102), 30) << "the node icon";
    // The roots' dotted line starts at the first root's middle, under its
    // box (26, 24)-(34, 32), which hides it: no dot of the line (grey as
    // the box's edge) above the box or inside it.
    EXPECT_EQ(count(closed, 26, 22, 35, 24, 128, 128, 128), 0) << "no line above the first root";
    EXPECT_EQ(count(closed, 27, 25, 34, 32, 128, 128, 128), 0) << "no line inside the box";
    // Closed, only the root's line has text; open, the two children's
    // lines below it have theirs.
    EXPECT_EQ(closed.darkPixels(60, 36, 200, 60), 0);
    EXPECT_GT(open.darkPixels(60, 36, 200, 48), 10) << "Tea";
    EXPECT_GT(open.darkPixels(60, 48, 200, 60), 10) << "Cake";
    // Shut again, the lines it left are painted over to the last column
    // and row of the client area (left of the scroll bar, above the
    // bottom edge): nothing dark stays behind.
    Image shut;
    ASSERT_TRUE(readPng(run.folder / "shut.png", shut));
    EXPECT_EQ(shut.darkPixels(22, 36, 202, 138), 0);
}

} // namespace
