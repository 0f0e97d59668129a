// Texts printed on one line of a terminal: every character that would
// move the cursor, drive the terminal, break the line or turn the text
// around is written as the \xHH of its bytes; the rest passes as it is.
#include "common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesWhatWouldChangeTheLineAndKeepsTheRest)
{
    const struct {
        std::string given;
        std::string shown;
    } cases[] = {
        { "plain name.txt", "plain name.txt" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "bell\a", "bell\\x07" },
        { "\x1B[2Jcleared", "\\x1B[2Jcleared" },
        { "two\nlines\r", "two\\x0Alines\\x0D" },
        { "del\x7F", "del\\x7F" },
        { "c1 \xC2\x9B", "c1 \\xC2\\x9B" },
        // Line and paragraph separators.
        { "a\xE2\x80\xA8"
          "b\xE2\x80\xA9",
            "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9" },
        // Right-to-left override and isolate, marks.
        { "evil\xE2\x80\xAEtxt.exe", "evil\\xE2\\x80\\xAEtxt.exe" },
        { "\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9" },
        { "\xE2\x80\x8F\xD8\x9C", "\\xE2\\x80\\x8F\\xD8\\x9C" },
        // Neighbours of the escaped ranges stay.
        { "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA" },
        // Bytes that are not UTF-8, one at a time.
        { "\xFF\xC3(", "\\xFF\\xC3(" },
        { "\xED\xA0\x80", "\\xED\\xA0\\x80" },
        // A backslash is escaped too, so that a name that spells an escape
        // reads apart from one that holds the byte.
        { "a\\x07b", "a\\x5Cx07b" },
        { "C:\\dir\\", "C:\\x5Cdir\\x5C" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(vxtext::printable(test.given), test.shown) << test.shown;
}

TEST(Printable, CutsAtWholeCharactersWithinTheLimit)
{
    EXPECT_EQ(vxtext::printable("abcdef", 4), "abcd...");
    // An escape is not cut in two.
    EXPECT_EQ(vxtext::printable("ab\x01", 4), "ab...");
    EXPECT_EQ(vxtext::printable("a\xE2\x82\xAC", 3), "a...");
    EXPECT_EQ(vxtext::quoted(std::string(100, 'x')), std::string(vxtext::kQuotedBytes, 'x') + "...");
}

TEST(Printable, AMessageOfPrintableNamesKeepsTheirEscapesAndEscapesItsControls)
{
    const std::string message = "cannot load " + vxtext::printableName("a\\b\a.so") + ": \x1B[2J";
    EXPECT_EQ(vxtext::printableMessage(message), "cannot load a\\x5Cb\\x07.so: \\x1B[2J");
    EXPECT_EQ(vxtext::printableMessage("abcdef", 4), "abcd...");
}

TEST(Printable, AnEmptyNameIsShownAsTwoQuotes)
{
    EXPECT_EQ(vxtext::printableName(""), "\"\"");
    EXPECT_EQ(vxtext::quoted(""), "\"\"");
    EXPECT_EQ(vxtext::printableName("out\n.png"), "out\\x0A.png");
}

} // namespace
