// Test support for the executive's end-to-end tests, in which vxbrowser
// opens a form of the application server peer whose push button runs a
// client method (from the method assembler): the message and row codes,
// the field looks, the method table, the core data row, the peer that
// answers a server method call, and finding a row in a logged request.

#pragma once

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "method_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace browserforms {

using appserver::ListCell;
using appserver::ListRow;

constexpr uint16_t kConnect = 1;
constexpr uint16_t kEvent = 5;
constexpr uint16_t kMethodCall = 11;
constexpr int32_t kRowRefresh = 11;
constexpr int32_t kRowVariable = 18;
constexpr int32_t kRowMethodCall = 22;
constexpr int32_t kRowMethodResult = 23;
constexpr int32_t kRowCoreData = 28;
// The value library's integer type, in a column's packed information
// (bits 16 to 23).
constexpr int32_t kIntegerColumn = 26 << 16;
constexpr int32_t kCharacterType = 21;
constexpr int32_t kIntegerType = 26;
constexpr int32_t kListType = 29;
constexpr int32_t kClick = -5;
constexpr int32_t kButtonField = 1;
constexpr int32_t kTotalField = 2;

inline std::vector<uint8_t> assembled(const char* text)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << text << " line " << assembly.errorLine;
    return assembly.bytes;
}

// A pale blue entry with the window text colour (solid pattern), as the
// demo's entries are stored.
inline std::vector<std::pair<int32_t, ListCell>> entryLook()
{
    constexpr int32_t kBackPattern = -417;
    constexpr int32_t kBackColour = -416;
    constexpr int32_t kForeColour = -464;
    constexpr int32_t kTextColour = -721;
    constexpr int32_t kWindowText = static_cast<int32_t>(0x80000008u);
    return { { kBackPattern, ListCell::of(1) }, { kBackColour, ListCell::of(0x00FFF0E6) },
        { kForeColour, ListCell::of(kWindowText) }, { kTextColour, ListCell::of(kWindowText) } };
}

// The method table of a form whose button (class 0) has one event method,
// number 300, with integer locals of those names. A method line: c1 name,
// c3 the command bytes, c4 the locals (packed column information, name),
// c7 the method number, c8 0, c9 and c10 its identifiers.
inline ListCell eventMethodTable(const char* method, const std::vector<const char*>& localNames)
{
    std::vector<ListRow> localLines;
    localLines.reserve(localNames.size());
    for (const char* name : localNames)
        localLines.push_back({ ListCell::of(kIntegerColumn), ListCell::of(name) });
    const ListRow line { ListCell::of("$event"), ListCell::empty(), ListCell::ofBinary(assembled(method)),
        ListCell::ofList(localLines), ListCell::empty(), ListCell::empty(), ListCell::of(300), ListCell::of(0),
        ListCell::of(300), ListCell::of(0) };
    return ListCell::ofList({
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({}) },
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({ line }) },
    });
}

// The core data: the task definitions row (constants, event parameter
// names, hash variable names), all empty here.
inline ListRow coreDataRow()
{
    return { ListCell::of(kRowCoreData), ListCell::of(1), ListCell::empty(), ListCell::empty(),
        ListCell::ofList({ { ListCell::ofList({}), ListCell::ofList({}), ListCell::ofList({}) } }) };
}

// The connect result that opens the form, with the core data after the
// header row.
inline appserver::ScriptedResponse openFormWithCoreData(const appserver::FormLayout& form)
{
    std::vector<ListRow> rows = appserver::openFormRows(form, 5, 6, { "Liberation Sans" });
    rows.insert(rows.begin() + 1, coreDataRow());
    return appserver::ScriptedResponse::rows(kConnect + 1, rows);
}

// A Sum button whose click runs `buttonMethod`, and a Total entry that
// shows instance variable 1 (Total); variable 2 is Note.
inline appserver::FormLayout sumForm(const char* buttonMethod)
{
    appserver::FormLayout form;
    form.formNumber = 1;
    form.width = 300;
    form.height = 120;
    form.startField = kButtonField;
    form.fields = {
        { 11, "sum", "wobrel", "Push Button", "", 20, 20, 140, 30, { { -444, ListCell::of("Sum") } }, { kClick } },
        { 12, "total", "wobrel", "Single Line Edit", "Total", 180, 23, 80, 24, entryLook(), {}, 2 },
    };
    form.variables = {
        { "Total", kIntegerType, ListCell::of(0) },
        { "Note", kCharacterType, ListCell::of("") },
    };
    form.methodTable = eventMethodTable(buttonMethod, { "sum", "i", "answer" });
    return form;
}

// The peer of the Sum form: it opens the form and answers a server method
// call with 42 and a refresh of the Total field.
class SumApplication {
public:
    explicit SumApplication(const char* buttonMethod)
        : m_buttonMethod(buttonMethod)
    {
    }

    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        std::lock_guard guard(m_lock);
        const uint16_t type = request.frame.messageType;
        if (type == kConnect && request.list)
            return openFormWithCoreData(sumForm(m_buttonMethod));
        if (type == kMethodCall && request.list) {
            // Row 22 names the method and the waiting thread (c4); the
            // answer goes back in row 23 to that thread.
            for (const ListRow& row : request.list->rows) {
                if (row.size() >= 4 && row[0].kind == ListCell::Kind::Integer && row[0].integer == kRowMethodCall)
                    // The answer, and the total field shows its variable.
                    return appserver::ScriptedResponse::rows(kMethodCall + 1,
                        { { ListCell::of(kRowMethodResult), row[1], row[2], row[3],
                              ListCell::ofList({ { ListCell::of(42) } }) },
                            { ListCell::of(kRowRefresh), row[1], ListCell::of(kTotalField), ListCell::of(1),
                                ListCell::of(1) } });
            }
        }
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    }

private:
    const char* m_buttonMethod;
    std::mutex m_lock;
};

// The first row with that code whose column 3 (when given) is that value.
inline const ListRow* findRow(const appserver::LoggedRequest& request, int32_t code, int32_t column3 = 0)
{
    if (!request.list)
        return nullptr;
    for (const ListRow& row : request.list->rows)
        if (!row.empty() && row[0].kind == ListCell::Kind::Integer && row[0].integer == code
            && (column3 == 0 || (row.size() >= 3 && row[2].integer == column3)))
            return &row;
    return nullptr;
}

} // namespace browserforms
