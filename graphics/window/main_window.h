#pragma once

// The main windows that the graphics and window layers were started with.
// Each plug-in instance starts both layers with its own main window and
// stops them when it is deleted, but the stop calls do not say which
// instance stops. So every start adds a use of its window, the main window
// is the latest one that still exists, and a stop gives up a use of a
// window that no longer exists when there is one (the deleted instance's),
// else of the latest. No handle of a deleted instance is ever used again:
// window handles are never reused, so a stale one fails IsWindow.

#include "vx/win_user.h"

#include <vector>

namespace wnd {

class MainWindowList {
public:
    void add(HWND window);
    void remove();
    // The latest window that still exists, or null.
    HWND current() const;
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        HWND window;
        int uses;
    };
    std::vector<Entry> m_entries; // oldest first
};

// The main windows given to GDI_init and to WND_init.
MainWindowList& gdiMainWindows();
MainWindowList& windowMainWindows();

// The main window for the services that use one: the window layer's,
// else the graphics layer's.
HWND mainWindow();

} // namespace wnd
