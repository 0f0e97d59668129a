#pragma once

// The browser stand-in's engine: it loads a plug-in library by file name,
// calls its NP_ entries with the browser function table, creates plug-in
// instances in page windows and runs the message loop on the calling
// thread. One Browser per loaded plug-in; everything runs on the thread
// that made it.

#include "page_instance.h"

#include "npapi/vx_npapi.h"
#include "vx/win_module.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::browser {

// A response body is read up to this many bytes and no further. The
// plug-in accepts a response frame of up to 64 MiB, which arrives as
// Base64 text of four characters per three bytes; its own limit on that
// text is the same number, so the browser never cuts short a response the
// plug-in would take, and never holds more than the plug-in would.
constexpr size_t kMaxResponseBody = size_t(64u * 1024u * 1024u) / 3 * 4 + 1024;

struct BrowserOptions {
    // The address of the page that embeds the plug-in: answered to page
    // address queries, and an https page allows https requests only.
    std::string pageUrl = "about:blank";
    // The text of the page's <title> element, empty without one: the live
    // window shows it in its title bar.
    std::string pageTitle;
    uint32_t httpTimeoutMilliseconds = 120000;
    // Largest piece handed to one NPP_Write.
    uint32_t writeChunk = 8192;
    // Largest response body kept for one request (see kMaxResponseBody).
    size_t maxResponseBytes = kMaxResponseBody;
    // Told of every message box the plug-in shows (headless, the platform
    // shows none and only logs it), with its caption and text in UTF-8.
    std::function<void(const std::string& caption, const std::string& text)> messageBoxShown;
    // Java for the plug-in (NPN_GetJavaEnv), when an installed Java can be
    // started; the class path holds the page's Java classes. The first
    // browser of a process that starts Java fixes the class path.
    bool offerJava = false;
    std::vector<std::string> javaClassPath;
};

class Browser {
public:
    // Loads the plug-in (LoadLibraryW), calls NP_GetEntryPoints and
    // NP_Initialize. Null with the reason in `error` on failure.
    static std::unique_ptr<Browser> open(const std::string& pluginFile, BrowserOptions options, std::string& error);
    // Stops every instance, calls NP_Shutdown and unloads the plug-in.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // NPP_New, a page window and NPP_SetWindow. Null on failure.
    PageInstance* createInstance(PageDescription description, std::string& error);
    void destroyInstance(PageInstance* instance);
    // Ends the page as a closed tab does (its requests, NPP_Destroy, its
    // window), at once and whatever loop is running, but keeps the
    // instance in the list, without a window, until the browser goes:
    // callers up the stack may still hold it.
    void endInstance(PageInstance* instance);
    const std::vector<std::unique_ptr<PageInstance>>& instances() const { return m_instances; }

    // Runs the message loop for the time given. False when a WM_QUIT ended
    // it early (the quit stays noted: quitRequested()).
    bool runFor(uint32_t milliseconds);
    // Runs the message loop until the condition holds (true) or the time is
    // up or WM_QUIT arrives (false).
    bool runUntil(const std::function<bool()>& condition, uint32_t timeoutMilliseconds);
    // Runs until WM_QUIT (every page window closed), or until the
    // condition, when one is given, holds.
    void runUntilQuit(const std::function<bool()>& condition = nullptr);
    bool quitRequested() const { return m_quit; }
    // A condition that ends every run of the loop at once while it holds
    // (a stop signal): runFor and runUntil then answer false. Null: none.
    void setStopCondition(std::function<bool()> stop) { m_stop = std::move(stop); }
    bool stopRequested() const { return m_stop && m_stop(); }
    // Called by the loop whenever it has no message at hand (a live window
    // shows the page and takes its events there); it answers how long the
    // loop may then wait for messages before it calls the hook again.
    // `wake`, when given, is an event whose signal ends such a wait early
    // (the display has events). Null: none.
    void setLoopHook(std::function<DWORD()> hook, HANDLE wake = nullptr)
    {
        m_loopHook = std::move(hook);
        m_loopWake = wake;
    }

    const NPPluginFuncs& pluginFuncs() const { return m_pluginFuncs; }
    const BrowserOptions& options() const { return m_options; }
    // The threads that carry the pages' HTTP requests.
    HttpWorkers& httpWorkers() { return m_httpWorkers; }
    static const NPNetscapeFuncs& browserFuncs();

    // Called when a page window asks to close; the last one ends the loop.
    void pageClosed();

    // Requests of the plug-in that got no HTTP answer (connection refused,
    // time-out) or whose answer went past the size limit.
    uint32_t failedRequests() const { return m_failedRequests; }
    void requestFailed() { ++m_failedRequests; }
    // Passes message boxes logged since the last look to messageBoxShown.
    void reportMessageBoxes();

    // Why Java was asked for and is not there, or why the plug-in's class
    // could not be bound fully; empty when all went well.
    const std::string& javaProblem() const { return m_javaProblem; }
    void setJavaProblem(std::string problem) { m_javaProblem = std::move(problem); }
    // Calls pageLoaded(netscape.plugin.Plugin[]) of the page's script class
    // with the Java objects of the instances. False with the reason.
    bool runPageScript(const std::string& className, std::string& error);

private:
    Browser() = default;
    bool runLoop(const std::function<bool()>& condition, bool timed, uint32_t milliseconds);
    // A Tab key down without Ctrl or Alt.
    static bool isPlainTab(const MSG& message);
    // What a browser does with a Tab that the page did not take: the focus
    // goes on to the page's next element.
    void tabLeftByPage(HWND focus);

    BrowserOptions m_options;
    HMODULE m_module = nullptr;
    NPPluginFuncs m_pluginFuncs {};
    NPNetscapeFuncs m_browserFuncs {}; // the plug-in may keep this pointer
    NP_ShutdownFunc m_shutdown = nullptr;
    bool m_initialized = false;
    bool m_quit = false;
    uint32_t m_failedRequests = 0;
    UINT m_messageBoxesSeen = 0;
    std::string m_javaProblem;
    std::function<DWORD()> m_loopHook;
    HANDLE m_loopWake = nullptr;
    std::function<bool()> m_stop;
    // Before the instances: their transfers end before the workers do.
    HttpWorkers m_httpWorkers;
    std::vector<std::unique_ptr<PageInstance>> m_instances;
};

// The live-instance registry used by the browser functions: an NPP the
// plug-in passes in is looked up here before its ndata is trusted. Only
// the thread that registered an instance finds it.
void registerInstance(NPP npp, PageInstance* instance);
// The browser whose plug-in is being initialised: NPN_GetJavaEnv, which
// names no instance, reads its options.
void setInitializingBrowser(Browser* browser);
void unregisterInstance(NPP npp);
PageInstance* findInstance(NPP npp);

} // namespace vx::browser
