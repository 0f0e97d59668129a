#pragma once

// Scan conversion of filled shapes into pixel runs. A pixel belongs to a
// shape when its centre does; polygon edges at integer coordinates
// therefore leave out the right and bottom edges, like rectangles.

#include "raster.h"

#include <vector>

namespace vx::gdi {

// The run [x0, x1) of row y inside a rounded rectangle with corner
// ellipses of ew x eh (an ellipse when they equal the size); false when
// the row misses it.
bool roundRectRow(const RECT& rect, int ew, int eh, int y, int& x0, int& x1);
// All rows of a filled rounded rectangle or ellipse.
std::vector<DeviceSpan> roundRectSpans(const RECT& rect, int ew, int eh);
// Filled polygons (ALTERNATE or WINDING), all polygons together; with a
// band, only its rows, and runs cut to its columns.
std::vector<DeviceSpan> polygonSpans(
    const std::vector<std::vector<POINT>>& polygons, int fillMode, const RECT* band = nullptr);
// The region of a set of runs.
Region regionFromSpans(std::vector<DeviceSpan> spans);

} // namespace vx::gdi
