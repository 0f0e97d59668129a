/*
 * Draws pixel maps into device contexts and converts between bitmaps and pixel maps. Drawing locks
 * the map, reads its layout and builds a temporary section bitmap, either with the map's own
 * colours or as a black and white copy computed pixel by pixel, and then blits that. The
 * conversions hand a new object to the caller. The work runs inside guarded, so an exception ends
 * as a null result or an unfinished drawing, and the drawing functions report no failure to their
 * callers.
 */
#include "tulbgui/pixmap.h"

#include "../drawing/drawing_internal.h"
#include "bitmap_support.h"
#include "picture_dib.h"
#include "tulbgui/colors.h"

#include <vector>

using namespace pictures;

namespace {

// The comparison is strict: a component of 135 is still dark, 136 is light.
constexpr qbyte kChiselLightLevel = 135;

// Draws a two-colour copy of the map at natural size: white where a pixel
// has the colour (or, for the chisel, is light in all three components),
// black elsewhere.
void drawTwoColorCopy(void* dcv, HPIXMAP map, qrect* destination, qcol color, bool chisel)
{
    if (!dcv || !map || !destination)
        return;
    BlockLock lock(map);
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return;
    const COLORREF key = GDIgetRealColor(color);
    // A COLORREF holds red in its lowest byte while DIB pixels start with blue, so the components
    // are picked out one by one.
    const Bgra keyPixel { GetBValue(key), GetGValue(key), GetRValue(key), 255 };
    DibInfoBuffer info;
    fillDibInfo(info, layout->width, layout->height, 32, 0);
    void* pixels = nullptr;
    MemoryDc copy(CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0), true);
    if (!copy || !pixels)
        return;
    auto* out = static_cast<qbyte*>(pixels);
    // Four bytes per pixel always fill whole 32-bit units, so rows need no padding.
    const size_t stride = static_cast<size_t>(layout->width) * 4;
    const DibRowReader reader(*layout, lock.data());
    // One row of colours, reused for each y, so the extra memory depends on the width alone.
    std::vector<Bgra> colours(static_cast<size_t>(layout->width));
    for (qlong y = 0; y < layout->height; ++y) {
        // Rows are placed from the end of the section backwards. For a map 5 wide and 3 high,
        // stride is 20 and row 0 goes to offset 40.
        qbyte* row = out + static_cast<size_t>(layout->height - 1 - y) * stride;
        reader.colours(y, colours.data());
        for (const Bgra& pixel : colours) {
            const bool light
                = pixel.red > kChiselLightLevel && pixel.green > kChiselLightLevel && pixel.blue > kChiselLightLevel;
            // For the chisel, (200, 200, 130) stays black unless it equals the key colour, because
            // one component is not above the level. The mask ignores lightness altogether.
            const qbyte value = pixel.sameColor(keyPixel) || (chisel && light) ? 0xFF : 0x00;
            row[0] = row[1] = row[2] = value;
            row[3] = 0xFF;
            row += 4;
        }
    }
    // Only the left and top of destination are used; the copy keeps the map's size even if the
    // rectangle is smaller. SRCCOPY writes the black pixels as well as the white ones.
    BitBlt(
        gdi::asDc(dcv), destination->left, destination->top, layout->width, layout->height, copy.dc(), 0, 0, SRCCOPY);
}

} // namespace

void GDIdrawHPIXMAP(void* dcv, HPIXMAP map, qrect* source, qrect* destination, qbool stretch)
{
    if (!dcv || !map || !destination)
        return;
    guarded<bool>(false, [&] {
        BlockLock lock(map);
        const auto layout = readDibLayout(lock.data(), lock.size());
        if (!layout)
            return false;
        MemoryDc image(sectionFromDib(*layout, lock.data(), false, false), true);
        if (!image)
            return false;
        const HDC dc = gdi::asDc(dcv);
        // Without a source rectangle the whole map is drawn.
        const RECT from = source ? gdi::toSystemRect(*source) : RECT { 0, 0, layout->width, layout->height };
        const int fromWidth = from.right - from.left;
        const int fromHeight = from.bottom - from.top;
        // Unstretched drawing takes its size from the source part and ignores the right and bottom
        // of destination.
        if (!stretch)
            return BitBlt(dc, destination->left, destination->top, fromWidth, fromHeight, image.dc(), from.left,
                       from.top, SRCCOPY)
                != FALSE;
        const RECT to = gdi::toSystemRect(*destination);
        // HALFTONE averages source pixels when shrinking, where other modes drop or combine them.
        // The previous mode is put back afterwards because the context belongs to the caller.
        const int previousMode = SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, image.dc(), from.left, from.top,
            fromWidth, fromHeight, SRCCOPY);
        SetStretchBltMode(dc, previousMode);
        return true;
    });
}

void GDIdrawHPIXMAPmask(void* dc, HPIXMAP map, qrect* destination, qcol color)
{
    // The row buffer in drawTwoColorCopy can throw when memory runs out; guarded stops that from
    // reaching the caller.
    guarded<bool>(false, [&] {
        drawTwoColorCopy(dc, map, destination, color, false);
        return true;
    });
}

void GDIdrawHPIXMAPchisel(void* dc, HPIXMAP map, qrect* destination, qcol color)
{
    guarded<bool>(false, [&] {
        drawTwoColorCopy(dc, map, destination, color, true);
        return true;
    });
}

HPIXMAP GDIbitmapToPIXMAP(void* bitmap)
{
    // This and the next two conversions differ only in the depth they ask of bitmapToDib: 24, 32
    // and 1 bits.
    return guarded<HPIXMAP>(nullptr, [&] { return bitmapToDib(bitmap, 24); });
}

HPIXMAP GDIalphaBitmapToPIXMAP(void* bitmap)
{
    return guarded<HPIXMAP>(nullptr, [&] { return bitmapToDib(bitmap, 32); });
}

HPIXMAP GDIbitmapToMonoPIXMAP(void* bitmap)
{
    return guarded<HPIXMAP>(nullptr, [&] { return bitmapToDib(bitmap, 1); });
}

void* GDIalphaPixmapToBitmap(HPIXMAP map)
{
    return guarded<void*>(nullptr, [&]() -> void* {
        BlockLock lock(map);
        const auto layout = readDibLayout(lock.data(), lock.size());
        if (!layout)
            return nullptr;
        // The section is built while the map is still locked, as it is made from the locked bytes.
        // No MemoryDc takes the bitmap here, so it passes to the caller, who has to delete it.
        return sectionFromDib(*layout, lock.data(), true, false);
    });
}
