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
    static const std::vector<ECOproperty> sessionProperties = damPropertyTable(OpenBaseSession::moduleRows());
    static const ECOmethodParam newIdParams[] = { { 2551, kFftCharacter, 0, 0 }, { 2552, kFftCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[]
        = { { openbase::session::kObNewId, openbase::session::kObNewId, kFftNumber, 2, newIdParams, 0, 0 } };
    static const std::vector<ECOproperty> statementProperties = damPropertyTable(OpenBaseStatement::moduleRows());
    static const DamModuleTables tables(openbase::kSessionId, openbase::kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<OpenBaseSession>);
    return tables.module();
}

} // namespace

namespace {

qlong openBaseObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(OpenBaseObjProc, openBaseObjProc)
