#include "movie_sources.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_registry.h"

namespace vimoxqt3 {

namespace {

std::string resolved(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string userFilesFolder()
{
    char16_t configured[1024] = {};
    GetPrivateProfileStringW(u"Files", u"Folder", u"", reinterpret_cast<LPWSTR>(configured), 1024, u"platform.ini");
    std::string folder = configured[0] ? vx::pathToHost(configured) : std::string(vxDataFolder()) + "/files";
    mkdir(folder.c_str(), 0700);
    return folder;
}

bool startsWithIgnoringCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size())
            return false;
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string permittedMoviePath(const std::string& path)
{
    if (path.empty())
        return {};
    const std::string folder = resolved(userFilesFolder());
    if (folder.empty())
        return {};
    // Every link on the way, the file's own included, is followed: the
    // file that would be read must itself lie inside the folder.
    std::string target = resolved(path[0] == '/' ? path : folder + "/" + path);
    const bool inside = target.size() > folder.size() && target.compare(0, folder.size(), folder) == 0
        && target[folder.size()] == '/';
    struct stat info { };
    if (!inside || stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return target;
}

bool permittedMovieUrl(const std::string& url)
{
    const bool web = startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
    if (!web)
        return false;
    // No control characters or spaces: the URL goes to the HTTP client as
    // it stands.
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace vimoxqt3
