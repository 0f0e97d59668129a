// A small plug-in for the browser host's tests. It records every call it
// gets as a line of text, and when it is given a window it makes the URL
// requests its page parameters ask for:
//   postUrl, postType, postBody     NPN_PostURLNotify of a buffer with
//                                   "Content-type: postType" (default
//                                   vimox/uurequest) and the body
//   getUrl, getTarget               NPN_GetURLNotify (target when given)
//   openUrl, openTarget             NPN_GetURL into a named window
//   offThread                       NPN_PostURLNotify to that URL from
//                                   another thread (the browser refuses)
//   refuse=new                      NPP_New fails
//   writeReady                      what NPP_WriteReady answers (default
//                                   any amount; 0 once, then 64: "stall")
//   logBody                         each stream's bytes go into the log
//                                   ("  body=...") as it ends
//   removeFile                      NPP_New removes that file, as a server
//                                   deletes the page it handed over while
//                                   the page opens
// The log is read with vxTestPluginLog, and written to the file named by
// the environment variable VX_TEST_PLUGIN_LOG at NP_Shutdown.

#include "npapi/vx_npapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace {

NPNetscapeFuncs* g_browser = nullptr;
NPPluginFuncs* g_table = nullptr;
// Grows from the first call on and outlives NP_Shutdown; only vxTestPluginClearLog empties it.
std::string g_log;
std::string g_lastBody;
// Holds no thread until NP_Initialize sets it, so record marks nothing before then.
std::thread::id g_loopThread;

struct InstanceData {
    std::string postUrl, postType = "vimox/uurequest", postBody = "hello";
    std::string getUrl, getTarget, openUrl, openTarget, writeReady, offThread;
    bool refuseNew = false;
    bool logBody = false;
    // Set by the first NPP_SetWindow that brings a real window, so a later resize does not send
    // the requests a second time.
    bool requested = false;
    bool stalled = false;
    // The bytes of the current stream, emptied by newStream. Its size is also the offset that the
    // next write is expected to have.
    std::string received;
};

// The mark goes in before the line's end, so a call that arrives on a thread other than
// NP_Initialize's shows it on its own line.
void record(const std::string& line)
{
    g_log += line;
    if (g_loopThread != std::thread::id() && std::this_thread::get_id() != g_loopThread)
        g_log += " [other thread]";
    g_log += '\n';
}

InstanceData* dataOf(NPP instance)
{
    return instance ? static_cast<InstanceData*>(instance->pdata) : nullptr;
}

NPError newInstance(
    NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    // The instance lives in memory from the browser's allocator and is built there with placement
    // new. Wherever it ends, its destructor must be called by hand and the memory returned with
    // memfree; delete would hand it to the wrong allocator.
    void* memory = g_browser->memalloc(sizeof(InstanceData));
    if (!memory)
        return NPERR_OUT_OF_MEMORY_ERROR;
    auto* data = new (memory) InstanceData();
    instance->pdata = data;
    record("NPP_New " + std::string(type) + " mode=" + std::to_string(mode) + " argc=" + std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
        const std::string name = argn[i];
        const std::string value = argv[i];
        record(std::string("  ").append(name).append("=").append(value));
        if (name == "postUrl")
            data->postUrl = value;
        else if (name == "postType")
            data->postType = value;
        else if (name == "postBody")
            data->postBody = value;
        else if (name == "getUrl")
            data->getUrl = value;
        else if (name == "getTarget")
            data->getTarget = value;
        else if (name == "openUrl")
            data->openUrl = value;
        else if (name == "openTarget")
            data->openTarget = value;
        else if (name == "writeReady")
            data->writeReady = value;
        else if (name == "offThread")
            data->offThread = value;
        else if (name == "refuse" && value == "new")
            data->refuseNew = true;
        else if (name == "logBody")
            data->logBody = true;
        else if (name == "removeFile")
            record(std::remove(value.c_str()) == 0 ? "  removed" : "  not removed");
    }
    // Refused only after the loop, so the log still holds all the parameters. Clearing pdata makes
    // dataOf return null, and a later call for this instance gets an error instead of freed
    // memory.
    if (data->refuseNew) {
        data->~InstanceData();
        g_browser->memfree(data);
        instance->pdata = nullptr;
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError destroy(NPP instance, NPSavedData** saved)
{
    InstanceData* data = dataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    record("NPP_Destroy");
    data->~InstanceData();
    g_browser->memfree(data);
    instance->pdata = nullptr;
    // From here on the name record means the saved data, not the logging function, so the log line
    // has to be written before this block.
    if (saved) {
        // Saved data is the browser's to free.
        auto* record = static_cast<NPSavedData*>(g_browser->memalloc(sizeof(NPSavedData)));
        // The four bytes carry no ending zero; len alone tells the reader where they stop.
        record->len = 4;
        record->buf = g_browser->memalloc(4);
        std::memcpy(record->buf, "save", 4);
        *saved = record;
    }
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP instance, NPWindow* window)
{
    InstanceData* data = dataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    record("NPP_SetWindow " + std::to_string(window ? window->width : 0) + "x"
        + std::to_string(window ? window->height : 0) + (window && window->window ? " window" : " none"));
    // A call without a window is logged but leaves requested unset, so the requests wait for the
    // first call that has one.
    if (!window || !window->window || data->requested)
        return NPERR_NO_ERROR;
    data->requested = true;
    if (!data->postUrl.empty()) {
        // The headers travel in the same buffer as the body, parted from it by an empty line.
        // Content-length counts the body alone, while the call gets the size of the whole buffer:
        // with the default type and body "hello" the header says 5 and the call passes 56.
        const std::string buffer = "Content-type: " + data->postType
            + "\r\nContent-length: " + std::to_string(data->postBody.size()) + "\r\n\n" + data->postBody;
        // The instance's data goes along as the notify pointer; newStream and urlNotify compare
        // what comes back with it and log notify=ok or notify=bad.
        const NPError result = g_browser->posturlnotify(
            instance, data->postUrl.c_str(), nullptr, static_cast<uint32_t>(buffer.size()), buffer.data(), 0, data);
        record("posturlnotify=" + std::to_string(result));
    }
    if (!data->getUrl.empty()) {
        // A null target asks for the answer as a stream to this plug-in; a named one sends it to
        // that window or frame.
        const char* target = data->getTarget.empty() ? nullptr : data->getTarget.c_str();
        record("geturlnotify=" + std::to_string(g_browser->geturlnotify(instance, data->getUrl.c_str(), target, data)));
    }
    if (!data->offThread.empty()) {
        NPError result = NPERR_NO_ERROR;
        // The join comes before result is read, as the other thread writes it through a reference.
        // The outcome is then logged from this thread, so its line carries no thread mark.
        std::thread([&] {
            result = g_browser->posturlnotify(instance, data->offThread.c_str(), nullptr, 1, "x", 0, data);
        }).join();
        record("offthread posturlnotify=" + std::to_string(result));
    }
    // This request carries no notify pointer, so no NPP_URLNotify answers it.
    if (!data->openUrl.empty())
        record(
            "geturl=" + std::to_string(g_browser->geturl(instance, data->openUrl.c_str(), data->openTarget.c_str())));
    return NPERR_NO_ERROR;
}

NPError newStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* streamType)
{
    InstanceData* data = dataOf(instance);
    if (!data || !stream)
        return NPERR_INVALID_INSTANCE_ERROR;
    record("NPP_NewStream " + std::string(type) + " end=" + std::to_string(stream->end) + " url=" + stream->url
        + " seekable=" + std::to_string(seekable) + (stream->notifyData == data ? " notify=ok" : " notify=bad"));
    data->received.clear();
    *streamType = NP_NORMAL;
    return NPERR_NO_ERROR;
}

// The browser asks this before it writes. The stalled flag belongs to the instance, not the
// stream: with "stall" the first question gets 0, and all later ones get 64, also for a second
// stream.
int32_t writeReady(NPP instance, NPStream*)
{
    InstanceData* data = dataOf(instance);
    if (!data || data->writeReady.empty())
        return 0x0FFFFFFF;
    if (data->writeReady == "stall") {
        // Not ready the first time, so the browser must come back later.
        if (!data->stalled) {
            data->stalled = true;
            record("NPP_WriteReady 0");
            return 0;
        }
        return 64;
    }
    // Text that does not start with a number gives 0, which means not ready.
    return std::atoi(data->writeReady.c_str());
}

// Takes the whole piece whatever writeReady answered. After a piece 0+64 the next must start at
// 64; another offset is logged as out of order, yet its bytes are still appended in the order they
// arrive.
int32_t write(NPP instance, NPStream*, int32_t offset, int32_t length, void* buffer)
{
    InstanceData* data = dataOf(instance);
    if (!data)
        return -1;
    record("NPP_Write " + std::to_string(offset) + "+" + std::to_string(length));
    if (static_cast<size_t>(offset) != data->received.size())
        record("  out of order");
    data->received.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return length;
}

NPError destroyStream(NPP instance, NPStream*, NPReason reason)
{
    InstanceData* data = dataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    // Copied out of the instance so that the body can still be read after NPP_Destroy. A stream
    // that ends early leaves the part that arrived.
    g_lastBody = data->received;
    record("NPP_DestroyStream " + std::to_string(reason) + " bytes=" + std::to_string(data->received.size()));
    if (data->logBody)
        record("  body=" + data->received);
    return NPERR_NO_ERROR;
}

void urlNotify(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    InstanceData* data = dataOf(instance);
    record("NPP_URLNotify " + std::to_string(reason) + " " + url + (notifyData == data ? " notify=ok" : " notify=bad"));
}

NPError getValue(NPP, NPPVariable, void*)
{
    return NPERR_GENERIC_ERROR;
}

NPError setValue(NPP, NPNVariable, void*)
{
    return NPERR_GENERIC_ERROR;
}

} // namespace

extern "C" {

// Must run before NP_Initialize: that call fills in urlnotify through the table kept here, and
// skips it when there is none.
NPError NP_GetEntryPoints(NPPluginFuncs* table)
{
    if (!table)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    record("NP_GetEntryPoints");
    table->version = 12;
    table->newp = &newInstance;
    table->destroy = &destroy;
    table->setwindow = &setWindow;
    table->newstream = &newStream;
    table->destroystream = &destroyStream;
    // No file entry is needed, since newStream asks for NP_NORMAL and takes the bytes through
    // write.
    table->asfile = nullptr;
    table->writeready = &writeReady;
    table->write = &write;
    table->print = nullptr;
    table->event = nullptr;
    table->getvalue = &getValue;
    table->setvalue = &setValue;
    g_table = table;
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browser)
{
    if (!browser)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // The high byte is the major version and must be 0, the low byte the minor: 27 is 0x001B, so
    // it passes and is logged as 27.
    if ((browser->version >> 8) != 0)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    g_browser = browser;
    g_loopThread = std::this_thread::get_id();
    record("NP_Initialize " + std::to_string(browser->version & 0xFF) + " "
        + (browser->getJavaEnv && browser->getJavaEnv() ? "java" : "nojava"));
    // The notification entry is filled only now, as a plug-in that checks
    // the browser's version does.
    if (g_table && (browser->version & 0xFF) >= NPVERS_HAS_NOTIFICATION)
        g_table->urlnotify = &urlNotify;
    return NPERR_NO_ERROR;
}

// Leaves the log in memory, so vxTestPluginLog still works afterwards. A file that cannot be
// opened is passed over silently.
NPError NP_Shutdown(void)
{
    record("NP_Shutdown");
    if (const char* path = std::getenv("VX_TEST_PLUGIN_LOG")) {
        if (FILE* file = std::fopen(path, "wb")) {
            std::fwrite(g_log.data(), 1, g_log.size(), file);
            std::fclose(file);
        }
    }
    g_browser = nullptr;
    g_table = nullptr;
    return NPERR_NO_ERROR;
}

// The pointer leads into the log itself, and the next recorded line or a clear can make it
// invalid; copy the text before the plug-in is called again.
VX_NP_EXPORT const char* vxTestPluginLog(void)
{
    return g_log.c_str();
}

// Read as a C string, a body that contains a zero byte seems to end there.
VX_NP_EXPORT const char* vxTestPluginLastBody(void)
{
    return g_lastBody.c_str();
}

// Clears the texts only; a live instance keeps its requested and stalled flags.
VX_NP_EXPORT void vxTestPluginClearLog(void)
{
    g_log.clear();
    g_lastBody.clear();
}

} // extern "C"
