/*
 * Turns a path into a stdio stream for writing, but only when the file's parent folder lies within
 * the user files folder. Both folders are resolved to real paths first, because the containment
 * test compares plain text.
 */
#include "user_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_registry.h"

namespace fennick {

namespace {

// The real path of an existing folder, empty when it cannot be resolved.
std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

// Expects resolved paths. The slash check keeps a sibling out: "/srv/files2" starts with
// "/srv/files" but has '2' where '/' must be.
bool isInside(const std::string& candidate, const std::string& folder)
{
    if (candidate == folder)
        return true;
    return candidate.size() > folder.size() && candidate.compare(0, folder.size(), folder) == 0
        && candidate[folder.size()] == '/';
}

} // namespace

std::string userFilesFolder()
{
    char16_t configured[1024] = {};
    GetPrivateProfileStringW(u"Files", u"Folder", u"", reinterpret_cast<LPWSTR>(configured), 1024, u"platform.ini");
    std::string folder = configured[0] ? vx::pathToHost(configured) : std::string(vxDataFolder()) + "/files";
    // The result is ignored: an existing folder is fine, and a missing one makes realFolder return
    // empty in openServerPathForWriting.
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::FILE* openServerPathForWriting(const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string folder = realFolder(userFilesFolder());
    if (folder.empty())
        return nullptr;
    const std::string full = path[0] == '/' ? path : folder + "/" + path;
    const size_t slash = full.find_last_of('/');
    const std::string leaf = full.substr(slash + 1);
    // The leaf is joined on after the containment check, so ".." here would step back out.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return nullptr;
    // Only the parent is resolved, since realpath fails for a file not yet created.
    const std::string parent = realFolder(slash == 0 ? "/" : full.substr(0, slash));
    if (parent.empty() || !isInside(parent, folder))
        return nullptr;
    // O_NOFOLLOW: a link in the folder cannot lead the write elsewhere.
    const std::string target = parent + "/" + leaf;
    const int descriptor = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    // On success the stream owns the descriptor, and the caller's fclose closes both.
    std::FILE* stream = fdopen(descriptor, "wb");
    if (!stream)
        close(descriptor);
    return stream;
}

} // namespace fennick
