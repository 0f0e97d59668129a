// The vxbrowser program, started as the user starts it: page file, command
// line parameters, snapshot and exit status.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "testsupport/child_exit.h"
#include "testsupport/silent_peer.h"
#include "tulbmain/tulb_instance.h"
#include "vx/data_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path dataFolder()
{
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    fs::path path = folder ? fs::path(folder) : fs::temp_directory_path() / "browser_host_tests";
    path /= "program";
    fs::create_directories(path);
    return path;
}

using browserrun::binFolder;
using browserrun::readFile;

struct ProgramRun {
    int status = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program of the output folder with the arguments and extra
// environment entries (each replacing an inherited one of that name);
// standard output and error are kept.
ProgramRun runProgram(const std::string& name, const std::vector<std::string>& arguments,
    const std::vector<std::string>& extraEnvironment = {})
{
    static int runs = 0;
    const fs::path outFile = dataFolder() / (name + "." + std::to_string(++runs) + ".out");
    const fs::path errFile = dataFolder() / (name + "." + std::to_string(runs) + ".err");
    const std::string program = (binFolder() / name).string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || text.substr(0, text.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
        if (!replaced)
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProgramRun run;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

// Runs vxbrowser with the test plug-in's log file set; returns the exit
// status.
int runBrowser(const std::vector<std::string>& arguments, const fs::path& logFile)
{
    return runProgram("vxbrowser", arguments, { "VX_TEST_PLUGIN_LOG=" + logFile.string() }).status;
}

// A loopback port on which nothing listens.
int closedPort()
{
    const int port = testsupport::closedLoopbackPort();
    EXPECT_NE(port, 0) << "no loopback port could be had";
    return port;
}

TEST(BrowserProgram, PageEmbedElementBecomesTheInstanceParameters)
{
    const fs::path folder = dataFolder();
    const fs::path page = folder / "page.html";
    const fs::path log = folder / "page.log";
    const fs::path snapshot = folder / "page.png";
    fs::remove(log);
    fs::remove(snapshot);
    std::ofstream(page) << "<html><body><p>Orders</p>\n"
                           "<embed type=\"application/vimox-plugin\" width=\"300\" height=\"120\"\n"
                           "       VimoxServer=\"5912\" VimoxClass=\"wOrders\" Param1=\"user=Ann &amp; Bo\">\n"
                           "<embed type=\"application/other\" ignored=\"1\">\n"
                           "</body></html>\n";
    ASSERT_EQ(
        runBrowser(
            { "--page", page.string(), "--run-ms", "50", "--snapshot", snapshot.string(), "vxtestplugin.so" }, log),
        0);
    EXPECT_EQ(readFile(log),
        "NP_GetEntryPoints\n"
        "NP_Initialize 14 nojava\n"
        "NPP_New application/vimox-plugin mode=1 argc=6\n"
        "  type=application/vimox-plugin\n"
        "  width=300\n"
        "  height=120\n"
        "  VimoxServer=5912\n"
        "  VimoxClass=wOrders\n"
        "  Param1=user=Ann & Bo\n"
        "NPP_SetWindow 300x120 window\n"
        "NPP_Destroy\n"
        "NP_Shutdown\n");
    EXPECT_EQ(readFile(snapshot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(BrowserProgram, CommandLineParametersAndErrors)
{
    const fs::path folder = dataFolder();
    const fs::path log = folder / "params.log";
    fs::remove(log);
    ASSERT_EQ(runBrowser({ "--param", "VimoxLibrary=lib", "--param", "Param2=x=1=2", "--width", "200", "--height",
                             "100", "--run-ms", "0", "vxtestplugin.so" },
                  log),
        0);
    const std::string text = readFile(log);
    EXPECT_NE(
        text.find("argc=2\n  VimoxLibrary=lib\n  Param2=x=1=2\nNPP_SetWindow 200x100 window\n"), std::string::npos)
        << text;

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        { {}, 2 },
        { { "--param", "novalue", "vxtestplugin.so" }, 2 },
        { { "--run-ms", "soon", "vxtestplugin.so" }, 2 },
        { { "--bogus", "vxtestplugin.so" }, 2 },
        { { "--page", (folder / "missing.html").string(), "vxtestplugin.so" }, 1 },
        { { "--run-ms", "0", "no-such-plugin.so" }, 1 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(runBrowser(testCase.arguments, folder / "errors.log"), testCase.status)
            << (testCase.arguments.empty() ? "" : testCase.arguments.front());
}

} // namespace

TEST(BrowserProgram, HelpPrintsUsageAndSucceeds)
{
    for (const char* program : { "vxbrowser", "vxappserver", "vxupdate" }) {
        const ProgramRun run = runProgram(program, { "--help" });
        EXPECT_EQ(run.status, 0) << program;
        EXPECT_EQ(run.out.rfind(std::string("usage: ") + program, 0), 0u) << program << ": " << run.out;
        EXPECT_NE(run.out.find("Exit status: 0 "), std::string::npos) << program << ": " << run.out;
        EXPECT_NE(run.out.find("\nExample"), std::string::npos) << program << ": " << run.out;
        EXPECT_EQ(run.err, "") << program;
    }
    // The window's size follows an open form, whatever --width and
    // --height asked for, and the help says so.
    EXPECT_NE(
        runProgram("vxbrowser", { "--help" }).out.find("an open form sizes the window to itself"), std::string::npos);
}

TEST(BrowserProgram, FailedConnectionIsPrintedAndEndsWithAnError)
{
    // The real plug-in against a local server and a web server that are
    // not there: the error box it shows reaches standard error, and the
    // run fails, and the program leaves nothing behind at exit.
    const std::string port = std::to_string(closedPort());
    struct Case {
        std::vector<std::string> parameters;
        const char* shown;
    };
    const Case cases[] = {
        { { "--param", "VimoxServer=" + port, "--param", "VimoxClass=wOrders" },
            "message box \"Error\": Could not connect to local server\n" },
        { { "--param", "WebServerUrl=127.0.0.1:" + port, "--param", "WebServerScript=/vimox/run" },
            "message box \"Error\": Error reading the response from the WEB server\n" },
    };
    for (const Case& testCase : cases) {
        std::vector<std::string> arguments = testCase.parameters;
        arguments.insert(arguments.end(), { "--stop-on-error", "--run-ms", "60000", "np_tulb.so" });
        const ProgramRun run = runProgram("vxbrowser", arguments, {});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(testCase.shown), std::string::npos) << run.err;
    }
}

TEST(BrowserProgram, AnOutputNamedFromAFolderThatIsGoneIsRefused)
{
    // Started in a folder that was removed, a relative output names
    // nothing: the run is refused, naming the option, and writes nothing.
    const fs::path started = fs::current_path();
    const fs::path gone = fs::absolute(dataFolder() / "gone_folder");
    fs::remove_all(gone);
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    const ProgramRun run
        = runProgram("vxbrowser", { "--headless", "--snapshot", "page.png", "--run-ms", "0", "vxtestplugin.so" });
    fs::current_path(started);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--snapshot page.png: the current folder cannot be read"), std::string::npos) << run.err;
}

TEST(BrowserProgram, AServersTextReachesTheTerminalPrintable)
{
    // The server's error text is shown in a message box and written to
    // standard error: its escape sequences and bells arrive as \xHH, its
    // lines stay lines.
    appserver::AppServer server;
    const std::string text = "\x1B]0;owned\x07"
                             "first\r\n\x1B[2Jsecond";
    ASSERT_TRUE(server.queue(
        appserver::ScriptedResponse::framed(cTULBmessError, std::vector<uint8_t>(text.begin(), text.end()))));
    ASSERT_TRUE(server.start()) << server.lastError();
    const ProgramRun run = runProgram("vxbrowser",
        { "--param", "VimoxServer=lib," + std::to_string(server.loopbackPort()), "--param", "VimoxClass=wOrders",
            "--stop-on-error", "--run-ms", "60000", "np_tulb.so" },
        {});
    server.stop();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\x1B]0;owned\\x07first\n\\x1B[2Jsecond\n"), std::string::npos) << run.err;
}

TEST(BrowserProgram, PageJavaCallsThePluginNativesOnTheRealJava)
{
    // The page ships the plug-in's Java class and a script; vxbrowser
    // starts the installed Java, binds the class's natives to the plug-in's
    // exports and runs the script, which calls them.
    appserver::AppServer server;
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = dataFolder();
    const fs::path page = folder / "java.html";
    const std::string serverText = "lib," + std::to_string(server.loopbackPort());
    std::ofstream(page) << "<html><body>\n"
                           "<embed type=\"application/vimox-plugin\" VimoxServer=\""
            + serverText
            + "\" VimoxClass=\"wOrders\" Param2=\"x=1\">\n"
              "<applet code=\"PageScript.class\" codebase=\"" VX_TEST_PAGE_JAR "\"></applet>\n"
              "</body></html>\n";
    const ProgramRun run = runProgram("vxbrowser", { "--page", page.string(), "--run-ms", "0", "np_tulb.so" });
    server.stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
        "plugins=1\n"
        "server="
            + serverText
            + "\n"
              "param2=x=1\n"
              "param3=[]\n"
              "param3=[k=\xC3\xA9]\n"
              "param2=[]\n"
              "redirect=null\n"
              "window=window of file://"
            + fs::absolute(page).string()
            + "\n"
              "stranger=null\n"
              "other thread=refused\n")
        << run.err;
}

TEST(BrowserProgram, PageJavaOfAPageInTheUsersFileFolderRunsOnlyWithConsent)
{
    // The same page, where a server's files are written and handed over as
    // pages: its class runs only when the person says yes to a question,
    // which a headless run answers with its default, No.
    appserver::AppServer server;
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path page = fs::path(vx::userFilesFolder()) / "served-java.html";
    std::ofstream(page) << "<embed type=\"application/vimox-plugin\" VimoxServer=\"lib,"
            + std::to_string(server.loopbackPort())
            + "\" VimoxClass=\"wOrders\">\n"
              "<applet code=\"PageScript.class\" codebase=\"" VX_TEST_PAGE_JAR "\"></applet>\n";
    const ProgramRun run = runProgram("vxbrowser", { "--page", page.string(), "--run-ms", "0", "np_tulb.so" });
    server.stop();
    fs::remove(page);
    EXPECT_EQ(run.out, "") << run.err;
    EXPECT_NE(run.err.find("vxbrowser: message box \"Java\": The page " + page.string()
                  + " lies in the user's file folder, where servers write files. Run its Java class PageScript?"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the page's Java class PageScript did not run: the page lies in the user's file folder"),
        std::string::npos)
        << run.err;
}

TEST(BrowserProgram, PageJavaAsksWhereServersWriteAlsoForAPageRemovedAsItOpens)
{
    // A server writes a page into the user's file folder, opens it and
    // deletes it while it opens (here the plug-in's NPP_New removes it):
    // the page still lay there when it was read, and its class once ran
    // unasked. The error pages the plug-in writes lie in the data folder
    // itself, and a page there asks too. Headless, the answer is No.
    struct Case {
        const char* name;
        fs::path page;
        bool removed;
        std::string place;
    };
    const Case cases[] = {
        { "removed from the file folder as it opens", fs::path(vx::userFilesFolder()) / "removed-java.html", true,
            "lies in the user's file folder, where servers write files" },
        { "in the data folder itself", fs::path(vxDataFolder()) / "vimox_error_java.htm", false,
            "lies in the data folder, where the plug-in writes the server's pages" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = dataFolder() / "removed-java.log";
        std::ofstream(c.page) << "<embed type=\"application/vimox-plugin\""
                + (c.removed ? " removeFile=\"" + c.page.string() + "\"" : std::string())
                + ">\n"
                  "<applet code=\"PageScript.class\" codebase=\"" VX_TEST_PAGE_JAR "\"></applet>\n";
        const ProgramRun run
            = runProgram("vxbrowser", { "--page", c.page.string(), "--run-ms", "0", "vxtestplugin.so" },
                { "VX_TEST_PLUGIN_LOG=" + log.string() });
        EXPECT_EQ(fs::exists(c.page), !c.removed);
        fs::remove(c.page);
        if (c.removed) {
            EXPECT_NE(readFile(log).find("  removed\n"), std::string::npos) << readFile(log);
        }
        EXPECT_NE(run.err.find("vxbrowser: message box \"Java\": The page " + c.page.string() + " " + c.place
                      + ". Run its Java class PageScript?"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("the page's Java class PageScript did not run: the page " + c.place), std::string::npos)
            << run.err;
    }
}

TEST(BrowserProgram, APageFilesAddressNamesThatFileWhateverItsNameHolds)
{
    // vxbrowser gives the plug-in the page's address, which the plug-in
    // decodes to judge where the page lies: a name holding "%2F.." once
    // went into it as it was, and decoded to a page outside the user's
    // file folder; "?" and "#" ended the path. The address the plug-in
    // is told, decoded, is the page's path.
    const fs::path page = fs::path(vx::userFilesFolder()) / "a%2F..%2F..%2F..%2F?#\xC3\xBC page.html";
    const fs::path log = dataFolder() / "address.log";
    std::ofstream(page) << "<embed type=\"application/vimox-plugin\" getUrl=\"javascript:location.href;\" logBody>\n";
    const ProgramRun run = runProgram("vxbrowser", { "--headless", "--page", page.string(), "vxtestplugin.so" },
        { "VX_TEST_PLUGIN_LOG=" + log.string() });
    fs::remove(page);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = readFile(log);
    const size_t body = text.find("  body=file://");
    ASSERT_NE(body, std::string::npos) << text;
    const std::string address = text.substr(body + 14, text.find('\n', body) - body - 14);
    std::string decoded;
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '%' && i + 2 < address.size()) {
            decoded += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += address[i];
        }
    }
    EXPECT_EQ(address.find_first_of("?# "), std::string::npos) << address;
    EXPECT_EQ(decoded, fs::absolute(page).string()) << address;
}

TEST(BrowserProgram, PageJavaWithoutAnInstalledJavaLeavesThePluginWorking)
{
    // JAVA_HOME names where Java is looked for; with none there the browser
    // offers no Java, the plug-in registers no class and the page still
    // runs.
    const fs::path folder = dataFolder();
    const fs::path page = folder / "nojava.html";
    const fs::path log = folder / "nojava.log";
    std::ofstream(page) << "<embed type=\"application/vimox-plugin\" VimoxClass=\"wOrders\">\n"
                           "<applet code=\"PageScript\" codebase=\"" VX_TEST_PAGE_JAR "\"></applet>\n";
    const ProgramRun run = runProgram("vxbrowser", { "--page", page.string(), "--run-ms", "0", "vxtestplugin.so" },
        { "JAVA_HOME=" + (folder / "no-java-here").string(), "VX_TEST_PLUGIN_LOG=" + log.string() });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no Java runtime found"), std::string::npos) << run.err;
    EXPECT_NE(readFile(log).find("NP_Initialize 14 nojava\nNPP_New"), std::string::npos) << readFile(log);
}

TEST(BrowserProgram, PageJavaWithoutThePluginClassGetsTheClassNotFoundException)
{
    // Java runs, but the page ships no class of the plug-in: the plug-in
    // throws ClassNotFoundException "TULB" into Java, registers nothing and
    // goes on without it; the page's script is missing too.
    appserver::AppServer server;
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = dataFolder();
    const fs::path page = folder / "noclass.html";
    fs::create_directories(folder / "empty-codebase");
    std::ofstream(page) << "<embed type=\"application/vimox-plugin\" VimoxServer=\"lib,"
            + std::to_string(server.loopbackPort())
            + "\">\n"
              "<applet code=\"PageScript\" codebase=\"empty-codebase\"></applet>\n";
    const ProgramRun run = runProgram("vxbrowser", { "--page", page.string(), "--run-ms", "0", "np_tulb.so" });
    server.stop();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the plug-in's Java class: java.lang.ClassNotFoundException: TULB\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the page's Java class PageScript did not run"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("message box"), std::string::npos) << run.err;
}

namespace {

// The demo form application of the peer, answering over HTTP.
struct DemoServer {
    appserver::AppServer server;
    appserver::DemoApplication application;
    DemoServer()
    {
        server.setTextEncoding(appserver::DemoApplication::kTextEncoding);
        server.setDefaultResponder(
            [this](const appserver::LoggedRequest& request) { return application.respond(request); });
    }
    std::vector<std::string> parameters() const
    {
        return { "--param", "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()), "--param",
            "WebServerScript=/vimox/run", "--param", "VimoxClass=wDemo", "--param", "VodirEdirideRedude=1" };
    }
};

} // namespace

namespace {

// Starts vxbrowser with the arguments, its standard error into `errFile`;
// the child's process id, or 0.
pid_t startBrowser(const std::vector<std::string>& arguments, const fs::path& errFile)
{
    const std::string program = (binFolder() / "vxbrowser").string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace

TEST(BrowserProgram, SignalsEndAScriptedRunAtOnceWithTheirStatus)
{
    // The script's second step pauses for ten minutes and its third would
    // write a snapshot: SIGINT or SIGTERM during the pause ends the run
    // there, with the signal's status, and no later step plays.
    for (const int signal : { SIGTERM, SIGINT }) {
        DemoServer demo;
        ASSERT_TRUE(demo.server.start()) << demo.server.lastError();
        const fs::path folder = dataFolder() / ("signalled-script-" + std::to_string(signal));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "script.txt") << "wait\npause 600000\nsnapshot late The step after the pause\n";
        std::vector<std::string> arguments { "--headless", "--script", (folder / "script.txt").string(), "--out-dir",
            (folder / "out").string() };
        for (const std::string& parameter : demo.parameters())
            arguments.push_back(parameter);
        arguments.push_back("np_tulb.so");
        const pid_t child = startBrowser(arguments, folder / "err.txt");
        ASSERT_NE(child, 0);
        // Once the form is asked for, the script is at its wait or pause.
        const bool requested = demo.server.waitForRequests(1, std::chrono::seconds(60));
        kill(child, signal);
        int status = 0;
        const bool ended = testsupport::childEndsWithin(child, std::chrono::seconds(60), status);
        demo.server.stop();
        ASSERT_TRUE(requested);
        ASSERT_TRUE(ended) << "the run played on after signal " << signal << ": " << readFile(folder / "err.txt");
        EXPECT_EQ(status, 128 + signal) << readFile(folder / "err.txt");
        EXPECT_FALSE(fs::exists(folder / "out" / "late.png"));
    }
}

TEST(BrowserProgram, SigtermEndsAHeadlessRunAndWritesItsSnapshot)
{
    DemoServer demo;
    ASSERT_TRUE(demo.server.start()) << demo.server.lastError();
    const fs::path snapshot = dataFolder() / "signalled.png";
    const fs::path errFile = dataFolder() / "signalled.err";
    fs::remove(snapshot);
    const std::string program = (binFolder() / "vxbrowser").string();
    std::vector<std::string> words { program, "--headless", "--run-ms", "600000", "--snapshot", snapshot.string() };
    for (const std::string& parameter : demo.parameters())
        words.push_back(parameter);
    words.push_back("np_tulb.so");
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The form's first request shows the run is under way.
    const bool requested = demo.server.waitForRequests(1, std::chrono::seconds(60));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    demo.server.stop();
    ASSERT_TRUE(requested);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << readFile(errFile);
    EXPECT_NE(readFile(errFile).find("stopped by a signal"), std::string::npos) << readFile(errFile);
    EXPECT_EQ(readFile(snapshot).substr(1, 3), "PNG");
}

TEST(BrowserProgram, HeadlessRunWithoutATimeEndsOnceThePageIsIdle)
{
    DemoServer demo;
    ASSERT_TRUE(demo.server.start()) << demo.server.lastError();
    std::vector<std::string> arguments { "--headless", "--idle-ms", "100" };
    for (const std::string& parameter : demo.parameters())
        arguments.push_back(parameter);
    arguments.push_back("np_tulb.so");
    const ProgramRun run = runProgram("vxbrowser", arguments);
    demo.server.stop();
    EXPECT_EQ(run.status, 0) << run.err;
    // The form was asked for and answered before the run ended.
    EXPECT_GE(demo.server.requests().size(), 1u);
}
