// The GDI+ subset callers use: a graphics object over a device context,
// solid and linear-gradient brushes, pens, rectangles, lines and clearing.
//
// Drawing goes straight to the pixels of a 32-bit DIB section selected in
// the context, composited source over destination with premultiplied
// alpha, alpha byte included; on other contexts (window contexts) it goes
// pixel by pixel through the drawing layer and only the colour counts.
// Positions are device pixels from the context's viewport origin; the
// context's clip region and mapping scale are not applied, and pens wider
// than one pixel draw rectangles as bands and lines one pixel wide.
//
// Objects are allocated here and checked against the set of live objects
// on every call, so a stale or foreign pointer is refused, not followed.

#include "vx/win_gdiplus.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <set>

// Holds the context by handle and does not own it: GdipDeleteGraphics frees this record and leaves
// the context alone. A pixel target is built from the handle anew in each drawing call, so a
// bitmap selected later is picked up by the next call.
struct GpGraphics {
    HDC dc;
};

// One record serves both kinds of brush. A solid brush uses colour alone; a gradient runs from
// colour at the from point to toColour at the to point. The colours are kept unpremultiplied, as
// the caller gave them.
struct GpBrush {
    bool gradient = false;
    ARGB colour = 0;
    GpPoint from {};
    GpPoint to {};
    ARGB toColour = 0;
};

struct GpPen {
    ARGB colour = 0;
    // In whole pixels and at least 1, which GdipCreatePen1 sees to; the band arithmetic in
    // GdipDrawRectangleI relies on it.
    int width = 1;
};

namespace {

// The mutex guards the other three members. It is not recursive, so started, isLive, keep and
// forget, which lock it themselves, must not be called with it held.
struct State {
    std::mutex mutex;
    // Addresses of the graphics, brushes and pens handed out and not yet deleted.
    std::set<const void*> live;
    int starts = 0;
    // Starts at 1 so that no token is 0, the value GdiplusShutdown ignores.
    ULONG_PTR nextToken = 1;
};

State& state()
{
    static State s;
    return s;
}

bool started()
{
    std::lock_guard lock(state().mutex);
    return state().starts > 0;
}

bool isLive(const void* object)
{
    std::lock_guard lock(state().mutex);
    return object && state().live.count(object) != 0;
}

// Expects a non-null object: the creating functions test their allocation before they come here.
template <typename T> T* keep(T* object)
{
    std::lock_guard lock(state().mutex);
    state().live.insert(object);
    return object;
}

// True for one caller per object, which then frees it. The address leaves the set before the
// delete; the other way round, a new object could get the same address and have its entry erased.
bool forget(const void* object)
{
    std::lock_guard lock(state().mutex);
    return state().live.erase(object) != 0;
}

// Scales the colour channels by alpha, the form that over expects of its source. Half-transparent
// red 0x80FF0000 has alpha 128, so red becomes 255 * 128 / 255 = 128 and the result is 0x80800000.
uint32_t premultiplied(ARGB colour)
{
    const unsigned alpha = colour >> 24;
    auto scale = [&](int shift) { return ((colour >> shift) & 0xFF) * alpha / 255; };
    return (alpha << 24) | (scale(16) << 16) | (scale(8) << 8) | scale(0);
}

// Both values are premultiplied, so one formula serves the four channels, alpha included.
// 0x80800000 over opaque white keeps (255 * 127 + 127) / 255 = 127 of each white channel and gives
// 0xFFFF7F7F. The 127 added before the division rounds to nearest, and the min stops a carry into
// the next channel.
uint32_t over(uint32_t source, uint32_t destination)
{
    const unsigned alpha = source >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned s = (source >> shift) & 0xFF;
        const unsigned d = (destination >> shift) & 0xFF;
        out |= std::min(255u, s + (d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Interpolates the four channels on their own, for t from 0 to 1. From 0 to 255 at t = 0.25 a
// channel is 63.75, rounded to 64.
ARGB mix(ARGB a, ARGB b, double t)
{
    ARGB out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double from = (a >> shift) & 0xFF;
        const double to = (b >> shift) & 0xFF;
        out |= static_cast<ARGB>(std::lround(from + (to - from) * t)) << shift;
    }
    return out;
}

// The pixels of the graphics' context.
class Target {
public:
    explicit Target(HDC dc)
        : m_dc(dc)
    {
        POINT origin { 0, 0 };
        // Maps the logical origin to device units, which gives the offset to add when indexing the
        // bitmap's memory.
        LPtoDP(dc, &origin, 1);
        m_originX = origin.x;
        m_originY = origin.y;
        DIBSECTION section {};
        HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns
        // a smaller size. In that case m_bits stays null and the pixel functions of the context
        // are used.
        if (bitmap && GetObjectW(bitmap, sizeof section, &section) == sizeof section && section.dsBm.bmBits
            && section.dsBm.bmBitsPixel == 32) {
            m_bits = static_cast<uint8_t*>(section.dsBm.bmBits);
            m_width = section.dsBm.bmWidth;
            m_height = section.dsBm.bmHeight;
            m_stride = section.dsBm.bmWidthBytes;
            // A positive height means that the first row in memory is the bottom one. With 10
            // rows, y = 0 is then found in row 9.
            m_bottomUp = section.dsBmih.biHeight > 0;
        }
    }

    // Takes a premultiplied source. Points outside the bitmap are dropped here, so callers need
    // not clip their shapes first.
    void blendAt(int x, int y, uint32_t source)
    {
        x += m_originX;
        y += m_originY;
        if (m_bits) {
            if (x < 0 || y < 0 || x >= m_width || y >= m_height)
                return;
            const int row = m_bottomUp ? m_height - 1 - y : y;
            auto* pixel = reinterpret_cast<uint32_t*>(m_bits + static_cast<ptrdiff_t>(row) * m_stride) + x;
            *pixel = over(source, *pixel);
            return;
        }
        // GetPixel and SetPixelV apply the origin themselves, so it is taken off again.
        // CLR_INVALID means there is no pixel to read at that point, and it is skipped.
        const COLORREF below = GetPixel(m_dc, x - m_originX, y - m_originY);
        if (below == CLR_INVALID)
            return;
        // COLORREF keeps red in the low byte, so the channels are reordered. The context has no
        // alpha to give, so its pixel counts as opaque.
        const uint32_t destination
            = 0xFF000000u | (GetRValue(below) << 16) | (GetGValue(below) << 8) | GetBValue(below);
        const uint32_t result = over(source, destination);
        SetPixelV(m_dc, x - m_originX, y - m_originY, RGB((result >> 16) & 0xFF, (result >> 8) & 0xFF, result & 0xFF));
    }

    void setAt(int x, int y, uint32_t value)
    {
        x += m_originX;
        y += m_originY;
        if (m_bits) {
            if (x < 0 || y < 0 || x >= m_width || y >= m_height)
                return;
            const int row = m_bottomUp ? m_height - 1 - y : y;
            reinterpret_cast<uint32_t*>(m_bits + static_cast<ptrdiff_t>(row) * m_stride)[x] = value;
            return;
        }
        SetPixelV(m_dc, x - m_originX, y - m_originY, RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
    }

    // True when the pixels are reached in memory. Width and height are 0 otherwise.
    bool direct() const { return m_bits != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    HDC m_dc;
    int m_originX = 0;
    int m_originY = 0;
    uint8_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    bool m_bottomUp = false;
};

ARGB brushColourAt(const GpBrush& brush, int x, int y)
{
    if (!brush.gradient)
        return brush.colour;
    const double dx = brush.to.X - brush.from.X;
    const double dy = brush.to.Y - brush.from.Y;
    const double length = dx * dx + dy * dy;
    // Both points coincide, so there is no direction to run along, and dividing by the length
    // would be a division by zero.
    if (length <= 0)
        return brush.colour;
    // Projects the point on the line between the two ends. From (0,0) to (10,0), x = 5 gives 50 /
    // 100 = 0.5. Taking off the floor below turns 1.2 into 0.2 and -0.1 into 0.9; x = 10 gives
    // exactly 1, which becomes 0 and shows the first colour again.
    double t = ((x - brush.from.X) * dx + (y - brush.from.Y) * dy) / length;
    t -= std::floor(t); // the tiled wrap mode
    return mix(brush.colour, brush.toColour, t);
}

// Right and bottom are excluded, so an empty or reversed box draws nothing. The brush is evaluated
// before the origin is added, so a gradient moves with the origin. Colours are mixed first and
// premultiplied after.
void fillBox(Target& target, int left, int top, int right, int bottom, const GpBrush& brush)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            target.blendAt(x, y, premultiplied(brushColourAt(brush, x, y)));
}

bool checkedGraphics(GpGraphics* graphics)
{
    return started() && isLive(graphics);
}

} // namespace

VX_EXTERN_C VX_EXPORT GpStatus GdiplusStartup(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input)
        return GP_INVALID_PARAMETER;
    if (input->GdiplusVersion != 1)
        return GP_UNSUPPORTED_VERSION;
    if (output)
        *output = GdiplusStartupOutput {};
    std::lock_guard lock(state().mutex);
    ++state().starts;
    *token = state().nextToken++;
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT void GdiplusShutdown(ULONG_PTR token)
{
    // Takes the lock directly and changes the count in place. Objects still live stay in the set,
    // and the delete functions do not ask whether the library is started, so they can be released
    // after the last shutdown.
    std::lock_guard lock(state().mutex);
    if (token && state().starts > 0)
        --state().starts;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics)
{
    // GetObjectType returns 0 for a handle that is no GDI object.
    if (!graphics || !dc || GetObjectType(dc) == 0)
        return GP_INVALID_PARAMETER;
    if (!started())
        return GP_NOT_INITIALIZED;
    auto* made = new (std::nothrow) GpGraphics { dc };
    if (!made)
        return GP_OUT_OF_MEMORY;
    *graphics = keep(made);
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipDeleteGraphics(GpGraphics* graphics)
{
    if (!forget(graphics))
        return GP_INVALID_PARAMETER;
    delete graphics;
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipCreateSolidFill(ARGB colour, GpSolidFill** brush)
{
    if (!brush)
        return GP_INVALID_PARAMETER;
    if (!started())
        return GP_NOT_INITIALIZED;
    auto* made = new (std::nothrow) GpBrush {};
    if (!made)
        return GP_OUT_OF_MEMORY;
    made->colour = colour;
    *brush = keep(made);
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipCreateLineBrushI(
    const GpPoint* from, const GpPoint* to, ARGB fromColour, ARGB toColour, int wrapMode, GpLineGradient** brush)
{
    // Tiling is the one wrap mode that brushColourAt computes, so others are refused here.
    if (!from || !to || !brush || wrapMode != GP_WRAP_TILE)
        return GP_INVALID_PARAMETER;
    if (!started())
        return GP_NOT_INITIALIZED;
    auto* made = new (std::nothrow) GpBrush {};
    if (!made)
        return GP_OUT_OF_MEMORY;
    made->gradient = true;
    made->from = *from;
    made->to = *to;
    made->colour = fromColour;
    made->toColour = toColour;
    *brush = keep(made);
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipDeleteBrush(GpBrush* brush)
{
    if (!forget(brush))
        return GP_INVALID_PARAMETER;
    delete brush;
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipCreatePen1(ARGB colour, REAL width, int unit, GpPen** pen)
{
    // Written as a negated comparison so that a NaN width is refused too.
    if (!pen || !(width >= 0) || width > 1000 || (unit != GP_UNIT_WORLD && unit != GP_UNIT_PIXEL))
        return GP_INVALID_PARAMETER;
    if (!started())
        return GP_NOT_INITIALIZED;
    auto* made = new (std::nothrow) GpPen {};
    if (!made)
        return GP_OUT_OF_MEMORY;
    made->colour = colour;
    // Rounds to whole pixels: 2.5 becomes 3, while 0 and 0.4 are raised to 1.
    made->width = std::max(1, static_cast<int>(std::lround(width)));
    *pen = keep(made);
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipDeletePen(GpPen* pen)
{
    if (!forget(pen))
        return GP_INVALID_PARAMETER;
    delete pen;
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB colour)
{
    if (!checkedGraphics(graphics))
        return GP_INVALID_PARAMETER;
    Target target(graphics->dc);
    // Clearing is done in bitmap memory alone; a context without a 32-bit DIB section is refused
    // before anything is drawn.
    if (!target.direct())
        return GP_NOT_IMPLEMENTED;
    // The value replaces the pixels without blending, so clearing with a transparent colour leaves
    // transparent pixels behind.
    const uint32_t value = premultiplied(colour);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            target.setAt(x, y, value);
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipFillRectangleI(
    GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height)
{
    if (!checkedGraphics(graphics) || !isLive(brush) || width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF)
        return GP_INVALID_PARAMETER;
    Target target(graphics->dc);
    // With x = 10 and width = 5 the columns 10 to 14 are filled; a width or height of 0 succeeds
    // and draws nothing.
    fillBox(target, x, y, x + width, y + height, *brush);
    return GP_OK;
}

// A framed rectangle covers x to x + width and y to y + height, both ends
// included; a wider pen makes each side a band centred on it.
VX_EXTERN_C VX_EXPORT GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height)
{
    if (!checkedGraphics(graphics) || !isLive(pen) || width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF)
        return GP_INVALID_PARAMETER;
    Target target(graphics->dc);
    GpBrush colour {};
    colour.colour = pen->colour;
    // The two parts and the centre pixel add up to the pen's width: 3 gives 1 and 1, 4 gives 1 and
    // 2. At x = 10 with width 20, a pen of 3 has its left band in columns 9 to 11 and its right
    // band in 29 to 31.
    const int low = (pen->width - 1) / 2;
    const int high = pen->width / 2;
    fillBox(target, x - low, y - low, x + width + high + 1, y + high + 1, colour); // top
    fillBox(target, x - low, y + height - low, x + width + high + 1, y + height + high + 1, colour); // bottom
    // The sides start below the top band and stop above the bottom one. If they ran the full
    // height they would blend the corners a second time, which shows with a translucent pen.
    fillBox(target, x - low, y + high + 1, x + high + 1, y + height - low, colour); // left
    fillBox(target, x + width - low, y + high + 1, x + width + high + 1, y + height - low, colour); // right
    return GP_OK;
}

VX_EXTERN_C VX_EXPORT GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    // The finite test is needed besides the limits, since a NaN passes a greater-than comparison.
    // The limits keep the rounded ends and the doubled error below within int.
    if (!checkedGraphics(graphics) || !isLive(pen) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2)
        || !std::isfinite(y2) || std::fabs(x1) > 1e6 || std::fabs(y1) > 1e6 || std::fabs(x2) > 1e6
        || std::fabs(y2) > 1e6)
        return GP_INVALID_PARAMETER;
    Target target(graphics->dc);
    const uint32_t value = premultiplied(pen->colour);
    int x = static_cast<int>(std::lround(x1));
    int y = static_cast<int>(std::lround(y1));
    const int endX = static_cast<int>(std::lround(x2));
    const int endY = static_cast<int>(std::lround(y2));
    const int dx = std::abs(endX - x);
    // Kept negative, so that one error term can be weighed against both axes.
    const int dy = -std::abs(endY - y);
    const int stepX = x < endX ? 1 : -1;
    const int stepY = y < endY ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        target.blendAt(x, y, value);
        if (x == endX && y == endY)
            break;
        // Both tests use this one value, so a step may move along x, y or both. From (0,0) to
        // (3,1) the error starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1). The end is
        // tested after drawing, so both ends are drawn, and a line of no length is one pixel.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
    return GP_OK;
}
