// yemmerk's object procedure: the data access frame with the JDBC session
// and statement ids and the module's rows of the class tables.

#include "jdbc_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

constexpr qlong kSessionId = 15;
constexpr qlong kStatementId = 16;

const DamModule& module()
{
    static const ECOproperty sessionProperties[] = {
        { JdbcSession::kDbmsName, JdbcSession::kDbmsName, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { JdbcSession::kDbmsVersion, JdbcSession::kDbmsVersion, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { JdbcSession::kDriverName, JdbcSession::kDriverName, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { JdbcSession::kDriverVersion, JdbcSession::kDriverVersion, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { JdbcSession::kLogonTimeout, JdbcSession::kLogonTimeout, kTypeInteger, 0, 0, 0, 0 },
        { JdbcSession::kQueryTimeout, JdbcSession::kQueryTimeout, kTypeInteger, 0, 0, 0, 0 },
    };
    static const ECOmethodParam driverParams[] = { { 2400, kTypeCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[] = {
        { JdbcSession::kSetDriver, JdbcSession::kSetDriver, kTypeInteger, 1, driverParams, 0, 0 },
    };
    static const DamModuleTables tables(
        kSessionId, kStatementId, { sessionProperties, sessionMethods, {}, {} }, &damCreateSession<JdbcSession>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(JDBCObjProc)
{
    // The constant names (ECM_GETCONSTNAME) answer 1 without a list.
    if (message == 0x60000)
        return 1;
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
