#include "vx/data_folder.h"

#include "vx/path.h"
#include "vx/win_registry.h"

#include "common/printable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A system error as a message shows it, in words: "No such file or
// directory (2)". The folders named with it come from the environment and
// are shown printable, on one line.
std::string errorWords(int error)
{
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* words = strerror_r(error, buffer, sizeof buffer);
    return std::string(words ? words : "Unknown error") + " (" + std::to_string(error) + ")";
}

// The user's home: HOME, else the password database's entry; nullopt when
// neither names one (a service account, a stripped environment).
std::optional<std::string> homeFolder()
{
    if (const char* home = getenv("HOME"); home && *home == '/')
        return std::string(home);
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

// The folder the environment asks for; nullopt when it names none.
std::optional<std::string> chosenDataFolder()
{
    if (const char* explicitFolder = getenv("VIMOX_DATA_DIR"); explicitFolder && *explicitFolder)
        return std::string(explicitFolder);
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/vimox";
    if (auto home = homeFolder())
        return *home + "/.local/share/vimox";
    return std::nullopt;
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Creates the folder and every missing parent with owner-only permissions.
// Parents that exist are left as they are.
void createFolder(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return; // the check that follows reports it
    }
}

// What is done to a folder's permissions: one the user named (and its
// settings folder) keeps them, as the user set them; the folder of the
// temporary folder, which the program made, becomes owner-only again.
enum class Permissions { Kept, MadeOwnerOnly };

// Takes the folder as this user's: it must be a folder owned by this user
// and not a shared one (the sticky bit marks folders like /tmp that every
// user writes into), and one this user can write into. With followLinks
// false, a symbolic link in its place is refused. False, with a message,
// when the folder cannot be had that way.
bool makePrivate(const std::string& path, bool followLinks, Permissions permissions)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int descriptor = open(path.c_str(), flags);
    if (descriptor < 0) {
        const int error = errno;
        fprintf(stderr, "vxplatform: cannot use the data folder %s: %s\n", vxtext::printableName(path).c_str(),
            errorWords(error).c_str());
        return false;
    }
    struct stat status { };
    bool usable = fstat(descriptor, &status) == 0;
    // A folder every user may write into is shared as well, sticky or not:
    // its pages and settings could be anyone's. A folder the program takes
    // is made owner-only below; one the user named keeps its mode, so it
    // is refused.
    const bool everyoneWrites = permissions == Permissions::Kept && (status.st_mode & S_IWOTH) != 0;
    if (usable && (status.st_uid != geteuid() || (status.st_mode & S_ISVTX) || everyoneWrites)) {
        fprintf(stderr, "vxplatform: the data folder %s belongs to another user or is shared; not used\n",
            vxtext::printableName(path).c_str());
        usable = false;
    }
    if (usable && permissions == Permissions::MadeOwnerOnly && (status.st_mode & 07777) != 0700
        && fchmod(descriptor, 0700) != 0) {
        const int error = errno;
        fprintf(stderr, "vxplatform: cannot make the data folder %s owner-only: %s\n",
            vxtext::printableName(path).c_str(), errorWords(error).c_str());
        usable = false;
    }
    // A folder the user made read-only is not made writable: it is refused.
    // The owner's bits are read as well as access(), which grants root
    // every write whatever the mode says.
    if (usable && permissions == Permissions::Kept) {
        const int error = access(path.c_str(), W_OK | X_OK) != 0 ? errno : 0;
        if (error != 0 || (status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
            fprintf(stderr, "vxplatform: the data folder %s cannot be written (%s, mode %03o); not used\n",
                vxtext::printableName(path).c_str(),
                error != 0 ? errorWords(error).c_str() : "its owner may not write into it",
                static_cast<unsigned>(status.st_mode & 0777));
            usable = false;
        }
    }
    close(descriptor);
    return usable;
}

// A folder of this user's own in the temporary folder, for when no other
// can be had: "vimox-<uid>", or, when another user or a link holds that
// name, a new folder under a name no one can guess. The temporary folder
// is shared between users, so the folder is never taken on trust.
std::string privateTemporaryFolder()
{
    std::string temporary = "/tmp";
    if (const char* variable = getenv("TMPDIR"); variable && *variable == '/')
        temporary = withoutTrailingSeparators(variable);
    std::string path = temporary + "/vimox-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        if (makePrivate(path, false, Permissions::MadeOwnerOnly))
            return path;
    }
    std::string pattern = path + "-XXXXXX";
    if (mkdtemp(pattern.data()))
        return pattern;
    const int error = errno;
    fprintf(stderr, "vxplatform: no private data folder can be made in %s: %s\n",
        vxtext::printableName(temporary).c_str(), errorWords(error).c_str());
    return path;
}

struct Folders {
    std::string data;
    std::string settings;
};

const Folders& folders()
{
    static Folders* instance = [] {
        auto* result = new Folders; // lives until the process ends
        std::optional<std::string> chosen = chosenDataFolder();
        if (chosen) {
            result->data = withoutTrailingSeparators(*chosen);
            createFolder(result->data);
            // The system's root folder is never made owner-only.
            if (result->data == "/" || !makePrivate(result->data, true, Permissions::Kept))
                chosen.reset();
        }
        if (!chosen)
            result->data = privateTemporaryFolder();
        result->settings = result->data + "/settings";
        createFolder(result->settings);
        makePrivate(result->settings, true, chosen ? Permissions::Kept : Permissions::MadeOwnerOnly);
        return result;
    }();
    return *instance;
}

} // namespace

const char* vxDataFolder(void)
{
    return folders().data.c_str();
}

const char* vxSettingsFolder(void)
{
    return folders().settings.c_str();
}

std::string vx::userFilesFolder()
{
    char16_t configured[1024] = {};
    GetPrivateProfileStringW(u"Files", u"Folder", u"", reinterpret_cast<LPWSTR>(configured), 1024, u"platform.ini");
    std::string folder
        = configured[0] ? withoutTrailingSeparators(pathToHost(configured)) : std::string(vxDataFolder()) + "/files";
    mkdir(folder.c_str(), 0700);
    return folder;
}
