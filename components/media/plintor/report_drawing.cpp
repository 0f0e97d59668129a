// Page parts and item drawing on a device context (see report_drawing.h).

#include "report_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/styled_text.h"

namespace plintor {

namespace {

// Draws one part of one report page on a device context. drawPage goes through the page's items,
// shifts each rectangle from its area into the coordinates of the requested part, skips what falls
// outside the clip, and gives a placed copy to an ItemPainter, which chooses the drawing by item
// kind. Geometry stays in micrometres until the last step, when toPixels converts it for the
// item's target. Each drawn item is bracketed by SaveDC and RestoreDC, so mapping, clip and
// colours end with it. The report is not read-only here: the first use of a named font stores its
// number in the font row.
constexpr uint16_t kNoPattern = 15;
// Either of the two bits alone turns off the clip to the text rectangle; the clip to the page area
// set by drawPage still applies.
constexpr int32_t kOptionNoClip = (1 << 2) | (1 << 12);
constexpr int32_t kOptionPlainText = 1 << 10;
// Has an effect only on a printer target. drawPage answers it with a scaled mapping mode, except
// for lines, which handle it themselves.
constexpr int32_t kOptionScreenProportions = 1 << 7;
constexpr uint16_t kPatternBar = 25;
constexpr uint16_t kPatternDotted = 26;
constexpr qcol kFrameBackground = kWhite;
constexpr int kPointsPerInch = 72;
// The screen shows parts side by side in one drawing, so its clip is widened to this many part
// widths.
constexpr int kScreenParts = 8;

// The dash masks of the pen patterns that the graphics library draws as
// dashes on the screen (bit 7 first, a 1 draws); 0 for the others. The
// printer draws these itself, one mask bit per point of line length, so
// that the dashes keep the length they have on the screen.
uint8_t printerDashMask(uint16_t pattern)
{
    // Read from the high bit: 0xE4 is 11100100, three points drawn, two left out, one drawn, two
    // left out. Each mask starts with a set bit, so a dashed line starts with a dash.
    switch (pattern) {
    case 18:
        return 0xAA;
    case 20:
        return 0xEE;
    case 21:
        return 0xF0;
    case 22:
        return 0xCC;
    case 23:
        return 0xE4;
    case 24:
        return 0xEA;
    default:
        return 0;
    }
}

qrect toQrect(const Rect& r)
{
    return qrect { r.left, r.top, r.right, r.bottom };
}

// Both rectangles include their right and bottom units. With a clip of 0 to 99, an item starting
// at 100 still meets it, but one ending at -1 does not.
bool meets(const Rect& a, const Rect& clip)
{
    // One unit of tolerance on the clip's right and bottom edges only: an
    // item ending on the unit before a part's left edge belongs to the part
    // before it. The tolerance is added in 64 bits: a clip may end at the
    // last 32-bit unit.
    return a.left <= int64_t { clip.right } + 1 && a.right >= clip.left && a.top <= int64_t { clip.bottom } + 1
        && a.bottom >= clip.top;
}

// Moves a rectangle in 64 bits: an item of a far part or far down a long
// page lies more than 2^31 units away. A corner beyond 32 bits is held at
// the limit, so the item stays outside every clip instead of wrapping into
// view.
Rect moved(const Rect& r, int64_t dx, int64_t dy)
{
    // Each corner is held on its own, so a rectangle pushed over the limit loses width or height:
    // 2147483000 moved by 1000 becomes 2147483647.
    auto at = [](int64_t v, int64_t d) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v + d, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    return Rect { at(r.left, dx), at(r.top, dy), at(r.right, dx), at(r.bottom, dy) };
}

// Each channel c becomes (c mod 128) x 2 + 1.
COLORREF lighter(COLORREF colour)
{
    // 100 gives 201, and 200 gives 72 x 2 + 1 = 145. The largest result is 255, so a channel stays
    // within its byte.
    auto channel = [](unsigned c) { return static_cast<unsigned>((c % 128) * 2 + 1); };
    return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

COLORREF realColour(uint32_t colour)
{
    // The high byte of a COLORREF selects palette forms in GDI, so it is cleared before the value
    // reaches plain GDI calls.
    return static_cast<COLORREF>(GDIgetRealColor(colour) & 0x00FFFFFF);
}

// Made afresh for each item. It keeps a reference to the target, which must outlive it. Only
// line() reads the item's own rectangle, in micrometres; the other kinds draw from the device
// rectangle passed to draw().
class ItemPainter {
public:
    ItemPainter(const DrawTarget& target, Report& report, int page)
        : m_t(target)
        , m_report(report)
        , m_page(page)
    {
    }

    void draw(Item& item, const Rect& deviceRect)
    {
        switch (item.kind) {
        case 1:
            line(item);
            break;
        case 2:
            rectangle(item, deviceRect, 0);
            break;
        case 3:
            // The corner size is in the context's logical units, not micrometres, so it grows with
            // the printer only under the scaled mapping mode.
            rectangle(item, deviceRect, 12);
            break;
        case 4:
            oval(item, deviceRect);
            break;
        case 5:
            border(item, deviceRect);
            break;
        case 52:
            picture(item, deviceRect);
            break;
        case 101:
            text(item, item.text, deviceRect);
            break;
        case 102: {
            // Character 1 stands for the page count and character 2 for the current page: on page
            // 3 of 12, a text of 2, "/", 1 is drawn as "3/12". The item keeps its markers, so each
            // drawing fills them in anew.
            const std::u32string count = toText(static_cast<int>(m_report.pages.size()));
            const std::u32string current = toText(m_page);
            std::u32string replaced;
            for (char32_t c : item.text) {
                if (c == 1)
                    replaced += count;
                else if (c == 2)
                    replaced += current;
                else
                    replaced.push_back(c);
            }
            text(item, replaced, deviceRect);
            break;
        }
        default:
            break; // other kinds are skipped
        }
    }

private:
    static std::u32string toText(int n)
    {
        std::u32string out;
        for (char c : std::to_string(n))
            out.push_back(static_cast<char32_t>(c));
        return out;
    }

    // The horizontal resolution serves for strokes in both directions. For a scaled item this is
    // the screen's, and the mapping mode then enlarges the pen.
    int penWidth(const Item& item) const { return penPixels(item.pen, m_t.dpiX); }

    void line(const Item& item)
    {
        const Rect r = toPixels(item.rect, m_t.dpiX, m_t.dpiY);
        // The line's ends are the rectangle's corners, not converted as a
        // rectangle.
        const int x1 = toPixels(item.rect.left, m_t.dpiX);
        const int y1 = toPixels(item.rect.top, m_t.dpiY);
        const int x2 = toPixels(item.rect.right, m_t.dpiX);
        const int y2 = toPixels(item.rect.bottom, m_t.dpiY);
        (void)r;
        // These two styles draw a pair of one-pixel lines and ignore the pen's width and pattern.
        // The second tone comes from applying lighter twice: a channel of 100 goes to 201, then to
        // 147.
        if (item.pen.style == 6 || item.pen.style == 7) {
            qcol first = item.pen.colour;
            COLORREF second = lighter(lighter(realColour(item.pen.colour)));
            if (item.pen.colour == kColorDefault) {
                first = kColorButtonShadow;
                second = realColour(kColorButtonHighlight);
            }
            // From (10, 20) to (110, 20), style 6 puts the second line at (11, 21) to (111, 21),
            // style 7 at (9, 19) to (109, 19).
            const int d = item.pen.style == 6 ? 1 : -1;
            stroke(x1, y1, x2, y2, 1, first, 0);
            stroke(x1 + d, y1 + d, x2 + d, y2 + d, 1, second, 0);
            return;
        }
        // drawPage leaves lines out of its scaled mapping, so the coordinates here are real
        // printer pixels and the special patterns must be produced in this method.
        if (m_t.printer && (item.options & kOptionScreenProportions) && item.pen.pattern == kPatternBar) {
            // A bar of the pen's width.
            const int width = penWidth(item);
            const int half = width / 2;
            HBRUSH brush = CreateSolidBrush(realColour(item.pen.colour));
            // FillRect leaves out the right and bottom edges. For a horizontal line at y = 100 and
            // width 5, half is 2 and the bar runs from 98 to 103, filling rows 98 to 102. The
            // minimum and maximum allow ends in either order.
            RECT bar { std::min(x1, x2) - half, std::min(y1, y2) - half, std::max(x1, x2) - half + width,
                std::max(y1, y2) - half + width };
            FillRect(m_t.dc, &bar, brush);
            DeleteObject(brush);
            return;
        }
        if (m_t.printer && (item.options & kOptionScreenProportions) && item.pen.pattern == kPatternDotted) {
            // CreatePen honours PS_DOT only at a width of 1, so the item's pen width is not used
            // here.
            HPEN pen = CreatePen(PS_DOT, 1, realColour(item.pen.colour));
            HGDIOBJ old = SelectObject(m_t.dc, pen);
            MoveToEx(m_t.dc, x1, y1, nullptr);
            LineTo(m_t.dc, x2, y2);
            SelectObject(m_t.dc, old);
            DeleteObject(pen);
            return;
        }
        // A mask of 0 means the pattern is not a dash, and the line goes on to the ordinary stroke
        // below.
        if (m_t.printer && (item.options & kOptionScreenProportions) && printerDashMask(item.pen.pattern)) {
            dashes(x1, y1, x2, y2, penWidth(item), realColour(item.pen.colour), printerDashMask(item.pen.pattern));
            return;
        }
        stroke(x1, y1, x2, y2, penWidth(item), item.pen.colour, item.pen.pattern);
    }

    // A line as dashes: the mask repeats along it, each bit covering one
    // point of its length at the printer's resolution; runs of set bits
    // are drawn as one stroke with flat ends.
    void dashes(int x1, int y1, int x2, int y2, int width, COLORREF colour, uint8_t mask)
    {
        const double dx = x2 - x1;
        const double dy = y2 - y1;
        const double length = std::sqrt(dx * dx + dy * dy);
        // At 600 dpi a mask bit covers 600 / 72 = 8.33 pixels. The lower limit of 1 keeps steps
        // from shrinking below a pixel at resolutions under 72.
        const double step = std::max(1.0, static_cast<double>(m_t.dpiX) / kPointsPerInch);
        // Must come before at(), which divides by the length, and before the pen exists, so there
        // is nothing to release.
        if (length <= 0)
            return;
        // Flat ends need a geometric pen. Round or square caps would stretch each dash by half the
        // pen width at both ends and close the gaps of a thick line.
        LOGBRUSH brush { BS_SOLID, colour, 0 };
        HPEN pen = ExtCreatePen(
            PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, static_cast<DWORD>(std::max(width, 1)), &brush, 0, nullptr);
        if (!pen)
            return;
        HGDIOBJ old = SelectObject(m_t.dc, pen);
        auto at = [&](double distance, int& x, int& y) {
            // The last bit may reach past the line's end, so the distance is held at the length.
            const double t = std::min(distance, length) / length;
            x = x1 + static_cast<int>(std::lround(dx * t));
            y = y1 + static_cast<int>(std::lround(dy * t));
        };
        // Rounded up so the remainder is covered: 105 pixels at 600 dpi are 12.6 steps, giving 13
        // bits, the last one cut short by at().
        const long bits = static_cast<long>(std::ceil(length / step));
        for (long i = 0; i < bits;) {
            if (!(mask & (0x80 >> (i % 8)))) {
                ++i;
                continue;
            }
            // Finds the end of the run of set bits. With 0xE4 at 600 dpi, bits 0 to 2 make one
            // stroke from 0 to 25 pixels and bit 5 one from 42 to 50.
            long end = i + 1;
            while (end < bits && (mask & (0x80 >> (end % 8))))
                ++end;
            int fromX = 0, fromY = 0, toX = 0, toY = 0;
            at(static_cast<double>(i) * step, fromX, fromY);
            at(static_cast<double>(end) * step, toX, toY);
            MoveToEx(m_t.dc, fromX, fromY, nullptr);
            LineTo(m_t.dc, toX, toY);
            i = end;
        }
        SelectObject(m_t.dc, old);
        DeleteObject(pen);
    }

    void stroke(int x1, int y1, int x2, int y2, int width, qcol colour, uint16_t pattern)
    {
        void* pen = GDIcreatePen(width, colour, pattern);
        void* old = GDIselectObject(m_t.dc, pen);
        MoveToEx(m_t.dc, x1, y1, nullptr);
        GDIlineTo(m_t.dc, x2, y2);
        // The old pen goes back first, because a GDI object must not be deleted while it is
        // selected.
        GDIselectObject(m_t.dc, old);
        GDIdeleteObject(pen);
    }

    // Tests the stored width, since penPixels returns at least 1 and would hide a width of zero.
    bool framed(const Item& item) const { return item.pen.width != 0 && item.pen.pattern != kNoPattern; }

    void fill(const Item& item, qrect area, int corner, bool ellipse)
    {
        // An inset can turn a small area inside out: a 10-pixel frame on pixels 0 to 14 leaves
        // left 10 and right 4, and nothing is filled.
        if (item.fillPattern == kNoPattern || area.right < area.left || area.bottom < area.top)
            return;
        void* brush = GDIcreateBrush(item.fillPattern);
        if (!brush)
            return;
        // The brush is made from the pattern alone, so the two colours are passed through the
        // context. They stay set until drawPage restores it.
        GDIsetTextColor(m_t.dc, item.fillFore);
        GDIsetBkColor(m_t.dc, item.fillBack);
        if (ellipse)
            GDIfillEllipse(m_t.dc, &area, brush);
        else if (corner)
            GDIfillRoundRect(m_t.dc, &area, corner, corner, brush);
        else
            GDIfillRectEx(m_t.dc, &area, brush);
        GDIdeleteObject(brush);
    }

    void rectangle(const Item& item, const Rect& r, int corner)
    {
        qrect area = toQrect(r);
        const bool frame = framed(item);
        const int width = penWidth(item);
        if (frame) {
            void* pen = GDIcreatePen(width, item.pen.colour, item.pen.pattern);
            void* old = GDIselectObject(m_t.dc, pen);
            GDIsetBkColor(m_t.dc, kFrameBackground);
            if (corner)
                GDIframeRoundRect(m_t.dc, &area, corner, corner);
            else
                GDIframeRect(m_t.dc, &area);
            GDIselectObject(m_t.dc, old);
            GDIdeleteObject(pen);
        }
        int inset = 0;
        // A square frame moves the fill in by its full width, a rounded one by at most 2: for a
        // width of 5 the insets are 5 and 2. Without a frame the fill takes the whole area.
        if (frame)
            inset = corner ? (width == 2 ? 1 : (width > 2 ? 2 : 0)) : width;
        qrect inside { area.left + inset, area.top + inset, area.right - inset, area.bottom - inset };
        fill(item, inside, corner, false);
    }

    void oval(const Item& item, const Rect& r)
    {
        qrect area = toQrect(r);
        const int width = penWidth(item);
        const int inset = width > 1 ? 2 : 0;
        // Filled before the outline, the reverse of rectangle(), so the outline is drawn over the
        // edge of the fill.
        fill(item, qrect { area.left + inset, area.top + inset, area.right - inset, area.bottom - inset }, 0, true);
        void* pen = GDIcreatePen(width, item.pen.colour, item.pen.pattern);
        void* old = GDIselectObject(m_t.dc, pen);
        GDIframeEllipse(m_t.dc, &area);
        GDIselectObject(m_t.dc, old);
        GDIdeleteObject(pen);
    }

    void border(const Item& item, const Rect& r)
    {
        qrect area = toQrect(r);
        WNDborderStruct textLook {};
        // For a border item the pen's style field carries the border type, not a line style.
        textLook.type = item.pen.style;
        textLook.pen.width = penWidth(item);
        textLook.pen.pattern = item.pen.pattern;
        textLook.pen.color = item.pen.colour;
        textLook.value1 = static_cast<uint16_t>(item.pen.border[0]);
        textLook.value2 = static_cast<uint16_t>(item.pen.border[1]);
        textLook.value3 = static_cast<uint16_t>(item.pen.border[2]);
        textLook.value4 = static_cast<qulong>(item.pen.border4);
        WNDpaintBorder(nullptr, m_t.dc, &area, &textLook);
        if (item.fillPattern != kNoPattern) {
            // The border call adjusts area in place, so this must follow the painting, which needs
            // the outer rectangle.
            WNDinsetBorderRect(nullptr, &area, &textLook);
            fill(item, area, 0, false);
        }
    }

    void picture(Item& item, const Rect& r)
    {
        if (item.picture.empty())
            return;
        qrect area = toQrect(r);
        GDIdrawPicture(m_t.dc, item.picture.data(), static_cast<qlong>(item.picture.size()), item.justification, &area,
            qfalse, qfalse);
    }

    // The item's font: -n names row n of the font list.
    void resolveFont(const Item& item, qfnt& font, qbyte& style, qcol& colour, qjst& jst)
    {
        // The item's own values are the defaults; a font row replaces only those its flag bits
        // mark as given.
        font = qfnt {};
        int size = item.fontSize;
        style = static_cast<qbyte>(item.textStyle);
        colour = item.textColour;
        jst = item.justification;
        // Font -3 names the third row, index 2. Negating in 64 bits keeps the lowest 32-bit value
        // from overflowing, and a number beyond the list leaves the defaults in place.
        if (item.font < 0 && static_cast<size_t>(-int64_t { item.font }) <= m_report.fonts.size()) {
            FontRow& row = m_report.fonts[static_cast<size_t>(-int64_t { item.font }) - 1];
            // A known number wins over a name. The name branch below sets this same bit, so each
            // row is looked up by name at most once.
            if (row.flags & (1 << 2)) {
                GDIsetFontNumber(&font, static_cast<qshort>(row.number));
            } else if (row.flags & (1 << 1)) {
                // An empty name keeps the default font, whose number is
                // written back all the same.
                std::vector<qchar> name(row.name.begin(), row.name.end());
                if (!name.empty())
                    GDIsetFontName(&font, name.data(), static_cast<qshort>(name.size()));
                ++m_report.fontLookups;
                row.number = GDIgetFontNumber(&font);
                row.flags |= 1 << 2;
            }
            if (row.flags & (1 << 3))
                size = row.size;
            if (row.flags & (1 << 4))
                style = static_cast<qbyte>(row.style);
            if (row.flags & (1 << 5))
                jst = row.justification;
            if (row.flags & (1 << 6))
                colour = row.colour;
            if (row.flags & (1 << 7))
                font.charset = static_cast<qbyte>(row.charset);
            if (row.flags & (1 << 8))
                font.pitchAndFamily = static_cast<qbyte>(row.pitch);
        } else if (item.font >= 0) {
            // A font of 0 or above names no row: the item's text style is dropped, while its size,
            // colour and justification stay.
            style = 0;
        }
        GDIfontSetSize(&font, static_cast<qshort>(std::clamp(size, 0, 255)));
    }

    void text(const Item& item, const std::u32string& value, const Rect& r)
    {
        qfnt font {};
        qbyte style = 0;
        qcol colour = 0;
        qjst jst = 0;
        resolveFont(item, font, style, colour, jst);
        const int saved = SaveDC(m_t.dc);
        // The rectangle includes its last pixel but a GDI clip region does not, hence the + 1 on
        // right and bottom.
        if (!(item.options & kOptionNoClip))
            IntersectClipRect(m_t.dc, r.left, r.top, r.right + 1, r.bottom + 1);
        // The anchor depends on the justification: for 100 to 199 it is 199 for jst 1, 150 for jst
        // 2, and otherwise 100.
        int x = r.left;
        if (jst == 1)
            x = r.right;
        else if (jst == 2)
            x = r.left + (r.right - r.left + 1) / 2;
        std::vector<qchar> chars(value.begin(), value.end());
        // Held at 32767 so the count fits a signed 16-bit length; characters beyond that are not
        // drawn.
        const qshort length = static_cast<qshort>(std::min<size_t>(chars.size(), 32767));
        if (item.options & kOptionPlainText) {
            // One plain line.
            void* made = GDIcreateDcFont(&font, style, m_t.dc);
            void* old = GDIselectObject(m_t.dc, made);
            GDIsetTextColor(m_t.dc, colour);
            GDIdrawText(m_t.dc, x, r.top, chars.data(), length, jst == 1 || jst == 2 ? jst : 0);
            GDIselectObject(m_t.dc, old);
            GDIdeleteObject(made);
        } else {
            // The styled-text engine, with the item's text textLook.
            GDItextSpecStruct textLook {};
            textLook.fnt = font;
            textLook.style = style;
            textLook.jst = jst;
            textLook.textColor = colour;
            GDIdrawTextStruct request {};
            request.dc = m_t.dc;
            request.x = x;
            request.y = r.top;
            request.text = chars.data();
            request.length = static_cast<qushort>(length);
            // The request only points at textLook and chars, so both must live until the drawing
            // call returns.
            request.textSpec = &textLook;
            request.flags = kJstNoColumns;
            request.referenceDc = m_t.dc;
            GDIdrawTextJst(&request);
        }
        RestoreDC(m_t.dc, saved);
    }

    const DrawTarget& m_t;
    Report& m_report;
    int m_page;
};

} // namespace

// Page numbers and parts count from 1. A page outside the report returns kBufferRead before the
// context is touched. A part out of range is moved to the nearest one, and the screen always
// starts from part 1.
int drawPage(const DrawTarget& target, Report& report, int pageNumber, int part)
{
    if (pageNumber < 1 || pageNumber > static_cast<int>(report.pages.size()))
        return kBufferRead;
    Page& page = report.pages[static_cast<size_t>(pageNumber) - 1];
    part = target.screen ? 1 : std::clamp(part, 1, partCount(page));
    const Rect& area2 = page.areas[1];
    const Rect& area3 = page.areas[2];
    const int64_t partWidth = area3.width();
    const int64_t windowLeft = partWidth * (part - 1);
    const int64_t windowTop = page.top;
    for (Item& item : page.items) {
        Rect rect = item.rect;
        int mode = item.mode;
        int itemPart = item.part;
        // Mode 0 positions are first made relative to this part's window and the page's top, then
        // take the same path as mode 3.
        if (mode == 0) {
            rect = moved(rect, -windowLeft, -windowTop);
            mode = 3;
        }
        Rect clip;
        // Modes 3 to 5 use the area at index mode - 1, and their rectangles are relative to that
        // area's corner.
        if (mode == 3 || mode == 4 || mode == 5) {
            const Rect& area = page.areas[mode - 1];
            rect = moved(rect, area.left, area.top);
            // With parts 190000 wide, an item of part 1 at 200000 lands at 10000 when part 2 is
            // drawn. Setting itemPart afterwards lets it pass the part test, so an item crossing a
            // part boundary appears on both sides.
            rect = moved(rect, -partWidth * (int64_t { part } - itemPart), 0);
            itemPart = part;
            // The upper left corner of area 2 becomes the origin of the drawing, for the item and
            // its clip alike.
            rect = moved(rect, -area2.left, -area2.top);
            clip = moved(area, -area2.left, -area2.top);
            if (target.screen)
                clip.right = static_cast<int32_t>(std::clamp<int64_t>(
                    clip.left + kScreenParts * partWidth - 1, clip.right, std::numeric_limits<int32_t>::max()));
        } else if (mode == 2 || mode == 6) {
            // These rectangles already count from area 2's corner and are not shifted, so such an
            // item shows only on the part it names.
            clip = moved(area2, -area2.left, -area2.top);
        } else {
            continue;
        }
        // Tested before SaveDC, so a skipped item leaves no saved state behind.
        if (itemPart != part || item.page != pageNumber || !meets(rect, clip))
            continue;
        // A copy, so a change of resolution for one item does not reach the next.
        DrawTarget itemTarget = target;
        const int saved = SaveDC(target.dc);
        // The item is laid out in screen pixels and GDI enlarges it: kScreenDpi logical units span
        // one printer inch. The mode must be set first, because GDI ignores the extents in its
        // fixed modes.
        if (target.printer && (item.options & kOptionScreenProportions) && item.kind != 1) {
            // Screen pixels scale to printer pixels.
            SetMapMode(target.dc, MM_ANISOTROPIC);
            SetWindowExtEx(target.dc, kScreenDpi, kScreenDpi, nullptr);
            SetViewportExtEx(target.dc, target.dpiX, target.dpiY, nullptr);
            itemTarget.dpiX = kScreenDpi;
            itemTarget.dpiY = kScreenDpi;
        }
        // Converted only after the resolution is chosen, because the clip call takes logical units
        // under the current mapping.
        const Rect deviceClip = toPixels(clip, itemTarget.dpiX, itemTarget.dpiY);
        const Rect deviceRect = toPixels(rect, itemTarget.dpiX, itemTarget.dpiY);
        IntersectClipRect(target.dc, deviceClip.left, deviceClip.top, deviceClip.right + 1, deviceClip.bottom + 1);
        // The shifted rectangle goes into a copy; the page keeps its original coordinates for the
        // next part or redraw.
        Item placed = item;
        placed.rect = rect;
        ItemPainter(itemTarget, report, pageNumber).draw(placed, deviceRect);
        if (placed.kind == 101 || placed.kind == 102)
            item.font = placed.font;
        RestoreDC(target.dc, saved);
    }
    return kOk;
}

} // namespace plintor
