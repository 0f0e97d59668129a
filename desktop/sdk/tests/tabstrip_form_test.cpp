// The tab strip's form of the SDK: no Java table, no separators read, no
// registry lock.

#include "fake_host.h"

#include <gtest/gtest.h>

namespace {

// Stays 0 unless the setup asks the host to evaluate a calculation.
qlong g_separatorQueries = 0;

fldval* countingEvaluation(fldval*, void*, qlong, fldval*)
{
    ++g_separatorQueries;
    return nullptr;
}

TEST(SdkTabStripForm, FirstCallReadsNoSeparatorsAndNoJavaTable)
{
    sdktest::FakeHost host;
    EXTputSlot<extslot::values::EvalCalculation>(host.fld, &countingEvaluation);
    EXThostSlot java[kZimbrelTableSlots] = {};
    EXTCompInfo eci {};
    eci.mFldApi = host.fld;
    eci.mLstApi = host.lst;
    eci.mZimbrelApi = java;
    // The record does carry a Java table, so the checks below show that the setup ignores it, not
    // that there was none to take. The comma must then be a default.
    ECOsetupCallbacks(nullptr, &eci, nullptr);
    EXPECT_EQ(g_separatorQueries, 0);
    EXPECT_NE(ECOglobals().tables.java, java);
    EXPECT_EQ(ECOglobals().separators[1], ',');
    EXPECT_FALSE(RegistryLock::initialised());
    int object = 0;
    // The registry has to work although its lock was never initialised.
    ECOinsertObject(1, 2, &object);
    EXPECT_EQ(ECOremoveObject(1, 2), &object);
}

} // namespace
