// The copy pipeline of BitBlt, StretchBlt, MaskBlt and the DIB functions:
// source pixels are read as destination pixel values (with the
// monochrome colour rules), then combined with the pattern and the
// destination by the raster operation, row by row through the clip.

#include "raster.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vx::gdi {

namespace {

// Turns source pixels into destination pixel values and combines them with the pattern and the
// destination by raster operation. SourceReader picks one conversion when it is built and then
// applies it to every pixel it reads. blit reduces both directions to an Axis with positive
// lengths and a mirror flag, then takes the first of three routes that fits: moving rows as bytes,
// combining whole 32-bit rows, or working pixel by pixel with masks, box filters and brushes that
// skip pixels. Every route walks the clip pieces in surface pixels and leaves alone destination
// pixels whose source lies outside the source surface.
bool sameTables(const Surface& a, const Surface& b)
{
    const auto& ta = a.colours();
    const auto& tb = b.colours();
    if (ta.size() != tb.size())
        return false;
    for (size_t i = 0; i < ta.size(); ++i) {
        if (ta[i].rgbRed != tb[i].rgbRed || ta[i].rgbGreen != tb[i].rgbGreen || ta[i].rgbBlue != tb[i].rgbBlue)
            return false;
    }
    return true;
}

// COLORREF has red in the low byte, while 32-bit pixels have blue there: RGB(0x11, 0x22, 0x33) is
// 0x00332211 and becomes 0x00112233. The top byte is 0.
inline uint32_t packRgb(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}

} // namespace

// The order of the tests matters: both monochrome rules come before the check for equal formats,
// and the last branch is left with 24 and 32-bit sources going to another depth above 1. The two
// surfaces are kept by reference and must outlive the reader.
SourceReader::SourceReader(const Surface& source, const Surface& destination, COLORREF textColour,
    COLORREF backgroundColour, COLORREF sourceBackground)
    : m_source(source)
    , m_destination(destination)
    , m_sourceBackground(sourceBackground & 0x00FFFFFFu)
{
    int sb = source.bitsPerPixel();
    int db = destination.bitsPerPixel();
    m_text = destination.pixelOf(textColour);
    m_background = destination.pixelOf(backgroundColour);
    // A 1-bit source that is not a monochrome device bitmap falls through to the later cases,
    // where its own colour table counts instead of the text and background colours.
    if (sb == 1 && source.isMonochromeDevice() && db != 1) {
        m_mode = Mode::MonoDevice;
    } else if (db == 1 && sb != 1) {
        // Colour to monochrome: the source background becomes 1 (white),
        // everything else 0.
        m_mode = Mode::ToMono;
        if (sb <= 8) {
            for (size_t i = 0; i < source.colours().size(); ++i)
                m_table.push_back(source.colourOf(static_cast<uint32_t>(i)) == m_sourceBackground ? 1u : 0u);
            // Pads the table to one entry for each possible pixel value, so a value beyond the
            // source's colours reads as 0. A 4-bit source with 3 colours gets 3 computed entries
            // and 13 zeros.
            m_table.resize(size_t(1) << sb, 0u);
        }
    } else if (sb == db && (sb >= 24 || sameTables(source, destination))) {
        m_mode = Mode::Same;
    } else if (sb <= 8) {
        m_mode = Mode::Table;
        // Every possible index is converted once here, so reading a pixel later costs one lookup
        // and no colour search.
        m_table.resize(size_t(1) << sb, 0u);
        for (size_t i = 0; i < m_table.size(); ++i)
            m_table[i] = destination.pixelOf(source.colourOf(static_cast<uint32_t>(i)));
    } else {
        m_mode = Mode::Direct;
    }
}

// Returns the pixel in the destination's format, ready for the raster operation. Coordinates must
// be inside the source; callers check them first.
uint32_t SourceReader::value(int x, int y) const
{
    uint32_t v = m_source.pixel(x, y);
    switch (m_mode) {
    case Mode::Same:
        return v;
    case Mode::MonoDevice:
        // A set bit takes the background colour and a clear bit the text colour, both already
        // converted to destination values.
        return v ? m_background : m_text;
    case Mode::ToMono:
        if (m_source.bitsPerPixel() <= 8)
            return m_table[v];
        // The top byte is dropped before comparing, so alpha in a 32-bit source does not stop a
        // pixel from matching the background.
        return (v & 0x00FFFFFFu) == packRgb(m_sourceBackground) ? 1u : 0u;
    case Mode::Table:
        return m_table[v];
    case Mode::Direct:
    default:
        // Pixels of 24 and 32 bits keep their colour bytes in the same places, so only the alpha
        // has to go. A copy from 32 to 32 bits does not come here; it takes the Same case and
        // keeps its alpha.
        if (m_destination.bitsPerPixel() >= 24)
            return v & 0x00FFFFFFu;
        return m_destination.pixelOf(m_source.colourOf(v));
    }
}

// Gives the pixel's colour before any reduction to monochrome. For a monochrome device source, it
// goes back through the destination value, so the result is the colour that value would really
// write there.
COLORREF SourceReader::colour(int x, int y) const
{
    uint32_t v = m_source.pixel(x, y);
    if (m_mode == Mode::MonoDevice)
        return m_destination.colourOf(v ? m_background : m_text);
    return m_source.colourOf(v);
}

// A 32-bit pixel is returned whole, with its alpha; other depths give 0 in the alpha byte, not
// 255.
uint32_t SourceReader::argb(int x, int y) const
{
    if (m_source.bitsPerPixel() == 32)
        return m_source.pixel(x, y);
    return packRgb(colour(x, y));
}

namespace {

// One direction of a copy. Mirroring is applied only on the source side, so destination indexes
// count up from the lower edge whichever way the caller's box ran.
struct Axis {
    int destStart; // first destination pixel (device units)
    int destLength; // > 0
    int srcStart; // first source pixel
    int srcLength; // > 0
    bool mirror;

    // Source index for destination index i, or the box [first, last) when
    // shrinking.
    int map(int i) const
    {
        // For a mirrored run of 4 pixels starting at 10, index 0 gives 13 and index 3 gives 10.
        int k = destLength == srcLength ? i : stretchIndex(i, destLength, srcLength);
        return srcStart + (mirror ? srcLength - 1 - k : k);
    }
    // Gives the source pixels that one destination pixel stands for. Shrinking 10 to 4, index 1
    // covers [2, 5), or [5, 8) if mirrored from 0. Neighbouring boxes meet without overlap when
    // shrinking. The products are formed in 64 bits, since a position times a length can exceed an
    // int.
    void box(int i, int& first, int& last) const
    {
        int a = static_cast<int>(static_cast<int64_t>(i) * srcLength / destLength);
        int b = static_cast<int>(static_cast<int64_t>(i + 1) * srcLength / destLength);
        // An axis that is being enlarged can round to an empty box while the other one shrinks;
        // one pixel is then the least it covers. Going from 2 to 4, index 0 would give [0, 0) and
        // becomes [0, 1).
        if (b <= a)
            b = a + 1;
        if (mirror) {
            first = srcStart + srcLength - b;
            last = srcStart + srcLength - a;
        } else {
            first = srcStart + a;
            last = srcStart + b;
        }
    }
};

// A negative length reaches back from its start: start 10 with length -4 covers pixels 6 to 9, so
// the start becomes 6 and the length 4. Two negative lengths cancel out and do not mirror. Neither
// length may be zero, as the mapping divides by them; blit returns early in that case.
Axis makeAxis(int dest, int destLength, int src, int srcLength)
{
    Axis a {};
    a.mirror = (destLength < 0) != (srcLength < 0);
    a.destStart = destLength < 0 ? dest + destLength : dest;
    a.destLength = destLength < 0 ? -destLength : destLength;
    a.srcStart = srcLength < 0 ? src + srcLength : src;
    a.srcLength = srcLength < 0 ? -srcLength : srcLength;
    return a;
}

// Brings a raw result back into the pixel's range. Operations that invert set bits above the
// pixel's depth, so for other depths these are masked off; for 32 bits, the top byte is replaced
// by the source's alpha or by 0.
inline uint32_t finish(const Surface& d, uint32_t result, uint32_t source, bool usesSource)
{
    if (d.bitsPerPixel() == 32)
        return (result & 0x00FFFFFFu) | (usesSource ? (source & 0xFF000000u) : 0u);
    return result & d.valueMask();
}

// SRCINVERT over a row: ((s ^ d) & colour) | (s & alpha), in two
// operations. Built a second time for processors with AVX2, which take
// twice the pixels per instruction; the loader picks one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void xorRow(uint32_t* d, const uint32_t* s, size_t n)
{
    // Clearing the destination's top byte first lets the source's alpha through the XOR unchanged:
    // s = 0x80FF0000 with d = 0x400000FF gives 0x80FF00FF.
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i] ^ (d[i] & 0x00FFFFFFu);
}

// One row of a ternary operation on 32-bit pixels: colour bytes by the
// operation, alpha from the source when it reads one, else 0.
void rop3Row(uint8_t code, uint32_t* d, const uint32_t* s, const uint32_t* p, uint32_t solidPattern, size_t n)
{
    constexpr uint32_t colour = 0x00FFFFFFu;
    constexpr uint32_t alpha = 0xFF000000u;
    // A null p means one solid value for the whole row.
    auto pat = [&](size_t i) { return p ? p[i] : solidPattern; };
    // The cases give the same result as the general formula at the bottom, without evaluating the
    // operation code for each pixel. Those that read the source use s without a check, so the
    // caller must supply it whenever the code reads a source.
    switch (code) {
    case 0xCC:
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
        return;
    case 0x88:
        for (size_t i = 0; i < n; ++i)
            d[i] = (s[i] & d[i] & colour) | (s[i] & alpha);
        return;
    case 0xEE:
        for (size_t i = 0; i < n; ++i)
            d[i] = ((s[i] | d[i]) & colour) | (s[i] & alpha);
        return;
    case 0x66:
        xorRow(d, s, n);
        return;
    case 0x33:
        for (size_t i = 0; i < n; ++i)
            d[i] = (~s[i] & colour) | (s[i] & alpha);
        return;
    case 0x44:
        for (size_t i = 0; i < n; ++i)
            d[i] = (s[i] & ~d[i] & colour) | (s[i] & alpha);
        return;
    case 0xF0:
        for (size_t i = 0; i < n; ++i)
            d[i] = pat(i) & colour;
        return;
    case 0x5A:
        for (size_t i = 0; i < n; ++i)
            d[i] = (pat(i) ^ d[i]) & colour;
        return;
    case 0xC0:
        for (size_t i = 0; i < n; ++i)
            d[i] = (pat(i) & s[i] & colour) | (s[i] & alpha);
        return;
    // The source selects bit by bit: where it is 0 the pattern shows, where it is 1 the
    // destination stays. The next case is the reverse.
    case 0xB8:
        for (size_t i = 0; i < n; ++i) {
            uint32_t pv = pat(i);
            d[i] = (((pv & ~s[i]) | (s[i] & d[i])) & colour) | (s[i] & alpha);
        }
        return;
    case 0xE2:
        for (size_t i = 0; i < n; ++i) {
            uint32_t pv = pat(i);
            d[i] = (((d[i] & ~s[i]) | (pv & s[i])) & colour) | (s[i] & alpha);
        }
        return;
    default: {
        bool usesSource = rop3UsesSource(code);
        for (size_t i = 0; i < n; ++i) {
            // Operations that ignore the source are called with s null; 0 stands in for it and the
            // alpha comes out as 0.
            uint32_t sv = s ? s[i] : 0;
            d[i] = (applyRop3(code, pat(i), sv, d[i]) & colour) | (usesSource ? (sv & alpha) : 0u);
        }
        return;
    }
    }
}

// A copy of part of a surface, for copies within one surface that overlap
// in a way a row order cannot handle.
std::shared_ptr<Surface> copyOf(const Surface& s)
{
    auto copy = Surface::create(s.width(), s.height(), s.bitsPerPixel());
    if (!copy)
        return nullptr;
    // Without the table, the copy of an indexed surface would no longer match the original, and
    // the reader could not take its values over unchanged.
    copy->colours() = s.colours();
    copy->setDeviceDependent(s.isMonochromeDevice());
    for (int y = 0; y < s.height(); ++y)
        std::memcpy(copy->row(y), s.row(y), s.rowBytes());
    return copy;
}

} // namespace

// Draws one request through the clip of dc. There is no result: a request that cannot be drawn
// leaves the destination untouched. The source, mask and pattern are bare pointers that the caller
// must keep valid during the call.
void blit(Dc& dc, const BlitRequest& request)
{
    if (request.width == 0 || request.height == 0)
        return;
    uint8_t foreCode = rop3Index(request.rop);
    // The background operation counts only with a mask. Without one it equals the foreground
    // operation, so the top byte of rop cannot make the call demand a source or a pattern.
    uint8_t backCode = request.mask ? static_cast<uint8_t>(request.rop >> 24) : foreCode;
    bool usesSource = rop3UsesSource(foreCode) || rop3UsesSource(backCode);
    bool usesPattern = rop3UsesPattern(foreCode) || rop3UsesPattern(backCode);
    // If the operation needs a pattern, an absent or empty brush cancels the whole copy, including
    // any part that would come from the source.
    if (usesPattern && (!request.pattern || request.pattern->none))
        return;
    if (usesSource && (!request.source || request.sourceWidth == 0 || request.sourceHeight == 0))
        return;

    Surface& dest = *dc.surface();
    const Surface* source = usesSource ? request.source : nullptr;
    // When no source is read, the destination size is used for both lengths, so the copy counts as
    // neither stretched nor mirrored.
    Axis ax = makeAxis(request.x, request.width, request.sourceX, source ? request.sourceWidth : request.width);
    Axis ay = makeAxis(request.y, request.height, request.sourceY, source ? request.sourceHeight : request.height);
    bool stretched = ax.destLength != ax.srcLength || ay.destLength != ay.srcLength;
    RECT destRect { ax.destStart, ay.destStart, ax.destStart + ax.destLength, ay.destStart + ay.destLength };
    POINT o = dc.origin();

    // Plain copy between surfaces of one format: rows are moved as bytes.
    if (source && !request.mask && !stretched && !ax.mirror && !ay.mirror && foreCode == 0xCC
        && source->bitsPerPixel() == dest.bitsPerPixel() && source->bitsPerPixel() >= 8
        && (source->bitsPerPixel() >= 24 || sameTables(*source, dest))) {
        const ptrdiff_t bytes = source->bitsPerPixel() / 8;
        // When rows move down within one surface, the copy runs bottom up so that each source row
        // is read before it is overwritten. Moving rows 0 to 9 down by one starts with row 10.
        // Overlap within a row is left to memmove.
        bool upward = source == &dest && ay.destStart + o.y > ay.srcStart;
        const bool drew = forEachClipPiece(dc, destRect, [&](const RECT& r) {
            // Keep to the part whose source is inside the source surface.
            int dx = ax.srcStart - (ax.destStart + o.x);
            int dy = ay.srcStart - (ay.destStart + o.y);
            int left = std::max<int>(r.left, -dx);
            int right = std::min<int>(r.right, source->width() - dx);
            int top = std::max<int>(r.top, -dy);
            int bottom = std::min<int>(r.bottom, source->height() - dy);
            if (left >= right || top >= bottom)
                return;
            size_t count = static_cast<size_t>(right - left) * bytes;
            if (upward) {
                for (int y = bottom - 1; y >= top; --y)
                    std::memmove(dest.row(y) + left * bytes, source->row(y + dy) + (left + dx) * bytes, count);
            } else {
                for (int y = top; y < bottom; ++y)
                    std::memmove(dest.row(y) + left * bytes, source->row(y + dy) + (left + dx) * bytes, count);
            }
        });
        if (drew)
            dest.touch();
        return;
    }

    std::shared_ptr<Surface> sourceCopy;
    // The other routes may stretch, mirror or filter, and no row order protects the source then,
    // so it is read from a copy. The copy is declared before the reader, which refers to it.
    if (source == &dest) {
        sourceCopy = copyOf(dest);
        if (!sourceCopy)
            return;
        source = sourceCopy.get();
    }
    std::optional<SourceReader> reader;
    if (source) {
        const DcState& st = dc.state();
        reader.emplace(*source, dest, resolveColour(dc, st.textColour), resolveColour(dc, st.backgroundColour),
            request.sourceBackground);
    }
    // The stretch mode matters only when at least one direction loses pixels. In all other cases
    // each destination pixel takes a single source pixel, which is what COLORONCOLOR means here.
    bool shrinking = source && (ax.srcLength > ax.destLength || ay.srcLength > ay.destLength);
    int mode = shrinking ? request.stretchMode : COLORONCOLOR;
    const Paint* pattern = request.pattern;

    // Rows of 32-bit pixels without a mask or a box filter: the source and
    // pattern of a row are gathered first, then one loop per operation.
    if (dest.bitsPerPixel() == 32 && !request.mask && (!pattern || pattern->skip.empty()) && mode == COLORONCOLOR) {
        std::vector<uint32_t> sourceRow;
        std::vector<uint32_t> patternRow;
        std::vector<int> columns;
        bool useSource = source != nullptr;
        bool usePattern = pattern && !pattern->none && rop3UsesPattern(foreCode);
        const bool drew = forEachClipPiece(dc, destRect, [&](const RECT& r) {
            // The columns whose source is inside the source surface form
            // one run, since the mapping is monotonic.
            int left = r.left;
            int right = r.right;
            // The vectors are reused from one clip piece to the next; without the clear, the
            // columns of the previous piece would stay in front.
            columns.clear();
            if (useSource) {
                int first = -1;
                int last = -1;
                for (int x = r.left; x < r.right; ++x) {
                    int sx = ax.map(x - (ax.destStart + o.x));
                    columns.push_back(sx);
                    if (sx >= 0 && sx < source->width()) {
                        if (first < 0)
                            first = x;
                        last = x;
                    }
                }
                if (first < 0)
                    return;
                // The row is narrowed to the columns with a source, which keeps every later read
                // in range. If there are none, the piece is dropped.
                left = first;
                right = last + 1;
            }
            size_t n = static_cast<size_t>(right - left);
            sourceRow.resize(n);
            patternRow.resize(n);
            for (int y = r.top; y < r.bottom; ++y) {
                const uint32_t* srcValues = nullptr;
                if (useSource) {
                    int sy = ay.map(y - (ay.destStart + o.y));
                    if (sy < 0 || sy >= source->height())
                        continue;
                    // The columns were stored from the left edge of the piece, including those
                    // outside the source, so the part cut off on the left must be skipped.
                    const int* cols = columns.data() + (left - r.left);
                    // Unstretched and unmirrored columns follow one another, so the source row can
                    // be used in place, alpha included. A vertical mirror does no harm, since it
                    // only changes which row is read.
                    if (source->bitsPerPixel() == 32 && !stretched && !ax.mirror) {
                        srcValues = source->row32(sy) + cols[0];
                    } else {
                        for (size_t i = 0; i < n; ++i)
                            sourceRow[i] = reader->value(cols[i], sy);
                        srcValues = sourceRow.data();
                    }
                }
                uint32_t solidPattern = 0;
                const uint32_t* patValues = nullptr;
                if (usePattern) {
                    if (pattern->solid) {
                        solidPattern = pattern->value;
                    } else {
                        for (size_t i = 0; i < n; ++i)
                            patternRow[i] = pattern->at(left + static_cast<int>(i), y);
                        patValues = patternRow.data();
                    }
                }
                rop3Row(foreCode, dest.row32(y) + left, srcValues, patValues, solidPattern, n);
            }
        });
        if (drew)
            dest.touch();
        return;
    }

    const bool drew = forEachClipPiece(dc, destRect, [&](const RECT& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            int j = y - (ay.destStart + o.y);
            int sy = ay.map(j);
            if (source && (sy < 0 || sy >= source->height()))
                continue;
            for (int x = r.left; x < r.right; ++x) {
                int i = x - (ax.destStart + o.x);
                uint32_t s = 0;
                if (source) {
                    int sx = ax.map(i);
                    // The single mapped pixel decides whether anything is drawn, even for the box
                    // modes, whose box may still reach into the source.
                    if (sx < 0 || sx >= source->width())
                        continue;
                    // A stretch mode outside the known range is treated like COLORONCOLOR.
                    if (mode == COLORONCOLOR || mode < BLACKONWHITE || mode > HALFTONE) {
                        s = reader->value(sx, sy);
                    } else {
                        int x0, x1, y0, y1;
                        ax.box(i, x0, x1);
                        ay.box(j, y0, y1);
                        // At the source's edges, the box is cut to the pixels that exist, and the
                        // average below divides by the number really read.
                        x0 = std::max(x0, 0);
                        y0 = std::max(y0, 0);
                        x1 = std::min(x1, source->width());
                        y1 = std::min(y1, source->height());
                        if (mode == HALFTONE) {
                            uint32_t rs = 0, gs = 0, bs = 0, as = 0, n = 0;
                            for (int yy = y0; yy < y1; ++yy)
                                for (int xx = x0; xx < x1; ++xx) {
                                    uint32_t c = reader->argb(xx, yy);
                                    as += c >> 24;
                                    rs += (c >> 16) & 0xFF;
                                    gs += (c >> 8) & 0xFF;
                                    bs += c & 0xFF;
                                    ++n;
                                }
                            if (n == 0)
                                continue;
                            // Adding n / 2 rounds to the nearest value: 10 and 11 give (21 + 1) /
                            // 2 = 11.
                            COLORREF c = RGB((rs + n / 2) / n, (gs + n / 2) / n, (bs + n / 2) / n);
                            // A monochrome destination takes the single mapped pixel by the
                            // reader's rules instead of the average, so the source background
                            // still decides between 1 and 0.
                            s = dest.bitsPerPixel() == 1 ? reader->value(sx, sy) : dest.pixelOf(c);
                            if (dest.bitsPerPixel() == 32)
                                s |= ((as + n / 2) / n) << 24;
                        } else {
                            // BLACKONWHITE starts with all bits set and ANDs, so one 0 in the box
                            // is enough to give 0; the other mode starts at 0 and ORs. For the
                            // monochrome values 1, 0, 1 the results are 0 and 1. The values are
                            // combined after conversion to the destination's format.
                            bool andScans = mode == BLACKONWHITE;
                            s = andScans ? ~0u : 0u;
                            for (int yy = y0; yy < y1; ++yy)
                                for (int xx = x0; xx < x1; ++xx)
                                    s = andScans ? (s & reader->value(xx, yy)) : (s | reader->value(xx, yy));
                        }
                    }
                }
                uint8_t code = foreCode;
                if (request.mask) {
                    // The mask is read by destination index, one mask pixel for each destination
                    // pixel, and is neither stretched nor mirrored with the source. Pixels beyond
                    // its edges count as 0 and take the background operation.
                    int mx = request.maskX + i;
                    int my = request.maskY + j;
                    bool bit = mx >= 0 && my >= 0 && mx < request.mask->width() && my < request.mask->height()
                        && request.mask->pixel(mx, my);
                    code = bit ? foreCode : backCode;
                }
                uint32_t p = 0;
                if (pattern && !pattern->none) {
                    // A skipped brush pixel leaves the destination alone only if the operation
                    // chosen for this pixel reads the pattern; with a mask, the other operation
                    // may still draw here.
                    if (pattern->skips(x, y) && rop3UsesPattern(code))
                        continue;
                    p = pattern->at(x, y);
                }
                uint32_t d = dest.pixel(x, y);
                // Alpha follows the operation used for this very pixel, so under a mask
                // neighbouring pixels may differ in whether they take it from the source.
                dest.setPixel(x, y, finish(dest, applyRop3(code, p, s, d), s, rop3UsesSource(code)));
            }
        }
    });
    if (drew)
        dest.touch();
}

} // namespace vx::gdi
