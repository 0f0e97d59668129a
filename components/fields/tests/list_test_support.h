#pragma once

// Lists for the list fields' tests: building a list value of text rows, and
// reading back what a field hands the web client.

#include <string>
#include <vector>

#include "field_test_support.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"

namespace fieldtest {

// A list value of one or more character columns; each row's cells are
// separated by "|".
inline void makeList(
    EXTfldval& value, const std::vector<std::string>& rows, qlong current = 0, const std::vector<qlong>& selected = {})
{
    EXTqlist list(listOrdinary);
    size_t columns = 1;
    for (const std::string& row : rows)
        columns = std::max<size_t>(columns, static_cast<size_t>(std::count(row.begin(), row.end(), '|')) + 1);
    for (size_t c = 0; c < columns; ++c)
        list.addCol(fftCharacter, 0, 100, nullptr);
    for (const std::string& row : rows) {
        const qlong r = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        size_t from = 0;
        for (qshort c = 1; from <= row.size(); ++c) {
            const size_t bar = row.find('|', from);
            const std::u32string cell
                = componenthost::widen(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            EXTfldval text;
            text.setChar(reinterpret_cast<const qulong*>(cell.data()), static_cast<qlong>(cell.size()));
            list.putColVal(r, c, text);
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
    }
    list.setCurRow(current);
    for (const qlong row : selected)
        list.selectRow(row, 1, 0);
    value.setList(&list, 1);
}

// What the web client fetches after a change: the data-change state and,
// for 2 to 5, the field's list.
struct Fetched {
    qlong state = 0;
    qlong current = 0;
    std::vector<qlong> selected;
    qlong rows = 0;
};

inline Fetched fetchList(HostedField& field)
{
    Fetched out;
    EXTfldval value;
    out.state = vxComponentHost()->fetchDataChange(field.componentLink(), value);
    if (out.state < 2 || out.state > 5)
        return out;
    EXTqlist list;
    value.getList(&list, 0);
    out.current = list.getCurRow();
    out.rows = list.rowCnt();
    for (qlong row = 1; row <= list.rowCnt(); ++row)
        if (list.isRowSelected(row, 0))
            out.selected.push_back(row);
    return out;
}

// The field's row height (its vertical scroll unit).
inline qlong rowHeightOf(HostedField& field, HWND window = nullptr)
{
    qlong unit = 0;
    if (window)
        SendMessageW(window, 1078, 1, reinterpret_cast<LPARAM>(&unit));
    else
        field.send(1078, 1, reinterpret_cast<LPARAM>(&unit));
    return unit;
}

inline std::string lastLine(const HostedField& field, qlong id)
{
    for (auto event = field.events().rbegin(); event != field.events().rend(); ++event)
        if (event->id == id)
            return event->parameters.empty() ? "" : event->parameters[0].second;
    return "(none)";
}

} // namespace fieldtest
