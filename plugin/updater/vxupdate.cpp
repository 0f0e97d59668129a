// vxupdate: installs the core modules that a control download left in the
// per-user data folder's "vimoxnew" folder, once the browser that started
// it has ended, and starts the page again.
//
//   vxupdate BROWSER FILE... [-u URL]
//
// The plug-in starts it (on the runtime's relaunch request) with the
// browser's program, the downloaded files and the page address, then
// closes the browser's windows. The updater:
//  1. takes the browser's command line and working folder while it still
//     runs (its parent), and waits for it to end (a parent that is not
//     BROWSER is not waited for);
//  2. checks every FILE: it must lie directly in <data folder>/vimoxnew,
//     be a plain file (no link) and have a bare name (no separator, not
//     "." or ".."); anything else refuses the whole update;
//  3. copies each file beside its namesake in the plug-in's folder (the
//     updater's own folder) under a hidden temporary name, flushed to disk;
//  4. keeps each old module under a second hidden name (a hard link) and
//     renames the new one over it, so the module's name always names a
//     whole module, old or new;
//  5. when every file is in, drops the kept old modules and the downloaded
//     files; when one fails, puts every old module back;
//  6. starts the browser again as it was started (or BROWSER with URL).
// A failed update leaves the old modules working; an updater killed before
// its renames leaves them untouched, and the next update clears the
// temporary files it left.
//
// Exit status: 0 installed, 1 not installed (the old modules stay), 2 a
// wrong command line.
//
// VX_UPDATE_FAULT=kill-after-copy ends the updater with SIGKILL after step
// 3, for the tests of an update that is killed.

#include "vx/data_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kInstalled = 0;
constexpr int kNotInstalled = 1;
constexpr int kUsageError = 2;

constexpr char kSideFolder[] = "vimoxnew";
// Hidden names beside a module in the plug-in's folder: the new module
// while it is copied, the old one while the new one goes in.
constexpr char kNewSuffix[] = ".vxupdate-new";
constexpr char kOldSuffix[] = ".vxupdate-old";

struct Module {
    std::string source; // in the side folder
    std::string name; // bare file name
    std::string target; // in the plug-in's folder
    std::string copy; // hidden new copy beside the target
    std::string kept; // hidden link to the old module
    bool hadOld = false;
    bool replaced = false;
};

// Descriptor 3, when open, is the starter's end of a pipe: closing it tells
// the browser that the updater has what it needs and the browser may end.
constexpr int kReadyDescriptor = 3;

struct Parent {
    pid_t pid = 0;
    int watch = -1; // process descriptor of the parent
    std::vector<std::string> arguments; // its command line, when readable
    std::string folder; // its working folder
};

std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBareName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    return realFolder(folderOf(path));
}

// The browser is the updater's parent; its command line and folder are read
// now, while it still runs.
Parent readParent()
{
    Parent parent;
    parent.pid = ::getppid();
    if (parent.pid <= 1)
        return parent;
    const std::string proc = "/proc/" + std::to_string(parent.pid);
    std::ifstream in(proc + "/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        parent.arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    char folder[PATH_MAX];
    const ssize_t n = ::readlink((proc + "/cwd").c_str(), folder, sizeof folder - 1);
    if (n > 0) {
        folder[n] = '\0';
        parent.folder = folder;
    }
    // Opened while the parent certainly still runs, so it names that
    // process and no later one of the same number.
    parent.watch = static_cast<int>(::syscall(SYS_pidfd_open, parent.pid, 0));
    return parent;
}

void tellStarterReady()
{
    struct stat status { };
    if (::fstat(kReadyDescriptor, &status) == 0 && S_ISFIFO(status.st_mode))
        ::close(kReadyDescriptor);
}

// Blocks until the process has ended (no polling: the process descriptor
// becomes readable when it exits).
void waitForEnd(int descriptor)
{
    if (descriptor < 0)
        return;
    pollfd watch { descriptor, POLLIN, 0 };
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) { }
}

bool copyFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ssize_t done = 0;
        while (ok && done < got) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            if (ok)
                done += put;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

void syncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Checks the files and works out where each goes. False refuses the update.
bool planModules(const std::vector<std::string>& files, const std::string& sideFolder, const std::string& pluginFolder,
    std::vector<Module>& modules)
{
    if (sideFolder.empty() || pluginFolder.empty() || files.empty())
        return false;
    for (const std::string& file : files) {
        const std::string name = nameOf(file);
        if (!isBareName(name) || realFolder(folderOf(file)) != sideFolder) {
            std::fprintf(stderr, "vxupdate: refused: %s is not a file of %s\n", file.c_str(), sideFolder.c_str());
            return false;
        }
        struct stat status { };
        if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "vxupdate: refused: %s is not a plain file\n", file.c_str());
            return false;
        }
        for (const Module& other : modules) {
            if (other.name == name) {
                std::fprintf(stderr, "vxupdate: refused: %s is given twice\n", name.c_str());
                return false;
            }
        }
        Module module;
        module.source = sideFolder;
        module.source.append("/").append(name);
        module.name = name;
        module.target = pluginFolder;
        module.target.append("/").append(name);
        std::string hidden = pluginFolder;
        hidden.append("/.").append(name);
        module.copy = hidden + kNewSuffix;
        module.kept = hidden + kOldSuffix;
        modules.push_back(std::move(module));
    }
    return true;
}

// Puts every old module back and removes what the update made.
void rollBack(std::vector<Module>& modules)
{
    for (Module& module : modules) {
        if (module.replaced) {
            if (module.hadOld)
                ::rename(module.kept.c_str(), module.target.c_str());
            else
                ::unlink(module.target.c_str());
            module.replaced = false;
        }
        ::unlink(module.copy.c_str());
        ::unlink(module.kept.c_str());
    }
}

bool install(std::vector<Module>& modules, const std::string& pluginFolder)
{
    // What an earlier, killed update left.
    for (const Module& module : modules) {
        ::unlink(module.copy.c_str());
        ::unlink(module.kept.c_str());
    }
    for (const Module& module : modules) {
        if (!copyFile(module.source, module.copy)) {
            std::fprintf(stderr, "vxupdate: cannot copy %s: %s\n", module.source.c_str(), std::strerror(errno));
            rollBack(modules);
            return false;
        }
    }
    if (const char* fault = std::getenv("VX_UPDATE_FAULT"); fault && std::strcmp(fault, "kill-after-copy") == 0)
        ::raise(SIGKILL);
    for (Module& module : modules) {
        struct stat status { };
        module.hadOld = ::lstat(module.target.c_str(), &status) == 0;
        if (module.hadOld && ::link(module.target.c_str(), module.kept.c_str()) != 0) {
            std::fprintf(stderr, "vxupdate: cannot keep %s: %s\n", module.target.c_str(), std::strerror(errno));
            rollBack(modules);
            return false;
        }
        if (::rename(module.copy.c_str(), module.target.c_str()) != 0) {
            std::fprintf(stderr, "vxupdate: cannot install %s: %s\n", module.target.c_str(), std::strerror(errno));
            ::unlink(module.kept.c_str());
            rollBack(modules);
            return false;
        }
        module.replaced = true;
    }
    syncFolder(pluginFolder);
    for (const Module& module : modules) {
        ::unlink(module.kept.c_str());
        ::unlink(module.source.c_str());
    }
    return true;
}

// Starts the page again: the browser's own command line in its folder when
// that was read and names the same program, else BROWSER with the page
// address.
void restartPage(const Parent& parent, const std::string& browser, const std::string& url)
{
    std::vector<std::string> arguments;
    std::string folder;
    if (!parent.arguments.empty() && parent.arguments.front() == browser) {
        arguments = parent.arguments;
        folder = parent.folder;
    } else {
        arguments.push_back(browser);
        if (!url.empty())
            arguments.push_back(url);
    }
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "vxupdate: cannot enter %s\n", folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // A bare program name is looked up in the search path, as the browser
    // itself was.
    const int result = browser.find('/') == std::string::npos
        ? ::posix_spawnp(&child, pointers[0], nullptr, &attributes, pointers.data(), environ)
        : ::posix_spawn(&child, pointers[0], nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        std::fprintf(stderr, "vxupdate: cannot start %s: %s\n", browser.c_str(), std::strerror(result));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
            "usage: vxupdate BROWSER FILE... [-u URL]\n"
            "Waits for the browser (the caller) to end, installs the core modules FILE\n"
            "(from the data folder's vimoxnew folder) into the updater's own folder, and\n"
            "starts the browser again.\n");
        return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : kUsageError;
    }
    const Parent parent = readParent();
    tellStarterReady();
    const std::string browser = argv[1];
    std::vector<std::string> files;
    std::string url;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 && i + 1 < argc) {
            url = argv[++i];
            continue;
        }
        files.emplace_back(argv[i]);
    }
    // Only the browser that started the updater is waited for; run by
    // anything else, the updater does its work at once.
    if (!parent.arguments.empty() && parent.arguments.front() == browser)
        waitForEnd(parent.watch);

    const std::string pluginFolder = programFolder();
    const std::string sideFolder = realFolder(std::string(vxDataFolder()) + "/" + kSideFolder);
    std::vector<Module> modules;
    int status = kNotInstalled;
    if (planModules(files, sideFolder, pluginFolder, modules) && install(modules, pluginFolder))
        status = kInstalled;
    restartPage(parent, browser, url);
    return status;
}
