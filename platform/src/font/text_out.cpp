// Drawing text: ExtTextOutW and TextOutW, and the text attributes of a
// device context they use (alignment, character extra, justification).
//
// Positions are worked out in the text's own space, x along the baseline
// and y across it (downwards), from the baseline origin; a turned font
// turns that space about the reference point into device space.

#include "vx/win_error.h"
#include "vx/win_font.h"

#include "../gdi/metafile_recording.h"
#include "font_object.h"
#include "text_layout.h"

#include <climits>
#include <cmath>
#include <optional>

namespace vx::font {
namespace {

// Device positions beyond this are off any surface; glyphs and cells there
// are skipped rather than handed on with coordinates that could overflow.
constexpr double kFarAway = 1 << 24;

bool nearby(double x, double y)
{
    return std::fabs(x) < kFarAway && std::fabs(y) < kFarAway;
}

// std::lround of a coordinate that nearby() accepted, without a library
// call for every glyph: below 2^24 the truncation and the fraction it
// leaves are exact, and halves round away from zero as lround's do.
long roundNearby(double value)
{
    auto whole = static_cast<long>(value);
    const double fraction = value - static_cast<double>(whole);
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    return whole;
}

// Text space to device space for a line whose baseline origin is at a
// device point.
struct TextSpace {
    double originX = 0;
    double originY = 0;
    double cosine = 1;
    double sine = 0;

    double deviceX(double along, double across) const { return originX + along * cosine + across * sine; }
    double deviceY(double along, double across) const { return originY - along * sine + across * cosine; }
    bool upright() const { return cosine == 1 && sine == 0; }
};

// The context's ROP2 mode does not apply to text: the mask fills use copy
// while a line is drawn.
class CopyMode {
public:
    explicit CopyMode(gdi::DcState& state)
        : m_state(state)
        , m_saved(state.rop2)
    {
        state.rop2 = R2_COPYPEN;
    }
    ~CopyMode() { m_state.rop2 = m_saved; }
    CopyMode(const CopyMode&) = delete;
    CopyMode& operator=(const CopyMode&) = delete;

private:
    gdi::DcState& m_state;
    int m_saved;
};

// Fills a rectangle of text space (the background cell, an underline).
void fillTextRect(gdi::Dc& dc, const TextSpace& space, double along0, double along1, double across0, double across1,
    COLORREF colour, const RECT* clip)
{
    if (along1 <= along0 || across1 <= across0)
        return;
    if (!nearby(space.deviceX(along0, across0), space.deviceY(along0, across0))
        || !nearby(space.deviceX(along1, across1), space.deviceY(along1, across1)))
        return;
    if (space.upright()) {
        RECT rect { static_cast<LONG>(std::lround(space.deviceX(along0, 0))),
            static_cast<LONG>(std::lround(space.deviceY(0, across0))),
            static_cast<LONG>(std::lround(space.deviceX(along1, 0))),
            static_cast<LONG>(std::lround(space.deviceY(0, across1))) };
        if (clip && !IntersectRect(&rect, &rect, clip))
            return;
        gdi::fillDeviceRect(dc, rect, colour);
        return;
    }
    double xs[4] = { space.deviceX(along0, across0), space.deviceX(along1, across0), space.deviceX(along1, across1),
        space.deviceX(along0, across1) };
    double ys[4] = { space.deviceY(along0, across0), space.deviceY(along1, across0), space.deviceY(along1, across1),
        space.deviceY(along0, across1) };
    Mask mask = quadMask(xs, ys);
    if (!mask.bits.empty())
        gdi::fillMask(dc, mask.left, mask.top, mask.bits.data(), mask.pitch, mask.width, mask.rows, colour, clip);
}

// Draws the glyphs of a line from the baseline origin of the text space.
void drawGlyphs(gdi::MaskPainter& painter, const TextLine& line, const TextSpace& space)
{
    double penAlong = 0, penAcross = 0;
    for (const PlacedGlyph& placed : line.glyphs) {
        double penX = space.deviceX(penAlong, penAcross);
        double penY = space.deviceY(penAlong, penAcross);
        const Glyph& glyph = *placed.glyph;
        if (!glyph.bits.empty() && nearby(penX, penY)) {
            auto originX = static_cast<int>(roundNearby(penX));
            auto originY = static_cast<int>(roundNearby(penY));
            painter.draw(originX + glyph.left, originY - glyph.top, glyph.bits.data(), glyph.pitch, glyph.width,
                glyph.rows, glyph.runs);
        }
        penAlong += placed.advanceX;
        penAcross += placed.advanceY;
    }
}

// The same for an upright line whose origin is a whole pixel, as text
// drawn at a point of the context is (without a turn, device space is text
// space moved). Every advance is a whole number of pixels, so the pen
// moves in integers and lands where drawGlyphs rounds to, without its
// floating-point steps for each glyph.
void drawUprightGlyphs(gdi::MaskPainter& painter, const TextLine& line, int64_t penX, int64_t penY)
{
    constexpr auto far = static_cast<int64_t>(kFarAway);
    for (const PlacedGlyph& placed : line.glyphs) {
        const Glyph& glyph = *placed.glyph;
        if (!glyph.bits.empty() && penX > -far && penX < far && penY > -far && penY < far)
            painter.draw(static_cast<int>(penX) + glyph.left, static_cast<int>(penY) - glyph.top, glyph.bits.data(),
                glyph.pitch, glyph.width, glyph.rows, glyph.runs);
        penX += static_cast<int64_t>(placed.advanceX);
        penY += static_cast<int64_t>(placed.advanceY);
    }
}

// A coordinate of text space that is a whole pixel, small enough to move
// by whole advances in 64-bit integers.
bool wholePixel(double value)
{
    return std::fabs(value) < kFarAway && std::trunc(value) == value;
}

BOOL drawText(gdi::Dc& dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, int count, const INT* dx)
{
    gdi::DcState& state = dc.state();
    COLORREF textColour = gdi::resolveColour(dc, state.textColour);
    COLORREF background = gdi::resolveColour(dc, state.backgroundColour);
    CopyMode copyMode(state);

    std::optional<RECT> clip;
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        RECT device = gdi::rectToDevice(dc, *rect);
        if (options & ETO_OPAQUE)
            gdi::fillDeviceRect(dc, device, background);
        if (options & ETO_CLIPPED)
            clip = device;
    }
    if (count == 0)
        return TRUE;

    TextFont textFont = textFontOf(dc);
    if (!textFont.font) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const RealizedFont& font = *textFont.font;
    const FontMetrics& metrics = font.metrics();
    LayoutRequest request;
    request.text = text;
    request.count = count;
    request.glyphIndices = (options & ETO_GLYPH_INDEX) != 0;
    request.dx = dx;
    request.pdy = (options & ETO_PDY) != 0;
    const std::shared_ptr<const TextLine> laid = layoutText(dc, font, request);
    const TextLine& line = *laid;

    // The reference point and where the baseline starts from it.
    bool updatePosition = (state.textAlign & TA_UPDATECP) != 0;
    POINT reference = updatePosition ? gdi::toDevice(dc, state.currentPosition.x, state.currentPosition.y)
                                     : gdi::toDevice(dc, x, y);
    double along = 0;
    switch (state.textAlign & TA_CENTER) {
    case TA_RIGHT:
        along = -line.width;
        break;
    case TA_CENTER:
        along = -std::trunc(line.width / 2);
        break;
    default:
        break;
    }
    double across = 0;
    switch (state.textAlign & TA_BASELINE) {
    case TA_BASELINE:
        break;
    case TA_BOTTOM:
        across = -metrics.descent;
        break;
    default:
        across = metrics.ascent;
        break;
    }
    TextSpace space;
    space.cosine = font.cosine();
    space.sine = font.sine();
    space.originX = reference.x;
    space.originY = reference.y;
    double startX = space.deviceX(along, across);
    double startY = space.deviceY(along, across);
    space.originX = startX;
    space.originY = startY;
    const RECT* extraClip = clip ? &*clip : nullptr;

    if (state.backgroundMode == OPAQUE)
        fillTextRect(dc, space, 0, line.width, -metrics.ascent, metrics.descent, background, extraClip);

    gdi::MaskPainter painter(dc, textColour, extraClip);
    if (space.upright() && wholePixel(startX) && wholePixel(startY))
        drawUprightGlyphs(painter, line, static_cast<int64_t>(startX), static_cast<int64_t>(startY));
    else
        drawGlyphs(painter, line, space);

    if (textFont.logFont.lfUnderline)
        fillTextRect(dc, space, 0, line.width, metrics.underlineOffset,
            metrics.underlineOffset + metrics.underlineThickness, textColour, extraClip);
    if (textFont.logFont.lfStrikeOut)
        fillTextRect(dc, space, 0, line.width, metrics.strikeoutOffset,
            metrics.strikeoutOffset + metrics.strikeoutThickness, textColour, extraClip);

    if (updatePosition) {
        // Left-aligned text leaves the position after its end, right-aligned
        // text before its start; centred text leaves it where it was.
        double move = 0;
        switch (state.textAlign & TA_CENTER) {
        case TA_RIGHT:
            move = -1;
            break;
        case TA_CENTER:
            break;
        default:
            move = 1;
            break;
        }
        TextSpace fromReference = space;
        fromReference.originX = reference.x;
        fromReference.originY = reference.y;
        double newX = fromReference.deviceX(move * line.width, move * line.height);
        double newY = fromReference.deviceY(move * line.width, move * line.height);
        if (nearby(newX, newY))
            state.currentPosition
                = gdi::toLogical(dc, static_cast<int>(std::lround(newX)), static_cast<int>(std::lround(newY)));
    }
    return TRUE;
}

} // namespace
} // namespace vx::font

using namespace vx;

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx)
{
    if (vx::gdi::metafile::recording())
        vx::gdi::metafile::recordText(dc, x, y, options, rect, text, count, dx);
    if ((count > 0 && !text) || count > static_cast<UINT>(INT_MAX / 2)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        gdi::GdiLock lock(gdi::gdiMutex());
        gdi::Dc* context = gdi::lockedDc(dc);
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // FIXME: right-to-left reading order (ETO_RTLREADING, TA_RTLREADING)
        // is not reordered; the characters are drawn in the order given.
        return font::drawText(*context, x, y, options, rect, text, static_cast<int>(count), dx);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

UINT SetTextAlign(HDC dc, UINT align)
{
    if (vx::gdi::metafile::recording())
        vx::gdi::metafile::record(
            dc, vx::gdi::metafile::op(vx::gdi::metafile::Op::SetTextAlign, static_cast<int32_t>(align)));
    gdi::GdiLock lock(gdi::gdiMutex());
    gdi::Dc* context = gdi::lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    UINT previous = context->state().textAlign;
    context->state().textAlign = align;
    return previous;
}

UINT GetTextAlign(HDC dc)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    gdi::Dc* context = gdi::lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    return context->state().textAlign;
}

int SetTextCharacterExtra(HDC dc, int extra)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    gdi::Dc* context = gdi::lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<int>(0x80000000u);
    }
    int previous = context->state().textCharacterExtra;
    context->state().textCharacterExtra = extra;
    return previous;
}

int GetTextCharacterExtra(HDC dc)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    gdi::Dc* context = gdi::lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<int>(0x80000000u);
    }
    return context->state().textCharacterExtra;
}

BOOL SetTextJustification(HDC dc, int breakExtra, int breakCount)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    gdi::Dc* context = gdi::lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool off = breakExtra == 0 || breakCount <= 0;
    context->state().textBreakExtra = off ? 0 : breakExtra;
    context->state().textBreakCount = off ? 0 : breakCount;
    return TRUE;
}
