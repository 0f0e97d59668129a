// ovrel's object procedure: the data access frame with the DB2 session and
// statement ids and the module's rows of the class tables.

#include "db2_session.h"
#include "db2_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

#include <new>

using namespace dam;

namespace {

constexpr qlong kSessionId = 19;
constexpr qlong kStatementId = 20;

const qlong kObjects[] = {
    kSessionId, 2000, 0, 0,
    kStatementId, 2001, 0, 0,
};

constexpr qshort kModuleSessionProperties = 6;
constexpr qshort kSessionPropertyCount = kDamSessionPropertyCount + kModuleSessionProperties;

struct StatementTables {
    ECOproperty properties[kDamStatementPropertyCount + 1];

    StatementTables()
    {
        for (qshort i = 0; i < kDamStatementPropertyCount; ++i)
            properties[i] = kDamStatementProperties[i];
        properties[kDamStatementPropertyCount] = {Db2Statement::kErrorOnNoData, Db2Statement::kErrorOnNoData,
                                                  kTypeBoolean, 0, 0, 0, 0};
    }
};

const StatementTables& statementTables()
{
    static const StatementTables tables;
    return tables;
}

struct SessionTables {
    ECOproperty properties[kSessionPropertyCount];
    ECOmethodEvent methods[kDamSessionMethodCount + 1];

    SessionTables()
    {
        for (qshort i = 0; i < kDamSessionPropertyCount; ++i)
            properties[i] = kDamSessionProperties[i];
        const ECOproperty own[kModuleSessionProperties] = {
            {2500, 2500, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {2501, 2501, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {2502, 2502, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {2503, 2503, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {2504, 2504, kTypeCharacter, kPropertyReadOnly, 0, 0, 0},
            {Db2Session::kDateTimeFormat, Db2Session::kDateTimeFormat, kTypeCharacter, 0, 0, 0, 0},
        };
        for (qshort i = 0; i < kModuleSessionProperties; ++i)
            properties[kDamSessionPropertyCount + i] = own[i];
        for (qshort i = 0; i < kDamSessionMethodCount; ++i)
            methods[i] = kDamSessionMethods[i];
        static const ECOmethodParam dataSourceParams[] = {{8100, kTypeList, 0, 0}};
        methods[kDamSessionMethodCount] = {6100, 6100, kTypeInteger, 1, dataSourceParams, 0, 0};
    }
};

const SessionTables& sessionTables()
{
    static const SessionTables tables;
    return tables;
}

DamSession* createSession(EXTCompInfo* eci)
{
    return new (std::nothrow) Db2Session(eci);
}

const DamModule& module()
{
    static const DamModule db2 = {
        kSessionId,
        kStatementId,
        kObjects,
        sessionTables().properties,
        kSessionPropertyCount,
        sessionTables().methods,
        kDamSessionMethodCount + 1,
        statementTables().properties,
        kDamStatementPropertyCount + 1,
        kDamStatementMethods,
        kDamStatementMethodCount,
        &createSession,
        false,
    };
    return db2;
}

}  // namespace

VX_DESKTOP_ENTRY(DB2ObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
