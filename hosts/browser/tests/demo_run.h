// Test support for end-to-end tests that play a run script in vxbrowser
// against the peer's demo form application on loopback.

#pragma once

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace browserrun {

// What a run left: the fresh folder that holds the script, the page
// (index.html) and the snapshots, the browser's standard error, and the
// page's text.
struct DemoRun {
    fs::path folder;
    std::string err;
    std::string page;
};

// Plays a run script against the demo application in a fresh folder of
// the name given; a run that does not end with status 0 fails the test.
inline DemoRun playDemoScript(const std::string& name, const std::string& script)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    DemoRun run;
    run.folder = freshFolder(name);
    if (!server.start()) {
        ADD_FAILURE() << server.lastError();
        return run;
    }
    const fs::path scriptFile = run.folder / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string out;
    const int status = runBrowser(peerPageArguments(server.httpPort(), "wDemo", scriptFile.string(), run.folder),
        run.folder.parent_path() / (name + "_logs"), out, run.err);
    EXPECT_EQ(status, 0) << run.err;
    run.page = readFile(run.folder / "index.html");
    return run;
}

} // namespace browserrun
