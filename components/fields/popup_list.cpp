#include "popup_list.h"

#include <algorithm>
#include <new>

#include "droplist_field.h"
#include "tulbgui/borders.h"
#include "tulbgui/fonts.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

DropPopup* g_openPopup = nullptr;
qpoint g_lastHoverPoint { -32768, -32768 };

bool insideClient(HWND window, const qpoint& point)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    return point.x >= client.left && point.x <= client.right && point.y >= client.top && point.y <= client.bottom;
}

// The form's top-level window: the nearest ancestor that is not a child.
HWND topLevelOf(HWND window)
{
    HWND top = window;
    while ((GetWindowLongW(top, GWL_STYLE) & WS_CHILD) && GetParent(top))
        top = GetParent(top);
    return top;
}

} // namespace

DropPopup* openPopup()
{
    return g_openPopup;
}

void setOpenPopup(DropPopup* popup)
{
    g_openPopup = popup;
}

PopupList::PopupList(HWND window, DroplistField* owner)
    : ListField(window, owner->componentId())
    , m_owner(owner)
{
}

void PopupList::init()
{
    ListField::init();
    WNDsetWindowLong(m_window, GWL_EXSTYLE, WNDgetWindowLong(m_window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
}

void PopupList::getRowText(qlong row, str255* text)
{
    m_owner->rowText(row, text);
}

void PopupList::lineEvent(bool click, qlong row)
{
    HWND ownerWindow = m_owner->window();
#ifdef VX_FIELDS_GRID_VARIANT
    // The grid's in-cell editor hears of a choice before it is applied.
    if (click)
        WNDsendMessage(ownerWindow, kMsgPopupChoice, 0, 0);
#endif
    if (click)
        m_owner->choose(row);
    EXTfldval line;
    line.setLong(row);
    ECOsendEvent(ownerWindow, click ? -5 : -6, &line, 1, 1);
}

void PopupList::cancel()
{
    DroplistField* owner = m_owner;
    WNDreleaseCapture(kWNDcaptureMouse);
    owner->setCancelled();
    // Destroys this object: nothing of it is used after the call.
    owner->closePopup();
    resetPressDeferred(false);
}

qlong PopupList::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    const qpoint point { static_cast<qshort>(lParam & 0xFFFF), static_cast<qshort>((lParam >> 16) & 0xFFFF) };
    const bool holdsCapture = WNDhasCapture(m_window, kWNDcaptureMouse) != 0;
    switch (message) {
    case kMsgCaptureTick:
    case WM_MOUSEMOVE: {
        if (!holdsCapture || !insideClient(m_window, point))
            return 1;
        // The pointer has been inside the list: the next release chooses,
        // so one click on a line picks it whatever opened the popup.
        m_awaitingRelease = 0;
        if (wParam & MK_LBUTTON)
            return ListField::handleMessage(window, message, wParam, lParam, info);
        if (m_hoverSelect && (point.x != g_lastHoverPoint.x || point.y != g_lastHoverPoint.y)) {
            g_lastHoverPoint = point;
            qkey none;
            qpoint at = point;
            ListField::mouse(m_window, WM_LBUTTONDOWN, &none, &at);
            if (m_pendingClickRow) {
                setCurrentRow(m_pendingClickRow, false, true, false);
                m_pendingClickRow = 0;
            }
        }
        return 1;
    }
    case WM_LBUTTONDOWN: {
        if (!holdsCapture)
            break;
        qrect frame {};
        WNDgetWindowRect(m_window, &frame);
        POINT screen { point.x, point.y };
        ClientToScreen(m_window, &screen);
        if (screen.x >= frame.left && screen.x <= frame.right && screen.y >= frame.top && screen.y <= frame.bottom)
            break;
        cancel();
        return 1;
    }
    case WM_LBUTTONUP: {
        if (m_awaitingRelease) {
            if (insideClient(m_window, point))
                m_awaitingRelease = 0;
            return 1;
        }
        if (!holdsCapture)
            return 1;
        if (!m_hoverSelect && m_pendingClickRow) {
            setCurrentRow(m_pendingClickRow, true, true, false);
            m_pendingClickRow = 0;
        }
        WNDreleaseCapture(kWNDcaptureMouse);
        lineEvent(true, currentRow());
        HWND mouseHolder = static_cast<HWND>(WNDgetCapture(kWNDcaptureMouse));
        HWND keyHolder = static_cast<HWND>(WNDgetCapture(kWNDcaptureKeyboard));
        // Destroys this object: only the locals are used afterwards.
        m_owner->closePopup();
        if (mouseHolder && IsWindow(mouseHolder))
            WNDsetCapture(mouseHolder, kWNDcaptureMouse);
        if (keyHolder && IsWindow(keyHolder))
            WNDsetCapture(keyHolder, kWNDcaptureKeyboard);
        return 1;
    }
    case kMsgDisabled:
        if (holdsCapture) {
            cancel();
            return 1;
        }
        break;
    default:
        break;
    }
    return ListField::handleMessage(window, message, wParam, lParam, info);
}

DropPopup* DropPopup::open(DroplistField* owner)
{
    auto* popup = new (std::nothrow) DropPopup();
    if (!popup)
        return nullptr;
    popup->owner = owner;
    // Set before the window exists, so that the messages of its creation
    // already find their way to the popup.
    setOpenPopup(popup);
    HWND ownerWindow = owner->window();
    HWND top = topLevelOf(ownerWindow);
    WNDborderStruct border {};
    border.type = kWNDborderPen;
    border.pen.width = 1;
    border.pen.color = 0;
    qrect first { 0, 0, 300, 300 };
    popup->window = static_cast<HWND>(
        WNDcreateWindow(top, kWNDchildStyle, kWNDflagInvalidateOnSize, WNDgetProcInst(ownerWindow), &first, &border));
    if (!popup->window) {
        setOpenPopup(nullptr);
        delete popup;
        return nullptr;
    }
    popup->list = new (std::nothrow) PopupList(popup->window, owner);
    if (!popup->list) {
        popup->destroy();
        return nullptr;
    }
    PopupList& list = *popup->list;
    // The popup's state (enabled, active, font) is the owner's: a drop list
    // in a grid cell reads its properties from the grid's window.
    list.readPropertiesFrom(owner->propertySource());
    list.init();
    list.setBackColorFromOwner(owner->backColor());
    GDItextSpecStruct textLook = owner->textSpec();
    list.handleMessage(popup->window, kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&textLook), nullptr);

    RECT ownerRect {};
    GetWindowRect(ownerWindow, &ownerRect);
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&ownerRect), 2);
    qrect placement {};
    placement.left = ownerRect.left;
    placement.right = ownerRect.right - 1;
    placement.top = ownerRect.bottom; // the owner's bottom is ownerRect.bottom - 1
    placement.bottom = static_cast<int>(placement.top + owner->visibleLines() * list.rowHeight() + 2);
    const qlong rows = owner->list() ? owner->list()->rowCnt() : 0;
#ifdef VX_FIELDS_GRID_VARIANT
    // A grid cell may be narrower than its choices: the popup is as wide as
    // the widest line's text and 4 pixels, never narrower than the field.
    qlong widest = 0;
    for (qlong row = 1; row <= rows; ++row) {
        str255 text;
        owner->list()->getRow(row, &text);
        if (text.length() > 0)
            widest = std::max<qlong>(widest, GDItextWidth(const_cast<qchar*>(text.chars()), text.length(), &textLook));
    }
    placement.right = std::max<qlong>(placement.right, placement.left + widest + 4 - 1);
#endif
    if (rows > owner->visibleLines())
        WNDsetWindowLong(popup->window, GWL_STYLE, WNDgetWindowLong(popup->window, GWL_STYLE) | WS_VSCROLL);
    // Not enough room below in the top-level window: above the owner.
    RECT client {};
    GetClientRect(top, &client);
    if (placement.bottom > client.bottom - 1) {
        const int height = placement.bottom - placement.top;
        placement.bottom = ownerRect.top - 1;
        placement.top = placement.bottom - height;
    }
    popup->placement = placement;
    WNDmoveWindow(popup->window, placement.left, placement.top, placement.right - placement.left + 1,
        placement.bottom - placement.top + 1, 1);
    list.attachList(owner->list());
    const qlong current = list.currentRow();
    if (current > 0)
        list.scrollRowIntoView(current, false);
    WNDbringWindowToTop(popup->window);
    WNDshowWindow(popup->window, SW_SHOW);
    return popup;
}

void DropPopup::destroy()
{
    if (g_openPopup == this)
        setOpenPopup(nullptr);
    delete list;
    list = nullptr;
    if (window)
        WNDdestroyWindow(window);
    window = nullptr;
    delete this;
}

} // namespace fields
