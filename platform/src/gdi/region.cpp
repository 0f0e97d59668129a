/*
 * Builds, combines and queries pixel regions held as banded rectangle lists. The general path cuts
 * the plane into horizontal slabs at each top and bottom edge, works out the x spans of one slab
 * at a time, and hands them from top to bottom to a builder that joins equal neighbours again.
 * Common cases with single rectangles skip that walk but must leave the same banded form, because
 * equality and the binary searches depend on it. Whatever changes a list must refresh the cached
 * bounds afterwards, since the shortcuts for clipping and subtracting read them.
 */
#include "region.h"

#include <algorithm>

namespace vx::gdi {

// Rectangles that are apart or only touch give crossed or zero-width sides here, which are turned
// into all zeros.
RECT intersectRects(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
    if (rectEmpty(r))
        return RECT { 0, 0, 0, 0 };
    return r;
}

namespace {

// A half-open x range within one band: left is in it, right is not.
struct Span {
    LONG left;
    LONG right;
    bool operator==(const Span& other) const { return left == other.left && right == other.right; }
};

// Builds a banded list one band at a time, merging a band into the one
// above when they touch and have the same spans.
class BandBuilder {
public:
    // Keeps a reference to the list, which must outlive the builder and not be changed by others
    // while bands are added.
    explicit BandBuilder(RectList& out)
        : m_out(out)
    {
    }

    // Bands must come from top to bottom, with spans sorted by left and apart. A skipped empty
    // band leaves the last one remembered, but the next band then starts below m_lastBottom, so
    // equal spans across a gap are not joined.
    void addBand(LONG top, LONG bottom, const std::vector<Span>& spans)
    {
        if (spans.empty() || bottom <= top)
            return;
        // Before the first band m_lastSpans is empty and spans is not, so a first band starting at
        // 0 cannot match the initial m_lastBottom. Adding 0 to 5 and then 5 to 9 with the same
        // spans leaves one band from 0 to 9.
        if (m_lastBottom == top && m_lastSpans == spans) {
            for (size_t i = m_lastStart; i < m_out.size(); ++i)
                m_out[i].bottom = bottom;
            m_lastBottom = bottom;
            return;
        }
        m_lastStart = m_out.size();
        for (const Span& s : spans)
            m_out.append(RECT { s.left, top, s.right, bottom });
        m_lastSpans = spans;
        m_lastBottom = bottom;
    }

private:
    RectList& m_out;
    std::vector<Span> m_lastSpans;
    // Index in m_out of the first rectangle of the last band; that band runs to the end of the
    // list.
    size_t m_lastStart = 0;
    LONG m_lastBottom = 0;
};

// The spans of the band of a list that covers the slab starting at y (the
// slab never crosses a band edge), advancing index past finished bands.
void spansAt(const RectList& rects, size_t& index, LONG y, std::vector<Span>& spans)
{
    // The index carries over between calls, so y must not decrease from one call to the next. All
    // rectangles of a band share a bottom, so the loop steps over whole bands.
    spans.clear();
    while (index < rects.size() && rects[index].bottom <= y)
        ++index;
    if (index >= rects.size() || rects[index].top > y)
        return;
    // The index stays at the start of the band, because edges of the other list may cut the same
    // band into several slabs.
    for (size_t i = index; i < rects.size() && rects[i].top == rects[index].top; ++i)
        spans.push_back(Span { rects[i].left, rects[i].right });
}

// Each mode gives false when both inputs are false, so a gap in both lists never produces a span.
bool applyMode(int mode, bool a, bool b)
{
    switch (mode) {
    case RGN_AND:
        return a && b;
    case RGN_OR:
        return a || b;
    case RGN_XOR:
        return a != b;
    case RGN_DIFF:
        return a && !b;
    default:
        return a;
    }
}

// With a [0, 10) and b [5, 15), the walk stops at 0, 5, 10 and 15. RGN_XOR keeps [0, 5) and [10,
// 15), RGN_AND keeps [5, 10), and RGN_DIFF keeps [0, 5).
void combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<Span>& out)
{
    out.clear();
    size_t ia = 0;
    size_t ib = 0;
    // Walk the x edges of both lists in order; between two edges membership
    // in each list is constant.
    LONG x = std::min(a.empty() ? LONG(0x7FFFFFFF) : a[0].left, b.empty() ? LONG(0x7FFFFFFF) : b[0].left);
    while (ia < a.size() || ib < b.size()) {
        bool inA = ia < a.size() && a[ia].left <= x;
        bool inB = ib < b.size() && b[ib].left <= x;
        LONG next = 0x7FFFFFFF;
        // The next edge of a list is the right side of its current span when x is inside it, else
        // the left side of the span still ahead.
        if (ia < a.size())
            next = std::min(next, inA ? a[ia].right : a[ia].left);
        if (ib < b.size())
            next = std::min(next, inB ? b[ib].right : b[ib].left);
        if (applyMode(mode, inA, inB) && next > x) {
            // Pieces that meet at x become one span, as the banded form needs: [0, 5) or [5, 9)
            // gives [0, 9), not two touching spans.
            if (!out.empty() && out.back().right == x)
                out.back().right = next;
            else
                out.push_back(Span { x, next });
        }
        x = next;
        if (ia < a.size() && a[ia].right <= x)
            ++ia;
        if (ib < b.size() && b[ib].right <= x)
            ++ib;
    }
}

} // namespace

Region::Region(const RECT& rect)
{
    if (!rectEmpty(rect))
        m_rects.append(rect);
    updateBounds();
}

// For { 0, 0, 10, 10 } and { 5, 5, 15, 15 } the edges are 0, 5, 10 and 15, and the bands get the
// spans [0, 10), [0, 15) and [5, 15).
Region Region::fromRects(const std::vector<RECT>& input)
{
    std::vector<RECT> rects;
    rects.reserve(input.size());
    for (const RECT& r : input)
        if (!rectEmpty(r))
            rects.push_back(r);
    Region result;
    if (rects.empty())
        return result;
    std::sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    std::vector<LONG> ys;
    ys.reserve(rects.size() * 2);
    for (const RECT& r : rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    BandBuilder builder(result.m_rects);
    // Points into rects, which must not be resized or reordered from here on.
    std::vector<const RECT*> active;
    std::vector<Span> spans;
    std::vector<Span> merged;
    size_t next = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG y0 = ys[i];
        LONG y1 = ys[i + 1];
        // Ended rectangles leave before new ones enter. As every top and bottom is a slab edge,
        // each one left in the list covers the whole slab.
        active.erase(std::remove_if(active.begin(), active.end(), [y0](const RECT* r) { return r->bottom <= y0; }),
            active.end());
        while (next < rects.size() && rects[next].top <= y0)
            active.push_back(&rects[next++]);
        if (active.empty())
            continue;
        spans.clear();
        for (const RECT* r : active)
            spans.push_back(Span { r->left, r->right });
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
        merged.clear();
        for (const Span& s : spans) {
            // The test includes equality, so touching spans are joined as well as overlapping
            // ones.
            if (!merged.empty() && s.left <= merged.back().right)
                merged.back().right = std::max(merged.back().right, s.right);
            else
                merged.push_back(s);
        }
        builder.addBand(y0, y1, merged);
    }
    result.updateBounds();
    return result;
}

int Region::type() const
{
    if (m_rects.empty())
        return NULLREGION;
    return m_rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Moving every rectangle by the same amount keeps the order, gaps and merges, so the list needs no
// rebuilding.
void Region::offset(int dx, int dy)
{
    for (RECT& r : m_rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    updateBounds();
}

bool Region::contains(int x, int y) const
{
    // Bands are sorted and do not overlap, so bottoms never decrease down the list and a binary
    // search finds the first band ending below y.
    auto it = std::partition_point(m_rects.begin(), m_rects.end(), [y](const RECT& r) { return r.bottom <= y; });
    for (; it != m_rects.end() && it->top <= y; ++it) {
        // Spans are sorted by left, so once x lies before one, no later span of the band can hold
        // it.
        if (x < it->left)
            return false;
        if (x < it->right)
            return true;
    }
    return false;
}

bool Region::intersects(const RECT& rect) const
{
    if (rectEmpty(rect))
        return false;
    auto it
        = std::partition_point(m_rects.begin(), m_rects.end(), [&rect](const RECT& r) { return r.bottom <= rect.top; });
    // Unlike a point, the rectangle may reach over several bands, so the walk goes on until a band
    // starts at or below its bottom.
    for (; it != m_rects.end() && it->top < rect.bottom; ++it) {
        if (it->left < rect.right && it->right > rect.left)
            return true;
    }
    return false;
}

Region Region::combine(const Region& a, const Region& b, int mode)
{
    if (mode == RGN_COPY)
        return a;
    Region result;
    std::vector<LONG> ys;
    ys.reserve((a.m_rects.size() + b.m_rects.size()) * 2);
    for (const RECT& r : a.m_rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    for (const RECT& r : b.m_rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    BandBuilder builder(result.m_rects);
    std::vector<Span> spansA;
    std::vector<Span> spansB;
    std::vector<Span> out;
    size_t ia = 0;
    size_t ib = 0;
    // Slabs can split a band whose result does not change: { 0, 0, 10, 30 } united with { 2, 10,
    // 5, 20 } gives [0, 10) in three slabs, which the builder joins into one rectangle.
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        spansAt(a.m_rects, ia, ys[i], spansA);
        spansAt(b.m_rects, ib, ys[i], spansB);
        if (spansA.empty() && spansB.empty())
            continue;
        combineSpans(spansA, spansB, mode, out);
        builder.addBand(ys[i], ys[i + 1], out);
    }
    result.updateBounds();
    return result;
}

Region Region::intersected(const Region& other) const
{
    // Clips are mostly single rectangles: no band walk for those.
    if (m_rects.empty() || other.m_rects.empty())
        return Region();
    if (other.m_rects.size() == 1)
        return intersected(other.m_rects[0]);
    if (m_rects.size() == 1)
        return other.intersected(m_rects[0]);
    return combine(*this, other, RGN_AND);
}

Region Region::intersected(const RECT& rect) const
{
    if (m_rects.empty() || rectEmpty(rect))
        return Region();
    // If the two do not meet, intersectRects gives zeros and the constructor makes an empty region
    // of them.
    if (m_rects.size() == 1) {
        RECT r = intersectRects(m_rects[0], rect);
        return Region(r);
    }
    if (rect.left <= m_bounds.left && rect.top <= m_bounds.top && rect.right >= m_bounds.right
        && rect.bottom >= m_bounds.bottom)
        return *this;
    // Each band is cut to the rectangle on its own, without the band walk
    // of combine() and its lists (a clip narrowed to a cell or a line, many
    // times a paint). The spans of a band stay sorted and apart. Two bands
    // that now touch and differed only outside the rectangle have the same
    // spans, and are merged as the banded form asks.
    Region result;
    size_t lastStart = 0;
    size_t lastEnd = 0;
    size_t i = 0;
    while (i < m_rects.size() && m_rects[i].top < rect.bottom) {
        const LONG bandTop = m_rects[i].top;
        size_t j = i;
        while (j < m_rects.size() && m_rects[j].top == bandTop)
            ++j;
        const LONG top = std::max(bandTop, rect.top);
        const LONG bottom = std::min(m_rects[i].bottom, rect.bottom);
        if (top < bottom) {
            const size_t start = result.m_rects.size();
            for (size_t k = i; k < j; ++k) {
                const LONG left = std::max(m_rects[k].left, rect.left);
                const LONG right = std::min(m_rects[k].right, rect.right);
                if (left < right)
                    result.m_rects.append(RECT { left, top, right, bottom });
            }
            const size_t end = result.m_rects.size();
            // Bands 0 to 10 with [0, 10) and 10 to 20 with [0, 10) and [20, 30), cut to { 0, 0,
            // 15, 20 }, both become [0, 10). The first is stretched to bottom 20 and the second
            // dropped. The check of bottom against top stops a merge across a band that was cut
            // away entirely.
            if (end > start && lastEnd > lastStart && result.m_rects[lastStart].bottom == top
                && end - start == lastEnd - lastStart
                && std::equal(result.m_rects.begin() + static_cast<ptrdiff_t>(start), result.m_rects.end(),
                    result.m_rects.begin() + static_cast<ptrdiff_t>(lastStart),
                    [](const RECT& a, const RECT& b) { return a.left == b.left && a.right == b.right; })) {
                for (size_t k = lastStart; k < lastEnd; ++k)
                    result.m_rects[k].bottom = bottom;
                result.m_rects.truncate(start);
            } else if (end > start) {
                lastStart = start;
                lastEnd = end;
            }
        }
        i = j;
    }
    result.updateBounds();
    return result;
}

Region Region::united(const Region& other) const
{
    return combine(*this, other, RGN_OR);
}

Region Region::subtracted(const Region& other) const
{
    // Window areas, clips and frames are mostly one rectangle less another,
    // or less something that does not touch them: those need no band walk.
    if (m_rects.empty() || other.m_rects.empty() || !boundsMeet(m_bounds, other.m_bounds))
        return *this;
    if (m_rects.size() == 1 && other.m_rects.size() == 1)
        return rectLessRect(m_rects[0], other.m_rects[0]);
    return combine(*this, other, RGN_DIFF);
}

bool Region::boundsMeet(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Taking { 3, 4, 6, 8 } from { 0, 0, 10, 10 } appends { 0, 0, 10, 4 }, { 0, 4, 3, 8 }, { 6, 4, 10,
// 8 } and { 0, 8, 10, 10 }, already in banded order. When b covers a, nothing is appended and the
// region is empty.
Region Region::rectLessRect(const RECT& a, const RECT& b)
{
    // Up to three bands: above b, beside b (the parts left and right of
    // it), below b. Bands with different spans never merge, and the bands
    // above and below only touch when the middle one has no height, which
    // meeting bounds rule out.
    Region result;
    const LONG top = std::max(a.top, b.top);
    const LONG bottom = std::min(a.bottom, b.bottom);
    if (a.top < top)
        result.m_rects.append(RECT { a.left, a.top, a.right, top });
    if (a.left < b.left)
        result.m_rects.append(RECT { a.left, top, b.left, bottom });
    if (b.right < a.right)
        result.m_rects.append(RECT { b.right, top, a.right, bottom });
    if (bottom < a.bottom)
        result.m_rects.append(RECT { a.left, bottom, a.right, a.bottom });
    result.updateBounds();
    return result;
}

bool Region::operator==(const Region& other) const
{
    if (m_rects.size() != other.m_rects.size())
        return false;
    for (size_t i = 0; i < m_rects.size(); ++i) {
        const RECT& a = m_rects[i];
        const RECT& b = other.m_rects[i];
        if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
            return false;
    }
    return true;
}

void Region::updateBounds()
{
    if (m_rects.empty()) {
        m_bounds = RECT { 0, 0, 0, 0 };
        return;
    }
    // The first rectangle has the smallest top because bands are sorted, so top needs no
    // comparison; the other sides do.
    RECT b = m_rects.front();
    for (const RECT& r : m_rects) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    m_bounds = b;
}

} // namespace vx::gdi
