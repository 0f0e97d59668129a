// testdam's object procedure: the data access frame with the test
// module's session and statement ids and the framework's class tables.

#include "testdam_ids.h"
#include "testdam_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

namespace {

const DamModule& module()
{
    static const DamModuleTables tables(
        testdam::kSessionId, testdam::kStatementId, {}, &damCreateSession<TestdamSession>, true);
    return tables.module();
}

} // namespace

namespace {

qlong testDamObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(TestDamObjProc, testDamObjProc)
