// testdam's object procedure: the data access frame with the test
// module's session and statement ids and the framework's class tables.

#include "testdam_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

#include <new>

namespace {

// clang-format off
const qlong kObjects[] = {
    TestdamSession::kSessionId, 2000, 0, 0,
    TestdamSession::kStatementId, 2001, 0, 0,
};
// clang-format on

DamSession* createSession(EXTCompInfo* eci)
{
    return new (std::nothrow) TestdamSession(eci);
}

const DamModule& module()
{
    static const DamModule testdam = {
        TestdamSession::kSessionId,
        TestdamSession::kStatementId,
        kObjects,
        kDamSessionProperties,
        kDamSessionPropertyCount,
        kDamSessionMethods,
        kDamSessionMethodCount,
        kDamStatementProperties,
        kDamStatementPropertyCount,
        kDamStatementMethods,
        kDamStatementMethodCount,
        &createSession,
        true,
    };
    return testdam;
}

} // namespace

VX_DESKTOP_ENTRY(TestDamObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
