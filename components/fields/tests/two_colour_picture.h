#pragma once

// Test support of the field tests: a shared colour picture (the bytes a
// picture variable holds) painted in two halves, the first half in one
// colour and the second in the other. Header only.

#include <utility>
#include <vector>

#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"

namespace fieldtest {

enum class Halves { LeftRight, TopBottom };

inline std::vector<qbyte> twoColourPicture(int width, int height, Halves halves, COLORREF first, COLORREF second)
{
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(width, height, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    const bool sideBySide = halves == Halves::LeftRight;
    const RECT firstHalf { 0, 0, sideBySide ? width / 2 : width, sideBySide ? height : height / 2 };
    const RECT secondHalf { sideBySide ? width / 2 : 0, sideBySide ? 0 : height / 2,
        sideBySide ? width / 2 + width / 2 : width, sideBySide ? height : height / 2 + height / 2 };
    for (const auto& [rect, colour] : { std::pair { firstHalf, first }, std::pair { secondHalf, second } }) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    std::vector<qbyte> bytes;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

} // namespace fieldtest
