// Run scripts and boxes the script does not answer as it should: a box
// left open when the script ends, an answer naming no button of the box,
// an answer with no box open and a field the box does not have each fail
// the run with a message that names the box, and the run ends.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "demo_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace browserrun;
using appserver::ListCell;

constexpr uint16_t kEvent = 5;

// The demo's click on Send: row 16 (an event) of form 1, field 3.
bool clicksSend(const appserver::DecodedList& list)
{
    for (const appserver::ListRow& row : list.rows)
        if (row.size() >= 4 && row[0].kind == ListCell::Kind::Integer && row[0].integer == 16
            && row[1].kind == ListCell::Kind::Integer && row[1].integer == 1 && row[2].kind == ListCell::Kind::Integer
            && row[2].integer == 3)
            return true;
    return false;
}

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

// A wait after an input step waits for that step's answer, however late
// it comes: the server holds its answer to the click on Send until the
// step after the click has written its snapshot, and the wait after that
// ends only once the answer has come, whose greeting box the steps after
// the wait then find open. A wait that ended before the answer would find
// no box to answer.
TEST(BoxScripts, AWaitAfterAClickWaitsForItsAnswer)
{
    const fs::path folder = freshFolder("wait_after_click");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    FileArrival sent(out / "sent.png");
    ASSERT_TRUE(sent.watching());
    appserver::DemoApplication application;
    std::atomic<bool> held { false };
    appserver::AppServer server;
    server.setTextEncoding(appserver::DemoApplication::kTextEncoding);
    server.setDefaultResponder([&](const appserver::LoggedRequest& request) {
        if (request.frame.messageType == kEvent && request.list && clicksSend(*request.list))
            held = sent.wait(std::chrono::seconds(60));
        return application.respond(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path script = folder / "run.txt";
    std::ofstream(script) << "wait\nclick 80 115\nsnapshot sent The greeting is asked for\nwait\n"
                             "snapshot answered The greeting has come\nanswer OK\n";
    std::string output;
    std::string err;
    const int status
        = runBrowser(demoPageArguments(server.httpPort(), script.string(), out), folder / "logs", output, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(held) << "the answer was held until the step after the click was done";
    EXPECT_NE(readFile(out / "index.html").find("On the screen: message box &quot;Greeting&quot;"), std::string::npos)
        << "the greeting box was open after the wait";
}

} // namespace
