// The VX string and memory functions for zero-terminated qchar strings.

#include <gtest/gtest.h>

#include <string>

#include "tulbgui/vxstring.h"

namespace {

using Text = std::u32string;

// Checks the VX string and memory functions against literal results, using char32_t literals as
// qchar strings. The q overloads view a Text as the qchar pointer those functions take, read-only
// or writable, and fromQ turns a returned pointer back into a Text for comparison. Pointers from q
// lead into the Text itself, so search results are checked as offsets from q(s). The tokenizer
// checks depend on their order, since a call with a null text continues where the one before it
// stopped.
const qchar* q(const Text& text)
{
    return reinterpret_cast<const qchar*>(text.c_str());
}

qchar* q(Text& text)
{
    return reinterpret_cast<qchar*>(text.data());
}

// A null result becomes the visible text <null>, so an unexpected null shows as a mismatch instead
// of being read.
Text fromQ(const qchar* s)
{
    return s ? Text(reinterpret_cast<const char32_t*>(s)) : Text(U"<null>");
}

TEST(VxString, Comparisons)
{
    struct Case {
        const char32_t* a;
        const char32_t* b;
        qlong n;
        int cmp; // VXstrcmp
        int ncmp; // VXstrncmp over n
        bool equal;
    };
    // Read as signed 32-bit values these two would order the other way round, since 0x80000000
    // would be negative.
    const char32_t high[] = { 0x80000000u, 0 };
    const char32_t low[] = { 0x7FFFFFFFu, 0 };
    // Null counts as the empty string throughout. In the first row n = 2 hides the extra c, so
    // only the full comparison differs; in the third, n = 9 reaches past the terminator, where the
    // comparison has to stop.
    const Case cases[] = {
        { U"ab", U"abc", 2, -1, 0, false },
        { U"b", U"abc", 1, 1, 1, false },
        { U"abc", U"abc", 9, 0, 0, true },
        { U"", U"", 1, 0, 0, true },
        { high, low, 1, 1, 1, false }, // unsigned
        { nullptr, U"", 1, 0, 0, true },
        { nullptr, U"a", 1, -1, -1, false },
        { nullptr, nullptr, 1, 0, 0, true },
    };
    for (const Case& c : cases) {
        auto* a = reinterpret_cast<const qchar*>(c.a);
        auto* b = reinterpret_cast<const qchar*>(c.b);
        // Both lengths in one number: "ab" with "abc" traces as 203. Null counts as the 6
        // characters of <null>, so null with "" traces as 600.
        SCOPED_TRACE(fromQ(a).size() * 100 + fromQ(b).size());
        EXPECT_EQ(VXstrcmp(a, b), c.cmp);
        EXPECT_EQ(VXstrcmp(b, a), -c.cmp);
        EXPECT_EQ(VXstrncmp(a, b, c.n), c.ncmp);
        EXPECT_EQ(VXstrequal(a, b), c.equal);
        EXPECT_EQ(VXstrequal(b, a), c.equal);
    }
    // Index 1 decides, with 0x80 above 0x7F as unsigned bytes; the opposite order at index 2 must
    // not matter.
    const qbyte x[] = { 1, 0x80, 3 };
    const qbyte y[] = { 1, 0x7F, 4 };
    EXPECT_EQ(VXmemcmp(x, y, 3), 1);
    EXPECT_EQ(VXmemcmp(y, x, 3), -1);
    EXPECT_EQ(VXmemcmp(x, y, 1), 0);
}

TEST(VxString, Searches)
{
    const Text s = U"hello, world";
    EXPECT_EQ(VXstrlen(q(s)), 12);
    EXPECT_EQ(VXstrlen(nullptr), 0);
    EXPECT_EQ(VXstrstr(q(s), q(Text(U"wor"))), q(s) + 7);
    EXPECT_EQ(VXstrstr(q(s), q(Text(U""))), q(s));
    EXPECT_EQ(VXstrstr(q(s), q(Text(U"worlds"))), nullptr);
    EXPECT_EQ(VXstrchr(q(s), 'o'), q(s) + 4);
    // Unlike the C library's strchr, a search for the terminator finds nothing.
    EXPECT_EQ(VXstrchr(q(s), 0), nullptr);
    EXPECT_EQ(VXstrchr(nullptr, 'o'), nullptr);
    EXPECT_EQ(VXstrrchr(q(s), 'o'), q(s) + 8);
    EXPECT_EQ(VXstrrchr(q(Text(U"")), 'o'), nullptr);
    EXPECT_EQ(VXstrrchr(q(s), 'z'), nullptr);
    EXPECT_EQ(VXstrcspn(q(s), q(Text(U" ,"))), 5);
    EXPECT_EQ(VXstrspn(q(s), q(Text(U"leh"))), 4);
    EXPECT_EQ(VXstrpbrk(q(s), q(Text(U"wr"))), q(s) + 7);
    EXPECT_EQ(VXstrpbrk(q(s), q(Text(U"xyz"))), nullptr);
    const qbyte bytes[] = { 5, 6, 7, 6 };
    EXPECT_EQ(VXmemchr(bytes, 6, 4), bytes + 1);
    EXPECT_EQ(VXmemchr(bytes, 6, 1), nullptr);
}

TEST(VxString, Copies)
{
    Text buffer(6, U'x');
    VXstrncpy(q(buffer), q(Text(U"ab")), 4);
    // The explicit length 6 keeps the two padding zeros, at which the literal would otherwise end.
    EXPECT_EQ(buffer, Text(U"ab\0\0xx", 6));
    buffer.assign(6, U'x');
    VXstrncpy(q(buffer), q(Text(U"ab")), 1);
    EXPECT_EQ(buffer, Text(U"axxxxx")); // unterminated

    Text dst(16, U'\0');
    EXPECT_EQ(VXstrcpy(q(dst), q(Text(U"ab"))), q(dst));
    VXstrcat(q(dst), q(Text(U"cd")));
    VXstrncat(q(dst), q(Text(U"efgh")), 2);
    EXPECT_EQ(fromQ(q(dst)), U"abcdef");
    // A null source leaves the destination as it was instead of emptying it.
    VXstrcpy(q(dst), nullptr);
    VXstrcat(nullptr, q(dst));
    EXPECT_EQ(fromQ(q(dst)), U"abcdef");

    qbyte bytes[] = { 1, 2, 3, 4, 5, 6 };
    // A plain forward copy would read bytes it had already overwritten and end in 1, 2, 1, 2, 1,
    // 2.
    VXmemmove(bytes + 2, bytes, 4); // destination above an overlapping source
    EXPECT_EQ(Text(bytes, bytes + 6), (Text { 1, 2, 1, 2, 3, 4 }));
    VXmemmove(bytes, bytes + 1, 5);
    EXPECT_EQ(Text(bytes, bytes + 6), (Text { 2, 1, 2, 3, 4, 4 }));
    VXmemset(bytes, 9, 3);
    EXPECT_EQ(Text(bytes, bytes + 6), (Text { 9, 9, 9, 3, 4, 4 }));
}

TEST(VxString, Tokens)
{
    Text text = U"a,,b";
    const Text comma = U",";
    EXPECT_EQ(fromQ(VXstrtok(q(text), q(comma))), U"a");
    // The two commas act as one separator, so no empty token comes between a and b.
    EXPECT_EQ(fromQ(VXstrtok(nullptr, q(comma))), U"b");
    EXPECT_EQ(VXstrtok(nullptr, q(comma)), nullptr);
    EXPECT_EQ(VXstrtok(nullptr, q(comma)), nullptr);

    Text spaced = U"  one two";
    EXPECT_EQ(fromQ(VXstrtok(q(spaced), q(Text(U" ")))), U"one");
    EXPECT_EQ(fromQ(VXstrtok(nullptr, q(Text(U"")))), U"two"); // empty delimiters: the rest
    EXPECT_EQ(VXstrtok(q(spaced), nullptr), nullptr);
    Text onlyDelimiters = U",,";
    EXPECT_EQ(VXstrtok(q(onlyDelimiters), q(comma)), nullptr);
}

TEST(VxString, Numbers)
{
    struct Case {
        const char32_t* text;
        qlong base;
        qlong value;
        qlong endOffset;
    };
    // Base 0 takes the base from the prefix: 0755 is 7 * 64 + 5 * 8 + 5 = 493. endOffset counts
    // skipped blanks, sign and prefix too, so "  -0x1F" ends at 7.
    const Case cases[] = {
        { U"  -0x1F", 0, -31, 7 }, { U"0755", 0, 493, 4 }, { U"12z", 10, 12, 2 }, { U"\t+z9", 36, 35 * 36 + 9, 4 },
        { U"0X", 0, 0, 2 }, { U"101", 2, 5, 3 }, { U"19", 8, 1, 1 }, { U"", 0, 0, 0 },
        { U"4294967297", 10, 1, 10 }, // wraps: no overflow test
        { U"7", 1, 0, 0 }, // no digits in an impossible base
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.text).size());
        const auto* s = reinterpret_cast<const qchar*>(c.text);
        qchar* end = nullptr;
        EXPECT_EQ(static_cast<qlong>(VXstrtoul(s, &end, c.base)), c.value);
        EXPECT_EQ(end - s, c.endOffset);
    }

    struct Number {
        qlong value;
        const char32_t* text;
    };
    const Number numbers[] = { { -305, U"-305" }, { 0, U"0" }, { 7, U"7" }, { 2147483647, U"2147483647" },
        { -2147483647 - 1, U"-2147483648" } };
    for (const Number& n : numbers) {
        // The longest result, -2147483648, has 11 characters, which leaves one place for the
        // terminator.
        qchar out[12];
        EXPECT_EQ(VXlongToString(out, n.value), out);
        EXPECT_EQ(fromQ(out), Text(n.text));
    }
}

} // namespace
