/*
 * Checks the codecs against published MD5 and keyed MD5 digests, hand-written tables of input and
 * expected output, and round trips. The helpers at the top turn the pointer-and-length interface
 * into strings: they size the output buffer as a caller must, run one codec and return just the
 * characters it reports. Some helpers also assert part of the buffer contract, so each test that
 * uses them checks that as well. The in-place decoders are called directly on a copy of the input.
 */
#include "codecs/maker_codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hexOf(const uint8_t* bytes, size_t count)
{
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        char pair[2];
        maker::byteToHexLower(bytes[index], pair);
        // The pair has no terminating zero, so its length is given.
        text.append(pair, 2);
    }
    return text;
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

std::string md5Hex(const std::string& text)
{
    uint8_t digest[16];
    maker::md5(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return hexOf(digest, 16);
}

std::string encode64(const std::string& bytes)
{
    std::vector<char> out(maker::base64EncodedSize(bytes.size()));
    const size_t length = maker::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    // The size helper must be exact and not just large enough: "Ma" needs 4 * ((2 + 2) / 3) + 1 =
    // 5 bytes, four characters and the zero.
    EXPECT_EQ(length + 1, out.size());
    return { out.data(), length };
}

std::string decode64(const std::string& text, size_t limit = 1000)
{
    // The filler is not zero, so the check of out[count] below passes only if the decoder wrote
    // its terminator. The extra byte is room for that zero when the limit is reached.
    std::vector<uint8_t> out(limit + 1, 0xEE);
    const size_t count = maker::base64Decode(text.data(), text.size(), out.data(), limit);
    EXPECT_EQ(out[count], 0);
    return { out.begin(), out.begin() + static_cast<long>(count) };
}

std::string escape(const std::string& text, bool upper, bool addLineFeeds)
{
    std::vector<char> out(maker::escapeEncodedSize(text.size()));
    const size_t length = maker::escapeEncode(
        reinterpret_cast<const uint8_t*>(text.data()), text.size(), upper, addLineFeeds, out.data());
    return { out.data(), length };
}

TEST(Md5, Rfc1321Vectors)
{
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    // Eighty characters, more than one 64-byte block, so the hash has to carry its state from one
    // block to the next.
    EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, StreamedInPiecesEqualsOneCallAndFinalClearsTheContext)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, more than sixty-four bytes long.";
    maker::Md5Context context;
    maker::md5Init(context);
    // The text has 77 bytes, so it goes in as eleven pieces of 7. The tenth covers bytes 63 to 69
    // and so crosses the block boundary at 64, which makes the context keep a partly filled block
    // between calls.
    for (size_t index = 0; index < text.size(); index += 7)
        maker::md5Update(
            context, reinterpret_cast<const uint8_t*>(text.data()) + index, std::min<size_t>(7, text.size() - index));
    uint8_t digest[16];
    maker::md5Final(context, digest);
    EXPECT_EQ(hexOf(digest, 16), md5Hex(text));
    for (uint8_t byte : context.storage)
        ASSERT_EQ(byte, 0);
}

TEST(HmacMd5, Rfc2202Vectors)
{
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* digest;
    };
    // The 16-byte and 4-byte keys are padded with zeros to a block, while the 80-byte keys exceed
    // 64 bytes and are hashed first. The last case also has data longer than a block.
    const std::vector<Case> cases = {
        { std::vector<uint8_t>(16, 0x0b), bytesOf("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d" },
        { bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738" },
        { std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6" },
        { std::vector<uint8_t>(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
            "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd" },
        { std::vector<uint8_t>(80, 0xaa),
            bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
            "6f630fad67cda0ee1fb1f562db3aa53e" },
    };
    for (const Case& test : cases) {
        uint8_t digest[16];
        maker::hmacMd5(test.data.data(), test.data.size(), test.key.data(), test.key.size(), digest);
        EXPECT_EQ(hexOf(digest, 16), test.digest);
    }
}

TEST(HexDigits, PairsAndDigits)
{
    EXPECT_EQ(maker::hexPairToByte('a', 'F'), 0xAF);
    EXPECT_EQ(maker::hexPairToByte('0', '9'), 0x09);
    char pair[2];
    maker::byteToHexUpper(0xAB, pair);
    EXPECT_EQ(std::string(pair, 2), "AB");
    EXPECT_TRUE(maker::isHexDigit('f'));
    EXPECT_FALSE(maker::isHexDigit('g'));
    // The decoders rely on zero not being a digit: it stops their look-ahead at the end of a text.
    EXPECT_FALSE(maker::isHexDigit(0));
}

TEST(Base64, EncodingPadsTheLastGroup)
{
    EXPECT_EQ(encode64(""), "");
    EXPECT_EQ(encode64("M"), "TQ==");
    EXPECT_EQ(encode64("Ma"), "TWE=");
    EXPECT_EQ(encode64("Man"), "TWFu");
    // Bytes with the top bit set must not be sign-extended when they are joined into a group. Four
    // bytes make one whole group and a rest of one, which gives two characters and "==".
    EXPECT_EQ(encode64("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(Base64, DecodingRules)
{
    EXPECT_EQ(decode64("  \tTWFu"), "Man"); // two blanks and a tab skipped
    EXPECT_EQ(decode64("TWE="), decode64("TWE")); // stops at "="
    EXPECT_EQ(decode64("TWE="), "Ma");
    EXPECT_EQ(decode64("TQ==TWFu"), "M"); // nothing after the padding
    EXPECT_EQ(decode64("TWFu\r\nTWFu"), "Man"); // a line break ends the run
    // The lone "T" has the value 19, and its six bits become the top of a byte: 19 << 2 = 76,
    // which is "L".
    EXPECT_EQ(decode64("TWFuT"), "ManL");
    EXPECT_EQ(decode64("TWFu\xc3TWFu"), "Man"); // a byte of 128 or more ends it
    // The length is passed as 5 because the zero byte is part of the input. "TW" before it carries
    // 12 bits, enough for one byte; the other four bits are dropped.
    EXPECT_EQ(decode64(std::string("TW\0Fu", 5)), "M");
    // The second group would need 6 bytes, so it is not stored whole. The tail loop then writes
    // one more byte and stops at the limit.
    EXPECT_EQ(decode64("TWFuTWFu", 4), "ManM"); // the limit bounds what is written
    // Even with a limit of 0 the terminating zero is written, into the one byte the helper allots.
    EXPECT_EQ(decode64("TWFu", 0), "");
}

TEST(Base64, DecodeTextSkipsLineBreaksAndRoundTrips)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    // 256 bytes encode to 344 characters, which makes four lines of 76 and one of 40. All byte
    // values occur, so a wrong entry in either table would show in the comparison.
    std::string encoded = encode64(bytes);
    std::string wrapped;
    for (size_t index = 0; index < encoded.size(); index += 76)
        wrapped += encoded.substr(index, 76) + "\r\n";
    std::vector<uint8_t> out(300);
    // The limit is one less than the buffer, which leaves room for the terminating zero.
    const size_t count = maker::base64DecodeText(wrapped.data(), wrapped.size(), out.data(), 299);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(count)), bytes);
}

TEST(Base64, DecodeTextTakesBlanksAroundLeadingLineBreaksAsLeadingBlanks)
{
    const auto decodeText = [](const std::string& text) {
        // Decoding never gives more bytes than there are characters, so the text's own size is a
        // sufficient limit, even for an empty result.
        std::vector<uint8_t> out(text.size() + 1);
        const size_t count = maker::base64DecodeText(text.data(), text.size(), out.data(), text.size());
        return std::string(out.begin(), out.begin() + static_cast<long>(count));
    };
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "\r\n  Zm9v", "foo" }, // a challenge line as a server sends it
        { " \t\r\n\tZm9v", "foo" },
        { "Zm\r\n9v", "foo" }, // breaks inside the text are dropped
        { "Zm 9v", "f" }, // a blank inside still ends the run
        { "\r\n", "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(decodeText(test.in), test.out) << test.in;
}

TEST(PercentCodecs, UnescapeArgs)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        { "a%41b", "aAb" },
        { "a+b", "a b" },
        { "x&y\r&z", "x|y\r&z" }, // "&" is the alias only before the first carriage return
        { "line\nfeed", "linefeed" },
        { "50%", "50%" }, // fewer than two hex digits: kept
        { "5%4", "5%4" },
        { "%4G", "%4G" },
    };
    for (const Case& test : cases) {
        std::string text = test.in;
        maker::unescapeArgs(text.data(), '|');
        // The decoder shortens the text in place but the string keeps its old size, so c_str() is
        // used to cut it at the new terminating zero.
        EXPECT_EQ(std::string(text.c_str()), test.out) << test.in;
    }
}

TEST(PercentCodecs, UnescapeData)
{
    // The raw line feed is dropped, but the one written as "%0a" survives because decoded bytes
    // are not filtered. The final "%" has no two digits after it within the length and is kept.
    std::string text = "a%20b+c\nd%0D%0a%";
    uint32_t length = static_cast<uint32_t>(text.size());
    maker::unescapeData(reinterpret_cast<uint8_t*>(text.data()), length, false);
    EXPECT_EQ(text.substr(0, length), "a b cd\r\n%");
    text = "a\nb";
    length = 3;
    maker::unescapeData(reinterpret_cast<uint8_t*>(text.data()), length, true);
    EXPECT_EQ(text.substr(0, length), "a\nb");
}

TEST(EscapeEncoder, Table)
{
    struct Case {
        std::string in;
        bool upper;
        bool addLineFeeds;
        std::string out;
    };
    // For inputs longer than one byte, the upper-case flag changes only the digits. The one-byte
    // rows follow the separate rule that even a plain "x" is escaped.
    const std::vector<Case> cases = {
        { "a b", false, false, "a%20b" },
        { "%41", false, false, "%41" }, // an escape already there stays
        { "%4G", false, false, "%254G" },
        { "50%", true, false, "50%25" },
        { "a&b", true, false, "a%26b" },
        { "\xe9t\xc3", false, false, "%e9t%c3" },
        { "\xe9t\xc3", true, false, "%E9t%C3" },
        { "a\rb", false, true, "a\r\nb" },
        { "a\r\nb", false, true, "a\r\nb" },
        { "a\rb", false, false, "a\rb" },
        { "\r", true, false, "%0D%0A" }, // lone carriage return: upper-case form always adds %0A
        { "\r", false, false, "%0d" },
        { "\r", false, true, "%0d%0a" },
        { "x", false, false, "%78" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(escape(test.in, test.upper, test.addLineFeeds), test.out) << test.in;
}

TEST(EscapeEncoder, WorstCaseFitsAndDecodesBack)
{
    // Every byte escaped: three characters each, for both variants.
    const std::string text(100, '\xff');
    // 300 characters and the zero fit in the 3 * 100 + 4 = 304 bytes the helper allots. Decoding
    // accepts digits of either case and brings the length back to 100.
    for (bool upper : { false, true }) {
        std::string escaped = escape(text, upper, false);
        EXPECT_EQ(escaped.size(), 300u);
        uint32_t length = static_cast<uint32_t>(escaped.size());
        maker::unescapeData(reinterpret_cast<uint8_t*>(escaped.data()), length, true);
        EXPECT_EQ(escaped.substr(0, length), text);
    }
}

} // namespace
