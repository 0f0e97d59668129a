#include "page_instance.h"

#include "browser.h"
#include "java_bridge.h"
#include "post_request.h"
#include "url_rules.h"

#include "vx/win_gdi.h"
#include "vx/win_module.h"
#include "vxhost/host_messages.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <unordered_map>

namespace vx::browser {

// A URL request of the plug-in, from the call to its last callback.
struct PageInstance::Request {
    std::string url;
    bool notify = false;
    void* notifyData = nullptr;
    bool openOnly = false; // shown in a named window: only NPP_URLNotify follows
    std::unique_ptr<HttpTransfer> transfer; // while the worker runs
    bool failed = false;
    std::string mimeType;
    std::vector<char> body;
    uint32_t lastModified = 0;
    NPStream stream {};
    bool streamOpen = false;
    bool delivering = false;
    size_t delivered = 0;
    bool resumeTimerSet = false; // a delivery waits for its resume timer
    bool pageAddress = false; // the page-address query, answered by the browser
};

namespace {

constexpr char16_t kPageClass[] = u"VimoxBrowserPage";
// Timers that resume a delivery the plug-in was not ready for; far above
// the small identifiers plug-ins choose for their own timers.
constexpr UINT_PTR kResumeTimerBase = 0x56420000u;
constexpr UINT kResumeMilliseconds = 10;

// Posted to a page window by a worker whose transfer ended (lParam: the
// request). A registered message cannot collide with the private messages
// a plug-in uses on the window it subclasses.
UINT transferMessage()
{
    static const UINT message = RegisterWindowMessageW(u"VimoxBrowserTransferDone");
    return message;
}

// Page windows of the loop's thread; only that thread touches the map.
std::unordered_map<HWND, PageInstance*>& pageWindows()
{
    static std::unordered_map<HWND, PageInstance*> windows;
    return windows;
}

} // namespace

PageInstance::PageInstance(Browser& browser, PageDescription description)
    : m_browser(browser)
    , m_description(std::move(description))
{
    m_npp.ndata = this;
}

PageInstance::~PageInstance()
{
    stop();
}

PageInstance* PageInstance::fromWindow(HWND window)
{
    const auto found = pageWindows().find(window);
    return found == pageWindows().end() ? nullptr : found->second;
}

LRESULT CALLBACK PageInstance::pageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (PageInstance* instance = fromWindow(window)) {
        try {
            return instance->handleMessage(message, wParam, lParam);
        } catch (...) {
            // Nothing leaves the window procedure; a throw (out of memory) answers 0.
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool PageInstance::start(std::string& error)
{
    static const ATOM pageClass = [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &PageInstance::pageWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = kPageClass;
        return RegisterClassExW(&windowClass);
    }();
    if (!pageClass) {
        error = "cannot register the page window class";
        return false;
    }
    const int width = std::clamp(m_description.width, 1, 0xFFFF);
    const int height = std::clamp(m_description.height, 1, 0xFFFF);
    m_window = CreateWindowExW(0, kPageClass, u"Vimox page", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
        height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_window) {
        error = "cannot create the page window";
        return false;
    }
    pageWindows()[m_window] = this;
    registerInstance(&m_npp, this);

    const size_t count = std::min<size_t>(m_description.parameters.size(), std::numeric_limits<int16_t>::max());
    std::vector<char*> names;
    std::vector<char*> values;
    for (size_t i = 0; i < count; ++i) {
        m_names.push_back(m_description.parameters[i].name);
        m_values.push_back(m_description.parameters[i].value);
    }
    for (size_t i = 0; i < count; ++i) {
        names.push_back(m_names[i].data());
        values.push_back(m_values[i].data());
    }
    const NPPluginFuncs& functions = m_browser.pluginFuncs();
    NPError result = functions.newp(m_description.mimeType.data(), &m_npp, m_description.mode,
        static_cast<int16_t>(count), names.data(), values.data(), nullptr);
    if (result != NPERR_NO_ERROR) {
        error = "NPP_New failed with " + std::to_string(result);
        return false;
    }
    m_created = true;

    m_npWindow.window = m_window;
    m_npWindow.x = 0;
    m_npWindow.y = 0;
    m_npWindow.width = static_cast<uint32_t>(width);
    m_npWindow.height = static_cast<uint32_t>(height);
    m_npWindow.clipRect = { 0, 0, static_cast<uint16_t>(height), static_cast<uint16_t>(width) };
    m_npWindow.type = NPWindowTypeWindow;
    if (functions.setwindow) {
        result = functions.setwindow(&m_npp, &m_npWindow);
        if (result != NPERR_NO_ERROR) {
            error = "NPP_SetWindow failed with " + std::to_string(result);
            return false;
        }
    }
    return true;
}

namespace {

// Nothing reuses saved data: a page is never shown twice.
void dropSavedData(NPSavedData* saved)
{
    if (saved) {
        std::free(saved->buf);
        std::free(saved);
    }
}

} // namespace

void PageInstance::stop()
{
    if (m_created && m_destroying) {
        // Ended again from inside its own end (a box that NPP_Destroy
        // shows): the plug-in is told once more, as a browser that closes
        // the page a second time tells it. The first end, still under
        // way, takes the window and the rest when NPP_Destroy returns.
        NPSavedData* saved = nullptr;
        m_browser.pluginFuncs().destroy(&m_npp, &saved);
        dropSavedData(saved);
        return;
    }
    if (m_created) {
        std::vector<uint32_t> ids;
        for (const auto& entry : m_requests)
            ids.push_back(entry.first);
        for (uint32_t id : ids)
            finish(id, NPRES_USER_BREAK);
        m_requests.clear();
        NPSavedData* saved = nullptr;
        m_destroying = true;
        m_browser.pluginFuncs().destroy(&m_npp, &saved);
        m_destroying = false;
        if (m_javaPeer) {
            if (JavaBridge* java = JavaBridge::running())
                java->dropPeer(m_javaPeer);
            m_javaPeer = nullptr;
        }
        dropSavedData(saved);
        m_created = false;
        m_ended = true;
    }
    m_requests.clear();
    unregisterInstance(&m_npp);
    if (m_window) {
        pageWindows().erase(m_window);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

jref PageInstance::javaPeer()
{
    if (m_javaPeer || !m_created)
        return m_javaPeer;
    JavaBridge* java = JavaBridge::running();
    const JRIGlobalRef javaClass = m_browser.pluginFuncs().javaClass;
    if (java && javaClass)
        m_javaPeer = java->newPeer(javaClass, &m_npp, m_browser.options().pageUrl);
    return m_javaPeer;
}

LRESULT PageInstance::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == transferMessage()) {
        transferFinished(static_cast<uint32_t>(lParam));
        return 0;
    }
    if (message == WM_TIMER && wParam >= kResumeTimerBase) {
        KillTimer(m_window, wParam);
        deliver(static_cast<uint32_t>(wParam - kResumeTimerBase));
        return 0;
    }
    if (message == WM_CLOSE) {
        // The window stays until the instance is destroyed; the loop ends
        // when every page asked to close.
        m_closeRequested = true;
        m_browser.pageClosed();
        return 0;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

uint32_t PageInstance::addRequest(std::string url, bool notify, void* notifyData)
{
    const uint32_t id = m_nextRequest++;
    ++m_startedRequests;
    auto request = std::make_unique<Request>();
    request->url = std::move(url);
    request->notify = notify;
    request->notifyData = notifyData;
    m_requests[id] = std::move(request);
    return id;
}

// A request the browser does not make is said with its reason beside what
// the plug-in shows about it (its own words are only that it failed): the
// address comes from the page's parameters (WebServerUrl), where a stray
// line break is easily left.
bool PageInstance::refusedUrl(const std::string& address, const std::string& pageUrl) const
{
    const std::string problem = webUrlProblem(address, pageUrl);
    if (problem.empty())
        return false;
    std::cerr << "vxbrowser: the plug-in's request to " << vxhost::printable(address) << " is not made: " << problem
              << std::endl;
    return true;
}

NPError PageInstance::getUrl(const char* url, const char* target, bool notify, void* notifyData)
{
    if (!url)
        return NPERR_INVALID_PARAM;
    const std::string address(url);
    const std::string& pageUrl = m_browser.options().pageUrl;
    if (target) {
        if (refusedUrl(address, pageUrl))
            return NPERR_INVALID_URL;
        m_openRequests.push_back({ address, target });
        if (notify) {
            const uint32_t id = addRequest(address, true, notifyData);
            m_requests[id]->openOnly = true;
            PostMessageW(m_window, transferMessage(), 0, static_cast<LPARAM>(id));
        }
        return NPERR_NO_ERROR;
    }
    if (isPageAddressQuery(address)) {
        const uint32_t id = addRequest(address, notify, notifyData);
        m_requests[id]->pageAddress = true;
        ++m_pageAddressQueries;
        ++m_pageAddressQueriesPending;
        m_requests[id]->mimeType = "text/plain";
        m_requests[id]->body.assign(pageUrl.begin(), pageUrl.end());
        PostMessageW(m_window, transferMessage(), 0, static_cast<LPARAM>(id));
        return NPERR_NO_ERROR;
    }
    if (refusedUrl(address, pageUrl))
        return NPERR_INVALID_URL;
    HttpRequest request;
    request.url = address;
    request.post = false;
    request.httpsOnly = urlScheme(address) == "https";
    request.timeoutMilliseconds = m_browser.options().httpTimeoutMilliseconds;
    request.maxBodyBytes = m_browser.options().maxResponseBytes;
    startHttp(addRequest(address, notify, notifyData), std::move(request));
    return NPERR_NO_ERROR;
}

NPError PageInstance::postUrl(const char* url, const char* target, uint32_t length, const char* buffer, NPBool file,
    bool notify, void* notifyData)
{
    if (!url || (!buffer && length))
        return NPERR_INVALID_PARAM;
    // FIXME: posting the contents of a named file (file = true) is not
    // offered; no caller of this system needs it.
    if (file)
        return NPERR_FILE_NOT_FOUND;
    const std::string address(url);
    if (refusedUrl(address, m_browser.options().pageUrl))
        return NPERR_INVALID_URL;
    auto split = splitPostBuffer(buffer ? std::string_view(buffer, length) : std::string_view());
    if (!split)
        return NPERR_INVALID_PARAM;
    if (target) {
        m_openRequests.push_back({ address, target });
        if (notify) {
            const uint32_t id = addRequest(address, true, notifyData);
            m_requests[id]->openOnly = true;
            PostMessageW(m_window, transferMessage(), 0, static_cast<LPARAM>(id));
        }
        return NPERR_NO_ERROR;
    }
    HttpRequest request;
    request.url = address;
    request.post = true;
    request.contentType = std::move(split->contentType);
    request.body = std::move(split->body);
    request.httpsOnly = urlScheme(address) == "https";
    request.timeoutMilliseconds = m_browser.options().httpTimeoutMilliseconds;
    request.maxBodyBytes = m_browser.options().maxResponseBytes;
    startHttp(addRequest(address, notify, notifyData), std::move(request));
    return NPERR_NO_ERROR;
}

void PageInstance::startHttp(uint32_t id, HttpRequest request)
{
    const HWND window = m_window;
    const UINT message = transferMessage();
    m_requests[id]->transfer = std::make_unique<HttpTransfer>(m_browser.httpWorkers(), std::move(request),
        [window, message, id] { PostMessageW(window, message, 0, static_cast<LPARAM>(id)); });
}

void PageInstance::transferFinished(uint32_t id)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    Request& request = *found->second;
    if (request.openOnly) {
        finish(id, NPRES_DONE);
        return;
    }
    std::string failure;
    if (request.transfer) {
        request.transfer->wait();
        HttpResponse response = request.transfer->takeResponse();
        request.transfer.reset();
        request.failed = !response.transferred;
        failure = response.error;
        request.mimeType = response.contentType.empty() ? "application/octet-stream" : response.contentType;
        request.body = std::move(response.body);
        request.lastModified = response.lastModified;
        m_largestBodyHeld = std::max(m_largestBodyHeld, request.body.capacity());
        if (response.tooLarge) {
            // The start of the body is still handed over and the stream
            // ends normally: the plug-in's own checks of the body (its
            // announced length, its size) then report what is wrong with
            // it, as they would for the whole body.
            m_browser.requestFailed();
        }
    }
    if (request.failed) {
        // Where the request went and why it got no answer, beside what
        // the plug-in shows about it.
        if (!failure.empty())
            std::cerr << "vxbrowser: the request to " << vxhost::printable(request.url)
                      << " got no answer: " << vxhost::printable(failure) << std::endl;
        m_browser.requestFailed();
        finish(id, NPRES_NETWORK_ERR);
        return;
    }
    deliver(id);
}

void PageInstance::deliver(uint32_t id)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end() || found->second->delivering || found->second->transfer)
        return;
    Request& request = *found->second;
    const NPPluginFuncs& functions = m_browser.pluginFuncs();
    request.delivering = true;
    if (!request.streamOpen) {
        request.stream.ndata = this;
        request.stream.url = request.url.c_str();
        request.stream.end = static_cast<uint32_t>(std::min<size_t>(request.body.size(), 0xFFFFFFFFu));
        request.stream.lastmodified = request.lastModified;
        request.stream.notifyData = request.notifyData;
        uint16_t streamType = NP_NORMAL;
        const NPError result = functions.newstream
            ? functions.newstream(&m_npp, request.mimeType.data(), &request.stream, 0, &streamType)
            : NPERR_GENERIC_ERROR;
        if (result != NPERR_NO_ERROR) {
            finish(id, NPRES_NETWORK_ERR);
            return;
        }
        request.streamOpen = true;
    }
    const size_t limit = std::min<size_t>(m_browser.options().writeChunk, std::numeric_limits<int32_t>::max());
    while (request.delivered < request.body.size()) {
        const int32_t ready = functions.writeready ? functions.writeready(&m_npp, &request.stream) : NP_MAXREADY;
        const size_t piece
            = std::min({ static_cast<size_t>(std::max(ready, 0)), limit, request.body.size() - request.delivered });
        int32_t written = 0;
        if (piece > 0) {
            written = functions.write
                ? functions.write(&m_npp, &request.stream, static_cast<int32_t>(request.delivered),
                    static_cast<int32_t>(piece), request.body.data() + request.delivered)
                : static_cast<int32_t>(piece);
        }
        if (written < 0) {
            finish(id, NPRES_NETWORK_ERR);
            return;
        }
        if (written == 0) {
            // Not ready: try again a little later, from the loop.
            request.delivering = false;
            request.resumeTimerSet = true;
            SetTimer(m_window, kResumeTimerBase + id, kResumeMilliseconds, nullptr);
            return;
        }
        request.delivered += std::min(static_cast<size_t>(written), piece);
    }
    finish(id, NPRES_DONE);
}

void PageInstance::finish(uint32_t id, NPReason reason)
{
    auto node = m_requests.extract(id);
    if (node.empty())
        return;
    std::unique_ptr<Request> request = std::move(node.mapped());
    if (request->pageAddress)
        --m_pageAddressQueriesPending;
    // Only a delivery that waited has a timer to stop.
    if (m_window && request->resumeTimerSet)
        KillTimer(m_window, kResumeTimerBase + id);
    const NPPluginFuncs& functions = m_browser.pluginFuncs();
    if (request->streamOpen && functions.destroystream)
        functions.destroystream(&m_npp, &request->stream, reason);
    if (request->notify && functions.urlnotify)
        functions.urlnotify(&m_npp, request->url.c_str(), reason, request->notifyData);
}

} // namespace vx::browser
