/*
 * Turns window handles into records and records into calls on their procedure objects. A caller
 * resolves a handle, reads the record from the window's extra bytes and passes both on; a null
 * record marks a window the layer does not manage. The shared module state is handed out here too.
 */
#include "window_record.h"

#include "../drawing/gdi_state.h"
#include "main_window.h"

WNDprocClass::~WNDprocClass() = default;

namespace wnd {

WindowModule& module()
{
    static WindowModule m;
    return m;
}

WNDrecord* recordOf(HWND window)
{
    if (!window)
        return nullptr;
    // Only windows of our class carry a record; the class procedure tells
    // them apart without a table of windows.
    if (GetClassLongPtrW(window, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&WNDmainWindowProc))
        return nullptr;
    // The bytes are zero until route binds a record, so a window of the class can still give null
    // here.
    return reinterpret_cast<WNDrecord*>(GetWindowLongPtrW(window, 0));
}

HWND resolveWindow(void* window)
{
    if (reinterpret_cast<uintptr_t>(window) == 1)
        return mainWindow();
    return static_cast<HWND>(window);
}

bool legacyMode()
{
    return !gdi::systemNewLook();
}

bool version6()
{
    return gdi::systemVersion6();
}

HWND componentParent(HWND window)
{
    const HWND parent = window ? GetParent(window) : nullptr;
    return recordOf(parent) ? parent : nullptr;
}

HWND findComponent(HWND parent, qulong type)
{
    if (!parent)
        return nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const WNDrecord* record = recordOf(child);
        if (record && record->componentType == type)
            return child;
    }
    return nullptr;
}

qlong toObject(const WNDrecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!record || !record->proc)
        return 0;
    return record->proc->proc(window, message, wParam, lParam, nullptr);
}

} // namespace wnd
