/*
 * Loads an NPAPI plug-in library, gives it the browser's function table and drives its page
 * instances from one message loop. A Browser passes through a fixed order: the library is loaded,
 * the plug-in fills its table and is initialised, instances come and go, and the destructor undoes
 * this in reverse. The three public run functions differ only in what they pass to runLoop, which
 * dispatches messages, watches for quit and stop, and sleeps when idle. After steps that may run
 * plug-in code, newly logged message boxes are handed to the host's callback.
 */
#include "browser.h"

#include "java_bridge.h"
#include "page_parameters.h"

#include "vx/scripted_ui.h"
#include "vx/win_error.h"
#include "vx/win_input.h"
#include "vx/win_time.h"
#include "vxhost/host_messages.h"

#include <algorithm>

namespace vx::browser {

namespace {

// The cast checks nothing, so Function must match the export's real signature. A name the module
// does not export gives null, which the caller has to test.
template <typename Function> Function entryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(module, name));
}

} // namespace

std::unique_ptr<Browser> Browser::open(const std::string& pluginFile, BrowserOptions options, std::string& error)
{
    std::unique_ptr<Browser> browser(new Browser());
    browser->m_options = std::move(options);
    // Boxes logged before this browser existed are skipped, while those shown during the loading
    // below still count as new.
    browser->m_messageBoxesSeen = vxMessageBoxLogCount();
    if (browser->m_options.writeChunk == 0)
        browser->m_options.writeChunk = 1;
    const std::u16string file = utf8ToUtf16(pluginFile);
    browser->m_module = LoadLibraryW(file.c_str());
    if (!browser->m_module) {
        // Read at once, before building the error text can change the thread's last error.
        const DWORD code = GetLastError();
        error = "cannot load the plug-in \"" + vxhost::printable(pluginFile)
            + "\": " + vxhost::libraryLoadFailure(pluginFile, code, vxLastLoadFailure());
        return nullptr;
    }
    const auto getEntryPoints = entryPoint<NP_GetEntryPointsFunc>(browser->m_module, "NP_GetEntryPoints");
    const auto initialize = entryPoint<NP_InitializeFunc>(browser->m_module, "NP_Initialize");
    browser->m_shutdown = entryPoint<NP_ShutdownFunc>(browser->m_module, "NP_Shutdown");
    if (!getEntryPoints || !initialize || !browser->m_shutdown) {
        error = "\"" + vxhost::printable(pluginFile)
            + "\" is not a plug-in: NP_GetEntryPoints, NP_Initialize or NP_Shutdown is missing";
        // Returning destroys the Browser: m_initialized is still false, so the library is unloaded
        // without a call to NP_Shutdown.
        return nullptr;
    }
    browser->m_pluginFuncs.size = sizeof(NPPluginFuncs);
    NPError result = getEntryPoints(&browser->m_pluginFuncs);
    if (result != NPERR_NO_ERROR) {
        error = "NP_GetEntryPoints failed with " + std::to_string(result);
        return nullptr;
    }
    // The plug-in gets the address of this member, which stays fixed because the Browser lives on
    // the heap and cannot be copied.
    browser->m_browserFuncs = browserFuncs();
    setInitializingBrowser(browser.get());
    result = initialize(&browser->m_browserFuncs);
    // Cleared before the result is examined, so that a failure leaves no pointer to a Browser
    // about to be destroyed.
    setInitializingBrowser(nullptr);
    if (result != NPERR_NO_ERROR) {
        error = "NP_Initialize failed with " + std::to_string(result);
        return nullptr;
    }
    // From here on NP_Shutdown is owed. NP_Initialize may have filled more
    // of the plug-in table (urlnotify); it is read from m_pluginFuncs at use.
    browser->m_initialized = true;
    if (!browser->m_pluginFuncs.newp || !browser->m_pluginFuncs.destroy) {
        error = "the plug-in offers no NPP_New or NPP_Destroy";
        return nullptr;
    }
    if (JavaBridge* java = JavaBridge::running()) {
        // What the plug-in threw into Java while it looked for its class.
        const std::string thrown = java->takeException();
        if (!thrown.empty())
            browser->m_javaProblem = "the plug-in's Java class: " + thrown;
    }
    if (browser->m_pluginFuncs.javaClass) {
        // The plug-in's Java class: its native methods are the plug-in's.
        std::string problem;
        JavaBridge* java = JavaBridge::running();
        // Java trouble does not fail open(): the reason is kept for javaProblem(), where a failed
        // binding replaces the text of an exception taken above.
        if (!java || !java->bindNatives(browser->m_pluginFuncs.javaClass, browser->m_module, problem))
            browser->m_javaProblem = "Java natives of the plug-in: " + (problem.empty() ? "no Java" : problem);
    }
    return browser;
}

Browser::~Browser()
{
    // Instances go first, since stopping them needs the plug-in initialised and its code loaded.
    // Each call removes the last entry, which ends the loop.
    while (!m_instances.empty())
        destroyInstance(m_instances.back().get());
    if (m_initialized && m_shutdown)
        m_shutdown();
    reportMessageBoxes();
    if (m_module)
        FreeLibrary(m_module);
}

bool Browser::runPageScript(const std::string& className, std::string& error)
{
    JavaBridge* java = JavaBridge::running();
    if (!java) {
        error = m_javaProblem.empty() ? "no Java" : m_javaProblem;
        return false;
    }
    // Instances without a Java object are left out, so positions can shift: if the second of three
    // has none, the script sees the first and third as elements 0 and 1.
    std::vector<jref> peers;
    for (const auto& instance : m_instances) {
        if (jref peer = instance->javaPeer())
            peers.push_back(peer);
    }
    const bool ran = java->runPageScript(className, peers, error);
    reportMessageBoxes();
    return ran;
}

void Browser::reportMessageBoxes()
{
    const UINT count = vxMessageBoxLogCount();
    // With 5 entries seen and 7 logged, entries 5 and 6 are reported. If the count is now 2, the
    // log was emptied in between, and reporting starts again at entry 0.
    if (count < m_messageBoxesSeen)
        m_messageBoxesSeen = 0; // someone cleared the log
    for (; m_messageBoxesSeen < count; ++m_messageBoxesSeen) {
        VxShownDialog entry {};
        if (!m_options.messageBoxShown || !vxMessageBoxLogEntry(m_messageBoxesSeen, &entry))
            continue;
        try {
            m_options.messageBoxShown(utf16ToUtf8(entry.caption), utf16ToUtf8(entry.text));
        } catch (...) {
            // The host's own callback must not end the loop: whatever it throws is dropped.
        }
    }
}

PageInstance* Browser::createInstance(PageDescription description, std::string& error)
{
    auto instance = std::make_unique<PageInstance>(*this, std::move(description));
    if (!instance->start(error)) {
        // A start that failed part-way is still stopped. The instance never entered the list, so
        // it is destroyed on return.
        instance->stop();
        reportMessageBoxes();
        return nullptr;
    }
    m_instances.push_back(std::move(instance));
    reportMessageBoxes();
    return m_instances.back().get();
}

void Browser::destroyInstance(PageInstance* instance)
{
    const auto found = std::find_if(m_instances.begin(), m_instances.end(),
        [instance](const std::unique_ptr<PageInstance>& entry) { return entry.get() == instance; });
    if (found == m_instances.end())
        return;
    std::unique_ptr<PageInstance> owned = std::move(*found);
    // Out of the list before stop() runs, so a nested call for the same instance finds nothing and
    // returns.
    m_instances.erase(found);
    owned->stop();
    reportMessageBoxes();
}

void Browser::endInstance(PageInstance* instance)
{
    // The instance stays listed, so destroyInstance later calls stop() on it again: stop() must
    // bear being repeated.
    instance->stop();
    reportMessageBoxes();
}

void Browser::pageClosed()
{
    const bool anyOpen = std::any_of(m_instances.begin(), m_instances.end(),
        [](const std::unique_ptr<PageInstance>& entry) { return !entry->closeRequested(); });
    if (!anyOpen)
        PostQuitMessage(0);
}

bool Browser::runFor(uint32_t milliseconds)
{
    return runLoop(nullptr, true, milliseconds);
}

bool Browser::runUntil(const std::function<bool()>& condition, uint32_t timeoutMilliseconds)
{
    return runLoop(condition, true, timeoutMilliseconds);
}

void Browser::runUntilQuit(const std::function<bool()>& condition)
{
    runLoop(condition, false, 0);
}

bool Browser::isPlainTab(const MSG& message)
{
    // GetKeyState is negative while a key is down. Shift is not tested, so Shift+Tab counts as
    // well.
    return message.message == WM_KEYDOWN && message.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0
        && GetKeyState(VK_MENU) >= 0;
}

void Browser::tabLeftByPage(HWND focus)
{
    // The window that had the focus answered the Tab as not taken and kept
    // the focus: the focus moves on to the page's next element. The page
    // holds nothing but its plug-ins, so the focus goes round into the
    // plug-in it left, whose window takes it as coming in anew.
    for (const auto& instance : m_instances) {
        const HWND page = instance->window();
        if (page && (focus == page || IsChild(page, focus))) {
            SetFocus(page);
            return;
        }
    }
}

bool Browser::runLoop(const std::function<bool()>& condition, bool timed, uint32_t milliseconds)
{
    if (m_quit || stopRequested())
        return false;
    // Kept in 64 bits, so the sum does not wrap as a 32-bit tick count would after about 49 days.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        if (stopRequested())
            return false;
        MSG message {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // PM_REMOVE has taken the message off the queue, so the flag is what makes later
                // runs end at once.
                m_quit = true;
                return false;
            }
            TranslateMessage(&message);
            const bool tab = isPlainTab(message);
            const HWND focusBefore = tab ? GetFocus() : nullptr;
            const LRESULT answer = DispatchMessageW(&message);
            // A zero answer means the window took the Tab, and a changed focus means it was
            // already moved on. Neither needs help.
            if (tab && answer != 0 && focusBefore && GetFocus() == focusBefore)
                tabLeftByPage(focusBefore);
            reportMessageBoxes();
            if (condition && condition())
                return true;
            if (stopRequested())
                return false;
        }
        if (condition && condition())
            return true;
        DWORD wait = INFINITE;
        if (timed) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return !condition;
            wait = static_cast<DWORD>(deadline - now);
        }
        // The wait ends with a message, the next timer of the thread's
        // windows (the platform's wait knows it), the time the hook allows
        // or the hook's wake event: an idle page takes no time between.
        HANDLE wakes[1] {};
        DWORD count = 0;
        if (m_loopHook) {
            // The shorter wait wins: with 120 ms left and a hook answer of 16, the loop sleeps at
            // most 16 ms. INFINITE is the largest DWORD, so the hook also bounds an untimed run.
            wait = std::min<DWORD>(wait, m_loopHook());
            if (m_loopWake)
                wakes[count++] = m_loopWake;
        }
        // The result is not needed, because the next pass checks messages, condition and deadline
        // whatever ended the wait.
        MsgWaitForMultipleObjects(count, count ? wakes : nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

} // namespace vx::browser
