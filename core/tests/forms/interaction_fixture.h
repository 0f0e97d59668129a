#pragma once

// The fixture of the interaction tests (keys, borders, drag and drop,
// tooltips, styles): an instance connected to a fake host in a host window
// at the screen's origin, whose forms are built field by field from
// attribute cells, with fields from the test component library or the
// base field library (both loaded by file name from the output folder).

#include "forms/component_log.h"
#include "forms/forms_test_support.h"
#include "forms/remote_form.h"
#include "instance/tulb_inst.h"
#include "vx/clock.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace formstest {

inline constexpr char16_t kInteractionHostClass[] = u"vxInteractionTestHost";

using TestComponentLog = ComponentLog;

// One field: ident, name, rectangle, library and component, and any other
// attribute cells by their (1-based) column.
struct FieldLayout {
    qlong ident = 0;
    std::string name;
    qlong left = 0, top = 0, width = 120, height = 20;
    std::string library = "vxcomptest";
    std::string component = "Thing";
    std::map<int, Cell> cells;
    std::vector<qlong> events;
};

// A field of the test component library's component "Thing".
inline FieldLayout fieldAt(
    qlong ident, const std::string& name, qlong left, qlong top, qlong width = 120, qlong height = 20)
{
    FieldLayout field;
    field.ident = ident;
    field.name = name;
    field.left = left;
    field.top = top;
    field.width = width;
    field.height = height;
    return field;
}

inline FlatList fieldAttributes(const FieldLayout& field)
{
    int columns = 49;
    for (const auto& [column, cell] : field.cells)
        columns = std::max(columns, column);
    std::vector<Cell> row(static_cast<size_t>(columns));
    row[3] = field.left;
    row[4] = field.top;
    row[5] = field.width;
    row[6] = field.height;
    if (!field.library.empty()) {
        row[44] = field.library;
        row[45] = field.component;
    }
    if (!field.events.empty()) {
        ResultRows events;
        for (qlong id : field.events)
            events.push_back({ id });
        row[48] = listOf({ { {}, listOf(events) } });
    }
    for (const auto& [column, cell] : field.cells)
        row[static_cast<size_t>(column - 1)] = cell;
    return listOf({ row });
}

// A form of 300 x 200 with the fields in order (field numbers 1..n), the
// default and cancel object names and its window options (bit 4 a vertical
// scroll bar).
inline FlatList formOf(const std::vector<FieldLayout>& fields, qlong startField = 1,
    const std::string& defaultName = "", const std::string& cancelName = "", qlong windowOptions = 0)
{
    std::vector<Cell> attributes(48);
    if (windowOptions)
        attributes[4] = listOf({ { {}, windowOptions } });
    attributes[7] = qlong { 0 };
    attributes[8] = qlong { 300 };
    attributes[9] = qlong { 0 };
    attributes[10] = qlong { 200 };
    attributes[19] = startField;
    attributes[40] = defaultName;
    attributes[41] = cancelName;
    ResultRows objects;
    for (const FieldLayout& field : fields)
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects) } });
}

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_log.loaded());
        vxClockSetManual(100000, 0);
        vxInputReset();
        TULB_InitInstance();
        WNDCLASSW hostClass {};
        hostClass.lpfnWndProc = DefWindowProcW;
        hostClass.lpszClassName = reinterpret_cast<LPCWSTR>(kInteractionHostClass);
        RegisterClassW(&hostClass);
        m_hostWindow
            = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kInteractionHostClass), reinterpret_cast<LPCWSTR>(u"page"),
                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hostWindow, nullptr);
        m_inst = TULB_Create(nullptr, m_hostWindow, nullptr);
        ASSERT_NE(m_inst, nullptr);
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &parameters, &m_host);
        parameters = qnil;
        m_host.calls.clear();
        m_log.clear();
    }
    void TearDown() override
    {
        vxInputReset();
        if (m_inst)
            TULB_Delete(m_inst);
        DestroyWindow(m_hostWindow);
        vxPumpUntilIdle();
        vxClockSetReal();
    }

    void respond(eTULBmess type, const ResultRows& rows)
    {
        Bytes bytes = resultBytes(rows);
        TULB_CommsResult(m_inst, type, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    void respondToEvent(const ResultRows& rows)
    {
        m_inst->exchange().state = kInstWaiting;
        m_inst->exchange().pendingRequestType = cTULBmessEvent;
        respond(cTULBmessEventResult, rows);
    }

    // Opens a form of these fields, after the rows given before it.
    tTULBform* open(const FlatList& form, const ResultRows& before = {})
    {
        ResultRows rows { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } } };
        rows.insert(rows.end(), before.begin(), before.end());
        rows.push_back({ qlong { 4 }, qlong { 1 }, form, {}, {} });
        respond(cTULBmessConnectResult, rows);
        vxPumpUntilIdle();
        m_host.calls.clear();
        return m_inst->forms().front();
    }

    tTULBobj* field(size_t index) { return m_inst->forms().front()->children().at(index); }

    // The centre of an object's window on the screen.
    static POINT centreOf(tTULBobj* object)
    {
        RECT rect {};
        GetWindowRect(object->window(), &rect);
        return POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    }

    TestComponentLog m_log;
    HWND m_hostWindow = nullptr;
    tTULBinst* m_inst = nullptr;
    FakeHost m_host;
};

} // namespace formstest
