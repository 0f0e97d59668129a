// Glyph masks drawn into surfaces: through clip regions of many
// rectangles, on surfaces that are not 32-bit, and whatever the context's
// ROP2 mode. Each case draws the same text two ways and compares.

#include "gdi_test_support.h"

#include "vx/win_font.h"

#include <string>

using vxtest::Canvas;

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const char16_t kText[] = u"Quick 0123 \u00C5\u00DF\u0141\u20AC gy|";

HFONT arial(int pixels)
{
    LOGFONTW logFont {};
    logFont.lfHeight = -pixels;
    logFont.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
    return CreateFontIndirectW(&logFont);
}

void drawText(HDC dc)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, black);
    TextOutW(dc, 2, 3, reinterpret_cast<LPCWSTR>(kText), static_cast<int>(std::size(kText) - 1));
}

// A region of stripes and a hole: glyphs cross many of its rectangles.
HRGN stripes(int width, int height)
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (int x = 0; x < width; x += 7) {
        HRGN stripe = CreateRectRgn(x, 0, x + 4, height);
        CombineRgn(region, region, stripe, RGN_OR);
        DeleteObject(stripe);
    }
    HRGN hole = CreateRectRgn(20, 8, 60, 14);
    CombineRgn(region, region, hole, RGN_DIFF);
    DeleteObject(hole);
    return region;
}

TEST(TextMasks, ClipRegionCutsTheGlyphsAsDrawnWithoutIt)
{
    constexpr int width = 200, height = 24;
    HFONT font = arial(16);
    Canvas clipped(width, height), whole(width, height);
    SelectObject(clipped.dc(), font);
    SelectObject(whole.dc(), font);
    HRGN region = stripes(width, height);
    SelectClipRgn(clipped.dc(), region);
    drawText(clipped.dc());
    drawText(whole.dc());
    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF expected = PtInRegion(region, x, y) ? whole.at(x, y) : white;
            ASSERT_EQ(clipped.at(x, y), expected) << "(" << x << ", " << y << ")";
            inked += expected == black ? 1 : 0;
        }
    EXPECT_GT(inked, 50);
    SelectClipRgn(clipped.dc(), nullptr);
    DeleteObject(region);
    SelectObject(clipped.dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(whole.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(TextMasks, MonochromeSurfaceAndRop2ModesGetTheSameShape)
{
    constexpr int width = 200, height = 24;
    HFONT font = arial(16);
    Canvas colour(width, height);
    SelectObject(colour.dc(), font);
    drawText(colour.dc());

    // A 1-bit bitmap, white to begin with.
    HBITMAP mono = CreateBitmap(width, height, 1, 1, nullptr);
    HDC monoDc = CreateCompatibleDC(nullptr);
    SelectObject(monoDc, mono);
    PatBlt(monoDc, 0, 0, width, height, WHITENESS);
    SelectObject(monoDc, font);
    drawText(monoDc);

    // Text does not use the ROP2 mode: drawn twice in XOR mode it stays.
    Canvas xored(width, height);
    SelectObject(xored.dc(), font);
    SetROP2(xored.dc(), R2_XORPEN);
    drawText(xored.dc());
    drawText(xored.dc());
    EXPECT_EQ(SetROP2(xored.dc(), R2_COPYPEN), R2_XORPEN);

    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(GetPixel(monoDc, x, y), colour.at(x, y)) << "(" << x << ", " << y << ")";
            ASSERT_EQ(xored.at(x, y), colour.at(x, y)) << "(" << x << ", " << y << ")";
            inked += colour.at(x, y) == black ? 1 : 0;
        }
    EXPECT_GT(inked, 100);
    SelectObject(monoDc, GetStockObject(SYSTEM_FONT));
    DeleteDC(monoDc);
    DeleteObject(mono);
    SelectObject(colour.dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(xored.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// A top-down 24-bit DIB section in a memory context: glyphs drawn into it
// take the general path of every depth but 32 bits, pixel by pixel, which
// serves as the reference for the 32-bit stores.
class Canvas24 {
public:
    Canvas24(int width, int height)
        : m_pitch((width * 3 + 3) & ~3)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint8_t*>(bits);
        m_dc = CreateCompatibleDC(nullptr);
        m_previous = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas24()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    Canvas24(const Canvas24&) = delete;
    Canvas24& operator=(const Canvas24&) = delete;

    HDC dc() const { return m_dc; }
    COLORREF at(int x, int y) const
    {
        const uint8_t* p = m_bits + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(x) * 3;
        return RGB(p[2], p[1], p[0]);
    }
    void set(int x, int y, COLORREF colour)
    {
        uint8_t* p = m_bits + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(x) * 3;
        p[0] = GetBValue(colour);
        p[1] = GetGValue(colour);
        p[2] = GetRValue(colour);
    }

private:
    int m_pitch;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint8_t* m_bits = nullptr;
};

// On a 32-bit surface whose clip is one rectangle, a glyph wholly inside it
// is stored straight into the rows, eight pixels a byte of its mask; the
// others go through the clip. Text is drawn at every place across the
// surface's edges and a clip's, at sizes whose glyph rows end anywhere in
// a byte and span one to several bytes, over a background of many colours
// (pixels under a glyph's clear bits keep theirs), and compared with the
// same text drawn into a 24-bit surface.
TEST(TextMasks, GlyphsStoredStraightMatchThePixelByPixelPath)
{
    constexpr int width = 72, height = 40;
    const COLORREF ink = RGB(0x12, 0x34, 0x56);
    vxtest::Canvas wide(width, height);
    Canvas24 reference(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF background = RGB((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11 + 1) & 0xFF);
            wide.setRaw(x, y, (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background));
            reference.set(x, y, background);
        }
    const char16_t text[] = u"Wim|gy@ \u00C5W";
    const UINT length = static_cast<UINT>(std::size(text) - 1);
    const RECT clipRect { 5, 3, width - 7, height - 4 };
    struct Case {
        int pixels;
        int weight;
        const char* clip;
    };
    const Case cases[] = {
        { 9, FW_NORMAL, "none" },
        { 16, FW_NORMAL, "none" },
        { 16, FW_BOLD, "region" },
        { 27, FW_NORMAL, "eto" },
        { 40, FW_BOLD, "none" },
        { 40, FW_NORMAL, "region" },
    };
    int inked = 0;
    for (const Case& c : cases) {
        HFONT font = arial(c.pixels);
        LOGFONTW logFont {};
        GetObjectW(font, sizeof(logFont), &logFont);
        logFont.lfWeight = c.weight;
        DeleteObject(font);
        font = CreateFontIndirectW(&logFont);
        const bool region = std::string(c.clip) == "region";
        const bool eto = std::string(c.clip) == "eto";
        for (HDC dc : { wide.dc(), reference.dc() }) {
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, ink);
            if (region)
                IntersectClipRect(dc, clipRect.left, clipRect.top, clipRect.right, clipRect.bottom);
        }
        for (int y = -c.pixels; y < height; y += 7)
            for (int x = -30; x < width; x += 3) {
                for (HDC dc : { wide.dc(), reference.dc() })
                    ExtTextOutW(dc, x, y, eto ? ETO_CLIPPED : 0u, eto ? &clipRect : nullptr,
                        reinterpret_cast<LPCWSTR>(text), length, nullptr);
                for (int py = 0; py < height; ++py)
                    for (int px = 0; px < width; ++px)
                        ASSERT_EQ(wide.at(px, py), reference.at(px, py))
                            << c.pixels << " px, clip " << c.clip << ", text at (" << x << ", " << y << "), pixel ("
                            << px << ", " << py << ")";
            }
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                inked += wide.at(px, py) == ink ? 1 : 0;
        for (HDC dc : { wide.dc(), reference.dc() }) {
            SelectClipRgn(dc, nullptr);
            SelectObject(dc, GetStockObject(SYSTEM_FONT));
        }
        DeleteObject(font);
    }
    EXPECT_GT(inked, width * height / 4);
}

} // namespace
