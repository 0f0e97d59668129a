#include "instance/tulb_inst.h"

#include <atomic>

#include "components/icon_cache.h"
#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "instance/executive_bridge.h"
#include "instance/playback.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "tulbmain/lsttype.h"
#include "vx/handles.h"

namespace {

std::atomic<bool> g_fatClient { false };

} // namespace

bool tulbFatClient()
{
    return g_fatClient.load();
}

void setTulbFatClient(bool on)
{
    g_fatClient.store(on);
}

tTULBinst* instanceOfForm(tTULBform* form)
{
    return tTULBobj::isValid(form) ? form->instance() : nullptr;
}

bool tTULBinst::isValid(const void* pointer)
{
    // The magic is read only from an object the registry knows to be live.
    if (!pointer || !vxLiveContains(pointer))
        return false;
    return static_cast<const tTULBinst*>(pointer)->m_magic == cTULBinstMagic;
}

tTULBinst::tTULBinst(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath)
{
    m_host.module = hostModule;
    m_host.window = hostWindow;
    m_host.modulePath = std::make_unique<str255>();
    if (hostModulePath)
        m_host.modulePath->set(hostModulePath, kCsetStandard);
    vxLiveAdd(this);
    setIconCache(iconPageCacheCreate());
    setCurrentInstance(this);
    m_execLink = execLinkCreate(*this);
    // The link is part of what a claim makes current.
    setCurrentInstance(this);
    testModeStart(*this);
}

void tTULBinst::end()
{
    if (m_ended)
        return;
    m_ended = true;
    TULBclaim claim(this);
    // From here only the disconnect goes out and no answer resumes a
    // client method (TULB_CommsResult).
    m_exchange.closing = true;
    disconnectInstance(*this, 1);
    if (!tulbFatClient())
        ::hostRequest(*this, cTULBhostWaitForResult, nullptr, 0, 0);
    // A client method that the end found inside a loop of its own (a
    // message box) stops where that loop returns: its page has gone. Sent
    // after the last result was taken, since an error or an empty result
    // lets waiting methods go on.
    ::execSend(m_execLink, cTULBexecStop);

    m_magic = 0;
    vxLiveRemove(this);
    forms().closeTopForms();
    forms().detachWaitingForms();
}

tTULBinst::~tTULBinst()
{
    TULBclaim claim(this);
    end();
    forms().deleteTopForms();

    delete m_exchange.lastRequest;
    delete m_exchange.deferredResult;
    delete m_download.list;
    delete m_session.hostParameters;
    delete m_exchange.lastResult;
    m_exchange.lastRequest = m_exchange.deferredResult = m_download.list = m_session.hostParameters = nullptr;
    m_exchange.lastResult = nullptr;
    freeOpenFormQueue(*this);
    iconPageCacheFree(iconCache());
    setIconCache(nullptr);
    testModeEnd(*this);
    execLinkDestroy(m_execLink);
    m_execLink = nullptr;
    forgetCurrentInstance(this);
}

// ---------------------------------------------------------------- ComponentServices
// The components' view of the instance, and the instance handles and the
// runtime lock as the components reach them.

ComponentServices* ComponentServices::of(const tTULBinst* instance)
{
    return tTULBinst::isValid(instance) ? const_cast<tTULBinst*>(instance) : nullptr;
}

tTULBinst* ComponentServices::currentInstance()
{
    return ::currentInstance();
}

void ComponentServices::claimRuntimeLock(ComponentServices* session)
{
    // Every session is an instance: the instance is the only implementation.
    ::claimRuntimeLock(static_cast<tTULBinst*>(session));
}

void ComponentServices::releaseRuntimeLock()
{
    ::releaseRuntimeLock();
}

void tTULBinst::reportLibraryError(const strxxx& text)
{
    // The text reaches the user as a transport error of the instance, through
    // its error callback. The instance's own last error is kept: the forms
    // go on and show placeholders for the missing library's objects.
    TULBclaim claim(this);
    const qlong previousError = m_exchange.lastError;
    if (!m_session.serverErrorText)
        m_session.serverErrorText = std::make_unique<str255>();
    m_session.serverErrorText->set(text);
    m_exchange.lastError = cTULBerrServer;
    reportLastError(*this);
    m_exchange.lastError = previousError;
}

void tTULBinst::execConstants(fldval& constants, strxxx& prefix)
{
    ::execConstants(m_execLink, &constants, &prefix);
}

// ---------------------------------------------------------------- FormHost
// The forms' view of the instance: each call goes to the protocol, the
// form chain or the executive bridge, which take the instance itself.

std::unique_ptr<TULBrequest> tTULBinst::newRequest(bool withFormNumber, bool withVersion)
{
    return ::newRequest(*this, withFormNumber, withVersion);
}

void tTULBinst::storeChangedData(TULBrequest& request)
{
    ::storeChangedData(*this, request);
}

qlong tTULBinst::sendRequest(eTULBmess type, TULBrequest* request, qbyte flag)
{
    return ::sendRequest(*this, type, request, flag);
}

qlong tTULBinst::hostRequest(eTULBmess type, void* pointer, qlong length, qbyte flag)
{
    return ::hostRequest(*this, type, pointer, length, flag);
}

void tTULBinst::openForm(const strxxx& className, tTULBobj* subform, qbyte keepPages, lsttype* saved)
{
    ::openForm(*this, className, subform, keepPages, saved);
}

tTULBform* tTULBinst::findForm(qlong formNumber)
{
    return forms().findForm(formNumber);
}

bool tTULBinst::fatClient()
{
    return tulbFatClient();
}

void tTULBinst::showErrorText(const strxxx& text)
{
    if (!m_host.errorProc)
        return;
    str255 shown(text);
    m_host.errorProc(nullptr, shown.cstring(shown.getcset()), m_host.userData, 0);
}

void tTULBinst::claimLock()
{
    claimRuntimeLock(this);
}

void tTULBinst::releaseLock()
{
    releaseRuntimeLock();
}

TULBexecBlock* tTULBinst::execBlock()
{
    return ::execBlock(m_execLink);
}

qlong tTULBinst::execSend(qlong code)
{
    return ::execSend(m_execLink, code);
}

qlong tTULBinst::execRequest(qlong code)
{
    return ::execSend(m_execLink, code);
}

bool tTULBinst::execResume()
{
    return ::execResume(m_execLink);
}

bool tTULBinst::execEvent(
    tTULBform* form, tTULBobj* object, qlong eventCode, strxxx* text, lsttype* list, const qkey& key, bool* discarded)
{
    return ::execEvent(m_execLink, form, object, eventCode, text, list, key, discarded);
}
