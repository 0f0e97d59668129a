#include "desktop/params.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A host list that takes a fixed number of rows and then refuses more, as
// a host out of memory does; cells are never handed out.
int g_rowsTaken = 0;
int g_rowsAllowed = 0;

void* newList(lsttype*)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(0x100));
}
void freeList(void*)
{
}
lsttype* listPointer(void*)
{
    return nullptr;
}
qshort clearList(void*, listtype)
{
    return 0;
}
qlong insertRow(void*, qlong, const EXTstringBytes*, qlong)
{
    if (g_rowsTaken >= g_rowsAllowed)
        return -1;
    return ++g_rowsTaken;
}
void cellReference(void*, qlong, qshort, fldval** cell, qbyte)
{
    *cell = nullptr;
}
void setList(fldval*, lsttype*, qbyte, void*)
{
}

struct ListHost : sdktest::FakeHost {
    ListHost()
    {
        EXTputSlot<extslot::lists::Open>(lst, &newList);
        EXTputSlot<extslot::lists::Close>(lst, &freeList);
        EXTputSlot<extslot::lists::GetLstPtr>(lst, &listPointer);
        EXTputSlot<extslot::lists::Clear>(lst, &clearList);
        EXTputSlot<extslot::lists::GetColValRef>(lst, &cellReference);
        EXTputSlot<extslot::lists::InsertRow>(lst, &insertRow);
        EXTputSlot<extslot::values::SetList>(fld, &setList);
    }
};

// Each reply builder answers true only when every row reached the list: a
// host that refuses a row makes the reply fail instead of coming back short.
TEST(SdkReplies, ABuilderFailsWhenTheHostRefusesARow)
{
    static const qlong objects[] = { 1, 0, 0, 0, 2, 0, 0, 0 };
    static const ECOproperty properties[] = { { 1, 0, 0, 0, 0, 0, 0 }, { 2, 0, 0, 0, 0, 0, 0 } };
    static const ECOmethodParam parameter = { 0, 0, 0, 0 };
    static const ECOmethodEvent methods[] = { { 1, 0, 0, 1, &parameter, 0, 0 } };
    struct Case {
        const char* name;
        std::function<bool(EXTCompInfo*)> build;
        int rowsNeeded;
    };
    const Case cases[] = {
        { "objects", [](EXTCompInfo* eci) { return ECOreturnObjects(nullptr, eci, objects, 2); }, 2 },
        { "properties", [](EXTCompInfo* eci) { return ECOreturnProperties(nullptr, eci, properties, 2); }, 2 },
        // One row for the method, one in its parameter list.
        { "method parameters", [](EXTCompInfo* eci) { return ECOreturnMethodEvents(nullptr, eci, methods, 1); }, 2 },
    };
    ListHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int allowed = 0; allowed <= c.rowsNeeded; ++allowed) {
            g_rowsTaken = 0;
            g_rowsAllowed = allowed;
            EXTCompInfo eci {};
            EXPECT_EQ(c.build(&eci), allowed == c.rowsNeeded) << allowed << " rows taken";
            ECOmemoryDeletion(&eci);
        }
    }
}

} // namespace
