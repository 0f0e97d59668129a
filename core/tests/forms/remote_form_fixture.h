#pragma once

// The fixture of the remote form tests: an instance connected to a fake
// host, in a host window, whose forms get real component fields from the
// test component library (loaded by file name from the output folder).

#include "forms/component_log.h"
#include "forms/forms_test_support.h"
#include "forms/remote_form.h"
#include "instance/result_interpreter.h"
#include "instance/tulb_inst.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extcomp.h"
#include "vx/win_input.h"
#include "vx/win_user.h"

#include <cstdlib>
#include <cstring>

namespace formstest {

inline constexpr char16_t kHostClass[] = u"vxFormsTestHost";

// An object's attribute row: variable, rectangle, library and component;
// it has methods for the component's click (4001), the host's click (-5)
// and for being entered (-3).
inline FlatList attributeRow(const char* variable, qlong left, qlong top, const char* component)
{
    std::vector<Cell> row(49);
    row[48] = listOf({ { {}, listOf({ { qlong { 4001 } }, { qlong { -5 } }, { qlong { -3 } } }) } });
    row[2] = std::string(variable);
    row[3] = left;
    row[4] = top;
    row[5] = qlong { 120 };
    row[6] = qlong { 20 };
    row[44] = std::string("vxcomptest");
    row[45] = std::string(component);
    return listOf({ row });
}

// A form of 300 x 200 (or between the edges given) whose start field is 2,
// with a bound entry (Thing, variable Name) and an unbound Gadget.
inline FlatList formDefinition(qlong left = 0, qlong right = 300, qlong top = 0, qlong bottom = 200)
{
    std::vector<Cell> attributes(48);
    attributes[7] = left;
    attributes[8] = right;
    attributes[9] = top;
    attributes[10] = bottom;
    attributes[19] = qlong { 2 };
    attributes[41] = std::string("gadget"); // the cancel object
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    return listOf({ { {}, {}, listOf({ attributes }), objects } });
}

// Variable definitions (name, scope, type) and their values.
inline FlatList variableDefinitions()
{
    return listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
        { std::string("Count"), qlong { 2 }, qlong { fftInteger } } });
}

inline FlatList variableValues()
{
    return listOf({ { std::string("Ann"), qlong { 3 } } });
}

// A list of two integer columns, line n holding n and 3 * n, in the bytes
// the server sends for a list variable's value.
inline Bytes numberListBytes(qlong lines)
{
    EXTqlist nums(listOrdinary);
    nums.addCol(fftInteger, 0, 0, nullptr);
    nums.addCol(fftInteger, 0, 0, nullptr);
    for (qlong n = 1; n <= lines; ++n) {
        nums.insertRow(0, nullptr, 0);
        EXTfldval cell;
        cell.setLong(n);
        nums.putColVal(n, 1, cell);
        cell.setLong(3 * n);
        nums.putColVal(n, 2, cell);
    }
    Bytes bytes(static_cast<size_t>(nums.getBinLen()));
    nums.getBinary(bytes.data());
    return bytes;
}

class RemoteFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_log.loaded());
        TULB_InitInstance();
        WNDCLASSW hostClass {};
        hostClass.lpfnWndProc = DefWindowProcW;
        hostClass.lpszClassName = reinterpret_cast<LPCWSTR>(kHostClass);
        RegisterClassW(&hostClass);
        m_hostWindow = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kHostClass), reinterpret_cast<LPCWSTR>(u"page"),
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
        TULB_Delete(m_inst);
        DestroyWindow(m_hostWindow);
    }

    void respond(eTULBmess type, const ResultRows& rows)
    {
        Bytes bytes = resultBytes(rows);
        TULB_CommsResult(m_inst, type, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    // As if an event request were outstanding, so that an event result is
    // taken.
    void respondToEvent(const ResultRows& rows)
    {
        m_inst->exchange().state = kInstWaiting;
        m_inst->exchange().pendingRequestType = cTULBmessEvent;
        respond(cTULBmessEventResult, rows);
    }

    void openForm(const FlatList& definition = formDefinition())
    {
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, definition, variableValues(), variableDefinitions() },
            });
    }

    ComponentLog m_log;
    HWND m_hostWindow = nullptr;
    tTULBinst* m_inst = nullptr;
    FakeHost m_host;
};

} // namespace formstest
