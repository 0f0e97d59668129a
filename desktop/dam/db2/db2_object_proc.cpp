// ovrel's object procedure: the data access frame with the DB2 session and
// statement ids and the module's rows of the class tables.

#include "db2_ids.h"
#include "db2_session.h"
#include "db2_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

const DamModule& module()
{
    static const std::vector<ECOproperty> sessionProperties = damPropertyTable(Db2Session::moduleRows());
    static const ECOmethodParam dataSourceParams[] = { { 8100, kFftList, 0, 0 } };
    static const ECOmethodEvent sessionMethods[]
        = { { db2::session::kGetDataSources, db2::session::kGetDataSources, kFftInteger, 1, dataSourceParams, 0, 0 } };
    static const std::vector<ECOproperty> statementProperties = damPropertyTable(Db2Statement::moduleRows());
    static const DamModuleTables tables(db2::kSessionId, db2::kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<Db2Session>);
    return tables.module();
}

} // namespace

namespace {

qlong db2ObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(DB2ObjProc, db2ObjProc)
