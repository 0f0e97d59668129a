#pragma once

// The object procedure that every data access module shares: the class
// tables, the registry of host objects and the component messages.

#include "dam/dam_session.h"
#include "dam/dam_statement.h"

// What the module keeps in the SDK's registry for each host object of its
// classes.
struct DamObjectRef {
    DamSession* session = nullptr;     // a session object's module session
    DamStatement* statement = nullptr; // a statement object's statement, once bound
    qlong objectKey = 0;               // the host's object key
};

// The module's side of the frame: ids, tables and its session factory.
struct DamModule {
    qlong sessionId;
    qlong statementId;
    const qlong* objects;  // 2 rows of {id, name string, 0, 0}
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
};

qlong damObjectProc(const DamModule& module, void* window, qulong message, uintptr_t wParam, intptr_t lParam,
                    EXTCompInfo* eci);
qlong damDefaultObjProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);

// The version of string 31020 ("VER major minor ..."): major << 16 | minor.
qlong damVersionNumber(const char* text);

// The framework's rows of the session tables, which every module's tables
// begin with.
constexpr qshort kDamSessionPropertyCount = 28;
extern const ECOproperty kDamSessionProperties[kDamSessionPropertyCount];
constexpr qshort kDamSessionMethodCount = 16;
extern const ECOmethodEvent kDamSessionMethods[kDamSessionMethodCount];

// What ECM_DAM_COLTEXT's wParam points to: a type descriptor and the text
// that receives the SQL type text.
struct DamColumnTextRequest {
    DamTypeDescriptor descriptor;
    str255 text;
};

// The framework's rows of the statement tables.
constexpr qshort kDamStatementPropertyCount = 20;
extern const ECOproperty kDamStatementProperties[kDamStatementPropertyCount];
constexpr qshort kDamStatementMethodCount = 15;
extern const ECOmethodEvent kDamStatementMethods[kDamStatementMethodCount];

// Component messages of the data access frame.
constexpr qulong ECM_GETDISPLAYNAME = 0x210000;
constexpr qulong ECM_DAM_COLTEXT = 0x470000;
constexpr qulong ECM_DAM_NULLTEXT = 0x480000;
constexpr qulong ECM_DAM_NOTNULLTEXT = 0x490000;
constexpr qulong ECM_INSTANCEMAP = 0x4A0000;
