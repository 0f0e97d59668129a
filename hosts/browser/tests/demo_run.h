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
#include <vector>

namespace browserrun {

// Serves the demo application as vxappserver --demo does: a Unicode server.
inline void serveDemo(appserver::AppServer& server, appserver::DemoApplication& application)
{
    server.setTextEncoding(appserver::DemoApplication::kTextEncoding);
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
}

// The demo's page as scripts/demo gives it: the peer over HTTP, the class
// wDemo and the parameter that tells the plug-in the server is a Unicode
// server.
inline std::vector<std::string> demoPageArguments(uint16_t port, const std::string& script, const fs::path& outFolder)
{
    std::vector<std::string> arguments = peerPageArguments(port, "wDemo", script, outFolder);
    arguments.insert(arguments.begin(), { "--param", "VodirEdirideRedude=1" });
    return arguments;
}

// What a run left: the fresh folder that holds the script, the page
// (index.html) and the snapshots, the browser's standard error, the page's
// text and the requests as the server read them.
struct DemoRun {
    fs::path folder;
    std::string err;
    std::string page;
    std::vector<appserver::LoggedRequest> requests;
};

// Plays a run script against the demo application in a fresh folder of
// the name given; a run that does not end with status 0 fails the test.
inline DemoRun playDemoScript(const std::string& name, const std::string& script)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    DemoRun run;
    run.folder = freshFolder(name);
    if (!server.start()) {
        ADD_FAILURE() << server.lastError();
        return run;
    }
    const fs::path scriptFile = run.folder / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string out;
    const int status = runBrowser(demoPageArguments(server.httpPort(), scriptFile.string(), run.folder),
        run.folder.parent_path() / (name + "_logs"), out, run.err);
    EXPECT_EQ(status, 0) << run.err;
    run.page = readFile(run.folder / "index.html");
    run.requests = server.requests();
    return run;
}

} // namespace browserrun
