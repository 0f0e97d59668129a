#include "forms/remote_form.h"

#include "tulbgui/backgrounds.h"
#include "tulbmain/extbmpref.h"
#include "vx/win_gdi.h"

void tTULBform::applySkin(qlong number, qbyte mode)
{
    if (!m_window)
        return;
    void* image = number != 0 ? WNDfindSkin(number) : nullptr;
    void* mask = nullptr;
    bool made = false;
    if (number != 0 && !image && m_inst) {
        EXTBMPref icon(number, 0, m_inst->instance());
        if (!!icon) {
            image = icon.copyImage(ePicSizeOwn);
            mask = image ? icon.copyMask(ePicSizeOwn) : nullptr;
            made = image != nullptr;
        }
    }
    // A skin already registered under the number keeps its own bitmaps; new
    // copies belong to the skin list once they are registered.
    if (!WNDsetSkin(m_window, image, mask, image ? number : 0, mode) && made) {
        DeleteObject(static_cast<HGDIOBJ>(image));
        if (mask)
            DeleteObject(static_cast<HGDIOBJ>(mask));
    }
}
