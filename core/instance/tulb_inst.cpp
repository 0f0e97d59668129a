#include "instance/tulb_inst.h"

#include <atomic>

#include "instance/instance_seams.h"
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
    m_iconCache = iconCacheCreate(*this);
    setCurrentInstance(this);
    m_execLink = execLinkCreate(*this);
    // The link is part of what a claim makes current.
    setCurrentInstance(this);
    testModeDetect(*this);
}

tTULBinst::~tTULBinst()
{
    TULBclaim claim(this);
    disconnectInstance(*this, 1);
    if (!tulbFatClient())
        hostRequest(*this, cTULBhostWaitForResult, nullptr, 0, 0);

    m_magic = 0;
    vxLiveRemove(this);
    deleteTopForms(*this);

    delete m_exchange.lastRequest;
    delete m_exchange.deferredResult;
    delete m_download.list;
    delete m_session.hostParameters;
    delete m_exchange.lastResult;
    m_exchange.lastRequest = m_exchange.deferredResult = m_download.list = m_session.hostParameters = nullptr;
    m_exchange.lastResult = nullptr;
    freeOpenFormQueue(*this);
    iconCacheFree(m_iconCache);
    m_iconCache = nullptr;
    testModeClose(*this);
    execLinkDestroy(m_execLink);
    m_execLink = nullptr;
    forgetCurrentInstance(this);
}
