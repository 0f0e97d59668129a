// The peer's own frame and base64 codecs: the bytes the client must send
// and the checks every request frame goes through.

#include "appserver/base64.h"
#include "appserver/message_frame.h"
#include "common/byte_order.h"

#include <gtest/gtest.h>

namespace {

using appserver::base64Decode;
using appserver::base64Encode;
using Bytes = std::vector<uint8_t>;

// Takes the string's own length, so no terminating zero gets in; chars such as \xff become the
// byte 255 whether char is signed or not.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(Base64, PaddingBoundariesRoundTrip)
{
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // Inputs of 1, 2 and 3 bytes end in two, one and no padding signs, and the fourth byte starts
    // a new group. The last case has bytes above 0x7F and reaches the digit "/".
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "\xff\xfe\xfd", "//79" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(bytesOf(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(base64Decode(c.encoded), bytesOf(c.plain)) << c.encoded;
    }
}

TEST(Base64, RefusesMalformedText)
{
    // The last two have correct length and padding but leave bits set that no byte uses: "h" is 33
    // (100001), whose low four bits must be zero, as in "Zg==". Refusing them leaves one accepted
    // spelling for each byte string.
    for (const char* text : { "Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v\r\n", "Zm 9", "Zm9-", "=Zm9", "Zh==", "Zm9=" })
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

TEST(MessageFrame, RequestFrameLayout)
{
    // Server text "abc" and a 5-byte payload make a 31-byte frame.
    Bytes frame = appserver::encodeRequestFrame(5, 1, "abc", { 1, 2, 3, 4, 5 });
    // Length 4 (counting itself), magic 10, version 2, type 2, flag 4 and text length 1 make 23
    // bytes; 3 of text and 5 of payload give 31. Numbers are big-endian.
    const Bytes expected = { 0, 0, 0, 31, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B', 0, 1, 0, 5, 0, 0, 0, 1, 3,
        'a', 'b', 'c', 1, 2, 3, 4, 5 };
    EXPECT_EQ(frame, expected);

    auto decoded = appserver::decodeRequestFrame(frame, 1u);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frame.length, 31u);
    EXPECT_EQ(decoded.frame.magic, "VIMOX_TULB");
    EXPECT_EQ(decoded.frame.version, 1);
    EXPECT_EQ(decoded.frame.messageType, 5);
    EXPECT_EQ(decoded.frame.webServerFlag, 1u);
    EXPECT_EQ(decoded.frame.serverText, "abc");
    EXPECT_EQ(decoded.frame.payload, (Bytes { 1, 2, 3, 4, 5 }));
}

TEST(MessageFrame, RequestChecks)
{
    const Bytes good = appserver::encodeRequestFrame(1, 0, "srv", { 9, 9 });
    struct Case {
        const char* name;
        Bytes frame;
        std::optional<uint32_t> flag;
        const char* error; // part of the reason; null when accepted
    };
    // Patches one byte in a copy, so the frame's size still agrees with its length field and the
    // decoder gets as far as the field under test.
    auto changed = [&](size_t at, uint8_t value) {
        Bytes frame = good;
        frame[at] = value;
        return frame;
    };
    Bytes longer = good;
    longer.push_back(0);
    // With no text or payload the frame is 23 bytes, and offset 22, its last, is the text length.
    // Setting it to 1 claims a byte beyond the end.
    Bytes textOverrun = appserver::encodeRequestFrame(1, 0, "", {});
    textOverrun[22] = 1;
    // 0xC3 opens a two-byte sequence, but "(" cannot continue one.
    Bytes badUtf8 = appserver::encodeRequestFrame(1, 0, "\xc3(", {});
    const Case cases[] = {
        { "accepted", good, 0u, nullptr },
        { "22 bytes", Bytes(good.begin(), good.begin() + 22), std::nullopt, "too short" },
        { "one byte more than the length field", longer, std::nullopt, "length field" },
        { "wrong magic", changed(13, 'X'), std::nullopt, "magic" },
        { "version 2", changed(15, 2), std::nullopt, "version 2" },
        { "web server flag on the local socket", changed(21, 1), 0u, "web server flag 1" },
        { "server text past the end", textOverrun, std::nullopt, "server text runs past" },
        { "server text not UTF-8", badUtf8, std::nullopt, "not UTF-8" },
    };
    for (const Case& c : cases) {
        auto decoded = appserver::decodeRequestFrame(c.frame, c.flag);
        // The accepted case must leave the loop here, since a null reason cannot be passed to
        // find() below.
        if (!c.error) {
            EXPECT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
            continue;
        }
        EXPECT_FALSE(decoded.ok) << c.name;
        EXPECT_NE(decoded.error.find(c.error), std::string::npos) << c.name << ": " << decoded.error;
    }
}

TEST(MessageFrame, ResponseWithServerText)
{
    // A type-2 answer tagged 0xCC with m = 5 is 25 bytes before its payload.
    Bytes frame = appserver::encodeResponseFrame(2, { 7, 8 }, std::string("hello"));
    // 18 bytes of header without a flag field, the tag, the text length and 5 of text make 25; the
    // payload adds 2. A wrong size stops the test before the fixed offsets are read.
    ASSERT_EQ(frame.size(), 27u);
    EXPECT_EQ(readU32BE(frame.data()), 27u);
    EXPECT_EQ(readU16BE(frame.data() + 16), 2);
    EXPECT_EQ(frame[18], 0xCC);
    EXPECT_EQ(frame[19], 5);
    EXPECT_EQ(std::string(frame.begin() + 20, frame.begin() + 25), "hello");
    EXPECT_EQ(frame[25], 7);

    Bytes plain = appserver::encodeResponseFrame(6, {});
    // Without server text the tag and its length byte are left out as well, not written as an
    // empty text.
    EXPECT_EQ(plain.size(), 18u);
    EXPECT_EQ(std::string(plain.begin() + 4, plain.begin() + 14), "VIMOX_TULB");
    EXPECT_EQ(readU16BE(plain.data() + 14), 1);
}

} // namespace
