// Run scripts and boxes the script does not answer as it should: a box
// left open when the script ends, an answer naming no button of the box,
// an answer with no box open and a field the box does not have each fail
// the run with a message that names the box, and the run ends.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "demo_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace browserrun;

TEST(BoxScripts, AScriptThatLeavesABoxOrMisnamesItsButtonFailsNamingTheBox)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    ASSERT_TRUE(server.start()) << server.lastError();
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        { "left_open", "wait\nclick 80 115\nwait\nsnapshot box The box\n",
            { "the script ended with the message box \"Greeting\": Hello stranger", "unanswered" } },
        { "wrong_button", "wait\nclick 80 115\nwait\nanswer Maybe\n",
            { "script line 4: the message box \"Greeting\": Hello stranger", "has no button \"Maybe\" (it has OK)" } },
        { "no_box", "wait\nanswer OK\n", { "script line 2: answer OK: no box is open" } },
        { "no_field", "wait\nclick 80 115\nwait\nset Number of Copies = 2\n",
            { "script line 4: the message box \"Greeting\"", "has no field \"Number of Copies\" that takes \"2\"" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = freshFolder(std::string("box_script_") + c.name);
        const fs::path script = folder / "run.txt";
        std::ofstream(script) << c.script;
        std::string out;
        std::string err;
        const int status = runBrowser(
            demoPageArguments(server.httpPort(), script.string(), folder / "out"), folder / "logs", out, err);
        EXPECT_EQ(status, 1) << err;
        for (const std::string& message : c.messages)
            EXPECT_NE(err.find(message), std::string::npos) << message << "\n" << err;
        // The page is still written, with what was on the screen.
        EXPECT_TRUE(fs::exists(folder / "out" / "index.html"));
    }
}

// A wait right after a wait has nothing to wait for: it ends after one
// quiet time, where it once waited for an answer that never came and
// failed the run.
TEST(BoxScripts, AWaitWithNothingToWaitForEndsAtOnce)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("wait_after_wait");
    const fs::path script = folder / "run.txt";
    std::ofstream(script) << "wait\nwait\nsnapshot form The form\n";
    std::string out;
    std::string err;
    const int status
        = runBrowser(demoPageArguments(server.httpPort(), script.string(), folder / "out"), folder / "logs", out, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(fs::exists(folder / "out" / "form.png")) << err;
}

// A wait after an input step waits for that step's request, however late
// it comes: a click that sends nothing leaves the wait waiting (here until
// the run is stopped), where a shortcut for a wait after a wait once let it
// pass as if answered.
TEST(BoxScripts, AWaitAfterAClickWaitsForItsRequest)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("wait_after_click");
    const fs::path script = folder / "run.txt";
    std::ofstream(script) << "wait\nclick 5 5\nwait\n";
    // The run is stopped from outside (SIGTERM, as a person's Ctrl+C) once
    // it has had far longer than a quiet time in that wait.
    std::string command = "timeout -s TERM 10 '" + (binFolder() / "vxbrowser").string() + "'";
    for (const std::string& argument : demoPageArguments(server.httpPort(), script.string(), folder / "out"))
        command += " '" + argument + "'";
    command += " >/dev/null 2>'" + (folder / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    const std::string err = readFile(folder / "err.txt");
    EXPECT_NE(status, 0) << err;
    EXPECT_NE(err.find("script line 3: stopped"), std::string::npos) << err;
}

} // namespace
