// vxbrowser: the browser stand-in as a program. It loads a plug-in library,
// creates one instance per embed element of a page (or one instance with
// the parameters of the command line), runs the message loop and can write
// a snapshot of the page window.
//
// Every message box the plug-in shows is also written to standard error.
// Exit status: 0 after a clean run; 1 when something failed (the plug-in
// could not be loaded, a request got no answer or too long a one, or the
// plug-in reported an error in a message box); 2 for a wrong command line.
//
// With a display (DISPLAY set) the page is shown live in a window of its own
// and takes the real mouse and keys (live_window.h); --headless runs without.

#include "browser.h"
#include "common/replacing_file.h"
#include "java_bridge.h"
#include "live_window.h"
#include "page_java_consent.h"
#include "page_parameters.h"
#include "plugin_choice.h"
#include "run_script.h"
#include "url_rules.h"
#include "vxhost/host_messages.h"

#include "common/standard_output.h"

#include "vx/modal_ui.h"
#include "vx/unfinished_files.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace vx::browser;

constexpr int kUsageError = 2;
constexpr int kRunError = 1;
// How long a live window shows each step of a run script, so that a person
// can follow it.
constexpr uint32_t kLiveStepMilliseconds = 400;

// How long a headless page without --run-ms may stay idle (no request in
// flight and none started) before the run ends.
constexpr uint32_t kDefaultIdleMilliseconds = 3000;

constexpr const char kUsage[]
    = "usage: vxbrowser [--page file.html | --param name=value ...] [--page-url URL]\n"
      "                 [--width N] [--height N] [--run-ms N | --idle-ms N] [--stop-on-error]\n"
      "                 [--snapshot out.png] [--script run.txt --out-dir DIR [--keep-open] [--quiet-ms N]]\n"
      "                 [--headless] [plugin.so]\n"
      "       vxbrowser --help\n"
      "\n"
      "Loads the plug-in library (np_tulb.so), embeds one instance per <embed> element\n"
      "of the page (or one instance with the --param parameters) and runs it. A page\n"
      "given without a plug-in is played with np_tulb.so. A plug-in is never loaded\n"
      "from the data folder or the user's file folder.\n"
      "\n"
      "  --page FILE        an HTML page; its <embed type=\"application/vimox-plugin\">\n"
      "                     attributes are the parameters\n"
      "  --param NAME=VALUE a page parameter; repeatable. The plug-in reads:\n"
      "                       WebServerUrl=HOST:PORT   the server over HTTP (vxappserver\n"
      "                                                prints \"http PORT\")\n"
      "                       WebServerScript=/PATH    the path posted to (/vimox/run)\n"
      "                       VimoxClass=NAME          the remote form to open (wDemo)\n"
      "                       VimoxServer=lib,PORT     the raw loopback protocol instead\n"
      "                                                of HTTP (vxappserver prints\n"
      "                                                \"loopback PORT\")\n"
      "                       VodirEdirideRedude=1     the server is a Unicode server\n"
      "                                                (its texts are UTF-8), as\n"
      "                                                vxappserver --demo is\n"
      "                       VimoxLibrary=NAME, Param1..Param9=TEXT, silent=0|1\n"
      "  --page-url URL     the address the page answers (https allows https only)\n"
      "  --width N, --height N  the plug-in's window (default 640x480) until a form\n"
      "                     opens: an open form sizes the window to itself, so the\n"
      "                     window and its snapshots take the form's size (the\n"
      "                     demo form's is 640x476); a page's <embed> gives its\n"
      "                     own width and height\n"
      "  --run-ms N         ends the run after N milliseconds\n"
      "  --idle-ms N        headless without --run-ms or --script: ends the run once\n"
      "                     no request was in flight or started for N milliseconds\n"
      "                     (default 3000)\n"
      "  --stop-on-error    ends the run at the first failure\n"
      "  --snapshot FILE    writes a PNG of the page when the run ends (also on\n"
      "                     SIGINT, SIGTERM or SIGHUP)\n"
      "  --script FILE --out-dir DIR  plays a run script, one step a line: click X Y\n"
      "                     [right] | press X Y | move X Y | release | type TEXT |\n"
      "                     key NAME | wait | pause MS |\n"
      "                     snapshot NAME CAPTION | dump | answer BUTTON |\n"
      "                     set FIELD = VALUE | end; writes DIR/NAME.png and\n"
      "                     DIR/index.html, prints the page's path and ends\n"
      "                     answer BUTTON clicks the button of that text in the open\n"
      "                     message box or dialog (answer OK, answer No; no '&',\n"
      "                     any case; answer OK if open: nothing when no box is\n"
      "                     open); set FIELD = VALUE fills a dialog's field by\n"
      "                     its label (set Pages = 2-3). A box stays on the screen\n"
      "                     until a step answers it; one still open when the script\n"
      "                     ends is closed with its cancel answer and fails the run;\n"
      "                     end ends the page at once, as a closed tab does, also\n"
      "                     inside a box or dialog the page's code has open; a\n"
      "                     wait after it ends at once\n"
      "  --keep-open        with a window, keeps it open for use after the script\n"
      "  --quiet-ms N       a script's wait ends once the page has sent no request for\n"
      "                     N ms (default 300)\n"
      "  --headless         shows no window even when DISPLAY is set\n"
      "\n"
      "The page and the run script are regular files of at most 16 MB each. No output\n"
      "(the snapshot, DIR/index.html, DIR/NAME.png) may be the page or the script.\n"
      "\n"
      "With a display (DISPLAY set) the page is shown live in a window that takes the\n"
      "real mouse and keys; closing it (or Alt+F4, SIGINT, SIGTERM, SIGHUP) ends the\n"
      "run, also while a client method of the page runs, and message boxes are then\n"
      "part of the run: they open in the window for a person to answer.\n"
      "Headless without a script, message boxes are answered with their default button,\n"
      "printed to standard error and fail the run; the run ends when the script ends,\n"
      "after --run-ms, when\n"
      "the page is idle (--idle-ms), or on SIGINT, SIGTERM or SIGHUP. A page's <applet\n"
      "code=\"Class\" codebase=\"dir\"> runs on the installed Java (JAVA_HOME).\n"
      "\n"
      "SIGINT, SIGTERM and SIGHUP (the terminal closed) end the run at once, a script\n"
      "between or inside its steps, whatever a client method of the page is doing;\n"
      "the snapshot and DIR/index.html of what was made are written.\n"
      "\n"
      "Exit status: 0 clean run (the window closed too), 1 a failure (load,\n"
      "connection, a page that never reached its server, an error shown by the\n"
      "plug-in, output that could not be written), 2 a wrong command line, 130, 143\n"
      "or 129 ended by SIGINT, SIGTERM or SIGHUP.\n"
      "\n"
      "Example (the demo form of vxappserver --demo, which prints \"http PORT\" first):\n"
      "  mkfifo ports; vxappserver --demo > ports & server=$!\n"
      "  exec 3< ports; read -r kind port <&3\n"
      "  vxbrowser --headless --param WebServerUrl=127.0.0.1:$port \\\n"
      "            --param WebServerScript=/vimox/run --param VimoxClass=wDemo \\\n"
      "            --param VodirEdirideRedude=1 --snapshot form.png np_tulb.so\n"
      "  kill $server\n";

struct CommandLine {
    std::string pageFile;
    std::vector<PageParameter> parameters;
    std::string pageUrl;
    int width = 640;
    int height = 480;
    bool timed = false;
    uint32_t runMilliseconds = 0;
    bool idleGiven = false;
    uint32_t idleMilliseconds = kDefaultIdleMilliseconds;
    // How long a script's wait needs the page quiet (0: the runner's own).
    uint32_t quietMilliseconds = 0;
    std::string snapshot;
    std::string script;
    std::string outputFolder;
    std::string plugin;
    bool help = false;
    bool stopOnError = false;
    bool headless = false;
    bool keepOpen = false;
};

// A message for the terminal on one line, whole: the names and values in it
// come from the command line, the page or its server, and nothing of them
// may drive the terminal or split the line. The names were made printable
// where the message quotes them; their escapes are kept.
std::string oneLine(std::string_view text)
{
    return vxhost::printableMessage(text, SIZE_MAX);
}

bool readNumber(std::string_view text, uint32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseCommandLine(int argc, char** argv, CommandLine& line, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() -> std::string_view { return argv[++i]; };
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            return true;
        } else if (argument == "--stop-on-error") {
            line.stopOnError = true;
        } else if (argument == "--headless") {
            line.headless = true;
        } else if (argument == "--keep-open") {
            line.keepOpen = true;
        } else if ((argument == "--page" || argument == "--snapshot" || argument == "--script"
                       || argument == "--out-dir")
            && hasValue) {
            // An empty name names no file: refused, not taken as the
            // option left out.
            const std::string_view name = value();
            if (name.empty()) {
                error = std::string(argument)
                    + (argument == "--out-dir" ? " needs a folder name" : " needs a file name") + ", got \"\"";
                return false;
            }
            std::string& named = argument == "--page" ? line.pageFile
                : argument == "--snapshot"            ? line.snapshot
                : argument == "--script"              ? line.script
                                                      : line.outputFolder;
            named = name;
        } else if (argument == "--param" && hasValue) {
            auto parameter = parseParameterArgument(value());
            if (!parameter) {
                error = "--param needs name=value, got " + vxhost::printableName(argv[i]);
                return false;
            }
            line.parameters.push_back(std::move(*parameter));
        } else if (argument == "--page-url" && hasValue) {
            line.pageUrl = value();
        } else if ((argument == "--width" || argument == "--height" || argument == "--run-ms" || argument == "--idle-ms"
                       || argument == "--quiet-ms")
            && hasValue) {
            uint32_t number = 0;
            const std::string_view given = value();
            if (!readNumber(given, number) || number > 0x7FFFFFFF
                || ((argument == "--width" || argument == "--height") && number == 0)) {
                error = std::string(argument) + " needs a positive number up to 2147483647, got "
                    + vxhost::printableName(given);
                return false;
            }
            if (argument == "--width")
                line.width = static_cast<int>(number);
            else if (argument == "--height")
                line.height = static_cast<int>(number);
            else if (argument == "--quiet-ms")
                line.quietMilliseconds = number;
            else if (argument == "--idle-ms") {
                line.idleGiven = true;
                line.idleMilliseconds = number;
            } else {
                line.timed = true;
                line.runMilliseconds = number;
            }
        } else if (!argument.empty() && argument[0] == '-') {
            error = "unknown option or missing value: " + vxhost::printable(argument);
            return false;
        } else if (line.plugin.empty()) {
            line.plugin = argument;
        } else {
            error = "more than one plug-in given";
            return false;
        }
    }
    // A page given alone (a document handed to the browser to open) is
    // played with the system's plug-in.
    if (line.plugin.empty() && !line.pageFile.empty())
        line.plugin = kDefaultPlugin;
    if (line.plugin.empty()) {
        error = "no plug-in given";
        return false;
    }
    if (line.script.empty() != line.outputFolder.empty()) {
        error = "--script and --out-dir go together";
        return false;
    }
    if (line.idleGiven && (line.timed || !line.script.empty())) {
        error = "--idle-ms goes without --run-ms and --script";
        return false;
    }
    if (line.keepOpen && line.script.empty()) {
        error = "--keep-open goes with --script";
        return false;
    }
    if (!line.pageFile.empty() && !line.parameters.empty()) {
        error = "--page and --param exclude each other";
        return false;
    }
    // A plug-in's file dialogs move the process's current folder to the
    // chosen file's folder (as the system's do unless asked not to): the
    // files of the run are named from the folder it started in.
    // A current folder that is gone names nothing: said, never an empty
    // path in its place.
    for (auto [option, path] : { std::pair { "--out-dir", &line.outputFolder }, { "--snapshot", &line.snapshot } }) {
        if (path->empty())
            continue;
        std::error_code failed;
        std::filesystem::path whole = std::filesystem::absolute(*path, failed);
        if (failed) {
            error = std::string(option) + " " + vxhost::printable(*path)
                + ": the current folder cannot be read: " + failed.message();
            return false;
        }
        *path = whole.string();
    }
    return true;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the run: every thread blocks them, and one thread
// waits for them, notes the stop and wakes the loop of the main thread,
// which ends the run the ordinary way (the steps stop, the snapshot is
// written, the plug-in shut down). A page busy in a client method that
// never ends does not come back to the loop, so the process ends by itself
// once the main thread has had kStopGraceMilliseconds without beginning
// the run's end, or at a second signal; the exit status is the signal's
// either way (130, 143, 129). Once the main thread has begun the end (a
// snapshot to write, the plug-in to shut down, which a loaded machine
// stretches past the grace) it is given kEndingMilliseconds to finish.
std::atomic<bool> g_stopSignalled { false };
std::atomic<int> g_stopSignal { 0 };
std::atomic<bool> g_runEnding { false };
constexpr int kStopGraceMilliseconds = 1000;
constexpr int kEndingMilliseconds = 120000;

bool stopSignalled()
{
    return g_stopSignalled.load();
}

int stopStatus()
{
    return 128 + g_stopSignal.load();
}

void watchStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const DWORD mainThread = GetCurrentThreadId();
    std::thread([signals, mainThread] {
        int received = 0;
        if (sigwait(&signals, &received) != 0)
            return;
        g_stopSignal = received;
        g_stopSignalled = true;
        PostThreadMessageW(mainThread, WM_NULL, 0, 0);
        const timespec grace { kStopGraceMilliseconds / 1000, (kStopGraceMilliseconds % 1000) * 1000000L };
        if (sigtimedwait(&signals, nullptr, &grace) < 0 && g_runEnding.load()) {
            const timespec ending { kEndingMilliseconds / 1000, (kEndingMilliseconds % 1000) * 1000000L };
            sigtimedwait(&signals, nullptr, &ending);
        }
        // A snapshot or a script's page still being written leaves no
        // unfinished file beside its name.
        vxfile::removeUnfinishedFiles();
        vxRemoveUnfinishedFiles();
        static const char kStopped[] = "vxbrowser: stopped by a signal\n";
        std::fflush(stdout);
        std::fflush(stderr);
        if (::write(STDERR_FILENO, kStopped, sizeof kStopped - 1) < 0) {
            // Nothing more can be said.
        }
        _exit(128 + received);
    }).detach();
}

// A message box's text for the terminal: the server chooses it, so each
// line is made printable (no escape sequence reaches the terminal); the
// lines stay lines.
std::string printableLines(std::string_view text)
{
    constexpr size_t kMostBytesPerLine = 4000;
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of("\r\n", start);
        out += vxhost::printable(text.substr(start, end - start), kMostBytesPerLine);
        if (end == std::string_view::npos)
            return out;
        out += '\n';
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// What the plug-in's "Could not connect to local server" leaves out: which
// server it meant and why the connection failed. The page either names a
// web server (WebServerUrl) or the plug-in uses its local server on this
// machine, whose port the page gives in VimoxServer ("lib,PORT").
std::string localServerHint(const std::vector<PageParameter>& parameters)
{
    std::string server;
    bool named = false;
    for (const PageParameter& parameter : parameters)
        if (equalsIgnoringCase(parameter.name, "VimoxServer")) {
            server = parameter.value;
            named = true;
        }
    std::string why = named ? "the page's VimoxServer=" + vxhost::printableName(server)
                            : "the page gives no WebServerUrl (the web server, HOST:PORT), so the plug-in "
                              "used its local server, and no VimoxServer (lib,PORT) naming that server's port";
    std::string part = server.substr(server.find(',') == std::string::npos ? 0 : server.find(',') + 1);
    if (part.find(':') != std::string::npos)
        part = part.substr(part.find(':') + 1);
    uint32_t port = 0;
    if (!readNumber(part, port) || port == 0 || port > 65535)
        return why + (named ? " names no port" : "");
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string cause = "it answers now";
    if (probe < 0 || ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        cause = vxhost::errnoWords(errno);
    if (probe >= 0)
        ::close(probe);
    return "the local server 127.0.0.1:" + std::to_string(port) + " (" + why + "): " + cause;
}

// Who answers a box that opens on the screen (vx/modal_ui.h): the run
// script while it plays, else the person at the live window; with neither
// (the window closed, a stop signal) the box is closed with its cancel
// answer so that the run can end.
struct BoxAnswerers {
    ScriptRunner* runner = nullptr;
    LiveWindow* live = nullptr;
    Browser* browser = nullptr;
    HWND announced = nullptr;
};

// Tells the person at the live window, once per box, that a box waits for
// an answer and where its buttons are in the window.
void announceBox(BoxAnswerers& answerers, HWND box)
{
    if (answerers.announced == box)
        return;
    answerers.announced = box;
    std::string shown(vxModalDescribe(box, nullptr, 0) + 1, '\0');
    shown.resize(vxModalDescribe(box, shown.data(), static_cast<DWORD>(shown.size())));
    std::string names(vxModalButtons(box, nullptr, 0) + 1, '\0');
    names.resize(vxModalButtons(box, names.data(), static_cast<DWORD>(names.size())));
    RECT page {};
    if (answerers.browser && !answerers.browser->instances().empty())
        GetWindowRect(answerers.browser->instances().front()->window(), &page);
    std::string where;
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, '|');) {
        RECT button {};
        const std::u16string wide = utf8ToUtf16(name);
        if (!vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(wide.c_str()), &button))
            continue;
        where += (where.empty() ? "" : ", ") + name + " at "
            + std::to_string((button.left + button.right) / 2 - page.left) + ","
            + std::to_string((button.top + button.bottom) / 2 - page.top);
    }
    std::cerr << "vxbrowser: the " << printableLines(shown) << " waits for an answer in the window ("
              << vxhost::printable(where) << ")" << std::endl;
}

void waitOnBox(HWND box, void* context)
{
    auto* answerers = static_cast<BoxAnswerers*>(context);
    if (answerers->runner && answerers->runner->playing()) {
        answerers->runner->waitInBox(box);
        return;
    }
    if (answerers->live && !answerers->live->closed() && !stopSignalled()) {
        announceBox(*answerers, box);
        answerers->live->updateAndWait(true);
        return;
    }
    vxModalEnd(box);
}

// A press the window layer follows until its release (on a scroll bar)
// waits here for what comes next, from whoever gives the input: a script
// that plays, its next steps (the live window, if any, shows the page
// meanwhile); else the person at the live window, whose input is passed
// on. Without either nothing more comes: the press ends.
BOOL waitOnHeldInput(void* context)
{
    auto* answerers = static_cast<BoxAnswerers*>(context);
    if (answerers->runner && answerers->runner->playing()) {
        if (answerers->live && !answerers->live->update(false))
            return FALSE;
        return answerers->runner->waitInHeldPress() ? TRUE : FALSE;
    }
    if (!answerers->live || answerers->live->closed() || stopSignalled())
        return FALSE;
    answerers->live->updateAndWait(true);
    return TRUE;
}

// A client method that holds the loop thread (one that never ends) asks
// now and then whether the run is ending (vx/window_host.h): at a stop
// signal, or once the live window was closed (its close or Alt+F4 seen
// while the method runs), the method stops and the page gives the loop
// back, and the run ends the ordinary way.
struct BusyPage {
    LiveWindow* live = nullptr;
    bool stopped = false;
};

BOOL busyRunEnds(void* context)
{
    auto* busy = static_cast<BusyPage*>(context);
    const bool ends = stopSignalled() || (busy->live && busy->live->closeNoticed());
    busy->stopped = busy->stopped || ends;
    return ends ? TRUE : FALSE;
}

// Runs until the page window closes, the stop condition holds, or no
// request was in flight or started for `idleMilliseconds`.
void runUntilIdle(Browser& browser, const std::function<bool()>& stop, uint32_t idleMilliseconds)
{
    const auto activity = [&browser] {
        size_t started = 0;
        size_t pending = 0;
        for (const auto& instance : browser.instances()) {
            started += instance->startedRequests();
            pending += instance->pendingRequests();
        }
        return std::make_pair(started, pending);
    };
    auto seen = activity();
    ULONGLONG quietSince = GetTickCount64();
    for (;;) {
        if (stop() || browser.quitRequested())
            return;
        const auto now = activity();
        const ULONGLONG tick = GetTickCount64();
        if (now != seen || now.second > 0) {
            seen = now;
            quietSince = tick;
        }
        const ULONGLONG quiet = tick - quietSince;
        if (quiet >= idleMilliseconds)
            return;
        // Woken by any change of the requests, to start the quiet time again.
        browser.runUntil([&] { return stop() || activity() != seen; }, static_cast<uint32_t>(idleMilliseconds - quiet));
    }
}

int dimension(const EmbedElement& element, const char* name, int fallback)
{
    const auto text = element.attribute(name);
    uint32_t number = 0;
    if (!text || !readNumber(*text, number) || number == 0 || number > 0xFFFF)
        return fallback;
    return static_cast<int>(number);
}

// A Java class of the page that runs once the page's instances are there:
// <applet code="PageScript" codebase="folder or jar">.
struct PageScript {
    std::string className;
    std::string classPath;
};

// The instances a page asks for: its embed elements for our MIME types;
// and its scripts. `readFrom` is where the page file that was read lies
// (empty when that cannot be told), which decides whether its scripts ask.
bool describePage(const CommandLine& line, std::vector<PageDescription>& pages, std::vector<PageScript>& scripts,
    std::string& title, std::string& readFrom, std::string& error)
{
    if (line.pageFile.empty()) {
        PageDescription page;
        page.parameters = line.parameters;
        page.width = line.width;
        page.height = line.height;
        pages.push_back(std::move(page));
        return true;
    }
    std::string text;
    if (!vxhost::readWholeFile(line.pageFile, text, error, vxhost::kPageFile, &readFrom)) {
        // "cannot read the page p.html: reason".
        error.insert(std::string_view("cannot read ").size(), "the page ");
        return false;
    }
    std::stringstream content(std::move(text));
    title = parsePageTitle(content.str());
    const std::filesystem::path folder = std::filesystem::path(line.pageFile).parent_path();
    for (const EmbedElement& applet : parseElements(content.str(), "applet")) {
        const auto code = applet.attribute("code");
        if (!code || code->empty())
            continue;
        std::string className = *code;
        if (className.size() > 6 && className.substr(className.size() - 6) == ".class")
            className.resize(className.size() - 6);
        const std::string codebase = applet.attribute("codebase").value_or(".");
        scripts.push_back({ className, (folder / codebase).lexically_normal().string() });
    }
    for (const EmbedElement& element : parseEmbedElements(content.str())) {
        PageDescription page;
        if (const auto type = element.attribute("type")) {
            if (!equalsIgnoringCase(*type, "application/vimox-plugin")
                && !equalsIgnoringCase(*type, "application/Vimox-JRW-plugin"))
                continue;
            page.mimeType = *type;
        }
        page.parameters = element.attributes;
        page.width = dimension(element, "width", line.width);
        page.height = dimension(element, "height", line.height);
        pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        error = "the page has no embed element for the plug-in";
        return false;
    }
    return true;
}

// An output of the run that is one of its inputs (the page, the run
// script), also through another path or a link: writing it would destroy
// the input. The outputs are the snapshot and, with a script, the output
// folder's index.html and one NAME.png a snapshot step. Empty when none is.
std::string outputOverInput(const CommandLine& line, const std::vector<ScriptStep>& steps)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    if (!line.pageFile.empty())
        inputs.emplace_back(line.pageFile, "the page");
    if (!line.script.empty())
        inputs.emplace_back(line.script, "the run script");
    std::vector<std::string> outputs;
    if (!line.snapshot.empty())
        outputs.push_back(line.snapshot);
    if (!line.outputFolder.empty()) {
        const std::filesystem::path folder(line.outputFolder);
        outputs.push_back((folder / "index.html").string());
        for (const ScriptStep& step : steps)
            if (step.kind == ScriptStep::Kind::Snapshot)
                outputs.push_back((folder / (step.name + ".png")).string());
    }
    for (const std::string& output : outputs)
        for (const auto& [input, what] : inputs)
            if (vxhost::sameFile(output, input))
                return "the output " + vxhost::printable(output) + " is " + what + " " + vxhost::printable(input)
                    + ": give another output file";
    return {};
}

// The port a web server address names ("host:PORT", "http://host:PORT/x"),
// as the digits stand; empty when it names none.
std::string_view addressPortDigits(std::string_view address)
{
    if (const size_t scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find('/'));
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || address.find(']', colon) != std::string_view::npos)
        return {};
    std::string_view digits = address.substr(colon + 1);
    size_t end = 0;
    while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9')
        ++end;
    return digits.substr(0, end);
}

// The page parameters the plug-in sends its requests to: one with a control
// character (a line break left at the end of WebServerUrl) makes it send
// nothing and say only that communication failed; a port past 65535 is
// sent to as another number. Said here, with the parameter as the page
// gives it, before the page runs.
void reportAddressParameters(const std::vector<PageDescription>& pages)
{
    for (const PageDescription& page : pages)
        for (const PageParameter& parameter : page.parameters) {
            if (!equalsIgnoringCase(parameter.name, "WebServerUrl")
                && !equalsIgnoringCase(parameter.name, "WebServerScript"))
                continue;
            const std::string shown
                = "the page's " + vxhost::printable(parameter.name) + "=" + vxhost::printable(parameter.value);
            const bool control = std::any_of(parameter.value.begin(), parameter.value.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
            if (control) {
                std::cerr << "vxbrowser: " << shown
                          << " holds a line break or another control character: the plug-in sends no request to it"
                          << std::endl;
                continue;
            }
            if (!equalsIgnoringCase(parameter.name, "WebServerUrl"))
                continue;
            const std::string_view given = addressPortDigits(parameter.value);
            std::string_view digits = given;
            while (digits.size() > 1 && digits.front() == '0')
                digits.remove_prefix(1);
            if (digits.size() > 5 || (digits.size() == 5 && digits > "65535"))
                std::cerr << "vxbrowser: " << shown << " names the port " << given
                          << ", past 65535, the largest port: no server answers there" << std::endl;
        }
}

// Why the output folder cannot be made, in words: "File exists" alone
// would leave a person looking for a file where a link points nowhere.
std::string outputFolderProblem(const std::string& folder, const std::error_code& failed)
{
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, ignored);
    if (std::filesystem::is_symlink(status) && !std::filesystem::exists(folder, ignored))
        return "it is a link to " + vxhost::printableName(std::filesystem::read_symlink(folder, ignored).string())
            + ", which is not there";
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(folder, ignored))
        return "it is a file, not a folder";
    return vxhost::errnoWords(failed.value());
}

int run(const CommandLine& line)
{
    std::vector<PageDescription> pages;
    std::vector<PageScript> scripts;
    std::string error;
    std::string title;
    std::string pageReadFrom;
    if (!describePage(line, pages, scripts, title, pageReadFrom, error)) {
        std::cerr << "vxbrowser: " << oneLine(error) << '\n';
        return kRunError;
    }
    reportAddressParameters(pages);
    std::vector<ScriptStep> steps;
    if (!line.script.empty()) {
        std::string content;
        if (!vxhost::readWholeFile(line.script, content, error, vxhost::kScriptFile)) {
            std::cerr << "vxbrowser: " << oneLine(error) << '\n';
            return kRunError;
        }
        if (!parseRunScript(content, steps, error)) {
            std::cerr << "vxbrowser: " << vxhost::printable(line.script) << ": " << oneLine(error) << '\n';
            return kRunError;
        }
    }
    if (const std::string overwrite = outputOverInput(line, steps); !overwrite.empty()) {
        std::cerr << "vxbrowser: " << overwrite << '\n' << vxhost::helpHint("vxbrowser");
        return kUsageError;
    }
    // The output folder is made before the page runs: one that cannot be
    // made (a read-only place, a file in the way) is said with its reason,
    // not later as snapshots missing their folder.
    if (!line.outputFolder.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(line.outputFolder, failed);
        if (failed) {
            std::cerr << "vxbrowser: cannot make the output folder " << vxhost::printable(line.outputFolder) << ": "
                      << outputFolderProblem(line.outputFolder, failed) << '\n';
            return kRunError;
        }
    }
    std::unique_ptr<ScriptRunner> runner;
    BrowserOptions options;
    // The plug-in reports its failures to the user in message boxes; a run
    // that showed one did not go as it should.
    uint32_t messageBoxes = 0;
    // In a live window the message boxes are part of using the page.
    bool liveRun = false;
    // The plug-in said it could not connect to its server: whatever else
    // the run did (a script's steps may all have run, on a page without
    // its form), the page never had its server, and the run failed.
    bool serverUnreached = false;
    const std::vector<PageParameter> firstPage
        = pages.empty() ? std::vector<PageParameter>() : pages.front().parameters;
    options.messageBoxShown = [&messageBoxes, &runner, &liveRun, &firstPage, &serverUnreached](
                                  const std::string& caption, const std::string& text) {
        if (text == "Could not connect to local server" || text == "Could not connect to WEB server")
            serverUnreached = true;
        if (runner)
            runner->noteMessage(text);
        else if (!liveRun)
            ++messageBoxes;
        std::cerr << "vxbrowser: message box";
        if (!caption.empty())
            std::cerr << " \"" << vxhost::printable(caption) << '"';
        std::cerr << ": " << printableLines(text) << std::endl;
        if (text == "Could not connect to local server")
            std::cerr << "vxbrowser: " << localServerHint(firstPage) << std::endl;
    };
    // A page with Java gets a browser that offers Java to the plug-in.
    options.offerJava = !scripts.empty();
    options.pageTitle = title;
    for (const PageScript& script : scripts)
        options.javaClassPath.push_back(script.classPath);
    if (!line.pageUrl.empty()) {
        options.pageUrl = line.pageUrl;
    } else if (!line.pageFile.empty()) {
        std::error_code ignored;
        options.pageUrl = filePageUrl(std::filesystem::absolute(line.pageFile, ignored).string());
    }
    const std::optional<std::string> pluginFile = choosePluginFile(line.plugin, error);
    if (!pluginFile) {
        std::cerr << "vxbrowser: " << oneLine(error) << '\n';
        return kRunError;
    }
    auto browser = Browser::open(*pluginFile, options, error);
    if (!browser) {
        std::cerr << "vxbrowser: " << oneLine(error) << '\n';
        return kRunError;
    }
    browser->setStopCondition(stopSignalled);
    for (PageDescription& page : pages) {
        if (!browser->createInstance(std::move(page), error)) {
            std::cerr << "vxbrowser: " << oneLine(error) << '\n';
            return kRunError;
        }
    }
    if (!browser->javaProblem().empty())
        std::cerr << "vxbrowser: " << oneLine(browser->javaProblem()) << '\n';
    int status = 0;
    Browser& running = *browser;
    const auto failed = [&line, &messageBoxes, &running] {
        return stopSignalled() || (line.stopOnError && (messageBoxes > 0 || running.failedRequests() > 0));
    };
    std::unique_ptr<LiveWindow> live;
    const char* display = std::getenv("DISPLAY");
    if (!line.headless && display && *display) {
        live = LiveWindow::open(*browser, error);
        if (!live)
            std::cerr << "vxbrowser: no live window, running without one: " << oneLine(error) << '\n';
        liveRun = live != nullptr;
    }
    // Boxes open on the screen when a script or a person can answer them.
    BoxAnswerers answerers;
    answerers.live = live.get();
    answerers.browser = browser.get();
    if (!steps.empty() || live)
        vxModalSetHost(waitOnBox, &answerers);
    if (!steps.empty() || live)
        vxInputSetWaitHost(waitOnHeldInput, &answerers);
    BusyPage busy;
    busy.live = live.get();
    vxSetBusyCheckHost(busyRunEnds, &busy);
    // The page's Java runs once its boxes can be answered: a page where
    // servers write files asks the person first.
    for (const PageScript& script : scripts) {
        if (!pageJavaMayRun(line.pageFile, pageReadFrom, script.className, error)
            || !browser->runPageScript(script.className, error)) {
            std::cerr << "vxbrowser: the page's Java class " << vxhost::printable(script.className)
                      << " did not run: " << oneLine(error) << '\n';
            if (JavaBridge::running())
                status = kRunError;
        }
    }
    if (!steps.empty() && !failed()) {
        ScriptRunOptions runOptions { line.outputFolder };
        if (line.quietMilliseconds != 0)
            runOptions.quietMilliseconds = line.quietMilliseconds;
        if (live) {
            runOptions.stepShownMilliseconds = kLiveStepMilliseconds;
            runOptions.windowOpen = [&live] { return !live->closed() && !stopSignalled(); };
            // With --keep-open a box the script leaves open waits for the
            // person at the window.
            if (line.keepOpen) {
                runOptions.personAnswers = [&live, &answerers] {
                    if (HWND box = vxModalActiveBox())
                        announceBox(answerers, box);
                    live->updateAndWait(true);
                };
            }
        }
        runner = std::make_unique<ScriptRunner>(*browser, std::move(runOptions));
        answerers.runner = runner.get();
        if (!runner->run(steps, error)) {
            std::cerr << "vxbrowser: " << oneLine(error) << '\n';
            status = kRunError;
        }
        if (!runner->writeIndex(error)) {
            std::cerr << "vxbrowser: " << oneLine(error) << '\n';
            status = kRunError;
        } else {
            // The folder comes from the command line: its path is printed
            // on one line, as every name is.
            std::error_code ignored;
            std::cout << vxhost::printable(
                std::filesystem::absolute(std::filesystem::path(line.outputFolder) / "index.html", ignored).string(),
                SIZE_MAX)
                      << std::endl;
        }
        if (live && line.keepOpen && !live->closed() && !browser->quitRequested()) {
            std::cerr << "vxbrowser: the page is live; close its window to end" << std::endl;
            live->run(false, 0, true, stopSignalled);
        }
    } else if (!failed()) {
        if (live)
            live->run(line.timed, line.runMilliseconds, true, failed);
        else if (line.timed)
            browser->runUntil(failed, line.runMilliseconds);
        else
            runUntilIdle(*browser, failed, line.idleMilliseconds);
    }
    // A run stopped by a signal ends the ordinary way; requests the stop
    // cuts off, and what the plug-in shows about them, are not failures.
    g_runEnding = true;
    const bool stopped = stopSignalled();
    const uint32_t failedRequestsAtEnd = browser->failedRequests();
    const uint32_t messageBoxesAtEnd = messageBoxes;
    if (stopped)
        std::cerr << "vxbrowser: stopped by a signal" << std::endl;
    else if (busy.stopped && live && live->closed())
        std::cerr << "vxbrowser: the window was closed while a client method ran; the method was stopped" << std::endl;
    if (!line.snapshot.empty()) {
        const std::u16string path = utf8ToUtf16(line.snapshot);
        errno = 0;
        if (!vxWindowSnapshotPNG(browser->instances().front()->window(), path.c_str())) {
            std::cerr << "vxbrowser: cannot write the snapshot " << vxhost::printableName(line.snapshot) << ": "
                      << vxhost::errnoWords(errno ? errno : EIO) << '\n';
            status = kRunError;
        }
    }
    const uint32_t failedRequests = stopped ? failedRequestsAtEnd : browser->failedRequests();
    // Boxes shown while the plug-in shuts down are answered at once.
    vxModalSetHost(nullptr, nullptr);
    vxInputSetWaitHost(nullptr, nullptr);
    vxSetBusyCheckHost(nullptr, nullptr);
    answerers = {};
    live.reset();
    browser.reset();
    if (stopped)
        messageBoxes = messageBoxesAtEnd;
    if (failedRequests > 0) {
        std::cerr << "vxbrowser: " << failedRequests << (failedRequests == 1 ? " request" : " requests")
                  << " of the plug-in failed" << std::endl;
        status = kRunError;
    }
    if (messageBoxes > 0)
        status = kRunError;
    if (serverUnreached && !stopped) {
        std::cerr << "vxbrowser: the page could not reach its server: the run failed" << std::endl;
        status = kRunError;
    }
    return status;
}

int runProgram(int argc, char** argv)
{
    // Each message goes out as one whole line: those who follow the log
    // as it grows (a person's terminal, a program reading it) never meet
    // half a line. Standard error is otherwise written piece by piece.
    static char messageLine[1 << 16];
    std::setvbuf(stderr, messageLine, _IOLBF, sizeof messageLine);
    try {
        watchStopSignals();
        CommandLine line;
        std::string error;
        if (!parseCommandLine(argc, argv, line, error)) {
            std::cerr << "vxbrowser: " << oneLine(error) << '\n' << vxhost::helpHint("vxbrowser");
            return kUsageError;
        }
        if (line.help) {
            std::cout << kUsage;
            return 0;
        }
        int status = run(line);
        if (stopSignalled())
            status = stopStatus();
        if (JavaBridge::running()) {
            // A Java virtual machine cannot be stopped, and its threads
            // would still run through the exit handlers.
            const int written = vxhost::finishOutput("vxbrowser", status);
            std::cerr.flush();
            std::fflush(nullptr);
            _exit(written);
        }
        return status;
    } catch (const std::exception& exception) {
        std::cerr << "vxbrowser: " << exception.what() << '\n';
        return kRunError;
    }
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    return vxhost::finishOutput("vxbrowser", runProgram(argc, argv));
}
