// What the component test host gives a field beyond construct and input:
// capture ticks, the size message, column info of a bound value and the
// state tables.

#include "field_test_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/property_cases.h"
#include "tulbgui/fonts.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "vx/scripted_ui.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace fieldtest;

namespace {

void type(HostedField& field, const std::string& text)
{
    for (const char c : text)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
}

bool hasRow(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

} // namespace

TEST_F(FieldTest, HostCaptureTicksExtendASelectionWithoutMouseMoves)
{
    auto entry = make("Single Line Edit", 150, 22);
    entry->setPrimaryText(widen("hello world"));
    entry->mouse(WM_LBUTTONDOWN, 2, 11);
    // The mouse stands still at another place; the layer's capture timer
    // tells the field where it is.
    EXPECT_GT(entry->captureTicks(60, 11, 20), 0);
    EXPECT_EQ(entry->getProperty(-501), "0");
    EXPECT_GT(std::stoi(entry->getProperty(-502)), 3);
    entry->mouse(WM_LBUTTONUP, 60, 11);
    // Without capture no ticks come.
    EXPECT_EQ(entry->captureTicks(10, 11, 20), 0);
}

TEST_F(FieldTest, HostResizeSendsTheSizeMessage)
{
    auto field = make("Multiline Edit", 60, 100, { { -410, qlong { 1 } } });
    field->setPrimaryText(widen("one two three four five six"));
    auto range = [&] {
        int low = 0;
        int high = 0;
        GetScrollRange(field->window(), SB_VERT, &low, &high);
        return high;
    };
    const int narrow = range();
    field->resize(400, 100);
    EXPECT_LT(range(), narrow);
    RECT client {};
    GetClientRect(field->window(), &client);
    EXPECT_GT(client.right, 300); // less the vertical bar
}

TEST_F(FieldTest, HostColumnInfoOfTheDataNameDecidesTheEntryType)
{
    // Bound to a two-decimal number column, text primary data still makes
    // a number field.
    auto price = make("Single Line Edit", 150, 22, { { -443, widen("iPrice") } });
    price->bindColumn("iprice", fftNumber, 2, 0);
    price->setPrimaryText(widen(""));
    price->setFocus(true);
    type(*price, "1a.5");
    std::string value;
    price->fetchDataChange(value);
    EXPECT_EQ(value, "1.5");

    // A character column's length limits the characters.
    auto code = make("Single Line Edit", 150, 22, { { -443, widen("iCode") } });
    code->bindColumn("iCode", fftCharacter, 0, 4);
    code->setPrimaryText(widen(""));
    code->setFocus(true);
    type(*code, "abcdef");
    code->fetchDataChange(value);
    EXPECT_EQ(value, "abcd");
}

TEST_F(FieldTest, HostStateTablesShowCaretCaptureScrollClipboardAndBeeps)
{
    vxBeepLogClear();
    auto entry = make("Single Line Edit", 150, 22, { { -409, qlong { 1 } } });
    entry->setPrimaryText(widen("hello"));
    auto rows = entry->stateTables();
    EXPECT_TRUE(hasRow(rows, "caret\tnone"));
    EXPECT_TRUE(hasRow(rows, "capture\tmouse\tno"));
    EXPECT_TRUE(hasRow(rows, "beeps\t0"));

    entry->setFocus(true);
    entry->send(1039, 2, 2); // copy the selection (all of it)
    entry->mouse(WM_LBUTTONDOWN, 2, 11);
    rows = entry->stateTables();
    EXPECT_TRUE(hasRow(rows, "clipboard\t\"hello\""));
    EXPECT_TRUE(hasRow(rows, "capture\tmouse\tyes"));
    EXPECT_NE(rows[0], "caret\tnone");
    EXPECT_TRUE(std::any_of(
        rows.begin(), rows.end(), [](const std::string& row) { return row.rfind("scroll\thorizontal\t0\t", 0) == 0; }));
    entry->mouse(WM_LBUTTONUP, 2, 11);
    MessageBeep(MB_ICONHAND);
    rows = entry->stateTables();
    EXPECT_TRUE(hasRow(rows, "beeps\t1"));
    // The log keeps each beep's sound type.
    UINT sound = 0;
    EXPECT_TRUE(vxBeepLogEntry(0, &sound));
    EXPECT_EQ(sound, static_cast<UINT>(MB_ICONHAND));
    EXPECT_FALSE(vxBeepLogEntry(1, &sound));
}

TEST_F(FieldTest, HostInstanceHasFontsAndStyles)
{
    // The font numbers of the instance's fonts list.
    auto entry = make("Single Line Edit", 150, 22);
    qfnt font {};
    ECOgetFont(entry->window(), &font, 3, 10);
    qchar name[64] {};
    const qshort length = GDIgetFontName(&font, name, 63);
    EXPECT_EQ(std::u32string(name, name + length), widen("Courier New"));

    GDItextSpecStruct look {};
    std::u32string heading = widen(componenthost::kHostStyleHeading);
    ASSERT_TRUE(ECOgetStyle(
        m_session.instance(), reinterpret_cast<qchar*>(heading.data()), static_cast<qshort>(heading.size()), &look));
    EXPECT_EQ(look.style, 1);
    EXPECT_EQ(look.textColor, 0x80u);

    // A field with $font 3 draws in another face than one with font 1
    // (made one after the other: the fields stand at the same place).
    entry->destroyField();
    std::vector<qulong> drawn[2];
    for (const qlong number : { qlong { 3 }, qlong { 1 } }) {
        auto field = make("Single Line Edit", 150, 22, { { -465, number } });
        field->setPrimaryText(widen("iiiiiiii"));
        field->pixel(0, 0); // paints
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 100; ++x)
                drawn[number == 1].push_back(field->shownPixel(x, y));
    }
    const int differ = static_cast<int>(std::count_if(
        drawn[0].begin(), drawn[0].end(), [&, i = size_t { 0 }](qulong p) mutable { return p != drawn[1][i++]; }));
    EXPECT_GT(differ, 0);
}

// The field base's properties as the runtime and the inspector ask them of
// an entry: every id may be assigned, set without a value takes 0 for the
// ids the base keeps and answers 0 for any other, and what get answers
// after a set. Colours are refused while the web client keeps them.
TEST_F(FieldTest, HostFieldBasePropertiesAssignAndAnswer)
{
    auto entry = make("Single Line Edit", 200, 60);
    const testsupport::PropertyCase cases[] = {
        { 5031, 0, true, "0", 1, 0, 1 }, // the colours are the field's
        // The colours are set through the host, which answers get for them.
        { -416, 255, true, "(none)", 1, 0, 1 }, // back colour
        { -417, 3, true, "(none)", 1, 0, 1 }, // back pattern
        { -721, 65280, true, "(none)", 1, 0, 1 }, // text colour
        { -464, 16711680, true, "(none)", 1, 0, 1 }, // fore colour
        { -880, 2, true, "33554432", 1, 0, 1 }, // a stock cursor moves to the top byte
        { kPropVertScroll, 1, true, "1", 1, 0, 1 },
        { 12345, 1, false, "(none)", 1, 0, 0 }, // an id the base does not keep
        { 5031, 1, true, "1", 1, 0, 1 }, // the colours are the web client's
        { -416, 128, false, "(none)", 1, 0, 0 },
    };
    testsupport::checkPropertyCases(*entry, cases);
}
