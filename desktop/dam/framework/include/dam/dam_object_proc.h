#pragma once

// The object procedure that every data access module shares: the class
// tables, the registry of host objects and the component messages.

#include "dam/dam_ids.h"
#include "dam/dam_session.h"
#include "dam/dam_statement.h"

#include <new>
#include <span>
#include <vector>

// What the module keeps in the SDK's registry for each host object of its
// classes.
struct DamObjectRef {
    DamSession* session = nullptr; // a session object's module session
    DamStatement* statement = nullptr; // a statement object's statement, once bound
    qlong objectKey = 0; // the host's object key
};

// The module's side of the frame: ids, tables and its session factory.
struct DamModule {
    qlong sessionId;
    qlong statementId;
    const qlong* objects; // 2 rows of {id, name string, 0, 0}
    const ECOproperty* sessionProperties;
    qshort sessionPropertyCount;
    const ECOmethodEvent* sessionMethods;
    qshort sessionMethodCount;
    const ECOproperty* statementProperties;
    qshort statementPropertyCount;
    const ECOmethodEvent* statementMethods;
    qshort statementMethodCount;
    DamSession* (*createSession)(EXTCompInfo* eci);
    // Whether ECM_CONNECT and ECM_DISCONNECT make and delete the module's
    // critical section (otherwise the default handling answers them).
    bool ownsCriticalSection;
    // The module as a library: its name, display name and version, the
    // object list and the two classes' tables, which answer the standard
    // queries.
    const desktop::LibraryDescription* library;
};

// The procedure of every module, called from its entry (VX_DESKTOP_ENTRY,
// which has set up the callbacks and keeps exceptions inside): the
// standard queries from the module's description, the object messages
// through the registry, the rest through damDefaultObjProc.
qlong damObjectProc(
    const DamModule& module, void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);
qlong damDefaultObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);

// The version of string 31020 ("VER major minor ..."): major << 16 | minor.
qlong damVersionNumber(const char* text);

// The framework's rows of the session method table, which every module's
// table begins with (its property rows are DamSession::propertyRows()).
constexpr qshort kDamSessionMethodCount = 16;
extern const ECOmethodEvent kDamSessionMethods[kDamSessionMethodCount];

// What ECM_DAM_COLTEXT's wParam points to: a type descriptor and the text
// that receives the SQL type text.
struct DamColumnTextRequest {
    DamTypeDescriptor descriptor;
    str255 text;
};

// The framework's rows of the statement method table.
constexpr qshort kDamStatementMethodCount = 15;
extern const ECOmethodEvent kDamStatementMethods[kDamStatementMethodCount];

// A module's class tables: the framework's rows of each table followed by
// the module's own (its property tables made from its property rows with
// damPropertyTable), the two object rows ({id, name string 2000 or 2001, 0,
// 0}) and the module's session factory, kept together for the life of the
// module. Each module makes one (a function-local static) and hands its
// `module()` to damObjectProc. The module's version is read from its
// string 31020 when the tables are made (the first call).
class DamModuleTables {
public:
    struct Own {
        std::span<const ECOproperty> sessionProperties;
        std::span<const ECOmethodEvent> sessionMethods;
        std::span<const ECOproperty> statementProperties;
        std::span<const ECOmethodEvent> statementMethods;
    };
    DamModuleTables(qlong sessionId, qlong statementId, const Own& own, DamSession* (*createSession)(EXTCompInfo*),
        bool ownsCriticalSection = false);
    DamModuleTables(const DamModuleTables&) = delete;
    DamModuleTables& operator=(const DamModuleTables&) = delete;

    const DamModule& module() const { return m_module; }

private:
    qlong m_objects[8];
    std::vector<ECOproperty> m_sessionProperties;
    std::vector<ECOmethodEvent> m_sessionMethods;
    std::vector<ECOproperty> m_statementProperties;
    std::vector<ECOmethodEvent> m_statementMethods;
    desktop::ObjectTables m_objectTables[2];
    desktop::LibraryDescription m_library;
    DamModule m_module;
};

// The session factory of a module whose session class is made from the
// host record alone.
template <class Session> DamSession* damCreateSession(EXTCompInfo* eci)
{
    return new (std::nothrow) Session(eci);
}
