// Painting of window borders: 3D edges from the five border pens, pen
// frames, etched frames, ring borders, drop shadows and the types that the
// window's object paints itself.

#include "tulbgui/borders.h"

#include "frames_internal.h"

#include "../drawing/drawing_internal.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/theme.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kPenCount = 5;
HPEN g_pens[kPenCount] = {};
// The pens' colours, taken when the window layer starts or the colour
// table is updated; each pen is made from its colour when first drawn
// with, so a page that draws no border does not pay for five pens.
COLORREF g_penColors[kPenCount] = {};
bool g_penColorsTaken = false;

// Restores what border painting changes in a context: pen, colours, clip.
class SavedDc {
public:
    explicit SavedDc(HDC dc)
        : m_dc(dc)
        , m_saved(SaveDC(dc))
    {
    }
    ~SavedDc()
    {
        if (m_saved)
            RestoreDC(m_dc, m_saved);
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

using wnd::frames::BorderPen;
using wnd::frames::borderPen;

// A horizontal or vertical run of pixels, both ends included.
void horizontal(HDC dc, HPEN pen, int x0, int x1, int y)
{
    if (x1 < x0)
        return;
    SelectObject(dc, pen);
    MoveToEx(dc, x0, y, nullptr);
    LineTo(dc, x1 + 1, y);
}

void vertical(HDC dc, HPEN pen, int x, int y0, int y1)
{
    if (y1 < y0)
        return;
    SelectObject(dc, pen);
    MoveToEx(dc, x, y0, nullptr);
    LineTo(dc, x, y1 + 1);
}

// A one-pixel ring: top and left in one pen, then bottom and right in the
// other, which take the top-right and bottom-left corners.
void ring(HDC dc, const qrect& r, BorderPen topLeft, BorderPen bottomRight)
{
    if (r.right < r.left || r.bottom < r.top)
        return;
    horizontal(dc, borderPen(topLeft), r.left, r.right - 1, r.top);
    vertical(dc, borderPen(topLeft), r.left, r.top, r.bottom - 1);
    horizontal(dc, borderPen(bottomRight), r.left, r.right, r.bottom);
    vertical(dc, borderPen(bottomRight), r.right, r.top, r.bottom);
}

// A width from a border value (packed: read by value), kept to what a
// window can have.
int sideWidth(qulong value)
{
    return value > 0x7FFF ? 0x7FFF : static_cast<int>(value);
}

qrect inset(const qrect& r, int by)
{
    return qrect { r.left + by, r.top + by, r.right - by, r.bottom - by };
}

void sunkenEdge(HDC dc, const qrect& r)
{
    ring(dc, r, BorderPen::Shadow, BorderPen::Highlight);
    ring(dc, inset(r, 1), BorderPen::DarkShadow, BorderPen::Light);
}

void raisedEdge(HDC dc, const qrect& r)
{
    ring(dc, r, BorderPen::Highlight, BorderPen::DarkShadow);
    ring(dc, inset(r, 1), BorderPen::Light, BorderPen::Shadow);
}

// Fills the band between r and r inset by width.
void frameBand(HDC dc, const qrect& r, int width, qcol color)
{
    if (width <= 0)
        return;
    const int w = std::min(width, std::max(r.right - r.left + 1, r.bottom - r.top + 1));
    wnd::frames::fillWithColor(dc, qrect { r.left, r.top, r.right, r.top + w - 1 }, color);
    wnd::frames::fillWithColor(dc, qrect { r.left, r.bottom - w + 1, r.right, r.bottom }, color);
    wnd::frames::fillWithColor(dc, qrect { r.left, r.top + w, r.left + w - 1, r.bottom - w }, color);
    wnd::frames::fillWithColor(dc, qrect { r.right - w + 1, r.top + w, r.right, r.bottom - w }, color);
}

WNDcolorQuery borderDefaults()
{
    WNDcolorQuery q {};
    q.background = kColorButtonFace;
    q.foreground = kColorButtonFace;
    return q;
}

// A frame drawn with the border's own pen; dash patterns take their gaps'
// colour from the window's object.
void penFrame(HWND window, HDC dc, const qrect& r, const qpen& pen)
{
    if (pen.width <= 0 || pen.pattern == 15)
        return;
    qpen copy = pen;
    void* const penObject = GDIcreatePen(&copy);
    if (!penObject)
        return;
    if (pen.pattern >= 20 && pen.pattern <= 26) {
        const WNDcolorQuery q = wnd::frames::colorQuery(window, 1, borderDefaults());
        GDIsetBkColor(dc, q.pattern == 1 ? q.background : q.foreground);
    }
    void* const previous = GDIselectObject(dc, penObject);
    qrect frame = r;
    GDIframeRect(dc, &frame);
    GDIselectObject(dc, previous);
    GDIdeleteObject(penObject);
}

void etchedFrame(HWND window, HDC dc, const qrect& r, bool sunkenFirst)
{
    if (sunkenFirst) {
        ring(dc, r, BorderPen::Shadow, BorderPen::Highlight);
        ring(dc, inset(r, 1), BorderPen::Highlight, BorderPen::Shadow);
    } else {
        ring(dc, r, BorderPen::Highlight, BorderPen::Shadow);
        ring(dc, inset(r, 1), BorderPen::Shadow, BorderPen::Highlight);
    }
    // The two corners where the rings' colours meet take the background,
    // so the frame reads as cut into (or raised from) the surface.
    const WNDcolorQuery q = wnd::frames::colorQuery(window, 0, borderDefaults());
    const COLORREF corner = wnd::frames::systemColor(q.background);
    SetPixelV(dc, r.right, r.top, corner);
    SetPixelV(dc, r.left, r.bottom, corner);
}

void ringBorder(HDC dc, const qrect& r, const WNDborderStruct& border, bool sunkenOuter)
{
    const int outer = sideWidth(border.value1);
    const int band = sideWidth(border.value2);
    const int inner = sideWidth(border.value3);
    qrect at = r;
    for (int i = 0; i < outer; ++i, at = inset(at, 1)) {
        if (sunkenOuter)
            ring(dc, at, BorderPen::Shadow, BorderPen::Highlight);
        else
            ring(dc, at, BorderPen::Highlight, BorderPen::Shadow);
    }
    frameBand(dc, at, band, kColorButtonFace);
    at = inset(at, band);
    for (int i = 0; i < inner; ++i, at = inset(at, 1)) {
        if (sunkenOuter)
            ring(dc, at, BorderPen::Highlight, BorderPen::Shadow);
        else
            ring(dc, at, BorderPen::Shadow, BorderPen::Highlight);
    }
}

// A pen frame with a shadow value1 wide at the right and value2 high at
// the bottom in colour value4; the two corners the shadow leaves free show
// what lies behind, as the window's object says.
void shadowBorder(HWND window, HDC dc, const qrect& r, const WNDborderStruct& border)
{
    const int dx = sideWidth(border.value1);
    const int dy = sideWidth(border.value2);
    const qrect body { r.left, r.top, r.right - dx, r.bottom - dy };
    if (border.pen.width != 0)
        penFrame(window, dc, body, border.pen);
    if (dx > 0)
        wnd::frames::fillWithColor(dc, qrect { r.right - dx + 1, r.top + dy, r.right, r.bottom }, border.value4);
    if (dy > 0)
        wnd::frames::fillWithColor(dc, qrect { r.left + dx, r.bottom - dy + 1, r.right, r.bottom }, border.value4);
    if (dx <= 0 || dy <= 0)
        return;
    const WNDcolorQuery q = wnd::frames::colorQuery(window, 0, borderDefaults());
    const qrect corners[2] = { { r.right - dx + 1, r.top, r.right, r.top + dy - 1 },
        { r.left, r.bottom - dy + 1, r.left + dx - 1, r.bottom } };
    for (qrect corner : corners) {
        if (q.themeKind != 0)
            WNDdrawThemeBackground(window, dc, &corner, q.themeKind);
        else
            wnd::frames::fillWithPattern(dc, corner, q);
    }
}

} // namespace

namespace wnd::frames {

COLORREF systemColor(qcol color)
{
    return static_cast<COLORREF>(GDIgetRealColor(color) & 0x00FFFFFF);
}

void makeBorderPens()
{
    deleteBorderPens();
    const COLORREF colors[kPenCount] = { RGB(255, 255, 255), systemColor(kColor3dLight),
        systemColor(kColor3dDarkShadow), systemColor(kColorButtonShadow), systemColor(kColorEmbossLight) };
    std::copy(std::begin(colors), std::end(colors), std::begin(g_penColors));
    g_penColorsTaken = true;
}

void deleteBorderPens()
{
    for (HPEN& pen : g_pens) {
        if (pen)
            DeleteObject(pen);
        pen = nullptr;
    }
    g_penColorsTaken = false;
}

HPEN borderPen(BorderPen which)
{
    const int index = static_cast<int>(which);
    if (!g_pens[index]) {
        // Outside a run of the window layer the colours are those of now.
        if (!g_penColorsTaken)
            makeBorderPens();
        g_pens[index] = CreatePen(PS_SOLID, 1, g_penColors[index]);
    }
    return g_pens[index];
}

WNDcolorQuery colorQuery(HWND window, WPARAM wParam, const WNDcolorQuery& defaults)
{
    WNDcolorQuery q = defaults;
    toObject(recordOf(window), window, WNDM_COLORQUERY, wParam, reinterpret_cast<LPARAM>(&q));
    return q;
}

void fillWithColor(HDC dc, const qrect& rect, qcol color)
{
    if (rect.right < rect.left || rect.bottom < rect.top)
        return;
    const HBRUSH brush = CreateSolidBrush(systemColor(color));
    const RECT r = toSystemRect(rect);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void fillWithPattern(HDC dc, const qrect& rect, const WNDcolorQuery& colors)
{
    if (rect.right < rect.left || rect.bottom < rect.top)
        return;
    void* const brush = GDIcreateBrush(colors.pattern < kGDIpatternCount ? colors.pattern : 0);
    if (!brush)
        return;
    const qulong oldText = GDIsetTextColor(dc, colors.foreground);
    const qulong oldBack = GDIsetBkColor(dc, colors.background);
    qrect r = rect;
    GDIfillRect(dc, &r, brush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    GDIdeleteObject(brush);
}

// A themed frame: the themed control drawn on the border's rect with its
// content rect left out of the clip. False when the style draws nothing.
bool themedFrame(HWND window, HDC dc, const qrect& rect, int controlType)
{
    qrect content {};
    if (!WNDgetThemeContentRect(controlType, 0, &rect, &content))
        return false;
    SavedDc saved(dc);
    ExcludeClipRect(dc, content.left, content.top, content.right + 1, content.bottom + 1);
    qrect drawn = rect;
    return WNDdrawThemeControl(window, dc, controlType, 0, &drawn) != 0;
}

void paintBorder(HWND window, HDC dc, const qrect& rect, const WNDborderStruct& border)
{
    if (!dc || gdi::optionClickOn())
        return;
    SavedDc saved(dc);
    const qrect r = rect;
    // The themed types draw the frame of a themed control while a visual
    // style is active, else their classic look.
    const bool themes = WNDgetThemeState(nullptr) != 0;
    switch (border.type) {
    case kWNDborderPen:
        penFrame(window, dc, r, border.pen);
        break;
    case kWNDborderSunken:
        sunkenEdge(dc, r);
        break;
    case kWNDborderThemedEdit:
    case kWNDborderThemedList:
        if (!themes || !themedFrame(window, dc, r, border.type == kWNDborderThemedEdit ? kThemeEdit : kThemeListView))
            sunkenEdge(dc, r);
        break;
    case kWNDborderThemedEdit2:
    case kWNDborderThemedEdit3:
        if (version6())
            break;
        if (!themes || !themedFrame(window, dc, r, kThemeEdit))
            sunkenEdge(dc, r);
        break;
    case kWNDborderRaised:
    case kWNDborderRaised2:
        raisedEdge(dc, r);
        break;
    case kWNDborderRaisedRings:
        ringBorder(dc, r, border, false);
        break;
    case kWNDborderSunkenRings:
        ringBorder(dc, r, border, true);
        break;
    case kWNDborderGroupBox:
        if (themes) {
            qrect told = r;
            const LRESULT painted = toObject(recordOf(window), window, WNDM_THEMEBORDER, reinterpret_cast<WPARAM>(dc),
                reinterpret_cast<LPARAM>(&told));
            if (!painted) {
                wnd::frames::fillWithColor(dc, qrect { r.left, r.top, r.right, r.top + 1 }, kColorButtonFace);
                wnd::frames::fillWithColor(dc, qrect { r.left, r.bottom - 1, r.right, r.bottom }, kColorButtonFace);
            }
            if (themedFrame(window, dc, r, kThemeGroupBox))
                break;
        }
        etchedFrame(window, dc, r, true);
        break;
    case kWNDborderEtchedSunken:
        etchedFrame(window, dc, r, true);
        break;
    case kWNDborderEtchedRaised:
        etchedFrame(window, dc, r, false);
        break;
    case kWNDborderShadowNotify: {
        qrect notified = r;
        toObject(recordOf(window), window, WNDM_SHADOWBORDER, 0, reinterpret_cast<LPARAM>(&notified));
        shadowBorder(window, dc, r, border);
        break;
    }
    case kWNDborderShadow:
    case kWNDborderShadow2:
        shadowBorder(window, dc, r, border);
        break;
    case kWNDborderThinSunken:
        ring(dc, r, BorderPen::Shadow, BorderPen::Highlight);
        break;
    case kWNDborderThinRaised:
        ring(dc, r, BorderPen::Highlight, BorderPen::Shadow);
        break;
    case kWNDborderButtonFace:
        frameBand(dc, r, 2, kColorButtonFace);
        break;
    case kWNDborderEdit:
        if (themes && themedFrame(window, dc, r, kThemeEdit))
            break;
        ring(dc, r, BorderPen::Shadow, BorderPen::Highlight);
        frameBand(dc, inset(r, 1), 1, kColorButtonFace);
        break;
    case kWNDborderCustom: {
        qrect painted = r;
        toObject(recordOf(window), window, WNDM_BORDERPAINT, reinterpret_cast<WPARAM>(dc),
            reinterpret_cast<LPARAM>(&painted));
        break;
    }
    default:
        // None, invisible and the types without a look.
        break;
    }
}

} // namespace wnd::frames

void WNDpaintBorder(void* window, void* dc, qrect* rect, WNDborderStruct* border)
{
    if (!dc || !rect || !border)
        return;
    try {
        wnd::frames::paintBorder(wnd::resolveWindow(window), static_cast<HDC>(dc), *rect, *border);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the border unpainted.
    }
}

void HWNDupdateColorTable()
{
    wnd::frames::makeBorderPens();
}
