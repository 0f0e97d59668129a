// ovrel's object procedure: the data access frame with the DB2 session and
// statement ids and the module's rows of the class tables.

#include "db2_session.h"
#include "db2_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

constexpr qlong kSessionId = 19;
constexpr qlong kStatementId = 20;

const DamModule& module()
{
    static const ECOproperty sessionProperties[] = {
        { 2500, 2500, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2501, 2501, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2502, 2502, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2503, 2503, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2504, 2504, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { Db2Session::kDateTimeFormat, Db2Session::kDateTimeFormat, kTypeCharacter, 0, 0, 0, 0 },
    };
    static const ECOmethodParam dataSourceParams[] = { { 8100, kTypeList, 0, 0 } };
    static const ECOmethodEvent sessionMethods[] = { { 6100, 6100, kTypeInteger, 1, dataSourceParams, 0, 0 } };
    static const ECOproperty statementProperties[] = {
        { Db2Statement::kErrorOnNoData, Db2Statement::kErrorOnNoData, kTypeBoolean, 0, 0, 0, 0 },
    };
    static const DamModuleTables tables(kSessionId, kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<Db2Session>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(DB2ObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
