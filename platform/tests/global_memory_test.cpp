#include "vx/fault.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "testsupport/process_mappings.h"

namespace {

TEST(GlobalMemory, AllocLockReallocFree)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 8u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], 0);
    std::memset(bytes, 0xAB, 8);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u);
    // The last unlock answers FALSE with no error, like the original.
    SetLastError(1234);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));

    // Growing with GMEM_ZEROINIT keeps the old bytes and zeroes the new ones.
    ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    bytes = static_cast<unsigned char*>(GlobalLock(block));
    EXPECT_EQ(GlobalSize(block), 4096u);
    EXPECT_EQ(bytes[7], 0xAB);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[4095], 0);
    GlobalUnlock(block);

    EXPECT_EQ(GlobalFree(block), nullptr);
    // A freed handle is refused everywhere.
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFree(block), block);
}

TEST(GlobalMemory, LockedBlockGrowsOnlyWhenAllowedToMove)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalReAlloc(block, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(block), 64u);
    EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE), block);
    EXPECT_EQ(GlobalSize(block), size_t(1) << 20);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(GlobalMemory, OversizedAndInjectedFailuresReportOutOfMemory)
{
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_T(VX_GLOBAL_MAX_SIZE) + 1), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));

    vxFaultArm(VX_FAULT_ALLOC, 2, FALSE);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 10);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(GlobalReAlloc(first, 100, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // A failed reallocation leaves the block as it was.
    EXPECT_EQ(GlobalSize(first), 10u);
    EXPECT_EQ(GlobalReAlloc(first, 100, GMEM_MOVEABLE), first);
    GlobalFree(first);
    vxFaultDisarmAll();
}

// A block made as a mapping of its own: page-aligned and zero-filled, off
// the heap, kept a mapping when it grows and shrinks (with GMEM_ZEROINIT
// zeroing every byte it gains, also bytes a shrink left behind in its last
// page), and no longer mapped once freed and the kept mappings let go, so
// nothing advised for it stays.
TEST(GlobalMemory, MappingBlockIsItsOwnUntilFreed)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t { 3 } * 1024 * 1024 + 5;
    HGLOBAL block = vxGlobalAllocMapping(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), bytes);
    auto* data = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % page, 0u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[bytes - 1], 0);
    const testsupport::Mapping holding = testsupport::mappingHolding(data, bytes);
    EXPECT_NE(holding.end, 0u);
    EXPECT_FALSE(holding.heap);

    // Advice changes no byte and is only for blocks of their own.
    data[12345] = 0x5A;
    EXPECT_TRUE(vxGlobalPrepareWrite(block));
    EXPECT_EQ(data[12345], 0x5A);
    EXPECT_EQ(data[12346], 0);
    HGLOBAL heapBlock = GlobalAlloc(GMEM_MOVEABLE, bytes);
    EXPECT_FALSE(vxGlobalPrepareWrite(heapBlock));
    GlobalFree(heapBlock);
    EXPECT_FALSE(vxGlobalPrepareWrite(heapBlock));
    GlobalUnlock(block);

    // Shrink to a length inside a page, dirty the rest of that page, grow.
    const size_t small = 5 * page + 10;
    ASSERT_EQ(GlobalReAlloc(block, small, GMEM_MOVEABLE), block);
    data = static_cast<unsigned char*>(GlobalLock(block));
    std::memset(data + small, 0xEE, page - 10);
    GlobalUnlock(block);
    const size_t large = size_t { 9 } * 1024 * 1024;
    ASSERT_EQ(GlobalReAlloc(block, large, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    data = static_cast<unsigned char*>(GlobalLock(block));
    EXPECT_EQ(GlobalSize(block), large);
    EXPECT_EQ(data[12345], 0x5A);
    size_t nonZero = 0;
    for (size_t i = small; i < large; ++i)
        nonZero += data[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_FALSE(testsupport::mappingHolding(data, large).heap);
    EXPECT_TRUE(vxGlobalPrepareWrite(block));
    GlobalUnlock(block);

    EXPECT_EQ(GlobalFree(block), nullptr);
    vxGlobalReleaseFreedMappings();
    EXPECT_FALSE(testsupport::anyByteMapped(data, large));
}

// Writes a byte that is not zero all over a block.
unsigned char* dirty(HGLOBAL block)
{
    auto* data = static_cast<unsigned char*>(GlobalLock(block));
    std::memset(data, 0xCD, GlobalSize(block));
    GlobalUnlock(block);
    return data;
}

// A freed block's pages go to the next block that is at most their size
// and at least half of it, zeroed when zeroed memory is asked for and
// never heap memory; what is kept stays within its bound, oldest let go
// first, and nothing of it once let go.
TEST(GlobalMemory, FreedMappingIsHandedOnZeroedWithinItsBound)
{
    constexpr size_t kMiB = size_t { 1024 } * 1024;
    vxGlobalReleaseFreedMappings();

    HGLOBAL first = vxGlobalAllocMapping(GMEM_MOVEABLE, 3 * kMiB + 77);
    ASSERT_NE(first, nullptr);
    unsigned char* const kept = dirty(first);
    GlobalFree(first);
    EXPECT_EQ(testsupport::bytesMapped(kept, 3 * kMiB), 3 * kMiB);

    // Less than half of it: fresh pages, the kept ones stay kept.
    HGLOBAL small = vxGlobalAllocMapping(GMEM_MOVEABLE, kMiB);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(GlobalLock(small), kept);
    GlobalUnlock(small);
    GlobalFree(small);

    // Within bounds, zeroed as asked, with the bytes the block gains by
    // growing in place zeroed too.
    const size_t second = 2 * kMiB + 3;
    HGLOBAL reused = vxGlobalAllocMapping(GMEM_MOVEABLE | GMEM_ZEROINIT, second);
    ASSERT_NE(reused, nullptr);
    auto* data = static_cast<unsigned char*>(GlobalLock(reused));
    EXPECT_EQ(data, kept);
    EXPECT_FALSE(testsupport::mappingHolding(data, second).heap);
    size_t nonZero = 0;
    for (size_t i = 0; i < second; ++i)
        nonZero += data[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    GlobalUnlock(reused);
    dirty(reused);
    ASSERT_EQ(GlobalReAlloc(reused, second + 100, GMEM_MOVEABLE | GMEM_ZEROINIT), reused);
    data = static_cast<unsigned char*>(GlobalLock(reused));
    EXPECT_EQ(data[second - 1], 0xCD);
    for (size_t i = second; i < second + 100; ++i)
        nonZero += data[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    GlobalUnlock(reused);
    GlobalFree(reused);

    // Six blocks of 20 MiB freed one after the other: only the last ones
    // within the bound stay, and a block beyond the bound is never kept.
    HGLOBAL blocks[6] = {};
    unsigned char* freed[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        blocks[i] = vxGlobalAllocMapping(GMEM_MOVEABLE, 20 * kMiB);
        ASSERT_NE(blocks[i], nullptr);
        freed[i] = dirty(blocks[i]);
    }
    for (HGLOBAL block : blocks)
        GlobalFree(block);
    size_t held = 0;
    for (unsigned char* one : freed)
        held += testsupport::bytesMapped(one, 20 * kMiB);
    EXPECT_LE(held, size_t { VX_GLOBAL_FREED_MAPPING_BYTES });
    EXPECT_EQ(testsupport::bytesMapped(freed[5], 20 * kMiB), 20 * kMiB);
    EXPECT_EQ(testsupport::bytesMapped(freed[0], 20 * kMiB), 0u);
    HGLOBAL huge = vxGlobalAllocMapping(GMEM_MOVEABLE, VX_GLOBAL_FREED_MAPPING_BYTES + 1);
    ASSERT_NE(huge, nullptr);
    unsigned char* hugeData = dirty(huge);
    GlobalFree(huge);
    EXPECT_FALSE(testsupport::anyByteMapped(hugeData, VX_GLOBAL_FREED_MAPPING_BYTES + 1));

    vxGlobalReleaseFreedMappings();
    for (unsigned char* one : freed)
        EXPECT_FALSE(testsupport::anyByteMapped(one, 20 * kMiB));
    EXPECT_FALSE(testsupport::anyByteMapped(kept, 3 * kMiB));
}

} // namespace
