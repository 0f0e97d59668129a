// The UTF-16 surrogate helper checked against glibc's iconv over every code
// point that takes a pair, and at the edges of the surrogate ranges.
#include "common/utf16.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Gives the reference result: lays the code points out as UTF-32LE bytes, has iconv convert them
// in one call, and reassembles the output bytes into 16-bit units.
std::u16string iconvUtf16(const std::vector<uint32_t>& codePoints)
{
    // With the byte order named, glibc writes no byte order mark, which would otherwise appear as
    // an extra leading unit.
    iconv_t converter = iconv_open("UTF-16LE", "UTF-32LE");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::vector<char> in(codePoints.size() * 4);
    // Low byte first whatever the host's order: 0x1F600 becomes 00 F6 01 00.
    for (size_t i = 0; i < codePoints.size(); ++i)
        for (int b = 0; b < 4; ++b)
            in[4 * i + static_cast<size_t>(b)] = static_cast<char>(codePoints[i] >> (8 * b));
    // A code point takes at most two units, four bytes, so the output cannot run out of room.
    std::vector<char> out(codePoints.size() * 4);
    char* inAt = in.data();
    size_t inLeft = in.size();
    char* outAt = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &inAt, &inLeft, &outAt, &outLeft), static_cast<size_t>(-1));
    iconv_close(converter);
    std::u16string units;
    // outLeft counts the bytes left unwritten. The unsigned casts keep a byte of 0x80 or above
    // from sign-extending over the other half.
    for (size_t i = 0; i + 1 < out.size() - outLeft; i += 2)
        units.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(out[i]) | (static_cast<unsigned char>(out[i + 1]) << 8)));
    return units;
}

TEST(Utf16, EveryScalarValueSplitsAsIconvDoesAndJoinsBack)
{
    std::vector<uint32_t> codePoints;
    // iconv rejects lone surrogates, which would make the whole conversion fail.
    for (uint32_t c = 0; c < 0x110000; ++c)
        if (!vxutf16::isSurrogate(c))
            codePoints.push_back(c);
    std::u16string ours;
    for (uint32_t c : codePoints)
        vxutf16::putUnits(c, [&](char16_t unit) { ours.push_back(unit); });
    ASSERT_EQ(ours, iconvUtf16(codePoints));

    std::vector<uint32_t> joined;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (vxutf16::isHighSurrogate(ours[i]) && i + 1 < ours.size() && vxutf16::isLowSurrogate(ours[i + 1])) {
            joined.push_back(vxutf16::combine(ours[i], ours[i + 1]));
            // The pair used two units; the loop's own step moves past the second.
            ++i;
        } else {
            joined.push_back(ours[i]);
        }
    }
    EXPECT_EQ(joined, codePoints);
}

TEST(Utf16, SurrogateRangesEndWhereTheyShould)
{
    const struct {
        uint32_t unit;
        bool high;
        bool low;
    } cases[] = {
        { 0xD7FF, false, false },
        { 0xD800, true, false },
        { 0xDBFF, true, false },
        { 0xDC00, false, true },
        { 0xDFFF, false, true },
        { 0xE000, false, false },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(vxutf16::isHighSurrogate(test.unit), test.high) << std::hex << test.unit;
        EXPECT_EQ(vxutf16::isLowSurrogate(test.unit), test.low) << std::hex << test.unit;
        EXPECT_EQ(vxutf16::isSurrogate(test.unit), test.high || test.low) << std::hex << test.unit;
    }
    // A pair encodes the code point less 0x10000: 0x10000 leaves 0 for both halves, and 0x10FFFF
    // leaves 0xFFFFF, ten set bits each, giving 0xD800 + 0x3FF and 0xDC00 + 0x3FF.
    EXPECT_EQ(vxutf16::highSurrogate(0x10000), 0xD800);
    EXPECT_EQ(vxutf16::lowSurrogate(0x10000), 0xDC00);
    EXPECT_EQ(vxutf16::highSurrogate(0x10FFFF), 0xDBFF);
    EXPECT_EQ(vxutf16::lowSurrogate(0x10FFFF), 0xDFFF);
}

} // namespace
