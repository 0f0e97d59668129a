// ulbrest's object procedure: the data access frame with the Sybase
// session and statement ids and the module's rows of the class tables.

#include "syb_session.h"
#include "syb_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"
#include "dam/dam_values.h"

using namespace dam;

namespace {

constexpr qlong kSessionId = 21;
constexpr qlong kStatementId = 22;

const DamModule& module()
{
    static const ECOproperty sessionProperties[] = {
        { 2500, 2500, kTypeCharacter, 0, 0, 0, 0 },
        { 2501, 2501, kTypeInteger, 0, 0, 0, 0 },
        { 2502, 2502, kTypeInteger, 0, 0, 0, 0 },
        { 2503, 2503, kTypeBoolean, 0, 0, 0, 0 },
        { 2504, 2504, kTypeBoolean, 0, 0, 0, 0 },
        { 2505, 2505, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2506, 2506, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2507, 2507, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2508, 2508, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2509, 2509, kTypeInteger, 0, 0, 0, 0 },
        { 2510, 2510, kTypeCharacter, 0, 0, 0, 0 },
    };
    static const ECOmethodParam remotePassword[] = { { 2560, kTypeCharacter, 0, 0 }, { 2561, kTypeCharacter, 0, 0 } };
    static const ECOmethodEvent sessionMethods[] = {
        { 2550, 2550, kTypeBoolean, 2, remotePassword, 0, 0 },
        { 2551, 2551, kTypeBoolean, 0, nullptr, 0, 0 },
    };
    static const ECOproperty statementProperties[] = {
        { 2601, 2601, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2602, 2602, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2603, 2603, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2604, 2604, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
        { 2605, 2605, kTypeBoolean, kPropertyReadOnly, 0, 0, 0 },
        { 2606, 2606, kTypeBoolean, 0, 0, 0, 0 },
        { 2607, 2607, kTypeBoolean, 0, 0, 0, 0 },
    };
    static const ECOmethodParam writeLob[] = {
        { 2660, kTypeAny, 0, 0 },
        { 2661, kTypeCharacter, 0, 0 },
        { 2662, kTypeCharacter, 0, 0 },
        { 2663, kTypeCharacter, kParameterOptional, 0 },
        { 2664, kTypeBoolean, kParameterOptional, 0 },
    };
    static const ECOmethodEvent statementMethods[] = {
        { 2650, 2650, kTypeBoolean, 0, nullptr, 0, 0 },
        { 2651, 2651, kTypeBoolean, 5, writeLob, 0, 0 },
    };
    static const DamModuleTables tables(kSessionId, kStatementId,
        { sessionProperties, sessionMethods, statementProperties, statementMethods }, &damCreateSession<SybSession>);
    return tables.module();
}

} // namespace

VX_DESKTOP_ENTRY(SybObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
