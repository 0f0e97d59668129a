#pragma once

// Regions as sorted rectangle lists. The rectangles are y-x banded: a band
// is a run of rectangles with the same top and bottom, sorted by left,
// neither touching nor overlapping; bands are sorted by top and never
// overlap; two bands that touch vertically with the same spans are merged.
// That form is unique for a set of pixels, so two regions are equal when
// their lists are. Right and bottom edges are exclusive.

#include "vx/win_gdi.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vx::gdi {

// The rectangles of a region. Most regions are one rectangle (a window's
// area, a clip, a cell), made, copied and dropped many times a paint: one
// is held in place, and only a second one moves the list to the heap.
class RectList {
public:
    RectList() = default;
    RectList(const RectList&) = default;
    RectList& operator=(const RectList&) = default;
    // A list moved from is empty.
    RectList(RectList&& other) noexcept
        : m_one(other.m_one)
        , m_many(std::move(other.m_many))
        , m_size(other.m_size)
    {
        other.m_many.clear();
        other.m_size = 0;
    }
    RectList& operator=(RectList&& other) noexcept
    {
        if (this != &other) {
            m_one = other.m_one;
            m_many = std::move(other.m_many);
            m_size = other.m_size;
            other.m_many.clear();
            other.m_size = 0;
        }
        return *this;
    }
    ~RectList() = default;

    const RECT* data() const { return m_many.empty() ? &m_one : m_many.data(); }
    RECT* data() { return m_many.empty() ? &m_one : m_many.data(); }
    const RECT* begin() const { return data(); }
    const RECT* end() const { return data() + m_size; }
    RECT* begin() { return data(); }
    RECT* end() { return data() + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const RECT& operator[](size_t i) const { return data()[i]; }
    RECT& operator[](size_t i) { return data()[i]; }
    const RECT& front() const { return data()[0]; }

    void append(const RECT& rect)
    {
        if (m_many.empty() && m_size == 0) {
            m_one = rect;
        } else {
            if (m_many.empty())
                m_many.push_back(m_one);
            m_many.push_back(rect);
        }
        ++m_size;
    }
    // Drops the rectangles from the count on.
    void truncate(size_t count)
    {
        if (count >= m_size)
            return;
        m_size = count;
        if (m_many.empty())
            return;
        if (count <= 1) {
            if (count == 1)
                m_one = m_many[0];
            m_many.clear();
        } else {
            m_many.resize(count);
        }
    }

private:
    RECT m_one { 0, 0, 0, 0 };
    // Every rectangle once there are two or more; empty before.
    std::vector<RECT> m_many;
    size_t m_size = 0;
};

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
    const RectList& rects() const { return m_rects; }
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

    RectList m_rects;
    RECT m_bounds { 0, 0, 0, 0 };
};

// Rectangle helpers shared by the drawing code.
inline bool rectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
RECT intersectRects(const RECT& a, const RECT& b);

} // namespace vx::gdi
