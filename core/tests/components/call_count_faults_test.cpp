// The count of calls in progress into component code when memory has run
// out: every call entered is counted, at any depth, so that nothing a call
// runs for is freed under it. The count's source is compiled in here, with
// the registry's lookups answering no library and no object, and operator
// new replaced (failing_new.cpp) so that every allocation fails while a
// window is open.

#include "components/component_calls.h"
#include "components/component_library.h"
#include "components/object_registry.h"
#include "failing_new.h"

#include <gtest/gtest.h>

#include <functional>

// The registry's lookups, which the count asks about window procedures of
// component classes: there are none here.
tTULBlib* libraryOfModule(HMODULE /*module*/)
{
    return nullptr;
}

ComponentObject* objectOfWindow(HWND /*window*/)
{
    return nullptr;
}

namespace {

// Stand-ins for an object and a library: the count only compares them.
int g_objectMark = 0;
int g_otherMark = 0;
int g_libraryMark = 0;
ComponentObject* const kObject = static_cast<ComponentObject*>(static_cast<void*>(&g_objectMark));
ComponentObject* const kOther = static_cast<ComponentObject*>(static_cast<void*>(&g_otherMark));
tTULBlib* const kLibrary = static_cast<tTULBlib*>(static_cast<void*>(&g_libraryMark));

// Enters `depth` calls for the object and its library, one inside the
// other, and runs `innermost` inside the last.
void nest(int depth, const std::function<void()>& innermost)
{
    if (depth == 0) {
        innermost();
        return;
    }
    ComponentCallScope call(kObject, kLibrary);
    nest(depth - 1, innermost);
}

TEST(CallCountFaults, EveryCallEnteredWithoutMemoryIsCountedAndTheWaitingWorkRunsOnce)
{
    observeWindowProcedures();
    // Within the room kept when the observer was installed, and past it
    // (where a call memory cannot record still counts, and then for every
    // object and library).
    for (const int depth : { 1, 300, 1500 }) {
        SCOPED_TRACE(depth);
        int ran = 0;
        bool inCall = false;
        bool libraryRuns = false;
        bool otherInCall = false;
        bool waited = false;
        failingnew::AllocationFailures* open = nullptr;
        // Made before the failures start: it allocates.
        const std::function<void()> innermost = [&] {
            open->close();
            inCall = objectInCall(kObject);
            libraryRuns = libraryInCall(kLibrary);
            otherInCall = objectInCall(kOther);
            whenCallsReturn([&ran] { ++ran; });
            waited = ran == 0;
        };
        {
            failingnew::AllocationFailures failures(0);
            open = &failures;
            nest(depth, innermost);
        }
        EXPECT_TRUE(inCall);
        EXPECT_TRUE(libraryRuns);
        // Only a call that memory could not record stands for any object.
        EXPECT_EQ(otherInCall, depth > 1024);
        EXPECT_TRUE(waited) << "the work waited for the outermost call";
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(callsInProgress());
        EXPECT_FALSE(objectInCall(kOther));
    }
    stopObservingWindowProcedures();
}

} // namespace
