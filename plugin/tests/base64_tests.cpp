/*
 * Checks the Base64 encoder and decoder against fixed texts, against each other and against
 * OpenSSL's encoder. Encoding appends to a string the caller hands in. Decoding has two forms that
 * must agree: base64Decode returns the bytes in an optional vector, while base64DecodeTo fills a
 * buffer sized by base64DecodedCapacity, or just counts when given a null pointer. In both, an
 * empty optional means an unreadable text, which is a different answer from zero bytes.
 */
#include "base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace nptulb;

TEST(Base64, KnownTextsBothWays)
{
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // The last row reaches the two symbols outside letters and digits: the bytes FB FF BF split
    // into the six-bit values 62, 63, 62, 63, which are written as "+/+/".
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
        // Starting from a filled string shows that the encoder appends; one that overwrote or
        // cleared its output would lose the prefix.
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
    // Since 7 is odd, 256 values of i in a row give every byte value once. The i / 256 term shifts
    // each later run, so that i = 256 gives 1793, which is 1 as a byte, where i = 0 gave 0.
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
    // The fifth character holds six bits, less than a byte, so it is dropped without making the
    // text unreadable.
    EXPECT_EQ(*base64Decode("Zm9vY"), (std::vector<uint8_t> { 'f', 'o', 'o' }));
    EXPECT_EQ(*base64Decode("Zm9v\r\nYmFy\r\n"), (std::vector<uint8_t> { 'f', 'o', 'o', 'b', 'a', 'r' }));
    // Decoding ends at the padding, so the '!' after it does no harm.
    EXPECT_EQ(*base64Decode("Zg==garbage!"), (std::vector<uint8_t> { 'f' }));
    EXPECT_FALSE(base64Decode("<html>"));
    // The explicit length keeps the NUL inside the string; built from the literal alone, the text
    // would end after "Zm".
    EXPECT_FALSE(base64Decode(std::string("Zm\0v", 4)));
}

TEST(Base64, EncodesAndDecodesAsOpenSslDoes)
{
    // Groups whose first and second halves take every 12-bit value, cut at
    // every length of the first few groups and short of the end, against
    // an independent encoder.
    std::vector<uint8_t> bytes;
    for (uint32_t half = 0; half < 4096; ++half) {
        // The lower half runs down while the upper runs up: half = 1 gives 0x001FFE, stored as the
        // bytes 00, 1F, FE.
        const uint32_t group = (half << 12) | (4095 - half);
        bytes.insert(bytes.end(), { uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group) });
    }
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 12; ++length)
        lengths.push_back(length);
    // The 4096 groups make 12288 bytes, so the cuts of 0, 1 and 2 leave a last group of three, two
    // and one bytes.
    for (size_t cut = 0; cut < 3; ++cut)
        lengths.push_back(bytes.size() - cut);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        // EVP_EncodeBlock writes a NUL after the text and leaves it out of its count. For 4 bytes
        // that takes 9 characters of room, which the resize below brings back to 8.
        std::string reference(4 * ((length + 2) / 3) + 1, '\0');
        const int written
            = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()), bytes.data(), int(length));
        reference.resize(size_t(written));
        std::string ours;
        base64Encode(bytes.data(), length, ours);
        ASSERT_EQ(ours, reference);

        // The input begins with a zero byte, so a zero-filled buffer would hide a first byte that
        // was never written; 0xEE shows it.
        std::vector<uint8_t> decoded(base64DecodedCapacity(ours.size()), 0xEE);
        std::optional<size_t> count = base64DecodeTo(ours, decoded.data());
        ASSERT_TRUE(count);
        ASSERT_EQ(*count, length);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + long(length), bytes.begin()));
        EXPECT_EQ(base64DecodeTo(ours, nullptr), count);
    }
}

TEST(Base64, DecodingIntoRoomCountsWhatItWouldWrite)
{
    // The room the capacity gives is enough for any text, blanks and cut
    // groups included; a bad character anywhere makes the text unreadable.
    struct Case {
        std::string text;
        std::optional<size_t> length;
    };
    // Zero and nullopt must stay apart: "Z" is readable but holds less than a byte, while one '*'
    // spoils the text even after a complete group.
    const Case cases[] = {
        { "", 0 },
        { "Z", 0 },
        { "Zg", 1 },
        { "Zm9", 2 },
        { "Zm9v", 3 },
        { " Z m 9 v Y g ", 4 },
        { "Zm9vYg==Zm9v", 4 },
        { "Zm9v*", std::nullopt },
        { "\x80Zm9v", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> room(base64DecodedCapacity(c.text.size()));
        EXPECT_EQ(base64DecodeTo(c.text, room.data()), c.length);
        EXPECT_EQ(base64DecodeTo(c.text, nullptr), c.length);
    }
}
