// The string algorithms of Quillmonger's functions.
#include "quillmonger_functions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TokenSearch, PartsAndQuotes)
{
    EXPECT_EQ(quill::indexedPart("a,b,c", 3, ",", false), "c");
    // Parts count from 1. A number past the last part and the number 0 both give no value, which
    // differs from the empty but present part between two adjacent tokens below.
    EXPECT_EQ(quill::indexedPart("a,b,c", 4, ",", false), std::nullopt);
    EXPECT_EQ(quill::indexedPart("a,b,c", 0, ",", false), std::nullopt);
    EXPECT_EQ(quill::indexedPart("a,,b", 2, ",", false), "");
    EXPECT_EQ(quill::indexedPart("a::b::c", 2, "::", false), "b");
    // A quoted first part keeps its comma; the quotes go.
    EXPECT_EQ(quill::indexedPart("\"x,y\",z", 1, ",", true), "x,y");
    EXPECT_EQ(quill::indexedPart("\"x,y\",z", 2, ",", true), "z");
    // Without quote awareness the comma inside the quotes splits as well, and the opening quote
    // stays in the part as an ordinary character.
    EXPECT_EQ(quill::indexedPart("\"x,y\",z", 1, ",", false), "\"x");
    // A closing quote at the very end ends the last part.
    EXPECT_EQ(quill::indexedPart("z,'x,y'", 2, ",", true), "x,y");
    // A quote never closed: an ordinary part.
    EXPECT_EQ(quill::indexedPart("'x,y", 1, ",", true), "'x");

    EXPECT_EQ(quill::indexOfPart("b", "a,b,c", ",", false), 2);
    // The comparison is case-sensitive, and 0 stands for "not found", which cannot clash with a
    // real part number.
    EXPECT_EQ(quill::indexOfPart("B", "a,b,c", ",", false), 0);
    EXPECT_EQ(quill::indexOfPart("x,y", "\"x,y\",z", ",", true), 1);
}

TEST(HowMany, NonOverlappingWithRestartAfterPartialMatch)
{
    EXPECT_EQ(quill::howMany("aa", "aaaa"), 2);
    // Matches do not overlap: the first uses two letters, and the one left over cannot make a
    // second.
    EXPECT_EQ(quill::howMany("aa", "aaa"), 1);
    // The attempt at the first letter fails on the third one. The search has to resume at the
    // second letter, not behind the failed attempt, or the only match would be missed.
    EXPECT_EQ(quill::howMany("aab", "aaab"), 1);
    EXPECT_EQ(quill::howMany("", "aaa"), 0);
    EXPECT_EQ(quill::howMany("x", ""), 0);
}

TEST(Numbers, LeadingAndTrailing)
{
    // Each text goes through both functions with the same flags. With decimals "12.5.6" gives
    // "12.5" from the front and "5.6" from the back, so a number holds one point at most. With
    // positiveOnly a leading minus leaves no leading number, while the trailing one merely loses
    // its sign.
    const struct {
        const char* text;
        bool decimal;
        bool positiveOnly;
        const char* leading;
        const char* trailing;
    } cases[] = {
        { "12.5.6", true, false, "12.5", "5.6" },
        { "12.5.6", false, false, "12", "6" },
        { "-12abc-34", false, false, "-12", "-34" },
        { "-12abc-34", false, true, "", "34" },
        { "abc", false, false, "", "" },
        { "-", false, false, "", "" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(quill::leadingNumber(test.text, test.decimal, test.positiveOnly), test.leading) << test.text;
        EXPECT_EQ(quill::trailingNumber(test.text, test.decimal, test.positiveOnly), test.trailing) << test.text;
    }
}

TEST(Paths, FileAndFolder)
{
    EXPECT_EQ(quill::filenameOfPath("C:\\a\\b.txt"), "b.txt");
    EXPECT_EQ(quill::folderPartOfPath("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(quill::filenameOfPath("b.txt"), "b.txt");
    // Without a backslash both functions return the whole text.
    EXPECT_EQ(quill::folderPartOfPath("b.txt"), "b.txt");
    EXPECT_EQ(quill::folderPartOfPath("C:\\a\\"), "C:\\a\\");
}

TEST(ReduceToAlphanumeric, BlanksByPosition)
{
    // The middle flag governs blanks between kept characters, the outer two those at the ends; the
    // next call reverses all three.
    EXPECT_EQ(quill::reduceToAlphanumeric("  a, b  ", "", false, true, false), "a b");
    EXPECT_EQ(quill::reduceToAlphanumeric("  a, b  ", ",", true, false, true), "  a,b  ");
    // The explicit length of 5 carries the zero byte into the string; built from the bare literal,
    // it would end after "x".
    EXPECT_EQ(quill::reduceToAlphanumeric(std::string("x\0y-z", 5), "-", false, true, false), "xy-z");
}

TEST(BytesAt, BoundsAndByteOrder)
{
    EXPECT_EQ(quill::longAt("\x01\x02\x03\x04", 0, false), 0x01020304);
    EXPECT_EQ(quill::longAt("\x01\x02\x03\x04", 0, true), 0x04030201);
    // From offset 1 only three of the four needed bytes remain, so there is no value.
    EXPECT_EQ(quill::longAt("\x01\x02\x03\x04", 1, false), std::nullopt);
    EXPECT_EQ(quill::longAt("\x01\x02\x03\x04", -1, false), std::nullopt);
    EXPECT_EQ(quill::longAt("\xff\xff\xff\xfe", 0, false), -2);
    // The result is signed: 0x8001 is 32769, and less 65536 that is -32767.
    EXPECT_EQ(quill::shortAt("\x80\x01", 0, false), -32767);
    EXPECT_EQ(quill::shortAt("\x80\x01", 1, false), std::nullopt);
}

TEST(LineBreaks, WrapAndReplace)
{
    EXPECT_EQ(quill::wrapLinesWith("aaaa bbbb cccc dddd", "", "\n", 10), "aaaa bbbb\ncccc dddd\n");
    // Lines of 10 + 1 - 2 characters: the last nine fit whole.
    EXPECT_EQ(quill::wrapLinesWith("aaaa bbbb cccc dddd", "> ", "\r\n", 10), "> aaaa\r\n> bbbb\r\n> cccc dddd\r\n");
    EXPECT_EQ(quill::wrapLinesWith("ab\ncd", "", "|", 10), "ab|cd|");
    // A word without blanks is cut hard at 10 + 1 characters, so 26 letters give 11, 11 and 4.
    EXPECT_EQ(quill::wrapLinesWith("abcdefghijklmnopqrstuvwxyz", "", "\n", 10), "abcdefghijk\nlmnopqrstuv\nwxyz\n");
    // Own breaks beyond a line's width, then within it, then again beyond.
    EXPECT_EQ(quill::wrapLinesWith("aaaa bbbb cccc\ndddd eeee ffff gggg\n", "", "|", 10),
        "aaaa bbbb|cccc|dddd eeee|ffff gggg|");
    // A width of 9 is refused with empty output; 10 is accepted.
    EXPECT_EQ(quill::wrapLinesWith("text", "", "\n", 9), "");
    EXPECT_EQ(quill::wrapLinesWith("", "", "\n", 10), "");
    // Many empty lines with an empty line start: more output than a fixed
    // multiple of the input would hold.
    const std::string blank(1000, '\n');
    EXPECT_EQ(quill::wrapLinesWith(blank, "", "\r\n", 10).size(), 2000u);

    // The last line gets a break if it has none, an existing one is not doubled, and empty text
    // stays empty.
    EXPECT_EQ(quill::setLinebreaks("a\r\nb", "\n"), "a\nb\n");
    EXPECT_EQ(quill::setLinebreaks("a\nb\n", "\n"), "a\nb\n");
    EXPECT_EQ(quill::setLinebreaks("ab", "\r\n"), "ab\r\n");
    EXPECT_EQ(quill::setLinebreaks("", "\n"), "");
}

TEST(Hex, BinaryAndBack)
{
    EXPECT_EQ(quill::binaryToHex(std::string("\x00\xab\x10", 3)), "00ab10");
    // The odd last digit has no partner and is dropped.
    EXPECT_EQ(quill::hexToBinary("00ab1"), std::string("\x00\xab", 2));
}

TEST(Cram, Rfc2195Example)
{
    EXPECT_EQ(
        quill::makeCramResponse("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+", "tim", "tanstaaftanstaaf"),
        "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

} // namespace
