// Text metrics and measuring: GetTextMetricsW, GetTextFaceW, the extent
// functions and the character widths, in the logical units of the context.

#include "text_metrics.h"
#include "common/guarded.h"

#include "vx/win_error.h"

#include "text_layout.h"

#include <algorithm>
#include <cmath>

namespace vx::font {
namespace {

// Rounds a device length to whole pixels, halves away from zero, before converting. The sign is
// dropped, so a context whose x axis runs backwards still reports positive widths; a caller that
// needs a sign must put it back itself.
int32_t logicalX(const gdi::Dc& dc, double device)
{
    auto rounded = static_cast<int32_t>(std::lround(device));
    int32_t logical = gdi::lengthToLogicalX(dc, rounded);
    return logical < 0 ? -logical : logical;
}

// Takes whole pixels, so unlike logicalX it has nothing to round first. Dropping the sign keeps
// heights positive when the logical y axis points up.
int32_t logicalY(const gdi::Dc& dc, int32_t device)
{
    int32_t logical = gdi::lengthToLogicalY(dc, device);
    return logical < 0 ? -logical : logical;
}

// Runs body(dc, textFont) with the GDI lock held and the context's font
// realized; errors become the neutral result with a last error.
template <typename Result, typename Body> Result withTextFont(HDC handle, Result failed, Body&& body)
{
    return vxguard::guarded<Result>(
        failed,
        [&]() -> Result {
            // Held until body returns: textFontOf and layoutText both require the lock, and the
            // context pointer is used throughout.
            gdi::GdiLock lock(gdi::gdiMutex());
            gdi::Dc* dc = gdi::lockedDc(handle);
            if (!dc) {
                SetLastError(ERROR_INVALID_HANDLE);
                return failed;
            }
            TextFont text = textFontOf(*dc);
            if (!text.font) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return failed;
            }
            return body(*dc, text);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace

// Also used by the enumeration, which has no context.
void fillTextMetrics(const gdi::Dc* dc, const TextFont& text, TEXTMETRICW& out)
{
    const FontMetrics& metrics = text.font->metrics();
    const FaceChoice& face = text.font->face();
    const LOGFONTW& logFont = text.logFont;
    // Without a context both helpers pass pixel values through unchanged.
    auto y = [dc](int32_t value) { return dc ? logicalY(*dc, value) : value; };
    auto x = [dc](int32_t value) { return dc ? logicalX(*dc, value) : value; };
    out = {};
    // Each measure is converted on its own, so under a scaling mapping mode the rounded ascent and
    // descent may not add up exactly to the height.
    out.tmHeight = y(metrics.height);
    out.tmAscent = y(metrics.ascent);
    out.tmDescent = y(metrics.descent);
    out.tmInternalLeading = y(metrics.internalLeading);
    out.tmExternalLeading = y(metrics.externalLeading);
    out.tmAveCharWidth = x(metrics.aveCharWidth);
    out.tmMaxCharWidth = x(metrics.maxCharWidth);
    // The weight comes from the face in use, not from lfWeight, so only 400 or 700 is ever
    // reported.
    out.tmWeight = (face.boldFace || face.synthesizeBold) ? FW_BOLD : FW_NORMAL;
    out.tmOverhang = 0;
    out.tmDigitizedAspectX = 96;
    out.tmDigitizedAspectY = 96;
    out.tmFirstChar = metrics.firstChar;
    out.tmLastChar = metrics.lastChar;
    out.tmDefaultChar = metrics.defaultChar;
    out.tmBreakChar = metrics.breakChar;
    out.tmItalic = logFont.lfItalic ? 255 : 0;
    out.tmUnderlined = logFont.lfUnderline ? 255 : 0;
    out.tmStruckOut = logFont.lfStrikeOut ? 255 : 0;
    // TMPF_FIXED_PITCH is set for a variable-pitch font: its name says
    // the opposite of what it means, and callers rely on that.
    out.tmPitchAndFamily
        = static_cast<BYTE>(metrics.family | TMPF_VECTOR | TMPF_TRUETYPE | (metrics.fixedPitch ? 0 : TMPF_FIXED_PITCH));
    // DEFAULT_CHARSET is a request rather than an actual character set, so it is reported as
    // ANSI_CHARSET. GetTextCharset applies the same mapping; keep the two in step.
    out.tmCharSet = logFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : logFont.lfCharSet;
}

} // namespace vx::font

using namespace vx;
using namespace vx::font;

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics)
{
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withTextFont(dc, FALSE, [metrics](gdi::Dc& context, const TextFont& text) {
        fillTextMetrics(&context, text, *metrics);
        return TRUE;
    });
}

int GetTextFaceW(HDC dc, int count, LPWSTR name)
{
    // The count matters only with a buffer. Zero or less would make count - 1 negative and place
    // the terminator before the buffer.
    if (name && count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return withTextFont(dc, 0, [count, name](gdi::Dc&, const TextFont& text) {
        // This is the name of the face chosen for the font, which can differ from the lfFaceName
        // asked for.
        const std::u16string& face = text.font->face().faceName;
        int length = static_cast<int>(face.size());
        if (!name)
            return length + 1;
        // One place is kept for the terminator, and the result counts it: "Arial" with a count of
        // 4 stores "Ari" and returns 4.
        int copied = std::min(length, count - 1);
        std::char_traits<char16_t>::copy(name, face.data(), static_cast<size_t>(copied));
        name[copied] = 0;
        return copied + 1;
    });
}

// Failure returns DEFAULT_CHARSET, which success never does because that value is mapped to
// ANSI_CHARSET.
int GetTextCharset(HDC dc)
{
    return withTextFont(dc, DEFAULT_CHARSET, [](gdi::Dc&, const TextFont& text) -> int {
        return text.logFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : text.logFont.lfCharSet;
    });
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* partial, LPSIZE size)
{
    // A null text is accepted with a count of 0; the line is then empty, giving zero width but
    // still the font's height.
    if (count < 0 || (count > 0 && !text) || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withTextFont(dc, FALSE, [&](gdi::Dc& context, const TextFont& textFont) {
        // dx stays null, so the context's character extra and justification count towards the
        // extent.
        LayoutRequest request;
        request.text = text;
        request.count = count;
        const std::shared_ptr<const TextLine> laid = layoutText(context, *textFont.font, request);
        const TextLine& line = *laid;
        double extent = 0;
        int fitted = 0;
        bool fits = true;
        // The glyph by glyph walk only serves the fit and the partial
        // extents; the size alone comes from the line.
        if (fit || partial) {
            for (const PlacedGlyph& glyph : line.glyphs) {
                extent += glyph.advanceX;
                // The running total is converted, not each advance, so rounding errors don't build
                // up along the line.
                int32_t logical = logicalX(context, extent);
                // The first glyph past the limit ends the fit for good. With advances of 10, 10
                // and 10 at one unit per pixel and a limit of 25, the totals 10, 20 and 30 give a
                // fit of 2.
                if (fits && logical <= maxExtent)
                    fitted = glyph.firstUnit + glyph.units;
                else
                    fits = false;
                if (partial) {
                    // Both halves of a surrogate pair get the same extent. The walk goes on after
                    // the fit has ended, so partial needs room for count entries.
                    for (int unit = glyph.firstUnit; unit < glyph.firstUnit + glyph.units; ++unit)
                        partial[unit] = logical;
                }
            }
        }
        if (fit)
            *fit = fitted;
        size->cx = logicalX(context, line.width);
        size->cy = logicalY(context, textFont.font->metrics().height);
        return TRUE;
    });
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size)
{
    // The limit of 0 has no effect, since it is only compared when fit or partial is given.
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPointW(HDC dc, LPCWSTR text, int count, LPSIZE size)
{
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths)
{
    // The range includes last, so widths needs last - first + 1 entries. The upper bound also
    // keeps the loop counter from wrapping round.
    if (!widths || last < first || last > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withTextFont(dc, FALSE, [&](gdi::Dc& context, const TextFont& text) {
        for (UINT c = first; c <= last; ++c) {
            // This is the glyph's own advance, without the character extra or justification that
            // layoutText adds.
            widths[c - first] = logicalX(context, text.font->glyphFor(c).glyph->advance);
        }
        return TRUE;
    });
}

BOOL GetCharWidthW(HDC dc, UINT first, UINT last, INT* widths)
{
    return GetCharWidth32W(dc, first, last, widths);
}

BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths)
{
    if (!widths || last < first || last > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withTextFont(dc, FALSE, [&](gdi::Dc& context, const TextFont& text) {
        for (UINT c = first; c <= last; ++c) {
            std::shared_ptr<const Glyph> glyph = text.font->glyphFor(c).glyph;
            ABC& abc = widths[c - first];
            // In pixels the three parts sum to the advance: an advance of 10 with ink from -1 and
            // 12 wide gives A = -1, B = 12, C = -1. A or C is negative where ink overhangs the
            // cell.
            abc.abcA = glyph->blackLeft;
            abc.abcB = static_cast<UINT>(glyph->blackWidth);
            abc.abcC = glyph->advance - glyph->blackLeft - glyph->blackWidth;
            // The logical form of each part, keeping the A and C signs.
            auto scale = [&context](int32_t value) {
                // logicalX returns magnitudes only, so the sign is set aside here and restored
                // afterwards.
                int32_t magnitude = logicalX(context, value < 0 ? -value : value);
                return value < 0 ? -magnitude : magnitude;
            };
            abc.abcA = scale(abc.abcA);
            abc.abcB = static_cast<UINT>(scale(static_cast<int32_t>(abc.abcB)));
            abc.abcC = scale(abc.abcC);
        }
        return TRUE;
    });
}
