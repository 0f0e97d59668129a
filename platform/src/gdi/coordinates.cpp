// Mapping modes: logical units go to device units through the window and
// viewport origins and extents, rounded to the nearest pixel.

#include "dc.h"
#include "metafile_recording.h"

#include "vx/win_error.h"

#include <cmath>
#include <cstdlib>

namespace vx::gdi {

namespace {

// Rounds num / den to the nearest integer, halves away from zero.
int divRound(int64_t num, int64_t den)
{
    // The sign moves to the numerator so that den / 2 is a positive half. 7 / -2 becomes -7 / 2,
    // then -((7 + 1) / 2) = -4. The denominator must not be zero.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num >= 0)
        return static_cast<int>((num + den / 2) / den);
    return static_cast<int>(-((-num + den / 2) / den));
}

// With equal extents on both axes the scale is exactly 1, and conversion is a plain shift by the
// origins without multiplication or rounding.
bool scaled(const DcState& s)
{
    return s.windowExtent.cx != s.viewportExtent.cx || s.windowExtent.cy != s.viewportExtent.cy;
}

} // namespace

// Device coordinates are held to +-(2^30 - 1): nothing that far off shows,
// and the width or height of any two of them still fits an int (drawing
// code subtracts them), whatever numbers a caller or a metafile passed.
int heldDevice(int64_t value)
{
    // The limit is 1073741823, so two held values at opposite ends differ by 2147483646, one less
    // than the largest int.
    constexpr int64_t kLimit = (int64_t { 1 } << 30) - 1;
    return static_cast<int>(value < -kLimit ? -kLimit : value > kLimit ? kLimit : value);
}

// Subtracts the window origin, scales by viewport over window extent, then adds the viewport
// origin, and holds the result only at the end. In MM_LOMETRIC with zero origins, y = 254 gives
// 254 * -96 / 254 = -96, above the origin.
POINT toDevice(const Dc& dc, int x, int y)
{
    const DcState& s = dc.state();
    if (!scaled(s))
        return POINT { heldDevice(int64_t { x } - s.windowOrigin.x + s.viewportOrigin.x),
            heldDevice(int64_t { y } - s.windowOrigin.y + s.viewportOrigin.y) };
    // divRound of a 64-bit quotient: in 64 bits before it is held.
    auto scale = [](int64_t offset, int64_t num, int64_t den) {
        // The same sign handling as in divRound, but the quotient stays in 64 bits: cutting it to
        // int before heldDevice could wrap a far-off point back into view.
        if (den < 0) {
            offset = -offset;
            den = -den;
        }
        const int64_t product = offset * num;
        return product >= 0 ? (product + den / 2) / den : -((-product + den / 2) / den);
    };
    return POINT { heldDevice(scale(int64_t { x } - s.windowOrigin.x, s.viewportExtent.cx, s.windowExtent.cx)
                       + s.viewportOrigin.x),
        heldDevice(
            scale(int64_t { y } - s.windowOrigin.y, s.viewportExtent.cy, s.windowExtent.cy) + s.viewportOrigin.y) };
}

// The inverse of toDevice, with the extents trading places. Both directions round, so a round trip
// need not be exact: in MM_LOMETRIC with zero origins, x = 1 maps to device 0, which maps back to
// 0.
POINT toLogical(const Dc& dc, int x, int y)
{
    const DcState& s = dc.state();
    if (!scaled(s))
        return POINT { x - s.viewportOrigin.x + s.windowOrigin.x, y - s.viewportOrigin.y + s.windowOrigin.y };
    return POINT { divRound(int64_t(x - s.viewportOrigin.x) * s.windowExtent.cx, s.viewportExtent.cx)
            + s.windowOrigin.x,
        divRound(int64_t(y - s.viewportOrigin.y) * s.windowExtent.cy, s.viewportExtent.cy) + s.windowOrigin.y };
}

// A length has no position, so the origins are left out and only the scale applies.
int lengthToDeviceX(const Dc& dc, int length)
{
    const DcState& s = dc.state();
    return divRound(int64_t(length) * s.viewportExtent.cx, s.windowExtent.cx);
}

// The sign follows the axis direction: in MM_LOMETRIC a length of 254 becomes -96, so callers that
// want a size must take the absolute value.
int lengthToDeviceY(const Dc& dc, int length)
{
    const DcState& s = dc.state();
    return divRound(int64_t(length) * s.viewportExtent.cy, s.windowExtent.cy);
}

// Divides by the viewport extent where lengthToDeviceX divides by the window extent: in
// MM_LOMETRIC 96 pixels give 254 units.
int lengthToLogicalX(const Dc& dc, int length)
{
    const DcState& s = dc.state();
    return divRound(int64_t(length) * s.windowExtent.cx, s.viewportExtent.cx);
}

int lengthToLogicalY(const Dc& dc, int length)
{
    const DcState& s = dc.state();
    return divRound(int64_t(length) * s.windowExtent.cy, s.viewportExtent.cy);
}

// Negative extents flip an axis, so the mapped corners are sorted again. In MM_LOMETRIC with zero
// origins, top 0 and bottom 254 map to 0 and -96 and come back as top -96, bottom 0.
RECT rectToDevice(const Dc& dc, const RECT& rect)
{
    POINT a = toDevice(dc, rect.left, rect.top);
    POINT b = toDevice(dc, rect.right, rect.bottom);
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

// The callback runs with the lock held, so its reads and changes of the state form one step for
// other threads that take the lock.
template <typename F> BOOL withDc(HDC dc, F&& f)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return f(*context, context->state());
}

// Only these two modes take extents from the caller; in the others the mode itself determines
// them.
bool scalable(const DcState& s)
{
    return s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC;
}

// In the isotropic mode one logical unit has the same size on both axes:
// the axis with the larger scale is brought down to the other's.
void fixIsotropic(DcState& s)
{
    if (s.mapMode != MM_ISOTROPIC)
        return;
    // The scales are pixels per logical unit, and only the viewport extent is adjusted. Window 100
    // by 100 with viewport 200 by 50 gives scales 2 and 0.5, so the viewport width becomes 100 *
    // 0.5 = 50.
    double xs = std::fabs(double(s.viewportExtent.cx) / s.windowExtent.cx);
    double ys = std::fabs(double(s.viewportExtent.cy) / s.windowExtent.cy);
    if (xs > ys) {
        LONG v = static_cast<LONG>(std::lround(std::abs(s.windowExtent.cx) * ys));
        // The sign is kept so the axis still points the same way, and the size is at least 1
        // because toLogical divides by the viewport extent.
        s.viewportExtent.cx = (s.viewportExtent.cx < 0 ? -1 : 1) * std::max<LONG>(v, 1);
    } else if (ys > xs) {
        LONG v = static_cast<LONG>(std::lround(std::abs(s.windowExtent.cy) * xs));
        s.viewportExtent.cy = (s.viewportExtent.cy < 0 ? -1 : 1) * std::max<LONG>(v, 1);
    }
}

// Logical units per inch of the fixed modes, against 96 pixels per inch.
bool fixedModeExtents(int mode, SIZE& window, SIZE& viewport)
{
    LONG units = 0;
    switch (mode) {
    case MM_LOMETRIC:
        units = 254;
        break;
    case MM_HIMETRIC:
        units = 2540;
        break;
    case MM_LOENGLISH:
        units = 100;
        break;
    case MM_HIENGLISH:
        units = 1000;
        break;
    case MM_TWIPS:
        units = 1440;
        break;
    // Other modes return false and leave both sizes untouched.
    default:
        return false;
    }
    window = SIZE { units, units };
    // The negative height makes logical y grow upwards in the fixed modes.
    viewport = SIZE { 96, -96 };
    return true;
}

} // namespace

// Returns the previous mode, or 0 on failure. The origins stay as they are in every mode.
int SetMapMode(HDC dc, int mode)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetMapMode, mode));
    if (mode < MM_MIN || mode > MM_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DcState& s = context->state();
    int previous = s.mapMode;
    // MM_ANISOTROPIC matches none of these branches, so it keeps the extents of the mode before it
    // until the caller sets new ones. MM_ISOTROPIC starts from the MM_LOMETRIC extents, which
    // already have equal scales on both axes.
    if (mode == MM_TEXT) {
        s.windowExtent = SIZE { 1, 1 };
        s.viewportExtent = SIZE { 1, 1 };
    } else if (mode == MM_ISOTROPIC) {
        fixedModeExtents(MM_LOMETRIC, s.windowExtent, s.viewportExtent);
    } else if (mode != MM_ANISOTROPIC) {
        fixedModeExtents(mode, s.windowExtent, s.viewportExtent);
    }
    s.mapMode = mode;
    return previous;
}

int GetMapMode(HDC dc)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    return context ? context->state().mapMode : 0;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetWindowOrg, x, y));
    return withDc(dc, [&](Dc&, DcState& s) {
        // The old origin is saved before it is overwritten; previous may be null.
        if (previous)
            *previous = s.windowOrigin;
        s.windowOrigin = POINT { x, y };
        return TRUE;
    });
}

BOOL GetWindowOrgEx(HDC dc, LPPOINT origin)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (origin)
            *origin = s.windowOrigin;
        return TRUE;
    });
}

BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT previous)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.windowOrigin;
        // The window origin is subtracted in toDevice, so raising it moves the output the other
        // way.
        s.windowOrigin.x += dx;
        s.windowOrigin.y += dy;
        return TRUE;
    });
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetViewportOrg, x, y));
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.viewportOrigin;
        s.viewportOrigin = POINT { x, y };
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (origin)
            *origin = s.viewportOrigin;
        return TRUE;
    });
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.viewportOrigin;
        // The viewport origin is added after scaling, so these offsets are in device units and
        // move the output by just that much.
        s.viewportOrigin.x += dx;
        s.viewportOrigin.y += dy;
        return TRUE;
    });
}

BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE previous)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetWindowExt, x, y));
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.windowExtent;
        // The fixed modes keep their extents; the call still succeeds.
        if (!scalable(s))
            return TRUE;
        // A zero window extent would be a divisor in toDevice, so it is refused and the old
        // extents stay.
        if (x == 0 || y == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        s.windowExtent = SIZE { x, y };
        // In the isotropic mode this can change the viewport too. Window 254 by 508 with viewport
        // 96 by -96 lowers the viewport width to 48.
        fixIsotropic(s);
        return TRUE;
    });
}

BOOL GetWindowExtEx(HDC dc, LPSIZE extent)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (extent)
            *extent = s.windowExtent;
        return TRUE;
    });
}

BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE previous)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetViewportExt, x, y));
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.viewportExtent;
        // By now previous has been filled, so a call in a fixed mode still reports the extents in
        // force.
        if (!scalable(s))
            return TRUE;
        // The viewport extent is the divisor in toLogical, hence no zero here either.
        if (x == 0 || y == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        s.viewportExtent = SIZE { x, y };
        // The stored extent may now differ from the one asked for, and GetViewportExtEx reports
        // the adjusted one.
        fixIsotropic(s);
        return TRUE;
    });
}

BOOL GetViewportExtEx(HDC dc, LPSIZE extent)
{
    return withDc(dc, [&](Dc&, DcState& s) {
        if (extent)
            *extent = s.viewportExtent;
        return TRUE;
    });
}

BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous)
{
    if (xDenom == 0 || yDenom == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.viewportExtent;
        if (!scalable(s))
            return TRUE;
        // Multiplying first, in 64 bits, keeps the fraction: 96 * 3 / 4 is 72, while 3 / 4 alone
        // would be 0 in integers.
        SIZE e { static_cast<LONG>(int64_t(s.viewportExtent.cx) * xNum / xDenom),
            static_cast<LONG>(int64_t(s.viewportExtent.cy) * yNum / yDenom) };
        // The division truncates, so a small extent can reach zero: 1 * 1 / 2 is 0. The call then
        // fails and the old extent stays.
        if (e.cx == 0 || e.cy == 0)
            return FALSE;
        s.viewportExtent = e;
        fixIsotropic(s);
        return TRUE;
    });
}

BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous)
{
    if (xDenom == 0 || yDenom == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc&, DcState& s) {
        if (previous)
            *previous = s.windowExtent;
        if (!scalable(s))
            return TRUE;
        SIZE e { static_cast<LONG>(int64_t(s.windowExtent.cx) * xNum / xDenom),
            static_cast<LONG>(int64_t(s.windowExtent.cy) * yNum / yDenom) };
        if (e.cx == 0 || e.cy == 0)
            return FALSE;
        // A larger window extent makes output smaller: going from 100 to 200 halves the scale.
        s.windowExtent = e;
        fixIsotropic(s);
        return TRUE;
    });
}

BOOL LPtoDP(HDC dc, LPPOINT points, int count)
{
    // A null array is accepted with a count of zero, as the loop then never touches it. The points
    // are converted in place.
    if (count < 0 || (!points && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context, DcState&) {
        for (int i = 0; i < count; ++i)
            points[i] = toDevice(context, points[i].x, points[i].y);
        return TRUE;
    });
}

BOOL DPtoLP(HDC dc, LPPOINT points, int count)
{
    if (count < 0 || (!points && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The mapping is read under one lock for the whole array, so all points go through the same
    // origins and extents.
    return withDc(dc, [&](Dc& context, DcState&) {
        for (int i = 0; i < count; ++i)
            points[i] = toLogical(context, points[i].x, points[i].y);
        return TRUE;
    });
}
