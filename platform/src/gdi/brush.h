#pragma once

// Brushes: solid, hatched, pattern (from a bitmap or a packed DIB) and the
// context's DC_BRUSH. A pattern brush keeps its own copy of the pixels.

#include "gdi_object.h"
#include "raster.h"
#include "surface.h"

namespace vx::gdi {

class Brush : public GdiObject {
public:
    Brush()
        : GdiObject(KindBrush)
    {
    }

    UINT style = BS_SOLID;
    COLORREF colour = RGB(0, 0, 0);
    int hatch = 0;
    // What GetObject reports in lbHatch: the hatch style or the bitmap.
    ULONG_PTR hatchField = 0;
    std::shared_ptr<Surface> pattern;
    // Set with the pattern (setPattern): whether every pixel of it holds
    // one value (a fill pattern of all 0 or all 1 bits), and that value.
    // The brush's copy of the pattern never changes, so this is found once
    // and not for every fill.
    bool uniformPattern = false;
    uint32_t uniformPixel = 0;
    // The stock DC_BRUSH: its colour is the context's SetDCBrushColor.
    bool dcBrush = false;
};

std::shared_ptr<Brush> findBrush(HBRUSH handle);
// Gives the brush its own copy of a pattern, and notes whether the pattern
// is of one value throughout.
void setPattern(Brush& brush, std::shared_ptr<Surface> pattern);
// A new brush object of a solid colour.
std::shared_ptr<Brush> makeSolidBrush(COLORREF colour);
// The brush realised for the context's surface, its pattern aligned to the
// brush origin. A null brush gives a paint that draws nothing.
Paint realizeBrush(Dc& dc, const Brush* brush);
// The 8x8 hatch of a style, one byte per row, bit 7 the leftmost pixel.
const uint8_t* hatchRows(int hatch);

} // namespace vx::gdi
