#pragma once

// A minimal host for the SDK's own tests: value and list handles are
// counters, and every slot call is recorded, so a test sees exactly which
// slots the SDK called and with what.

#include "desktop/sdk.h"

#include <map>
#include <string>
#include <vector>

namespace sdktest {

struct FakeHost {
    EXThostSlot fld[kFldTableSlots] = {};
    EXThostSlot lst[kLstTableSlots] = {};
    EXThostSlot dam[kDamTableSlots] = {};
    EXThostSlot java[kZimbrelTableSlots] = {};
    std::vector<std::string> calls;
    int liveValues = 0;
    int nextValue = 1;

    FakeHost();
    ~FakeHost();
    // Points the SDK's globals at this host's tables.
    void install();
};

FakeHost& fakeHost();

} // namespace sdktest
