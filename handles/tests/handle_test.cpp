#include "handles/handle.h"
#include "handles/handle_pages.h"

#include "vx/fault.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(Handle, GrowsWhenTooSmallAndShrinksOnlyPastTheSlack)
{
    handle buffer;
    ASSERT_TRUE(buffer.setSize(1200));
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.allocSize(), 1200);
    EXPECT_EQ(buffer.len(), 0);
    // The global block carries 4 spare bytes.
    EXPECT_EQ(GlobalSize(buffer.info()->block), 1204u);
    std::memset(buffer.data(), 0x5A, 1200);
    buffer.setLen(1200);

    // 200 bytes too many is within the slack: the block is kept.
    qbyte* before = buffer.data();
    ASSERT_TRUE(buffer.setSize(1000));
    EXPECT_EQ(buffer.allocSize(), 1200);
    EXPECT_EQ(buffer.data(), before);
    // 300 bytes too many is not: the block shrinks, keeping its bytes.
    ASSERT_TRUE(buffer.setSize(900));
    EXPECT_EQ(buffer.allocSize(), 900);
    EXPECT_EQ(buffer.data()[899], 0x5A);
    EXPECT_EQ(buffer.len(), 1200) << "reallocation leaves the used length to the user";

    ASSERT_TRUE(buffer.setSizeZeroed(5000));
    EXPECT_EQ(buffer.data()[899], 0x5A);
    EXPECT_EQ(buffer.data()[900], 0);
    EXPECT_EQ(buffer.data()[4999], 0);

    ASSERT_TRUE(buffer.setSize(0));
    EXPECT_EQ(buffer.info(), nullptr);
    EXPECT_TRUE(buffer.setSize(-5));
}

TEST(Handle, CopyTakesBytesAndLength)
{
    handle empty;
    handle target;
    ASSERT_TRUE(target.setSize(10));
    EXPECT_TRUE(target.copy(empty));
    EXPECT_EQ(target.info(), nullptr);

    handle source;
    ASSERT_TRUE(source.setSize(64));
    for (int i = 0; i < 64; ++i)
        source.data()[i] = static_cast<qbyte>(i);
    source.setLen(40);
    ASSERT_TRUE(target.copy(source));
    EXPECT_NE(target.data(), source.data());
    EXPECT_EQ(target.allocSize(), 64);
    EXPECT_EQ(target.len(), 40);
    EXPECT_EQ(std::memcmp(target.data(), source.data(), 64), 0);
    target.setSize(0);
    source.setSize(0);
}

TEST(Handle, FailedReallocationKeepsTheOldBlock)
{
    handle buffer;
    ASSERT_TRUE(buffer.setSize(100));
    std::memset(buffer.data(), 7, 100);
    // Both attempts of the reallocation fail.
    vxFaultArm(VX_FAULT_ALLOC, 1, TRUE);
    EXPECT_FALSE(buffer.setSize(100000));
    vxFaultDisarmAll();
    EXPECT_EQ(buffer.allocSize(), 100);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.data()[99], 7);

    // A first allocation that fails leaves the handle empty.
    handle fresh;
    vxFaultArm(VX_FAULT_ALLOC, 1, TRUE);
    EXPECT_FALSE(fresh.setSize(10));
    vxFaultDisarmAll();
    EXPECT_EQ(fresh.info(), nullptr);
    buffer.setSize(0);
}

// A block with pages of its own keeps its bytes as it grows and shrinks,
// and its pages, once freed, go to the next such block of about its size;
// a plain block never takes them.
TEST(Handle, BlockWithPagesOfItsOwnHandsThemOn)
{
    constexpr qlong kMiB = 1024 * 1024;
    vxGlobalReleaseFreedMappings();
    handle rows;
    ASSERT_TRUE(setSizeOwnPages(rows, 2 * kMiB + 5));
    const auto page = reinterpret_cast<uintptr_t>(rows.data());
    EXPECT_EQ(page % 4096, 0u); // a mapping, not the heap
    std::memset(rows.data(), 0x3C, 2 * kMiB + 5);
    ASSERT_TRUE(rows.setSize(3 * kMiB));
    EXPECT_EQ(rows.data()[2 * kMiB + 4], 0x3C);
    ASSERT_TRUE(rows.setSize(kMiB + 9));
    EXPECT_EQ(rows.data()[kMiB + 8], 0x3C);
    qbyte* const pages = rows.data();
    rows.setSize(0);

    handle plain;
    ASSERT_TRUE(plain.setSize(kMiB));
    EXPECT_NE(plain.data(), pages);
    handle next;
    ASSERT_TRUE(setSizeOwnPages(next, kMiB));
    EXPECT_EQ(next.data(), pages);
    plain.setSize(0);
    next.setSize(0);
    vxGlobalReleaseFreedMappings();
}

TEST(Helpers, ScanForwardAndBackward)
{
    const qchar run[] = { 5, 7, 7 };
    EXPECT_EQ(scanChars(1, 3, 7, run), 1);
    EXPECT_EQ(scanChars(0, 3, 5, run), 1);
    EXPECT_EQ(scanChars(1, 3, 9, run), 3);
    EXPECT_EQ(scanChars(1, 0, 5, run), 0);
    EXPECT_EQ(scanChars(1, 3, 5, nullptr), 3);

    // Backwards from the last character over trailing blanks.
    const qchar text[] = { 'a', 'b', ' ', ' ' };
    EXPECT_EQ(scanChars(0, -4, ' ', text + 3), -2);
    EXPECT_EQ(scanChars(0, -2, ' ', text + 3), -2) << "no hit gives the count";

    const qbyte bytes[] = { 0, 0, 9 };
    EXPECT_EQ(scanBytes(0, 3, 0, bytes), 2);
}

TEST(Helpers, MovesFillsAndBigEndian)
{
    qbyte area[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    moveBytes(area + 2, area, 4); // towards lower addresses
    EXPECT_EQ(std::vector<qbyte>(area, area + 8), (std::vector<qbyte> { 3, 4, 5, 6, 5, 6, 7, 8 }));
    moveBytesBack(area, area + 2, 4); // towards higher addresses
    EXPECT_EQ(std::vector<qbyte>(area, area + 8), (std::vector<qbyte> { 3, 4, 3, 4, 5, 6, 7, 8 }));
    // The other way into their own source, each repeats what it copied.
    qbyte up[6] = { 1, 2, 3, 4, 5, 6 };
    moveBytes(up, up + 2, 4);
    EXPECT_EQ(std::vector<qbyte>(up, up + 6), (std::vector<qbyte> { 1, 2, 1, 2, 1, 2 }));
    qbyte down[6] = { 1, 2, 3, 4, 5, 6 };
    moveBytesBack(down + 2, down, 4);
    EXPECT_EQ(std::vector<qbyte>(down, down + 6), (std::vector<qbyte> { 5, 6, 5, 6, 5, 6 }));

    qchar words[3] = {};
    fillLongs(words, 3, 0x1F600);
    EXPECT_EQ(words[2], 0x1F600u);
    fillBytes(area, 8, 0);
    EXPECT_EQ(area[7], 0);

    writeU32BE(0x01020304u, area);
    EXPECT_EQ(area[0], 1);
    EXPECT_EQ(area[3], 4);
    EXPECT_EQ(readU32BE(area), 0x01020304u);
    writeU16BE(0xABCD, area + 4);
    EXPECT_EQ(area[4], 0xAB);
    EXPECT_EQ(readU16BE(area + 4), 0xABCD);
}

TEST(Helpers, CheckedAllocAndLiveness)
{
    auto* block = static_cast<qbyte*>(checkedAlloc(10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[13], 0) << "zeroed, with 4 spare bytes";
    EXPECT_FALSE(isWritablePtr(block, 10)) << "only registered objects are trusted";
    checkedFree(block);
    checkedFree(nullptr);
    EXPECT_EQ(checkedAlloc(-1), nullptr);
    EXPECT_FALSE(isWritablePtr(nullptr, 4));
}

} // namespace
