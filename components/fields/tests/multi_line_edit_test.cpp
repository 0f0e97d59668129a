// The multi-line entry field: Return, the empty last line after a carriage
// return, wrapping, page moves and the key table's scroll keys.

#include "field_test_support.h"

#include <string>
#include <vector>

#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/input_queue.h"
#include "testsupport/property_cases.h"
#include "tulbgui/fonts.h"
#include "tulbgui/window.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace fieldtest;

namespace {

// Multi-line fields are made with the vertical scroll bar, as new ones are.
const std::vector<std::pair<qshort, componenthost::PropertyValue>> kVerticalBar { { -410, qlong { 1 } } };

std::string valueOf(HostedField& field)
{
    std::string value;
    field.fetchDataChange(value);
    return value;
}

qlong selectionStart(HostedField& field)
{
    return std::stol(field.getProperty(-501));
}

void press(HostedField& field, vchar key, bool control = false, bool alt = false, bool shift = false)
{
    field.pressKey(qkey(key, shift ? 1 : 0, alt ? 1 : 0, control ? 1 : 0));
}

int verticalMaximum(HostedField& field)
{
    int minimum = 0;
    int maximum = 0;
    GetScrollRange(field.window(), SB_VERT, &minimum, &maximum);
    return maximum;
}

int verticalPosition(HostedField& field)
{
    return GetScrollPos(field.window(), SB_VERT);
}

} // namespace

TEST_F(FieldTest, MultiLineReturnInsertsACarriageReturnOnly)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    field->setFocus(true);
    field->pressKey(qkey(qulong { 'a' }, 0, 0, 0));
    press(*field, vcReturn);
    field->pressKey(qkey(qulong { 'b' }, 0, 0, 0));
    EXPECT_EQ(valueOf(*field), "a\rb");
}

TEST_F(FieldTest, MultiLineTextEndingInCarriageReturnHasAnEmptyLastLine)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    field->setPrimaryText(widen("a\rb\r"));
    // Three lines; the vertical range ends at the line count.
    EXPECT_EQ(verticalMaximum(*field), 3);
    field->setFocus(true);
    press(*field, vcEnd, true);
    EXPECT_EQ(selectionStart(*field), 4);
    // The caret stands on the empty last line: Up goes to line 1.
    press(*field, vcUp);
    EXPECT_EQ(selectionStart(*field), 2);
}

TEST_F(FieldTest, MultiLineWordWiderThanTheFieldSplitsWhereItStopsFitting)
{
    auto field = make("Multiline Edit", 60, 80, kVerticalBar);
    const std::string word(20, 'W');
    field->setPrimaryText(widen(word));
    GDItextSpecStruct look {};
    field->send(1063, 0, reinterpret_cast<LPARAM>(&look));
    // The text area is the client width less one pixel on each side.
    RECT client {};
    GetClientRect(field->window(), &client);
    const int area = client.right - 2;
    std::vector<qchar> chars(word.begin(), word.end());
    int fits = 1;
    while (fits < 20 && GDItextWidth(chars.data(), static_cast<qshort>(fits + 1), &look) <= area)
        ++fits;
    field->setFocus(true);
    press(*field, vcHome, true);
    press(*field, vcDown);
    EXPECT_EQ(selectionStart(*field), fits);

    // With $horzscroll on, lines break only at carriage returns.
    EXPECT_TRUE(field->setProperty(-409, qlong { 1 }));
    EXPECT_EQ(verticalMaximum(*field), 1);
}

TEST_F(FieldTest, MultiLinePageDownMovesByTheLinesInViewKeepingX)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "WWWW " + std::to_string(100 + i) + "\r";
    field->setPrimaryText(widen(text));
    field->setFocus(true);
    press(*field, vcHome, true);
    // Two characters in: x of "WW|WW".
    press(*field, vcRight);
    press(*field, vcRight);
    ASSERT_EQ(selectionStart(*field), 2);
    GDItextSpecStruct look {};
    field->send(1063, 0, reinterpret_cast<LPARAM>(&look));
    const int lineHeight = GDIfontPart(&look.fnt, look.style, eGDIfontAscentDescentLeading);
    const int evenHeight = lineHeight + (lineHeight & 1);
    RECT client {};
    GetClientRect(field->window(), &client);
    const int page = std::max(1, static_cast<int>(client.bottom) / evenHeight);
    press(*field, vcPageDown);
    // Each line is "WWWW NNN" and a carriage return: 9 characters.
    EXPECT_EQ(selectionStart(*field), page * 9 + 2);
    EXPECT_EQ(verticalPosition(*field), page);
}

TEST_F(FieldTest, MultiLineControlAltScrollKeysAsTheKeyTableHasThem)
{
    auto field = make("Multiline Edit", 150, 40, kVerticalBar);
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "row\r";
    field->setPrimaryText(widen(text));
    field->setFocus(true);
    field->send(WM_VSCROLL, 4, 5);
    ASSERT_EQ(verticalPosition(*field), 5);
    // Control+Alt+Down scrolls one line up, Control+Alt+Page Up one down.
    press(*field, vcDown, true, true);
    EXPECT_EQ(verticalPosition(*field), 4);
    press(*field, vcPageUp, true, true);
    EXPECT_EQ(verticalPosition(*field), 5);
}

TEST_F(FieldTest, MultiLineStatesAsSnapshots)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    field->setPrimaryText(widen("first line\rsecond line\rthird"));
    EXPECT_TRUE(field->snapshot(dataFile("multi_line_normal.png")));
    field->setFocus(true);
    EXPECT_TRUE(field->snapshot(dataFile("multi_line_focused.png")));
    field->setEnabledState(false);
    EXPECT_TRUE(field->snapshot(dataFile("multi_line_disabled.png")));
}

TEST_F(FieldTest, MultiLineLinesAfterARandomScriptEqualAFreshLayout)
{
    auto edited = make("Multiline Edit", 90, 200, kVerticalBar);
    edited->setFocus(true);
    // A fixed pseudo-random script of typing, Returns, Backspaces, Deletes
    // and caret moves.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char letters[] = "abc WWW ii ";
    for (int step = 0; step < 400; ++step) {
        const uint32_t pick = next() % 10;
        if (pick < 6)
            edited->pressKey(qkey(static_cast<qulong>(letters[next() % (sizeof letters - 1)]), 0, 0, 0));
        else if (pick == 6)
            press(*edited, vcReturn);
        else if (pick == 7)
            press(*edited, vcBack);
        else if (pick == 8)
            press(*edited, vcDelete);
        else
            press(*edited, next() % 2 ? vcLeft : vcUp);
    }
    std::string text;
    ASSERT_EQ(edited->fetchDataChange(text), 2);

    // The same text laid out afresh in a field of the same size.
    auto fresh = make("Multiline Edit", 90, 200, kVerticalBar);
    std::u32string wide;
    for (const char c : text)
        wide.push_back(static_cast<unsigned char>(c));
    fresh->setPrimaryText(wide);
    fresh->setFocus(true);
    // Line starts, found by walking down from the start with the caret.
    auto lineStarts = [](HostedField& field) {
        std::vector<qlong> starts;
        press(field, vcHome, true);
        for (int i = 0; i < 400; ++i) {
            press(field, vcHome);
            const qlong start = selectionStart(field);
            if (!starts.empty() && starts.back() == start)
                break;
            starts.push_back(start);
            press(field, vcDown);
        }
        return starts;
    };
    edited->setFocus(true);
    const std::vector<qlong> editedStarts = lineStarts(*edited);
    const std::vector<qlong> freshStarts = lineStarts(*fresh);
    EXPECT_EQ(editedStarts, freshStarts);
    EXPECT_EQ(verticalMaximum(*edited), verticalMaximum(*fresh));
    EXPECT_GT(freshStarts.size(), 3u);
}

TEST_F(FieldTest, ScrollPositionsAreClampedToTheRangeLessThePage)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "row\r";
    field->setPrimaryText(widen(text));
    const int lines = verticalMaximum(*field);
    ASSERT_EQ(lines, 31); // thirty rows and the empty last line
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(field->window(), SB_VERT, &info);
    const int largest = lines - static_cast<int>(info.nPage) + 1;
    // A page step is the client height in lines.
    qlong unit = 0;
    field->send(1078, 1, reinterpret_cast<LPARAM>(&unit));
    RECT client {};
    GetClientRect(field->window(), &client);
    const int pageLines = static_cast<int>(client.bottom / unit);
    struct Step {
        WPARAM code;
        LPARAM position;
        int expected;
    } steps[] = {
        { 7, 0, largest }, // to the end
        { 1, 0, largest }, // one more: stays
        { 6, 0, 0 }, // to the start
        { 0, 0, 0 }, // one less: stays
        { 4, 500, largest }, // a position beyond the end is clamped
        { 2, 0, largest - pageLines }, // a page back
    };
    for (const Step& step : steps) {
        field->send(WM_VSCROLL, step.code, step.position);
        EXPECT_EQ(verticalPosition(*field), step.expected) << step.code;
    }
    // Code 8 (end of scrolling) changes nothing.
    field->send(WM_VSCROLL, 8, 0);
    EXPECT_EQ(verticalPosition(*field), largest - pageLines);
}

namespace {

qlong lineUnit(HostedField& field)
{
    qlong unit = 0;
    field.send(1078, 1, reinterpret_cast<LPARAM>(&unit));
    return unit;
}

// Pixels darker than mid grey in a band of the client area, as painted.
int darkPixels(HostedField& field, int top, int bottom, int left, int right)
{
    int dark = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const qulong colour = field.shownPixel(x, y);
            dark += ((colour >> 16) & 0xFF) < 0x80 && ((colour >> 8) & 0xFF) < 0x80 && (colour & 0xFF) < 0x80;
        }
    return dark;
}

} // namespace

TEST_F(FieldTest, MultiLinePageDownScrollsWithOrWithoutTheBarAndTheBarsPageIsTheMove)
{
    // Ten lines of which only the fourth is wide and dark.
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += (i == 3 ? "WWWWWWWWWW" : "i") + std::string(i < 9 ? "\r" : "");
    for (const bool bar : { false, true }) {
        SCOPED_TRACE(bar ? "with the bar" : "without the bar");
        auto field = make("Multiline Edit", 150, 60,
            bar ? kVerticalBar
                : std::vector<std::pair<qshort, componenthost::PropertyValue>> { { -410, qlong { 0 } } });
        const qlong unit = lineUnit(*field);
        ASSERT_GT(unit, 0);
        // Three whole lines in the client area.
        RECT window {};
        RECT client {};
        GetWindowRect(field->window(), &window);
        GetClientRect(field->window(), &client);
        field->resize(150, static_cast<int>(3 * unit + (window.bottom - window.top) - client.bottom));
        GetClientRect(field->window(), &client);
        ASSERT_EQ(client.bottom, 3 * unit);
        field->setPrimaryText(widen(text));
        field->setFocus(true);
        testsupport::pressKeyThroughQueue(VK_HOME, testsupport::kControl);
        const int before = darkPixels(*field, 0, static_cast<int>(unit), 2, 60);
        testsupport::pressKeyThroughQueue(VK_NEXT);
        // The caret moved three lines, to the start of the fourth, and the
        // view followed it: the wide line is now the top one.
        EXPECT_EQ(selectionStart(*field), 6);
        EXPECT_EQ(verticalPosition(*field), 3);
        EXPECT_GT(darkPixels(*field, 0, static_cast<int>(unit), 2, 60), before + 20);
        if (bar) {
            SCROLLINFO info {};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            GetScrollInfo(field->window(), SB_VERT, &info);
            EXPECT_EQ(info.nPage, 3u);
            EXPECT_EQ(info.nMax, 10);
        }
    }
}

TEST_F(FieldTest, MultiLineControlDownTakesCarriageReturnLineFeedAsAParagraphEnd)
{
    auto field = make("Multiline Edit", 150, 60, kVerticalBar);
    field->setPrimaryText(widen("a\r\nb\rc"));
    field->setFocus(true);
    testsupport::pressKeyThroughQueue(VK_HOME, testsupport::kControl);
    testsupport::pressKeyThroughQueue(VK_DOWN, testsupport::kControl);
    EXPECT_EQ(selectionStart(*field), 3);
    testsupport::pressKeyThroughQueue(VK_DOWN, testsupport::kControl);
    EXPECT_EQ(selectionStart(*field), 5);
}

TEST_F(FieldTest, MultiLineTypingIgnoresTheAutoTabLength)
{
    auto field = make("Multiline Edit", 150, 60, { { -410, qlong { 1 } }, { -519, qlong { 3 } } });
    field->setFocus(true);
    testsupport::typeThroughQueue("abcde");
    EXPECT_EQ(valueOf(*field), "abcde");
    EXPECT_TRUE(field->keysToWindow().empty());
}

// The multi-line entry's own answers: its scroll bars are the window's,
// set without a value takes them off; the password character, the auto tab
// length and the display format, the single line entry's, are not kept
// (may be assigned, but get and set answer 0).
TEST_F(FieldTest, MultiLineScrollBarsPasswordAutoTabAndDisplayFormatAnswer)
{
    auto field = make("Multiline Edit", 150, 60);
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*field, message, id); };
    for (const qshort id : { -409, -410, -727, -519, 5015 })
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, id), 1) << id;
    for (const qshort id : { -519, 5015 }) {
        EXPECT_FALSE(field->setProperty(id, qlong { 2 })) << id;
        EXPECT_EQ(field->getProperty(id), "(none)") << id;
    }
    EXPECT_FALSE(field->setProperty(-727, widen("*")));
    EXPECT_EQ(field->getProperty(-727), "(none)");
    EXPECT_TRUE(field->setProperty(-409, qlong { 1 }));
    EXPECT_EQ(field->getProperty(-409), "1");
    EXPECT_EQ(ask(ECM_SETPROPERTY, -409), 1);
    EXPECT_EQ(field->getProperty(-409), "0");
    EXPECT_TRUE(field->setProperty(-410, qlong { 1 }));
    EXPECT_EQ(field->getProperty(-410), "1");
}
