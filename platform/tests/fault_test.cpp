// Fault injection: one failure at the nth call, or every call from the nth
// on, as the memory functions see it.

#include "vx/fault.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultInjection, OnceFailsOnlyTheNthCallSoARetrySucceeds)
{
    // Counting starts at the arming, so `first` is call 1 and the check in between is call 2, the
    // one that fails. The fault is then spent, and the retry as call 3 succeeds.
    vxFaultArm(VX_FAULT_ALLOC, 2, FALSE);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
    HGLOBAL retry = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(retry, nullptr);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_ALLOC), 1u);
    vxFaultDisarmAll();
    GlobalFree(first);
    GlobalFree(retry);
}

TEST(FaultInjection, FromTheNthOnEveryCallFailsUntilDisarmed)
{
    vxFaultArm(VX_FAULT_ALLOC, 3, TRUE);
    HGLOBAL blocks[2] = { GlobalAlloc(GMEM_MOVEABLE, 8), GlobalAlloc(GMEM_MOVEABLE, 8) };
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr) << i;
    // Reallocation counts as an allocation too. Calls 1 and 2 succeed, the loop makes calls 3 to 7
    // and this is call 8, which gives the 6 failures below.
    EXPECT_EQ(GlobalReAlloc(blocks[0], 64, GMEM_MOVEABLE), nullptr);
    // A failed reallocation leaves the old block as it was, so it is still ours to free at the
    // end.
    EXPECT_EQ(GlobalSize(blocks[0]), 8u);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_ALLOC), 6u);
    // Other kinds are not touched.
    EXPECT_FALSE(vxFaultShouldFail(VX_FAULT_FILE));
    vxFaultDisarmAll();
    // Disarming also clears the failure count, so a test has to read the count first.
    EXPECT_EQ(vxFaultFailures(VX_FAULT_ALLOC), 0u);
    HGLOBAL after = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(after, nullptr);
    GlobalFree(after);
    GlobalFree(blocks[0]);
    GlobalFree(blocks[1]);
}

TEST(FaultInjection, ArmedPastTheLastCallInjectsNothing)
{
    vxFaultArm(VX_FAULT_ALLOC, 100, TRUE);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_ALLOC), 0u);
    vxFaultDisarmAll();
    GlobalFree(block);
}

} // namespace
