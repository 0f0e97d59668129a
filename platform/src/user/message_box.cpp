// Message boxes: the answer comes from the scripted answers; else, when
// a host waits on boxes, the box opens on the screen (modal_box.h) for
// the user or the host's script; else it is the box's default button.

#include "common/guarded.h"
#include "modal_box.h"
#include "scripted_ui.h"
#include "vx/win_codepage.h"
#include "vx/win_error.h"
#include "vx/window_host.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

std::vector<int> buttonsOf(UINT type)
{
    std::vector<int> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        buttons = { IDOK };
        break;
    case MB_OKCANCEL:
        buttons = { IDOK, IDCANCEL };
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = { IDABORT, IDRETRY, IDIGNORE };
        break;
    case MB_YESNOCANCEL:
        buttons = { IDYES, IDNO, IDCANCEL };
        break;
    case MB_YESNO:
        buttons = { IDYES, IDNO };
        break;
    case MB_RETRYCANCEL:
        buttons = { IDRETRY, IDCANCEL };
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = { IDCANCEL, IDTRYAGAIN, IDCONTINUE };
        break;
    default:
        return {};
    }
    if (type & MB_HELP)
        buttons.push_back(IDHELP);
    return buttons;
}

std::u16string buttonText(int id)
{
    switch (id) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"&Abort";
    case IDRETRY:
        return u"&Retry";
    case IDIGNORE:
        return u"&Ignore";
    case IDYES:
        return u"&Yes";
    case IDNO:
        return u"&No";
    case IDTRYAGAIN:
        return u"&Try Again";
    case IDCONTINUE:
        return u"&Continue";
    default:
        return u"Help";
    }
}

std::u16string widen(LPCSTR text)
{
    if (!text)
        return {};
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(static_cast<size_t>(std::max(count, 1)), 0);
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), count);
    wide.resize(wide.size() - 1);
    return wide;
}

} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            const std::vector<int> buttons = buttonsOf(type);
            if (buttons.empty()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            if (vx::scripted_ui::pumpWhileOpen())
                vxPumpUntilIdle();
            int result = 0;
            const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
            // A box without a caption is titled "Error", as the system's is.
            const std::u16string title = caption ? reinterpret_cast<const char16_t*>(caption) : u"Error";
            if (auto answer = vx::scripted_ui::takeAnswer(VX_UI_MESSAGE_BOX)) {
                result = answer->result;
            } else if (vx::modal::hostWaits()) {
                vx::modal::Box box;
                box.caption = title;
                box.text = text ? reinterpret_cast<const char16_t*>(text) : u"";
                box.icon = type & MB_ICONMASK;
                if (box.icon != MB_ICONHAND && box.icon != MB_ICONQUESTION && box.icon != MB_ICONEXCLAMATION
                    && box.icon != MB_ICONASTERISK)
                    box.icon = 0;
                for (int id : buttons) {
                    box.buttons.push_back({ buttonText(id), id });
                    // Escape cancels; a box with only OK closes with OK.
                    if (id == IDCANCEL || (buttons.size() == 1 && id == IDOK))
                        box.escapeResult = id;
                }
                box.defaultButton = defaultIndex;
                result = vx::modal::run(owner, box);
            } else {
                result = buttons[defaultIndex];
            }
            vx::scripted_ui::logShown(VX_UI_MESSAGE_BOX, type, result, title, text ? text : u"", u"");
            return result;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            std::u16string wideText = widen(text);
            std::u16string wideCaption = widen(caption);
            return MessageBoxW(owner, text ? wideText.c_str() : nullptr, caption ? wideCaption.c_str() : nullptr, type);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

namespace {

// Every beep with its sound type, so a test can count them; bounded so a
// host that beeps forever does not grow without end.
std::mutex g_beepLock;
std::vector<UINT> g_beepLog;
constexpr size_t kBeepLogLimit = 4096;
UINT g_beepTotal = 0;
// Who rings the beep where a person hears it; copied out under the lock and
// called outside it.
VxBeepHost g_beepHost {};

} // namespace

void vxBeepSetHost(const VxBeepHost* host)
{
    std::lock_guard<std::mutex> lock(g_beepLock);
    g_beepHost = host ? *host : VxBeepHost {};
}

BOOL MessageBeep(UINT type)
{
    try {
        std::lock_guard<std::mutex> lock(g_beepLock);
        if (g_beepTotal != 0xFFFFFFFFu)
            ++g_beepTotal;
        if (g_beepLog.size() < kBeepLogLimit)
            g_beepLog.push_back(type);
    } catch (...) {
        // The beep log is for tests: a beep that cannot be logged (out of memory) still counts as made.
    }
    VxBeepHost host {};
    {
        std::lock_guard<std::mutex> lock(g_beepLock);
        host = g_beepHost;
    }
    if (host.ring)
        host.ring(host.context, type);
    return TRUE;
}

UINT vxBeepCount(void)
{
    std::lock_guard<std::mutex> lock(g_beepLock);
    return g_beepTotal;
}

BOOL vxBeepLogEntry(UINT index, UINT* type)
{
    std::lock_guard<std::mutex> lock(g_beepLock);
    if (!type || index >= g_beepLog.size())
        return FALSE;
    *type = g_beepLog[index];
    return TRUE;
}

void vxBeepLogClear(void)
{
    std::lock_guard<std::mutex> lock(g_beepLock);
    g_beepLog.clear();
    g_beepTotal = 0;
}
