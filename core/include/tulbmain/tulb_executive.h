#pragma once

// The interface between tulbmain and the client method executive
// (tulbexec.so), two separately built libraries:
//
// - the request block that tulbmain hands to the executive's entry
//   procedure with every request code, one block per remote form instance;
// - the functions tulbmain exports for the executive, through which it
//   reaches forms, objects, instance variables and the server.
//
// The block keeps the field order that both sides agree on, at native
// width: pointers are pointer-sized, the integers 32-bit. It is never
// written to a file or the wire.

#include "common/qtypes.h"
#include "tulbmain/qkey.h"
#include "tulbmain/tulb_instance.h"
#include "vx/export.h"

class crbtype;
class lsttype;
class rdeftype;
class strxxx;
class tTULBform;
class tTULBinst;
class tTULBobj;
struct fldval;

// Request codes, 1 to 25, sent with the block.
enum : qlong {
    cTULBexecOpen = 1,
    cTULBexecClose = 2,
    cTULBexecEvent = 3,
    cTULBexecResume = 4,
    cTULBexecTasksMissing = 5,
    cTULBexecTaskDefinitions = 6,
    cTULBexecServerResult = 7,
    cTULBexecItemToBytes = 8,
    cTULBexecBytesToItem = 9,
    cTULBexecOwnCopy = 10,
    cTULBexecRelease = 11,
    cTULBexecVersion = 12,
    cTULBexecItemOwner = 13,
    cTULBexecConstants = 14,
    cTULBexecStop = 15,
    cTULBexecContinue = 16,
    cTULBexecDebugGoTo = 17,
    cTULBexecDebugBreakpoint = 18,
    cTULBexecDebugReportEvery = 19,
    cTULBexecDebugWriteBack = 20,
    cTULBexecDebugCommand = 21,
    cTULBexecThreadUnfinished = 22,
    cTULBexecNotationPath = 23,
    cTULBexecItemForObject = 24,
    cTULBexecDebuggerOn = 25,
    cTULBexecLastCode = 25
};

// The request block. tulbmain sets the fields a code uses immediately
// before each call and reads the answer immediately after it, since calls
// nest (the executive calls back into tulbmain, which may send further
// codes on the same block). The state slot belongs to the executive: set
// by code 1, cleared by code 2, never touched by tulbmain.
struct TULBexecBlock {
    tTULBform* form = nullptr;
    tTULBobj* object = nullptr;
    qlong eventCode = 0;
    strxxx* eventText = nullptr;
    lsttype* eventList = nullptr;
    qkey key;
    fldval* value = nullptr;
    qlong threadSerial = 0;
    lsttype* resultList = nullptr;
    void* item = nullptr;
    qlong capacity = 0;
    void* buffer = nullptr;
    qlong* lengthOut = nullptr;
    qlong length = 0;
    qlong* position = nullptr;
    qbyte resultByte = 0;
    qbyte reserved = 0;
    void* pointer = nullptr;
    qbyte firstByte = 0;
    qbyte secondByte = 0;
    qlong integer = 0;
    void* stateSlot = nullptr;
};

// What TULB_FindMethod fills: where the method was found, a copy of the
// method's line of the method table (a list value), the class index at
// which it was found and the method's two identifiers (the line's columns
// 9 and 10), which a method frame and the debugger's positions carry.
struct method_info {
    tTULBform* form;
    tTULBobj* object;
    fldval* method;
    qshort classIndex;
    qlong methodId1;
    qlong methodId2;
};

// ---------------------------------------------------------------- forms and objects
VX_EXTERN_C VX_EXPORT tTULBobj* TULB_GetParentObject(tTULBobj* object);
VX_EXTERN_C VX_EXPORT tTULBform* TULB_GetCForm(tTULBobj* object);
VX_EXTERN_C VX_EXPORT qbyte TULB_IsSubform(tTULBobj* object);
VX_EXTERN_C VX_EXPORT tTULBform* TULB_GetForm(tTULBform* form, tTULBobj* object);
VX_EXTERN_C VX_EXPORT qlong TULB_GetFormNumber(tTULBform* form);
VX_EXTERN_C VX_EXPORT tTULBobj* TULB_NextObject(tTULBform* form, qbyte clientOnly, tTULBobj* object);
// The current field of the form's instance stores its changed data into
// its bound variable.
VX_EXTERN_C VX_EXPORT void TULB_GetCurFieldData(tTULBform* form);

// ---------------------------------------------------------------- instance variables
VX_EXTERN_C VX_EXPORT rdeftype* TULB_GetIvarsRdef(tTULBform* form, tTULBobj* object);
VX_EXTERN_C VX_EXPORT crbtype* TULB_GetIvarsCrb(tTULBform* form, tTULBobj* object);
VX_EXTERN_C VX_EXPORT void TULB_SetIvarAltered(tTULBform* form, tTULBobj* object, qshort column, strxxx* name);
VX_EXTERN_C VX_EXPORT qshort TULB_GetCrbXn(tTULBform* form, tTULBobj* object, qshort scope, qshort number);

// ---------------------------------------------------------------- methods
// A number that changes whenever what TULB_FindMethod finds may change: a
// form's method table is set, replaced or moved to another page of a
// subform, or a form or object goes. What a search found stays valid while
// the number stays the same.
VX_EXTERN_C VX_EXPORT qulong TULB_MethodsSerial();
VX_EXTERN_C VX_EXPORT qbyte TULB_FindMethod(tTULBform* form, tTULBobj* object, qshort lowestClass, qshort highestClass,
    qshort methodNumber, strxxx* name, qshort kind, method_info* info);
VX_EXTERN_C VX_EXPORT qbyte TULB_SendMethod(tTULBform* form, tTULBobj* object, qlong methodId, lsttype* parameters);
// 1 while the form's instance has a request outstanding: a server method
// call refused now may be sent later. 0 when it could be sent, and for a
// null or dead form (a call that can never be sent).
VX_EXTERN_C VX_EXPORT qbyte TULB_RequestOutstanding(tTULBform* form);
VX_EXTERN_C VX_EXPORT qbyte TULB_MethodError(tTULBform* form, tTULBobj* object, crbtype* first, crbtype* second);

// ---------------------------------------------------------------- services
// TULB_ClaimCriticalSection and TULB_ReleaseCriticalSection are the
// instance interface's (tulb_instance.h).
// A zero-filled block of count × size bytes; null when the product
// overflows or memory runs out. Freed with TULB_Free.
VX_EXTERN_C VX_EXPORT void* TULB_Calloc(qshort count, qlong size);
VX_EXTERN_C VX_EXPORT void TULB_Free(void* block);
// Tells the host of the running executive's instance that a standard alert
// box opens (non-zero) or closed (0): host request 115.
VX_EXTERN_C VX_EXPORT void TULB_runningStandardAlert(qbyte running);

// An event parameter that refers to a value of tulbmain rather than
// carrying a copy: its line in the event's parameter list has, in column 3,
// the id under which tulbmain registered the value's fldval in the handle
// table with this kind. While the id is registered the method reads and
// assigns that value itself; once tulbmain withdraws it (the event is
// over) the parameter is its own copy again.
constexpr uint32_t kTULBeventValueHandleKind = 34; // VX_HANDLE_KIND_USER + 2
