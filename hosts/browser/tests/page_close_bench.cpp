// Closing a page of many fields through the browser stand-in and the real
// plug-in: the application server peer (over loopback HTTP) serves a form
// of 1,000, 4,000 and 16,000 single-line entry fields laid over each other
// on 180 places (a grid of 10 x 18 places of 60 x 24), bound in turn to
// 100 character variables, so that each variable has a hundredth of them.
// Once the form is open, the plug-in instance is destroyed (NPP_Destroy)
// and the stand-in runs its loop once; the time of that close and its
// growth from one size to the next.

#include "appserver/app_server.h"
#include "appserver/control_download_application.h"
#include "browser.h"
#include "vxbench/growth_bench.h"

#include "tulbmain/fldval.h"
#include "vx/scripted_ui.h"
#include "vx/win_user.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kOpenMilliseconds = 600000;
constexpr int32_t kPlaces = 180;
constexpr int32_t kPlacesInARow = 10;
constexpr int32_t kVariables = 100;

std::filesystem::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? std::filesystem::path(folder) : std::filesystem::current_path();
}

appserver::FormLayout overlappingBoundForm(int64_t count)
{
    appserver::FormLayout form;
    form.width = 610;
    form.height = 440;
    form.fields.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        const int32_t place = index % kPlaces;
        form.fields.push_back({ index + 1, "entry" + std::to_string(index), "wobrel", "Single Line Edit",
            "V" + std::to_string(index % kVariables), 4 + (place % kPlacesInARow) * 60,
            4 + (place / kPlacesInARow) * 24, 60, 24, {}, {} });
    }
    form.variables.reserve(kVariables);
    for (int32_t n = 0; n < kVariables; ++n)
        form.variables.push_back(
            { "V" + std::to_string(n), fftCharacter, appserver::ListCell::of("value " + std::to_string(n)) });
    return form;
}

// Whether the page shows its form: a child window of the plug-in's that is
// not the progress window.
bool formOpen(vx::browser::PageInstance* page)
{
    for (HWND child = GetWindow(page->window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr))
            return true;
    }
    return false;
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void PluginPageCloseBoundOverlappingFieldsGrowth(benchmark::State& state)
{
    std::string problem;
    vxbench::measureGrowth(state, { 1000, 4000, 16000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        appserver::ControlDownloadApplication application(overlappingBoundForm(count));
        appserver::AppServer server;
        server.setDefaultResponder(
            [&](const appserver::LoggedRequest& request) { return application.respond(request); });
        if (!server.start()) {
            problem = "the server did not start: " + server.lastError();
            return;
        }
        std::string error;
        std::unique_ptr<vx::browser::Browser> browser
            = vx::browser::Browser::open((binFolder() / "np_tulb.so").string(), {}, error);
        vx::browser::PageDescription page;
        page.parameters = { { "WebServerUrl", "127.0.0.1:" + std::to_string(server.httpPort()) },
            { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wFields" } };
        vx::browser::PageInstance* instance = browser ? browser->createInstance(page, error) : nullptr;
        if (!instance
            || !browser->runUntil(
                [&] { return instance->pendingRequests() == 0 && formOpen(instance); }, kOpenMilliseconds)) {
            problem = "the form did not open: " + error;
            browser.reset();
            server.stop();
            return;
        }
        timer.start();
        browser->destroyInstance(instance);
        browser->runFor(0);
        timer.stop();
        browser.reset();
        server.stop();
    });
    if (!problem.empty())
        state.SkipWithError(problem.c_str());
}
BENCHMARK(PluginPageCloseBoundOverlappingFieldsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
