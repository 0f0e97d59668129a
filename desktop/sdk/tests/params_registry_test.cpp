/*
 * Checks the parameter chain that hangs on EXTCompInfo, and the object registry with its lock.
 * Chain supplies records that belong to the host; records added by the SDK join the same list, and
 * memory deletion has to tell the two kinds apart. The registry is shared by the tests, so they
 * remove what they insert.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using sdktest::FakeHost;

// A chain of host records with the given numbers.
struct Chain {
    // Holding each record through a pointer keeps its address fixed while the vector grows, which
    // the raw mNext links depend on.
    std::vector<std::unique_ptr<tag_EXTParamInfo>> records;
    EXTCompInfo eci {};
    explicit Chain(std::initializer_list<int> numbers)
    {
        for (int n : numbers) {
            auto r = std::make_unique<tag_EXTParamInfo>();
            r->mNumber = static_cast<qbyte>(n);
            if (!records.empty())
                records.back()->mNext = r.get();
            records.push_back(std::move(r));
        }
        eci.mParamFirst = records.empty() ? nullptr : records.front().get();
    }
};

TEST(SdkParameters, CountStopsAtTheFirstGap)
{
    // Number 3 is absent, so counting ends at 2 although a record numbered 4 exists.
    Chain chain { 1, 2, 4 };
    EXPECT_EQ(ECOgetParamCount(&chain.eci), 2);
    Chain withResult { 0, 1 };
    EXPECT_EQ(ECOfindParamNum(&withResult.eci, 0), withResult.records[0].get());
    EXPECT_EQ(ECOfindParamNum(&withResult.eci, 256), withResult.records[0].get()); // compared as a byte
    ECOsetParameterChanged(&withResult.eci, 1);
    // No record has number 7, so this call must simply have no effect.
    ECOsetParameterChanged(&withResult.eci, 7);
    EXPECT_EQ(withResult.records[1]->mOwnerFlags, kParamChanged);
}

TEST(SdkParameters, MemoryDeletionFreesOnlyTheExternalsRecords)
{
    FakeHost host;
    Chain chain { 1, 2 };
    EXTfldval first;
    EXTfldval second;
    ECOaddParam(&chain.eci, &first, 0, 0, 0, 0);
    // An external record between two host records.
    tag_EXTParamInfo* added = chain.eci.mParamFirst->mNext->mNext;
    ASSERT_NE(added, nullptr);
    chain.records[0]->mNext = added;
    added->mNext = chain.records[1].get();
    chain.records[1]->mNext = nullptr;
    ECOaddParam(&chain.eci, &second, 0, 0, 0, 0);
    EXPECT_FALSE(first.isDedivOvoa());
    EXPECT_EQ(host.liveValues, 2);
    ECOmemoryDeletion(&chain.eci);
    EXPECT_EQ(host.liveValues, 0);
    ASSERT_EQ(chain.eci.mParamFirst, chain.records[0].get());
    EXPECT_EQ(chain.records[0]->mNext, chain.records[1].get());
    EXPECT_EQ(chain.records[1]->mNext, nullptr);
}

TEST(SdkRegistry, InsertFindRemove)
{
    int a = 0, b = 0;
    ASSERT_TRUE(ECOinsertObject(5, 7, &a));
    // A second object for the same pair does not replace the first, so the lookup still finds a.
    ECOinsertObject(5, 7, &b);
    EXPECT_EQ(ECOfindObject(5, 7), &a);
    // Group 0 searches across the groups, while 6 matches only its own.
    EXPECT_EQ(ECOfindObject(0, 7), &a);
    EXPECT_EQ(ECOfindObject(6, 7), nullptr);
    const qlong groups = ECOregistryGroupCount();
    EXPECT_EQ(ECOremoveObject(5, 7), &a);
    // Removing the last object of a group removes the group as well.
    EXPECT_EQ(ECOregistryGroupCount(), groups - 1);
    EXPECT_EQ(ECOremoveObject(5, 7), nullptr);
    // A pair registered with a null pointer can be registered again.
    ECOinsertObject(8, 1, nullptr);
    ECOinsertObject(8, 1, &b);
    EXPECT_EQ(ECOfindObject(8, 1), &b);
    ECOremoveObject(8, 1);
    ECOremoveObject(8, 1);
    EXPECT_EQ(ECOfindObject(8, 1), nullptr);
}

TEST(SdkRegistry, LockIsReentrantAndTheGuardLeavesOnce)
{
    RegistryLockGuard outer;
    {
        RegistryLockGuard inner;
        int x = 0;
        ECOinsertObject(9, 9, &x); // takes the lock again on this thread
        EXPECT_EQ(ECOremoveObject(9, 9), &x);
        inner.release();
        // The repeated release, and the destructor after it, must not leave the lock again, or the
        // hold of the outer guard would be lost.
        inner.release();
    }
    EXPECT_TRUE(RegistryLock::initialised());
}

TEST(SdkRegistry, TwoThreadsKeepTheirEntries)
{
    // Each thread has its own group and its own row of objects but uses the same ids, so the
    // registry is the only thing they share.
    int objects[2][200];
    auto work = [&](int t) {
        for (int i = 0; i < 200; ++i)
            ECOinsertObject(100 + t, i, &objects[t][i]);
        for (int i = 0; i < 200; ++i) {
            if (ECOfindObject(100 + t, i) != &objects[t][i])
                ADD_FAILURE() << "lost " << t << "/" << i;
        }
        for (int i = 0; i < 200; ++i)
            ECOremoveObject(100 + t, i);
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    // Searching across the groups for an id both threads used shows that neither left an entry
    // behind.
    EXPECT_EQ(ECOfindObject(0, 5), nullptr);
}

} // namespace
