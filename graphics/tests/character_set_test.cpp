// The 8-bit Vimox set, its reverse map and the encoding mode.

#include <gtest/gtest.h>

#include <vector>

#include "iconv_reference.h"
#include "tulbgui/chr.h"

namespace {

// The bytes above Mac OS Roman, in byte order from 0xDC.
const qchar kUpperBytes[] = { 0x00B2, 0x00B3, 0x00B7, 0x00B8, 0x00B9, 0x00BC, 0x00BD, 0x00BE, 0x00C1, 0x00C2, 0x00C8,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D2, 0x00D3, 0x00D4, 0x00D9, 0x00DA, 0x00DB, 0x00DD,
    0x00DE, 0x00FD, 0x00FE, 0x00D7, 0x00BB, 0x0153, 0x009C, 0x017E, 0x0178, 0x0160, 0x2122 };

// The expected table, built from glibc's Mac OS Roman and the list above.
std::vector<qchar> expectedTable()
{
    std::vector<qchar> table(256);
    for (int b = 0; b < 0x80; ++b)
        table[b] = static_cast<qchar>(b);
    for (int b = 0x80; b <= 0xDA; ++b) {
        auto decoded = iconv_reference::decode("MACINTOSH", { static_cast<unsigned char>(b) });
        EXPECT_TRUE(decoded && decoded->size() == 1) << "byte " << b;
        table[b] = decoded && !decoded->empty() ? (*decoded)[0] : 0;
    }
    // glibc maps 0xC6 to GREEK CAPITAL DELTA; the Mac OS Roman table of the
    // euro revision has INCREMENT there.
    EXPECT_EQ(table[0xC6], 0x0394u);
    table[0xC6] = 0x2206;
    table[0xDB] = 0x20AC;
    for (int i = 0; i < 36; ++i)
        table[0xDC + i] = kUpperBytes[i];
    return table;
}

TEST(CharacterSet, DecodesEveryByteAsMacRomanAndTheUpperList)
{
    const std::vector<qchar> expected = expectedTable();
    std::vector<qbyte> bytes(256);
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<qbyte>(b);
    CHRconvFromVimox converted(bytes.data(), 256);
    ASSERT_EQ(converted.len(), 256);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(CHR8bitTable[b], expected[b]) << "byte " << b;
        EXPECT_EQ(converted.dataPtr()[b], expected[b]) << "byte " << b;
    }
}

TEST(CharacterSet, EncodesEveryCodePointOfTheTableBackToItsByte)
{
    const std::vector<qchar> expected = expectedTable();
    std::vector<qchar> text(expected.begin(), expected.end());
    CHRconvToVimox converted(text.data(), 256);
    ASSERT_EQ(converted.len(), 256);
    const CHRcharsetMap* map = CHRinitCharsetMap();
    ASSERT_NE(map, nullptr);
    for (int b = 0; b < 256; ++b) {
        qbyte want = static_cast<qbyte>(b);
        switch (expected[b]) { // the code points that have two bytes
        case 0x00BB:
            want = 0xF9;
            break; // direct table: the higher byte
        case 0x0153:
            want = 0xCF;
            break; // list: the lower byte
        case 0x0178:
            want = 0xD9;
            break;
        case 0x2122:
            want = 0xAA;
            break;
        default:
            break;
        }
        EXPECT_EQ(converted.dataPtr()[b], want) << "byte " << b;
        EXPECT_EQ(map->toByte(expected[b]), want) << "byte " << b;
    }
}

TEST(CharacterSet, CodePointsOutsideTheSetGiveC0)
{
    const CHRcharsetMap* map = CHRinitCharsetMap();
    EXPECT_EQ(CHRinitCharsetMap(), map); // one process-wide map
    EXPECT_EQ(map->toByte(0x0000), 0x00);
    EXPECT_EQ(map->toByte(0x20AC), 0xDB);
    EXPECT_EQ(map->toByte(0x00A4), 0xC0);
    EXPECT_EQ(map->toByte(0x00BF), 0xC0);
    EXPECT_EQ(map->toByte(0x4E00), 0xC0);
    EXPECT_EQ(map->toByte(0x1000000ul), 0xC0);
    // A map built from another table follows the same rules.
    qchar table[256] = {};
    table[1] = 0x41;
    table[2] = 0x41;
    table[3] = 0x263A;
    table[4] = 0x263A;
    CHRcharsetMap own(table);
    EXPECT_EQ(own.toByte(0x41), 2);
    EXPECT_EQ(own.toByte(0x263A), 3);
    EXPECT_EQ(own.toByte(0x42), 0xC0);
}

TEST(CharacterSet, EncodingModeChoosesUtf8OrTheEightBitSet)
{
    qchar text[] = { 'a', 0x00E9, 0x20AC };
    qbyte out[12];
    CHRunicode::setEncodingMode(0);
    ASSERT_EQ(CHRunicode::charToEncodedCharacters(0, text, 3, out), 3);
    EXPECT_EQ(std::vector<qbyte>(out, out + 3), (std::vector<qbyte> { 'a', 0x8E, 0xDB }));
    ASSERT_EQ(CHRunicode::charToEncodedCharacters(1, text, 3, out), 6); // the flag forces UTF-8
    CHRconvToEncodedCharacters eightBit(0, text, 3);
    EXPECT_EQ(eightBit.len(), 3);

    CHRunicode::setEncodingMode(1);
    CHRconvToEncodedCharacters utf8(0, text, 3);
    EXPECT_EQ(std::vector<qbyte>(utf8.dataPtr(), utf8.dataPtr() + utf8.len()),
        (std::vector<qbyte> { 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC }));
    CHRconvFromEncodedCharacters back(0, utf8.dataPtr(), utf8.len());
    EXPECT_EQ(std::vector<qchar>(back.dataPtr(), back.dataPtr() + back.len()), std::vector<qchar>(text, text + 3));

    CHRunicode::setEncodingMode(0);
    qbyte bytes[] = { 'a', 0x8E, 0xDB, 0 };
    CHRconvFromEncodedCharacters terminated(0, bytes); // zero-terminated form
    ASSERT_EQ(terminated.len(), 3);
    EXPECT_EQ(std::vector<qchar>(terminated.dataPtr(), terminated.dataPtr() + 4),
        (std::vector<qchar> { 'a', 0x00E9, 0x20AC, 0 }));
    qchar decoded[2];
    EXPECT_EQ(CHRunicode::encodedCharactersToChar(0, bytes, 3, decoded, 2), 2); // max limits
    EXPECT_EQ(decoded[1], 0x00E9u);
}

} // namespace
