// Drag events reaching client event methods: a form whose definition
// carries a method table (methods from the method assembler), tulbexec
// loaded beside the test, and a drag between two base fields driven by
// scripted mouse input. A method that discards a drag event refuses its
// step; a drag event whose method runs only on the server refuses it too
// and shows the warning once per drag through the error callback.

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

#include "forms/executive_methods.h"
#include "forms/interaction_fixture.h"
#include "tulbmain/component_events.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"
#include "vx/scripted_ui.h"

namespace {

using namespace formstest;

constexpr qlong kDragModeOne = qlong { 1 } << 28;
constexpr qlong kAcceptsDrops = qlong { 1 } << 14;
constexpr char kWarning[] = "$event method must be marked as 'Execute on Web Client' for drag & drop events";

// The task definitions: column 2 names the event parameters, so that the
// drag parameters are numbered 2 (pDragType), 3 (pDragValue) and 4.
FlatList taskDefinitions()
{
    EXTqlist names(listOrdinary);
    for (const char* name : { "pEvent", "pDragType", "pDragValue", "pDragField" }) {
        str255 text;
        valuetest::setText(text, name);
        names.addCol(fftCharacter, 0, 0, &text);
    }
    Bytes namesBytes(static_cast<size_t>(names.getBinLen()));
    names.getBinary(namesBytes.data());
    names = qnil;
    return listOf({ { {}, FlatList { namesBytes }, {} } });
}

// A base field of the wobrel library.
FieldLayout wobrelField(qlong ident, const std::string& name, qlong top, qlong dragCell)
{
    FieldLayout field = fieldAt(ident, name, 10, top, 100, 24);
    field.library = "wobrel";
    field.component = "Push Button";
    field.cells[34] = dragCell;
    return field;
}

// The form of the fields with a method table: line 1 the form's (none),
// line n + 1 field n's event method (text null: none).
FlatList formWithMethods(const std::vector<FieldLayout>& fields, const std::vector<const char*>& methods)
{
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    attributes[19] = qlong { 1 };
    ResultRows objects;
    for (const FieldLayout& field : fields)
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    ResultRows table { { qlong { 0 }, qlong { 0 }, listOf({}) } };
    for (const char* text : methods) {
        if (text)
            table.push_back({ qlong { 0 }, qlong { 0 }, eventMethod(text) });
        else
            table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
    }
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects), listOf(table) } });
}

class DragMethodsTest : public InteractionTest {
protected:
    // A source with drag mode 1 above a target that accepts drops, the
    // target's events and both fields' methods as given.
    void openDragForm(const std::vector<qlong>& targetEvents, const char* sourceMethod, const char* targetMethod)
    {
        ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
        FieldLayout source = wobrelField(11, "source", 10, kDragModeOne);
        FieldLayout target = wobrelField(12, "target", 80, kAcceptsDrops);
        target.events = targetEvents;
        tTULBform* form = open(formWithMethods({ source, target }, { sourceMethod, targetMethod }),
            { { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() } });
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->children().size(), 2u);
    }

    // Presses on the source, moves to the target and releases there; the
    // drag steps each field's window got, as (is the target, step).
    std::vector<std::pair<bool, WPARAM>> dragSourceToTarget()
    {
        HWND target = field(1)->window();
        const POINT from = centreOf(field(0));
        vxMessageRecorderStart();
        vxInputMouseMove(from.x, from.y);
        vxPumpUntilIdle();
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxPumpUntilIdle();
        vxInputMouseMove(from.x, from.y + 30);
        vxPumpUntilIdle();
        const POINT to = centreOf(field(1));
        vxInputMouseMove(to.x, to.y);
        vxPumpUntilIdle();
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
        vxPumpUntilIdle();
        vxMessageRecorderStop();
        std::vector<std::pair<bool, WPARAM>> out;
        for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
            VxRecordedMessage entry {};
            if (vxMessageRecorderGet(i, &entry) && entry.message == kMsgDrag && entry.hwnd == target)
                out.emplace_back(true, entry.wParam);
        }
        return out;
    }

    static bool has(const std::vector<std::pair<bool, WPARAM>>& steps, WPARAM step)
    {
        for (const auto& entry : steps)
            if (entry.second == step)
                return true;
        return false;
    }

    int warnings() const
    {
        int count = 0;
        for (const Shown& shown : m_host.shown)
            if (shown.text == kWarning)
                ++count;
        return count;
    }
};

TEST_F(DragMethodsTest, ClientMethodsAnswerTheDragEvents)
{
    struct Case {
        const char* what;
        const char* targetMethod;
        bool highlighted; // the target accepted the record (step 4, event -51)
        bool dropped; // the drop reached it (step 3, after event -18)
    };
    const Case cases[] = {
        { "no method: every drag event answers true", nullptr, true, true },
        { "a method that keeps the events", "On 51, 18\nCalculate L1 as 1\n", true, true },
        { "discarding the can-drop event refuses the target", "On 51\nQuit event handler options 1\n", false, false },
        { "discarding the drop event stops the drop", "On 18\nQuit event handler options 1\n", true, false },
        // The parameters: 2 the drag type (the source's drag mode), 4 the
        // source as an item reference.
        { "the drop refused by the drag type", "On 18\nIf E2 = 1\nQuit event handler options 1\nEnd if\n", true,
            false },
        { "the drop kept for another drag type", "On 18\nIf E2 = 2\nQuit event handler options 1\nEnd if\n", true,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        openDragForm({}, nullptr, c.targetMethod);
        const auto steps = dragSourceToTarget();
        EXPECT_EQ(has(steps, kDragHighlight), c.highlighted);
        EXPECT_EQ(has(steps, kDragDropped), c.dropped);
        // Client methods ran: no event went to the server, no warning.
        EXPECT_EQ(warnings(), 0);
        for (const HostCall& call : m_host.calls)
            EXPECT_NE(call.type, cTULBmessEvent);
    }
}

TEST_F(DragMethodsTest, ServerOnlyDragMethodRefusesAndWarnsOncePerDrag)
{
    // The target has methods for -51 and -18, but none on the client.
    openDragForm({ kEventCanDrop, kEventDrop }, nullptr, nullptr);
    auto steps = dragSourceToTarget();
    EXPECT_FALSE(has(steps, kDragHighlight));
    EXPECT_FALSE(has(steps, kDragDropped));
    // Asked at every move over the target, shown once, without a title.
    ASSERT_EQ(warnings(), 1);
    EXPECT_EQ(m_host.shown.back().title, "<null>");
    // A new drag (not a double click) warns again.
    vxClockAdvance(2000);
    steps = dragSourceToTarget();
    EXPECT_EQ(warnings(), 2);
}

TEST_F(DragMethodsTest, ServerOnlyStartMethodKeepsTheDragFromStarting)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    FieldLayout source = wobrelField(11, "source", 10, kDragModeOne);
    source.events = { -13 };
    FieldLayout target = wobrelField(12, "target", 80, kAcceptsDrops);
    ASSERT_NE(open(formWithMethods({ source, target }, { nullptr, nullptr }),
                  { { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() } }),
        nullptr);
    const POINT from = centreOf(field(0));
    vxInputMouseMove(from.x, from.y);
    vxPumpUntilIdle();
    vxMessageRecorderStart();
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxPumpUntilIdle();
    EXPECT_EQ(warnings(), 1);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    vxMessageRecorderStop();
    // No drag: its image was never built, and the warning stays single.
    for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
        VxRecordedMessage entry {};
        if (vxMessageRecorderGet(i, &entry) && entry.message == kMsgDrag) {
            EXPECT_NE(entry.wParam, static_cast<WPARAM>(kDragBuildImage));
        }
    }
    EXPECT_EQ(warnings(), 1);
}

TEST_F(DragMethodsTest, ValueSetAtDragStartIsWhatTheTargetReceives)
{
    struct Case {
        const char* what;
        const char* sourceMethod;
        bool moved;
    };
    // The target's drop method shows the value it receives.
    const Case cases[] = {
        { "the start method sets the value", "On 13\nCalculate E3 as 'moved'\n", true },
        { "a start method that leaves it", "On 13\nCalculate L1 as 1\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        openDragForm({}, c.sourceMethod, "On 18\nOK message concatenate('[', E3, ']')\n");
        vxScriptedUiLogClear();
        const auto steps = dragSourceToTarget();
        EXPECT_TRUE(has(steps, kDragDropped));
        ASSERT_EQ(vxMessageBoxLogCount(), 1u);
        VxShownDialog box {};
        ASSERT_TRUE(vxMessageBoxLogEntry(0, &box));
        const std::u16string text(reinterpret_cast<const char16_t*>(box.text));
        EXPECT_EQ(text == u"[moved]", c.moved) << std::string(text.begin(), text.end());
    }
}

} // namespace
