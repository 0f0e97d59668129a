#pragma once

// Pens turned into pixels. One-pixel lines step from pixel to pixel and
// leave out their last pixel; styled one-pixel lines carry their dash
// position from segment to segment and draw the gaps in the background
// colour in the opaque mode. Wider pens are centred on the path with w/2
// pixels on the low side and round ends and joins.

#include "raster.h"

#include <climits>
#include <span>
#include <vector>

namespace vx::gdi {

struct StrokePen {
    bool none = true;
    int width = 1; // device pixels
    bool insideFrame = false;
    bool flatEnds = false;
    bool squareEnds = false;
    bool roundJoins = true;
    std::vector<int> dashes; // on, off, on, off... in pixels; empty = solid
    Paint paint;
    Paint gapPaint; // none unless the gaps are drawn
    // The device rows and columns that can show anything: the context's
    // clip with a margin. Shapes and lines make pixels only inside it, so a
    // shape millions of pixels wide (from a picture or metafile as it was
    // sent) costs what its visible part costs. Everything without a context.
    RECT band { INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2 };
};

// The band of a context (see StrokePen::band).
RECT drawingBand(Dc& dc);

// The context's selected pen, realised for its surface.
StrokePen realizePen(Dc& dc);

// Collects the pixels of a path in device units: one-pixel paths in
// `on` and `gaps`, wide paths in `on`.
class StrokeBuilder {
public:
    explicit StrokeBuilder(const StrokePen& pen)
        : m_pen(pen)
    {
    }

    // A polyline; closed adds the segment back to the first point (and
    // then draws every vertex).
    void polyline(std::span<const POINT> points, bool closed);
    // Pixels given in drawing order (an ellipse outline): styled by index.
    void pixels(const std::vector<POINT>& ordered);

    std::vector<DeviceSpan> on;
    std::vector<DeviceSpan> gaps;

private:
    void thinSegment(POINT a, POINT b);
    void wideSegment(POINT a, POINT b, bool startCap, bool endCap);
    void disc(double cx, double cy, double radius);
    void plot(int x, int y);
    // Moves the dash position on by n pixels that were not drawn.
    void skip(int64_t n);

    const StrokePen& m_pen;
    int m_dashIndex = 0;
    int m_dashLeft = -1;
};

// Draws what a builder collected with the pen and the context's ROP2.
void drawStroke(Dc& dc, const StrokePen& pen, StrokeBuilder& builder);

} // namespace vx::gdi
