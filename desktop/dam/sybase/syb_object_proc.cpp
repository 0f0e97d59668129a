// ulbrest's object procedure: the data access frame with the Sybase
// session and statement ids and the module's rows of the class tables.

#include "syb_session.h"
#include "syb_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"
#include "dam/dam_values.h"

#include <new>

using namespace dam;

namespace {

constexpr qlong kSessionId = 21;
constexpr qlong kStatementId = 22;

const qlong kObjects[] = {
    kSessionId,
    2000,
    0,
    0,
    kStatementId,
    2001,
    0,
    0,
};

constexpr qshort kModuleSessionProperties = 11;
constexpr qshort kModuleSessionMethods = 2;
constexpr qshort kModuleStatementProperties = 7;
constexpr qshort kModuleStatementMethods = 2;

struct Tables {
    ECOproperty sessionProperties[kDamSessionPropertyCount + kModuleSessionProperties];
    ECOmethodEvent sessionMethods[kDamSessionMethodCount + kModuleSessionMethods];
    ECOproperty statementProperties[kDamStatementPropertyCount + kModuleStatementProperties];
    ECOmethodEvent statementMethods[kDamStatementMethodCount + kModuleStatementMethods];

    Tables()
    {
        for (qshort i = 0; i < kDamSessionPropertyCount; ++i)
            sessionProperties[i] = kDamSessionProperties[i];
        const ECOproperty session[kModuleSessionProperties] = {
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
        for (qshort i = 0; i < kModuleSessionProperties; ++i)
            sessionProperties[kDamSessionPropertyCount + i] = session[i];
        for (qshort i = 0; i < kDamSessionMethodCount; ++i)
            sessionMethods[i] = kDamSessionMethods[i];
        static const ECOmethodParam remotePassword[]
            = { { 2560, kTypeCharacter, 0, 0 }, { 2561, kTypeCharacter, 0, 0 } };
        sessionMethods[kDamSessionMethodCount] = { 2550, 2550, kTypeBoolean, 2, remotePassword, 0, 0 };
        sessionMethods[kDamSessionMethodCount + 1] = { 2551, 2551, kTypeBoolean, 0, nullptr, 0, 0 };

        for (qshort i = 0; i < kDamStatementPropertyCount; ++i)
            statementProperties[i] = kDamStatementProperties[i];
        const ECOproperty statement[kModuleStatementProperties] = {
            { 2601, 2601, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
            { 2602, 2602, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
            { 2603, 2603, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
            { 2604, 2604, kTypeInteger, kPropertyReadOnly, 0, 0, 0 },
            { 2605, 2605, kTypeBoolean, kPropertyReadOnly, 0, 0, 0 },
            { 2606, 2606, kTypeBoolean, 0, 0, 0, 0 },
            { 2607, 2607, kTypeBoolean, 0, 0, 0, 0 },
        };
        for (qshort i = 0; i < kModuleStatementProperties; ++i)
            statementProperties[kDamStatementPropertyCount + i] = statement[i];
        for (qshort i = 0; i < kDamStatementMethodCount; ++i)
            statementMethods[i] = kDamStatementMethods[i];
        static const ECOmethodParam writeLob[] = {
            { 2660, kTypeAny, 0, 0 },
            { 2661, kTypeCharacter, 0, 0 },
            { 2662, kTypeCharacter, 0, 0 },
            { 2663, kTypeCharacter, kParameterOptional, 0 },
            { 2664, kTypeBoolean, kParameterOptional, 0 },
        };
        statementMethods[kDamStatementMethodCount] = { 2650, 2650, kTypeBoolean, 0, nullptr, 0, 0 };
        statementMethods[kDamStatementMethodCount + 1] = { 2651, 2651, kTypeBoolean, 5, writeLob, 0, 0 };
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

DamSession* createSession(EXTCompInfo* eci)
{
    return new (std::nothrow) SybSession(eci);
}

const DamModule& module()
{
    static const DamModule sybase = {
        kSessionId,
        kStatementId,
        kObjects,
        tables().sessionProperties,
        kDamSessionPropertyCount + kModuleSessionProperties,
        tables().sessionMethods,
        kDamSessionMethodCount + kModuleSessionMethods,
        tables().statementProperties,
        kDamStatementPropertyCount + kModuleStatementProperties,
        tables().statementMethods,
        kDamStatementMethodCount + kModuleStatementMethods,
        &createSession,
        false,
    };
    return sybase;
}

} // namespace

VX_DESKTOP_ENTRY(SybObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
