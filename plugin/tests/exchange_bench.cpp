// One exchange through the plug-in stack beside a bare HTTP round trip, on
// the same loopback application server peer, in one run.
//
// Ours: the browser stand-in runs a page on np_tulb.so (loaded by file
// name). The plug-in's runtime instance sends its connect request whenever
// it is set up: the "Exchange" cases give the open page a new window each
// time (NPP_SetWindow), so a new runtime instance on the same plug-in
// instance and communications object connects again; the "FirstExchange"
// cases open a new page each time, whose communications object starts up
// (semaphores, thread) with its first send. The time runs from the progress
// window's creation (seen through a window-creation hook of this thread),
// just before the runtime builds its request, until the answer has been
// handed to the runtime on the user-interface thread (the progress window
// goes then; the loop returns once the runtime has read the answer). Over
// HTTP the stand-in carries the post with libcurl on a worker and delivers
// the response stream; over the local server the plug-in's communications
// thread does the exchange. "setup_ms" is the whole call or page open with
// the exchange: the runtime instance's set-up (and, for a new window, the
// old instance's disconnect) included. "create_ms" is the plug-in calls
// alone, from their start until they return: NPP_New and NPP_SetWindow for
// a new page, NPP_SetWindow for a new window (the old runtime instance's
// deletion, its disconnect included, comes first in that call). By then the
// runtime instance is made and its connect request handed on; the exchange
// goes on after.
//
// Peer: a bare libcurl POST of the same request frame (Base64, as the
// plug-in sends it) to the same peer on a new connection each time. The
// stand-in, like a browser, keeps the connections its transfers leave open
// (the peer closes one after five requests), so a second peer posts through
// one kept libcurl handle the same way: "kept_ms" and "kept_ratio" (ours
// over it) give what the plug-in stack costs above the HTTP round trip it
// really makes.
//
// Each iteration times both sides, one after the other in alternating order;
// the counters give the medians in milliseconds and "ratio", ours divided by
// the peer's, and "best_ratio" of the fastest runs. "cpu_ratio" is the ratio
// of the medians of the processor time the whole process spent over the same
// spans (every thread: the plug-in's, the stand-in's transfer worker, libcurl
// and the in-process peer, which serves both sides alike): a machine busy
// with other work delays the hand-offs between threads and so the clock on
// the wall, but hardly the processor time. "ours_cpu_ms" and "peer_cpu_ms"
// are those medians. Run pinned to spare cores, several times, and compare
// the ranges.

#include "base64.h"

#include "appserver/app_server.h"
#include "browser.h"
#include "vx/scripted_ui.h"
#include "vx/win_input.h"
#include "vx/win_thread.h"
#include "vx/win_user.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kAnswerMilliseconds = 20000;
constexpr char kScript[] = "/vimox/run";

std::string pluginFile()
{
    if (const char* folder = std::getenv("VX_BIN_DIR"))
        return std::string(folder) + "/np_tulb.so";
    // Beside this program: benchmarks are built into the output folder.
    char path[4096] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, length > 0 ? size_t(length) : 0);
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/np_tulb.so";
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of every thread of the process so far, in seconds.
double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// When the plug-in last created its progress window on this thread.
Clock::time_point& progressCreated()
{
    static Clock::time_point when;
    return when;
}

// The process's processor time at that moment.
double& progressCreatedProcessor()
{
    static double seconds = 0;
    return seconds;
}

HHOOK& creationHook()
{
    static HHOOK hook = nullptr;
    return hook;
}

LRESULT CALLBACK noteProgressWindow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        WCHAR name[32] = {};
        int length = GetClassNameW(reinterpret_cast<HWND>(wParam), name, 32);
        if (std::u16string_view(name, size_t(std::max(length, 0))) == u"VIMOX_PROGRESS") {
            progressCreatedProcessor() = processSeconds();
            progressCreated() = Clock::now();
        }
    }
    return CallNextHookEx(creationHook(), code, wParam, lParam);
}

size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The peer, the stand-in with the plug-in, and the request body of a bare
// POST; made once for the run.
struct Stack {
    appserver::AppServer server;
    std::unique_ptr<vx::browser::Browser> browser;
    std::string postBody;
    std::string postUrl;
    std::string error;
    // How long the last page open or new window took in the plug-in's calls.
    double callSeconds = 0;

    Stack()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (!server.start()) {
            error = "the application server peer did not start: " + server.lastError();
            return;
        }
        browser = vx::browser::Browser::open(pluginFile(), vx::browser::BrowserOptions(), error);
        if (!browser)
            return;
        creationHook() = SetWindowsHookExW(WH_CBT, &noteProgressWindow, nullptr, GetCurrentThreadId());
        if (!creationHook()) {
            error = "no window-creation hook";
            return;
        }
        postUrl = "http://127.0.0.1:" + std::to_string(server.httpPort()) + kScript;
        // The bare POST carries the very frame the plug-in sends.
        vx::browser::PageInstance* page = nullptr;
        double exchange = 0;
        double processor = 0;
        if (!openAndAwaitAnswer(true, page, exchange, processor))
            return;
        std::vector<appserver::LoggedRequest> requests = server.requests();
        if (requests.empty() || !requests[0].accepted) {
            error = "the plug-in's request did not reach the peer whole";
            return;
        }
        std::string text;
        nptulb::base64Encode(requests[0].frameBytes.data(), requests[0].frameBytes.size(), text);
        postBody = text;
        closePage(page);
    }

    ~Stack()
    {
        dropKept();
        if (creationHook())
            UnhookWindowsHookEx(creationHook());
        browser.reset();
        server.stop();
        curl_global_cleanup();
    }

    static bool progressShown(HWND pluginWindow)
    {
        return FindWindowExW(pluginWindow, nullptr, u"VIMOX_PROGRESS", nullptr) != nullptr;
    }

    vx::browser::PageDescription page(bool web) const
    {
        vx::browser::PageDescription description;
        if (web) {
            description.parameters.push_back({ "WebServerUrl", "127.0.0.1:" + std::to_string(server.httpPort()) });
            description.parameters.push_back({ "WebServerScript", kScript });
            description.parameters.push_back({ "VimoxServer", "appsrv" });
        } else {
            description.parameters.push_back({ "VimoxServer", "lib," + std::to_string(server.loopbackPort()) });
        }
        description.parameters.push_back({ "VimoxLibrary", "shop" });
        description.parameters.push_back({ "VimoxClass", "wOrders" });
        return description;
    }

    // Runs the stand-in's loop until the runtime on the plug-in window has
    // the answer to the request that followed the progress window's
    // creation; `exchange` receives the seconds from that creation on, and
    // `processor` the process's processor seconds over the same span.
    bool awaitAnswer(HWND pluginWindow, double& exchange, double& processor)
    {
        Clock::time_point sent = progressCreated();
        const double sentProcessor = progressCreatedProcessor();
        if (sent == Clock::time_point()) {
            error = "the plug-in showed no progress window";
            return false;
        }
        if (!browser->runUntil([&] { return !progressShown(pluginWindow); }, kAnswerMilliseconds)) {
            error = "the answer did not reach the runtime";
            return false;
        }
        exchange = secondsSince(sent);
        processor = processSeconds() - sentProcessor;
        if (vxMessageBoxLogCount() != 0) {
            error = "the exchange ended with a message to the user";
            return false;
        }
        return true;
    }

    // Opens a page and waits for the answer to its runtime's request.
    bool openAndAwaitAnswer(bool web, vx::browser::PageInstance*& opened, double& exchange, double& processor)
    {
        progressCreated() = Clock::time_point();
        const Clock::time_point start = Clock::now();
        opened = browser->createInstance(page(web), error);
        callSeconds = secondsSince(start);
        return opened && awaitAnswer(opened->window(), exchange, processor);
    }

    // Gives the page's plug-in the next of two windows of its own and waits
    // for the answer to the new runtime instance's request.
    bool moveAndAwaitAnswer(vx::browser::PageInstance* opened, double& exchange, double& processor)
    {
        m_next = 1 - m_next;
        if (!m_windows[m_next].window) {
            static const ATOM atom = [] {
                WNDCLASSW windowClass {};
                windowClass.lpfnWndProc = DefWindowProcW;
                windowClass.lpszClassName = u"ExchangeBenchWindow";
                return RegisterClassW(&windowClass);
            }();
            m_windows[m_next].window = atom ? CreateWindowExW(0, u"ExchangeBenchWindow", nullptr, WS_POPUP, 0, 0, 640,
                                           480, nullptr, nullptr, nullptr, nullptr)
                                            : nullptr;
            m_windows[m_next].width = 640;
            m_windows[m_next].height = 480;
            m_windows[m_next].type = NPWindowTypeWindow;
            if (!m_windows[m_next].window) {
                error = "no window for the plug-in";
                return false;
            }
        }
        progressCreated() = Clock::time_point();
        const Clock::time_point start = Clock::now();
        const NPError set = browser->pluginFuncs().setwindow(opened->npp(), &m_windows[m_next]);
        callSeconds = secondsSince(start);
        if (set != NPERR_NO_ERROR) {
            error = "NPP_SetWindow failed";
            return false;
        }
        return awaitAnswer(static_cast<HWND>(m_windows[m_next].window), exchange, processor);
    }

    void releaseWindows()
    {
        for (NPWindow& window : m_windows) {
            if (window.window)
                DestroyWindow(static_cast<HWND>(window.window));
            window.window = nullptr;
        }
    }

    void closePage(vx::browser::PageInstance* page)
    {
        browser->destroyInstance(page);
        server.clearRequests();
    }

    // A POST on a new connection, or through the kept handle, whose
    // options are set once and whose open connection the next POST uses.
    bool barePost(bool kept = false)
    {
        if (kept && keptHandle) {
            long status = 0;
            return curl_easy_perform(keptHandle) == CURLE_OK
                && curl_easy_getinfo(keptHandle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        }
        CURL* handle = curl_easy_init();
        if (!handle)
            return false;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: vimox/uurequest");
        headers = curl_slist_append(headers, "Expect:");
        setPostOptions(handle, headers);
        long status = 0;
        bool done = curl_easy_perform(handle) == CURLE_OK
            && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        if (kept && done) {
            keptHandle = handle;
            keptHeaders = headers;
            return true;
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
        return done;
    }

    void setPostOptions(CURL* handle, curl_slist* headers)
    {
        curl_easy_setopt(handle, CURLOPT_URL, postUrl.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, postBody.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody);
    }

    // Closes the kept handle and its connection.
    void dropKept()
    {
        if (keptHandle)
            curl_easy_cleanup(keptHandle);
        curl_slist_free_all(keptHeaders);
        keptHandle = nullptr;
        keptHeaders = nullptr;
    }

    CURL* keptHandle = nullptr;
    curl_slist* keptHeaders = nullptr;

    // The plug-in keeps a pointer to the NPWindow it was given.
    NPWindow m_windows[2] {};
    int m_next = 0;
};

Stack& stack()
{
    static Stack instance;
    return instance;
}

// Times `ours` (the exchange and its processor time, and the whole call, in
// seconds; false on failure, with the reason in the stack's error) and the
// bare POST.
template <typename Ours> void sideBySide(benchmark::State& state, Ours&& ours)
{
    Stack& s = stack();
    if (!s.error.empty() || !s.browser) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::vector<double> oursSeconds;
    std::vector<double> peerSeconds;
    std::vector<double> setupSeconds;
    std::vector<double> createSeconds;
    std::vector<double> oursProcessor;
    std::vector<double> peerProcessor;
    std::vector<double> keptSeconds;
    auto runOurs = [&] {
        double exchange = 0;
        double processor = 0;
        auto start = Clock::now();
        bool answered = ours(exchange, processor);
        oursSeconds.push_back(exchange);
        oursProcessor.push_back(processor);
        setupSeconds.push_back(secondsSince(start));
        createSeconds.push_back(s.callSeconds);
        s.server.clearRequests();
        return answered;
    };
    auto runPeer = [&] {
        const double startProcessor = processSeconds();
        auto start = Clock::now();
        bool answered = s.barePost();
        peerSeconds.push_back(secondsSince(start));
        peerProcessor.push_back(processSeconds() - startProcessor);
        s.server.clearRequests();
        if (!answered)
            s.error = "the bare POST failed";
        return answered;
    };
    bool oursFirst = true;
    for (auto _ : state) {
        bool fine = oursFirst ? runOurs() && runPeer() : runPeer() && runOurs();
        if (!fine) {
            state.SkipWithError(s.error.c_str());
            return;
        }
        oursFirst = !oursFirst;
    }
    // The kept connection's POSTs run after the others, as many: interleaved
    // with them, its open connection and the peer closing it every fifth
    // request slowed the other two.
    if (s.barePost(true)) {
        s.server.clearRequests();
        for (size_t i = 0; i < peerSeconds.size(); ++i) {
            auto start = Clock::now();
            bool answered = s.barePost(true);
            keptSeconds.push_back(secondsSince(start));
            s.server.clearRequests();
            if (!answered)
                break;
        }
    }
    s.dropKept();
    double a = median(oursSeconds);
    double b = median(peerSeconds);
    state.counters["ours_ms"] = a * 1e3;
    state.counters["peer_ms"] = b * 1e3;
    state.counters["setup_ms"] = median(setupSeconds) * 1e3;
    state.counters["create_ms"] = median(createSeconds) * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    if (keptSeconds.size() == peerSeconds.size()) {
        const double k = median(keptSeconds);
        state.counters["kept_ms"] = k * 1e3;
        state.counters["kept_ratio"] = k > 0 ? a / k : 0;
    } else {
        state.SkipWithError("the bare POST on a kept connection failed");
    }
    state.counters["best_ratio"] = best(peerSeconds) > 0 ? best(oursSeconds) / best(peerSeconds) : 0;
    const double c = median(oursProcessor);
    const double d = median(peerProcessor);
    state.counters["ours_cpu_ms"] = c * 1e3;
    state.counters["peer_cpu_ms"] = d * 1e3;
    state.counters["cpu_ratio"] = d > 0 ? c / d : 0;
}

// A later exchange of an open page: a new window, a new runtime instance.
void laterExchange(benchmark::State& state, bool web)
{
    Stack& s = stack();
    vx::browser::PageInstance* page = nullptr;
    double first = 0;
    double firstProcessor = 0;
    if (s.error.empty() && s.browser && !s.openAndAwaitAnswer(web, page, first, firstProcessor)) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    sideBySide(
        state, [&](double& exchange, double& processor) { return s.moveAndAwaitAnswer(page, exchange, processor); });
    if (page)
        s.closePage(page);
    s.releaseWindows();
}

// The first exchange of a new page.
void firstExchange(benchmark::State& state, bool web)
{
    Stack& s = stack();
    sideBySide(state, [&](double& exchange, double& processor) {
        vx::browser::PageInstance* page = nullptr;
        bool answered = s.openAndAwaitAnswer(web, page, exchange, processor);
        if (page)
            s.closePage(page);
        return answered;
    });
}

void BM_Exchange_vs_BarePost_WebServer(benchmark::State& state)
{
    laterExchange(state, true);
}

void BM_Exchange_vs_BarePost_LocalServer(benchmark::State& state)
{
    laterExchange(state, false);
}

void BM_FirstExchange_vs_BarePost_WebServer(benchmark::State& state)
{
    firstExchange(state, true);
}

void BM_FirstExchange_vs_BarePost_LocalServer(benchmark::State& state)
{
    firstExchange(state, false);
}

BENCHMARK(BM_Exchange_vs_BarePost_WebServer)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Exchange_vs_BarePost_LocalServer)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FirstExchange_vs_BarePost_WebServer)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FirstExchange_vs_BarePost_LocalServer)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
