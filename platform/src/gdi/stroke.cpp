/*
 * Turns a context's pen into drawing settings and paths into device spans, then fills those spans.
 * realizePen resolves width, paints, dashes and the visible band into a StrokePen. StrokeBuilder
 * keeps a reference to that pen, so the pen must outlive it, and gathers spans that drawStroke
 * finally hands to fillSpans. One-pixel paths go pixel by pixel through plot and share one dash
 * position, so segments must arrive in path order; wide paths become filled quads and discs and
 * carry no dashes.
 */
#include "stroke.h"

#include "pen.h"

#include <algorithm>
#include <cmath>

namespace vx::gdi {

namespace {

// Dash lengths of the one-pixel styles.
const std::vector<int>& cosmeticDashes(int style)
{
    // Even entries are drawn and odd ones are gaps, so each list here has an even length and a
    // round of the pattern ends on a gap.
    static const std::vector<int> dash { 18, 6 };
    static const std::vector<int> dot { 3, 3 };
    static const std::vector<int> dashDot { 9, 6, 3, 6 };
    static const std::vector<int> dashDotDot { 9, 3, 3, 3, 3, 3 };
    static const std::vector<int> alternate { 1, 1 };
    static const std::vector<int> solid;
    switch (style) {
    case PS_DASH:
        return dash;
    case PS_DOT:
        return dot;
    case PS_DASHDOT:
        return dashDot;
    case PS_DASHDOTDOT:
        return dashDotDot;
    case PS_ALTERNATE:
        return alternate;
    default:
        return solid;
    }
}

// ceil(a / b) for b > 0.
int64_t ceilDiv(int64_t a, int64_t b)
{
    // Integer division truncates towards zero, which is already the ceiling for a negative
    // quotient: ceilDiv(7, 2) is 4 and ceilDiv(-7, 2) is -3.
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

} // namespace

// An empty clip gives an empty band without the margin, so the clamping in the builder's segments
// leaves no pixel to draw.
RECT drawingBand(Dc& dc)
{
    // Beyond the clip by a margin: outlines look at the rows next to a row,
    // and a dashed outline ordered around its shape keeps its dashes where
    // the shape is within the margin.
    constexpr int kMargin = 1024;
    const Region& clip = dc.effectiveClip();
    if (clip.empty())
        return RECT { 0, 0, 0, 0 };
    const RECT& b = clip.bounds();
    return RECT { b.left - kMargin, b.top - kMargin, b.right + kMargin, b.bottom + kMargin };
}

// A missing pen or PS_NULL returns with none still true, which drawStroke takes as nothing to
// draw. The band is set before that return, so it holds the context's limits in either case.
StrokePen realizePen(Dc& dc)
{
    StrokePen result;
    result.band = drawingBand(dc);
    const Pen* pen = dc.state().pen.as<Pen>();
    if (!pen || pen->baseStyle() == PS_NULL)
        return result;
    result.none = false;
    // The colour is looked up now: a later change of the context's pen colour needs the pen
    // realised again.
    COLORREF colour = pen->dcPen ? dc.state().dcPenColour : pen->colour;
    result.paint = solidPaint(dc, colour);
    // A cosmetic extended pen ignores its stored width. Other widths are scaled by the horizontal
    // mapping, where a mirrored axis can give a negative length, and a width that scales to 0
    // still draws one pixel.
    bool cosmetic = pen->extended && !pen->geometric();
    int width = cosmetic ? 1 : std::abs(lengthToDeviceX(dc, pen->width));
    result.width = std::max(width, 1);
    result.insideFrame = pen->baseStyle() == PS_INSIDEFRAME;
    if (pen->extended && pen->geometric()) {
        // With neither flag set the ends are round; wideSegment relies on that reading.
        result.flatEnds = (pen->style & PS_ENDCAP_MASK) == PS_ENDCAP_FLAT;
        result.squareEnds = (pen->style & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE;
        result.roundJoins = (pen->style & PS_JOIN_MASK) == PS_JOIN_ROUND;
    }
    // FIXME: styled pens wider than one pixel draw solid.
    if (result.width == 1) {
        if (pen->baseStyle() == PS_USERSTYLE) {
            // The cap keeps a huge DWORD from turning negative as an int, since a negative
            // m_dashLeft means that the pattern has not started.
            for (DWORD length : pen->userStyle)
                result.dashes.push_back(static_cast<int>(std::min<DWORD>(length, 0x10000)));
            // A list of zeros alone would keep the loop in plot turning for ever, so it is dropped
            // and the pen draws solid.
            bool anyOn = false;
            for (int d : result.dashes)
                anyOn = anyOn || d > 0;
            if (!anyOn)
                result.dashes.clear();
        } else {
            result.dashes = cosmeticDashes(pen->baseStyle());
        }
        // Otherwise gapPaint stays none and drawStroke leaves the collected gaps undrawn.
        if (!result.dashes.empty() && dc.state().backgroundMode == OPAQUE)
            result.gapPaint = solidPaint(dc, dc.state().backgroundColour);
    }
    return result;
}

// Each call uses up one unit of the dash pattern, so a pixel left out by a caller has to be
// accounted for with skip.
void StrokeBuilder::plot(int x, int y)
{
    if (m_pen.dashes.empty()) {
        on.push_back(DeviceSpan { y, x, x + 1 });
        return;
    }
    const auto& dashes = m_pen.dashes;
    if (m_dashLeft < 0) {
        m_dashIndex = 0;
        m_dashLeft = dashes[0];
    }
    // A loop rather than a single step, since a user style may hold zero lengths, even several in
    // a row.
    while (m_dashLeft == 0) {
        m_dashIndex = (m_dashIndex + 1) % static_cast<int>(dashes.size());
        m_dashLeft = dashes[static_cast<size_t>(m_dashIndex)];
    }
    // With dashes 3, 3 the first three pixels go to `on` and the next three to `gaps`.
    bool drawn = (m_dashIndex % 2) == 0;
    (drawn ? on : gaps).push_back(DeviceSpan { y, x, x + 1 });
    --m_dashLeft;
}

// Must leave the same dash position as n calls of plot. For dashes 18, 6 from the start, skipping
// 1000003 pixels reduces to 19: the 18 are used up, then one of the 6, and m_dashLeft ends at 5.
void StrokeBuilder::skip(int64_t n)
{
    const auto& dashes = m_pen.dashes;
    if (dashes.empty() || n <= 0)
        return;
    int64_t period = 0;
    for (int d : dashes)
        period += d;
    if (period <= 0)
        return;
    if (m_dashLeft < 0) {
        m_dashIndex = 0;
        m_dashLeft = dashes[0];
    }
    // Whole rounds of the pattern change nothing.
    n %= period;
    while (n > 0) {
        while (m_dashLeft == 0) {
            m_dashIndex = (m_dashIndex + 1) % static_cast<int>(dashes.size());
            m_dashLeft = dashes[static_cast<size_t>(m_dashIndex)];
        }
        const int64_t step = std::min<int64_t>(n, m_dashLeft);
        m_dashLeft -= static_cast<int>(step);
        n -= step;
    }
}

// Steps along the longer axis from a and stops before b. Equal points give zero steps, so nothing
// is plotted and neither slope division below is reached.
void StrokeBuilder::thinSegment(POINT a, POINT b)
{
    int64_t dx = int64_t(b.x) - a.x;
    int64_t dy = int64_t(b.y) - a.y;
    int64_t adx = dx < 0 ? -dx : dx;
    int64_t ady = dy < 0 ? -dy : dy;
    int64_t steps = std::max(adx, ady);
    // Solid runs along a row go in as one span.
    if (dy == 0 && m_pen.dashes.empty()) {
        const RECT& band = m_pen.band;
        // The end b is left out in both directions: going from 10 to 4 covers pixels 5 to 10,
        // hence the + 1 on both limits.
        const int x0 = std::max<int>(dx > 0 ? a.x : b.x + 1, band.left);
        const int x1 = std::min<int>(dx > 0 ? b.x : a.x + 1, band.right);
        if (dx != 0 && x1 > x0)
            on.push_back(DeviceSpan { a.y, x0, x1 });
        return;
    }
    // Only the steps whose major coordinate lies in the band make pixels
    // that can show; the minor one moves at most one pixel a step.
    const RECT& band = m_pen.band;
    int64_t first = 0;
    int64_t last = steps; // exclusive
    {
        const bool alongX = adx >= ady;
        const int64_t start = alongX ? a.x : a.y;
        const int64_t sign = (alongX ? dx : dy) > 0 ? 1 : -1;
        const int64_t low = alongX ? band.left : band.top;
        const int64_t high = alongX ? band.right : band.bottom;
        // start + sign * i in [low, high).
        int64_t from = sign > 0 ? low - start : start - (high - 1);
        // Going backwards the band's edges swap roles: start 10 and the band [0, 8) give from 3
        // and to 11, so steps 3 to 10 reach coordinates 7 down to 0.
        int64_t to = sign > 0 ? high - start : start - low + 1;
        first = std::clamp<int64_t>(from, 0, steps);
        last = std::clamp<int64_t>(to, first, steps);
    }
    // The unseen steps still use up dashes, here and after the loop, so the pattern falls on the
    // same pixels whatever the clip is.
    skip(first);
    for (int64_t i = first; i < last; ++i) {
        int64_t x, y;
        // The minor coordinate is rounded to the nearest pixel, halves
        // towards the smaller coordinate.
        if (adx >= ady) {
            x = a.x + (dx > 0 ? i : -i);
            // Integer arithmetic keeps the halves exact: for dx 4 and dy 2 the row offsets of
            // steps 0 to 3 are 0, 0, 1, 1.
            y = a.y + ceilDiv(2 * i * dy - adx, 2 * adx);
        } else {
            y = a.y + (dy > 0 ? i : -i);
            x = a.x + ceilDiv(2 * i * dx - ady, 2 * ady);
        }
        plot(static_cast<int>(x), static_cast<int>(y));
    }
    skip(steps - last);
}

// A pixel belongs to the disc when its centre does. Radius 1.5 around (5.5, 5.5) gives row 5 the
// half width 1.5 and so pixels 4 to 6. Limits are clamped to the band as doubles, before the cast
// to int could overflow.
void StrokeBuilder::disc(double cx, double cy, double radius)
{
    const RECT& band = m_pen.band;
    const int y0 = static_cast<int>(std::max<double>(std::floor(cy - radius), band.top));
    const int y1 = static_cast<int>(std::min<double>(std::ceil(cy + radius), band.bottom));
    for (int y = y0; y <= y1; ++y) {
        double dy = y + 0.5 - cy;
        double q = radius * radius - dy * dy;
        if (q <= 0)
            continue;
        double hw = std::sqrt(q);
        int x0 = static_cast<int>(std::max<double>(std::ceil(cx - hw - 0.5), band.left));
        int x1 = static_cast<int>(std::min<double>(std::ceil(cx + hw - 0.5), band.right));
        if (x1 > x0)
            on.push_back(DeviceSpan { y, x0, x1 });
    }
}

void StrokeBuilder::wideSegment(POINT a, POINT b, bool startCap, bool endCap)
{
    int w = m_pen.width;
    double h = w / 2.0;
    // Odd widths centre on the pixel centre, even widths on its top-left
    // corner, so that w/2 pixels fall on the low side.
    double shift = (w % 2) ? 0.5 : 0.0;
    double ax = a.x + shift, ay = a.y + shift, bx = b.x + shift, by = b.y + shift;
    double dx = bx - ax, dy = by - ay;
    double length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        double ux = dx / length, uy = dy / length;
        double extendStart = (m_pen.squareEnds && startCap) ? h : 0.0;
        double extendEnd = (m_pen.squareEnds && endCap) ? h : 0.0;
        double px = -uy * h, py = ux * h;
        double sx = ax - ux * extendStart, sy = ay - uy * extendStart;
        double ex = bx + ux * extendEnd, ey = by + uy * extendEnd;
        // The corners lie half a width to either side of the segment along its normal; square ends
        // have already moved the two ends outwards.
        double quad[4][2] = { { sx + px, sy + py }, { ex + px, ey + py }, { ex - px, ey - py }, { sx - px, sy - py } };
        double minY = quad[0][1], maxY = quad[0][1];
        for (auto& q : quad) {
            minY = std::min(minY, q[1]);
            maxY = std::max(maxY, q[1]);
        }
        const RECT& band = m_pen.band;
        const int firstRow = static_cast<int>(std::max<double>(std::floor(minY), band.top));
        const int lastRow = static_cast<int>(std::min<double>(std::ceil(maxY), band.bottom));
        for (int y = firstRow; y <= lastRow; ++y) {
            double yc = y + 0.5;
            double lo = 1e300, hi = -1e300;
            // The quad is convex, so the outermost crossings of its edges with the row's centre
            // line bound a single span.
            for (int i = 0; i < 4; ++i) {
                const double* p = quad[i];
                const double* q = quad[(i + 1) % 4];
                double y0 = std::min(p[1], q[1]), y1 = std::max(p[1], q[1]);
                if (yc < y0 || yc > y1)
                    continue;
                // A horizontal edge would divide by zero, so both of its ends are taken instead.
                double x = p[1] == q[1] ? std::min(p[0], q[0]) : p[0] + (yc - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
                double x2 = p[1] == q[1] ? std::max(p[0], q[0]) : x;
                lo = std::min(lo, x);
                hi = std::max(hi, x2);
            }
            if (lo > hi)
                continue;
            int x0 = static_cast<int>(std::max<double>(std::ceil(lo - 0.5), band.left));
            int x1 = static_cast<int>(std::min<double>(std::ceil(hi - 0.5), band.right));
            if (x1 > x0)
                on.push_back(DeviceSpan { y, x0, x1 });
        }
    }
    bool round = !m_pen.flatEnds && !m_pen.squareEnds;
    // A round join adds a disc from both segments that meet there, so `on` can hold overlapping
    // spans.
    if ((startCap && round) || (!startCap && m_pen.roundJoins))
        disc(ax, ay, h);
    if ((endCap && round) || (!endCap && m_pen.roundJoins))
        disc(bx, by, h);
}

void StrokeBuilder::polyline(std::span<const POINT> points, bool closed)
{
    if (points.empty())
        return;
    size_t n = points.size();
    size_t segments = closed ? n : n - 1;
    if (m_pen.width <= 1) {
        // A segment omits its last pixel and the next one starts on it, so a shared vertex takes
        // one dash step.
        for (size_t i = 0; i < segments; ++i)
            thinSegment(points[i], points[(i + 1) % n]);
        return;
    }
    // A path without length has no direction for a quad: round ends make it a dot, flat or square
    // ends draw nothing.
    if (n == 1 || (segments == 1 && points[0].x == points[1 % n].x && points[0].y == points[1 % n].y)) {
        wideSegment(points[0], points[0], true, true);
        return;
    }
    // A closed path has no free ends, so every vertex counts as a join.
    for (size_t i = 0; i < segments; ++i)
        wideSegment(points[i], points[(i + 1) % n], !closed && i == 0, !closed && i + 1 == segments);
}

void StrokeBuilder::pixels(const std::vector<POINT>& ordered)
{
    for (const POINT& p : ordered)
        plot(p.x, p.y);
}

void drawStroke(Dc& dc, const StrokePen& pen, StrokeBuilder& builder)
{
    if (pen.none)
        return;
    int rop2 = dc.state().rop2;
    // The gaps go down before the dashes, both with the same raster operation.
    if (!pen.gapPaint.none)
        fillSpans(dc, builder.gaps, pen.gapPaint, rop2);
    fillSpans(dc, builder.on, pen.paint, rop2);
}

} // namespace vx::gdi
