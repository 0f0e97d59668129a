/*
 * Checks number and version parsing, the encoding of 8-bit text as Unicode, and inserting and
 * trimming in strings. The helpers encode and text turn SDK results into standard containers, so
 * that whole results can be compared. No FakeHost is created here, so these paths have to work
 * without one.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SdkDamServices, ValiReadsDecimalIntegers)
{
    struct Case {
        const char* text;
        bool ok;
        qlong value;
    };
    // Commas and blanks are skipped, and a single minus may stand between digits, so "1-2" is -12.
    // The last case fails although its value is 1: eleven digits are too many whatever they add up
    // to.
    const Case cases[] = {
        { "12,345", true, 12345 },
        { "1-2", true, -12 },
        { "--1", false, 0 },
        { "2147483648", false, 0 },
        { "2147483647", true, 2147483647 },
        { "-2147483647", true, -2147483647 },
        { "", true, 0 },
        { " +7 ", true, 7 },
        { "12a", false, 0 },
        { "00000000001", false, 0 },
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that a failed call sets the value to 0 and does not leave it
        // alone.
        qlong value = 99;
        EXPECT_EQ(vali(str255(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(SdkDamServices, VersionNumberOfTheVersionText)
{
    // The first number goes into the upper 16 bits and the second into the lower: 4 and 320
    // (0x140) give 0x40140. Text after them is ignored.
    EXPECT_EQ(ECOversionNumberOfText(str255("VER 4 320 %%TULB_VER%%")), 0x40140);
    EXPECT_EQ(ECOversionNumberOfText(str255("VER   5   7")), 0x50007);
    EXPECT_EQ(ECOversionNumberOfText(str255("version 4 320")), 0);
    EXPECT_EQ(ECOversionNumberOfText(str255("")), 0);
}

std::vector<qbyte> encode(qshort kind, const char* text, bool mark)
{
    const std::string s(text);
    CHRconvToUnicodeEncoding out(kind, reinterpret_cast<const qbyte*>(s.data()), static_cast<qlong>(s.size()), mark);
    return std::vector<qbyte>(out.dataPtr(), out.dataPtr() + out.len());
}

TEST(SdkDamServices, UnicodeEncodingsOfEightBitText)
{
    using V = std::vector<qbyte>;
    EXPECT_EQ(encode(kUniTypeUTF16BE, "ab", true), (V { 0xFE, 0xFF, 0x00, 0x61, 0x00, 0x62 }));
    EXPECT_EQ(encode(kUniTypeUTF16LE, "ab", true), (V { 0xFF, 0xFE, 0x61, 0x00, 0x62, 0x00 }));
    // UTF-16 without a stated byte order is written low byte first.
    EXPECT_EQ(encode(kUniTypeUTF16, "a", false), (V { 0x61, 0x00 }));
    EXPECT_EQ(encode(kUniTypeUTF8, "a", true), (V { 0xEF, 0xBB, 0xBF, 0x61 }));
    EXPECT_EQ(encode(kUniTypeUTF32BE, "a", true), (V { 0, 0, 0xFE, 0xFF, 0, 0, 0, 0x61 }));
    EXPECT_EQ(encode(kUniTypeUTF32LE, "a", false), (V { 0x61, 0, 0, 0 }));
    // Native text has no mark, so asking for one changes nothing.
    EXPECT_EQ(encode(kUniTypeNativeCharacters, "ab", true), (V { 0x61, 0x62 }));
    // A Vimox character outside ASCII goes through the product's table.
    const qbyte umlaut[] = { 0x80 };
    CHRconvToUnicodeEncoding utf8(kUniTypeUTF8, umlaut, 1, false);
    EXPECT_EQ(std::vector<qbyte>(utf8.dataPtr(), utf8.dataPtr() + utf8.len()), (V { 0xC3, 0x84 }));
}

} // namespace

namespace {

std::string text(strxxx& s)
{
    return std::string(s.cstring());
}

TEST(SdkDamServices, InsertAndTrim)
{
    str15 s("abcd");
    s.insert(str15("XY"), 3);
    EXPECT_EQ(text(s), "abXYcd");
    // For six characters the valid positions are 1 to 7, so 0 and 8 change nothing.
    s.insert(str15("Z"), 0);
    s.insert(str15("Z"), 8);
    EXPECT_EQ(text(s), "abXYcd");
    // The room is 15 - 6 = 9, so the last of the ten digits is dropped.
    s.insert(str15("0123456789"), 7); // cut to the room left
    EXPECT_EQ(text(s), "abXYcd012345678");
    s.insert(str15("!"), 1); // full: nothing
    EXPECT_EQ(text(s), "abXYcd012345678");

    str31 t("  a b  ");
    t.trim(true, false);
    EXPECT_EQ(text(t), "a b  ");
    t.trim(false, true);
    EXPECT_EQ(text(t), "a b");
    str15 blanks("   ");
    blanks.trim(true, true);
    EXPECT_EQ(text(blanks), "");
}

} // namespace
