// Copies between device contexts: BitBlt, StretchBlt, MaskBlt,
// TransparentBlt, AlphaBlend and GradientFill.

#include "alpha_rows.h"
#include "bitmap.h"
#include "brush.h"
#include "common/guarded.h"
#include "dc.h"
#include "metafile_recording.h"
#include "raster.h"
#include "scan_convert.h"
#include "stroke.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cmath>

using namespace vx::gdi;

namespace {

// Carries out the GDI copy, blend and gradient calls on the surfaces behind device contexts.
// BitBlt, StretchBlt and MaskBlt go through stretch, which checks the handles, maps the boxes and
// passes a BlitRequest to blit; TransparentBlt, AlphaBlend and GradientFill write the destination
// surface themselves. Each of these paths takes the GDI lock before it looks up a context and
// holds it until the pixels are written. Source boxes are in surface pixels with the context's
// origin added, while destination boxes leave the origin out and the pixel loops account for it.
// An exception during the drawing becomes FALSE with ERROR_NOT_ENOUGH_MEMORY.
struct DeviceBox {
    int x;
    int y;
    int width; // signed: negative mirrors
    int height;
};

// Both corners go through the mapping and the size is their difference, so scaling and flipped
// axes come out in the result. With a one-to-one mapping, x = 10 and width = -4 give corners 10
// and 6, hence a box at 10 with width -4. The start stays at the first corner and is not moved to
// the lower edge; blit does that later.
DeviceBox deviceBox(const Dc& dc, int x, int y, int width, int height)
{
    POINT a = toDevice(dc, x, y);
    POINT b = toDevice(dc, x + width, y + height);
    return DeviceBox { a.x, a.y, b.x - a.x, b.y - a.y };
}

// The source box in the source surface's own pixels.
DeviceBox sourceBox(const Dc& dc, int x, int y, int width, int height)
{
    // Source pixels are read straight from the surface, with no clip walk to add the origin, so it
    // has to be added here.
    DeviceBox box = deviceBox(dc, x, y, width, height);
    POINT o = dc.origin();
    box.x += o.x;
    box.y += o.y;
    return box;
}

// Common body of the raster operation copies. A null mask means one operation for the whole box;
// with a mask, the top byte of rop is a second operation for the pixels whose mask bit is 0.
// Returns TRUE once blit has run, even if clipping left nothing to draw, since blit reports no
// result.
BOOL stretch(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth, int srcHeight,
    DWORD rop, HBITMAP mask, int xMask, int yMask)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            GdiLock lock(gdiMutex());
            auto d = findDc(dest);
            if (!d) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            uint8_t fore = rop3Index(rop);
            // With a mask, 0xAACC0020 gives 0xCC (copy the source) where the mask is 1 and 0xAA
            // (keep the destination) where it is 0.
            uint8_t back = mask ? static_cast<uint8_t>(rop >> 24) : fore;
            bool usesSource = rop3UsesSource(fore) || rop3UsesSource(back);
            std::shared_ptr<Dc> s;
            // The source handle is looked up only if one of the operations reads it, so a pattern
            // or blackness fill may come with a null source.
            if (usesSource) {
                s = findDc(source);
                if (!s) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return FALSE;
                }
            }
            std::shared_ptr<Bitmap> maskBitmap;
            // The mask must be a 1-bit bitmap because its pixels are used as plain yes or no
            // values. The shared pointer keeps it alive while the request holds a bare pointer to
            // its surface.
            if (mask) {
                maskBitmap = findBitmap(mask);
                if (!maskBitmap || maskBitmap->surface().bitsPerPixel() != 1) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return FALSE;
                }
            }
            DeviceBox db = deviceBox(*d, x, y, width, height);
            BlitRequest request;
            request.x = db.x;
            request.y = db.y;
            request.width = db.width;
            request.height = db.height;
            if (s) {
                DeviceBox sb = sourceBox(*s, xSrc, ySrc, srcWidth, srcHeight);
                request.source = s->surface();
                request.sourceX = sb.x;
                request.sourceY = sb.y;
                request.sourceWidth = sb.width;
                request.sourceHeight = sb.height;
                // This comes from the source context, not the destination: when a colour source is
                // copied to a monochrome surface, pixels of this colour become 1 and the others 0.
                request.sourceBackground = resolveColour(*s, s->state().backgroundColour);
            }
            request.rop = rop;
            request.stretchMode = d->state().stretchMode;
            if (maskBitmap) {
                request.mask = &maskBitmap->surface();
                // The mask offset is passed on in mask pixels and does not go through either
                // context's mapping.
                request.maskX = xMask;
                request.maskY = yMask;
            }
            // Declared outside the condition because the request only points to it, so it must
            // live until blit returns.
            Paint pattern;
            if (rop3UsesPattern(fore) || rop3UsesPattern(back)) {
                pattern = realizeBrush(*d, d->state().brush.as<Brush>());
                request.pattern = &pattern;
            }
            blit(*d, request);
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace

// The source box has the same logical size as the destination box, yet the copy can still stretch:
// each box is mapped by its own context, and the device sizes differ when the two mappings do.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop)
{
    // The record is made before stretch takes the lock and checks the handles, and it holds the
    // logical coordinates as the caller gave them.
    if (metafile::recording())
        metafile::recordBlit(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop);
    return stretch(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop, nullptr, 0, 0);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, DWORD rop)
{
    if (metafile::recording())
        metafile::recordBlit(dest, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, rop);
    return stretch(dest, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, rop, nullptr, 0, 0);
}

// The destination size serves as the source size too. Where the mask bit is 1, or there is no
// mask, the operation in bits 16 to 23 applies; elsewhere the one in the top byte does.
BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, HBITMAP mask, int xMask,
    int yMask, DWORD rop)
{
    // Without a mask there are no background pixels, so the background operation is cut from the
    // code before it is passed on.
    if (!mask)
        return stretch(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop & 0x00FFFFFFu, nullptr, 0, 0);
    return stretch(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop, mask, xMask, yMask);
}

// Copies the source pixels whose colour differs from the key, taking one source pixel for each
// destination pixel. Mirroring is not supported: sizes must be positive both as given and after
// mapping, so a flipped axis in either context also ends in FALSE.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, UINT transparent)
{
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        GdiLock lock(gdiMutex());
        auto d = findDc(dest);
        auto s = findDc(source);
        if (!d || !s) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        DeviceBox db = deviceBox(*d, x, y, width, height);
        DeviceBox sb = sourceBox(*s, xSrc, ySrc, srcWidth, srcHeight);
        if (db.width <= 0 || db.height <= 0 || sb.width <= 0 || sb.height <= 0)
            return FALSE;
        Surface& out = *d->surface();
        const Surface& in = *s->surface();
        // The source is read through a copy when both are one surface.
        std::shared_ptr<Surface> copy;
        // Stretching can place a destination pixel on a source pixel that is still to be read, so
        // within one surface the pixels are taken from an unchanged copy. The colour table goes
        // with it, because pixels of 8 bits or fewer are indexes that mean nothing without it.
        const Surface* from = &in;
        if (&in == &out) {
            copy = Surface::create(in.width(), in.height(), in.bitsPerPixel());
            if (!copy)
                return FALSE;
            copy->colours() = in.colours();
            for (int row = 0; row < in.height(); ++row)
                std::copy(in.row(row), in.row(row) + in.rowBytes(), copy->row(row));
            from = copy.get();
        }
        const DcState& st = d->state();
        // Text and background colours come from the destination context and the last colour from
        // the source context. The first two colour the bits of a monochrome source, the last
        // decides which pixels turn 1 on a monochrome destination.
        SourceReader reader(*from, out, resolveColour(*d, st.textColour), resolveColour(*d, st.backgroundColour),
            resolveColour(*s, s->state().backgroundColour));
        // The key is resolved against the source context, as it is compared with colours read from
        // the source. For a monochrome device source, the reader gives the destination's text and
        // background colours, and the key is matched against those.
        COLORREF key = resolveColour(*s, transparent);
        POINT o = d->origin();
        RECT rect { db.x, db.y, db.x + db.width, db.y + db.height };
        forEachClipPiece(*d, rect, [&](const RECT& r) {
            for (int py = r.top; py < r.bottom; ++py) {
                // Clip pieces arrive in surface pixels, so the box start plus the origin is taken
                // off to get an index within the box. With db.y = 5 and o.y = 20, surface row 27
                // is index 2.
                int sy = sb.y + stretchIndex(py - (db.y + o.y), db.height, sb.height);
                if (sy < 0 || sy >= from->height())
                    continue;
                for (int px = r.left; px < r.right; ++px) {
                    int sx = sb.x + stretchIndex(px - (db.x + o.x), db.width, sb.width);
                    // Pixels that fall outside the source surface leave the destination as it was;
                    // the call does not fail for them.
                    if (sx < 0 || sx >= from->width() || reader.colour(sx, sy) == key)
                        continue;
                    out.setPixel(px, py, reader.value(sx, sy));
                }
            }
        });
        out.touch();
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// Blends the source over the destination, with the constant alpha alone or together with the alpha
// in each source pixel. Unlike TransparentBlt, it refuses a source box that reaches outside its
// surface, and it takes an empty box as success.
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, BLENDFUNCTION blend)
{
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        GdiLock lock(gdiMutex());
        auto d = findDc(dest);
        auto s = findDc(source);
        if (!d || !s) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
        const Surface& in = *s->surface();
        // Alpha per pixel needs the fourth byte, which only 32-bit pixels have.
        if (perPixel && in.bitsPerPixel() != 32) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        DeviceBox db = deviceBox(*d, x, y, width, height);
        DeviceBox sb = sourceBox(*s, xSrc, ySrc, srcWidth, srcHeight);
        // The loops below read the source without bounds checks and rely on this test. It comes
        // before the test for empty boxes, so an empty box placed outside the source still fails.
        if (sb.width < 0 || sb.height < 0 || db.width < 0 || db.height < 0 || sb.x < 0 || sb.y < 0
            || sb.x + sb.width > in.width() || sb.y + sb.height > in.height()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (db.width == 0 || db.height == 0 || sb.width == 0 || sb.height == 0)
            return TRUE;
        Surface& out = *d->surface();
        std::shared_ptr<Surface> copy;
        const Surface* from = &in;
        if (&in == &out) {
            copy = Surface::create(in.width(), in.height(), in.bitsPerPixel());
            if (!copy)
                return FALSE;
            for (int row = 0; row < in.height(); ++row)
                std::copy(in.row(row), in.row(row) + in.rowBytes(), copy->row(row));
            from = copy.get();
        }
        uint32_t constant = blend.SourceConstantAlpha;
        POINT o = d->origin();
        RECT rect { db.x, db.y, db.x + db.width, db.y + db.height };
        if (out.bitsPerPixel() == 32 && from->bitsPerPixel() == 32 && db.width == sb.width && db.height == sb.height) {
            // Unstretched 32-bit to 32-bit: whole rows at a time, each
            // destination pixel over the source pixel at the same offset.
            forEachClipPiece(*d, rect, [&](const RECT& r) {
                // Sizes are equal here, so the source column is a plain shift: with db.x = 10, o.x
                // = 0 and sb.x = 3, a piece starting at column 14 reads from source column 7.
                int sx = sb.x + (r.left - (db.x + o.x));
                size_t n = static_cast<size_t>(r.right - r.left);
                for (int py = r.top; py < r.bottom; ++py) {
                    const uint32_t* sourceRow = from->row32(sb.y + (py - (db.y + o.y))) + sx;
                    if (perPixel)
                        blendPremultipliedRow(out.row32(py) + r.left, sourceRow, n, constant);
                    else
                        blendConstantRow(out.row32(py) + r.left, sourceRow, n, constant);
                }
            });
            out.touch();
            return TRUE;
        }
        const DcState& st = d->state();
        SourceReader reader(*from, out, resolveColour(*d, st.textColour), resolveColour(*d, st.backgroundColour),
            resolveColour(*s, s->state().backgroundColour));
        forEachClipPiece(*d, rect, [&](const RECT& r) {
            for (int py = r.top; py < r.bottom; ++py) {
                int sy = sb.y + stretchIndex(py - (db.y + o.y), db.height, sb.height);
                for (int px = r.left; px < r.right; ++px) {
                    int sx = sb.x + stretchIndex(px - (db.x + o.x), db.width, sb.width);
                    // A source of fewer than 32 bits gives a zero alpha byte here. That does not
                    // reach the blend per pixel, which was refused above for such sources.
                    uint32_t src = reader.argb(sx, sy);
                    // The blend works on 0x00RRGGBB values, while COLORREF keeps red in the low
                    // byte. Other depths are therefore looked up and reordered here, and the
                    // result is turned back with RGB and pixelOf below.
                    uint32_t dst = out.bitsPerPixel() == 32 ? out.pixel(px, py) : [&] {
                        COLORREF c = out.colourOf(out.pixel(px, py));
                        return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
                    }();
                    uint32_t result = perPixel ? blendPremultipliedPixel(dst, src, constant)
                                               : blendConstantPixel(dst, src, constant);
                    if (out.bitsPerPixel() == 32)
                        out.setPixel(px, py, result);
                    else
                        out.setPixel(
                            px, py, out.pixelOf(RGB((result >> 16) & 0xFF, (result >> 8) & 0xFF, result & 0xFF)));
                }
            }
        });
        out.touch();
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, BLENDFUNCTION blend)
{
    return AlphaBlend(dest, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, blend);
}

// Paints each mesh element in turn, as a triangle or as a rectangle shaded along one axis. The
// mode also decides the type mesh is read as, so it must match the array that the caller passes.
BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode)
{
    if (!vertices || !mesh || mode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        GdiLock lock(gdiMutex());
        auto context = findDc(dc);
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Surface& out = *context->surface();
        POINT o = context->origin();
        // Vertex channels are 16 bits wide and the shift keeps the high byte: 0xFF00 gives 255 and
        // 0x8000 gives 128. The clamp holds interpolated values that fall slightly outside the
        // range. Takes surface coordinates, with the origin already added.
        auto put = [&](int px, int py, double r, double g, double b) {
            auto c = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 65535.0)) >> 8; };
            out.setPixel(px, py, out.pixelOf(RGB(c(r), c(g), c(b))));
        };
        for (ULONG m = 0; m < meshCount; ++m) {
            if (mode == GRADIENT_FILL_TRIANGLE) {
                const auto& t = static_cast<const GRADIENT_TRIANGLE*>(mesh)[m];
                if (t.Vertex1 >= vertexCount || t.Vertex2 >= vertexCount || t.Vertex3 >= vertexCount)
                    return FALSE;
                const TRIVERTEX* v[3] = { &vertices[t.Vertex1], &vertices[t.Vertex2], &vertices[t.Vertex3] };
                std::vector<POINT> corners;
                for (auto* vertex : v)
                    corners.push_back(toDevice(*context, vertex->x, vertex->y));
                double x1 = corners[0].x, y1 = corners[0].y, x2 = corners[1].x, y2 = corners[1].y;
                double x3 = corners[2].x, y3 = corners[2].y;
                // Twice the signed area of the triangle. Corners (0,0), (10,0) and (0,10) give
                // 100. Zero means the corners lie on one line; such a triangle is skipped because
                // the weights below divide by this value.
                double area = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
                if (area == 0)
                    continue;
                const RECT band = drawingBand(*context);
                std::vector<DeviceSpan> spans = polygonSpans({ corners }, ALTERNATE, &band);
                normaliseSpans(spans);
                Region inside = context->effectiveClip();
                for (const DeviceSpan& span : spans)
                    for (int px = span.x0; px < span.x1; ++px) {
                        // The spans and this clip region are both without the origin, which is
                        // added only when the pixel is written.
                        if (!inside.contains(px, span.y))
                            continue;
                        double cx = px + 0.5, cy = span.y + 0.5;
                        // The weights of the three corners at the pixel's centre, which add up to
                        // 1. In the triangle above, pixel (2,3) has its centre at (2.5,3.5) and
                        // gets 0.4, 0.25 and 0.35. Dividing by the signed area makes the result
                        // the same for either winding.
                        double w1 = ((y2 - y3) * (cx - x3) + (x3 - x2) * (cy - y3)) / area;
                        double w2 = ((y3 - y1) * (cx - x3) + (x1 - x3) * (cy - y3)) / area;
                        double w3 = 1 - w1 - w2;
                        put(px + o.x, span.y + o.y, w1 * v[0]->Red + w2 * v[1]->Red + w3 * v[2]->Red,
                            w1 * v[0]->Green + w2 * v[1]->Green + w3 * v[2]->Green,
                            w1 * v[0]->Blue + w2 * v[1]->Blue + w3 * v[2]->Blue);
                    }
                continue;
            }
            const auto& g = static_cast<const GRADIENT_RECT*>(mesh)[m];
            if (g.UpperLeft >= vertexCount || g.LowerRight >= vertexCount)
                return FALSE;
            const TRIVERTEX& a = vertices[g.UpperLeft];
            const TRIVERTEX& b = vertices[g.LowerRight];
            POINT pa = toDevice(*context, a.x, a.y);
            POINT pb = toDevice(*context, b.x, b.y);
            // The two vertices may be any pair of opposite corners, and a mapping may flip them,
            // so the edges are sorted after the conversion.
            RECT rect { std::min(pa.x, pb.x), std::min(pa.y, pb.y), std::max(pa.x, pb.x), std::max(pa.y, pb.y) };
            bool horizontal = mode == GRADIENT_FILL_RECT_H;
            // Colours follow position, not the names in the mesh: the gradient starts from the
            // vertex at the lower device coordinate along its axis, with a tie going to the first
            // vertex.
            const TRIVERTEX& first = horizontal ? (pa.x <= pb.x ? a : b) : (pa.y <= pb.y ? a : b);
            const TRIVERTEX& last = &first == &a ? b : a;
            int span = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
            forEachClipPiece(*context, rect, [&](const RECT& r) {
                for (int py = r.top; py < r.bottom; ++py)
                    for (int px = r.left; px < r.right; ++px) {
                        // Here the pieces already include the origin, so it is taken off to get
                        // the index and not added for put, unlike in the triangle case.
                        int i = horizontal ? px - o.x - rect.left : py - o.y - rect.top;
                        // The fraction runs from 0 up to just below 1. For a span of 4 from red 0
                        // to 0xFF00, index 1 gives 16320, written as 63, and index 3 gives 48960,
                        // written as 191, so the last vertex's full colour is not reached.
                        double f = span > 0 ? double(i) / span : 0.0;
                        put(px, py, first.Red + (last.Red - first.Red) * f,
                            first.Green + (last.Green - first.Green) * f, first.Blue + (last.Blue - first.Blue) * f);
                    }
            });
        }
        out.touch();
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL GdiGradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode)
{
    return GradientFill(dc, vertices, vertexCount, mesh, meshCount, mode);
}
