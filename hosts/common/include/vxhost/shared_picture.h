#pragma once

// Pictures the host programs draw themselves (icon pages, the demo's
// pictures) in the shared colour format that picture fields and icon pages
// take. Header-only: each host keeps its own copy, and a host that includes
// it already links the runtime (tulbmain), its drawing library (tulbgui)
// and the platform.

#include <cstdint>
#include <vector>

#include "handles/handle.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"

namespace vxhost {

inline void fillRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect { left, top, right, bottom };
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Draws with `paint` (called with a memory DC) on a 32-bit bitmap of the
// size given and returns its bytes in the shared colour format; empty when
// the conversion fails.
template <typename Paint> std::vector<uint8_t> sharedPicture(int width, int height, Paint paint)
{
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(width, height, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    paint(dc);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    std::vector<uint8_t> bytes;
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

} // namespace vxhost
