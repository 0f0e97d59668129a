#include "relaunch.h"

#include "socket_seam.h"
#include "text_conversion.h"
#include "updater/updater_handoff.h"
#include "url_rules.h"

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nptulb {

namespace {

constexpr UINT kJavaNotEnabledText = 8000;
// How long this process waits for a started program to close the ready
// descriptor (kReadyDescriptor, updater/updater_handoff.h).
int g_readyMilliseconds = 5000;

std::string browserProgram()
{
    // The first word of the browser's own command line.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

BOOL CALLBACK closeIfVisible(HWND window, LPARAM active)
{
    if (window != reinterpret_cast<HWND>(active) && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

BrowserKind browserKind(std::string_view programPath)
{
    size_t slash = programPath.find_last_of("/\\");
    std::string name = asciiLower(slash == std::string_view::npos ? programPath : programPath.substr(slash + 1));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (name == "iexplore")
        return kBrowserExplorer;
    if (name == "netscp" || name == "netscape")
        return kBrowserNetscape;
    if (name == "opera")
        return kBrowserOpera;
    return kBrowserOther;
}

std::vector<std::string> relaunchArguments(const std::string& program, const std::string& browserProgramPath,
    const std::vector<std::string>& arguments, const std::string& pageUrl)
{
    std::vector<std::string> argv { program, browserProgramPath };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!pageUrl.empty()) {
        argv.push_back("-u");
        argv.push_back(pageUrl);
    }
    return argv;
}

bool startProgram(const std::vector<std::string>& argv, pid_t* started)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    // The program gets the write end of a pipe as descriptor 3 and closes
    // it once it has read what it needs of this process (the updater reads
    // the browser's command line and watches for its end): until then this
    // process stays, for a few seconds at most.
    int ready[2] = { -1, -1 };
    const bool handshake = ::pipe2(ready, O_CLOEXEC) == 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (handshake)
        posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    int result = posix_spawn(&child, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (handshake) {
        ::close(ready[1]);
        if (result == 0)
            waitForProgramReady(ready[0]);
        ::close(ready[0]);
    }
    if (result != 0)
        return false;
    if (started)
        *started = child;
    // Nobody waits for the updater; a watcher collects its exit status.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

void waitForProgramReady(int descriptor)
{
    // One deadline on the platform clock for the whole wait: a program that
    // writes a byte now and then must not hold this process longer. The
    // caller is the page's thread, which waits as the user-interface thread
    // does: on a manual clock the wait moves the clock itself.
    SocketWait wait;
    wait.deadline = deadlineAfter(static_cast<uint32_t>(g_readyMilliseconds));
    wait.style = WaitStyle::Stepping;
    char ignored = 0;
    while (socketWait(descriptor, POLLIN, wait) == WaitOutcome::Ready && ::read(descriptor, &ignored, 1) > 0) { }
}

void setProgramReadyWait(int milliseconds)
{
    g_readyMilliseconds = milliseconds;
}

std::string pageUrlFromAnswer(const std::vector<uint8_t>& bytes, BrowserKind kind)
{
    std::string url;
    if (kind == kBrowserOpera) {
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t unit = char16_t(bytes[i] | (bytes[i + 1] << 8));
            if (unit == 0)
                break;
            text += unit;
        }
        url = utf8FromUtf16(text);
    } else {
        for (uint8_t byte : bytes) {
            if (byte == 0)
                break;
            url += char(byte);
        }
    }
    return isOpenableUrl(url) ? url : std::string();
}

Relaunch::Relaunch(const NPNetscapeFuncs* browser, NPP npp, HINSTANCE module, volatile uint8_t* inMessageBox)
    : m_browser(browser)
    , m_npp(npp)
    , m_module(module)
    , m_inMessageBox(inMessageBox)
{
}

bool Relaunch::start(const RelaunchRecord& record)
{
    if (!record.program || record.count < 0 || record.count > 10)
        return false;
    m_program = utf8FromQchars(record.program);
    m_arguments.clear();
    for (int16_t i = 0; i < record.count; ++i)
        m_arguments.push_back(utf8FromQchars(record.arguments[i]));
    m_kind = browserKind(browserProgram());

    // This browser offers no Java environment, so the page address can only
    // come through JavaScript.
    int minor = m_browser ? (m_browser->version & 0xFF) : 0;
    NPBool enabled = false;
    bool answered = minor >= NPVERS_HAS_JAVASCRIPT_QUERY && m_browser->getvalue
        && m_browser->getvalue(m_npp, NPNVjavascriptEnabledBool, &enabled) == NPERR_NO_ERROR;
    if ((!answered || !enabled) && minor < NPVERS_HAS_PAGE_URL_QUERY) {
        WCHAR text[256] = {};
        LoadStringW(m_module, kJavaNotEnabledText, text, 256);
        if (m_inMessageBox)
            *m_inMessageBox = 1;
        MessageBoxW(nullptr, text, nullptr, MB_TASKMODAL | MB_OK);
        if (m_inMessageBox)
            *m_inMessageBox = 0;
        finish(std::string());
        return true;
    }
    if (!m_browser || !m_browser->geturl) {
        finish(std::string());
        return true;
    }
    m_waiting = true;
    const char* query = m_kind == kBrowserOpera ? "javascript:location.href;" : "javascript:parent.document.location;";
    if (m_browser->geturl(m_npp, query, nullptr) != NPERR_NO_ERROR) {
        m_waiting = false;
        finish(std::string());
    }
    return true;
}

void Relaunch::pageUrlArrived(const std::vector<uint8_t>& bytes)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    finish(pageUrlFromAnswer(bytes, m_kind));
}

void Relaunch::finish(const std::string& pageUrl)
{
    // Nothing is reported when the program cannot start.
    startProgram(relaunchArguments(m_program, browserProgram(), m_arguments, pageUrl));
    closeBrowserWindows();
}

void closeBrowserWindows()
{
    HWND active = GetActiveWindow();
    EnumThreadWindows(GetCurrentThreadId(), closeIfVisible, reinterpret_cast<LPARAM>(active));
    if (active)
        PostMessageW(active, WM_CLOSE, 0, 0);
}

} // namespace nptulb
