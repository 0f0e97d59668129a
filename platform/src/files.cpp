/*
 * Carries out the Win32 file, search and path calls with POSIX system calls. Paths are converted
 * to host form first, and failures come back as the thread's last error. Opening goes from
 * CreateFileW through openFile, which checks and records sharing under one lock, to a FileObject
 * in the handle table; the calls that take a file handle fetch that object with fileFrom. Searches
 * read and sort the whole folder at the start, then hand out entries from that snapshot. Sharing
 * is known only for opens made through this table, so other processes are not held to it.
 */
#include "vx/win_files.h"

#include "char_case.h"
#include "code_pages.h"
#include "futex_lock.h"
#include "handle_table.h"
#include "vx/fault.h"
#include "vx/path.h"
#include "vx/win_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kDeleteAccess = 0x00010000u; // DELETE of the access mask
// These masks are tested with "&", so a single bit of them is enough. GENERIC_ALL is in both and
// counts as reading and writing at once.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

// The thread error for an errno value of a path operation. A missing file
// and a missing folder on the way to it are told apart like the original.
DWORD pathError(const std::string& path, int error)
{
    // ENOENT alone does not say which part of the path is missing, so the parent folder is looked
    // up. For "/a/b.txt" with no folder "/a" the answer is ERROR_PATH_NOT_FOUND; with the folder
    // there it is ERROR_FILE_NOT_FOUND. A path with no slash, or with only the leading one, has
    // the current or the root folder as its parent and skips the lookup.
    if (error == ENOENT || error == ENOTDIR) {
        if (error == ENOTDIR)
            return ERROR_PATH_NOT_FOUND;
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat parent { };
            if (stat(path.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
                return ERROR_PATH_NOT_FOUND;
        }
        return ERROR_FILE_NOT_FOUND;
    }
    if (error == EISDIR || error == EPERM)
        return ERROR_ACCESS_DENIED;
    if (error == ENAMETOOLONG)
        return ERROR_FILENAME_EXCED_RANGE;
    if (error == ENOSPC)
        return ERROR_DISK_FULL;
    return vxErrorFromErrno(error);
}

DWORD ioError(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return ERROR_DISK_FULL;
    return vxErrorFromErrno(error);
}

// A caller's path in host form; an empty optional (with the thread error
// set) for a missing or empty path.
std::optional<std::string> hostPath(LPCWSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return vx::pathToHost(path);
}

// Counts in units of 100 nanoseconds since 1601, split into two 32-bit halves. The start of 1970
// gives 116444736000000000, and 250 nanoseconds more add 2 units, as the rest is cut off. Times
// before 1601 become 0.
FILETIME fileTimeFrom(const struct timespec& time)
{
    int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kFileTimeEpochOffset) * 10000000LL + time.tv_nsec / 100;
    if (ticks < 0)
        ticks = 0;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return result;
}

// A folder is reported as just that, whatever its permissions. A file is read-only when no one has
// a write bit: mode 0444 gives READONLY, while 0644 gives NORMAL even to a user who may not write
// it.
DWORD attributesFrom(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return FILE_ATTRIBUTE_READONLY;
    return FILE_ATTRIBUTE_NORMAL;
}

// Sharing between the opens of this process, keyed by device and inode: an
// open is refused when it asks for access that an earlier open does not
// share, or refuses to share access that an earlier open holds.
class ShareTable {
public:
    using Key = std::pair<dev_t, ino_t>;

    // Handed out so that a caller can hold it across the check, the open and the add; locking
    // inside each method would let another open slip in between.
    vx::FutexMutex& mutex() { return m_mutex; }

    // Callers hold the mutex.
    bool conflicts(const Key& key, DWORD access, DWORD share) const
    {
        auto found = m_opens.find(key);
        if (found == m_opens.end())
            return false;
        for (const auto& [id, open] : found->second) {
            (void)id;
            // The test runs both ways. The first three lines hold the new request against what the
            // earlier open shares, the last three hold the earlier open's access against what the
            // new one shares. If a file is open for reading with FILE_SHARE_READ, a second reader
            // that also shares reading passes, but a writer is refused by the second line.
            if (((access & kReadAccess) && !(open.share & FILE_SHARE_READ))
                || ((access & kWriteAccess) && !(open.share & FILE_SHARE_WRITE))
                || ((access & kDeleteAccess) && !(open.share & FILE_SHARE_DELETE))
                || ((open.access & kReadAccess) && !(share & FILE_SHARE_READ))
                || ((open.access & kWriteAccess) && !(share & FILE_SHARE_WRITE))
                || ((open.access & kDeleteAccess) && !(share & FILE_SHARE_DELETE)))
                return true;
        }
        return false;
    }

    // Called with the mutex held, like conflicts. Ids start at 1, which leaves 0 free to mean "not
    // registered" in FileObject.
    uint64_t add(const Key& key, DWORD access, DWORD share)
    {
        uint64_t id = ++m_lastId;
        m_opens[key][id] = Open { access, share };
        return id;
    }

    // Takes the mutex itself, unlike conflicts and add, because it runs from FileObject's
    // destructor. A key with no opens left is dropped, so the map does not grow with every file
    // ever opened, and an inode number used again later starts without old entries.
    void remove(const Key& key, uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_opens.find(key);
        if (found == m_opens.end())
            return;
        found->second.erase(id);
        if (found->second.empty())
            m_opens.erase(found);
    }

private:
    struct Open {
        DWORD access;
        DWORD share;
    };
    vx::FutexMutex m_mutex;
    std::map<Key, std::map<uint64_t, Open>> m_opens;
    uint64_t m_lastId = 0;
};

// Allocated once and not destroyed, so that file objects which are released late, while the
// process exits, still find the table.
ShareTable& shareTable()
{
    static ShareTable* instance = new ShareTable; // lives until the process ends
    return *instance;
}

// True (with ERROR_SHARING_VIOLATION set) when an open of this process keeps
// the file from being deleted or renamed.
bool deleteBlocked(const std::string& path)
{
    // A failed lookup counts as not blocked: the caller's own system call then meets the problem
    // and reports it.
    struct stat status { };
    if (lstat(path.c_str(), &status) != 0)
        return false;
    std::lock_guard lock(shareTable().mutex());
    // Asks as if opening the file for deletion while sharing reading and writing. An open blocks
    // it when it did not grant FILE_SHARE_DELETE, or when it holds delete access itself. A reader
    // that shares reading and deletion lets the file go.
    if (shareTable().conflicts({ status.st_dev, status.st_ino }, kDeleteAccess, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return true;
    }
    return false;
}

// Owns one descriptor, its entry in the share table and, where asked for, the removal of the file
// at the end. It lives as long as the handle table or a running call holds a reference, so the
// cleanup happens when the last of these lets go.
class FileObject final : public vx::KernelObject {
public:
    FileObject(int descriptor, bool canRead, bool canWrite, bool regular)
        : m_descriptor(descriptor)
        , m_canRead(canRead)
        , m_canWrite(canWrite)
        , m_regular(regular)
    {
    }
    // The share entry goes first, so the file is open to others again before it is closed. The
    // unlink may come before the close, since a POSIX file without a name lasts until its last
    // descriptor is closed.
    ~FileObject() override
    {
        if (m_shareId)
            shareTable().remove(m_shareKey, m_shareId);
        if (!m_deleteOnClose.empty())
            unlink(m_deleteOnClose.c_str());
        close(m_descriptor);
    }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int descriptor() const { return m_descriptor; }
    bool canRead() const { return m_canRead; }
    bool canWrite() const { return m_canWrite; }
    bool regular() const { return m_regular; }
    // Hands over an entry already added to the share table; the destructor removes it under this
    // key and id.
    void setShare(ShareTable::Key key, uint64_t id)
    {
        m_shareKey = key;
        m_shareId = id;
    }
    // A non-empty path is what switches the deletion on.
    void setDeleteOnClose(std::string path) { m_deleteOnClose = std::move(path); }

private:
    int m_descriptor;
    bool m_canRead;
    bool m_canWrite;
    bool m_regular;
    ShareTable::Key m_shareKey {};
    uint64_t m_shareId = 0;
    std::string m_deleteOnClose;
};

// The shared pointer keeps the object and its descriptor alive for the rest of the call, even if
// another thread closes the handle meanwhile. On null the thread error is set already, so callers
// just return their failure value.
std::shared_ptr<FileObject> fileFrom(HANDLE handle)
{
    auto file = vx::handles::get<FileObject>(VX_HANDLE_KIND_FILE, handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Reads or writes the whole request unless the end of the file (or, for a
// pipe or device, the first short transfer) comes first.
template <typename Transfer> bool transferAll(const FileObject& file, size_t size, Transfer transfer, size_t* done)
{
    *done = 0;
    // A signal that interrupts the call (EINTR) only repeats it. On another failure errno is left
    // for the caller to translate, and done holds what was moved before it. A regular file goes on
    // after a short transfer; a pipe stops after the first, so that a reader gets the bytes at
    // hand instead of waiting for the full size.
    while (*done < size) {
        ssize_t moved = transfer(*done);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (moved == 0)
            break;
        *done += static_cast<size_t>(moved);
        if (!file.regular())
            break;
    }
    return true;
}

// Copies text into a caller's buffer the way the path queries do: the
// length without the terminator when it fits, else the size needed with it.
DWORD copyOut(const std::u16string& text, DWORD bufferLength, LPWSTR buffer)
{
    // The length has to be larger than the text to leave room for the terminator. For a text of 5
    // units, a buffer of 6 is filled and 5 is returned; a buffer of 5 is left untouched and 6 is
    // returned. A result below the buffer length thus means that the text was copied.
    if (buffer && bufferLength > text.size()) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    return static_cast<DWORD>(text.size() + 1);
}

// Wildcard matching without regard to case: "*" any run, "?" one unit.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name)
{
    // Walks both texts and remembers only the last "*". On a mismatch that star takes in one more
    // unit and matching resumes after it. With "*AB" against "AAB", the star first takes nothing,
    // "A" fits and "B" fails on the second "A"; the star then takes the first "A" and the rest
    // fits. Earlier stars need no second try, as the last one can take in whatever they could.
    size_t p = 0;
    size_t n = 0;
    size_t starPattern = std::u16string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which also match nothing, may remain: "A*" matches "A",
    // while "A?" does not.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The pattern must be in upper case already, as only the name is converted here. FindFirstFileW
// does that once for the whole folder.
bool nameMatches(const std::u16string& upperPattern, const std::u16string& name)
{
    std::u16string upperName = vx::upperText(name);
    if (wildcardMatch(upperPattern, upperName))
        return true;
    // Names without an extension match "x.*" and "x." as if the dot and what
    // follows were not there.
    if (upperName.find(u'.') == std::u16string::npos && !upperPattern.empty()) {
        // Cutting off the last two units turns "*.*" into "*", which is how "Makefile" is found by
        // it; "README.*" finds "README" the same way.
        std::u16string_view view(upperPattern);
        if (view.size() >= 2 && view.substr(view.size() - 2) == u".*")
            return wildcardMatch(view.substr(0, view.size() - 2), upperName);
        if (view.back() == u'.')
            return wildcardMatch(view.substr(0, view.size() - 1), upperName);
    }
    return false;
}

// One search result. The full name is kept beside the record because the sorting needs it.
struct FoundEntry {
    std::u16string name;
    WIN32_FIND_DATAW data;
};

// Holds the sorted results of one search and the position in them. Files created or deleted after
// the search began do not change what it returns.
class FindObject final : public vx::KernelObject {
public:
    explicit FindObject(std::vector<FoundEntry> entries)
        : m_entries(std::move(entries))
    {
    }
    // The next entry, or null at the end.
    const FoundEntry* next()
    {
        // The lock gives two threads that share a search handle different entries. The returned
        // pointer stays valid after the unlock, since the entries do not change after
        // construction, but only while the caller holds the object.
        std::lock_guard lock(m_mutex);
        return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<FoundEntry> m_entries;
    size_t m_next = 0;
};

void fillFindData(WIN32_FIND_DATAW* data, const std::u16string& name, const struct stat& status)
{
    *data = WIN32_FIND_DATAW {};
    data->dwFileAttributes = attributesFrom(status);
    // POSIX stat has no creation time; the time of the last status change stands in for it, so it
    // moves when permissions or links change.
    data->ftCreationTime = fileTimeFrom(status.st_ctim);
    data->ftLastAccessTime = fileTimeFrom(status.st_atim);
    data->ftLastWriteTime = fileTimeFrom(status.st_mtim);
    // Folders keep the size of 0 from the cleared record.
    if (!S_ISDIR(status.st_mode)) {
        auto size = static_cast<uint64_t>(status.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    // One unit stays free at the end. The record was cleared above, so the text is terminated
    // without a further write.
    size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.begin(), length, data->cFileName);
}

// "." and ".." first, then by name without regard to case.
bool entryBefore(const FoundEntry& a, const FoundEntry& b)
{
    auto rank = [](const std::u16string& name) { return name == u"." ? 0 : name == u".." ? 1 : 2; };
    if (rank(a.name) != rank(b.name))
        return rank(a.name) < rank(b.name);
    std::u16string upperA = vx::upperText(a.name);
    std::u16string upperB = vx::upperText(b.name);
    // Names that differ only in case fall through to the exact comparison, so "a" and "A" have a
    // fixed order and do not count as equal.
    if (upperA != upperB)
        return upperA < upperB;
    return a.name < b.name;
}

// Puts the current folder in front of a relative path and leaves an absolute one as it is. getcwd
// allocates the buffer itself when given null and 0, which is why it is freed here. If it fails,
// the path is taken from the root.
std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string current;
    if (char* cwd = getcwd(nullptr, 0)) {
        current = cwd;
        free(cwd);
    }
    if (current.empty() || current.back() != '/')
        current += '/';
    return current + path;
}

// Drops "." and empty elements and resolves ".." without touching the disk;
// a trailing separator is kept.
std::string normalisedPath(const std::string& absolute)
{
    // Expects a leading slash, which is why the scan starts at 1. "/a/./b/../c/" collects a, skips
    // ".", adds b, removes it again at "..", adds c and gives "/a/c/". A ".." at the root has
    // nothing to remove and is dropped. Because only the text is used, ".." after a symbolic link
    // leads to the folder that holds the link, not to the parent of its target.
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += '/' + part;
    if (result.empty())
        return "/";
    if (absolute.back() == '/')
        result += '/';
    return result;
}

// Shared by the W and A forms of GetFullPathName. The path need not exist, since only the current
// folder is asked for. An empty name gives ERROR_INVALID_NAME here, where hostPath gives
// ERROR_PATH_NOT_FOUND.
std::optional<std::u16string> fullPathOf(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (!*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    return vx::pathFromHost(normalisedPath(absolutePath(vx::pathToHost(fileName))));
}

// Copies from the current position of one descriptor to the other until the end, setting the
// thread error on failure. Both descriptors stay open, and a partial copy is left for the caller
// to clean up.
bool copyContents(int from, int to)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            SetLastError(ioError(errno));
            return false;
        }
        if (got == 0)
            return true;
        ssize_t written = 0;
        // write may take less than it was given, so the rest is offered again before the next read
        // replaces the buffer.
        while (written < got) {
            ssize_t put = write(to, buffer + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                SetLastError(ioError(errno));
                return false;
            }
            written += put;
        }
    }
}

} // namespace

namespace {

// What CreateFileW was asked for, in host terms. The access already includes the delete right when
// the file is to be deleted on close, and flags holds both the flags and the file attributes.
struct OpenRequest {
    std::string path;
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

// Takes over the descriptor and registers the open. The share table's mutex must be held, because
// add does not lock. From here on, the object's destructor undoes both.
std::shared_ptr<FileObject> fileObject(int descriptor, const OpenRequest& request, const struct stat& status)
{
    const bool canRead = (request.access & kReadAccess) != 0;
    const bool canWrite = (request.access & kWriteAccess) != 0;
    auto file = std::make_shared<FileObject>(descriptor, canRead, canWrite, S_ISREG(status.st_mode));
    ShareTable::Key key { status.st_dev, status.st_ino };
    file->setShare(key, shareTable().add(key, request.access, request.share));
    // The file is deleted by its absolute path: the current directory may
    // change before the handle is closed.
    if (request.flags & FILE_FLAG_DELETE_ON_CLOSE)
        file->setDeleteOnClose(absolutePath(request.path));
    return file;
}

// Opens an existing regular file that is writable when written to and not
// shared against, without creating it; null (nothing changed) otherwise.
// The share table's lock is held.
std::shared_ptr<FileObject> openExistingFile(const OpenRequest& request, int openFlags, int& openError)
{
    const int descriptor = open(request.path.c_str(), openFlags);
    if (descriptor < 0) {
        // Set only when open itself failed. A file that opened but was turned down below leaves it
        // at 0, which tells openFile to look again and find the proper error.
        openError = errno;
        return nullptr;
    }
    struct stat status { };
    const bool writes = (request.access & kWriteAccess) != 0;
    // A conflict is not reported here but only turns the fast way down. Nothing has been changed
    // by then, as the flags contain neither O_CREAT nor O_TRUNC.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || (writes && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        || shareTable().conflicts({ status.st_dev, status.st_ino }, request.access, request.share)) {
        close(descriptor);
        return nullptr;
    }
    return fileObject(descriptor, request, status);
}

// Checks the sharing, opens and registers the open under the share table's
// lock, so that two opens of this process cannot both pass the check.
std::shared_ptr<FileObject> openFile(const OpenRequest& request, bool* existed)
{
    bool canRead = (request.access & kReadAccess) != 0;
    bool canWrite = (request.access & kWriteAccess) != 0;
    // A request without read or write access, such as one for attributes only, still needs a
    // descriptor and gets a read-only one. ReadFile refuses it all the same, because canRead is
    // stored from the request.
    int openFlags = O_CLOEXEC | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    bool backupSemantics = (request.flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    const char* path = request.path.c_str();

    ShareTable& shares = shareTable();
    // Held until the function returns, over the check, the open and the registration.
    std::lock_guard lock(shares.mutex());
    if (request.disposition == OPEN_EXISTING || request.disposition == OPEN_ALWAYS) {
        // The common case first: an existing plain file that this open may
        // have opens and is checked on its descriptor, one system call
        // fewer than a look before the open. Anything else goes the long
        // way below, which looks first and reports as before.
        int openError = 0;
        if (auto file = openExistingFile(request, openFlags, openError)) {
            *existed = true;
            return file;
        }
        // Nothing at the path (or a file where a folder should be): an open
        // of an existing file fails here, without a second look at the path.
        if (request.disposition == OPEN_EXISTING && (openError == ENOENT || openError == ENOTDIR)) {
            *existed = false;
            SetLastError(pathError(request.path, openError));
            return nullptr;
        }
    }
    struct stat before { };
    *existed = stat(path, &before) == 0;
    if (*existed) {
        // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS and OPEN_EXISTING.
        if (S_ISDIR(before.st_mode) && (!backupSemantics || request.disposition != OPEN_EXISTING)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (request.disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return nullptr;
        }
        // A read-only file refuses writers, even to a user the host lets
        // through (root).
        bool writes = (request.access & kWriteAccess) || request.disposition == CREATE_ALWAYS
            || request.disposition == TRUNCATE_EXISTING;
        if (S_ISREG(before.st_mode) && writes && (before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // This has to come before the open below, since O_TRUNC would already have emptied a file
        // that another handle does not share.
        if (shares.conflicts({ before.st_dev, before.st_ino }, request.access, request.share)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
        // POSIX opens folders only for reading, so the flags chosen from the requested access are
        // replaced.
        if (S_ISDIR(before.st_mode))
            openFlags = O_CLOEXEC | O_RDONLY | O_DIRECTORY;
    } else if (request.disposition == OPEN_EXISTING || request.disposition == TRUNCATE_EXISTING) {
        // errno still comes from the stat above; a call placed in between could overwrite it.
        SetLastError(pathError(request.path, errno));
        return nullptr;
    }

    // The flags repeat the disposition although the path was just looked up, because another
    // process can create or remove the file in between. O_EXCL keeps CREATE_NEW from taking over a
    // file that appeared meanwhile.
    switch (request.disposition) {
    case CREATE_NEW:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        openFlags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        openFlags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        openFlags |= O_TRUNC;
        break;
    default:
        break;
    }
    // Counts only when the file is created, and the process's umask takes further bits away. A new
    // read-only file can still be written through this first handle, as the mode is checked on
    // later opens.
    mode_t mode = (request.flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int descriptor = open(path, openFlags, mode);
    if (descriptor < 0) {
        // EEXIST comes from O_EXCL, when the file appeared after the lookup or the name is a
        // symbolic link without a target: stat finds nothing behind such a link, but the name is
        // taken.
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : pathError(request.path, errno));
        return nullptr;
    }
    struct stat status { };
    fstat(descriptor, &status);
    return fileObject(descriptor, request, status);
}

} // namespace

// Checks the arguments, lets openFile do the work and puts the result in the handle table. The
// security attributes and the template file are ignored. Failure is INVALID_HANDLE_VALUE, not
// null.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
    DWORD flagsAndAttributes, HANDLE)
{
    if (vxFaultShouldFail(VX_FAULT_FILE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto path = hostPath(fileName);
    if (!path)
        return INVALID_HANDLE_VALUE;
    // The range test relies on the dispositions being consecutive numbers from CREATE_NEW to
    // TRUNCATE_EXISTING. Truncating changes the file, so it also needs write access.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING
        || (disposition == TRUNCATE_EXISTING && !(desiredAccess & kWriteAccess))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    OpenRequest request;
    request.path = std::move(*path);
    // Deleting on close counts as delete access, so the open fails if an earlier one does not
    // share deletion.
    request.access = desiredAccess | ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ? kDeleteAccess : 0);
    request.share = shareMode;
    request.disposition = disposition;
    request.flags = flagsAndAttributes;
    bool existed = false;
    auto file = openFile(request, &existed);
    if (!file)
        return INVALID_HANDLE_VALUE;
    // Should the table be full, the object dies here and gives up its share.
    uint32_t id = vx::handles::insert(VX_HANDLE_KIND_FILE, file);
    if (id == 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // The thread error is set on success too: with CREATE_ALWAYS and OPEN_ALWAYS it is the only
    // way for a caller to learn whether the file was there before.
    bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return vxHandleFromId(id);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    // Tested before the conversion, which turns null into an empty text; CreateFileW would then
    // report a missing path instead of a wrong parameter.
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string wide = vx::ansiToWide(fileName);
    return CreateFileW(
        wide.c_str(), desiredAccess, shareMode, securityAttributes, disposition, flagsAndAttributes, templateFile);
}

// Reads at the handle's position or, with overlapped given, at the offset in it; either way the
// call finishes before it returns. Reaching the end of the file is a success with fewer bytes,
// down to 0. After an error the count stays 0, even if part of the data was read.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    if (bytesRead)
        *bytesRead = 0;
    if (vxFaultShouldFail(VX_FAULT_FILE)) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    // A null buffer is accepted for a request of 0 bytes.
    if (!buffer && bytesToRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(buffer);
    int descriptor = file->descriptor();
    // Joins the two halves into a 64-bit offset: OffsetHigh 1 and Offset 16 give 4294967312. The
    // high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    off_t offset = overlapped
        ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
        : 0;
    size_t done = 0;
    bool ok = transferAll(
        *file, bytesToRead,
        [&](size_t already) {
            // pread takes its offset explicitly, so each repeat has to add what was read already;
            // read moves the descriptor's own position.
            return overlapped
                ? pread(descriptor, bytes + already, bytesToRead - already, offset + static_cast<off_t>(already))
                : read(descriptor, bytes + already, bytesToRead - already);
        },
        &done);
    if (!ok) {
        SetLastError(ioError(errno));
        return FALSE;
    }
    if (overlapped) {
        // A synchronous handle moves on past what was read, like the original.
        lseek(descriptor, offset + static_cast<off_t>(done), SEEK_SET);
        overlapped->InternalHigh = done;
    }
    if (bytesRead)
        *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

// Mirrors ReadFile, but does not stop at a short transfer, and after a failure it still reports
// how many bytes went out before it.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (vxFaultShouldFail(VX_FAULT_FILE)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    if (!buffer && bytesToWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int descriptor = file->descriptor();
    off_t offset = overlapped
        ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
        : 0;
    size_t done = 0;
    bool ok = true;
    // Writes go on after a short write, even to a pipe: a write completes
    // whole or fails.
    while (done < bytesToWrite) {
        ssize_t put = overlapped
            ? pwrite(descriptor, bytes + done, bytesToWrite - done, offset + static_cast<off_t>(done))
            : write(descriptor, bytes + done, bytesToWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    // Saved here because the lseek below may overwrite errno.
    int error = errno;
    if (overlapped) {
        lseek(descriptor, offset + static_cast<off_t>(done), SEEK_SET);
        overlapped->InternalHigh = done;
    }
    if (bytesWritten)
        *bytesWritten = static_cast<DWORD>(done);
    if (!ok) {
        SetLastError(ioError(error == 0 ? ENOSPC : error));
        return FALSE;
    }
    return TRUE;
}

namespace {

// Moves the file pointer; the new position, or nullopt with the error set.
std::optional<int64_t> movePointer(const FileObject& file, int64_t distance, DWORD method, int64_t limit)
{
    int descriptor = file.descriptor();
    int64_t base = 0;
    // Asking the descriptor for its position also shows whether it can seek: on a pipe lseek fails
    // and leaves base at -1, which the test below reports.
    if (method == FILE_CURRENT) {
        base = lseek(descriptor, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat status { };
        base = fstat(descriptor, &status) == 0 ? status.st_size : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (base < 0) {
        SetLastError(ioError(errno));
        return std::nullopt;
    }
    // Tested before adding, because signed overflow is undefined. A negative distance needs no
    // such test: base is at least 0 here, so the sum stays in range.
    if ((distance > 0 && base > INT64_MAX - distance)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    int64_t target = base + distance;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return std::nullopt;
    }
    // The position is moved only after the checks have passed, so a refused request leaves it
    // where it was.
    if (target > limit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (lseek(descriptor, target, SEEK_SET) < 0) {
        SetLastError(ioError(errno));
        return std::nullopt;
    }
    return target;
}

} // namespace

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod)
{
    auto file = fileFrom(handle);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // Without the high part the distance is a signed 32-bit number and the
    // result must fit in 32 bits.
    int64_t distance = distanceToMove;
    // The largest result allowed without the high part is one below 0xFFFFFFFF, so in that form
    // the failure value cannot be a real position.
    int64_t limit = 0xFFFFFFFELL;
    if (distanceToMoveHigh) {
        // The low part goes through an unsigned type so that its sign does not spill into the high
        // half. High 0 with low -1 means 4294967295 forward; high -1 with low -10 means 10 back.
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32)
            | static_cast<uint32_t>(distanceToMove));
        limit = INT64_MAX;
    }
    auto target = movePointer(*file, distance, moveMethod, limit);
    if (!target)
        return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh)
        *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(*target) >> 32);
    // A position whose low part is 0xFFFFFFFF is told from a failure by the
    // cleared thread error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<uint64_t>(*target) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer, DWORD moveMethod)
{
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    // The full 64-bit range is open here, since success is reported apart from the position.
    auto target = movePointer(*file, distanceToMove.QuadPart, moveMethod, INT64_MAX);
    if (!target)
        return FALSE;
    if (newFilePointer)
        newFilePointer->QuadPart = *target;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE handle)
{
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    if (!file->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The new end is the handle's current position, so the caller seeks there first. ftruncate
    // works both ways: it cuts off what lies beyond, or extends the file with zeros.
    off_t position = lseek(file->descriptor(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->descriptor(), position) != 0) {
        SetLastError(ioError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD fileSizeHigh)
{
    auto file = fileFrom(handle);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat status { };
    if (fstat(file->descriptor(), &status) != 0) {
        SetLastError(ioError(errno));
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<uint64_t>(status.st_size);
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so the cleared error is
    // what tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER fileSize)
{
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    if (!fileSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status { };
    if (fstat(file->descriptor(), &status) != 0) {
        SetLastError(ioError(errno));
        return FALSE;
    }
    fileSize->QuadPart = status.st_size;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    // fsync gives EINVAL for descriptors that cannot be synchronised, such as pipes; there is
    // nothing to flush then, and the call succeeds.
    if (fsync(file->descriptor()) != 0 && errno != EINVAL) {
        SetLastError(ioError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime)
{
    auto file = fileFrom(handle);
    if (!file)
        return FALSE;
    struct stat status { };
    if (fstat(file->descriptor(), &status) != 0) {
        SetLastError(ioError(errno));
        return FALSE;
    }
    // Null pointers are skipped, so a caller can ask for just one of the times. The creation time
    // is the status change time, as in fillFindData.
    if (creationTime)
        *creationTime = fileTimeFrom(status.st_ctim);
    if (lastAccessTime)
        *lastAccessTime = fileTimeFrom(status.st_atim);
    if (lastWriteTime)
        *lastWriteTime = fileTimeFrom(status.st_mtim);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    auto path = hostPath(fileName);
    if (!path)
        return INVALID_FILE_ATTRIBUTES;
    struct stat status { };
    // Follows symbolic links, so the attributes are those of the target, and a link without a
    // target counts as not found.
    if (stat(path->c_str(), &status) != 0) {
        SetLastError(pathError(*path, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesFrom(status);
}

// Splits the path at the last slash, collects the matching entries of that folder and returns the
// first. Wildcards work only in the last element; in the folder part they are taken literally.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    auto path = hostPath(fileName);
    if (!path)
        return INVALID_HANDLE_VALUE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    size_t slash = path->find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
    std::string patternText = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (patternText.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string pattern = vx::upperText(vx::pathFromHost(patternText));

    DIR* directory = opendir(folder.c_str());
    if (!directory) {
        int error = errno;
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : pathError(folder, error));
        return INVALID_HANDLE_VALUE;
    }
    bool isRoot = folder == "/";
    std::vector<FoundEntry> entries;
    while (struct dirent* entry = readdir(directory)) {
        std::string hostName = entry->d_name;
        // The root folder has no parent to show, so both dot entries are left out there.
        if (isRoot && (hostName == "." || hostName == ".."))
            continue;
        std::u16string name = vx::pathFromHost(hostName);
        // A name that would not fit into the record with its terminator is left out, not
        // shortened, as a shortened name could not be opened.
        if (name.size() >= MAX_PATH || !nameMatches(pattern, name))
            continue;
        struct stat status { };
        // The first call describes the target of a link, the second the link itself when its
        // target is missing. An entry deleted since it was listed fails both and is skipped.
        if (fstatat(dirfd(directory), entry->d_name, &status, 0) != 0
            && fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FoundEntry found;
        found.name = name;
        fillFindData(&found.data, name, status);
        entries.push_back(std::move(found));
    }
    closedir(directory);
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir promises no order, so the results are sorted to make it predictable.
    std::sort(entries.begin(), entries.end(), entryBefore);
    *findData = entries.front().data;
    // The first record was copied out before this move empties the vector.
    auto find = std::make_shared<FindObject>(std::move(entries));
    find->next(); // the first entry goes out with this call
    uint32_t id = vx::handles::insert(VX_HANDLE_KIND_FIND, find);
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return vxHandleFromId(id);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW findData)
{
    auto find = vx::handles::get<FindObject>(VX_HANDLE_KIND_FIND, handle);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The position stays at the end once reached, so further calls keep giving
    // ERROR_NO_MORE_FILES.
    const FoundEntry* entry = find->next();
    if (!entry) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = entry->data;
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    if (!vx::handles::remove(VX_HANDLE_KIND_FIND, vxHandleId(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES)
{
    auto path = hostPath(pathName);
    if (!path)
        return FALSE;
    // Creates one level only; the parent must exist. The umask takes its bits from the mode.
    if (mkdir(path->c_str(), 0777) != 0) {
        // For mkdir, ENOENT can only concern the way to the new folder, so it is reported as a
        // missing path without the lookup in pathError.
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS
                : errno == ENOENT    ? ERROR_PATH_NOT_FOUND
                                     : pathError(*path, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    auto path = hostPath(pathName);
    if (!path)
        return FALSE;
    if (rmdir(path->c_str()) != 0) {
        int error = errno;
        // POSIX lets rmdir report a folder with contents by either code. ENOTDIR also has two
        // meanings: if the path itself exists it is a file, giving ERROR_DIRECTORY; otherwise a
        // file stands where a parent folder should be. The errno was saved above because access
        // can change it.
        if (error == ENOTEMPTY || error == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else if (error == ENOTDIR && access(path->c_str(), F_OK) == 0)
            SetLastError(ERROR_DIRECTORY);
        else
            SetLastError(pathError(*path, error));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    auto path = hostPath(fileName);
    if (!path)
        return FALSE;
    // lstat looks at a symbolic link itself, which is also what unlink removes. The read-only test
    // has to be made here, because unlink asks for write permission on the folder, not on the
    // file.
    struct stat status { };
    if (lstat(path->c_str(), &status) != 0) {
        SetLastError(pathError(*path, errno));
        return FALSE;
    }
    // Folders go through RemoveDirectoryW, and a read-only file stays.
    if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (deleteBlocked(*path))
        return FALSE;
    if (unlink(path->c_str()) != 0) {
        SetLastError(pathError(*path, errno));
        return FALSE;
    }
    return TRUE;
}

// Renames where the file system can, and copies and deletes as a fallback between devices. Both
// names are checked against the open handles first, since a POSIX rename would go through
// regardless of them.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // Nothing here outlives a restart.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto from = hostPath(existingFileName);
    if (!from)
        return FALSE;
    auto to = hostPath(newFileName);
    if (!to)
        return FALSE;
    struct stat source { };
    if (lstat(from->c_str(), &source) != 0) {
        SetLastError(pathError(*from, errno));
        return FALSE;
    }
    if (deleteBlocked(*from))
        return FALSE;
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat target { };
    bool targetExists = lstat(to->c_str(), &target) == 0;
    // The same device and inode mean that both names lead to one file, for example when a file is
    // moved onto itself. That is not an existing target, so it passes without the replace flag.
    bool sameFile = targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    if (targetExists && !sameFile) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // Replacing works between files only; a folder on either side is refused.
        if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (deleteBlocked(*to))
            return FALSE;
    }
    // RENAME_NOREPLACE makes the kernel refuse a target that appeared after the lstat above, where
    // a plain rename would silently replace it.
    int result = replace || sameFile ? rename(from->c_str(), to->c_str())
                                     : renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && errno == EINVAL && !sameFile)
        result = rename(from->c_str(), to->c_str()); // a file system without the no-replace rename
    if (result == 0)
        return TRUE;
    int error = errno;
    if (error == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (error != EXDEV) {
        // The source was found above, so ENOENT here points to the folder of the new name, and the
        // error is worked out from that path.
        SetLastError(pathError(error == ENOENT ? *to : *from, error));
        return FALSE;
    }
    // EXDEV means that the two names are on different file systems. Only a regular file is copied
    // across, and only if the caller allowed it; folders and symbolic links are refused.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    // The source is removed only after the whole copy succeeded. If that removal fails, both files
    // remain and the call reports failure.
    if (!CopyFileW(existingFileName, newFileName, replace ? FALSE : TRUE))
        return FALSE;
    if (unlink(from->c_str()) != 0) {
        SetLastError(pathError(*from, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    // Allows the copy between devices but not replacing, so an existing target gives
    // ERROR_ALREADY_EXISTS.
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    auto from = hostPath(existingFileName);
    if (!from)
        return FALSE;
    auto to = hostPath(newFileName);
    if (!to)
        return FALSE;
    int source = open(from->c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        SetLastError(pathError(*from, errno));
        return FALSE;
    }
    struct stat status { };
    fstat(source, &status);
    if (S_ISDIR(status.st_mode)) {
        close(source);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat target { };
    if (stat(to->c_str(), &target) == 0) {
        // The refusals are settled before the target is opened, because O_TRUNC empties it at
        // once. The order decides which error wins: with failIfExists set, an existing target
        // gives ERROR_FILE_EXISTS even if it is a folder.
        DWORD refusal = ERROR_SUCCESS;
        if (failIfExists)
            refusal = ERROR_FILE_EXISTS;
        else if (target.st_dev == status.st_dev && target.st_ino == status.st_ino)
            refusal = ERROR_SHARING_VIOLATION; // copying a file onto itself would empty it
        else if (S_ISDIR(target.st_mode) || (target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            refusal = ERROR_ACCESS_DENIED;
        if (refusal != ERROR_SUCCESS) {
            close(source);
            SetLastError(refusal);
            return FALSE;
        }
    }
    // O_EXCL catches a target that was created after the check above. A new file takes the
    // source's permission bits, less the umask.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int destination = open(to->c_str(), flags, status.st_mode & 0777);
    if (destination < 0) {
        int error = errno;
        close(source);
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : pathError(*to, error));
        return FALSE;
    }
    bool ok = copyContents(source, destination);
    if (ok) {
        // The copy keeps the last write time, like the original.
        struct timespec times[2] = { status.st_atim, status.st_mtim };
        futimens(destination, times);
    }
    close(source);
    // A delayed write error can show up only at the close, so its result counts. An earlier error
    // is kept, as it names the first cause.
    if (close(destination) != 0 && ok) {
        SetLastError(ioError(errno));
        ok = false;
    }
    // An incomplete copy is removed so that it cannot be taken for a whole one.
    if (!ok) {
        DWORD error = GetLastError();
        unlink(to->c_str());
        SetLastError(error);
    }
    return ok ? TRUE : FALSE;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    std::string folder = "/tmp/";
    // An empty TMPDIR counts as unset, which also ensures that back() below has a character to
    // look at. The result ends in a slash, so callers can append a name directly.
    if (const char* tmp = getenv("TMPDIR"); tmp && *tmp)
        folder = tmp;
    if (folder.back() != '/')
        folder += '/';
    return copyOut(vx::pathFromHost(folder), bufferLength, buffer);
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    auto full = fullPathOf(fileName);
    if (!full)
        return 0;
    DWORD result = copyOut(*full, bufferLength, buffer);
    // The result is below the buffer length only when copyOut filled the buffer, so the pointer
    // leads into real text. Otherwise filePart is left untouched; for a path ending in a slash it
    // becomes null.
    if (filePart && result < bufferLength && buffer) {
        size_t slash = full->find_last_of(u'/');
        *filePart = slash + 1 < full->size() ? buffer + slash + 1 : nullptr;
    }
    return result;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string wide = vx::ansiToWide(fileName);
    auto full = fullPathOf(wide.c_str());
    if (!full)
        return 0;
    // The length is taken after the conversion, so the size returned is in bytes of the A form,
    // not in UTF-16 units. A buffer that is too small gets nothing, as in copyOut.
    std::string ansi = vx::wideToAnsi(*full);
    if (!buffer || bufferLength <= ansi.size())
        return static_cast<DWORD>(ansi.size() + 1);
    memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    if (filePart) {
        size_t slash = ansi.find_last_of('/');
        *filePart = slash + 1 < ansi.size() ? buffer + slash + 1 : nullptr;
    }
    return static_cast<DWORD>(ansi.size());
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    // getcwd allocates as much as the path needs, so there is no length limit here; the text is
    // freed once converted.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        SetLastError(vxErrorFromErrno(errno));
        return 0;
    }
    std::u16string wide = vx::pathFromHost(cwd);
    free(cwd);
    return copyOut(wide, bufferLength, buffer);
}
