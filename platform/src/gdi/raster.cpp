/*
 * Draws paints onto a context's surface, combining them with the pixels already there by binary or
 * ternary raster operations. The fill functions work out the clipped pieces in device units, shift
 * them by the context's origin and hand surface coordinates to rop2Run or rop3Rect, which do no
 * clipping. Those two have quick paths for 32-bit surfaces and otherwise go pixel by pixel. A fill
 * calls touch() once at the end, and only if a piece survived the clip; paintRun does neither
 * step.
 */
#include "raster.h"

#include <algorithm>
#include <cwchar>

namespace vx::gdi {

// The named cases are shortcuts for common codes and agree with the general loop in the default
// branch. Results cover all 32 bits, so callers mask them for the surface.
uint32_t applyRop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d)
{
    switch (code) {
    case 0x00:
        return 0;
    case 0xFF:
        return ~0u;
    case 0xCC:
        return s;
    case 0x33:
        return ~s;
    case 0xF0:
        return p;
    case 0x0F:
        return ~p;
    case 0xAA:
        return d;
    case 0x55:
        return ~d;
    case 0x5A:
        return p ^ d;
    case 0x66:
        return s ^ d;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x44:
        return s & ~d;
    case 0x11:
        return ~(s | d);
    case 0xC0:
        return p & s;
    case 0xBB:
        return ~s | d;
    case 0xFB:
        return p | ~s | d;
    case 0xB8:
        // The source chooses bit by bit: 1 keeps the destination, 0 takes the pattern. 0xE2 below
        // is the reverse choice.
        return (p & ~s) | (s & d);
    case 0xE2:
        return (d & ~s) | (p & s);
    case 0x22:
        return d & ~s;
    case 0x5F:
        return ~(p & d);
    case 0xA0:
        return p & d;
    default: {
        uint32_t r = 0;
        for (int i = 0; i < 8; ++i) {
            if (!((code >> i) & 1))
                continue;
            // Selects the bits where pattern, source and destination spell out i. Code 0x96 has
            // bits 1, 2, 4 and 7 set, the indices with an odd number of ones, so its terms add up
            // to p ^ s ^ d.
            uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
            r |= term;
        }
        return r;
    }
    }
}

uint32_t pixelValue(Dc& dc, COLORREF colour)
{
    Surface* surface = dc.surface();
    // A high word of 0x10FF marks a colour table index in the low word, which is stored directly
    // instead of being matched as a colour: 0x10FF0005 means entry 5. Deeper surfaces have no such
    // index and go through resolveColour.
    if ((colour & 0xFFFF0000u) == 0x10FF0000u && surface->bitsPerPixel() <= 8)
        return (colour & 0xFFFFu) & surface->valueMask();
    return surface->pixelOf(resolveColour(dc, colour));
}

Paint solidPaint(Dc& dc, COLORREF colour)
{
    return Paint::solidValue(pixelValue(dc, colour));
}

namespace {

// Masks a result for the surface: 32-bit results carry no alpha.
inline uint32_t drawMask(const Surface& s)
{
    return s.bitsPerPixel() == 32 ? 0x00FFFFFFu : s.valueMask();
}

void rop2Run(Surface& s, int y, int x0, int x1, const Paint& paint, int rop2)
{
    if (x1 <= x0)
        return;
    uint32_t mask = drawMask(s);
    if (s.bitsPerPixel() == 32) {
        uint32_t* row = s.row32(y);
        // One value for the whole run and nothing to skip, so no pixel needs a paint lookup.
        if (paint.solid && paint.skip.empty()) {
            uint32_t v = paint.value & mask;
            switch (rop2) {
            case R2_COPYPEN:
                fill32(row + x0, row + x1, v);
                return;
            case R2_NOP:
                // Returns without a store, so even the alpha byte survives; writing back through
                // the mask would clear it.
                return;
            case R2_BLACK:
                fill32(row + x0, row + x1, 0u);
                return;
            case R2_WHITE:
                // White is the mask rather than all ones, which keeps alpha 0.
                fill32(row + x0, row + x1, mask);
                return;
            case R2_XORPEN:
                for (int x = x0; x < x1; ++x)
                    row[x] = (row[x] ^ v) & mask;
                return;
            case R2_NOT:
                for (int x = x0; x < x1; ++x)
                    row[x] = ~row[x] & mask;
                return;
            default:
                for (int x = x0; x < x1; ++x)
                    row[x] = applyRop2(rop2, v, row[x]) & mask;
                return;
            }
        }
        for (int x = x0; x < x1; ++x) {
            if (paint.skips(x, y))
                continue;
            row[x] = applyRop2(rop2, paint.at(x, y), row[x]) & mask;
        }
        return;
    }
    for (int x = x0; x < x1; ++x) {
        if (paint.skips(x, y))
            continue;
        s.setPixel(x, y, applyRop2(rop2, paint.at(x, y), s.pixel(x, y)) & mask);
    }
}

void rop3Rect(Surface& s, const RECT& r, const Paint& pattern, uint8_t code)
{
    uint32_t mask = drawMask(s);
    int x0 = r.left;
    int x1 = r.right;
    // Patterns with skip flags go to the slow loop at the end, the one that tests each pixel.
    if (s.bitsPerPixel() == 32 && pattern.skip.empty()) {
        bool solid = pattern.solid;
        uint32_t v = pattern.value & mask;
        // The pattern, black and white store one value: a solid fill.
        if ((code == 0xF0 && solid) || code == 0x00 || code == 0xFF) {
            s.fill32(r, code == 0xF0 ? v : code == 0xFF ? mask : 0u);
            return;
        }
        for (int y = r.top; y < r.bottom; ++y) {
            uint32_t* row = s.row32(y);
            // Inverting reads no pattern, so it is handled before asking which kind of pattern
            // this is.
            if (code == 0x55) {
                for (int x = x0; x < x1; ++x)
                    row[x] = ~row[x] & mask;
            } else if (solid) {
                if (code == 0x5A)
                    for (int x = x0; x < x1; ++x)
                        row[x] = (row[x] ^ v) & mask;
                else
                    for (int x = x0; x < x1; ++x)
                        row[x] = applyRop3(code, v, 0, row[x]) & mask;
            } else {
                // The pattern's row for this line, walked along with x
                // instead of wrapped at every pixel.
                const uint32_t* line
                    = &pattern.values[static_cast<size_t>(Paint::wrap(y - pattern.originY, pattern.height))
                        * static_cast<size_t>(pattern.width)];
                // wrap keeps the start column in range left of the origin too: x0 = 10, originX =
                // 12 and width 8 give 6, and the walk goes on with 7, 0, 1.
                int at = Paint::wrap(x0 - pattern.originX, pattern.width);
                if (code == 0xF0) {
                    for (int x = x0; x < x1; ++x) {
                        row[x] = line[at] & mask;
                        at = at + 1 == pattern.width ? 0 : at + 1;
                    }
                } else {
                    for (int x = x0; x < x1; ++x) {
                        // The source is passed as 0, since these operations have none.
                        row[x] = applyRop3(code, line[at], 0, row[x]) & mask;
                        at = at + 1 == pattern.width ? 0 : at + 1;
                    }
                }
            }
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (pattern.skips(x, y))
                continue;
            s.setPixel(x, y, applyRop3(code, pattern.at(x, y), 0, s.pixel(x, y)) & mask);
        }
    }
}

} // namespace

// The caller must have clipped the run to the surface, and must call touch() itself if the change
// is to be noticed.
void paintRun(Surface& surface, int y, int x0, int x1, const Paint& paint, int rop2)
{
    rop2Run(surface, y, x0, x1, paint, rop2);
}

void normaliseSpans(std::vector<DeviceSpan>& spans)
{
    // Dropped first, so that sorting and merging see only runs with x0 < x1.
    spans.erase(
        std::remove_if(spans.begin(), spans.end(), [](const DeviceSpan& s) { return s.x1 <= s.x0; }), spans.end());
    auto before = [](const DeviceSpan& a, const DeviceSpan& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; };
    // Lines come in drawing order: a line drawn upwards is sorted the
    // other way round, and most others are sorted already.
    if (spans.size() > 1 && before(spans.back(), spans.front()) && std::is_sorted(spans.rbegin(), spans.rend(), before))
        std::reverse(spans.begin(), spans.end());
    else if (!std::is_sorted(spans.begin(), spans.end(), before))
        std::sort(spans.begin(), spans.end(), before);
    // Merges in place: out never passes i, so no unread span is overwritten. Spans that merely
    // touch are joined as well, [2, 5) and [5, 9) becoming [2, 9). Without merging, an XOR would
    // undo itself where spans overlap.
    size_t out = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (out > 0 && spans[out - 1].y == spans[i].y && spans[i].x0 <= spans[out - 1].x1)
            spans[out - 1].x1 = std::max(spans[out - 1].x1, spans[i].x1);
        else
            spans[out++] = spans[i];
    }
    spans.resize(out);
}

// Sorts and merges the caller's vector itself, so its order and size may differ afterwards.
void fillSpans(Dc& dc, std::vector<DeviceSpan>& spans, const Paint& paint, int rop2)
{
    if (paint.none || spans.empty())
        return;
    normaliseSpans(spans);
    Surface& s = *dc.surface();
    const auto& rects = dc.effectiveClip().rects();
    POINT o = dc.origin();
    auto band = rects.begin();
    bool drew = false;
    for (const DeviceSpan& span : spans) {
        // Spans come sorted by row, so the band only moves forward.
        while (band != rects.end() && band->bottom <= span.y)
            ++band;
        // A second iterator walks the rectangles, because the next span may lie on the same row
        // and need them again from band.
        for (auto it = band; it != rects.end() && it->top <= span.y; ++it) {
            int x0 = std::max<int>(span.x0, it->left);
            int x1 = std::min<int>(span.x1, it->right);
            if (x0 < x1) {
                // The origin is added only after clipping: span [2, 10) under clip [4, 8) with
                // origin x 100 draws [104, 108).
                rop2Run(s, span.y + o.y, x0 + o.x, x1 + o.x, paint, rop2);
                drew = true;
            }
        }
    }
    if (drew)
        s.touch();
}

void fillRect(Dc& dc, const RECT& deviceRect, const Paint& paint, int rop2)
{
    if (paint.none || rectEmpty(deviceRect))
        return;
    Surface& s = *dc.surface();
    // A column one pixel wide (a vertical line) copied in one colour onto
    // 32 bits takes a store a row instead of a run fill a row.
    const bool plainCopy = s.bitsPerPixel() == 32 && rop2 == R2_COPYPEN && paint.solid && paint.skip.empty();
    const uint32_t value = paint.value & drawMask(s);
    const bool drew = forEachClipPiece(dc, deviceRect, [&](const RECT& r) {
        // Tests the clipped piece, not the requested rectangle, so a wide fill cut down to one
        // column comes here too.
        if (plainCopy && r.right - r.left == 1) {
            for (int y = r.top; y < r.bottom; ++y)
                s.row32(y)[r.left] = value;
            return;
        }
        for (int y = r.top; y < r.bottom; ++y)
            rop2Run(s, y, r.left, r.right, paint, rop2);
    });
    if (drew)
        s.touch();
}

void fillRegion(Dc& dc, const Region& deviceRegion, const Paint& paint, int rop2)
{
    if (paint.none)
        return;
    Surface& s = *dc.surface();
    // Makes a clipped copy, still in device units, so the origin is added for each run below.
    Region clipped = deviceRegion.intersected(dc.effectiveClip());
    POINT o = dc.origin();
    for (const RECT& r : clipped.rects())
        for (int y = r.top; y < r.bottom; ++y)
            rop2Run(s, y + o.y, r.left + o.x, r.right + o.x, paint, rop2);
    if (!clipped.empty())
        s.touch();
}

void patternRect(Dc& dc, const RECT& deviceRect, const Paint& pattern, DWORD rop)
{
    uint8_t code = rop3Index(rop);
    // 0xAA leaves the destination as it is, so returning here also avoids marking the surface as
    // changed.
    if (rectEmpty(deviceRect) || code == 0xAA)
        return;
    // An empty paint stops only operations that read the pattern; codes 0x00, 0xFF and 0x55 still
    // draw.
    if (rop3UsesPattern(code) && pattern.none)
        return;
    Surface& s = *dc.surface();
    if (forEachClipPiece(dc, deviceRect, [&](const RECT& r) { rop3Rect(s, r, pattern, code); }))
        s.touch();
}

} // namespace vx::gdi
