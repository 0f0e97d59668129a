// Quillmonger.so loaded by file name and called through the command host.
#include "command_host/command_host.h"
#include "ntlm_reference.h"

#include "codecs/maker_codecs.h"

#include "vx/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using cmdhost::CallOutcome;
using cmdhost::CallParameter;
using cmdhost::CommandHost;
using cmdhost::HostValue;

CallParameter text(const std::string& value)
{
    return CallParameter::value(HostValue::ofText(value));
}

CallParameter number(double value)
{
    return CallParameter::value(HostValue::ofNumber(value));
}

CallParameter binary(const std::string& value)
{
    return CallParameter::value(HostValue::ofBinary(value));
}

// Each test gets a new fixture and so its own host. What a test sets, such as a field or the
// Blowfish key, lasts across its calls but does not come from another test's fixture.
class QuillmongerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("VX_BIN_DIR");
        // Without VX_BIN_DIR the library is looked for in the current directory. A failed load is
        // fatal in SetUp, so the test body is not run.
        ASSERT_TRUE(m_host.load(std::string(dir ? dir : ".") + "/Quillmonger.so")) << m_host.error();
    }

    CallOutcome call(const std::string& name, const std::vector<CallParameter>& parameters)
    {
        const int entry = m_host.entryNumber(name);
        // Entry number 0 stands for an unknown name. The check does not stop the call, it only
        // names the function in the failure.
        EXPECT_NE(entry, 0) << name;
        return m_host.call(entry, parameters);
    }

    std::string textResult(const std::string& name, const std::vector<CallParameter>& parameters)
    {
        const CallOutcome outcome = call(name, parameters);
        EXPECT_TRUE(outcome.result) << name;
        return outcome.result ? outcome.result->bytes : std::string("<none>");
    }

    // The kind is checked as well, because functions that normally give a number answer some bad
    // arguments with the empty text. The value -99999 makes the caller's own comparison fail too
    // when there is no result.
    double numberResult(const std::string& name, const std::vector<CallParameter>& parameters)
    {
        const CallOutcome outcome = call(name, parameters);
        EXPECT_TRUE(outcome.result && outcome.result->kind == HostValue::Kind::Number) << name;
        return outcome.result ? outcome.result->number : -99999;
    }

    CommandHost m_host;
};

TEST_F(QuillmongerTest, TableAndUnknownEntry)
{
    EXPECT_EQ(m_host.info().kind, "7FNC");
    EXPECT_EQ(m_host.info().firstId, 12061);
    EXPECT_EQ(m_host.info().entryName, "Quillmonger");
    ASSERT_EQ(m_host.info().entries.size(), 35u);
    EXPECT_EQ(m_host.info().entries[0].text, "Quillmonger~splitstring('textFieldName', tokenText):12061001");
    // Entries count from 1, so the last of the 35 has number 35 and 36 is the first unknown one.
    // Calling that one must leave no status, result or changed field.
    EXPECT_EQ(m_host.entryNumber("NTLMresponse"), 35);
    const CallOutcome outcome = m_host.call(36, { text("x") });
    EXPECT_FALSE(outcome.status);
    EXPECT_FALSE(outcome.result);
    EXPECT_TRUE(outcome.changedFields.empty());
}

TEST_F(QuillmongerTest, MissingInstanceBlockAnswersTwo)
{
    // Unloading clears the instance cell while the library itself can still be called, which is
    // the state in which a function must answer 2.
    m_host.sendMessage(kExtMsgUnload);
    EXPECT_EQ(m_host.instanceCell(), nullptr);
    EXPECT_EQ(numberResult("MD5Digest", { text("abc") }), 2);
    // The load message balances the unload before the fixture is torn down.
    m_host.sendMessage(kExtMsgLoad);
}

TEST_F(QuillmongerTest, DigestsAndCodecs)
{
    EXPECT_EQ(textResult("MD5Digest", { text("abc") }), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(textResult("MD4Digest", { text("abc") }), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(textResult("makeCRAMresponse",
                  { text("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"), text("tim"),
                      text("tanstaaftanstaaf") }),
        "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    // Two bytes give three base64 characters and one "=".
    EXPECT_EQ(textResult("base64Encode", { binary("Ma") }), "TWE=");
    // Leading blanks and tabs are skipped, and the result is a binary, not a text.
    const CallOutcome decoded = call("base64Decode", { text("  \tTWFu") });
    EXPECT_EQ(decoded.result->kind, HostValue::Kind::Binary);
    EXPECT_EQ(decoded.result->bytes, "Man");
    // Every percent sign is encoded, also one that seems to start an escape, and the blank becomes
    // %20 rather than "+".
    EXPECT_EQ(textResult("hexEncode", { text("%4G a") }), "%254G%20a");
    // Decoding is wider than encoding: "+" is also read as a blank.
    EXPECT_EQ(textResult("hexDecode", { text("a%20b+c") }), "a b c");
    EXPECT_EQ(textResult("binaryToHex", { binary(std::string("\x00\xff", 2)) }), "00ff");
    EXPECT_EQ(call("hexToBinary", { text("41ff") }).result->bytes, "A\xff");
    EXPECT_EQ(textResult("stripNullBytes", { text(std::string("a\0b", 3)) }), "ab");
    // The bytes are combined by exclusive or into one. Here 0x61 ^ 0x61 is 0, which comes back as
    // the empty text, while 0x61 ^ 0x62 below gives 3.
    EXPECT_EQ(textResult("XORbytes", { text("aa") }), "");
    EXPECT_EQ(textResult("XORbytes", { text("ab") }), "\x03");
    EXPECT_EQ(call("wrapBinary", { text("<"), binary("x"), text(">") }).result->bytes, "<x>");
    // 12739 is 0x31C3, the XMODEM check value. The leading 0x16 in the next call does not change
    // it.
    EXPECT_EQ(numberResult("crc16", { text("123456789") }), 12739);
    EXPECT_EQ(numberResult("crc16",
                  { text("\x16"
                         "123456789") }),
        12739);
    // A single character is answered with -1 instead of a checksum.
    EXPECT_EQ(numberResult("crc16", { text("x") }), -1);
}

TEST_F(QuillmongerTest, SplitstringRewritesTheField)
{
    m_host.setField("f", HostValue::ofText("a,b,c"));
    // The first argument is the name of the field, not its text. Without a part number the first
    // part is taken off and the rest is written back, so repeated calls walk through the list.
    CallOutcome outcome = call("splitstring", { text("f"), text(",") });
    EXPECT_EQ(outcome.result->bytes, "a");
    EXPECT_EQ(outcome.changedFields, std::vector<std::string> { "f" });
    EXPECT_EQ(m_host.field("f")->bytes, "b,c");

    m_host.setField("f", HostValue::ofText("a,b,c"));
    // With a part number the call only reads: the field keeps its text and is not reported as
    // changed.
    outcome = call("splitstring", { text("f"), text(","), number(3) });
    EXPECT_EQ(outcome.result->bytes, "c");
    EXPECT_TRUE(outcome.changedFields.empty());
    EXPECT_EQ(m_host.field("f")->bytes, "a,b,c");

    EXPECT_EQ(textResult("splitstring", { text("f"), text(","), number(0) }), "");
    // The token does not occur, so the whole text is the first part and nothing is left for the
    // field.
    outcome = call("splitstring", { text("f"), text(";") });
    EXPECT_EQ(outcome.result->bytes, "a,b,c");
    EXPECT_EQ(m_host.field("f")->bytes, "");
}

TEST_F(QuillmongerTest, StringFunctions)
{
    // Matches do not overlap, so "aaaa" holds "aa" twice, not three times.
    EXPECT_EQ(numberResult("howMany", { text("aa"), text("aaaa") }), 2);
    // Without the third argument the high byte comes first. The shortAt call below passes 1 and
    // reads the low byte first.
    EXPECT_EQ(numberResult("longAt", { text("\x01\x02\x03\x04"), number(0) }), 0x01020304);
    // From index 1 only three bytes are left, so there is no number and the answer is the empty
    // text.
    EXPECT_EQ(textResult("longAt", { text("\x01\x02\x03\x04"), number(1) }), "");
    EXPECT_EQ(numberResult("shortAt", { text("\x01\x02"), number(0), number(1) }), 0x0201);
    // The number ends before the second point.
    EXPECT_EQ(textResult("leadingDecimal", { text("12.5.6") }), "12.5");
    // The flag asks for positive numbers only, so the minus sign is left out of the result.
    EXPECT_EQ(textResult("trailingInteger", { text("ab-12"), number(1) }), "12");
    // With the quote flag the comma inside the quotes does not split, and the quotes are removed.
    // The same text therefore has "z" as part 2 in the next check.
    EXPECT_EQ(textResult("indexedPart", { number(1), text("\"x,y\",z"), text(","), number(1) }), "x,y");
    EXPECT_EQ(numberResult("indexOfPart", { text("z"), text("\"x,y\",z"), text(","), number(1) }), 2);
    EXPECT_EQ(numberResult("indexOfPart", { text("z") }), 0);
    // Without the three flags, blanks at both ends go and the one in the middle stays. The comma
    // is dropped because the list of characters to keep is empty.
    EXPECT_EQ(textResult("reduceToAlphanumeric", { text("  a, b  "), text("") }), "a b");
    EXPECT_EQ(textResult("filenameOfPath", { text("C:\\a\\b.txt") }), "b.txt");
    // The folder keeps its last backslash, so folder and file name join to the full path again.
    EXPECT_EQ(textResult("folderPartOfPath", { text("C:\\a\\b.txt") }), "C:\\a\\");
    // "aaaa bbbb" has 9 characters and a third word would not fit. Each line gets the break,
    // including the last.
    EXPECT_EQ(
        textResult("wrapLinesWith", { text("aaaa bbbb cccc"), text(""), text("\n"), number(10) }), "aaaa bbbb\ncccc\n");
    // A break is also added at the end, although the text had none there.
    EXPECT_EQ(textResult("setLinebreaks", { text("a\r\nb"), text("\n") }), "a\nb\n");
}

// Missing or empty arguments give the empty text (a text, not a number or
// a binary), and the edges of the line width and the quote-aware search.
TEST_F(QuillmongerTest, EmptyArgumentsAndEdges)
{
    const struct {
        const char* function;
        std::vector<CallParameter> parameters;
    } emptyText[] = {
        { "wrapBinary", { text("<"), binary("x") } },
        { "howMany", { text(""), text("aaa") } },
        { "howMany", { text("a"), text("") } },
        { "base64Decode", { text("") } },
        { "indexedPart", { number(1), text("a,b"), text("") } },
    };
    for (const auto& test : emptyText) {
        const CallOutcome outcome = call(test.function, test.parameters);
        ASSERT_TRUE(outcome.result) << test.function;
        // The kind matters as much as the content: howMany gives a number and base64Decode a
        // binary when their arguments are filled.
        EXPECT_EQ(outcome.result->kind, HostValue::Kind::Text) << test.function;
        EXPECT_EQ(outcome.result->bytes, "") << test.function;
    }
    // An empty token is no reason for the empty text here: the function answers the number 0, as
    // for a part that is not found.
    EXPECT_EQ(numberResult("indexOfPart", { text("a"), text("a,b"), text("") }), 0);

    // linesize 10 with no line start takes lines of 11 characters.
    EXPECT_EQ(textResult("wrapLinesWith", { text("hello world"), text(""), text("\n"), number(10) }), "hello world\n");
    // Twelve characters are one too many, so the line breaks at the blank, which is dropped.
    EXPECT_EQ(
        textResult("wrapLinesWith", { text("hello world!"), text(""), text("\n"), number(10) }), "hello\nworld!\n");
    // The line start uses up room on the line. These ten characters would fit without it, but with
    // "> " they are broken.
    EXPECT_EQ(
        textResult("wrapLinesWith", { text("hello worl"), text("> "), text("\n"), number(10) }), "> hello\n> worl\n");

    // Quoted parts never closed, 600,000 characters: each stretch of the
    // text is searched once.
    std::string unclosed;
    for (int index = 0; index < 200000; ++index)
        unclosed += "\"a,";
    // A part whose quote is never closed is an ordinary one and keeps the quote, so part 1 is a
    // quote and "a".
    EXPECT_EQ(numberResult("indexOfPart", { text("\"a"), text(unclosed), text(","), number(1) }), 1);
    // A part that does not occur makes the walk pass all 200,000 parts, the costliest case for the
    // quote search.
    EXPECT_EQ(numberResult("indexOfPart", { text("none"), text(unclosed), text(","), number(1) }), 0);
    EXPECT_EQ(textResult("indexedPart", { number(200001), text(unclosed), text(","), number(1) }), "");
    EXPECT_EQ(textResult("indexedPart", { number(200000), text(unclosed + "'b,c'"), text(","), number(1) }), "\"a");
    // The single quote closes at the very end of the text, which counts as a close. Its search is
    // remembered apart from that of the double quote, so the earlier failed search does not hide
    // it.
    EXPECT_EQ(textResult("indexedPart", { number(200001), text(unclosed + "'b,c'"), text(","), number(1) }), "b,c");
}

// An empty token must not be treated like one that does not occur, because that would take the
// whole text and empty the field.
TEST_F(QuillmongerTest, SplitstringWithAnEmptyTokenKeepsTheField)
{
    m_host.setField("f", HostValue::ofText("a,b,c"));
    const CallOutcome outcome = call("splitstring", { text("f"), text("") });
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->bytes, "");
    EXPECT_TRUE(outcome.changedFields.empty());
    EXPECT_EQ(m_host.field("f")->bytes, "a,b,c");
}

// A challenge as a server sends it, after the line of its reply: the line
// break and the blanks before the base64 are skipped.
TEST_F(QuillmongerTest, ChallengesAfterALineBreakAndBlanks)
{
    const std::string challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    EXPECT_EQ(textResult("makeCRAMresponse", { text("\r\n  " + challenge), text("tim"), text("tanstaaftanstaaf") }),
        "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_EQ(call("base64Decode", { text("\r\n  Zm9v") }).result->bytes, "foo");
    const std::string info = std::string("\x02\x00\x04\x00", 4) + reference::wide("DM") + std::string(4, '\0');
    const std::string message = reference::challengeMessage("DM", info, "\x01\x23\x45\x67\x89\xab\xcd\xef");
    // The encoded text is later read as a zero-terminated string, so the buffer size must include
    // the end mark.
    std::vector<char> encoded(maker::base64EncodedSize(message.size()));
    maker::base64Encode(reinterpret_cast<const uint8_t*>(message.data()), message.size(), encoded.data());
    // The client challenge is random, so only the presence of an answer is checked. The
    // NtlmMessages test compares the bytes.
    EXPECT_NE(textResult("NTLMresponse",
                  { text(std::string("\r\n ") + encoded.data()), text("user"), text("pass"), text("WKS") }),
        "");
}

TEST_F(QuillmongerTest, Blowfish)
{
    // The key set by blowfishContext is kept between calls. Before that, and after the two calls
    // without a usable key below, the answer is the number 1.
    EXPECT_EQ(numberResult("blowfishEncryptToText", { text("x") }), 1); // no key yet
    EXPECT_EQ(numberResult("blowfishContext", {}), 1);
    EXPECT_EQ(numberResult("blowfishContext", { text("") }), 1);
    EXPECT_EQ(numberResult("blowfishContext", { text("abcdefghijklmnopqrstuvwxyz") }), 0);
    EXPECT_EQ(textResult("blowfishEncryptToText", { text("BLOWFISH") }), "%32%4E%D0%FE%F4%13%A2%03");
    const CallOutcome one = call("blowfishEncryptToBin", { text("x") });
    ASSERT_EQ(one.result->bytes.size(), 12u);
    EXPECT_EQ(one.result->bytes.substr(8), std::string("\x07\0\0\0", 4));
    // The length starts at 1 because empty data gives an empty value, checked after the loop. The
    // letters hold no zero bytes, which the text form would drop at the end.
    for (size_t length = 1; length <= 40; ++length) {
        const std::string data(length, static_cast<char>('a' + length % 26));
        const CallOutcome encrypted = call("blowfishEncryptToBin", { text(data) });
        EXPECT_EQ(textResult("blowfishDecryptBin", { binary(encrypted.result->bytes) }), data);
        const std::string cipherText = textResult("blowfishEncryptToText", { text(data) });
        EXPECT_EQ(textResult("blowfishDecryptText", { text(cipherText) }), data);
    }
    EXPECT_EQ(textResult("blowfishEncryptToBin", { text("") }), "");
    // Five bytes are under the minimum of 12, and the refusal reaches the caller as the empty
    // text.
    EXPECT_EQ(textResult("blowfishDecryptBin", { binary("short") }), "");
}

TEST_F(QuillmongerTest, NtlmMessages)
{
    // This is the base64 text of the fixed 32-byte negotiate message.
    EXPECT_EQ(textResult("NTLMchallenge", {}), "TlRMTVNTUAABAAAABYIIAAAAAAAAAAAAAAAAAAAAAAA=");

    // 2026-01-02 03:04:05 UTC in a zone without offset.
    const int64_t utcMilliseconds = 1767323045000;
    // The time goes into the message and its keyed digest, so the clock is set to a known value
    // before the call.
    vxClockSetManual(0, utcMilliseconds);
    vxClockSetTimeZone(0, u"UTC");
    const std::string server = "\x01\x23\x45\x67\x89\xab\xcd\xef";
    const std::string info = std::string("\x02\x00\x04\x00", 4) + reference::wide("DM") + std::string(4, '\0');
    const std::string challenge = reference::challengeMessage("DM", info, server);
    std::vector<char> encoded(maker::base64EncodedSize(challenge.size()));
    maker::base64Encode(reinterpret_cast<const uint8_t*>(challenge.data()), challenge.size(), encoded.data());

    const std::string response
        = textResult("NTLMresponse", { text(encoded.data()), text("user"), text("pass"), text("WKS") });
    // The real clock is restored before the first ASSERT, which could leave the test early and
    // pass the manual time on to later tests.
    vxClockSetReal();
    vxClockUseSystemTimeZone();
    // Decoded bytes never outnumber their base64 characters, so the response size is enough room.
    // The extra byte keeps the buffer from being empty.
    std::vector<uint8_t> decoded(response.size() + 1);
    const size_t count = maker::base64Decode(response.data(), response.size(), decoded.data(), response.size());
    const std::string message(reinterpret_cast<const char*>(decoded.data()), count);
    // The client challenge is random: taken from the message (the last 8
    // bytes of the LM response), everything else is rebuilt independently.
    const size_t lmOffset = 64 + 2 + 8 + 6;
    // The LM response starts at 80: the header of 64, "DM" as 2 single bytes, then "user" and
    // "WKS" as 8 and 6 bytes in two-byte characters. It is 24 bytes long, a 16-byte digest and the
    // 8-byte client challenge.
    ASSERT_GE(message.size(), lmOffset + 24);
    const std::string client = message.substr(lmOffset + 16, 8);
    // File time counts steps of 100 nanoseconds from 1601. The sum moves the start from 1970 to
    // 1601 in milliseconds, and each millisecond has 10,000 steps.
    const uint64_t fileTime = (uint64_t(utcMilliseconds) + 11644473600000ull) * 10000ull;
    EXPECT_EQ(message, reference::expectedResponse("DM", info, server, "user", "pass", "WKS", fileTime, client));

    std::string pastEnd = challenge;
    // Byte 16 is the low byte of the target offset. 120 lies beyond this message of 62 bytes. Its
    // size is unchanged, so the encoded buffer can be used again.
    pastEnd[16] = 120;
    maker::base64Encode(reinterpret_cast<const uint8_t*>(pastEnd.data()), pastEnd.size(), encoded.data());
    EXPECT_EQ(textResult("NTLMresponse", { text(encoded.data()), text("user"), text("pass"), text("WKS") }), "");
    EXPECT_EQ(textResult("NTLMresponse", { text(encoded.data()), text("user"), text(""), text("WKS") }), "");
}

} // namespace
