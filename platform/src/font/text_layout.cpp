#include "text_layout.h"

namespace vx::font {

TextLine layoutText(const gdi::Dc& dc, const RealizedFont& font, const LayoutRequest& request)
{
    TextLine line;
    if (!request.text || request.count <= 0)
        return line;
    line.glyphs.reserve(static_cast<size_t>(request.count));
    const gdi::DcState& state = dc.state();
    int32_t extra = request.dx ? 0 : gdi::lengthToDeviceX(dc, state.textCharacterExtra);
    // SetTextJustification: the extra space is shared among the break
    // characters, the first ones taking the remainder.
    int32_t breakExtra = 0, breakRemainder = 0;
    if (!request.dx && state.textBreakCount > 0) {
        int32_t total = gdi::lengthToDeviceX(dc, state.textBreakExtra);
        breakExtra = total / state.textBreakCount;
        breakRemainder = total % state.textBreakCount;
    }
    char16_t breakChar = font.metrics().breakChar;

    auto place = [&](uint32_t index, int first, int units, bool isBreak) {
        PlacedGlyph glyph;
        glyph.index = index;
        glyph.firstUnit = first;
        glyph.units = units;
        if (request.dx) {
            int step = request.pdy ? 2 : 1;
            int64_t x = 0, y = 0;
            for (int unit = first; unit < first + units; ++unit) {
                x += request.dx[unit * step];
                if (request.pdy)
                    y += request.dx[unit * step + 1];
            }
            glyph.advanceX = gdi::lengthToDeviceX(dc, static_cast<int>(x));
            // A positive dy moves up the page, as y does in the logical
            // space such offsets are measured in.
            glyph.advanceY = -static_cast<double>(gdi::lengthToDeviceY(dc, static_cast<int>(y)));
        } else {
            glyph.advanceX = font.glyph(index)->advance + extra;
            if (isBreak && (breakExtra != 0 || breakRemainder != 0)) {
                glyph.advanceX += breakExtra;
                if (breakRemainder > 0) {
                    glyph.advanceX += 1;
                    --breakRemainder;
                } else if (breakRemainder < 0) {
                    glyph.advanceX -= 1;
                    ++breakRemainder;
                }
            }
        }
        line.width += glyph.advanceX;
        line.height += glyph.advanceY;
        line.glyphs.push_back(glyph);
    };

    if (request.glyphIndices) {
        for (int i = 0; i < request.count; ++i)
            place(request.text[i], i, 1, false);
    } else {
        forEachCodePoint(request.text, request.count, [&](char32_t codePoint, int first, int units) {
            place(font.glyphIndex(codePoint), first, units, codePoint == breakChar);
        });
    }
    return line;
}

} // namespace vx::font
