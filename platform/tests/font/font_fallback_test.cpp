// Characters the chosen font lacks: drawn and measured with a fallback font
// installed on the machine (a CJK font from scripts/install-deps), while
// the text the chosen font has keeps its metrics and glyphs.

#include "text_canvas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fonttest;

class FontFallback : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_canvas.valid());
        m_font = makeFont(u"Arial", -16);
        m_previous = SelectObject(dc(), m_font);
        SetTextAlign(dc(), TA_TOP | TA_LEFT);
    }
    void TearDown() override
    {
        SelectObject(dc(), m_previous);
        DeleteObject(m_font);
    }
    HDC dc() const { return m_canvas.dc(); }
    // The pixels of the text drawn alone at (4, 4).
    std::string drawn(const std::u16string& text)
    {
        m_canvas.clear();
        EXPECT_TRUE(TextOutW(dc(), 4, 4, text.c_str(), static_cast<int>(text.size())));
        return m_canvas.art();
    }

    TextCanvas m_canvas { 160, 40 };
    HFONT m_font = nullptr;
    HGDIOBJ m_previous = nullptr;
};

// Arial (Liberation Sans) has no Han characters. Drawn as the face's
// missing glyph, every one of them is the same empty box; drawn from a
// font that has them, each is its own character, and none is the box that
// a character no installed font has still shows.
TEST_F(FontFallback, CharactersTheFontLacksComeFromAnInstalledFontThatHasThem)
{
    const std::string sun = drawn(u"日");
    const std::string book = drawn(u"本");
    const std::string missing = drawn(u"\U0010FFFD");
    EXPECT_NE(sun, book) << "日:\n" << sun << "本:\n" << book;
    EXPECT_NE(sun, missing) << "日 is drawn as the missing glyph:\n" << sun;
    // 日 is a closed frame of strokes: its ink is about as high as wide
    // and fills a good part of the em square.
    drawn(u"日");
    const Box ink = m_canvas.boxOf(kBlack);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.height(), 10);
    EXPECT_GE(ink.width(), 7);
    EXPECT_GT(m_canvas.count(kBlack), 30);
}

// Measuring agrees with drawing: the extent of the fallback characters is
// the sum of their widths, and text drawn after them where the extent
// says they end meets them exactly as in one line.
TEST_F(FontFallback, MeasuringAgreesWithDrawing)
{
    INT widths[2] = {};
    ASSERT_TRUE(GetCharWidth32W(dc(), U'日', U'日', &widths[0]));
    ASSERT_TRUE(GetCharWidth32W(dc(), U'本', U'本', &widths[1]));
    ABC abc {};
    ASSERT_TRUE(GetCharABCWidthsW(dc(), U'日', U'日', &abc));
    EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, widths[0]);
    INT missingWidth = 0;
    ASSERT_TRUE(GetCharWidth32W(dc(), 0x10FFFD, 0x10FFFD, &missingWidth));
    // A Han character takes about the em, wider than the missing glyph.
    EXPECT_GE(widths[0], 14);
    EXPECT_GT(widths[0], missingWidth);
    const SIZE pair = extentOf(dc(), u"日本");
    EXPECT_EQ(pair.cx, widths[0] + widths[1]);

    const std::string whole = drawn(u"Grüße 日本x");
    m_canvas.clear();
    const SIZE head = extentOf(dc(), u"Grüße 日本");
    TextOutW(dc(), 4, 4, u"Grüße 日本", 8);
    TextOutW(dc(), 4 + head.cx, 4, u"x", 1);
    EXPECT_EQ(m_canvas.art(), whole);
    INT fit = 0;
    INT partial[8] = {};
    SIZE size {};
    ASSERT_TRUE(GetTextExtentExPointW(dc(), u"Grüße 日本", 8, 1000, &fit, partial, &size));
    EXPECT_EQ(fit, 8);
    EXPECT_EQ(partial[7], head.cx);
    EXPECT_EQ(partial[7] - partial[5], pair.cx);
}

// What the font has keeps its metrics: the text metrics, the widths of
// its characters and the pixels of its text are those of the font alone,
// beside fallback characters too.
TEST_F(FontFallback, TextTheFontHasKeepsItsMetrics)
{
    TEXTMETRICW before {};
    ASSERT_TRUE(GetTextMetricsW(dc(), &before));
    const SIZE latin = extentOf(dc(), u"Grüße ");
    const std::string latinPixels = drawn(u"Grüße ");
    drawn(u"Grüße 日本");
    TEXTMETRICW after {};
    ASSERT_TRUE(GetTextMetricsW(dc(), &after));
    EXPECT_EQ(after.tmHeight, before.tmHeight);
    EXPECT_EQ(after.tmAscent, before.tmAscent);
    EXPECT_EQ(after.tmDescent, before.tmDescent);
    EXPECT_EQ(after.tmAveCharWidth, before.tmAveCharWidth);
    EXPECT_EQ(after.tmMaxCharWidth, before.tmMaxCharWidth);
    EXPECT_EQ(extentOf(dc(), u"Grüße 日本").cy, before.tmHeight);
    EXPECT_EQ(extentOf(dc(), u"Grüße 日本").cx, latin.cx + extentOf(dc(), u"日本").cx);
    // The Latin part's pixels are the same with the Han characters after
    // it: everything left of where they start.
    const std::string mixed = drawn(u"Grüße 日本");
    const size_t rowLength = 161;
    for (size_t row = 0; row * rowLength < mixed.size(); ++row)
        EXPECT_EQ(mixed.substr(row * rowLength, 4 + latin.cx), latinPixels.substr(row * rowLength, 4 + latin.cx))
            << "row " << row;
}

} // namespace
