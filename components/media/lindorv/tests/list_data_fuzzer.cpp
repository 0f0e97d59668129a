// Fuzz target: a flattened list as the server sends it, given as primary
// data to the tree list (in each of its five data modes) and to the data
// grid, both loaded by file name through the component host. Byte 0
// chooses the field (0-4: the tree list in that data mode, 5-7: the data
// grid); the rest is the list. The fields build their lines, paint, take a
// few keys and give their data back without a crash. The corpus runs as a
// test under g++.
//
// The fields (a tree list for each data mode, one grid) are made once and
// kept, as a form keeps its fields while the server sends them new lists:
// making a field costs far more than taking a list. Each input starts the
// field as a new one stands (the grid's first cell current and its view at
// the top left); the field shown before is hidden.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "vx/clock.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

// The kept field of the choice (a tree list for each data mode, one grid),
// shown; the one shown before hidden.
HostedField* keptField(HostSession& session, int choice)
{
    static auto* fields = new std::unique_ptr<HostedField>[6];
    static HostedField* shown = nullptr;
    static int number = 0;
    const bool tree = choice < 5;
    std::unique_ptr<HostedField>& field = fields[tree ? choice : 5];
    if (shown && shown != field.get()) {
        ShowWindow(shown->window(), SW_HIDE);
        shown = nullptr;
    }
    if (field && !tree) {
        // The first cell current and the view at the top left, as made. A
        // current row or column set again commits the cell and raises its
        // events once more, so only what the last input moved is set.
        if (field->getProperty(-718) != "1")
            field->setProperty(-718, qlong { 1 });
        if (field->getProperty(-717) != "1")
            field->setProperty(-717, qlong { 1 });
        HWND cells = static_cast<HWND>(WNDgetWindowComponent(field->window(), kWNDcomponentMain));
        if (cells) {
            SendMessageW(cells, WM_VSCROLL, SB_TOP, 0);
            SendMessageW(cells, WM_HSCROLL, SB_LEFT, 0);
        }
        if (!cells || GetScrollPos(cells, SB_VERT) != 0 || GetScrollPos(cells, SB_HORZ) != 0) {
            shown = nullptr;
            field->destroyField();
            field.reset();
            session.pump();
        }
    }
    if (!field) {
        field = std::make_unique<HostedField>(
            session, tree ? "lindorv" : "pallisk", tree ? "WebTree Control" : "Data Grid", ++number);
        if (!field->create(10, 10, 200, 160)) {
            field.reset();
            return nullptr;
        }
        session.pump();
        if (tree)
            field->setProperty(5023, qlong { choice }); // the data mode
        else
            field->setProperty(-739, qlong { 0 }); // no fixed column: every list column holds data
    }
    ShowWindow(field->window(), SW_SHOW);
    shown = field.get();
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HostSession* session = [] {
        vxClockSetManual(100000, 0);
        return new HostSession(320, 240);
    }();
    if (!session->ready() || size < 2)
        return 0;
    const int choice = data[0] & 7;
    std::vector<qbyte> bytes(data + 1, data + size);
    qshort err = 0;
    // A list frees nothing by itself: the value below takes it over, and a
    // list that is not used is freed here, so that no input leaves memory
    // behind for the next.
    EXTqlist list(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    if (err != 0) {
        list = qnil;
        return 0;
    }

    HostedField* field = keptField(*session, choice);
    if (!field) {
        list = qnil;
        return 0;
    }
    field->setFocus(true);
    EXTfldval value;
    value.setList(&list, qtrue);
    field->setPrimaryValue(value);
    // The field paints what the new list changed.
    session->pump();
    for (const vchar which : { vcDown, vcRight, vcEnd, vcLeft, vcHome })
        field->pressKey(qkey(which, 0, 0, 0));
    // The field paints what the keys changed; a full paint of the window
    // again would only draw what is already shown.
    session->pump();
    field->shownPixel(5, 5);
    std::string back;
    field->fetchDataChange(back);
    field->setFocus(false);
    // The field gives the list back: an empty one takes its place, so that
    // every input starts on an empty field and leaves behind no more memory
    // than it found (libFuzzer runs again, and checks for leaks, every
    // input that ends holding more blocks than it started with).
    EXTqlist none(listOrdinary);
    EXTfldval empty;
    empty.setList(&none, qtrue);
    field->setPrimaryValue(empty);
    session->pump();
    field->clearEvents();
    return 0;
}
