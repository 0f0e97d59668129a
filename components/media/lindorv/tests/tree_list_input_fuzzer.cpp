// Fuzz target: keys, typed characters, clicks, drags, wheel turns and clock
// steps played through the input queue into a tree list loaded by file
// name, over a small tree of three levels. Byte 0 chooses how many rows
// the data has; the rest is the script (testsupport/input_script.h). After every step the vertical
// position lies within its range, the current node (the drag value) is
// one node of the data or none, and every event names a node of the data
// or none. The corpus runs as a test under g++.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/input_script.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

constexpr qshort kPropDataMode = 5023;

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

void putText(EXTqlist& list, qlong row, qshort column, const std::string& text)
{
    const std::u32string wide = componenthost::widen(text);
    EXTfldval cell;
    cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
    list.putColVal(row, column, cell);
}

// A flat list with tags (data mode 1): three name columns, then the
// ident, the flags and the tag. Node n of the first `rows` rows of a fixed
// tree of roots, children and grandchildren has ident n.
void makeTree(EXTfldval& value, int rows)
{
    static const char* const kPaths[][3] = { { "A", "", "" }, { "A", "B", "" }, { "A", "B", "C" }, { "A", "D", "" },
        { "E", "", "" }, { "E", "F", "" }, { "G", "", "" }, { "G", "H", "" }, { "G", "H", "I" }, { "G", "H", "J" } };
    EXTqlist list(listOrdinary);
    for (int c = 0; c < 3; ++c)
        list.addCol(fftCharacter, 0, 255, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftCharacter, 0, 255, nullptr);
    for (int i = 0; i < rows; ++i) {
        const qlong row = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        for (qshort c = 0; c < 3; ++c)
            putText(list, row, static_cast<qshort>(c + 1), kPaths[i][c]);
        for (qshort c = 4; c <= 8; ++c) {
            EXTfldval number;
            number.setLong(c == 5 ? i + 1 : 0);
            list.putColVal(row, c, number);
        }
        putText(list, row, 9, "tag" + std::to_string(i + 1));
    }
    value.setList(&list, 1);
}

// The current node's ident from the drag value (0 for none); false when
// the value holds more than one node.
bool currentIdent(HostedField& field, qlong& ident)
{
    tTULBcomp* link = field.componentLink();
    EXTfldval type;
    EXTfldval value;
    tTULBdrag record {};
    record.dragType = type.getFldVal();
    record.dragValue = value.getFldVal();
    EXTCompInfo info {};
    info.compId = vxComponentHost()->componentId(link);
    info.object = &field;
    link->library()->proc(field.window(), kMsgDrag, kDragSetValue, reinterpret_cast<LPARAM>(&record), &info);
    ident = 0;
    if (!value.isList())
        return true;
    EXTqlist list;
    value.getList(&list, 1);
    const qlong rows = list.rowCnt();
    if (rows == 1) {
        EXTfldval cell;
        list.getColVal(1, 1, cell);
        ident = cell.getLong();
    }
    list = qnil;
    return rows <= 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HostSession* session = [] {
        vxClockSetManual(100000, 0);
        return new HostSession(320, 240);
    }();
    static int fields = 0;
    if (!session->ready() || size < 1)
        return 0;
    // A hidden field of its own, a pixel in the far corner where no input
    // lands, keeps the library loaded across runs; never destroyed, as the
    // session.
    static HostedField* keeper = [] {
        auto* made = new HostedField(*session, "lindorv", "WebTree Control", ++fields);
        if (made->create(318, 238, 1, 1))
            ShowWindow(made->window(), SW_HIDE);
        return made;
    }();
    (void)keeper;
    const int rows = data[0] % 11;
    constexpr int kWidth = 160;
    constexpr int kHeight = 80;
    auto field = std::make_unique<HostedField>(*session, "lindorv", "WebTree Control", ++fields);
    if (!field->create(10, 10, kWidth, kHeight))
        return 0;
    session->pump();
    field->setProperty(kPropDataMode, qlong { 1 });
    field->setFocus(true);
    EXTfldval tree;
    makeTree(tree, rows);
    field->setPrimaryValue(tree);
    session->pump();

    testsupport::InputScript script(data + 1, size - 1, field->window(), kWidth, kHeight);
    testsupport::ScriptStep step;
    size_t eventsSeen = 0;
    while (script.next(step)) {
        SCROLLINFO bar {};
        bar.cbSize = sizeof bar;
        bar.fMask = SIF_ALL;
        if (GetScrollInfo(field->window(), SB_VERT, &bar) && bar.nMax >= bar.nMin
            && (bar.nPos < bar.nMin || bar.nPos > bar.nMax))
            fail("vertical position within its range", std::to_string(bar.nPos));
        qlong ident = 0;
        if (!currentIdent(*field, ident) || ident < 0 || ident > rows)
            fail("the current node is one node of the data", std::to_string(ident));
        const auto& events = field->events();
        for (; eventsSeen < events.size(); ++eventsSeen) {
            const auto& parameters = events[eventsSeen].parameters;
            const long named = parameters.empty() ? 0 : std::atol(parameters[0].second.c_str());
            if (named < 0 || named > rows)
                fail("events name nodes of the data", std::to_string(named));
        }
    }
    testsupport::InputScript::finish();
    field->destroyField();
    session->pump();
    return 0;
}
