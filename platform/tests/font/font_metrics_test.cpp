// Metrics of the pinned faces: the numbers callers lay out text with must
// be the same on every machine, so they are fixed here.

#include "text_canvas.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace fonttest;

struct MetricsCase {
    const char16_t* face;
    int height;
    int weight;
    // Expected.
    int tmHeight;
    int tmAscent;
    int tmDescent;
    int tmInternalLeading;
    int tmAveCharWidth;
    int sampleExtent;
    BYTE pitchAndFamily;
};

// The sample extent is that of "The quick brown fox".
// Liberation Sans: 2048 units per em, Windows ascent 1854, descent 434, so
// at 13 pixels 11.8 and 2.8 round to 12 and 3. A cell height of 16 is an em
// of 16 * 2048 / 2288 = 14.3, taken as 14 pixels. Liberation Mono: 1705 and
// 615 give 10.8 and 3.9 at 13 pixels. The average width is that of Latin
// text (904 units for the Arial metrics: 5.7 pixels at 13).
const MetricsCase kCases[] = {
    { u"Arial", -13, FW_NORMAL, 15, 12, 3, 2, 6, 115, 0x27 },
    { u"Arial", -16, FW_NORMAL, 17, 14, 3, 1, 7, 137, 0x27 },
    { u"Arial", 16, FW_NORMAL, 16, 13, 3, 2, 6, 126, 0x27 },
    { u"Times New Roman", -16, FW_BOLD, 17, 14, 3, 1, 7, 135, 0x17 },
    { u"Courier New", -13, FW_NORMAL, 15, 11, 4, 2, 8, 152, 0x36 },
    { u"Tahoma", -11, FW_NORMAL, 12, 10, 2, 1, 5, 100, 0x27 },
};

TEST(FontMetrics, PinnedFacesHaveFixedMetrics)
{
    TextCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.valid());
    for (const MetricsCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face))
                                        << " " << c.height);
        HFONT font = makeFont(c.face, c.height, c.weight);
        ASSERT_NE(font, nullptr);
        HGDIOBJ previous = SelectObject(canvas.dc(), font);
        TEXTMETRICW tm {};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
        EXPECT_EQ(tm.tmHeight, c.tmHeight);
        EXPECT_EQ(tm.tmAscent, c.tmAscent);
        EXPECT_EQ(tm.tmDescent, c.tmDescent);
        EXPECT_EQ(tm.tmInternalLeading, c.tmInternalLeading);
        EXPECT_EQ(tm.tmAveCharWidth, c.tmAveCharWidth);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_EQ(tm.tmPitchAndFamily, c.pitchAndFamily);
        EXPECT_EQ(tm.tmWeight, c.weight);
        EXPECT_EQ(tm.tmDigitizedAspectX, 96);
        EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
        if (c.height < 0) {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);
        }
        SIZE size = extentOf(canvas.dc(), u"The quick brown fox");
        EXPECT_EQ(size.cx, c.sampleExtent);
        EXPECT_EQ(size.cy, tm.tmHeight);
        SelectObject(canvas.dc(), previous);
        DeleteObject(font);
    }
}

TEST(FontMetrics, ExtentsAddUpFromCharacterWidths)
{
    TextCanvas canvas(8, 8);
    HFONT font = makeFont(u"Arial", -13);
    SelectObject(canvas.dc(), font);
    const std::u16string text = u"Wij";
    INT widths[3] = {};
    ASSERT_TRUE(GetCharWidth32W(canvas.dc(), u'i', u'k', widths));
    INT w = 0;
    ASSERT_TRUE(GetCharWidth32W(canvas.dc(), u'W', u'W', &w));
    EXPECT_EQ(extentOf(canvas.dc(), text).cx, w + widths[0] + widths[1]);

    ABC abc {};
    ASSERT_TRUE(GetCharABCWidthsW(canvas.dc(), u'W', u'W', &abc));
    EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, w);
    EXPECT_GT(abc.abcB, 0u);

    // Partial extents end at the full extent; the fit count stops at the
    // first character that passes the limit.
    INT partial[3] = {};
    INT fit = -1;
    SIZE size {};
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text.c_str(), 3, w + widths[0], &fit, partial, &size));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(partial[0], w);
    EXPECT_EQ(partial[2], size.cx);

    // Character extra adds to every character.
    SetTextCharacterExtra(canvas.dc(), 2);
    EXPECT_EQ(GetTextCharacterExtra(canvas.dc()), 2);
    EXPECT_EQ(extentOf(canvas.dc(), text).cx, size.cx + 3 * 2);
    SetTextCharacterExtra(canvas.dc(), 0);

    // Justification shares its extra among the spaces, the first ones
    // taking the remainder, until it is turned off.
    LONG plain = extentOf(canvas.dc(), u"a b c").cx;
    ASSERT_TRUE(SetTextJustification(canvas.dc(), 7, 2));
    EXPECT_EQ(extentOf(canvas.dc(), u"a b c").cx, plain + 7);
    EXPECT_EQ(extentOf(canvas.dc(), u"a b").cx, extentOf(canvas.dc(), u"a ").cx + extentOf(canvas.dc(), u"b").cx);
    SetTextJustification(canvas.dc(), 0, 0);
    EXPECT_EQ(extentOf(canvas.dc(), u"a b c").cx, plain);

    // A surrogate pair is one character: one that no installed font has
    // measures as one missing glyph, the same as a private-use character.
    EXPECT_EQ(extentOf(canvas.dc(), u"\U0010FFFD").cx, extentOf(canvas.dc(), u"\uE000").cx);
    EXPECT_GT(extentOf(canvas.dc(), u"\U0010FFFD").cx, 0);
    EXPECT_EQ(extentOf(canvas.dc(), u"").cx, 0);
    DeleteObject(font);
}

TEST(FontMetrics, BoldIsRealOrSynthesisedAndWider)
{
    TextCanvas canvas(8, 8);
    for (const char16_t* face : { u"Arial", u"DejaVu Sans", u"No Such Face" }) {
        HFONT regular = makeFont(face, -13);
        HFONT bold = makeFont(face, -13, FW_BOLD);
        SelectObject(canvas.dc(), regular);
        LONG regularWidth = extentOf(canvas.dc(), u"Hello world").cx;
        SelectObject(canvas.dc(), bold);
        LONG boldWidth = extentOf(canvas.dc(), u"Hello world").cx;
        TEXTMETRICW tm {};
        GetTextMetricsW(canvas.dc(), &tm);
        EXPECT_EQ(tm.tmWeight, FW_BOLD);
        EXPECT_GT(boldWidth, regularWidth);
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(regular);
        DeleteObject(bold);
    }
}

TEST(FontMetrics, ThreadsShareTheFontCaches)
{
    // Each thread measures in its own context while the others fill the
    // shared face and glyph caches (more sizes than the cache keeps, so
    // entries are dropped while others are in use); every answer matches
    // the one measured alone.
    const std::u16string text = u"Zwölf Boxkämpfer jagen Viktor \U0001D11E";
    auto measure = [&text](int height) {
        TextCanvas canvas(8, 8);
        HFONT font = makeFont(height % 2 ? u"Times New Roman" : u"Arial", -height, height % 3 ? FW_NORMAL : FW_BOLD);
        SelectObject(canvas.dc(), font);
        LONG width = extentOf(canvas.dc(), text).cx;
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        return width;
    };
    std::vector<LONG> expected;
    for (int height = 30; height < 110; ++height)
        expected.push_back(measure(height));
    std::vector<std::vector<LONG>> results(4);
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (auto& result : results) {
        threads.emplace_back([&result, &measure] {
            for (int height = 30; height < 110; ++height)
                result.push_back(measure(height));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

TEST(FontMetrics, BadArgumentsFailTheWin32Way)
{
    TEXTMETRICW tm {};
    SetLastError(0);
    EXPECT_FALSE(GetTextMetricsW(nullptr, &tm));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    TextCanvas canvas(8, 8);
    SIZE size {};
    EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), nullptr, 3, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), u"abc", -1, &size));
    EXPECT_FALSE(TextOutW(canvas.dc(), 0, 0, u"abc", -1));
    INT widths[1];
    EXPECT_FALSE(GetCharWidth32W(canvas.dc(), 20, 10, widths));
    EXPECT_EQ(AddFontResourceExW(u"/tmp/some.ttf", FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    // Absurd sizes are clamped, not a crash or a huge allocation.
    HFONT huge = makeFont(u"Arial", INT_MIN);
    SelectObject(canvas.dc(), huge);
    EXPECT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    EXPECT_TRUE(TextOutW(canvas.dc(), 0, 0, u"x", 1));
    SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(huge);

    // Extreme spacing and positions draw what lands on the surface, if
    // anything, and nothing overflows.
    INT dx[4] = { INT_MAX, INT_MIN, INT_MAX, -5 };
    RECT rect { INT_MIN, INT_MIN, INT_MAX, INT_MAX };
    EXPECT_TRUE(ExtTextOutW(canvas.dc(), INT_MAX - 3, INT_MIN + 3, ETO_CLIPPED, &rect, u"WWWW", 4, dx));
    SetTextAlign(canvas.dc(), TA_UPDATECP | TA_RIGHT);
    EXPECT_TRUE(ExtTextOutW(canvas.dc(), 0, 0, ETO_PDY, nullptr, u"WW", 2, dx));
    HFONT turned = makeFont(u"Arial", -13, FW_NORMAL, false, INT_MIN);
    SelectObject(canvas.dc(), turned);
    SetBkMode(canvas.dc(), OPAQUE);
    EXPECT_TRUE(ExtTextOutW(canvas.dc(), 2, 2, 0, nullptr, u"WWWW", 4, dx));
    SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(turned);
}

} // namespace
