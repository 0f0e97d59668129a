#include "desktop/extfldval.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A host whose values hold the list 0x500 when their handle is even and no
// list when it is odd; list handles count up from 0x10, and every open and
// close is recorded.
intptr_t g_nextList = 0x10;

std::string text(const void* p)
{
    return std::to_string(reinterpret_cast<intptr_t>(p));
}
lsttype* valueList(fldval* value, qbyte, void*, void*)
{
    bool even = reinterpret_cast<intptr_t>(value) % 2 == 0;
    return even ? reinterpret_cast<lsttype*>(static_cast<intptr_t>(0x500)) : nullptr;
}
void* openList(lsttype* list)
{
    sdktest::fakeHost().calls.push_back("lst:0 " + text(list));
    return reinterpret_cast<void*>(g_nextList++);
}
void closeList(void* handle)
{
    sdktest::fakeHost().calls.push_back("lst:4 " + text(handle));
}

struct ListHost : sdktest::FakeHost {
    ListHost()
    {
        g_nextList = 0x10;
        EXTputSlot<extslot::values::GetList>(fld, &valueList);
        EXTputSlot<extslot::lists::Open>(lst, &openList);
        EXTputSlot<extslot::lists::Close>(lst, &closeList);
    }
};

// getList into a wrapper gives back only a handle the wrapper holds: an
// empty wrapper is filled without a close for handle 0, and a wrapper that
// holds a list closes it before it takes the value's list (or a new empty
// one when the value holds none).
TEST(SdkValuesAndLists, GetListIntoAWrapperClosesOnlyAHandleItHolds)
{
    ListHost host;
    struct Case {
        intptr_t value; // even: holds a list
        bool wrapperHoldsList;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { 2, false, { "lst:0 1280" } },
        { 3, false, { "lst:0 0" } },
        { 2, true, { "lst:4 16", "lst:0 1280" } },
        { 3, true, { "lst:4 16", "lst:0 0" } },
    };
    for (const Case& c : cases) {
        g_nextList = 0x10;
        auto check = [&](EXTqlist& out) {
            host.calls.clear();
            EXTfldval value(reinterpret_cast<fldval*>(c.value));
            value.getList(&out, 0);
            EXPECT_EQ(host.calls, c.calls) << "value " << c.value << ", wrapper holds a list " << c.wrapperHoldsList;
            EXPECT_TRUE(out.hasList());
        };
        if (c.wrapperHoldsList) {
            EXTqlist out(static_cast<lsttype*>(nullptr));
            check(out);
        } else {
            EXTqlist out;
            check(out);
        }
    }
}

} // namespace
