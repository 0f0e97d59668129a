// Listing and changing the messages of a Maildir.

#include "maildir_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace maildir {
namespace {

// Applied both to file names found on disk and to ids from callers. The leading-dot test also
// drops "." and "..".
bool usableName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.size() > 200)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F && c != '/'; });
}

struct Found {
    Entry entry;
    int64_t time = 0;
};

void scan(const std::string& folder, const char* sub, std::vector<Found>& out)
{
    const std::string path = folder + "/Maildir/" + sub;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (dirent* item = readdir(dir)) {
        // Both scans append to the same vector, so the cap covers new and cur together, with new
        // filled first.
        if (out.size() >= kMaxEntries)
            break;
        const std::string name = item->d_name;
        if (!usableName(name))
            continue;
        Found found;
        found.entry.path = path;
        found.entry.path.append("/").append(name);
        struct stat info { };
        // lstat does not follow links, so a symbolic link is skipped even when it points to a
        // regular file.
        if (lstat(found.entry.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // "1700.M1:2,RS" splits into id "1700.M1" and flags "RS". Without the marker the position
        // is npos, and substr returns the whole name as the id.
        const size_t info2 = name.find(":2,");
        found.entry.id = name.substr(0, info2);
        const std::string flags = info2 == std::string::npos ? std::string() : name.substr(info2 + 3);
        // A message still in new counts as unseen whatever flags its name carries.
        found.entry.seen = std::string(sub) == "cur" && flags.find('S') != std::string::npos;
        found.time = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        out.push_back(std::move(found));
    }
    closedir(dir);
}

} // namespace

std::vector<Entry> list(const std::string& folder)
{
    std::vector<Found> found;
    scan(folder, "new", found);
    scan(folder, "cur", found);
    // The id breaks ties between equal times, so the order does not depend on readdir.
    // MAPIFindNext needs this, as it lists afresh on each call and resumes after the seed id.
    std::sort(found.begin(), found.end(),
        [](const Found& a, const Found& b) { return std::tie(a.time, a.entry.id) < std::tie(b.time, b.entry.id); });
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (Found& item : found)
        entries.push_back(std::move(item.entry));
    return entries;
}

bool find(const std::string& folder, const std::string& id, Entry& entry)
{
    // On failure the caller's entry is left untouched.
    if (!usableName(id))
        return false;
    for (const Entry& candidate : list(folder))
        if (candidate.id == id) {
            entry = candidate;
            return true;
        }
    return false;
}

bool readBytes(const std::string& path, size_t limit, std::string& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        // With a limit of 100000, a first read of 65536 bytes leaves room for 34464 more. The
        // inner min keeps the unsigned subtraction from wrapping.
        bytes.append(chunk, std::min<size_t>(static_cast<size_t>(got), limit - std::min(limit, bytes.size())));
        if (bytes.size() >= limit)
            break;
    }
    close(fd);
    return true;
}

bool markSeen(const std::string& folder, const Entry& entry)
{
    if (entry.seen)
        return true;
    const size_t slash = entry.path.find_last_of('/');
    const std::string name = entry.path.substr(slash + 1);
    const size_t info = name.find(":2,");
    std::string flags = info == std::string::npos ? std::string() : name.substr(info + 3);
    flags += 'S';
    // Maildir flags stand in ASCII order, so "RT" becomes "RTS" and then "RST".
    std::sort(flags.begin(), flags.end());
    const std::string target = folder + "/Maildir/cur/" + entry.id + ":2," + flags;
    // The id survives the rename but the path does not: entry.path still names the old file
    // afterwards, so a caller must look the message up again before using it.
    return std::rename(entry.path.c_str(), target.c_str()) == 0;
}

bool remove(const Entry& entry)
{
    return unlink(entry.path.c_str()) == 0;
}

} // namespace maildir
