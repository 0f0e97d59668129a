// The font registry, the font cache and font measuring through the
// graphics layer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/gdi_init.h"
#include "vx/system_settings.h"
#include "vx/win_font.h"
#include "vx/win_gdi.h"

namespace {

// Widens character by character, so it suits ASCII only: where char is signed, a byte from 0x80 up
// would extend to a huge value.
std::u32string text(const char* ascii)
{
    std::u32string out;
    for (; *ascii; ++ascii)
        out += static_cast<char32_t>(*ascii);
    return out;
}

// Views the string's own buffer without copying, so the string has to outlive the call that uses
// the pointer. The non-const reference keeps temporaries out.
qchar* q(std::u32string& s)
{
    return reinterpret_cast<qchar*>(s.data());
}

// Registers the name and then fills in the rest. The size and pitch are stored after
// GDIsetFontName, so they hold whatever that call does to them. The size keeps only its low byte,
// and fields not set here stay zero unless GDIsetFontName sets them.
qfnt fontNamed(const char* name, int size, qbyte pitchAndFamily = 34)
{
    std::u32string n = text(name);
    qfnt f {};
    GDIsetFontName(&f, q(n), static_cast<qshort>(n.size()));
    f.size = static_cast<qbyte>(size);
    f.pitchAndFamily = pitchAndFamily;
    return f;
}

// Builds the string from the returned count, as the copied name has no terminator. 64 characters
// are ample, since the longest name that registers has 47.
std::u32string nameOf(qfnt& f)
{
    qchar buffer[64];
    const qshort n = GDIgetFontName(&f, buffer, 64);
    return std::u32string(reinterpret_cast<char32_t*>(buffer), n);
}

// Reads back what the platform stored for the handle. The structure starts zeroed, so a failed
// call yields height 0 and an empty face, which the checks would notice.
LOGFONTW logFontOf(void* font)
{
    LOGFONTW lf {};
    GetObjectW(font, sizeof lf, &lf);
    return lf;
}

std::u16string faceOf(const LOGFONTW& lf)
{
    return std::u16string(lf.lfFaceName);
}

// GetObjectType returns 0 for a handle that no longer names an object, which is how the cache
// tests tell a deleted font from one merely released.
bool alive(void* object)
{
    return GetObjectType(object) != 0;
}

// Gives each test its own use of the graphics layer. A test that calls GDI_term itself must end
// with the layer initialised again, or the call in TearDown has no partner.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override { GDI_term(); }
};

TEST_F(Fonts, RegistryNumbersNamesExactly)
{
    // The default font is registered first.
    qfnt first {};
    first.number = 1;
    EXPECT_EQ(nameOf(first), U"Tahoma");

    // The number stands for the name alone: size plays no part, but letter case does, so "Arial"
    // and "arial" get different numbers.
    qfnt a = fontNamed("Arial", 10);
    qfnt b = fontNamed("Arial", 12);
    qfnt lower = fontNamed("arial", 10);
    EXPECT_GT(a.number, 1);
    EXPECT_EQ(a.number, b.number);
    EXPECT_NE(a.number, lower.number);
    EXPECT_EQ(a.charset, 1);
    EXPECT_EQ(nameOf(a), U"Arial");
    EXPECT_EQ(nameOf(lower), U"arial");

    // Length -1 counts to the terminator; max cuts the copy, no terminator.
    std::u32string courier = text("Courier New");
    qfnt c {};
    GDIsetFontName(&c, q(courier), -1);
    // Filled with 9 so that a write past the limit of 3 shows in the last element.
    qchar cut[4] = { 9, 9, 9, 9 };
    EXPECT_EQ(GDIgetFontName(&c, cut, 3), 3);
    EXPECT_EQ(cut[2], U'u');
    EXPECT_EQ(cut[3], 9u);

    // 47 characters register; 48 give number 1 without registering.
    std::u32string name47(47, U'x'), name48(48, U'y');
    qfnt f47 {}, f48 {};
    GDIsetFontName(&f47, q(name47), 47);
    GDIsetFontName(&f48, q(name48), 48);
    EXPECT_GT(f47.number, 1);
    EXPECT_EQ(nameOf(f47), name47);
    EXPECT_EQ(f48.number, 1);

    // Unknown numbers and null arguments copy nothing.
    qfnt unknown {};
    // A number beyond the registered ones and the number 0, which is below the first valid one,
    // both give an empty name.
    unknown.number = 9999;
    EXPECT_EQ(nameOf(unknown), U"");
    unknown.number = 0;
    EXPECT_EQ(nameOf(unknown), U"");
    qchar buffer[8];
    EXPECT_EQ(GDIgetFontName(nullptr, buffer, 8), 0);
}

TEST_F(Fonts, RegistryIsFreedAtTheLastShutdown)
{
    GDI_init(nullptr, nullptr, nullptr, nullptr); // a second user
    // SetUp and the call above make two uses. The first GDI_term leaves one, so the name survives;
    // the second leaves none and frees the registry, after which the number held here finds no
    // name.
    qfnt a = fontNamed("Registry Test Face", 10);
    GDI_term();
    EXPECT_EQ(nameOf(a), U"Registry Test Face"); // still in use
    GDI_term();
    EXPECT_EQ(nameOf(a), U"");
    GDI_init(nullptr, nullptr, nullptr, nullptr); // for TearDown
}

TEST_F(Fonts, AccessorsStoreTheLowByte)
{
    qfnt f {};
    // 0x10C is 268, whose low byte is 12; 300 is 0x12C, whose low byte is 44. Values over 255 wrap
    // and are not capped.
    GDIfontSetSize(&f, 0x10C);
    GDIfontSetExtra(&f, 300);
    GDIsetFontNumber(&f, 7);
    EXPECT_EQ(GDIfontGetSize(&f), 0x0C);
    EXPECT_EQ(GDIfontGetExtra(&f), 300 & 0xFF);
    EXPECT_EQ(GDIgetFontNumber(&f), 7);
    EXPECT_EQ(GDIfontGetSize(nullptr), 0);
}

TEST_F(Fonts, CreationFillsTheLogicalFont)
{
    // Heights are negative, which asks the platform for a character height in pixels. Adding 36,
    // half of 72, rounds to the nearest: 10 points give (960 + 36) / 72 = 13, 12 points give 16
    // and 9 points give 12. "System Fixed" becomes "System" only with pitch 49. The long face is
    // cut to 31 characters, as lfFaceName has 32 places including the terminator.
    struct Case {
        const char* face;
        int size;
        qbyte pitch;
        qbyte style;
        LONG height;
        LONG weight;
        BYTE italic;
        BYTE underline;
        std::u16string expectedFace;
    };
    const Case cases[] = {
        // Size 0 is 8 points on this system: (8 * 96 + 36) / 72 = 11.
        { "Arial", 0, 34, 0, -11, 400, 0, 0, u"Arial" },
        { "Arial", 10, 34, kGDIstyleBold | kGDIstyleItalic, -13, 700, 1, 0, u"Arial" },
        { "Arial", 12, 34, kGDIstyleUnderline, -16, 400, 0, 1, u"Arial" },
        { "Arial", 12, 34, kGDIstylePlain, -16, 400, 0, 0, u"Arial" },
        { "System Fixed", 9, 49, 0, -12, 400, 0, 0, u"System" },
        { "System Fixed", 9, 34, 0, -12, 400, 0, 0, u"System Fixed" },
        { "Vimox Windows System", 9, 34, 0, -12, 400, 0, 0, u"Tahoma" },
        { "A face name that is longer than thirty-one", 9, 34, 0, -12, 400, 0, 0, u"A face name that is longer than" },
    };
    for (const Case& c : cases) {
        qfnt f = fontNamed(c.face, c.size, c.pitch);
        void* font = GDIcreateFont(&f, c.style);
        ASSERT_NE(font, nullptr) << c.face;
        const LOGFONTW lf = logFontOf(font);
        EXPECT_EQ(lf.lfHeight, c.height) << c.face << " " << c.size;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.face;
        EXPECT_EQ(lf.lfItalic, c.italic) << c.face;
        EXPECT_EQ(lf.lfUnderline, c.underline) << c.face;
        EXPECT_EQ(lf.lfQuality, DRAFT_QUALITY);
        EXPECT_EQ(lf.lfOutPrecision, OUT_TT_ONLY_PRECIS);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(lf.lfPitchAndFamily, c.pitch);
        EXPECT_TRUE(faceOf(lf) == c.expectedFace) << c.face;
        // Releases the handle to the cache, so the loop does not fill it with fonts in use.
        GDIdeleteObject(font);
    }
}

// On version-6 systems the default face is "Segoe UI" at 9 points (mapped
// by the platform to its pinned sans face), and a size of 0 is 9 points.
TEST(FontsOnVersion6, SegoeUiAtNinePoints)
{
    ASSERT_TRUE(vxSystemSetVersion(6, 1));
    GDI_init(nullptr, nullptr, nullptr, nullptr);
    qfnt first {};
    first.number = 1;
    EXPECT_EQ(nameOf(first), U"Segoe UI") << "the default font is registered first";
    struct Case {
        const char* face;
        int size;
        LONG height;
        std::u16string expectedFace;
    };
    // At 8 points the height is (8 * 96 + 36) / 72 = 11, so an explicit size beats the 9-point
    // default even for the mapped system face.
    const Case cases[] = {
        { "Arial", 0, -12, u"Arial" }, // (9 * 96 + 36) / 72
        { "Vimox Windows System", 0, -12, u"Segoe UI" },
        { "Vimox Windows System", 8, -11, u"Segoe UI" },
    };
    for (const Case& c : cases) {
        qfnt f = fontNamed(c.face, c.size);
        void* font = GDIcreateFont(&f, 0);
        ASSERT_NE(font, nullptr);
        const LOGFONTW lf = logFontOf(font);
        EXPECT_EQ(lf.lfHeight, c.height) << c.face;
        EXPECT_TRUE(faceOf(lf) == c.expectedFace) << c.face;
        GDIdeleteObject(font);
    }
    // "Segoe UI" draws with the same pinned face as "Arial".
    qfnt segoe = fontNamed("Segoe UI", 9);
    qfnt arial = fontNamed("Arial", 9);
    std::u32string sample = U"Version six";
    // The second field is the style; both specs use 0, so the widths compared below can differ
    // only through the face.
    GDItextSpecStruct segoeSpec { segoe, 0, 0, 0 };
    GDItextSpecStruct arialSpec { arial, 0, 0, 0 };
    EXPECT_EQ(GDItextWidth(q(sample), static_cast<qshort>(sample.size()), &segoeSpec),
        GDItextWidth(q(sample), static_cast<qshort>(sample.size()), &arialSpec));
    GDI_term();
    // The version outlives this test, so it is set to 5.1 for the tests that follow in the same
    // process; the Fonts tests expect Tahoma and 8 points as defaults.
    vxSystemSetVersion(5, 1);
}

TEST_F(Fonts, CacheHandsOutTheSameHandleAndKeepsReleasedFonts)
{
    qfnt f = fontNamed("Arial", 10);
    void* a = GDIcreateFont(&f, 0);
    // The same font and style give the same handle, but each request counts as a use and needs its
    // own GDIdeleteObject.
    void* b = GDIcreateFont(&f, 0);
    EXPECT_EQ(a, b);
    // The style is part of what the cache matches, so bold text gets a separate font.
    EXPECT_NE(GDIcreateFont(&f, kGDIstyleBold), a);
    GDIdeleteObject(a);
    GDIdeleteObject(b);
    EXPECT_TRUE(alive(a)); // released, kept for reuse
    EXPECT_EQ(GDIcreateFont(&f, 0), a);
    GDIdeleteObject(a);

    // The default font with style 0 is the default entry: never deleted.
    qfnt def {};
    // Filled in by hand so that number, size, charset and pitch all match the default entry.
    def.number = 1;
    def.size = 8;
    def.charset = 1;
    def.pitchAndFamily = 34;
    void* d = GDIcreateFont(&def, 0);
    GDIdeleteObject(d);
    // One release more than there were requests: the default entry has to survive even that.
    GDIdeleteObject(d);
    EXPECT_TRUE(alive(d));
    EXPECT_EQ(GDIcreateFont(&def, 0), d);
}

TEST_F(Fonts, CacheRecyclesTheFontReleasedLongestAgo)
{
    std::vector<void*> fonts;
    // Sizes 10 to 33 make 24 distinct fonts, and none is released yet, so there is no entry left
    // to recycle.
    for (int size = 10; size < 10 + kGDIfontCacheSize; ++size) {
        qfnt f = fontNamed("Arial", size);
        fonts.push_back(GDIcreateFont(&f, 0));
    }
    // All 24 in use: the 25th is made outside the cache.
    qfnt extra = fontNamed("Arial", 50);
    void* outside = GDIcreateFont(&extra, 0);
    ASSERT_NE(outside, nullptr);
    // A font made outside the cache has no entry to return to, so releasing it deletes it at once.
    GDIdeleteObject(outside);
    EXPECT_FALSE(alive(outside));

    // The order of release decides what is recycled: fonts[0] goes back first and is therefore the
    // oldest.
    for (void* font : fonts)
        GDIdeleteObject(font);
    for (void* font : fonts)
        EXPECT_TRUE(alive(font));
    // A new request takes the entry released first.
    void* recycled = GDIcreateFont(&extra, 0);
    EXPECT_FALSE(alive(fonts[0]));
    // Only one entry is given up per new font, so the next oldest has to be intact.
    EXPECT_TRUE(alive(fonts[1]));
    // A released font asked for again comes back without recycling.
    qfnt second = fontNamed("Arial", 11);
    EXPECT_EQ(GDIcreateFont(&second, 0), fonts[1]);
    EXPECT_TRUE(alive(fonts[2]));
    GDIdeleteObject(recycled);
    GDIdeleteObject(fonts[1]);
}

TEST_F(Fonts, ShutdownDeletesCachedFonts)
{
    qfnt f = fontNamed("Arial", 10);
    void* font = GDIcreateFont(&f, 0);
    // Releasing leaves the font in the cache, so the check after GDI_term shows that shutdown is
    // what deletes it.
    GDIdeleteObject(font);
    GDI_term();
    EXPECT_FALSE(alive(font));
    GDI_init(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Fonts, PinnedMetrics)
{
    struct Case {
        const char* face;
        int size;
        qbyte style;
        int height;
        int ascent;
        int descent;
        int helloWidth;
    };
    // The figures are exact pixels at 96 DPI, and each height is ascent plus descent, for example
    // 12 + 3 = 15 for Arial at 10 points. Bold Arial keeps the height but widens "Hello" from 29
    // to 33.
    const Case cases[] = {
        { "Tahoma", 8, 0, 12, 10, 2, 23 },
        { "Arial", 10, 0, 15, 12, 3, 29 },
        { "Arial", 10, kGDIstyleBold, 15, 12, 3, 33 },
        { "Times New Roman", 12, 0, 17, 14, 3, 32 },
        { "Courier New", 10, 0, 15, 11, 4, 40 },
    };
    std::u32string hello = text("Hello");
    for (const Case& c : cases) {
        qfnt f = fontNamed(c.face, c.size);
        EXPECT_EQ(GDIfontPart(&f, c.style, eGDIfontAscent), c.ascent) << c.face;
        EXPECT_EQ(GDIfontPart(&f, c.style, eGDIfontDescent), c.descent) << c.face;
        EXPECT_EQ(GDIfontPart(&f, c.style, eGDIfontAscentDescent), c.ascent + c.descent) << c.face;
        // Callers may pass any value: beyond the selectors the answer is 0.
        for (int outOfRange : { 6, 9, -1, 0x7FFFFFFF })
            EXPECT_EQ(GDIfontPart(&f, c.style, static_cast<eGDIfontPart>(outOfRange)), 0) << outOfRange;
        // GDIfontHeight takes no style, so its result can only be compared with the plain rows.
        if (c.style == 0) {
            EXPECT_EQ(GDIfontHeight(&f), c.height) << c.face;
            EXPECT_EQ(GDIfontHeightTS(&f), c.height) << c.face;
        }
        GDItextSpecStruct textSpec { f, c.style, 0, 0 };
        EXPECT_EQ(GDItextWidth(q(hello), 5, &textSpec), c.helloWidth) << c.face;
        EXPECT_EQ(GDItextWidthTS(q(hello), 5, &textSpec), c.helloWidth) << c.face;
    }
    // Extra spacing: 3 points at 96 DPI are 4 pixels.
    qfnt spaced = fontNamed("Arial", 10);
    // The extra field is in points and is converted before it is added: 3 * 96 / 72 = 4 pixels.
    spaced.extra = 3;
    EXPECT_EQ(GDIfontHeight(&spaced), 15 + 4);
}

TEST_F(Fonts, MeasuringInAContext)
{
    qfnt f = fontNamed("Arial", 10);
    void* font = GDIcreateFont(&f, 0);
    void* dc = GDIgetTempDC();
    // The previous font is kept so it can be selected again at the end; a font should not be
    // deleted while a context still has it selected.
    void* old = GDIselectObject(dc, font);
    std::u32string hello = text("Hello");
    GDItextSpecStruct textSpec { f, 0, 0, 0 };
    // The first form measures the font selected in the context, the second finds the font from the
    // spec. Both must agree for text, single characters, height and parts.
    EXPECT_EQ(GDItextWidth(dc, q(hello), 5), GDItextWidth(q(hello), 5, &textSpec));
    EXPECT_EQ(GDIcharWidth(dc, U'H'), GDIcharWidth(U'H', &textSpec));
    EXPECT_EQ(GDIfontHeight(dc, 0), GDIfontHeight(&f));
    EXPECT_EQ(GDIfontPart(dc, eGDIfontAscentDescentLeading), GDIfontPart(&f, 0, eGDIfontAscentDescentLeading));
    EXPECT_TRUE(GDIfontIsTrueType(dc, 0));
    EXPECT_EQ(GDItextWidth(dc, q(hello), 0), 0);
    EXPECT_EQ(GDItextWidth(dc, nullptr, 5), 0);
    GDIselectObject(dc, old);
    GDIdeleteObject(font);
}

TEST_F(Fonts, ItalicTextIsMeasuredToItsLastInk)
{
    qfnt f = fontNamed("Arial", 20);
    std::u32string word = text("Wf");
    GDItextSpecStruct italic { f, kGDIstyleItalic, 0, 0 };
    GDItextSpecStruct upright { f, 0, 0, 0 };
    const int drawn = GDItextWidth(q(word), 2, &italic);
    // The italic "f" leans out beyond its advance.
    void* font = GDIcreateFont(&f, kGDIstyleItalic);
    void* dc = GDIgetTempDC();
    void* old = GDIselectObject(dc, font);
    const char16_t units[] = u"Wf";
    // The plain advance of the same two letters, measured with the same italic font. The cast is
    // needed because the function takes a non-const pointer.
    const int advance = GDIgetTextExtent(dc, const_cast<qoschar*>(units), 2, qtrue);
    GDIselectObject(dc, old);
    GDIdeleteObject(font);
    EXPECT_GT(drawn, 0);
    // Asks only that the ink measure differs from the advance, so no exact overhang is fixed here.
    EXPECT_NE(drawn, advance);
    EXPECT_GT(GDItextWidth(q(word), 2, &upright), 0);
}

TEST_F(Fonts, SizeSteps)
{
    struct Case {
        bool increase;
        int size;
        bool result;
        int after;
    };
    // Sizes go up one by one to 60 and then jump to 72, so both 60 and 65 lead to 72, and 72 steps
    // down to 60. At the limits 72 and 1 the call answers false and leaves the size alone.
    const Case cases[] = {
        { true, 10, true, 11 },
        { true, 65, true, 72 },
        { true, 60, true, 72 },
        { true, 72, false, 72 },
        { true, 59, true, 60 },
        { false, 72, true, 60 },
        { false, 10, true, 9 },
        { false, 2, true, 1 },
        { false, 1, false, 1 },
    };
    for (const Case& c : cases) {
        qfnt f = fontNamed("Arial", c.size);
        EXPECT_EQ((c.increase ? GDIfontIncSize(&f) : GDIfontDecSize(&f)) != 0, c.result)
            << (c.increase ? "inc " : "dec ") << c.size;
        EXPECT_EQ(f.size, c.after) << (c.increase ? "inc " : "dec ") << c.size;
    }
    qfnt f = fontNamed("Arial", 10);
    EXPECT_TRUE(GDIfontIsReal(&f));
    EXPECT_TRUE(GDIfontIsTrueType(&f, 0));
}

// A global because the procedure is a plain function and uses no context argument. It has to be
// cleared before each use.
std::vector<std::u32string> g_captured;

// Packs the call into one string, text then "@" then x and y. Each coordinate is a single
// character, so positions must stay between 0 and 9: "Hi" at (1, 2) gives "Hi@12".
void capture(void*, qlong x, qlong y, qchar* text, qshort length)
{
    g_captured.push_back(std::u32string(reinterpret_cast<char32_t*>(text), length) + U"@"
        + static_cast<char32_t>(U'0' + x) + static_cast<char32_t>(U'0' + y));
}

TEST_F(Fonts, DrawTextAdvancesOrGoesToTheOptionClickProcedure)
{
    const HDC dc = CreateCompatibleDC(nullptr);
    // A new memory context holds only a one-pixel bitmap, so a larger one is selected to draw on.
    const HBITMAP bitmap = CreateBitmap(80, 20, 1, 32, nullptr);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    qfnt f = fontNamed("Arial", 10);
    void* font = GDIcreateFont(&f, 0);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    MoveToEx(dc, 2, 3, nullptr);
    std::u32string hi = text("Hi");
    GDIdrawText(dc, q(hi), 2);
    POINT at {};
    GetCurrentPositionEx(dc, &at);
    // Drawing starts at the current position and moves x on by the width of the text, leaving y as
    // it was.
    EXPECT_EQ(at.x, 2 + GDItextWidth(dc, q(hi), 2));
    EXPECT_EQ(at.y, 3);

    g_captured.clear();
    GDIsetOptionClick(GDImakeOptionClickProc(capture, nullptr), qtrue);
    MoveToEx(dc, 1, 2, nullptr);
    GDIdrawText(dc, q(hi), 2);
    // Switched off before any check, since a failing ASSERT leaves the function at once and later
    // tests would then be captured too.
    GDIsetOptionClick(nullptr, qfalse);
    ASSERT_EQ(g_captured.size(), 1u);
    EXPECT_TRUE(g_captured[0] == U"Hi@12");
    // The captured text was not drawn, so the position stays where MoveToEx put it.
    GetCurrentPositionEx(dc, &at);
    EXPECT_EQ(at.x, 1);

    // Puts the old font and bitmap back first, as objects still selected in a context should not
    // be deleted.
    SelectObject(dc, oldFont);
    GDIdeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
