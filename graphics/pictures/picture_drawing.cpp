#include "picture_drawing.h"

#include "../drawing/drawing_internal.h"
#include "bitmap_support.h"
#include "metafile_picture.h"
#include "picture_blob.h"
#include "picture_dib.h"
#include "picture_placement.h"
#include "tulbgui/pictures.h"
#include "vx/win_metafile.h"
#include "vx/win_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace pictures;

namespace {

constexpr int64_t kCoordinateLimit = int64_t { 1 } << 30;

struct DrawArea {
    qlong left;
    qlong top;
    qlong width;
    qlong height;
};

qlong scaled(qlong value, qlong numerator, qlong denominator)
{
    if (denominator <= 0)
        return value;
    return static_cast<qlong>(std::clamp<int64_t>(
        static_cast<int64_t>(value) * numerator / denominator, -kCoordinateLimit, kCoordinateLimit));
}

// Copies the shown part of a bitmap picture (types 0 and 2) with a stretch:
// the whole picture into the area, or at natural size scaled from the
// screen's resolution to the device's and placed by the justification.
void drawBitmapPicture(HDC dc, const qbyte* blob, size_t length, qjst jst, const DrawArea& area, bool naturalSize)
{
    OwnedBlock dib(pictureToDib(blob, length));
    BlockLock lock(dib.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return;
    MemoryDc source(sectionFromDib(*layout, lock.data(), false, false), true);
    if (!source)
        return;
    const int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
    const COLORREF previousText = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF previousBack = SetBkColor(dc, RGB(255, 255, 255));
    if (!naturalSize) {
        StretchBlt(dc, area.left, area.top, area.width, area.height, source.dc(), 0, 0, layout->width, layout->height,
            SRCCOPY);
    } else {
        const qlong deviceX = gdi::dpiX(dc);
        const qlong deviceY = gdi::dpiY(dc);
        const qlong screenX = screenDpiX();
        const qlong screenY = screenDpiY();
        const AxisPlacement across = placeOnAxis(area.left, area.width, scaled(layout->width, deviceX, screenX), jst);
        const AxisPlacement down = placeOnAxis(area.top, area.height, scaled(layout->height, deviceY, screenY), jst);
        StretchBlt(dc, across.start, down.start, across.size, down.size, source.dc(),
            scaled(across.sourceOffset, screenX, deviceX), scaled(down.sourceOffset, screenY, deviceY),
            scaled(across.size, screenX, deviceX), scaled(down.size, screenY, deviceY), SRCCOPY);
    }
    SetBkColor(dc, previousBack);
    SetTextColor(dc, previousText);
    SetStretchBltMode(dc, previousMode);
}

// Types 4, 5 and 10 through their DIB, with a transparent background. On a
// display a natural-size picture is placed by the justification when it is
// smaller than the area and starts at the area's edge when it is larger
// (the clip decides what shows); 32-bit pictures blend by their alpha. On
// other devices (printers) the size is converted to the device's units and
// no alpha is used.
void drawDibPicture(HDC dc, const qbyte* blob, size_t length, qjst jst, const DrawArea& area, bool naturalSize)
{
    OwnedBlock dib(pictureToDib(blob, length));
    BlockLock lock(dib.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return;
    const bool display = GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY;
    const bool alpha = display && layout->bitsPerPixel == 32 && hasAlphaSupport();
    MemoryDc source(sectionFromDib(*layout, lock.data(), alpha, alpha), true);
    if (!source)
        return;
    const int previousBackMode = SetBkMode(dc, TRANSPARENT);

    RECT target { area.left, area.top, area.left + area.width, area.top + area.height };
    RECT part { 0, 0, layout->width, layout->height };
    if (naturalSize && display) {
        const qlong x
            = layout->width < area.width ? placeOnAxis(area.left, area.width, layout->width, jst).start : area.left;
        const qlong y
            = layout->height < area.height ? placeOnAxis(area.top, area.height, layout->height, jst).start : area.top;
        target = RECT { x, y, x + layout->width, y + layout->height };
    } else if (naturalSize) {
        // Screen pixels to device units: the window extent per viewport
        // extent in the scaling modes, else the device's pixels per inch.
        qlong unitsX = gdi::dpiX(dc);
        qlong unitsY = gdi::dpiY(dc);
        const int mode = GetMapMode(dc);
        if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
            SIZE window {};
            SIZE viewport {};
            GetWindowExtEx(dc, &window);
            GetViewportExtEx(dc, &viewport);
            unitsX = scaled(unitsX, window.cx, viewport.cx);
            unitsY = scaled(unitsY, window.cy, viewport.cy);
        }
        const qlong screenX = screenDpiX();
        const qlong screenY = screenDpiY();
        const AxisPlacement across = placeOnAxis(area.left, area.width, scaled(layout->width, unitsX, screenX), jst);
        const AxisPlacement down = placeOnAxis(area.top, area.height, scaled(layout->height, unitsY, screenY), jst);
        target = RECT { across.start, down.start, across.start + across.size, down.start + down.size };
        const qlong sourceLeft = scaled(across.sourceOffset, screenX, unitsX);
        const qlong sourceTop = scaled(down.sourceOffset, screenY, unitsY);
        part = RECT { sourceLeft, sourceTop, sourceLeft + scaled(across.size, screenX, unitsX),
            sourceTop + scaled(down.size, screenY, unitsY) };
    }

    bool drawn = false;
    if (alpha) {
        BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
        drawn = gdi::state().alphaBlend(dc, target.left, target.top, target.right - target.left,
                    target.bottom - target.top, source.dc(), part.left, part.top, part.right - part.left,
                    part.bottom - part.top, blend)
            != FALSE;
    }
    if (!drawn)
        StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source.dc(),
            part.left, part.top, part.right - part.left, part.bottom - part.top, SRCCOPY);
    SetBkMode(dc, previousBackMode);
}

// Plays the metafile's records into the context: a Windows metafile with
// the mapping set up for it, an enhanced metafile into the device rectangle
// given. False when the bits are no metafile or a record is malformed.
bool playMetafile(HDC dc, const MetafilePicture& picture, const qbyte* blob, const RECT& deviceRect)
{
    if (picture.bitsSize == 0 || picture.bitsSize > UINT32_MAX)
        return false;
    const qbyte* bits = blob + picture.bitsOffset;
    const UINT size = static_cast<UINT>(picture.bitsSize);
    if (!picture.enhanced) {
        const HMETAFILE metafile = SetMetaFileBitsEx(size, bits);
        if (!metafile)
            return false;
        const bool played = PlayMetaFile(dc, metafile) != FALSE;
        DeleteMetaFile(metafile);
        return played;
    }
    const HENHMETAFILE metafile = SetEnhMetaFileBits(size, bits);
    if (!metafile)
        return false;
    // The rectangle is in device units: the enhanced picture maps its own
    // frame onto it whatever mapping the context has.
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    const bool played = PlayEnhMetaFile(dc, metafile, &deviceRect) != FALSE;
    DeleteEnhMetaFile(metafile);
    return played;
}

// Types 3 and 8: the context is saved, the header's mapping mode set and
// the viewport fitted to the area by the mode and the natural-size flag;
// the metafile plays from the viewport origin and the context is restored.
// False when the picture cannot be played.
bool drawMetafilePicture(HDC dc, const qbyte* blob, size_t length, qjst jst, const DrawArea& area, bool naturalSize)
{
    const auto picture = readMetafilePicture(blob, length);
    if (!picture)
        return false;
    DeviceMeasures device;
    device.horizontalResolution = GetDeviceCaps(dc, HORZRES);
    device.verticalResolution = GetDeviceCaps(dc, VERTRES);
    device.horizontalSize = GetDeviceCaps(dc, HORZSIZE);
    device.verticalSize = GetDeviceCaps(dc, VERTSIZE);
    const auto viewport
        = metafileViewport(*picture, area.left, area.top, area.width, area.height, jst, naturalSize, device);
    if (!viewport)
        return false;
    const int saved = SaveDC(dc);
    if (!saved)
        return false;
    SetMapMode(dc, picture->mapMode);
    if (viewport->useTwipsExtent) {
        SIZE twips {};
        GetViewportExtEx(dc, &twips);
        SetMapMode(dc, viewport->mapMode);
        SetViewportExtEx(dc, twips.cx, -twips.cy, nullptr);
    } else {
        SetMapMode(dc, viewport->mapMode);
        if (viewport->setExtent)
            SetViewportExtEx(dc, viewport->extentX, viewport->extentY, nullptr);
    }
    SetViewportOrgEx(dc, viewport->originX, viewport->originY, nullptr);
    // Where the picture lands in device units: from the viewport origin,
    // as large as the viewport extent when one was set, else the area.
    const qlong width = viewport->setExtent && viewport->extentX ? std::abs(viewport->extentX) : area.width;
    const qlong height = viewport->setExtent && viewport->extentY ? std::abs(viewport->extentY) : area.height;
    const RECT deviceRect { viewport->originX, viewport->originY, viewport->originX + width,
        viewport->originY + height };
    const bool played = playMetafile(dc, *picture, blob, deviceRect);
    RestoreDC(dc, saved);
    return played;
}

void drawPicture(HDC dc, const qbyte* blob, size_t length, qjst jst, const DrawArea& area, bool naturalSize)
{
    const auto type = pictureType(blob, length);
    if (!type)
        return;
    switch (*type) {
    case kPictTypeMonochrome:
    case kPictTypeBitmap:
        drawBitmapPicture(dc, blob, length, jst, area, naturalSize);
        break;
    case kPictTypeMetafile:
    case kPictTypeEnhMetafile:
        drawMetafilePicture(dc, blob, length, jst, area, naturalSize);
        break;
    case kPictTypeDib:
    case kPictTypePixmap:
    case kPictTypePng:
        drawDibPicture(dc, blob, length, jst, area, naturalSize);
        break;
    default:
        break;
    }
}

} // namespace

namespace pictures {

HGLOBAL renderMetafileToDib(const qbyte* blob, size_t length)
{
    const auto picture = readMetafilePicture(blob, length);
    if (!picture)
        return nullptr;
    const PictureSize size = metafileRenderSize(*picture, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // A 32-bit work bitmap keeps every colour the metafile draws.
    DibInfoBuffer info;
    fillDibInfo(info, size.width, size.height, 32, 0);
    void* pixels = nullptr;
    MemoryDc work(CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0), true);
    if (!work || !pixels)
        return nullptr;
    PatBlt(work.dc(), 0, 0, size.width, size.height, WHITENESS);
    // A picture that cannot be played is no picture: the conversion fails
    // rather than keep a blank image.
    if (!drawMetafilePicture(work.dc(), blob, length, 0, DrawArea { 0, 0, size.width, size.height }, false))
        return nullptr;
    GdiFlush();

    // The work bitmap's pixels, read as a DIB, become a 24-bit DIB.
    const size_t stride = dibStride(size.width, 32);
    DibLayout layout;
    layout.width = size.width;
    layout.height = size.height;
    layout.bitsPerPixel = 32;
    layout.stride = stride;
    layout.bitsSize = stride * static_cast<size_t>(size.height);
    // The section's pixels stand in for a DIB whose bits start at offset 0.
    return convertDibToDirect(layout, static_cast<const qbyte*>(pixels), 24);
}

} // namespace pictures

void GDIdrawPicture(void* dc, qbyte* data, qlong length, qjst jst, qrect* rect, qbool naturalSize, qbool)
{
    if (!dc || !data || !rect || length < static_cast<qlong>(kBlobHeadSize))
        return;
    guarded<bool>(false, [&] {
        const int64_t width = static_cast<int64_t>(rect->right) + 1 - rect->left;
        const int64_t height = static_cast<int64_t>(rect->bottom) + 1 - rect->top;
        if (width <= 0 || height <= 0 || width > kCoordinateLimit || height > kCoordinateLimit)
            return false;
        const DrawArea area { rect->left, rect->top, static_cast<qlong>(width), static_cast<qlong>(height) };
        drawPicture(gdi::asDc(dc), data, static_cast<size_t>(length), jst, area, naturalSize != 0);
        return true;
    });
}
