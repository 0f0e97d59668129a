// The library's entries: the three the browser looks up by name, the
// instance and stream entries it finds in the function table, and the two
// helpers other libraries of the system find by name.

#include "comms_thread.h"
#include "live_connect.h"
#include "plugin_instance.h"
#include "relaunch.h"
#include "url_rules.h"

#include "tulbmain/tulb_instance.h"
#include "vx/win_memory.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

using namespace nptulb;

namespace {

constexpr uint16_t kPluginTableVersion = 12;

PluginData* dataOf(NPP instance)
{
    return instance ? static_cast<PluginData*>(instance->pdata) : nullptr;
}

Comms* commsOf(NPP instance)
{
    PluginData* data = dataOf(instance);
    return data && data->instance ? data->instance->comms.get() : nullptr;
}

// The notify data of the stream that answers the page address query: only
// its address matters.
char g_pageAddressTag = 0;

bool isPageAddressStream(const NPStream* stream)
{
    return stream && stream->notifyData == &g_pageAddressTag;
}

// The most bytes of a page address kept.
constexpr size_t kLongestPageAddress = 8192;

// Asks the browser for the address of the page (an instance needs it to
// tell its own server's code from another's: an https page's server, or
// the local server of a file page); the answer arrives as a stream.
void askPageAddress(NPP instance)
{
    const NPNetscapeFuncs* browser = pluginProcess().browser;
    if (!browser || (browser->version & 0xFF) < NPVERS_HAS_PAGE_URL_QUERY || !browser->geturlnotify)
        return;
    browser->geturlnotify(instance, "javascript:document.location.href;", nullptr, &g_pageAddressTag);
}

NPError newInstance(NPMIMEType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        auto data = std::make_unique<PluginData>();
        data->mode = mode;
        data->npp = instance;
        data->instance = std::make_unique<PluginInstance>();
        data->instance->npp = instance;
        data->instance->comms = std::make_unique<Comms>(pluginProcess().browser, instance, pluginProcess().module);
        readPageParameters(*data->instance, argc, argn, argv);
        instance->pdata = data.release();
        askPageAddress(instance);
        javaInstanceCreated(instance);
        return NPERR_NO_ERROR;
    } catch (...) {
        // Nothing reaches the browser; a throw here (out of memory) answers NPERR_OUT_OF_MEMORY_ERROR.
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError destroy(NPP instance, NPSavedData**)
{
    PluginData* data = dataOf(instance);
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!data)
        return NPERR_NO_ERROR;
    // Ended again while its end runs (a browser that destroys the page once
    // more from inside a box the first end shows): the first end finishes
    // the work; this one must not free what it still uses.
    if (data->destroying)
        return NPERR_NO_ERROR;
    data->destroying = true;
    javaInstanceDestroyed(instance);
    try {
        destroyInstance(*data);
        detachWindow(*data);
    } catch (...) {
        // Nothing reaches the browser; the instance is gone either way, so a throw in its tidy-up is dropped.
    }
    delete data;
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP instance, NPWindow* window)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    PluginData* data = dataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        HWND handle = window ? static_cast<HWND>(window->window) : nullptr;
        if (!handle) {
            detachWindow(*data);
            data->window = nullptr;
            return NPERR_NO_ERROR;
        }
        data->window = window;
        if (handle != data->subclassed) {
            detachWindow(*data);
            if (data->instance)
                attachWindow(*data, handle);
        }
        InvalidateRect(handle, nullptr, TRUE);
        UpdateWindow(handle);
    } catch (...) {
        // Nothing reaches the browser; a throw (out of memory) answers NPERR_GENERIC_ERROR.
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError newStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype)
{
    if (stype)
        *stype = NP_NORMAL;
    if (isPageAddressStream(stream)) {
        if (PluginData* data = dataOf(instance); data && data->instance)
            data->instance->pageAddressAnswer.clear();
        return NPERR_NO_ERROR;
    }
    if (Comms* comms = commsOf(instance))
        comms->streamNew(type);
    return NPERR_NO_ERROR;
}

int32_t writeReady(NPP, NPStream*)
{
    return 0x0FFFFFFF;
}

int32_t write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer)
{
    if (isPageAddressStream(stream)) {
        PluginData* data = dataOf(instance);
        if (data && data->instance && buffer && len > 0) {
            std::string& answer = data->instance->pageAddressAnswer;
            answer.append(static_cast<const char*>(buffer),
                std::min(size_t(len), kLongestPageAddress - std::min(answer.size(), kLongestPageAddress)));
        }
        return len;
    }
    Comms* comms = commsOf(instance);
    return comms ? comms->streamWrite(offset, len, buffer) : len;
}

NPError destroyStream(NPP instance, NPStream* stream, NPReason reason)
{
    if (isPageAddressStream(stream)) {
        PluginData* data = dataOf(instance);
        if (data && data->instance && data->instance->comms && reason == NPRES_DONE) {
            const std::string& answer = data->instance->pageAddressAnswer;
            const std::string filePage = answer.substr(0, answer.find('\0'));
            data->instance->comms->setPageUrl(isLocalPageUrl(filePage)
                    ? filePage
                    : pageUrlFromAnswer(std::vector<uint8_t>(answer.begin(), answer.end()), kBrowserOther));
        }
        return NPERR_NO_ERROR;
    }
    if (Comms* comms = commsOf(instance))
        comms->streamDestroy();
    return NPERR_NO_ERROR;
}

void urlNotify(NPP instance, const char*, NPReason reason, void* notifyData)
{
    Comms* comms = commsOf(instance);
    if (comms && notifyData == comms)
        comms->urlNotify(reason);
}

void streamAsFile(NPP, NPStream*, const char*)
{
}

void print(NPP, NPPrint* platformPrint)
{
    if (platformPrint && platformPrint->mode == NP_FULL)
        platformPrint->print.fullPrint.pluginPrinted = false;
}

NPError getValue(NPP, NPPVariable, void*)
{
    return NPERR_NO_ERROR;
}

NPError setValue(NPP instance, NPNVariable, void*)
{
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

} // namespace

// The plug-in table last filled: NP_Initialize adds the notification entry
// for a browser that offers notifications, and the browser reads it after
// that call.
static NPPluginFuncs* g_pluginTable = nullptr;

extern "C" {

VX_NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    if (!pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pluginFuncs->version = kPluginTableVersion;
    pluginFuncs->newp = newInstance;
    pluginFuncs->destroy = destroy;
    pluginFuncs->setwindow = setWindow;
    pluginFuncs->newstream = newStream;
    pluginFuncs->destroystream = destroyStream;
    pluginFuncs->asfile = streamAsFile;
    pluginFuncs->writeready = writeReady;
    pluginFuncs->write = write;
    pluginFuncs->print = print;
    pluginFuncs->event = nullptr;
    pluginFuncs->getvalue = getValue;
    pluginFuncs->setvalue = setValue;
    g_pluginTable = pluginFuncs;
    return NPERR_NO_ERROR;
}

VX_NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs)
{
    if (!browserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if ((browserFuncs->version >> 8) != 0)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    try {
        PluginProcess& process = pluginProcess();
        process.browser = browserFuncs;
        process.module = vxThisModule();
        if ((browserFuncs->version & 0xFF) >= NPVERS_HAS_NOTIFICATION && g_pluginTable)
            g_pluginTable->urlnotify = urlNotify;
        // The page's Java class, for a browser that offers Java to plug-ins.
        if ((browserFuncs->version & 0xFF) >= NPVERS_HAS_LIVECONNECT && g_pluginTable)
            g_pluginTable->javaClass = registerJavaClass(browserFuncs);
        if (process.initCount == 0) {
            installProcessHooks();
        }
        ++process.initCount;
        TULB_InitInstance();
    } catch (...) {
        // Nothing reaches the browser; a throw (out of memory) answers NPERR_GENERIC_ERROR.
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

VX_NP_EXPORT NPError NP_Shutdown(void)
{
    PluginProcess& process = pluginProcess();
    const bool last = process.initCount > 0 && --process.initCount == 0;
    if (last) {
        removeProcessHooks();
        // Every instance has gone: the parked communications threads end
        // before the browser may unload the library.
        endCommsThreads();
        process.parameterList.reset();
        process.parameterListSource.clear();
    }
    releaseJavaClass();
    if (g_pluginTable)
        g_pluginTable->javaClass = nullptr;
    TULB_ExitInstance();
    // Every picture has gone with its instance: the pages kept for the
    // next large one go too.
    if (last)
        vxGlobalReleaseFreedMappings();
    process.browser = nullptr;
    return NPERR_NO_ERROR;
}

VX_EXPORT void NP_AdjustContainer(void* window, int32_t dx, int32_t dy)
{
    TULB_AdjustContainer(static_cast<HWND>(window), dx, dy);
}

VX_EXPORT int gSetInMessageBox(int value)
{
    pluginProcess().inMessageBox = uint8_t(value);
    return uint8_t(value);
}

} // extern "C"
