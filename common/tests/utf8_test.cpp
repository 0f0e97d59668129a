// The UTF-8 encoder checked against glibc's iconv over every code point.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// Gives the reference encoding from a single iconv call, with the code points passed in as
// little-endian 32-bit values.
std::string iconvUtf8(const std::vector<uint32_t>& codePoints)
{
    iconv_t converter = iconv_open("UTF-8", "UTF-32LE");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::vector<char> in(codePoints.size() * 4);
    for (size_t i = 0; i < codePoints.size(); ++i)
        for (int b = 0; b < 4; ++b)
            in[4 * i + static_cast<size_t>(b)] = static_cast<char>(codePoints[i] >> (8 * b));
    // Four bytes is the longest UTF-8 form of a scalar value, so this size suffices.
    std::string out(codePoints.size() * 4, '\0');
    char* inAt = in.data();
    size_t inLeft = in.size();
    char* outAt = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &inAt, &inLeft, &outAt, &outLeft), static_cast<size_t>(-1));
    iconv_close(converter);
    // Cuts off the unwritten tail, whose zero bytes would make the comparison fail.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Utf8, EveryScalarValueAsIconvEncodesIt)
{
    std::vector<uint32_t> codePoints;
    // Surrogates are left out because iconv refuses them; the table in the next test covers one
    // instead.
    for (uint32_t c = 0; c < 0x110000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            codePoints.push_back(c);
    std::string ours;
    for (uint32_t c : codePoints)
        vxutf8::append(ours, c);
    EXPECT_EQ(ours, iconvUtf8(codePoints));
}

TEST(Utf8, LengthsAtTheBoundariesAndSurrogatesAsThreeBytes)
{
    // The last two rows are not scalar values, so iconv cannot vouch for them. 0x1FFFFF fills all
    // 21 payload bits of the four-byte form: 3 in the lead byte F7 and 6 in each BF.
    const struct {
        uint32_t codePoint;
        const char* bytes;
    } cases[] = {
        { 0x7F, "\x7F" },
        { 0x80, "\xC2\x80" },
        { 0x7FF, "\xDF\xBF" },
        { 0x800, "\xE0\xA0\x80" },
        { 0xFFFF, "\xEF\xBF\xBF" },
        { 0x10000, "\xF0\x90\x80\x80" },
        { 0x10FFFF, "\xF4\x8F\xBF\xBF" },
        { 0xD800, "\xED\xA0\x80" },
        { 0x1FFFFF, "\xF7\xBF\xBF\xBF" },
    };
    for (const auto& test : cases) {
        std::string out;
        vxutf8::append(out, test.codePoint);
        EXPECT_EQ(out, test.bytes) << std::hex << test.codePoint;
    }
    // Zero cannot go in the table: its expected bytes, read as a C string, would compare as empty.
    std::string zero;
    vxutf8::append(zero, 0);
    EXPECT_EQ(zero, std::string(1, '\0'));
}

} // namespace
