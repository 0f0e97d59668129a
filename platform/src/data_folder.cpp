#include "vx/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string homeFolder()
{
    if (const char* home = getenv("HOME"); home && *home)
        return home;
    // No HOME (a service account, a stripped environment): ask the password
    // database for the real user's home.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string chooseDataFolder()
{
    if (const char* explicitFolder = getenv("VIMOX_DATA_DIR"); explicitFolder && *explicitFolder)
        return explicitFolder;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/vimox";
    return homeFolder() + "/.local/share/vimox";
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
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            fprintf(stderr, "vxplatform: cannot create the data folder %s: errno %d\n", prefix.c_str(), errno);
            return;
        }
    }
}

struct Folders {
    std::string data;
    std::string settings;
};

const Folders& folders()
{
    static Folders* instance = [] {
        auto* result = new Folders; // lives until the process ends
        result->data = withoutTrailingSeparators(chooseDataFolder());
        result->settings = result->data == "/" ? "/settings" : result->data + "/settings";
        createFolder(result->data);
        createFolder(result->settings);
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
