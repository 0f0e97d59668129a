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
//     be a plain file (no link) and have a bare name of the form
//     MODULE.<sha-256 in hexadecimal>.so, the digest the plug-in recorded
//     when it checked the download (no separator, not "." or "..");
//     anything else refuses the whole update;
//  3. reads each file once, through one descriptor, and checks what it
//     read: bytes whose SHA-256 is the digest its name carries (so only
//     what was checked when it was downloaded is installed, never another
//     library put in the side folder), an ELF shared library for this
//     machine; writes exactly those
//     bytes beside its namesake in the plug-in's folder (the updater's own
//     folder) under a hidden temporary name, flushed to disk; and checks
//     that copy's version string: present, and not older than the module
//     it replaces. A file that fails refuses the whole update. Nothing is
//     checked by name and then used by name, so a file swapped in the side
//     folder after the download is never installed unchecked;
//  4. keeps each old module under a second hidden name (a hard link) and
//     renames the new one over it, so the module's name always names a
//     whole module, old or new;
//  5. when every file is in, drops the kept old modules and the downloaded
//     files; when one fails, puts every old module back;
//  6. starts the browser again as it was started (or BROWSER with URL).
// A failed update leaves the old modules working; an updater killed before
// its renames leaves them untouched, and the next update clears the
// temporary files it left. Without its side folder there is no download to
// install: the updater says so and starts nothing.
//
// Exit status: 0 installed and the browser started again, 1 not installed
// (the old modules stay), 2 a wrong command line, 3 installed but the
// browser could not be started again (a not-installed run that cannot
// start it stays 1).
//
// VX_UPDATE_FAULT=kill-after-copy ends the updater with SIGKILL after step
// 3, for the tests of an update that is killed.

#include "common/printable.h"
#include "common/standard_output.h"
#include "updater_handoff.h"
#include "vx/data_folder.h"
#include "vx/library_file.h"
#include "vx/resource_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/evp.h>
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
// The modules went in, but the browser could not be started again.
constexpr int kNotRestarted = 3;

constexpr char kSideFolder[] = "vimoxnew";
// Hidden names beside a module in the plug-in's folder: the new module
// while it is copied, the old one while the new one goes in.
constexpr char kNewSuffix[] = ".vxupdate-new";
constexpr char kOldSuffix[] = ".vxupdate-old";
// The version string of every module and the machine it is made for
// (vx/library_file.h), and the largest module taken (the whole file is held
// in memory between its check and its copy).
using vx::kThisMachine;
using vx::kVersionString;
constexpr off_t kLargestModule = off_t { 1 } << 30;

struct Module {
    std::string source; // in the side folder
    std::string name; // bare file name of the module, without the digest
    std::string digest; // SHA-256 of the checked download, lower-case hexadecimal
    std::string target; // in the plug-in's folder
    std::string copy; // hidden new copy beside the target
    std::string kept; // hidden link to the old module
    bool hadOld = false;
    bool replaced = false;
};

// Descriptor 3, when open, is the starter's end of a pipe: closing it tells
// the browser that the updater has what it needs and the browser may end.
using nptulb::kReadyDescriptor;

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

// The whole content of a plain file, read through one descriptor; false
// when it cannot be read or is larger than any module.
bool readOnce(const std::string& path, std::vector<char>& bytes)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status { };
    bool ok = ::fstat(in, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargestModule;
    bytes.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (bytes.size() + static_cast<size_t>(got) > static_cast<size_t>(kLargestModule))
            ok = false;
        else
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(in);
    return ok;
}

// The module name and the digest of a downloaded file's name
// "MODULE.<64 hexadecimal digits>.so"; false for any other name.
bool splitDigestName(const std::string& file, std::string& module, std::string& digest)
{
    constexpr size_t kDigits = 64;
    constexpr std::string_view kSuffix = ".so";
    if (file.size() < 1 + 1 + kDigits + kSuffix.size() || file.compare(file.size() - 3, 3, kSuffix) != 0)
        return false;
    const size_t dot = file.size() - kSuffix.size() - kDigits - 1;
    if (file[dot] != '.')
        return false;
    digest = file.substr(dot + 1, kDigits);
    if (digest.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (char& c : digest)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    module = file.substr(0, dot) + std::string(kSuffix);
    return isBareName(module);
}

std::string sha256Hex(const std::vector<char>& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return std::string();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

bool isLibraryForThisMachine(const std::vector<char>& bytes)
{
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return false;
    Elf64_Ehdr header {};
    std::memcpy(&header, bytes.data(), sizeof header);
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_type == ET_DYN && header.e_machine == kThisMachine;
}

struct Version {
    long major = -1; // -1: no version string
    long minor = 0;
};

// The version string of a library file ("VER 7 15 ..."), read without
// loading it.
Version versionOf(const std::string& path)
{
    const std::u16string wide(path.begin(), path.end());
    char16_t text[257] = {};
    const int n = vxReadResourceStringFromFile(
        reinterpret_cast<LPCWSTR>(wide.c_str()), kVersionString, reinterpret_cast<LPWSTR>(text), 257);
    Version version;
    int at = 0;
    auto number = [&](long& out) {
        while (at < n && (text[at] < u'0' || text[at] > u'9'))
            ++at;
        if (at >= n)
            return false;
        out = 0;
        while (at < n && text[at] >= u'0' && text[at] <= u'9' && out < 100000)
            out = out * 10 + (text[at++] - u'0');
        return true;
    };
    long major = 0;
    long minor = 0;
    if (number(major) && number(minor))
        version = { major, minor };
    return version;
}

bool olderThan(const Version& a, const Version& b)
{
    return a.major < b.major || (a.major == b.major && a.minor < b.minor);
}

// Copies a downloaded module into its hidden name beside the target,
// checking it on the way (see step 3). False, with the reason on standard
// error, refuses the update.
bool copyCheckedModule(const Module& module)
{
    std::vector<char> bytes;
    if (!readOnce(module.source, bytes)) {
        std::fprintf(stderr, "vxupdate: cannot read %s: %s\n", vxtext::printableName(module.source).c_str(),
            std::strerror(errno));
        return false;
    }
    if (sha256Hex(bytes) != module.digest) {
        std::fprintf(stderr, "vxupdate: refused: %s is not the download checked (its SHA-256 is not %s)\n",
            vxtext::printableName(module.source).c_str(), module.digest.c_str());
        return false;
    }
    if (!isLibraryForThisMachine(bytes)) {
        std::fprintf(stderr, "vxupdate: refused: %s is not a library for this machine\n",
            vxtext::printableName(module.source).c_str());
        return false;
    }
    const int out = ::open(module.copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) {
        std::fprintf(stderr, "vxupdate: cannot write %s: %s\n", vxtext::printableName(module.copy).c_str(),
            std::strerror(errno));
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(out, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        if (ok)
            done += static_cast<size_t>(put);
    }
    ok = ::fsync(out) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "vxupdate: cannot write %s: %s\n", vxtext::printableName(module.copy).c_str(),
            std::strerror(errno));
    // The version string is read from the copy through its descriptor: the
    // bytes checked above, in the folder only the updater writes.
    if (ok) {
        const Version version = versionOf("/proc/self/fd/" + std::to_string(out));
        const Version installed = versionOf(module.target);
        if (version.major < 0) {
            std::fprintf(
                stderr, "vxupdate: refused: %s has no version string\n", vxtext::printableName(module.source).c_str());
            ok = false;
        } else if (installed.major >= 0 && olderThan(version, installed)) {
            std::fprintf(stderr, "vxupdate: refused: %s (%ld.%ld) is older than the installed module (%ld.%ld)\n",
                vxtext::printableName(module.source).c_str(), version.major, version.minor, installed.major,
                installed.minor);
            ok = false;
        }
    }
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(module.copy.c_str());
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
            std::fprintf(stderr, "vxupdate: refused: %s is not a file of %s\n", vxtext::printableName(file).c_str(),
                vxtext::printableName(sideFolder).c_str());
            return false;
        }
        struct stat status { };
        if (::lstat(file.c_str(), &status) != 0) {
            // A module that is not there is said to be missing, not to be
            // of the wrong kind.
            std::fprintf(
                stderr, "vxupdate: refused: %s: %s\n", vxtext::printableName(file).c_str(), std::strerror(errno));
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "vxupdate: refused: %s is not a plain file\n", vxtext::printableName(file).c_str());
            return false;
        }
        Module module;
        if (!splitDigestName(name, module.name, module.digest)) {
            std::fprintf(stderr, "vxupdate: refused: %s carries no digest of a checked download\n",
                vxtext::printableName(file).c_str());
            return false;
        }
        for (const Module& other : modules) {
            if (other.name == module.name) {
                std::fprintf(
                    stderr, "vxupdate: refused: %s is given twice\n", vxtext::printableName(module.name).c_str());
                return false;
            }
        }
        module.source = sideFolder;
        module.source.append("/").append(name);
        module.target = pluginFolder;
        module.target.append("/").append(module.name);
        std::string hidden = pluginFolder;
        hidden.append("/.").append(module.name);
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
        if (!copyCheckedModule(module)) {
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
            std::fprintf(stderr, "vxupdate: cannot keep %s: %s\n", vxtext::printableName(module.target).c_str(),
                std::strerror(errno));
            rollBack(modules);
            return false;
        }
        if (::rename(module.copy.c_str(), module.target.c_str()) != 0) {
            std::fprintf(stderr, "vxupdate: cannot install %s: %s\n", vxtext::printableName(module.target).c_str(),
                std::strerror(errno));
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
// False, having said why, when the program cannot be started.
bool restartPage(const Parent& parent, const std::string& browser, const std::string& url)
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
        std::fprintf(
            stderr, "vxupdate: cannot enter %s: %s\n", vxtext::printableName(folder).c_str(), std::strerror(errno));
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
    if (result != 0) {
        std::fprintf(stderr, "vxupdate: cannot start %s: %s\n", vxtext::printableName(pointers[0]).c_str(),
            std::strerror(result));
        return false;
    }
    return true;
}

void usage(FILE* out)
{
    std::fprintf(out,
        "usage: vxupdate BROWSER FILE... [-u URL]\n"
        "       vxupdate --help\n"
        "\n"
        "The plug-in's updater. Waits for the browser (the program that started it)\n"
        "to end, installs the core modules FILE into the updater's own folder (the\n"
        "plug-in's folder) and starts the browser again as it was started, or\n"
        "BROWSER with URL. Each FILE must be a plain file directly in the data\n"
        "folder's side folder vimoxnew (a relative path is taken from the current\n"
        "folder), named MODULE.DIGEST.so by the SHA-256 the plug-in recorded when it\n"
        "checked the download, and hold exactly those bytes; any other file refuses\n"
        "the whole update, and a failure puts every old module back.\n"
        "\n"
        "  -u URL                the page to open when the browser's own command\n"
        "                        line cannot be read\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 installed and the browser started again, 1 nothing installed\n"
        "(the old modules stay; no side folder, a refused or unreadable file), 2 a\n"
        "wrong command line, 3 installed but the browser could not be started again.\n"
        "\n"
        "Example (as the plug-in starts it, after a download of tulbmain):\n"
        "  cd \"$VIMOX_DATA_DIR\"\n"
        "  vxupdate /usr/bin/vxbrowser vimoxnew/tulbmain.DIGEST.so -u http://127.0.0.1:8080/page.html\n");
}

int run(int argc, char** argv)
{
    const bool help = argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (help) {
        usage(stdout);
        return kInstalled;
    }
    // The whole command line is checked before the updater waits for
    // anything: the browser and the modules are never options, and -u
    // takes the URL after it.
    std::string browser;
    bool browserGiven = false;
    std::vector<std::string> files;
    std::string url;
    std::string wrong;
    for (int i = 1; i < argc && wrong.empty(); ++i) {
        const std::string argument = argv[i];
        if (argument == "-u") {
            if (i + 1 >= argc)
                wrong = "-u needs a URL";
            else
                url = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            wrong = "unknown option " + vxtext::printableName(argument);
        } else if (!browserGiven) {
            browser = argument;
            browserGiven = true;
        } else {
            files.push_back(argument);
        }
    }
    if (wrong.empty() && !browserGiven)
        wrong = "no browser and no module given";
    else if (wrong.empty() && files.empty())
        wrong = "no module given";
    if (!wrong.empty()) {
        std::fprintf(stderr, "vxupdate: %s\nTry 'vxupdate --help' for the options and examples.\n", wrong.c_str());
        return kUsageError;
    }
    const Parent parent = readParent();
    tellStarterReady();
    // Only the browser that started the updater is waited for; run by
    // anything else, the updater does its work at once.
    if (!parent.arguments.empty() && parent.arguments.front() == browser)
        waitForEnd(parent.watch);

    const std::string pluginFolder = programFolder();
    const std::string sideName = std::string(vxDataFolder()) + "/" + kSideFolder;
    const std::string sideFolder = realFolder(sideName);
    if (sideFolder.empty()) {
        // No download waits: nothing to install, and no reason to start
        // the program named on the command line.
        std::fprintf(stderr, "vxupdate: no side folder %s (%s): nothing installed, nothing started\n",
            vxtext::printableName(sideName).c_str(), std::strerror(errno));
        return kNotInstalled;
    }
    struct stat side { };
    if (::stat(sideFolder.c_str(), &side) != 0 || !S_ISDIR(side.st_mode)) {
        std::fprintf(stderr,
            "vxupdate: the side folder %s is a file, not a folder: nothing installed, nothing started\n",
            vxtext::printableName(sideName).c_str());
        return kNotInstalled;
    }
    std::vector<Module> modules;
    int status = kNotInstalled;
    if (planModules(files, sideFolder, pluginFolder, modules) && install(modules, pluginFolder))
        status = kInstalled;
    if (!restartPage(parent, browser, url) && status == kInstalled)
        status = kNotRestarted;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    const int status = run(argc, argv);
    // The updater prints only its help: a help that could not be written
    // fails as any other program's output does.
    if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
        std::fprintf(stderr, "vxupdate: cannot write to standard output: %s (%d)\n", std::strerror(failure), failure);
        return status == kInstalled ? kNotInstalled : status;
    }
    return status;
}
