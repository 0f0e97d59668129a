// Styled text (escape sequences, columns, ellipsis, rotation, icons and
// pictures), plain justified text and the text box, drawn on small memory
// contexts with a pinned font and compared by pixels: mostly by drawing the
// same thing two ways.

#include "memory_canvas.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/styled_text.h"
#include "vx/handles.h"
#include "vx/win_gdi.h"

namespace {

// Builds text as vectors of characters with escapes embedded, wraps it in a drawing request, runs
// it on a small canvas and checks the pixels left behind. The expected picture mostly comes from
// escape-free runs drawn at computed positions through the same drawing call, so the tests check
// placement and style rather than glyph shapes. Drawing also moves the request's x to the end of
// the text, which serves as a second measure. The host callbacks report through globals, which the
// fixture clears before a test and whose library settings it puts back afterwards.
constexpr COLORREF kWhiteRgb = 0xFFFFFF;
// A COLORREF keeps red in its lowest byte and blue in its third, so 0xFF0000 is blue and 0x0000FF
// is red.
constexpr COLORREF kBlueRgb = 0xFF0000;

using Text = std::vector<qchar>;

// One character per byte and no terminating zero, since the drawing calls take a length. Escapes
// appended later therefore follow the last visible character directly.
Text text(const char* ascii)
{
    return Text(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The two operands must be different objects, because a vector may not insert a range of its own
// elements.
Text& operator+=(Text& to, const Text& more)
{
    to.insert(to.end(), more.begin(), more.end());
    return to;
}

// An escape sequence with a binary parameter of the given bytes.
Text escape(qchar code, std::vector<qbyte> bytes = {})
{
    // The two leading characters are the escape mark and its code. The library's own encoder then
    // writes the parameter behind them, and its return value must equal the byte count: one
    // character per byte, as the resize assumes.
    Text out { kJstEscape, code };
    out.resize(2 + bytes.size());
    EXPECT_EQ(GDIaddDataToJstText(bytes.data(), static_cast<qlong>(bytes.size()), out.data() + 2),
        static_cast<qlong>(bytes.size()));
    return out;
}

class Canvas : public test::MemoryCanvas {
public:
    using MemoryCanvas::MemoryCanvas;

    // Gives one line per pixel row with a newline at its end, so a failed comparison prints as a
    // readable picture. Colour is lost: two canvases with the same shapes in different colours
    // compare equal, and tests about colour use colours() instead.
    std::string rows() const
    {
        std::string out;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x)
                out += at(x, y) == kWhiteRgb ? '.' : '#';
            out += '\n';
        }
        return out;
    }

    // The colours found in the columns from left to right (inclusive).
    std::vector<COLORREF> colours(int left, int right) const
    {
        // Colours are listed once, in the order met going down the rows, and white is left out, so
        // blank columns give an empty list. The right bound may lie beyond the canvas, as the loop
        // stops at its width.
        std::vector<COLORREF> found;
        for (int y = 0; y < height(); ++y) {
            for (int x = left; x <= right && x < width(); ++x) {
                const COLORREF c = at(x, y);
                if (c != kWhiteRgb && std::find(found.begin(), found.end(), c) == found.end())
                    found.push_back(c);
            }
        }
        return found;
    }

    // Bounds of the pixels that are not white; left > right when none.
    qrect ink() const
    {
        // Starts inside out so that the first inked pixel replaces all four values. On a blank
        // canvas 40 wide, left stays 40 and right stays -1; tests for "nothing drawn" rely on
        // exactly this. The bounds include their last pixel.
        qrect bounds { width(), height(), -1, -1 };
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (at(x, y) == kWhiteRgb)
                    continue;
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x);
                bounds.bottom = std::max(bounds.bottom, y);
            }
        }
        return bounds;
    }
};

// The request only points at the characters and the textSpec, so both must outlive it and the Text
// must not grow in between. Fields not set here are zero: no columns, no justifications and no
// flags, until a test fills them in.
GDIdrawTextStruct request(HDC dc, Text& chars, GDItextSpecStruct* textSpec, qlong x = 0, qlong y = 0)
{
    GDIdrawTextStruct r {};
    r.dc = dc;
    r.x = x;
    r.y = y;
    r.text = chars.data();
    r.length = static_cast<qushort>(chars.size());
    r.textSpec = textSpec;
    return r;
}

// Host icon calls seen by the callback given to GDI_init.
struct IconCall {
    void* dc;
    qlong icon;
    qrect rect;
    qbyte kind;
    // Width measured by a request made from inside the callback, or -1 when no nested measuring
    // was asked for.
    qlong nestedWidth;
};
// The icon callback has no parameter for a test's own data, so its calls are collected in a global
// that SetUp empties.
std::vector<IconCall> g_iconCalls;
GDItextSpecStruct* g_nestedSpec = nullptr;

void recordIcon(void* dc, qlong icon, qrect* rect, qcol, qcol, qbyte kind)
{
    // The rectangle is copied before it is grown below, so the record holds what the drawing
    // passed in, not what the callback answered.
    IconCall call { dc, icon, *rect, kind, -1 };
    if (g_nestedSpec) {
        // A request for the textSpec of a drawing in progress sees its state.
        Text x = text("X");
        GDIdrawTextStruct nested = request(nullptr, x, g_nestedSpec);
        call.nestedWidth = GDItextWidthJst(&nested);
    }
    g_iconCalls.push_back(call);
    // For kind 0 the callback decides the icon's size by enlarging the rectangle. The corners are
    // inclusive, so adding 19 to an empty rectangle makes the text continue 20 pixels further on.
    // Other kinds come with their box already set and are left as they are.
    if (kind == 0) {
        rect->right += 19;
        rect->bottom += 19;
    }
}

struct OptionClickRun {
    std::u32string text;
    qlong x;
    qlong y;
};
std::vector<OptionClickRun> g_runs;

void recordRun(void*, qlong x, qlong y, qchar* chars, qshort length)
{
    // The characters are copied by length into a string of the record's own, so a later check does
    // not depend on the buffer handed to the callback.
    g_runs.push_back({ std::u32string(chars, chars + length), x, y });
}

class StyledText : public ::testing::Test {
protected:
    // The library is initialised before the font is set, with the recording callback for host
    // icons. The bold textSpec is copied last, once font, size and colours are in place, so that
    // it differs from the plain one in its style alone.
    void SetUp() override
    {
        GDI_init(nullptr, nullptr, nullptr, recordIcon);
        g_iconCalls.clear();
        g_runs.clear();
        Text arial = text("Arial");
        GDIsetFontName(&m_spec.fnt, arial.data(), static_cast<qshort>(arial.size()));
        GDIfontSetSize(&m_spec.fnt, 10);
        m_spec.style = 0;
        m_spec.jst = 0;
        m_spec.textColor = 0;
        m_bold = m_spec;
        m_bold.style = kGDIstyleBold;
    }
    // Runs even when an ASSERT leaves a test early, so settings made in a test cannot leak into
    // the next. The nested pointer must be cleared because it may refer to a member of this
    // fixture, which is about to be destroyed.
    void TearDown() override
    {
        g_nestedSpec = nullptr;
        GDIuseStyledTextColors(1);
        GDIsetOptionClick(nullptr, qfalse);
        GDI_term();
    }

    // The reference for expected positions: the advance of a run without escapes, in the font and
    // style of the given textSpec.
    int width(const char* ascii, GDItextSpecStruct& textSpec)
    {
        Text t = text(ascii);
        return GDItextWidth(t.data(), static_cast<qshort>(t.size()), &textSpec);
    }

    // Draws plain text of a textSpec at x, without escapes.
    void drawPlain(HDC dc, const char* ascii, GDItextSpecStruct& textSpec, qlong x, qlong y = 0)
    {
        // With no escapes or columns in the request, the run goes straight to x. Calling this
        // several times on one canvas assembles the picture that a styled text should give in a
        // single call.
        Text t = text(ascii);
        GDIdrawTextStruct r = request(dc, t, &textSpec, x, y);
        EXPECT_TRUE(GDIdrawTextJst(&r));
    }

    GDItextSpecStruct m_spec {};
    GDItextSpecStruct m_bold {};
};

TEST_F(StyledText, ColourEscapeColoursTheFollowingRun)
{
    // "A", colour 0x00FF0000 (blue) in four little-endian bytes, "B".
    for (qbyte on : { 1, 0 }) {
        // With styled colours switched off the escape must still be read and skipped: "B" stays
        // black but lands at the same place. The last round leaves the setting off, and TearDown
        // turns it on again.
        GDIuseStyledTextColors(on);
        Text t = text("A");
        t += escape(kJstColor, { 0x00, 0x00, 0xFF, 0x00 });
        t += text("B");
        Canvas canvas(40, 20);
        GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec);
        EXPECT_TRUE(GDIdrawTextJst(&r));
        const int a = width("A", m_spec);
        EXPECT_EQ(r.x, a + width("B", m_spec));
        // A list of exactly one colour also demands that glyph edges are not blended, since a
        // mixed shade would appear as a further entry.
        EXPECT_EQ(canvas.colours(0, a - 1), std::vector<COLORREF> { 0 });
        EXPECT_EQ(canvas.colours(a, 39), std::vector<COLORREF> { on ? kBlueRgb : 0 }) << "styled colours " << int(on);
    }
}

TEST_F(StyledText, HexadecimalStyleEscapeSetsBold)
{
    Text t = text("X");
    // In hexadecimal form the parameter is readable digits closed by '#', here the single digit 1
    // for bold. Without the flag set on the request below, the same characters would be taken as
    // binary parameter bytes.
    t += Text { kJstEscape, kJstStyle, '1', '#' };
    t += text("X");
    Canvas styled(40, 20);
    GDIdrawTextStruct r = request(styled.dc(), t, &m_spec);
    r.flags = kJstHexParameters;
    EXPECT_TRUE(GDIdrawTextJst(&r));

    const int plain = width("X", m_spec);
    const int bold = width("X", m_bold);
    EXPECT_GT(bold, 0);
    EXPECT_EQ(r.x, plain + bold);
    Canvas expected(40, 20);
    drawPlain(expected.dc(), "X", m_spec, 0);
    drawPlain(expected.dc(), "X", m_bold, plain);
    EXPECT_EQ(styled.rows(), expected.rows());
}

TEST_F(StyledText, MalformedEscapeEndsTheTextWithFalse)
{
    struct Case {
        const char* name;
        Text tail;
        bool hex;
        bool last; // the tail ends the text
    };
    const Case cases[] = {
        { "escape last", { kJstEscape }, false, true },
        { "unknown code", { kJstEscape, 99, 'z' }, false, false },
        { "binary colour cut short", { kJstEscape, kJstColor, 0, 0 }, false, true },
        { "hex without #", { kJstEscape, kJstStyle, '1', 'W' }, true, true },
        { "hex digit wrong", { kJstEscape, kJstStyle, 'G', '#', 'z' }, true, false },
    };
    for (const Case& c : cases) {
        Text t = text("Ab");
        t += c.tail;
        // Trailing text shows that drawing stops at the bad escape. It is left off where it would
        // repair the escape: after a lone escape mark, "W" would become the code, and after a
        // colour with two of its four bytes, "WWW" would supply the missing ones.
        if (!c.last)
            t += text("WWW");
        Canvas canvas(80, 20);
        GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, 3);
        r.flags = c.hex ? kJstHexParameters : 0;
        // False reports the bad escape, yet the text before it is already drawn and x stands at
        // its end, as the checks below require.
        EXPECT_FALSE(GDIdrawTextJst(&r)) << c.name;
        Canvas expected(80, 20);
        drawPlain(expected.dc(), "Ab", m_spec, 3);
        EXPECT_EQ(canvas.rows(), expected.rows()) << c.name;
        EXPECT_EQ(r.x, 3 + width("Ab", m_spec)) << c.name;
    }
}

TEST_F(StyledText, ColumnsPlaceRunsByTheirJustification)
{
    // A column needs a start and an end, so three columns take four stops. Stops are relative to
    // the request's x: with origin 10, the second column runs from 70 to 130.
    qshort stops[] = { 0, 60, 120, 180 };
    qbyte jst[] = { kJstColumnLeft, kJstColumnRight, kJstColumnCentre };
    const qlong origin = 10;

    // Three columns; the text after the third tab is beyond them.
    Text t = text("ab\tcd\tef\tgh");
    Canvas canvas(220, 20);
    GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, origin);
    r.columnStops = stops;
    r.columnCount = -3;
    r.columnJst = jst;
    EXPECT_TRUE(GDIdrawTextJst(&r));

    const int cd = width("cd", m_spec);
    const int ef = width("ef", m_spec);
    // Centring halves the free space and then moves 3 pixels left. For a run 12 wide: (60 - 12) /
    // 2 = 24, plus 120 - 3 + 10, gives 151. The right-aligned column below instead ends 5 pixels
    // short of its stop, at 125.
    const qlong efLeft = (180 - 120 - ef) / 2 + 120 - 3 + origin;
    Canvas expected(220, 20);
    drawPlain(expected.dc(), "ab", m_spec, origin);
    drawPlain(expected.dc(), "cd", m_spec, 120 - 5 + origin - cd);
    drawPlain(expected.dc(), "ef", m_spec, efLeft);
    EXPECT_EQ(canvas.rows(), expected.rows());
    // The position stays at the end of "ef": the text beyond the last column is neither drawn nor
    // counted.
    EXPECT_EQ(r.x, efLeft + ef);

    // Code 7 goes to a column by number.
    Text direct = text("ab");
    // The column number is two bytes, low byte first, and counts from 0, so 2 is the third column.
    // "ef" must land where the tabs put it, although the second column is skipped.
    direct += escape(kJstColumn, { 2, 0 });
    direct += text("ef");
    Canvas jumped(220, 20);
    GDIdrawTextStruct d = request(jumped.dc(), direct, &m_spec, origin);
    d.columnStops = stops;
    d.columnCount = -3;
    d.columnJst = jst;
    EXPECT_TRUE(GDIdrawTextJst(&d));
    Canvas jumpedExpected(220, 20);
    drawPlain(jumpedExpected.dc(), "ab", m_spec, origin);
    drawPlain(jumpedExpected.dc(), "ef", m_spec, efLeft);
    EXPECT_EQ(jumped.rows(), jumpedExpected.rows());

    // A column count of -2 draws only the first two columns.
    Canvas two(220, 20);
    GDIdrawTextStruct limited = request(two.dc(), t, &m_spec, origin);
    limited.columnStops = stops;
    limited.columnCount = -2;
    EXPECT_TRUE(GDIdrawTextJst(&limited));
    // The third column would begin at 130, so ink must end before that, while ink at 70 or beyond
    // proves that the second column was drawn. Without a justification array, both columns are
    // placed from their left edge.
    EXPECT_LT(two.ink().right, 120 + origin);
    EXPECT_GE(two.ink().right, 60 + origin);
}

TEST_F(StyledText, TextWiderThanItsColumnIsCutWithAnEllipsis)
{
    const char* wide = "Wwwwwwwwwwwwwwwwwwww";
    const int dots = width("...", m_spec);
    struct Case {
        qshort columnEnd;
        bool cut;
        int kept; // -1: the largest prefix that fits with the dots
    };
    // Text may use the column less 5 pixels, so the room is 45, 5 and 0. With 5, one character and
    // the dots are still kept and counted even if they do not fit; with 0, nothing is drawn and x
    // does not move.
    const Case cases[] = { { 50, true, -1 }, { 10, true, 1 }, { 5, false, 0 } };
    for (const Case& c : cases) {
        const int room = c.columnEnd - 5;
        int kept = c.kept;
        if (kept < 0) {
            std::string prefix = wide;
            // Drops characters from the end until the prefix and the dots fit together, but keeps
            // at least one, matching the rule that a column with some room shows one character.
            while (prefix.size() > 1 && width(prefix.c_str(), m_spec) + dots > room)
                prefix.pop_back();
            kept = static_cast<int>(prefix.size());
        }
        qshort stops[] = { 0, c.columnEnd };
        Text t = text(wide);
        Canvas canvas(200, 20);
        GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec);
        r.columnStops = stops;
        r.columnCount = -1;
        EXPECT_TRUE(GDIdrawTextJst(&r));
        const std::string keptText = std::string(wide, static_cast<size_t>(kept));
        const int expectedWidth = kept == 0 ? 0 : width(keptText.c_str(), m_spec) + dots;
        EXPECT_EQ(r.x, expectedWidth) << "column end " << c.columnEnd;
        EXPECT_LE(canvas.ink().right, room) << "column end " << c.columnEnd;
        // The whole picture is compared only here, where prefix and dots fit. In the column ending
        // at 10 they may be clipped, so only the advance and the right edge of the ink are
        // checked.
        if (c.columnEnd == 50) {
            Canvas expected(200, 20);
            drawPlain(expected.dc(), (keptText + "...").c_str(), m_spec, 0);
            EXPECT_EQ(canvas.rows(), expected.rows());
        }
        if (!c.cut) {
            EXPECT_GT(canvas.ink().left, canvas.ink().right);
        }
    }

    // Without ellipsis cutting the text is only clipped to its column.
    qshort stops[] = { 0, 50 };
    Text t = text(wide);
    Canvas canvas(200, 20);
    GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec);
    r.columnStops = stops;
    r.columnCount = -1;
    r.flags = kJstNoEllipsis;
    EXPECT_TRUE(GDIdrawTextJst(&r));
    // Clipping does not shorten the advance: x moves by the full text width even though ink stops
    // at 45, which is the column end of 50 less 5.
    EXPECT_EQ(r.x, width(wide, m_spec));
    EXPECT_EQ(canvas.ink().right, 45);
}

TEST_F(StyledText, MeasuredWidthEqualsTheDrawnAdvance)
{
    qshort stops[] = { 0, 40, 90 };
    qbyte jst[] = { kJstColumnLeft, kJstColumnRight };
    struct Case {
        const char* name;
        Text chars;
        bool columns;
    };
    Text colour = text("ab");
    colour += escape(kJstColor, { 0xFF, 0, 0, 0 });
    colour += text("cd");
    Text styles = text("ab");
    styles += escape(kJstStyle, { kGDIstyleBold | kGDIstyleItalic });
    styles += text("cd");
    styles += escape(kJstStyle, { kGDIstyleUnderline });
    styles += text("ef");
    Text aligned = escape(kJstAlignRight, { 50, 0, 0, 0 });
    aligned += text("right");
    Text icons = text("a");
    icons += escape(kJstIcon, { 1, 0, 30, 0, 0, 0 });
    icons += text("b");
    // These bytes form 0x12345678, a handle that belongs to no bitmap here. Such a picture still
    // takes up its space in the line, so measuring and drawing must agree on it too.
    icons += escape(kJstPicture, { 0x78, 0x56, 0x34, 0x12 });
    icons += text("c");
    Text tabs = text("one\ttwo\tthree");
    const Case cases[] = {
        { "plain", text("Hello, world"), false },
        { "colour", colour, false },
        { "styles", styles, false },
        { "aligned", aligned, false },
        { "icons", icons, false },
        { "columns", tabs, true },
    };
    // The case is copied because the table is const while a request needs a pointer to characters
    // it could write to.
    for (Case c : cases) {
        Canvas canvas(200, 24);
        GDIdrawTextStruct r = request(canvas.dc(), c.chars, &m_spec, 7, 2);
        if (c.columns) {
            r.columnStops = stops;
            r.columnCount = 2;
            r.columnJst = jst;
        }
        // Measuring is tried without a context and then with the canvas's own. Both must give one
        // width, and the canvas must still be blank before the real drawing begins.
        GDIdrawTextStruct measure = r;
        measure.dc = nullptr;
        const qlong measured = GDItextWidthJst(&measure);
        EXPECT_EQ(measure.x, 7) << c.name; // measuring leaves the request alone
        measure.dc = canvas.dc();
        EXPECT_EQ(GDItextWidthJst(&measure), measured) << c.name;
        EXPECT_TRUE(canvas.ink().left > canvas.ink().right) << c.name << ": measuring drew";
        EXPECT_TRUE(GDIdrawTextJst(&r)) << c.name;
        EXPECT_EQ(r.x - 7, measured) << c.name;
    }
}

TEST_F(StyledText, AngleEscapeWritesVertically)
{
    const int lineHeight = GDIfontPart(&m_spec.fnt, 0, eGDIfontAscentDescent);
    const int length = width("ABC", m_spec);
    struct Case {
        qshort angle;
        qlong advance;
    };
    for (const Case& c : { Case { -90, lineHeight }, Case { -270, 0 } }) {
        const auto angle = static_cast<qushort>(c.angle);
        // The angle is a signed 16-bit number sent low byte first: -90 is 0xFFA6, so the bytes are
        // A6 and FF. Going through an unsigned type keeps the shift well defined.
        Text t = escape(kJstAngle, { static_cast<qbyte>(angle & 0xFF), static_cast<qbyte>(angle >> 8) });
        t += text("ABC");
        Canvas canvas(60, 80);
        GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, 10, 5);
        EXPECT_TRUE(GDIdrawTextJst(&r));
        // At -90 the vertical run takes up one line height across the line, so following text
        // would start beside it. At -270 the position does not move, although the ink covers the
        // same strip.
        EXPECT_EQ(r.x, 10 + c.advance) << c.angle;
        const qrect ink = canvas.ink();
        EXPECT_GE(ink.left, 10) << c.angle;
        EXPECT_LT(ink.right, 10 + lineHeight) << c.angle;
        EXPECT_GE(ink.top, 5) << c.angle;
        EXPECT_LE(ink.bottom, 5 + length) << c.angle;
        // Lying text would be wider than tall; ink more than twice as tall as it is wide shows
        // that the run was really turned.
        EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left)) << c.angle;
    }
}

TEST_F(StyledText, PicturesComeFromLiveBitmapHandlesOnly)
{
    // A 32 x 16 bitmap: cell (0, 0) red, cell (1, 0) green.
    Canvas picture(32, 16);
    const HBRUSH red = CreateSolidBrush(0x0000FF);
    const HBRUSH green = CreateSolidBrush(0x00FF00);
    const RECT left { 0, 0, 16, 16 };
    const RECT right { 16, 0, 32, 16 };
    FillRect(picture.dc(), &left, red);
    FillRect(picture.dc(), &right, green);
    DeleteObject(red);
    DeleteObject(green);
    // The canvas's picture is copied into a bitmap of the test's own, whose handle can be sent in
    // an escape. It is deselected again before use, because a bitmap can be selected into only one
    // context at a time.
    const HBITMAP bitmap = CreateBitmap(32, 16, 1, 32, nullptr);
    const HDC copy = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, 32, 16, picture.dc(), 0, 0, SRCCOPY);
    SelectObject(copy, old);
    DeleteDC(copy);

    const uint32_t id = vxHandleId(bitmap);
    const auto byteOf = [id](int n) { return static_cast<qbyte>(id >> (8 * n)); };
    // Chooses column 1, row 0 of the bitmap, the green cell. No escape sets it back, yet the last
    // picture must show the red cell, so the choice does not last for the rest of the text.
    Text t = escape(kJstPictureCell, { 1, 0, 0, 0 });
    t += escape(kJstPicture, { byteOf(0), byteOf(1), byteOf(2), byteOf(3) });
    t += escape(kJstPicture, { 0x78, 0x56, 0x34, 0x12 }); // no such bitmap
    t += escape(kJstPicture, { byteOf(0), byteOf(1), byteOf(2), byteOf(3) });
    Canvas canvas(120, 40);
    GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, 4, 10);
    EXPECT_TRUE(GDIdrawTextJst(&r));
    // Three boxes of 32 pixels, the one for the unknown handle included: 4 + 96 = 100.
    EXPECT_EQ(r.x, 4 + 3 * 32);
    DeleteObject(bitmap);

    // 15 x 15 centred in each 32-wide box and on the line.
    const int lineHeight = GDIfontPart(&m_spec.fnt, 0, eGDIfontAscentDescent);
    const int top = 10 + (lineHeight - 15) / 2;
    EXPECT_EQ(canvas.colours(0, 4 + 7), std::vector<COLORREF> {});
    EXPECT_EQ(canvas.colours(4 + 8, 4 + 22), std::vector<COLORREF> { 0x00FF00 }); // the chosen cell
    EXPECT_EQ(canvas.colours(4 + 23, 4 + 71), std::vector<COLORREF> {}); // the unknown handle
    EXPECT_EQ(canvas.colours(4 + 72, 4 + 86), std::vector<COLORREF> { 0x0000FF }); // back to cell (0, 0)
    EXPECT_EQ(canvas.at(4 + 8, top), 0x00FF00u);
    EXPECT_EQ(canvas.at(4 + 22, top + 14), 0x00FF00u);
    EXPECT_EQ(canvas.at(4 + 8, top - 1), kWhiteRgb);
    EXPECT_EQ(canvas.at(4 + 8, top + 15), kWhiteRgb);
}

TEST_F(StyledText, HostIconsGoToTheIconCallback)
{
    Text t = escape(kJstStyle, { kGDIstyleBold });
    t += text("X");
    t += escape(kJstHostIcon, { 7, 0, 0, 0 });
    t += text("X");
    t += escape(kJstHostIconBox, { 9, 0, 0, 0 });
    Canvas canvas(120, 40);
    GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, 0, 4);
    // Makes the callback measure an "X" with the textSpec being drawn. That textSpec has plain
    // style, so a bold width can only come from the escape already read by the drawing.
    g_nestedSpec = &m_spec;
    EXPECT_TRUE(GDIdrawTextJst(&r));

    const int bold = width("X", m_bold);
    const int lineHeight = GDIfontPart(&m_bold.fnt, kGDIstyleBold, eGDIfontAscentDescent);
    ASSERT_EQ(g_iconCalls.size(), 2u);
    const IconCall& sized = g_iconCalls[0];
    EXPECT_EQ(sized.dc, canvas.dc());
    EXPECT_EQ(sized.icon, 7);
    EXPECT_EQ(sized.kind, 0);
    EXPECT_EQ(sized.rect.left, bold);
    // The sized icon arrives with no width of its own: left equals right at the current position,
    // and the callback's answer supplies the 20 pixels counted from here on.
    EXPECT_EQ(sized.rect.right, bold);
    EXPECT_EQ(sized.rect.top, 4);
    // Measured during the drawing, the textSpec's state is the drawing's: bold.
    EXPECT_EQ(sized.nestedWidth, bold);
    const IconCall& boxed = g_iconCalls[1];
    EXPECT_EQ(boxed.icon, 9);
    EXPECT_EQ(boxed.kind, 2);
    EXPECT_EQ(boxed.rect.left, 2 * bold + 20);
    EXPECT_EQ(boxed.rect.right, 2 * bold + 20 + 31);
    EXPECT_EQ(boxed.rect.top, 4 + (lineHeight - 32) / 2);
    EXPECT_EQ(boxed.rect.bottom - boxed.rect.top, 31);
    // The second X was still drawn bold after the nested measuring.
    EXPECT_EQ(r.x, 2 * bold + 20 + 32);

    // Measuring sizes the host icon in the temporary context and leaves the
    // boxed icon alone.
    g_iconCalls.clear();
    g_nestedSpec = nullptr;
    r.x = 0;
    EXPECT_EQ(GDItextWidthJst(&r), 2 * bold + 20 + 32);
    ASSERT_EQ(g_iconCalls.size(), 1u);
    EXPECT_NE(g_iconCalls[0].dc, canvas.dc());
}

TEST_F(StyledText, OptionClickHandsEachRunToTheProcedure)
{
    qshort stops[] = { 0, 40, 80 };
    Text t = text("ab\tcd");
    Canvas canvas(120, 20);
    // While the procedure is set, runs go to it instead of the canvas, which must stay blank to
    // the end. The tab splits the styled text into two runs, and plain text drawn by the other
    // service arrives as a third.
    GDIsetOptionClick(recordRun, qtrue);
    GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, 5, 3);
    r.columnStops = stops;
    r.columnCount = 2;
    EXPECT_TRUE(GDIdrawTextJst(&r));
    Text plain = text("xyz");
    GDIdrawText(canvas.dc(), 60, 9, plain.data(), 3, 1);
    GDIsetOptionClick(nullptr, qfalse);

    ASSERT_EQ(g_runs.size(), 3u);
    EXPECT_EQ(g_runs[0].text, U"ab");
    EXPECT_EQ(g_runs[0].x, 5);
    EXPECT_EQ(g_runs[0].y, 3);
    EXPECT_EQ(g_runs[1].text, U"cd");
    // The second column's stop at 40 plus the request's x of 5.
    EXPECT_EQ(g_runs[1].x, 45);
    EXPECT_EQ(g_runs[2].text, U"xyz");
    EXPECT_EQ(g_runs[2].x, 60);
    EXPECT_EQ(g_runs[2].y, 9);
    EXPECT_GT(canvas.ink().left, canvas.ink().right);
}

// A context with the textSpec's font selected, for the services that draw in
// the context's own font.
class SelectedFont {
public:
    // Members are initialised in the order of their declaration, so the font exists before it is
    // selected. Moving m_old above m_font would select an uninitialised handle.
    SelectedFont(HDC dc, GDItextSpecStruct& textSpec)
        : m_dc(dc)
        , m_font(GDIcreateFont(&textSpec.fnt, textSpec.style))
        , m_old(SelectObject(dc, m_font))
    {
    }
    ~SelectedFont()
    {
        // The old font goes back first, since a font should not be deleted while a context has it
        // selected. The object must therefore be declared after its canvas, so that it is
        // destroyed before the context.
        SelectObject(m_dc, m_old);
        GDIdeleteObject(m_font);
    }
    // A copy would restore and delete the same font a second time.
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC m_dc;
    void* m_font;
    HGDIOBJ m_old;
};

TEST_F(StyledText, PlainTextByJustification)
{
    const int w = width("Hello", m_spec);
    struct Case {
        qjst jst;
        int left;
    };
    // The given x is the left edge for 0, the right end for 1 and the middle for 2; the values 4
    // and 9 act like 0. With a width of 25, the run starts at 50, 25 or 38.
    for (const Case& c :
        { Case { 0, 50 }, Case { 1, 50 - w }, Case { 2, 50 - w / 2 }, Case { 4, 50 }, Case { 9, 50 } }) {
        Canvas canvas(120, 20);
        SelectedFont font(canvas.dc(), m_spec);
        Text t = text("Hello");
        GDIdrawText(canvas.dc(), 50, 2, t.data(), 5, c.jst);
        POINT position {};
        GetCurrentPositionEx(canvas.dc(), &position);
        // The context's current position ends up behind the last character whatever the
        // justification, even for right-aligned text, where that is the given x itself.
        EXPECT_EQ(position.x, c.left + w) << "jst " << c.jst;
        EXPECT_EQ(position.y, 2) << "jst " << c.jst;
        Canvas expected(120, 20);
        drawPlain(expected.dc(), "Hello", m_spec, c.left, 2);
        EXPECT_EQ(canvas.rows(), expected.rows()) << "jst " << c.jst;
    }
}

TEST_F(StyledText, TextBoxFitsTextWithAnEllipsis)
{
    const char* hello = "Hello world";
    const int dots = width("...", m_spec);
    std::string fitting = hello;
    // The rectangle from 0 to 39 includes both edges and so offers 40 pixels to the kept
    // characters and the dots.
    while (width(fitting.c_str(), m_spec) + dots > 40)
        fitting.pop_back();
    const auto kept = static_cast<qshort>(fitting.size());
    ASSERT_GT(kept, 1);

    Canvas canvas(100, 20);
    SelectedFont font(canvas.dc(), m_spec);
    Text t = text(hello);
    // The dots are written into the caller's buffer, so it needs space beyond the text. The call
    // is told of 20 characters, returns how many original ones were kept, and raises length to
    // that number plus 3.
    t.resize(20);
    qshort length = 11;
    qrect rect { 0, 0, 39, 15 };
    EXPECT_EQ(GDItextBox(canvas.dc(), rect, t.data(), length, 20, 0, 1), kept);
    EXPECT_EQ(length, kept + 3);
    EXPECT_EQ(std::string(t.begin(), t.begin() + length), fitting + "...");
    const int boxWidth = width((fitting + "...").c_str(), m_spec);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, boxWidth);
    Canvas expected(100, 20);
    drawPlain(expected.dc(), (fitting + "...").c_str(), m_spec, 0);
    EXPECT_EQ(canvas.rows(), expected.rows());

    // A maximum equal to the kept characters leaves no room for dots.
    Text again = text(hello);
    length = 11;
    rect = { 0, 0, 39, 15 };
    EXPECT_EQ(GDItextBox(canvas.dc(), rect, again.data(), length, kept, 0, 0), kept);
    EXPECT_EQ(length, kept);
    // The character just after the kept ones is unchanged, which shows that no dot was written
    // past the stated maximum.
    EXPECT_EQ(again[static_cast<size_t>(kept)], qchar(hello[kept]));

    // Text that fits keeps its length; the rectangle moves by justification.
    const int w = width("Hi", m_spec);
    struct Case {
        qjst jst;
        qrect placed;
    };
    // For a width of 10, the left case gives 10 to 20 and the right case 49 to 59. Centred, (59 -
    // 10 - 10 + 1) / 2 = 20 moves it to 30 to 40; the 1 is there because the right edge is
    // inclusive.
    for (const Case& c : { Case { 0, { 10, 0, 10 + w, 15 } }, Case { 1, { 59 - w, 0, 59, 15 } },
             Case { 2, { 10 + (59 - 10 - w + 1) / 2, 0, 10 + (59 - 10 - w + 1) / 2 + w, 15 } } }) {
        Text hi = text("Hi");
        length = 2;
        rect = { 10, 0, 59, 15 };
        EXPECT_EQ(GDItextBox(canvas.dc(), rect, hi.data(), length, 2, c.jst, 0), 2);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(rect.left, c.placed.left) << "jst " << c.jst;
        EXPECT_EQ(rect.right, c.placed.right) << "jst " << c.jst;
    }
}

TEST_F(StyledText, TextBoxClipsItsDrawingToTheRectangle)
{
    // The drawing stays inside the placed rectangle (one pixel more on the
    // left) and the context gets its clip back: here, none.
    Canvas canvas(100, 20);
    SelectedFont font(canvas.dc(), m_spec);
    Text t = text("WWWWWWWWWW");
    qshort length = 10;
    qrect rect { 20, 0, 29, 15 };
    GDItextBox(canvas.dc(), rect, t.data(), length, 10, 0, 1);
    const qrect ink = canvas.ink();
    // The rectangle is passed by reference and rewritten by the call, so the ink is compared with
    // where the box was placed, not with the original 20 to 29.
    EXPECT_GE(ink.left, rect.left - 1);
    EXPECT_LE(ink.right, rect.right);
    RECT clip {};
    // A clip left behind would give a box ending near the rectangle; a right edge of 100 is the
    // full width of the canvas.
    EXPECT_EQ(GetClipBox(canvas.dc(), &clip), SIMPLEREGION);
    EXPECT_EQ(clip.right, 100);
}

} // namespace

// Escapes from the server may set a position anywhere in 32 bits; a run's
// width taken away or added, or a column placed from there, stays a
// position of the drawing layer's range (and never overflows on the way).
TEST_F(StyledText, PositionsFromEscapesFarOutsideAreClampedToDeviceCoordinates)
{
    // 134217727, far inside 32 bits, so a run's width can be added to a clamped position without
    // overflow.
    constexpr qlong kLimit = (1 << 27) - 1;
    const int abc = width("abc", m_spec);
    struct Case {
        const char* name;
        qchar code;
        std::vector<qbyte> position;
        qlong origin;
        qlong x; // after the run
    };
    // Positions are four bytes, low byte first. At the lower end the run starts at -kLimit and x
    // then grows by its width; at the upper end it starts at kLimit and adding the width is
    // clamped back to it. The far origin makes even the sum of origin and position exceed 32 bits.
    const Case cases[] = {
        { "right-aligned at -2^31", kJstAlignRight, { 0x00, 0x00, 0x00, 0x80 }, 0, -kLimit + abc },
        { "centred at -2^31", kJstAlignCentre, { 0x00, 0x00, 0x00, 0x80 }, 0, -kLimit + abc },
        { "left-aligned at 2^31 - 1", kJstAlignLeft, { 0xFF, 0xFF, 0xFF, 0x7F }, 0, kLimit },
        { "left-aligned at 2^31 - 1 from a far origin", kJstAlignLeft, { 0xFF, 0xFF, 0xFF, 0x7F }, 0x7FFFFFF0, kLimit },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text t = escape(c.code, c.position);
        t += text("abc");
        Canvas canvas(40, 20);
        GDIdrawTextStruct r = request(canvas.dc(), t, &m_spec, c.origin);
        // A distant position is not a malformed escape, so drawing still reports success although
        // no pixel is reached.
        EXPECT_TRUE(GDIdrawTextJst(&r));
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(canvas.ink().right, -1) << "nothing lands in the canvas";
        // Measured from 0, the position clamps the same way.
        EXPECT_EQ(GDItextWidthJst(&r), c.x);
    }
}
