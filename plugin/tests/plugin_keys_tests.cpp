// Keys typed on the plug-in's window reach the form window as runtime keys:
// scripted key input goes through the thread's keyboard hook and the
// subclassed window procedure, and a recording window stands in for the
// form window that the runtime names with host request 103.

#include "plugin_instance.h"

#include "tulbmain/qkey.h"
#include "vx/clock.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace nptulb;

namespace {

struct FormKey {
    qulong value;
    qulong flags;
    bool operator==(const FormKey&) const = default;
};

struct BrowserKey {
    UINT message;
    WPARAM virtualKey;
    bool operator==(const BrowserKey&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FormKey& key)
{
    return out << "{" << key.value << ", 0x" << std::hex << key.flags << std::dec << "}";
}

std::ostream& operator<<(std::ostream& out, const BrowserKey& key)
{
    return out << "{" << vxMessageName(key.message) << ", " << key.virtualKey << "}";
}

struct FormRecord {
    UINT message;
    FormKey key;
};

// What the form window and the browser's own window procedure saw.
struct Seen {
    std::vector<FormRecord> form;
    std::vector<BrowserKey> browser;
    LRESULT formAnswer = 0;
};

Seen& seen()
{
    static Seen instance;
    return instance;
}

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && lParam) {
        const auto* key = reinterpret_cast<const qkey*>(lParam);
        seen().form.push_back({ message, { key->value(), key->flags() } });
        return seen().formAnswer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The procedure the plug-in subclasses: the browser's.
LRESULT CALLBACK browserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        seen().browser.push_back({ message, wParam });
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeWindow(const char16_t* className, WNDPROC procedure, DWORD style)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(className);
    RegisterClassW(&windowClass);
    return CreateWindowExW(
        0, reinterpret_cast<LPCWSTR>(className), nullptr, style, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
}

// One scripted key: pressed and released, or only pressed or released.
struct Stroke {
    enum Kind { kPress, kDown, kUp, kPressExtended } kind;
    UINT key;
};

void type(const std::vector<Stroke>& strokes)
{
    for (const Stroke& stroke : strokes) {
        if (stroke.kind == Stroke::kPressExtended) {
            vxInputExtendedKey(stroke.key, TRUE);
            vxInputExtendedKey(stroke.key, FALSE);
            continue;
        }
        if (stroke.kind != Stroke::kUp)
            vxInputKey(stroke.key, TRUE);
        if (stroke.kind != Stroke::kDown)
            vxInputKey(stroke.key, FALSE);
    }
    vxPumpUntilIdle();
}

// A plug-in instance on a visible window that has the focus, with the
// process's hooks installed, no communications and a manual clock.
class PluginKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxClockSetManual(1000, 0);
        vxInputReset();
        TULB_InitInstance();
        installProcessHooks();
        m_data.instance = std::make_unique<PluginInstance>();
        m_window = makeWindow(u"PluginKeysBrowserWindow", browserProc, WS_POPUP | WS_VISIBLE);
        m_form = makeWindow(u"PluginKeysFormWindow", formProc, WS_POPUP);
        attachWindow(m_data, m_window);
        SetFocus(m_window);
        vxPumpUntilIdle();
        seen() = Seen {};
    }

    void TearDown() override
    {
        host(cTULBhostEditMenu, nullptr);
        destroyInstance(m_data);
        detachWindow(m_data);
        DestroyWindow(m_form);
        DestroyWindow(m_window);
        removeProcessHooks();
        vxInputReset();
        vxClockSetReal();
    }

    qbyte host(eTULBmess type, void* bytes)
    {
        return commProc(m_data.instance ? m_data.instance->inst : nullptr, type, static_cast<qbyte*>(bytes), 0,
            m_data.instance.get(), 0, nullptr, 0);
    }

    std::vector<FormKey> formKeyDowns() const
    {
        std::vector<FormKey> keys;
        for (const FormRecord& record : seen().form)
            if (record.message == WM_KEYDOWN)
                keys.push_back(record.key);
        return keys;
    }

    PluginData m_data;
    HWND m_window = nullptr;
    HWND m_form = nullptr;
};

constexpr qulong kVirtual = kKeyVirtual;
constexpr qulong kPrintable = kKeyPrintable;

} // namespace

TEST_F(PluginKeysTest, ScriptedKeysReachTheFormWindowAsRuntimeKeys)
{
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        LRESULT formAnswer;
        bool hookOff;
        bool withForm;
        // Key downs as the form window gets them, in order: from the hook,
        // then (for keys it did not take) from the key and character
        // messages of the plug-in window.
        std::vector<FormKey> form;
        // Key downs that went on to the browser's procedure.
        std::vector<BrowserKey> browser;
    };
    const Case cases[] = {
        { "Escape", { { Stroke::kPress, VK_ESCAPE } }, 0, false, true, { { vcEscape, kVirtual } }, {} },
        { "Return", { { Stroke::kPress, VK_RETURN } }, 0, false, true, { { vcReturn, kVirtual } }, {} },
        { "keypad Enter", { { Stroke::kPressExtended, VK_RETURN } }, 0, false, true, { { vcEnter, kVirtual } }, {} },
        { "Ctrl+A", { { Stroke::kDown, VK_CONTROL }, { Stroke::kPress, 'A' }, { Stroke::kUp, VK_CONTROL } }, 0, false,
            true, { { 'A', kPrintable | kKeyControl } }, { { WM_KEYDOWN, VK_CONTROL } } },
        { "a", { { Stroke::kPress, 'A' } }, 0, false, true, { { 'a', kPrintable } }, {} },
        { "Backspace", { { Stroke::kPress, VK_BACK } }, 0, false, true, { { vcBack, kVirtual } }, {} },
        { "left arrow", { { Stroke::kPress, VK_LEFT } }, 0, false, true, { { vcLeft, kVirtual } }, {} },
        // F5 makes no character: the hook lets it pass, and the key message
        // gives the form F5 and goes on to the browser.
        { "F5", { { Stroke::kPress, VK_F5 } }, 0, false, true, { { 5, kVirtual } }, { { WM_KEYDOWN, VK_F5 } } },
        { "Tab taken", { { Stroke::kPress, VK_TAB } }, 0, false, true, { { vcTab, kVirtual } }, {} },
        // A Tab the form did not take stays in the plug-in.
        { "Tab not taken", { { Stroke::kPress, VK_TAB } }, 1, false, true,
            { { vcTab, kVirtual }, { vcTab, kVirtual }, { vcTab, kVirtual } }, {} },
        { "Escape not taken", { { Stroke::kPress, VK_ESCAPE } }, 1, false, true,
            { { vcEscape, kVirtual }, { vcEscape, kVirtual } }, { { WM_KEYDOWN, VK_ESCAPE } } },
        // A menu shortcut of the browser passes the hook untouched; its
        // character still reaches the form with Alt.
        { "Alt+F", { { Stroke::kDown, VK_MENU }, { Stroke::kPress, 'F' }, { Stroke::kUp, VK_MENU } }, 0, false, true,
            { { 'f', kPrintable | kKeyAlt } }, { { WM_SYSKEYDOWN, VK_MENU }, { WM_SYSKEYDOWN, 'F' } } },
        // What AltGr types is a character with neither Alt nor Control.
        { "AltGr+Q", { { Stroke::kDown, VK_RMENU }, { Stroke::kPress, 'Q' }, { Stroke::kUp, VK_RMENU } }, 0, false,
            true, { { 'q', kPrintable } }, { { WM_SYSKEYDOWN, VK_MENU } } },
        // With the hook off, the browser sees the key and the form gets
        // only its character.
        { "a, hook off", { { Stroke::kPress, 'A' } }, 0, true, true, { { 'a', kPrintable } }, { { WM_KEYDOWN, 'A' } } },
        { "Escape, hook off", { { Stroke::kPress, VK_ESCAPE } }, 0, true, true, { { vcEscape, kVirtual } },
            { { WM_KEYDOWN, VK_ESCAPE } } },
        // Without a form window a key the hook makes is still swallowed;
        // one it does not make goes on.
        { "no form window", { { Stroke::kPress, 'A' }, { Stroke::kPress, VK_F5 } }, 0, false, false, {},
            { { WM_KEYDOWN, VK_F5 } } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        seen() = Seen {};
        seen().formAnswer = test.formAnswer;
        ASSERT_EQ(host(cTULBhostShowWindow, test.withForm ? m_form : nullptr), 1);
        ASSERT_EQ(host(cTULBhostEditMenu, reinterpret_cast<void*>(test.hookOff ? 1 : 0)), 1);
        type(test.strokes);
        EXPECT_EQ(formKeyDowns(), test.form);
        EXPECT_EQ(seen().browser, test.browser);
        vxInputReset();
    }
}

TEST_F(PluginKeysTest, KeyReleasesReachTheFormAsKeyUps)
{
    host(cTULBhostShowWindow, m_form);
    type({ { Stroke::kPress, VK_ESCAPE }, { Stroke::kPressExtended, VK_RETURN } });
    ASSERT_EQ(seen().form.size(), 4u);
    EXPECT_EQ(seen().form[1].message, UINT(WM_KEYUP));
    EXPECT_EQ(seen().form[1].key, (FormKey { vcEscape, kVirtual }));
    EXPECT_EQ(seen().form[3].message, UINT(WM_KEYUP));
    EXPECT_EQ(seen().form[3].key, (FormKey { vcEnter, kVirtual }));
}

TEST_F(PluginKeysTest, TheHookLeavesOtherFocusWindowsAlone)
{
    // A window that does not know the key message answers 0: the key
    // reaches it unchanged.
    host(cTULBhostShowWindow, m_form);
    HWND other = makeWindow(u"PluginKeysOtherWindow", browserProc, WS_POPUP | WS_VISIBLE);
    SetFocus(other);
    type({ { Stroke::kPress, VK_TAB }, { Stroke::kDown, VK_CONTROL }, { Stroke::kPress, 'A' },
        { Stroke::kUp, VK_CONTROL } });
    EXPECT_TRUE(seen().form.empty());
    EXPECT_EQ(seen().browser,
        (std::vector<BrowserKey> { { WM_KEYDOWN, VK_TAB }, { WM_KEYDOWN, VK_CONTROL }, { WM_KEYDOWN, 'A' } }));
    DestroyWindow(other);
}
