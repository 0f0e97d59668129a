// The demo application: five forms of the web client, reached through the
// tab bar along the bottom of each. The server side of every form lives
// here: the form definitions, the lists it fills, and the answers to the
// events the forms send.

#include "appserver/form_application.h"

#include "method_assembler.h"

#include "tulbgui/colors.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extres.h"
#include "tulbmain/fldval.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_gdi.h"
#include "vxhost/shared_picture.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace appserver {

namespace {

// Message types are in tulbmain/tulb_instance.h, result and request row
// codes in tulbmain/tulb_protocol.h.

constexpr int32_t kBorderSunken = 2;
// Entry fields in a pale blue (0x00BBGGRR), so that an empty one shows on
// the white form.
constexpr uint32_t kColourEntry = 0x00FFF0E6;
constexpr uint32_t kColourWhite = 0x00FFFFFF;
constexpr int32_t kPatternSolid = 1;
// The plain fill in the foreground colour.
constexpr int32_t kPatternPlain = 0;

// The forms, in the order of the tabs.
constexpr int32_t kFormBasics = 1;
constexpr int32_t kFormLists = 2;
constexpr int32_t kFormEntry = 3;
constexpr int32_t kFormPictures = 4;
constexpr int32_t kFormReport = 5;
constexpr int32_t kFormCount = 5;
const char* const kTabNames[kFormCount] = { "Form", "Lists", "Entry", "Pictures", "Report" };
const char* const kTabTips[kFormCount] = { "Entry fields, a check box, radio buttons and a picture",
    "A data grid, a heading list and a combo box", "Masked entry, a tree list and client methods",
    "A JPEG picture, a fading picture and a movie", "A report previewed and printed" };

// Every form is as wide as the page, with the tab bar along its bottom.
constexpr int32_t kFormWidth = 640;
constexpr int32_t kFormHeight = 476;
constexpr int32_t kTabBarTop = 440;

// Field numbers of the first form (fields number 1..n in order).
constexpr int32_t kNameField = 1;
constexpr int32_t kSendField = 3;
constexpr int32_t kGreetingField = 4;
// Field numbers of the pictures form.
constexpr int32_t kSlideField = 2;
constexpr int32_t kNextSlideField = 3;
constexpr int32_t kPeopleField = 3;
// The report form's file operations button, and the event it raises when
// the orders cannot be written (its own event: it goes by name).
constexpr int32_t kExportField = 2;
constexpr int32_t kEventFileError = 2003;

// Tab bar properties: the tab list, the current tab and the position.
constexpr int32_t kTabList = 1;
constexpr int32_t kTabCurrent = 6;
constexpr int32_t kTabPosition = 11;
constexpr int32_t kTabBottom = 2;
constexpr int32_t kTabHilightText = 5;
constexpr int32_t kTabSelectedColour = 13;

// Data grid properties: the stored column layout and column layout on; a
// column's drop-list editor over a named list.
constexpr int32_t kGridLayoutList = 3;
constexpr int32_t kGridColumnLayout = -997;
constexpr int32_t kGridColumnCount = -758;
constexpr int32_t kEditorDropList = 2;

ListCell colour(uint32_t value)
{
    return ListCell::of(static_cast<int32_t>(value));
}

// The colours every field is stored with, and a text.
std::vector<std::pair<int32_t, ListCell>> storedLook(uint32_t back, const char* text = nullptr)
{
    std::vector<std::pair<int32_t, ListCell>> out {
        { kPropBackPattern, ListCell::of(kPatternSolid) },
        { kPropBackColor, colour(back) },
        { kPropForeColor, colour(kColorWindowText) },
        { kPropTextColor, colour(kColorWindowText) },
    };
    if (text)
        out.push_back({ kPropText, ListCell::of(text) });
    return out;
}

std::vector<std::pair<int32_t, ListCell>> with(
    std::vector<std::pair<int32_t, ListCell>> look, std::vector<std::pair<int32_t, ListCell>> more)
{
    look.insert(look.end(), more.begin(), more.end());
    return look;
}

std::string textOf(const ListCell& cell)
{
    if (cell.kind == ListCell::Kind::Character)
        return cell.text;
    if (cell.kind == ListCell::Kind::Integer)
        return std::to_string(cell.integer);
    return {};
}

bool isTrue(const ListCell& cell)
{
    if (const auto value = cell.asInteger())
        return *value != 0;
    if (cell.kind == ListCell::Kind::Number)
        return cell.number != 0;
    if (cell.kind == ListCell::Kind::Character)
        return cell.text == "1" || cell.text == "kTrue" || cell.text == "true";
    return false;
}

using vxhost::fillRect;
using vxhost::sharedPicture;

void ellipse(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, left, top, right, bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// A client method of a field: its event method, run by the click. Line
// n + 1 of a form's method table is field n's.
ListRow methodLine(const char* text, int32_t number)
{
    const methodasm::Assembly code = methodasm::assembleMethod(text);
    const ListRow local { ListCell::of(static_cast<int32_t>(fftInteger) << 16) };
    return { ListCell::of("$event"), ListCell::empty(), ListCell::ofBinary(code.bytes),
        ListCell::ofList({ local, local, local }), ListCell::empty(), ListCell::empty(), ListCell::of(number),
        ListCell::of(0), ListCell::of(number), ListCell::of(0) };
}

ListCell methodTable(size_t fields, const std::vector<std::pair<int32_t, const char*>>& methods)
{
    std::vector<ListRow> table(fields + 1, ListRow { ListCell::of(0), ListCell::of(0), ListCell::ofList({}) });
    // Each field's event method is its method 300.
    for (const auto& [field, text] : methods)
        table[static_cast<size_t>(field)][2] = ListCell::ofList({ methodLine(text, 300) });
    return ListCell::ofList(table);
}

// The tab bar along the bottom of every form, with the form's own tab
// current; a click on another tab goes to the server.
FormFieldLayout tabBar(int32_t ident, int32_t current)
{
    std::vector<ListRow> tabs;
    tabs.reserve(kFormCount);
    for (int32_t tab = 0; tab < kFormCount; ++tab)
        tabs.push_back({ ListCell::of(kTabNames[tab]), ListCell::of(kTabTips[tab]), ListCell::of(1) });
    FormFieldLayout bar { ident, "tabs", "rondix", "Tabbar", "", 0, kTabBarTop, kFormWidth, 34,
        // The current tab white with black text.
        { { kTabSelectedColour, colour(kColourWhite) }, { kTabHilightText, colour(0x00000000) },
            { kTabPosition, ListCell::of(kTabBottom) }, { kTabList, ListCell::ofList(tabs) },
            { kTabCurrent, ListCell::of(current) } },
        { kEventClick } };
    // The tabs and the band in light grey, plain fills, on the button face
    // around them: the object's own colours, which the tab bar reads from
    // its form object. The back colour is given as a designer stores it:
    // the field default would fill the bar's background with the colour
    // table's entry 49, black, since the tab bar takes colours as they come.
    bar.foreColour = 0x00DDDDDD;
    bar.backColour = kColorButtonFace;
    bar.backPattern = kPatternPlain;
    return bar;
}

FormLayout basicsForm()
{
    FormLayout form;
    form.formNumber = kFormBasics;
    form.width = kFormWidth;
    form.height = kFormHeight;
    form.startField = kNameField;
    form.fields = {
        { 11, "name", "wobrel", "Single Line Edit", "Name", 20, 20, 200, 24, storedLook(kColourEntry), {},
            kBorderSunken },
        { 12, "agree", "wobrel", "Check Box", "Agree", 20, 60, 200, 24, storedLook(kColorDefault, "I agree"), {} },
        { 13, "send", "wobrel", "Push Button", "", 20, 100, 120, 30, storedLook(kColorDefault, "Send"),
            { kEventClick } },
        { 14, "greeting", "wobrel", "Single Line Edit", "Greeting", 20, 150, 420, 24, storedLook(kColourEntry), {},
            kBorderSunken },
        { 15, "colour", "wobrel", "Radio Group", "Colour", 250, 20, 90, 72, storedLook(kColorDefault, "Red,Green,Blue"),
            {} },
        { 16, "logo", "wobrel", "Picture", "Logo", 360, 20, 80, 72, storedLook(kColorDefault), {} },
        { 17, "sum", "wobrel", "Push Button", "", 250, 100, 120, 30, storedLook(kColorDefault, "Sum 1 to 5"),
            { kEventClick } },
        tabBar(18, kFormBasics),
    };
    // The Sum button's click runs on the client: its event method sums 1 to
    // 5 and shows the sum in a box; the server never hears of it.
    form.methodTable = methodTable(form.fields.size(),
        { { 7,
            "On 5\n"
            "Calculate L1 as 0\n"
            "For L2 from 1 to 5\n"
            "Calculate L1 as L1 + L2\n"
            "End for\n"
            "OK message L1 title 'Sum of 1 to 5'\n" } });
    form.variables = {
        { "Name", fftCharacter, ListCell::of("") },
        { "Agree", fftInteger, ListCell::of(0) },
        { "Greeting", fftCharacter, ListCell::of("") },
        { "Colour", fftInteger, ListCell::of(0) },
        { "Logo", fftBinary, ListCell::ofBinary(DemoApplication::logoPicture()) },
    };
    return form;
}

// The lists form's data: orders (item, quantity, paid, size as a line of
// the Sizes list) and people (name, town, age).
struct Person {
    const char* name;
    const char* town;
    const char* age;
};
const Person kPeople[] = {
    { "Maud", "York", "41" },
    { "Ann", "Leeds", "29" },
    { "Cyril", "Bath", "63" },
    { "Bo", "Hull", "35" },
    { "Edith", "Derby", "52" },
};

ListCell ordersList()
{
    // The first column shows as the grid's row headings.
    return ListCell::ofList({ { fftCharacter, "no" }, { fftCharacter, "item" }, { fftInteger, "qty" },
                                { fftBoolean, "paid" }, { fftInteger, "size" } },
        {
            { ListCell::of("1"), ListCell::of("Tea"), ListCell::of(3), ListCell::ofBoolean(true), ListCell::of(2) },
            { ListCell::of("2"), ListCell::of("Scones"), ListCell::of(12), ListCell::ofBoolean(false),
                ListCell::of(1) },
            { ListCell::of("3"), ListCell::of("Jam"), ListCell::of(2), ListCell::ofBoolean(true), ListCell::of(3) },
            { ListCell::of("4"), ListCell::of("Cream"), ListCell::of(4), ListCell::ofBoolean(false), ListCell::of(2) },
        });
}

ListCell sizesList()
{
    return ListCell::ofList({ { fftCharacter, "size" } },
        { { ListCell::of("Small") }, { ListCell::of("Medium") }, { ListCell::of("Large") } });
}

ListCell peopleList(int32_t sortColumn)
{
    std::vector<Person> people(std::begin(kPeople), std::end(kPeople));
    std::stable_sort(people.begin(), people.end(), [sortColumn](const Person& a, const Person& b) {
        if (sortColumn == 2)
            return std::string(a.town) < b.town;
        if (sortColumn == 3)
            return std::stoi(a.age) < std::stoi(b.age);
        return std::string(a.name) < b.name;
    });
    std::vector<ListRow> rows;
    rows.reserve(people.size());
    for (const Person& person : people)
        rows.push_back({ ListCell::of(person.name), ListCell::of(person.town), ListCell::of(person.age) });
    return ListCell::ofList(rows);
}

// The grid's stored column layout, one row per column: kind 2, the column
// (from 0), its width, alignment, editor, choice list name, editable, cell
// colours, list column, picture format, heading colours, active and the
// flag that the active column is given. The size column is a drop list
// over the named list Sizes.
ListCell gridLayout()
{
    constexpr auto grid = static_cast<int32_t>(kColorDefault);
    const auto column = [](int32_t index, int32_t width, int32_t editor, const char* listName) {
        return ListRow { ListCell::of(2), ListCell::of(index), ListCell::of(width), ListCell::of(0),
            ListCell::of(editor), ListCell::of(listName), ListCell::of(1), ListCell::of(grid), ListCell::of(grid),
            ListCell::of(0), ListCell::of(""), ListCell::of(grid), ListCell::of(grid), ListCell::of(1),
            ListCell::of(1) };
    };
    std::vector<std::pair<int32_t, std::string>> columns(15, { fftInteger, "" });
    columns[5] = { fftCharacter, "" };
    columns[10] = { fftCharacter, "" };
    return ListCell::ofList(columns,
        { column(0, 30, 0, ""), column(1, 110, 0, ""), column(2, 50, 0, ""), column(3, 50, 0, ""),
            column(4, 100, kEditorDropList, "Sizes") });
}

FormLayout listsForm()
{
    FormLayout form;
    form.formNumber = kFormLists;
    form.width = kFormWidth;
    form.height = kFormHeight;
    form.fields = {
        { 21, "orders", "pallisk", "Data Grid", "Orders", 20, 20, 380, 130,
            // Headings, booleans as check boxes, and the stored column
            // layout (gridLayout) of five columns in force.
            { { -366, ListCell::of("No.,Item,Qty,Paid,Size") }, { 7, ListCell::of(1) },
                { kGridColumnCount, ListCell::of(5) }, { kGridColumnLayout, ListCell::of(1) },
                { kGridLayoutList, gridLayout() } },
            {} },
        { 22, "total", "wobrel", "Push Button", "", 420, 20, 160, 30, storedLook(kColorDefault, "Total quantity"),
            { kEventClick } },
        // Scrolling sideways ($horzscroll): a column widened past the
        // list's edge pushes the next ones out, and the bar brings them
        // back.
        { 23, "people", "wobrel", "Heading List", "People", 20, 170, 380, 130,
            with(storedLook(kColourWhite),
                { { 1, ListCell::of(3) }, { 2, ListCell::of("Name,Town,Age") }, { 3, ListCell::of("130,130,80") },
                    { 6, ListCell::of(1) }, { -409, ListCell::of(1) } }),
            { kEventHeaderClick } },
        { 24, "size", "wobrel", "Combobox", "Size", 420, 170, 160, 24,
            with(storedLook(kColourEntry), { { 1, ListCell::of("Sizes") } }), {}, kBorderSunken },
        tabBar(25, kFormLists),
    };
    // The Total button adds up the grid's quantities in the browser,
    // through list notation on the Orders variable: its line count and the
    // Qty cell of each line.
    form.methodTable = methodTable(form.fields.size(),
        { { 2,
            "On 5\n"
            "Calculate L1 as 0\n"
            "For L2 from 1 to ~[77].[146].\"Orders\".[620]\n"
            "Calculate L1 as L1 + ~[77].[146].\"Orders\".[41].(L2).[40].('qty')\n"
            "End for\n"
            "OK message L1 title 'Total quantity'\n" } });
    form.variables = {
        { "Orders", fftList, ordersList() },
        { "People", fftList, peopleList(0) },
        { "Size", fftCharacter, ListCell::of("Medium") },
        { "Sizes", fftList, sizesList() },
    };
    return form;
}

// The tree list's rows: three levels of names, then icon, ident, a
// boolean, flags (2: expanded), colour and tag.
ListCell treeList()
{
    struct Node {
        const char* a;
        const char* b;
        const char* c;
    };
    const Node nodes[] = {
        { "Shop", "", "" },
        { "Shop", "Drinks", "" },
        { "Shop", "Drinks", "Tea" },
        { "Shop", "Drinks", "Coffee" },
        { "Shop", "Bakery", "" },
        { "Shop", "Bakery", "Scones" },
        { "Shop", "Bakery", "Bread" },
    };
    std::vector<ListRow> rows;
    int32_t ident = 1;
    for (const Node& node : nodes) {
        const std::string tag = *node.c ? node.c : *node.b ? node.b : node.a;
        rows.push_back({ ListCell::of(node.a), ListCell::of(node.b), ListCell::of(node.c), ListCell::of(0),
            ListCell::of(ident++), ListCell::of(0), ListCell::of(2), ListCell::of(0), ListCell::of(tag) });
    }
    return ListCell::ofList(rows);
}

FormLayout entryForm()
{
    FormLayout form;
    form.formNumber = kFormEntry;
    form.width = kFormWidth;
    form.height = kFormHeight;
    // The code field first, so that the masked fields open showing their
    // values through their formats.
    form.startField = 3;
    form.fields = {
        { 31, "price", "travin", "Masked Edit", "Price", 20, 20, 160, 24,
            with(storedLook(kColourEntry), { { -726, ListCell::of(25) }, { -724, ListCell::of("#,##0.00") } }), {},
            kBorderSunken },
        { 32, "phone", "travin", "Masked Edit", "Phone", 20, 60, 160, 24,
            with(storedLook(kColourEntry),
                { { -725, ListCell::of("(###) ###-####") }, { -726, ListCell::of(21) },
                    { -724, ListCell::of("(@@@) @@@-@@@@") } }),
            {}, kBorderSunken },
        { 33, "code", "wobrel", "Single Line Edit", "Code", 20, 100, 160, 24, storedLook(kColourEntry), {},
            kBorderSunken },
        { 34, "check", "wobrel", "Push Button", "", 200, 97, 160, 30, storedLook(kColorDefault, "Check the code"),
            { kEventClick } },
        { 35, "date", "wobrel", "Push Button", "", 200, 137, 160, 30, storedLook(kColorDefault, "Due date"),
            { kEventClick } },
        { 36, "tree", "lindorv", "WebTree Control", "Tree", 400, 20, 220, 200,
            with(storedLook(kColourWhite), { { 5023, ListCell::of(1) } }), {}, kBorderSunken },
        tabBar(37, kFormEntry),
    };
    // Check: the code must be two capitals, a dash and three digits (a
    // regular expression run in the browser). Due date: three months after
    // the 30th of November 2024 (the end of February), computed in the
    // browser.
    form.methodTable = methodTable(form.fields.size(),
        { { 4,
              "On 5\n"
              "If patternMatch('^[A-Z][A-Z]-[0-9][0-9][0-9]$', I3, 0, 1) > 0\n"
              "OK message text The code [I3] is well formed title 'Code check'\n"
              "Else\n"
              "OK message text The code [I3] is not two capitals, a dash and three digits title 'Code check'\n"
              "End if\n" },
            { 5,
                "On 5\n"
                "OK message text An order of 30 November 2024 is due three months later, on "
                "[monthOfYear(addMonths(dateFromText('2024-11-30', 'y-M-D'), 3))] "
                "[dayOfMonth(addMonths(dateFromText('2024-11-30', 'y-M-D'), 3))], "
                "[fullYear(addMonths(dateFromText('2024-11-30', 'y-M-D'), 3))] title 'Due date'\n" } });
    form.variables = {
        { "Price", fftNumber, ListCell::ofNumber(1234.5) },
        { "Phone", fftCharacter, ListCell::of("5551234567") },
        { "Code", fftCharacter, ListCell::of("") },
        { "Tree", fftList, treeList() },
    };
    return form;
}

// A JPEG of a harbour at dusk, 240 x 160, drawn pixel by pixel and
// encoded with libjpeg: what the JPEG field shows.
std::vector<uint8_t> harbourJpeg()
{
    constexpr int kWidth = 240;
    constexpr int kHeight = 160;
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            const double sky = y / 100.0;
            int r = static_cast<int>(250 - 60 * sky);
            int g = static_cast<int>(150 + 40 * sky);
            int b = static_cast<int>(90 + 140 * sky);
            const double dx = x - 170;
            const double dy = y - 70;
            if (dx * dx + dy * dy < 22 * 22) {
                r = 255;
                g = 220;
                b = 120;
            }
            if (y >= 100) {
                const bool wave = (x + 3 * y) % 17 < 3;
                r = wave ? 120 : 30;
                g = wave ? 140 : 60;
                b = wave ? 200 : 140;
            }
            if (y >= 88 && y < 100 && x >= 30 && x < 110 && (y >= 94 || (x >= 60 && x < 80)))
                r = g = b = 40; // a boat
            p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
        }
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(info.next_scanline) * kWidth * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// The fading picture's two slides: a day and a night over the same hill.
std::vector<uint8_t> slidePicture(bool night)
{
    return sharedPicture(200, 150, [night](HDC dc) {
        fillRect(dc, 0, 0, 200, 150, night ? RGB(20, 24, 70) : RGB(150, 200, 250));
        ellipse(dc, 120, 20, 160, 60, night ? RGB(235, 235, 210) : RGB(255, 210, 40));
        ellipse(dc, -60, 90, 260, 260, night ? RGB(20, 60, 30) : RGB(70, 170, 60));
    });
}

FormLayout picturesForm()
{
    FormLayout form;
    form.formNumber = kFormPictures;
    form.width = kFormWidth;
    form.height = kFormHeight;
    form.fields = {
        { 41, "photo", "fennick", "Fennick", "Photo", 20, 20, 240, 160, {}, {}, kBorderSunken },
        { 42, "slide", "vessaly", "Vessaly", "Slide", 280, 20, 200, 150,
            // Blinds downwards whenever the data changes.
            { { 1, ListCell::of(1) }, { 2, ListCell::of(1) } }, {}, kBorderSunken },
        { 43, "next", "wobrel", "Push Button", "", 500, 20, 120, 30, storedLook(kColorDefault, "Day or night"),
            { kEventClick } },
        // The movie from the user's file folder, with its controller bar.
        { 44, "movie", "VIMOXQT3", "MoviePlayer Control", "", 20, 200, 320, 220,
            { { 1, ListCell::of("demo-clip.mkv") }, { 7, ListCell::of(1) }, { 14, ListCell::of(1) } }, {} },
        tabBar(45, kFormPictures),
    };
    form.variables = {
        { "Photo", fftBinary, ListCell::ofBinary(harbourJpeg()) },
        { "Slide", fftBinary, ListCell::ofBinary(slidePicture(false)) },
    };
    return form;
}

// A one-page report of the orders, laid out by the server: "PRI2", the
// offset of the page list, the page's item list, the page list with its
// settings row. Lengths in thousandths of a millimetre.
constexpr int32_t kItemLine = 1;
constexpr int32_t kItemRectangle = 2;
constexpr int32_t kItemOval = 4;
constexpr int32_t kItemText = 101;
// The pattern of no pen and no fill.
constexpr int32_t kNoPattern = 15;

struct ReportItem {
    int32_t kind; // 1 line, 2 rectangle, 4 oval, 101 text
    int32_t left, top, right, bottom;
    std::string text;
    int32_t fontSize = 10;
    uint32_t fill = 0xFFFFFF;
};

std::vector<uint8_t> reportData()
{
    std::vector<ReportItem> items {
        { 101, 20000, 19000, 180000, 31000, "Orders of the tea room", 18 },
        { 101, 20000, 45000, 80000, 52000, "Item", 11 },
        { 101, 90000, 45000, 120000, 52000, "Qty", 11 },
        { 101, 130000, 45000, 180000, 52000, "Paid", 11 },
    };
    const char* const rows[][3]
        = { { "Tea", "3", "yes" }, { "Scones", "12", "no" }, { "Jam", "2", "yes" }, { "Cream", "4", "no" } };
    int32_t top = 56000;
    for (const auto& row : rows) {
        items.push_back({ 101, 20000, top, 80000, top + 7000, row[0] });
        items.push_back({ 101, 90000, top, 120000, top + 7000, row[1] });
        items.push_back({ 101, 130000, top, 180000, top + 7000, row[2] });
        top += 8000;
    }
    items.push_back({ 101, 20000, top + 3000, 180000, top + 10000, "Total quantity 21", 11 });
    // A rule under the headings, a frame round the table and a seal (an
    // oval) beside the title.
    items.push_back({ kItemLine, 20000, 53000, 180000, 53000, "" });
    items.push_back({ kItemRectangle, 17000, 42000, 183000, top + 1000, "" });
    items.push_back({ kItemOval, 160000, 14000, 180000, 34000, "" });
    std::vector<ListRow> itemRows;
    for (const ReportItem& item : items) {
        ListRow row(24);
        const int32_t values[] = { 0, item.kind, 0, 2, 0, 1, 1, item.left, item.top, item.right, item.bottom };
        for (size_t c = 0; c < std::size(values); ++c)
            row[c] = ListCell::of(values[c]);
        row[11] = ListCell::of(item.text);
        // Shapes are outlines: no fill (pattern 15).
        row[14] = ListCell::of(item.kind == kItemText || item.kind == kItemLine ? 0 : kNoPattern);
        row[15] = ListCell::of(static_cast<int32_t>(item.fill));
        row[16] = ListCell::of(0);
        // The pen as a row value: style, width (1 point), pattern (0 solid;
        // 15 would be no pen, which texts have), colour (black) and the
        // border values.
        const bool drawn = item.kind != kItemText;
        row[17] = ListCell::ofRow({ ListCell::of(0), ListCell::of(drawn ? 1 : 0), ListCell::of(drawn ? 0 : kNoPattern),
            ListCell::of(0), ListCell::of(0), ListCell::of(0), ListCell::of(0), ListCell::of(0) });
        row[18] = ListCell::of(0);
        row[19] = ListCell::of(item.fontSize);
        row[20] = ListCell::of(0);
        row[22] = ListCell::of(0);
        itemRows.push_back(std::move(row));
    }
    std::vector<std::pair<int32_t, std::string>> itemColumns(24, { fftInteger, "" });
    itemColumns[11] = { fftNone, "" };
    itemColumns[17] = { fftRow, "" };
    const std::optional<std::vector<uint8_t>> itemBytes
        = flattenListCell(ListCell::ofList(itemColumns, itemRows), DemoApplication::kTextEncoding);
    if (!itemBytes)
        return {};
    // The page list: the page's row, then the settings row.
    std::vector<std::pair<int32_t, std::string>> pageColumns(27, { fftInteger, "" });
    pageColumns[15] = { fftList, "" };
    pageColumns[16] = { fftList, "" };
    ListRow page(27, ListCell::of(0));
    page[3] = ListCell::of(8);
    page[4] = ListCell::of(static_cast<int32_t>(itemBytes->size()));
    for (size_t area = 0; area < 5; ++area) {
        page[8 + area * 4] = ListCell::of(199999);
        page[9 + area * 4] = ListCell::of(279999);
    }
    ListRow settings(27, ListCell::of(0));
    const int32_t setup[] = { 0, 1, 9, 0, 0, 100, 100, 1 }; // portrait A4, one copy
    for (size_t c = 0; c < std::size(setup); ++c)
        settings[1 + c] = ListCell::of(setup[c]);
    settings[15] = ListCell::ofList({ { fftInteger, "" }, { fftInteger, "" }, { fftList, "" } }, {});
    settings[16] = ListCell::ofList(std::vector<std::pair<int32_t, std::string>>(9, { fftInteger, "" }), {});
    const std::optional<std::vector<uint8_t>> pageBytes
        = flattenListCell(ListCell::ofList(pageColumns, { page, settings }), DemoApplication::kTextEncoding);
    if (!pageBytes)
        return {};
    std::vector<uint8_t> out { 'P', 'R', 'I', '2' };
    const uint32_t offset = static_cast<uint32_t>(8 + itemBytes->size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(offset >> shift));
    out.insert(out.end(), itemBytes->begin(), itemBytes->end());
    out.insert(out.end(), pageBytes->begin(), pageBytes->end());
    return out;
}

// The orders as CSV text, as the report's save button writes them.
std::string ordersCsv()
{
    return "item,qty,paid,size\nTea,3,yes,Medium\nScones,12,no,Small\nJam,2,yes,Large\nCream,4,no,Medium\n";
}

FormLayout reportForm()
{
    FormLayout form;
    form.formNumber = kFormReport;
    form.width = kFormWidth;
    form.height = kFormHeight;
    form.fields = {
        // The printing control previews the report ($action 2) in its own
        // window, with its toolbar; Print sends it to the spooler without
        // the job setup dialog, as a document named by the report's title
        // ($reporttitle). It has no colours of its own: the corner between
        // its scroll bars takes the button face.
        { 51, "report", "plintor", "Printing Control", "", 20, 10, 460, 420,
            { { 3009, ListCell::of(1) }, { 3007, ListCell::of("Orders of the tea room") },
                { 3002, ListCell::ofBinary(reportData()) }, { 3001, ListCell::of(2) } },
            {} },
        // The file operations button in its save mode ($action 2): the
        // save dialog offers orders.csv in the user's file folder, and the
        // orders are written there as CSV text ($filedata). A write that
        // fails raises FileError, which the server answers with a message.
        { 52, "export", "cabrold", "Cabrold", "", 500, 10, 120, 30,
            { { kPropText, ListCell::of("Save orders...") }, { 3001, ListCell::of(2) },
                { 3006, ListCell::of("orders.csv") }, { 3008, ListCell::of("CSV files,.csv,TEXT") },
                { 3018, ListCell::of(ordersCsv()) } },
            { kEventFileError } },
        tabBar(53, kFormReport),
    };
    return form;
}

FormLayout demoForm(int32_t number)
{
    switch (number) {
    case kFormLists:
        return listsForm();
    case kFormEntry:
        return entryForm();
    case kFormPictures:
        return picturesForm();
    case kFormReport:
        return reportForm();
    default:
        return basicsForm();
    }
}

// The name of variable `identifier` (its column number) of a form.
std::string variableName(const FormLayout& form, const ListCell& cell)
{
    if (cell.kind == ListCell::Kind::Character)
        return cell.text;
    if (cell.kind == ListCell::Kind::Integer && cell.integer >= 1
        && static_cast<size_t>(cell.integer) <= form.variables.size())
        return form.variables[static_cast<size_t>(cell.integer) - 1].name;
    return {};
}

// The file operations button's error code in words: why the file could
// not be written.
std::string fileErrorReason(int32_t code)
{
    switch (code) {
    case 1:
        return "no file name";
    case 12:
        return "out of memory";
    case -34:
        return "the disk is full";
    case -36:
    case -40:
        return "the disk could not be written";
    case -37:
        return "the name is not valid";
    case -42:
        return "too many files are open";
    case -43:
        return "no such file or folder";
    case -44:
    case -49:
        return "the disk is read-only";
    case -45:
    case -47:
        return "the file is in use";
    case -48:
        return "the file already exists";
    case -54:
        return "permission denied";
    case -56:
        return "that is a folder";
    case 998:
        return "a system error";
    default:
        return "unknown error";
    }
}

} // namespace

FormLayout DemoApplication::form()
{
    return basicsForm();
}

FormLayout DemoApplication::form(int32_t number)
{
    return demoForm(number);
}

std::string DemoApplication::greeting(const std::string& name, bool agreed)
{
    return "Hello " + (name.empty() ? std::string("stranger") : name)
        + (agreed ? ", you agreed" : ", you did not agree");
}

std::string DemoApplication::greeting(const std::string& name, bool agreed, int32_t colour)
{
    static const char* const names[] = { "red", "green", "blue" };
    const std::string chosen = colour >= 0 && colour <= 2 ? names[colour] : "no colour";
    return greeting(name, agreed) + ", you chose " + chosen;
}

std::vector<uint8_t> DemoApplication::report()
{
    return reportData();
}

std::vector<uint8_t> DemoApplication::logoPicture()
{
    // A sun over a sea, 64 pixels square.
    return sharedPicture(64, 64, [](HDC dc) {
        fillRect(dc, 0, 0, 64, 64, RGB(200, 225, 255));
        fillRect(dc, 0, 40, 64, 64, RGB(40, 90, 200));
        ellipse(dc, 18, 12, 46, 40, RGB(255, 200, 0));
    });
}

ScriptedResponse DemoApplication::respond(const LoggedRequest& request)
{
    const uint16_t type = request.frame.messageType;
    if (!request.list)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {}, kTextEncoding);
    std::lock_guard guard(m_lock);
    if (type == cTULBmessConnect) {
        // The core data (row 28) goes first: client methods wait for it.
        m_open = { kFormBasics };
        std::vector<ListRow> rows = openFormRows(form(), 5, 6, { "Liberation Sans", "DejaVu Sans" });
        rows.insert(rows.begin() + 1,
            { ListCell::of(kResultCoreData), ListCell::of(1), ListCell::empty(), ListCell::empty(),
                ListCell::ofList({ { ListCell::ofList({}), ListCell::ofList({}), ListCell::ofList({}) } }) });
        return ScriptedResponse::rows(cTULBmessConnectResult, rows, kTextEncoding);
    }
    if (type != cTULBmessEvent)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {}, kTextEncoding);

    std::vector<ListRow> answer;
    for (const ListRow& row : request.list->rows) {
        if (row.size() < 4 || row[0].kind != ListCell::Kind::Integer || row[1].kind != ListCell::Kind::Integer)
            continue;
        const int32_t formNumber = row[1].integer;
        const FormLayout shape = demoForm(formNumber);
        if (row[0].integer == cTULBrowVariableValue) {
            // The variable by name, or by its column number among the
            // form's variables.
            const std::string name = variableName(shape, row[2]);
            if (formNumber == kFormBasics && name == "Name")
                m_name = textOf(row[3]);
            else if (formNumber == kFormBasics && name == "Agree")
                m_agreed = isTrue(row[3]);
            else if (formNumber == kFormBasics && name == "Colour" && row[3].asInteger())
                m_colour = *row[3].asInteger();
            continue;
        }
        if (row[0].integer != cTULBrowComponentEvent || row[2].kind != ListCell::Kind::Integer)
            continue;
        const int32_t field = row[2].integer;
        // The runtime's own events come by number, a component's by name.
        const std::optional<int32_t> number = row[3].asInteger();
        const std::string named = row[3].kind == ListCell::Kind::Character ? row[3].text : std::string();
        if ((!number && named.empty()) || field < 1 || static_cast<size_t>(field) > shape.fields.size())
            continue;
        const int32_t event = number.value_or(0);
        const FormFieldLayout& source = shape.fields[static_cast<size_t>(field) - 1];
        // The event's first parameter (a tab's or a column's number): the
        // parameter list holds a row of name and value for each.
        std::optional<int32_t> parameter;
        if (row.size() >= 5 && row[4].kind == ListCell::Kind::List && !row[4].rows.empty()
            && row[4].rows[0].size() >= 2)
            parameter = row[4].rows[0][1].asInteger();
        if (source.component == "Tabbar" && event == -kEventClick && parameter) {
            showForm(*parameter, answer);
        } else if (formNumber == kFormBasics && field == kSendField && event == -kEventClick) {
            const std::string text = greeting(m_name, m_agreed, m_colour);
            answer.push_back({ ListCell::of(kResultVariable), ListCell::of(kFormBasics), ListCell::of("Greeting"),
                ListCell::of(text) });
            answer.push_back({ ListCell::of(kResultRefresh), ListCell::of(kFormBasics), ListCell::of(kGreetingField),
                ListCell::of(1), ListCell::of(1) });
            answer.push_back({ ListCell::of(kResultProperty), ListCell::of(kFormBasics), ListCell::of(kSendField),
                ListCell::of(-kPropText), ListCell::of("Sent") });
            // c3 titles the box; without one the client's box has the
            // system's caption for an untitled box, "Error".
            answer.push_back({ ListCell::of(kResultMessage), ListCell::of(text), ListCell::of("Greeting") });
        } else if (formNumber == kFormPictures && field == kNextSlideField && event == -kEventClick) {
            // Day or night: a new picture, which the fading picture fades to.
            m_night = !m_night;
            answer.push_back({ ListCell::of(kResultVariable), ListCell::of(kFormPictures), ListCell::of("Slide"),
                ListCell::ofBinary(slidePicture(m_night)) });
            answer.push_back({ ListCell::of(kResultRefresh), ListCell::of(kFormPictures), ListCell::of(kSlideField),
                ListCell::of(1), ListCell::of(1) });
        } else if (formNumber == kFormReport && field == kExportField && named.find("FileError") != std::string::npos) {
            // The orders were not written: the person is told, with the
            // button's error code, instead of believing them saved.
            // One short line: the reason in words, then the code.
            const std::string reason = parameter ? fileErrorReason(*parameter) : std::string("unknown error");
            answer.push_back({ ListCell::of(kResultMessage),
                ListCell::of("Orders not saved: " + reason + " (error "
                    + (parameter ? std::to_string(*parameter) : std::string("unknown")) + ")."),
                ListCell::of("Save orders") });
        } else if (formNumber == kFormLists && field == kPeopleField && event == -kEventHeaderClick && parameter) {
            // A click on a heading sorts the people by that column.
            answer.push_back({ ListCell::of(kResultVariable), ListCell::of(kFormLists), ListCell::of("People"),
                peopleList(*parameter) });
            answer.push_back({ ListCell::of(kResultRefresh), ListCell::of(kFormLists), ListCell::of(kPeopleField),
                ListCell::of(1), ListCell::of(1) });
        }
    }
    return ScriptedResponse::rows(cTULBmessEventResult, answer, kTextEncoding);
}

void DemoApplication::showForm(int32_t number, std::vector<ListRow>& answer)
{
    if (number < 1 || number > kFormCount)
        return;
    if (std::find(m_open.begin(), m_open.end(), number) == m_open.end()) {
        // Opened for the first time: the form row with its variables.
        m_open.push_back(number);
        std::vector<ListRow> rows = openFormRows(demoForm(number), 5, 6, {});
        for (ListRow& row : rows)
            if (!row.empty() && row[0].kind == ListCell::Kind::Integer && row[0].integer == kResultForm)
                answer.push_back(std::move(row));
        return;
    }
    // Open already: brought to the front, its tab bar showing its own tab
    // (the click moved the current tab of the bar it came from).
    const FormLayout shape = demoForm(number);
    answer.push_back({ ListCell::of(kResultProperty), ListCell::of(number),
        ListCell::of(static_cast<int32_t>(shape.fields.size())), ListCell::of("$currenttab"), ListCell::of(number) });
    answer.push_back({ ListCell::of(kResultBringToFront), ListCell::of(number) });
}

} // namespace appserver
