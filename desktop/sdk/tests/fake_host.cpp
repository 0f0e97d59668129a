#include "fake_host.h"

namespace sdktest {

namespace {

FakeHost* g_host = nullptr;

fldval* newValue()
{
    g_host->calls.push_back("fld:0");
    ++g_host->liveValues;
    return reinterpret_cast<fldval*>(static_cast<intptr_t>(g_host->nextValue++));
}
void freeValue(fldval* v)
{
    g_host->calls.push_back("fld:4 " + std::to_string(reinterpret_cast<intptr_t>(v)));
    --g_host->liveValues;
}
// Converts in place between set 1 and set 2: the fake native set is the
// Vimox set itself, so the conversion shows only that it was asked.
void convertCharSet(qlong from, qlong to, qbyte*, qlong length)
{
    g_host->calls.push_back("dam:16 " + std::to_string(from) + ">" + std::to_string(to) + " " + std::to_string(length));
}

} // namespace

FakeHost::FakeHost()
{
    g_host = this;
    EXTputSlot<extslot::values::New>(fld, &newValue);
    EXTputSlot<extslot::values::Free>(fld, &freeValue);
    EXTputSlot<extslot::data_access::ConvertCharSet>(dam, &convertCharSet);
    install();
}

FakeHost::~FakeHost()
{
    ECOglobals().tables = ECOhostTables {};
    g_host = nullptr;
}

void FakeHost::install()
{
    ECOhostTables& t = ECOglobals().tables;
    t = ECOhostTables {};
    t.fld = fld;
    t.lst = lst;
    t.dam = dam;
    t.java = java;
}

FakeHost& fakeHost()
{
    return *g_host;
}

} // namespace sdktest
