#pragma once

// The instance interface of the web client's core runtime: the entries
// through which a host (the browser plug-in) creates, connects, feeds and
// destroys remote form instances, and the callbacks the host hands in.
//
// The host owns the transport. An instance never sends bytes itself: it
// calls the host's communications callback with a flattened request list
// and a message type, and the host later hands the response back through
// TULB_CommsResult on the user-interface thread. The same callback carries
// host requests (types 101 to 115) through which the instance asks the host
// for services. Texts for the user go through the host's error callback.
//
// Every entry claims the runtime lock. An instance pointer that comes from
// outside is used only when it names a live instance (the live-object
// registry, then the magic); otherwise the entry answers its neutral result
// (nothing, 0 or null). No exception leaves these entries.

#include "common/qtypes.h"
#include "vx/export.h"
#include "vx/win_types.h"

#include "vx/win_user.h"

class tTULBinst;
class tTULBform;
class tTULBobj;
class EXTqlist;
class str255;
class strxxx;
struct fldval;

// Message types. Odd numbers are client requests, the following even
// number is the server's result; 98 and 99 come from the transport, 100
// and above are host requests (never results).
typedef qlong eTULBmess;
enum : qlong {
    cTULBmessNone = 0,
    cTULBmessConnect = 1,
    cTULBmessConnectResult = 2,
    cTULBmessDisconnect = 3,
    cTULBmessDisconnectResult = 4,
    cTULBmessEvent = 5,
    cTULBmessEventResult = 6,
    cTULBmessHtmlReport = 7,
    cTULBmessHtmlReportResult = 8,
    cTULBmessReconnect = 9,
    cTULBmessReconnectResult = 10,
    cTULBmessMethodCall = 11,
    cTULBmessMethodCallResult = 12,
    cTULBmessMethodError = 13,
    cTULBmessMethodErrorResult = 14,
    cTULBmessLoadStatistics = 15,
    cTULBmessLoadStatisticsResult = 16,
    cTULBmessControlDownload = 17,
    cTULBmessControlDownloadResult = 18,
    cTULBmessOpenForm = 19,
    cTULBmessOpenFormResult = 20,
    cTULBmessOpenSubform = 21,
    cTULBmessOpenSubformResult = 22,
    cTULBmessDebug = 25,
    cTULBmessDebugResult = 26,
    cTULBmessNoResult = 98, // the host cancelled or abandoned the exchange
    cTULBmessError = 99, // the host or the server reports an error

    // Host requests: the payload each carries is described beside it.
    cTULBhostSizeToForm = 101, // four qlong left, top, right, bottom; length 16
    cTULBhostShowWindow = 103, // the form's HWND in place of the bytes; length 0
    cTULBhostTakeFocus = 104, // no payload
    cTULBhostEditMenu = 105, // 1 or 0 in place of the bytes; length 0; flag 1
    cTULBhostRedirect = 106, // TULBredirectRecord*; length 12
    cTULBhostNewClass = 107, // 0-terminated qchar text; length 0
    cTULBhostVersionText = 108, // strxxx* to fill; length 0
    cTULBhostRunUpdater = 109, // the updater record; length 4
    cTULBhostGetTimeout = 110, // qlong* preset to 60; length 4
    cTULBhostSetTimeout = 111, // qlong* with the new seconds; length 4
    cTULBhostAskMouse = 112, // qlong* preset to 1; write 0 to refuse; length 0
    cTULBhostWaitForResult = 114, // 1 (wait for the outstanding result) or 0; length 0
    cTULBhostStandardAlert = 115, // the byte in place of the bytes; length 0
    // qlong* preset to 0; the host writes 1 when the result being handled
    // came from the loopback local server or over TLS whose certificate the
    // host itself checked; length 4. A host that does not know the request
    // leaves the 0: downloaded code is then taken only when the user listed
    // its digest.
    cTULBhostCheckedTransport = 116,
    // strxxx* to fill with the host name of the server the page's messages
    // go to, which the download question names; length 0. A host that does
    // not know the request leaves it empty.
    cTULBhostServerHost = 117,
};

// Payload of host request 106: three 0-terminated texts (url, frame,
// properties).
struct TULBredirectRecord {
    const qchar* url;
    const qchar* frame;
    const qchar* properties;
};

// Payload of host request 109: the count of files, the 0-terminated target
// path of each (at most 10) and the updater's path, then a null.
struct TULBupdaterRecord {
    uint16_t count;
    const qchar* paths[10];
    const qchar* updater;
    const void* reserved;
};

// A position in a method of a form or object, as the debugger names it:
// filled by the caller; the valid byte says it was completed.
struct method_pt {
    tTULBform* form;
    tTULBobj* object;
    int32_t formNumber;
    int32_t fieldNumber;
    int32_t methodId1;
    int32_t methodId2;
    int32_t frameSerial;
    int16_t line;
    int16_t methodField;
    qbyte valid;
};

// The host's communications callback: (instance, message type, bytes,
// length, user data, flag byte, server text as 0-terminated qchar or null,
// secure byte). Non-zero when the message was accepted. For requests the
// flag byte is 1 only on the disconnect request of TULB_Disconnect and of
// instance deletion.
typedef qbyte (*TULBcommProc)(tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte flag,
    const qchar* serverText, qbyte secure);

// The host's error callback: (title or null, text, user data, ask byte;
// ask non-zero offers OK and Cancel). Non-zero when the user chose OK.
typedef qbyte (*TULBcommErrorProc)(const qchar* title, const qchar* text, void* userData, qbyte ask);

// A generic procedure pointer, as TULB_MakeCommProc returns it.
typedef void (*TULBgenericProc)();

// The magic number at the start of every live instance ("tIns").
constexpr qulong cTULBinstMagic = 0x74496E73;

// Process set-up, called once by the host before any instance.
VX_EXTERN_C VX_EXPORT void TULB_InitInstance();
// Process shutdown; does nothing (process state goes when the library is
// unloaded).
VX_EXTERN_C VX_EXPORT void TULB_ExitInstance();

// Creates an instance for a host page; null when it cannot be allocated.
// hostModulePath is a 0-terminated qchar text (the plug-in's file name).
VX_EXTERN_C VX_EXPORT tTULBinst* TULB_Create(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath);
// Sends the disconnect request, destroys the instance, then shuts down the
// drawing and window layers (also for null).
VX_EXTERN_C VX_EXPORT void TULB_Delete(tTULBinst* inst);

// Both return the callback unchanged; the second argument is ignored.
VX_EXTERN_C VX_EXPORT TULBgenericProc TULB_MakeCommProc(TULBcommProc proc, void* ignored);
VX_EXTERN_C VX_EXPORT TULBgenericProc TULB_MakeCommErrorProc(TULBcommErrorProc proc, void* ignored);

// Stores the callbacks and user data and sends the connect request (a
// reconnect after an earlier successful connect). The name/value list
// (column 1 name, column 2 value) is copied; the caller keeps it. A failure
// is reported through the error callback at once.
VX_EXTERN_C VX_EXPORT void TULB_Connect(
    tTULBinst* inst, TULBcommProc commProc, TULBcommErrorProc errorProc, EXTqlist* parameters, void* userData);
// Sends the disconnect request with flag 1.
VX_EXTERN_C VX_EXPORT void TULB_Disconnect(tTULBinst* inst);
// Hands a response (or a transport message 98/99) to the instance. For type
// 99 a negative length means the bytes are an HTML error page of -length
// bytes. serverText may be null; with a connect result it becomes the text
// passed with every later message.
VX_EXTERN_C VX_EXPORT void TULB_CommsResult(
    tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, str255* serverText);
// 1 while a request is outstanding; 0 otherwise and for a bad instance.
VX_EXTERN_C VX_EXPORT qbyte TULB_CommsStillWaiting(tTULBinst* inst);

// Control download information (text buffer of capacity characters, a
// byte and a count).
VX_EXTERN_C VX_EXPORT void TULB_GetDownloadInfo(
    tTULBinst* inst, qchar* buffer, qshort capacity, qbyte* flag, qlong* count);
// The form cache folder (with its trailing separator) into out; empty
// before the cache was first used.
VX_EXTERN_C VX_EXPORT void TULB_getCachePath(strxxx* out);
// A request of the server-side method debugger (108 to 114) about the
// position, sent for the instance of the position's form (type 25). The
// value (or null) is read during the call: an integer for 108 and 109, a
// text for 111 and 112, the variable snapshot (a list) for 113.
VX_EXTERN_C VX_EXPORT void TULB_Debug(method_pt* position, qlong request, fldval* value);
// Completes a method position: the form (given, or found by its number
// among the instance's forms and subforms) gives the form number, the
// object (given, or found by a non-zero field number) the field number;
// then the valid byte is set. 0, with the valid byte clear, when the form
// or object is not found.
VX_EXTERN_C VX_EXPORT qbyte TULB_InitMethodPt(method_pt* position, tTULBinst* inst);
// Non-zero starts playback, zero performs the next playback step.
VX_EXTERN_C VX_EXPORT void TULB_Playback(tTULBinst* inst, qbyte start);
// 2 in playback mode, else 1 in record mode, else 0.
VX_EXTERN_C VX_EXPORT qlong TULB_isTestMode(tTULBinst* inst);
// Shows (non-zero) or hides the front form's "_progressbar_" object; 1 when
// found.
VX_EXTERN_C VX_EXPORT qbyte TULB_handleProgressField(tTULBinst* inst, qbyte show);
VX_EXTERN_C VX_EXPORT qbyte TULB_isPlaybackComplete(tTULBinst* inst);
VX_EXTERN_C VX_EXPORT qbyte TULB_isPlaybackError(tTULBinst* inst);
VX_EXTERN_C VX_EXPORT qlong TULB_getPlaybackInstance(tTULBinst* inst);
VX_EXTERN_C VX_EXPORT qbyte TULB_isReconnect(tTULBinst* inst);
// Grows the window by the given changes to its right and bottom, keeping
// its position and z-order.
VX_EXTERN_C VX_EXPORT void TULB_AdjustContainer(HWND window, qlong widthChange, qlong heightChange);
// Code 1 sets the process-wide fat-client flag to value != 0; other codes
// are ignored.
VX_EXTERN_C VX_EXPORT void TULB_FatClientMsg(qlong code, qlong value);

// The runtime lock: one re-entrant, process-wide critical section. Claiming
// it for a form also makes the form's instance the current one; a null form
// only enters the lock. Each claim is left by one release.
VX_EXTERN_C VX_EXPORT void TULB_ClaimCriticalSection(tTULBform* form);
VX_EXTERN_C VX_EXPORT void TULB_ReleaseCriticalSection();
