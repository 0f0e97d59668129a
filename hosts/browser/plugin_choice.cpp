#include "plugin_choice.h"

#include "page_parameters.h"
#include "vx/data_folder.h"
#include "vx/win_error.h"
#include "vx/win_module.h"
#include "vxhost/host_messages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace vx::browser {

namespace {

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// True when the real path lies inside the folder (itself made real).
bool liesIn(const std::string& path, const std::string& folder)
{
    const std::string real = realPath(folder);
    return !real.empty() && path.size() > real.size() && path.compare(0, real.size(), real) == 0
        && (real == "/" || path[real.size()] == '/');
}

} // namespace

std::optional<std::string> choosePluginFile(const std::string& name, std::string& error)
{
    // As a data file the library is found by the loader's own search and
    // read, but none of its code runs.
    const std::u16string wide = utf8ToUtf16(name);
    HMODULE found = LoadLibraryExW(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!found) {
        // A file named by its path that is there but cannot be read says
        // why (its permissions), rather than the loader's "not found".
        struct stat status { };
        const bool there = name.find('/') != std::string::npos
            && (::stat(name.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR));
        const std::string reason = there ? vxhost::unreadableFileReason(name) : std::string();
        const DWORD code = GetLastError();
        error = "cannot load the plug-in \"" + vxhost::printable(name)
            + "\": " + (reason.empty() ? vxhost::libraryLoadFailure(name, code, "") : reason);
        return std::nullopt;
    }
    char16_t path[PATH_MAX] = {};
    const DWORD length = GetModuleFileNameW(found, reinterpret_cast<LPWSTR>(path), PATH_MAX);
    FreeLibrary(found);
    const std::string file
        = length > 0 && length < PATH_MAX ? realPath(utf16ToUtf8(std::u16string_view(path, length))) : std::string();
    if (file.empty()) {
        error = "cannot load the plug-in \"" + vxhost::printable(name) + "\": its file cannot be found";
        return std::nullopt;
    }
    if (liesIn(file, vx::userFilesFolder()) || liesIn(file, vxDataFolder())) {
        error = "refused to load the plug-in " + vxhost::printable(file)
            + ": it lies in the user's file folder or the data folder, where servers and pages write files";
        return std::nullopt;
    }
    return file;
}

bool realPathLiesIn(const std::string& resolved, const std::string& folder)
{
    return !resolved.empty() && liesIn(resolved, folder);
}

bool realPathLiesDirectlyIn(const std::string& resolved, const std::string& folder)
{
    const size_t slash = resolved.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string parent = slash == 0 ? "/" : resolved.substr(0, slash);
    const std::string real = realPath(folder);
    return !real.empty() && parent == real;
}

} // namespace vx::browser
