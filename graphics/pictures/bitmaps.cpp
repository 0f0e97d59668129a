/*
 * Creates, masks, selects and deletes bitmaps behind entry points that pass handles as void
 * pointers. The create functions choose between a plain, a compatible and a section bitmap by
 * depth and screen, and the mask functions build 1-bit bitmaps, filled by a blit that compares
 * with a background colour. Rectangles here are inclusive, so a width is right - left + 1. What is
 * created belongs to the caller.
 */
#include "tulbgui/bitmaps.h"

#include "../drawing/drawing_internal.h"
#include "bitmap_support.h"
#include "picture_dib.h"
#include "tulbgui/colors.h"

using namespace pictures;

namespace {

HBITMAP asBitmap(void* bitmap)
{
    return static_cast<HBITMAP>(bitmap);
}

HBITMAP createBitmap(qlong width, qlong height, int bitsPerPixel, void* dc)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (bitsPerPixel == 1)
        return CreateBitmap(width, height, 1, 1, nullptr);
    if (bitsPerPixel == 32) {
        const int screenBits = gdi::state().bitsPerPixel;
        // A plain 32-bit bitmap can only be selected into a context of matching format, so screens
        // of 16 or 24 bits get a section instead.
        if (screenBits == 16 || screenBits == 24) {
            DibInfoBuffer info;
            fillDibInfo(info, width, height, 32, 0);
            void* pixels = nullptr;
            return CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0);
        }
        return CreateBitmap(width, height, 1, 32, nullptr);
    }
    // Depths other than 1 and 32 are not honoured as such: the bitmap takes the format of dc, or
    // of the screen.
    if (dc)
        return CreateCompatibleBitmap(gdi::asDc(dc), width, height);
    const HDC screen = CreateDCW(nullptr, nullptr, nullptr, nullptr);
    if (!screen)
        return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    DeleteDC(screen);
    return bitmap;
}

} // namespace

void* GDIcreateBitmap(qlong width, qlong height, int bitsPerPixel, void* dc)
{
    return createBitmap(width, height, bitsPerPixel, dc);
}

void* GDIcreateBitmapEx(qlong width, qlong height, int bitsPerPixel, void* dc)
{
    return createBitmap(width, height, bitsPerPixel, dc);
}

void GDIdeleteBitmap(void* bitmap)
{
    if (bitmap)
        DeleteObject(bitmap);
}

void GDIdeleteBitmapMask(void* mask)
{
    GDIdeleteBitmap(mask);
}

void* GDIcreateBitmapMask(void* bitmap, void* mask, qrect* rect, qbool)
{
    // A mask passed in is handed back as it is, without a look at its size.
    if (mask)
        return mask;
    qlong width = 0;
    qlong height = 0;
    if (rect) {
        width = rect->right - rect->left + 1;
        height = rect->bottom - rect->top + 1;
    } else {
        qulong bits = 0;
        if (!bitmapSize(bitmap, width, height, bits))
            return nullptr;
    }
    // The mask is one pixel larger each way: a rect from 0 to 9 gives 11. The limit keeps that sum
    // within 0x7FFF.
    if (width <= 0 || height <= 0 || width >= 0x7FFF || height >= 0x7FFF)
        return nullptr;
    return CreateBitmap(width + 1, height + 1, 1, 1, nullptr);
}

void* GDIcreateBitmapChisel(void* bitmap, void* mask, qrect* rect)
{
    return GDIcreateBitmapMask(bitmap, mask, rect, qfalse);
}

void* GDIselectBitmap(void* dc, void* bitmap)
{
    if (!dc || !bitmap)
        return nullptr;
    // Removes any clip region, so drawing reaches the whole bitmap. The result is the previously
    // selected object, which the caller needs to restore the context.
    SelectClipRgn(gdi::asDc(dc), nullptr);
    return SelectObject(gdi::asDc(dc), bitmap);
}

void GDImakeMask(void* sourceDc, qrect* maskRect, void* mask, qrect* sourceRect, qcol color)
{
    if (!sourceDc || !maskRect || !mask || !sourceRect)
        return;
    MemoryDc target(asBitmap(mask));
    if (!target)
        return;
    const HDC source = gdi::asDc(sourceDc);
    // In a blit from colour to 1 bit, pixels equal to the source's background colour become white
    // and the others black. Setting color as background thus selects what the mask marks; the old
    // value is put back afterwards.
    const COLORREF previous = SetBkColor(source, GDIgetRealColor(color) & 0x00FFFFFFu);
    BitBlt(target.dc(), maskRect->left, maskRect->top, maskRect->right - maskRect->left + 1,
        maskRect->bottom - maskRect->top + 1, source, sourceRect->left, sourceRect->top, SRCCOPY);
    SetBkColor(source, previous);
}

void* GDImaskFromBitmap(void* sourceDc, qlong width, qlong height, qcol color)
{
    if (!sourceDc || width <= 0 || height <= 0)
        return nullptr;
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    if (!mask)
        return nullptr;
    qrect area { 0, 0, width - 1, height - 1 };
    qrect source = area;
    GDImakeMask(sourceDc, &area, mask, &source, color);
    return mask;
}
