#pragma once

// The raster engine under every drawing call: raster operations on pixel
// values, realised brushes and pens ("paints"), and clipped fills and
// copies in a device context's device units.
//
// Raster operations work on the bits of pixel values. On 32-bit surfaces
// they act on the colour bytes; the alpha byte of the result is the
// source's for operations that read a source and 0 for the others, so
// that plain drawing leaves alpha 0 and a copy keeps it.

#include "dc.h"

#include <cwchar>
#include <vector>

namespace vx::gdi {

// Fills 32-bit pixels at memory speed. wchar_t is 32 bits here, so the C
// library's vectorised wmemset does the work.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
inline void fill32(uint32_t* first, uint32_t* last, uint32_t value)
{
    if (last > first)
        std::wmemset(reinterpret_cast<wchar_t*>(first), static_cast<wchar_t>(value), static_cast<size_t>(last - first));
}

// ---- raster operations

// The 16 binary modes (R2_BLACK .. R2_WHITE): mode - 1 is a truth table
// indexed by pen * 2 + destination.
inline uint32_t applyRop2(int mode, uint32_t pen, uint32_t destination)
{
    switch (mode) {
    case R2_COPYPEN:
        return pen;
    case R2_XORPEN:
        return pen ^ destination;
    case R2_NOT:
        return ~destination;
    case R2_NOP:
        return destination;
    case R2_BLACK:
        return 0;
    case R2_WHITE:
        return ~0u;
    default: {
        unsigned table = static_cast<unsigned>(mode - 1) & 0x0F;
        uint32_t r = 0;
        if (table & 1)
            r |= ~pen & ~destination;
        if (table & 2)
            r |= ~pen & destination;
        if (table & 4)
            r |= pen & ~destination;
        if (table & 8)
            r |= pen & destination;
        return r;
    }
    }
}

// The 256 ternary operations: bits 16-23 of the code are a truth table
// indexed by pattern * 4 + source * 2 + destination.
uint32_t applyRop3(uint8_t code, uint32_t pattern, uint32_t source, uint32_t destination);

inline uint8_t rop3Index(DWORD rop)
{
    return static_cast<uint8_t>(rop >> 16);
}
inline bool rop3UsesPattern(uint8_t code)
{
    return ((code >> 4) ^ code) & 0x0F;
}
inline bool rop3UsesSource(uint8_t code)
{
    return ((code >> 2) ^ code) & 0x33;
}

// ---- paints

// A brush or a pen realised for one destination surface: a pixel value,
// or a pattern tiled from a surface position; pixels flagged in skip are
// left alone (the background of a hatch in transparent mode).
struct Paint {
    bool none = true;
    bool solid = true;
    uint32_t value = 0;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    std::vector<uint32_t> values;
    std::vector<uint8_t> skip;

    static Paint solidValue(uint32_t value)
    {
        Paint p;
        p.none = false;
        p.value = value;
        return p;
    }
    uint32_t at(int x, int y) const
    {
        if (solid)
            return value;
        return values[static_cast<size_t>(wrap(y - originY, height)) * width + wrap(x - originX, width)];
    }
    bool skips(int x, int y) const
    {
        return !skip.empty() && skip[static_cast<size_t>(wrap(y - originY, height)) * width + wrap(x - originX, width)];
    }
    static int wrap(int v, int n)
    {
        int r = v % n;
        return r < 0 ? r + n : r;
    }
};

// A colour as a paint for the context's surface (colour resolved through
// the selected palette).
Paint solidPaint(Dc& dc, COLORREF colour);
// The pixel value of a colour on the context's surface.
uint32_t pixelValue(Dc& dc, COLORREF colour);

// ---- clipped fills (device units)

// A run of pixels [x0, x1) on row y.
struct DeviceSpan {
    int y;
    int x0;
    int x1;
};

// Sorts the spans and merges overlaps, so that every pixel is drawn once.
void normaliseSpans(std::vector<DeviceSpan>& spans);
// Draws spans with a paint and a binary raster operation through the clip.
// The spans need not be normalised.
void fillSpans(Dc& dc, std::vector<DeviceSpan>& spans, const Paint& paint, int rop2);
// Draws the pixels [x0, x1) of row y of a surface (surface coordinates, no
// clipping) with a paint and a binary raster operation.
void paintRun(Surface& surface, int y, int x0, int x1, const Paint& paint, int rop2);
void fillRect(Dc& dc, const RECT& deviceRect, const Paint& paint, int rop2);
void fillRegion(Dc& dc, const Region& deviceRegion, const Paint& paint, int rop2);
// A ternary raster operation without a source (PatBlt) over a rectangle.
void patternRect(Dc& dc, const RECT& deviceRect, const Paint& pattern, DWORD rop);

// ---- copies (device units)

struct BlitRequest {
    // Destination rectangle; a negative width or height mirrors.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Source surface and rectangle in its own pixels (the top-left pixel
    // of the rectangle, before any mirroring); a null source is allowed for
    // operations that do not read one.
    const Surface* source = nullptr;
    int sourceX = 0;
    int sourceY = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    // The colour a source pixel must have to become 1 in a 1-bit
    // destination (the source context's background).
    COLORREF sourceBackground = RGB(255, 255, 255);
    DWORD rop = SRCCOPY;
    const Paint* pattern = nullptr;
    // Optional 1-bit mask with its top-left (MaskBlt): the high byte of
    // rop is the operation where the mask is 0.
    const Surface* mask = nullptr;
    int maskX = 0;
    int maskY = 0;
    int stretchMode = COLORONCOLOR;
};

// Runs a raster operation from the source over the destination rectangle
// of the context through its clip. Destination pixels whose source lies
// outside the source surface are left alone.
void blit(Dc& dc, const BlitRequest& request);

// Reads the source pixels of a copy as destination pixel values, one
// destination row: used by the alpha and transparent copies.
class SourceReader {
public:
    SourceReader(const Surface& source, const Surface& destination, COLORREF textColour, COLORREF backgroundColour,
        COLORREF sourceBackground);
    uint32_t value(int x, int y) const;
    // The source pixel as 0xAARRGGBB (alpha from 32-bit sources, else 0).
    uint32_t argb(int x, int y) const;
    COLORREF colour(int x, int y) const;

private:
    const Surface& m_source;
    const Surface& m_destination;
    enum class Mode { Same, MonoDevice, ToMono, Table, Direct } m_mode;
    uint32_t m_text = 0;
    uint32_t m_background = 0;
    COLORREF m_sourceBackground;
    std::vector<uint32_t> m_table;
};

// Nearest-neighbour position of destination index i of n in a source run
// of length m.
inline int stretchIndex(int i, int n, int m)
{
    return static_cast<int>(((2 * static_cast<int64_t>(i) + 1) * m) / (2 * static_cast<int64_t>(n)));
}

// Calls f(surfaceRect) for each piece of a device rectangle inside the
// clip, in surface coordinates; false when there was none. Drawing marks
// the surface changed only when a piece was drawn, so that drawing wholly
// clipped away (a window outside its parent) leaves the screen's change
// count as it was.
template <typename F> bool forEachClipPiece(Dc& dc, const RECT& deviceRect, F&& f)
{
    const Region& clip = dc.effectiveClip();
    POINT o = dc.origin();
    const auto& rects = clip.rects();
    bool any = false;
    for (const RECT& c : rects) {
        if (c.top >= deviceRect.bottom)
            break;
        RECT r = intersectRects(c, deviceRect);
        if (rectEmpty(r))
            continue;
        r.left += o.x;
        r.right += o.x;
        r.top += o.y;
        r.bottom += o.y;
        any = true;
        f(r);
    }
    return any;
}

} // namespace vx::gdi
