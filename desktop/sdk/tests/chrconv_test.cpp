/*
 * Checks conversions between the SDK's one-byte text and UTF-8, UTF-16 and UTF-32. Inputs are
 * short arrays whose expected output is mostly spelled out byte by byte, so a change in mapping,
 * byte order or mark handling shows at once. Only the conversion from set 2 creates a FakeHost,
 * because its recorded calls are what that test looks at.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sdktest::FakeHost;

std::vector<qbyte> bytes(const qbyte* data, qlong n)
{
    return std::vector<qbyte>(data, data + n);
}

TEST(SdkConversion, VimoxSetToUtf8AndBack)
{
    // Byte 0x80 in set 1 stands for U+00C4, whose UTF-8 form is C3 84; the same pair is then used
    // for the way back.
    const qbyte set1[] = { 0x80 };
    CHRconvToEncodedCharacters utf8(1, set1, 1, 1);
    EXPECT_EQ(bytes(utf8.dataPtr(), utf8.len()), (std::vector<qbyte> { 0xC3, 0x84 }));
    const qbyte back[] = { 0xC3, 0x84 };
    CHRconvFromEncodedCharacters text(1, back, 2, 1);
    EXPECT_EQ(bytes(text.dataPtr(), text.len()), (std::vector<qbyte> { 0x80 }));
    const qbyte euro[] = { 0xE2, 0x82, 0xAC };
    CHRconvFromEncodedCharacters euroText(1, euro, 3, 1);
    EXPECT_EQ(bytes(euroText.dataPtr(), euroText.len()), (std::vector<qbyte> { 0xDB }));
    // U+4E00 comes out as the single byte 0xC0, so three input bytes shrink to one.
    const qbyte han[] = { 0xE4, 0xB8, 0x80 };
    CHRconvFromEncodedCharacters hanText(1, han, 3, 1);
    EXPECT_EQ(bytes(hanText.dataPtr(), hanText.len()), (std::vector<qbyte> { 0xC0 }));
}

TEST(SdkConversion, NativeTextGoesThroughTheHost)
{
    FakeHost host;
    const qbyte native[] = { 'a', 'b' };
    CHRconvToEncodedCharacters utf8(1, native, 2, 2);
    ASSERT_EQ(host.calls.size(), 1u);
    // The record reads source set, target set and length. The fake host leaves the bytes alone, so
    // the two ASCII letters still take two bytes in UTF-8.
    EXPECT_EQ(host.calls[0], "dam:16 2>1 2");
    EXPECT_EQ(utf8.len(), 2);
}

TEST(SdkConversion, UnicodeEncodingsByMark)
{
    struct Case {
        qshort type;
        std::vector<qbyte> input;
        std::vector<qbyte> expected;
        qbyte cset;
    };
    // In the second case FF FE 00 00 also begins with the UTF-16 mark FF FE, so the longer mark
    // has to be recognised first; otherwise a zero character would precede the A. Text without a
    // mark under the automatic type stays as it is and is reported as set 2. Plain UTF-16 without
    // a mark is read low byte first.
    const Case cases[] = {
        { kUniTypeAuto, { 0xFF, 0xFE, 0x41, 0x00 }, { 'A' }, 1 },
        { kUniTypeAuto, { 0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00 }, { 'A' }, 1 },
        { kUniTypeAuto, { 0x41, 0x42 }, { 'A', 'B' }, 2 },
        { kUniTypeAuto, { 0xEF, 0xBB, 0xBF, 0xC3, 0x84 }, { 0x80 }, 1 },
        { kUniTypeAuto, { 0xFE, 0xFF, 0x00, 0x41 }, { 'A' }, 1 },
        { kUniTypeAuto, { 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41 }, { 'A' }, 1 },
        { kUniTypeUTF16, { 0x41, 0x00 }, { 'A' }, 1 },
        { kUniTypeUTF16LE, { 0xFE, 0xFF, 0x41, 0x00 }, { 'A' }, 1 }, // either mark is skipped
    };
    for (const Case& c : cases) {
        CHRconvFromUnicodeEncoding result(c.type, c.input.data(), static_cast<qlong>(c.input.size()));
        EXPECT_EQ(bytes(result.dataPtr(), result.len()), c.expected) << c.type << " " << c.input.size();
        EXPECT_EQ(result.getCset(), c.cset);
        EXPECT_EQ(result.isChar(), 1);
    }
    // Type 1600 must be reported as something other than character data.
    const qbyte raw[] = { 1, 2 };
    CHRconvFromUnicodeEncoding other(1600, raw, 2);
    EXPECT_EQ(other.isChar(), 0);
}

TEST(SdkConversion, Utf16SurrogatesAndSwapping)
{
    // These bytes encode U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give
    // D83D and whose lower ten bits 0x200 give DE00.
    const qbyte emoji[] = { 0xF0, 0x9F, 0x98, 0x80 };
    CHRconvToUtf16 plain(emoji, 4, 0, 0);
    ASSERT_EQ(plain.len(), 2);
    EXPECT_EQ(plain.dataPtr()[0], 0xD83D);
    EXPECT_EQ(plain.dataPtr()[1], 0xDE00);
    // With both flags set, a mark unit comes first and each unit has its bytes swapped, the mark
    // included: FEFF becomes FFFE.
    CHRconvToUtf16 swapped(emoji, 4, 1, 1);
    ASSERT_EQ(swapped.len(), 3);
    EXPECT_EQ(swapped.dataPtr()[0], 0xFFFE);
    EXPECT_EQ(swapped.dataPtr()[1], 0x3DD8);
    EXPECT_EQ(swapped.dataPtr()[2], 0x00DE);
}

TEST(SdkConversion, LoneSurrogatesDoNotSwallowTheNextUnit)
{
    // A low surrogate first, then A: the A survives.
    const qushort lowFirst[] = { 0xDC00, 0x0041 };
    CHRconvFromUtf16 a(lowFirst, 2, 0);
    const std::vector<qbyte> out = bytes(a.dataPtr(), a.len());
    ASSERT_FALSE(out.empty());
    // Only the last byte is checked, which leaves open what the lone surrogate itself turns into.
    EXPECT_EQ(out.back(), static_cast<qbyte>('A'));
    // A high surrogate followed by a letter: the letter survives too.
    const qushort highThenA[] = { 0xD800, 0x0041 };
    CHRconvFromUtf16 b(highThenA, 2, 0);
    const std::vector<qbyte> bOut = bytes(b.dataPtr(), b.len());
    ASSERT_FALSE(bOut.empty());
    EXPECT_EQ(bOut.back(), static_cast<qbyte>('A'));
    // A pair joins; a trailing lone high surrogate leaves what came before.
    const qushort pairThenHigh[] = { 0x0042, 0xD83D, 0xDE00, 0xD800 };
    CHRconvFromUtf16 c(pairThenHigh, 4, 0);
    const std::vector<qbyte> cOut = bytes(c.dataPtr(), c.len());
    // One byte for B and four for the joined pair must be there; the lone surrogate at the end may
    // add more.
    ASSERT_GE(cOut.size(), 5u);
    EXPECT_EQ(cOut[0], 'B');
    EXPECT_EQ(std::vector<qbyte>(cOut.begin() + 1, cOut.begin() + 5), (std::vector<qbyte> { 0xF0, 0x9F, 0x98, 0x80 }));
}

TEST(SdkConversion, Utf32LeavesTheCallersArrayAlone)
{
    // The units are 'A' and 'B' with their bytes reversed. The converter must swap them in storage
    // of its own, so the input still holds its first value afterwards.
    qulong units[] = { 0x41000000, 0x42000000 };
    CHRconvFromUtf32 text(units, 2, 1);
    EXPECT_EQ(bytes(text.dataPtr(), text.len()), (std::vector<qbyte> { 'A', 'B' }));
    EXPECT_EQ(units[0], 0x41000000u);
}

TEST(SdkConversion, LargeConversionsSpillToTheHeap)
{
    // 1000 characters have to fit the object's own buffer while 2000 do not. Reading the last
    // character shows that the heap copy is complete.
    std::vector<qbyte> text(2000, 'x');
    CHRconvToEncodedCharacters small(0, text.data(), 1000, 1);
    EXPECT_FALSE(small.onHeap());
    CHRconvToEncodedCharacters large(0, text.data(), 2000, 1);
    EXPECT_TRUE(large.onHeap());
    EXPECT_EQ(large.len(), 2000);
    EXPECT_EQ(large.dataPtr()[1999], 'x');
}

TEST(SdkConversion, Utf8EdgeForms)
{
    qbyte out[4];
    // 0x1FFFFF is the largest value four UTF-8 bytes can hold. Beyond it the encoder writes the
    // four letters without a terminator, so the string is built with an explicit length.
    EXPECT_EQ(CHRunicode::utf8EncodeChar(0x200000, out), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "!BAD");
    // 0xE2 announces a three-byte sequence but only two bytes are given, so the result is 0.
    const qbyte truncated[] = { 0xE2, 0x82 };
    qlong pos = 0;
    EXPECT_EQ(CHRunicode::getUtf8EncodedChar(truncated, 2, pos, 1), 0u);
}

} // namespace
