// korvane's object procedure: the data access frame with the OpenBase
// session and statement ids and the module's rows of the class tables.

#include "openbase_session.h"
#include "openbase_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

using namespace dam;

namespace {

constexpr qlong kSessionId = 37;
constexpr qlong kStatementId = 38;

const DamModule& module()
{
    static const ECOproperty sessionProperties[] = {
        { 2502, 2502, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2503, 2503, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2504, 2504, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2505, 2505, kTypeBoolean, 0, 0, 0, 0 },
        { 2506, 2506, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2507, 2507, kTypeCharacter, 0, 0, 0, 0 },
        { 2508, 2508, kTypeCharacter, 0, 0, 0, 0 },
        { 2509, 2509, kTypeBoolean, 0, 0, 0, 0 },
        { 2510, 2510, kTypeBoolean, 0, 0, 0, 0 },
    };
    static const ECOmethodParam newIdParams[] = { { 2551, kTypeCharacter, 0, 0 }, { 2552, kTypeCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[] = { { 2550, 2550, kTypeNumber, 2, newIdParams, 0, 0 } };
    static const ECOproperty statementProperties[] = {
        { 2600, 2600, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2601, 2601, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
        { 2602, 2602, kTypeBoolean, 0, 0, 0, 0 },
        { 2603, 2603, kTypeBoolean, 0, 0, 0, 0 },
    };
    static const DamModuleTables tables(kSessionId, kStatementId,
        { sessionProperties, sessionMethods, statementProperties, {} }, &damCreateSession<OpenBaseSession>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(OpenBaseObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
