// One composite scene drawn through the library's drawing services and
// compared pixel for pixel with a golden image: patterned fills, lines,
// ellipses and polygons under a rounded clip region, text in three faces
// and styles, a bitmap blended by its alpha and a bitmap drawn through a
// mask. Fonts draw with fixed families and without antialiasing, so the
// pixels are the same on every machine.

#include "golden_image.h"

#include <gtest/gtest.h>

#include <string>

#include "tulbgui/bitmaps.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/regions.h"
#include "vx/win_gdi.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// qcol values are 0x00BBGGRR.
constexpr qcol kLightBlue = 0x00F0C890;
constexpr qcol kPaleYellow = 0x00C0FFFF;
constexpr qcol kOrange = 0x000080FF;
constexpr qcol kKeyMagenta = 0x00FF00FF;
constexpr qcol kLightGrey = 0x00E0E0E0;

// The rounded rectangle every shape of the left panel is clipped to, in the
// system's exclusive coordinates.
constexpr RECT kClip { 6, 6, 207, 147 };
constexpr int kClipCorner = 48;

// A memory context over a 32-bit bitmap from the library.
class Scene {
public:
    Scene()
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = GDIcreateBitmap(kWidth, kHeight, 32, m_dc);
        m_previous = GDIselectBitmap(m_dc, m_bitmap);
    }
    ~Scene()
    {
        finish();
        GDIdeleteBitmap(m_bitmap);
        DeleteDC(m_dc);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    HDC dc() const { return m_dc; }
    // Takes the bitmap out of the context, for comparison.
    HBITMAP finish()
    {
        if (m_previous) {
            GDIselectBitmap(m_dc, m_previous);
            m_previous = nullptr;
        }
        return static_cast<HBITMAP>(m_bitmap);
    }

private:
    HDC m_dc = nullptr;
    void* m_bitmap = nullptr;
    void* m_previous = nullptr;
};

// Fills the rectangle with a fill pattern: 1 bits in ink, 0 bits in paper.
void fillPattern(HDC dc, qrect rect, qushort pattern, qcol ink, qcol paper)
{
    GDIsetTextColor(dc, ink);
    GDIsetBkColor(dc, paper);
    void* brush = GDIcreateBrush(pattern);
    GDIfillRect(dc, &rect, brush);
    GDIdeleteObject(brush);
}

// A horizontal line from x 0 to the right edge in a patterned pen; the
// clip region cuts both ends.
void patternedLine(HDC dc, int y, qushort pattern, qcol color)
{
    void* pen = GDIcreatePen(1, color, pattern);
    void* previous = GDIselectObject(dc, pen);
    MoveToEx(dc, 0, y, nullptr);
    GDIlineTo(dc, kWidth - 1, y);
    GDIselectObject(dc, previous);
    GDIdeleteObject(pen);
}

void drawClippedPanel(HDC dc)
{
    qrgn* clip = GDIcreateRoundRectRgn(kClip.left, kClip.top, kClip.right, kClip.bottom, kClipCorner, kClipCorner);
    ASSERT_NE(clip, nullptr);
    GDIsetClipRgn(dc, clip);

    // A diagonal hatch over the whole picture shows the clip's shape.
    fillPattern(dc, { 0, 0, kWidth - 1, kHeight - 1 }, 2, kLightBlue, kWhite);
    // A checkerboard fill reaching into the rounded top-left corner.
    fillPattern(dc, { 0, 0, 60, 56 }, 19, kRed, kYellow);
    // Dash-pattern outlines are filled through a pattern brush, so their
    // gaps take the background colour.
    GDIsetBkColor(dc, kWhite);
    void* framePen = GDIcreatePen(1, kDarkGreen, 21);
    void* previousPen = GDIselectObject(dc, framePen);
    qrect framed { 12, 62, 60, 92 };
    GDIframeRect(dc, &framed);
    GDIselectObject(dc, previousPen);
    GDIdeleteObject(framePen);

    // A filled ellipse with a solid outline two pixels wide.
    GDIsetTextColor(dc, kDarkMagenta);
    GDIsetBkColor(dc, kPaleYellow);
    void* crosses = GDIcreateBrush(4);
    qrect ellipse { 70, 14, 140, 60 };
    GDIfillEllipse(dc, &ellipse, crosses);
    GDIdeleteObject(crosses);
    void* outlinePen = GDIcreatePen(2, kBlack, 0);
    previousPen = GDIselectObject(dc, outlinePen);
    GDIframeEllipse(dc, &ellipse);
    GDIselectObject(dc, previousPen);
    GDIdeleteObject(outlinePen);

    // A dash-pattern ellipse outline crossing the right edge of the clip.
    GDIsetBkColor(dc, kWhite);
    void* dashPen = GDIcreatePen(1, kBlue, 23);
    previousPen = GDIselectObject(dc, dashPen);
    qrect dashed { 150, 64, 232, 94 };
    GDIframeEllipse(dc, &dashed);
    GDIselectObject(dc, previousPen);
    GDIdeleteObject(dashPen);

    // A five-pointed star as a polygon region, filled alternately so that
    // its centre stays open, cut by the right edge of the clip.
    qpoint star[5] = { { 185, 8 }, { 209, 56 }, { 152, 26 }, { 218, 26 }, { 161, 56 } };
    qrgn* starRegion = GDIcreatePolyRgn(star, 5);
    ASSERT_NE(starRegion, nullptr);
    GDIsetTextColor(dc, kDarkGreen);
    void* solid = GDIcreateBrush(0);
    GDIfillRgn(dc, starRegion, solid);
    GDIdeleteObject(solid);
    GDIdeleteRgn(starRegion);

    // A triangle filled with the context's brush and framed with a dotted pen.
    qpoint triangle[3] = { { 74, 66 }, { 140, 66 }, { 107, 94 } };
    GDIsetTextColor(dc, kOrange);
    GDIsetBkColor(dc, kWhite);
    void* stripes = GDIcreateBrush(7);
    void* previousBrush = GDIselectObject(dc, stripes);
    GDIfillPoly(dc, triangle, 3);
    GDIselectObject(dc, previousBrush);
    GDIdeleteObject(stripes);
    void* dotted = GDIcreatePen(1, kBlack, kGDIpatternDotted);
    previousPen = GDIselectObject(dc, dotted);
    GDIframePoly(dc, triangle, 3);
    GDIselectObject(dc, previousPen);
    GDIdeleteObject(dotted);

    // Lines in each pen pattern, their ends cut by the rounded bottom.
    const struct {
        qushort pattern;
        qcol color;
    } lines[] = {
        { 0, kBlack },
        { kGDIpatternGrey, kBlack },
        { 18, kDarkRed },
        { kGDIpatternDotted, kDarkBlue },
        { 20, kDarkRed },
        { 21, kDarkBlue },
        { 22, kDarkRed },
        { 23, kDarkBlue },
        { 24, kDarkRed },
        { 26, kDarkBlue },
    };
    int y = 100;
    for (const auto& line : lines) {
        patternedLine(dc, y, line.pattern, line.color);
        y += 5;
    }

    GDIsetClipRgn(dc, nullptr);
    GDIdeleteRgn(clip);
}

// A 32-bit bitmap whose alpha rises from 0 at the left to 255 at the right,
// red in the top half and blue in the bottom half, premultiplied as alpha
// drawing expects.
HBITMAP makeAlphaBitmap(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint32_t alpha = static_cast<uint32_t>(column * 255 / (width - 1));
            const int shift = row < height / 2 ? 16 : 0;
            pixels[row * width + column] = (alpha << 24) | (alpha << shift);
        }
    }
    return bitmap;
}

void drawAlphaPanel(HDC dc)
{
    // Black and white stripes show through where the bitmap is transparent.
    fillPattern(dc, { 214, 8, 313, 69 }, 31, kBlack, kWhite);
    HBITMAP alpha = makeAlphaBitmap(92, 50);
    ASSERT_NE(alpha, nullptr);
    qrect destination { 218, 14, 218, 14 };
    EXPECT_TRUE(GDIdrawAlphaBitmap(dc, alpha, nullptr, &destination, qfalse));
    DeleteObject(alpha);
}

void drawMaskedPanel(HDC dc)
{
    fillPattern(dc, { 214, 76, 313, 145 }, 6, kDarkGreen, kLightGrey);

    // The picture: a blue disc with a yellow square on a magenta key colour
    // that the mask makes transparent.
    constexpr int kSize = 56;
    const HDC source = CreateCompatibleDC(nullptr);
    void* picture = GDIcreateBitmap(kSize, kSize, 32, source);
    ASSERT_NE(picture, nullptr);
    void* previous = GDIselectBitmap(source, picture);
    fillPattern(source, { 0, 0, kSize - 1, kSize - 1 }, 0, kKeyMagenta, kKeyMagenta);
    GDIsetTextColor(source, kBlue);
    void* solid = GDIcreateBrush(0);
    qrect disc { 4, 4, kSize - 5, kSize - 5 };
    GDIfillEllipse(source, &disc, solid);
    GDIsetTextColor(source, kYellow);
    qrect square { 20, 20, 35, 35 };
    GDIfillRect(source, &square, solid);
    GDIdeleteObject(solid);
    void* mask = GDImaskFromBitmap(source, kSize, kSize, kKeyMagenta);
    GDIselectBitmap(source, previous);
    DeleteDC(source);
    ASSERT_NE(mask, nullptr);

    qrect destination { 236, 82, 236, 82 };
    GDIdrawBitmap(dc, picture, mask, nullptr, &destination, qfalse);
    GDIdeleteBitmapMask(mask);
    GDIdeleteBitmap(picture);
}

std::u32string ascii(const char* text)
{
    return std::u32string(text, text + std::char_traits<char>::length(text));
}

// One line of text at (x, y) in the named face, size and style.
void drawTextLine(HDC dc, int x, int y, const char* face, int size, qbyte style, qcol color, const char* text)
{
    std::u32string name = ascii(face);
    qfnt font {};
    GDIsetFontName(&font, reinterpret_cast<qchar*>(name.data()), static_cast<qshort>(name.size()));
    GDIfontSetSize(&font, static_cast<qshort>(size));
    font.pitchAndFamily = 34;
    void* handle = GDIcreateFont(&font, style);
    ASSERT_NE(handle, nullptr) << face;
    void* previous = GDIselectObject(dc, handle);
    GDIsetTextColor(dc, color);
    MoveToEx(dc, x, y, nullptr);
    std::u32string chars = ascii(text);
    GDIdrawText(dc, reinterpret_cast<qchar*>(chars.data()), static_cast<qshort>(chars.size()));
    GDIselectObject(dc, previous);
    GDIdeleteObject(handle);
}

void drawText(HDC dc)
{
    SetBkMode(dc, TRANSPARENT);
    drawTextLine(dc, 8, 154, "Arial", 14, kGDIstylePlain, kBlack, "Arial: Sphinx of black quartz");
    drawTextLine(dc, 8, 182, "Times New Roman", 14, kGDIstyleBold, kDarkRed, "Times bold: judge my vow");
    drawTextLine(dc, 8, 210, "Courier New", 12, kGDIstyleItalic, kDarkBlue, "Courier italic: 0123456");
}

class DrawingScene : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override { GDI_term(); }
};

TEST_F(DrawingScene, MatchesTheGoldenImage)
{
    Scene scene;
    const HDC dc = scene.dc();
    fillPattern(dc, { 0, 0, kWidth - 1, kHeight - 1 }, 0, kWhite, kWhite);
    drawClippedPanel(dc);
    drawAlphaPanel(dc);
    drawMaskedPanel(dc);
    drawText(dc);

    // A few probes that a golden image drawn wrongly could not pass.
    const auto at = [dc](int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFFu; };
    EXPECT_EQ(at(7, 7), 0xFFFFFFu) << "the fill is clipped to the rounded corner";
    EXPECT_NE(at(30, 30), 0xFFFFFFu) << "inside the clip the fill is drawn";
    EXPECT_EQ(at(212, 27), 0xFFFFFFu) << "the star's arm is cut at the clip";
    EXPECT_NE(at(185, 33), GDIgetRealColor(kDarkGreen) & 0xFFFFFFu) << "the star's centre stays open";
    EXPECT_EQ(at(218, 40), at(218, 10)) << "fully transparent alpha keeps the stripes";
    EXPECT_EQ(at(309, 20), RGB(255, 0, 0)) << "opaque alpha draws the colour";
    EXPECT_EQ(at(236, 82), at(236, 78)) << "the mask keeps the background";
    EXPECT_EQ(at(264, 110), RGB(255, 255, 0)) << "the mask shows the picture";

    EXPECT_TRUE(golden::matches(scene.finish(), VX_SCENE_GOLDEN_DIR, "drawing_scene"));
}

} // namespace
