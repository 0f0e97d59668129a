// The browser function table handed to NP_Initialize. Each entry checks
// the instance against the live-instance registry before it uses it, and
// never lets an exception reach the plug-in.

#include "browser.h"

#include "java_bridge.h"

#include "vx/win_thread.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace vx::browser {

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct LiveInstance {
    PageInstance* instance;
    DWORD thread; // the thread that runs the instance's message loop
};

std::unordered_map<NPP, LiveInstance>& registry()
{
    static std::unordered_map<NPP, LiveInstance> instances;
    return instances;
}

constexpr const char kUserAgent[] = "Mozilla/5.0 (X11; Linux x86_64) VimoxBrowser/1.0";

NPError NPN_GetURL(NPP npp, const char* url, const char* target)
{
    PageInstance* instance = findInstance(npp);
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        return instance->getUrl(url, target, false, nullptr);
    } catch (...) {
        // Nothing reaches the plug-in; a throw here (out of memory) answers NPERR_OUT_OF_MEMORY_ERROR.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError NPN_GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData)
{
    PageInstance* instance = findInstance(npp);
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        return instance->getUrl(url, target, true, notifyData);
    } catch (...) {
        // Nothing reaches the plug-in; a throw here (out of memory) answers NPERR_OUT_OF_MEMORY_ERROR.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError NPN_PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer, NPBool file)
{
    PageInstance* instance = findInstance(npp);
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        return instance->postUrl(url, target, length, buffer, file, false, nullptr);
    } catch (...) {
        // Nothing reaches the plug-in; a throw here (out of memory) answers NPERR_OUT_OF_MEMORY_ERROR.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError NPN_PostURLNotify(
    NPP npp, const char* url, const char* target, uint32_t length, const char* buffer, NPBool file, void* notifyData)
{
    PageInstance* instance = findInstance(npp);
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        return instance->postUrl(url, target, length, buffer, file, true, notifyData);
    } catch (...) {
        // Nothing reaches the plug-in; a throw here (out of memory) answers NPERR_OUT_OF_MEMORY_ERROR.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

// Byte-range requests, plug-in-made streams: this browser offers none.
NPError NPN_RequestRead(NPStream*, NPByteRange*)
{
    return NPERR_STREAM_NOT_SEEKABLE;
}

NPError NPN_NewStream(NPP npp, NPMIMEType, const char*, NPStream** stream)
{
    if (stream)
        *stream = nullptr;
    return findInstance(npp) ? NPERR_GENERIC_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

int32_t NPN_Write(NPP, NPStream*, int32_t, void*)
{
    return -1;
}

NPError NPN_DestroyStream(NPP npp, NPStream*, NPReason)
{
    return findInstance(npp) ? NPERR_GENERIC_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

void NPN_Status(NPP npp, const char* message)
{
    if (PageInstance* instance = findInstance(npp)) {
        try {
            instance->setStatus(message);
        } catch (...) {
            // Nothing reaches the plug-in; a status that cannot be kept (out of memory) is dropped.
        }
    }
}

const char* NPN_UserAgent(NPP)
{
    return kUserAgent;
}

void* NPN_MemAlloc(uint32_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

void NPN_MemFree(void* pointer)
{
    std::free(pointer);
}

uint32_t NPN_MemFlush(uint32_t)
{
    return 0;
}

void NPN_ReloadPlugins(NPBool)
{
}

Browser*& initializingBrowser()
{
    static Browser* browser = nullptr;
    return browser;
}

// Java when the browser offers it and it starts; otherwise none, and a
// plug-in then registers no Java class and redirects without it.
JRIEnv* NPN_GetJavaEnv()
{
    try {
        if (JavaBridge* java = JavaBridge::running())
            return java->env();
        Browser* browser = initializingBrowser();
        if (!browser || !browser->options().offerJava)
            return nullptr;
        std::string error;
        JavaBridge* java = JavaBridge::start(browser->options().javaClassPath, error);
        if (!java) {
            browser->setJavaProblem(error);
            return nullptr;
        }
        return java->env();
    } catch (...) {
        // Nothing reaches the plug-in; a throw (out of memory) gives no Java, as when none starts.
        return nullptr;
    }
}

jref NPN_GetJavaPeer(NPP npp)
{
    PageInstance* instance = findInstance(npp);
    try {
        return instance ? instance->javaPeer() : nullptr;
    } catch (...) {
        // Nothing reaches the plug-in; a throw (out of memory) gives no peer.
        return nullptr;
    }
}

NPError NPN_GetValue(NPP npp, NPNVariable variable, void* value)
{
    if (!value)
        return NPERR_INVALID_PARAM;
    PageInstance* instance = findInstance(npp);
    switch (variable) {
    case NPNVnetscapeWindow:
        if (!instance)
            return NPERR_INVALID_INSTANCE_ERROR;
        *static_cast<HWND*>(value) = instance->window();
        return NPERR_NO_ERROR;
    case NPNVjavascriptEnabledBool:
        // Page address queries are answered (see url_rules.h).
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    case NPNVasdEnabledBool:
    case NPNVisOfflineBool:
        *static_cast<NPBool*>(value) = 0;
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

NPError NPN_SetValue(NPP npp, NPPVariable variable, void*)
{
    if (!findInstance(npp))
        return NPERR_INVALID_INSTANCE_ERROR;
    // Windowless or transparent instances are not offered; windowed and
    // opaque is what every instance already is.
    if (variable == NPPVpluginWindowBool || variable == NPPVpluginTransparentBool)
        return NPERR_NO_ERROR;
    return NPERR_GENERIC_ERROR;
}

void NPN_InvalidateRect(NPP npp, NPRect* rect)
{
    PageInstance* instance = findInstance(npp);
    if (!instance || !instance->window())
        return;
    if (!rect) {
        InvalidateRect(instance->window(), nullptr, TRUE);
        return;
    }
    const RECT area { rect->left, rect->top, rect->right, rect->bottom };
    InvalidateRect(instance->window(), &area, TRUE);
}

void NPN_InvalidateRegion(NPP npp, void*)
{
    NPN_InvalidateRect(npp, nullptr);
}

void NPN_ForceRedraw(NPP npp)
{
    PageInstance* instance = findInstance(npp);
    if (instance && instance->window())
        UpdateWindow(instance->window());
}

NPNetscapeFuncs makeTable()
{
    NPNetscapeFuncs table {};
    table.size = sizeof(NPNetscapeFuncs);
    table.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    table.geturl = &NPN_GetURL;
    table.posturl = &NPN_PostURL;
    table.requestread = &NPN_RequestRead;
    table.newstream = &NPN_NewStream;
    table.write = &NPN_Write;
    table.destroystream = &NPN_DestroyStream;
    table.status = &NPN_Status;
    table.useragent = &NPN_UserAgent;
    table.memalloc = &NPN_MemAlloc;
    table.memfree = &NPN_MemFree;
    table.memflush = &NPN_MemFlush;
    table.reloadplugins = &NPN_ReloadPlugins;
    table.getJavaEnv = &NPN_GetJavaEnv;
    table.getJavaPeer = &NPN_GetJavaPeer;
    table.geturlnotify = &NPN_GetURLNotify;
    table.posturlnotify = &NPN_PostURLNotify;
    table.getvalue = &NPN_GetValue;
    table.setvalue = &NPN_SetValue;
    table.invalidaterect = &NPN_InvalidateRect;
    table.invalidateregion = &NPN_InvalidateRegion;
    table.forceredraw = &NPN_ForceRedraw;
    return table;
}

} // namespace

const NPNetscapeFuncs& Browser::browserFuncs()
{
    static const NPNetscapeFuncs table = makeTable();
    return table;
}

void setInitializingBrowser(Browser* browser)
{
    initializingBrowser() = browser;
}

void registerInstance(NPP npp, PageInstance* instance)
{
    std::lock_guard lock(registryMutex());
    registry()[npp] = LiveInstance { instance, GetCurrentThreadId() };
}

void unregisterInstance(NPP npp)
{
    std::lock_guard lock(registryMutex());
    registry().erase(npp);
}

PageInstance* findInstance(NPP npp)
{
    if (!npp)
        return nullptr;
    std::lock_guard lock(registryMutex());
    const auto found = registry().find(npp);
    // A call from another thread is refused like an unknown instance: the
    // instance's state belongs to its loop thread.
    if (found == registry().end() || found->second.thread != GetCurrentThreadId())
        return nullptr;
    return found->second.instance;
}

} // namespace vx::browser
