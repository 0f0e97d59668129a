// qchar text to and from UTF-16 and UTF-8, checked against glibc's iconv and
// at the edges where the conversions replace, drop or stop.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iconv_reference.h"
#include "tulbgui/chr.h"

namespace {

using Bytes = std::vector<qbyte>;
using Chars = std::vector<qchar>;
using Units = std::vector<qoschar>;

// Copies exactly len() elements from dataPtr(), so a terminator behind the result is not compared.
// The element type follows the converter's pointer, which lets one helper yield Bytes, Chars or
// Units. An empty result, with a null pointer and length 0, gives an empty vector.
template <class Converter> auto resultOf(Converter& converter)
{
    using Unit = std::remove_pointer_t<decltype(converter.dataPtr())>;
    return std::vector<Unit>(converter.dataPtr(), converter.dataPtr() + converter.len());
}

// Tells where a result is stored by asking whether its address falls within the bytes of the
// converter object itself. The converter must come by reference, since a copy would sit at another
// address.
template <class Converter> bool resultIsInline(Converter& converter)
{
    const auto* object = reinterpret_cast<const char*>(&converter);
    const auto* data = reinterpret_cast<const char*>(converter.dataPtr());
    return data >= object && data < object + sizeof(converter);
}

// Every Unicode scalar value: all code points but the surrogates.
Chars allScalarValues()
{
    Chars chars;
    // Starting at 1 leaves out U+0000, so the list holds 0x10FFFF - 0x800 = 1,112,063 values.
    for (qchar c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            chars.push_back(c);
    }
    return chars;
}

Units unitsOf(const Bytes& bytes)
{
    // The bytes are copied as they lie, without regard to byte order. On a little-endian host
    // UTF-16LE gives native units, while UTF-16BE gives swapped ones: 'A' is 00 41 in bytes and
    // reads as 0x4100.
    Units units(bytes.size() / 2);
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

TEST(TextConversion, Utf8AndUtf16OfEveryScalarValueMatchIconv)
{
    Chars chars = allScalarValues();
    Bytes utf8 = iconv_reference::encode("UTF-8", chars);
    Bytes utf16le = iconv_reference::encode("UTF-16LE", chars);
    Bytes utf16be = iconv_reference::encode("UTF-16BE", chars);
    // Without reference data the comparisons below would mean nothing, so the test stops here.
    ASSERT_FALSE(utf8.empty());
    ASSERT_FALSE(utf16le.empty());

    CHRconvToBytes toUtf8(chars.data(), static_cast<qlong>(chars.size()));
    EXPECT_TRUE(resultOf(toUtf8) == utf8);
    CHRconvFromBytes fromUtf8(utf8.data(), static_cast<qlong>(utf8.size()));
    EXPECT_TRUE(resultOf(fromUtf8) == chars);

    Units units = unitsOf(utf16le);
    CHRconvToOs toOs(chars.data(), static_cast<qlong>(chars.size()));
    EXPECT_TRUE(resultOf(toOs) == units);
    CHRconvFromOs fromOs(units.data(), static_cast<qlong>(units.size()));
    EXPECT_TRUE(resultOf(fromOs) == chars);

    // UTF-8 <-> UTF-16 directly, in both byte orders.
    CHRconvToUtf16 little(utf8.data(), static_cast<qlong>(utf8.size()), 0, 0);
    EXPECT_TRUE(resultOf(little) == units);
    Units swappedUnits = unitsOf(utf16be);
    // The third argument selects the swapped byte order. The fourth, 0 here, leaves out the byte
    // order mark.
    CHRconvToUtf16 big(utf8.data(), static_cast<qlong>(utf8.size()), 1, 0);
    EXPECT_TRUE(resultOf(big) == swappedUnits);
    CHRconvFromUtf16 fromLittle(units.data(), static_cast<qlong>(units.size()), 0);
    EXPECT_TRUE(resultOf(fromLittle) == utf8);
    CHRconvFromUtf16 fromBig(swappedUnits.data(), static_cast<qlong>(swappedUnits.size()), 1);
    EXPECT_TRUE(resultOf(fromBig) == utf8);
}

TEST(TextConversion, ValuesOutsideUnicodeAreReplacedOrDropped)
{
    qchar text[] = { 0x1F600, 0x110000, 0x200000, 'A' };
    CHRconvToOs os(text, 4);
    // 0x1F600 - 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00. The two values above 0x10FFFF become a single unit 0x0001 each.
    EXPECT_EQ(resultOf(os), (Units { 0xD83D, 0xDE00, 0x0001, 0x0001, 'A' }));
    CHRconvToUniChar uniChar(text, 4);
    ASSERT_EQ(uniChar.len(), 5);
    EXPECT_EQ(uniChar.dataPtr()[4], u'A');
    EXPECT_EQ(uniChar.dataPtr()[5], 0); // terminated

    CHRconvToBytes utf8(text, 4);
    // 0x110000 still fits the 21 bits of the four-byte form and is encoded as F4 90 80 80.
    // 0x200000 needs 22 bits, so the text "!BAD" takes its place, and the final 'A' is the real
    // character.
    EXPECT_EQ(resultOf(utf8), (Bytes { 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x90, 0x80, 0x80, '!', 'B', 'A', 'D', 'A' }));
    // UTF-16 from UTF-8 drops 0x110000; "!BAD" is text by then.
    CHRconvToUtf16 utf16(utf8.dataPtr(), utf8.len(), 0, 1);
    EXPECT_EQ(resultOf(utf16), (Units { 0xFEFF, 0xD83D, 0xDE00, '!', 'B', 'A', 'D', 'A' }));
    // Length 4 passes only the bytes of 0x1F600. The mark is swapped along with the text, so
    // 0xFEFF appears as 0xFFFE.
    CHRconvToUtf16 swapped(utf8.dataPtr(), 4, 1, 1);
    EXPECT_EQ(resultOf(swapped), (Units { 0xFFFE, 0x3DD8, 0x00DE }));
    qbyte encoded[4];
    EXPECT_EQ(CHRunicode::utf8EncodeChar(0xD800, encoded), 3); // surrogates encode like any value
    EXPECT_EQ(Bytes(encoded, encoded + 3), (Bytes { 0xED, 0xA0, 0x80 }));
}

TEST(TextConversion, MalformedUtf16EndsTheConversion)
{
    struct Case {
        Units input;
        Chars expected;
    };
    // The conversion keeps what came before the bad unit and drops everything after it, even a
    // valid 'B'. In the last case the pair is sound: 0x3FF and 0x3FF join to 0xFFFFF, plus 0x10000
    // is 0x10FFFF.
    const Case cases[] = {
        { { 'A', 0xDC00, 'B' }, { 'A' } }, // low surrogate first
        { { 'A', 0xD800, 'B' }, { 'A' } }, // high surrogate without its low one
        { { 'A', 'B', 0xD800 }, { 'A', 'B' } }, // high surrogate last
        { { 0xDBFF, 0xDFFF, 'C' }, { 0x10FFFF, 'C' } },
    };
    for (const Case& c : cases) {
        Units input = c.input;
        CHRconvFromOs converted(input.data(), static_cast<qlong>(input.size()));
        EXPECT_EQ(resultOf(converted), c.expected);
    }
    qoschar text[] = { 'x', 'y', 'z', 0 };
    qchar out[8];
    EXPECT_EQ(CHRconvFromOs::convFromOs(text, 3, out, 2), 2); // stops when full
    // The length goes into the first element and the text follows it. The return value counts the
    // text alone, so 3 means four elements were written.
    EXPECT_EQ(CHRconvFromOs::pascalStringFromOs(text, 3, out, 8), 3);
    EXPECT_EQ(Chars(out, out + 4), (Chars { 3, 'x', 'y', 'z' }));
    // Without a length the input is read up to its 0, which len() does not count, though the
    // result is terminated too.
    CHRconvFromOs terminated(text);
    ASSERT_EQ(terminated.len(), 3);
    EXPECT_EQ(terminated.dataPtr()[3], 0u);
}

TEST(TextConversion, Utf16WithUncheckedSurrogatesToUtf8)
{
    // A surrogate pairs with whatever follows; a surrogate as the last unit
    // is encoded on its own.
    qoschar pair[] = { 0xDC00, 'A' };
    // The expected value takes ten bits from each unit: 0 from 0xDC00 and 0x41 from 'A', plus
    // 0x10000.
    CHRconvFromUtf16 unchecked(pair, 2, 0);
    EXPECT_EQ(resultOf(unchecked), (Bytes { 0xF0, 0x90, 0x81, 0x81 })); // 0x10041
    qoschar last[] = { 'A', 0xD83D };
    CHRconvFromUtf16 lone(last, 2, 0);
    EXPECT_EQ(resultOf(lone), (Bytes { 'A', 0xED, 0xA0, 0xBD }));
    // The same text as above with the bytes of each unit exchanged, so both calls must give equal
    // bytes.
    qoschar swapped[] = { 0x4100, 0x3DD8 };
    CHRconvFromUtf16 loneSwapped(swapped, 2, 1);
    EXPECT_EQ(resultOf(loneSwapped), (Bytes { 'A', 0xED, 0xA0, 0xBD }));
}

TEST(TextConversion, LenientUtf8Decoding)
{
    struct Case {
        Bytes input;
        Chars expected;
    };
    // The lead byte alone decides how many bytes are taken, and their payload bits are joined
    // unchecked. For C3 41 that is 3 << 6 | 1 = 0xC1; for 80 41 it is 0 << 6 | 1 = 0x01.
    const Case cases[] = {
        { { 0xC3 }, { 0 } }, // cut short: 0 and the end
        { { 'a', 0xE2, 0x82 }, { 'a', 0 } },
        { { 0x80, 0x41 }, { 0x01 } }, // stray continuation as a lead
        { { 0xFF }, { 0xFF } }, // 0xF8-0xFF stand for themselves
        { { 0xF8, 'a' }, { 0xF8, 'a' } },
        { { 0xC3, 0x41 }, { 0xC1 } }, // following bytes not checked
        { { 0xF7, 0xBF, 0xBF, 0xBF }, { 0x1FFFFF } },
    };
    for (const Case& c : cases) {
        Bytes input = c.input;
        CHRconvFromBytes converted(input.data(), static_cast<qlong>(input.size()));
        EXPECT_EQ(resultOf(converted), c.expected);
    }
    qbyte abc[] = { 'a', 'b', 'c' };
    qchar out[3] = {};
    EXPECT_EQ(CHRunicode::utf8ToChar(abc, 3, out, 2), 2);
    // The third element keeps its initial 0, as only two characters were allowed.
    EXPECT_EQ(Chars(out, out + 3), (Chars { 'a', 'b', 0 }));
    qbyte twoBytes[] = { 'x', 0xC3, 0xA9 };
    // The position goes in as the index of the lead byte and comes back on the last byte used, so
    // a loop must still add one to reach the next character.
    qlong pos = 1;
    EXPECT_EQ(CHRunicode::getUtf8EncodedChar(twoBytes, 3, pos), 0xE9u);
    EXPECT_EQ(pos, 2); // on the last byte used
}

TEST(TextConversion, LongResultsMoveToTheHeap)
{
    // 3000 supplementary characters: 6000 units in a heap block at once.
    Chars many(3000, 0x1F600);
    CHRconvToOs large(many.data(), 3000);
    ASSERT_EQ(large.len(), 6000);
    EXPECT_FALSE(resultIsInline(large));
    EXPECT_EQ(large.dataPtr()[5998], 0xD83D);
    EXPECT_EQ(large.dataPtr()[5999], 0xDE00);

    // 1000 of them: inline at first, grown by copying when the buffer fills.
    Chars some(1000, 0x1F600);
    CHRconvToOs grown(some.data(), 1000);
    ASSERT_EQ(grown.len(), 2000);
    EXPECT_FALSE(resultIsInline(grown));
    // High surrogates stand at even indexes and low ones at odd, so a single unit lost or doubled
    // while growing would exchange these two values.
    EXPECT_EQ(grown.dataPtr()[1023], 0xDE00);
    EXPECT_EQ(grown.dataPtr()[1024], 0xD83D);

    Chars ascii(500, 'q');
    CHRconvToOs small(ascii.data(), 500);
    EXPECT_TRUE(resultIsInline(small));

    // UTF-8 spills once fewer than 4 bytes are left inline.
    Chars mixed;
    // Each pair of characters takes 1 + 3 bytes. After 255 pairs and one more 'a', 1021 bytes are
    // used and 3 are left, which forces the move to the heap although the next character would
    // just fit.
    for (int i = 0; i < 600; ++i)
        mixed.push_back(i % 2 ? 0x20AC : 'a');
    CHRconvToBytes bytes(mixed.data(), 600);
    ASSERT_EQ(bytes.len(), 300 + 300 * 3);
    EXPECT_FALSE(resultIsInline(bytes));
    CHRconvFromBytes back(bytes.dataPtr(), bytes.len());
    EXPECT_FALSE(resultIsInline(back));
    EXPECT_TRUE(resultOf(back) == mixed);
    Chars onlyInline(256, 0x1F600); // exactly 1024 bytes
    // Before the last character exactly 4 bytes are free, so the result fills the inline buffer
    // without spilling.
    CHRconvToBytes full(onlyInline.data(), 256);
    EXPECT_EQ(full.len(), 1024);
    EXPECT_TRUE(resultIsInline(full));
}

TEST(TextConversion, EmptyInputAndTerminatedForms)
{
    qchar text[] = { 'h', 0x1F600, 0 };
    // A zero length, a negative length and a null text with a positive length all count as empty
    // input.
    CHRconvToOs empty(text, 0);
    EXPECT_EQ(empty.dataPtr(), nullptr);
    EXPECT_EQ(empty.len(), 0);
    CHRconvToBytes negative(text, -5);
    EXPECT_EQ(negative.dataPtr(), nullptr);
    CHRconvToOs nullText(static_cast<qchar*>(nullptr), 4);
    EXPECT_EQ(nullText.len(), 0);

    CHRconvToOs os(text);
    // One unit for 'h' and two for the pair; in UTF-8 below it is 1 + 4 bytes.
    ASSERT_EQ(os.len(), 3);
    EXPECT_EQ(os.dataPtr()[3], 0);
    CHRconvToBytes bytes(text);
    ASSERT_EQ(bytes.len(), 5);
    EXPECT_EQ(bytes.dataPtr()[5], 0);
    // This form finds the end by itself, so it relies on the terminator that the previous
    // converter put behind its result.
    CHRconvFromBytes chars(bytes.dataPtr());
    ASSERT_EQ(chars.len(), 2);
    EXPECT_EQ(chars.dataPtr()[1], 0x1F600u);
    EXPECT_EQ(chars.dataPtr()[2], 0u);
}

TEST(TextConversion, SmallServices)
{
    qchar a[] = { 'a', 0x80000000u, 'c' };
    qchar b[] = { 'a', 0x7FFFFFFFu, 'a' };
    // The second elements decide. Taken as signed, 0x80000000 would be negative and the order
    // would be reversed.
    EXPECT_EQ(CHRunicode::charCompare(a, b, 3), 1); // unsigned comparison
    EXPECT_EQ(CHRunicode::charCompare(b, a, 3), -1);
    EXPECT_EQ(CHRunicode::charCompare(a, b, 1), 0);
    EXPECT_TRUE(CHRunicode::is7Bit(b, 1));
    EXPECT_FALSE(CHRunicode::is7Bit(b, 2));
    EXPECT_FALSE(CHRunicode::isBigEndian());
    // 0x10000 is the first value that needs a surrogate pair: 1 + 2 units, and 1 + 4 bytes in
    // UTF-8. Neither call is told the size of its output, so the caller must provide enough room.
    qchar c[] = { 'a', 0x10000 };
    qoschar out[4];
    EXPECT_EQ(CHRconvToOs::convToOs(c, 2, out), 3);
    qbyte utf8[8];
    EXPECT_EQ(CHRunicode::charToUtf8(c, 2, utf8), 5);
}

} // namespace
