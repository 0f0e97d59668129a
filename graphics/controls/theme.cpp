// The theme queries go to the visual-style library, loaded by name at the
// first query and freed by WND_term; each function is looked up once. A
// missing library or function, or an application that is not themed,
// answers as an unthemed application, and the callers draw their classic
// look.

#include "tulbgui/theme.h"
#include "common/guarded.h"

#include "../drawing/drawing_internal.h"
#include "../window/main_window.h"
#include "../window/window_record.h"
#include "theme_library.h"
#include "vx/win_module.h"
#include "vx/win_theme.h"

#include <algorithm>
#include <optional>

namespace {

// In option-click mode the theme claims these types as drawn, so that
// callers draw nothing either.
constexpr int kOptionClickFirstType = 1;
constexpr int kOptionClickLastType = 25;

// The library handle and the functions found in it. probed means that loading was tried, not that
// it worked, and each pointer can be null on its own, so callers test the one they are about to
// use.
struct ThemeLibrary {
    bool probed = false;
    HMODULE module = nullptr;
    IsAppThemedProc isAppThemed = nullptr;
    OpenThemeDataProc openThemeData = nullptr;
    CloseThemeDataProc closeThemeData = nullptr;
    DrawThemeBackgroundProc drawThemeBackground = nullptr;
    GetThemeColorProc getThemeColor = nullptr;
    GetThemeBackgroundContentRectProc getContentRect = nullptr;
    GetThemePartSizeProc getPartSize = nullptr;
};

// The record as it stands, loaded or not.
ThemeLibrary& libraryRecord()
{
    static ThemeLibrary l;
    return l;
}

ThemeLibrary& library()
{
    ThemeLibrary& l = libraryRecord();
    if (!l.probed) {
        // Set before the attempt, so a library that fails to load is not tried again on every
        // query.
        l.probed = true;
        l.module = LoadLibraryW(u"UxTheme.dll");
        if (l.module) {
            auto find = [&](const char* name) { return GetProcAddress(l.module, name); };
            l.isAppThemed = reinterpret_cast<IsAppThemedProc>(find("IsAppThemed"));
            l.openThemeData = reinterpret_cast<OpenThemeDataProc>(find("OpenThemeData"));
            l.drawThemeBackground = reinterpret_cast<DrawThemeBackgroundProc>(find("DrawThemeBackground"));
            l.getThemeColor = reinterpret_cast<GetThemeColorProc>(find("GetThemeColor"));
            l.getContentRect
                = reinterpret_cast<GetThemeBackgroundContentRectProc>(find("GetThemeBackgroundContentRect"));
            l.getPartSize = reinterpret_cast<GetThemePartSizeProc>(find("GetThemePartSize"));
            // The theme data opened for each drawing is closed again.
            l.closeThemeData = reinterpret_cast<CloseThemeDataProc>(find("CloseThemeData"));
        }
    }
    return l;
}

// Asks the system on each call instead of keeping the answer, so a theme switched on or off takes
// effect at the next query.
bool themed()
{
    const ThemeLibrary& l = library();
    return l.isAppThemed && l.isAppThemed();
}

// The theme class, part and state of a control type and its state flags.
struct ThemePart {
    // Types 1, 2, 4 and 14 keep this class; the others set their own. A state of 0 remains where a
    // case assigns none.
    const char16_t* themeClass = u"Button";
    int part = 0;
    int state = 0;
};

constexpr qulong kDisabled = kThemeStateDisabled;
constexpr qulong kPressed = kThemeStatePressed;
constexpr qulong kHot = kThemeStateHot;
constexpr qulong kChecked = kThemeStateChecked;

// 4 disabled, 3 pressed, 2 hot, else the value given; in that order.
int commonState(qulong flags, int otherwise)
{
    if (flags & kDisabled)
        return 4;
    if (flags & kPressed)
        return 3;
    if (flags & kHot)
        return 2;
    return otherwise;
}

// Translates a control type and its flags without touching the theme library. An empty result
// means the type has no themed form, and the query functions then report failure. Where several
// flags are set, the order of the tests decides which one counts.
std::optional<ThemePart> themePart(int type, qulong flags)
{
    // A two-bit field that is compared as a whole, not tested bit by bit.
    const qulong direction = flags & 0x3000000;
    ThemePart p;
    switch (type) {
    case 1:
    case 4:
        p.part = type == 1 ? 3 : 2;
        // A checked control uses the same four states moved up by 4: hot is 2 unchecked and 6
        // checked.
        p.state = commonState(flags, 1) + ((flags & kChecked) ? 4 : 0);
        return p;
    case 2:
        p.part = 1;
        // The 0x10 and 0x200 flags count only when the button is not disabled, pressed or hot, and
        // 0x10 goes before 0x200.
        p.state = commonState(flags, (flags & 0x10) ? 5 : (flags & 0x200) ? 6 : 1);
        return p;
    case 3:
        p.state = commonState(flags, 1);
        // 0x10 settles the part whatever the direction. Without it, down uses the combo box class
        // and the other directions use the spin class.
        if (flags & 0x10) {
            p.themeClass = u"COMBOBOX";
            p.part = 6;
        } else if (direction == kThemeDirectionDown) {
            p.themeClass = u"COMBOBOX";
            p.part = 1;
        } else {
            p.themeClass = u"SPIN";
            p.part = direction == kThemeDirectionLeft ? 4 : direction == kThemeDirectionRight ? 3 : 1;
        }
        return p;
    case 5:
        p.themeClass = u"SCROLLBAR";
        p.part = 10;
        p.state = 1;
        return p;
    case 6:
        p.themeClass = u"HEADER";
        // Either of these flags replaces the header item with part 4, where the direction and the
        // pressed and hot flags play no role.
        if (flags & (0x40 | 0x80)) {
            p.part = 4;
            p.state = (flags & 0x40) ? 1 : 2;
            return p;
        }
        p.part = direction == kThemeDirectionRight ? 3 : 1;
        p.state = (flags & kPressed) ? 3 : (flags & kHot) ? 2 : (flags & 0x10) ? 4 : 1;
        return p;
    case 7:
        p.themeClass = u"TOOLBAR";
        p.part = direction ? 6 : 5;
        p.state = 1;
        return p;
    case 8:
        p.themeClass = u"TAB";
        // These two flags select a part that keeps state 0, and 0x200000 goes before 0x100000.
        if (flags & 0x200000) {
            p.part = 9;
        } else if (flags & 0x100000) {
            p.part = 10;
        } else {
            if (direction == kThemeDirectionDown)
                return std::nullopt;
            p.part = 1;
            // Checked goes before hot here, and the pressed flag is not looked at, which is why
            // commonState does not fit.
            p.state = (flags & kDisabled) ? 4 : (flags & kChecked) ? 3 : (flags & kHot) ? 2 : 1;
        }
        return p;
    case 9:
        p.themeClass = u"TREEVIEW";
        p.part = 2;
        p.state = (flags & 0x20) ? 2 : 1;
        return p;
    case 10:
        p.themeClass = u"TOOLBAR";
        p.part = 1;
        p.state = commonState(flags, (flags & 0x40) ? 5 : (flags & 0x80) ? 6 : 1);
        return p;
    case 11:
        p.themeClass = u"EDIT";
        p.part = 1;
        p.state = (flags & kDisabled) ? 4 : 1;
        return p;
    case 12:
        p.themeClass = u"LISTVIEW";
        p.part = 1;
        p.state = 1;
        return p;
    case 13: {
        p.themeClass = u"PROGRESS";
        const bool vertical = (flags & 0x100) != 0;
        // 0x200 goes before the disabled flag, so a disabled horizontal bar with 0x200 gets part
        // 8, not 11. Before version 6 only the orientation matters.
        if (wnd::version6() && (flags & 0x200))
            p.part = vertical ? 10 : 8;
        else if (wnd::version6())
            p.part = (flags & kDisabled) ? (vertical ? 12 : 11) : (vertical ? 6 : 5);
        else
            p.part = vertical ? 4 : 3;
        return p;
    }
    case 14:
        p.part = 4;
        p.state = (flags & kDisabled) ? 2 : 1;
        return p;
    case 15:
        p.themeClass = u"STATUS";
        p.part = (flags & 0x10) ? 3 : 0;
        return p;
    case 16:
        p.themeClass = u"Explorer::ListView";
        p.part = 1;
        p.state = (flags & kDisabled) ? 5 : (flags & kHot) ? 2 : (flags & 0x40) ? 3 : (flags & 0x80) ? 6 : 0;
        return p;
    case 17:
        p.themeClass = u"Explorer::TreeView";
        // Hot changes the part here, while 0x20 changes the state, so the two combine freely.
        p.part = (flags & kHot) ? 4 : 2;
        p.state = (flags & 0x20) ? 2 : 1;
        return p;
    case 18:
    case 20:
        p.themeClass = u"Explorer::Menu";
        p.part = type == 18 ? 11 : 16;
        p.state = (flags & kDisabled) ? 2 : 0;
        return p;
    case 19:
        p.themeClass = u"Explorer::Menu";
        p.part = 12;
        p.state = (flags & kDisabled) ? 4 : 2;
        return p;
    case 21:
        p.themeClass = u"TASKBAR";
        p.part = (flags & 0xF000000) ? 1 : 3;
        return p;
    case 22:
        p.themeClass = u"Explorer::Menu";
        p.part = 7;
        return p;
    case 23:
        p.themeClass = u"TOOLTIP";
        p.part = 1;
        return p;
    case 24:
        p.themeClass = u"CONTROLPANEL";
        p.part = 1;
        return p;
    case 25:
        p.themeClass = u"COMBOBOX";
        p.part = 4;
        // Hot goes before 0x10: a control with both flags gets state 2, not 3.
        p.state = (flags & kDisabled) ? 4 : (flags & kHot) ? 2 : (flags & 0x10) ? 3 : 1;
        return p;
    case 26:
        p.themeClass = u"TRACKBAR";
        p.part = (flags & 0x100) ? 4 : 8;
        p.state = (flags & kDisabled) ? 6 : (flags & kHot) ? 2 : (flags & 0x40) ? 3 : (flags & 0x80) ? 4 : 0;
        return p;
    default:
        return std::nullopt;
    }
}

// Theme data of a class for the time of one call.
class OpenTheme {
public:
    OpenTheme(void* window, const char16_t* themeClass)
    {
        ThemeLibrary& l = library();
        if (!l.openThemeData || !themed())
            return;
        // Without a window of its own, the theme is opened for the main window.
        const HWND owner = window ? static_cast<HWND>(window) : wnd::mainWindow();
        m_theme = l.openThemeData(owner, themeClass);
    }
    ~OpenTheme()
    {
        if (m_theme && library().closeThemeData)
            library().closeThemeData(m_theme);
    }
    // A copy would close the same handle a second time.
    OpenTheme(const OpenTheme&) = delete;
    OpenTheme& operator=(const OpenTheme&) = delete;
    HTHEME get() const { return m_theme; }
    explicit operator bool() const { return m_theme != nullptr; }

private:
    HTHEME m_theme = nullptr;
};

} // namespace

namespace controls {

void freeThemeLibrary()
{
    // A library that no query loaded is not loaded now only to be freed.
    ThemeLibrary& l = libraryRecord();
    if (l.module)
        FreeLibrary(l.module);
    // The function pointers lead into the freed module, so all of them are cleared together with
    // the handle.
    l = ThemeLibrary {};
    // The next query loads the library again.
    l.probed = false;
}

} // namespace controls

qulong WNDisVistaTheme()
{
    // The low byte of GetVersion is the major version. On a system below 6 the theme library is
    // not even loaded by this query.
    return (GetVersion() & 0xFF) >= 6 && themed() ? 3 : 0;
}

qulong WNDgetThemeState(void*)
{
    return themed() ? 3 : 0;
}

qbool WNDdrawThemeControl(void* window, void* dc, int type, qulong state, qrect* rect)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        // Tested before the pointers, so types 1 to 25 count as drawn even without a context or
        // rectangle.
        if (gdi::optionClickOn())
            return type >= kOptionClickFirstType && type <= kOptionClickLastType ? qtrue : qfalse;
        if (!dc || !rect)
            return qfalse;
        const auto part = themePart(type, state);
        if (!part)
            return qfalse;
        const OpenTheme theme(window, part->themeClass);
        if (!theme || !library().drawThemeBackground)
            return qfalse;
        // The theme functions leave out the right and bottom edges, so the inclusive rectangle
        // grows by one there.
        RECT r { rect->left, rect->top, rect->right + 1, rect->bottom + 1 };
        // A check box is drawn at the width of its part, not stretched across the rectangle: with
        // left 10 and a part 13 wide, right becomes 23. If the size query fails, the full width
        // stays.
        if (type == kThemeCheckBox && library().getPartSize) {
            SIZE size {};
            if (library().getPartSize(
                    theme.get(), static_cast<HDC>(dc), part->part, part->state, nullptr, TS_TRUE, &size)
                == S_OK)
                r.right = r.left + size.cx;
        }
        // A failed drawing reports qfalse, which makes the button functions draw their classic
        // look instead.
        return library().drawThemeBackground(theme.get(), static_cast<HDC>(dc), part->part, part->state, &r, nullptr)
                == S_OK
            ? qtrue
            : qfalse;
    });
}

qbool WNDgetThemeControlSize(void* window, void* dc, int type, qulong state, qpoint* size)
{
    // Cleared first, so the caller reads 0 by 0 after any failure.
    if (size)
        *size = qpoint { 0, 0 };
    const auto part = themePart(type, state);
    if (!size || !part || !library().getPartSize)
        return qfalse;
    const OpenTheme theme(window, part->themeClass);
    if (!theme)
        return qfalse;
    SIZE result {};
    if (library().getPartSize(theme.get(), static_cast<HDC>(dc), part->part, part->state, nullptr, TS_TRUE, &result)
        != S_OK)
        return qfalse;
    *size = qpoint { static_cast<qlong>(result.cx), static_cast<qlong>(result.cy) };
    return qtrue;
}

qulong WNDgetThemeColor(int type, qulong state, int propertyId)
{
    const auto part = themePart(type, state);
    if (!part || !library().getThemeColor)
        return kThemeNoColor;
    // No window is passed, so the main window's theme answers.
    const OpenTheme theme(nullptr, part->themeClass);
    COLORREF colour = 0;
    if (!theme || library().getThemeColor(theme.get(), part->part, part->state, propertyId, &colour) != S_OK)
        return kThemeNoColor;
    return colour & 0xFFFFFF;
}

// Converts the inclusive rectangle to the system's form and the answer back. For columns 0 to 99
// the bounds end at 100, and an inside edge of 97 comes back as column 96. content is written only
// on success and keeps its values otherwise.
qbool WNDgetThemeContentRect(int type, qulong state, const qrect* rect, qrect* content)
{
    const auto part = themePart(type, state);
    if (!rect || !content || !part || !library().getContentRect)
        return qfalse;
    const OpenTheme theme(nullptr, part->themeClass);
    if (!theme)
        return qfalse;
    const RECT bounds { rect->left, rect->top, rect->right + 1, rect->bottom + 1 };
    RECT inside {};
    if (library().getContentRect(theme.get(), nullptr, part->part, part->state, &bounds, &inside) != S_OK)
        return qfalse;
    *content = qrect { inside.left, inside.top, inside.right - 1, inside.bottom - 1 };
    return qtrue;
}
