/*
 * Creates the brush objects behind the GDI brush calls and turns a brush into a Paint for one
 * device context. The creation calls build a Brush, copy pattern pixels into a surface the brush
 * owns, and insert it into the object table under the GDI lock in exchange for a handle. Nothing
 * about the target is settled at that point: realizeBrush works out pixel values, hatch cells and
 * origin from the context's current state at each use. Exceptions in the creation calls become a
 * null handle with ERROR_NOT_ENOUGH_MEMORY.
 */
#include "brush.h"
#include "common/guarded.h"

#include "bitmap.h"
#include "dib.h"
#include "stock_objects.h"

#include "vx/win_error.h"
#include "vx/win_memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vx::gdi {

std::shared_ptr<Brush> findBrush(HBRUSH handle)
{
    return findObjectAs<Brush>(handle, KindBrush);
}

// The scan stops at the first pixel that differs from pixel (0, 0), so only a uniform pattern is
// sure to be read in full. A null or empty pattern leaves uniformPattern false, which keeps
// realizeBrush off its single-value path.
void setPattern(Brush& brush, std::shared_ptr<Surface> pattern)
{
    brush.uniformPattern = false;
    brush.uniformPixel = 0;
    if (pattern && pattern->width() > 0 && pattern->height() > 0) {
        const uint32_t first = pattern->pixel(0, 0);
        bool uniform = true;
        for (int y = 0; y < pattern->height() && uniform; ++y)
            for (int x = 0; x < pattern->width() && uniform; ++x)
                uniform = pattern->pixel(x, y) == first;
        brush.uniformPattern = uniform;
        brush.uniformPixel = first;
    }
    // Moved last, because the scan above still reads through the pointer.
    brush.pattern = std::move(pattern);
}

std::shared_ptr<Brush> makeSolidBrush(COLORREF colour)
{
    auto brush = std::make_shared<Brush>();
    brush->style = BS_SOLID;
    brush->colour = colour;
    return brush;
}

const uint8_t* hatchRows(int hatch)
{
    static const uint8_t rows[6][8] = {
        { 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, // HS_HORIZONTAL
        { 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08 }, // HS_VERTICAL
        { 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01 }, // HS_FDIAGONAL
        { 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80 }, // HS_BDIAGONAL
        { 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08 }, // HS_CROSS
        { 0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81 }, // HS_DIAGCROSS
    };
    // An index outside 0 to 5 falls back to the first hatch, so the lookup stays inside the table.
    // The pointer refers to static storage and needs no release.
    return rows[hatch >= 0 && hatch < 6 ? hatch : 0];
}

// The result takes one of three forms: a default Paint when there is nothing to draw, a solid
// paint when one value covers everything, or a tile of destination pixel values stored row by row.
Paint realizeBrush(Dc& dc, const Brush* brush)
{
    Paint paint;
    if (!brush || brush->style == BS_NULL)
        return paint;
    const DcState& st = dc.state();
    // The DC_BRUSH colour is read from the context here, so a change of that colour applies to the
    // next use without touching the shared brush object.
    if (brush->style == BS_SOLID)
        return solidPaint(dc, brush->dcBrush ? st.dcBrushColour : brush->colour);
    Surface& dest = *dc.surface();
    POINT o = dc.origin();
    paint.none = false;
    paint.solid = false;
    // The brush origin is in device units, and adding the context's origin turns it into a surface
    // position. Brush origin (3, 0) in a context at (10, 20) starts the tile at surface pixel (13,
    // 20).
    paint.originX = st.brushOrigin.x + o.x;
    paint.originY = st.brushOrigin.y + o.y;
    if (brush->style == BS_HATCHED) {
        paint.width = 8;
        paint.height = 8;
        paint.values.resize(64);
        uint32_t fore = pixelValue(dc, brush->colour);
        uint32_t back = pixelValue(dc, st.backgroundColour);
        // In transparent mode the gaps between hatch lines must leave the destination alone, so
        // they are marked in skip. In opaque mode skip stays empty and the gaps carry the
        // background colour.
        bool transparent = st.backgroundMode == TRANSPARENT;
        if (transparent)
            paint.skip.resize(64);
        const uint8_t* rows = hatchRows(brush->hatch);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 7 is the leftmost pixel: a row of 0x80 is on at x = 0 (shift by 7), and a
                // row of 0x01 at x = 7 (shift by 0).
                bool on = (rows[y] >> (7 - x)) & 1;
                paint.values[y * 8 + x] = on ? fore : back;
                if (transparent)
                    paint.skip[y * 8 + x] = on ? 0 : 1;
            }
        return paint;
    }
    const Surface* pattern = brush->pattern.get();
    if (!pattern)
        return Paint {};
    SourceReader reader(
        *pattern, dest, resolveColour(dc, st.textColour), resolveColour(dc, st.backgroundColour), RGB(255, 255, 255));
    // A colour pattern on a 1-bit destination is converted pixel by pixel through its actual
    // colour; other pairings go through the reader.
    bool toMono = dest.bitsPerPixel() == 1 && pattern->bitsPerPixel() != 1;
    // On 32-bit surfaces the top byte is cleared, so pixels that differ only there count as one
    // colour in the comparison below: 0xFF102030 and 0x00102030 both become 0x00102030.
    const uint32_t mask = dest.bitsPerPixel() == 32 ? 0x00FFFFFFu : ~0u;
    // A pattern of one value throughout (a fill pattern of all 0 or all 1
    // bits) draws as that colour: filled as a solid run, not walked pixel
    // by pixel through the pattern.
    if (brush->uniformPattern) {
        // With one value throughout, a single pixel stands for the whole pattern. The same
        // conversion and mask as in the loop below apply, so both routes give the same colour.
        const uint32_t v = toMono ? dest.pixelOf(pattern->colourOf(brush->uniformPixel)) : reader.value(0, 0);
        return Paint::solidValue(v & mask);
    }
    paint.width = pattern->width();
    paint.height = pattern->height();
    paint.values.resize(static_cast<size_t>(paint.width) * paint.height);
    for (int y = 0; y < paint.height; ++y)
        for (int x = 0; x < paint.width; ++x) {
            uint32_t v = toMono ? dest.pixelOf(pattern->colourOf(pattern->pixel(x, y))) : reader.value(x, y);
            paint.values[static_cast<size_t>(y) * paint.width + x] = v & mask;
        }
    // Two values that come out as one colour (a pattern drawn in the same
    // text and background colour) draw as that colour too.
    if (!paint.values.empty()
        && std::all_of(paint.values.begin(), paint.values.end(), [&](uint32_t v) { return v == paint.values[0]; }))
        return Paint::solidValue(paint.values[0]);
    return paint;
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

// CreatePatternBrush calls this while it already holds the lock, so the mutex has to let the same
// thread lock it again.
HBRUSH insertBrush(std::shared_ptr<Brush> brush)
{
    return vxguard::guarded<HBRUSH>(
        nullptr,
        [&]() -> HBRUSH {
            GdiLock lock(gdiMutex());
            return static_cast<HBRUSH>(insertObject(std::move(brush)));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

// Carries over the colour table and the monochrome-device flag as well as the pixels, since the
// pixel values mean nothing without them. Returns null when the new surface cannot be created.
std::shared_ptr<Surface> copySurface(const Surface& s)
{
    auto copy = Surface::create(s.width(), s.height(), s.bitsPerPixel());
    if (!copy)
        return nullptr;
    copy->colours() = s.colours();
    copy->setDeviceDependent(s.isMonochromeDevice());
    // The two surfaces may pad their rows differently, so rows are copied one at a time and only
    // up to the shorter length.
    for (int y = 0; y < s.height(); ++y)
        std::memcpy(copy->row(y), s.row(y), std::min(copy->rowBytes(), s.rowBytes()));
    return copy;
}

// CreateBrushIndirect unlocks its memory block as soon as this returns, so the brush has to hold a
// copy and not the wrapped pixels.
HBRUSH patternBrushFromDib(const void* packed, UINT usage, ULONG_PTR hatchField)
{
    const auto* info = static_cast<const BITMAPINFO*>(packed);
    // Any usage other than DIB_PAL_COLORS is read as DIB_RGB_COLORS and not refused.
    auto layout = parseDib(info, usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS, nullptr);
    if (!layout) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // In a packed DIB the bits follow the header data directly, so headerBytes is their offset
    // from the start.
    auto wrapped = wrapDib(*layout, static_cast<const uint8_t*>(packed) + layout->headerBytes);
    auto copy = wrapped ? copySurface(*wrapped) : nullptr;
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto brush = std::make_shared<Brush>();
    brush->style = BS_DIBPATTERN;
    setPattern(*brush, std::move(copy));
    brush->hatchField = hatchField;
    return insertBrush(std::move(brush));
}

} // namespace

HBRUSH CreateSolidBrush(COLORREF colour)
{
    // The outer guard is needed because makeSolidBrush allocates before insertBrush's own guard is
    // entered.
    return vxguard::guarded<HBRUSH>(
        nullptr, [&]() -> HBRUSH { return insertBrush(makeSolidBrush(colour)); },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto brush = std::make_shared<Brush>();
        brush->style = BS_HATCHED;
        brush->colour = colour;
        brush->hatch = hatch;
        brush->hatchField = static_cast<ULONG_PTR>(hatch);
        return insertBrush(std::move(brush));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    return vxguard::guarded<HBRUSH>(
        nullptr,
        [&]() -> HBRUSH {
            // Held from the lookup until the pixels are copied, so that no other thread working
            // under this lock can change or delete the bitmap in between.
            GdiLock lock(gdiMutex());
            auto object = findBitmap(bitmap);
            if (!object) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            auto copy = copySurface(object->surface());
            if (!copy) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            auto brush = std::make_shared<Brush>();
            brush->style = BS_PATTERN;
            setPattern(*brush, std::move(copy));
            // The handle is kept only as a number to report; drawing uses the copied pixels.
            brush->hatchField = reinterpret_cast<ULONG_PTR>(bitmap);
            return insertBrush(std::move(brush));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage)
{
    if (!packedDib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return patternBrushFromDib(packedDib, usage, reinterpret_cast<ULONG_PTR>(packedDib));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// The meaning of lbHatch depends on the style: a hatch index, a bitmap handle, a pointer to a
// packed DIB or a global memory handle. For the DIB styles the low word of lbColor holds the
// colour usage.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
    case BS_PATTERN8X8:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
    case BS_DIBPATTERN8X8:
        return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch), LOWORD(brush->lbColor));
    case BS_DIBPATTERN: {
        HGLOBAL block = reinterpret_cast<HGLOBAL>(brush->lbHatch);
        const void* packed = GlobalLock(block);
        if (!packed) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // The exception is caught here and the result kept in a variable, so that GlobalUnlock
        // runs after every successful lock, whether or not a brush was made.
        HBRUSH result = nullptr;
        try {
            result = patternBrushFromDib(packed, LOWORD(brush->lbColor), brush->lbHatch);
        } catch (...) {
            // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
            // ERROR_NOT_ENOUGH_MEMORY.
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        }
        GlobalUnlock(block);
        return result;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Each index gets one brush, made at the first request and kept in a static slot, so repeated
// calls return the same handle.
HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index > COLOR_MENUBAR)
        return nullptr;
    try {
        GdiLock lock(gdiMutex());
        static std::array<std::shared_ptr<Brush>, COLOR_MENUBAR + 1> brushes;
        auto& slot = brushes[static_cast<size_t>(index)];
        if (!slot) {
            auto brush = makeSolidBrush(GetSysColor(index));
            brush->markStock();
            if (!insertObject(brush))
                return nullptr;
            // Filled only after the insertion has succeeded, so a failed attempt leaves the slot
            // empty and the next call tries again.
            slot = brush;
        }
        return static_cast<HBRUSH>(slot->handle());
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL UnrealizeObject(HGDIOBJ object)
{
    // Brushes are realised at each use, so there is nothing to reset.
    GdiLock lock(gdiMutex());
    if (!findAnyObject(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
