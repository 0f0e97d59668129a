// The disconnect a closing page sends on the plug-in's own socket, through
// the browser stand-in, the real plug-in and the application server peer:
// it goes only where the browser let the page's posts go, and never with
// a request line that a page parameter could break.

#include "appserver/app_server.h"
#include "appserver/control_download_application.h"
#include "browser.h"

#include "vx/scripted_ui.h"
#include "vx/win_user.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vx::browser;

namespace {

constexpr uint32_t kWaitMilliseconds = 20000;

std::filesystem::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? std::filesystem::path(folder) : std::filesystem::current_path();
}

bool formOpen(PageInstance* page)
{
    for (HWND child = GetWindow(page->window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr))
            return true;
    }
    return false;
}

appserver::FormLayout cityForm()
{
    appserver::FormLayout form;
    form.formNumber = 2;
    form.width = 300;
    form.height = 100;
    form.fields = { { 21, "city", "wobrel", "Single Line Edit", "City", 10, 10, 200, 24, {}, {} } };
    form.variables = { { "City", 21, appserver::ListCell::of("Bonn") } };
    return form;
}

TEST(PageCloseEndToEnd, TheDisconnectGoesOnlyWhereThePagesPostsMayGoAndOnlyWithItsOwnHeaderLines)
{
    struct Case {
        const char* name;
        const char* pageUrl;
        const char* scheme; // of the server URL
        const char* script;
        std::vector<uint16_t> requests; // the types the server sees, the page's disconnect last
    };
    const Case cases[] = {
        { "plain page, plain server", "http://127.0.0.1/page", "http://", "/vimox/run", { 1, 3 } },
        // The browser refuses the page's posts to a plain server, so the
        // disconnect must not go there in clear text either.
        { "https page, plain server", "https://127.0.0.1/page", "http://", "/vimox/run", {} },
        // A script that would end the request line and add a header line of
        // the page's choosing: nothing goes out at all.
        { "script with CR LF", "http://127.0.0.1/page", "http://",
            "/vimox/run HTTP/1.1\r\nX-Injected: yes\r\nX-Pad:", {} },
    };
    appserver::ControlDownloadApplication application(cityForm());
    appserver::AppServer server;
    server.setDefaultResponder([&](const appserver::LoggedRequest& request) { return application.respond(request); });
    ASSERT_TRUE(server.start()) << server.lastError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxScriptedUiLogClear();
        server.clearRequests();
        BrowserOptions options;
        options.pageUrl = c.pageUrl;
        std::string error;
        std::unique_ptr<Browser> browser = Browser::open((binFolder() / "np_tulb.so").string(), options, error);
        ASSERT_TRUE(browser) << error;
        PageDescription page;
        page.parameters
            = { { "WebServerUrl", std::string(c.scheme) + "127.0.0.1:" + std::to_string(server.httpPort()) },
                  { "WebServerScript", c.script }, { "VimoxClass", "wCity" } };
        PageInstance* instance = browser->createInstance(page, error);
        ASSERT_TRUE(instance) << error;
        // Settled: the form is open, or the connect's failure was shown.
        EXPECT_TRUE(browser->runUntil(
            [&] { return instance->pendingRequests() == 0 && (formOpen(instance) || vxMessageBoxLogCount() > 0); },
            kWaitMilliseconds));
        // The disconnect goes out, if at all, while the page closes.
        browser->destroyInstance(instance);
        std::vector<uint16_t> types;
        for (const appserver::LoggedRequest& request : server.requests()) {
            types.push_back(request.frame.messageType);
            for (const auto& header : request.headers)
                EXPECT_NE(header.first, "X-Injected");
        }
        EXPECT_EQ(types, c.requests);
        browser.reset();
    }
    server.stop();
}

} // namespace
