// ulbrest's object procedure: the data access frame with the Sybase
// session and statement ids and the module's rows of the class tables.

#include "syb_ids.h"
#include "syb_session.h"
#include "syb_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"
#include "dam/dam_values.h"

using namespace dam;

namespace {

// The tables are function statics: built in this order on the first call, then reused by later
// ones.
const DamModule& module()
{
    static const std::vector<ECOproperty> sessionProperties = damPropertyTable(SybSession::moduleRows());
    static const ECOmethodParam remotePassword[] = { { 2560, kFftCharacter, 0, 0 }, { 2561, kFftCharacter, 0, 0 } };
    // The count in each row has to match the parameter array beside it: 2 for remotePassword, 0
    // with a null pointer.
    static const ECOmethodEvent sessionMethods[] = {
        { sybase::session::kSetRemotePassword, sybase::session::kSetRemotePassword, kFftBoolean, 2, remotePassword, 0,
            0 },
        { sybase::session::kClearRemotePasswords, sybase::session::kClearRemotePasswords, kFftBoolean, 0, nullptr, 0,
            0 },
    };
    static const std::vector<ECOproperty> statementProperties = damPropertyTable(SybStatement::moduleRows());
    // The last two parameters may be left out by the caller, yet the method's row below counts all
    // 5.
    static const ECOmethodParam writeLob[] = {
        { 2660, kFftAny, 0, 0 },
        { 2661, kFftCharacter, 0, 0 },
        { 2662, kFftCharacter, 0, 0 },
        { 2663, kFftCharacter, kParameterOptional, 0 },
        { 2664, kFftBoolean, kParameterOptional, 0 },
    };
    static const ECOmethodEvent statementMethods[] = {
        { sybase::statement::kCancelResultSet, sybase::statement::kCancelResultSet, kFftBoolean, 0, nullptr, 0, 0 },
        { sybase::statement::kWriteLob, sybase::statement::kWriteLob, kFftBoolean, 5, writeLob, 0, 0 },
    };
    // The order matters: session before statement, and properties before methods within each. The
    // session and statement tables have the same types, as do the two ids, so the compiler would
    // not notice a swap.
    static const DamModuleTables tables(sybase::kSessionId, sybase::kStatementId,
        { sessionProperties, sessionMethods, statementProperties, statementMethods }, &damCreateSession<SybSession>);
    return tables.module();
}

} // namespace

namespace {

// Each message passes through module(), so the first to arrive builds the tables before it is
// handled.
qlong sybObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(SybObjProc, sybObjProc)
