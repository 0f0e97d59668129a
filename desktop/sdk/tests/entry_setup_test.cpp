/*
 * Checks how the host's tables and the module instance reach the SDK's globals, and what the
 * default window procedure answers to component messages. Both tests work on process-wide state: a
 * FakeHost clears the tables when it goes, but other globals such as firstCallDone keep what a
 * test put there.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

namespace {

using sdktest::FakeHost;

TEST(SdkEntrySetup, ModuleInstanceIsKeptUnlessOneIsGiven)
{
    FakeHost host;
    ECOglobals().firstCallDone = true; // no fonts or separators here
    int stored = 0, given = 0;
    ECOglobals().moduleInstance = &stored;
    EXTCompInfo eci {};
    eci.mFldApi = host.fld;
    ECOsetupCallbacks(nullptr, &eci, nullptr);
    EXPECT_EQ(ECOglobals().moduleInstance, &stored);
    EXPECT_EQ(ECOglobals().tables.fld, host.fld);
    ECOsetupCallbacks(nullptr, &eci, &given);
    EXPECT_EQ(ECOglobals().moduleInstance, &given);
    // Table pointers are copied on every call.
    EXTCompInfo other {};
    ECOsetupCallbacks(nullptr, &other, nullptr);
    EXPECT_EQ(ECOglobals().tables.fld, nullptr);
}

TEST(SdkEntrySetup, DefaultAnswersOfComponentMessages)
{
    FakeHost host;
    EXTCompInfo eci {};
    EXPECT_EQ(WNDdefWindowProc(nullptr, ECM_CONNECT, 0, 0, &eci), 1);
    EXPECT_EQ(WNDdefWindowProc(nullptr, 0x10000, 0, 0, &eci), 0);
    str15 s("x");
    // Converting to upper case builds a table, so the disconnect below has something to free. The
    // second disconnect must answer 1 with nothing left.
    s.upps();
    ASSERT_TRUE(caseTablesBuilt());
    EXPECT_EQ(WNDdefWindowProc(nullptr, ECM_DISCONNECT, 0, 0, &eci), 1);
    EXPECT_FALSE(caseTablesBuilt());
    EXPECT_EQ(WNDdefWindowProc(nullptr, ECM_DISCONNECT, 0, 0, &eci), 1);
    // Memory deletion frees what the external added.
    EXTfldval value;
    ECOaddParam(&eci, &value);
    EXPECT_EQ(host.liveValues, 1);
    EXPECT_EQ(WNDdefWindowProc(nullptr, ECM_MEMORYDELETION, 0, 0, &eci), 1);
    EXPECT_EQ(host.liveValues, 0);
    EXPECT_EQ(eci.mParamFirst, nullptr);
}

} // namespace
