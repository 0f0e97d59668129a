#pragma once

// Drawing a part of a report page on a device context: the part's window
// in the report, positioning each item into it, clipping, and drawing the
// item kinds (lines, rectangles, rounded rectangles, ovals, bordered
// rectangles, pictures, texts and page-number texts).

#include "report_data.h"
#include "vx/win_gdi.h"

namespace plintor {

// The screen resolution a report is laid out and previewed at.
constexpr int kScreenDpi = 96;

struct DrawTarget {
    HDC dc = nullptr;
    int dpiX = 96;
    int dpiY = 96;
    // The printer destination: items with option bit 7 are drawn in
    // screen proportions, and patterned lines with option bit 7 by the
    // destination itself.
    bool printer = false;
    // The screen view: one call draws every part of the page side by
    // side, each item moved right by the part widths before its part, and
    // the areas of the page body, header and footer widen to eight part
    // widths; the part given is ignored.
    bool screen = false;
};

// Draws part (1-based; 0 or less is part 1, beyond the page's parts its
// last part) of page (1-based). Code 24 for a page outside the report.
int drawPage(const DrawTarget& target, Report& report, int page, int part);

// The number of parts of a page (column 2 + 1).
inline int partCount(const Page& page)
{
    return page.extraParts + 1;
}

} // namespace plintor
