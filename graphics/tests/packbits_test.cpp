// PackBits coding at its boundaries: run and literal lengths of 1, 2, 127,
// 128 and 129, the end byte, the rule that coding fails when it would not
// save space, and decoding that refuses to write past the expected length.

#include "../pictures/packbits.h"

#include "handles/handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<qbyte>;

// The destructor sets the handle's size to 0 even when a failed ASSERT leaves the test early.
// bytes() copies the used length, not the allocated size.
struct Scoped {
    handle h;
    ~Scoped() { h.setSize(0); }
    Bytes bytes() const { return Bytes(h.data(), h.data() + h.len()); }
};

// The parentheses matter: braces would make a list of two bytes, the count and the value.
Bytes repeat(qbyte value, size_t count)
{
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each case is checked both ways: the input must give exactly these coded bytes, and those must
// decode to the input. A lead byte n below 0x80 announces n + 1 literal bytes, one above it 257 -
// n copies of the next byte: 0xFE is 257 - 254 = 3 copies.
TEST(PackBits, EncodesRunsLiteralsAndTheEndByte)
{
    struct Case {
        const char* name;
        Bytes input;
        Bytes coded;
    };
    // Neighbouring bytes all differ, so no run can split this literal, and it fills the longest
    // one, 0x7F + 1 = 128 bytes.
    Bytes literal128;
    for (int i = 0; i < 128; ++i)
        literal128.push_back(static_cast<qbyte>(i));
    // A run holds at most 128 bytes. Of 129, one is left and becomes a literal (0x00); of 130, two
    // are left and form a run (0xFF). In the literal-then-run case the first 3 joins the literal,
    // leaving 257 - 0xFC = 5 copies; after a full literal of 128 the run keeps all its bytes.
    const Case cases[] = {
        { "three equal bytes", { 7, 7, 7 }, { 0xFE, 7, 0x80 } },
        { "two equal bytes", { 9, 9 }, { 0xFF, 9, 0x80 } },
        { "run of 128", repeat(5, 128), { 0x81, 5, 0x80 } },
        { "run of 129 splits, the single rest literal", repeat(5, 129), { 0x81, 5, 0x00, 5, 0x80 } },
        { "run of 130", repeat(5, 130), { 0x81, 5, 0xFF, 5, 0x80 } },
        { "literal then run takes the first of the pair", { 1, 2, 3, 3, 3, 3, 3, 3 },
            { 0x02, 1, 2, 3, 0xFC, 3, 0x80 } },
        { "run then literal", concat({ repeat(4, 6), { 1, 2 } }), { 0xFB, 4, 0x01, 1, 2, 0x80 } },
        { "literal of 128 then run", concat({ literal128, repeat(200, 130) }),
            concat({ { 0x7F }, literal128, { 0x81, 200, 0xFF, 200, 0x80 } }) },
    };
    for (const Case& c : cases) {
        Scoped out;
        ASSERT_TRUE(pictures::packBitsEncode(c.input.data(), static_cast<qlong>(c.input.size()), out.h)) << c.name;
        EXPECT_EQ(out.bytes(), c.coded) << c.name;
        // The output handle must keep room for the input's length plus 100 bytes, however short
        // the code turns out.
        EXPECT_GE(out.h.allocSize(), static_cast<qlong>(c.input.size()) + 100) << c.name;

        Scoped back;
        ASSERT_TRUE(pictures::packBitsDecode(
            c.coded.data(), static_cast<qlong>(c.coded.size()), static_cast<qlong>(c.input.size()), back.h))
            << c.name;
        EXPECT_EQ(back.bytes(), c.input) << c.name;
    }
}

// The end byte does not count against the code: { 9, 9 } above passes with two bytes and the end,
// while { 1, 1, 2, 3, 4 } would need FF 1 02 2 3 4, six bytes for five, and is refused.
TEST(PackBits, FailsWhenTheCodeWouldNotSaveSpace)
{
    const Bytes inputs[] = { { 42 }, { 1, 2, 3 }, { 1, 2, 1, 2, 1, 2 }, { 1, 1, 2, 3, 4 } };
    for (const Bytes& input : inputs) {
        Scoped out;
        EXPECT_FALSE(pictures::packBitsEncode(input.data(), static_cast<qlong>(input.size()), out.h))
            << input.size() << " bytes";
    }
    Scoped none;
    EXPECT_FALSE(pictures::packBitsEncode(nullptr, 3, none.h));
}

TEST(PackBits, DecodingStopsAtTheEndByteOrTheExpectedLength)
{
    Scoped stopped;
    const Bytes withTrailer { 0xFE, 7, 0x80, 0xFE, 9 };
    // Ten bytes are expected but the end byte comes after three: that is a success with the
    // shorter length, and the run behind the end byte is ignored.
    ASSERT_TRUE(pictures::packBitsDecode(withTrailer.data(), 5, 10, stopped.h));
    EXPECT_EQ(stopped.bytes(), (Bytes { 7, 7, 7 }));

    Scoped full;
    const Bytes noEnd { 0xFE, 7, 0xFE, 8 };
    // The first run fills the expected three bytes exactly, so decoding ends there without an end
    // byte and never reads the second run.
    ASSERT_TRUE(pictures::packBitsDecode(noEnd.data(), 4, 3, full.h));
    EXPECT_EQ(full.bytes(), (Bytes { 7, 7, 7 }));
}

TEST(PackBits, DecodingRefusesRunsPastTheExpectedLengthAndTruncatedStreams)
{
    struct Case {
        const char* name;
        Bytes stream;
        qlong expected;
    };
    // Unlike a run that starts after the output is full, one that crosses the limit is refused:
    // 0xFD stands for 4 copies where 3 fit. In the cut literal, 6 bytes are announced and expected
    // but 2 are present, so the short stream alone causes the refusal.
    const Case cases[] = {
        { "run longer than expected", { 0xFD, 1 }, 3 },
        { "literal longer than expected", { 0x03, 1, 2, 3, 4 }, 3 },
        { "literal cut short", { 0x05, 1, 2 }, 6 },
        { "run without its byte", { 0xFE }, 3 },
    };
    for (const Case& c : cases) {
        Scoped out;
        EXPECT_FALSE(pictures::packBitsDecode(c.stream.data(), static_cast<qlong>(c.stream.size()), c.expected, out.h))
            << c.name;
    }
}

} // namespace
