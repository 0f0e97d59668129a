#pragma once

// tTULBinst: the client side of one session with the application server.
// One per host page instance; created by TULB_Create, destroyed by
// TULB_Delete. The fields keep the order of the record the rest of the
// runtime expects; everything is owned by the instance unless noted.

#include <memory>
#include <string>

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class lsttype;
class tTULBobj;
class TULBexecLink;
struct OpenFormEntry;

// Bits of the four flag bytes.
constexpr qbyte kFlagsAInterpreting = 0x01; // a response is being interpreted
constexpr qbyte kFlagsAHasFocus = 0x02; // the host window has the focus
constexpr qbyte kFlagsAConnectSent = 0x04; // later connects go as reconnect
constexpr qbyte kFlagsBUpdatingCore = 0x01;
constexpr qbyte kFlagsBDisconnected = 0x02;
constexpr qbyte kFlagsBRecord = 0x04;
constexpr qbyte kFlagsBPlayback = 0x08;
constexpr qbyte kFlagsBRequestLogged = 0x10;
constexpr qbyte kFlagsBReconnect = 0x40;
constexpr qbyte kFlagsCPlaybackComplete = 0x02;
constexpr qbyte kFlagsCPlaybackError = 0x04;
constexpr qbyte kFlagsCLiveEventQueued = 0x08;
constexpr qbyte kFlagsCUnicodeServer = 0x10;
constexpr qbyte kFlagsCFocusChanging = 0x20;
// Bits 1 and 2 of the session options of the connect result: the first
// makes calculation errors of client methods reported (form property
// -1139), the second is kept for the server's own use.
constexpr qbyte kFlagsCReportCalcErrors = 0x40;
constexpr qbyte kFlagsCSessionOption2 = 0x80;
constexpr qbyte kFlagsDDebugSession = 0x01;
constexpr qbyte kFlagsDClosing = 0x02;

// Instance states.
constexpr qlong kInstCreated = 0;
constexpr qlong kInstIdle = 1;
constexpr qlong kInstWaiting = 2;

class tTULBinst {
public:
    tTULBinst(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath);
    virtual ~tTULBinst();
    tTULBinst(const tTULBinst&) = delete;
    tTULBinst& operator=(const tTULBinst&) = delete;

    // A pointer from outside names a live instance: registered as live and
    // holding the magic.
    static bool isValid(const void* pointer);
    // The pointer as a live instance, or null.
    static tTULBinst* fromOutside(void* pointer)
    {
        return isValid(pointer) ? static_cast<tTULBinst*>(pointer) : nullptr;
    }

    bool unicodeServer() const { return (m_flagsC & kFlagsCUnicodeServer) != 0; }

    qulong m_magic = cTULBinstMagic;
    HINSTANCE m_hostModule = nullptr;
    HWND m_hostWindow = nullptr;
    qlong m_sessionId1 = 0;
    qlong m_sessionId2 = 0;
    TULBcommProc m_commProc = nullptr;
    TULBcommErrorProc m_errorProc = nullptr;
    void* m_userData = nullptr;
    lsttype* m_hostParameters = nullptr;
    void* m_iconCache = nullptr;
    std::unique_ptr<str255> m_serverErrorText;
    // The file of the last HTML error page, removed when the next one comes.
    std::string m_errorPagePath;
    qlong m_lastError = 0;
    qlong m_pendingRequestType = 0;
    qlong m_state = kInstCreated;
    TULBexecLink* m_execLink = nullptr;
    tTULBobj* m_pendingKeyObject = nullptr;
    tTULBform* m_firstForm = nullptr;
    tTULBform* m_formToHide = nullptr;
    tTULBobj* m_currentField = nullptr;
    lsttype* m_fontsList = nullptr;
    lsttype* m_stylesList = nullptr;
    lsttype* m_lastRequest = nullptr;
    lsttype* m_deferredResult = nullptr;
    qlong m_deferredType = 0;
    lsttype* m_downloadList = nullptr;
    qlong m_downloadTotal = 0;
    qbyte m_versionsPresent = 0;
    std::unique_ptr<str255> m_cacheKey;
    std::unique_ptr<str255> m_serverText;
    std::unique_ptr<str255> m_hostModulePath;
    OpenFormEntry* m_openFormQueue = nullptr;
    // Test-mode state used by the error log.
    qlong m_lastRequestLength = 0;
    qlong m_lastResponseLength = 0;
    qlong m_lastRequestType = 0;
    qlong m_playbackInstance = 0;
    void* m_eventQueue = nullptr;
    qbyte m_flagsA = 0;
    qbyte m_secure = 0;
    qbyte m_flagsB = 0;
    qbyte m_flagsC = 0;
    qbyte m_flagsD = 0;
    TULBeventRecord m_deferredEvent {};

    // The last result list the interpreter applied (owned, replaced by the
    // next one) and its message type, so that hosts and tests can follow the
    // exchange from outside.
    lsttype* m_lastResult = nullptr;
    qlong m_lastResultType = 0;
};

// The process-wide fat-client flag (set by the host through
// TULB_FatClientMsg): closing then sends no disconnect and no host request
// 114, and redirection is not requested.
bool tulbFatClient();
void setTulbFatClient(bool on);
