// yemmerk's object procedure: the data access frame with the JDBC session
// and statement ids and the module's rows of the class tables.

#include "jdbc_ids.h"
#include "jdbc_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

const DamModule& module()
{
    static const std::vector<ECOproperty> sessionProperties = damPropertyTable(JdbcSession::moduleRows());
    static const ECOmethodParam driverParams[] = { { 2400, kFftCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[] = {
        { jdbc::session::kSetDriver, jdbc::session::kSetDriver, kFftInteger, 1, driverParams, 0, 0 },
    };
    static const DamModuleTables tables(jdbc::kSessionId, jdbc::kStatementId,
        { sessionProperties, sessionMethods, {}, {} }, &damCreateSession<JdbcSession>);
    return tables.module();
}

} // namespace

namespace {

qlong jdbcObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // The constant names (ECM_GETCONSTNAME) answer 1 without a list.
    if (message == 0x60000)
        return 1;
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(JDBCObjProc, jdbcObjProc)
