#include "relaunch.h"

#include "comms.h"

#include <gtest/gtest.h>

#include "vx/clock.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace nptulb;

namespace {

std::filesystem::path testFolder()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    std::filesystem::path folder = std::filesystem::path(data ? data : "/tmp") / "relaunch";
    std::filesystem::create_directories(folder);
    return folder;
}

// A program that writes its arguments, one a line, to a file.
std::string recordingProgram(const std::filesystem::path& output)
{
    // One script per output file: tests may run side by side.
    std::filesystem::path script = output;
    script.replace_extension(".sh");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output.string()
                          << ".part'\nmv '" << output.string() << ".part' '" << output.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

std::string waitForFile(const std::filesystem::path& path)
{
    // The child is another process that nothing here can join: watch its
    // folder and look again on each change there, so the wait ends on the
    // script's final rename. The watch is set before the first look, so a
    // file that appeared already is seen and a later rename is not missed.
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0) << "inotify";
    if (watch >= 0) {
        EXPECT_GE(inotify_add_watch(watch, path.parent_path().c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE), 0);
        alignas(inotify_event) char events[4096];
        while (!std::filesystem::exists(path)) {
            pollfd ready { watch, POLLIN, 0 };
            // The bound only turns a child that never writes into a failure
            // instead of a hang; the wait ends on the folder's change.
            if (poll(&ready, 1, 120000) <= 0 || read(watch, events, sizeof(events)) < 0)
                break;
        }
        close(watch);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ends a started program and all it started (it leads a session of its
// own), then waits on a pidfd until it has exited; the plug-in's watcher
// thread collects its status. The bound only turns a hang into a failure.
void endSession(pid_t leader)
{
    ASSERT_GT(leader, 0);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
    ASSERT_GE(exited, 0);
    EXPECT_EQ(kill(-leader, SIGKILL), 0);
    pollfd ended { exited, POLLIN, 0 };
    EXPECT_EQ(poll(&ended, 1, 60000), 1) << "the program did not end";
    close(exited);
}

std::vector<qchar> qcharsOf(const char* text)
{
    std::vector<qchar> out;
    for (; *text; ++text)
        out.push_back(qchar(uint8_t(*text)));
    out.push_back(0);
    return out;
}

struct FakeJavaScriptBrowser {
    static inline std::string lastQuery;
    static NPError getUrl(NPP, const char* url, const char* window)
    {
        EXPECT_EQ(window, nullptr);
        lastQuery = url;
        return NPERR_NO_ERROR;
    }
};

} // namespace

TEST(Relaunch, BrowserKindsFromProgramNames)
{
    EXPECT_EQ(browserKind("C:\\Program Files\\IEXPLORE.EXE"), kBrowserExplorer);
    EXPECT_EQ(browserKind("/usr/bin/netscape"), kBrowserNetscape);
    EXPECT_EQ(browserKind("netscp.exe"), kBrowserNetscape);
    EXPECT_EQ(browserKind("OPERA.EXE"), kBrowserOpera);
    EXPECT_EQ(browserKind("/usr/lib/firefox/firefox"), kBrowserOther);
    EXPECT_EQ(browserKind(""), kBrowserOther);
}

TEST(Relaunch, PageAddressFromTheAnswer)
{
    std::vector<uint8_t> utf16;
    for (char c : std::string("http://h/p"))
        utf16.insert(utf16.end(), { uint8_t(c), 0 });
    utf16.insert(utf16.end(), { 0, 0, 'x', 0 });
    EXPECT_EQ(pageUrlFromAnswer(utf16, kBrowserOpera), "http://h/p");
    std::vector<uint8_t> utf8 = { 'h', 't', 't', 'p', 's', ':', '/', '/', 'a', 0, 'b' };
    EXPECT_EQ(pageUrlFromAnswer(utf8, kBrowserOther), "https://a");
    std::vector<uint8_t> script = { 'j', 'a', 'v', 'a', 's', 'c', 'r', 'i', 'p', 't', ':', '1', 0 };
    EXPECT_EQ(pageUrlFromAnswer(script, kBrowserOther), "");
}

TEST(Relaunch, ArgumentsReachTheProgramUninterpreted)
{
    std::filesystem::path output = testFolder() / "arguments-direct.txt";
    std::filesystem::remove(output);
    std::vector<std::string> argv = relaunchArguments(
        recordingProgram(output), "/usr/bin/browser", { "one two", "$(touch x); `y`" }, "http://h/p?a=1&b=2");
    ASSERT_TRUE(startProgram(argv));
    EXPECT_EQ(waitForFile(output), "/usr/bin/browser\none two\n$(touch x); `y`\n-u\nhttp://h/p?a=1&b=2\n");
    EXPECT_FALSE(startProgram({ "/no/such/program" }));
    EXPECT_FALSE(startProgram({}));
}

// The ready wait runs on the platform clock; on a manual clock it moves the
// clock itself, so a stall costs no real time. An updater that keeps
// descriptor 3 open and says nothing holds this process for exactly the
// whole wait (here 300 ms); it is then ended with its session.
TEST(Relaunch, AStalledProgramIsWaitedForOnlyToTheDeadline)
{
    vxClockSetManual(1000, 0);
    setProgramReadyWait(300);
    const ULONGLONG before = GetTickCount64();
    pid_t child = 0;
    const bool started = startProgram({ "/bin/sh", "-c", "exec sleep 60" }, &child);
    const ULONGLONG waited = GetTickCount64() - before;
    setProgramReadyWait(5000);
    vxClockSetReal();
    ASSERT_TRUE(started);
    EXPECT_EQ(waited, 300u);
    endSession(child);
}

// An updater that writes a byte every 50 ms, twenty times, does not hold
// this process past the whole wait: each byte is dropped and the deadline
// stays where it was. The bytes come from a clock listener, which runs on
// each step the wait makes, so they arrive at known times.
TEST(Relaunch, ADrippingProgramIsWaitedForOnlyToTheDeadline)
{
    int ends[2] = { -1, -1 };
    ASSERT_EQ(pipe(ends), 0);
    struct Drip {
        int descriptor;
        ULONGLONG next;
        int written;
    };
    vxClockSetManual(1000, 0);
    Drip drip { ends[1], GetTickCount64() + 50, 0 };
    const uint32_t listener = vxClockAddListener(
        [](void* context) {
            auto& state = *static_cast<Drip*>(context);
            if (state.written < 20 && GetTickCount64() >= state.next) {
                state.written += static_cast<int>(write(state.descriptor, "x", 1));
                state.next += 50;
            }
        },
        &drip);
    setProgramReadyWait(300);
    const ULONGLONG before = GetTickCount64();
    waitForProgramReady(ends[0]);
    const ULONGLONG waited = GetTickCount64() - before;
    vxClockRemoveListener(listener);
    setProgramReadyWait(5000);
    vxClockSetReal();
    EXPECT_EQ(waited, 300u);
    EXPECT_EQ(drip.written, 6) << "a byte every 50 ms of the wait";
    close(ends[0]);
    close(ends[1]);
}

TEST(Relaunch, PageAddressIsAskedOfTheBrowserAndPassedOn)
{
    std::filesystem::path output = testFolder() / "arguments-relaunch.txt";
    std::filesystem::remove(output);
    NPNetscapeFuncs browser {};
    browser.version = 14;
    browser.geturl = &FakeJavaScriptBrowser::getUrl;
    Comms comms(&browser, nullptr, nullptr);
    uint8_t inMessageBox = 0;
    Relaunch relaunch(&browser, nullptr, nullptr, &inMessageBox);
    comms.useJavaScriptMode([&relaunch](const std::vector<uint8_t>& answer) { relaunch.pageUrlArrived(answer); });

    std::string program = recordingProgram(output);
    std::vector<qchar> programText = qcharsOf(program.c_str());
    std::vector<qchar> first = qcharsOf("-a");
    std::vector<qchar> second = qcharsOf("b c");
    RelaunchRecord record {};
    record.count = 2;
    record.arguments[0] = first.data();
    record.arguments[1] = second.data();
    record.program = programText.data();
    ASSERT_TRUE(relaunch.start(record));
    EXPECT_TRUE(relaunch.waitingForPageUrl());
    EXPECT_EQ(FakeJavaScriptBrowser::lastQuery, "javascript:parent.document.location;");

    comms.streamNew("text/plain");
    comms.streamWrite(0, 9, "http://pa");
    comms.streamWrite(0, 8, "ge/x.htm");
    comms.streamDestroy();
    EXPECT_FALSE(relaunch.waitingForPageUrl());
    std::string arguments = waitForFile(output);
    EXPECT_NE(arguments.find("\n-a\nb c\n-u\nhttp://page/x.htm\n"), std::string::npos) << arguments;
}
