/*
 * Turns rounded rectangles and polygons into horizontal pixel runs by sampling each row at its
 * centre, y + 0.5. roundRectRow solves the ellipse equation for one row and roundRectSpans repeats
 * it down the rectangle, while polygonSpans sorts the crossings of all edges with a row and pairs
 * them by fill mode. regionFromSpans takes runs on to a Region.
 */
#include "scan_convert.h"

#include <algorithm>
#include <cmath>

namespace vx::gdi {

bool roundRectRow(const RECT& rect, int ew, int eh, int y, int& x0, int& x1)
{
    double l = rect.left;
    double t = rect.top;
    double r = rect.right;
    double b = rect.bottom;
    if (r <= l || b <= t)
        return false;
    double yc = y + 0.5;
    if (yc < t || yc > b)
        return false;
    // The corner axes are cut to the rectangle's size before halving, so opposite corners can at
    // most meet in the middle. The sign of ew and eh has no effect.
    double rx = std::min<double>(std::abs(ew), r - l) / 2.0;
    double ry = std::min<double>(std::abs(eh), b - t) / 2.0;
    double left = l;
    double right = r;
    if (rx > 0 && ry > 0) {
        // dy is how far the row centre lies inside a corner; between the corners it stays 0 and
        // the run has full width. A 4 x 4 circle at the origin has dy 1.5 in row 0, so hw is about
        // 1.32 and the run is [1, 3).
        double dy = 0;
        if (yc < t + ry)
            dy = t + ry - yc;
        else if (yc > b - ry)
            dy = yc - (b - ry);
        double q = dy / ry;
        double hw = rx * std::sqrt(std::max(0.0, 1.0 - q * q));
        left = l + rx - hw;
        right = r - rx + hw;
    }
    x0 = static_cast<int>(std::ceil(left - 0.5));
    x1 = static_cast<int>(std::floor(right - 0.5)) + 1;
    return x1 > x0;
}

std::vector<DeviceSpan> roundRectSpans(const RECT& rect, int ew, int eh)
{
    std::vector<DeviceSpan> spans;
    for (int y = rect.top; y < rect.bottom; ++y) {
        int x0, x1;
        if (roundRectRow(rect, ew, eh, y, x0, x1))
            spans.push_back(DeviceSpan { y, x0, x1 });
    }
    return spans;
}

std::vector<DeviceSpan> polygonSpans(const std::vector<std::vector<POINT>>& polygons, int fillMode, const RECT* band)
{
    struct Edge {
        double x0, y0, x1, y1;
        int direction;
    };
    std::vector<Edge> edges;
    double minY = 1e18;
    double maxY = -1e18;
    for (const auto& poly : polygons) {
        size_t n = poly.size();
        if (n < 2)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const POINT& a = poly[i];
            const POINT& b = poly[(i + 1) % n];
            // Horizontal edges cross no row centre and would divide by zero in the slope below.
            if (a.y == b.y)
                continue;
            edges.push_back(Edge { double(a.x), double(a.y), double(b.x), double(b.y), b.y > a.y ? 1 : -1 });
            minY = std::min<double>(minY, std::min(a.y, b.y));
            maxY = std::max<double>(maxY, std::max(a.y, b.y));
        }
    }
    std::vector<DeviceSpan> spans;
    if (edges.empty())
        return spans;
    std::vector<std::pair<double, int>> crossings;
    int firstRow = static_cast<int>(minY);
    int endRow = static_cast<int>(maxY);
    if (band) {
        firstRow = std::max<int>(firstRow, band->top);
        endRow = std::min<int>(endRow, band->bottom);
    }
    for (int y = firstRow; y < endRow; ++y) {
        double yc = y + 0.5;
        crossings.clear();
        for (const Edge& e : edges) {
            double lo = std::min(e.y0, e.y1);
            double hi = std::max(e.y0, e.y1);
            if (yc < lo || yc >= hi)
                continue;
            double x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            crossings.emplace_back(x, e.direction);
        }
        std::sort(crossings.begin(), crossings.end());
        auto emit = [&](double xa, double xb) {
            // Both ends round the same way, so a centre exactly on a crossing belongs to the run
            // that starts there: 2.5 and 4.5 give [2, 4).
            int x0 = static_cast<int>(std::ceil(xa - 0.5));
            int x1 = static_cast<int>(std::ceil(xb - 0.5));
            if (band) {
                x0 = std::max<int>(x0, band->left);
                x1 = std::min<int>(x1, band->right);
            }
            if (x1 > x0)
                spans.push_back(DeviceSpan { y, x0, x1 });
        };
        if (fillMode == WINDING) {
            int winding = 0;
            double start = 0;
            for (const auto& [x, direction] : crossings) {
                // A run opens when the sum of directions leaves 0 and closes when it returns, so
                // nested outlines of one direction stay filled.
                int before = winding;
                winding += direction;
                if (before == 0 && winding != 0)
                    start = x;
                else if (before != 0 && winding == 0)
                    emit(start, x);
            }
        } else {
            for (size_t i = 0; i + 1 < crossings.size(); i += 2)
                emit(crossings[i].first, crossings[i + 1].first);
        }
    }
    return spans;
}

Region regionFromSpans(std::vector<DeviceSpan> spans)
{
    normaliseSpans(spans);
    std::vector<RECT> rects;
    rects.reserve(spans.size());
    // Each run becomes a rectangle one row high: y 5 with [2, 7) gives {2, 5, 7, 6}.
    for (const DeviceSpan& s : spans)
        rects.push_back(RECT { s.x0, s.y, s.x1, s.y + 1 });
    return Region::fromRects(rects);
}

} // namespace vx::gdi
