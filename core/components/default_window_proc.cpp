// The default component window procedure and the edit-menu keys and texts.

#include "common/guarded.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"

#include <memory>
#include <new>

#include "components/component_services.h"
#include "components/edit_menu.h"
#include "components/object_registry.h"
#include "tulbgui/window.h"
#include "tulbmain/component_object.h"
#include "tulbmain/qkey.h"
#include "tulbmain/string_utilities.h"
#include "vx/win_menu.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// Numbers follow the command: command n has its menu text at 10000 + n and its key at 10030 + n,
// so command 3 uses 10003 and 10033. Command 7, paste from file, has a text but no entry in the
// key table.
constexpr qlong kFirstEditText = 10001;
constexpr qlong kPasteFromFileText = 10007;
constexpr qlong kFirstEditKey = 10031;
constexpr qlong kEditCommands = 6;
constexpr qlong kPasteFromFile = 7;
// Flags the top-level window is redrawn with around the menu.
constexpr UINT kMenuRedrawFlags = 44;

bool isDigit(qulong c)
{
    return c >= '0' && c <= '9';
}

// The six keys, parsed on first use.
const qkey* editKeys()
{
    // Built once and kept until the program ends, so texts changed after the first use have no
    // effect. A text that cannot be parsed leaves its key empty.
    static const auto keys = [] {
        auto table = std::make_unique<qkey[]>(kEditCommands);
        for (qlong i = 0; i < kEditCommands; ++i) {
            str255 text;
            rstr(kFirstEditKey + i, text);
            parseEditKey(text, table[static_cast<size_t>(i)]);
        }
        return table;
    }();
    return keys.get();
}

// The edit context menu of a right press; true when it was shown.
bool showEditMenu(HWND window, LPARAM lParam)
{
    auto state = std::make_unique<WNDeditMenuState>();
    std::fill(std::begin(state->reserved), std::end(state->reserved), 0);
    // Cleared before the component is asked, so a command it says nothing about shows grey.
    std::fill(std::begin(state->enabled), std::end(state->enabled), 0);
    loadEditMenuTexts(*state);
    // The window itself decides whether there is a menu. WNDdefWindowProc answers 0 to this
    // message, so a component that leaves it unhandled gets none and the right press goes on to
    // the system.
    if (SendMessageW(window, kMsgEditMenuState, kEditMenuSelector, reinterpret_cast<LPARAM>(state.get())) == 0)
        return false;

    HMENU menu = CreatePopupMenu();
    if (!menu)
        return false;
    // An empty text becomes a separator. The state arrays count from 0 and commands from 1, hence
    // the index one lower.
    auto append = [&](qlong command, const strxxx& text) {
        if (text.length() == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            return;
        }
        std::u16string units;
        // One unit is written per character, so a character beyond 0xFFFF, which would need two,
        // shows as a question mark.
        for (qshort i = 1; i <= text.length(); ++i)
            units.push_back(static_cast<char16_t>(text[i] <= 0xFFFF ? text[i] : u'?'));
        const UINT grey = state->enabled[command - 1] ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | grey, static_cast<UINT_PTR>(command), reinterpret_cast<LPCWSTR>(units.c_str()));
    };
    append(1, state->texts[0]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The order on screen differs from the command numbers, which stay attached to their own texts
    // and states.
    for (const qlong command : { 2, 4, 3, 5, 6 })
        append(command, state->texts[command - 1]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    str255 pasteFromFile;
    rstr(kPasteFromFileText, pasteFromFile);
    append(kPasteFromFile, pasteFromFile);

    // The halves are read as signed numbers, so a point left of or above the window stays
    // negative: 0xFFFF is -1, not 65535.
    POINT point { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
    ClientToScreen(window, &point);
    HWND top = GetAncestor(window, GA_ROOT);
    if (top)
        RedrawWindow(top, nullptr, nullptr, kMenuRedrawFlags);
    // The host pauses its keyboard handling while the menu is up.
    ComponentObject* object = objectOfWindow(window);
    // The session is looked up again afterwards: it may have ended while
    // the menu was up.
    tTULBinst* inst = object ? object->instance() : nullptr;
    if (ComponentServices* session = ComponentServices::of(inst))
        session->hostRequest(cTULBhostEditMenu, reinterpret_cast<void*>(1), 0, 1);
    // The chosen command is not returned here; it reaches the window as WM_COMMAND, which
    // WNDdefWindowProc turns into an edit command.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, point.x, point.y, 0, window, nullptr);
    if (ComponentServices* session = ComponentServices::of(inst))
        session->hostRequest(cTULBhostEditMenu, nullptr, 0, 1);
    // The top window may have been destroyed while the menu was up, so its handle is checked
    // again.
    if (top && IsWindow(top))
        RedrawWindow(top, nullptr, nullptr, kMenuRedrawFlags);
    DestroyMenu(menu);
    return true;
}

} // namespace

// Accepts "DEL", or any of the letters C, S and A, a plus sign, and one character or F1 to F16, in
// either case. "cs+f5" gives control, shift and function key 5. On failure the key is left empty.
bool parseEditKey(const strxxx& source, qkey& key)
{
    key = qnil;
    str255 text(source);
    text.setcset(kCsetStandard);
    text.upps();
    if (text.length() == 3 && text[1] == 'D' && text[2] == 'E' && text[3] == 'L') {
        key = qkey(vcDelete, 0, 0, 0);
        return true;
    }
    qbyte shift = 0;
    qbyte alt = 0;
    qbyte control = 0;
    qshort at = 1;
    for (; at <= text.length() && text[at] != '+'; ++at) {
        switch (text[at]) {
        case 'C':
            control = 1;
            break;
        case 'S':
            shift = 1;
            break;
        case 'A':
            alt = 1;
            break;
        default:
            return false;
        }
    }
    // Without a plus sign there is no key part, so a text such as "C" fails.
    if (at > text.length())
        return false;
    const qshort rest = static_cast<qshort>(text.length() - at);
    // A single character is tested first, so "C+F" means the letter F and not an unfinished
    // function key.
    if (rest == 1) {
        key = qkey(static_cast<qulong>(text[at + 1]), shift, alt, control);
        return true;
    }
    // One or two digits may follow the F: "F12" builds 1, then 1 * 10 + 2 = 12, while "F17" and
    // "F0" fail the range check.
    if (rest >= 2 && rest <= 3 && text[at + 1] == 'F') {
        qlong number = 0;
        for (qshort i = static_cast<qshort>(at + 2); i <= text.length(); ++i) {
            if (!isDigit(text[i]))
                return false;
            number = number * 10 + static_cast<qlong>(text[i] - '0');
        }
        if (number < 1 || number > 16)
            return false;
        key = qkey(static_cast<vchar>(number), shift, alt, control);
        return true;
    }
    return false;
}

// Returns the command number from 1 to 6, or 0 when no edit key matches.
qlong editCommandOfKey(const qkey& source)
{
    qkey key = source;
    if (key.getPChar()) {
        // Letters are compared in upper case, as the table holds them; the shift state is saved
        // around the conversion so that it stays as it was pressed.
        const bool shift = key.isShift();
        key.uppc();
        key.setShift(shift);
    }
    const qkey* keys = editKeys();
    // The first match wins, so if commands 2 and 4 had the same key, 4 would be returned. Empty
    // table entries are passed over and cannot match an empty key.
    for (const qlong command : { 1, 4, 2, 3, 5, 6 })
        if (!(!keys[command - 1]) && keys[command - 1] == key)
            return command;
    return 0;
}

// Fills the six numbered texts only; the paste-from-file text is read when the menu is built.
void loadEditMenuTexts(WNDeditMenuState& state)
{
    for (qlong i = 0; i < kEditCommands; ++i) {
        rstr(kFirstEditText + i, state.texts[i]);
        state.texts[i].setcset(kCsetStandard);
    }
}

qlong WNDdefWindowProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*)
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
        switch (message) {
        case WM_SETCURSOR:
            WNDcheckCursor(window, static_cast<qshort>(LOWORD(lParam)));
            return 1;
        case WM_NCLBUTTONDOWN:
        case WM_KEYDOWN:
        case WM_KEYUP:
            // Keys go on through the object window procedure.
            return 1;
        case WM_COMMAND: {
            const qlong command = LOWORD(wParam);
            // Only menu commands 1 to 7 are taken and sent back to the same window as an edit
            // command; other commands go on to the system.
            if (command >= 1 && command <= kPasteFromFile) {
                SendMessageW(window, kMsgEditCommand, kEditMenuSelector, command);
                return 0;
            }
            break;
        }
        case WM_RBUTTONDOWN:
            if (showEditMenu(window, lParam))
                return 0;
            break;
        case kMsgDrag:
        case kMsgEditMenuState:
            return 0;
        case kMsgCaptureRestored:
            return 1;
        default:
            if (message == ECM_CANBECURRENT || message == ECM_ACCEPTSMOUSE)
                return static_cast<qlong>(wParam);
            if (message == ECM_VALIDATEFIELD || message == ECM_FIELDLEFT)
                return 1;
            break;
        }
        // System messages fit in 16 bits, so a component message outside that range is answered
        // here with 0 and never reaches the system procedure.
        if (message < 0 || message > 0xFFFF)
            return 0;
        return static_cast<qlong>(DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam));
    });
}
