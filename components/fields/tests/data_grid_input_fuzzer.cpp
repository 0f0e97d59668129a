// Fuzz target: keys, typed characters, clicks, drags, wheel turns and clock
// steps played through the input queue into a data grid loaded by file
// name, over a text, a number, a boolean and a drop-list column (whose
// numbers reach beyond its choices). Byte 0 sets the number of rows and
// byte 1 the grid's modes (fitted rows, list mode, check boxes, column
// layout, scroll bars, with which it also scrolls its current cell into
// view); the rest is the script (testsupport/input_script.h). After every
// step the current cell lies within the grid, and a step that only moves
// (arrows, Tab, Home, End, the page keys, mouse moves, wheel and clock,
// taken while no popup list is open) leaves every stored cell as it was.
// The corpus runs as a test under g++.
//
// A grid is made once for each combination of modes and kept for the
// inputs that ask for it, as a form keeps its grid while its data changes:
// making a grid with its panes and editors costs far more than a script
// of input. Each input starts it as a new one stands: its list given again,
// the first cell current, scrolled to the top left, the columns at their
// widths, the focus in; the kept grids of other modes are hidden. A popup
// list a script leaves open is closed by a press outside it; a grid whose
// state cannot be put back so is made anew.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "field_fuzz_support.h"
#include "testsupport/input_script.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_properties.h"

using namespace fieldfuzz;

namespace {

constexpr qshort kPropFitRows = -365;
constexpr qshort kPropListMode = 5;
constexpr qshort kPropBoolAsCheck = 7;
constexpr qshort kPropColumnLayout = -997;
constexpr qshort kPropColumnCount = -758;
constexpr qshort kPropFixedColumns = -739;
constexpr qshort kPropColumnWidths = -657;
constexpr qshort kPropDesignColumn = -1005;
constexpr qshort kPropEditorKind = -999;
constexpr qshort kPropListName = -1000;
constexpr qshort kPropCurrentColumn = -717;
constexpr qshort kPropCurrentRow = -718;
constexpr qlong kDropListKind = 2;

void putText(EXTqlist& list, qlong row, qshort column, const std::string& text)
{
    const std::u32string wide = componenthost::widen(text);
    EXTfldval cell;
    cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
    list.putColVal(row, column, cell);
}

void makeOrders(EXTfldval& value, int rows)
{
    static const char* const kItems[] = { "Tea", "Scones with jam and cream", "WWWWWWWWWWWWWWWW", "a\rb\rc" };
    static const qlong kSizes[] = { 1, 3, 0, 10, 2, 30 };
    EXTqlist list(listOrdinary);
    list.addCol(fftCharacter, 0, 100, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftBoolean, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    for (int i = 0; i < rows; ++i) {
        const qlong row = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        putText(list, row, 1, kItems[i % 4]);
        EXTfldval number;
        number.setLong(i * 7);
        list.putColVal(row, 2, number);
        EXTfldval paid;
        if (i % 3 == 2)
            paid.setNull(fftBoolean, 0);
        else
            paid.setBool(i % 3 == 0 ? 2 : 1);
        list.putColVal(row, 3, paid);
        EXTfldval size;
        size.setLong(kSizes[i % 6]);
        list.putColVal(row, 4, size);
    }
    value.setList(&list, 1);
}

// The orders list of a row count, made at its first use and kept: the grid
// copies the list it is given, so every run can hand it the same one.
EXTfldval& ordersOf(int rows)
{
    static auto* made = new std::map<int, std::unique_ptr<EXTfldval>>;
    std::unique_ptr<EXTfldval>& orders = (*made)[rows];
    if (!orders) {
        orders = std::make_unique<EXTfldval>();
        makeOrders(*orders, rows);
    }
    return *orders;
}

void makeSizes(EXTfldval& value)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftCharacter, 0, 20, nullptr);
    for (const char* name : { "Small", "Medium", "Large" })
        putText(list, list.insertRow(list.rowCnt() + 1, nullptr, 0), 1, name);
    value.setList(&list, 1);
}

// The cells of the list the grid gives, read where it hands them (no copy
// of the list is made for reading).
std::u32string storedCells(HostedField& field)
{
    std::u32string cells = U"(none)";
    readPrimaryValue(field, [&cells](EXTfldval& value) {
        if (!value.isList())
            return;
        EXTqlist list;
        value.getList(&list, 0);
        cells = cellsOf(list);
    });
    return cells;
}

// A popup list the drop list opened: a visible window beside the grid in
// the session's top window.
bool popupShown(HostSession& host, HWND grid)
{
    for (HWND child = GetWindow(host.top(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != grid && IsWindowVisible(child))
            return true;
    return false;
}

} // namespace

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 120;
constexpr const char* kColumnWidths = "70,40,40,70";
// The modes that shape a grid (bits 0-4 of byte 1).
constexpr uint8_t kModeBits = 0x1F;

std::unique_ptr<HostedField> makeGrid(HostSession& host, uint8_t modes)
{
    auto field = std::make_unique<HostedField>(host, "pallisk", "Data Grid", nextFieldNumber());
    field->storeProperty(kPropColumnCount, qlong { 4 });
    field->storeProperty(kPropHorzScroll, qlong { (modes >> 4) & 1 });
    field->storeProperty(kPropVertScroll, qlong { (modes >> 4) & 1 });
    if (!field->create(10, 10, kWidth, kHeight))
        return nullptr;
    host.pump();
    EXTfldval sizes;
    makeSizes(sizes);
    field->setVariable("Sizes", sizes);
    field->setProperty(kPropFixedColumns, qlong { 0 });
    field->setProperty(kPropColumnWidths, componenthost::widen(kColumnWidths));
    field->setProperty(kPropDesignColumn, qlong { 4 });
    field->setProperty(kPropEditorKind, kDropListKind);
    field->setProperty(kPropListName, componenthost::widen("Sizes"));
    field->setProperty(kPropColumnLayout, qlong { (modes & 8) ? 0 : 1 });
    field->setProperty(kPropBoolAsCheck, qlong { (modes >> 2) & 1 });
    field->setProperty(kPropFitRows, qlong { modes & 1 });
    field->setProperty(kPropListMode, qlong { (modes >> 1) & 1 });
    return field;
}

// The grid of the modes, shown and started afresh; the others hidden.
HostedField* gridFor(HostSession& host, uint8_t modes)
{
    static auto* grids = new std::unique_ptr<HostedField>[kModeBits + 1];
    // Each grid's column widths as made, which the modes shape.
    static auto* widths = new std::string[kModeBits + 1];
    static HostedField* shown = nullptr;
    std::unique_ptr<HostedField>& grid = grids[modes & kModeBits];
    std::string& madeWidths = widths[modes & kModeBits];
    if (shown && shown != grid.get()) {
        // A popup list still open (the run closes the ones it can) stays
        // on the window when its grid is hidden, where the next grid would
        // take it for its own: a grid whose popup stays open is made anew.
        ShowWindow(shown->window(), SW_HIDE);
        if (popupShown(host, shown->window())) {
            for (int index = 0; index <= kModeBits; ++index) {
                if (grids[index].get() == shown) {
                    grids[index]->destroyField();
                    grids[index].reset();
                    host.pump();
                    break;
                }
            }
        }
        shown = nullptr;
    }
    if (grid) {
        // The grid is put back while hidden: moving its current cell and
        // its view then draws nothing, and it is drawn whole once it shows
        // with its list.
        ShowWindow(grid->window(), SW_HIDE);
        // The first cell current, the view at the top left, as made. A
        // current cell that is already the first is left alone: setting it
        // commits the cell and places its editor anew.
        if (numberProperty(*grid, kPropCurrentRow) != 1)
            grid->setProperty(kPropCurrentRow, qlong { 1 });
        if (numberProperty(*grid, kPropCurrentColumn) != 1)
            grid->setProperty(kPropCurrentColumn, qlong { 1 });
        HWND cells = static_cast<HWND>(WNDgetWindowComponent(grid->window(), kWNDcomponentMain));
        if (cells) {
            SendMessageW(cells, WM_VSCROLL, SB_TOP, 0);
            SendMessageW(cells, WM_HSCROLL, SB_LEFT, 0);
        }
        if (!cells || GetScrollPos(cells, SB_VERT) != 0 || GetScrollPos(cells, SB_HORZ) != 0
            || popupShown(host, grid->window())) {
            shown = nullptr;
            grid->destroyField();
            grid.reset();
            host.pump();
        } else if (grid->getProperty(kPropColumnWidths) != madeWidths) {
            grid->setProperty(kPropColumnWidths, componenthost::widen(kColumnWidths));
        }
    }
    if (!grid) {
        grid = makeGrid(host, modes);
        if (!grid)
            return nullptr;
        madeWidths = grid->getProperty(kPropColumnWidths);
    }
    ShowWindow(grid->window(), SW_SHOW);
    shown = grid.get();
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HostSession& host = session();
    if (!host.ready() || size < 2)
        return 0;
    constexpr int kRowCounts[] = { 0, 1, 3, 12 };
    const int rows = kRowCounts[data[0] & 3];
    const uint8_t modes = data[1];
    keepLoaded("pallisk", "Data Grid");
    HostedField* field = gridFor(host, modes);
    if (!field)
        return 0;
    field->setPrimaryValue(ordersOf(rows));
    field->setFocus(true);
    host.pump();

    testsupport::InputScript script(data + 2, size - 2, field->window(), kWidth, kHeight);
    testsupport::ScriptStep step;
    bool popupBefore = popupShown(host, field->window());
    // The cells as the last step that only moved left them, while no other
    // step has come since: they serve as what the next such step starts
    // from, since nothing between two steps changes them.
    std::u32string lastCells;
    bool lastCellsHold = false;
    while (script.peek(step)) {
        // With the rows' count fixed (no row is appended), Tab only moves.
        const bool moves = step.navigates
            || (step.kind == testsupport::ScriptStep::kKey && step.virtualKey == VK_TAB
                && !(step.modifiers & (testsupport::kAlt | testsupport::kControl)));
        // The cells are read before and after a step that only moves (the
        // list copied out of the grid costs more than most steps).
        const bool checksCells = moves && !popupBefore;
        std::u32string cells;
        if (checksCells && lastCellsHold)
            cells.swap(lastCells);
        else if (checksCells)
            cells = storedCells(*field);
        lastCellsHold = false;
        script.next(step);
        if (rows > 0) {
            const qlong column = numberProperty(*field, kPropCurrentColumn);
            const qlong row = numberProperty(*field, kPropCurrentRow);
            expect(column >= 1 && column <= 4, "current column within the grid", std::to_string(column));
            // The heading row counts as row 1.
            expect(row >= 1 && row <= rows + 1, "current row within the grid", std::to_string(row));
        }
        if (checksCells) {
            lastCells = storedCells(*field);
            expect(lastCells == cells, "stored cells unchanged by moving");
            lastCellsHold = true;
        }
        popupBefore = popupShown(host, field->window());
    }
    // A popup list the script left open closes as a person closes it: a
    // button still down is let go, then a press outside the popup (here
    // above the grid) ends it. This must come before the script's end,
    // which takes the mouse back from whatever holds it behind the window
    // layer's back: a popup left so sees no press again.
    if (popupShown(host, field->window()) && GetAsyncKeyState(VK_LBUTTON) < 0)
        testsupport::leftButtonThroughQueue(false);
    if (popupShown(host, field->window()))
        testsupport::clickThroughQueue(host.top(), 300, 4);
    testsupport::InputScript::finish();
    field->setFocus(false);
    field->clearEvents();
    host.pump();
    return 0;
}
