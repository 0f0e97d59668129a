// Scrolling the data grid against drawing the same frame with Pango and
// Cairo. The grid (pallisk, loaded by file name through the component test
// host) shows a list of character, number, date and boolean columns in a
// 1024x768 field; a frame is one scroll (a page down, or a jump of the
// thumb, dragged with the mouse on the pane's scroll bar between the top
// and the middle of the list) and a repaint of the cell pane. The
// reference draws the same visible cell texts and grid lines into an image
// surface of the same size.
// Both run for 1,000 and 100,000 rows, and with rows fitted to their
// content after a scroll through the whole list (a row record for every
// row).

#include <benchmark/benchmark.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"
#include "vx/win_messages.h"
#include "vx/win_system.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kColumns = 8;
constexpr int kColumnWidth = 120;

// The text of a cell as both sides show it.
std::string cellText(qlong row, int column, bool fitted)
{
    switch (column % 4) {
    case 0:
        return fitted ? "Row " + std::to_string(row) + "\rsecond line" : "Row " + std::to_string(row);
    case 1:
        return std::to_string(row * 3) + ".25";
    case 2:
        return std::to_string(1 + row % 28) + "/0" + std::to_string(1 + row % 9) + "/2024";
    default:
        return (row % 2) ? "True" : "False";
    }
}

void makeList(EXTfldval& value, qlong rows, bool fitted)
{
    EXTqlist list(listOrdinary);
    const ffttype types[4] = { fftCharacter, fftNumber, fftDate, fftBoolean };
    for (int c = 0; c < kColumns; ++c)
        list.addCol(types[c % 4], 0, 100, nullptr);
    for (qlong r = 1; r <= rows; ++r) {
        list.insertRow(r, nullptr, 0);
        for (int c = 0; c < kColumns; ++c) {
            EXTfldval cell;
            switch (c % 4) {
            case 1:
                cell.setNum(static_cast<double>(r * 3) + 0.25, 2);
                break;
            case 2: {
                datestamptype date {};
                date.year = 2024;
                date.month = static_cast<qbyte>(1 + r % 9);
                date.day = static_cast<qbyte>(1 + r % 28);
                date.hasDate = 1;
                cell.setDate(date, 0);
                break;
            }
            case 3:
                cell.setBool(r % 2 ? 2 : 1);
                break;
            default: {
                const std::u32string text = widen(cellText(r, c, fitted));
                cell.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
                break;
            }
            }
            list.putColVal(r, static_cast<qshort>(c + 1), cell);
        }
    }
    value.setList(&list, 1);
}

struct GridFixture {
    HostSession session { kWidth + 20, kHeight + 20 };
    std::unique_ptr<HostedField> field;
    HWND cells = nullptr;

    GridFixture(qlong rows, bool fitted, bool scrollBar = false)
    {
        vxClockSetManual(100000, 0);
        field = std::make_unique<HostedField>(session, "pallisk", "Data Grid", 1);
        field->storeProperty(-464, qlong { static_cast<qlong>(0x80000005) });
        field->create(0, 0, kWidth, kHeight);
        field->setProperty(-739, qlong { 0 });
        if (scrollBar)
            field->setProperty(-410, qlong { 1 });
        std::string widths;
        for (int c = 0; c < kColumns; ++c)
            widths += (c ? "," : "") + std::to_string(kColumnWidth);
        EXTfldval value;
        makeList(value, rows, fitted);
        field->setPrimaryValue(value);
        field->setProperty(-657, widen(widths));
        cells = static_cast<HWND>(WNDgetWindowComponent(field->window(), kWNDcomponentMain));
        if (fitted) {
            field->setProperty(-365, qlong { 1 });
            // One pass through the whole list leaves a record for every row.
            int before = -1;
            for (int position = 0; position != before;) {
                before = position;
                SendMessageW(cells, WM_VSCROLL, 3, 0);
                WNDgetScrollPos(cells, SB_VERT, &position);
            }
            SendMessageW(cells, WM_VSCROLL, 6, 0);
        }
        session.pump();
    }
    ~GridFixture() { vxClockSetReal(); }

    void repaint() { WNDredrawWindow(cells, nullptr, nullptr, 2); }
    int position()
    {
        int at = 0;
        WNDgetScrollPos(cells, SB_VERT, &at);
        return at;
    }
};

void pageDown(benchmark::State& state, bool fitted)
{
    GridFixture grid(state.range(0), fitted);
    for (auto _ : state) {
        const int before = grid.position();
        SendMessageW(grid.cells, WM_VSCROLL, 3, 0);
        grid.repaint();
        if (grid.position() == before) {
            state.PauseTiming();
            SendMessageW(grid.cells, WM_VSCROLL, 6, 0);
            state.ResumeTiming();
        }
    }
}

// Drags the thumb of the pane's vertical scroll bar with scripted mouse
// input, as a user does: a press on the thumb at `grab` (screen
// coordinates), a move by `pixels` along the track, a release. The queue
// is run until idle, so the scroll and the paint it causes happen here.
void dragThumb(POINT grab, int pixels)
{
    vxInputMouseMove(grab.x, grab.y);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(grab.x, grab.y + pixels);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
}

void thumbJump(benchmark::State& state, bool fitted)
{
    GridFixture grid(state.range(0), fitted, true);
    // The track lies between the two arrows of the bar on the pane's right.
    RECT client {};
    GetClientRect(grid.cells, &client);
    POINT origin { client.right, client.top };
    ClientToScreen(grid.cells, &origin);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    const int trackTop = origin.y + arrow;
    const int trackLength = client.bottom - client.top - 2 * arrow;
    SCROLLINFO info { sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0 };
    GetScrollInfo(grid.cells, SB_VERT, &info);
    // A proportional thumb of at least 8 pixels; the middle of the list is
    // half its travel down the track.
    const int thumb = std::max(8,
        static_cast<int>(static_cast<int64_t>(trackLength) * static_cast<int64_t>(info.nPage)
            / (static_cast<int64_t>(info.nMax) - info.nMin + 1)));
    const int half = (trackLength - thumb) / 2;
    // Pressed one pixel into the thumb at the top; after the jump the thumb
    // lies where the press was let go.
    const POINT top { origin.x + GetSystemMetrics(SM_CXVSCROLL) / 2, trackTop + 1 };
    const POINT middle { top.x, top.y + half };
    if (grid.position() != 0 || half <= 0) {
        state.SkipWithError("the thumb has no room to travel");
        return;
    }
    int reached = -1;
    bool toMiddle = true;
    for (auto _ : state) {
        const int before = grid.position();
        dragThumb(toMiddle ? top : middle, toMiddle ? half : -half);
        const int after = grid.position();
        // Every jump lands on the same row: down at the same place in the
        // middle, up at the top; and the pane is painted by the time the
        // queue is idle.
        if (toMiddle && reached < 0)
            reached = after;
        if (after == before || after != (toMiddle ? reached : 0)) {
            state.SkipWithError("the thumb drag did not move the first row");
            break;
        }
        RECT unpainted {};
        if (GetUpdateRect(grid.cells, &unpainted, FALSE)) {
            state.SkipWithError("the cell pane was not painted after the jump");
            break;
        }
        toMiddle = !toMiddle;
    }
    state.counters["middle"] = reached;
}

void BM_GridPageDown(benchmark::State& state)
{
    pageDown(state, false);
}
void BM_GridThumbJump(benchmark::State& state)
{
    thumbJump(state, false);
}
void BM_GridFittedPageDown(benchmark::State& state)
{
    pageDown(state, true);
}
void BM_GridFittedThumbJump(benchmark::State& state)
{
    thumbJump(state, true);
}

// The reference frame: the visible rows' cell texts and the grid lines.
void BM_PangoCairoFrame(benchmark::State& state)
{
    const bool fitted = state.range(1) != 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 8");
    pango_layout_set_font_description(layout, font);
    const int rowHeight = fitted ? 30 : 17;
    const int visibleRows = kHeight / rowHeight + 1;
    qlong first = 0;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_line_width(cr, 1);
        for (int r = 0; r < visibleRows; ++r) {
            const qlong row = (first + r) % state.range(0) + 1;
            for (int c = 0; c < kColumns; ++c) {
                const double x = c * kColumnWidth;
                const double y = r * rowHeight;
                cairo_set_source_rgb(cr, 0, 0, 0);
                const std::string text = cellText(row, c, fitted);
                pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
                cairo_move_to(cr, x + 1, y + 2);
                pango_cairo_show_layout(cr, layout);
                cairo_set_source_rgb(cr, 0.83, 0.82, 0.78);
                cairo_move_to(cr, x + kColumnWidth - 0.5, y);
                cairo_line_to(cr, x + kColumnWidth - 0.5, y + rowHeight);
                cairo_move_to(cr, x, y + rowHeight - 0.5);
                cairo_line_to(cr, x + kColumnWidth, y + rowHeight - 0.5);
                cairo_stroke(cr);
            }
        }
        cairo_surface_flush(surface);
        first += visibleRows;
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(BM_GridPageDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridThumbJump)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFittedPageDown)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFittedThumbJump)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PangoCairoFrame)->Args({ 1000, 0 })->Args({ 1000, 1 })->Unit(benchmark::kMillisecond);
