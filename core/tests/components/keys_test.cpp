// Keys: qkey from the system's character messages and virtual keys, with
// the modifier state taken from scripted input.

#include <gtest/gtest.h>

#include <initializer_list>

#include "tulbmain/qkey.h"
#include "vx/win_input.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

namespace {

// A focus window for scripted keys; every character message becomes a qkey
// as the runtime makes it.
std::vector<qkey> g_charKeys;

// Takes wParam and lParam from WM_CHAR just as the message brings them. No modifiers are passed:
// the key picks them up while it is built, so a test must still hold them down when the message is
// dispatched.
LRESULT CALLBACK keyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR)
        g_charKeys.emplace_back(static_cast<unsigned int>(wParam), static_cast<qulong>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

class KeysTest : public ::testing::Test {
protected:
    // Runs before each test. The window needs the focus for scripted keys to reach keyWindowProc.
    // g_charKeys is a global that outlives the fixture, so it is cleared last, after the input
    // reset.
    void SetUp() override
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = keyWindowProc;
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"vxKeysTest");
        // Runs again for each test under the same class name. The result is not looked at, so a
        // repeated registration that fails does not stop the fixture.
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
            nullptr, nullptr, nullptr);
        SetFocus(m_window);
        vxInputReset();
        g_charKeys.clear();
    }
    void TearDown() override
    {
        // Releases the held keys and lets the queue run dry while the window still exists, so that
        // no modifier stays down for the next test.
        vxInputReset();
        vxPumpUntilIdle();
        DestroyWindow(m_window);
    }

    // Presses the keys (and keeps them down) as input the thread has taken.
    static void hold(std::initializer_list<UINT> keys)
    {
        // No key is released here, so calls add up: hold control, then hold alt, and both are down
        // until vxInputReset.
        for (UINT key : keys)
            vxInputKey(key, TRUE);
        vxPumpUntilIdle();
    }

    HWND m_window = nullptr;
};

constexpr qulong scan(UINT code, bool extended = false)
{
    // Laid out as the lParam of a key message: repeat count 1 in the low word, the scan code from
    // bit 16, the extended flag in bit 24. scan(0x1C, true) gives 0x011C0001.
    return (code << 16) | (extended ? 0x01000000u : 0u) | 1u;
}

} // namespace

TEST_F(KeysTest, CharacterMessagesBecomeKeys)
{
    // The character alone does not settle the key. 13 splits into vcEnter and vcReturn by the
    // extended bit, and 127 is vcBack only with scan code 0x0E. A control character such as 1
    // turns into its letter, 1 + 64 = 'A'.
    struct Case {
        unsigned int character;
        qulong data;
        qulong value;
        qulong kind;
    } cases[] = {
        { 13, scan(0x1C, true), vcEnter, kKeyVirtual }, // keypad Enter
        { 13, scan(0x1C), vcReturn, kKeyVirtual },
        { 8, scan(0x0E), vcBack, kKeyVirtual },
        { 9, scan(0x0F), vcTab, kKeyVirtual },
        { 27, scan(0x01), vcEscape, kKeyVirtual },
        { 127, scan(0x0E), vcBack, kKeyVirtual }, // control-backspace
        { 127, scan(0x53), 127, kKeyPrintable },
        { 1, scan(0x1E), 'A', kKeyPrintable }, // control-A
        { 'a', scan(0x1E), 'a', kKeyPrintable },
    };
    for (const Case& c : cases) {
        const qkey key(c.character, c.data);
        EXPECT_EQ(key.value(), c.value) << c.character;
        EXPECT_EQ(key.flags(), c.kind) << c.character;
    }
}

TEST_F(KeysTest, ModifiersComeFromTheKeyStateOfScriptedInput)
{
    // Control-A typed: the character message 1 gives printable "A" with
    // control.
    hold({ VK_CONTROL });
    vxInputKey('A', TRUE);
    vxInputKey('A', FALSE);
    vxPumpUntilIdle();
    // Exactly one key: pressing control by itself gives no character message, and neither does
    // releasing 'A'.
    ASSERT_EQ(g_charKeys.size(), 1u);
    EXPECT_EQ(g_charKeys[0].getPChar(), static_cast<qulong>('A'));
    EXPECT_TRUE(g_charKeys[0].isControl());
    EXPECT_FALSE(g_charKeys[0].isAlt());

    // AltGr: alt and control without shift mark neither.
    hold({ VK_MENU });
    // Control is still down from the first hold, so both modifiers are set here. The key hides
    // them, while getkeystate below goes on reporting both as down.
    const qkey altGr('a', scan(0x1E));
    EXPECT_FALSE(altGr.isAlt());
    EXPECT_FALSE(altGr.isControl());
    EXPECT_TRUE(qkey::getkeystate(kbAlt));
    EXPECT_TRUE(qkey::getkeystate(kbControl));
    EXPECT_FALSE(qkey::getkeystate(kbShift));
    EXPECT_FALSE(qkey::getkeystate(static_cast<keybits>(5)));

    // All three: shift 1 + control 2 + alt 4.
    hold({ VK_SHIFT });
    // With shift down as well the AltGr rule no longer applies, and all three modifiers are kept.
    // A virtual key has no printable character, hence 0 from getPChar.
    const qkey all(vcTab);
    EXPECT_EQ(all.getKeyStateValue(), 7);
    EXPECT_EQ(all.getVChar(), vcTab);
    EXPECT_EQ(all.getPChar(), 0u);

    vxInputReset();
    vxPumpUntilIdle();
    qkey none;
    EXPECT_EQ(none.getKeyStateValue(), 0);
    none.setCurrentKeyState();
    EXPECT_EQ(none.getKeyStateValue(), 0);
}

TEST_F(KeysTest, UpperCaseKeepsShiftOnlyWithControl)
{
    // The numbers after the character are modifiers: the second argument sets shift, the last one
    // control.
    qkey withControl(static_cast<qulong>('a'), 1, 0, 1);
    withControl.uppc();
    EXPECT_EQ(withControl.getPChar(), static_cast<qulong>('A'));
    EXPECT_TRUE(withControl.isShift());
    qkey plain(static_cast<qulong>('a'), 1, 0, 0);
    // Without control the shift is dropped, since the capital letter already expresses it.
    plain.uppc();
    EXPECT_EQ(plain.getPChar(), static_cast<qulong>('A'));
    EXPECT_FALSE(plain.isShift());
    // A virtual key is left as it is.
    qkey virtualKey(vcHome, 1, 0, 0);
    virtualKey.uppc();
    EXPECT_TRUE(virtualKey.isShift());

    // A key without modifiers still counts as a key; it becomes empty only when qnil is assigned.
    // Comparison takes the modifiers into account, so Home with shift differs from Home without.
    qkey empty(vcHome, 0, 0, 0);
    EXPECT_FALSE(!empty);
    empty = qnil;
    EXPECT_TRUE(!empty);
    EXPECT_TRUE(qkey(vcHome, 1, 0, 0) != qkey(vcHome, 0, 0, 0));
    EXPECT_TRUE(qkey(vcHome, 1, 0, 0) == qkey(vcHome, 1, 0, 0));
}

TEST_F(KeysTest, WindowsVirtualKeys)
{
    // Letters, Return and Escape give vcNone here. Return and Escape get their vchar from the
    // character messages 13 and 27 instead, as CharacterMessagesBecomeKeys checks.
    struct Case {
        unsigned int virtualKey;
        vchar key;
    } cases[] = {
        { VK_TAB, vcTab },
        { VK_PRIOR, vcPageUp },
        { VK_NEXT, vcPageDown },
        { VK_END, vcEnd },
        { VK_HOME, vcHome },
        { VK_LEFT, vcLeft },
        { VK_UP, vcUp },
        { VK_RIGHT, vcRight },
        { VK_DOWN, vcDown },
        { VK_INSERT, vcInsert },
        { VK_DELETE, vcDelete },
        { VK_F1, vcF1 },
        { VK_F16, vcF16 },
        { 'A', vcNone },
        { VK_RETURN, vcNone },
        { VK_ESCAPE, vcNone },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVirtChar(c.virtualKey), c.key) << c.virtualKey;
}
