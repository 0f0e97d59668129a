// Popup menus drawn on the screen surface: a framed list of items that
// holds the mouse and the thread's keys while it is open (popup_menu.h).

#include "popup_menu.h"

#include "vx/win32.h"

#include <cwctype>

namespace vx::modal {

namespace {

constexpr int kMenuFrame = 3;
constexpr int kMenuTextLeft = 20;
constexpr int kMenuTextRight = 24;
constexpr int kMenuSeparatorHeight = 9;

void paintMenu(OpenBox& open, HDC dc)
{
    const Box& box = *open.box;
    RECT client {};
    GetClientRect(open.window, &client);
    fillRect(dc, client, GetSysColor(COLOR_MENU));
    bevel(dc, client, false);
    HGDIOBJ oldFont = SelectObject(dc, open.font);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const Button& item = box.buttons[i];
        const RECT& r = open.layout.buttons[i];
        if (item.separator) {
            const int y = (r.top + r.bottom) / 2;
            line(dc, r.left + 1, y - 1, r.right - 1, y - 1, GetSysColor(COLOR_BTNSHADOW));
            line(dc, r.left + 1, y, r.right - 1, y, GetSysColor(COLOR_BTNHIGHLIGHT));
            continue;
        }
        const bool hot = open.hot == static_cast<int>(i);
        if (hot)
            fillRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        COLORREF colour = GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        if (item.greyed)
            colour = GetSysColor(COLOR_GRAYTEXT);
        SetTextColor(dc, colour);
        const std::u16string caption = withoutMarks(item.text);
        const int x = r.left + kMenuTextLeft;
        const int y = r.top + (r.bottom - r.top - open.layout.lineHeight) / 2;
        text(dc, x, y, caption);
        const size_t amp = item.text.find(u'&');
        if (amp != std::u16string::npos && amp + 1 < item.text.size()) {
            const int from = x + extent(dc, item.text.substr(0, amp)).cx;
            const int to = from + extent(dc, item.text.substr(amp + 1, 1)).cx;
            line(dc, from, y + open.layout.lineHeight - 1, to, y + open.layout.lineHeight - 1, colour);
        }
    }
    SelectObject(dc, oldFont);
}

bool choosable(const Button& item)
{
    return !item.separator && !item.greyed;
}

// The item under a point of the menu's client area; -1 outside the items
// and on separators.
int hitItem(const OpenBox& open, POINT point)
{
    const int item = hitButton(open, point);
    return item >= 0 && !open.box->buttons[static_cast<size_t>(item)].separator ? item : -1;
}

void setHot(OpenBox& open, int item)
{
    if (open.hot == item)
        return;
    open.hot = item;
    InvalidateRect(open.window, nullptr, FALSE);
}

// Ends the menu with an item, when it can be chosen.
void chooseItem(OpenBox& open, int item)
{
    if (item >= 0 && choosable(open.box->buttons[static_cast<size_t>(item)]))
        open.end(open.box->buttons[static_cast<size_t>(item)].result);
}

// Chooses the item whose access letter the character is (any case).
void chooseByLetter(OpenBox& open, char16_t character)
{
    const auto& items = open.box->buttons;
    for (size_t i = 0; i < items.size(); ++i) {
        if (sameLetter(accessLetter(items[i].text), character)) {
            chooseItem(open, static_cast<int>(i));
            return;
        }
    }
}

// Up and Down step the highlight over the items (separators skipped, the
// ends wrap round), Enter and Space choose it, a letter chooses the item
// it marks, Escape dismisses the menu.
void menuKey(OpenBox& open, UINT key)
{
    const auto& items = open.box->buttons;
    const int count = static_cast<int>(items.size());
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        const int step = key == VK_DOWN ? 1 : count - 1;
        int at = open.hot >= 0 ? open.hot : (key == VK_DOWN ? count - 1 : 0);
        for (int tries = 0; tries < count; ++tries) {
            at = (at + step) % count;
            if (!items[static_cast<size_t>(at)].separator) {
                setHot(open, at);
                break;
            }
        }
        return;
    }
    case VK_RETURN:
    case VK_SPACE:
        chooseItem(open, open.hot);
        return;
    case VK_ESCAPE:
        open.end(0);
        return;
    default:
        // A letter or digit key: its virtual key is the upper-case character.
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
            chooseByLetter(open, static_cast<char16_t>(key));
        return;
    }
}

} // namespace

// A menu's items one under the other inside its raised frame, as wide as
// the widest text.
Layout arrangeMenu(HDC dc, const Box& box)
{
    Layout layout;
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    layout.lineHeight = metrics.tmHeight;
    const int itemHeight = layout.lineHeight + 6;
    int width = 0;
    for (const Button& item : box.buttons)
        if (!item.separator)
            width = std::max<int>(width, extent(dc, withoutMarks(item.text)).cx);
    width = std::max(width + kMenuTextLeft + kMenuTextRight, 100);
    int y = kMenuFrame;
    for (const Button& item : box.buttons) {
        const int height = item.separator ? kMenuSeparatorHeight : itemHeight;
        layout.buttons.push_back({ kMenuFrame, y, kMenuFrame + width, y + height });
        y += height;
    }
    layout.client = { width + 2 * kMenuFrame, y + kMenuFrame };
    return layout;
}

// The menu holds the mouse while it is open: points outside it come here
// too, and a press there dismisses it.
LRESULT menuProcedure(OpenBox& open, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT point { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
    RECT client {};
    GetClientRect(window, &client);
    const bool inside = PtInRect(&client, point) != FALSE;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps {};
        HDC dc = BeginPaint(window, &ps);
        paintMenu(open, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        setHot(open, inside ? hitItem(open, point) : -1);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
        if (!inside)
            open.end(0);
        else
            setHot(open, hitItem(open, point));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // A release over an item chooses it; the release of the right
        // press that opened the menu chooses only with TPM_RIGHTBUTTON.
        if (inside && (message == WM_LBUTTONUP || open.box->rightButtonChooses))
            chooseItem(open, hitItem(open, point));
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the menu goes, as it does when
        // the system takes the mouse away from a menu.
        if (reinterpret_cast<HWND>(lParam) != window)
            open.end(0);
        return 0;
    case WM_CLOSE:
        open.end(0);
        return 0;
    case WM_DESTROY:
        open.end(0);
        open.window = nullptr;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
bool menuOpen()
{
    const OpenBox* open = innermostBox();
    return open && open->box->menu && !open->done;
}

bool menuTakesKey(const MSG& message)
{
    OpenBox* open = innermostBox();
    if (!open || !open->box->menu || open->done || message.message < WM_KEYFIRST || message.message > WM_KEYLAST)
        return false;
    const auto key = static_cast<UINT>(message.wParam);
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Alt pressed and let go with no key between dismisses the menu,
        // as it leaves the system's menu mode; Alt held with a letter
        // chooses the letter's item like the letter alone.
        open->altAlone = key == VK_MENU;
        if (key != VK_MENU)
            menuKey(*open, key);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (key == VK_MENU && open->altAlone)
            open->end(0);
        open->altAlone = false;
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        // A letter typed as text (the display's text input sends no key
        // for it) chooses the item it marks.
        chooseByLetter(*open, static_cast<char16_t>(message.wParam));
        break;
    default:
        break;
    }
    return true;
}

} // namespace vx::modal
