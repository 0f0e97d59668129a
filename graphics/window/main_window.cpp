/*
 * Keeps use-counted lists of window handles, ordered from oldest to latest use, and picks the main
 * window from them. Adding moves a known window to the back, and current scans from there past
 * handles that no longer exist.
 */
#include "main_window.h"

#include <algorithm>

namespace wnd {

void MainWindowList::add(HWND window)
{
    if (!window)
        return;
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.window == window; });
    if (found != m_entries.end()) {
        // Used again: it becomes the latest.
        Entry entry = *found;
        m_entries.erase(found);
        ++entry.uses;
        m_entries.push_back(entry);
        return;
    }
    m_entries.push_back(Entry { window, 1 });
}

void MainWindowList::remove()
{
    if (m_entries.empty())
        return;
    // Prefers the oldest entry whose window is gone. With live A (1 use) and B (2 uses), B drops
    // to 1 and stays; once A is destroyed, the next call erases A.
    auto gone = std::find_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !IsWindow(e.window); });
    auto it = gone != m_entries.end() ? gone : m_entries.end() - 1;
    if (--it->uses <= 0)
        m_entries.erase(it);
}

HWND MainWindowList::current() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (IsWindow(it->window))
            return it->window;
    }
    return nullptr;
}

MainWindowList& gdiMainWindows()
{
    static MainWindowList list;
    return list;
}

MainWindowList& windowMainWindows()
{
    static MainWindowList list;
    return list;
}

HWND mainWindow()
{
    if (HWND window = windowMainWindows().current())
        return window;
    return gdiMainWindows().current();
}

} // namespace wnd
