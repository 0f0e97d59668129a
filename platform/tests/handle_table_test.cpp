#include "vx/win32.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

constexpr uint32_t kListKind = VX_HANDLE_KIND_USER + 1;
constexpr uint32_t kRowKind = VX_HANDLE_KIND_USER + 2;

TEST(HandleTable, IdsAreCheckedForKindAndGeneration)
{
    int list = 0;
    uint32_t id = vxHandleRegister(kListKind, &list);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(vxHandleLookup(kListKind, id), &list);
    EXPECT_EQ(vxHandleKindOf(id), kListKind);
    // The same id under another kind, or a neighbouring forged id, names nothing.
    EXPECT_EQ(vxHandleLookup(kRowKind, id), nullptr);
    EXPECT_EQ(vxHandleLookup(kListKind, id + 1), nullptr);
    EXPECT_EQ(vxHandleLookup(kListKind, 0), nullptr);

    ASSERT_TRUE(vxHandleUnregister(kListKind, id));
    EXPECT_FALSE(vxHandleUnregister(kListKind, id));
    EXPECT_EQ(vxHandleLookup(kListKind, id), nullptr);

    // The slot is reused with a new generation: the old id stays dead.
    int other = 0;
    uint32_t reused = vxHandleRegister(kListKind, &other);
    EXPECT_NE(reused, id);
    EXPECT_EQ(vxHandleLookup(kListKind, id), nullptr);
    EXPECT_EQ(vxHandleLookup(kListKind, reused), &other);
    vxHandleUnregister(kListKind, reused);
}

// A block freed and allocated again in a loop used to get the slot just
// freed each time, so the freed id named a new object after 32 rounds.
TEST(HandleTable, StaleIdStaysDeadThroughAnAllocateFreeLoop)
{
    int list = 0;
    uint32_t stale = vxHandleRegister(kListKind, &list);
    ASSERT_TRUE(vxHandleUnregister(kListKind, stale));
    for (int round = 0; round < 5000; ++round) {
        int other = 0;
        uint32_t id = vxHandleRegister(kListKind, &other);
        ASSERT_NE(id, stale) << "round " << round;
        ASSERT_TRUE(vxHandleUnregister(kListKind, id));
    }
    EXPECT_EQ(vxHandleLookup(kListKind, stale), nullptr);

    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    for (int round = 0; round < 100; ++round)
        ASSERT_EQ(GlobalFree(GlobalAlloc(GMEM_MOVEABLE, 8)), nullptr);
    EXPECT_EQ(GlobalSize(freed), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(HandleTable, PlatformKindsAreNotReachableThroughTheGenericInterface)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(block, nullptr);
    uint32_t id = vxHandleId(block);
    EXPECT_EQ(vxHandleKindOf(id), uint32_t(VX_HANDLE_KIND_GLOBAL));
    EXPECT_EQ(vxHandleLookup(VX_HANDLE_KIND_GLOBAL, id), nullptr);
    EXPECT_FALSE(vxHandleUnregister(VX_HANDLE_KIND_GLOBAL, id));
    EXPECT_EQ(vxHandleRegister(VX_HANDLE_KIND_GLOBAL, nullptr), 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(HandleTable, ManyIdsAreDistinctAndNeverLookLikeInvalidHandleValue)
{
    std::vector<uint32_t> ids;
    std::set<uint32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        uint32_t id = vxHandleRegister(VX_HANDLE_KIND_LAST, &ids);
        ASSERT_NE(id, 0u);
        ASSERT_NE(id, 0xFFFFFFFFu);
        ASSERT_TRUE(seen.insert(id).second);
        ids.push_back(id);
    }
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_LAST), 10000u);
    for (uint32_t id : ids)
        ASSERT_TRUE(vxHandleUnregister(VX_HANDLE_KIND_LAST, id));
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_LAST), 0u);
}

TEST(LiveRegistry, TracksObjects)
{
    int object = 0;
    EXPECT_FALSE(vxLiveContains(&object));
    vxLiveAdd(&object);
    EXPECT_TRUE(vxLiveContains(&object));
    vxLiveRemove(&object);
    EXPECT_FALSE(vxLiveContains(&object));
    EXPECT_FALSE(vxLiveContains(nullptr));
}

// Thousands of neighbouring addresses, added, some removed in another
// order and added again: every one answers as it should at each step, so a
// removal in the middle of a run of colliding members loses none of them.
TEST(LiveRegistry, ManyObjectsComeAndGoInAnyOrder)
{
    std::vector<char> objects(5000);
    auto wrong = [&](auto expected) {
        int count = 0;
        for (size_t i = 0; i < objects.size(); ++i)
            count += (vxLiveContains(&objects[i]) != FALSE) != expected(i);
        return count;
    };
    for (char& object : objects)
        vxLiveAdd(&object);
    vxLiveAdd(&objects[7]); // a second add changes nothing
    EXPECT_EQ(wrong([](size_t) { return true; }), 0);
    for (size_t i = objects.size(); i-- > 0;) {
        if (i % 3 != 0)
            vxLiveRemove(&objects[i]);
    }
    vxLiveRemove(&objects[1]); // already gone
    EXPECT_EQ(wrong([](size_t i) { return i % 3 == 0; }), 0);
    for (size_t i = 0; i < objects.size(); i += 2)
        vxLiveAdd(&objects[i]);
    EXPECT_EQ(wrong([](size_t i) { return i % 3 == 0 || i % 2 == 0; }), 0);
    for (char& object : objects)
        vxLiveRemove(&object);
    EXPECT_EQ(wrong([](size_t) { return false; }), 0);
}

} // namespace
