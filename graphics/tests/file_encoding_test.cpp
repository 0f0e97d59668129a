// The Windows code pages and the file encodings, checked against glibc's
// iconv and at the edges of byte order mark detection.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "iconv_reference.h"
#include "tulbgui/chr.h"

namespace {

using Bytes = std::vector<qbyte>;
using Chars = std::vector<qchar>;

// Copies the characters in host byte order, four bytes each, so on a little-endian machine 'A'
// becomes 41 00 00 00. The empty case skips memcpy because data() of an empty vector may be null,
// which memcpy must not get even for zero bytes.
Bytes bytesOf(const Chars& chars)
{
    Bytes bytes(chars.size() * 4);
    if (!chars.empty())
        std::memcpy(bytes.data(), chars.data(), bytes.size());
    return bytes;
}

// Hands the characters to the converter as raw bytes, so the length passed is the byte count, four
// times the number of characters. The result is copied out before the converter goes out of scope.
// A non-zero bom asks for a byte order mark.
Bytes encoded(qshort uniType, const Chars& chars, qbyte bom)
{
    Bytes input = bytesOf(chars);
    CHRconvToUnicodeEncoding converted(uniType, input.data(), static_cast<qlong>(input.size()), bom);
    return Bytes(converted.dataPtr(), converted.dataPtr() + converted.len());
}

struct Decoded {
    Chars chars;
    bool isChar;
    // In these tests 1 goes with a named encoding or a detected mark, and 2 with the native code
    // page.
    int cset;
};

// Takes the input by value so that the converter gets a writable pointer without touching the
// caller's array.
Decoded decoded(qshort uniType, Bytes input)
{
    CHRconvFromUnicodeEncoding converted(uniType, input.data(), static_cast<qlong>(input.size()));
    // The division drops a partial character: 5 bytes kept whole count as 1 character. This is
    // EXPECT and not ASSERT because ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(converted.charLen(), converted.len() / 4);
    return { Chars(converted.charDataPtr(), converted.charDataPtr() + converted.charLen()), converted.isChar() != 0,
        converted.getCset() };
}

struct CodePage {
    qshort uniType;
    const char* charset;
};
const CodePage kCodePages[]
    = { { 1510, "CP874" }, { 1511, "CP1250" }, { 1512, "CP1251" }, { 1513, "CP1252" }, { 1514, "CP1253" },
          { 1515, "CP1254" }, { 1516, "CP1255" }, { 1517, "CP1256" }, { 1518, "CP1257" }, { 1519, "CP1258" } };

TEST(FileEncoding, CodePagesMatchIconvBothWays)
{
    for (const CodePage& page : kCodePages) {
        SCOPED_TRACE(page.charset);
        // Each byte on its own; one iconv rejects stands for U+00BF.
        Chars expected(256);
        Bytes all(256);
        for (int b = 0; b < 256; ++b) {
            all[b] = static_cast<qbyte>(b);
            auto reference = iconv_reference::decode(page.charset, { static_cast<qbyte>(b) });
            // The next line reads only element 0, so a byte that decoded to several characters has
            // to stop the test here.
            ASSERT_TRUE(!reference || reference->size() == 1) << "byte " << b;
            expected[b] = reference ? (*reference)[0] : 0x00BF;
        }
        CHRconvFromAnsiCodePage forward(page.uniType, all.data(), 256);
        ASSERT_TRUE(forward.codePageOk());
        ASSERT_EQ(forward.len(), 256);
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(forward.dataPtr()[b], expected[b]) << "byte " << b;

        // Back: the last byte with a code point wins; others give '.'.
        std::map<qchar, qbyte> byteFor;
        // Ascending order matters, since a later byte overwrites an earlier one. In code page 1252
        // byte 0x81 has no character and stands for U+00BF, which is also the character of byte
        // 0xBF, so U+00BF must convert back to 0xBF.
        for (int b = 0; b < 256; ++b)
            byteFor[expected[b]] = static_cast<qbyte>(b);
        Chars text;
        // The map yields each code point once, so the text has no duplicates even where several
        // bytes share U+00BF.
        for (const auto& [codePoint, byte] : byteFor)
            text.push_back(codePoint);
        // Two characters that none of these pages holds, one inside the 16-bit range and one
        // beyond it. They stay last because the checks below find them by position.
        text.push_back(0x4E00);
        text.push_back(0x10FFFF);
        CHRconvToAnsiCodePage back(page.uniType, text.data(), static_cast<qlong>(text.size()));
        ASSERT_EQ(back.len(), static_cast<qlong>(text.size()));
        // Leaves out the two unmappable characters at the end. Adding 2 to i, instead of
        // subtracting it from the unsigned size, cannot wrap around.
        for (size_t i = 0; i + 2 < text.size(); ++i)
            EXPECT_EQ(back.dataPtr()[i], byteFor[text[i]]) << "U+" << std::hex << text[i];
        EXPECT_EQ(back.dataPtr()[text.size() - 2], '.');
        EXPECT_EQ(back.dataPtr()[text.size() - 1], '.');

        // The same through the file encoding classes.
        Decoded file = decoded(page.uniType, all);
        EXPECT_TRUE(file.chars == expected);
        EXPECT_EQ(file.cset, 1);
        // Passes bom as 1 and still expects a single byte, as a code page has no mark to write.
        // The expected byte comes from byteFor, so the check holds even if a higher byte shares
        // the character.
        EXPECT_EQ(encoded(page.uniType, { expected[0xE0] }, 1), Bytes { byteFor[expected[0xE0]] });
    }
}

TEST(FileEncoding, CodePage1252Cases)
{
    // U+0100 has no place in code page 1252 and must turn into '.', not into the similar letter
    // 'A'.
    qchar text[] = { 0x20AC, 0x0100, 'A', 0x00BF };
    CHRconvToAnsiCodePage out(1513, text, 4);
    EXPECT_EQ(Bytes(out.dataPtr(), out.dataPtr() + out.len()), (Bytes { 0x80, '.', 'A', 0xBF }));
    qbyte bytes[] = { 0x81, 0x80 };
    CHRconvFromAnsiCodePage in(1513, bytes, 2);
    EXPECT_EQ(Chars(in.dataPtr(), in.dataPtr() + in.len()), (Chars { 0x00BF, 0x20AC }));

    // 1509 and 1520 lie just outside the range 1510 to 1519, so they probe both ends. An unknown
    // page leaves a null pointer and, on decoding, length 0.
    CHRconvFromAnsiCodePage unknown(1509, bytes, 2);
    EXPECT_FALSE(unknown.codePageOk());
    EXPECT_EQ(unknown.dataPtr(), nullptr);
    EXPECT_EQ(unknown.len(), 0);
    CHRconvToAnsiCodePage unknownOut(1520, text, 4);
    EXPECT_FALSE(unknownOut.codePageOk());
    EXPECT_EQ(unknownOut.dataPtr(), nullptr);
}

// Each Unicode encoding with a byte order mark, against iconv: encoding a
// sample that reaches every UTF-8 length and both planes, and decoding it
// back, both by the named constant and by detection.
TEST(FileEncoding, UnicodeEncodingsWithOrderMarksMatchIconv)
{
    // The values sit on the edges of the UTF-8 lengths: 0x7F is the last of one byte, 0x80 and
    // 0x7FF bound two, 0x800 starts three and 0x10000 starts four. 0x10000 is also the first to
    // need a surrogate pair in UTF-16.
    const Chars sample = { 'A', 0x7F, 0x80, 0x7FF, 0x800, 0xE9, 0x20AC, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF, 'z' };
    struct Encoding {
        qshort uniType;
        const char* charset;
        Bytes mark;
    };
    // 1503 and 1504 share one byte layout, and so do 1506 and 1507.
    const Encoding encodings[] = {
        { 1501, "UTF-8", { 0xEF, 0xBB, 0xBF } },
        { 1502, "UTF-16BE", { 0xFE, 0xFF } },
        { 1503, "UTF-16LE", { 0xFF, 0xFE } },
        { 1504, "UTF-16LE", { 0xFF, 0xFE } },
        { 1505, "UTF-32BE", { 0x00, 0x00, 0xFE, 0xFF } },
        { 1506, "UTF-32LE", { 0xFF, 0xFE, 0x00, 0x00 } },
        { 1507, "UTF-32LE", { 0xFF, 0xFE, 0x00, 0x00 } },
    };
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.uniType);
        // These charset names fix the byte order, so iconv writes no mark of its own and the mark
        // can be added by hand below.
        Bytes plain = iconv_reference::encode(encoding.charset, sample);
        ASSERT_FALSE(plain.empty());
        Bytes marked = encoding.mark;
        marked.insert(marked.end(), plain.begin(), plain.end());

        EXPECT_EQ(encoded(encoding.uniType, sample, 0), plain);
        EXPECT_EQ(encoded(encoding.uniType, sample, 1), marked);
        // Empty text still gets its mark, so the output is the mark alone.
        EXPECT_EQ(encoded(encoding.uniType, {}, 1), encoding.mark);

        // With the encoding named, a mark is optional: it is skipped if present and not missed if
        // absent.
        for (const Bytes& input : { plain, marked }) {
            Decoded named = decoded(encoding.uniType, input);
            EXPECT_EQ(named.chars, sample);
            EXPECT_TRUE(named.isChar);
            EXPECT_EQ(named.cset, 1);
        }
        // Only the marked bytes are tried, because without a mark detection falls back to the
        // native code page.
        EXPECT_EQ(decoded(kUniTypeAuto, marked).chars, sample);
    }
}

TEST(FileEncoding, DetectionByOrderMark)
{
    // The order of detection shows in the second row: taken as UTF-16LE, the bytes after FF FE
    // would read as U+0000, 'A', U+0000 instead of a single 'A'.
    struct Case {
        Bytes input;
        Chars expected;
        int cset;
    };
    const Case cases[] = {
        { { 0xFF, 0xFE, 0x41, 0x00 }, { 'A' }, 1 },
        { { 0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00 }, { 'A' }, 1 }, // UTF-32LE before UTF-16LE
        { { 0xFE, 0xFF, 0x00, 0x41 }, { 'A' }, 1 },
        { { 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41 }, { 'A' }, 1 },
        { { 0xEF, 0xBB, 0xBF, 0xC3, 0xA9 }, { 0xE9 }, 1 },
        { { 0xFF, 0xFE }, {}, 1 }, // short input: missing bytes are not zeros
        { { 0xFF, 0xFE, 0x00 }, {}, 1 }, // UTF-16LE with half a unit
        { { 0x41, 0x42 }, { 'A', 'B' }, 2 }, // no mark: the native code page
        { { 0x80, 0x41 }, { 0x20AC, 'A' }, 2 },
        { {}, {}, 2 },
    };
    for (const Case& c : cases) {
        Decoded result = decoded(kUniTypeAuto, c.input);
        EXPECT_EQ(result.chars, c.expected) << ::testing::PrintToString(c.input);
        EXPECT_TRUE(result.isChar);
        EXPECT_EQ(result.cset, c.cset) << ::testing::PrintToString(c.input);
    }
    // A second mark after the detected one is skipped as well.
    EXPECT_EQ(decoded(kUniTypeAuto, { 0xFE, 0xFF, 0xFF, 0xFE, 0x00, 0x41 }).chars, Chars { 'A' });
}

TEST(FileEncoding, EncodingCasesAndBinary)
{
    EXPECT_EQ(encoded(1502, { 'A' }, 1), (Bytes { 0xFE, 0xFF, 0x00, 0x41 }));
    EXPECT_EQ(encoded(1506, { 'A' }, 1), (Bytes { 0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00 }));
    // 1509 and 1500 name no encoding here, so the four bytes of 'A' pass through in memory order
    // and the request for a mark has no effect.
    EXPECT_EQ(encoded(1509, { 'A' }, 1), (Bytes { 0x41, 0x00, 0x00, 0x00 }));
    EXPECT_EQ(encoded(1500, { 'A' }, 1), (Bytes { 0x41, 0x00, 0x00, 0x00 }));
    EXPECT_EQ(encoded(1513, { 'A', 0x20AC }, 1), (Bytes { 0x41, 0x80 })); // code pages have no mark
    EXPECT_EQ(encoded(1505, { 0x1F600 }, 0), (Bytes { 0x00, 0x01, 0xF6, 0x00 }));

    // UTF-8 is forced whatever the encoding mode.
    CHRunicode::setEncodingMode(0);
    // 0xE9 splits into 3 and 0x29, which gives 0xC0 + 3 = 0xC3 and 0x80 + 0x29 = 0xA9.
    EXPECT_EQ(encoded(1501, { 0xE9 }, 0), (Bytes { 0xC3, 0xA9 }));

    // Unknown constants keep the bytes; a byte count that is not a multiple
    // of 4 is kept whole.
    Bytes odd = { 1, 2, 3, 4, 5 };
    CHRconvToUnicodeEncoding kept(1499, odd.data(), 5, 1);
    EXPECT_EQ(Bytes(kept.dataPtr(), kept.dataPtr() + kept.len()), odd);
    for (qshort binary : { qshort(1509), qshort(1520), qshort(-1) }) {
        Decoded result = decoded(binary, odd);
        EXPECT_FALSE(result.isChar);
        // The helper returns whole characters only, which would lose the fifth byte, so the bytes
        // are read from a converter directly.
        CHRconvFromUnicodeEncoding raw(binary, odd.data(), 5);
        EXPECT_EQ(Bytes(raw.dataPtr(), raw.dataPtr() + raw.len()), odd);
    }

    // init() replaces an earlier result.
    CHRconvFromUnicodeEncoding reused;
    EXPECT_EQ(reused.dataPtr(), nullptr);
    reused.init(1509, odd.data(), 5);
    // Four bytes 01 02 03 04 form two little-endian units, 0x0201 and 0x0403. A leftover of the
    // binary result would show as a wrong flag or count.
    reused.init(1503, odd.data(), 4);
    EXPECT_TRUE(reused.isChar());
    ASSERT_EQ(reused.charLen(), 2);
    EXPECT_EQ(reused.charDataPtr()[0], 0x0201u);
}

TEST(FileEncoding, NativeCodePage)
{
    qchar text[] = { 'A', 0x20AC, 0x4E00, 0x1F600 };
    CHRconvToAnsiCodePage native(kUniTypeNativeCharacters, text, 2);
    ASSERT_TRUE(native.codePageOk());
    EXPECT_EQ(Bytes(native.dataPtr(), native.dataPtr() + native.len()), (Bytes { 'A', 0x80 }));
    // The native code page answers an unmappable character with 0xBF, whereas the numbered pages
    // give '.'.
    CHRconvToAnsiCodePage unmappable(kUniTypeNativeCharacters, text + 2, 1);
    EXPECT_EQ(Bytes(unmappable.dataPtr(), unmappable.dataPtr() + unmappable.len()), Bytes { 0xBF });
    Decoded back = decoded(kUniTypeNativeCharacters, { 'A', 0x80, 0xE9 });
    EXPECT_EQ(back.chars, (Chars { 'A', 0x20AC, 0xE9 }));
    EXPECT_EQ(back.cset, 2);
}

TEST(FileEncoding, SmallServices)
{
    // Only the duplicates 1504 and 1507 are folded into their twins; other values, even negative
    // ones, come back unchanged.
    EXPECT_EQ(CHRnormalizeUniType(1504), 1503);
    EXPECT_EQ(CHRnormalizeUniType(1507), 1506);
    EXPECT_EQ(CHRnormalizeUniType(1502), 1502);
    EXPECT_EQ(CHRnormalizeUniType(-7), -7);
    qulong words[] = { 0x11223344u, 0xA0B0C0D0u };
    CHRswap32Array(words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
    // A count of 0 must touch nothing: another swap would turn the first word back into
    // 0x11223344.
    CHRswap32Array(words, 0);
    EXPECT_EQ(words[0], 0x44332211u);
}

} // namespace
