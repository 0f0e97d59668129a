// The live window under a real X server: Xvfb on a display of its own
// choosing, vxbrowser with the real plug-in against `vxappserver --demo`,
// and real X input from xdotool (a click into the name field,
// typed text with a space and a Backspace, a click on the button, a click
// on the OK button of the answer's box where the browser says it is, then
// each radio button chosen and sent, its answer box closed with Return;
// then the Lists tab, a click into a grid cell and a number typed there, a
// combo line chosen with one click). The server must get row 18 with
// exactly the typed value (each character once), each answer must name the
// colour chosen, the grid's total must count the typed number, the combo's
// choice must reach the server, and the final snapshot must show the typed
// number in its cell. Nothing waits a fixed time or looks again on a timer:
// the programs write their output files into the test's folder, and a step
// looks again each time inotify reports a change there (the browser says
// on standard error how far the page's requests are, each time that
// changes); child exits are waited for on a pidfd. A generous bound only
// turns a hang into a failure.

#include "browser_forms.h"
#include "browser_run.h"
#include "form_run.h"
#include "window_manager_close.h"

#include "vx/screen_view.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(60);

using browserrun::binFolder;
using browserrun::Image;
using browserrun::readFile;
using browserrun::readPng;

// The program's path when it is on PATH, else empty.
std::string onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// Milliseconds left until the deadline, for poll; zero once it passed.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A process this test started; ended by its id when the test ends.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    // Starts the program with the environment and `extra` (NAME=value
    // entries that replace those of the same name); standard output
    // and error go to the files; the descriptor `keep` stays open in the
    // child, `closeInChild` is closed there.
    bool start(const std::vector<std::string>& words, const std::vector<std::string>& extra, const fs::path& out,
        const fs::path& err, int closeInChild = -1)
    {
        std::vector<std::string> argvText = words;
        std::vector<char*> argv;
        argv.reserve(argvText.size() + 1);
        for (auto& word : argvText)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText = extra;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            const auto replaced = [&text](const std::string& given) {
                const size_t equals = given.find('=');
                return text.substr(0, equals + 1) == std::string_view(given).substr(0, equals + 1);
            };
            if (std::none_of(extra.begin(), extra.end(), replaced))
                envText.emplace_back(text);
        }
        std::vector<char*> envp;
        envp.reserve(envText.size() + 1);
        for (auto& entry : envText)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (closeInChild >= 0)
            posix_spawn_file_actions_addclose(&actions, closeInChild);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            m_pid = -1;
        // Readable once the child has ended; it is not reaped until
        // waitpid, so the id cannot name another process meanwhile.
        if (m_pid > 0)
            m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        return m_pid > 0 && m_pidfd >= 0;
    }

    pid_t pid() const { return m_pid; }
    int pidfd() const { return m_pidfd; }

    // Whether it has exited (its status in `status`), without waiting.
    bool exited(int& status)
    {
        if (m_pid <= 0)
            return true;
        int raw = 0;
        if (waitpid(m_pid, &raw, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
    }

    // Waits on its pidfd until it has exited (its status in `status`);
    // false when the deadline came first.
    bool waitExit(int& status, Clock::time_point deadline)
    {
        while (!exited(status)) {
            pollfd ended { m_pidfd, POLLIN, 0 };
            const int left = millisecondsLeft(deadline);
            if (left == 0 || (poll(&ended, 1, left) < 0 && errno != EINTR))
                return false;
        }
        return true;
    }

    // Asks it to end (SIGTERM) and waits for it within the bound; then
    // kills it.
    void end()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            if (!waitExit(status, Clock::now() + kBound)) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
        }
        if (m_pidfd >= 0)
            close(m_pidfd);
        m_pidfd = -1;
    }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
};

// The changes in the test's folder, where every program this test starts
// writes its output files.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0
            && inotify_add_watch(m_fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return m_fd >= 0; }

    // Looks at the condition, and again after each change in the folder,
    // until it holds. False when one of the programs it needs ends first
    // (after one last look) or when the bound passes. The watch was set
    // before the programs started, so no change between a look and the
    // wait is missed.
    bool until(const std::function<bool()>& condition, std::initializer_list<const Child*> needed = {})
    {
        const auto deadline = Clock::now() + kBound;
        std::vector<pollfd> waits { { m_fd, POLLIN, 0 } };
        for (const Child* child : needed)
            waits.push_back({ child->pidfd(), POLLIN, 0 });
        alignas(inotify_event) char events[4096];
        while (!condition()) {
            const int left = millisecondsLeft(deadline);
            if (left == 0)
                return false;
            if (poll(waits.data(), waits.size(), left) < 0 && errno != EINTR)
                return false;
            while (read(m_fd, events, sizeof events) > 0) { }
            for (size_t i = 1; i < waits.size(); ++i)
                if (waits[i].revents != 0)
                    return condition();
        }
        return true;
    }

private:
    int m_fd;
};

// Runs a short command (xdotool) to its end; its exit status and output.
int runCommand(
    const std::vector<std::string>& words, const std::string& display, const fs::path& folder, std::string& out)
{
    Child child;
    const fs::path outFile = folder / "command.out";
    if (!child.start(words, { "DISPLAY=" + display }, outFile, folder / "command.err"))
        return -1;
    int status = -1;
    if (!child.waitExit(status, Clock::now() + kBound))
        return -1;
    out = readFile(outFile);
    return status;
}

// Starts Xvfb on a free display that it picks itself (-displayfd) and
// waits until it names it; empty on failure.
std::string startXvfb(Child& xvfb, const std::string& program, const fs::path& folder)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const bool started = xvfb.start(
        { program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, {},
        folder / "xvfb.out", folder / "xvfb.err", fds[0]);
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + kBound;
    while (started) {
        pollfd readable { fds[0], POLLIN, 0 };
        const int left = millisecondsLeft(deadline);
        const int ready = left == 0 ? 0 : poll(&readable, 1, left);
        if (ready == 0)
            break;
        if (ready < 0)
            continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// The text up to and with its last line end: the whole lines of a log
// that its writer may be adding to.
std::string wholeLines(const std::string& text)
{
    const size_t end = text.rfind('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The lines of the server's output that start with the prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The platform's screen view that the live window copies from: it shows
// what is drawn on the screen, and the change count moves with drawing.
TEST(ScreenView, ShowsWhatIsDrawnAndCountsChanges)
{
    VxScreenView view {};
    ASSERT_TRUE(vxScreenView(&view));
    EXPECT_EQ(view.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(view.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GE(view.stride, view.width * 4);
    const ULONGLONG before = vxScreenChangeCount();
    EXPECT_EQ(before, view.changeCount);

    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT area { 10, 20, 30, 40 };
    FillRect(screen, &area, red);
    DeleteObject(red);
    ReleaseDC(nullptr, screen);

    EXPECT_GT(vxScreenChangeCount(), before);
    const auto pixel = [&view](int x, int y) {
        return view.pixels + static_cast<ptrdiff_t>(y) * view.stride + static_cast<ptrdiff_t>(x) * 4;
    };
    const BYTE* inside = pixel(15, 25);
    EXPECT_TRUE(inside[0] == 0 && inside[1] == 0 && inside[2] == 255) << "blue, green, red bytes";
    const BYTE* outside = pixel(30, 25);
    EXPECT_FALSE(outside[0] == 0 && outside[1] == 0 && outside[2] == 255) << "the right edge is exclusive";
    EXPECT_FALSE(vxScreenView(nullptr));
}

TEST(LiveWindow, RealClicksAndTypedTextUnderXvfbReachTheServerAndShow)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfbProgram.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";

    const fs::path folder = browserrun::freshFolder("live_window");
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching()) << "inotify";

    // The demo application server prints its port and then each request
    // it decoded, one line each.
    Child server;
    const fs::path serverOut = folder / "vxappserver.out";
    ASSERT_TRUE(
        server.start({ (binFolder() / "vxappserver").string(), "--demo" }, {}, serverOut, folder / "vxappserver.err"));
    std::string port;
    ASSERT_TRUE(watch.until(
        [&] {
            const auto lines = linesStarting(readFile(serverOut), "http ");
            port = lines.empty() ? std::string() : lines.front().substr(5);
            return !port.empty();
        },
        { &server }))
        << readFile(folder / "vxappserver.err");
    const auto requests = [&] { return linesStarting(readFile(serverOut), "request type "); };

    Child xvfb;
    const std::string display = startXvfb(xvfb, xvfbProgram, folder);
    ASSERT_FALSE(display.empty()) << readFile(folder / "xvfb.err");

    Child browser;
    const fs::path snapshot = folder / "final.png";
    ASSERT_TRUE(browser.start(
        { (binFolder() / "vxbrowser").string(), "--param", "WebServerUrl=127.0.0.1:" + port, "--param",
            "WebServerScript=/vimox/run", "--param", "VimoxClass=wDemo", "--param", "VodirEdirideRedude=1", "--run-ms",
            "300000", "--snapshot", snapshot.string(), (binFolder() / "np_tulb.so").string() },
        { "DISPLAY=" + display }, folder / "vxbrowser.out", folder / "vxbrowser.err"));
    const auto browserLog = [&] { return readFile(folder / "vxbrowser.err"); };

    // The browser says on standard error how far the page's requests are
    // each time that changes.
    const auto lastRequests = [&] {
        static const std::regex said("the page's requests: answered ([0-9]+), waiting ([0-9]+)");
        const std::string log = browserLog();
        std::pair<unsigned long, unsigned long> answeredWaiting { 0, ~0UL };
        for (auto it = std::sregex_iterator(log.begin(), log.end(), said); it != std::sregex_iterator(); ++it)
            answeredWaiting = { std::stoul((*it)[1].str()), std::stoul((*it)[2].str()) };
        return answeredWaiting;
    };

    // The page is open once the form's request is answered and none is
    // waiting. The X server is then asked for the window by its title,
    // the page's (this page has none, so the program's name alone); --sync
    // waits there in case the window has not reached it yet.
    ASSERT_TRUE(watch.until(
        [&] {
            const auto [answered, pending] = lastRequests();
            return answered > 0 && pending == 0;
        },
        { &browser, &server }))
        << browserLog();
    // The browser's counts take in requests that never reach the server:
    // the page's own address, which the browser answers itself. Nothing
    // waits and nothing has been clicked yet, so the counts now tell how
    // many.
    const size_t serverRequestsAtOpen = requests().size();
    const size_t answeredAtOpen = lastRequests().first;
    ASSERT_GE(answeredAtOpen, serverRequestsAtOpen) << browserLog();
    const size_t answeredHere = answeredAtOpen - serverRequestsAtOpen;
    EXPECT_NE(browserLog().find("the window's title is \"vxbrowser\""), std::string::npos) << browserLog();
    std::string found;
    ASSERT_EQ(runCommand({ xdotool, "search", "--sync", "--name", "^vxbrowser$" }, display, folder, found), 0)
        << browserLog();
    const std::string window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty());

    const auto xdo = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> words { xdotool };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string out;
        return runCommand(words, display, folder, out);
    };
    // The name field is at (20,20)-(220,44) of the page, the button at
    // (20,100)-(140,130).
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "32", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "type", "--delay", "20", "Zoe Anx" }), 0);
    ASSERT_EQ(xdo({ "key", "BackSpace" }), 0);
    ASSERT_EQ(xdo({ "type", "--delay", "20", "n" }), 0);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "80", "115", "click", "1" }), 0);

    // The click's request reaches the server with the typed value.
    // Header [1, s1, s2, form, 0, 1, 0], row 18 for the name variable (form
    // 1, identifier 1) with exactly the typed value, row 16 for the click.
    std::string event;
    ASSERT_TRUE(watch.until(
        [&] {
            for (const std::string& line : requests())
                if (line.rfind("request type 5:", 0) == 0)
                    event = line;
            return !event.empty();
        },
        { &browser, &server }))
        << browserLog();
    EXPECT_NE(event.find(": [1, 5, 6, 1, , 1, ]"), std::string::npos) << event;
    EXPECT_NE(event.find(" [18, 1, 1, \"Zoe Ann\", , , ]"), std::string::npos) << "each character once: " << event;
    EXPECT_NE(event.find(" [16, 1, 3, 5, (), , ]"), std::string::npos) << event;

    // The server's first answer opens a box in the window; the person
    // clicks its OK button where the browser says it is, and it closes.
    const std::regex waiting("the message box \"Greeting\": Hello Zoe Ann[^\n]* waits for an answer in the window "
                             "\\(OK at ([0-9]+),([0-9]+)\\)");
    std::string announced;
    std::smatch where;
    ASSERT_TRUE(watch.until(
        [&] {
            announced = browserLog();
            return std::regex_search(announced, where, waiting);
        },
        { &browser }))
        << browserLog();
    const std::string okX = where[1].str();
    const std::string okY = where[2].str();
    EXPECT_EQ(browserLog().find("vxbrowser: message box \"Greeting\""), std::string::npos) << "still open";
    ASSERT_EQ(xdo({ "mousemove", "--window", window, okX, okY, "click", "1" }), 0);
    ASSERT_TRUE(watch.until(
        [&] { return browserLog().find("vxbrowser: message box \"Greeting\": Hello Zoe Ann") != std::string::npos; },
        { &browser }))
        << browserLog();

    // A person chooses each colour in turn and sends it: each answer names
    // the colour chosen, Red after Green too (its value 0 comes as an empty
    // cell). Each answer is a message box that Return closes; a step waits
    // until the browser says that one more box waits for an answer (each
    // box says so once, when it is up), and the boxes are logged as they
    // close.
    const auto boxesUp = [&] {
        const std::string log = browserLog();
        size_t count = 0;
        for (size_t at = log.find("waits for an answer in the window"); at != std::string::npos;
             at = log.find("waits for an answer in the window", at + 1))
            ++count;
        return count;
    };
    const char* const choices[][2] = { { "45", "green" }, { "28", "red" }, { "62", "blue" } };
    for (const auto& choice : choices) {
        const size_t before = boxesUp();
        ASSERT_EQ(xdo({ "mousemove", "--window", window, "262", choice[0], "click", "1" }), 0);
        ASSERT_EQ(xdo({ "mousemove", "--window", window, "80", "115", "click", "1" }), 0);
        ASSERT_TRUE(watch.until([&] { return boxesUp() > before; }, { &browser })) << browserLog();
        ASSERT_EQ(xdo({ "key", "Return" }), 0);
    }
    const std::string answer = "Hello Zoe Ann, you did not agree, you chose ";
    ASSERT_TRUE(watch.until([&] { return browserLog().find(answer + "blue") != std::string::npos; }, { &browser }))
        << browserLog();
    size_t at = 0;
    for (const char* colour : { "red", "green", "red", "blue" }) {
        at = browserLog().find(answer + colour, at);
        ASSERT_NE(at, std::string::npos) << "no answer " << colour << " in order:\n" << browserLog();
        ++at;
    }

    // A click's request is answered, and what it brings is in place, once
    // the browser says that it answered every request the server got and
    // its own, and that none waits. "None waits" alone tells nothing: the
    // browser reports when its loop comes round, and under load that can
    // be after the server got the click's request, so its last report is
    // still the one from before the click.
    const auto answeredAll = [&] {
        const size_t sent = requests().size();
        return watch.until(
            [&] {
                const auto [answered, pending] = lastRequests();
                return answered >= sent + answeredHere && pending == 0;
            },
            { &browser });
    };

    // The Lists tab: the server opens the second form, with its data grid
    // at (20,20) and its combo box at (420,170)-(580,194).
    size_t before = requests().size();
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "70", "457", "click", "1" }), 0);
    ASSERT_TRUE(watch.until([&] { return requests().size() > before; }, { &browser })) << browserLog();
    ASSERT_TRUE(answeredAll()) << browserLog();
    // A click on the Scones quantity cell (Qty column from x 161, row 2
    // at y 55-71) and "77" typed into it; Tab stores it. The combo's
    // button (its right 15 pixels) opens its popup under it, lines 12
    // pixels high from y 195: one click on the third, Large, chooses it.
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "185", "62", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "type", "--delay", "20", "77" }), 0);
    ASSERT_EQ(xdo({ "key", "Tab" }), 0);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "572", "182", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "480", "226", "click", "1" }), 0);
    // The Total button's client method adds up the quantities in the
    // browser: 3 + 77 + 2 + 4.
    const size_t boxesBefore = boxesUp();
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "500", "35", "click", "1" }), 0);
    ASSERT_TRUE(watch.until([&] { return boxesUp() > boxesBefore; }, { &browser })) << browserLog();
    EXPECT_NE(browserLog().find("the message box \"Total quantity\": 86 waits"), std::string::npos) << browserLog();
    ASSERT_EQ(xdo({ "key", "Return" }), 0);
    // A click on the Town heading goes to the server with the combo's
    // variable (Size, the form's variable 3) now Large.
    before = requests().size();
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "200", "179", "click", "1" }), 0);
    ASSERT_TRUE(watch.until([&] { return requests().size() > before; }, { &browser })) << browserLog();
    EXPECT_NE(requests().back().find(" [18, 2, 3, \"Large\", , , ]"), std::string::npos) << requests().back();

    // Every request the server got is answered before the window closes.
    ASSERT_TRUE(answeredAll()) << browserLog();

    // SIGTERM ends the run with its status, and the final snapshot is
    // written then.
    ASSERT_EQ(kill(browser.pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(browser.waitExit(status, Clock::now() + kBound));
    EXPECT_EQ(status, 128 + SIGTERM) << browserLog();
    EXPECT_NE(browserLog().find("Hello Zoe Ann"), std::string::npos) << browserLog();

    Image image;
    ASSERT_TRUE(readPng(snapshot, image));
    // The Lists form is in front at the end: the quantity typed into the
    // grid's cell shows there.
    EXPECT_GT(image.darkPixels(162, 56, 208, 70), 10) << "the typed quantity shows in its cell";
}

// A server may send a client method that never ends, and it holds the
// browser's loop. Closing the live window ends the run all the same, with
// the window manager's close, with Alt+F4 and with the window destroyed by
// another client (which once ended the browser with an X error): the
// click's method shows a
// box, which the person answers with Return, and then loops for ever; the
// close comes after the answer (or, read together with it, ends the box
// as a close does, and the method loops all the same).
TEST(LiveWindow, ClosingTheWindowEndsTheRunWhileAClientMethodNeverEnds)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfbProgram.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    const char* const endless = "On 5\n"
                                "OK message 'Looping'\n"
                                "While 1\n"
                                "Calculate L2 as 1\n"
                                "End while\n";
    for (const std::string gesture : { "the window manager's close", "Alt+F4", "another client's destroy" }) {
        SCOPED_TRACE(gesture);
        const fs::path folder = browserrun::freshFolder(gesture == "Alt+F4" ? "live_endless_alt_f4"
                : gesture == "another client's destroy"                     ? "live_endless_destroyed"
                                                                            : "live_endless_close");
        FolderWatch watch(folder);
        ASSERT_TRUE(watch.watching()) << "inotify";
        appserver::AppServer server;
        browserforms::SumApplication application(endless);
        server.setDefaultResponder(
            [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
        ASSERT_TRUE(server.start()) << server.lastError();
        Child xvfb;
        const std::string display = startXvfb(xvfb, xvfbProgram, folder);
        ASSERT_FALSE(display.empty()) << readFile(folder / "xvfb.err");

        Child browser;
        const fs::path snapshot = folder / "final.png";
        ASSERT_TRUE(browser.start({ (binFolder() / "vxbrowser").string(), "--param",
                                      "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()), "--param",
                                      "WebServerScript=/vimox/run", "--param", "VimoxClass=wSum", "--run-ms", "300000",
                                      "--snapshot", snapshot.string(), (binFolder() / "np_tulb.so").string() },
            { "DISPLAY=" + display }, folder / "vxbrowser.out", folder / "vxbrowser.err"));
        const auto browserLog = [&] { return readFile(folder / "vxbrowser.err"); };
        // The form is open once the page's requests are answered.
        ASSERT_TRUE(watch.until(
            [&] {
                static const std::regex said("the page's requests: answered [1-9][0-9]*, waiting 0\n");
                return std::regex_search(browserLog(), said);
            },
            { &browser }))
            << browserLog();
        std::string found;
        ASSERT_EQ(runCommand({ xdotool, "search", "--sync", "--name", "^vxbrowser$" }, display, folder, found), 0)
            << browserLog();
        const std::string window = found.substr(0, found.find('\n'));
        ASSERT_FALSE(window.empty());
        const auto xdo = [&](const std::vector<std::string>& arguments) {
            std::vector<std::string> words { xdotool };
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::string out;
            return runCommand(words, display, folder, out);
        };
        // The Sum button lies at (20,20)-(160,50).
        ASSERT_EQ(xdo({ "mousemove", "--window", window, "80", "35", "click", "1" }), 0);
        ASSERT_TRUE(watch.until(
            [&] {
                const std::string log = browserLog();
                const size_t box = log.find("Looping");
                return box != std::string::npos
                    && log.find("waits for an answer in the window", box) != std::string::npos;
            },
            { &browser }))
            << browserLog();
        ASSERT_EQ(xdo({ "key", "Return" }), 0);
        if (gesture == "Alt+F4")
            ASSERT_EQ(xdo({ "key", "alt+F4" }), 0);
        else if (gesture == "another client's destroy")
            ASSERT_TRUE(browsertest::destroyFromOutside(display, std::stoul(window)));
        else
            ASSERT_TRUE(browsertest::sendWindowManagerClose(display, std::stoul(window)));

        int status = -1;
        ASSERT_TRUE(browser.waitExit(status, Clock::now() + kBound)) << "the run went on: " << browserLog();
        EXPECT_EQ(status, 0) << browserLog();
        EXPECT_NE(browserLog().find("the window was closed while a client method ran; the method was stopped"),
            std::string::npos)
            << browserLog();
        Image image;
        EXPECT_TRUE(readPng(snapshot, image)) << "the snapshot is written when the run ends";
        server.stop();
    }
}

void runUntilAnotherClientEndsTheWindow(bool reparented)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfbProgram.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    const fs::path folder = browserrun::freshFolder(reparented ? "live_reparented" : "live_destroyed");
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching()) << "inotify";
    appserver::AppServer server;
    appserver::DemoApplication application;
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    ASSERT_TRUE(server.start()) << server.lastError();
    Child xvfb;
    const std::string display = startXvfb(xvfb, xvfbProgram, folder);
    ASSERT_FALSE(display.empty()) << readFile(folder / "xvfb.err");

    Child browser;
    const fs::path snapshot = folder / "final.png";
    ASSERT_TRUE(browser.start({ (binFolder() / "vxbrowser").string(), "--param",
                                  "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()), "--param",
                                  "WebServerScript=/vimox/run", "--param", "VimoxClass=wDemo", "--run-ms", "300000",
                                  "--snapshot", snapshot.string(), (binFolder() / "np_tulb.so").string() },
        { "DISPLAY=" + display }, folder / "vxbrowser.out", folder / "vxbrowser.err"));
    const auto browserLog = [&] { return readFile(folder / "vxbrowser.err"); };
    ASSERT_TRUE(watch.until(
        [&] {
            static const std::regex said("the page's requests: answered [1-9][0-9]*, waiting 0\n");
            return std::regex_search(browserLog(), said);
        },
        { &browser }))
        << browserLog();
    std::string found;
    ASSERT_EQ(runCommand({ xdotool, "search", "--sync", "--name", "^vxbrowser$" }, display, folder, found), 0)
        << browserLog();
    const std::string window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty());
    if (reparented)
        ASSERT_TRUE(browsertest::reparentAndDestroyTheParent(display, std::stoul(window)));
    else
        ASSERT_TRUE(browsertest::destroyFromOutside(display, std::stoul(window)));

    int status = -1;
    ASSERT_TRUE(browser.waitExit(status, Clock::now() + kBound)) << "the run went on: " << browserLog();
    EXPECT_EQ(status, 0) << browserLog();
    EXPECT_EQ(browserLog().find("X Error"), std::string::npos) << browserLog();
    Image image;
    EXPECT_TRUE(readPng(snapshot, image)) << "the snapshot is written when the run ends";
    server.stop();
}

// The window destroyed by another client while the page idles ends the run
// as its close does: status 0 and the final snapshot, where the browser
// once died of the X error of its next request on the gone window. The
// same when another client took the window into a window of its own and
// then destroyed that: the browser once hung in its teardown, destroying
// the window it had been told was gone.
TEST(LiveWindow, TheWindowDestroyedByAnotherClientEndsTheRunAsItsClose)
{
    for (const bool reparented : { false, true }) {
        SCOPED_TRACE(reparented ? "reparented, its new parent destroyed" : "destroyed");
        runUntilAnotherClientEndsTheWindow(reparented);
    }
}

// The live window's clipboard is the display's: text selected and copied
// in an entry field (Ctrl+A, Ctrl+C) can be pasted in another program
// (xclip reads it back from the X clipboard), and text another program
// copied (xclip holds it) is pasted into the other field (Ctrl+V), which
// sends it to the server with the next click.
TEST(LiveWindow, CopyAndPasteGoThroughTheDisplaysClipboard)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    const std::string xclip = onPath("xclip");
    if (xvfbProgram.empty() || xdotool.empty() || xclip.empty())
        GTEST_SKIP() << "Xvfb, xdotool and xclip are needed (scripts/install-deps installs them)";
    const fs::path folder = browserrun::freshFolder("live_clipboard");
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching()) << "inotify";

    // Two entry fields, the first bound to First ("Zoë copies"), the
    // second to Second (empty), and a button whose click goes to the
    // server with the variables that changed.
    formrun::FormLayout form;
    form.width = 600;
    form.height = 120;
    form.fields = {
        { 1, "first", "wobrel", "Single Line Edit", "First", 20, 20, 200, 24, formrun::entryLook(), {},
            formrun::kBorderSunken },
        { 2, "second", "wobrel", "Single Line Edit", "Second", 20, 60, 200, 24, formrun::entryLook(), {},
            formrun::kBorderSunken },
        { 3, "send", "wobrel", "Push Button", "", 420, 20, 120, 30, { { -444, appserver::ListCell::of("Send") } },
            { formrun::kEventClick } },
    };
    form.variables = { { "First", fftCharacter, appserver::ListCell::of("Zo\u00eb copies") },
        { "Second", fftCharacter, appserver::ListCell::of("") } };
    appserver::AppServer server;
    server.setDefaultResponder([&form](const appserver::LoggedRequest& request) {
        const uint16_t type = request.frame.messageType;
        if (type == 1 && request.list)
            return appserver::ScriptedResponse::rows(2, appserver::openFormRows(form, 5, 6, { "Liberation Sans" }));
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    Child xvfb;
    const std::string display = startXvfb(xvfb, xvfbProgram, folder);
    ASSERT_FALSE(display.empty()) << readFile(folder / "xvfb.err");

    Child browser;
    ASSERT_TRUE(browser.start(
        { (binFolder() / "vxbrowser").string(), "--param",
            "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()), "--param", "WebServerScript=/vimox/run",
            "--param", "VimoxClass=wFields", "--run-ms", "300000", (binFolder() / "np_tulb.so").string() },
        { "DISPLAY=" + display }, folder / "vxbrowser.out", folder / "vxbrowser.err"));
    const auto browserLog = [&] { return readFile(folder / "vxbrowser.err"); };
    // How many requests the browser says it has answered, once none waits.
    const auto answered = [&] {
        static const std::regex said("the page's requests: answered ([0-9]+), waiting ([0-9]+)");
        const std::string log = browserLog();
        unsigned long count = 0;
        unsigned long waiting = 1;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), said); it != std::sregex_iterator(); ++it) {
            count = std::stoul((*it)[1].str());
            waiting = std::stoul((*it)[2].str());
        }
        return waiting == 0 ? count : 0;
    };
    ASSERT_TRUE(watch.until([&] { return answered() > 0; }, { &browser })) << browserLog();
    std::string found;
    ASSERT_EQ(runCommand({ xdotool, "search", "--sync", "--name", "^vxbrowser$" }, display, folder, found), 0)
        << browserLog();
    const std::string window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty());
    const auto xdo = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> words { xdotool };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::string out;
        return runCommand(words, display, folder, out);
    };
    // A click on Send, and the wait for its answer: the window takes its
    // events in order, so what was typed before has been taken then.
    const auto send = [&] {
        const unsigned long before = answered();
        EXPECT_EQ(xdo({ "mousemove", "--window", window, "480", "35", "click", "1" }), 0);
        return watch.until([&] { return answered() > before; }, { &browser });
    };
    // The last value the client sent for a variable (its column among the
    // form's variables).
    const auto sent = [&server](int32_t column) {
        std::string value = "(not sent)";
        for (const auto& request : server.requests())
            if (request.list)
                for (const auto& row : request.list->rows)
                    if (row.size() >= 4 && formrun::isInteger(row[0], 18) && formrun::isInteger(row[2], column))
                        value = row[3].text;
        return value;
    };

    // Copy in the page, paste in another program.
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "32", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "key", "ctrl+a" }), 0);
    ASSERT_EQ(xdo({ "key", "ctrl+c" }), 0);
    ASSERT_TRUE(send()) << browserLog();
    std::string pasted;
    ASSERT_EQ(runCommand({ xclip, "-selection", "clipboard", "-o" }, display, folder, pasted), 0)
        << readFile(folder / "command.err");
    EXPECT_EQ(pasted, "Zo\u00eb copies");

    // Copy in another program (xclip holds the text until it ends), paste
    // in the page.
    {
        std::ofstream text(folder / "copied.txt", std::ios::binary);
        text << "Back from X \u00e9t\u00e9";
    }
    Child holder;
    ASSERT_TRUE(holder.start({ xclip, "-selection", "clipboard", "-i", "-quiet", (folder / "copied.txt").string() },
        { "DISPLAY=" + display }, folder / "xclip.out", folder / "xclip.err"));
    ASSERT_TRUE(watch.until(
        [&] { return readFile(folder / "xclip.err").find("Waiting for selection requests") != std::string::npos; },
        { &holder }))
        << readFile(folder / "xclip.err");
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "72", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "key", "ctrl+v" }), 0);
    ASSERT_TRUE(send()) << browserLog();
    EXPECT_EQ(sent(2), "Back from X \u00e9t\u00e9");
    EXPECT_EQ(sent(1), "(not sent)") << "copying leaves the first field's value as it was";
    server.stop();
}

// The demo application on a server of the test's own and vxbrowser with
// the real plug-in showing it live on an Xvfb display of the test's own,
// for a test that acts as a person does through xdotool. start() reports a
// fatal failure when something does not come up.
class LiveDemo {
public:
    explicit LiveDemo(const std::string& name)
        : m_folder(browserrun::freshFolder(name))
        , m_watch(m_folder)
    {
    }

    // Starts the server, the display and the browser (with `options`
    // before the plug-in) and waits until the page is open and its window
    // is known to the display.
    void start(const std::string& xvfbProgram, const std::string& xdotool, const std::vector<std::string>& options)
    {
        m_xdotool = xdotool;
        ASSERT_TRUE(m_watch.watching()) << "inotify";
        m_server.setTextEncoding(appserver::DemoApplication::kTextEncoding);
        m_server.setDefaultResponder(
            [this](const appserver::LoggedRequest& request) { return m_application.respond(request); });
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        m_display = startXvfb(m_xvfb, xvfbProgram, m_folder);
        ASSERT_FALSE(m_display.empty()) << readFile(m_folder / "xvfb.err");
        std::vector<std::string> words { (binFolder() / "vxbrowser").string(), "--param",
            "WebServerUrl=127.0.0.1:" + std::to_string(m_server.httpPort()), "--param", "WebServerScript=/vimox/run",
            "--param", "VimoxClass=wDemo", "--param", "VodirEdirideRedude=1", "--run-ms", "300000" };
        words.insert(words.end(), options.begin(), options.end());
        words.push_back((binFolder() / "np_tulb.so").string());
        ASSERT_TRUE(
            m_browser.start(words, { "DISPLAY=" + m_display }, m_folder / "vxbrowser.out", m_folder / "vxbrowser.err"));
        ASSERT_TRUE(until([this] { return settled(); })) << log();
        std::string found;
        ASSERT_EQ(runCommand({ xdotool, "search", "--sync", "--name", "^vxbrowser$" }, m_display, m_folder, found), 0)
            << log();
        m_window = found.substr(0, found.find('\n'));
        ASSERT_FALSE(m_window.empty());
    }

    // What the browser has said in whole lines: a line the browser is
    // still writing is left for the next look.
    std::string log() const { return wholeLines(readFile(m_folder / "vxbrowser.err")); }

    // Whether the browser last said that some requests were answered and
    // none waits.
    bool settled() const
    {
        static const std::regex said("the page's requests: answered ([0-9]+), waiting ([0-9]+)\n");
        const std::string text = log();
        std::smatch last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), said); it != std::sregex_iterator(); ++it)
            last = *it;
        return !last.empty() && std::stoul(last[1].str()) > 0 && last[2].str() == "0";
    }

    // Looks again each time the folder changes until `done`, while the
    // browser runs.
    bool until(const std::function<bool()>& done) { return m_watch.until(done, { &m_browser }); }

    // xdotool with the arguments on the display.
    int xdo(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), m_xdotool);
        std::string out;
        return runCommand(arguments, m_display, m_folder, out);
    }

    const fs::path& folder() const { return m_folder; }
    const std::string& display() const { return m_display; }
    // The X id of the browser's window.
    const std::string& window() const { return m_window; }
    Child& browser() { return m_browser; }
    appserver::AppServer& server() { return m_server; }

private:
    fs::path m_folder;
    FolderWatch m_watch;
    appserver::AppServer m_server;
    appserver::DemoApplication m_application;
    Child m_xvfb;
    Child m_browser;
    std::string m_display;
    std::string m_xdotool;
    std::string m_window;
};

// A right click in an entry field of the live window opens its edit menu
// in the window at the pointer (the browser says where its items are, as
// for a box), and the person chooses with the mouse and with the keys:
// Cut empties the field of the name that Shift+Home selected, Paste (Down
// four times to it, Return) brings the text back; the Send button's
// answers tell what the field held.
TEST(LiveWindow, ARightClickInAnEntryFieldShowsItsEditMenuInTheWindow)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfbProgram.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    LiveDemo demo("live_edit_menu");
    const fs::path snapshot = demo.folder() / "final.png";
    demo.start(xvfbProgram, xdotool, { "--snapshot", snapshot.string() });
    ASSERT_FALSE(HasFatalFailure());
    const auto browserLog = [&] { return demo.log(); };
    const auto xdo = [&](const std::vector<std::string>& arguments) { return demo.xdo(arguments); };
    const std::string& window = demo.window();
    Child& browser = demo.browser();
    const auto count = [&](const std::string& text) {
        const std::string log = browserLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    const std::string menuUp = "the popup menu \"\": Undo";
    const std::string boxUp = "waits for an answer in the window";

    // The name field is at (20,20)-(220,44), Send at (20,100)-(140,130).
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "32", "click", "1" }), 0);
    ASSERT_EQ(xdo({ "type", "--delay", "20", "Zoe" }), 0);
    // The name selected with the keys; the right click keeps the selection.
    ASSERT_EQ(xdo({ "key", "shift+Home" }), 0);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "32", "click", "3" }), 0);
    ASSERT_TRUE(demo.until([&] { return count(menuUp) == 1; })) << browserLog();
    std::smatch cut;
    const std::string log = browserLog();
    ASSERT_TRUE(std::regex_search(log, cut, std::regex("Cut at ([0-9]+),([0-9]+)"))) << log;
    // The menu's items lie right of and below the pointer.
    EXPECT_GT(std::stoi(cut[1].str()), 60);
    EXPECT_GT(std::stoi(cut[2].str()), 32);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, cut[1].str(), cut[2].str(), "click", "1" }), 0);
    size_t boxes = count(boxUp);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "80", "115", "click", "1" }), 0);
    ASSERT_TRUE(demo.until([&] { return count(boxUp) > boxes; })) << browserLog();
    EXPECT_NE(browserLog().find("\"Greeting\": Hello stranger"), std::string::npos) << "the name was cut";
    ASSERT_EQ(xdo({ "key", "Return" }), 0);

    ASSERT_EQ(xdo({ "mousemove", "--window", window, "60", "32", "click", "3" }), 0);
    ASSERT_TRUE(demo.until([&] { return count(menuUp) == 2; })) << browserLog();
    ASSERT_EQ(xdo({ "key", "--delay", "20", "Down", "Down", "Down", "Down", "Return" }), 0);
    boxes = count(boxUp);
    ASSERT_EQ(xdo({ "mousemove", "--window", window, "80", "115", "click", "1" }), 0);
    ASSERT_TRUE(demo.until([&] { return count(boxUp) > boxes; })) << browserLog();
    EXPECT_NE(browserLog().find("\"Greeting\": Hello Zoe, you did not agree"), std::string::npos) << browserLog();
    ASSERT_EQ(xdo({ "key", "Return" }), 0);

    ASSERT_EQ(kill(browser.pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(browser.waitExit(status, Clock::now() + kBound));
    // The final snapshot shows the page without the menu, the name in its
    // field.
    Image image;
    ASSERT_TRUE(readPng(snapshot, image));
    EXPECT_GT(image.darkPixels(22, 22, 218, 42), 10);
    EXPECT_EQ(image.darkPixels(62, 46, 200, 58), 0);
}

// A key the field refuses rings the display's bell, as a person at the
// window expects: a letter typed into the phone number's mask on the Entry
// form. The test listens for the X keyboard extension's bell events on a
// connection of its own, as a desktop's bell watcher does.
TEST(LiveWindow, AKeyTheFieldRefusesRingsTheDisplaysBell)
{
    const std::string xvfbProgram = onPath("Xvfb");
    const std::string xdotool = onPath("xdotool");
    if (xvfbProgram.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps installs them)";
    LiveDemo demo("live_bell");
    demo.start(xvfbProgram, xdotool, {});
    ASSERT_FALSE(HasFatalFailure());

    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    Display* listener = XkbOpenDisplay(demo.display().c_str(), &eventBase, &errorBase, &major, &minor, &reason);
    ASSERT_NE(listener, nullptr) << "no keyboard extension on " << demo.display() << " (" << reason << ")";
    const std::unique_ptr<Display, int (*)(Display*)> closeListener(listener, XCloseDisplay);
    ASSERT_TRUE(XkbSelectEvents(listener, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
    XSync(listener, False);
    // The bells rung since the last look; waits until the deadline for
    // the first when `wait` is set.
    const auto bells = [&](bool wait) {
        int rung = 0;
        const auto deadline = Clock::now() + kBound;
        for (;;) {
            while (XPending(listener) > 0) {
                XEvent event;
                XNextEvent(listener, &event);
                if (event.type == eventBase && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify)
                    ++rung;
            }
            if (rung > 0 || !wait || Clock::now() >= deadline)
                return rung;
            pollfd ready { ConnectionNumber(listener), POLLIN, 0 };
            poll(&ready, 1, millisecondsLeft(deadline));
        }
    };

    // The Entry tab: the server opens the form with the phone field at
    // (20,60)-(180,84).
    const size_t asked = demo.server().requests().size();
    ASSERT_EQ(demo.xdo({ "mousemove", "--window", demo.window(), "125", "457", "click", "1" }), 0);
    ASSERT_TRUE(demo.until([&] { return demo.server().requests().size() > asked && demo.settled(); })) << demo.log();
    ASSERT_EQ(demo.xdo({ "mousemove", "--window", demo.window(), "60", "72", "click", "1" }), 0);
    // A digit is taken quietly; the letter after it is refused.
    ASSERT_EQ(demo.xdo({ "type", "--delay", "20", "5" }), 0);
    XSync(listener, False);
    EXPECT_EQ(bells(false), 0) << "a bell before any refusal";
    ASSERT_EQ(demo.xdo({ "type", "--delay", "20", "x" }), 0);
    EXPECT_GE(bells(true), 1) << "no bell for the refused letter\n" << demo.log();

    ASSERT_EQ(kill(demo.browser().pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(demo.browser().waitExit(status, Clock::now() + kBound));
}

} // namespace
