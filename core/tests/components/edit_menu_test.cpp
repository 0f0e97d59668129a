// The default component window procedure: a component window that handles
// only the edit-menu messages and passes everything else on, as a
// component library does; the popup menu's choice is scripted.

#include "component_test_support.h"

#include "testsupport/wide_text.h"
#include "tulbmain/edit_menu.h"
#include "vx/scripted_ui.h"
#include "vx/win_menu.h"
#include "vx/win_print.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using namespace componenttest;

namespace {

struct EditComponent {
    // What the component returns when asked for its menu state. Zero suppresses the menu; see
    // NoMenuWhenTheComponentAnswersZero.
    LRESULT menuAnswer = 1;
    std::vector<qbyte> enabledCommands;
    std::vector<LPARAM> commands;
    std::vector<std::string> events; // messages in order, for the host requests
};

// Links the window procedure and the host callback to the running test, as neither is given a
// pointer to it. While it is null, messages go to the default procedure and host requests are not
// recorded.
EditComponent* g_component = nullptr;

// Intercepts the two edit-menu messages when wParam is 2. The same messages with another wParam,
// and all others, reach the default procedure that is under test.
LRESULT CALLBACK componentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_component && message == kMsgEditMenuState && wParam == 2) {
        auto* state = reinterpret_cast<WNDeditMenuState*>(lParam);
        // Commands count from 1 and the array from 0, so command 6 sets enabled[5]. Entries of
        // commands not listed are left as the caller passed them.
        for (const qbyte command : g_component->enabledCommands)
            state->enabled[command - 1] = 1;
        g_component->events.push_back("1038");
        return g_component->menuAnswer;
    }
    if (g_component && message == kMsgEditCommand && wParam == 2) {
        g_component->commands.push_back(lParam);
        return 0;
    }
    return static_cast<LRESULT>(WNDdefWindowProc(window, static_cast<qlong>(message), wParam, lParam, nullptr));
}

// The bytes argument carries a plain number here, not an address to read. It is logged as
// type:number, so type 105 with the value 1 becomes "105:1".
qbyte recordHostRequest(tTULBinst*, eTULBmess type, qbyte* bytes, qlong, void*, qbyte, const qchar*, qbyte)
{
    if (g_component)
        g_component->events.push_back(std::to_string(type) + ":" + std::to_string(reinterpret_cast<uintptr_t>(bytes)));
    return 1;
}

class EditMenuTest : public ComponentTest {
protected:
    // The base fixture goes first because the object and the host callback need its instance. The
    // window follows, then the object that wraps it, which must be registered before the host can
    // find it.
    void SetUp() override
    {
        ComponentTest::SetUp();
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = componentProc;
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"vxEditComponent");
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, WS_POPUP | WS_VISIBLE, 20, 20, 100, 40,
            nullptr, nullptr, nullptr, nullptr);
        m_object = std::make_unique<StandInObject>(m_inst, m_window, 2, 1);
        vxComponentHost()->registerObject(m_object.get());
        m_inst->host().commProc = recordHostRequest;
        // Set after the window exists, so the messages sent during its creation go to the default
        // procedure and leave no trace in the records.
        g_component = &m_component;
        // Scripted answers and the dialog log are shared by the whole program; leftovers from
        // another test would change what the menu does here.
        vxScriptClearAnswers(VX_UI_POPUP_MENU);
        vxScriptedUiLogClear();
    }
    // Recording stops first, so messages sent during destruction do not reach the component. The
    // object is unregistered before its window and its instance go away.
    void TearDown() override
    {
        g_component = nullptr;
        m_object.reset();
        DestroyWindow(m_window);
        ComponentTest::TearDown();
    }

    // The press is handled inside SendMessageW, but work may also be posted. Pumping until idle
    // lets the menu's outcome arrive before a test looks at the records.
    void rightPress()
    {
        SendMessageW(m_window, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 6));
        vxPumpUntilIdle();
    }

    HWND m_window = nullptr;
    std::unique_ptr<StandInObject> m_object;
    EditComponent m_component;
};

} // namespace

TEST_F(EditMenuTest, ContextMenuGreysWhatTheComponentDisablesAndDeliversTheChoice)
{
    m_component.enabledCommands = { 6 };
    // The answer has to be queued before the press, since the menu takes it when it opens.
    vxScriptAnswer(VX_UI_POPUP_MENU, 6, nullptr);
    rightPress();
    ASSERT_EQ(vxScriptedUiLogCount(), 1u);
    VxShownDialog shown {};
    ASSERT_TRUE(vxScriptedUiLogEntry(0, &shown));
    EXPECT_EQ(shown.kind, VX_UI_POPUP_MENU);
    EXPECT_EQ(shown.result, 6);
    // The number before each entry is its command, and the menu's order differs from it: Copy is 4
    // and stands before Paste, which is 3. With command 6 alone enabled, Select All is the one
    // entry without [grey].
    EXPECT_EQ(testsupport::narrow(shown.text),
        "1 &Undo [grey]\n-\n2 Cu&t [grey]\n4 &Copy [grey]\n3 &Paste [grey]\n5 C&lear [grey]\n6 Select &All\n-\n"
        "7 Paste From File... [grey]");
    // The host pauses its keyboard handling around the menu; the choice
    // arrives as an edit command.
    EXPECT_EQ(m_component.events, (std::vector<std::string> { "1038", "105:1", "105:0" }));
    EXPECT_EQ(m_component.commands, (std::vector<LPARAM> { 6 }));

    // A greyed item cannot be chosen: the menu counts as dismissed.
    m_component.commands.clear();
    vxScriptAnswer(VX_UI_POPUP_MENU, 2, nullptr);
    rightPress();
    EXPECT_TRUE(m_component.commands.empty());
}

// The menu and a printing control's job setup keep answers apart: an
// answer queued for the job setup is neither taken by the menu nor lost.
TEST_F(EditMenuTest, AnAnswerForTheJobSetupIsNotTakenByTheMenu)
{
    m_component.enabledCommands = { 6 };
    // The fixture clears the menu's queue but not this one, so an old job setup answer could
    // otherwise be taken for the new one.
    vxScriptClearAnswers(VX_UI_JOB_SETUP);
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, nullptr);
    rightPress();
    EXPECT_TRUE(m_component.commands.empty()) << "the menu took the job setup's answer";
    int result = 0;
    // Taking the answer succeeds and yields IDOK, which shows that it stayed in its queue while
    // the menu, having none of its own, was dismissed.
    EXPECT_TRUE(vxScriptTakeAnswer(VX_UI_JOB_SETUP, &result, nullptr, 0));
    EXPECT_EQ(result, IDOK);
    vxScriptClearAnswers(VX_UI_JOB_SETUP);
}

// The component is asked once and its zero ends the matter: no menu is logged, and the two 105
// requests around a menu are absent as well.
TEST_F(EditMenuTest, NoMenuWhenTheComponentAnswersZero)
{
    m_component.menuAnswer = 0;
    vxScriptAnswer(VX_UI_POPUP_MENU, 6, nullptr);
    rightPress();
    EXPECT_EQ(vxScriptedUiLogCount(), 0u);
    EXPECT_EQ(m_component.events, (std::vector<std::string> { "1038" }));
    // No menu opened, so the queued 6 is still waiting and would be taken by the next menu in the
    // program.
    vxScriptClearAnswers(VX_UI_POPUP_MENU);
}

// Calls the default procedure directly, past componentProc, to pin the value returned for each
// message. For ECM_CANBECURRENT the answer follows wParam: 0 gives 0 and 1 gives 1.
TEST_F(EditMenuTest, DefaultAnswers)
{
    struct Case {
        qlong message;
        WPARAM wParam;
        qlong answer;
    } cases[] = {
        { ECM_CANBECURRENT, 0, 0 },
        { ECM_CANBECURRENT, 1, 1 },
        { ECM_ACCEPTSMOUSE, 1, 1 },
        { ECM_VALIDATEFIELD, 0, 1 },
        { ECM_FIELDLEFT, 0, 1 },
        { WM_KEYDOWN, 'A', 1 },
        { WM_KEYUP, 'A', 1 },
        { WM_NCLBUTTONDOWN, 0, 1 },
        { kMsgDrag, 0, 0 },
        { kMsgEditMenuState, 0, 0 },
        { 1082, 0, 1 },
        { ECM_GETPROPERTY, 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WNDdefWindowProc(m_window, c.message, c.wParam, 0, nullptr), c.answer) << c.message;

    // Commands 1-7 become edit commands; command 8 goes to the system.
    for (const WPARAM command : { 1u, 7u, 8u })
        WNDdefWindowProc(m_window, WM_COMMAND, command, 0, nullptr);
    // The command number arrives as lParam of an edit command sent to the window, where
    // componentProc records it. Both ends of the range, 1 and 7, get through and 8 does not.
    EXPECT_EQ(m_component.commands, (std::vector<LPARAM> { 1, 7 }));
}

TEST_F(EditMenuTest, EditKeys)
{
    const VxComponentHost& host = *vxComponentHost();
    // The part before the plus names the modifiers and may combine them, as in SC. Letters are
    // folded to upper case, so "a+x" gives 'X' with the Alt flag. Function keys count on from
    // vcF1, so F5 is vcF1 + 4, and F16 is the highest one accepted here.
    struct Case {
        const char* text;
        bool ok;
        qulong value;
        qulong flags;
    } cases[] = {
        { "C+Z", true, 'Z', kKeyPrintable | kKeyControl },
        { "C+F5", true, vcF1 + 4, kKeyVirtual | kKeyControl },
        { "SC+F16", true, vcF16, kKeyVirtual | kKeyShift | kKeyControl },
        { "Del", true, vcDelete, kKeyVirtual },
        { "a+x", true, 'X', kKeyPrintable | kKeyAlt },
        { "C+F17", false, 0, 0 },
        { "C+", false, 0, 0 },
        { "CZ", false, 0, 0 },
        { "Q+Z", false, 0, 0 },
    };
    for (const Case& c : cases) {
        const auto text = q(c.text);
        // Starts as Home with all modifiers set, so the zeros expected for a rejected text prove
        // that the parser clears the key and does not just leave it alone.
        qkey key(vcHome, 1, 1, 1);
        EXPECT_EQ(host.parseEditKey(qp(text), key), c.ok) << c.text;
        EXPECT_EQ(key.value(), c.value) << c.text;
        EXPECT_EQ(key.flags(), c.flags) << c.text;
    }

    // Letters match in either case but need the control modifier: z with it is command 1 and
    // without it 0. Delete is the exception, giving 5 with no modifier.
    struct Command {
        qkey key;
        qlong command;
    } commands[] = {
        { qkey(static_cast<qulong>('z'), 0, 0, 1), 1 },
        { qkey(static_cast<qulong>('Z'), 0, 0, 1), 1 },
        { qkey(static_cast<qulong>('c'), 0, 0, 1), 4 },
        { qkey(static_cast<qulong>('x'), 0, 0, 1), 2 },
        { qkey(static_cast<qulong>('v'), 0, 0, 1), 3 },
        { qkey(vcDelete, 0, 0, 0), 5 },
        { qkey(static_cast<qulong>('a'), 0, 0, 1), 6 },
        { qkey(static_cast<qulong>('z'), 1, 0, 1), 0 }, // shift is kept, so no match
        { qkey(static_cast<qulong>('z'), 0, 0, 0), 0 },
    };
    for (const Command& c : commands)
        EXPECT_EQ(host.editCommandOfKey(c.key), c.command) << c.key.value();
}
