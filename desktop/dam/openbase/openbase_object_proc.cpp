// korvane's object procedure: the data access frame with the OpenBase
// session and statement ids and the module's rows of the class tables.

#include "openbase_ids.h"
#include "openbase_session.h"
#include "openbase_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

const DamModule& module()
{
    static const ECOproperty sessionProperties[] = {
        { openbase::session::kObHost, openbase::session::kObHost, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { openbase::session::kObDatabase, openbase::session::kObDatabase, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { openbase::session::kObVersion, openbase::session::kObVersion, kFftCharacter, kPropertyReadOnly, 0, 0, 0 },
        { openbase::session::kObPassiveTransaction, openbase::session::kObPassiveTransaction, kFftBoolean, 0, 0, 0, 0 },
        { openbase::session::kObTimezoneOffset, openbase::session::kObTimezoneOffset, kFftCharacter, kPropertyReadOnly,
            0, 0, 0 },
        { openbase::session::kObSoftwareId, openbase::session::kObSoftwareId, kFftCharacter, 0, 0, 0, 0 },
        { openbase::session::kObClientName, openbase::session::kObClientName, kFftCharacter, 0, 0, 0, 0 },
        { openbase::session::kObAutoCommit, openbase::session::kObAutoCommit, kFftBoolean, 0, 0, 0, 0 },
        { openbase::session::kObIsConnected, openbase::session::kObIsConnected, kFftBoolean, 0, 0, 0, 0 },
    };
    static const ECOmethodParam newIdParams[] = { { 2551, kFftCharacter, 0, 0 }, { 2552, kFftCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[]
        = { { openbase::session::kObNewId, openbase::session::kObNewId, kFftNumber, 2, newIdParams, 0, 0 } };
    static const ECOproperty statementProperties[] = {
        { openbase::statement::kObPreparedStatement, openbase::statement::kObPreparedStatement, kFftCharacter,
            kPropertyReadOnly, 0, 0, 0 },
        { openbase::statement::kObExecutedStatement, openbase::statement::kObExecutedStatement, kFftCharacter,
            kPropertyReadOnly, 0, 0, 0 },
        { openbase::statement::kObFilterRowId, openbase::statement::kObFilterRowId, kFftBoolean, 0, 0, 0, 0 },
        { openbase::statement::kObEmptyStringIsNull, openbase::statement::kObEmptyStringIsNull, kFftBoolean, 0, 0, 0,
            0 },
    };
    static const DamModuleTables tables(openbase::kSessionId, openbase::kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<OpenBaseSession>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(OpenBaseObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
