#pragma once

// Places the glyphs of a line of text: one glyph per character (surrogate
// pairs are one character), advanced by the hinted glyph widths plus the
// context's character extra and justification, or by the caller's dx array.

#include "font_engine.h"
#include "gdi/dc.h"

#include <memory>
#include <vector>

namespace vx::font {

struct PlacedGlyph {
    uint32_t index = 0;
    // The rendered glyph, never null.
    std::shared_ptr<const Glyph> glyph;
    // Advance in device pixels along the baseline (x) and across it (y,
    // downwards), before the font's rotation.
    double advanceX = 0;
    double advanceY = 0;
    // The UTF-16 units of the character.
    int firstUnit = 0;
    int units = 1;
};

struct TextLine {
    std::vector<PlacedGlyph> glyphs;
    // Sum of the advances.
    double width = 0;
    double height = 0;
};

struct LayoutRequest {
    const char16_t* text = nullptr;
    int count = 0;
    // The text is glyph indices (ETO_GLYPH_INDEX).
    bool glyphIndices = false;
    // One logical advance per UTF-16 unit (pairs of x and y with pdy).
    const INT* dx = nullptr;
    bool pdy = false;
};

// Lays out with the context's character extra and justification (ignored
// when dx is given). Call with the GDI lock held. The line may be shared
// with earlier and later calls for the same text and font.
std::shared_ptr<const TextLine> layoutText(const gdi::Dc& dc, const RealizedFont& font, const LayoutRequest& request);

} // namespace vx::font
