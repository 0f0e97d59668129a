// The line tables an entry field keeps by text: bounded in count and in
// bytes, the oldest dropped first.

#include <gtest/gtest.h>

#include <string>

#include "kept_layouts.h"

using fields::KeptLayouts;

namespace {

std::u32string textOf(char32_t letter, size_t length)
{
    return std::u32string(length, letter);
}

KeptLayouts::Lines linesOf(qlong count)
{
    KeptLayouts::Lines lines;
    for (qlong i = 0; i < count; ++i)
        lines.emplace_back(i * 10, 10);
    return lines;
}

} // namespace

TEST(KeptLayouts, LongTextsStayWithinTheByteBoundDroppingTheOldestFirst)
{
    constexpr size_t kBound = 1 << 20;
    KeptLayouts kept(2048, kBound);
    // Texts of 100,000 characters: ten of them are far past the bound.
    const size_t length = 100000;
    const size_t each = KeptLayouts::costOf(length, 3);
    for (char32_t letter = U'a'; letter < U'a' + 10; ++letter) {
        kept.keep(textOf(letter, length), linesOf(3));
        EXPECT_LE(kept.bytes(), kBound);
    }
    EXPECT_EQ(kept.size(), kBound / each);
    EXPECT_EQ(kept.bytes(), kept.size() * each);
    // The newest are kept with their tables, the oldest are gone.
    ASSERT_NE(kept.find(textOf(U'j', length)), nullptr);
    EXPECT_EQ(*kept.find(textOf(U'j', length)), linesOf(3));
    EXPECT_NE(kept.find(textOf(static_cast<char32_t>(U'j' + 1 - kept.size()), length)), nullptr);
    EXPECT_EQ(kept.find(textOf(U'a', length)), nullptr);
    EXPECT_EQ(kept.find(textOf(static_cast<char32_t>(U'j' - kept.size()), length)), nullptr);
}

TEST(KeptLayouts, ATextPastTheWholeBoundIsNotKeptAndDropsNothing)
{
    KeptLayouts kept(2048, 4096);
    kept.keep(U"short", linesOf(1));
    const size_t before = kept.bytes();
    kept.keep(textOf(U'x', 2000), linesOf(1));
    EXPECT_EQ(kept.find(textOf(U'x', 2000)), nullptr);
    EXPECT_NE(kept.find(U"short"), nullptr);
    EXPECT_EQ(kept.bytes(), before);
}

TEST(KeptLayouts, CountBoundDropsTheOldestAndClearForgetsAll)
{
    KeptLayouts kept(3);
    for (char32_t letter : { U'a', U'b', U'c', U'd' })
        kept.keep(std::u32string(1, letter), linesOf(1));
    EXPECT_EQ(kept.size(), 3U);
    EXPECT_EQ(kept.find(U"a"), nullptr);
    EXPECT_NE(kept.find(U"d"), nullptr);
    // Keeping a kept text again changes nothing.
    kept.keep(U"b", linesOf(5));
    EXPECT_EQ(*kept.find(U"b"), linesOf(1));
    EXPECT_EQ(kept.bytes(), 3 * KeptLayouts::costOf(1, 1));
    kept.clear();
    EXPECT_EQ(kept.size(), 0U);
    EXPECT_EQ(kept.bytes(), 0U);
    EXPECT_EQ(kept.find(U"d"), nullptr);
}
