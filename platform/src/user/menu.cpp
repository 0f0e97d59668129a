// Popup menus: built in memory, tracked over the scripted answers (see
// vx/win_menu.h). A menu is used by the thread that built it, as on the
// other platform; a small lock of its own keeps the item lists consistent.

#include "common/guarded.h"
#include "window.h"

#include "modal_box.h"
#include "scripted_ui.h"
#include "vx/win_error.h"
#include "vx/win_menu.h"
#include "vx/window_host.h"

#include <mutex>
#include <string>
#include <vector>

namespace vx::user {
namespace {

// Window-layer kind of menus (24 windows, 25 hooks, 26 cursors and icons).
constexpr uint32_t kMenuKind = 27;

// The flags are kept just as AppendMenuW got them, and EnableMenuItem later changes only the grey
// and disabled bits. A separator has id 0 and no text.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::u16string text;
};

// Handed out through shared pointers, so a menu destroyed while a call still uses it lives until
// that call lets go. The items may be touched only with the lock held.
class Menu final : public KernelObject {
public:
    std::mutex lock;
    std::vector<MenuItem> items;
};

// Sets the last error when the handle names no menu, so callers only have to return their own
// failure value.
std::shared_ptr<Menu> findMenu(HMENU handle)
{
    auto menu = handles::get<Menu>(kMenuKind, handle);
    if (!menu)
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    return menu;
}

// The index of an item by command id or by position; -1 when none.
int indexOf(const Menu& menu, UINT item, UINT flags)
{
    // The caller holds the menu's lock. Without MF_BYPOSITION the value is a command id;
    // separators are passed over, as their id 0 could otherwise match, and of items with the same
    // id the first wins. A position does count separators.
    if (flags & MF_BYPOSITION)
        return item < menu.items.size() ? static_cast<int>(item) : -1;
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (!(menu.items[i].flags & MF_SEPARATOR) && menu.items[i].id == item)
            return static_cast<int>(i);
    return -1;
}

bool choosable(const MenuItem& item)
{
    return !(item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

// Builds the text for the log, one line for each item: "1 Open", "-", "2 Close [grey]". The caller
// holds the menu's lock.
std::u16string describe(const Menu& menu)
{
    std::u16string text;
    for (const MenuItem& item : menu.items) {
        if (!text.empty())
            text += u'\n';
        if (item.flags & MF_SEPARATOR) {
            text += u'-';
            continue;
        }
        const std::string id = std::to_string(item.id);
        text.append(id.begin(), id.end());
        text += u' ';
        text += item.text;
        if (item.flags & (MF_GRAYED | MF_DISABLED))
            text += u" [grey]";
    }
    return text;
}

// The menu on the screen at (x, y), for a user or a host's script to choose
// from (modal_box.h); the chosen command id, 0 when it was dismissed.
UINT_PTR trackOnScreen(const std::vector<MenuItem>& items, UINT flags, int x, int y, HWND owner)
{
    // Separators become buttons too, so the box keeps the menu's layout, but they are left out of
    // the descriptive text, which reads like "Open, Close [grey]".
    modal::Box box;
    box.kind = "popup menu";
    box.menu = true;
    box.at = { x, y };
    box.rightButtonChooses = (flags & TPM_RIGHTBUTTON) != 0;
    for (const MenuItem& item : items) {
        modal::Button button;
        button.separator = (item.flags & MF_SEPARATOR) != 0;
        button.greyed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        button.text = item.text;
        button.result = static_cast<int>(item.id);
        if (!button.separator) {
            // Described as the items a person reads, greyed ones marked.
            if (!box.text.empty())
                box.text += u", ";
            box.text += modal::withoutMarks(item.text);
            if (button.greyed)
                box.text += u" [grey]";
        }
        box.buttons.push_back(std::move(button));
    }
    if (box.buttons.empty())
        return 0;
    const int chosen = modal::run(owner, box);
    // Zero and negative results both count as dismissed, so an item with id 0 cannot be told from
    // no choice.
    return chosen > 0 ? static_cast<UINT_PTR>(chosen) : 0;
}

} // namespace
} // namespace vx::user

using namespace vx;
using namespace vx::user;

HMENU CreatePopupMenu(void)
{
    return vxguard::guarded<HMENU>(
        nullptr,
        [&]() -> HMENU {
            auto menu = std::make_shared<Menu>();
            const uint32_t id = handles::insert(kMenuKind, menu);
            // An id of 0 means the table took no entry; the menu is then freed as its last pointer
            // goes out of scope.
            if (!id) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            return reinterpret_cast<HMENU>(vxHandleFromId(id));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL DestroyMenu(HMENU handle)
{
    if (!handles::remove(kMenuKind, vxHandleId(handle))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR id, LPCWSTR text)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            auto menu = findMenu(handle);
            if (!menu)
                return FALSE;
            // Submenus are refused before anything is added, so the item list stays flat and the
            // code that tracks it needs no nesting.
            if (flags & MF_POPUP) {
                SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
                return FALSE;
            }
            // The item is complete before the lock is taken, so the text is not copied while other
            // calls wait.
            MenuItem item;
            item.flags = flags;
            item.id = (flags & MF_SEPARATOR) ? 0 : id;
            if (text && !(flags & MF_SEPARATOR))
                item.text = text;
            std::lock_guard<std::mutex> guard(menu->lock);
            menu->items.push_back(std::move(item));
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

int GetMenuItemCount(HMENU handle)
{
    auto menu = findMenu(handle);
    if (!menu)
        return -1;
    std::lock_guard<std::mutex> guard(menu->lock);
    return static_cast<int>(menu->items.size());
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags)
{
    auto menu = findMenu(handle);
    // All bits set means the menu or item was not found. Zero is a valid answer: an enabled,
    // unchecked item.
    if (!menu)
        return static_cast<UINT>(-1);
    std::lock_guard<std::mutex> guard(menu->lock);
    const int index = indexOf(*menu, item, flags);
    if (index < 0)
        return static_cast<UINT>(-1);
    return menu->items[static_cast<size_t>(index)].flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR);
}

BOOL EnableMenuItem(HMENU handle, UINT item, UINT enable)
{
    auto menu = findMenu(handle);
    if (!menu)
        return static_cast<BOOL>(-1);
    std::lock_guard<std::mutex> guard(menu->lock);
    // One argument carries both how to find the item and its new state. Enabling a greyed item
    // (flag 1) by command passes 0, clears the bit and returns 1, the state before; failure is -1,
    // so a result of 0 means it was enabled already.
    const int index = indexOf(*menu, item, enable);
    if (index < 0)
        return static_cast<BOOL>(-1);
    MenuItem& entry = menu->items[static_cast<size_t>(index)];
    const UINT previous = entry.flags & (MF_GRAYED | MF_DISABLED);
    entry.flags = (entry.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

BOOL TrackPopupMenu(HMENU handle, UINT flags, int x, int y, int, HWND window, const RECT*)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            auto menu = findMenu(handle);
            if (!menu)
                return FALSE;
            // A window is required only when the choice will be posted to it; with TPM_RETURNCMD
            // the caller gets the id directly.
            if (!(flags & TPM_RETURNCMD) && !IsWindow(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            // Pumping comes before the lock because it is not recursive: a handler run here that
            // changes this menu would otherwise block forever. It also lets such changes reach the
            // copy taken below.
            if (scripted_ui::pumpWhileOpen())
                vxPumpUntilIdle();
            UINT_PTR chosen = 0;
            std::u16string text;
            std::vector<MenuItem> items;
            bool answered = false;
            {
                std::lock_guard<std::mutex> guard(menu->lock);
                // An answer counts as given even when it dismisses the menu or names an unknown,
                // greyed or separator item. The choice then stays 0 and the host is not asked.
                if (auto answer = scripted_ui::takeAnswer(VX_UI_POPUP_MENU)) {
                    answered = true;
                    const int index
                        = answer->result > 0 ? indexOf(*menu, static_cast<UINT>(answer->result), MF_BYCOMMAND) : -1;
                    if (index >= 0 && choosable(menu->items[static_cast<size_t>(index)]))
                        chosen = menu->items[static_cast<size_t>(index)].id;
                }
                text = describe(*menu);
                // The copy lets the menu be shown without the lock, unaffected by changes made
                // meanwhile.
                items = menu->items;
            }
            // Without a scripted choice, a host that shows boxes shows the
            // menu; the lock is not held while it is up.
            if (!answered && modal::hostWaits())
                chosen = trackOnScreen(items, flags, x, y, window);
            scripted_ui::logShown(VX_UI_POPUP_MENU, flags, static_cast<int>(chosen), u"", text, u"");
            // Here 0 means nothing was chosen. Without TPM_RETURNCMD the result is TRUE even for a
            // dismissed menu, and the command arrives as a posted WM_COMMAND, after this call has
            // returned.
            if (flags & TPM_RETURNCMD)
                return static_cast<BOOL>(chosen);
            if (chosen)
                PostMessageW(window, WM_COMMAND, chosen, 0);
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}
