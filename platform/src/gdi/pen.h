#pragma once

// Pens: cosmetic and geometric, solid, styled and null.

#include "gdi_object.h"

#include <vector>

namespace vx::gdi {

class Pen : public GdiObject {
public:
    Pen()
        : GdiObject(KindPen)
    {
    }

    // The full style: PS_ style, end cap, join and type bits.
    DWORD style = PS_SOLID;
    // In logical units; 0 and cosmetic pens draw one pixel wide.
    int width = 1;
    COLORREF colour = RGB(0, 0, 0);
    // Made by ExtCreatePen: GetObject gives an EXTLOGPEN.
    bool extended = false;
    LOGBRUSH brush { BS_SOLID, 0, 0 };
    std::vector<DWORD> userStyle;
    // The stock DC_PEN: its colour is the context's SetDCPenColor.
    bool dcPen = false;

    int baseStyle() const { return static_cast<int>(style & PS_STYLE_MASK); }
    bool geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};

std::shared_ptr<Pen> makePen(int style, int width, COLORREF colour);

} // namespace vx::gdi
