#include "vx/fault.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
