/*
 * Measures and draws text in which tabs and escape codes are mixed with plain characters. Engine
 * walks the text once: plain runs go to drawRun, tabs to moveToColumn and codes to escape, and
 * each moves the pen m_x or changes the TextState that later runs are set with. Measuring takes
 * the same path with a state that does not draw, so both agree on positions. Drawing starts at the
 * request's x and writes the final pen back; measuring starts at 0 and returns the pen as the
 * width.
 */
#include "tulbgui/styled_text.h"
#include "common/guarded.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "../drawing/drawing_internal.h"
#include "escape_sequence.h"
#include "text_measure.h"
#include "text_state.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/geometry.h"
#include "vx/handles.h"

namespace {

using styled_text::EscapeReader;
using styled_text::TextState;
using styled_text::Utf16Run;

// When off, colour escapes are still read and stored in the state, but the text colour of the
// context is left alone.
bool g_useStyledTextColors = true;

// Right edge of a clip without a column limit.
constexpr qlong kNoRightLimit = 32000;
// Width of an icon of the library's own, and the box of host icons and
// pictures (before scaling).
constexpr qlong kIconAdvance = 14;
constexpr qlong kHostIconBox = 32;
constexpr qlong kPictureCell = 16;
constexpr qlong kPictureSize = 15;
// Gap kept free at the right end of a column.
constexpr qlong kColumnGap = 5;
// Advance of a tab beyond the last column.
constexpr qlong kTabBeyondColumns = 8;
// The range that pen positions are kept in, as the drawing layer keeps
// device coordinates (27 bits, as the other platform's GDI does). Escapes
// from the server set positions anywhere in 32 bits; worked out in 64 bits
// and clamped into this range, a position can take a run's width (at most
// 65535 characters of a font up to 255 points) or an icon's box added or
// taken away without leaving 32 bits.
constexpr int64_t kPositionLimit = (int64_t { 1 } << 27) - 1;

// For example 5000000000 comes back as 134217727, the limit itself.
qlong devicePosition(int64_t position)
{
    return static_cast<qlong>(std::clamp(position, -kPositionLimit, kPositionLimit));
}

// Where one engine pass ends.
enum class Flow { Continue, EndTrue, EndFalse };

// The request with its fields copied out of the packed record.
struct Request {
    HDC dc = nullptr;
    qlong x = 0;
    qlong y = 0;
    const qchar* text = nullptr;
    int length = 0;
    const GDItextSpecStruct* textSpec = nullptr;
    // Column n runs from stop n to stop n + 1, so the array must hold one entry more than there
    // are columns.
    const qshort* stops = nullptr;
    // The magnitude is the number of columns. A negative count also ends the pass at the last
    // column and turns on the ellipsis for runs that do not fit.
    int count = 0;
    qbyte flags = 0;
    // One byte per column. When null, the alignment escapes place the runs instead.
    const qbyte* columnJst = nullptr;
    // Its resolution against the screen's gives the scale for stops and offsets.
    HDC referenceDc = nullptr;
};

Request readRequest(const GDIdrawTextStruct* r)
{
    Request out;
    out.dc = static_cast<HDC>(r->dc);
    out.x = devicePosition(r->x);
    out.y = devicePosition(r->y);
    out.text = r->text;
    // Null text counts as empty and null stops as no columns, so the engine's length and count
    // tests also keep it off null pointers.
    out.length = r->text ? r->length : 0;
    out.textSpec = r->textSpec;
    out.stops = r->columnStops;
    out.count = r->columnStops ? r->columnCount : 0;
    out.flags = r->flags;
    out.columnJst = r->columnJst;
    out.referenceDc = static_cast<HDC>(r->referenceDc);
    return out;
}

// The identity by which a drawing's state is found again.
const void* stateKey(const GDIdrawTextStruct* request)
{
    // Without a textSpec the record's own address is the key, so a nested call finds the state
    // only if it passes the same record.
    return request->textSpec ? static_cast<const void*>(request->textSpec) : static_cast<const void*>(request);
}

// Runs the escape language over a request's text, measuring and, when the
// state draws, drawing run by run.
class Engine {
public:
    // Request and state are held by reference and must outlive the engine. Screen and reference
    // resolutions stay above zero because scaling divides by the one and multiplies by the other.
    Engine(const Request& request, TextState& state, qlong origin)
        : m_request(request)
        , m_state(state)
        , m_dc(state.dc())
        , m_origin(devicePosition(origin))
        , m_x(m_origin)
        , m_absCount(std::abs(request.count))
    {
        int screenX = 96;
        int screenY = 96;
        GDIgetScreenResolution(&screenX, &screenY);
        m_screenX = screenX > 0 ? screenX : 96;
        m_screenY = screenY > 0 ? screenY : 96;
        m_referenceX = m_screenX;
        m_referenceY = m_screenY;
        if (request.referenceDc) {
            const int x = GetDeviceCaps(request.referenceDc, LOGPIXELSX);
            const int y = GetDeviceCaps(request.referenceDc, LOGPIXELSY);
            if (x > 0)
                m_referenceX = x;
            if (y > 0)
                m_referenceY = y;
        }
        // The clip's height is fixed and not taken from the font: 100 at equal resolutions, 625
        // for a 600 dpi reference on a 96 dpi screen.
        m_clipLineHeight = m_referenceY != m_screenY ? m_referenceY * 100 / m_screenY : 100;
        m_optionClick = gdi::optionClickOn();
    }

    qlong x() const { return m_x; }

    // Returns false for an escape that is cut short or unknown, and true at the end of the text or
    // past the last column of a negative count. Whatever came before the stop has already been
    // drawn and has moved the pen.
    bool run()
    {
        EscapeReader reader(m_request.text, m_request.length, (m_request.flags & kJstHexParameters) != 0);
        const qchar* text = m_request.text;
        const int length = m_request.length;
        int position = 0;
        while (position < length) {
            int end = position;
            while (end < length && text[end] != kJstEscape && text[end] != kJstTab)
                ++end;
            if (end > position) {
                const Flow flow = drawRun(position, end);
                if (flow != Flow::Continue)
                    return flow == Flow::EndTrue;
            }
            if (end >= length)
                break;
            // The reader is placed just behind the tab or escape character; escape consumes the
            // parameters, and the loop goes on from where the reader then stands.
            reader.setPosition(end + 1);
            Flow flow = Flow::Continue;
            if (text[end] == kJstTab)
                flow = moveToColumn(m_column + 1);
            else
                flow = escape(reader);
            if (flow != Flow::Continue)
                return flow == Flow::EndTrue;
            position = reader.position();
        }
        return true;
    }

private:
    // Multiplies before dividing to keep precision: 32 at 600 dpi against 96 gives 200. The 64-bit
    // type holds the product.
    int64_t scaled(int64_t value) const { return value * m_referenceX / m_screenX; }
    qlong scaledY(qlong value) const
    {
        return static_cast<qlong>(static_cast<qlonglong>(value) * m_referenceY / m_screenY);
    }
    bool hasStops() const { return m_request.stops && m_request.count != 0; }
    qlong stop(int index) const { return m_request.stops[index]; }
    bool columnsApply() const { return hasStops() && !(m_request.flags & kJstNoColumns); }

    // The context the icon callback draws into: nothing must show while
    // measuring or in option-click mode.
    HDC iconTarget() const { return m_state.drawing() && !m_optionClick ? m_dc : static_cast<HDC>(GDIgetTempDC()); }

    void setColumnClip(qlong right)
    {
        // The clip starts at the pen, so m_x must be final before the call. The flag is set while
        // measuring too, which keeps both kinds of pass on the same branches.
        if (m_state.drawing())
            m_state.clip.narrowTo(m_dc, m_x, m_request.y, right, m_request.y + m_clipLineHeight);
        m_clipChanged = true;
    }

    // Clearing the flag makes the next run in a column layout set a new clip from wherever the pen
    // then is.
    void removeColumnClip()
    {
        m_state.clip.restore();
        m_clipChanged = false;
    }

    Flow moveToColumn(int column)
    {
        m_column = column;
        // With a count of -3, moving to column 3 ends the pass as a success. With 3 the pen just
        // moves on by the small tab advance.
        if (m_request.count < 0 && column >= m_absCount)
            return Flow::EndTrue;
        // The column number has already changed, but the pen stays where it is.
        if (m_request.flags & kJstNoColumns)
            return Flow::Continue;
        qlong right = kNoRightLimit;
        if (hasStops() && column < m_absCount) {
            // With stops 0, 100, 200, an origin of 10 and no scaling, column 1 starts at 110 and
            // its clip ends at 205.
            m_x = devicePosition(scaled(stop(column)) + m_origin);
            right = devicePosition(scaled(stop(column + 1) - kColumnGap) + m_origin);
        } else {
            m_x = devicePosition(m_x + scaled(kTabBeyondColumns));
        }
        setColumnClip(right);
        return Flow::Continue;
    }

    Flow drawRun(int begin, int end)
    {
        const int column = m_column;
        const bool inColumns = hasStops() && column < m_absCount;
        // Needed when no tab or column escape has set a clip yet, as for the first run, or when an
        // escape has removed it.
        if (columnsApply() && !m_clipChanged) {
            if (m_request.count < 0 && column >= m_absCount)
                return Flow::EndTrue;
            // Measured from the pen and not from the origin, so after an alignment or icon offset
            // the clip keeps the column's width and moves along.
            const qlong right = inColumns ? devicePosition(m_x + scaled(stop(column + 1) - stop(column) - kColumnGap))
                                          : kNoRightLimit;
            setColumnClip(right);
        }

        const Utf16Run run(m_request.text + begin, end - begin);
        int kept = run.characters();
        bool ellipsis = false;
        qlong width = styled_text::prefixExtent(m_dc, run, kept);

        if (!(m_request.flags & kJstNoEllipsis) && m_request.count < 0 && inColumns) {
            // What is left between the pen and the column's end; it is zero or negative once
            // earlier runs or icons have used up the column.
            const int64_t room = scaled(stop(column + 1) - kColumnGap) + m_origin - m_x;
            if (width > room) {
                const qlong dots = styled_text::ellipsisExtent(m_dc);
                // Nothing fits, so the run is dropped and the pen does not move.
                if (room <= 0) {
                    kept = 0;
                    width = 0;
                } else if (room < dots) {
                    // Even the dots are too wide, yet one character and the dots are kept, so the
                    // width exceeds the room.
                    kept = 1;
                    ellipsis = true;
                    width = styled_text::prefixExtent(m_dc, run, 1) + dots;
                } else {
                    // The largest prefix (at least one character) that
                    // fits with the ellipsis.
                    int low = 1;
                    // The whole run is known not to fit, so the search stops one short of it. For
                    // a single character this is 0, the loop is skipped and one character is kept.
                    int high = run.characters() - 1;
                    while (low < high) {
                        // Rounded up so that low always advances: with low 3 and high 4 the middle
                        // is 4, whereas 3 would repeat forever.
                        const int middle = (low + high + 1) / 2;
                        if (styled_text::prefixExtent(m_dc, run, middle) + dots <= room)
                            low = middle;
                        else
                            high = middle - 1;
                    }
                    kept = low;
                    ellipsis = true;
                    width = styled_text::prefixExtent(m_dc, run, kept) + dots;
                }
            }
        }

        // A hidden run is still measured and still moves the pen.
        bool hidden = false;
        if (m_request.columnJst && inColumns) {
            qbyte jst = m_request.columnJst[column];
            // The column defers to the alignment held in the state.
            if (jst == kJstColumnSpecJst)
                jst = static_cast<qbyte>(m_state.specJst);
            // Right alignment puts the run's end at the column gap. Centring works from the stops
            // and moves 3 to the left: stops 100 and 200 with a width of 40 give (100 - 40) / 2 +
            // 100 - 3 = 127 before the origin is added.
            if (jst == kJstColumnRight)
                m_x = devicePosition(scaled(stop(column + 1) - kColumnGap) + m_origin - width);
            else if (jst == kJstColumnCentre)
                m_x = devicePosition(
                    scaled((int64_t { stop(column + 1) } - stop(column) - width) / 2 + stop(column) - 3) + m_origin);
            else if (jst == kJstColumnHidden)
                hidden = true;
        } else if (!m_request.columnJst) {
            // The pen is the anchor here. A right-aligned run 60 wide at 200 is drawn from 140,
            // and the advance below brings the pen back to 200.
            if (m_state.alignMode == kJstAlignCentre)
                m_x = devicePosition(int64_t { m_x } - width / 2);
            else if (m_state.alignMode == kJstAlignRight)
                m_x = devicePosition(int64_t { m_x } - width);
        }

        // Vertical writing: -270 runs down from x + line height without
        // moving on; -90 runs up from y + width and moves on by the line.
        qlong drawX = m_x;
        qlong drawY = m_request.y;
        // Angles other than the two below keep the horizontal advance.
        qlong advance = width;
        if (m_state.angle == -270) {
            drawX = devicePosition(int64_t { m_x } + m_state.fontHeight());
            advance = 0;
        } else if (m_state.angle == -90) {
            drawY = devicePosition(int64_t { m_request.y } + width);
            advance = m_state.fontHeight();
        }

        if (m_state.drawing() && !hidden)
            drawText(run, begin, end, kept, ellipsis, drawX, drawY);
        m_x = devicePosition(int64_t { m_x } + advance);
        return Flow::Continue;
    }

    void drawText(const Utf16Run& run, int begin, int end, int kept, bool ellipsis, qlong x, qlong y)
    {
        // The callback receives the whole run, including characters an ellipsis would have cut
        // off, and nothing is drawn.
        if (m_optionClick) {
            if (GDIoptionClickProc proc = gdi::optionClickProc())
                proc(m_dc, x, y, const_cast<qchar*>(m_request.text + begin), static_cast<qshort>(end - begin));
            return;
        }
        // kept counts characters, while drawing counts UTF-16 units, and a character above 0xFFFF
        // takes two.
        const int units = run.unitsOf(kept);
        styled_text::drawUnits(m_dc, x, y, run.units(), units);
        if (!ellipsis)
            return;
        // The dots follow the kept characters along the baseline, which
        // turns with the font's escapement.
        const double along = styled_text::textExtent(m_dc, run.units(), units);
        // Device y grows downwards, hence the minus for dotsY. With 50 units of text, -90 puts the
        // dots 50 above the start and -270 puts them 50 below, as sin 270 is -1.
        const double radians = std::abs(m_state.angle) * std::numbers::pi / 180.0;
        const auto dotsX = static_cast<int>(x + std::lround(along * std::cos(radians)));
        const auto dotsY = static_cast<int>(y - std::lround(along * std::sin(radians)));
        styled_text::drawUnits(m_dc, dotsX, dotsY, u"...", 3);
    }

    // A box of the host icon size centred on the line at x.
    qrect iconBox() const
    {
        const qlong width = scaled(kHostIconBox);
        const qlong height = scaledY(kHostIconBox);
        // An unscaled box is 32 high, so with a font height of 16 it runs from y - 8 to y + 23.
        const qlong top = m_request.y + (m_state.fontHeight() - height) / 2;
        return qrect { m_x, top, m_x + width - 1, top + height - 1 };
    }

    void drawHostIcon(qulong icon, qrect& rect, qbyte kind)
    {
        const GDIbmpCallbackProc proc = gdi::state().iconProc;
        // Without a callback the rectangle keeps the values the caller gave it.
        if (proc)
            proc(iconTarget(), static_cast<qlong>(icon), &rect, m_state.color, m_state.color, kind);
    }

    void drawPicture(qulong handle, const qrect& box)
    {
        // The handle arrives in data: draw only a live bitmap of the
        // handle table.
        void* bitmap = vxHandleFromId(static_cast<uint32_t>(handle));
        if (GetObjectType(bitmap) != OBJ_BITMAP)
            return;
        // The bitmap is read as a grid of 16 pixel cells: column 2, row 1 is the source rectangle
        // 32, 16, 47, 31.
        qrect source { m_cellColumn * kPictureCell, m_cellRow * kPictureCell,
            m_cellColumn * kPictureCell + kPictureCell - 1, m_cellRow * kPictureCell + kPictureCell - 1 };
        // The target stays 15 pixels wide even when the box is scaled; in an unscaled box of 32 it
        // starts 8 from the left.
        const qlong left = box.left + (box.right - box.left + 1 - kPictureSize) / 2;
        const qlong top = m_request.y + (m_state.fontHeight() - kPictureSize) / 2;
        qrect target { left, top, left + kPictureSize - 1, top + kPictureSize - 1 };
        GDIdrawBitmap(m_dc, bitmap, nullptr, &source, &target, qtrue);
    }

    Flow escape(EscapeReader& reader)
    {
        if (reader.atEnd())
            return Flow::EndFalse;
        const qchar code = reader.next();
        switch (code) {
        case kJstColor: {
            const std::optional<qulong> value = reader.parameter(4);
            if (!value)
                return Flow::EndFalse;
            // Stored while measuring as well, because the icon callback is given this colour.
            m_state.color = *value;
            if (g_useStyledTextColors && m_state.drawing())
                GDIsetTextColor(m_dc, *value);
            return Flow::Continue;
        }
        case kJstStyle: {
            const std::optional<qulong> value = reader.parameter(1);
            if (!value)
                return Flow::EndFalse;
            m_state.style = static_cast<qbyte>(*value);
            // The new font must be in place before the next run is measured or drawn.
            m_state.remakeFont();
            return Flow::Continue;
        }
        case kJstAlignLeft:
        case kJstAlignCentre:
        case kJstAlignRight: {
            const std::optional<qulong> value = reader.parameter(4);
            if (!value)
                return Flow::EndFalse;
            // The code itself serves as the mode that drawRun compares with. The parameter is a
            // signed offset from the origin, not from the pen, and becomes the anchor for the runs
            // that follow.
            m_state.alignMode = static_cast<int>(code);
            m_x = devicePosition(m_origin + scaled(static_cast<qlong>(*value)));
            return Flow::Continue;
        }
        case kJstIcon: {
            const std::optional<qulong> icon = reader.parameter(2);
            if (!icon)
                return Flow::EndFalse;
            // Only the binary form carries an offset; in the hexadecimal form the icon goes at the
            // pen.
            if (!reader.hexadecimal()) {
                const std::optional<qulong> offset = reader.parameter(4);
                if (!offset)
                    return Flow::EndFalse;
                m_x = devicePosition(m_origin + scaled(static_cast<qlong>(*offset)));
            }
            qrect rect { m_x, m_request.y - 1, m_x + kIconAdvance, m_request.y + 13 };
            GDIdrawIcon(m_dc, static_cast<qlong>(*icon), &rect, 0, m_state.drawing() ? qtrue : qfalse);
            m_x = devicePosition(int64_t { m_x } + kIconAdvance);
            return Flow::Continue;
        }
        case kJstColumn: {
            const std::optional<qulong> column = reader.parameter(2);
            if (!column)
                return Flow::EndFalse;
            // A hexadecimal parameter can be longer than two bytes; the mask keeps the column from
            // becoming negative.
            return moveToColumn(static_cast<int>(*column & 0xFFFF));
        }
        case kJstHostIcon: {
            const std::optional<qulong> icon = reader.parameter(4);
            if (!icon)
                return Flow::EndFalse;
            const qlong top = hasStops() ? m_request.y - 1 : m_request.y;
            // An empty rectangle at the pen that the callback can widen. It is called while
            // measuring too, since the right edge it leaves decides the advance; iconTarget then
            // supplies a temporary context.
            qrect rect { m_x, top, m_x, top };
            drawHostIcon(*icon, rect, 0);
            m_x = devicePosition(int64_t { rect.right } + 1);
            return Flow::Continue;
        }
        case kJstHostIconBox: {
            const std::optional<qulong> icon = reader.parameter(4);
            if (!icon)
                return Flow::EndFalse;
            qrect box = iconBox();
            // Taken before the callback sees the box, so a change it makes there cannot alter the
            // advance or make drawing differ from measuring.
            const qlong next = box.right + 1;
            if (m_state.drawing() && !m_optionClick)
                drawHostIcon(*icon, box, 2);
            m_x = devicePosition(next);
            return Flow::Continue;
        }
        case kJstPicture: {
            const std::optional<qulong> handle = reader.parameter(4);
            if (!handle)
                return Flow::EndFalse;
            const qrect box = iconBox();
            if (m_state.drawing() && !m_optionClick)
                drawPicture(*handle, box);
            // A cell choice holds for one picture; the next uses the first cell unless another
            // cell escape comes before it.
            m_cellColumn = 0;
            m_cellRow = 0;
            m_x = devicePosition(int64_t { box.right } + 1);
            return Flow::Continue;
        }
        case kJstAngle: {
            const std::optional<qulong> value = reader.parameter(2);
            if (!value)
                return Flow::EndFalse;
            removeColumnClip();
            // The low 16 bits are a signed angle: 0xFFA6 is -90.
            m_state.angle = static_cast<qshort>(*value & 0xFFFF);
            m_state.remakeFont();
            return Flow::Continue;
        }
        case kJstNoEffect: {
            // Both parameters are read only to step over them; the lasting effect is that the
            // column clip goes.
            if (!reader.parameter(2) || !reader.parameter(2))
                return Flow::EndFalse;
            removeColumnClip();
            return Flow::Continue;
        }
        case kJstPictureCell: {
            const std::optional<qulong> value = reader.parameter(4);
            if (!value)
                return Flow::EndFalse;
            // The low half is the column and the high half the row: 0x00010002 means column 2, row
            // 1.
            m_cellColumn = static_cast<qlong>(*value & 0xFFFF);
            m_cellRow = static_cast<qlong>(*value >> 16);
            return Flow::Continue;
        }
        default:
            return Flow::EndFalse;
        }
    }

    const Request& m_request;
    TextState& m_state;
    HDC m_dc;
    // Must stay declared before m_x, which is initialised from it.
    qlong m_origin;
    qlong m_x;
    int m_absCount;
    int m_column = 0;
    bool m_clipChanged = false;
    bool m_optionClick = false;
    int m_screenX = 96;
    int m_screenY = 96;
    int m_referenceX = 96;
    int m_referenceY = 96;
    qlong m_clipLineHeight = 100;
    qlong m_cellColumn = 0;
    qlong m_cellRow = 0;
};

} // namespace

// Draws the request and leaves the pen in its x, also when the text ends in a malformed escape, so
// a following call can continue there.
qbool GDIdrawTextJst(GDIdrawTextStruct* request)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        if (!request || !request->dc)
            return qfalse;
        const Request parsed = readRequest(request);
        if (parsed.textSpec)
            GDIsetTextColor(parsed.dc, parsed.textSpec->textColor);
        styled_text::TextDrawingMode mode(parsed.dc);

        // A drawing already in progress for this textSpec owns the state.
        TextState* state = TextState::find(stateKey(request));
        std::optional<TextState> own;
        // A state found for this key is used only if it draws on the same context; then font,
        // colour and angle changes carry over between calls. Otherwise a state is made that lasts
        // for this call.
        if (!state || state->dc() != parsed.dc || !state->drawing()) {
            own.emplace(stateKey(request), parsed.dc, parsed.referenceDc, parsed.textSpec, true);
            state = &*own;
        }
        Engine engine(parsed, *state, parsed.x);
        const bool result = engine.run();
        request->x = engine.x();
        return result ? qtrue : qfalse;
    });
}

// The stops and offsets count from 0 here and the request's x is ignored; the request itself is
// not changed.
qlong GDItextWidthJst(GDIdrawTextStruct* request)
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
        if (!request)
            return 0;
        Request parsed = readRequest(request);
        HDC dc = parsed.dc ? parsed.dc : parsed.referenceDc;
        if (!dc)
            dc = static_cast<HDC>(GDIgetTempDC());
        if (!dc)
            return 0;
        parsed.dc = dc;
        std::optional<TextState> state;
        // Measuring during a drawing starts from that drawing's state but works on a separate
        // object, so escapes met here do not alter the drawing.
        if (const TextState* drawing = TextState::find(stateKey(request)))
            state.emplace(*drawing, dc, parsed.referenceDc);
        else
            state.emplace(stateKey(request), dc, parsed.referenceDc, parsed.textSpec, false);
        Engine engine(parsed, *state, 0);
        // The result is not used: a malformed escape gives the position reached before it.
        engine.run();
        return engine.x();
    });
}

// Widens each byte to one character, the binary form in which EscapeReader takes parameters. No
// terminator is added, and out must have room for length characters.
qlong GDIaddDataToJstText(qbyte* bytes, qlong length, qchar* out)
{
    if (!bytes || !out || length <= 0)
        return 0;
    for (qlong i = 0; i < length; ++i)
        out[i] = bytes[i];
    return length;
}

// The switch is shared by all drawings, not kept per request.
void GDIuseStyledTextColors(qbyte on)
{
    g_useStyledTextColors = on != 0;
}
