// The event path with client methods (tulbexec loaded beside the test): a
// click on another field while the current field's event-4 method calls a
// server method is held back, and replayed on its target once the method
// call's response has come, with scripted mouse input over fields of the
// test component library.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/executive_methods.h"
#include "forms/interaction_fixture.h"
#include "tulbmain/tulb_executive.h"
#include "vx/scripted_ui.h"

namespace {

using namespace formstest;

constexpr qlong kRowMethodCall = 22;
constexpr qlong kRowMethodResult = 23;

// The entry (field 1, the start field) leaves through an event-4 method
// that calls a server method; the gadget (field 2) has no methods.
FlatList formWithLeavingMethod(const char* leavingMethod = "On 4\nDo method $serverSide\n")
{
    FieldLayout entry = fieldAt(11, "entry", 10, 10);
    entry.events = { -4 };
    FieldLayout gadget = fieldAt(12, "gadget", 10, 60);
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    attributes[19] = qlong { 1 };
    const ResultRows objects { { entry.ident, entry.name, {}, {}, fieldAttributes(entry) },
        { gadget.ident, gadget.name, {}, {}, fieldAttributes(gadget) } };
    const ResultRows table { { qlong { 0 }, qlong { 0 }, listOf({}) },
        { qlong { 0 }, qlong { 0 }, eventMethod(leavingMethod) }, { qlong { 0 }, qlong { 0 }, listOf({}) } };
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects), listOf(table) } });
}

class EventPathMethodsTest : public InteractionTest {
protected:
    // The left button messages that reached the object's component.
    std::vector<std::string> buttonMessages(tTULBobj* object) const
    {
        const std::string window = " win=" + std::to_string(reinterpret_cast<intptr_t>(object->window())) + " ";
        std::vector<std::string> out;
        for (const char* message : { "0x201", "0x202" })
            for (const std::string& line : m_log.lines(message))
                if (line.find(window) != std::string::npos)
                    out.push_back(message);
        return out;
    }
};

TEST_F(EventPathMethodsTest, ClickHeldBackByAServerCallOfTheLeavingMethodIsReplayedAfterItsResponse)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    ASSERT_NE(
        open(formWithLeavingMethod(), { { qlong { 28 }, qlong { 7 }, {}, {}, listOf({ { {}, {}, {} } }) } }), nullptr);
    tTULBobj* entry = field(0);
    tTULBobj* gadget = field(1);
    ASSERT_EQ(m_inst->forms().current(), entry);

    // The click on the gadget: the entry's event-4 method calls the server.
    const POINT at = centreOf(gadget);
    m_log.clear();
    vxInputMouseMove(at.x, at.y);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    std::vector<eTULBmess> sent;
    qlong threadSerial = 0;
    for (const HostCall& call : m_host.calls) {
        if (call.type >= 100)
            continue;
        sent.push_back(call.type);
        Request request(call.bytes);
        for (qlong row = 1; row <= request.rows(); ++row)
            if (request.number(row, 1) == kRowMethodCall)
                threadSerial = request.number(row, 4);
    }
    ASSERT_EQ(sent, std::vector<eTULBmess> { cTULBmessMethodCall });
    ASSERT_NE(threadSerial, 0);
    // Held back: the focus stays and the gadget saw no click.
    EXPECT_EQ(m_inst->forms().current(), entry);
    EXPECT_TRUE(buttonMessages(gadget).empty()) << m_log.text();

    // The method call's response: the click is replayed on the gadget,
    // which takes the focus, with its button-up as the button is up again.
    m_host.calls.clear();
    m_log.clear();
    respond(cTULBmessMethodCallResult,
        { { kRowMethodResult, qlong { 1 }, qlong { 1 }, threadSerial, listOf({ { qlong { 42 } } }) } });
    vxPumpUntilIdle();
    EXPECT_EQ(m_inst->forms().current(), gadget);
    EXPECT_EQ(buttonMessages(gadget), (std::vector<std::string> { "0x201", "0x202" })) << m_log.text();
    // Nothing of the click went to the server.
    for (const HostCall& call : m_host.calls)
        EXPECT_GE(call.type, 100) << "request of type " << call.type;
}

// A page destroyed while a client method waits for the server: its close
// waits for the answer (host request 114), as the plug-in does, and the
// answer comes then. The method it answers does not run on while the
// instance goes (one that looped for ever would hold the close).
TEST_F(EventPathMethodsTest, AnAnswerTakenWhileThePageIsDestroyedResumesNoMethod)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    ASSERT_NE(open(formWithLeavingMethod("On 4\nDo method $serverSide\nOK message 'resumed'\n"),
                  { { qlong { 28 }, qlong { 7 }, {}, {}, listOf({ { {}, {}, {} } }) } }),
        nullptr);
    const POINT at = centreOf(field(1));
    vxInputMouseMove(at.x, at.y);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    qlong threadSerial = 0;
    for (const HostCall& call : m_host.calls) {
        if (call.type >= 100)
            continue;
        Request request(call.bytes);
        for (qlong row = 1; row <= request.rows(); ++row)
            if (request.number(row, 1) == kRowMethodCall)
                threadSerial = request.number(row, 4);
    }
    ASSERT_NE(threadSerial, 0) << "the leaving method did not call the server";

    tTULBinst* inst = m_inst;
    bool answered = false;
    const Bytes answer
        = resultBytes({ { kRowMethodResult, qlong { 1 }, qlong { 1 }, threadSerial, listOf({ { qlong { 42 } } }) } });
    m_host.onCall = [&](eTULBmess type, qbyte* bytes) {
        if (type != cTULBhostWaitForResult || !bytes || answered)
            return;
        answered = true;
        Bytes copy = answer;
        TULB_CommsResult(inst, cTULBmessMethodCallResult, copy.data(), static_cast<qlong>(copy.size()), nullptr);
    };
    vxScriptedUiLogClear();
    m_inst = nullptr;
    TULB_Delete(inst);
    m_host.onCall = nullptr;
    EXPECT_TRUE(answered) << "the close did not wait for the outstanding answer";
    EXPECT_EQ(vxMessageBoxLogCount(), 0u) << "the method ran on after its page began to close";
}

} // namespace
