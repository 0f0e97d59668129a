/*
 * Builds, combines, tests and paints regions through a wrapper that owns one system region handle.
 * The handle is made on demand, so a wrapper without one counts as empty. Code that writes a
 * region gets its handle from ensure, while code that reads one goes through source or tests for
 * null itself. The wrapper's destructor deletes the handle, so a handle must not be shared between
 * wrappers.
 */
#include "tulbgui/regions.h"

#include <new>
#include <vector>

#include "drawing_internal.h"

namespace {

// The region of a wrapper, made empty first when it has none.
HRGN ensure(qrgn* rgn)
{
    if (!rgn->rgn)
        rgn->rgn = CreateRectRgn(0, 0, 0, 0);
    // Still null when the system could not create the region, which is why callers test the
    // result.
    return rgn->rgn;
}

// A region to read from: the wrapper's, or a shared empty one.
HRGN source(qrgn* rgn)
{
    // Made once and shared by later calls, so it may only be read: using it as a destination would
    // change what every wrapper without a handle looks like.
    static HRGN empty = CreateRectRgn(0, 0, 0, 0);
    return rgn && rgn->rgn ? rgn->rgn : empty;
}

void combine(qrgn* dst, qrgn* a, qrgn* b, int mode)
{
    if (!dst)
        return;
    // Read the sources before the destination's region is made, so that a
    // destination that is also a source is read as it was.
    const HRGN first = source(a);
    const HRGN second = source(b);
    const HRGN target = ensure(dst);
    if (target)
        CombineRgn(target, first, second, mode);
}

} // namespace

qrgn::~qrgn()
{
    if (rgn)
        DeleteObject(rgn);
}

void GDIrgnAnd(qrgn* dst, qrgn* a, qrgn* b)
{
    combine(dst, a, b, RGN_AND);
}

void GDIrgnDiff(qrgn* dst, qrgn* a, qrgn* b)
{
    combine(dst, a, b, RGN_DIFF);
}

void GDIrgnOr(qrgn* dst, qrgn* a, qrgn* b)
{
    combine(dst, a, b, RGN_OR);
}

void GDIrgnXor(qrgn* dst, qrgn* a, qrgn* b)
{
    combine(dst, a, b, RGN_XOR);
}

void GDIrgnCopy(qrgn* dst, qrgn* src)
{
    // Copying a region onto itself would change nothing and is skipped. A null source is not an
    // error: it empties the destination.
    if (!dst || dst == src)
        return;
    const HRGN from = source(src);
    const HRGN target = ensure(dst);
    if (target)
        CombineRgn(target, from, nullptr, RGN_COPY);
}

void GDIgetRgnBox(qrgn* rgn, qrect* box)
{
    if (!box)
        return;
    RECT r {};
    if (!rgn || !rgn->rgn || GetRgnBox(rgn->rgn, &r) == ERROR)
        r = RECT { 0, 0, 0, 0 };
    *box = gdi::fromSystemRect(r);
}

void GDIoffsetRgn(qrgn* rgn, int dx, int dy)
{
    if (rgn && rgn->rgn)
        OffsetRgn(rgn->rgn, dx, dy);
}

void GDIsetRectRgn(qrgn* rgn, int left, int top, int right, int bottom)
{
    if (!rgn)
        return;
    // The edges given are inclusive and the system's right and bottom are exclusive, hence the
    // added one: left 0 and right 9 become 0 and 10, ten pixels.
    if (const HRGN target = ensure(rgn))
        SetRectRgn(target, left, top, right + 1, bottom + 1);
}

void GDIsetRectRgn(qrgn* rgn, qrect* rect)
{
    if (rect)
        GDIsetRectRgn(rgn, rect->left, rect->top, rect->right, rect->bottom);
}

qbool GDIequalRgn(qrgn* a, qrgn* b)
{
    // A null wrapper equals nothing, not even another null, whereas two wrappers without handles
    // compare as two empty regions and are equal.
    if (!a || !b)
        return qfalse;
    return EqualRgn(source(a), source(b)) ? qtrue : qfalse;
}

qbool GDIptInRegion(qrgn* rgn, int x, int y)
{
    if (!rgn || !rgn->rgn)
        return qfalse;
    return PtInRegion(rgn->rgn, x, y) ? qtrue : qfalse;
}

qbool GDIptInRegion(qrgn* rgn, qpoint* point)
{
    return point ? GDIptInRegion(rgn, point->x, point->y) : qfalse;
}

qbool GDIrectInRegion(qrgn* rgn, qrect* rect)
{
    if (!rgn || !rgn->rgn || !rect)
        return qfalse;
    const RECT r = gdi::toSystemRect(*rect);
    return RectInRegion(rgn->rgn, &r) ? qtrue : qfalse;
}

qrgn* GDIcreatePolyRgn(qpoint* points, qshort count)
{
    // A count of zero is accepted and gives an empty region; a negative one would turn into a huge
    // size in resize.
    if (!points || count < 0)
        return nullptr;
    std::vector<POINT> system;
    try {
        system.resize(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        system[i] = POINT { points[i].x, points[i].y };
    // The caller owns the new wrapper and gives it back through GDIdeleteRgn.
    qrgn* rgn = new (std::nothrow) qrgn;
    if (!rgn)
        return nullptr;
    // Fewer than three points make no polygon: the region stays empty.
    rgn->rgn = count >= 3 ? CreatePolygonRgn(system.data(), count, ALTERNATE) : CreateRectRgn(0, 0, 0, 0);
    return rgn;
}

qrgn* GDIcreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    qrgn* rgn = new (std::nothrow) qrgn;
    if (!rgn)
        return nullptr;
    rgn->rgn = CreateRoundRectRgn(left, top, right, bottom, cornerWidth, cornerHeight);
    return rgn;
}

void GDIdeleteRgn(qrgn* rgn)
{
    delete rgn;
}

void GDIinvertRgn(void* dc, qrgn* rgn)
{
    if (rgn && rgn->rgn)
        InvertRgn(static_cast<HDC>(dc), rgn->rgn);
}

void GDIhiliteRgn(void* dc, qrgn* rgn)
{
    if (gdi::optionClickOn() || !rgn || !rgn->rgn)
        return;
    InvertRgn(static_cast<HDC>(dc), rgn->rgn);
}

void GDIframeRgn(void* dc, qrgn* rgn, void* brush)
{
    if (gdi::optionClickOn() || !rgn || !rgn->rgn)
        return;
    FrameRgn(static_cast<HDC>(dc), rgn->rgn, static_cast<HBRUSH>(brush), 1, 1);
}

void GDIfillRgn(void* dc, qrgn* rgn, void* brush)
{
    if (gdi::optionClickOn() || !rgn || !rgn->rgn)
        return;
    FillRgn(static_cast<HDC>(dc), rgn->rgn, static_cast<HBRUSH>(brush));
}
