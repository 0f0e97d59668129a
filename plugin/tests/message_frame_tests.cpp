/*
 * Checks the byte layout of request frames and the verdicts on response frames, entirely in memory
 * with no socket. Requests from buildRequestFrame are compared with bytes written out by hand.
 * Responses are assembled by responseFrame, which can falsify single header fields, and are then
 * passed to checkResponse through a table of cases.
 */
#include "message_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nptulb;

namespace {

// Taking int lets character literals and numbers stand in one list; each value is cut to its low 8
// bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

// A response frame of the given type and payload, with a length field that
// the caller may override.
std::vector<uint8_t> responseFrame(uint16_t type, const std::vector<uint8_t>& payload, int64_t lengthField = -1,
    uint16_t version = 1, const char* magic = "VIMOX_TULB")
{
    std::vector<uint8_t> frame(18);
    // The field is 64 bits wide so that -1 can mean "use the real size" while 0xFFFFFFFF remains a
    // length a test can announce.
    uint32_t length = lengthField < 0 ? uint32_t(18 + payload.size()) : uint32_t(lengthField);
    frame[0] = uint8_t(length >> 24);
    frame[1] = uint8_t(length >> 16);
    frame[2] = uint8_t(length >> 8);
    frame[3] = uint8_t(length);
    // Copies exactly 10 characters without the terminator, so a replacement magic must be at least
    // that long.
    for (int i = 0; i < 10; ++i)
        frame[size_t(4 + i)] = uint8_t(magic[i]);
    frame[14] = uint8_t(version >> 8);
    frame[15] = uint8_t(version);
    frame[16] = uint8_t(type >> 8);
    frame[17] = uint8_t(type);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace

TEST(RequestFrame, GoldenFrameForServerTextAndPayload)
{
    std::vector<uint8_t> frame;
    const uint8_t payload[] = { 1, 2, 3, 4, 5 };
    // The spaces around the text are trimmed before it is counted: 18 header bytes, 4 for the
    // flag, 1 for the text length, 3 of text and 5 of payload make 31, or 0x1F.
    ASSERT_EQ(buildRequestFrame(frame, 5, true, "  abc ", payload, sizeof payload, kErrorWebSend), kErrorNone);
    std::vector<uint8_t> expected = bytesOf({ 0x00, 0x00, 0x00, 0x1F, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B',
        0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x03, 'a', 'b', 'c', 1, 2, 3, 4, 5 });
    EXPECT_EQ(frame, expected);
}

TEST(RequestFrame, LocalServerWithoutTextOrPayloadReusesTheBuffer)
{
    // Starts with 100 stale bytes, so a builder that appended or failed to shrink the buffer would
    // not give the 23 bytes expected.
    std::vector<uint8_t> frame(100, 0xEE);
    ASSERT_EQ(buildRequestFrame(frame, 3, false, "", nullptr, 0, kErrorLocalSend), kErrorNone);
    std::vector<uint8_t> expected = bytesOf({ 0x00, 0x00, 0x00, 0x17, 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B',
        0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00 });
    EXPECT_EQ(frame, expected);
}

TEST(RequestFrame, ServerTextLimitIs255BytesAfterTrimming)
{
    std::vector<uint8_t> frame;
    std::string text255(255, 'x');
    // The text is 257 bytes with its spaces, and passes because the limit applies after trimming;
    // its length must fit the single byte at offset 22.
    ASSERT_EQ(buildRequestFrame(frame, 1, true, " " + text255 + " ", nullptr, 0, kErrorWebSend), kErrorNone);
    EXPECT_EQ(frame.size(), 23u + 255u);
    EXPECT_EQ(frame[22], 255);
    // With 256 bytes the builder returns the error code the caller handed in, so web and local
    // sends report differently.
    EXPECT_EQ(buildRequestFrame(frame, 1, true, text255 + "y", nullptr, 0, kErrorWebSend), kErrorWebSend);
    EXPECT_EQ(buildRequestFrame(frame, 1, false, text255 + "y", nullptr, 0, kErrorLocalSend), kErrorLocalSend);
}

struct ResponseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    CommsError error;
    uint16_t type;
    size_t payloadOffset;
    std::string serverText;
};

TEST(ResponseCheck, Table)
{
    std::vector<uint8_t> fivePayload = { 1, 2, 3, 4, 5 };
    std::vector<uint8_t> tagged = { 0xCC, 5, 'h', 'e', 'l', 'l', 'o' };
    std::vector<uint8_t> taggedWithPayload = tagged;
    taggedWithPayload.push_back(9);
    std::vector<uint8_t> taggedShort = { 0xCC, 5, 'h', 'e', 'l', 'l' };
    std::vector<uint8_t> seventeen = responseFrame(4, {});
    seventeen.pop_back();
    // The length field is made to agree with the 17 bytes, so the frame is wrong only in being
    // shorter than a header.
    seventeen[3] = 17;
    // A type 2 payload starting with 0xCC and a length byte carries server text, and the payload
    // proper begins after it: 18 + 2 + 5 = 25. A lone 0xCC has no length byte and stays payload at
    // offset 18.
    std::vector<ResponseCase> cases = {
        { "empty", {}, kErrorTooShort, 0, 0, "" },
        { "17 bytes", seventeen, kErrorTooShort, 0, 0, "" },
        { "18 bytes, no payload", responseFrame(4, {}), kErrorNone, 4, 18, "" },
        { "length says 30, 31 arrived", responseFrame(6, std::vector<uint8_t>(13), 30), kErrorInconsistentLength, 0, 0,
            "" },
        { "length says more than arrived", responseFrame(6, {}, 19), kErrorInconsistentLength, 0, 0, "" },
        { "announced beyond the cap", responseFrame(6, {}, int64_t(kMaxResponseLength) + 1), kErrorInconsistentLength,
            0, 0, "" },
        { "announced 0xFFFFFFFF", responseFrame(6, {}, 0xFFFFFFFF), kErrorInconsistentLength, 0, 0, "" },
        { "wrong magic", responseFrame(6, {}, -1, 1, "VIMOX_TULC"), kErrorUnrecognised, 0, 0, "" },
        { "version 2", responseFrame(6, {}, -1, 2), kErrorVersion, 0, 0, "" },
        { "version 0x0100", responseFrame(6, {}, -1, 0x100), kErrorVersion, 0, 0, "" },
        { "plain payload", responseFrame(6, fivePayload), kErrorNone, 6, 18, "" },
        { "type 2 tagged, m = 5, 25 bytes", responseFrame(2, tagged), kErrorNone, 2, 25, "hello" },
        { "type 2 tagged with payload", responseFrame(2, taggedWithPayload), kErrorNone, 2, 25, "hello" },
        { "type 2 tagged, text cut short", responseFrame(2, taggedShort), kErrorTooShort, 0, 0, "" },
        { "type 2, one byte after the header", responseFrame(2, { 0xCC }), kErrorNone, 2, 18, "" },
        { "type 2 untagged", responseFrame(2, { 0xCB, 5 }), kErrorNone, 2, 18, "" },
        { "tag on another type is payload", responseFrame(4, tagged), kErrorNone, 4, 18, "" },
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedResponse checked = checkResponse(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(checked.error, c.error);
        // For a refused frame only the error is compared; the zeros in those rows are fillers.
        if (c.error != kErrorNone)
            continue;
        EXPECT_EQ(checked.messageType, c.type);
        EXPECT_EQ(checked.payloadOffset, c.payloadOffset);
        // The payload must run exactly to the end of the frame, also when it is empty.
        EXPECT_EQ(checked.payloadOffset + checked.payloadLength, c.bytes.size());
        EXPECT_EQ(checked.serverText, c.serverText);
    }
}

TEST(ResponseCheck, NullBytesAreTooShort)
{
    // The claimed size of 40 would hold a header, so the pointer itself has to be tested.
    EXPECT_EQ(checkResponse(nullptr, 40).error, kErrorTooShort);
}
