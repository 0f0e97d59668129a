// The read-only view of the screen surface that live windows of host
// programs copy their pixels from.

#include "vx/screen_view.h"

#include "../gdi/gdi_object.h"
#include "../gdi/surface.h"
#include "painting.h"
#include "vx/win_error.h"

using namespace vx;

BOOL vxScreenView(VxScreenView* view)
{
    if (!view) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto surface = user::screen();
    if (!surface || surface->bitsPerPixel() != 32 || surface->stride() <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        // The view reads the pixels at any time from now on: every fill
        // is written at once.
        gdi::GdiLock lock(gdi::gdiMutex());
        surface->holdFills(false);
    }
    view->pixels = surface->row(0);
    view->width = surface->width();
    view->height = surface->height();
    view->stride = static_cast<int>(surface->stride());
    view->changeCount = surface->generation();
    return TRUE;
}

ULONGLONG vxScreenChangeCount(void)
{
    auto surface = user::screen();
    return surface ? surface->generation() : 0;
}
