/*
 * Draws bitmaps into device contexts: plain, through a mask, with alpha, as an engraved shape or
 * as a coloured pattern, and copies between two contexts. Most drawing calls first turn the
 * caller's inclusive rectangles into exclusive system ones with blitAreas, then select the bitmap
 * into a MemoryDc and transfer it with blit. The raster operations treat black and white as
 * all-zero and all-one bits, so the text and background colours of the target are set for the
 * transfer and put back afterwards. Without stretch, several calls also write the area used back
 * into the caller's destination.
 */
#include "tulbgui/bitmaps.h"

#include "../drawing/drawing_internal.h"
#include "bitmap_support.h"
#include "picture_blob.h"
#include "picture_dib.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/pictures.h"

using namespace pictures;

namespace {

// The brush where the source is black, the destination where it is white.
constexpr DWORD kRopBrushWhereBlack = 0x00B8074Au;
// not (pattern and destination)
constexpr DWORD kRopNotPatternAndDest = 0x005F00E9u;
constexpr int kCheckerboardPattern = 11;
constexpr qcol kButtonShadow = kColor3dShadow;
constexpr qcol kButtonHighlight = kColor3dHighlight;

HBITMAP asBitmap(void* bitmap)
{
    return static_cast<HBITMAP>(bitmap);
}

// The top byte is cleared because the system reads it in a COLORREF as a kind marker (palette
// index or palette-relative colour), not as part of the colour.
COLORREF realColor(qcol color)
{
    return GDIgetRealColor(color) & 0x00FFFFFFu;
}

// The source part of a bitmap (exclusive) and the destination (exclusive);
// without stretch the destination is the source's size at the destination's
// top-left and the caller's rect becomes that area, inclusive.
struct BlitAreas {
    RECT source;
    RECT target;
};

// A null source means the whole bitmap. Without stretch only the destination's left and top are
// read: a 16 x 16 source at (10, 20) gives the target 10, 20, 26, 36 and writes back 10, 20, 25,
// 35. An empty source returns false before the destination is changed.
bool blitAreas(HBITMAP bitmap, const qrect* source, qrect* destination, bool stretch, BlitAreas& areas)
{
    qlong width = 0;
    qlong height = 0;
    qulong bits = 0;
    if (!destination || !bitmapSize(bitmap, width, height, bits))
        return false;
    areas.source = source ? gdi::toSystemRect(*source) : RECT { 0, 0, width, height };
    const qlong sourceWidth = areas.source.right - areas.source.left;
    const qlong sourceHeight = areas.source.bottom - areas.source.top;
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    if (stretch) {
        areas.target = gdi::toSystemRect(*destination);
    } else {
        areas.target = RECT { destination->left, destination->top, destination->left + sourceWidth,
            destination->top + sourceHeight };
        *destination = gdi::fromSystemRect(areas.target);
    }
    // Can fail only with stretch, since otherwise the target has the source's size, already known
    // to be positive.
    return areas.target.right > areas.target.left && areas.target.bottom > areas.target.top;
}

// Both rectangles are exclusive, so the differences are the pixel sizes. Equal sizes take the
// plain copy; otherwise the scaling follows the stretch mode set in the target context.
bool blit(HDC target, const RECT& to, HDC source, const RECT& from, DWORD rop)
{
    const int toWidth = to.right - to.left;
    const int toHeight = to.bottom - to.top;
    const int fromWidth = from.right - from.left;
    const int fromHeight = from.bottom - from.top;
    if (toWidth == fromWidth && toHeight == fromHeight)
        return BitBlt(target, to.left, to.top, toWidth, toHeight, source, from.left, from.top, rop) != FALSE;
    return StretchBlt(
               target, to.left, to.top, toWidth, toHeight, source, from.left, from.top, fromWidth, fromHeight, rop)
        != FALSE;
}

// On a device that is not a display (a printer) the bitmap's part becomes
// a PNG picture, drawn at natural size; 32-bit bitmaps keep their alpha.
void drawBitmapAsPicture(HDC dc, HBITMAP bitmap, const BlitAreas& areas)
{
    qlong width = 0;
    qlong height = 0;
    qulong bits = 0;
    if (!bitmapSize(bitmap, width, height, bits))
        return;
    const qulong depth = bits == 32 ? 32 : 24;
    const qlong partWidth = areas.source.right - areas.source.left;
    const qlong partHeight = areas.source.bottom - areas.source.top;
    DibInfoBuffer info;
    fillDibInfo(info, partWidth, partHeight, depth, 0);
    void* pixels = nullptr;
    MemoryDc part(CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0), true);
    MemoryDc source(bitmap);
    if (!part || !source)
        return;
    // The part moves to the origin of its own section, so the picture made from it holds just the
    // source area and not the whole bitmap.
    BitBlt(part.dc(), 0, 0, partWidth, partHeight, source.dc(), areas.source.left, areas.source.top, SRCCOPY);
    OwnedBlock dib(bitmapToDib(part.bitmap(), depth));
    BlockLock lock(dib.get());
    ScopedHandle picture;
    if (!lock.data() || !dibToPngPicture(lock.data(), lock.size(), picture.get()))
        return;
    qrect target = gdi::fromSystemRect(areas.target);
    GDIdrawPicture(dc, picture->data(), picture->len(), 0, &target, qtrue, qfalse);
}

} // namespace

void GDIdrawBitmap(void* dcv, void* bitmapv, void* maskv, qrect* source, qrect* destination, qbool stretch)
{
    // These checks come before blitAreas, so a call refused here leaves the caller's destination
    // as it was.
    if (!dcv || !bitmapv || gdi::optionClickOn())
        return;
    guarded<bool>(false, [&] {
        const HDC dc = gdi::asDc(dcv);
        BlitAreas areas {};
        if (!blitAreas(asBitmap(bitmapv), source, destination, stretch != 0, areas))
            return false;
        // Tested after blitAreas, so the destination is updated for printers too. The mask plays
        // no part on this path.
        if (GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY) {
            drawBitmapAsPicture(dc, asBitmap(bitmapv), areas);
            return true;
        }
        MemoryDc image(asBitmap(bitmapv), false, dc);
        if (!image)
            return false;
        if (!maskv)
            return blit(dc, areas.target, image.dc(), areas.source, SRCCOPY);
        MemoryDc mask(asBitmap(maskv), false, dc);
        if (!mask)
            return false;
        // dest ^ image, & mask, ^ image: the destination stays where the
        // mask is white and shows the image where it is black.
        const COLORREF previousBack = SetBkColor(dc, RGB(255, 255, 255));
        // In a transfer from a monochrome bitmap to a colour context, 0 bits take the text colour
        // and 1 bits the background colour. Black and white therefore turn a monochrome mask into
        // all zeros and all ones, as the AND step below needs.
        const COLORREF previousText = SetTextColor(dc, RGB(0, 0, 0));
        // With destination 0x0F and image 0x33 the first step gives 0x3C. A white mask keeps 0x3C
        // and the last step returns 0x0F; a black mask gives 0 and the last step leaves 0x33. All
        // three steps must use the same areas, or the first inversion is not undone.
        blit(dc, areas.target, image.dc(), areas.source, SRCINVERT);
        blit(dc, areas.target, mask.dc(), areas.source, SRCAND);
        blit(dc, areas.target, image.dc(), areas.source, SRCINVERT);
        SetTextColor(dc, previousText);
        SetBkColor(dc, previousBack);
        return true;
    });
}

qbool GDIdrawAlphaBitmap(void* dcv, void* bitmapv, qrect* source, qrect* destination, qbool stretch)
{
    // Without alpha support the result is qfalse and the destination rectangle is untouched, so a
    // caller can pass the same rectangle to another drawing call.
    if (!dcv || !bitmapv || gdi::optionClickOn() || !hasAlphaSupport())
        return qfalse;
    return guarded<qbool>(qfalse, [&]() -> qbool {
        BlitAreas areas {};
        if (!blitAreas(asBitmap(bitmapv), source, destination, stretch != 0, areas))
            return qfalse;
        return alphaBlendBitmap(gdi::asDc(dcv), asBitmap(bitmapv), areas.source, areas.target) ? qtrue : qfalse;
    });
}

// Gives the same answer that GDIdrawAlphaBitmap checks before it draws.
qbool GDIhasAlphaSupport()
{
    return hasAlphaSupport() ? qtrue : qfalse;
}

void GDIcopyBits(void* sourceDc, void* destinationDc, qrect* source, qrect* destination, qbool stretch)
{
    if (!sourceDc || !destinationDc || !source || !destination || gdi::optionClickOn())
        return;
    const HDC target = gdi::asDc(destinationDc);
    const RECT from = gdi::toSystemRect(*source);
    RECT to = gdi::toSystemRect(*destination);
    // There is no bitmap to measure here, so both rectangles are required and the size comes from
    // the source rectangle alone.
    if (!stretch) {
        to.right = to.left + (from.right - from.left);
        to.bottom = to.top + (from.bottom - from.top);
        *destination = gdi::fromSystemRect(to);
    }
    // These colours matter when the source context holds a monochrome bitmap: its 0 bits arrive
    // black and its 1 bits white, whatever colours the target had.
    const COLORREF previousBack = SetBkColor(target, RGB(255, 255, 255));
    const COLORREF previousText = SetTextColor(target, RGB(0, 0, 0));
    blit(target, to, gdi::asDc(sourceDc), from, SRCCOPY);
    SetTextColor(target, previousText);
    SetBkColor(target, previousBack);
}

// Only the bitmap's black pixels leave a mark: once in the highlight colour, one pixel right and
// down, then in the shadow colour at the real place. White pixels keep the destination.
void GDIdrawBitmapChisel(void* dcv, void* bitmapv, qrect* source, qrect* destination, qbool stretch)
{
    if (!dcv || !bitmapv || gdi::optionClickOn())
        return;
    guarded<bool>(false, [&] {
        const HDC dc = gdi::asDc(dcv);
        BlitAreas areas {};
        if (!blitAreas(asBitmap(bitmapv), source, destination, stretch != 0, areas))
            return false;
        // A 16 x 16 bitmap at (10, 20) thus reports 10, 20, 26, 36 inclusive, 17 pixels each way.
        if (!stretch) {
            // The area drawn reaches one pixel beyond, for the offset copy.
            destination->right += 1;
            destination->bottom += 1;
        }
        MemoryDc image(asBitmap(bitmapv), false, dc);
        HBRUSH highlight = CreateSolidBrush(realColor(kButtonHighlight));
        HBRUSH shadow = CreateSolidBrush(realColor(kButtonShadow));
        if (image && highlight && shadow) {
            const COLORREF previousBack = SetBkColor(dc, RGB(255, 255, 255));
            const COLORREF previousText = SetTextColor(dc, RGB(0, 0, 0));
            HGDIOBJ previousBrush = SelectObject(dc, highlight);
            RECT shifted = areas.target;
            OffsetRect(&shifted, 1, 1);
            // The highlight goes first so that the shadow covers it where the two copies overlap;
            // only the offset edge stays light.
            blit(dc, shifted, image.dc(), areas.source, kRopBrushWhereBlack);
            SelectObject(dc, shadow);
            blit(dc, areas.target, image.dc(), areas.source, kRopBrushWhereBlack);
            // The shadow brush must leave the context before it is deleted below, as the system
            // does not delete a selected brush.
            SelectObject(dc, previousBrush);
            SetTextColor(dc, previousText);
            SetBkColor(dc, previousBack);
        }
        // Either brush may exist without the other when a creation failed, so each is freed on its
        // own.
        if (highlight)
            DeleteObject(highlight);
        if (shadow)
            DeleteObject(shadow);
        return true;
    });
}

// Paints the colour through a pattern, on the bitmap's black pixels or, with a null bitmap, over
// the whole area. Unlike the other calls it works on a local copy of the destination, so the
// caller's rectangle is not changed.
void GDIhiliteBitmap(void* dcv, void* bitmapv, qrect* source, qrect* destination, qcol color, qbool stretch)
{
    if (!dcv || !source || !destination || gdi::optionClickOn())
        return;
    guarded<bool>(false, [&] {
        const HDC dc = gdi::asDc(dcv);
        const RECT from = gdi::toSystemRect(*source);
        RECT to = gdi::toSystemRect(*destination);
        const qlong sourceWidth = from.right - from.left;
        const qlong sourceHeight = from.bottom - from.top;
        if (!stretch) {
            to.right = to.left + sourceWidth;
            to.bottom = to.top + sourceHeight;
        }
        // The work bitmap has the target's size, so any stretching happens when the image is
        // copied into it and the final transfer is one to one.
        const qlong workWidth = to.right - to.left;
        const qlong workHeight = to.bottom - to.top;
        if (sourceWidth <= 0 || sourceHeight <= 0 || workWidth <= 0 || workHeight <= 0)
            return false;
        // The work bitmap: black where the colour goes, white elsewhere.
        const bool legacy = (GetVersion() & 0xFF) < 5;
        // The low byte of GetVersion is the major system version; below 5 the work bitmap is
        // monochrome, otherwise it matches the target context.
        HBITMAP workBitmap = legacy ? CreateBitmap(workWidth, workHeight, 1, 1, nullptr)
                                    : CreateCompatibleBitmap(dc, workWidth, workHeight);
        MemoryDc work(workBitmap, true, dc);
        void* pattern = GDIcreateBrush(kCheckerboardPattern);
        if (!work || !pattern) {
            GDIdeleteObject(pattern);
            return false;
        }
        SetTextColor(work.dc(), legacy ? RGB(255, 255, 255) : RGB(0, 0, 0));
        SetBkColor(work.dc(), legacy ? RGB(0, 0, 0) : RGB(255, 255, 255));
        HGDIOBJ previousPattern = SelectObject(work.dc(), pattern);
        const RECT workArea { 0, 0, workWidth, workHeight };
        if (!bitmapv) {
            PatBlt(work.dc(), 0, 0, workWidth, workHeight, PATCOPY);
        } else {
            MemoryDc image(asBitmap(bitmapv), false, dc);
            if (image)
                blit(work.dc(), workArea, image.dc(), from, SRCCOPY);
            PatBlt(work.dc(), 0, 0, workWidth, workHeight, DSTINVERT);
            // A black image pixel is white after the inversion: a white pattern pixel then gives
            // black (painted) and a black one gives white (kept). A white image pixel is black by
            // now and gives white under either, so it is never painted.
            PatBlt(work.dc(), 0, 0, workWidth, workHeight, kRopNotPatternAndDest);
        }
        // The pattern has to be deselected before it can be deleted, and the work bitmap no longer
        // needs it.
        SelectObject(work.dc(), previousPattern);
        GDIdeleteObject(pattern);

        HBRUSH brush = CreateSolidBrush(realColor(color));
        if (!brush)
            return false;
        const COLORREF previousBack = SetBkColor(dc, RGB(255, 255, 255));
        const COLORREF previousText = SetTextColor(dc, RGB(0, 0, 0));
        HGDIOBJ previousBrush = SelectObject(dc, brush);
        // The brush colour lands where the work bitmap is black; elsewhere the destination shows
        // through.
        BitBlt(dc, to.left, to.top, workWidth, workHeight, work.dc(), 0, 0, kRopBrushWhereBlack);
        SelectObject(dc, previousBrush);
        SetTextColor(dc, previousText);
        SetBkColor(dc, previousBack);
        DeleteObject(brush);
        return true;
    });
}

qbool GDIdrawIcon(void*, qlong, qrect*, qbyte, qbool)
{
    // The library carries no icon resources, so there is nothing to draw.
    return qtrue;
}

// Nothing is allocated: the result is the caller's own pointer, and the second argument is
// ignored.
GDIbmpCallbackProc GDImakeBmpCallback(GDIbmpCallbackProc proc, void*)
{
    return proc;
}
