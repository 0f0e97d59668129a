// yemmerk's object procedure: the data access frame with the JDBC session
// and statement ids and the module's rows of the class tables.

#include "jdbc_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

#include <new>

using namespace dam;

namespace {

constexpr qlong kSessionId = 15;
constexpr qlong kStatementId = 16;

const qlong kObjects[] = {
    kSessionId, 2000, 0, 0,
    kStatementId, 2001, 0, 0,
};

constexpr qshort kModuleSessionProperties = 6;
constexpr qshort kSessionPropertyCount = kDamSessionPropertyCount + kModuleSessionProperties;

struct SessionTables {
    ECOproperty properties[kSessionPropertyCount];
    ECOmethodEvent methods[kDamSessionMethodCount + 1];

    SessionTables()
    {
        for (qshort i = 0; i < kDamSessionPropertyCount; ++i)
            properties[i] = kDamSessionProperties[i];
        const ECOproperty own[kModuleSessionProperties] = {
            {JdbcSession::kDbmsName, JdbcSession::kDbmsName, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {JdbcSession::kDbmsVersion, JdbcSession::kDbmsVersion, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {JdbcSession::kDriverName, JdbcSession::kDriverName, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {JdbcSession::kDriverVersion, JdbcSession::kDriverVersion, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {JdbcSession::kLogonTimeout, JdbcSession::kLogonTimeout, kTypeInteger, 0, 0, 0, 0},
            {JdbcSession::kQueryTimeout, JdbcSession::kQueryTimeout, kTypeInteger, 0, 0, 0, 0},
        };
        for (qshort i = 0; i < kModuleSessionProperties; ++i)
            properties[kDamSessionPropertyCount + i] = own[i];
        for (qshort i = 0; i < kDamSessionMethodCount; ++i)
            methods[i] = kDamSessionMethods[i];
        static const ECOmethodParam driverParams[] = {{2400, kTypeCharacter, 0, 0}};
        methods[kDamSessionMethodCount] = {JdbcSession::kSetDriver, JdbcSession::kSetDriver, kTypeInteger, 1,
                                           driverParams, 0, 0};
    }
};

const SessionTables& sessionTables()
{
    static const SessionTables tables;
    return tables;
}

DamSession* createSession(EXTCompInfo* eci)
{
    return new (std::nothrow) JdbcSession(eci);
}

const DamModule& module()
{
    static const DamModule jdbc = {
        kSessionId,
        kStatementId,
        kObjects,
        sessionTables().properties,
        kSessionPropertyCount,
        sessionTables().methods,
        kDamSessionMethodCount + 1,
        kDamStatementProperties,
        kDamStatementPropertyCount,
        kDamStatementMethods,
        kDamStatementMethodCount,
        &createSession,
        false,
    };
    return jdbc;
}

}  // namespace

VX_DESKTOP_ENTRY(JDBCObjProc)
{
    // The constant names (ECM_GETCONSTNAME) answer 1 without a list.
    if (message == 0x60000)
        return 1;
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
