#include "forms/remote_form.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "vx/win_user.h"

void tTULBform::enableWindows(bool enable)
{
    if (!m_window)
        return;
    // The live objects of this form and of the forms in its subforms.
    std::vector<tTULBobj*> live;
    std::vector<tTULBobj*> fields;
    std::function<void(tTULBobj*)> walk = [&](tTULBobj* object) {
        for (tTULBobj* child : object->children()) {
            if (child->objectType() == kObjComponentField)
                fields.push_back(child);
            if (child->objectType() == kObjSubformForm) {
                auto* inner = static_cast<tTULBform*>(child);
                if (tTULBobj* named = inner->namedObject(inner->m_liveName))
                    live.push_back(named);
            }
            walk(child);
        }
    };
    if (tTULBobj* named = namedObject(m_liveName))
        live.push_back(named);
    walk(this);
    if (live.empty()) {
        if (enable) {
            if (m_debugDisabledForm) {
                EnableWindow(m_window, TRUE);
                // Disabling the form took the keyboard focus from the field
                // that had it (the window system drops the focus of a
                // window it disables): the field gets it back, unless
                // something else took it meanwhile, so that keys reach it
                // again and its focus mark means what it shows.
                const HWND focus = m_focusBeforeDisable;
                if (focus && !GetFocus() && IsWindow(focus) && IsChild(m_window, focus) && IsWindowVisible(focus)
                    && IsWindowEnabled(focus))
                    SetFocus(focus);
            }
            m_focusBeforeDisable = nullptr;
            m_debugDisabledForm = false;
        } else if (IsWindowEnabled(m_window)) {
            const HWND focus = GetFocus();
            m_focusBeforeDisable = focus && IsChild(m_window, focus) ? focus : nullptr;
            EnableWindow(m_window, FALSE);
            m_debugDisabledForm = true;
        }
        return;
    }
    if (enable) {
        for (HWND window : m_debugDisabled) {
            if (IsWindow(window))
                SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~WS_DISABLED);
        }
        m_debugDisabled.clear();
        return;
    }
    if (!m_debugDisabled.empty())
        return; // collected once until enabled again
    for (tTULBobj* field : fields) {
        HWND window = field->window();
        if (!window || std::find(live.begin(), live.end(), field) != live.end())
            continue;
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        if (style & WS_DISABLED)
            continue;
        SetWindowLongW(window, GWL_STYLE, style | WS_DISABLED);
        m_debugDisabled.push_back(window);
    }
}
