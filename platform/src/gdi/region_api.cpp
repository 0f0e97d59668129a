// HRGN objects: creation, arithmetic and queries.

#include "common/guarded.h"
#include "region_object.h"
#include "scan_convert.h"
#include "unimplemented.h"

#include "vx/win_error.h"

#include <cstring>

namespace vx::gdi {

// Does not take the lock itself: the calls below hold gdiMutex() from the lookup until they are
// done with the region. They treat a null result as a bad handle.
std::shared_ptr<RegionObject> findRegion(HRGN handle)
{
    return findObjectAs<RegionObject>(handle, KindRegion);
}

// Takes the lock itself, so the creation calls build their region first and hold the lock only
// while the object is made and inserted. An exception is turned into a null handle and
// ERROR_NOT_ENOUGH_MEMORY.
HRGN newRegionHandle(Region region)
{
    return vxguard::guarded<HRGN>(
        nullptr,
        [&]() -> HRGN {
            GdiLock lock(gdiMutex());
            return static_cast<HRGN>(insertObject(std::make_shared<RegionObject>(std::move(region))));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

// Puts corners given in any order the right way round. Without this, Region would take crossed
// sides for an empty rectangle.
RECT normalised(int left, int top, int right, int bottom)
{
    return RECT { std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom) };
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return newRegionHandle(Region(normalised(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    RECT r = normalised(left, top, right, bottom);
    try {
        // The corner ellipse is as wide and high as the rectangle itself, so an ellipse is made as
        // a rounded rectangle without straight sides. Computing the spans can throw before
        // newRegionHandle is entered, hence the handler here.
        return newRegionHandle(regionFromSpans(roundRectSpans(r, r.right - r.left, r.bottom - r.top)));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HRGN CreateEllipticRgnIndirect(const RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse)
{
    RECT r = normalised(left, top, right, bottom);
    try {
        return newRegionHandle(regionFromSpans(roundRectSpans(r, widthEllipse, heightEllipse)));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// The points of all polygons lie end to end in one array: with counts 3 and 4, the second polygon
// starts at points[3]. All polygons go into one polygonSpans call, so the fill mode is applied to
// them together.
HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode)
{
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::vector<std::vector<POINT>> list;
        for (int i = 0; i < polygons; ++i) {
            // Checked before the count is used, since a negative one would give a range that ends
            // before it starts. A count of 0 passes and adds a polygon without points.
            if (counts[i] < 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            list.emplace_back(points, points + counts[i]);
            points += counts[i];
        }
        return newRegionHandle(regionFromSpans(polygonSpans(list, fillMode)));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // The address of the parameter serves as a counts array of one entry; the checks are left to
    // the callee.
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode)
{
    return vxguard::guarded<int>(
        ERROR,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            auto d = findRegion(destination);
            auto a = findRegion(source1);
            // RGN_COPY reads only the first source, so source2 may be anything, even null. Reusing
            // a lets the handle check below pass.
            auto b = mode == RGN_COPY ? a : findRegion(source2);
            if (!d || !a || !b) {
                SetLastError(ERROR_INVALID_HANDLE);
                return ERROR;
            }
            if (mode < RGN_MIN || mode > RGN_MAX) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return ERROR;
            }
            // The result is built as a separate region and assigned only when complete, so
            // destination may also be one of the sources, and it keeps its old region if combining
            // throws.
            d->region = Region::combine(a->region, b->region, mode);
            return d->region.type();
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    r->region.offset(dx, dy);
    return r->region.type();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Replaces the region inside the existing object, so the handle stays the same.
    r->region = Region(normalised(left, top, right, bottom));
    return TRUE;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    // An unknown handle gives FALSE, and this function sets no error for it.
    return r && r->region.contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    if (!rect)
        return FALSE;
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    // The corners are put in order first, because intersects() answers false for a rectangle with
    // crossed sides.
    return r && r->region.intersects(normalised(rect->left, rect->top, rect->right, rect->bottom));
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    GdiLock lock(gdiMutex());
    auto ra = findRegion(a);
    auto rb = findRegion(b);
    // Both handles must name regions before anything is compared, so passing the same bad handle
    // twice is an error, not a match.
    if (!ra || !rb) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    return ra->region == rb->region;
}

int GetRgnBox(HRGN region, LPRECT rect)
{
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    if (!r || !rect) {
        // A bad handle is reported ahead of a null rect when both are wrong.
        SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return ERROR;
    }
    *rect = r->region.bounds();
    return r->region.type();
}

// Meant to be called twice: with null data it returns the bytes needed and ignores size, then with
// a buffer it fills it. Two rectangles of 16 bytes each need the header plus 32 bytes. An empty
// region needs just the header.
DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data)
{
    GdiLock lock(gdiMutex());
    auto r = findRegion(region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto& rects = r->region.rects();
    DWORD rectBytes = static_cast<DWORD>(rects.size() * sizeof(RECT));
    DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER)) + rectBytes;
    if (!data)
        return needed;
    // A buffer that is too small is left untouched; nothing is written before this check.
    if (size < needed) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = rectBytes;
    data->rdh.rcBound = r->region.bounds();
    if (!rects.empty())
        std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), rects.data(), rectBytes);
    return needed;
}

HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data)
{
    if (transform) {
        notImplemented("ExtCreateRegion with a transform");
        return nullptr;
    }
    // The header fields are read only after size is known to cover the header. The sum is done in
    // 64 bits because a large nCount would wrap in 32: 0x10000000 rectangles of 16 bytes would
    // come to 0 and pass.
    if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES
        || data->rdh.dwSize < sizeof(RGNDATAHEADER)
        || size < data->rdh.dwSize + static_cast<uint64_t>(data->rdh.nCount) * sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::vector<RECT> rects(data->rdh.nCount);
        // The rectangles start at dwSize, not at sizeof(RGNDATAHEADER), so a longer header is
        // accepted and its extra bytes are skipped.
        if (!rects.empty())
            std::memcpy(
                rects.data(), reinterpret_cast<const char*>(data) + data->rdh.dwSize, rects.size() * sizeof(RECT));
        // Must come before fromRects, which drops rectangles with crossed sides. Overlaps and
        // order do not matter, as fromRects builds the bands anew.
        for (RECT& r : rects)
            r = normalised(r.left, r.top, r.right, r.bottom);
        return newRegionHandle(Region::fromRects(rects));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
