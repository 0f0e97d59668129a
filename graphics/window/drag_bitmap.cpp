#include "tulbgui/drag_bitmap.h"

#include "tulbgui/bitmaps.h"
#include "tulbgui/geometry.h"
#include "vx/win_user.h"

namespace {

// A mask of this value draws the bitmap by its own alpha channel.
void* const kAlphaMask = reinterpret_cast<void*>(2);

int width(const qrect& r)
{
    return r.right - r.left + 1;
}

int height(const qrect& r)
{
    return r.bottom - r.top + 1;
}

// The whole screen's context, released at the end of the scope.
class ScreenDc {
public:
    ScreenDc()
        : m_dc(GetDC(nullptr))
    {
    }
    ~ScreenDc()
    {
        if (m_dc)
            ReleaseDC(nullptr, m_dc);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// A memory context with a bitmap selected, restored at the end.
class BitmapDc {
public:
    explicit BitmapDc(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr))
    {
        if (m_dc)
            m_previous = SelectObject(m_dc, bitmap);
    }
    ~BitmapDc()
    {
        if (m_dc) {
            SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
    }
    BitmapDc(const BitmapDc&) = delete;
    BitmapDc& operator=(const BitmapDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

void drawDragged(HDC dc, void* bitmap, void* mask, const qrect& at)
{
    qrect source { 0, 0, width(at) - 1, height(at) - 1 };
    qrect destination = at;
    if (mask == kAlphaMask) {
        if (GDIdrawAlphaBitmap(dc, bitmap, &source, &destination, 0))
            return;
        mask = nullptr;
    }
    GDIdrawBitmap(dc, bitmap, mask, &source, &destination, 0);
}

// Copies an area of one context to another.
void copyArea(HDC to, int toX, int toY, HDC from, int fromX, int fromY, int w, int h)
{
    BitBlt(to, toX, toY, w, h, from, fromX, fromY, SRCCOPY);
}

bool overlap(const qrect& a, const qrect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

void GDIdragBitmapFromScreen(void* bitmap, qrect* rect)
{
    if (!bitmap || !rect)
        return;
    try {
        ScreenDc screen;
        BitmapDc target(static_cast<HBITMAP>(bitmap));
        copyArea(target.get(), 0, 0, screen.get(), rect->left, rect->top, width(*rect), height(*rect));
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the bitmap without the screen's pixels.
    }
}

void GDIdragBitmapToScreen(void* bitmap, void* mask, qrect* rect)
{
    if (!bitmap || !rect)
        return;
    try {
        ScreenDc screen;
        drawDragged(screen.get(), bitmap, mask, *rect);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the dragged image undrawn.
    }
}

void GDIdragBitmapMove(void* bitmap, void* mask, void* saved, qrect* from, qrect* to)
{
    if (!bitmap || !saved || !from || !to)
        return;
    try {
        ScreenDc screen;
        const auto savedBitmap = static_cast<HBITMAP>(saved);
        if (!overlap(*from, *to)) {
            {
                BitmapDc background(savedBitmap);
                copyArea(screen.get(), from->left, from->top, background.get(), 0, 0, width(*from), height(*from));
                copyArea(background.get(), 0, 0, screen.get(), to->left, to->top, width(*to), height(*to));
            }
            drawDragged(screen.get(), bitmap, mask, *to);
            return;
        }
        // Overlapping places: compose the union off the screen and put it
        // back in one copy, so that nothing flickers.
        qrect both {};
        GDIunionRect(&both, from, to);
        const HBITMAP unionBitmap = CreateCompatibleBitmap(screen.get(), width(both), height(both));
        if (!unionBitmap)
            return;
        {
            BitmapDc composed(unionBitmap);
            copyArea(composed.get(), 0, 0, screen.get(), both.left, both.top, width(both), height(both));
            {
                BitmapDc background(savedBitmap);
                copyArea(composed.get(), from->left - both.left, from->top - both.top, background.get(), 0, 0,
                    width(*from), height(*from));
                copyArea(background.get(), 0, 0, composed.get(), to->left - both.left, to->top - both.top, width(*to),
                    height(*to));
            }
            const qrect at { to->left - both.left, to->top - both.top, to->right - both.left, to->bottom - both.top };
            drawDragged(composed.get(), bitmap, mask, at);
            copyArea(screen.get(), both.left, both.top, composed.get(), 0, 0, width(both), height(both));
        }
        DeleteObject(unionBitmap);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the dragged image where it was.
    }
}
