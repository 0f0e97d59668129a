/*
 * Creates fonts on request, measures fonts and text, and draws text at a context's current
 * position. Requests that name a font select it through SelectedFont into the shared measuring
 * context, or into a private OwnDc for the TS variants; requests that pass a context use the font
 * already in it. Text to be measured is converted to system characters and goes to
 * GDIgetTextExtent, which chooses between the plain extent and measuring drawn ink. The measuring
 * functions answer 0 for a null font, context or text.
 */
#include "tulbgui/fonts.h"

#include <cstring>

#include "drawing_internal.h"
#include "font_cache.h"
#include "tulbgui/chr.h"
#include "tulbgui/drawing_objects.h"
#include "vx/win_font.h"

namespace {

// A font from the cache selected into a context for the life of the object;
// the font goes back to the cache afterwards.
class SelectedFont {
public:
    SelectedFont(HDC dc, const qfnt& font, qbyte style)
        : m_dc(dc)
        , m_font(gdi::cachedFont(font, style, nullptr))
    {
        // Without a font the context keeps the one it has and measuring goes on with that;
        // m_previous stays null, so the destructor restores nothing.
        if (m_font)
            m_previous = SelectObject(m_dc, m_font);
    }
    ~SelectedFont()
    {
        // The old font goes back first, because a font must not be released while a context still
        // has it selected.
        if (m_previous)
            SelectObject(m_dc, m_previous);
        if (m_font)
            GDIdeleteObject(m_font);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC m_dc;
    HFONT m_font;
    HGDIOBJ m_previous = nullptr;
};

// A memory context of its own, for the measuring services that must not
// share the measuring context.
class OwnDc {
public:
    OwnDc()
        : m_dc(CreateCompatibleDC(nullptr))
    {
    }
    ~OwnDc()
    {
        if (m_dc)
            DeleteDC(m_dc);
    }
    OwnDc(const OwnDc&) = delete;
    OwnDc& operator=(const OwnDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

TEXTMETRICW metricsOf(HDC dc)
{
    TEXTMETRICW tm;
    std::memset(&tm, 0, sizeof tm);
    GetTextMetricsW(dc, &tm);
    return tm;
}

TEXTMETRICW metricsOf(HDC dc, const qfnt& font, qbyte style)
{
    SelectedFont selected(dc, font, style);
    return metricsOf(dc);
}

// Turns points (72 to the inch) into pixels with integer division: at 96 dpi, 6 points give 96 * 6
// / 72 = 8 pixels.
int extraPixels(HDC dc, int extraPoints)
{
    return gdi::dpiY(dc) * extraPoints / 72;
}

int part(const TEXTMETRICW& tm, eGDIfontPart which)
{
    switch (which) {
    case eGDIfontAscent:
        return tm.tmAscent;
    case eGDIfontDescent:
        return tm.tmDescent;
    case eGDIfontExternalLeading:
        return tm.tmExternalLeading;
    case eGDIfontAscentDescent:
        return tm.tmAscent + tm.tmDescent;
    case eGDIfontAscentDescentLeading:
        return tm.tmAscent + tm.tmDescent + tm.tmExternalLeading;
    case eGDIfontWidestChar:
        return tm.tmMaxCharWidth;
    }
    return 0;
}

// Sizes a copy, so that probing other sizes leaves the caller's font as it is.
int heightAt(const qfnt& font, int size)
{
    qfnt sized = font;
    sized.size = static_cast<qbyte>(size);
    return metricsOf(gdi::measureDc(), sized, 0).tmHeight;
}

bool isTrueType(const TEXTMETRICW& tm)
{
    return (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}

// Italic text overhangs its advance: draw it and find the rightmost column
// that holds ink.
int measureByDrawing(HDC dc, const WCHAR* text, int length, int extent)
{
    SIZE whole {};
    SIZE last {};
    GetTextExtentPoint32W(dc, text, length, &whole);
    GetTextExtentPoint32W(dc, text + length - 1, 1, &last);
    // The extra width of the last character leaves room for the overhang, which the bitmap would
    // otherwise cut off.
    const int width = whole.cx + last.cx;
    const int height = whole.cy;
    if (width <= 0 || height <= 0)
        return extent;

    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel the rows need no padding, so the scan below can index pixels as y *
    // width + x.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC memory = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!memory || !bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        return extent;
    }
    const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    const HGDIOBJ oldFont = SelectObject(memory, GetCurrentObject(dc, OBJ_FONT));
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    SetTextColor(memory, RGB(0, 0, 0));
    SetBkMode(memory, TRANSPARENT);
    TextOutW(memory, 0, 0, text, length);
    // GDI may batch drawing calls; the flush makes sure the text is in the bitmap before its
    // memory is read directly.
    GdiFlush();

    int result = 1;
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    // Goes from the right to the first column with a pixel that is not white; ink in column 41
    // gives a width of 42. The mask drops the unused top byte. The value 1 also means that nothing
    // is found yet.
    for (int x = width - 1; x >= 0 && result == 1; --x) {
        for (int y = 0; y < height; ++y) {
            if ((pixels[size_t(y) * width + x] & 0xFFFFFFu) != 0xFFFFFFu) {
                result = x + 1;
                break;
            }
        }
    }
    // A bitmap cannot be deleted while it is selected, so the old objects go back first.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return result;
}

int charWidth(HDC dc, qchar c, bool exact)
{
    qchar text[1] = { c };
    CHRconvToOs os(text, 1);
    return GDIgetTextExtent(dc, os.dataPtr(), static_cast<qshort>(os.len()), exact);
}

int textWidth(HDC dc, qchar* text, qshort length)
{
    if (!text || length <= 0)
        return 0;
    CHRconvToOs os(text, length);
    // GDIgetTextExtent takes the count as a qshort, so it is capped before the cast.
    const qlong units = os.len() > 0x7FFF ? 0x7FFF : os.len();
    return GDIgetTextExtent(dc, os.dataPtr(), static_cast<qshort>(units), qfalse);
}

} // namespace

void* GDIcreateFont(qfnt* font, qbyte style)
{
    return font ? gdi::cachedFont(*font, style, nullptr) : nullptr;
}

void* GDIcreateDcFont(qfnt* font, qbyte style, void* dc)
{
    return font ? gdi::cachedFont(*font, style, gdi::asDc(dc)) : nullptr;
}

void* GDIcreateFont(qfnt* font, qbyte style, eThemeTextMode)
{
    return GDIcreateFont(font, style);
}

void* GDIcreateDcFont(qfnt* font, qbyte style, void* dc, eThemeTextMode)
{
    return GDIcreateDcFont(font, style, dc);
}

int GDIfontHeight(qfnt* font)
{
    if (!font)
        return 0;
    const HDC dc = gdi::measureDc();
    return metricsOf(dc, *font, 0).tmHeight + extraPixels(dc, font->extra);
}

int GDIfontHeight(void* dc, qshort extra)
{
    if (!dc)
        return 0;
    return metricsOf(gdi::asDc(dc)).tmHeight + extraPixels(gdi::asDc(dc), extra);
}

int GDIfontHeightTS(qfnt* font)
{
    if (!font)
        return 0;
    OwnDc own;
    return metricsOf(own.get(), *font, 0).tmHeight + extraPixels(own.get(), font->extra);
}

int GDIfontPart(void* dc, eGDIfontPart which)
{
    if (!dc)
        return 0;
    return part(metricsOf(gdi::asDc(dc)), which);
}

int GDIfontPart(qfnt* font, qbyte style, eGDIfontPart which)
{
    if (!font)
        return 0;
    return part(metricsOf(gdi::measureDc(), *font, style), which);
}

qbool GDIfontIsTrueType(qfnt* font, qbyte)
{
    if (!font)
        return qfalse;
    return isTrueType(metricsOf(gdi::measureDc(), *font, 0)) ? qtrue : qfalse;
}

qbool GDIfontIsTrueType(void* dc, qbyte)
{
    if (!dc)
        return qfalse;
    return isTrueType(metricsOf(gdi::asDc(dc))) ? qtrue : qfalse;
}

// TrueType fonts scale to any size. For other fonts a size counts as real when its height differs
// from that of the next smaller size; sizes below 2 have nothing to be compared with.
qbool GDIfontIsReal(qfnt* font)
{
    if (!font)
        return qfalse;
    if (GDIfontIsTrueType(font, 0))
        return qtrue;
    if (font->size < 2)
        return qfalse;
    return heightAt(*font, font->size) != heightAt(*font, font->size - 1) ? qtrue : qfalse;
}

qbool GDIfontIsReal(void*)
{
    return qtrue;
}

// Steps down to a size that looks different: 72 goes straight to 60, a TrueType font loses one,
// and other fonts shrink until the height changes. If 10 and 9 share a height and 8 does not, 10
// becomes 8. When no other height turns up, the result is false and the font is left at size 1.
qbool GDIfontDecSize(qfnt* font)
{
    if (!font || font->size < 2)
        return qfalse;
    if (font->size == 72) {
        font->size = 60;
        return qtrue;
    }
    // Both values are taken before the size changes; later heights are compared with the first
    // one.
    const bool trueType = GDIfontIsTrueType(font, 0);
    const int first = heightAt(*font, font->size);
    --font->size;
    if (trueType)
        return qtrue;
    while (font->size > 1) {
        if (heightAt(*font, font->size) != first)
            return qtrue;
        --font->size;
    }
    return qfalse;
}

// Counterpart of GDIfontDecSize: sizes 60 to 71 jump to 72, and from 72 on the font cannot grow.
qbool GDIfontIncSize(qfnt* font)
{
    if (!font || font->size > 71)
        return qfalse;
    if (font->size >= 60) {
        font->size = 72;
        return qtrue;
    }
    const bool trueType = GDIfontIsTrueType(font, 0);
    const int first = heightAt(*font, font->size);
    ++font->size;
    if (trueType)
        return qtrue;
    while (font->size <= 60) {
        if (heightAt(*font, font->size) != first)
            return qtrue;
        ++font->size;
    }
    return qfalse;
}

int GDIgetTextExtent(void* dc, qoschar* text, qshort length, qbool exact)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !text || length <= 0)
        return 0;
    SIZE size {};
    GetTextExtentPoint32W(context, text, length, &size);
    // On a display, italic text is measured by its ink unless the caller wants the exact extent;
    // printers get the plain extent.
    if (!exact && metricsOf(context).tmItalic && GetDeviceCaps(context, TECHNOLOGY) == DT_RASDISPLAY)
        return measureByDrawing(context, text, length, size.cx);
    return size.cx;
}

int GDIcharWidth(void* dc, qchar c)
{
    return dc ? charWidth(gdi::asDc(dc), c, true) : 0;
}

int GDItextWidth(void* dc, qchar* text, qshort length)
{
    return dc ? textWidth(gdi::asDc(dc), text, length) : 0;
}

int GDIcharWidth(qchar c, GDItextSpecStruct* textSpec)
{
    if (!textSpec)
        return 0;
    const HDC dc = gdi::measureDc();
    SelectedFont selected(dc, textSpec->fnt, textSpec->style);
    return charWidth(dc, c, false);
}

int GDItextWidth(qchar* text, qshort length, GDItextSpecStruct* textSpec)
{
    if (!textSpec)
        return 0;
    const HDC dc = gdi::measureDc();
    SelectedFont selected(dc, textSpec->fnt, textSpec->style);
    return textWidth(dc, text, length);
}

int GDItextWidthTS(qchar* text, qshort length, GDItextSpecStruct* textSpec)
{
    if (!textSpec)
        return 0;
    OwnDc own;
    // Declared after the context, so it is destroyed first and the font is out of the context
    // before that is deleted.
    SelectedFont selected(own.get(), textSpec->fnt, textSpec->style);
    return textWidth(own.get(), text, length);
}

void GDIdrawText(void* dc, qchar* text, qshort length)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !text || length <= 0)
        return;
    POINT at {};
    GetCurrentPositionEx(context, &at);
    // In option-click mode the callback gets the text and its position instead of a drawing, and
    // the current position is not advanced here.
    if (gdi::optionClickOn()) {
        if (GDIoptionClickProc proc = gdi::optionClickProc())
            proc(dc, at.x, at.y, text, length);
        return;
    }
    CHRconvToOs os(text, length);
    const int units = static_cast<int>(os.len());
    TextOutW(context, at.x, at.y, os.dataPtr(), units);
    SIZE size {};
    GetTextExtentPoint32W(context, os.dataPtr(), units, &size);
    // Moves to the end of the text, so that consecutive calls continue on the same line.
    MoveToEx(context, at.x + size.cx, at.y, nullptr);
}
