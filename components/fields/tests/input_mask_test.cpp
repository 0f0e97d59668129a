// The input-mask language: compiling, showing a value through the mask,
// the placeholder tests and the position mapping.

#include <gtest/gtest.h>

#include <string>

#include "input_mask.h"
#include "language_test_support.h"

using namespace fields;
using languagetest::chars;
using languagetest::narrow;
using languagetest::wide;

namespace {

// The converted text w ends with this call while the returned mask lives on, so the tests rely on
// the mask not reading the caller's buffer later.
InputMask compile(const std::string& text, bool isSigned = false)
{
    const std::u32string w = wide(text);
    return InputMask(chars(w), static_cast<qlong>(w.size()), isSigned);
}

// The shown text of a value, 0 standing for an unfilled character.
std::string show(const InputMask& mask, const std::u32string& value)
{
    // The last argument of show() must match this array's size, as it is the only limit the mask
    // is given. narrow() turns characters from 128 up into '?', so expected texts have to be
    // ASCII.
    qchar out[200];
    qlong length = 0;
    EXPECT_TRUE(mask.show(chars(value), static_cast<qlong>(value.size()), out, &length, 200));
    return narrow(out, length);
}

// An empty result means errorText() answered true, which it does for a valid mask; the message is
// read only when it answers false.
std::string errorOf(const InputMask& mask)
{
    str255 message;
    return mask.errorText(message) ? "" : narrow(message);
}

} // namespace

TEST(InputMaskLanguage, ShowsPromptsLiteralsAndSeparators)
{
    // With no value the expected text shows the prompts alone: '_' by default, '*' after ">*", the
    // placeholder characters themselves after ">>", and zeros for the signed "###*##".
    struct Case {
        const char* mask;
        bool isSigned;
        std::u32string value;
        const char* shown;
    } cases[] = {
        { "##/##/####", false, U"", "__/__/____" },
        { "##/##/####", false, U"12052000", "12/05/2000" },
        { "##/##/####", false, std::u32string { '1', 0, '0' }, "1_/0_/____" },
        { "###*##", true, U"", "000.00" },
        { "#,###", true, U"1234", "1,234" },
        { ">>##-@@", false, U"", "##-@@" },
        { ">*###", false, U"", "***" },
        { "\\9##", false, U"12", "912" },
        { "(###) ###", false, U"555", "(555) ___" },
    };
    for (const auto& c : cases) {
        const InputMask mask = compile(c.mask, c.isSigned);
        ASSERT_TRUE(mask.valid()) << c.mask;
        EXPECT_EQ(show(mask, c.value), c.shown) << c.mask;
    }
    // A full output answers false.
    const InputMask mask = compile("##/##");
    // The mask would show five characters, "__/__". With room for three, show() fails but still
    // reports the three that fitted.
    qchar out[3];
    qlong length = 0;
    EXPECT_FALSE(mask.show(nullptr, 0, out, &length, 3));
    EXPECT_EQ(length, 3);
}

TEST(InputMaskLanguage, PlaceholderTests)
{
    // placeholder counts from 0 and skips literals. stored is the character after the call: 'b' in
    // "AAA" becomes 'B', while the refused '1' stays as typed.
    struct Case {
        const char* mask;
        bool isSigned;
        qlong placeholder;
        qchar typed;
        bool accepted;
        qchar stored;
    } cases[] = {
        { "\"A-F\"##", false, 0, 'B', true, 'B' },
        { "\"A-F\"##", false, 0, 'G', false, 'G' },
        { "\"A-F\"##", false, 1, '7', true, '7' },
        { "\"ace\"", false, 0, 'c', true, 'c' },
        { "\"ace\"", false, 0, 'b', false, 'b' },
        { "AAA", false, 1, 'b', true, 'B' },
        { "AAA", false, 1, '1', false, '1' },
        { "aaa", false, 0, 'b', true, 'b' },
        { "aaa", false, 0, 0xE9, true, 0xE9 },
        { "NN", false, 0, 'x', true, 'X' },
        { "nn", false, 0, 'x', true, 'x' },
        { "nn", false, 0, '-', false, '-' },
        { "nn", true, 0, '-', true, '-' },
        { "@", false, 0, 0x7F, false, 0x7F },
        { "@", false, 0, 0xFF, true, 0xFF },
        // "#" takes a sign at the mask's first pair, signed or not.
        { "##", false, 0, '-', true, '-' },
        { "##", false, 1, '-', false, '-' },
        { "##", true, 1, '+', true, '+' },
        { "##", false, 0, 0, true, 0 },
    };
    for (const auto& c : cases) {
        const InputMask mask = compile(c.mask, c.isSigned);
        // accepts() may rewrite the character it is given, so it gets a copy and the typed one
        // stays in the case.
        qchar ch = c.typed;
        EXPECT_EQ(mask.accepts(ch, c.placeholder), c.accepted) << c.mask << " " << c.typed;
        EXPECT_EQ(ch, c.stored) << c.mask;
    }
}

TEST(InputMaskLanguage, TypingAbcIntoAaaStoresCapitals)
{
    const InputMask mask = compile("AAA");
    std::u32string value;
    for (qchar ch : std::u32string(U"abc")) {
        // The size before the push is the index of the placeholder being typed: 0, 1, then 2.
        // Pushing after the test stores the converted character.
        ASSERT_TRUE(mask.accepts(ch, static_cast<qlong>(value.size())));
        value.push_back(ch);
    }
    EXPECT_EQ(show(mask, value), "ABC");
}

TEST(InputMaskLanguage, ErrorsWithTheirTexts)
{
    EXPECT_EQ(
        errorOf(compile("##9")), "Invalid mask. Character '9' in mask string reserved (use \\ to specify a literal).");
    EXPECT_EQ(compile("##9").errorId(), 5093);
    EXPECT_EQ(compile("#{").errorId(), 5093);
    EXPECT_TRUE(compile("\\9#").valid());
    // 80 characters is the longest mask accepted; one more gives error 5094.
    EXPECT_TRUE(compile(std::string(80, '#')).valid());
    EXPECT_EQ(compile(std::string(81, '#')).errorId(), 5094);
    EXPECT_EQ(errorOf(compile(std::string(81, '#'))), "Invalid mask. Mask string is too long.");
    EXPECT_EQ(compile("--/--").errorId(), 5096);
    EXPECT_EQ(errorOf(compile("--")), "Invalid mask. Mask must contain at least one character placeholder.");
    EXPECT_TRUE(compile("--").empty());
    // The pairs compiled before an error stay: a mask with a placeholder is
    // not empty, even when it holds an error.
    const InputMask partial = compile("##9#");
    EXPECT_FALSE(partial.valid());
    EXPECT_FALSE(partial.empty());
    // Compiling stops at the reserved '9', so the '#' after it is not counted.
    EXPECT_EQ(partial.placeholders(), 2);
    EXPECT_EQ(partial.pairCount(), 2);
    EXPECT_FALSE(compile("##9").empty());
    // An empty quoted set makes no placeholder, so this is the same error as a mask of literals
    // only.
    EXPECT_EQ(compile("\"\"").errorId(), 5096);
    EXPECT_EQ(errorOf(compile("##")), "");
}

TEST(InputMaskLanguage, PositionsBetweenPlaceholdersAndPairs)
{
    const InputMask mask = compile("(##)-#");
    // Pairs: ( # # ) - #
    EXPECT_EQ(mask.placeholders(), 3);
    EXPECT_EQ(mask.pairOfPlaceholder(0), 1);
    EXPECT_EQ(mask.pairOfPlaceholder(2), 5);
    // One past the last placeholder maps to the pair count, the position after the whole mask.
    EXPECT_EQ(mask.pairOfPlaceholder(3), 6);
    EXPECT_EQ(mask.placeholderOfPair(1), 0);
    EXPECT_EQ(mask.placeholderOfPair(5), 2);
    // A literal pair: the placeholders before it, minus 1.
    EXPECT_EQ(mask.placeholderOfPair(4), 1);
    EXPECT_EQ(mask.placeholderOfPair(0), -1);
    // These positions are twice the pair index. From 2 (pair 1) the next placeholder is pair 2, so
    // 4; from 4 it skips ")" and "-" to pair 5, so 10; from the last one it gives 12, the end.
    EXPECT_EQ(mask.nextPlaceholderPair(2), 4);
    EXPECT_EQ(mask.nextPlaceholderPair(4), 10);
    EXPECT_EQ(mask.nextPlaceholderPair(10), 12);
    // Both '*' and '.' count as the decimal mark, and the answer is its pair index, or -1 without
    // one.
    EXPECT_EQ(compile("####*##").decimalPair(), 4);
    EXPECT_EQ(compile("####.##").decimalPair(), 4);
    EXPECT_EQ(compile("####").decimalPair(), -1);
}

TEST(InputMaskLanguage, RecompilingDropsTheOldMask)
{
    InputMask mask = compile("^\"xy\"#");
    EXPECT_TRUE(mask.keepLiterals());
    const std::u32string next = wide("AA");
    mask.recompile(chars(next), 2, false);
    EXPECT_FALSE(mask.keepLiterals());
    EXPECT_EQ(mask.placeholders(), 2);
    // A lower-case 'x' tells the masks apart: the old quoted set would accept it unchanged, while
    // "A" stores it as a capital.
    qchar ch = 'x';
    EXPECT_TRUE(mask.accepts(ch, 0));
    EXPECT_EQ(ch, qchar { 'X' });
    EXPECT_EQ(mask.sourceLength(), 2);
}
