#pragma once

// tTULBinst: the client side of one session with the application server.
// One per host page instance; created by TULB_Create, destroyed by
// TULB_Delete. Its state is kept in parts, one for each part of the
// runtime that works with it; everything is owned by the instance unless
// noted. Hosts hold it only as an opaque pointer.

#include <memory>
#include <string>

#include "common/qtypes.h"
#include "forms/form_host.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class lsttype;
class TULBexecLink;
struct fldval;
struct OpenFormEntry;

// Instance states.
constexpr qlong kInstCreated = 0;
constexpr qlong kInstIdle = 1;
constexpr qlong kInstWaiting = 2;

// The host page the instance belongs to and its callbacks.
struct InstanceHost {
    HINSTANCE module = nullptr;
    HWND window = nullptr;
    std::unique_ptr<str255> modulePath;
    TULBcommProc commProc = nullptr;
    TULBcommErrorProc errorProc = nullptr;
    void* userData = nullptr;
};

// What the server said about the session when it connected, and what the
// instance keeps of it.
struct ServerSession {
    // The two ids the server gave the session (cells 2 and 3 of the
    // session row); every request's header row carries them back.
    qlong sessionId1 = 0;
    qlong sessionId2 = 0;
    // The host parameters of the page (owned).
    lsttype* hostParameters = nullptr;
    qbyte secure = 0;
    std::unique_ptr<str255> serverErrorText;
    // The file of the last HTML error page, removed when the next one comes.
    std::string errorPagePath;
    std::unique_ptr<str255> serverText;
    // The form cache's key of the page's class.
    std::unique_ptr<str255> cacheKey;
    qbyte versionsPresent = 0;
    // The server speaks Unicode (texts are UTF-16 on the wire).
    bool unicodeServer = false;
    // Bits 1 and 2 of the session options of the connect result: the first
    // makes calculation errors of client methods reported (form property
    // -1139), the second is kept for the server's own use.
    bool reportCalcErrors = false;
    bool optionKeptForServer = false;
    // The session runs with the debugger.
    bool debugSession = false;
};

// The request and response exchange with the server.
struct InstanceExchange {
    qlong state = kInstCreated;
    qlong lastError = 0;
    // The type of the request that is outstanding.
    qlong pendingRequestType = 0;
    // The last request sent (owned), for the error log and a resend.
    lsttype* lastRequest = nullptr;
    // A result held back by a control download (owned) and its type.
    lsttype* deferredResult = nullptr;
    qlong deferredType = 0;
    // Forms asked for while a response was being interpreted.
    OpenFormEntry* openFormQueue = nullptr;
    // The last result list the interpreter applied (owned, replaced by the
    // next one) and its message type, so that hosts and tests can follow the
    // exchange from outside.
    lsttype* lastResult = nullptr;
    qlong lastResultType = 0;
    // A response is being interpreted.
    bool interpreting = false;
    // A connect went out: later connects go as reconnect.
    bool connectSent = false;
    // The server or the host ended the session.
    bool disconnected = false;
    // The instance is being destroyed: only the disconnect goes out.
    bool closing = false;
};

// Control downloads of the session.
struct InstanceDownloads {
    // The controls to fetch (owned) and their announced total size.
    lsttype* list = nullptr;
    qlong total = 0;
    // The download replaces modules of the core runtime.
    bool updatingCore = false;
};

// Record and playback, and the error log of test mode.
struct InstanceTestMode {
    qlong lastRequestLength = 0;
    qlong lastResponseLength = 0;
    qlong lastRequestType = 0;
    qlong playbackInstance = 0;
    bool recording = false;
    bool playingBack = false;
    // The request going out was written to the log.
    bool requestLogged = false;
    // The script asks for a reconnect before the next request.
    bool reconnect = false;
    bool playbackComplete = false;
    bool playbackError = false;
};

class tTULBinst : public FormHost {
public:
    tTULBinst(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath);
    ~tTULBinst() override;
    tTULBinst(const tTULBinst&) = delete;
    tTULBinst& operator=(const tTULBinst&) = delete;

    // Ends the instance at once (once; the destructor does it too): the
    // disconnect goes out, the instance is no longer live to the outside,
    // and its forms are closed, those whose field's code is running to go
    // once it returns. From here the instance sends no event and no
    // request, and its client methods run no further command (one inside
    // a box stops when the box returns); the rest of it (its method
    // interpreter's state, its lists) stays until the instance is deleted.
    void end();

    // A pointer from outside names a live instance: registered as live and
    // holding the magic.
    static bool isValid(const void* pointer);
    // The pointer as a live instance, or null.
    static tTULBinst* fromOutside(void* pointer)
    {
        return isValid(pointer) ? static_cast<tTULBinst*>(pointer) : nullptr;
    }

    bool unicodeServer() const { return m_session.unicodeServer; }

    // Each part of the runtime reaches the part of the instance it works
    // with: the host page, the session, the exchange, control downloads and
    // test mode; the forms reach theirs, and the instance, through FormHost.
    InstanceHost& host() { return m_host; }
    ServerSession& serverSession() { return m_session; }
    InstanceExchange& exchange() { return m_exchange; }
    InstanceDownloads& download() { return m_download; }
    InstanceTestMode& testMode() { return m_testMode; }

    // The link to the method executive; null when it could not be loaded.
    TULBexecLink* execLink() const { return m_execLink; }
    // The icon pages of the session (iconCache(), setIconCache()) are kept
    // by the components' view of it.

    // ComponentServices
    HMODULE hostModule() override { return m_host.module; }
    void reportLibraryError(const strxxx& text) override;
    void execConstants(fldval& constants, strxxx& prefix) override;

    // FormHost
    tTULBinst* instance() override { return this; }
    bool fatClient() override;
    bool waitingForServer() override { return m_exchange.state == kInstWaiting; }
    qlong pendingRequestType() override { return m_exchange.pendingRequestType; }
    bool reportsCalcErrors() override { return m_session.reportCalcErrors; }
    std::unique_ptr<TULBrequest> newRequest(bool withFormNumber, bool withVersion) override;
    void storeChangedData(TULBrequest& request) override;
    qlong sendRequest(eTULBmess type, TULBrequest* request, qbyte flag) override;
    qlong hostRequest(eTULBmess type, void* pointer, qlong length, qbyte flag) override;
    void openForm(const strxxx& className, tTULBobj* subform, qbyte keepPages, lsttype* saved) override;
    tTULBform* findForm(qlong formNumber) override;
    void showErrorText(const strxxx& text) override;
    void claimLock() override;
    void releaseLock() override;
    bool hasExecutive() override { return m_execLink != nullptr; }
    TULBexecBlock* execBlock() override;
    qlong execSend(qlong code) override;
    qlong execRequest(qlong code) override;
    bool execResume() override;
    bool execEvent(tTULBform* form, tTULBobj* object, qlong eventCode, strxxx* text, lsttype* list, const qkey& key,
        bool* discarded) override;

private:
    qulong m_magic = cTULBinstMagic;
    bool m_ended = false;
    InstanceHost m_host;
    ServerSession m_session;
    InstanceExchange m_exchange;
    InstanceDownloads m_download;
    InstanceTestMode m_testMode;
    TULBexecLink* m_execLink = nullptr;
};

// The process-wide fat-client flag (set by the host through
// TULB_FatClientMsg): closing then sends no disconnect and no host request
// 114, and redirection is not requested.
bool tulbFatClient();
void setTulbFatClient(bool on);

// The instance that owns a form, or null (also for a form that is gone).
tTULBinst* instanceOfForm(tTULBform* form);
