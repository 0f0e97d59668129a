// The 35 transition styles: what each sets up before its first frame and
// what each frame draws. Styles that only change the clip region draw the
// picture through the region the previous frame left (selected before the
// frame step runs); the others draw bitmaps themselves.

#include <algorithm>
#include <cmath>

#include "fade_field.h"
#include "vx/win_gdi.h"

namespace vessaly {

namespace {

// The value is cut to five decimals, so the sine at 180 degrees comes out near 0.0000027 instead
// of 0. The bounce style casts its offset to int, which turns that remainder into 0.
constexpr double kRadiansPerDegree = 3.14159 / 180;
// Step count of the styles that end by themselves (wash, bounce): the
// frame that finishes sets the real count.
constexpr qshort kOpenEnded = 0x7FFF;

// The values and their order matter: the blind styles index a table by m_style - 1, and blinds and
// washes tell vertical from horizontal movement with <= kBlindUp and <= kWashUp. kBoxOut must also
// stay equal to kStyleBoxOut, the field's default.
enum Style : qshort {
    kBlindDown = 1,
    kBlindUp,
    kBlindLeft,
    kBlindRight,
    kSlideDown,
    kSlideUp,
    kSlideLeft,
    kSlideRight,
    kCircleIn,
    kCircleOut,
    kBoxIn,
    kBoxOut,
    kHorizontalSlideIn,
    kVerticalSlideIn,
    kHorizontalSplitIn,
    kHorizontalSplitOut,
    kVerticalSplitIn,
    kVerticalSplitOut,
    kQuartersIn,
    kQuartersOut,
    kStretchCenterIn,
    kStretchCenterOut,
    kStretchHalf,
    kStretchQuarter,
    kDissolve,
    kDissolveToFill,
    kWashDown,
    kWashUp,
    kWashLeft,
    kWashRight,
    kSpiralIn,
    kSpiralOut,
    kSqueezeHorizontal,
    kSqueezeVertical,
    kBounce,
};

// Gives CombineRgn the existing destination handle it needs, and serves as a clip that lets
// nothing through. That differs from a null clip, which means no clipping.
HRGN emptyRegion()
{
    return CreateRectRgn(0, 0, 0, 0);
}

HRGN shapeRegion(const RECT& rect, bool ellipse)
{
    return ellipse ? CreateEllipticRgn(rect.left, rect.top, rect.right, rect.bottom)
                   : CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
}

// The client area less the given region (which is deleted).
HRGN outside(const RECT& area, HRGN inner)
{
    // The result starts as the whole area, so a null inner leaves it whole. The inner region is
    // deleted even when creating the result fails, so callers can pass a freshly created region
    // without keeping its handle.
    HRGN region = CreateRectRgn(area.left, area.top, area.right, area.bottom);
    if (region && inner)
        CombineRgn(region, region, inner, RGN_DIFF);
    if (inner)
        DeleteObject(inner);
    return region;
}

// The caller owns the result, which is null if the first region can't be created. A rectangle
// whose own region fails is left out of the union.
HRGN unionOf(const RECT* rects, int count)
{
    HRGN region = emptyRegion();
    for (int i = 0; region && i < count; ++i) {
        HRGN part = CreateRectRgn(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        if (part) {
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        }
    }
    return region;
}

// Gives the caller a region of its own to alter or delete while the source stays intact. A null
// source yields an empty region.
HRGN copyOf(HRGN source)
{
    HRGN region = emptyRegion();
    if (region && source)
        CombineRgn(region, source, nullptr, RGN_COPY);
    return region;
}

// An empty rectangle at a spot, used as a seed: InflateRect then grows it evenly to all sides from
// there.
RECT point(int x, int y)
{
    return RECT { x, y, x, y };
}

// A rectangle of the given size centred on a point.
RECT centred(double x, double y, double width, double height)
{
    // The casts cut toward zero, so the width can vary by a pixel: width 5 around x = 10 gives 7
    // to 12, but around x = 0 it gives -2 to 2.
    return RECT { static_cast<LONG>(x - width / 2), static_cast<LONG>(y - height / 2), static_cast<LONG>(x + width / 2),
        static_cast<LONG>(y + height / 2) };
}

} // namespace

// Resets the state that styleFrame advances, so it must run for the same m_style before the first
// frame. The rectangles are written from origin 0,0 and rely on client() starting there. Steps are
// integer divisions, so a remainder of the width or height may be left over after the last step.
void FadeField::setUpStyle(HDC dc)
{
    const RECT area = client();
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    const int cx = w / 2;
    const int cy = h / 2;
    // Only the first fade paints the background. This must come before the switch, where some
    // styles copy the screen as their old image and would otherwise capture whatever was there
    // before.
    if (m_firstFade) {
        HBRUSH brush = CreateSolidBrush(fillColour());
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        m_firstFade = false;
    }
    // Drops the region a previous fade may have left; styles that set no clip below would
    // otherwise inherit it.
    setClip(nullptr);
    m_steps = 20;
    switch (m_style) {
    case kBlindDown:
    case kBlindUp:
    case kBlindLeft:
    case kBlindRight: {
        // Strips 2 pixels thick every 20 pixels.
        const bool horizontal = m_style <= kBlindUp;
        HRGN strips = emptyRegion();
        for (int at = 0; strips && at < (horizontal ? h : w); at += 20) {
            const RECT strip = horizontal ? RECT { 0, at, w, at + 2 } : RECT { at, 0, at + 2, h };
            HRGN part = CreateRectRgnIndirect(&strip);
            CombineRgn(strips, strips, part, RGN_OR);
            DeleteObject(part);
        }
        setClip(strips);
        break;
    }
    case kSlideDown:
        // The picture starts just beyond the edge and moves 20 pixels a frame. With h = 101 there
        // are 5 steps, taking the top from -101 to -1; with h = 100 there are 4, from -100 to -20.
        m_pieces[0] = RECT { 0, -h, w, 0 };
        m_steps = static_cast<qshort>((h - 1) / 20);
        break;
    case kSlideUp:
        m_pieces[0] = RECT { 0, h, w, 2 * h };
        m_steps = static_cast<qshort>((h - 1) / 20);
        break;
    case kSlideLeft:
        m_pieces[0] = RECT { -w, 0, 0, h };
        m_steps = static_cast<qshort>((w - 1) / 20);
        break;
    case kSlideRight:
        m_pieces[0] = RECT { w, 0, 2 * w, h };
        m_steps = static_cast<qshort>((w - 1) / 20);
        break;
    case kCircleIn:
    case kBoxIn:
        // The longer side sets the step, so the shape keeps moving equally on both axes: 400 by
        // 300 gives 20 pixels per side and frame. The shape is the part still hidden, and since it
        // begins as the whole area, the clip begins empty.
        m_step = std::max(w, h) / 20;
        m_pieces[0] = area;
        setClip(emptyRegion());
        break;
    case kCircleOut:
    case kBoxOut:
        m_step = std::max(w, h) / 20;
        // Starts as a square around the centre. At 400 by 300 it is 40 pixels wide and gains 40
        // each frame, so it outgrows the longer side well within the 20 steps.
        m_pieces[0] = RECT { cx - m_step, cy - m_step, cx + m_step, cy + m_step };
        setClip(shapeRegion(m_pieces[0], m_style == kCircleOut));
        break;
    case kHorizontalSlideIn:
        // No rectangles or clip are prepared, because the frame works out its positions from
        // m_step and m_frame alone.
        m_step = w / 20;
        break;
    case kVerticalSlideIn:
        m_step = h / 20;
        break;
    case kHorizontalSplitIn:
        // Both edges move, so each takes a fortieth: with h = 400, 10 pixels at the top and 10 at
        // the bottom close the band in 20 frames.
        m_step = h / 40;
        m_pieces[0] = area;
        setClip(emptyRegion());
        break;
    case kHorizontalSplitOut:
        m_step = h / 40;
        m_pieces[0] = RECT { 0, cy - m_step, w, cy + m_step };
        setClip(CreateRectRgnIndirect(&m_pieces[0]));
        break;
    case kVerticalSplitIn:
        m_step = w / 40;
        m_pieces[0] = area;
        setClip(emptyRegion());
        break;
    case kVerticalSplitOut:
        m_step = w / 40;
        m_pieces[0] = RECT { cx - m_step, 0, cx + m_step, h };
        setClip(CreateRectRgnIndirect(&m_pieces[0]));
        break;
    case kQuartersIn:
        // A quarter is half as wide as the field and shrinks from both sides, hence 80: with w =
        // 800, a 400 pixel quarter loses 20 a frame and is gone after 20.
        m_step = w / 80;
        m_verticalStep = h / 80;
        m_pieces[0] = RECT { 0, 0, cx, cy };
        m_pieces[1] = RECT { cx, 0, w, cy };
        m_pieces[2] = RECT { 0, cy, cx, h };
        m_pieces[3] = RECT { cx, cy, w, h };
        setClip(emptyRegion());
        break;
    case kQuartersOut: {
        m_step = w / 80;
        m_verticalStep = h / 80;
        m_pieces[0] = point(cx / 2, cy / 2);
        // The right half is measured as w - cx because it is one pixel wider when w is odd: w =
        // 801 gives cx = 400 and a centre at 600.
        m_pieces[1] = point(cx + (w - cx) / 2, cy / 2);
        m_pieces[2] = point(cx / 2, cy + (h - cy) / 2);
        m_pieces[3] = point(cx + (w - cx) / 2, cy + (h - cy) / 2);
        setClip(emptyRegion());
        break;
    }
    case kStretchCenterIn:
        m_step = w / 40;
        m_verticalStep = h / 40;
        m_pieces[0] = point(cx, cy);
        break;
    case kStretchCenterOut:
        m_step = w / 40;
        m_verticalStep = h / 40;
        m_pieces[0] = area;
        // The old picture has to be captured before the first frame draws over it, since every
        // frame shrinks this copy.
        copyScreenToOldImage(dc);
        break;
    case kStretchHalf:
        // Each half grows to w / 2 over 20 frames from both sides. Adding 1 rounds up sizes just
        // short of a full step: w = 798 gives 400 / 40 = 10, where 399 / 40 would give 9.
        m_step = (w / 2 + 1) / 40;
        m_verticalStep = h / 40;
        m_pieces[0] = point(cx / 2, cy);
        m_pieces[1] = point(cx + (w - cx) / 2, cy);
        break;
    case kStretchQuarter:
        m_step = ((w / 2 + 1) / 2) / 20;
        m_verticalStep = (h / 2 + 1) / 40;
        m_pieces[0] = point(cx / 2, cy / 2);
        m_pieces[1] = point(cx + (w - cx) / 2, cy / 2);
        m_pieces[2] = point(cx / 2, cy + (h - cy) / 2);
        m_pieces[3] = point(cx + (w - cx) / 2, cy + (h - cy) / 2);
        break;
    case kDissolve:
    case kDissolveToFill:
        m_steps = 7;
        // Region 0 is installed here and the frames choose later ones by m_frame. The clip gets a
        // copy because m_dissolve is kept for further fades.
        setClip(copyOf(m_dissolve[0]));
        break;
    case kWashDown:
    case kWashUp:
    case kWashLeft:
    case kWashRight: {
        const int tile = 8 * m_dissolveSize;
        const int extent = m_style <= kWashUp ? h : w;
        // One counter per band, a band being one dissolve tile of 8 cells. With h = 300 and cells
        // of 8 pixels, 300 / 64 + 1 gives 5 bands, the last cut by the edge. m_dissolveSize must
        // not be 0, as it divides here.
        m_washProgress.assign(static_cast<size_t>(extent / tile + 1), 0);
        m_steps = kOpenEnded;
        setClip(emptyRegion());
        break;
    }
    case kSpiralIn:
        // The radius grows for 20 frames and shrinks for 20, ending at the centre again, while 12
        // degrees a frame make 480 degrees, one and a third turns.
        m_steps = 40;
        m_angle = 0;
        m_radius = 0;
        break;
    case kSpiralOut:
        m_steps = 40;
        m_angle = 0;
        m_radius = 0;
        m_pieces[0] = area;
        copyScreenToOldImage(dc);
        break;
    case kSqueezeHorizontal:
        m_step = w / 20;
        // The new picture starts with no width at the left edge and the old one fills the field;
        // the frames move the edge they share.
        m_pieces[0] = RECT { 0, 0, 0, h };
        m_pieces[1] = area;
        copyScreenToOldImage(dc);
        break;
    case kSqueezeVertical:
        m_step = h / 20;
        m_pieces[0] = RECT { 0, 0, w, 0 };
        m_pieces[1] = area;
        copyScreenToOldImage(dc);
        break;
    case kBounce:
        m_size = h; // amplitude
        // At 90 degrees the sine is 1, so the picture starts a full field height above its place.
        m_angle = 90;
        m_radius = 1.5; // damping
        m_falling = true;
        m_steps = kOpenEnded;
        copyScreenToOldImage(dc);
        break;
    default:
        // No style of this number: the fade is its final frame alone.
        m_steps = 1;
        break;
    }
    // A style whose step count came out 0 (a slide over less than 20
    // pixels) still ends, after one frame.
    if (m_steps < 1)
        m_steps = 1;
}

// Advances the style by one step and draws, so it must be called once per frame with m_frame
// already set. Rectangles in m_pieces move relative to the last call, while the slide-in and
// spiral sizes are computed from m_frame.
void FadeField::styleFrame(HDC dc)
{
    const RECT area = client();
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    const int cx = w / 2;
    const int cy = h / 2;
    const RECT leftHalf { 0, 0, cx, h };
    const RECT rightHalf { cx, 0, w, h };
    switch (m_style) {
    case kBlindDown:
    case kBlindUp:
    case kBlindLeft:
    case kBlindRight: {
        static const int moves[4][2] = { { 0, 1 }, { 0, -1 }, { 1, 0 }, { -1, 0 } };
        // Moves the strips in place by one pixel. Twenty such moves carry each strip to where its
        // neighbour began. m_clip is null if the strips couldn't be created.
        if (m_clip)
            OffsetRgn(m_clip, moves[m_style - 1][0], moves[m_style - 1][1]);
        drawPicture(dc);
        break;
    }
    case kSlideDown:
        OffsetRect(&m_pieces[0], 0, 20);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kSlideUp:
        OffsetRect(&m_pieces[0], 0, -20);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kSlideLeft:
        OffsetRect(&m_pieces[0], 20, 0);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kSlideRight:
        OffsetRect(&m_pieces[0], -20, 0);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kCircleIn:
    case kBoxIn: {
        InflateRect(&m_pieces[0], -m_step, -m_step);
        // Shrinking can push the sides past each other, so a side under 9 pixels is set back to 10
        // around the centre. With h = 300 and a step of 20, the height is 20 after seven calls and
        // -20 after the eighth, and becomes 10.
        if (m_pieces[0].right - m_pieces[0].left < 9) {
            m_pieces[0].left = cx - 5;
            m_pieces[0].right = cx + 5;
            m_steps = static_cast<qshort>(m_frame + 1);
        }
        if (m_pieces[0].bottom - m_pieces[0].top < 9) {
            m_pieces[0].top = cy - 5;
            m_pieces[0].bottom = cy + 5;
            m_steps = static_cast<qshort>(m_frame + 1);
        }
        setClip(outside(area, shapeRegion(m_pieces[0], m_style == kCircleIn)));
        drawPicture(dc);
        break;
    }
    case kCircleOut:
    case kBoxOut:
        InflateRect(&m_pieces[0], m_step, m_step);
        setClip(shapeRegion(m_pieces[0], m_style == kCircleOut));
        drawPicture(dc);
        break;
    case kHorizontalSlideIn: {
        // The upper half enters from the left, its right end first, and the lower half from the
        // right. With w = 400 and m_frame = 5, n is 100: source columns 300 to 400 land on 0 to
        // 100. The min keeps the source inside the picture.
        const int n = std::min(w, m_step * m_frame);
        drawNewImage(dc, RECT { w - n, 0, w, cy }, RECT { 0, 0, n, cy });
        drawNewImage(dc, RECT { 0, cy, n, h }, RECT { w - n, cy, w, h });
        break;
    }
    case kVerticalSlideIn: {
        const int n = std::min(h, m_step * m_frame);
        // The same movement turned: the left half comes down from the top, bottom end first, and
        // the right half comes up from below.
        drawNewImage(dc, RECT { 0, h - n, cx, h }, RECT { 0, 0, cx, n });
        drawNewImage(dc, RECT { cx, 0, w, n }, RECT { cx, h - n, w, h });
        break;
    }
    case kHorizontalSplitIn:
    case kVerticalSplitIn:
        if (m_style == kHorizontalSplitIn)
            InflateRect(&m_pieces[0], 0, -m_step);
        else
            InflateRect(&m_pieces[0], -m_step, 0);
        // The band is what stays hidden, so the picture closes in from the two opposite edges.
        // outside() deletes the band's region.
        setClip(outside(area, CreateRectRgnIndirect(&m_pieces[0])));
        drawPicture(dc);
        break;
    case kHorizontalSplitOut:
    case kVerticalSplitOut:
        if (m_style == kHorizontalSplitOut)
            InflateRect(&m_pieces[0], 0, m_step);
        else
            InflateRect(&m_pieces[0], m_step, 0);
        setClip(CreateRectRgnIndirect(&m_pieces[0]));
        drawPicture(dc);
        break;
    case kQuartersIn:
    case kQuartersOut: {
        drawPicture(dc);
        const int dx = m_style == kQuartersIn ? -m_step : m_step;
        const int dy = m_style == kQuartersIn ? -m_verticalStep : m_verticalStep;
        for (RECT& quarter : m_pieces)
            InflateRect(&quarter, dx, dy);
        HRGN all = unionOf(m_pieces.data(), 4);
        // The union is handed on exactly once: outside() consumes it when the quarters are holes,
        // and otherwise it becomes the clip itself.
        setClip(m_style == kQuartersIn ? outside(area, all) : all);
        break;
    }
    case kStretchCenterIn:
        InflateRect(&m_pieces[0], m_step, m_verticalStep);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kStretchCenterOut:
        InflateRect(&m_pieces[0], -m_step, -m_verticalStep);
        // The previous frame's clip excludes the larger rectangle that surrounds this one, so the
        // shrunken old image would not show through it. After that, the new surroundings are
        // selected explicitly so the picture fills the uncovered rim in this same frame.
        SelectClipRgn(dc, nullptr);
        drawImage(dc, m_oldImage, area, m_pieces[0]);
        setClip(outside(area, CreateRectRgnIndirect(&m_pieces[0])));
        SelectClipRgn(dc, m_clip);
        drawPicture(dc);
        break;
    case kStretchHalf:
        InflateRect(&m_pieces[0], m_step, m_verticalStep);
        InflateRect(&m_pieces[1], m_step, m_verticalStep);
        // Each half is drawn whole into its own growing rectangle, so it is stretched from a point
        // up to its half of the field.
        drawNewImage(dc, leftHalf, m_pieces[0]);
        drawNewImage(dc, rightHalf, m_pieces[1]);
        break;
    case kStretchQuarter: {
        const RECT sources[4] = { { 0, 0, cx, cy }, { cx, 0, w, cy }, { 0, cy, cx, h }, { cx, cy, w, h } };
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            InflateRect(&m_pieces[i], m_step, m_verticalStep);
            drawNewImage(dc, sources[i], m_pieces[i]);
        }
        break;
    }
    case kDissolve:
    case kDissolveToFill:
        // The regions don't overlap, so each frame adds new cells and those drawn earlier stay on
        // screen. The min keeps the index within the array.
        setClip(copyOf(m_dissolve[static_cast<size_t>(std::min<int>(m_frame, kDissolveRegions - 1))]));
        drawPicture(dc);
        break;
    case kWashDown:
    case kWashUp:
    case kWashLeft:
    case kWashRight: {
        const int tile = 8 * m_dissolveSize;
        const int count = static_cast<int>(m_washProgress.size());
        // One more band joins each frame, which makes the wash travel. At m_frame = 3, bands 0, 1
        // and 2 draw regions 2, 1 and 0.
        const int active = std::min<int>(m_frame, count);
        for (int band = 0; band < active; ++band) {
            qshort& progress = m_washProgress[static_cast<size_t>(band)];
            if (progress >= kDissolveRegions)
                continue;
            RECT strip {};
            switch (m_style) {
            case kWashDown:
                strip = RECT { 0, band * tile, w, (band + 1) * tile };
                break;
            case kWashUp:
                strip = RECT { 0, h - (band + 1) * tile, w, h - band * tile };
                break;
            case kWashLeft:
                strip = RECT { band * tile, 0, (band + 1) * tile, h };
                break;
            default:
                strip = RECT { w - (band + 1) * tile, 0, w - band * tile, h };
                break;
            }
            // Works on a copy because RGN_AND overwrites its destination, and the shared dissolve
            // region must stay whole for the other bands.
            HRGN cells = copyOf(m_dissolve[static_cast<size_t>(progress)]);
            HRGN bounds = CreateRectRgnIndirect(&strip);
            CombineRgn(cells, cells, bounds, RGN_AND);
            DeleteObject(bounds);
            // SelectClipRgn takes its own copy of the region, so cells can be deleted once the
            // picture is drawn.
            SelectClipRgn(dc, cells);
            drawPicture(dc);
            DeleteObject(cells);
            ++progress;
        }
        // The last band starts last and so finishes last. With 5 bands of 8 regions it starts at
        // frame 5 and ends the fade at frame 12.
        if (m_washProgress.empty() || m_washProgress.back() >= kDissolveRegions)
            m_steps = m_frame;
        break;
    }
    case kSpiralIn:
    case kSpiralOut: {
        const double stepAcross = 0.025 * w;
        const double stepDown = 0.025 * h;
        m_angle += 12;
        // The radius peaks at 20 in frame 20, which puts the centre at most a quarter of the
        // field's width and height from the middle.
        m_radius += m_frame <= 20 ? 1 : -1;
        const double x = cx + 0.5 * stepAcross * m_radius * std::cos(m_angle * kRadiansPerDegree);
        // Subtracted because y grows downward on the screen, so a growing angle turns
        // counterclockwise.
        const double y = cy - 0.5 * stepDown * m_radius * std::sin(m_angle * kRadiansPerDegree);
        if (m_style == kSpiralIn) {
            // The size is a fortieth of the field per frame: half size at frame 20, full size at
            // frame 40, when the radius is back to 0.
            m_pieces[0] = centred(x, y, stepAcross * m_frame, stepDown * m_frame);
            drawNewImage(dc, area, m_pieces[0]);
        } else {
            m_pieces[0] = centred(x, y, stepAcross * (40 - m_frame), stepDown * (40 - m_frame));
            SelectClipRgn(dc, nullptr);
            drawImage(dc, m_oldImage, area, m_pieces[0]);
            setClip(outside(area, CreateRectRgnIndirect(&m_pieces[0])));
            SelectClipRgn(dc, m_clip);
            drawPicture(dc);
        }
        break;
    }
    case kSqueezeHorizontal:
    case kSqueezeVertical:
        if (m_style == kSqueezeHorizontal) {
            // Both rectangles move by the same step, so they keep meeting without a gap: with w =
            // 400, after five frames the new picture has 0 to 100 and the old one 100 to 400.
            m_pieces[0].right += m_step;
            m_pieces[1].left += m_step;
        } else {
            m_pieces[0].bottom += m_step;
            m_pieces[1].top += m_step;
        }
        drawImage(dc, m_oldImage, area, m_pieces[1]);
        drawNewImage(dc, area, m_pieces[0]);
        break;
    case kBounce: {
        if (m_falling) {
            m_angle += 5;
            // Passing 180 is the landing: the angle is held there, the height of the next bounce
            // is divided, and the divisor grows, so bounces die down faster each time. With h =
            // 300 the heights are 200, 100, 40, 13.3 and 3.8.
            if (m_angle > 180) {
                m_angle = 180;
                m_size /= m_radius;
                m_radius += 0.5;
                m_falling = false;
            }
        } else {
            m_angle -= 5;
            // The top of a bounce: the angle is held at 90, where the offset equals m_size, and
            // the next frame falls again.
            if (m_angle < 90) {
                m_angle = 90;
                m_falling = true;
            }
        }
        const int offset = static_cast<int>(std::sin(m_angle * kRadiansPerDegree) * m_size);
        RECT moved = area;
        OffsetRect(&moved, 0, -offset);
        // The new picture is drawn unclipped at its raised position, then the old image is
        // restored only around it, which erases the trail as the picture rises.
        SelectClipRgn(dc, nullptr);
        drawNewImage(dc, area, moved);
        setClip(outside(area, CreateRectRgnIndirect(&moved)));
        SelectClipRgn(dc, m_clip);
        drawImage(dc, m_oldImage, area, area);
        // m_size drops only on a landing, when the angle is 180 and the offset 0, so for a field
        // taller than 8 pixels the fade ends with the picture in place.
        if (m_size <= 8)
            m_steps = m_frame;
        break;
    }
    default:
        break;
    }
}

} // namespace vessaly
