// Push, heading and drop-down buttons and the drop-down field in their
// classic look, checked by pixel probes on tiny memory contexts; the theme
// queries with the visual style on and off, and a scene of the controls in
// both looks against golden images.

#include "golden_image.h"
#include "memory_canvas.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../controls/theme_states.h"
#include "tulbgui/colors.h"
#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/theme.h"
#include "vx/system_settings.h"
#include "vx/win_gdi.h"

namespace {

// Each test draws into a small in-memory bitmap and compares single pixels or character maps with
// colours looked up in the library's colour table, so no window is needed. The fixture starts the
// drawing layer before each test and ends it afterwards, and colour lookups and drawing calls
// happen between the two. Many drawing calls also shrink the rectangle they are given to the
// content area, so tests check that rectangle as a second result. Option click mode, the visual
// style and the reported system version outlive a single call and are put back once a test has
// changed them.
constexpr COLORREF kWhiteRgb = 0xFFFFFF;

// Colour table entries the classic look draws with.
COLORREF entry(int index)
{
    // The top bit marks the value as a table index instead of a literal colour: index 51 becomes
    // 0x80000033. The mask drops the high byte so the result can be compared directly with a pixel
    // read from a canvas.
    return GDIgetRealColor(0x80000000u | static_cast<qulong>(index)) & 0xFFFFFF;
}
// These are indexes for entry(), not colours. The drawing calls name the same table in
// hexadecimal: the face passed as 0x80000033 is index 51.
const int kFace = 51;
const int kShadow = 52;
const int kHighlight = 53;
const int kHighlight54 = 54;
const int kDarkShadow = 21;
const int kButtonText = 18;

// A memory context with a white 32-bit bitmap.
class Canvas : public test::MemoryCanvas {
public:
    using MemoryCanvas::MemoryCanvas;

    // One text row per pixel row: '#' where the pixel has the colour.
    std::string rows(qrect area, COLORREF colour) const
    {
        std::string out;
        // Both bounds are inclusive, as in the rectangles given to the drawing calls: { 4, 5, 10,
        // 9 } gives five rows of seven characters. A rectangle with bottom above top gives an
        // empty string.
        for (int y = area.top; y <= area.bottom; ++y) {
            for (int x = area.left; x <= area.right; ++x)
                out += at(x, y) == colour ? '#' : '.';
            out += '\n';
        }
        return out;
    }

    // Searching for '.' finds a pixel that is not white, so the result is true only if the whole
    // area still has its initial colour.
    bool blank(qrect area) const { return rows(area, kWhiteRgb).find('.') == std::string::npos; }
};

struct Probe {
    int x;
    int y;
    COLORREF colour;
};

// Lists every probe that misses its colour, so one failed comparison shows all wrong pixels of a
// state at once. An empty string means all matched, which is also the result for an empty probe
// list.
std::string describe(const std::vector<Probe>& probes, const Canvas& canvas)
{
    std::string out;
    // The longest line, with two 11-character integers and two 8-digit colours, needs 58 bytes
    // including the terminator.
    char line[96];
    for (const Probe& p : probes) {
        const COLORREF got = canvas.at(p.x, p.y);
        if (got != p.colour) {
            std::snprintf(line, sizeof line, "(%d,%d) is %06X, expected %06X\n", p.x, p.y, got, p.colour);
            out += line;
        }
    }
    return out;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override
    {
        // Switched off here and not in the tests, so that a test that turns it on, or stops early
        // at a fatal failure, cannot leave the next one drawing nothing.
        GDIsetOptionClick(nullptr, qfalse);
        GDI_term();
    }
};

TEST_F(Controls, InsetAndInflateByStyle)
{
    struct Case {
        qshort style;
        int by;
    };
    // Styles 1 to 3 move each edge by 5 and styles 4 and 5 by 2; 0 and 6 leave the rectangle
    // alone.
    for (const Case& c :
        { Case { 0, 0 }, Case { 1, 5 }, Case { 2, 5 }, Case { 3, 5 }, Case { 4, 2 }, Case { 5, 2 }, Case { 6, 0 } }) {
        qrect rect { 0, 0, 20, 20 };
        GDIinsetButtonRect(&rect, c.style);
        EXPECT_EQ(rect.left, c.by) << "style " << c.style;
        EXPECT_EQ(rect.bottom, 20 - c.by) << "style " << c.style;
        // Inflating must undo the inset exactly: for style 1 the left edge goes 0, 5, 0 and the
        // right edge 20, 15, 20.
        GDIinflateButtonRect(&rect, c.style);
        EXPECT_EQ(rect.left, 0) << "style " << c.style;
        EXPECT_EQ(rect.right, 20) << "style " << c.style;
    }
}

// One row per button state, with the system 3D colours: edge pixels of the
// outer and inner rings, a face pixel and the content rectangle.
TEST_F(Controls, PushButtonStates)
{
    struct Case {
        const char* name;
        qulong flags;
        std::vector<Probe> probes;
        qrect content;
    };
    const COLORREF face = entry(kFace);
    const COLORREF light = entry(kHighlight);
    const COLORREF dark = entry(kShadow);
    const COLORREF frame = entry(kDarkShadow);
    // The button covers x 0 to 19 and y 0 to 13. A raised one has its content 3 pixels in, (3, 3)
    // to (16, 10), and pressing shifts that by one to (4, 4) to (17, 11). The default state adds a
    // frame ring that pushes the light and dark edges one pixel inwards, yet its content rectangle
    // stays the same. The flat flag matters only together with pressed: alone, its probes are
    // those of the normal button.
    const Case cases[] = {
        { "normal", 0,
            { { 0, 0, light }, { 0, 12, light }, { 0, 13, frame }, { 19, 0, frame }, { 19, 13, frame },
                { 18, 12, dark }, { 1, 12, dark }, { 1, 1, face }, { 9, 6, face } },
            { 3, 3, 16, 10 } },
        { "default", kButtonDefault,
            { { 0, 0, frame }, { 19, 13, frame }, { 1, 1, light }, { 18, 12, frame }, { 17, 11, dark },
                { 2, 2, face } },
            { 3, 3, 16, 10 } },
        { "pressed", kButtonPressed,
            { { 0, 0, frame }, { 19, 13, frame }, { 1, 1, dark }, { 18, 12, dark }, { 2, 2, face }, { 17, 11, face } },
            { 4, 4, 17, 11 } },
        { "pressed flat", kButtonPressed | kButtonFlat,
            { { 0, 0, frame }, { 0, 12, frame }, { 0, 13, light }, { 19, 13, light }, { 19, 0, light }, { 1, 1, dark },
                { 17, 1, dark }, { 18, 1, face }, { 1, 11, dark }, { 2, 2, face }, { 18, 12, face } },
            { 4, 4, 17, 11 } },
        { "flat not pressed", kButtonFlat, { { 0, 0, light }, { 19, 13, frame }, { 18, 12, dark } }, { 3, 3, 16, 10 } },
        { "hot", kButtonHot, { { 0, 0, face }, { 19, 13, light }, { 18, 12, face }, { 9, 6, face } },
            { 3, 3, 16, 10 } },
        { "second style", kButtonNoTheme, { { 0, 0, face }, { 19, 13, dark }, { 18, 12, face } }, { 3, 3, 16, 10 } },
    };
    for (const Case& c : cases) {
        Canvas canvas(20, 14);
        // Passed as the outer bounds and returned as the content area, so every case needs a fresh
        // rectangle.
        qrect rect { 0, 0, 19, 13 };
        // Foreground and background are both the face colour, which keeps the face solid and lets
        // one pixel stand for it.
        GDIdrawSystemPushButton(canvas.dc(), &rect, 0x80000031, 0, 0x80000033, 0x80000033, 0, c.flags);
        EXPECT_EQ(describe(c.probes, canvas), "") << c.name;
        EXPECT_EQ(rect.left, c.content.left) << c.name;
        EXPECT_EQ(rect.top, c.content.top) << c.name;
        EXPECT_EQ(rect.right, c.content.right) << c.name;
        EXPECT_EQ(rect.bottom, c.content.bottom) << c.name;
    }
}

// Regression: the light edge of a button in its own colours used to lose the
// top bit of each component (0xD4 became 0xA9), darker than the face.
TEST_F(Controls, LightEdgeIsLighterThanTheFace)
{
    struct Case {
        qcol face;
        COLORREF light;
        COLORREF dark;
    };
    // The light edge is twice the component plus one, capped at 0xFF, and the dark edge is half of
    // it. For 0x204080 that gives 0x41, 0x81 and 0xFF (0x101 before the cap) for light, and 0x10,
    // 0x20 and 0x40 for dark. A black face still gets a light edge of 0x010101.
    const Case cases[] = {
        { 0x00C0C0C0, 0xFFFFFF, 0x606060 },
        { 0x00204080, 0x4181FF, 0x102040 },
        { 0x80000033, 0xFFFFFF, 0x64686A }, // the button face, RGB(212, 208, 200)
        { 0x00000000, 0x010101, 0x000000 },
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 10);
        qrect rect { 0, 0, 11, 9 };
        GDIdraw3dPushButton(canvas.dc(), &rect, 0x00000000, c.face, 0);
        const COLORREF face = canvas.at(5, 5);
        const COLORREF light = canvas.at(0, 0);
        EXPECT_EQ(light, c.light) << std::hex << c.face;
        EXPECT_EQ(canvas.at(10, 8), c.dark) << std::hex << c.face;
        EXPECT_EQ(canvas.at(11, 9), 0u) << std::hex << c.face; // the frame colour
        // Compared one component at a time, because comparing whole values would let the highest
        // byte hide a darker one below it.
        for (int shift : { 0, 8, 16 })
            EXPECT_GE((light >> shift) & 0xFF, (face >> shift) & 0xFF) << std::hex << c.face;
    }
}

TEST_F(Controls, PushButtonFacePattern)
{
    // Pattern 11 is a checkerboard: 1 bits in the face, 0 bits in the
    // background colour.
    Canvas canvas(16, 16);
    qrect rect { 0, 0, 15, 15 };
    // Two different literal colours, with the top bit clear, make the two halves of the pattern
    // distinguishable.
    GDIdrawSystemPushButton(canvas.dc(), &rect, 0x80000031, 11, 0x000000FF, 0x00FF0000, 0, 0);
    const COLORREF a = canvas.at(6, 6);
    const COLORREF b = canvas.at(7, 6);
    // Either colour may come first, since the starting phase of the pattern is not fixed here. The
    // pixel below must then equal its diagonal neighbour, which tells a checkerboard from vertical
    // stripes.
    EXPECT_TRUE((a == 0x0000FF && b == 0xFF0000) || (a == 0xFF0000 && b == 0x0000FF)) << std::hex << a << " " << b;
    EXPECT_EQ(canvas.at(6, 7), b);
}

TEST_F(Controls, HeadingButtonStates)
{
    const COLORREF face = entry(kFace);
    const COLORREF light = entry(kHighlight);
    const COLORREF dark = entry(kShadow);
    const COLORREF frame = entry(kDarkShadow);
    struct Case {
        const char* name;
        qulong flags;
        std::vector<Probe> probes;
    };
    // Shared by two cases: the classic look draws a sorted heading just like a normal one.
    // Pressing replaces both rings by a single dark one with the face directly inside.
    const std::vector<Probe> raised { { 0, 0, light }, { 19, 0, frame }, { 19, 9, frame }, { 18, 8, dark },
        { 5, 5, face } };
    const Case cases[] = {
        { "normal", 0, raised },
        { "sorted", kButtonDefault, raised },
        { "pressed", kButtonPressed, { { 0, 0, dark }, { 19, 9, dark }, { 1, 1, face }, { 18, 8, face } } },
    };
    for (const Case& c : cases) {
        Canvas canvas(20, 10);
        qrect rect { 0, 0, 19, 9 };
        GDIdrawHeadingButton(canvas.dc(), &rect, 0x80000031, 0x80000033, c.flags);
        EXPECT_EQ(describe(c.probes, canvas), "") << c.name;
    }
}

// The drop-down button: rings, face and the arrow glyph in each direction.
TEST_F(Controls, ComboButtonRingsAndArrows)
{
    const COLORREF face = entry(kFace);
    const COLORREF light = entry(kHighlight);
    const COLORREF dark = entry(kShadow);
    const COLORREF frame = entry(kDarkShadow);
    const COLORREF text = entry(kButtonText);
    struct Case {
        const char* name;
        qulong flags;
        std::vector<Probe> probes;
        COLORREF glyphColour;
        qrect glyphArea;
        const char* glyph;
    };
    // Each glyph area is wider than the arrow, so the dots around it also prove that the arrow is
    // no larger and not displaced. The tip of the down arrow is at (7, 8), and pressing moves it
    // to (8, 9). The case without an arrow probes (7, 8) for the face colour. Cases with no probes
    // check the glyph alone.
    const Case cases[] = {
        { "down", 0,
            { { 0, 0, face }, { 16, 0, frame }, { 16, 15, frame }, { 1, 1, light }, { 15, 14, dark }, { 3, 3, face } },
            text, { 4, 5, 10, 9 },
            ".......\n"
            ".#####.\n"
            "..###..\n"
            "...#...\n"
            ".......\n" },
        { "pressed", kButtonPressed, { { 0, 0, dark }, { 16, 15, dark }, { 1, 1, face } }, text, { 5, 6, 11, 10 },
            ".......\n"
            ".#####.\n"
            "..###..\n"
            "...#...\n"
            ".......\n" },
        { "up", kButtonArrowUp, {}, text, { 5, 4, 11, 8 },
            ".......\n"
            "...#...\n"
            "..###..\n"
            ".#####.\n"
            ".......\n" },
        { "left", kButtonArrowLeft, {}, text, { 5, 4, 10, 10 },
            "......\n"
            "...#..\n"
            "..##..\n"
            ".###..\n"
            "..##..\n"
            "...#..\n"
            "......\n" },
        { "right", kButtonArrowRight, {}, text, { 5, 4, 10, 10 },
            "......\n"
            ".#....\n"
            ".##...\n"
            ".###..\n"
            ".##...\n"
            ".#....\n"
            "......\n" },
        { "disabled", kButtonDisabled, {}, dark, { 4, 5, 10, 9 },
            ".......\n"
            ".#####.\n"
            "..###..\n"
            "...#...\n"
            ".......\n" },
        { "no arrow", kButtonNoArrow, { { 7, 8, face } }, text, { 4, 5, 10, 9 },
            ".......\n"
            ".......\n"
            ".......\n"
            ".......\n"
            ".......\n" },
        { "hot", kButtonHot, { { 0, 0, entry(kHighlight54) }, { 16, 15, light }, { 1, 1, face }, { 15, 14, face } },
            text, { 4, 5, 10, 9 },
            ".......\n"
            ".#####.\n"
            "..###..\n"
            "...#...\n"
            ".......\n" },
    };
    for (const Case& c : cases) {
        Canvas canvas(17, 16);
        qrect rect { 0, 0, 16, 15 };
        GDIdrawComboButton(canvas.dc(), &rect, c.flags);
        EXPECT_EQ(describe(c.probes, canvas), "") << c.name;
        // The map is made for one colour, so a disabled arrow drawn in the text colour instead of
        // the shadow colour would come out as dots.
        EXPECT_EQ(canvas.rows(c.glyphArea, c.glyphColour), c.glyph) << c.name;
    }
}

TEST_F(Controls, PopupFieldFrameAndButton)
{
    // The explicit type on the zero is needed because all elements of a braced list in a range
    // loop must have the same type.
    for (qulong flags : { qulong { 0 }, kButtonPressed }) {
        Canvas canvas(100, 20);
        qrect rect { 0, 0, 99, 19 };
        GDIdrawSystemPopup(canvas.dc(), &rect, 0, flags);
        EXPECT_EQ(rect.left, 2);
        EXPECT_EQ(rect.top, 2);
        // The remaining field ends at column 81, which is also the button's first column. The
        // button runs to column 97, inside the two-pixel frame, so it is 17 pixels wide and 16
        // high.
        EXPECT_EQ(rect.right, 81);
        EXPECT_EQ(rect.bottom, 17);
        const bool sunken = flags & kButtonPressed;
        // Pressing turns both rings around: the outer top-left corner goes from highlight to
        // shadow and the outer bottom-right from dark shadow to highlight. Entry 22 moves from the
        // top left of the inner ring to its bottom right.
        const std::vector<Probe> probes {
            { 0, 0, entry(sunken ? kShadow : kHighlight54) },
            { 99, 19, entry(sunken ? kHighlight54 : kDarkShadow) },
            { 1, 1, entry(sunken ? kDarkShadow : 22) },
            { 98, 18, entry(sunken ? 22 : kShadow) },
            // the button from (81, 2) to (97, 17)
            { 97, 17, entry(sunken ? kShadow : kDarkShadow) },
            { 81, 2, entry(sunken ? kShadow : kFace) },
            { 80, 10, kWhiteRgb },
        };
        EXPECT_EQ(describe(probes, canvas), "") << "flags " << flags;
    }
}

TEST_F(Controls, OptionClickDrawsNothingButKeepsTheGeometry)
{
    // Stays on until TearDown switches it off.
    GDIsetOptionClick(nullptr, qtrue);
    Canvas canvas(100, 20);
    qrect push { 0, 0, 19, 13 };
    GDIdrawSystemPushButton(canvas.dc(), &push, 0x80000031, 0, 0x80000033, 0x80000033, 0, kButtonPressed);
    // Still the shifted content edge of a pressed button, so callers can lay out their content in
    // this mode as usual.
    EXPECT_EQ(push.left, 4);
    qrect noTheme { 0, 0, 19, 13 };
    GDIdrawSystemPushButton(canvas.dc(), &noTheme, 0x80000031, 0, 0x80000033, 0x80000033, 0, kButtonNoTheme);
    qrect heading { 0, 0, 19, 9 };
    GDIdrawHeadingButton(canvas.dc(), &heading, 0x80000031, 0x80000033, 0);
    qrect combo { 0, 0, 16, 15 };
    GDIdrawComboButton(canvas.dc(), &combo, 0);
    qrect popup { 0, 0, 99, 19 };
    GDIdrawSystemPopup(canvas.dc(), &popup, 0, 0);
    EXPECT_EQ(popup.right, 81);
    // All five calls share this canvas, so one check at the end covers them all.
    EXPECT_TRUE(canvas.blank({ 0, 0, 99, 19 }));
}

TEST_F(Controls, ThemeStatesFromButtonFlags)
{
    struct Case {
        qulong flags;
        qulong push;
        qulong heading;
        qulong combo;
    };
    // The three mappings resolve combined flags differently. Pressed with hot gives 2 for push
    // buttons and headings, where pressed wins, but 6 for the drop-down button, which keeps both
    // bits (2 | 4). Disabled beats pressed on a push button and is ignored by a heading. The
    // drop-down state carries the arrow direction in its top byte: 0 up, 1 down, 2 left, 3 right.
    // Animation changes only the push button's default state, and the no-animate flag cancels
    // that.
    const Case cases[] = {
        { 0, 0, 0, 0x1000000 },
        { kButtonDisabled | kButtonPressed, 8, 2, 0x100000A },
        { kButtonPressed | kButtonHot, 2, 2, 0x1000006 },
        { kButtonHot, 4, 4, 0x1000004 },
        { kButtonDefault, 0x10, 0x10, 0x1000010 },
        { kButtonDefault | kButtonAnimate, 0x200, 0x10, 0x1000010 },
        { kButtonDefault | kButtonAnimate | kButtonNoAnimate, 0x10, 0x10, 0x1000010 },
        { kButtonArrowUp, 0, 0, 0 },
        { kButtonArrowLeft | kButtonDisabled, 8, 0, 0x2000008 },
        { kButtonArrowRight | kButtonPressed | kButtonDefault, 2, 2, 0x3000002 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controls::pushButtonThemeState(c.flags), c.push) << std::hex << c.flags;
        EXPECT_EQ(controls::headingThemeState(c.flags), c.heading) << std::hex << c.flags;
        EXPECT_EQ(controls::comboThemeState(c.flags), c.combo) << std::hex << c.flags;
    }
}

// The theme queries answer through the platform's theme library while its
// visual style is on, and as an unthemed application while it is off.
TEST_F(Controls, ThemeQueriesFollowTheVisualStyle)
{
    for (const bool on : { false, true }) {
        SCOPED_TRACE(on ? "themed" : "classic");
        // Switched after the fixture has started the drawing layer, so the queries have to follow
        // a change made while it is running.
        vxVisualStylesSetEnabled(on ? TRUE : FALSE);
        Canvas canvas(20, 20);
        qrect rect { 2, 2, 17, 17 };
        EXPECT_EQ(WNDgetThemeState(nullptr), on ? 3u : 0u);
        EXPECT_EQ(WNDisVistaTheme(), 0u) << "version 5.1";
        // The fallback is a colour table reference, not a resolved colour, so it is compared
        // without going through entry().
        EXPECT_EQ(WNDgetThemeColor(kThemePushButton, 0, 3803), on ? RGB(32, 32, 32) : 0x80000031u);
        EXPECT_EQ(WNDgetThemeColor(kThemePushButton, 0, 9999), 0x80000031u) << "no such property";
        // Starts at a value that neither look returns, which shows that a refused query also
        // overwrites the size, with 0.
        qpoint size { 5, 5 };
        EXPECT_EQ(WNDgetThemeControlSize(nullptr, canvas.dc(), kThemeCheckBox, 0, &size) != 0, on);
        EXPECT_EQ(size.x, on ? 13 : 0);
        EXPECT_EQ(WNDdrawThemeControl(nullptr, canvas.dc(), kThemeEdit, 0, &rect) != 0, on);
        // This is the corner of the rectangle, which the classic look must leave white because the
        // call draws nothing.
        EXPECT_EQ(canvas.at(2, 2), on ? RGB(122, 122, 122) : kWhiteRgb) << "the edit field's frame";
        EXPECT_FALSE(WNDdrawThemeControl(nullptr, canvas.dc(), 27, 0, &rect));
        GDIsetOptionClick(nullptr, qtrue);
        // In option click mode a known control type reports success even in the classic look,
        // while an unknown one is still refused.
        EXPECT_TRUE(WNDdrawThemeControl(nullptr, canvas.dc(), kThemePushButton, 0, &rect));
        EXPECT_FALSE(WNDdrawThemeControl(nullptr, canvas.dc(), 27, 0, &rect));
        // Must be off before the themed pass, whose edit field has to reach the canvas.
        GDIsetOptionClick(nullptr, qfalse);
    }
    // The last pass left the visual style on, so here only the version changes the answer.
    vxSystemSetVersion(6, 1);
    EXPECT_EQ(WNDisVistaTheme(), 3u);
    vxSystemSetVersion(5, 1);
    // The fixture's TearDown does not restore the style or the version, so both are reset here.
    vxVisualStylesSetEnabled(FALSE);
}

// The controls in both looks: the library's own buttons, which take the
// themed path first, and the themed-only control types, which the classic
// look leaves to the caller (nothing drawn).
class ControlScene : public Controls, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Set before the base fixture starts the drawing layer, so that its initialisation already
        // sees the chosen look. TearDown goes in the opposite order.
        vxVisualStylesSetEnabled(GetParam() ? TRUE : FALSE);
        Controls::SetUp();
    }
    void TearDown() override
    {
        Controls::TearDown();
        vxVisualStylesSetEnabled(FALSE);
    }
};

TEST_P(ControlScene, MatchesTheGoldenImage)
{
    Canvas canvas(240, 96);
    const qulong pushStates[] = { 0, kButtonPressed, kButtonDefault, kButtonDisabled, kButtonHot };
    for (int i = 0; i < 5; ++i) {
        // Five buttons of 42 by 18 pixels at a spacing of 46, the last ending at x 229 within the
        // 240-pixel canvas.
        qrect rect { 4 + i * 46, 4, 4 + i * 46 + 41, 21 };
        GDIdrawSystemPushButton(canvas.dc(), &rect, 0x80000031, 0, 0x80000033, 0x80000033, 0, pushStates[i]);
    }
    const qulong headingStates[] = { 0, kButtonPressed, kButtonDefault, kButtonHot };
    for (int i = 0; i < 4; ++i) {
        // The same spacing of 46 with a width of 46, so neighbouring headings touch as they would
        // in a header row.
        qrect rect { 4 + i * 46, 26, 4 + i * 46 + 45, 41 };
        GDIdrawHeadingButton(canvas.dc(), &rect, 0x80000031, 0x80000033, headingStates[i]);
    }
    const qulong comboStates[] = { 0, kButtonPressed, kButtonDisabled, kButtonArrowUp, kButtonHot };
    for (int i = 0; i < 5; ++i) {
        // Three to a row, then two below: the fourth button starts again at x 192, at y 44.
        qrect rect { 192 + (i % 3) * 16, 26 + (i / 3) * 18, 192 + (i % 3) * 16 + 14, 26 + (i / 3) * 18 + 15 };
        GDIdrawComboButton(canvas.dc(), &rect, comboStates[i]);
    }
    qrect popup { 4, 46, 103, 63 };
    GDIdrawSystemPopup(canvas.dc(), &popup, 0, 0);
    struct Themed {
        int type;
        qulong state;
        qrect rect;
    };
    const Themed themed[] = {
        { kThemeCheckBox, 0, { 110, 48, 122, 60 } },
        { kThemeCheckBox, kThemeStateChecked, { 126, 48, 138, 60 } },
        { kThemeRadioButton, kThemeStateChecked | kThemeStateHot, { 142, 48, 154, 60 } },
        { kThemeSizeBox, 0, { 160, 46, 175, 61 } },
        { kThemeEdit, 0, { 4, 68, 63, 89 } },
        { kThemeListView, 0, { 68, 68, 127, 89 } },
        { kThemeGroupBox, 0, { 132, 68, 171, 89 } },
        { 13, 0, { 176, 72, 235, 79 } },
        { kThemeHeaderItem, 0x40, { 176, 82, 190, 88 } },
    };
    // Copied by value because the call takes a pointer to a modifiable rectangle and the table is
    // const. Each call must succeed exactly when the visual style is on.
    for (Themed t : themed)
        EXPECT_EQ(WNDdrawThemeControl(nullptr, canvas.dc(), t.type, t.state, &t.rect) != 0, GetParam()) << t.type;
    // The comparison gets its own copy, since the canvas bitmap stays selected in the canvas
    // context.
    HBITMAP image = CreateBitmap(240, 96, 1, 32, nullptr);
    HDC copy = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(copy, image);
    BitBlt(copy, 0, 0, 240, 96, canvas.dc(), 0, 0, SRCCOPY);
    // Deselected before the context is deleted, because GDI needs a bitmap to be free of any
    // context before its bits are read.
    SelectObject(copy, previous);
    DeleteDC(copy);
    // Each look has its own reference image, so a change to one does not touch the other.
    EXPECT_TRUE(golden::matches(image, VX_CONTROL_GOLDEN_DIR, GetParam() ? "control_scene_themed" : "control_scene"));
    DeleteObject(image);
}

// Names the two instances Classic and Themed instead of numbering them; the test framework
// requires such names to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Looks, ControlScene, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& look) {
    return look.param ? std::string("Themed") : std::string("Classic");
});

} // namespace
