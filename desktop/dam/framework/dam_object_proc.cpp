/*
 * Routes the host's messages to the sessions and statements of a module. damObjectProc first
 * offers a message to the standard queries, then finds the object registered under the key in
 * lParam and hands property and method messages to its session or statement. What it does not
 * handle goes to damDefaultObjProc and from there to the host's default procedure. Each
 * registration is a DamObjectRef holding counted references, taken on construction or key mapping
 * and given back on removal. The method tables defined here are the framework rows that a module's
 * own rows are joined to.
 */
#include "dam/dam_object_proc.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_values.h"

#include <cstdlib>
#include <mutex>
#include <new>

using namespace dam;

namespace {

constexpr qlong kNullText = 4000;
constexpr qlong kNotNullText = 4001;
constexpr qlong kAnswerConnect = 1549;

// The module's critical section lives from ECM_CONNECT to ECM_DISCONNECT.
std::recursive_mutex* g_moduleSection = nullptr;

// Only the lowest 8 bits are kept: 0x101 becomes 1, and -1 becomes 255.
qlong lowByte(qlong answer)
{
    return answer & 0xFF;
}

// Gives back the references the record holds, then deletes the record. The session or statement
// itself can live on if another record still refers to it. Null is accepted, so the result of a
// removal can be passed in unchecked.
void releaseRef(DamObjectRef* ref)
{
    if (!ref)
        return;
    if (ref->session)
        ref->session->release();
    if (ref->statement)
        ref->statement->release();
    delete ref;
}

// The 2 counts rows, not values: module.objects holds one row of four values for the session class
// and one for the statement class.
qlong objectTableAnswer(const DamModule& module, EXTCompInfo* eci)
{
    return lowByte(ECOreturnObjects(ECOglobals().moduleInstance, eci, module.objects, 2) ? 1 : 0);
}

// Copies a string of the module's table into a 255-character record the
// host handed over.
qlong answerText(qlong id, uintptr_t wParam)
{
    auto* out = reinterpret_cast<strxxx*>(wParam);
    if (!out)
        return 0;
    str255 text;
    RESloadString(ECOglobals().moduleInstance, id, text);
    out->assign(text);
    return 1;
}

// Only a session can name a column type, so a key that belongs to a statement, or to nothing,
// answers 0 and leaves the request untouched.
qlong columnText(uintptr_t wParam, qlong objectKey, EXTCompInfo* eci)
{
    auto* request = reinterpret_cast<DamColumnTextRequest*>(wParam);
    auto* ref = static_cast<DamObjectRef*>(ECOfindObject(eci ? eci->mInstanceKey : 0, objectKey));
    if (!request || !ref || !ref->session)
        return 0;
    // Cleared before the lookup, so a type the session cannot name leaves an empty text behind
    // instead of an old one.
    request->text.setLength(0);
    std::string text;
    if (!ref->session->typeText(request->descriptor.type, request->descriptor.subtype, request->descriptor.length, text)
        || text.empty())
        return 0;
    str255 answer(reinterpret_cast<const qbyte*>(text.data()), static_cast<qlong>(text.size()));
    request->text.assign(answer);
    return 1;
}

} // namespace

namespace {

constexpr qlong kOptional = kParameterOptional;
// Columns used here are an identifier, the type, the flags and a zero. A logon takes three
// required texts and a fourth that may be left out.
const ECOmethodParam kLogonParams[] = {
    { 8000, kFftCharacter, 0, 0 },
    { 8001, kFftCharacter, 0, 0 },
    { 8002, kFftCharacter, 0, 0 },
    { 8003, kFftCharacter, kOptional, 0 },
};
const ECOmethodParam kStatementNameParams[] = { { 8004, kFftCharacter, kOptional, 0 } };
const ECOmethodParam kColTextParams[] = { { 8005, kFftAny, 0, 0 } };
const ECOmethodParam kSelectNamesParams[] = { { 8006, kFftAny, 0, 0 }, { 8007, kFftCharacter, kOptional, 0 } };
const ECOmethodParam kRowParams[] = { { 8008, kFftAny, 0, 0 } };
const ECOmethodParam kWhereNamesParams[] = {
    { 8008, kFftAny, 0, 0 },
    { 8007, kFftCharacter, kOptional, 0 },
    { 8009, kFftCharacter, kOptional, 0 },
    { 8010, kFftCharacter, kOptional, 0 },
};
const ECOmethodParam kCreateNamesParams[] = {
    { 8006, kFftAny, 0, 0 },
    { 8011, kFftBoolean, kOptional, 0 },
    { 8012, kFftBoolean, kOptional, 0 },
};
const ECOmethodParam kRpcDefineParams[] = { { 8013, kFftCharacter, 0, 0 }, { 8014, kFftList, 0, 0 } };

} // namespace

// The number after the return type must equal the rows of the parameter array beside it, as with
// the 4 of kWhereNames and its four rows. The array is sized by kDamSessionMethodCount, which
// joined() also copies by: a count larger than the rows listed would add zeroed rows, a smaller
// one would not compile.
const ECOmethodEvent kDamSessionMethods[kDamSessionMethodCount] = {
    { session::kLogon, session::kLogon, kFftInteger, 4, kLogonParams, 0, 0 },
    { session::kLogoff, session::kLogoff, kFftInteger, 0, nullptr, 0, 0 },
    { session::kNewStatement, session::kNewStatement, kFftObject, 1, kStatementNameParams, 0, 0 },
    { session::kColText, session::kColText, kFftCharacter, 1, kColTextParams, 0, 0 },
    { session::kSelectNames, session::kSelectNames, kFftCharacter, 2, kSelectNamesParams, 0, 0 },
    { session::kInsertNames, session::kInsertNames, kFftCharacter, 1, kRowParams, 0, 0 },
    { session::kUpdateNames, session::kUpdateNames, kFftCharacter, 1, kRowParams, 0, 0 },
    { session::kWhereNames, session::kWhereNames, kFftCharacter, 4, kWhereNamesParams, 0, 0 },
    { session::kCreateNames, session::kCreateNames, kFftCharacter, 3, kCreateNamesParams, 0, 0 },
    { session::kCommit, session::kCommit, kFftInteger, 0, nullptr, 0, 0 },
    { session::kRollback, session::kRollback, kFftInteger, 0, nullptr, 0, 0 },
    { session::kNextNativeError, session::kNextNativeError, kFftInteger, 0, nullptr, 0, 0 },
    { session::kRpcDefine, session::kRpcDefine, kFftInteger, 2, kRpcDefineParams, 0, 0 },
    { session::kClear, session::kClear, kFftInteger, 0, nullptr, 0, 0 },
    { session::kBegin, session::kBegin, kFftInteger, 0, nullptr, 0, 0 },
    { session::kNewStatementRef, session::kNewStatementRef, kFftObjectReference, 1, kStatementNameParams, 0, 0 },
};

namespace {

// Flag of the list parameters of $fetch (with the optional flag) and
// $results.
constexpr qlong kListParameter = 0x200000;
const ECOmethodParam kSqlTextParams[] = { { 11000, kFftCharacter, kOptional, 0 } };
const ECOmethodParam kFetchParams[] = {
    { 11001, kFftList, kOptional | kListParameter, 0 },
    { 11002, kFftInteger, kOptional, 0 },
    { 11003, kFftBoolean, kOptional, 0 },
};
const ECOmethodParam kTablesParams[]
    = { { 11004, kFftConstant, kOptional, 0 }, { 11005, kFftCharacter, kOptional, 0 } };
const ECOmethodParam kTableNameParams[] = { { 11006, kFftCharacter, 0, 0 } };
const ECOmethodParam kIndexesParams[] = { { 11006, kFftCharacter, 0, 0 }, { 11007, kFftConstant, kOptional, 0 } };
const ECOmethodParam kResultsParams[] = { { 11001, kFftList, kListParameter, 0 } };
const ECOmethodParam kRpcParams[] = { { 11008, kFftCharacter, 0, 0 }, { 11009, kFftAny, kOptional, 0 } };
const ECOmethodParam kRpcOwnerParams[] = { { 11010, kFftCharacter, kOptional, 0 } };
const ECOmethodParam kRpcNameParams[] = { { 11008, kFftCharacter, 0, 0 } };
const ECOmethodParam kFetchIntoParams[] = { { 11011, kFftAny, kOptional, 0 } };
// The order is the one methodFetchToFile reads by position: file name, row count, append flag,
// column names flag, encoding. When the last four are left out it uses 1 row, true, true and the
// native character set.
const ECOmethodParam kFetchToFileParams[] = {
    { 11012, kFftCharacter, 0, 0 },
    { 11002, kFftInteger, kOptional, 0 },
    { 11003, kFftBoolean, kOptional, 0 },
    { 11013, kFftBoolean, kOptional, 0 },
    { 11014, kFftConstant, kOptional, 0 },
};

} // namespace

// Statement methods follow the same layout as the session table, and the same rule holds between
// kDamStatementMethodCount and the rows.
const ECOmethodEvent kDamStatementMethods[kDamStatementMethodCount] = {
    { statement::kPrepare, statement::kPrepare, kFftInteger, 1, kSqlTextParams, 0, 0 },
    { statement::kExecute, statement::kExecute, kFftInteger, 0, nullptr, 0, 0 },
    { statement::kFetch, statement::kFetch, kFftInteger, 3, kFetchParams, 0, 0 },
    { statement::kClear, statement::kClear, kFftInteger, 0, nullptr, 0, 0 },
    { statement::kTables, statement::kTables, kFftInteger, 2, kTablesParams, 0, 0 },
    { statement::kColumns, statement::kColumns, kFftInteger, 1, kTableNameParams, 0, 0 },
    { statement::kIndexes, statement::kIndexes, kFftInteger, 2, kIndexesParams, 0, 0 },
    { statement::kResults, statement::kResults, kFftInteger, 1, kResultsParams, 0, 0 },
    { statement::kNextNativeError, statement::kNextNativeError, kFftInteger, 0, nullptr, 0, 0 },
    { statement::kExecDirect, statement::kExecDirect, kFftInteger, 1, kSqlTextParams, 0, 0 },
    { statement::kRpc, statement::kRpc, kFftInteger, 2, kRpcParams, 0, 0 },
    { statement::kRpcProcedures, statement::kRpcProcedures, kFftInteger, 1, kRpcOwnerParams, 0, 0 },
    { statement::kRpcParameters, statement::kRpcParameters, kFftInteger, 1, kRpcNameParams, 0, 0 },
    { statement::kFetchInto, statement::kFetchInto, kFftInteger, 1, kFetchIntoParams, 0, 0 },
    { statement::kFetchToFile, statement::kFetchToFile, kFftInteger, 5, kFetchToFileParams, 0, 0 },
};

// Packs two numbers into one value: "VER 4 320" gives 4 * 65536 + 320 = 262464. The text must not
// be null.
qlong damVersionNumber(const char* text)
{
    // "VER 4 320 ...": the first number is the major, the second the minor
    // version; anything that is not a number gives 0 for that part.
    const char* at = text;
    while (*at == ' ')
        ++at;
    // The prefix is optional and matched in capitals only. A shorter text is not read past its
    // end, because the comparison stops at the first character that differs, the terminator
    // included.
    if (at[0] == 'V' && at[1] == 'E' && at[2] == 'R')
        at += 3;
    char* end = nullptr;
    const long major = std::strtol(at, &end, 10);
    // The second parse starts where the first stopped. If no digits were found, end still equals
    // at and the minor part is 0 too, so "VER x 5" gives 0. A dot is not skipped: "4.320" yields
    // major 4 and minor 0.
    const long minor = end && end != at ? std::strtol(end, nullptr, 10) : 0;
    // Each part is cut to 16 bits so that neither spills into the other; a minor part of 65537
    // would come out as 1.
    return static_cast<qlong>((major & 0xFFFF) << 16 | (minor & 0xFFFF));
}

// Handles what damObjectProc passes on. Cases that return give the final answer, while those that
// break still reach the host's default procedure.
qlong damDefaultObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    switch (message) {
    case ECM_CONNECT:
        return kAnswerConnect;
    case ECM_DAM_COLTEXT:
    case ECM_DAM_NULLTEXT:
    case ECM_DAM_NOTNULLTEXT:
        // These carry the address of the host's record in wParam.
        if (message == ECM_DAM_COLTEXT)
            return columnText(wParam, static_cast<qlong>(lParam), eci);
        return answerText(message == ECM_DAM_NULLTEXT ? kNullText : kNotNullText, wParam);
    case ECM_INSTANCEMAP: {
        // lParam points to {new key, old key}: with wParam the registration
        // under the new key goes; without, the object registered under the
        // old key is registered under the new key too (one more reference,
        // so either key can be destroyed first).
        const auto* keys = reinterpret_cast<const qlong*>(lParam);
        // Both pointers are needed below: keys for the two key values, eci for the instance the
        // objects are registered in.
        if (!keys || !eci)
            break;
        const qlong newKey = keys[0], oldKey = keys[1];
        if (wParam != 0) {
            releaseRef(static_cast<DamObjectRef*>(ECOremoveObject(eci->mInstanceKey, newKey)));
            break;
        }
        const auto* old = static_cast<DamObjectRef*>(ECOfindObject(eci->mInstanceKey, oldKey));
        // Nothing is mapped when the old key is unknown, both keys are equal or the new key is
        // taken. Replacing an existing registration would lose the references its record holds.
        if (!old || newKey == oldKey || ECOfindObject(eci->mInstanceKey, newKey))
            break;
        // Copying the record copies the pointers without counting them, so the references are
        // added before the copy is registered. If registration fails, releaseRef takes exactly
        // those back and the old record is unaffected.
        auto* copy = new (std::nothrow) DamObjectRef(*old);
        if (!copy)
            break;
        copy->objectKey = newKey;
        if (copy->session)
            copy->session->addReference();
        if (copy->statement)
            copy->statement->addReference();
        if (!ECOinsertObject(eci->mInstanceKey, newKey, copy))
            releaseRef(copy);
        break;
    }
    default:
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, eci);
}

namespace {

// A session whose module found its connection dead during the message
// logs off now that the message is done.
void completeLostConnection(DamObjectRef* ref)
{
    // A statement has no connection of its own, so its session is the one to log off. With no
    // record, or a record holding neither object, nothing happens.
    DamSession* session = nullptr;
    if (ref)
        session = ref->session ? ref->session : ref->statement ? ref->statement->session() : nullptr;
    if (session)
        session->completeLostConnectionLogoff();
}

} // namespace

qlong damObjectProc(
    const DamModule& module, void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // An engaged answer is final even when it is 0; only an empty one lets the message go further.
    if (const auto answer = desktop::answerStandardQuery(*module.library, message, wParam, eci))
        return *answer;
    // Component messages name their object by its 32-bit key in lParam.
    const qlong key = static_cast<qlong>(lParam);
    // Without a call record the class id is 0.
    const qlong id = eci ? eci->mCompId : 0;
    switch (message) {
    case ECM_GETPROPNAME:
        // Asked of an object of neither class, the answer is the object list.
        return objectTableAnswer(module, eci);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY: {
        // An unknown key, or a record with neither object set, answers 0. A property answer is
        // returned whole, unlike a method's, which is cut to its low byte.
        auto* ref = static_cast<DamObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
        qlong answer = 0;
        if (ref && ref->session)
            answer = ref->session->propertyMessage(message, wParam, key, eci);
        else if (ref && ref->statement)
            answer = ref->statement->propertyMessage(message, wParam, key, eci);
        // Done after the answer is taken, because logging off earlier would change the session
        // while it is still handling the message.
        completeLostConnection(ref);
        return answer;
    }
    case ECM_METHODCALL: {
        auto* ref = static_cast<DamObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
        qlong answer = 0;
        if (ref && ref->session)
            answer = lowByte(ref->session->methodCall(eci));
        else if (ref && ref->statement)
            answer = lowByte(ref->statement->methodCall(eci));
        completeLostConnection(ref);
        return answer;
    }
    case ECM_OBJCONSTRUCT: {
        if (id != module.sessionId && id != module.statementId)
            return 0;
        // A key that is already registered counts as constructed, so repeating the message neither
        // creates a second session nor replaces the record.
        if (ECOfindObject(eci->mInstanceKey, key))
            return 1;
        auto* ref = new (std::nothrow) DamObjectRef;
        if (!ref)
            return 0;
        ref->objectKey = key;
        // Only the session class gets its object here; for the statement class the record is
        // registered with just its key filled in.
        if (id == module.sessionId) {
            ref->session = module.createSession(eci);
            if (!ref->session) {
                // With no session made there is no reference to give back, so the record alone is
                // deleted. Once a session exists, a failure has to go through releaseRef.
                delete ref;
                return 0;
            }
            ref->session->setObjectKey(key);
        }
        if (!ECOinsertObject(eci->mInstanceKey, key, ref)) {
            releaseRef(ref);
            return 0;
        }
        return 1;
    }
    case ECM_OBJDESTRUCT:
        // The registration is removed only when wParam is 1; with other values it stays, though
        // the answer is still 1.
        if (wParam == 1)
            releaseRef(static_cast<DamObjectRef*>(ECOremoveObject(eci->mInstanceKey, key)));
        return 1;
    case ECM_CONNECT:
        // A module without its own section falls through to damDefaultObjProc, which gives the
        // same connect answer.
        if (!module.ownsCriticalSection)
            break;
        // A repeated connect keeps the existing mutex, which might be in use.
        if (!g_moduleSection)
            g_moduleSection = new (std::nothrow) std::recursive_mutex;
        return kAnswerConnect;
    case ECM_DISCONNECT:
        if (!module.ownsCriticalSection)
            break;
        delete g_moduleSection;
        // Reset so that a later connect creates a new mutex and a second disconnect deletes
        // nothing.
        g_moduleSection = nullptr;
        return 1;
    default:
        break;
    }
    return damDefaultObjProc(window, message, wParam, lParam, eci);
}
