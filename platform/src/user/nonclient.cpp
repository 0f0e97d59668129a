/*
 * Measures, hit-tests and paints the parts of a window outside its client area: frame, caption,
 * scroll bars and size box. frameInsets gives the frame widths, from which defaultClientRect makes
 * a client rectangle; the scroll bars are placed outward from the window's own client rectangle.
 * Hit testing and drawing agree because both take the bars from scrollBarRect. scrollLayout turns
 * range, page and position into pixels and positionFromThumb goes the other way, so the two must
 * keep the same arithmetic. Layouts are not kept: they are worked out again from the window's
 * state on each call.
 */
#include "nonclient.h"

#include "painting.h"
#include "vx/win_font.h"
#include "vx/win_system.h"

#include <algorithm>

namespace vx::user::nonclient {
namespace {

// FillRect accepts a system colour's index plus one in place of a brush handle. Without the one,
// COLOR_SCROLLBAR, whose index is 0, would be a null brush. No brush is created, so there is none
// to delete.
HBRUSH sysBrush(int index)
{
    return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(index + 1));
}

void fill(HDC dc, const RECT& rect, int colour)
{
    // Rectangles left empty or inside out by a small window draw nothing, so callers pass them on
    // unchecked.
    if (rect.right > rect.left && rect.bottom > rect.top)
        FillRect(dc, &rect, sysBrush(colour));
}

// A one-pixel frame: top and left in one colour, bottom and right in another.
void edge(HDC dc, const RECT& r, int topLeft, int bottomRight)
{
    fill(dc, RECT { r.left, r.top, r.right - 1, r.top + 1 }, topLeft);
    fill(dc, RECT { r.left, r.top, r.left + 1, r.bottom - 1 }, topLeft);
    // The first two strips stop a pixel short, so the bottom-right colour owns the top-right and
    // bottom-left corners: in a 10 by 10 frame the top strip covers x 0 to 8 and the right strip
    // all of x 9.
    fill(dc, RECT { r.left, r.bottom - 1, r.right, r.bottom }, bottomRight);
    fill(dc, RECT { r.right - 1, r.top, r.right, r.bottom }, bottomRight);
}

RECT deflate(RECT r, int by)
{
    r.left += by;
    r.top += by;
    r.right -= by;
    r.bottom -= by;
    return r;
}

// Two nested one-pixel frames, the lighter colours at the top left and the darker ones at the
// bottom right, so it takes up two pixels on each side of the rectangle.
void raised(HDC dc, const RECT& r)
{
    edge(dc, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    edge(dc, deflate(r, 1), COLOR_3DHIGHLIGHT, COLOR_3DSHADOW);
}

// A small filled triangle pointing in a direction (0 up, 1 down, 2 left,
// 3 right), centred in the rectangle.
void arrowGlyph(HDC dc, const RECT& r, int direction, int colour)
{
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // A 16 by 16 rectangle gives 4, drawn as lines of 1, 3, 5 and 7 pixels starting at the tip.
    // The minimum of 1 still leaves a dot in a tiny rectangle.
    const int size = std::max(1, std::min(width, height) / 4);
    const int cx = r.left + width / 2;
    const int cy = r.top + height / 2;
    for (int i = 0; i < size; ++i) {
        switch (direction) {
        case 0:
            fill(dc, RECT { cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1 }, colour);
            break;
        case 1:
            fill(dc, RECT { cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1 }, colour);
            break;
        case 2:
            fill(dc, RECT { cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1 }, colour);
            break;
        default:
            fill(dc, RECT { cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1 }, colour);
            break;
        }
    }
}

// A bar lies against the client rectangle, in window coordinates, and is only as long as the
// client side it touches; the corner where two bars would cross stays free for sizeBoxRect. A
// missing style gives an empty rectangle, which inside() never hits and fill() never draws.
RECT scrollBarRect(const Window& window, int bar)
{
    const RECT c = clientInWindow(window);
    const bool left = (window.exStyle & WS_EX_LEFTSCROLLBAR) != 0;
    if (bar == SB_VERT) {
        if (!(window.style & WS_VSCROLL))
            return {};
        const int cx = GetSystemMetrics(SM_CXVSCROLL);
        return left ? RECT { c.left - cx, c.top, c.left, c.bottom } : RECT { c.right, c.top, c.right + cx, c.bottom };
    }
    if (!(window.style & WS_HSCROLL))
        return {};
    return RECT { c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL) };
}

bool inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

RECT frameInsets(DWORD style, DWORD exStyle)
{
    // One frame style counts, the sizing frame before the dialog frame before the plain border,
    // while the static and client edges add to it. With a sizing frame of 4, a client edge of 2
    // and a caption of 18, the insets are 6 at the left, right and bottom and 24 at the top.
    int border = 0;
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        border = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_STATICEDGE)
        border += GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE)
        border += GetSystemMetrics(SM_CXEDGE);
    RECT insets { border, border, border, border };
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared: either bit
    // alone gives a frame without a caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    return insets;
}

RECT defaultClientRect(DWORD style, DWORD exStyle, const RECT& windowRect)
{
    const RECT insets = frameInsets(style, exStyle);
    RECT client { windowRect.left + insets.left, windowRect.top + insets.top, windowRect.right - insets.right,
        windowRect.bottom - insets.bottom };
    if (style & WS_VSCROLL) {
        if (exStyle & WS_EX_LEFTSCROLLBAR)
            client.left += GetSystemMetrics(SM_CXVSCROLL);
        else
            client.right -= GetSystemMetrics(SM_CXVSCROLL);
    }
    if (style & WS_HSCROLL)
        client.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A window smaller than its frame and bars gets an empty client area at its left or top inset,
    // never a negative size.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// The tests run from the most specific area outward and the first match wins: the client area and
// the bars are ruled out before the frame, so the later tests need only compare distances from the
// window's edges.
LRESULT hitTest(const Window& window, POINT screenPoint)
{
    const RECT w = screenWindowRect(window);
    if (!inside(w, screenPoint))
        return HTNOWHERE;
    if (inside(screenClientRect(window), screenPoint))
        return HTCLIENT;
    // The scroll bars and the size box are in window coordinates, so the screen point is moved to
    // the window's origin first.
    const POINT p { screenPoint.x - w.left, screenPoint.y - w.top };
    if (inside(scrollBarRect(window, SB_VERT), p))
        return HTVSCROLL;
    if (inside(scrollBarRect(window, SB_HORZ), p))
        return HTHSCROLL;
    if (inside(sizeBoxRect(window), p)) {
        if (window.style & WS_THICKFRAME)
            return (window.exStyle & WS_EX_LEFTSCROLLBAR) ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
        return HTNOWHERE;
    }
    const int width = w.right - w.left;
    const int height = w.bottom - w.top;
    if (window.style & WS_THICKFRAME) {
        const int frame = GetSystemMetrics(SM_CXFRAME);
        // The corners reach further along the edges than the frame is thick, which makes them
        // easier to grab. With a frame of 4 and a caption of 18 a corner is 22 long, so (10, 2) on
        // the top edge and (2, 10) on the left edge both answer HTTOPLEFT.
        const int corner = GetSystemMetrics(SM_CYCAPTION) + frame;
        bool left = p.x < frame;
        bool right = p.x >= width - frame;
        bool top = p.y < frame;
        bool bottom = p.y >= height - frame;
        if (left || right || top || bottom) {
            if (top || bottom) {
                left = left || p.x < corner;
                right = right || p.x >= width - corner;
            } else {
                top = p.y < corner;
                bottom = p.y >= height - corner;
            }
            if (top)
                return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
            if (bottom)
                return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
            return left ? HTLEFT : HTRIGHT;
        }
    }
    const RECT insets = frameInsets(window.style, window.exStyle);
    if ((window.style & WS_CAPTION) == WS_CAPTION) {
        // The border is equally wide on all sides and only the top inset includes the caption, so
        // the left inset is also where the caption starts.
        const int captionTop = insets.left;
        if (p.y >= captionTop && p.y < insets.top && p.x >= insets.left && p.x < width - insets.right)
            return HTCAPTION;
    }
    const int border = insets.left;
    // Reached by frames that cannot be sized, and by the static or client edge inside a sizing
    // frame: with a frame of 4 and a client edge of 2, x 5 is past the sizing test but still
    // within the border of 6.
    if (border > 0 && (p.x < border || p.y < border || p.x >= width - border || p.y >= height - border))
        return HTBORDER;
    return HTNOWHERE;
}

ScrollLayout scrollLayout(const Window& window, int bar)
{
    ScrollLayout layout;
    layout.bar = scrollBarRect(window, bar);
    if (gdi::rectEmpty(layout.bar))
        return layout;
    layout.present = true;
    layout.vertical = bar == SB_VERT;
    const ScrollBar& info = window.scrollBars[bar];
    const int start = layout.vertical ? layout.bar.top : layout.bar.left;
    const int length = layout.vertical ? layout.bar.bottom - layout.bar.top : layout.bar.right - layout.bar.left;
    int arrow = GetSystemMetrics(layout.vertical ? SM_CYVSCROLL : SM_CXHSCROLL);
    // A bar too short for two full arrows splits its length between them, leaving no track to
    // speak of and so no thumb.
    if (length < 2 * arrow)
        arrow = length / 2;
    auto span = [&](int from, int to) {
        return layout.vertical ? RECT { layout.bar.left, from, layout.bar.right, to }
                               : RECT { from, layout.bar.top, to, layout.bar.bottom };
    };
    layout.arrowStart = span(start, start + arrow);
    layout.arrowEnd = span(start + length - arrow, start + length);
    layout.trackStart = start + arrow;
    layout.trackLength = std::max(0, length - 2 * arrow);
    layout.track = span(layout.trackStart, layout.trackStart + layout.trackLength);
    const int range = info.maximum - info.minimum;
    const int page = std::max(info.page, 0);
    // With a range of 0 to 99 and a page of 10 the last position is 90, where the page shows 90 to
    // 99. Zero or less means everything fits and the bar is disabled, which also keeps the
    // division by positions below from being one by zero.
    const int positions = range - std::max(page - 1, 0); // last position - minimum
    layout.enabled = info.disabledArrows != ESB_DISABLE_BOTH && positions > 0;
    if (!layout.enabled || layout.trackLength <= 0)
        return layout;
    int thumb = GetSystemMetrics(layout.vertical ? SM_CYVTHUMB : SM_CXHTHUMB);
    // The thumb takes the page's share of the track: a page of 10 out of 100 on a track of 200
    // pixels is 20, and never under 8. The 64-bit product keeps large ranges from overflowing.
    if (page > 0)
        thumb = std::max(8, static_cast<int>(static_cast<int64_t>(layout.trackLength) * page / (range + 1)));
    // The bar stays enabled without a thumb here; its arrows still draw as usable.
    if (thumb > layout.trackLength)
        return layout;
    const int position = info.tracking ? info.trackPosition : info.position;
    // Position 45 of 90 with 180 pixels of travel puts the thumb 90 pixels into the track. The
    // clamp keeps it there for a position outside the range.
    const int offset = static_cast<int>(static_cast<int64_t>(layout.trackLength - thumb)
        * std::clamp(position - info.minimum, 0, positions) / positions);
    layout.hasThumb = true;
    layout.thumbSize = thumb;
    layout.thumb = span(layout.trackStart + offset, layout.trackStart + offset + thumb);
    return layout;
}

int positionFromThumb(const Window& window, int bar, int pixel)
{
    const ScrollLayout layout = scrollLayout(window, bar);
    const ScrollBar& info = window.scrollBars[bar];
    const int positions = info.maximum - info.minimum - std::max(info.page - 1, 0);
    const int travel = layout.trackLength - layout.thumbSize;
    // Without a thumb that can move there is nothing to convert, so the position stays as it is.
    if (!layout.hasThumb || travel <= 0 || positions <= 0)
        return info.position;
    const int offset = std::clamp(pixel - layout.trackStart, 0, travel);
    // Adding half the travel rounds to the nearest position: with 180 pixels of travel for 90
    // positions, pixel offset 91 gives (8190 + 90) / 180 = 46.
    return info.minimum + static_cast<int>((static_cast<int64_t>(offset) * positions + travel / 2) / travel);
}

RECT sizeBoxRect(const Window& window)
{
    if ((window.style & (WS_HSCROLL | WS_VSCROLL)) != (WS_HSCROLL | WS_VSCROLL))
        return {};
    const RECT v = scrollBarRect(window, SB_VERT);
    const RECT h = scrollBarRect(window, SB_HORZ);
    return RECT { v.left, h.top, v.right, h.bottom };
}

void drawScrollBar(HDC dc, const Window& window, int bar)
{
    const ScrollLayout layout = scrollLayout(window, bar);
    if (!layout.present)
        return;
    fill(dc, layout.track, COLOR_SCROLLBAR);
    // The glyph directions come in pairs, 0 and 1 for up and down, 2 and 3 for left and right, so
    // adding the loop index picks the second arrow.
    const int startArrow = layout.vertical ? 0 : 2;
    const bool startEnabled = layout.enabled && !(window.scrollBars[bar].disabledArrows & ESB_DISABLE_LTUP);
    const bool endEnabled = layout.enabled && !(window.scrollBars[bar].disabledArrows & ESB_DISABLE_RTDN);
    for (int i = 0; i < 2; ++i) {
        const RECT& r = i == 0 ? layout.arrowStart : layout.arrowEnd;
        fill(dc, r, COLOR_3DFACE);
        // A held arrow is pushed in: a flat shadow frame, the glyph a pixel
        // right and down.
        const bool pushed = window.scrollBars[bar].pushedArrow == i + 1;
        if (pushed)
            edge(dc, r, COLOR_3DSHADOW, COLOR_3DSHADOW);
        else
            raised(dc, r);
        const RECT glyph = pushed ? RECT { r.left + 1, r.top + 1, r.right + 1, r.bottom + 1 } : r;
        arrowGlyph(dc, glyph, startArrow + i, (i == 0 ? startEnabled : endEnabled) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    }
    if (layout.hasThumb) {
        fill(dc, layout.thumb, COLOR_3DFACE);
        raised(dc, layout.thumb);
    }
}

void drawNonClient(HDC dc, const Window& window)
{
    const RECT all { 0, 0, window.windowRect.right - window.windowRect.left,
        window.windowRect.bottom - window.windowRect.top };
    // What is left of the window as each layer is drawn, from the outside in; every layer has to
    // take its own width off before the next one.
    RECT r = all;
    if (window.style & (WS_THICKFRAME | WS_DLGFRAME) || (window.exStyle & WS_EX_DLGMODALFRAME)) {
        const RECT insets
            = frameInsets(window.style & ~WS_CAPTION, window.exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        const int border = insets.left;
        fill(dc, RECT { r.left, r.top, r.right, r.top + border }, COLOR_3DFACE);
        fill(dc, RECT { r.left, r.bottom - border, r.right, r.bottom }, COLOR_3DFACE);
        fill(dc, RECT { r.left, r.top, r.left + border, r.bottom }, COLOR_3DFACE);
        fill(dc, RECT { r.right - border, r.top, r.right, r.bottom }, COLOR_3DFACE);
        raised(dc, r);
        r = deflate(r, border);
    } else if (window.style & WS_BORDER) {
        edge(dc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        r = deflate(r, 1);
    }
    if ((window.style & WS_CAPTION) == WS_CAPTION) {
        const int height = GetSystemMetrics((window.exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
        const RECT caption { r.left, r.top, r.right, r.top + height - 1 };
        fill(dc, caption, window.ncActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        // The caption's last row is face colour, a line that parts it from what lies below.
        fill(dc, RECT { r.left, r.top + height - 1, r.right, r.top + height }, COLOR_3DFACE);
        if (!window.text.empty()) {
            // FIXME: no caption buttons or icon; the title is plain text.
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(window.ncActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
            TextOutW(dc, caption.left + 4, caption.top + 2, window.text.c_str(), static_cast<int>(window.text.size()));
        }
        r.top += height;
    }
    if (window.exStyle & WS_EX_STATICEDGE) {
        edge(dc, r, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT);
        r = deflate(r, 1);
    }
    if (window.exStyle & WS_EX_CLIENTEDGE) {
        edge(dc, r, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT);
        edge(dc, deflate(r, 1), COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    }
    // The bars and the size box are placed from the client rectangle, not from r, so the inner
    // edge need not be taken off.
    drawScrollBar(dc, window, SB_VERT);
    drawScrollBar(dc, window, SB_HORZ);
    fill(dc, sizeBoxRect(window), COLOR_3DFACE);
}

void repaintFrame(Window& window)
{
    if (!reallyVisible(window))
        return;
    const RECT client = screenClientRect(window);
    // Taking the client area out of the context keeps the frame fills from painting over the
    // window's contents. The rectangle is in screen coordinates, as makeWindowDc expects.
    gdi::Region clientArea(client);
    HDC dc = makeWindowDc(&window, DCX_WINDOW | DCX_USESTYLE, nullptr, &clientArea);
    if (!dc)
        return;
    drawNonClient(dc, window);
    releaseWindowDc(dc);
}

void repaintScrollBar(Window& window, int bar)
{
    if (!reallyVisible(window))
        return;
    // A whole-window context is needed because the bar lies outside the client area, where a
    // client context would clip it away.
    HDC dc = makeWindowDc(&window, DCX_WINDOW | DCX_USESTYLE, nullptr, nullptr);
    if (!dc)
        return;
    drawScrollBar(dc, window, bar);
    releaseWindowDc(dc);
}

} // namespace vx::user::nonclient
