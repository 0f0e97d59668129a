#pragma once

// Regions as sorted rectangle lists. The rectangles are y-x banded: a band
// is a run of rectangles with the same top and bottom, sorted by left,
// neither touching nor overlapping; bands are sorted by top and never
// overlap; two bands that touch vertically with the same spans are merged.
// That form is unique for a set of pixels, so two regions are equal when
// their lists are. Right and bottom edges are exclusive.

#include "vx/win_gdi.h"

#include <vector>

namespace vx::gdi {

class Region {
public:
    Region() = default;
    // An empty rectangle gives an empty region.
    explicit Region(const RECT& rect);
    // Any rectangles, overlapping or not, in any order.
    static Region fromRects(const std::vector<RECT>& rects);

    bool empty() const { return m_rects.empty(); }
    // All zeros for an empty region.
    const RECT& bounds() const { return m_bounds; }
    const std::vector<RECT>& rects() const { return m_rects; }
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int type() const;

    void offset(int dx, int dy);
    bool contains(int x, int y) const;
    bool intersects(const RECT& rect) const;

    Region intersected(const Region& other) const;
    Region intersected(const RECT& rect) const;
    Region united(const Region& other) const;
    Region subtracted(const Region& other) const;
    // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY (which copies a).
    static Region combine(const Region& a, const Region& b, int mode);

    bool operator==(const Region& other) const;

private:
    void updateBounds();
    static bool boundsMeet(const RECT& a, const RECT& b);
    // a less b, for two rectangles whose bounds meet.
    static Region rectLessRect(const RECT& a, const RECT& b);

    std::vector<RECT> m_rects;
    RECT m_bounds { 0, 0, 0, 0 };
};

// Rectangle helpers shared by the drawing code.
inline bool rectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
RECT intersectRects(const RECT& a, const RECT& b);

} // namespace vx::gdi
