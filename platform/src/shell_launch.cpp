/*
 * Launches programs and finds the one that opens a file, for real through posix_spawnp and
 * xdg-mime, or in recording mode against in-memory state with no child process. ShellExecuteW
 * turns a file into an xdg-open command and hands it to vxStartProcess, which either spawns it or
 * logs it and gives it a made-up id and a window. That window logs the files dropped on it under
 * the same id, and vxProcessMainWindow leads from the id back to the window. One mutex guards the
 * shared state, and it is not recursive, so helpers that take it must be called without it.
 */
#include "vx/win_shell.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "vx/path.h"
#include "vx/win_input.h"
#include "vx/win_memory.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

extern char** environ;

namespace {

// The numeric answers of the two shell calls, above 32 for success.
constexpr uintptr_t kNoAssociationCode = 31;
constexpr uintptr_t kFileNotFoundCode = 2;
constexpr uintptr_t kSucceededCode = 42;
// A reinterpret_cast cannot stand in a constant expression, so the numbers are constexpr and the
// handles made from them are merely const.
const HINSTANCE kNoAssociation = reinterpret_cast<HINSTANCE>(kNoAssociationCode);
const HINSTANCE kFileNotFound = reinterpret_cast<HINSTANCE>(kFileNotFoundCode);
const HINSTANCE kSucceeded = reinterpret_cast<HINSTANCE>(kSucceededCode);
// Made-up process ids of the recording launcher start here, far above
// what a test would meet as a real id.
constexpr DWORD kFirstRecordedId = 0x40000000;

// Ties a made-up process id to its window. The window is null from the moment the launch is logged
// until the window has been created, so searches must expect null.
struct Launched {
    DWORD processId = 0;
    HWND window = nullptr;
};

// In started, the string is the argument list joined by newlines; in dropped, it is one file path.
// The number beside it is the process id that was launched or that received the drop. Processes
// spawned for real enter none of these lists.
struct State {
    std::mutex lock;
    bool recording = false;
    std::map<std::string, std::string> associations;
    std::vector<std::pair<std::string, DWORD>> started;
    std::vector<std::pair<std::string, DWORD>> dropped;
    std::vector<Launched> windows;
    DWORD nextId = kFirstRecordedId;
};

State& state()
{
    static State s;
    return s;
}

// Null gives an empty string, so callers handle a missing argument and an empty one with a single
// test.
std::string utf8(LPCWSTR text)
{
    return text ? vx::pathToHost(std::u16string_view(reinterpret_cast<const char16_t*>(text))) : std::string();
}

// Takes the state lock itself. Gives 0 for a window that is not in the list, for example after
// vxLauncherReset has emptied it.
DWORD processOfWindow(HWND window)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const Launched& launched : s.windows) {
        if (launched.window == window)
            return launched.processId;
    }
    return 0;
}

LRESULT CALLBACK launchedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            WCHAR path[1024] = {};
            DragQueryFileW(drop, i, path, 1024);
            // Looked up before the guard below: processOfWindow locks the same mutex and would
            // deadlock under it.
            const DWORD id = processOfWindow(window);
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            s.dropped.emplace_back(utf8(path), id);
        }
        // Frees the drop handle, so it has to follow the last DragQueryFileW.
        DragFinish(drop);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const WCHAR kLaunchedClass[] = u"VxLaunchedProgram";

HWND makeWindow()
{
    // Stays false when registration fails, so the next launch tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = launchedWindowProc;
        windowClass.lpszClassName = kLaunchedClass;
        registered = RegisterClassW(&windowClass) != 0;
    }
    return CreateWindowExW(
        0, kLaunchedClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

// Runs a program and gives what it writes (at most 64 KiB); false when it
// could not be run or did not end with 0.
bool runForOutput(const std::vector<std::string>& arguments, std::string& output)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    // The pointers borrow the text of arguments, which outlives the spawn; the null at the end
    // marks the end of the list for posix_spawnp.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop below would never see the end of the
    // output.
    close(pipeEnds[1]);
    if (failed) {
        close(pipeEnds[0]);
        return false;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0 && output.size() < 65536)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Drops the line end that command-line tools print, so that the answer can serve as the next
    // argument or as a file name.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program of a desktop entry: the first word of its Exec line.
std::string programOfDesktopEntry(const std::string& entry)
{
    // The user's folder is searched before the system ones, so a personal entry hides a system
    // entry of the same name. The first Exec line found decides: "Exec=gedit %U" gives "gedit".
    std::vector<std::string> folders;
    if (const char* home = getenv("XDG_DATA_HOME"))
        folders.emplace_back(std::string(home) + "/applications/");
    else if (const char* user = getenv("HOME"))
        folders.emplace_back(std::string(user) + "/.local/share/applications/");
    folders.emplace_back("/usr/local/share/applications/");
    folders.emplace_back("/usr/share/applications/");
    for (const std::string& folder : folders) {
        std::ifstream file(folder + entry);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("Exec=", 0) != 0)
                continue;
            std::string program = line.substr(5);
            program = program.substr(0, program.find(' '));
            if (!program.empty() && program[0] == '"')
                program = program.substr(1, program.find('"', 1) - 1);
            return program;
        }
    }
    return {};
}

// The result keeps its dot and is in lower case: "/a.b/File.TXT" gives ".txt". A dot before the
// last slash belongs to a folder, so "/a.b/readme" gives nothing.
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

// TRUE means that the program was started or logged, not that it went on to succeed. The id is
// zeroed first, so a failed call leaves 0 there.
BOOL vxStartProcess(const char* const* argv, DWORD* processId)
{
    if (processId)
        *processId = 0;
    if (!argv || !argv[0])
        return FALSE;
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.recording) {
            // The log keeps the arguments one per line, such as "xdg-open", a newline, then the
            // path.
            std::string joined;
            for (const char* const* a = argv; *a; ++a)
                joined += (a == argv ? "" : "\n") + std::string(*a);
            const DWORD id = s.nextId++;
            s.started.emplace_back(joined, id);
            s.windows.push_back(Launched { id, nullptr });
            if (processId)
                *processId = id;
        }
    }
    if (s.recording) {
        HWND window = makeWindow();
        std::lock_guard<std::mutex> guard(s.lock);
        s.windows.back().window = window;
        return TRUE;
    }
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return FALSE;
    if (processId)
        *processId = static_cast<DWORD>(child);
    return TRUE;
}

// The second argument is ignored, so a relative path is looked up from the process's current
// folder. The result is emptied first and stays empty on each failure.
HINSTANCE FindExecutableW(LPCWSTR file, LPCWSTR, LPWSTR result)
{
    if (result)
        result[0] = 0;
    const std::string path = utf8(file);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return kFileNotFound;
    std::string program;
    State& s = state();
    // The mode is copied out so that the lock is not held while the xdg-mime children run.
    bool recording = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        recording = s.recording;
        if (recording) {
            const auto found = s.associations.find(extensionOf(path));
            if (found != s.associations.end())
                program = found->second;
        }
    }
    if (!recording) {
        std::string type;
        std::string entry;
        // Two questions in turn: the file's type, such as text/plain, then the desktop entry that
        // handles this type. Either one failing or answering nothing leaves program empty, which
        // ends in kNoAssociation.
        if (runForOutput({ "xdg-mime", "query", "filetype", path }, type) && !type.empty()
            && runForOutput({ "xdg-mime", "query", "default", type }, entry) && !entry.empty())
            program = programOfDesktopEntry(entry);
    }
    if (program.empty())
        return kNoAssociation;
    const std::u16string wide = vx::pathFromHost(program);
    if (result) {
        // A longer path is cut to MAX_PATH - 1 characters, leaving room for the terminating zero.
        const size_t length = std::min<size_t>(wide.size(), MAX_PATH - 1);
        std::memcpy(result, wide.data(), length * sizeof(WCHAR));
        result[length] = 0;
    }
    return kSucceeded;
}

// Parameters, folder and show mode are ignored. A null or empty verb counts as "open"; others such
// as "print" are refused with 31. Whether the file exists is not checked here, unlike in
// FindExecutableW.
HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    const std::string action = utf8(verb);
    if (!action.empty() && action != "open" && action != "edit")
        return kNoAssociation;
    const std::string path = utf8(file);
    if (path.empty())
        return kFileNotFound;
    const char* argv[] = { "xdg-open", path.c_str(), nullptr };
    return vxStartProcess(argv, nullptr) ? kSucceeded : kNoAssociation;
}

// Knows only recorded launches: the id of a really spawned process gives null, as does a window
// that is hidden or already destroyed.
HWND vxProcessMainWindow(DWORD processId)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const Launched& launched : s.windows) {
        if (launched.processId == processId && launched.window && IsWindow(launched.window)
            && IsWindowVisible(launched.window))
            return launched.window;
    }
    return nullptr;
}

// Switching the mode leaves logs, associations and windows in place; vxLauncherReset clears those.
void vxLauncherRecord(BOOL on)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.recording = on != FALSE;
}

// The extension is stored as given, while lookups use extensionOf's form, so it must be passed
// with its dot and in lower case: ".txt". A null program removes the association.
void vxLauncherSetAssociation(const char* extension, const char* program)
{
    if (!extension)
        return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (program)
        s.associations[extension] = program;
    else
        s.associations.erase(extension);
}

namespace {

// The caller holds the state lock, since log is a reference into the shared state. Text that does
// not fit is cut and still terminated: with size 5, "xdg-open" becomes "xdg-". Size 0 is skipped
// because size - 1 would wrap around.
BOOL logEntry(const std::vector<std::pair<std::string, DWORD>>& log, UINT index, char* buffer, UINT size, DWORD* id)
{
    if (index >= log.size())
        return FALSE;
    if (buffer && size > 0) {
        const size_t length = std::min<size_t>(log[index].first.size(), size - 1);
        std::memcpy(buffer, log[index].first.data(), length);
        buffer[length] = 0;
    }
    if (id)
        *id = log[index].second;
    return TRUE;
}

} // namespace

UINT vxLauncherLogCount(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<UINT>(s.started.size());
}

BOOL vxLauncherLogEntry(UINT index, char* buffer, UINT size, DWORD* processId)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return logEntry(s.started, index, buffer, size, processId);
}

UINT vxLauncherDropCount(void)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<UINT>(s.dropped.size());
}

BOOL vxLauncherDropEntry(UINT index, char* buffer, UINT size, DWORD* processId)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return logEntry(s.dropped, index, buffer, size, processId);
}

// The recording mode and nextId are kept, so launches after a reset do not reuse earlier ids.
void vxLauncherReset(void)
{
    std::vector<Launched> windows;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        s.started.clear();
        s.dropped.clear();
        s.associations.clear();
        // The list is moved out so that DestroyWindow, which calls into the window procedure, runs
        // without the lock that this procedure can take.
        windows.swap(s.windows);
    }
    for (const Launched& launched : windows) {
        if (launched.window && IsWindow(launched.window))
            DestroyWindow(launched.window);
    }
}
