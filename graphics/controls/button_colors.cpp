/*
 * Prepares the colours, brushes and pens for one classic control drawing and supplies the line,
 * fill and frame helpers that draw with them. Constructing a ButtonColors resolves the colours,
 * sets two of them in the device context and creates the drawing objects; destroying it puts the
 * context back and deletes them. The line helpers select the pen they are given and leave it
 * selected, so the ButtonColors or SolidPen that owns the pen must outlive the drawing and
 * restores the earlier pen at its end. Rectangles include their right and bottom pixels, and the
 * fill and frame helpers convert them for the system calls.
 */
#include "button_colors.h"

#include <algorithm>

#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"

namespace controls {
namespace {

constexpr qulong kExtraHot = 0x2000;
constexpr qulong kExtraSecondStyle = 0x4000;

// Colour values that make both the face and the background the button face.
bool isButtonFace(qcol color)
{
    return color == kColor3dFace || color == kColorDefault || color == kColorButtonFace;
}

COLORREF rgbOf(qulong color)
{
    // The top byte of a COLORREF holds no colour component, so it is cleared before the
    // arithmetic.
    return color & 0x00FFFFFF;
}

// Works on each component separately, so nothing carries from one into the next. RGB keeps only
// the low byte of each result, so component has to return 0 to 255.
template <typename Component> COLORREF eachComponent(COLORREF color, Component component)
{
    const COLORREF red = component(GetRValue(color));
    const COLORREF green = component(GetGValue(color));
    const COLORREF blue = component(GetBValue(color));
    return RGB(red, green, blue);
}

} // namespace

// A component of 100 becomes 201, while 128 would become 257 and stops at 255; 0 becomes 1.
COLORREF lighterColor(COLORREF color)
{
    // Doubling in 8 bits would drop the top bit of components of 128 and
    // more and give a colour darker than the face: stop at 255 instead.
    return eachComponent(rgbOf(color), [](COLORREF c) { return std::min<COLORREF>(c * 2 + 1, 255); });
}

COLORREF darkerColor(COLORREF color)
{
    return eachComponent(rgbOf(color), [](COLORREF c) { return c / 2; });
}

ButtonColors::ButtonColors(
    HDC dc, qcol frameColor, qushort pattern, qcol faceColor, qcol backgroundColor, qulong extraFlags)
    : m_dc(dc)
{
    // With a button face colour the backgroundColor argument is ignored and both colours are the
    // same.
    if (isButtonFace(faceColor)) {
        face = GDIgetRealColor(kColorButtonFace);
        background = face;
    } else {
        face = GDIgetRealColor(faceColor);
        background = GDIgetRealColor(backgroundColor);
    }
    // A default frame takes its edge colours from the system. Any other frame derives them from
    // the face, which therefore has to be resolved first.
    if (frameColor == kColorDefault) {
        light = GDIgetRealColor(kColorButtonHighlight);
        dark = GDIgetRealColor(kColorButtonShadow);
        frame = GDIgetRealColor(kColor3dDarkShadow);
    } else {
        light = lighterColor(face);
        dark = darkerColor(face);
        frame = GDIgetRealColor(frameColor);
    }

    m_previousText = SetTextColor(dc, face);
    m_previousBackground = SetBkColor(dc, background);
    faceBrush = static_cast<HBRUSH>(GDIcreateBrush(pattern));
    // Pattern 0 stands in when the requested pattern gives no brush.
    if (!faceBrush)
        faceBrush = static_cast<HBRUSH>(GDIcreateBrush(0));
    darkBrush = CreateSolidBrush(dark);
    frameBrush = CreateSolidBrush(frame);

    COLORREF first = light;
    COLORREF second = frame;
    COLORREF third = dark;
    // If both flags are set, 0x2000 decides the middle colour.
    if (extraFlags & (kExtraHot | kExtraSecondStyle)) {
        first = face;
        second = (extraFlags & kExtraHot) ? light : dark;
        third = face;
    }
    edge1 = CreatePen(PS_SOLID, 1, first);
    edge2 = CreatePen(PS_SOLID, 1, second);
    edge3 = CreatePen(PS_SOLID, 1, third);
    m_previousPen = GetCurrentObject(dc, OBJ_PEN);
}

ButtonColors::~ButtonColors()
{
    // The earlier pen goes back first, because a pen should not be deleted while it is selected in
    // a context.
    if (m_previousPen)
        SelectObject(m_dc, m_previousPen);
    SetTextColor(m_dc, m_previousText);
    SetBkColor(m_dc, m_previousBackground);
    GDIdeleteObject(faceBrush);
    for (HGDIOBJ object : { static_cast<HGDIOBJ>(darkBrush), static_cast<HGDIOBJ>(frameBrush),
             static_cast<HGDIOBJ>(edge1), static_cast<HGDIOBJ>(edge2), static_cast<HGDIOBJ>(edge3) }) {
        if (object)
            DeleteObject(object);
    }
}

void horizontalLine(HDC dc, HPEN pen, int left, int right, int y)
{
    if (right < left)
        return;
    SelectObject(dc, pen);
    MoveToEx(dc, left, y, nullptr);
    // LineTo leaves out its end point, hence the extra pixel: left 3 and right 5 draw columns 3, 4
    // and 5.
    LineTo(dc, right + 1, y);
}

void verticalLine(HDC dc, HPEN pen, int x, int top, int bottom)
{
    if (bottom < top)
        return;
    SelectObject(dc, pen);
    MoveToEx(dc, x, top, nullptr);
    LineTo(dc, x, bottom + 1);
}

void topLeftSides(HDC dc, HPEN pen, const qrect& rect)
{
    horizontalLine(dc, pen, rect.left, rect.right - 1, rect.top);
    verticalLine(dc, pen, rect.left, rect.top, rect.bottom - 1);
}

void bottomRightSides(HDC dc, HPEN pen, const qrect& rect)
{
    horizontalLine(dc, pen, rect.left, rect.right, rect.bottom);
    verticalLine(dc, pen, rect.right, rect.top, rect.bottom);
}

void fillRect(HDC dc, HBRUSH brush, const qrect& rect)
{
    if (rect.right < rect.left || rect.bottom < rect.top)
        return;
    // FillRect leaves out the right column and bottom row, so the inclusive edges move out by one.
    const RECT system { rect.left, rect.top, rect.right + 1, rect.bottom + 1 };
    FillRect(dc, &system, brush);
}

void frameRect(HDC dc, HBRUSH brush, const qrect& rect)
{
    if (rect.right < rect.left || rect.bottom < rect.top)
        return;
    const RECT system { rect.left, rect.top, rect.right + 1, rect.bottom + 1 };
    FrameRect(dc, &system, brush);
}

qrect inset(const qrect& rect, int by)
{
    // A negative value enlarges the rectangle. Nothing is clamped: a rectangle too small for the
    // inset comes out reversed, and the fill and line helpers then draw nothing.
    return qrect { rect.left + by, rect.top + by, rect.right - by, rect.bottom - by };
}

// Only creates the pen and notes the current one; the line helpers do the selecting.
SolidPen::SolidPen(HDC dc, COLORREF color)
    : m_dc(dc)
    , m_pen(CreatePen(PS_SOLID, 1, color))
    , m_previous(GetCurrentObject(dc, OBJ_PEN))
{
}

SolidPen::~SolidPen()
{
    if (m_previous)
        SelectObject(m_dc, m_previous);
    if (m_pen)
        DeleteObject(m_pen);
}

} // namespace controls
