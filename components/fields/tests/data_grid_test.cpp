// pallisk, the data grid library, loaded by file name through the runtime's
// real loader and driven by the component test host: its tables, editing
// with the cell events, keyboard navigation, properties, the column
// inspector, geometry (fitted rows, drags, heading clicks, scrolling) and
// what it paints.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/input_queue.h"
#include "testsupport/property_cases.h"
#include "testsupport/value_text.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/theme.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "two_colour_picture.h"
#include "vx/clock.h"
#include "vx/handles.h"
#include "vx/screen_view.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_memory.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;
using testsupport::narrow;
using testsupport::textOf;

namespace {

constexpr qlong kEventCellChanged = 1;
constexpr qlong kEventFixedClicked = 2;
constexpr qlong kEventCellChanging = 3;
constexpr qlong kEventClick = -5;

const VxComponentHost& host()
{
    return *vxComponentHost();
}

LPARAM at(int x, int y)
{
    return static_cast<LPARAM>((static_cast<qulong>(y & 0xFFFF) << 16) | static_cast<qulong>(x & 0xFFFF));
}

// A column of a test list: its type and name.
struct Column {
    ffttype type;
    const char* name;
};

// A list value; cells are texts ("" in a boolean column is null, "1" true,
// "0" false; "[]" in a list column is an empty list; a number column has
// two decimal places).
void makeList(EXTfldval& value, const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows)
{
    EXTqlist list(listOrdinary);
    for (const Column& column : columns) {
        str255 name;
        for (const char* c = column.name; *c; ++c)
            name.concat(static_cast<qulong>(*c), kCsetStandard);
        list.addCol(column.type, column.type == fftNumber ? 2 : 0, column.type == fftCharacter ? 100 : 0, &name);
    }
    for (const auto& row : rows) {
        const qlong r = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c) {
            EXTfldval cell;
            const std::u32string text = widen(row[c]);
            switch (columns[c].type) {
            case fftBoolean:
                if (row[c].empty())
                    cell.setNull(fftBoolean, 0);
                else
                    cell.setBool(row[c] == "1" ? 2 : 1);
                break;
            case fftInteger:
                cell.setLong(std::atol(row[c].c_str()));
                break;
            case fftNumber:
                cell.setNum(std::atof(row[c].c_str()), 2);
                break;
            case fftList: {
                EXTqlist inner(listOrdinary);
                inner.addCol(fftCharacter, 0, 20, nullptr);
                cell.setList(&inner, 1);
                break;
            }
            default:
                cell.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
                break;
            }
            list.putColVal(r, static_cast<qshort>(c + 1), cell);
        }
    }
    value.setList(&list, 1);
}

// A shared picture of the given size: the top half red, the bottom half
// blue.
std::vector<qbyte> twoColourPicture(int width, int height)
{
    return fieldtest::twoColourPicture(width, height, fieldtest::Halves::TopBottom, RGB(255, 0, 0), RGB(0, 0, 255));
}

class DataGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxClockSetManual(100000, 0);
        vxInputReset();
    }
    void TearDown() override { vxClockSetReal(); }

    std::unique_ptr<HostedField> make(
        int width, int height, const std::vector<std::pair<qshort, componenthost::PropertyValue>>& stored = {})
    {
        auto field = std::make_unique<HostedField>(m_session, "pallisk", "Data Grid", ++m_fields);
        for (const auto& [id, value] : stored)
            field->storeProperty(id, value);
        EXPECT_TRUE(field->create(10, 10, width, height));
        m_session.pump();
        return field;
    }

    // The grid's row records from its layout list (records of kind 1): the
    // row each stands for and its height, in the list's order.
    static std::vector<std::pair<qlong, qlong>> rowRecords(HostedField& field)
    {
        std::vector<std::pair<qlong, qlong>> records;
        EXTfldval layout;
        EXPECT_TRUE(host().getPropertyById(field.componentLink(), field.window(), 3, layout));
        EXTqlist list;
        layout.getList(&list, 0);
        for (qlong r = 1; r <= list.rowCnt(); ++r) {
            EXTfldval kind;
            EXTfldval index;
            EXTfldval extent;
            list.getColVal(r, 1, kind);
            list.getColVal(r, 2, index);
            list.getColVal(r, 3, extent);
            if (kind.getLong() == 1)
                records.emplace_back(index.getLong(), extent.getLong());
        }
        return records;
    }

    // The height of the row's record, or `otherwise` when it has none.
    static qlong rowHeight(HostedField& field, qlong row, qlong otherwise = 0)
    {
        for (const auto& [index, extent] : rowRecords(field)) {
            if (index == row)
                return extent;
        }
        return otherwise;
    }

    // A grid over a list, with no fixed column so that every list column
    // is a data column.
    std::unique_ptr<HostedField> grid(const std::vector<Column>& columns,
        const std::vector<std::vector<std::string>>& rows, int width = 300, int height = 160)
    {
        // A designed grid stores its column count with its layout.
        auto field = make(width, height, { { -758, static_cast<qlong>(columns.size()) } });
        EXPECT_TRUE(field->setProperty(-739, qlong { 0 }));
        EXTfldval value;
        makeList(value, columns, rows);
        field->setPrimaryValue(value);
        // The first data cell is current.
        EXPECT_TRUE(field->setProperty(-718, qlong { 2 }));
        m_session.pump();
        field->clearEvents();
        return field;
    }

    static HWND pane(HostedField& field, qulong type)
    {
        return static_cast<HWND>(WNDgetWindowComponent(field.window(), type));
    }

    // The editor shown over the current cell: the visible child of the
    // cell pane.
    // The popup a drop list or combo opened: the last visible window beside
    // the grid in the session's top window.
    HWND shownPopup(HostedField& field)
    {
        HWND found = nullptr;
        for (HWND child = GetWindow(m_session.top(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (child != field.window() && IsWindowVisible(child))
                found = child;
        return found;
    }

    static HWND shownEditor(HostedField& field)
    {
        HWND cells = pane(field, kWNDcomponentMain);
        HWND editor = nullptr;
        for (void* child = WNDnextWindowComponent(cells, nullptr, kWNDcomponentPlain); child;
             child = WNDnextWindowComponent(cells, child, kWNDcomponentPlain))
            if (WNDisWindowVisible(child))
                editor = static_cast<HWND>(child);
        return editor;
    }

    // A point of a pane's client area in the field's client coordinates.
    static POINT fieldPoint(HostedField& field, HWND window, int x, int y)
    {
        POINT p { x, y };
        ClientToScreen(window, &p);
        ScreenToClient(field.window(), &p);
        return p;
    }

    // The pixels shown of a pane's client area, `width` wide from its left
    // edge, row by row.
    static std::vector<qulong> shownPixels(HostedField& field, HWND window, int width)
    {
        qrect client {};
        WNDgetClientRect(window, &client);
        std::vector<qulong> shown;
        for (int y = 0; y <= client.bottom; ++y)
            for (int x = 0; x < width; ++x) {
                const POINT p = fieldPoint(field, window, x, y);
                shown.push_back(field.shownPixel(p.x, p.y));
            }
        return shown;
    }

    // Two pictures of shownPixels are the same, pixel for pixel.
    static void expectSamePicture(const std::vector<qulong>& first, const std::vector<qulong>& second, int width)
    {
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(first[i], second[i]) << "at x " << i % width << ", y " << i / width;
    }

    // The list the grid hands back.
    static qlong fetch(HostedField& field, EXTqlist& out)
    {
        EXTfldval value;
        field.send(ECM_GETDATACHANGE, 0, 0);
        const qlong state = host().fetchDataChange(field.componentLink(), value);
        value.getList(&out, 1);
        return state;
    }

    // The list the grid holds, read as the web client reads it after a
    // change, whether or not it changed.
    static void held(HostedField& field, EXTqlist& out)
    {
        EXTCompInfo info {};
        info.compId = 1062;
        info.object = &field;
        field.componentLink()->library()->proc(field.window(), ECM_GETPRIMARYDATA, 0, 0, &info);
        if (tag_EXTParamInfo* result = ECOfindParamNum(&info, 0); result && result->value) {
            EXTfldval value(result->value);
            value.getList(&out, 1);
        }
        ECOmemoryDeletion(&info);
    }

    static std::string cell(EXTqlist& list, qlong row, qshort column)
    {
        EXTfldval value;
        list.getColVal(row, column, value);
        return textOf(value);
    }

    static std::vector<std::string> parameters(const componenthost::RaisedEvent& event)
    {
        std::vector<std::string> out;
        for (const auto& parameter : event.parameters)
            out.push_back(parameter.second);
        return out;
    }

    static const componenthost::RaisedEvent* last(const HostedField& field, qlong id)
    {
        for (auto event = field.events().rbegin(); event != field.events().rend(); ++event)
            if (event->id == id)
                return &*event;
        return nullptr;
    }

    static void key(HostedField& field, vchar code, bool shift = false, bool control = false)
    {
        field.pressKey(qkey(code, shift ? 1 : 0, 0, control ? 1 : 0));
    }

    static void type(HostedField& field, const std::string& text)
    {
        for (const char c : text)
            field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
    }

    static qulong rgb(qcol colour)
    {
        const qulong real = GDIgetRealColor(colour);
        return ((real & 0xFF) << 16) | (real & 0xFF00) | ((real >> 16) & 0xFF);
    }

    // The inspector's messages, straight to the entry procedure for the
    // field's window.
    qlong inspector(
        HostedField& field, qlong message, qshort id, std::optional<qlong> value, std::string* out = nullptr)
    {
        tTULBlib* record = field.componentLink()->library();
        EXTCompInfo info {};
        info.compId = 1062;
        info.object = &field;
        EXTfldval argument;
        if (value)
            argument.setLong(*value);
        ECOaddParam(&info, &argument, id, fftInteger, 0, 1, 0);
        const qlong answer = record->proc(field.window(), message, 0, 0, &info);
        if (out) {
            if (tag_EXTParamInfo* result = ECOfindParamNum(&info, 0); result && result->value) {
                EXTfldval got(result->value);
                *out = textOf(got);
            }
        }
        ECOmemoryDeletion(&info);
        return answer;
    }

    static std::string dataFile(const std::string& name)
    {
        const char* folder = std::getenv("VIMOX_DATA_DIR");
        return std::string(folder ? folder : ".") + "/" + name;
    }

    HostSession m_session { 420, 320 };
    int m_fields = 0;
};

} // namespace

TEST_F(DataGridTest, LoaderOffersOnlyTheDataGridWithItsTables)
{
    ASSERT_TRUE(m_session.ready());
    HostedField field(m_session, "pallisk", "Data Grid", 1);
    ASSERT_TRUE(host().registerObject(&field));
    struct Unregister {
        HostedField& field;
        ~Unregister() { host().unregisterObject(&field); }
    } unregister { field };
    const std::u32string library = widen("PALLISK");
    const std::u32string component = widen("Data Grid");
    tTULBcomp* link = host().attach(
        &field, reinterpret_cast<const qchar*>(library.c_str()), reinterpret_cast<const qchar*>(component.c_str()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(host().componentId(link), 1062);
    tTULBlib* record = link->library();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 13u);
    ASSERT_EQ(record->objects.size(), 1u);
    const tTULBcompDef& object = *record->objects[0];
    EXPECT_EQ(narrow(object.name), "Data Grid");
    EXTqlist properties(object.properties);
    ASSERT_EQ(properties.rowCnt(), 7 + 41);
    std::vector<qlong> ids;
    for (qlong row = 1; row <= properties.rowCnt(); ++row) {
        EXTfldval id;
        properties.getColVal(row, 1, id);
        ids.push_back(id.getLong());
    }
    EXPECT_EQ(std::vector<qlong>(ids.begin(), ids.begin() + 7),
        (std::vector<qlong> { -465, -466, -467, -887, -721, -464, -880 }));
    EXPECT_EQ(ids[7], -814);
    EXPECT_EQ(ids.back(), -1180);
    EXPECT_EQ(EXTqlist(object.events).rowCnt(), 5);

    for (const WPARAM index : { WPARAM { 0 }, WPARAM { 1 }, WPARAM { 9 } }) {
        EXTCompInfo info {};
        info.compId = -1;
        EXPECT_EQ(record->proc(nullptr, ECM_GETCOMPID, index, 0, &info), 129);
        EXPECT_EQ(info.compId, 1062);
        ECOmemoryDeletion(&info);
    }
    EXTCompInfo info {};
    EXPECT_EQ(record->proc(nullptr, ECM_CONNECT, 0, 0, &info), 13);
    EXPECT_EQ(record->proc(nullptr, ECM_ISUNICODE, 0, 0, &info), 1);
    // The string grid has the data grid's property rows but no events; any
    // other object has no rows at all.
    for (const auto& [id, message, rows] : { std::tuple { 1063, ECM_GETPROPNAME, true },
             std::tuple { 1063, ECM_GETEVENTNAME, false }, std::tuple { 2000, ECM_GETPROPNAME, false },
             std::tuple { 2000, ECM_GETEVENTNAME, false }, std::tuple { 1062, ECM_GETEVENTNAME, true } }) {
        EXTCompInfo query {};
        query.compId = id;
        record->proc(nullptr, message, 0, 0, &query);
        EXPECT_EQ(query.params != nullptr, rows) << id << " " << message;
        ECOmemoryDeletion(&query);
    }
    // The string grid is never made for a form; a window without a grid
    // goes to the default procedure.
    HWND window = field.window();
    info.compId = 1063;
    EXPECT_EQ(record->proc(window, ECM_OBJCONSTRUCT, 0, 0, &info), 1);
    EXPECT_EQ(ECOfindObject(&info, window, 0), nullptr);
    host().detach(link);
}

TEST_F(DataGridTest, TabCommitsTheEditAndReportsBothCells)
{
    auto field
        = grid({ { fftCharacter, "name" }, { fftCharacter, "town" } }, { { "Ada", "Leeds" }, { "Bob", "York" } });
    field->setFocus(true);
    EXPECT_EQ(field->getProperty(-718), "2");
    EXPECT_EQ(field->getProperty(-717), "1");
    field->clearEvents();
    type(*field, "Zed");
    key(*field, vcTab);
    ASSERT_EQ(field->events().size(), 2u);
    EXPECT_EQ(field->events()[0].id, kEventCellChanging);
    EXPECT_EQ(parameters(field->events()[0]), (std::vector<std::string> { "1", "2", "Zed", "Ada", "2", "2" }));
    EXPECT_EQ(field->events()[1].id, kEventCellChanged);
    EXPECT_EQ(parameters(field->events()[1]), (std::vector<std::string> { "2", "2", "Leeds" }));
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 2);
    EXPECT_EQ(cell(list, 1, 1), "Zed");

    // Escape brings the stored value back into the editor.
    type(*field, "Oops");
    key(*field, vcEscape);
    field->clearEvents();
    key(*field, vcTab, true);
    ASSERT_NE(last(*field, kEventCellChanging), nullptr);
    EXPECT_EQ(parameters(*last(*field, kEventCellChanging))[2], "Leeds");

    // Return in a single-line cell is left to the form; Control+Tab goes to
    // the entry field and the cell stays.
    qkey enter(vcReturn);
    EXPECT_EQ(field->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter)), 1);
    key(*field, vcTab, false, true);
    EXPECT_EQ(field->getProperty(-717), "1");
}

TEST_F(DataGridTest, ReturnInAMultiLineCellInsertsALine)
{
    auto field = grid({ { fftCharacter, "note" }, { fftCharacter, "other" } }, { { "a", "x" } });
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    field->setFocus(true);
    type(*field, "one");
    qkey enter(vcReturn);
    EXPECT_EQ(field->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter)), 0);
    type(*field, "two");
    key(*field, vcTab);
    EXTqlist list;
    fetch(*field, list);
    const std::string stored = cell(list, 1, 1);
    EXPECT_EQ(stored.substr(0, 3), "one");
    EXPECT_EQ(stored.substr(stored.size() - 3), "two");
    EXPECT_GT(stored.size(), 6u);
}

TEST_F(DataGridTest, TabAtTheEndAppendsOnlyWithAutoAppend)
{
    for (const qlong append : { 0, 1 }) {
        auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
        EXPECT_TRUE(field->setProperty(-475, append));
        field->setFocus(true);
        key(*field, vcTab);
        EXPECT_EQ(field->getProperty(-717), "2");
        key(*field, vcTab);
        EXPECT_EQ(field->getProperty(-815), append ? "3" : "2") << append;
        EXPECT_EQ(field->getProperty(-718), append ? "3" : "2") << append;
        EXPECT_EQ(field->getProperty(-717), append ? "1" : "2") << append;
        field->destroyField();
    }
}

TEST_F(DataGridTest, ShiftTabInTheFirstCellStaysAndRowCountIsAtLeastOne)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" }, { "3", "4" } });
    field->setFocus(true);
    key(*field, vcTab, true);
    EXPECT_EQ(field->getProperty(-718), "2");
    EXPECT_EQ(field->getProperty(-717), "1");
    EXPECT_FALSE(field->setProperty(-815, qlong { 5 }));
    // Without list columns the count set is the count shown.
    auto empty = make(200, 100);
    EXPECT_TRUE(empty->setProperty(-757, qlong { 0 }));
    EXPECT_EQ(empty->getProperty(-815), "1");
}

TEST_F(DataGridTest, CheckBoxColumnTogglesOnTheEnteringClickWhenEditable)
{
    for (const bool editable : { true, false }) {
        auto field = grid({ { fftCharacter, "name" }, { fftBoolean, "paid" } }, { { "Ada", "1" }, { "Bob", "0" } });
        EXPECT_TRUE(field->setProperty(7, qlong { 1 }));
        // Records for both columns; the second one made read-only.
        EXPECT_TRUE(field->setProperty(-657, widen("80,60")));
        EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
        EXPECT_TRUE(field->setProperty(-1001, qlong { editable ? 1 : 0 }));
        field->setFocus(true);
        field->clearEvents();
        HWND cells = pane(*field, kWNDcomponentMain);
        ASSERT_NE(cells, nullptr);
        const qlong rowHeight = std::stol(field->getProperty(-742));
        // Row 2 of the grid (list row 1), column 2.
        SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON, at(100, static_cast<int>(rowHeight / 2)));
        SendMessageW(cells, WM_LBUTTONUP, 0, at(100, static_cast<int>(rowHeight / 2)));
        EXPECT_EQ(field->getProperty(-717), "2");
        // Only a toggled value makes the list changed.
        EXTqlist list;
        EXPECT_EQ(fetch(*field, list), editable ? 2 : 1) << editable;
        if (editable) {
            EXTfldval paid;
            list.getColVal(1, 2, paid);
            qbyte ok = 0;
            EXPECT_EQ(paid.getBool(&ok), 1);
        }
        EXPECT_EQ(last(*field, kEventClick) != nullptr, editable);
        field->destroyField();
    }
}

TEST_F(DataGridTest, BooleanStringsEmptyListsAndHeadings)
{
    auto field = grid({ { fftCharacter, "name" }, { fftList, "items" } }, { { "Ada", "[]" } });
    EXPECT_FALSE(field->setProperty(6, widen("NoComma")));
    EXPECT_EQ(field->getProperty(6), "False,True");
    EXPECT_TRUE(field->setProperty(6, widen("No,Yes")));
    EXPECT_EQ(field->getProperty(6), "No,Yes");
    // In list mode the list cell is read through the text editor.
    EXPECT_TRUE(field->setProperty(5, qlong { 1 }));
    field->setFocus(true);
    field->clearEvents();
    HWND cells = pane(*field, kWNDcomponentMain);
    const qlong rowHeight = std::stol(field->getProperty(-742));
    SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON, at(200, static_cast<int>(rowHeight / 2)));
    ASSERT_NE(last(*field, kEventCellChanged), nullptr);
    EXPECT_EQ(parameters(*last(*field, kEventCellChanged))[2], "(Empty)");
    EXPECT_TRUE(field->setProperty(-366, widen("Name,Items")));
    EXPECT_EQ(field->getProperty(-366), "Name,Items");
}

TEST_F(DataGridTest, ColumnWidthsTextFitsHeadingsAndRoundTrips)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    EXPECT_TRUE(field->setProperty(-366, widen("Name,Quantity")));
    EXPECT_TRUE(field->setProperty(-657, widen("70,70")));
    EXPECT_TRUE(field->setProperty(-657, widen("T,50")));
    EXPECT_EQ(field->getProperty(-657), "T,50");
    // The inspector reads the widths from the stored layout.
    std::string width;
    EXPECT_EQ(inspector(*field, 0x2C0000, -1005, 1), 1);
    EXPECT_EQ(inspector(*field, 0x2D0000, -1004, std::nullopt, &width), 1);
    const qlong fitted = std::stol(width);
    EXPECT_GT(fitted, 9 + 10);
    EXPECT_LT(fitted, 70);
    EXPECT_EQ(inspector(*field, 0x2C0000, -1005, 2), 1);
    EXPECT_EQ(inspector(*field, 0x2D0000, -1004, std::nullopt, &width), 1);
    EXPECT_EQ(width, "50");
    // The inspector writes a width into the stored layout.
    EXPECT_EQ(inspector(*field, 0x2C0000, -1004, 64), 1);
    EXPECT_EQ(inspector(*field, 0x2D0000, -1004, std::nullopt, &width), 1);
    EXPECT_EQ(width, "64");
    EXPECT_EQ(field->getProperty(-657), "T,64");

    // The layout list taken from this grid rebuilds the widths and column
    // settings on a fresh one.
    EXTfldval layout;
    ASSERT_TRUE(host().getPropertyById(field->componentLink(), field->window(), 3, layout));
    auto other = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    ASSERT_TRUE(host().setPropertyById(other->componentLink(), other->window(), 3, layout));
    EXPECT_EQ(other->getProperty(-657), std::to_string(fitted) + ",64");
}

TEST_F(DataGridTest, ColumnPropertiesNeedTheColumnLayout)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    EXPECT_TRUE(field->setProperty(-1005, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-998, qlong { 1 }));
    EXPECT_EQ(field->getProperty(-998), "1");
    EXPECT_TRUE(field->setProperty(-997, qlong { 0 }));
    for (const qshort id : { -998, -999, -1001, -1002, -1003, -1006 }) {
        const std::string before = field->getProperty(id);
        field->setProperty(id, qlong { 7 });
        EXPECT_EQ(field->getProperty(id), before) << id;
    }
    // The inspector locks the column rows while the layout is off.
    EXPECT_EQ(inspector(*field, 0x2B0000, -998, std::nullopt), 1);
    EXPECT_TRUE(field->setProperty(-997, qlong { 1 }));
    EXPECT_EQ(inspector(*field, 0x2B0000, -998, std::nullopt), 0);
}

// A field the test can take out of its set-up state, to see what the
// column settings refuse outside it.
class SetupField : public HostedField {
public:
    using HostedField::HostedField;
    bool isSetup() override { return m_settingUp && HostedField::isSetup(); }
    void leaveSetup() { m_settingUp = false; }

private:
    bool m_settingUp = true;
};

// The column inspector's properties: the design column's settings, its
// width, heading and move, and the design column itself.
constexpr qshort kColumnPropertyIds[]
    = { -998, -999, -1000, -1001, -1002, -1003, -1004, -1005, -1006, -1039, -1040, -1046, -1179, -1180 };

// What get answers for each column property, one line an id: the id, the
// type the answer names and its value's text ("none" when get answers 0),
// asked as the runtime asks, parameter 1 naming the id.
std::vector<std::string> columnAnswers(HostedField& field)
{
    std::vector<std::string> lines;
    for (const qshort id : kColumnPropertyIds) {
        EXTCompInfo info {};
        info.compId = 1062;
        info.object = &field;
        ECOaddParam(&info, nullptr, id, fftInteger, 0, 1, 0);
        const qlong answer = field.componentLink()->library()->proc(field.window(), ECM_GETPROPERTY, 0, 0, &info);
        std::string line = std::to_string(id) + " none";
        if (tag_EXTParamInfo* result = ECOfindParamNum(&info, 0); answer && result && result->value) {
            EXTfldval value(result->value);
            const std::string kind = result->type == fftInteger ? "integer"
                : result->type == fftCharacter                  ? "character"
                                                                : std::to_string(result->type);
            line = std::to_string(id) + " " + kind + " " + textOf(value);
        }
        ECOmemoryDeletion(&info);
        lines.push_back(line);
    }
    return lines;
}

// Every column property through the messages the runtime and the web
// client send: can-assign (only while the column layout is on),
// owns-built-in (all but the move and the design column), get without a
// design column (so without its record) and with one, and set: at set-up
// with a value (its answer, what get answers after it, whether the cell
// pane waits to be painted and what the inspector reads of the stored
// layout), without a value, with the column layout off and outside set-up
// (answer 0, nothing changed).
TEST_F(DataGridTest, ColumnPropertiesAnswerFromTheDesignColumn)
{
    auto field = std::make_unique<SetupField>(m_session, "pallisk", "Data Grid", ++m_fields);
    field->storeProperty(-758, qlong { 3 });
    ASSERT_TRUE(field->create(10, 10, 300, 160));
    ASSERT_TRUE(field->setProperty(-739, qlong { 0 }));
    EXTfldval data;
    makeList(data, { { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" } }, { { "1", "2", "3" } });
    field->setPrimaryValue(data);
    ASSERT_TRUE(field->setProperty(-366, widen("A,B,C")));
    m_session.pump();
    const std::string fallback = std::to_string(static_cast<qlong>(kColorDefault));

    for (const qshort id : kColumnPropertyIds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(testsupport::askProperty(*field, ECM_CANASSIGNPROPERTY, id), 1);
        EXPECT_EQ(testsupport::askProperty(*field, ECM_OWNSBUILTINPROPERTY, id), id == -1005 || id == -1180 ? 0 : 1);
    }
    // No design column, so no record: get answers what a column without
    // settings reads as (not editable, not active), its colours, width and
    // heading 0 or empty.
    EXPECT_EQ(columnAnswers(*field),
        (std::vector<std::string> { "-998 integer 0", "-999 integer 0", "-1000 character ", "-1001 integer 0",
            "-1002 integer 0", "-1003 integer 0", "-1004 integer 0", "-1005 integer 0", "-1006 integer 0",
            "-1039 integer " + fallback, "-1040 integer " + fallback, "-1046 integer 0", "-1179 character ",
            "-1180 integer 0" }));
    // A design column: its record as the list made it, its width and
    // heading.
    ASSERT_TRUE(field->setProperty(-1005, qlong { 2 }));
    EXPECT_EQ(columnAnswers(*field),
        (std::vector<std::string> { "-998 integer 0", "-999 integer 0", "-1000 character ", "-1001 integer 1",
            "-1002 integer " + fallback, "-1003 integer " + fallback, "-1004 integer 34", "-1005 integer 2",
            "-1006 integer 0", "-1039 integer " + fallback, "-1040 integer " + fallback, "-1046 integer 1",
            "-1179 character B", "-1180 integer 0" }));

    // The stored layout the inspector reads is made once; each set makes it
    // again.
    EXPECT_EQ(inspector(*field, 0x2C0000, -1005, 2), 1);
    EXTfldval layout;
    ASSERT_TRUE(host().getPropertyById(field->componentLink(), field->window(), 3, layout));
    HWND cells = pane(*field, kWNDcomponentMain);
    struct SetCase {
        qshort id;
        componenthost::PropertyValue value;
        std::string after;
        // Whether the cell pane waits to be painted after the set (a
        // redraw that erases) or was painted at once.
        bool waitsForPaint;
        // What the inspector reads of the stored layout ("-" for an id it
        // does not read there).
        std::string inspected;
    };
    const SetCase sets[] = {
        { -998, qlong { 2 }, "2", true, "2" }, // alignment
        { -999, qlong { 3 }, "3", true, "3" }, // editor kind
        { -1000, widen("choices"), "choices", true, "choices" }, // list name
        { -1001, qlong { 2 }, "0", true, "0" }, // editable: 1 only
        { -1001, qlong { 1 }, "1", true, "1" },
        { -1002, qlong { 255 }, "255", true, "255" }, // back colour
        { -1003, qlong { 65280 }, "65280", true, "65280" }, // text colour
        { -1004, qlong { 0 }, "34", false, "34" }, // width: 0 is ignored
        { -1004, qlong { 40000 }, "32767", false, "32767" }, // at most 32767
        { -1004, qlong { 64 }, "64", false, "64" },
        { -1006, qlong { -4 }, "0", true, "0" }, // list column
        { -1006, qlong { 3 }, "3", true, "3" },
        { -1039, qlong { 128 }, "128", false, "128" }, // header colours
        { -1040, qlong { 32768 }, "32768", false, "32768" },
        { -1046, qlong { 7 }, "0", false, "-" }, // active
        { -1046, qlong { 1 }, "1", false, "-" },
        { -1179, widen("Second"), "Second", true, "Second" }, // heading
        { -1005, qlong { 9 }, "3", true, "2" }, // design column: within the columns
        { -1005, qlong { -2 }, "1", true, "2" },
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << ", " << componenthost::describe(c.value));
        m_session.pump();
        EXPECT_TRUE(field->setProperty(c.id, c.value));
        EXPECT_EQ(GetUpdateRect(cells, nullptr, FALSE) != 0, c.waitsForPaint);
        std::string inspected = "-";
        inspector(*field, 0x2D0000, c.id, std::nullopt, &inspected);
        EXPECT_EQ(inspected, c.inspected);
        EXPECT_EQ(field->getProperty(c.id), c.after);
    }
    // The first column kept its own settings.
    EXPECT_EQ(columnAnswers(*field),
        (std::vector<std::string> { "-998 integer 0", "-999 integer 0", "-1000 character ", "-1001 integer 1",
            "-1002 integer " + fallback, "-1003 integer " + fallback, "-1004 integer 34", "-1005 integer 1",
            "-1006 integer 0", "-1039 integer " + fallback, "-1040 integer " + fallback, "-1046 integer 1",
            "-1179 character A", "-1180 integer 0" }));
    EXPECT_EQ(field->getProperty(-366), "A,Second,C");

    // The move takes the design column, its settings and its heading to
    // the place given and makes it the design column there.
    EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
    m_session.pump();
    EXPECT_TRUE(field->setProperty(-1180, qlong { 3 }));
    EXPECT_TRUE(GetUpdateRect(cells, nullptr, FALSE));
    EXPECT_EQ(columnAnswers(*field),
        (std::vector<std::string> { "-998 integer 2", "-999 integer 3", "-1000 character choices", "-1001 integer 1",
            "-1002 integer 255", "-1003 integer 65280", "-1004 integer 64", "-1005 integer 3", "-1006 integer 3",
            "-1039 integer 128", "-1040 integer 32768", "-1046 integer 1", "-1179 character Second",
            "-1180 integer 0" }));
    EXPECT_EQ(field->getProperty(-366), "A,C,Second");
    EXPECT_EQ(field->getProperty(-657), "34,34,64");
    // Places outside the columns, and the design column's own, move nothing
    // and draw nothing again.
    for (const qlong to : { 0, 3, 4 }) {
        m_session.pump();
        EXPECT_TRUE(field->setProperty(-1180, qlong { to }));
        EXPECT_FALSE(GetUpdateRect(cells, nullptr, FALSE)) << to;
        EXPECT_EQ(field->getProperty(-1005), "3");
        EXPECT_EQ(field->getProperty(-366), "A,C,Second");
    }

    // Without a value set answers 0 and changes nothing.
    const std::vector<std::string> kept = columnAnswers(*field);
    for (const qshort id : kColumnPropertyIds)
        EXPECT_EQ(testsupport::askProperty(*field, ECM_SETPROPERTY, id), 0) << id;
    EXPECT_EQ(columnAnswers(*field), kept);

    // With the column layout off the columns may not be assigned and set
    // answers 0; get still answers.
    ASSERT_TRUE(field->setProperty(-997, qlong { 0 }));
    for (const qshort id : kColumnPropertyIds) {
        EXPECT_EQ(testsupport::askProperty(*field, ECM_CANASSIGNPROPERTY, id), 0) << id;
        EXPECT_EQ(testsupport::askProperty(*field, ECM_OWNSBUILTINPROPERTY, id), id == -1005 || id == -1180 ? 0 : 1)
            << id;
        EXPECT_FALSE(field->setProperty(id, qlong { 2 })) << id;
    }
    EXPECT_EQ(columnAnswers(*field), kept);
    ASSERT_TRUE(field->setProperty(-997, qlong { 1 }));
    const std::vector<std::string> layoutOn = columnAnswers(*field);

    // Outside set-up the columns may still be assigned, but set answers 0.
    field->leaveSetup();
    for (const qshort id : kColumnPropertyIds) {
        EXPECT_EQ(testsupport::askProperty(*field, ECM_CANASSIGNPROPERTY, id), 1) << id;
        EXPECT_FALSE(field->setProperty(id, qlong { 2 })) << id;
    }
    EXPECT_EQ(columnAnswers(*field), layoutOn);
}

// Each grid-wide property as the runtime and the inspector ask it: may it
// be assigned, does the grid own the built-in id, set without a value
// answers 0, and what get answers after a set. The counts under the ids
// that only read them are shown but not assigned.
TEST_F(DataGridTest, GridPropertiesAssignOwnAndAnswer)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" } },
        { { "1", "2", "3" }, { "4", "5", "6" }, { "7", "8", "9" } });
    const testsupport::PropertyCase cases[] = {
        { -718, qlong { 3 }, true, "3", 1, 0 }, // the current row
        { -718, qlong { 5 }, true, "3", 1, 0 }, // beyond the rows: kept
        { -717, qlong { 2 }, true, "2", 1, 0 }, // the current column
        { -717, qlong { 0 }, true, "2", 1, 0 }, { -757, qlong { 4 }, true, "4", 1, 0 }, // the row count
        { -815, qlong { 9 }, false, "4", 0, 0 }, { -757, qlong { 0 }, true, "1", 1, 0 }, // at least one row
        { -757, qlong { 4 }, true, "4", 1, 0 }, { -758, qlong { 5 }, true, "5", 1, 0 }, // the column count
        { -814, qlong { 9 }, false, "5", 0, 0 }, { kPropColumnCountBuiltIn, qlong { 9 }, false, "5", 0, 1 },
        { -739, qlong { 1 }, true, "1", 1, 0 }, // fixed columns
        { -739, qlong { -3 }, true, "0", 1, 0 }, { -740, qlong { 1 }, true, "1", 1, 0 }, // fixed rows
        { -741, qlong { 80 }, true, "80", 1, 0 }, // default column width
        { -741, qlong { 0 }, true, "80", 1, 0 }, { -742, qlong { 21 }, true, "21", 1, 0 }, // default row height
        { -742, qlong { -1 }, true, "21", 1, 0 }, { -902, qlong { 255 }, true, "255", 1, 0 }, // grid line colour
        { -904, qlong { 65280 }, true, "65280", 1, 0 }, // empty area colour
        { -475, qlong { 7 }, true, "1", 1, 0 }, // auto append
        { -475, qlong { 0 }, true, "0", 1, 0 }, { -267, qlong { 3 }, true, "1", 1, 0 }, // column resize
        { 4016, qlong { 2 }, true, "2", 1, 0 }, // display format
        { kPropHorzScroll, qlong { 1 }, true, "1", 1, 1 }, { kPropHorzScroll, qlong { 0 }, true, "0", 1, 1 },
        { kPropVertScroll, qlong { 1 }, true, "1", 1, 1 },
        { -657, widen("40,50,60,70,80"), true, "40,50,60,70,80", 1, 0 }, // column widths
    };
    testsupport::checkPropertyCases(*field, cases);
}

// The data grid's own properties: each may be assigned, none is a built-in
// the grid keeps, set without a value answers 0, and what get answers
// after a set (the flags that take only 1 turn off for any other value).
TEST_F(DataGridTest, OwnPropertiesAssignAndAnswer)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    const testsupport::PropertyCase cases[] = {
        { 4, qlong { 1 }, true, "1" }, // picture clipboard
        { 4, qlong { 2 }, true, "0" }, { 5, qlong { 1 }, true, "1" }, // list mode
        { 5, qlong { 7 }, true, "0" }, { 6, widen("no,yes"), true, "no,yes" }, // boolean strings
        { 6, widen("neither"), false, "no,yes" }, { 7, qlong { 3 }, true, "1" }, // booleans as check boxes
        { 7, qlong { 0 }, true, "0" }, { -997, qlong { 1 }, true, "1" }, // the column layout
        { -997, qlong { 2 }, true, "0" }, { -365, qlong { 1 }, true, "1" }, // fitted rows
        { -365, qlong { 0 }, true, "0" }, { -366, widen("First,Second"), true, "First,Second" }, // headings
    };
    testsupport::checkPropertyCases(*field, cases);
    // The stored layout list: set without a value answers 0, and get
    // answers a list.
    EXPECT_EQ(testsupport::askProperty(*field, ECM_CANASSIGNPROPERTY, 3), 1);
    EXPECT_EQ(testsupport::askProperty(*field, ECM_SETPROPERTY, 3), 0);
    EXTfldval layout;
    EXPECT_TRUE(host().getPropertyById(field->componentLink(), field->window(), 3, layout));
    EXPECT_TRUE(layout.isList());
}

TEST_F(DataGridTest, FittedRowsGrowToFiveLinesAndShowAScrollBar)
{
    auto field
        = grid({ { fftCharacter, "note" }, { fftCharacter, "b" } }, { { "1\r2\r3\r4\r5\r6\r7\r8", "x" } }, 300, 200);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    field->setFocus(true);
    EXPECT_TRUE(field->snapshot(dataFile("data_grid_fitted.png")));
    const qlong defaultHeight = std::stol(field->getProperty(-742));
    const qlong fontHeight = defaultHeight - 5;
    const qlong height = rowHeight(*field, 1);
    EXPECT_EQ(height, (defaultHeight - fontHeight) / 2 + 5 * fontHeight + 1);
    // The editor over the 8-line cell has a vertical scroll bar.
    HWND cells = pane(*field, kWNDcomponentMain);
    HWND editor = nullptr;
    for (void* child = WNDnextWindowComponent(cells, nullptr, kWNDcomponentPlain); child;
         child = WNDnextWindowComponent(cells, child, kWNDcomponentPlain))
        if (WNDisWindowVisible(child))
            editor = static_cast<HWND>(child);
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(WNDgetWindowLong(editor, GWL_STYLE) & WS_VSCROLL, 0u);
}

TEST_F(DataGridTest, DragsKeepAMinimumAndHeadingsReportTheirCell)
{
    auto field = make(300, 160);
    EXTfldval value;
    makeList(value, { { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" } }, { { "1", "2", "3" } });
    field->setPrimaryValue(value);
    EXPECT_TRUE(field->setProperty(-657, widen("40,60,60")));
    m_session.pump();
    HWND top = pane(*field, kWNDcomponentHorzHeading);
    HWND left = pane(*field, kWNDcomponentVertHeading);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(left, nullptr);
    // Column 2's right edge is at 60 in the top pane; dragged far left it
    // stops 4 pixels from the column's start.
    POINT start { 60, 5 };
    ClientToScreen(top, &start);
    vxInputMouseMove(start.x - 200, start.y);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    SendMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at(60, 5));
    vxInputReset();
    EXPECT_EQ(field->getProperty(-657), "40,4,60");

    field->clearEvents();
    SendMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at(30, 5));
    SendMessageW(left, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 3));
    SendMessageW(field->window(), WM_LBUTTONDOWN, MK_LBUTTON, at(2, 2));
    std::vector<std::vector<std::string>> clicks;
    clicks.reserve(field->events().size());
    for (const auto& event : field->events())
        if (event.id == kEventFixedClicked)
            clicks.push_back(parameters(event));
    EXPECT_EQ(clicks, (std::vector<std::vector<std::string>> { { "3", "" }, { "", "2" }, { "1", "1" } }));
    // The fixed column's edge cannot be grabbed: a press there is a
    // heading click and the widths stay.
    SendMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at(0, 5));
    EXPECT_EQ(field->getProperty(-657), "40,4,60");
}

TEST_F(DataGridTest, ScrollBottomAndTopReachTheEnds)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(40);
    for (int i = 0; i < 40; ++i)
        rows.push_back({ std::to_string(i), "x" });
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, rows);
    HWND cells = pane(*field, kWNDcomponentMain);
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    WNDgetScrollRange(cells, SB_VERT, &minimum, &maximum, &page);
    SendMessageW(cells, WM_VSCROLL, 7, 0);
    int position = -1;
    WNDgetScrollPos(cells, SB_VERT, &position);
    EXPECT_EQ(position, maximum - page + 1);
    EXPECT_GT(position, 0);
    SendMessageW(cells, WM_VSCROLL, 8, 0);
    WNDgetScrollPos(cells, SB_VERT, &position);
    EXPECT_EQ(position, maximum - page + 1);
    SendMessageW(cells, WM_VSCROLL, 6, 0);
    WNDgetScrollPos(cells, SB_VERT, &position);
    EXPECT_EQ(position, 0);
}

TEST_F(DataGridTest, EmptyGridPaintsTheEmptyColour)
{
    auto field = make(200, 120);
    ASSERT_TRUE(field->snapshot(dataFile("data_grid_empty.png")));
    const qulong empty = rgb(WNDgetThemeState(nullptr) ? 0x80000034 : 0x80000033);
    HWND cells = pane(*field, kWNDcomponentMain);
    qrect client {};
    WNDgetClientRect(cells, &client);
    POINT probe { static_cast<LONG>(client.right / 2), static_cast<LONG>(client.bottom / 2) };
    ClientToScreen(cells, &probe);
    ScreenToClient(field->window(), &probe);
    EXPECT_EQ(field->shownPixel(probe.x, probe.y), empty);
    // A click on the empty cells changes nothing.
    field->clearEvents();
    SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON, at(20, 20));
    EXPECT_TRUE(field->events().empty());
}

TEST_F(DataGridTest, FilledGridShowsLinesHeadingsCheckBoxesAndTheListRow)
{
    auto field = grid({ { fftCharacter, "name" }, { fftBoolean, "paid" }, { fftCharacter, "town" } },
        { { "Ada", "1", "Leeds" }, { "Bob", "0", "York" }, { "Cy", "1", "Bath" } }, 320, 140);
    EXPECT_TRUE(field->setProperty(7, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-657, widen("80,40,60")));
    EXPECT_TRUE(field->setProperty(-366, widen("Name,Paid,Town")));
    EXPECT_TRUE(field->setProperty(5, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-902, qlong { 0x0000FF }));
    ASSERT_TRUE(field->snapshot(dataFile("data_grid_filled.png")));
    HWND cells = pane(*field, kWNDcomponentMain);
    HWND top = pane(*field, kWNDcomponentHorzHeading);
    auto fieldPoint = [&](HWND window, int x, int y) {
        POINT p { x, y };
        ClientToScreen(window, &p);
        ScreenToClient(field->window(), &p);
        return p;
    };
    const qlong rowHeight = std::stol(field->getProperty(-742));
    // Headings in the heading colour.
    const POINT heading = fieldPoint(top, 60, static_cast<int>(rowHeight / 2));
    EXPECT_EQ(field->shownPixel(heading.x, heading.y), rgb(0x80000033));
    // A grid line at the right edge of the first column (second row).
    const POINT line = fieldPoint(cells, 79, static_cast<int>(rowHeight + rowHeight / 2));
    EXPECT_EQ(field->shownPixel(line.x, line.y), 0xFF0000u);
    // The current row (list mode) is highlighted; the others are not.
    const POINT current = fieldPoint(cells, 200, 2);
    const POINT other = fieldPoint(cells, 200, static_cast<int>(rowHeight + 2));
    EXPECT_EQ(field->shownPixel(current.x, current.y), rgb(0x8000000D));
    // The current cell's editor shows the list-mode colours too.
    const POINT editor = fieldPoint(cells, 75, 2);
    EXPECT_EQ(field->shownPixel(editor.x, editor.y), rgb(0x8000000D));
    EXPECT_EQ(field->shownPixel(other.x, other.y), rgb(0x80000005));
    // The check-box cell has the check image drawn in it.
    bool ink = false;
    for (int x = 81; x < 119 && !ink; ++x) {
        const POINT p = fieldPoint(cells, x, static_cast<int>(rowHeight + rowHeight / 2));
        ink = field->shownPixel(p.x, p.y) != rgb(0x80000005);
    }
    EXPECT_TRUE(ink);
    // The last column reaches the right edge of the cell pane.
    qrect client {};
    WNDgetClientRect(cells, &client);
    const POINT edge = fieldPoint(cells, static_cast<int>(client.right - 3), static_cast<int>(rowHeight + 2));
    EXPECT_EQ(field->shownPixel(edge.x, edge.y), rgb(0x80000005));
}

// Check boxes may reach past their cell, so a block of cells with a
// check-box column in it is drawn cell by cell; without one the grid shares
// fills and lines between cells. Both give the same pixels left of the
// boolean column: a highlighted current row with its editor, a column of
// its own background, fitted rows of one and two lines, coloured lines, a
// full and a partial repaint.
TEST_F(DataGridTest, SharedFillsAndLinesGiveTheCellByCellPicture)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(12);
    for (int i = 0; i < 12; ++i)
        rows.push_back({ "Name " + std::to_string(i) + (i % 3 ? "" : "\rsecond"), "Town", i % 2 ? "1" : "0" });
    std::vector<std::vector<qulong>> pictures;
    for (const qlong checkBoxes : { 1, 0 }) {
        auto field
            = grid({ { fftCharacter, "name" }, { fftCharacter, "town" }, { fftBoolean, "paid" } }, rows, 260, 200);
        EXPECT_TRUE(field->setProperty(7, checkBoxes));
        EXPECT_TRUE(field->setProperty(-657, widen("80,60,60")));
        EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
        EXPECT_TRUE(field->setProperty(5, qlong { 1 }));
        EXPECT_TRUE(field->setProperty(-902, qlong { 0x0000FF }));
        // The town column has a background of its own.
        EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
        EXPECT_TRUE(field->setProperty(-1002, qlong { 0x00FFFF }));
        HWND cells = pane(*field, kWNDcomponentMain);
        WNDredrawWindow(cells, nullptr, nullptr, 2);
        qrect part { 30, 20, 110, 70 };
        WNDredrawWindow(cells, &part, nullptr, 2);
        pictures.push_back(shownPixels(*field, cells, 140));
    }
    expectSamePicture(pictures[0], pictures[1], 140);
}

// A repaint of a grid that did not change finds its pixels already on the
// screen and draws nothing; anything drawn over the pane since, or a part
// of it uncovered since, is painted again.
TEST_F(DataGridTest, RepaintDrawsAgainOnlyWhatChangedOnTheScreen)
{
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= 12; ++r)
        rows.push_back({ "Row " + std::to_string(r), std::to_string(r * 3) + ".25" });
    auto field = make(260, 200);
    EXPECT_TRUE(field->setProperty(-739, qlong { 0 }));
    EXTfldval value;
    makeList(value, { { fftCharacter, "name" }, { fftNumber, "amount" } }, rows);
    field->setPrimaryValue(value);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    m_session.pump();
    HWND cells = pane(*field, kWNDcomponentMain);
    ASSERT_NE(cells, nullptr);
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    const std::vector<qulong> painted = shownPixels(*field, cells, 200);

    // Nothing changed: the repaint stores no pixel.
    const ULONGLONG before = vxScreenChangeCount();
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    EXPECT_EQ(vxScreenChangeCount(), before);

    // Drawn over: painted again.
    HDC dc = GetDC(cells);
    const RECT blot { 20, 10, 150, 60 };
    FillRect(dc, &blot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(cells, dc);
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    expectSamePicture(painted, shownPixels(*field, cells, 200), 200);

    // Drawn over, then painted again all but a strip at the top and left,
    // with the same cells: the repaint of the whole pane after it, though
    // nothing was drawn since, paints the strip the paint before left out.
    RECT client {};
    GetClientRect(cells, &client);
    dc = GetDC(cells);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(cells, dc);
    const RECT allButStrip { 3, 3, client.right, client.bottom };
    InvalidateRect(cells, &allButStrip, FALSE);
    UpdateWindow(cells);
    InvalidateRect(cells, nullptr, FALSE);
    UpdateWindow(cells);
    expectSamePicture(painted, shownPixels(*field, cells, 200), 200);

    // A window over the lower part of the pane, drawn black, then hidden:
    // the part it uncovers was never drawn by the paint before.
    RECT pane {};
    GetWindowRect(cells, &pane);
    POINT corner { pane.left, pane.top + 60 };
    ScreenToClient(m_session.top(), &corner);
    WNDCLASSW coverClass {};
    coverClass.lpfnWndProc = DefWindowProcW;
    coverClass.lpszClassName = u"GridTestCover";
    RegisterClassW(&coverClass);
    HWND cover = CreateWindowExW(0, u"GridTestCover", u"", WS_CHILD | WS_VISIBLE, corner.x, corner.y,
        pane.right - pane.left, pane.bottom - pane.top - 60, m_session.top(), nullptr, nullptr, nullptr);
    ASSERT_NE(cover, nullptr);
    m_session.pump();
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HDC coverDc = GetDC(cover);
    const RECT whole { 0, 0, pane.right - pane.left, pane.bottom - pane.top };
    FillRect(coverDc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(cover, coverDc);
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    POINT under { 30, 100 };
    ClientToScreen(cells, &under);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, under.x, under.y), RGB(0, 0, 0));
    ReleaseDC(nullptr, screen);
    ShowWindow(cover, SW_HIDE);
    m_session.pump();
    expectSamePicture(painted, shownPixels(*field, cells, 200), 200);
    DestroyWindow(cover);
}

// New data is painted by the message loop, once, and what it paints is the
// whole grid with the new cells.
TEST_F(DataGridTest, NewDataIsPaintedOnceByTheMessageLoop)
{
    auto rowsOf = [](const char* prefix) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 1; r <= 6; ++r)
            rows.push_back({ prefix + std::to_string(r), std::to_string(r * 7) });
        return rows;
    };
    const std::vector<Column> columns { { fftCharacter, "name" }, { fftInteger, "count" } };
    auto field = grid(columns, rowsOf("Old "), 260, 200);
    HWND cells = pane(*field, kWNDcomponentMain);
    ASSERT_NE(cells, nullptr);
    ASSERT_FALSE(GetWindowLongW(cells, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) << "a grid without bars";
    const std::vector<qulong> oldPicture = shownPixels(*field, cells, 200);

    EXTfldval value;
    makeList(value, columns, rowsOf("New "));
    auto received = [&](HWND window, UINT message) {
        int count = 0;
        for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
            VxRecordedMessage entry {};
            if (vxMessageRecorderGet(i, &entry) && entry.hwnd == window && entry.message == message)
                ++count;
        }
        return count;
    };
    vxMessageRecorderStart();
    field->setPrimaryValue(value);
    const int paintedAtOnce = received(cells, WM_PAINT);
    m_session.pump();
    const int paintedInAll = received(cells, WM_PAINT);
    // The scroll ranges of bars the pane does not show change no frame.
    const int framesChanged = received(cells, WM_NCCALCSIZE) + received(cells, WM_SIZE);
    vxMessageRecorderStop();
    EXPECT_EQ(paintedAtOnce, 0) << "nothing is painted before the message loop runs";
    EXPECT_EQ(paintedInAll, 1);
    EXPECT_EQ(framesChanged, 0);

    // The one paint shows the new cells: painting the pane again changes
    // nothing, and the picture is not the old data's.
    const std::vector<qulong> shown = shownPixels(*field, cells, 200);
    EXPECT_NE(shown, oldPicture);
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    expectSamePicture(shown, shownPixels(*field, cells, 200), 200);
}

// The measuring editor keeps the lines of texts it laid out: after a width
// change the fitted cells wrap at the new width, as in a grid made with it.
TEST_F(DataGridTest, FittedCellsRewrapAfterAWidthChange)
{
    const std::vector<std::vector<std::string>> rows { { "alpha beta gamma delta epsilon", "x" },
        { "one two three four five six", "y" }, { "short", "z" } };
    std::vector<std::vector<qulong>> pictures;
    for (const bool resized : { true, false }) {
        auto field = grid({ { fftCharacter, "text" }, { fftCharacter, "other" } }, rows, 260, 200);
        EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
        HWND cells = pane(*field, kWNDcomponentMain);
        if (resized) {
            EXPECT_TRUE(field->setProperty(-657, widen("60,60")));
            WNDredrawWindow(cells, nullptr, nullptr, 2);
        }
        EXPECT_TRUE(field->setProperty(-657, widen("110,60")));
        WNDredrawWindow(cells, nullptr, nullptr, 2);
        pictures.push_back(shownPixels(*field, cells, 110));
    }
    expectSamePicture(pictures[0], pictures[1], 110);
}

// The same after a change of the font's size: the words are measured again
// in the new font.
TEST_F(DataGridTest, FittedCellsRewrapAfterAFontChange)
{
    const std::vector<std::vector<std::string>> rows { { "alpha beta gamma delta epsilon", "x" },
        { "one two three four five six", "y" }, { "short", "z" } };
    std::vector<std::vector<qulong>> pictures;
    for (const bool resized : { true, false }) {
        auto field = grid({ { fftCharacter, "text" }, { fftCharacter, "other" } }, rows, 260, 200);
        EXPECT_TRUE(field->setProperty(-657, widen("110,60")));
        EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
        HWND cells = pane(*field, kWNDcomponentMain);
        if (resized) {
            WNDredrawWindow(cells, nullptr, nullptr, 2);
            m_session.pump();
        }
        // The web client's message of a new text look: the grid's font at
        // 12 points.
        GDItextSpecStruct look {};
        field->send(1063, 0, reinterpret_cast<LPARAM>(&look));
        look.fnt.size = 12;
        field->send(1029, 0, reinterpret_cast<LPARAM>(&look));
        m_session.pump();
        WNDredrawWindow(cells, nullptr, nullptr, 2);
        pictures.push_back(shownPixels(*field, cells, 110));
    }
    expectSamePicture(pictures[0], pictures[1], 110);
}

// Tab into a check-box column: the current cell is drawn by the check-box
// editor over it, and shows its box, ticked or not, like the cells around.
TEST_F(DataGridTest, CurrentCheckBoxCellShowsItsBox)
{
    auto field = grid({ { fftCharacter, "item" }, { fftBoolean, "paid" } }, { { "Tea", "1" }, { "Scones", "0" } });
    EXPECT_TRUE(field->setProperty(7, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-657, widen("80,60")));
    field->setFocus(true);
    HWND cells = pane(*field, kWNDcomponentMain);
    ASSERT_NE(cells, nullptr);
    const qlong rowHeight = std::stol(field->getProperty(-742));
    // The dark pixels of the paid cell of a row (from 0).
    const auto inkOfPaid = [&](int row) {
        int dark = 0;
        // Inside the focus frame that the current box cell shows.
        for (int y = static_cast<int>(row * rowHeight) + 1; y < (row + 1) * rowHeight - 3; ++y)
            for (int x = 82; x < 137; ++x) {
                const POINT p = fieldPoint(*field, cells, x, y);
                const qulong pixel = field->shownPixel(p.x, p.y);
                dark += ((pixel >> 16) & 0xFF) < 0x80 && ((pixel >> 8) & 0xFF) < 0x80 && (pixel & 0xFF) < 0x80;
            }
        return dark;
    };
    for (const int row : { 0, 1 }) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(field->setProperty(-718, qlong { row + 2 }));
        ASSERT_TRUE(field->setProperty(-717, qlong { 1 }));
        m_session.pump();
        const int shown = inkOfPaid(row);
        ASSERT_GT(shown, 0);
        key(*field, vcTab);
        m_session.pump();
        ASSERT_EQ(field->getProperty(-717), "2");
        // The same box as before the cell became current.
        EXPECT_EQ(inkOfPaid(row), shown);
    }
}

TEST_F(DataGridTest, PrimaryDataWithoutAValueKeepsAnEmptyListToAppendTo)
{
    auto field = make(300, 120);
    EXPECT_TRUE(field->setProperty(-475, qlong { 1 }));
    field->send(ECM_SETPRIMARYDATA, 0, 0);
    field->setFocus(true);
    // The focus appends the first row to the grid's own empty list.
    EXPECT_EQ(field->getProperty(-815), "2");
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 2);
    EXPECT_EQ(list.rowCnt(), 1);
}

// A grid keeps one list of its own: each list it is given as its data, and
// each stored column layout, takes the place of the one before, and the
// grid frees the last when it goes, so that no list it made outlives it.
TEST_F(DataGridTest, ListsTheGridIsGivenDoNotOutliveIt)
{
    const std::vector<Column> columns { { fftCharacter, "item" }, { fftInteger, "qty" } };
    const uint32_t before = vxLiveCount();
    {
        auto field = grid(columns, { { "Tea", "3" } });
        for (int i = 0; i < 3; ++i) {
            EXTfldval value;
            makeList(value, columns, { { "Scones", "12" }, { "Jam", "2" } });
            field->setPrimaryValue(value);
        }
        EXTfldval layout;
        ASSERT_TRUE(host().getPropertyById(field->componentLink(), field->window(), 3, layout));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(host().setPropertyById(field->componentLink(), field->window(), 3, layout));
        m_session.pump();
        field->destroyField();
    }
    m_session.pump();
    EXPECT_EQ(vxLiveCount(), before);
}

TEST_F(DataGridTest, StoredLayoutAndHeadingsOfTheWrongShapeAreRefused)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    EXPECT_EQ(field->getProperty(-657), "34,34");
    // Rows of a damaged stored layout: a negative index, a negative
    // extent, an unknown kind; then a list with too few columns.
    EXTqlist bad(listOrdinary);
    for (int c = 0; c < 15; ++c)
        bad.addCol(fftInteger, 0, 0, nullptr);
    const std::vector<std::vector<qlong>> rows = { { 2, -1, 50 }, { 2, 0, -5 }, { 7, 1, 60 }, { 2, 1, 100000 } };
    for (const auto& cells : rows) {
        const qlong r = bad.insertRow(bad.rowCnt() + 1, nullptr, 0);
        for (size_t c = 0; c < cells.size(); ++c) {
            EXTfldval cell;
            cell.setLong(cells[c]);
            bad.putColVal(r, static_cast<qshort>(c + 1), cell);
        }
    }
    EXTfldval value;
    value.setList(&bad, 0);
    host().setPropertyById(field->componentLink(), field->window(), 3, value);
    EXPECT_EQ(field->getProperty(-657), "34,34");
    EXTqlist narrowList(listOrdinary);
    narrowList.addCol(fftInteger, 0, 0, nullptr);
    narrowList.insertRow(1, nullptr, 0);
    EXTfldval narrowValue;
    narrowValue.setList(&narrowList, 0);
    host().setPropertyById(field->componentLink(), field->window(), 3, narrowValue);
    EXPECT_EQ(field->getProperty(-657), "34,34");

    // Headings of a huge text are cut at 32000 lines; the grid goes on.
    std::string many(40000, ',');
    many.insert(0, "Name");
    EXPECT_TRUE(field->setProperty(-366, widen(many)));
    EXPECT_EQ(field->getProperty(-366).substr(0, 6), "Name,,");
    EXPECT_TRUE(field->snapshot(dataFile("data_grid_many_headings.png")));
}

TEST_F(DataGridTest, TheEditorTakesTheKeyboardCapture)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" } }, { { "1", "2" } });
    field->setFocus(true);
    HWND captured = static_cast<HWND>(WNDgetCapture(kWNDcaptureKeyboard));
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(WNDgetParent(captured), pane(*field, kWNDcomponentMain));
    EXPECT_EQ(WNDgetCapture(kWNDcaptureMouse), nullptr);
}

TEST_F(DataGridTest, TypingASixthLineKeepsTheRowAtFiveLines)
{
    auto field = grid({ { fftCharacter, "note" }, { fftCharacter, "b" } }, { { "a", "x" } }, 300, 200);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    field->setFocus(true);
    const qlong fontHeight = std::stol(field->getProperty(-742)) - 5;
    qkey enter(vcReturn);
    for (const char* line : { "1", "2", "3", "4", "5", "6" }) {
        type(*field, line);
        if (line[0] != '6')
            field->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter));
    }
    m_session.pump();
    const qlong height = rowHeight(*field, 1);
    EXPECT_EQ(height, 5 * fontHeight + 2);
    HWND editor = static_cast<HWND>(WNDgetCapture(kWNDcaptureKeyboard));
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(WNDgetWindowLong(editor, GWL_STYLE) & WS_VSCROLL, 0u);
}

TEST_F(DataGridTest, InactiveColumnsAreSkippedAndIgnoreClicks)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" } }, { { "1", "2", "3" } });
    EXPECT_TRUE(field->setProperty(-657, widen("50,50,50")));
    EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-1046, qlong { 0 }));
    EXPECT_EQ(field->getProperty(-1046), "0");
    field->setFocus(true);
    key(*field, vcTab);
    EXPECT_EQ(field->getProperty(-717), "3");
    key(*field, vcTab, true);
    EXPECT_EQ(field->getProperty(-717), "1");
    HWND cells = pane(*field, kWNDcomponentMain);
    SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON, at(75, 3));
    EXPECT_EQ(field->getProperty(-717), "1");
    SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON, at(125, 3));
    EXPECT_EQ(field->getProperty(-717), "3");
}

TEST_F(DataGridTest, DateColumnsShowTheDisplayFormat)
{
    std::vector<std::string> shown;
    for (const qlong format : { 0, 4 }) {
        auto field = grid({ { fftCharacter, "name" }, { fftDate, "due" } }, { { "Ada", "" } });
        EXTfldval value;
        EXTqlist list(listOrdinary);
        list.addCol(fftCharacter, 0, 20, nullptr);
        list.addCol(fftDate, 0, 0, nullptr);
        list.insertRow(1, nullptr, 0);
        datestamptype date {};
        date.year = 2024;
        date.month = 3;
        date.day = 15;
        date.hasDate = 1;
        EXTfldval cell;
        cell.setDate(date, 0);
        list.putColVal(1, 2, cell);
        value.setList(&list, 1);
        field->setPrimaryValue(value);
        EXPECT_TRUE(field->setProperty(4016, format));
        field->setFocus(true);
        field->clearEvents();
        key(*field, vcTab);
        ASSERT_NE(last(*field, kEventCellChanged), nullptr);
        shown.push_back(parameters(*last(*field, kEventCellChanged))[2]);
        EXPECT_TRUE(field->snapshot(dataFile("data_grid_date" + std::to_string(format) + ".png")));
        field->destroyField();
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1].find("2024"), std::string::npos) << shown[1];
}

// Row offsets follow a row whose fitted height changes in place: the editor
// of a later row sits below the grown row and the default rows between.
TEST_F(DataGridTest, RowsBelowAGrownRowMoveDownWithIt)
{
    auto field = grid({ { fftCharacter, "note" } }, { { "1\r2\r3" }, { "a" }, { "b" }, { "c" }, { "d" } }, 300, 300);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    field->setFocus(true);
    const qlong defaultHeight = std::stol(field->getProperty(-742));
    auto firstRowHeight = [&] { return rowHeight(*field, 1, defaultHeight); };
    const qlong before = firstRowHeight();
    qkey end(vcEnd);
    field->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&end));
    qkey enter(vcReturn);
    field->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter));
    type(*field, "4");
    m_session.pump();
    for (int i = 0; i < 3; ++i)
        key(*field, vcTab);
    m_session.pump();
    HWND editor = static_cast<HWND>(WNDgetCapture(kWNDcaptureKeyboard));
    ASSERT_NE(editor, nullptr);
    qrect rect {};
    WNDgetWindowRect(editor, &rect);
    WNDmapWindowRect(nullptr, pane(*field, kWNDcomponentMain), &rect);
    // Read after the move: reading the layout list hands every record out.
    const qlong grown = firstRowHeight();
    EXPECT_GT(grown, before);
    // Three Tabs in a one-column grid lead to data row 4: below the grown
    // row and two rows of the default height.
    EXPECT_EQ(rect.top, grown + 2 * defaultHeight);
}

// Fitted heights are kept from one scroll to the next, and measured again
// when what they come from changes: a cell edited to three lines, a new
// list, a column too narrow for more than a word a line. Paged away and
// back, the first row has the height of three lines.
TEST_F(DataGridTest, KeptFittedHeightsFollowEditsListsAndWidths)
{
    auto rowsWith = [](const std::string& first) {
        std::vector<std::vector<std::string>> rows(30, { "r" });
        rows[0][0] = first;
        return rows;
    };
    qkey enter(vcReturn);
    const struct {
        const char* name;
        std::string first;
        std::function<void(HostedField&)> change;
    } cases[] = {
        { "edited cell", "r",
            [&](HostedField& field) {
                field.setFocus(true);
                type(field, "a");
                field.send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter));
                type(field, "b");
                field.send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&enter));
                type(field, "c");
                key(field, vcTab);
            } },
        { "new list", "r",
            [&](HostedField& field) {
                EXTfldval value;
                makeList(value, { { fftCharacter, "note" } }, rowsWith("a\rb\rc"));
                field.setPrimaryValue(value);
            } },
        // Each word fits the narrower column, two words do not.
        { "narrower column", "aaaa bbbb cccc",
            [](HostedField& field) { EXPECT_TRUE(field.setProperty(-657, widen("40"))); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto field = grid({ { fftCharacter, "note" } }, rowsWith(test.first), 300, 200);
        EXPECT_TRUE(field->setProperty(-657, widen("280")));
        EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
        const qlong defaultHeight = std::stol(field->getProperty(-742));
        const qlong fontHeight = defaultHeight - 5;
        auto firstRowHeight = [&] { return rowHeight(*field, 1, defaultHeight); };
        HWND cells = pane(*field, kWNDcomponentMain);
        auto pageAwayAndBack = [&] {
            SendMessageW(cells, WM_VSCROLL, 3, 0);
            SendMessageW(cells, WM_VSCROLL, 2, 0);
            m_session.pump();
        };
        pageAwayAndBack();
        EXPECT_EQ(firstRowHeight(), defaultHeight);
        test.change(*field);
        m_session.pump();
        pageAwayAndBack();
        EXPECT_EQ(firstRowHeight(), (defaultHeight - fontHeight) / 2 + 3 * fontHeight + 1);
    }
}

// Paging down a list of fitted rows adds their records one page at a time;
// afterwards a row heading click still finds the row under the pointer.
TEST_F(DataGridTest, RowHeadingClicksFindFittedRowsAfterPagingThrough)
{
    const std::vector<std::vector<std::string>> rows(30, { "x\ry" });
    auto field = grid({ { fftCharacter, "note" } }, rows, 300, 200);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    HWND cells = pane(*field, kWNDcomponentMain);
    HWND left = pane(*field, kWNDcomponentVertHeading);
    ASSERT_NE(left, nullptr);
    for (int position = 0, before = -1; position != before;) {
        before = position;
        SendMessageW(cells, WM_VSCROLL, 3, 0);
        WNDredrawWindow(cells, nullptr, nullptr, 2);
        WNDgetScrollPos(cells, SB_VERT, &position);
    }
    SendMessageW(cells, WM_VSCROLL, 6, 0);
    m_session.pump();
    // Two lines of the font, as fitted rows are sized.
    const qlong defaultHeight = std::stol(field->getProperty(-742));
    const qlong fontHeight = defaultHeight - 5;
    const qlong height = (defaultHeight - fontHeight) / 2 + 2 * fontHeight + 1;
    field->clearEvents();
    const auto y = static_cast<int>(10 * height);
    SendMessageW(left, WM_LBUTTONDOWN, MK_LBUTTON, at(5, y - 1));
    SendMessageW(left, WM_LBUTTONDOWN, MK_LBUTTON, at(5, y + 1));
    std::vector<std::vector<std::string>> clicks;
    clicks.reserve(field->events().size());
    for (const auto& event : field->events())
        if (event.id == kEventFixedClicked)
            clicks.push_back(parameters(event));
    EXPECT_EQ(clicks, (std::vector<std::vector<std::string>> { { "", "11" }, { "", "12" } }));
    // Every row has its record of that height.
    const auto records = rowRecords(*field);
    for (const auto& [row, extent] : records)
        EXPECT_EQ(extent, height) << row;
    EXPECT_EQ(records.size(), 30u);
}

// A picture column is edited by the picture editor: it shows the picture
// at its own size over the current cell, a fitted row grows to the
// picture, a release and a double click on it raise the grid's click
// events with the stored value, the clipboard setting made after the
// editor reaches it, navigation keys leave it, and the picture goes back
// to the list unchanged.
TEST_F(DataGridTest, PictureColumnsUseThePictureEditor)
{
    const std::vector<qbyte> picture = twoColourPicture(24, 40);
    ASSERT_FALSE(picture.empty());
    auto field = make(300, 200);
    EXPECT_TRUE(field->setProperty(-739, qlong { 0 }));
    {
        EXTqlist list(listOrdinary);
        str255 name;
        name.concat(static_cast<qulong>('n'), kCsetStandard);
        list.addCol(fftCharacter, 0, 100, &name);
        list.addCol(fftPicture, 0, 0, &name);
        for (const char* text : { "Ada", "Bob" }) {
            const qlong row = list.insertRow(list.rowCnt() + 1, nullptr, 0);
            EXTfldval cell;
            const std::u32string wide = widen(text);
            cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
            list.putColVal(row, 1, cell);
            EXTfldval photo;
            photo.setBinary(fftPicture, picture.data(), static_cast<qlong>(picture.size()), 0);
            list.putColVal(row, 2, photo);
        }
        EXTfldval value;
        value.setList(&list, 1);
        field->setPrimaryValue(value);
    }
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-657, widen("60,100")));
    EXPECT_TRUE(field->setProperty(-718, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-717, qlong { 2 }));
    field->setFocus(true);
    m_session.pump();
    ASSERT_TRUE(field->snapshot(dataFile("data_grid_picture.png")));
    HWND editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    HWND cells = pane(*field, kWNDcomponentMain);
    // The editor sits over the current cell (row 1 of the data, column 2)
    // and shows the picture at its own size: red above, blue below, the
    // cell's fill to its right.
    qrect rect {};
    WNDgetWindowRect(editor, &rect);
    WNDmapWindowRect(nullptr, cells, &rect);
    EXPECT_EQ(rect.left, 60);
    const POINT red = fieldPoint(*field, editor, 5, 5);
    const POINT blue = fieldPoint(*field, editor, 5, 30);
    const POINT beside = fieldPoint(*field, editor, 60, 5);
    EXPECT_EQ(field->shownPixel(red.x, red.y), 0xFF0000u);
    EXPECT_EQ(field->shownPixel(blue.x, blue.y), 0x0000FFu);
    EXPECT_EQ(field->shownPixel(beside.x, beside.y), rgb(0x80000005));
    // The row of the other record shows its picture in the cell, drawn by
    // the grid.
    const qlong firstRowHeight = rect.bottom - rect.top + 1 + 2;
    EXPECT_GE(firstRowHeight, 40);
    const POINT other = fieldPoint(*field, cells, 65, static_cast<int>(firstRowHeight + 5));
    EXPECT_EQ(field->shownPixel(other.x, other.y), 0xFF0000u);

    field->clearEvents();
    SendMessageW(editor, WM_LBUTTONUP, 0, at(3, 3));
    SendMessageW(editor, WM_LBUTTONDBLCLK, MK_LBUTTON, at(3, 3));
    ASSERT_EQ(field->events().size(), 2u);
    EXPECT_EQ(field->events()[0].id, kEventClick);
    EXPECT_EQ(field->events()[1].id, -6);
    EXPECT_EQ(parameters(field->events()[0])[1], "1");
    // A press is not the picture editor's: nothing is raised.
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(3, 3));
    EXPECT_EQ(field->events().size(), 2u);

    // The edit menu's state query (message 1038, group 2) is answered by a
    // picture that allows the clipboard only.
    auto menuState = [&] {
        WNDeditMenuState state {};
        const LRESULT answered = SendMessageW(editor, 1038, 2, reinterpret_cast<LPARAM>(&state));
        return answered ? static_cast<int>(state.enabled[3]) : -1; // copy, or -1 when unanswered
    };
    EXPECT_EQ(menuState(), -1);
    EXPECT_TRUE(field->setProperty(4, qlong { 1 }));
    EXPECT_EQ(field->getProperty(4), "1");
    EXPECT_EQ(menuState(), 1);
    EXPECT_TRUE(field->setProperty(4, qlong { 0 }));
    EXPECT_EQ(menuState(), -1);

    // Down leaves the cell; the picture is stored back as it was: the list
    // is unchanged and the grid draws the picture in the cell left.
    key(*field, vcDown);
    EXPECT_EQ(field->getProperty(-718), "3");
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 1);
    const POINT left = fieldPoint(*field, cells, 65, 5);
    EXPECT_EQ(field->pixel(left.x, left.y), 0xFF0000u);
}

// Icon columns (editor kind 3) show the icon whose id the cell holds, in
// the cell and in the picture editor; combo columns (kind 1) are edited in
// the combo box's entry part and store its text.
TEST_F(DataGridTest, IconAndComboColumns)
{
    auto field
        = grid({ { fftCharacter, "town" }, { fftInteger, "mark" } }, { { "Leeds", "206" }, { "York", "0" } }, 320, 140);
    EXPECT_TRUE(field->setProperty(-657, widen("120,60")));
    EXPECT_TRUE(field->setProperty(-1005, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-999, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-999, qlong { 3 }));
    EXPECT_TRUE(field->setProperty(-718, qlong { 3 }));
    EXPECT_TRUE(field->setProperty(-717, qlong { 2 }));
    field->setFocus(true);
    m_session.pump();
    ASSERT_TRUE(field->snapshot(dataFile("data_grid_icons.png")));
    HWND cells = pane(*field, kWNDcomponentMain);
    const qlong rowHeight = std::stol(field->getProperty(-742));
    auto inked = [&](HWND window, int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const POINT p = fieldPoint(*field, window, x, y);
                count += field->shownPixel(p.x, p.y) != rgb(0x80000005) ? 1 : 0;
            }
        return count;
    };
    // Row 1 holds icon 206 (the check image): drawn in the cell. The
    // current cell (row 2, icon 0) is the picture editor's and stays
    // empty, as does the text that would show its number.
    EXPECT_GT(inked(cells, 122, 1, 178, static_cast<int>(rowHeight) - 2), 10);
    HWND editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(inked(editor, 0, 0, 50, static_cast<int>(rowHeight) - 3), 0);
    // Typing in an icon cell changes nothing.
    type(*field, "5");
    key(*field, vcUp);
    EXPECT_EQ(field->getProperty(-718), "2");
    EXTqlist unchanged;
    EXPECT_EQ(fetch(*field, unchanged), 1);

    // The combo column: its text edited in the entry part and stored.
    key(*field, vcTab, true);
    EXPECT_EQ(field->getProperty(-717), "1");
    editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    qrect rect {};
    WNDgetClientRect(editor, &rect);
    EXPECT_LE(rect.bottom - rect.top + 1, rowHeight);
    field->clearEvents();
    type(*field, "Hull");
    key(*field, vcTab);
    ASSERT_NE(last(*field, kEventCellChanging), nullptr);
    EXPECT_EQ(parameters(*last(*field, kEventCellChanging)),
        (std::vector<std::string> { "1", "2", "Hull", "Leeds", "2", "2" }));
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 2);
    EXPECT_EQ(cell(list, 1, 1), "Hull");
}

// A boolean column that a combo (kind 1) or an icon (kind 3) edits keeps its
// value when the cell is left: the boolean's choice lives in the drop list,
// which never served the cell.
TEST_F(DataGridTest, BooleansInComboAndIconColumnsKeepTheirValueWhenLeft)
{
    for (const qlong kind : { 1, 3 }) {
        auto field = grid({ { fftBoolean, "paid" }, { fftCharacter, "name" } }, { { "1", "Ada" }, { "0", "Bob" } });
        EXPECT_TRUE(field->setProperty(-1005, qlong { 1 }));
        EXPECT_TRUE(field->setProperty(-999, kind));
        EXPECT_TRUE(field->setProperty(-717, qlong { 1 }));
        field->setFocus(true);
        m_session.pump();
        for (const vchar move : { vcDown, vcUp })
            key(*field, move);
        key(*field, vcTab);
        EXPECT_EQ(field->getProperty(-717), "2") << kind;
        // A name typed beside it makes the list changed, so it comes back.
        type(*field, "Cy");
        key(*field, vcTab, true);
        EXTqlist list;
        ASSERT_EQ(fetch(*field, list), 2) << kind;
        EXPECT_EQ(cell(list, 1, 2), "Cy");
        for (const auto& [row, expected] : { std::pair { 1, 2 }, std::pair { 2, 1 } }) {
            EXTfldval paid;
            list.getColVal(row, 1, paid);
            qbyte ok = 0;
            EXPECT_EQ(paid.getBool(&ok), expected) << "kind " << kind << " row " << row;
        }
        field->destroyField();
    }
}

// A kind-2 column over numbers looks up the choice list it names among the
// form's variables; a name the form does not have leaves an empty choice
// list and the number shown as it is.
TEST_F(DataGridTest, NamedChoiceListThatTheFormLacksShowsTheNumber)
{
    auto field = grid({ { fftInteger, "size" } }, { { "2" } }, 200, 100);
    EXPECT_TRUE(field->setProperty(-1005, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-999, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-1000, widen("sizes")));
    EXPECT_EQ(field->getProperty(-1000), "sizes");
    field->setFocus(true);
    EXPECT_TRUE(field->snapshot(dataFile("data_grid_named_list.png")));
    EXPECT_EQ(field->getProperty(-1000), "sizes");
    // The drop list over the cell offers nothing to choose; Tab leaves the
    // stored line number as it was.
    key(*field, vcTab);
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 1);
}

// A column record whose width a drag changes in place: the offsets of the
// columns after it follow without a rebuild of the stored layout.
TEST_F(DataGridTest, ColumnOffsetsFollowAWidthChangedInPlace)
{
    auto field = make(300, 160);
    EXTfldval value;
    makeList(value, { { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" }, { fftCharacter, "d" } },
        { { "1", "2", "3", "4" } });
    field->setPrimaryValue(value);
    EXPECT_TRUE(field->setProperty(-657, widen("40,50,50,50")));
    m_session.pump();
    HWND top = pane(*field, kWNDcomponentHorzHeading);
    ASSERT_NE(top, nullptr);
    auto headingAt = [&](int x) {
        field->clearEvents();
        SendMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at(x, 5));
        const componenthost::RaisedEvent* click = last(*field, kEventFixedClicked);
        return click ? parameters(*click)[0] : std::string("none");
    };
    const std::string before = headingAt(70);
    // Column 2's right edge (50 in the top pane) dragged 30 to the right.
    POINT start { 50, 5 };
    ClientToScreen(top, &start);
    vxInputMouseMove(start.x + 30, start.y);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    SendMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, at(50, 5));
    vxInputReset();
    m_session.pump();
    // The point that lay in the next column now lies in the widened one,
    // and the next column starts 30 further right.
    EXPECT_NE(before, headingAt(70));
    EXPECT_EQ(headingAt(70), headingAt(20));
    EXPECT_EQ(headingAt(85), before);
    EXPECT_EQ(field->getProperty(-657), "40,80,50,50");
}

// With fitted rows a cell of wrapped words shows every line its row was
// measured for, not only its first.
TEST_F(DataGridTest, WrappedMultiLineCellsDrawEveryLine)
{
    auto field = grid(
        { { fftCharacter, "words" }, { fftCharacter, "b" } }, { { "alpha beta gamma delta epsilon", "x" } }, 300, 200);
    EXPECT_TRUE(field->setProperty(-657, widen("60,100")));
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    // The second column is current, so the first cell is drawn by the grid.
    EXPECT_TRUE(field->setProperty(-717, qlong { 2 }));
    field->setFocus(true);
    m_session.pump();
    ASSERT_TRUE(field->snapshot(dataFile("data_grid_wrapped.png")));
    const qlong defaultHeight = std::stol(field->getProperty(-742));
    HWND cells = pane(*field, kWNDcomponentMain);
    ASSERT_NE(cells, nullptr);
    // The row's height tells how many lines it was measured for; the cell
    // shows that many bands of ink, one a line.
    qlong rowHeight = 0;
    for (int y = 0; y < 190; ++y) {
        const POINT p = fieldPoint(*field, cells, 100, y);
        if (field->shownPixel(p.x, p.y) != rgb(0x80000005)) {
            rowHeight = y + 1;
            break;
        }
    }
    ASSERT_GT(rowHeight, 2 * defaultHeight) << "the row grew to several lines";
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < rowHeight - 1; ++y) {
        bool ink = false;
        for (int x = 1; x < 57; ++x) {
            const POINT p = fieldPoint(*field, cells, x, y);
            ink = ink || field->shownPixel(p.x, p.y) != rgb(0x80000005);
        }
        bands += ink && !inBand ? 1 : 0;
        inBand = ink;
    }
    const qlong fontHeight = defaultHeight - 5;
    const qlong lines = (rowHeight - 1 - (defaultHeight - fontHeight) / 2) / fontHeight;
    EXPECT_GE(lines, 4);
    EXPECT_EQ(bands, lines);
}

// A multi-line cell in a column narrower than a letter: its lines stop at
// the cell's edge, and the empty cell beside it shows only its background.
TEST_F(DataGridTest, MultiLineCellsStayInsideTheirCell)
{
    auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "words" }, { fftCharacter, "b" } },
        { { "a", "WW\rWW", "" } }, 300, 200);
    EXPECT_TRUE(field->setProperty(-657, widen("40,8,100")));
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    // The first column is current, so the second cell is drawn by the grid.
    EXPECT_TRUE(field->setProperty(-717, qlong { 1 }));
    field->setFocus(true);
    HWND cells = pane(*field, kWNDcomponentMain);
    ASSERT_NE(cells, nullptr);
    WNDredrawWindow(cells, nullptr, nullptr, 2);
    m_session.pump();
    // A row of at least two lines.
    const qlong defaultHeight = std::stol(field->getProperty(-742));
    const auto inside = static_cast<int>(2 * (defaultHeight - 5));
    bool ink = false;
    for (int y = 0; y < inside; ++y)
        for (int x = 40; x < 46; ++x) {
            const POINT p = fieldPoint(*field, cells, x, y);
            ink = ink || field->shownPixel(p.x, p.y) != rgb(0x80000005);
        }
    EXPECT_TRUE(ink) << "the cell shows its text";
    for (int y = 0; y < inside; ++y)
        for (int x = 47; x < 140; ++x) {
            const POINT p = fieldPoint(*field, cells, x, y);
            ASSERT_EQ(field->shownPixel(p.x, p.y), x == 47 ? rgb(0x80000033) : rgb(0x80000005))
                << "at x " << x << ", y " << y;
        }
}

// The drop list over a boolean cell: its popup is as wide as its widest
// line's text and 4 pixels (never narrower than the cell), and a choice
// is stored in the grid's list as the popup closes, without a commit:
// the first line (the true text) stores true, the second false.
TEST_F(DataGridTest, PopupChoiceIsStoredAtOnceAndThePopupFitsItsLines)
{
    auto field = grid({ { fftBoolean, "paid" }, { fftCharacter, "name" } }, { { "0", "Ada" } });
    EXPECT_TRUE(field->setProperty(-657, widen("40,120")));
    EXPECT_TRUE(field->setProperty(6, widen("Not paid at all,Paid in full")));
    field->setFocus(true);
    m_session.pump();
    HWND editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    auto openPopup = [&]() -> HWND {
        SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
        return shownPopup(*field);
    };
    // Each choice comes back from the grid's list as the value chosen (the
    // fetch commits too; the cell changing event below shows the choice
    // was stored before any commit).
    auto chooseLine = [&](int line) -> qshort {
        HWND popup = openPopup();
        EXPECT_NE(popup, nullptr);
        if (!popup)
            return 0;
        RECT popupRect {};
        RECT editorRect {};
        GetWindowRect(popup, &popupRect);
        GetWindowRect(editor, &editorRect);
        EXPECT_EQ(popupRect.left, editorRect.left);
        EXPECT_GT(popupRect.right - popupRect.left, editorRect.right - editorRect.left + 20);
        // The popup's line moved with the keys, then Return chooses it.
        key(*field, line == 1 ? vcUp : vcDown);
        key(*field, vcReturn);
        EXPECT_FALSE(IsWindow(popup));
        EXTqlist list;
        EXPECT_EQ(fetch(*field, list), 2);
        EXTfldval paid;
        list.getColVal(1, 1, paid);
        qbyte ok = 0;
        const qshort stored = paid.getBool(&ok);
        EXPECT_TRUE(ok);
        return stored;
    };
    // Booleans hold 2 for true and 1 for false; each line is chosen from
    // the other value, so a choice that stores nothing shows.
    EXPECT_EQ(chooseLine(1), 2);
    EXPECT_EQ(chooseLine(2), 1);
    EXPECT_EQ(chooseLine(1), 2);
    // The cell changing event of the next move reports the value the list
    // holds before the move's own commit: already the choice just made.
    HWND popup = openPopup();
    ASSERT_NE(popup, nullptr);
    key(*field, vcDown);
    key(*field, vcReturn);
    EXPECT_FALSE(IsWindow(popup));
    field->clearEvents();
    key(*field, vcTab);
    ASSERT_NE(last(*field, kEventCellChanging), nullptr);
    const std::vector<std::string> changing = parameters(*last(*field, kEventCellChanging));
    ASSERT_EQ(changing.size(), 6u);
    EXPECT_EQ(changing[2], "Not paid at all");
    EXPECT_EQ(changing[3], "NO");
}

// A combo column (kind 1) over a named choice list: a line chosen in the
// popup is stored into the grid's list as the popup closes, before the cell
// is left, as the drop list's choice is.
TEST_F(DataGridTest, ComboPopupChoiceIsStoredWhenThePopupCloses)
{
    auto field = grid({ { fftCharacter, "town" }, { fftCharacter, "note" } }, { { "Leeds", "a" } });
    EXPECT_TRUE(field->setProperty(-657, widen("120,60")));
    EXPECT_TRUE(field->setProperty(-1005, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-999, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-1000, widen("towns")));
    EXTfldval towns;
    makeList(towns, { { fftCharacter, "town" } }, { { "Hull" }, { "York" } });
    field->setVariable("towns", towns);
    field->setFocus(true);
    m_session.pump();
    HWND editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    // The combo's button at the right end of the editor opens the popup.
    qrect client {};
    WNDgetClientRect(editor, &client);
    const LPARAM button = at(static_cast<int>(client.right) - 4, static_cast<int>(client.bottom) / 2);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, button);
    SendMessageW(editor, WM_LBUTTONUP, 0, button);
    HWND popup = shownPopup(*field);
    ASSERT_NE(popup, nullptr);
    key(*field, vcDown);
    key(*field, vcDown);
    key(*field, vcReturn);
    EXPECT_FALSE(IsWindow(popup));
    // The next move's cell changing event reports what the list holds
    // before the move's own commit: already the choice.
    field->clearEvents();
    key(*field, vcTab);
    ASSERT_NE(last(*field, kEventCellChanging), nullptr);
    const std::vector<std::string> changing = parameters(*last(*field, kEventCellChanging));
    ASSERT_EQ(changing.size(), 6u);
    EXPECT_EQ(changing[2], "York");
    EXPECT_EQ(changing[3], "York");
}

// Integer and number columns, as a server's list holds them, draw their
// values as the same texts in character columns do; an edited number goes
// back into its column as a number.
TEST_F(DataGridTest, IntegerAndNumberCellsShowTheirValues)
{
    auto cellsOf = [&](HostedField& field) {
        EXPECT_TRUE(field.setProperty(-657, widen("60,80,60")));
        // The last column is current, so the grid draws the typed cells.
        EXPECT_TRUE(field.setProperty(-717, qlong { 3 }));
        m_session.pump();
        HWND cells = pane(field, kWNDcomponentMain);
        std::vector<qulong> pixels;
        field.pixel(0, 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 140; ++x) {
                const POINT p = fieldPoint(field, cells, x, y);
                pixels.push_back(field.shownPixel(p.x, p.y));
            }
        return pixels;
    };
    auto texts = grid({ { fftCharacter, "code" }, { fftCharacter, "price" }, { fftCharacter, "name" } },
        { { "12", "3.25", "a" }, { "345", "1200.50", "b" } });
    const std::vector<qulong> expected = cellsOf(*texts);
    texts->destroyField();
    auto typed = grid({ { fftInteger, "code" }, { fftNumber, "price" }, { fftCharacter, "name" } },
        { { "12", "3.25", "a" }, { "345", "1200.5", "b" } });
    EXPECT_TRUE(cellsOf(*typed) == expected) << "the typed cells draw as their texts";
    EXPECT_TRUE(typed->snapshot(dataFile("data_grid_typed.png")));
    // The price cell's editor takes a new text, stored as a number.
    EXPECT_TRUE(typed->setProperty(-717, qlong { 2 }));
    typed->setFocus(true);
    m_session.pump();
    type(*typed, "7.5");
    key(*typed, vcTab);
    EXTqlist list;
    fetch(*typed, list);
    EXTfldval price;
    list.getColVal(1, 2, price);
    ffttype columnType {};
    qshort places = 0;
    price.getType(columnType, &places);
    EXPECT_EQ(columnType, fftNumber);
    double number = 0;
    qbyte ok = 0;
    price.getNum(number, places, &ok);
    EXPECT_DOUBLE_EQ(number, 7.5);
}

// The column count set for the grid (-758) is the count it shows and moves
// through while the column layout is on, whatever the list holds; with the
// layout off the list's count holds.
TEST_F(DataGridTest, TheColumnCountSetHoldsWhileTheColumnLayoutIsOn)
{
    for (const qlong layout : { 1, 0 }) {
        SCOPED_TRACE(layout ? "column layout on" : "column layout off");
        auto field = grid({ { fftCharacter, "a" }, { fftCharacter, "b" }, { fftCharacter, "c" } },
            { { "a1", "b1", "c1" }, { "a2", "b2", "c2" } });
        EXPECT_TRUE(field->setProperty(-997, layout));
        EXPECT_TRUE(field->setProperty(-758, qlong { 2 }));
        EXPECT_TRUE(field->setProperty(-717, qlong { 2 }));
        field->setFocus(true);
        m_session.pump();
        ASSERT_EQ(field->getProperty(-718), "2");
        // Tab from the second column goes on to the third only when the
        // list's count holds; with two columns it wraps to the next row.
        testsupport::pressKeyThroughQueue(VK_TAB);
        EXPECT_EQ(field->getProperty(-717), layout ? "1" : "3");
        EXPECT_EQ(field->getProperty(-718), layout ? "3" : "2");
        field->destroyField();
    }
}

// A cell pane whose height is a whole number of rows shows all of them:
// Page Down in list mode moves by every row in view, and the scroll bar's
// page counts them.
TEST_F(DataGridTest, APaneOfWholeRowsPagesByEveryRowInView)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({ "row " + std::to_string(i) });
    // A first grid tells how much of the field's height the cell pane has.
    auto probe = grid({ { fftCharacter, "name" } }, rows, 300, 160);
    const int rowHeight = std::stoi(probe->getProperty(-742));
    RECT client {};
    GetClientRect(pane(*probe, kWNDcomponentMain), &client);
    probe->destroyField();
    auto field = grid({ { fftCharacter, "name" } }, rows, 300, static_cast<int>(160 + 6 * rowHeight - client.bottom));
    EXPECT_TRUE(field->setProperty(5, qlong { 1 }));
    HWND cells = pane(*field, kWNDcomponentMain);
    GetClientRect(cells, &client);
    ASSERT_EQ(client.bottom, 6 * rowHeight);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(cells, SB_VERT, &info);
    // Six rows in view less the heading row.
    EXPECT_EQ(info.nPage, 5u);
    field->setFocus(true);
    m_session.pump();
    ASSERT_EQ(field->getProperty(-718), "2");
    // The page is the rows in view and the one partly below them.
    testsupport::pressKeyThroughQueue(VK_NEXT);
    EXPECT_EQ(field->getProperty(-718), "9");
}

// A drop-list column whose cells hold numbers beyond its choice list:
// passing through them with the keys and the mouse stores nothing.
TEST_F(DataGridTest, PassingThroughDropListCellsBeyondTheChoicesChangesNothing)
{
    auto field = grid({ { fftCharacter, "item" }, { fftInteger, "size" } },
        { { "Tea", "10" }, { "Scones", "20" }, { "Jam", "30" } }, 300, 160);
    EXPECT_TRUE(field->setProperty(-657, widen("100,100")));
    EXTfldval sizes;
    {
        EXTqlist choices(listOrdinary);
        choices.addCol(fftCharacter, 0, 20, nullptr);
        for (const char* name : { "Small", "Medium", "Large" }) {
            const qlong row = choices.insertRow(choices.rowCnt() + 1, nullptr, 0);
            EXTfldval line;
            const std::u32string text = widen(name);
            line.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
            choices.putColVal(row, 1, line);
        }
        sizes.setList(&choices, 1);
    }
    field->setVariable("Sizes", sizes);
    EXPECT_TRUE(field->setProperty(-1005, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-999, qlong { 2 }));
    EXPECT_TRUE(field->setProperty(-1000, widen("Sizes")));
    field->setFocus(true);
    m_session.pump();
    // Through every cell with Tab, back up with the arrows, and a click on
    // each size cell in turn.
    for (int i = 0; i < 6; ++i)
        testsupport::pressKeyThroughQueue(VK_TAB);
    for (int i = 0; i < 3; ++i)
        testsupport::pressKeyThroughQueue(VK_UP);
    HWND cells = pane(*field, kWNDcomponentMain);
    const int rowHeight = std::stoi(field->getProperty(-742));
    for (int row = 0; row < 3; ++row) {
        testsupport::clickThroughQueue(cells, 150, row * rowHeight + rowHeight / 2);
        testsupport::clickThroughQueue(cells, 50, row * rowHeight + rowHeight / 2);
    }
    // Nothing changed for the web client, and the list holds the numbers.
    EXTqlist list;
    EXPECT_EQ(fetch(*field, list), 1);
    held(*field, list);
    EXPECT_EQ(cell(list, 1, 2), "10");
    EXPECT_EQ(cell(list, 2, 2), "20");
    EXPECT_EQ(cell(list, 3, 2), "30");
}

// Fitted rows are as tall as the lines their cells draw, for a table of
// texts and column widths: a word wider than its column is broken over
// lines, and no row keeps an empty line below its text. The texts have no
// letters that reach below the line, so each line is one band of ink.
TEST_F(DataGridTest, FittedRowsAreAsTallAsTheLinesTheirCellsDraw)
{
    const char* const texts[] = { "WWWWWWWWWWWW", "abc def hik", "a bb ccc dddd eeeee", "Scones with cream and ham",
        "one two three four five", "x z w v u t s r", "Tea  for two", "WW ii WW ii WW", "mmm nnn ooo rrr sss",
        "Wide WWWWWWWWWW word", "ab cd" };
    for (const int width : { 40, 55, 70 }) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
            auto field = grid({ { fftCharacter, "words" }, { fftCharacter, "b" } }, { { text, "x" } }, 300, 200);
            EXPECT_TRUE(field->setProperty(-657, widen(std::to_string(width) + ",100")));
            EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
            // The second column is current, so the first cell is drawn by
            // the grid.
            EXPECT_TRUE(field->setProperty(-717, qlong { 2 }));
            field->setFocus(true);
            m_session.pump();
            const qlong defaultHeight = std::stol(field->getProperty(-742));
            const qlong fontHeight = defaultHeight - 5;
            const qlong height = rowHeight(*field, 1, defaultHeight);
            const qlong lines = std::max<qlong>(1, (height - 1 - (defaultHeight - fontHeight) / 2) / fontHeight);
            HWND cells = pane(*field, kWNDcomponentMain);
            int bands = 0;
            bool inBand = false;
            for (int y = 0; y < height - 1; ++y) {
                bool ink = false;
                for (int x = 1; x < width - 2; ++x) {
                    const POINT p = fieldPoint(*field, cells, x, y);
                    ink = ink || field->shownPixel(p.x, p.y) != rgb(0x80000005);
                }
                bands += ink && !inBand ? 1 : 0;
                inBand = ink;
            }
            EXPECT_EQ(bands, lines);
            if (std::string(text) == "WWWWWWWWWWWW") {
                EXPECT_GT(lines, 1);
            }
            field->destroyField();
        }
    }
}

namespace {

// A dark pixel (a letter's or a frame's) on a light cell.
bool dark(qulong pixel)
{
    return ((pixel >> 16) & 0xFF) < 0x80 && ((pixel >> 8) & 0xFF) < 0x80 && (pixel & 0xFF) < 0x80;
}

} // namespace

// The cell a person clicks into shows its text in the editor at the very
// pixels where the grid draws the same text in the cell below.
TEST_F(DataGridTest, TheEditorShowsTheTextWhereTheGridDrawsIt)
{
    auto field = grid({ { fftCharacter, "item" }, { fftCharacter, "note" } }, { { "Tea", "a" }, { "Tea", "b" } });
    EXPECT_TRUE(field->setProperty(-657, widen("80,80")));
    HWND cells = pane(*field, kWNDcomponentMain);
    const int rowHeight = std::stoi(field->getProperty(-742));
    // A click beyond the text puts the caret after it, away from the letters.
    testsupport::clickThroughQueue(cells, 60, rowHeight / 2);
    ASSERT_EQ(field->getProperty(-718), "2");
    ASSERT_EQ(field->getProperty(-717), "1");
    ASSERT_NE(shownEditor(*field), nullptr);
    const auto letters = [&](int row) {
        std::string rows;
        for (int y = row * rowHeight; y < (row + 1) * rowHeight - 1; ++y) {
            for (int x = 0; x < 14; ++x) {
                const POINT p = fieldPoint(*field, cells, x, y);
                rows += dark(field->shownPixel(p.x, p.y)) ? '#' : '.';
            }
            rows += '\n';
        }
        return rows;
    };
    const std::string edited = letters(0);
    EXPECT_NE(edited.find('#'), std::string::npos);
    EXPECT_EQ(edited, letters(1));
}

// With a row-number column the corner shows that column's heading, drawn
// as the top pane draws a heading of the same text and width.
TEST_F(DataGridTest, TheCornerShowsTheRowNumberColumnsHeading)
{
    for (const bool named : { true, false }) {
        SCOPED_TRACE(named ? "headings given" : "the list's column names");
        auto field = make(300, 120, { { -758, qlong { 3 } } });
        EXTfldval value;
        makeList(value, { { fftCharacter, "No" }, { fftCharacter, "No" }, { fftCharacter, "name" } },
            { { "1", "x", "Tea" }, { "2", "y", "Jam" } });
        field->setPrimaryValue(value);
        EXPECT_TRUE(field->setProperty(-657, widen("40,40,80")));
        if (named) {
            EXPECT_TRUE(field->setProperty(-366, widen("No,No,Name")));
        }
        m_session.pump();
        HWND top = pane(*field, kWNDcomponentHorzHeading);
        ASSERT_NE(top, nullptr);
        const int rowHeight = std::stoi(field->getProperty(-742));
        // The top pane starts where the corner ends.
        POINT corner = fieldPoint(*field, top, 0, 0);
        corner.x -= 40;
        int ink = 0;
        field->pixel(0, 0);
        for (int y = 0; y < rowHeight; ++y)
            for (int x = 0; x < 40; ++x) {
                const qulong heading = field->shownPixel(corner.x + x + 40, corner.y + y);
                ASSERT_EQ(field->shownPixel(corner.x + x, corner.y + y), heading) << "at x " << x << ", y " << y;
                ink += x > 1 && x < 36 && y > 1 && y < rowHeight - 2 && dark(heading);
            }
        EXPECT_GT(ink, 0) << "the heading has its text";
        field->destroyField();
    }
}

// Tab into a check-box cell: the box shows the keyboard's place with a
// dotted frame round the cell, which goes when Tab moves on.
TEST_F(DataGridTest, ACheckBoxCellReachedByTabShowsTheFocusFrame)
{
    auto field = grid({ { fftCharacter, "item" }, { fftBoolean, "paid" }, { fftCharacter, "note" } },
        { { "Tea", "1", "a" }, { "Jam", "0", "b" } });
    EXPECT_TRUE(field->setProperty(7, qlong { 1 }));
    EXPECT_TRUE(field->setProperty(-657, widen("80,60,60")));
    HWND cells = pane(*field, kWNDcomponentMain);
    const int rowHeight = std::stoi(field->getProperty(-742));
    field->setFocus(true);
    testsupport::clickThroughQueue(cells, 40, rowHeight / 2);
    // Dark pixels along the paid cell's top and left edges (the cell's own
    // lines are at its bottom and right).
    const auto frame = [&] {
        int shown = 0;
        for (int x = 81; x < 136; ++x) {
            const POINT p = fieldPoint(*field, cells, x, 0);
            shown += dark(field->shownPixel(p.x, p.y));
        }
        for (int y = 1; y < rowHeight - 3; ++y) {
            const POINT p = fieldPoint(*field, cells, 80, y);
            shown += dark(field->shownPixel(p.x, p.y));
        }
        return shown;
    };
    EXPECT_EQ(frame(), 0);
    testsupport::pressKeyThroughQueue(VK_TAB);
    ASSERT_EQ(field->getProperty(-717), "2");
    EXPECT_GT(frame(), 10);
    testsupport::pressKeyThroughQueue(VK_TAB);
    ASSERT_EQ(field->getProperty(-717), "3");
    EXPECT_EQ(frame(), 0);
}

// In a fitted column a line breaks where the cell can show it whole: for
// every width at which two words wrap onto a line each, the cell shows as
// much ink as the same two lines in a wide column.
TEST_F(DataGridTest, AWrappedWordThatJustFitsShowsWhole)
{
    auto field = grid({ { fftCharacter, "same" }, { fftCharacter, "words" }, { fftCharacter, "c" } },
        { { "WWW\rWWW", "WWW WWW", "x" } }, 360, 160);
    EXPECT_TRUE(field->setProperty(-365, qlong { 1 }));
    // The third column is current, so the grid draws the other two.
    EXPECT_TRUE(field->setProperty(-717, qlong { 3 }));
    HWND cells = pane(*field, kWNDcomponentMain);
    const int defaultHeight = std::stoi(field->getProperty(-742));
    const auto inkOf = [&](int left, int width, int& bands) {
        int ink = 0;
        bands = 0;
        bool inBand = false;
        for (int y = 0; y < 3 * defaultHeight; ++y) {
            bool any = false;
            for (int x = left; x < left + width - 1; ++x) {
                const POINT p = fieldPoint(*field, cells, x, y);
                const bool here = dark(field->shownPixel(p.x, p.y));
                ink += here;
                any = any || here;
            }
            bands += any && !inBand;
            inBand = any;
        }
        return ink;
    };
    int whole = -1;
    int checked = 0;
    for (int width = 20; width <= 64; ++width) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(field->setProperty(-657, widen("100," + std::to_string(width) + ",40")));
        WNDredrawWindow(cells, nullptr, nullptr, 2);
        m_session.pump();
        int bands = 0;
        if (whole < 0) {
            whole = inkOf(0, 100, bands);
            ASSERT_EQ(bands, 2);
        }
        const int shown = inkOf(100, width, bands);
        if (bands != 2)
            continue;
        ++checked;
        EXPECT_EQ(shown, whole);
    }
    EXPECT_GT(checked, 0);
}

namespace {

// The display's clipboard as a live window has it behind the platform's:
// text another program copied, as UTF-8 with line feeds, while it is set.
class DisplayClipboard {
public:
    explicit DisplayClipboard(std::string text)
        : m_text(std::move(text))
    {
        const VxClipboardHost host { &DisplayClipboard::setText, &DisplayClipboard::getText, this };
        vxClipboardSetHost(&host);
    }
    ~DisplayClipboard() { vxClipboardSetHost(nullptr); }
    DisplayClipboard(const DisplayClipboard&) = delete;
    DisplayClipboard& operator=(const DisplayClipboard&) = delete;

private:
    static void setText(void*, const char*) { }
    static char* getText(void* context) { return strdup(static_cast<DisplayClipboard*>(context)->m_text.c_str()); }
    std::string m_text;
};

constexpr WPARAM kEditCommand = 2;
constexpr LPARAM kPaste = 3;

} // namespace

// Text pasted into a one-line cell stays in the cell's one line: a line
// feed of the copied text comes as a carriage return, which is kept (as
// are tabs) and shown inside the line, so Home goes to the start of the
// cell's text and the edit is stored whole.
TEST_F(DataGridTest, PastedLineBreaksAndTabsStayInTheCellsOneLine)
{
    const struct {
        const char* copied;
        const char* stored;
    } cases[] = {
        { "Oolong\nsecond", "XTeaOolong\rsecond" },
        { "a\tb\n", "XTeaa\tb\r" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied);
        auto field = grid({ { fftCharacter, "item" }, { fftInteger, "qty" } }, { { "Tea", "3" }, { "Cake", "2" } });
        EXPECT_TRUE(field->setProperty(-657, widen("80,60")));
        HWND cells = pane(*field, kWNDcomponentMain);
        const int rowHeight = std::stoi(field->getProperty(-742));
        field->setFocus(true);
        testsupport::clickThroughQueue(cells, 40, rowHeight / 2);
        ASSERT_NE(shownEditor(*field), nullptr);
        // The editor's pixels of "Tea", the caret at its start.
        constexpr int kTeaWidth = 19;
        testsupport::pressKeyThroughQueue(VK_HOME);
        m_session.pump();
        const std::vector<qulong> before = shownPixels(*field, cells, kTeaWidth);
        testsupport::pressKeyThroughQueue(VK_END);
        {
            DisplayClipboard clipboard(c.copied);
            field->send(kMsgEditCommand, kEditCommand, kPaste);
        }
        testsupport::pressKeyThroughQueue(VK_HOME);
        m_session.pump();
        // The editor still shows "Tea" where it was (the caret's column
        // aside): its view stayed on the one line.
        const std::vector<qulong> after = shownPixels(*field, cells, kTeaWidth);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < static_cast<size_t>(rowHeight) * kTeaWidth; ++i) {
            if (i % kTeaWidth < 2)
                continue;
            ASSERT_EQ(before[i], after[i]) << "at x " << i % kTeaWidth << ", y " << i / kTeaWidth;
        }
        testsupport::typeThroughQueue("X");
        testsupport::pressKeyThroughQueue(VK_TAB);
        EXTqlist list;
        fetch(*field, list);
        EXPECT_EQ(cell(list, 1, 1), c.stored);
        field->destroyField();
    }
}

// A number column keeps only numbers it can hold: text that is no number,
// or a number beyond the column's size or precision, is refused with a
// beep when the cell is left and the cell keeps its value; a number is
// converted as the column stores it (2.5 becomes 3 in an integer column).
TEST_F(DataGridTest, NumberCellsKeepOnlyNumbersTheColumnHolds)
{
    const struct {
        qlong column;
        const char* typed;
        const char* stored;
        bool refused;
    } cases[] = {
        { 2, "abc", "5", true },
        { 2, "12abc", "5", true },
        { 2, "99999999999", "5", true },
        { 2, "e5", "5", true },
        { 2, "2.5", "3", false },
        { 2, "-2147483647", "-2147483647", false },
        // The whole text must be one number, as an entry field reads one:
        // the value library alone read these as other numbers.
        { 2, "5-", "5", true },
        { 2, "1-2-3", "5", true },
        { 2, "12 34", "5", true },
        { 2, "1,5", "5", true },
        { 2, "-", "5", true },
        { 2, "1e3", "5", true },
        { 3, "1e5e5", "1.25", true },
        { 3, "1e", "1.25", true },
        { 3, "1.5.2", "1.25", true },
        { 3, "12345678901234567", "1.25", true },
        { 3, "12345678901.23", "12345678901.23", false },
        { 3, "1e5", "100000.00", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto field = grid({ { fftCharacter, "item" }, { fftInteger, "qty" }, { fftNumber, "price" } },
            { { "Tea", "5", "1.25" }, { "Cake", "2", "3" } });
        EXPECT_TRUE(field->setProperty(-717, c.column));
        field->setFocus(true);
        m_session.pump();
        vxBeepLogClear();
        testsupport::typeThroughQueue(c.typed);
        testsupport::pressKeyThroughQueue(VK_TAB);
        EXTqlist list;
        held(*field, list);
        EXPECT_EQ(cell(list, 1, static_cast<qshort>(c.column)), c.stored);
        EXPECT_EQ(vxBeepCount(), c.refused ? 1u : 0u);
        field->destroyField();
    }
}

// A number cell left with the text shown for it keeps the number it holds,
// with no beep, even where that text carries more digits than may be typed
// (the list's text of the number): never changed, or put back by an edit.
TEST_F(DataGridTest, NumberCellLeftAsShownKeepsItsNumber)
{
    const struct {
        qlong column;
        const char* held;
        bool edit;
    } cases[] = {
        { 3, "1234567890123456.75", false },
        { 3, "1234567890123456.75", true },
        { 3, "123456789012345678", false },
        { 3, "1.25", true },
        { 2, "7", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + (c.edit ? " edited" : ""));
        auto field = grid({ { fftCharacter, "item" }, { fftInteger, "qty" }, { fftNumber, "price" } },
            { { "Tea", c.column == 2 ? c.held : "5", c.column == 3 ? c.held : "1.25" }, { "Cake", "2", "3" } });
        EXTqlist before;
        held(*field, before);
        const std::string shown = cell(before, 1, static_cast<qshort>(c.column));
        EXPECT_TRUE(field->setProperty(-717, c.column));
        field->setFocus(true);
        m_session.pump();
        vxBeepLogClear();
        if (c.edit) {
            testsupport::pressKeyThroughQueue(VK_END);
            testsupport::pressKeyThroughQueue(VK_BACK);
            testsupport::typeThroughQueue(shown.substr(shown.size() - 1).c_str());
        }
        testsupport::pressKeyThroughQueue(VK_TAB);
        EXTqlist list;
        held(*field, list);
        EXPECT_EQ(cell(list, 1, static_cast<qshort>(c.column)), shown);
        EXPECT_EQ(vxBeepCount(), 0u);
        field->destroyField();
    }
}

// A press on the open editor of the current cell, made while the grid is
// without the focus (its form was left and shown again), gives the grid
// the focus as the web client does, before the press reaches the editor:
// the editor stays over its cell, so the press and the moves after it
// place the caret where they are, and typing inserts there.
TEST_F(DataGridTest, APressThatBringsTheFocusBackPlacesTheCaret)
{
    auto field = grid({ { fftCharacter, "item" }, { fftInteger, "qty" } }, { { "Tea", "3" }, { "Cake", "2" } });
    EXPECT_TRUE(field->setProperty(-657, widen("80,60")));
    HWND cells = pane(*field, kWNDcomponentMain);
    const int rowHeight = std::stoi(field->getProperty(-742));
    field->setFocus(true);
    testsupport::clickThroughQueue(cells, 40, rowHeight / 2);
    testsupport::pressKeyThroughQueue(VK_END);
    field->setFocus(false);
    m_session.pump();
    HWND editor = shownEditor(*field);
    ASSERT_NE(editor, nullptr);
    // The press after "T" is aimed at the editor where it shows; the web
    // client gives the field the focus first and then hands the press to
    // the editor's window as it was aimed. The mouse then moves one pixel
    // while the button is down.
    testsupport::moveMouseThroughQueue(cells, 9, rowHeight / 2);
    POINT press { 9, rowHeight / 2 };
    MapWindowPoints(cells, editor, &press, 1);
    field->setFocus(true);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(press.x, press.y));
    testsupport::moveMouseThroughQueue(cells, 10, rowHeight / 2);
    testsupport::leftButtonThroughQueue(false);
    testsupport::typeThroughQueue("X");
    testsupport::pressKeyThroughQueue(VK_TAB);
    EXTqlist list;
    held(*field, list);
    EXPECT_EQ(cell(list, 1, 1), "TXea");
}
