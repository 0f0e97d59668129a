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
    static const ECOproperty sessionProperties[] = {
        { db2::session::kDbmsName, db2::session::kDbmsName, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { db2::session::kDbmsVersion, db2::session::kDbmsVersion, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { db2::session::kDriverName, db2::session::kDriverName, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { db2::session::kDriverVersion, db2::session::kDriverVersion, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { db2::session::kDriverOdbcVersion, db2::session::kDriverOdbcVersion, kFftCharacter, kPropertyReadOnly, 0, 0,
            0 },
        { db2::session::kDateTimeFormat, db2::session::kDateTimeFormat, kFftCharacter, 0, 0, 0, 0 },
    };
    static const ECOmethodParam dataSourceParams[] = { { 8100, kFftList, 0, 0 } };
    static const ECOmethodEvent sessionMethods[]
        = { { db2::session::kGetDataSources, db2::session::kGetDataSources, kFftInteger, 1, dataSourceParams, 0, 0 } };
    static const ECOproperty statementProperties[] = {
        { db2::statement::kErrorOnNoData, db2::statement::kErrorOnNoData, kFftBoolean, 0, 0, 0, 0 },
    };
    static const DamModuleTables tables(db2::kSessionId, db2::kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<Db2Session>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(DB2ObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
