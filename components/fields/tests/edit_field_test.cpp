// The single-line entry field driven with keys, clicks and edit commands
// as the web client sends them.

#include "field_test_support.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/input_queue.h"
#include "testsupport/property_cases.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/numbers.h"
#include "tulbmain/qkey.h"
#include "vx/clock.h"
#include "vx/scripted_ui.h"
#include "vx/win_messages.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using namespace fieldtest;

namespace {

constexpr qlong kEditCommand = 1039;
constexpr qshort kPropNegAllowed = -454;

void type(HostedField& field, const std::string& text)
{
    for (const char c : text)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
}

void press(HostedField& field, vchar key, bool control = false, bool shift = false)
{
    field.pressKey(qkey(key, shift ? 1 : 0, 0, control ? 1 : 0));
}

std::string valueOf(HostedField& field)
{
    std::string value;
    field.fetchDataChange(value);
    return value;
}

// The value the field hands back, as a number variable keeps it.
double storedNumber(HostedField& field)
{
    EXTfldval stored;
    if (vxComponentHost()->fetchDataChange(field.componentLink(), stored) != 2 || !stored.conv(fftNumber, 0))
        return -1;
    double x = 0;
    qshort places = 0;
    qbyte ok = 0;
    stored.getNum(x, places, &ok);
    return x;
}

qlong selectionStart(HostedField& field)
{
    return std::stol(field.getProperty(-501));
}

qlong selectionEnd(HostedField& field)
{
    return std::stol(field.getProperty(-502));
}

void setClipboardText(const std::u32string& text)
{
    qHandleInfo* block = HANglobalAlloc(static_cast<qlong>(text.size() * sizeof(qchar)), 0);
    std::copy(text.begin(), text.end(), reinterpret_cast<qchar*>(block->data));
    block->len = static_cast<qlong>(text.size() * sizeof(qchar));
    ECOclipboardSetText(block);
    HANglobalFree(block);
}

std::u32string clipboardText()
{
    qHandleInfo* block = nullptr;
    ECOclipboardGetText(block);
    std::u32string text = block
        ? std::u32string(reinterpret_cast<const char32_t*>(block->data), static_cast<size_t>(block->len / 4))
        : std::u32string();
    HANglobalFree(block);
    return text;
}

} // namespace

TEST_F(FieldTest, EntryFocusSelectsAllAndTypingReplaces)
{
    auto entry = make("Single Line Edit", 150, 22);
    entry->setPrimaryText(widen("hello"));
    entry->setFocus(true);
    EXPECT_EQ(selectionStart(*entry), 0);
    EXPECT_EQ(selectionEnd(*entry), 5);
    type(*entry, "x");
    EXPECT_EQ(valueOf(*entry), "x");
    // The data-change state goes back to 1 once the value was fetched.
    EXPECT_EQ(entry->send(ECM_GETDATACHANGE, 0, 0), 1);
}

TEST_F(FieldTest, EntryNumberFieldKeepsDigitsAndOneSeparator)
{
    auto entry = make("Single Line Edit", 150, 22);
    EXTfldval number;
    number.setNum(0, 2);
    entry->setPrimaryValue(number);
    entry->setFocus(true);
    vxBeepLogClear();
    type(*entry, "1a.5-");
    EXPECT_EQ(valueOf(*entry), "1.5");
    // The letter and the minus were refused, each with a beep.
    EXPECT_EQ(vxBeepCount(), 2u);
    // With $negallowed the minus is taken where a number has it.
    EXPECT_TRUE(entry->setProperty(-454, qlong { 1 }));
    press(*entry, vcHome);
    type(*entry, "-");
    EXPECT_EQ(valueOf(*entry), "-1.5");
}

// A number field never shows text that is not a number: a character that
// would leave none (a second separator, a minus inside the digits, an
// exponent without digits before it) is refused with a beep, and so is a
// paste that would, or whose value the field cannot show (more digits or
// a larger value than a number holds, or more than fits the field),
// keeping the old text whole.
TEST_F(FieldTest, NumberFieldRefusesTextThatIsNoNumber)
{
    const struct {
        ffttype type;
        qshort places;
        const char* typed;
        const char* kept;
        UINT beeps;
    } typedCases[] = {
        { fftNumber, 2, "1.2.3", "1.23", 1 },
        { fftNumber, 2, "12-5", "125", 1 },
        { fftNumber, 24, "e5", "5", 1 },
        { fftNumber, 24, "1e-5", "1e-5", 0 },
        { fftInteger, 0, "99999999999", "999999999", 2 },
        { fftInteger, 0, "2147483647", "2147483647", 0 },
    };
    for (const auto& c : typedCases) {
        SCOPED_TRACE(c.typed);
        auto entry = make("Single Line Edit", 150, 22, { { -454, qlong { 1 } } });
        EXTfldval empty;
        empty.setEmpty(c.type, c.places);
        entry->setPrimaryValue(empty);
        entry->setFocus(true);
        vxBeepLogClear();
        type(*entry, c.typed);
        EXPECT_EQ(valueOf(*entry), c.kept);
        EXPECT_EQ(vxBeepCount(), c.beeps);
        entry->destroyField();
    }
    const struct {
        std::u32string pasted;
        const char* kept;
    } pastedCases[] = {
        { U"1.2.3", "1234.5" },
        { std::u32string(5000, U'9'), "1234.5" },
        { U"1234567890123456", "1234.5" },
        { U"123456789012345", "123456789012345" },
        { U"12.5", "12.5" },
    };
    for (const auto& c : pastedCases) {
        SCOPED_TRACE(c.kept);
        auto entry = make("Single Line Edit", 150, 22);
        EXTfldval price;
        price.setNum(1234.5, 2);
        entry->setPrimaryValue(price);
        entry->setFocus(true);
        vxBeepLogClear();
        setClipboardText(c.pasted);
        entry->send(kEditCommand, 2, 3);
        std::string value;
        entry->fetchDataChange(value);
        EXPECT_EQ(value.empty() ? std::string("1234.5") : value, c.kept);
        EXPECT_EQ(vxBeepCount(), std::string(c.kept) == "1234.5" ? 1u : 0u);
        entry->destroyField();
    }
}

// A number entry shows every significant digit the number keeps (more
// than the web client's text of a number carries), so an edit that puts
// back the last digit leaves the text, and the number handed back, as it
// was.
TEST_F(FieldTest, NumberEntryShowsAndEditsEveryDigitItKeeps)
{
    const struct {
        double number;
        std::u32string shown;
        const char* last;
    } cases[] = {
        { 12345678901.23, U"12345678901.23", "3" },
        { 99999999999999.0, U"99999999999999", "9" },
        { -0.000123456789012345, U"-1.23456789012345e-4", "4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        auto entry = make("Single Line Edit", 200, 22);
        EXTfldval price;
        price.setNum(c.number, kFloatingPlaces);
        entry->setPrimaryValue(price);
        entry->setFocus(true);
        entry->send(kEditCommand, 2, 4);
        EXPECT_EQ(clipboardText(), c.shown);
        testsupport::pressKeyThroughQueue(VK_END);
        testsupport::pressKeyThroughQueue(VK_BACK);
        testsupport::typeThroughQueue(c.last);
        testsupport::pressKeyThroughQueue(VK_HOME, testsupport::kShift);
        entry->send(kEditCommand, 2, 4);
        EXPECT_EQ(clipboardText(), c.shown);
        EXPECT_EQ(storedNumber(*entry), c.number);
        entry->destroyField();
    }
}

// A number entry shows at most the 15 significant digits a number keeps
// (zeros in place of the rest in a fixed form, the exponent form of a
// floating one), and an edit that leaves the text as it was shown hands
// back the number held, not the number the shown text reads as; any other
// edit hands back the text.
TEST_F(FieldTest, NumberEntryShowsFifteenDigitsAndHandsBackTheNumberItHolds)
{
    const struct {
        double number;
        qshort places;
        std::u32string shown;
        std::vector<UINT> keys;
        const char* typed;
        double stored;
    } cases[] = {
        // The text shown reads as another number (or as none: an exponent
        // beyond what a typed number may carry).
        { -1e-300, kFloatingPlaces, U"-1e-300", { VK_END, VK_BACK }, "0", -1e-300 },
        { 1234567890123456.75, 2, U"1234567890123460.00", { VK_END, VK_BACK }, "0", 1234567890123456.75 },
        { 1234567890123456.75, kFloatingPlaces, U"1.23456789012346e15", { VK_END, VK_BACK }, "5", 1234567890123456.75 },
        { 123456789012345680.0, 0, U"123456789012346000", { VK_END, VK_BACK }, "0", 123456789012345680.0 },
        { 12.3456789012345678, 14, U"12.34567890123460", { VK_END, VK_BACK }, "0", 12.3456789012345678 },
        // A text changed is the number it reads as.
        { 1234567890123456.75, 2, U"1234567890123460.00", { VK_HOME, VK_DELETE }, "", 234567890123460.0 },
        { -1e-300, kFloatingPlaces, U"-1e-300", { VK_END, VK_BACK, VK_BACK, VK_BACK }, "5", -1e-5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown.begin(), c.shown.end()));
        auto entry = make("Single Line Edit", 200, 22, { { kPropNegAllowed, qlong { 1 } } });
        EXTfldval number;
        number.setNum(c.number, c.places);
        entry->setPrimaryValue(number);
        entry->setFocus(true);
        entry->send(kEditCommand, 2, 4);
        EXPECT_EQ(clipboardText(), c.shown);
        vxBeepLogClear();
        for (const UINT key : c.keys)
            testsupport::pressKeyThroughQueue(key);
        testsupport::typeThroughQueue(c.typed);
        EXPECT_EQ(vxBeepCount(), 0u);
        EXPECT_EQ(storedNumber(*entry), c.stored);
        entry->destroyField();
    }
}

// Backspace and Delete in a number field are refused with a beep where
// they would leave text that is no number (the digits before an
// exponent), as a typed character is; other deletions go on as ever.
TEST_F(FieldTest, NumberFieldRefusesADeletionThatLeavesNoNumber)
{
    using testsupport::kShift;
    const struct {
        const char* typed;
        std::vector<std::pair<UINT, unsigned>> keys;
        const char* kept;
        size_t beeps;
        double shown = 0; // the value in the field before the typing
        qshort places = kFloatingPlaces;
    } cases[] = {
        { "1e5", { { VK_HOME, 0 }, { VK_DELETE, 0 } }, "1e5", 1 },
        { "1e5", { { VK_HOME, 0 }, { VK_RIGHT, 0 }, { VK_BACK, 0 } }, "1e5", 1 },
        { "1.5e-3",
            { { VK_HOME, 0 }, { VK_RIGHT, kShift }, { VK_RIGHT, kShift }, { VK_RIGHT, kShift }, { VK_DELETE, 0 } },
            "1.5e-3", 1 },
        { "1e5", { { VK_END, 0 }, { VK_BACK, 0 } }, "1e", 0 },
        { "12e5", { { VK_HOME, 0 }, { VK_DELETE, 0 } }, "2e5", 0 },
        // A value shown with the most digits a number keeps is shortened.
        { "", { { VK_END, 0 }, { VK_BACK, 0 } }, "1234567890123460.0", 0, 1234567890123456.78, 2 },
        { "", { { VK_HOME, 0 }, { VK_DELETE, 0 } }, "234567890123460.00", 0, 1234567890123456.78, 2 },
        { "", { { VK_END, 0 }, { VK_BACK, 0 } }, "12345678901234600", 0, 123456789012345680.0, 0 },
        { "", { { VK_HOME, 0 }, { VK_DELETE, 0 } }, "23456789012346000", 0, 123456789012345680.0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto entry = make("Single Line Edit", 200, 22, { { kPropNegAllowed, qlong { 1 } } });
        EXTfldval number;
        number.setNum(c.shown, c.places);
        entry->setPrimaryValue(number);
        entry->setFocus(true);
        if (*c.typed)
            testsupport::typeThroughQueue(c.typed);
        vxBeepLogClear();
        for (const auto& [key, modifiers] : c.keys)
            testsupport::pressKeyThroughQueue(key, modifiers);
        EXPECT_EQ(valueOf(*entry), c.kept);
        EXPECT_EQ(vxBeepCount(), c.beeps);
        entry->destroyField();
    }
}

TEST_F(FieldTest, EntryAutoTabCutsTheTextAtItsLength)
{
    auto entry = make("Single Line Edit", 150, 22, { { -519, qlong { 3 } } });
    entry->setFocus(true);
    type(*entry, "abcd");
    EXPECT_EQ(valueOf(*entry), "abc");
    // The third character sent Tab to the field's own window (the form
    // moves on); the fourth was refused and sent another.
    ASSERT_EQ(entry->keysToWindow().size(), 2u);
    EXPECT_EQ(entry->keysToWindow()[0].getVChar(), vcTab);
    // A paste is cut so that the field holds exactly three characters.
    entry->setPrimaryText(widen(""));
    setClipboardText(U"12345");
    entry->send(kEditCommand, 2, 3);
    EXPECT_EQ(valueOf(*entry), "123");
    // The caret stands after what was inserted.
    EXPECT_EQ(selectionStart(*entry), 3);
}

TEST_F(FieldTest, EntryTypingAfterAPauseIsANewUndoStep)
{
    auto entry = make("Single Line Edit", 150, 22);
    entry->setFocus(true);
    vxClockAdvance(1000);
    type(*entry, "ab");
    vxClockAdvance(600);
    type(*entry, "cd");
    EXPECT_EQ(valueOf(*entry), "abcd");
    entry->send(kEditCommand, 2, 1);
    EXPECT_EQ(valueOf(*entry), "ab");
    // A second undo swaps back.
    entry->send(kEditCommand, 2, 1);
    EXPECT_EQ(valueOf(*entry), "abcd");
}

TEST_F(FieldTest, EntryWordsByControlLeftAndDoubleClick)
{
    auto entry = make("Single Line Edit", 200, 22);
    entry->setPrimaryText(widen("one, two"));
    entry->setFocus(true);
    press(*entry, vcEnd);
    EXPECT_EQ(selectionStart(*entry), 8);
    press(*entry, vcLeft, true);
    EXPECT_EQ(selectionStart(*entry), 5);
    EXPECT_EQ(selectionEnd(*entry), 5);
    press(*entry, vcLeft, true);
    EXPECT_EQ(selectionStart(*entry), 0);

    // Find a point over the "w" by clicking along the text, then double
    // click there: the word alone is selected.
    int overW = -1;
    for (int x = 0; x < 200 && overW < 0; ++x) {
        entry->mouse(WM_LBUTTONDOWN, x, 10);
        entry->mouse(WM_LBUTTONUP, x, 10);
        if (selectionStart(*entry) == 6)
            overW = x;
    }
    ASSERT_GE(overW, 0);
    entry->mouse(WM_LBUTTONDBLCLK, overW, 10);
    entry->mouse(WM_LBUTTONUP, overW, 10);
    EXPECT_EQ(selectionStart(*entry), 5);
    EXPECT_EQ(selectionEnd(*entry), 8);
}

namespace {

// Text another program put on the display's clipboard, as the live window
// hands it to the platform's: UTF-8 with a line feed at each line end,
// which the platform keeps as CR LF and the web client's text as CR.
class DisplayClipboard {
public:
    explicit DisplayClipboard(std::string text)
        : m_text(std::move(text))
    {
        const VxClipboardHost host { &DisplayClipboard::taken, &DisplayClipboard::given, this };
        vxClipboardSetHost(&host);
        // The platform takes the display's text when it differs from what
        // the two last exchanged: an empty copy makes that nothing, so the
        // text is taken as another program's even when it was seen before.
        OpenClipboard(nullptr);
        EmptyClipboard();
        CloseClipboard();
    }
    ~DisplayClipboard() { vxClipboardSetHost(nullptr); }
    DisplayClipboard(const DisplayClipboard&) = delete;
    DisplayClipboard& operator=(const DisplayClipboard&) = delete;

private:
    static void taken(void*, const char*) { }
    static char* given(void* context) { return strdup(static_cast<DisplayClipboard*>(context)->m_text.c_str()); }
    std::string m_text;
};

// The rightmost client column of the text row that holds ink, -1 for none.
int inkRight(HostedField& field, int width)
{
    int right = -1;
    field.pixel(0, 0);
    for (int x = 0; x < width; ++x)
        for (int y = 3; y < 19; ++y)
            if (const qulong colour = field.shownPixel(x, y); ((colour >> 8) & 0xFF) < 128)
                right = x;
    return right;
}

} // namespace

// Pasting keeps the whole text in every entry: a line feed becomes a space,
// carriage returns and tabs stay (a line end from the display's clipboard
// arrives as a carriage return), other control characters become spaces;
// a number field still refuses what would not be a number, with a beep.
// The caret stands after what was pasted.
TEST_F(FieldTest, PasteTurnsLineFeedsIntoSpacesAndKeepsCarriageReturnsAndTabs)
{
    const struct {
        const char* field;
        const char* display; // on the display's clipboard, or null
        std::u32string copied; // else left by a field's copy
        std::string kept;
    } cases[] = {
        { "Single Line Edit", "Oolong\nsecond", U"", "ab Oolong\rsecond" },
        { "Single Line Edit", "one\ttwo\n", U"", "ab one\ttwo\r" },
        { "Single Line Edit", nullptr,
            U"x\ny\x01"
            U"z\r\t",
            "ab x y z\r\t" },
        { "Multiline Edit", "Oolong\nsecond", U"", "ab Oolong\rsecond" },
        { "Multiline Edit", nullptr, U"x\ny", "ab x y" },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(++number);
        std::optional<DisplayClipboard> display;
        if (c.display)
            display.emplace(c.display);
        else
            setClipboardText(c.copied);
        auto entry = make(c.field, 300, 40);
        entry->setPrimaryText(widen(""));
        entry->setFocus(true);
        testsupport::typeThroughQueue("ab ");
        entry->send(kEditCommand, 2, 3);
        EXPECT_EQ(valueOf(*entry), c.kept);
        EXPECT_EQ(selectionStart(*entry), static_cast<qlong>(c.kept.size()));
        entry->destroyField();
    }

    // The one-line entry draws the whole pasted text on its line: the ink
    // runs past where "Oolong" alone ends.
    const DisplayClipboard display("Oolong\nsecond");
    auto pasted = make("Single Line Edit", 300, 22);
    pasted->setFocus(true);
    pasted->send(kEditCommand, 2, 3);
    pasted->setFocus(false);
    const int pastedRight = inkRight(*pasted, 300);
    pasted->destroyField();
    auto typed = make("Single Line Edit", 300, 22);
    typed->setFocus(true);
    testsupport::typeThroughQueue("Oolong");
    typed->setFocus(false);
    EXPECT_GT(pastedRight, inkRight(*typed, 300) + 20);
    typed->destroyField();

    // A number field refuses a number copied with its line end.
    auto price = make("Single Line Edit", 150, 22);
    EXTfldval value;
    value.setNum(1234.5, 2);
    price->setPrimaryValue(value);
    price->setFocus(true);
    vxBeepLogClear();
    const DisplayClipboard copiedNumber("12\n");
    price->send(kEditCommand, 2, 3);
    std::string kept;
    EXPECT_EQ(price->fetchDataChange(kept), 1);
    EXPECT_EQ(vxBeepCount(), 1u);
}

// A form of a server that is not a Unicode server keeps 8-bit text (the
// component host's encoding, as the runtime's for such a server): a
// character the 8-bit set lacks shows as what it becomes (the set's
// inverted question mark) as soon as it is typed or pasted, not only once
// the server has it. Characters of the set stay as they are.
TEST_F(FieldTest, EightBitFormShowsWhatItKeepsAsSoonAsTyped)
{
    auto entry = make("Single Line Edit", 200, 22);
    entry->setFocus(true);
    for (const char32_t c : std::u32string(U"Grüße 日"))
        entry->pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
    setClipboardText(U"本€");
    entry->send(kEditCommand, 2, 3);
    EXPECT_EQ(valueOf(*entry), "Grüße ¿¿€");
    // It draws what a field where that text was typed draws.
    entry->setFocus(false);
    std::vector<qulong> typed(120);
    for (int x = 0; x < 120; ++x)
        typed[static_cast<size_t>(x)] = entry->pixel(x, 11);
    entry->destroyField();
    auto shown = make("Single Line Edit", 200, 22);
    shown->setFocus(true);
    for (const char32_t c : std::u32string(U"Grüße ¿¿€"))
        shown->pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
    shown->setFocus(false);
    std::vector<qulong> given(120);
    for (int x = 0; x < 120; ++x)
        given[static_cast<size_t>(x)] = shown->pixel(x, 11);
    EXPECT_NE(std::count(given.begin(), given.end(), 0u), 0);
    EXPECT_EQ(typed, given);
}

TEST_F(FieldTest, PasswordEntryNeverGivesItsTextAway)
{
    auto entry = make("Single Line Edit", 200, 22, { { -727, widen("*") } });
    entry->setPrimaryText(std::u32string(300, U'x'));
    qlong bytes = 0;
    entry->send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&bytes));
    EXPECT_EQ(bytes, 255 * 4);
    entry->setFocus(true);
    setClipboardText(U"marker");
    // Cut and copy are refused even when sent directly.
    entry->send(kEditCommand, 2, 4);
    entry->send(kEditCommand, 2, 2);
    EXPECT_EQ(clipboardText(), U"marker");
    entry->send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&bytes));
    EXPECT_EQ(bytes, 255 * 4);
    // No drag starts from it.
    EXPECT_EQ(entry->send(1033, 9, 0), 0);
    EXPECT_EQ(entry->send(1033, 10, 0), 0);
    EXPECT_EQ(entry->send(1033, 14, 0), 0);

    // It draws what a field showing as many password characters draws.
    entry->setFocus(false);
    entry->setPrimaryText(widen("secret"));
    std::vector<qulong> secret;
    secret.reserve(60);
    for (int x = 0; x < 60; ++x)
        secret.push_back(entry->pixel(x, 11));
    entry->destroyField();
    auto shown = make("Single Line Edit", 200, 22);
    shown->setPrimaryText(widen("******"));
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(secret[static_cast<size_t>(x)], shown->pixel(x, 11)) << x;
}

TEST_F(FieldTest, EntrySelectionHighlightCoversTheSelectedCharacters)
{
    // The columns of the highlight along a row, first and last.
    std::pair<int, int> spans[2];
    for (const qlong rightToLeft : { 0, 1 }) {
        auto entry = make("Single Line Edit", 200, 22, { { -1016, qlong { rightToLeft } } });
        entry->setPrimaryText(widen("WWWWWWWW"));
        entry->setFocus(true);
        // Select the first four characters.
        EXPECT_TRUE(entry->setProperty(-501, qlong { 0 }));
        EXPECT_TRUE(entry->setProperty(-502, qlong { 4 }));
        EXPECT_TRUE(entry->snapshot(dataFile(rightToLeft ? "entry_selection_rtl.png" : "entry_selection.png")));
        const qulong background = entry->pixel(196, 2);
        int first = -1;
        int last = -1;
        for (int x = 0; x < 200; ++x) {
            if (entry->pixel(x, 2) != background) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        spans[rightToLeft] = { first, last };
        entry->destroyField();
    }
    // Left to right the highlight starts at the text; right to left the
    // same width stands mirrored, after the four unselected characters.
    ASSERT_GE(spans[0].first, 0);
    ASSERT_GE(spans[1].first, 0);
    EXPECT_LE(spans[0].first, 2);
    EXPECT_EQ(spans[1].second - spans[1].first, spans[0].second - spans[0].first);
    EXPECT_EQ(spans[1].first, spans[0].second + 1);
}

TEST_F(FieldTest, EntryShowsADateInItsDisplayFormat)
{
    WriteProfileStringW(reinterpret_cast<LPCWSTR>(u"intl"), reinterpret_cast<LPCWSTR>(u"sShortDate"),
        reinterpret_cast<LPCWSTR>(u"dd/MM/yyyy"));
    auto entry = make("Single Line Edit", 150, 22, { { 5015, qlong { 2 } } });
    EXTfldval date;
    datestamptype stamp {};
    stamp.year = 2026;
    stamp.month = 12;
    stamp.day = 14;
    stamp.hasDate = 1;
    date.setDate(stamp, 0);
    entry->setPrimaryValue(date);
    entry->setFocus(true);
    // Shown as "14/12/2026": ten characters.
    press(*entry, vcEnd);
    EXPECT_EQ(selectionStart(*entry), 10);
    // Typing at the end changes the value, which goes back as a date (the
    // host writes it in the runtime's own date text).
    press(*entry, vcBack);
    entry->pressKey(qkey(qulong { '5' }, 0, 0, 0));
    const std::string value = valueOf(*entry);
    EXPECT_NE(value.find("Dec"), std::string::npos) << value;
    EXPECT_NE(value.find("25"), std::string::npos) << value;
}

// Each of the entry's own properties as the runtime and the inspector ask
// it: may it be assigned, does the entry keep the built-in id itself, set
// without a value answers 0, and what get answers after a set. Without a
// password character get has nothing to answer.
TEST_F(FieldTest, EntryOwnPropertiesAssignOwnAndAnswer)
{
    auto entry = make("Single Line Edit", 200, 22);
    entry->setPrimaryText(widen("abcdefgh"));
    const testsupport::PropertyCase cases[] = {
        { -453, qlong { 5 }, true, "1" }, // upper case
        { -453, qlong { 0 }, true, "0" },
        { -454, qlong { 1 }, true, "1" }, // negative numbers allowed
        { 5015, qlong { 3 }, true, "3" }, // display format
        { -519, qlong { 4 }, true, "4" }, // auto tab length
        { -1016, qlong { 1 }, true, "1" }, // right to left
        { -1016, qlong { 0 }, true, "0" },
        { kPropHorzScroll, qlong { 1 }, true, "1", 1, 1 },
        { kPropHorzScroll, qlong { 2 }, true, "0", 1, 1 }, // only the low bit counts
        { -501, qlong { 2 }, true, "2" }, // the selection's first character
        { -502, qlong { 5 }, true, "5" }, // and its end
        { -501, qlong { 7 }, true, "7" },
        { -727, widen(""), true, "(none)" }, // no password character
        { -727, widen("#*"), true, "#" },
    };
    testsupport::checkPropertyCases(*entry, cases);
    EXPECT_EQ(entry->getProperty(-502), "7");
}
