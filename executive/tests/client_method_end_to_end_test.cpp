// A client method end to end: vxbrowser with the real plug-in opens a form
// of the application server peer over loopback HTTP whose push button has
// an event method (method 300, from the method assembler). The connect
// result carries the core data (row 28). A scripted click selects the
// method's On block for the click; it sums 1 to 5 with a For loop, shows
// the sum and a two-line text in OK boxes, assigns the sum to an instance
// variable and calls a method the client does not have: the server gets it
// as type 11 with row 22, and with it the assigned variable as changed data
// (row 18). The server's result (row 23 with 42) goes into the caller's
// variable and the method goes on to show it. The click itself never
// reaches the server. Each step is a PNG snapshot.

#include "browser_forms.h"
#include "browser_run.h"
#include "testsupport/child_exit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace browserforms;
using namespace browserrun;

// The button's event method. L1 the sum, L2 the loop variable, L3 the
// server method's answer; instance variable 1 (Total) gets the sum.
const char* const kButtonMethod = "On 3\n"
                                  "OK message 'wrong block'\n"
                                  "On 5\n"
                                  "Calculate L1 as 0\n"
                                  "For L2 from 1 to 5\n"
                                  "Calculate L1 as L1 + L2\n"
                                  "End for\n"
                                  "OK message L1\n"
                                  "OK message 'a//b'\n"
                                  "Calculate I1 as L1\n"
                                  "Do method $serverSide with L1 returns L3\n"
                                  "OK message L3 title 'Answer'\n"
                                  "On default\n"
                                  "OK message 'default block'\n";

TEST(ClientMethodEndToEnd, ClickRunsTheEventMethodWhichCallsTheServerWithTheChangedVariable)
{
    appserver::AppServer server;
    SumApplication application(kButtonMethod);
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("client_method");
    const fs::path script = folder / "script.txt";
    std::ofstream(script)
        << "wait\n"
           "snapshot 01-form-open The form with its Sum button, which has a client method\n"
           "click 80 35\n"
           "answer OK\n" // the sum
           "answer OK\n" // the two lines
           "wait\n" // the server call; the method goes on to show its answer
           "answer OK\n"
           "snapshot 02-clicked The click ran the button's method: boxes, a server call; Total shows 15\n";
    std::string out;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wSum", script.string(), folder / "out"), folder / "logs", out, err);
    ASSERT_EQ(status, 0) << err;

    // The boxes, in order: the sum, the two lines, the server's answer.
    const size_t sum = err.find("15");
    const size_t lines = err.find("a\nb");
    const size_t answer = err.find("\"Answer\": 42");
    EXPECT_NE(sum, std::string::npos) << err;
    EXPECT_NE(lines, std::string::npos) << err;
    EXPECT_NE(answer, std::string::npos) << err;
    EXPECT_LT(sum, lines);
    EXPECT_LT(lines, answer);
    EXPECT_EQ(err.find("wrong block"), std::string::npos) << err;
    EXPECT_EQ(err.find("default block"), std::string::npos) << err;

    // Connect asked for core data; then the method call, and no event.
    const std::vector<appserver::LoggedRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].frame.messageType, kConnect);
    const appserver::LoggedRequest* call = nullptr;
    for (const appserver::LoggedRequest& request : requests) {
        EXPECT_NE(request.frame.messageType, kEvent) << "the click went to the server";
        if (request.frame.messageType == kMethodCall)
            call = &request;
    }
    ASSERT_NE(call, nullptr);
    // Total is the form's first variable: identifier 1.
    const ListRow* changed = findRow(*call, kRowVariable, 1);
    ASSERT_NE(changed, nullptr) << "the assigned Total did not come with the call";
    ASSERT_GE(changed->size(), 4u);
    EXPECT_EQ(changed->at(3).integer, 15);
    const ListRow* method = findRow(*call, kRowMethodCall);
    ASSERT_NE(method, nullptr);
    ASSERT_GE(method->size(), 5u);
    EXPECT_EQ(method->at(1).integer, 1); // the form's number
    EXPECT_GE(method->at(3).integer, 1); // the thread's serial number
    // c5: line 1 the call (kind 0, the name), line 2 the argument.
    ASSERT_EQ(method->at(4).kind, ListCell::Kind::List);
    ASSERT_EQ(method->at(4).rows.size(), 2u);
    EXPECT_EQ(method->at(4).rows[0].at(1).text, "$serverSide");
    EXPECT_EQ(method->at(4).rows[1].at(0).integer, 15);

    // The Total field is empty before the click and shows 15 after it (the
    // server's row 11 after the call).
    EXPECT_EQ(darkPixels(folder / "out" / "01-form-open.png", 184, 27, 256, 45), 0);
    EXPECT_GT(darkPixels(folder / "out" / "02-clicked.png", 184, 27, 256, 45), 10);
}

// A server may send a method that never ends. Signals end the browser at
// once with their status whatever the method is doing: the click's method
// calls the server, then loops for ever, calling the server once more after
// its 100,000th round, so the test knows the loop runs without timing it.
TEST(ClientMethodEndToEnd, SignalsEndTheBrowserWhileAMethodNeverEnds)
{
    const char* const endless = "On 5\n"
                                "Do method $serverSide with 1 returns L3\n"
                                "While 1\n"
                                "Calculate L2 as L2 + 1\n"
                                "If L2 = 100000\n"
                                "Do method $serverSide with 2 returns L3\n"
                                "End if\n"
                                "End while\n";
    for (const int signal : { SIGTERM, SIGINT }) {
        appserver::AppServer server;
        SumApplication application(endless);
        server.setDefaultResponder(
            [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
        ASSERT_TRUE(server.start()) << server.lastError();
        const fs::path folder = freshFolder("endless_method_" + std::to_string(signal));
        const fs::path script = folder / "script.txt";
        std::ofstream(script) << "wait\nclick 80 35\npause 600000\n";
        const std::vector<std::string> arguments
            = peerPageArguments(server.httpPort(), "wSum", script.string(), folder / "out");
        const std::string program = (binFolder() / "vxbrowser").string();
        std::vector<std::string> words { program, "--headless" };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const fs::path errFile = folder / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The connect, the method's server call, then its call from inside
        // the loop: the loop has run and goes on for ever.
        const bool looping = server.waitForRequests(3, std::chrono::seconds(120));
        kill(child, signal);
        int status = -2;
        testsupport::childEndsWithin(child, std::chrono::seconds(60), status);
        server.stop();
        ASSERT_TRUE(looping) << readFile(errFile);
        EXPECT_EQ(status, 128 + signal) << "signal " << signal << ": " << readFile(errFile);
    }
}

} // namespace
