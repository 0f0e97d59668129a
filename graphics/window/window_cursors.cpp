// Cursor ids of the window layer, the cursor of a window, and the state of
// the mouse buttons.

#include "window_record.h"

#include "vx/win_input.h"
#include "vx/win_system.h"

namespace {

// Ids that show a system cursor.
LPCWSTR systemCursor(qulong id)
{
    switch (id) {
    case 2:
        return IDC_IBEAM;
    case 3:
        return IDC_WAIT;
    case 5:
        return IDC_SIZEALL;
    case 6:
        return IDC_SIZENS;
    case 7:
        return IDC_SIZEWE;
    case 8:
        return IDC_SIZENWSE;
    case 9:
        return IDC_SIZENESW;
    case 21:
        return IDC_APPSTARTING;
    case 22:
        return IDC_CROSS;
    default:
        return nullptr;
    }
}

// Ids that show a cursor of the resource module, with the system cursor
// shown when the module does not carry it.
struct ResourceCursor {
    qulong id;
    int resource;
    LPCWSTR fallback;
};

const ResourceCursor kResourceCursors[] = {
    { 4, 3, IDC_ARROW },
    { 10, 4, IDC_ARROW },
    { 11, 9, IDC_ARROW },
    { 12, 10, IDC_ARROW },
    { 13, 11, IDC_ARROW },
    { 14, 11, IDC_ARROW },
    { 15, 12, IDC_SIZENS }, // vertical edge sizing
    { 16, 13, IDC_SIZEWE }, // horizontal edge sizing
    { 17, 8, IDC_ARROW },
    { 19, 14, IDC_ARROW },
    { 20, 15, IDC_ARROW },
    { 23, 24, IDC_ARROW },
    { 24, 25, IDC_ARROW },
    { 25, 26, IDC_ARROW },
    { 27, 27, IDC_ARROW },
};

HCURSOR resourceCursor(int resource, LPCWSTR fallback)
{
    const HINSTANCE module = wnd::module().resourceModule;
    HCURSOR cursor = module ? LoadCursorW(module, MAKEINTRESOURCEW(resource)) : nullptr;
    return cursor ? cursor : LoadCursorW(nullptr, fallback);
}

// An id above the last cursor id is a cursor handle; only a live cursor
// counts (an icon, a pen or a stale id is none).
bool isCursorHandle(qulong id)
{
    ICONINFO info {};
    if (!GetIconInfo(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id)), &info))
        return false;
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return info.fIcon == FALSE;
}

HCURSOR cursorFor(qulong id)
{
    if (id > kWNDcursorLastId)
        return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
    if (id == 18) {
        if (!wnd::legacyMode())
            return LoadCursorW(nullptr, IDC_HELP);
        return resourceCursor(7, IDC_HELP);
    }
    if (LPCWSTR shape = systemCursor(id))
        return LoadCursorW(nullptr, shape);
    for (const ResourceCursor& entry : kResourceCursors) {
        if (entry.id == id)
            return resourceCursor(entry.resource, entry.fallback);
    }
    return LoadCursorW(nullptr, IDC_ARROW);
}

bool buttonDown(bool primary)
{
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    const int key = (primary != swapped) ? VK_LBUTTON : VK_RBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

} // namespace

qulong WNDsetCursor(qulong cursor)
{
    wnd::WindowModule& m = wnd::module();
    const qulong previous = m.cursor;
    // While the user drags an edge only the sizing cursor may be applied
    // again.
    if (m.sizingLoop && cursor != m.cursor)
        return previous;
    if (cursor == kWNDcursorKeep)
        return previous;
    // A number above the ids that is not a live cursor handle is an
    // unknown id: the arrow shows and no handle is kept.
    if (cursor > kWNDcursorLastId && !isCursorHandle(cursor))
        cursor = 0;
    SetCursor(cursorFor(cursor));
    m.cursor = cursor;
    return previous;
}

qulong WNDgetCursor()
{
    return wnd::module().cursor;
}

qulong WNDgetWindowCursor(void* window)
{
    const WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window));
    return record ? record->cursor : 0;
}

void WNDsetWindowCursor(void* window, qulong cursor)
{
    if (WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window)))
        record->cursor = cursor;
}

void WNDcheckCursor(void* windowArgument, qshort hitCode)
{
    const wnd::WindowModule& m = wnd::module();
    if (m.sizingLoop || m.sizingCursorShown)
        return;
    qulong id = 0;
    if (hitCode == HTCLIENT) {
        for (HWND window = wnd::resolveWindow(windowArgument); window && !id; window = wnd::componentParent(window)) {
            if (const WNDrecord* record = wnd::recordOf(window))
                id = record->cursor;
        }
    } else if (hitCode == HTBOTTOMRIGHT) {
        id = kWNDcursorSizeNWSE;
    }
    WNDsetCursor(id);
}

qbool WNDmouseLeftButtonDown()
{
    return buttonDown(true) ? 1 : 0;
}

qbool WNDmouseTrackLeftButton()
{
    return buttonDown(true) ? 1 : 0;
}

qbool WNDmouseRightButtonDown()
{
    return buttonDown(false) ? 1 : 0;
}
