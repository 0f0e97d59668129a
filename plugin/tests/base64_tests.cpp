#include "base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nptulb;

TEST(Base64, KnownTextsBothWays)
{
    struct Case {
        std::string plain;
        std::string encoded;
    };
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "\xFB\xFF\xBF", "+/+/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::string out = "prefix:";
        base64Encode(reinterpret_cast<const uint8_t*>(c.plain.data()), c.plain.size(), out);
        EXPECT_EQ(out, "prefix:" + c.encoded);
        EXPECT_EQ(base64EncodedLength(c.plain.size()), c.encoded.size());
        auto decoded = base64Decode(c.encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
    }
}

TEST(Base64, RoundTripOfEveryByteValue)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(uint8_t(i * 7 + i / 256));
    for (size_t length : { size_t(0), size_t(1), size_t(2), size_t(3), size_t(254), size_t(1000) }) {
        std::string text;
        base64Encode(bytes.data(), length, text);
        auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)));
    }
}

TEST(Base64, UnpaddedLineBrokenAndBadTexts)
{
    // A text cut short of a full group gives the whole bytes it holds.
    EXPECT_EQ(*base64Decode("Zm9vYg"), (std::vector<uint8_t> { 'f', 'o', 'o', 'b' }));
    EXPECT_EQ(*base64Decode("Zm9vYmE"), (std::vector<uint8_t> { 'f', 'o', 'o', 'b', 'a' }));
    EXPECT_EQ(*base64Decode("Zm9vY"), (std::vector<uint8_t> { 'f', 'o', 'o' }));
    EXPECT_EQ(*base64Decode("Zm9v\r\nYmFy\r\n"), (std::vector<uint8_t> { 'f', 'o', 'o', 'b', 'a', 'r' }));
    EXPECT_EQ(*base64Decode("Zg==garbage!"), (std::vector<uint8_t> { 'f' }));
    EXPECT_FALSE(base64Decode("<html>"));
    EXPECT_FALSE(base64Decode(std::string("Zm\0v", 4)));
}
