// One whole scene of the window layer compared with a golden image:
// nested windows with each border type, docked components after their
// parent was resized, styled text (colours, styles, a host icon, columns
// and an ellipsis cut) and push, heading and combo buttons in their
// states.

#include "frame_test_support.h"
#include "golden_image.h"

#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/styled_text.h"
#include "vx/system_settings.h"

#include <string>
#include <vector>

using namespace frame_test;

namespace {

using Text = std::vector<qchar>;

// Copies the characters without the terminating zero, so size() is the length the drawing calls
// are given.
Text text(const char* ascii)
{
    return Text(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The two vectors must be different ones, since insert may not take a range from the container it
// changes.
Text& operator+=(Text& to, const Text& more)
{
    to.insert(to.end(), more.begin(), more.end());
    return to;
}

// An escape sequence with a binary parameter.
Text escape(qchar code, std::vector<qbyte> bytes = {})
{
    Text out { kJstEscape, code };
    // Makes room for one element per byte behind the two-element head before GDIaddDataToJstText
    // writes through the raw pointer. A colour has four bytes and so gives six elements; without
    // bytes only the head remains.
    out.resize(2 + bytes.size());
    GDIaddDataToJstText(bytes.data(), static_cast<qlong>(bytes.size()), out.data() + 2);
    return out;
}

Text colour(qcol value)
{
    // Low byte first: RGB(200, 0, 0) becomes C8 00 00 00. All four bytes are kept, so a value with
    // its high bit set, such as 0x8000001E, arrives whole as 1E 00 00 80.
    return escape(kJstColor,
        { static_cast<qbyte>(value), static_cast<qbyte>(value >> 8), static_cast<qbyte>(value >> 16),
            static_cast<qbyte>(value >> 24) });
}

// The host's icons: a disc in a colour by number, 14 pixels square.
void drawHostIcon(void* dc, qlong icon, qrect* rect, qcol, qcol, qbyte kind)
{
    // Kind 0 lets the icon set its own size from the left top corner. The edges are inclusive, so
    // adding 13 gives 14 pixels; with another kind the disc fills the rectangle as given.
    if (kind == 0) {
        rect->right = rect->left + 13;
        rect->bottom = rect->top + 13;
    }
    const HDC context = static_cast<HDC>(dc);
    const HBRUSH brush = CreateSolidBrush(icon == 1 ? RGB(220, 40, 40) : RGB(40, 160, 40));
    const HGDIOBJ oldBrush = SelectObject(context, brush);
    const HGDIOBJ oldPen = SelectObject(context, GetStockObject(BLACK_PEN));
    // Ellipse leaves out the right and bottom edges, hence the + 1 on the inclusive rectangle.
    Ellipse(context, rect->left, rect->top, rect->right + 1, rect->bottom + 1);
    // The brush has to be out of the device context before it can be deleted. The stock pen is not
    // ours to delete.
    SelectObject(context, oldPen);
    SelectObject(context, oldBrush);
    DeleteObject(brush);
}

// The scene in the classic look and in the visual style of the platform's
// theme library.
class WindowScene : public FrameTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Chosen before the graphics layer starts and before the base fixture sets up; TearDown
        // turns it off again so that the look does not carry over into the next test.
        vxVisualStylesSetEnabled(GetParam() ? TRUE : FALSE);
        // The first start of the graphics layer names the icon procedure.
        GDI_init(nullptr, nullptr, nullptr, drawHostIcon);
        FrameTest::SetUp();
        Text face = text("Arial");
        GDIsetFontName(&m_spec.fnt, face.data(), static_cast<qshort>(face.size()));
        GDIfontSetSize(&m_spec.fnt, 9);
        m_spec.textColor = 0x8000001E;
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the base fixture ends first, and GDI_term then matches the
        // GDI_init made before it.
        FrameTest::TearDown();
        GDI_term();
        vxVisualStylesSetEnabled(FALSE);
    }

    // A window whose object paints its client area with the procedure.
    HWND painted(const char* name, const qrect& rect, const WNDborderStruct& frame, std::function<void(HDC)> paint)
    {
        HWND window = bordered(name, nullptr, rect, frame);
        // The handler keeps its own copy of the procedure and runs it on each later WM_PAINT,
        // after this method has returned. Whatever the procedure captures must therefore live as
        // long as the window can paint.
        object(window).handler
            = [paint = std::move(paint)](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
            if (message != WM_PAINT)
                return std::nullopt;
            WNDpaintStruct ps {};
            WNDbeginPaint(w, &ps);
            RECT client {};
            GetClientRect(w, &client);
            // Covers the whole client area first, because the labels are drawn with a transparent
            // background. A system colour brush must not be deleted.
            FillRect(ps.dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            paint(ps.dc);
            WNDendPaint(w, &ps);
            return 0;
        };
        return window;
    }

    // Takes its vectors by value because the request holds plain pointers into them; they stay
    // alive until GDIdrawTextJst returns. Without stops the column fields stay zero and the line
    // is drawn as one run.
    void styledLine(HDC dc, Text line, qlong y, std::vector<qshort> stops = {}, std::vector<qbyte> jst = {})
    {
        GDIdrawTextStruct request {};
        request.dc = dc;
        request.x = 6;
        request.y = y;
        request.text = line.data();
        request.length = static_cast<qushort>(line.size());
        request.textSpec = &m_spec;
        if (!stops.empty()) {
            request.columnStops = stops.data();
            // Stops are the edges of the columns, one more than there are columns, and the count
            // is passed negative: 0, 90, 200, 380 gives -3. jst needs one entry for each column.
            request.columnCount = static_cast<qshort>(-(static_cast<int>(stops.size()) - 1));
            request.columnJst = jst.data();
        }
        GDIdrawTextJst(&request);
    }

    void label(HDC dc, const char* ascii, int x, int y)
    {
        void* font = GDIcreateFont(&m_spec.fnt, 0);
        void* previous = GDIselectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        Text t = text(ascii);
        GDIdrawText(dc, x, y, t.data(), static_cast<qshort>(t.size()), 0);
        // The previous font goes back in before ours is deleted, as a selected font cannot be
        // deleted properly.
        GDIselectObject(dc, previous);
        GDIdeleteObject(font);
    }

    GDItextSpecStruct m_spec {};
};

TEST_P(WindowScene, MatchesTheGoldenImage)
{
    // Nested windows, one per border type, in a raised panel.
    HWND panel = bordered("panel", nullptr, qrect { 4, 4, 213, 115 }, border(3), 0, kVisibleChild, RGB(232, 232, 240));
    ASSERT_TRUE(panel);
    const WNDborderStruct types[] = {
        border(1, 0, 0, 0, 0, 2, RGB(0, 0, 160)),
        border(2),
        border(3),
        border(4, 1, 2, 1),
        border(5, 1, 2, 1),
        border(6),
        border(7),
        border(8, 3, 3, 0, 0x80000025),
        border(9),
        border(10),
        border(11),
        border(12),
        border(32),
        border(33),
        border(34),
        border(35),
        border(38),
        border(1, 0, 0, 0, 0, 1, RGB(160, 0, 0)),
    };
    int index = 0;
    for (const WNDborderStruct& frame : types) {
        // Six cells to a row, 34 pixels apart, so the 18 frames fill three rows. Index 7 lands at
        // 38, 38 and its 28 pixel square leaves a gap of 6 to the next.
        const int x = 4 + (index % 6) * 34;
        const int y = 4 + (index / 6) * 34;
        ASSERT_TRUE(
            bordered("framed", panel, qrect { x, y, x + 27, y + 27 }, frame, 0, kVisibleChild, RGB(255, 250, 200)));
        ++index;
    }

    // Docked components, laid out again after the parent grows.
    HWND docked = bordered("docked", nullptr, qrect { 220, 4, 369, 83 }, border(2));
    ASSERT_TRUE(docked);
    const struct {
        qulong type;
        qlong size;
        COLORREF colour;
    } components[] = {
        { kWNDcomponentTopBar, 18, RGB(70, 110, 170) },
        { kWNDcomponentBottomBar, 14, RGB(40, 150, 140) },
        { kWNDcomponentLeft, 24, RGB(240, 160, 60) },
        { kWNDcomponentRight, 16, RGB(150, 90, 180) },
        { kWNDcomponentHorzHeading, 12, RGB(200, 200, 200) },
        { kWNDcomponentMain, 0, RGB(250, 250, 250) },
    };
    for (const auto& c : components)
        ASSERT_TRUE(addComponent("component", docked, c.type, c.size, 0, c.colour));
    // Position unchanged, but the size goes from 150 by 80 to 176 by 112, so the components have
    // to be laid out anew for the larger client area.
    ASSERT_TRUE(WNDmoveWindow(docked, 220, 4, 176, 112, 1));

    // Styled text.
    ASSERT_TRUE(painted("text", qrect { 4, 122, 395, 201 }, border(2), [this](HDC dc) {
        Text first = text("Plain, ");
        first += colour(RGB(200, 0, 0));
        first += text("red, ");
        first += escape(kJstStyle, { kGDIstyleBold });
        first += text("bold, ");
        first += escape(kJstStyle, { kGDIstyleItalic | kGDIstyleUnderline });
        first += colour(RGB(0, 0, 200));
        first += text("italic underlined ");
        first += escape(kJstStyle, { 0 });
        // The same value as m_spec.textColor, so the rest of the line returns to its starting
        // colour.
        first += colour(0x8000001E);
        first += text("and an icon ");
        // Icon number 1, low byte first; drawHostIcon paints that one red.
        first += escape(kJstHostIcon, { 1, 0, 0, 0 });
        first += text(" here.");
        styledLine(dc, first, 4);
        const std::vector<qshort> stops { 0, 90, 200, 380 };
        const std::vector<qbyte> jst { kJstColumnLeft, kJstColumnRight, kJstColumnCentre };
        styledLine(dc, text("Name\tAmount\tNote"), 26, stops, jst);
        // Uses the heading's stops so that the columns line up. The colour comes after the second
        // tab and touches the note alone, which is wider than its 180 pixels and must be cut.
        Text row = text("Widgets\t1,234.50\t");
        row += colour(RGB(0, 120, 0));
        row += text("A note far too long to fit in its own column of the list");
        styledLine(dc, row, 44, stops, jst);
    }));

    // Buttons in their states.
    ASSERT_TRUE(painted("buttons", qrect { 4, 208, 395, 295 }, border(10), [this](HDC dc) {
        const qulong pushStates[] = { 0, kButtonPressed, kButtonDefault, kButtonDisabled };
        const char* pushLabels[] = { "Push", "Pressed", "Default", "Off" };
        for (int i = 0; i < 4; ++i) {
            qrect rect { 6 + i * 70, 6, 6 + i * 70 + 63, 29 };
            GDIdrawSystemPushButton(dc, &rect, 0x80000031, 0, 0x80000033, 0x80000033, 0, pushStates[i]);
            // The label keeps its offset in each state, so a pressed button differs only by what
            // the button call draws.
            label(dc, pushLabels[i], rect.left + 4, rect.top + 2);
        }
        const qulong headingStates[] = { 0, kButtonPressed, kButtonDefault };
        for (int i = 0; i < 3; ++i) {
            // 70 pixels wide at a step of 70: the headings touch, at 6 to 75, 76 to 145 and 146 to
            // 215.
            qrect rect { 6 + i * 70, 38, 6 + i * 70 + 69, 55 };
            GDIdrawHeadingButton(dc, &rect, 0x80000031, 0x80000033, headingStates[i]);
            label(dc, "Heading", rect.left + 6, rect.top + 2);
        }
        const qulong comboStates[] = { 0, kButtonPressed, kButtonDisabled, kButtonArrowUp };
        for (int i = 0; i < 4; ++i) {
            qrect rect { 230 + i * 24, 38, 230 + i * 24 + 16, 55 };
            GDIdrawComboButton(dc, &rect, comboStates[i]);
        }
    }));

    // The windows have to be painted before the screen is copied, or the image would lack their
    // contents.
    vxPumpUntilIdle();
    const HDC screen = GetDC(nullptr);
    const HDC copy = CreateCompatibleDC(screen);
    // Made from the screen, not from the new memory context, which starts with a monochrome bitmap
    // and would give an image without colours. 400 by 300 holds the whole scene, whose windows end
    // at 395 and 295.
    const HBITMAP image = CreateCompatibleBitmap(screen, 400, 300);
    const HGDIOBJ previous = SelectObject(copy, image);
    BitBlt(copy, 0, 0, 400, 300, screen, 0, 0, SRCCOPY);
    SelectObject(copy, previous);
    DeleteDC(copy);
    ReleaseDC(nullptr, screen);
    // Each look has its own golden image. EXPECT rather than ASSERT, so that a mismatch still
    // reaches DeleteObject.
    EXPECT_TRUE(golden::matches(image, VX_FRAME_GOLDEN_DIR, GetParam() ? "window_scene_themed" : "window_scene"));
    DeleteObject(image);
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowScene, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& look) {
    return look.param ? std::string("Themed") : std::string("Classic");
});

} // namespace
