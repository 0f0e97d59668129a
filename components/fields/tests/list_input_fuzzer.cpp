// Fuzz target: keys, typed characters, clicks, drags, wheel turns and clock
// steps played through the input queue into a list, a heading list, a drop
// list or a combo box, each loaded by file name. Byte 0 chooses the field
// and byte 1 the number of lines and the selection mode; the rest is the
// script (testsupport/input_script.h). After every step the lines of the
// list are as they were given (a list field never edits them), its current
// line lies within it, and the combo box's selection lies within its text.
// The corpus runs as a test under g++.

#include <cstdint>
#include <memory>
#include <string>

#include "field_fuzz_support.h"
#include "testsupport/input_script.h"
#include "tulbmain/component_properties.h"

using namespace fieldfuzz;

namespace {

constexpr const char* kObjects[] = { "List", "Heading List", "Droplist", "Combobox" };
constexpr qshort kPropMultipleSelect = 1;
constexpr qshort kPropHeadingColumns = 1;

// A list of two character columns with the given number of lines.
void makeLines(EXTfldval& value, int lines, qlong current)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftCharacter, 0, 100, nullptr);
    list.addCol(fftCharacter, 0, 100, nullptr);
    for (int i = 1; i <= lines; ++i) {
        const qlong row = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        for (qshort column = 1; column <= 2; ++column) {
            const std::u32string text = componenthost::widen((column == 1 ? "line " : "w") + std::to_string(i));
            EXTfldval cell;
            cell.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
            list.putColVal(row, column, cell);
        }
    }
    list.setCurRow(current);
    value.setList(&list, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HostSession& host = session();
    if (!host.ready() || size < 2)
        return 0;
    const int which = data[0] % 4;
    const bool combo = which == 3;
    const bool popupKind = which >= 2;
    constexpr int kLineCounts[] = { 0, 1, 3, 40 };
    const int lines = kLineCounts[data[1] & 3];
    const qlong current = lines ? (data[1] >> 2) % (lines + 1) : 0;
    const int width = 160;
    const int height = popupKind ? 22 : 120;
    keepLoaded("wobrel", "List");
    auto field = std::make_unique<HostedField>(host, "wobrel", kObjects[which], nextFieldNumber());
    if (which == 0)
        field->storeProperty(kPropMultipleSelect, qlong { (data[1] >> 7) & 1 });
    if (which == 1)
        field->storeProperty(kPropHeadingColumns, qlong { 2 });
    if (!field->create(10, 10, width, height))
        return 0;
    host.pump();
    EXTfldval value;
    makeLines(value, lines, current);
    field->setPrimaryValue(value);
    field->setFocus(true);
    host.pump();

    std::u32string cells;
    if (!combo) {
        EXTfldval given;
        EXTqlist list;
        expect(primaryValue(*field, given) && given.isList(), "the list is given back");
        given.getList(&list, 1);
        cells = cellsOf(list);
        list = qnil;
    }
    testsupport::InputScript script(data + 2, size - 2, field->window(), width, popupKind ? 120 : height);
    testsupport::ScriptStep step;
    while (script.next(step)) {
        EXTfldval now;
        const bool read = primaryValue(*field, now);
        if (combo) {
            const qlong length = read ? static_cast<qlong>(charactersOf(now).size()) : 0;
            const qlong first = numberProperty(*field, kPropFirstSel);
            const qlong last = numberProperty(*field, kPropLastSel);
            expect(first >= 0 && first <= length && last >= first && last <= length, "selection within the text",
                std::to_string(first) + ".." + std::to_string(last) + " of " + std::to_string(length));
            continue;
        }
        expect(read && now.isList(), "the list is given back");
        EXTqlist list;
        now.getList(&list, 1);
        expect(list.rowCnt() == lines, "the lines stay", std::to_string(list.rowCnt()));
        expect(list.getCurRow() >= 0 && list.getCurRow() <= lines, "current line within the list",
            std::to_string(list.getCurRow()));
        expect(cellsOf(list) == cells, "the lines' texts stay");
        list = qnil;
    }
    testsupport::InputScript::finish();
    field->destroyField();
    host.pump();
    return 0;
}
