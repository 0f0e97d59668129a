// The regular expressions of patternMatch against PCRE2 (its 32-bit
// library, with DOTALL and DOLLAR_ENDONLY and our escapes translated) as an
// independent matcher, over random patterns and texts of the shared
// subset: both must agree on the position and length of the first match.

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "calculation/regex_matcher.h"
#include "testsupport/wide_text.h"

namespace {

// Our dialect into PCRE2's: a backslash makes the next character literal,
// '{' and '}' are plain; inside a set every character but the closing
// ']' is itself.
std::u32string translate(const std::u32string& pattern)
{
    // Escapes and sets are rewritten, and the rest is copied as it stands. A backslash that ends
    // the pattern has no next character, so it reaches the last branch and is copied alone.
    std::u32string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        if (c == U'\\' && i + 1 < pattern.size()) {
            // A letter or digit loses its backslash, because PCRE2 would read a pair such as \d as
            // a class and not as the letter d. Other characters keep theirs, so \. stays \. and is
            // still a plain dot.
            const char32_t next = pattern[++i];
            if ((next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z') || (next >= U'0' && next <= U'9'))
                out.push_back(next);
            else
                out += std::u32string(U"\\") + next;
        } else if (c == U'{' || c == U'}') {
            out += std::u32string(U"\\") + c;
        } else if (c == U'[') {
            out.push_back(c);
            size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == U'^')
                out.push_back(pattern[j++]);
            // A ']' in first place, also after '^', belongs to the set and does not close it. So
            // []-] becomes [\]-], a set of ']' and '-'. The '-' is copied bare, which keeps ranges
            // such as a-c working.
            bool first = true;
            for (; j < pattern.size() && (first || pattern[j] != U']'); ++j, first = false) {
                const char32_t s = pattern[j];
                if (s == U'\\' || s == U'[' || s == U']')
                    out.push_back(U'\\');
                out.push_back(s);
            }
            if (j < pattern.size())
                out.push_back(U']');
            // i now stands on the closing ']', which the outer loop steps over. If the set was
            // never closed, i is the pattern's length and the loop ends.
            i = j;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// One matcher's answer in a form both can fill. A pattern that fails to compile and a text without
// a match both leave position 0, so compiled must be looked at first.
struct Found {
    bool compiled = false;
    long position = 0; // 1-based, 0 for none
    long length = 0;
};

// Pattern and text go in as bare pointers without a length, so both need the terminating zero that
// c_str() gives. The casts rely on qchar being as wide as char32_t.
Found ours(const std::u32string& pattern, const std::u32string& text)
{
    Found found;
    std::string error;
    const auto program = vxregex::regcomp(reinterpret_cast<const qchar*>(pattern.c_str()), error);
    if (!program)
        return found;
    found.compiled = true;
    vxregex::Match match {};
    const auto* chars = reinterpret_cast<const qchar*>(text.c_str());
    if (vxregex::regexec(program.get(), chars, chars, match, error) == vxregex::ExecResult::Match) {
        // Offsets count from 0 and the end lies one past the match, so a match over offsets 1 to 5
        // gives position 2 and length 4.
        found.position = match.start[0] + 1;
        found.length = match.end[0] - match.start[0];
    }
    return found;
}

// The same question put to PCRE2, answered in the same units: with 32-bit code units an offset
// counts characters, so it compares directly with ours.
Found theirs(const std::u32string& pattern, const std::u32string& text)
{
    Found found;
    const std::u32string translated = translate(pattern);
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
        PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
    if (!compiled)
        return found;
    found.compiled = true;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled, nullptr);
    const int result
        = pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
    // Negative results cover both no match and a matching error, and either leaves position 0.
    // Zero would mean too few offset pairs, which cannot happen with match data created from the
    // pattern itself.
    if (result >= 0) {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
        // The offsets point into the match data, so they are read before it is freed.
        found.position = static_cast<long>(vector[0]) + 1;
        found.length = static_cast<long>(vector[1] - vector[0]);
    }
    pcre2_match_data_free(data);
    pcre2_code_free(compiled);
    return found;
}

using testsupport::narrow;

// A random pattern of the shared subset over a small alphabet.
class PatternMaker {
public:
    // A fixed seed repeats the same patterns and texts on each run with the same standard library.
    // Both are drawn from one generator, so an added or removed pick changes everything drawn
    // after it.
    explicit PatternMaker(unsigned seed)
        : m_random(seed)
    {
    }

    // One branch, then another after '|' with a chance of one in five each time. depth limits how
    // far groups may nest inside.
    std::u32string expression(int depth)
    {
        std::u32string out = branch(depth);
        while (pick(5) == 0)
            out += U"|" + branch(depth);
        return out;
    }

    // The length runs from 0 to longest, both included, so empty texts occur too. The letters are
    // those the atoms name, which makes matches frequent.
    std::u32string text(int longest = 11)
    {
        std::u32string out;
        const int length = pick(longest + 1);
        for (int i = 0; i < length; ++i)
            out.push_back(U"abcx.-]"[pick(7)]);
        return out;
    }

private:
    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // One to three pieces, never none: neither an empty alternative nor an empty group is made.
    std::u32string branch(int depth)
    {
        std::u32string out;
        const int pieces = 1 + pick(3);
        for (int i = 0; i < pieces; ++i)
            out += piece(depth);
        return out;
    }

    // Half of the atoms get a repetition, since three of the six picks add one.
    std::u32string piece(int depth)
    {
        // Anchors take no repetition in PCRE2.
        if (pick(10) == 0)
            return pick(4) == 0 ? U"^" : U"$";
        std::u32string out = atom(depth);
        switch (pick(6)) {
        case 0:
            return out + U"*";
        case 1:
            return out + U"+";
        case 2:
            return out + U"?";
        default:
            return out;
        }
    }

    // At depth 0 the pick stops at 7 and the group case cannot be reached, which ends the
    // recursion through expression(). A start depth of 2 therefore gives at most two groups inside
    // each other.
    std::u32string atom(int depth)
    {
        switch (pick(depth > 0 ? 9 : 8)) {
        case 0:
            return U".";
        case 1:
            return U"[ab]";
        case 2:
            return U"[^a]";
        case 3:
            return U"[a-c]";
        case 4:
            return U"\\.";
        case 5:
            return U"\\-";
        case 6:
            return U"[]-]";
        case 7:
            return std::u32string(1, U"abcx"[pick(4)]);
        default:
            return U"(" + expression(depth - 1) + U")";
        }
    }

    std::mt19937 m_random;
};

// Each round tries one pattern on up to four texts. Whatever our compiler accepts must compile in
// PCRE2 as well, otherwise the test stops there.
TEST(CalcRegex, AgreesWithPcre2OnTheSharedSubset)
{
    PatternMaker maker(20261214);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::u32string pattern = maker.expression(2);
        for (int t = 0; t < 4; ++t) {
            const std::u32string text = maker.text();
            const Found a = ours(pattern, text);
            // Compiling depends on the pattern alone, so the remaining texts would fail the same
            // way.
            if (!a.compiled)
                break; // outside the shared subset (an empty operand of * or +)
            const Found b = theirs(pattern, text);
            ASSERT_TRUE(b.compiled) << narrow(pattern);
            EXPECT_EQ(a.position, b.position) << narrow(pattern) << " on " << narrow(text);
            EXPECT_EQ(a.length, b.length) << narrow(pattern) << " on " << narrow(text);
            ++compared;
        }
    }
    // Guards against a hollow pass: if most patterns were refused, few of the at most 12000
    // comparisons would take place and the loop would still report no difference.
    EXPECT_GT(compared, 5000);
}

// Texts of up to 70 characters: the searches for a pattern's first
// characters and for the string every match contains read several
// characters at a time, and a hit may fall in any place of a block or in
// the characters after the last whole block.
TEST(CalcRegex, AgreesWithPcre2OnLongerTexts)
{
    PatternMaker maker(20261215);
    int compared = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::u32string pattern = maker.expression(2);
        for (int t = 0; t < 4; ++t) {
            const std::u32string text = maker.text(70);
            const Found a = ours(pattern, text);
            if (!a.compiled)
                break;
            const Found b = theirs(pattern, text);
            ASSERT_TRUE(b.compiled) << narrow(pattern);
            EXPECT_EQ(a.position, b.position) << narrow(pattern) << " on " << narrow(text);
            EXPECT_EQ(a.length, b.length) << narrow(pattern) << " on " << narrow(text);
            ++compared;
        }
    }
    // At most 6000 comparisons are possible here, from 1500 patterns with four texts each.
    EXPECT_GT(compared, 2500);
}

// A refused pattern gives a null program and its reason in error. The messages are compared word
// for word, so a changed wording fails here.
TEST(CalcRegex, CompileErrors)
{
    struct Case {
        const char32_t* pattern;
        const char* error;
    };
    const Case cases[] = {
        { U"(a*)*", "*+ operand could be empty" },
        { U"((((((((((a))))))))))", "too many ()" },
        { U"a)", "unmatched ()" },
        { U"(a", "unterminated ()" },
        { U"a**", "nested *?+" },
        { U"a*?", "nested *?+" },
        { U"*a", "?+* follows nothing" },
        { U"[ab", "unmatched []" },
        { U"[c-a]", "invalid [] range" },
        { U"ab\\", "trailing \\" },
        { U"a|*", "?+* follows nothing" },
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(vxregex::regcomp(reinterpret_cast<const qchar*>(c.pattern), error), nullptr);
        EXPECT_EQ(error, c.error) << c.error;
    }
    std::string error;
    // Nine groups still compile, while the ten in the table are too many.
    EXPECT_NE(vxregex::regcomp(reinterpret_cast<const qchar*>(U"(((((((((a)))))))))"), error), nullptr);
    EXPECT_EQ(vxregex::regcomp(nullptr, error), nullptr);
    EXPECT_EQ(error, "NULL argument to regcomp");
    // A set of a huge range makes a program too big.
    EXPECT_EQ(vxregex::regcomp(reinterpret_cast<const qchar*>(U"[\u0001-\uFFFF]"), error), nullptr);
    EXPECT_EQ(error, "regexp too big");
}

// Offsets in "zxaac" are z 0, x 1, a 2, a 3, c 4. The whole match "xaac" is 1 to 5, the first
// group "aa" 2 to 4 and the second "c" 4 to 5. A group the pattern does not have keeps -1.
TEST(CalcRegex, GroupsKeepTheirPositions)
{
    std::string error;
    const auto program = vxregex::regcomp(reinterpret_cast<const qchar*>(U"x(a+)(b|c)"), error);
    ASSERT_NE(program, nullptr);
    vxregex::Match match {};
    const char32_t* text = U"zxaac";
    const auto* chars = reinterpret_cast<const qchar*>(text);
    ASSERT_EQ(vxregex::regexec(program.get(), chars, chars, match, error), vxregex::ExecResult::Match);
    EXPECT_EQ(match.start[0], 1);
    EXPECT_EQ(match.end[0], 5);
    EXPECT_EQ(match.start[1], 2);
    EXPECT_EQ(match.end[1], 4);
    EXPECT_EQ(match.start[2], 4);
    EXPECT_EQ(match.end[2], 5);
    EXPECT_EQ(match.start[3], -1);
}

} // namespace
