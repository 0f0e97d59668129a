/*
 * Converts characters to UTF-16, then measures or draws the units through GDI. A Utf16Run is built
 * once, and prefixExtent turns a character count into a unit count through it, so a measured
 * prefix cannot end inside a surrogate pair. TextDrawingMode and SavedClip change a context's
 * state and put it back in their destructors, so the context must outlive both.
 */
#include "text_measure.h"

#include "common/utf16.h"
#include "tulbgui/clipping.h"
#include "tulbgui/fonts.h"
#include "vx/win_font.h"

namespace styled_text {

Utf16Run::Utf16Run(const qchar* text, int count)
{
    m_units.reserve(static_cast<size_t>(count));
    // One offset more than there are characters: 'A', U+1F600, 'B' make 4 units with offsets 0, 1,
    // 3, 4, so a prefix of 2 characters is 3 units.
    m_offsets.reserve(static_cast<size_t>(count) + 1);
    m_offsets.push_back(0);
    for (int i = 0; i < count; ++i) {
        const qchar c = text[i];
        if (c < 0x10000) {
            m_units.push_back(static_cast<char16_t>(c));
        } else if (c <= 0x10FFFF) {
            m_units.push_back(vxutf16::highSurrogate(c));
            m_units.push_back(vxutf16::lowSurrogate(c));
        } else {
            m_units.push_back(u'\uFFFD');
        }
        m_offsets.push_back(static_cast<int>(m_units.size()));
    }
}

int textExtent(HDC dc, const char16_t* units, int count)
{
    if (!dc || count <= 0)
        return 0;
    if (count <= 0x7FFF)
        return GDIgetTextExtent(dc, const_cast<qoschar*>(units), static_cast<qshort>(count), qfalse);
    // Longer than the width service takes: the system's extent.
    SIZE size {};
    GetTextExtentPoint32W(dc, units, count, &size);
    return size.cx;
}

int prefixExtent(HDC dc, const Utf16Run& run, int characterCount)
{
    return textExtent(dc, run.units(), run.unitsOf(characterCount));
}

int ellipsisExtent(HDC dc)
{
    return textExtent(dc, u"...", 3);
}

void drawUnits(HDC dc, int x, int y, const char16_t* units, int count, UINT options)
{
    if (count <= 0)
        return;
    ExtTextOutW(dc, x, y, options, nullptr, units, static_cast<UINT>(count), nullptr);
}

TextDrawingMode::TextDrawingMode(HDC dc)
    : m_dc(dc)
    , m_backgroundMode(SetBkMode(dc, TRANSPARENT))
    , m_align(SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP))
{
}

TextDrawingMode::~TextDrawingMode()
{
    // A mode that was already the one set needs no putting back.
    if (m_backgroundMode && m_backgroundMode != TRANSPARENT)
        SetBkMode(m_dc, m_backgroundMode);
    if (m_align != GDI_ERROR && m_align != (TA_LEFT | TA_TOP | TA_NOUPDATECP))
        SetTextAlign(m_dc, m_align);
}

SavedClip::~SavedClip()
{
    restore();
    if (m_saved)
        DeleteObject(m_saved);
}

void SavedClip::narrowTo(HDC dc, qlong left, qlong top, qlong right, qlong bottom)
{
    // Only the first call records the context, so one SavedClip serves one context.
    if (!m_dc) {
        m_dc = dc;
        m_saved = CreateRectRgn(0, 0, 0, 0);
        m_hadClip = m_saved && GetClipRgn(dc, m_saved) == 1;
    }
    // Each narrowing starts from the caller's clip; without this, successive columns would
    // intersect with each other.
    restore();
    qrect column { left, top, right, bottom };
    GDIintersectClipRect(m_dc, &column);
    m_narrowed = true;
}

void SavedClip::restore()
{
    if (!m_narrowed)
        return;
    // A null region removes clipping altogether, which is the caller's state when GetClipRgn found
    // none.
    SelectClipRgn(m_dc, m_hadClip ? m_saved : nullptr);
    m_narrowed = false;
}

} // namespace styled_text
