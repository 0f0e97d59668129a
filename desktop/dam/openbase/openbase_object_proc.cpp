// korvane's object procedure: the data access frame with the OpenBase
// session and statement ids and the module's rows of the class tables.

#include "openbase_session.h"
#include "openbase_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_object_proc.h"

#include <new>

using namespace dam;

namespace {

constexpr qlong kSessionId = 37;
constexpr qlong kStatementId = 38;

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

constexpr qshort kModuleSessionProperties = 9;
constexpr qshort kSessionPropertyCount = kDamSessionPropertyCount + kModuleSessionProperties;
constexpr qshort kModuleStatementProperties = 4;

struct StatementTables {
    ECOproperty properties[kDamStatementPropertyCount + kModuleStatementProperties];

    StatementTables()
    {
        for (qshort i = 0; i < kDamStatementPropertyCount; ++i)
            properties[i] = kDamStatementProperties[i];
        const ECOproperty own[kModuleStatementProperties] = {
            { 2600, 2600, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
            { 2601, 2601, kTypeCharacter, kPropertyReadOnly, 0, 0, 0 },
            { 2602, 2602, kTypeBoolean, 0, 0, 0, 0 },
            { 2603, 2603, kTypeBoolean, 0, 0, 0, 0 },
        };
        for (qshort i = 0; i < kModuleStatementProperties; ++i)
            properties[kDamStatementPropertyCount + i] = own[i];
    }
};

const StatementTables& statementTables()
{
    static const StatementTables tables;
    return tables;
}

struct SessionTables {
    ECOproperty properties[kSessionPropertyCount];
    ECOmethodEvent methods[kDamSessionMethodCount + 1];

    SessionTables()
    {
        for (qshort i = 0; i < kDamSessionPropertyCount; ++i)
            properties[i] = kDamSessionProperties[i];
        const ECOproperty own[kModuleSessionProperties] = {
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
        for (qshort i = 0; i < kModuleSessionProperties; ++i)
            properties[kDamSessionPropertyCount + i] = own[i];
        for (qshort i = 0; i < kDamSessionMethodCount; ++i)
            methods[i] = kDamSessionMethods[i];
        static const ECOmethodParam newIdParams[] = { { 2551, kTypeCharacter, 0, 0 }, { 2552, kTypeCharacter, 0, 0 } };
        methods[kDamSessionMethodCount] = { 2550, 2550, kTypeNumber, 2, newIdParams, 0, 0 };
    }
};

const SessionTables& sessionTables()
{
    static const SessionTables tables;
    return tables;
}

DamSession* createSession(EXTCompInfo* eci)
{
    return new (std::nothrow) OpenBaseSession(eci);
}

const DamModule& module()
{
    static const DamModule openBase = {
        kSessionId,
        kStatementId,
        kObjects,
        sessionTables().properties,
        kSessionPropertyCount,
        sessionTables().methods,
        kDamSessionMethodCount + 1,
        statementTables().properties,
        kDamStatementPropertyCount + kModuleStatementProperties,
        kDamStatementMethods,
        kDamStatementMethodCount,
        &createSession,
        false,
    };
    return openBase;
}

} // namespace

VX_DESKTOP_ENTRY(OpenBaseObjProc)
{
    return damObjectProc(module(), window, message, wParam, lParam, eci);
}
