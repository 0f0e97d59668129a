// Which face a logical font gets, the font objects and stock fonts, and
// enumeration of the configured families.

#include "text_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace fonttest;

// Each row creates a font by name, selects it, reads the face name back, then checks the family
// and draws with it. The reported name keeps the configured spelling, so "segoe ui" comes back as
// "Segoe UI", while an empty name gives Arial and not the fallback used for unknown names.
TEST(FontSelection, WindowsNamesMapAndUnknownNamesFallBack)
{
    TextCanvas canvas(64, 24);
    ASSERT_TRUE(canvas.valid());
    struct Case {
        const char16_t* asked;
        const char16_t* reported;
        BYTE family;
    } cases[] = {
        { u"Arial", u"Arial", FF_SWISS },
        { u"segoe ui", u"Segoe UI", FF_SWISS },
        { u"MS Shell Dlg 2", u"MS Shell Dlg 2", FF_SWISS },
        { u"Times New Roman", u"Times New Roman", FF_ROMAN },
        { u"Courier New", u"Courier New", FF_MODERN },
        { u"Liberation Serif", u"Liberation Serif", FF_ROMAN },
        { u"DejaVu Sans", u"DejaVu Sans", FF_SWISS },
        // Unknown: the one fallback family, which still draws.
        { u"Wingdings 7", u"DejaVu Sans", FF_SWISS },
        { u"", u"Arial", FF_SWISS },
    };
    for (const Case& c : cases) {
        // Narrowing each char16_t to a char is enough for the trace because the names in the table
        // are plain ASCII.
        SCOPED_TRACE(std::string(c.asked, c.asked + std::char_traits<char16_t>::length(c.asked)));
        // A negative height asks for a character height of 13 units; a positive one would mean the
        // whole cell, internal leading included.
        HFONT font = makeFont(c.asked, -13);
        HGDIOBJ previous = SelectObject(canvas.dc(), font);
        EXPECT_EQ(faceOf(canvas.dc()), c.reported);
        TEXTMETRICW tm {};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
        // The high four bits hold the family and the low four hold pitch and technology flags, so
        // the mask is needed before comparing: 0x26 & 0xF0 gives 0x20, which is FF_SWISS.
        EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, c.family);
        canvas.clear();
        EXPECT_TRUE(TextOutW(canvas.dc(), 2, 2, u"Ag", 2));
        // The canvas was just cleared to white, so black pixels can only come from this row's
        // text.
        EXPECT_GT(canvas.count(kBlack), 10);
        // The font has to leave the context before it is deleted, so the next row starts from the
        // original font again.
        SelectObject(canvas.dc(), previous);
        DeleteObject(font);
    }
}

TEST(FontSelection, FaceNameBufferRules)
{
    TextCanvas canvas(8, 8);
    HFONT font = makeFont(u"Courier New", -13);
    SelectObject(canvas.dc(), font);
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 0, nullptr), 12); // with the terminator
    // Filled without a terminator, so the string comparison below holds only if the call writes
    // one itself.
    char16_t shortName[5] = { u'x', u'x', u'x', u'x', u'x' };
    // The returned count includes the terminator: five units of room give four letters, "Cour",
    // and the closing zero.
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 5, shortName), 5);
    EXPECT_EQ(std::u16string(shortName), u"Cour");
    SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(FontSelection, FontObjectsKeepTheirLogicalFont)
{
    LOGFONTW logFont {};
    logFont.lfHeight = -15;
    logFont.lfWeight = FW_SEMIBOLD;
    logFont.lfItalic = 1;
    logFont.lfCharSet = ANSI_CHARSET;
    logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    // Seven letters plus the terminator make 8.
    std::char_traits<char16_t>::copy(logFont.lfFaceName, u"Verdana", 8);
    HFONT font = CreateFontIndirectW(&logFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    // With a null buffer the call reports the size needed and copies nothing.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
    LOGFONTW back {};
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfHeight, -15);
    EXPECT_EQ(back.lfWeight, FW_SEMIBOLD);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Verdana");
    // The narrow call fills a structure of a different size, with the face name converted to char,
    // so both the size and the text are checked again.
    LOGFONTA narrow {};
    ASSERT_EQ(GetObjectA(font, sizeof narrow, &narrow), static_cast<int>(sizeof narrow));
    EXPECT_STREQ(narrow.lfFaceName, "Verdana");

    // Deleting a selected font leaves the context drawing with it until
    // another font replaces it; then the handle is gone.
    TextCanvas canvas(8, 8);
    // The order matters here: select, delete, draw state still intact, then select the old font.
    // Only after that last step does the handle stop answering, which GetObjectW shows by
    // returning 0.
    HGDIOBJ previous = SelectObject(canvas.dc(), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(faceOf(canvas.dc()), u"Verdana");
    SelectObject(canvas.dc(), previous);
    EXPECT_EQ(GetObjectW(font, sizeof back, &back), 0);
}

TEST(FontSelection, StockFontsAndTheDefaultFont)
{
    TextCanvas canvas(8, 8);
    // A new context draws with the system font.
    EXPECT_EQ(faceOf(canvas.dc()), u"System");
    // Compares handles, not just names: the new context holds the stock object itself.
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), GetStockObject(SYSTEM_FONT));

    struct Case {
        int index;
        const char16_t* face;
        bool fixed;
    } cases[] = {
        { SYSTEM_FONT, u"System", false },
        { DEFAULT_GUI_FONT, u"MS Shell Dlg", false },
        { ANSI_VAR_FONT, u"MS Sans Serif", false },
        { ANSI_FIXED_FONT, u"Courier", true },
        { OEM_FIXED_FONT, u"Terminal", true },
        { SYSTEM_FIXED_FONT, u"Fixedsys", true },
        { DEVICE_DEFAULT_FONT, u"System", false },
    };
    for (const Case& c : cases) {
        HGDIOBJ stock = GetStockObject(c.index);
        ASSERT_NE(stock, nullptr);
        // Asking twice must give the same handle, since stock objects are shared and not created
        // per call.
        EXPECT_EQ(GetStockObject(c.index), stock);
        LOGFONTW logFont {};
        ASSERT_EQ(GetObjectW(stock, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
        EXPECT_EQ(std::u16string(logFont.lfFaceName), c.face);
        SelectObject(canvas.dc(), stock);
        TEXTMETRICW tm {};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
        // TMPF_FIXED_PITCH means the opposite of its name: the bit is set for variable pitch
        // fonts, so a clear bit is what marks a fixed one.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
        // Stock objects survive DeleteObject.
        EXPECT_TRUE(DeleteObject(stock));
        // The size query succeeds only for a live handle, so it shows that the deletion reported
        // as successful removed nothing.
        EXPECT_EQ(GetObjectW(stock, 0, nullptr), static_cast<int>(sizeof logFont));
    }
}

// One callback's worth of data. The strings are owned copies, so a record stays usable after the
// enumeration has returned.
struct Enumerated {
    std::u16string face;
    std::u16string style;
    DWORD type;
    DWORD flags;
    BYTE charSet;
};

// The parameter carries the address of the vector to fill. The enumeration passes pointers to the
// leading part of larger structures, and the casts reach the style name and the ntmFlags behind
// it. Returning 1 asks for the next font.
int CALLBACK collect(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD type, LPARAM parameter)
{
    auto* list = reinterpret_cast<std::vector<Enumerated>*>(parameter);
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
    const auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics);
    list->push_back({ full->elfLogFont.lfFaceName, full->elfStyle, type, ntm->ntmTm.ntmFlags, logFont->lfCharSet });
    return 1;
}

// Counts its calls through the parameter. The 0 it returns also becomes the result of the whole
// enumeration.
int CALLBACK stopAtFirst(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM parameter)
{
    ++*reinterpret_cast<int*>(parameter);
    return 0;
}

TEST(FontEnumeration, FamiliesAndStylesOfTheConfiguredSet)
{
    TextCanvas canvas(8, 8);
    LOGFONTW query {};
    // The face name stays empty, which asks for every family, limited to this character set.
    query.lfCharSet = ANSI_CHARSET;
    std::vector<Enumerated> all;
    // The result is the last value the callback returned, so 1 means the list ran to its end.
    EXPECT_EQ(EnumFontFamiliesExW(canvas.dc(), &query, collect, reinterpret_cast<LPARAM>(&all), 0), 1);
    auto has = [&all](const std::u16string& face) {
        return std::any_of(all.begin(), all.end(), [&](const Enumerated& e) { return e.face == face; });
    };
    for (const char16_t* face : { u"Liberation Sans", u"Liberation Serif", u"Liberation Mono", u"DejaVu Sans", u"Arial",
             u"Segoe UI", u"Tahoma", u"Courier New", u"Times New Roman" })
        EXPECT_TRUE(has(face)) << std::string(face, face + std::char_traits<char16_t>::length(face));
    EXPECT_FALSE(has(u"Wingdings"));
    for (const Enumerated& e : all) {
        EXPECT_EQ(e.type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
        EXPECT_EQ(e.charSet, ANSI_CHARSET);
    }

    // One family: its styles that have files of their own. Only the files
    // the configuration names count, whatever else the machine has.
    std::vector<Enumerated> arial;
    // Lower case on purpose of the lookup: the query must match the family "Arial" regardless of
    // case. The count of 6 includes the terminator.
    std::char_traits<char16_t>::copy(query.lfFaceName, u"arial", 6);
    EnumFontFamiliesExW(canvas.dc(), &query, collect, reinterpret_cast<LPARAM>(&arial), 0);
    // Must stop the test on failure, because indexes 0 and 3 are read next. The order is part of
    // the check: Regular first, Bold Italic last.
    ASSERT_EQ(arial.size(), 4u);
    EXPECT_EQ(arial[0].style, u"Regular");
    EXPECT_EQ(arial[0].flags & NTM_REGULAR, static_cast<DWORD>(NTM_REGULAR));
    EXPECT_EQ(arial[3].style, u"Bold Italic");
    // Comparing with the full mask requires both bits; a plain non-zero test would accept a face
    // that is only bold.
    EXPECT_EQ(arial[3].flags & (NTM_BOLD | NTM_ITALIC), static_cast<DWORD>(NTM_BOLD | NTM_ITALIC));

    std::vector<Enumerated> dejaVu;
    std::char_traits<char16_t>::copy(query.lfFaceName, u"DejaVu Sans", 12);
    EnumFontFamiliesExW(canvas.dc(), &query, collect, reinterpret_cast<LPARAM>(&dejaVu), 0);
    ASSERT_EQ(dejaVu.size(), 2u);
    EXPECT_EQ(dejaVu[1].style, u"Bold");

    // A callback returning 0 stops at once; an unknown family enumerates
    // nothing.
    int calls = 0;
    // Clearing the first character empties the name left from the previous query, so all families
    // are candidates again and stopping after one call means something.
    query.lfFaceName[0] = 0;
    EXPECT_EQ(EnumFontFamiliesExW(canvas.dc(), &query, stopAtFirst, reinterpret_cast<LPARAM>(&calls), 0), 0);
    EXPECT_EQ(calls, 1);
    calls = 0;
    // With no match the callback never runs, and the result is 1, unlike the 0 of a stopped
    // enumeration.
    EXPECT_EQ(EnumFontFamiliesW(canvas.dc(), u"Wingdings", stopAtFirst, reinterpret_cast<LPARAM>(&calls)), 1);
    EXPECT_EQ(calls, 0);
}

} // namespace
