// Erasing the background of a form window or a container's page: the
// opaque windowless fields drawn there are left out, then the window's
// themed background, or without a theme the object's own pattern in its
// colours, fills the rest.

#include "forms/remote_form.h"

#include "components/component_link.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/theme.h"
#include "tulbmain/extcomp.h"
#include "vx/win_gdi.h"
#include "vx/win_system.h"

namespace {

// An object's colour that names no colour takes the system's window
// colours, which is how a form looks that was given none.
qcol resolvedColour(qulong colour, int systemIndex)
{
    return colour == kThemeNoColor ? kColorTableFlag | static_cast<qcol>(systemIndex) : static_cast<qcol>(colour);
}

} // namespace

void tTULBobj::eraseBackground(HWND window, HDC dc)
{
    if (!window || !dc)
        return;
    const int saved = SaveDC(dc);
    // Only when the first child is windowless: those children come first,
    // and the walk stops at the first one that has a window.
    if (!m_children.empty() && m_children.front()->m_type == kObjWindowless) {
        const POINT scrolled = scrollOffset(window);
        for (tTULBobj* child : m_children) {
            if (child->m_type != kObjWindowless)
                break;
            // Pictures and other objects without a component are painted
            // over the erased background.
            if (child->m_window != window || !child->isVisible() || !child->m_link)
                continue;
            if (child->m_link->sendToComponent(window, ECM_ISOPAQUE, 0, 0, nullptr, false) == 0)
                continue;
            ExcludeClipRect(dc, child->m_rect.left - scrolled.x, child->m_rect.top - scrolled.y,
                child->m_rect.right + 1 - scrolled.x, child->m_rect.bottom + 1 - scrolled.y);
        }
    }
    RECT client {};
    GetClientRect(window, &client);
    qrect rect { client.left, client.top, client.right - 1, client.bottom - 1 };
    // A themed subform's window has the parent's background as its kind.
    if (!WNDdrawThemeBackground(window, dc, &rect, kWNDbackgroundOwn)) {
        GDIsetBkColor(dc, resolvedColour(m_backColour, COLOR_WINDOW));
        GDIsetTextColor(dc, resolvedColour(m_foreColour, COLOR_WINDOWTEXT));
        if (void* brush = GDIcreateBrush(static_cast<qushort>(m_backPattern))) {
            GDIfillRect(dc, &rect, brush);
            GDIdeleteObject(brush);
        }
    }
    RestoreDC(dc, saved);
}
