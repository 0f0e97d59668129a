// Reading and changing the border of a component window. A change asks the
// window's object first, then recalculates the frame, either repainting at
// once or keeping what was waiting to be painted without a flash.

#include "tulbgui/borders.h"

#include "frames_internal.h"

#include <cstring>

namespace {

constexpr UINT kFrameChanged = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

} // namespace

void WNDgetBorderSpec(void* window, WNDborderStruct* border)
{
    if (!border)
        return;
    const WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window));
    if (record)
        std::memcpy(border, &record->border, sizeof(WNDborderStruct));
    else
        std::memset(border, 0, sizeof(WNDborderStruct));
}

void WNDsetBorderSpec(void* window, WNDborderStruct* border, qbool redraw)
{
    if (!border)
        return;
    try {
        const HWND target = wnd::resolveWindow(window);
        WNDrecord* record = wnd::recordOf(target);
        if (!record)
            return;
        WNDborderStruct changed {};
        std::memcpy(&changed, border, sizeof changed);
        if (wnd::toObject(record, target, WNDM_BORDERCHANGING, redraw, reinterpret_cast<LPARAM>(&changed)) != 1)
            return;
        if (!(record = wnd::recordOf(target)))
            return;
        std::memcpy(&record->border, &changed, sizeof changed);
        if (record->flags & kWNDcomponentMask) {
            // The components move with the client area: relay them out when
            // the frame change completes.
            record->pending |= kWNDpendingRelayout;
            record->relayoutTarget = target;
        }
        if (redraw) {
            SetWindowPos(target, nullptr, 0, 0, 0, 0, kFrameChanged);
            RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE);
        } else if (record->state & kWNDstateRedrawOff) {
            SetWindowPos(target, nullptr, 0, 0, 0, 0, kFrameChanged);
        } else {
            // Recalculate quietly, then ask again only for what was already
            // waiting to be painted.
            const HRGN waiting = CreateRectRgn(0, 0, 0, 0);
            const int kind = waiting ? GetUpdateRgn(target, waiting, FALSE) : NULLREGION;
            SendMessageW(target, WM_SETREDRAW, FALSE, 0);
            if ((record = wnd::recordOf(target)))
                record->state |= kWNDstateNoNcPaint;
            SetWindowPos(target, nullptr, 0, 0, 0, 0, kFrameChanged);
            if ((record = wnd::recordOf(target)))
                record->state &= ~kWNDstateNoNcPaint;
            SendMessageW(target, WM_SETREDRAW, TRUE, 0);
            if (kind != NULLREGION && kind != ERROR)
                RedrawWindow(target, nullptr, waiting, RDW_INVALIDATE | RDW_ALLCHILDREN);
            if (waiting)
                DeleteObject(waiting);
        }
        if ((record = wnd::recordOf(target)))
            wnd::toObject(record, target, WNDM_BORDERCHANGED, redraw, reinterpret_cast<LPARAM>(&changed));
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the border as it was, or partly changed and
        // unannounced.
    }
}
