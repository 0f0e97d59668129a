#pragma once

// Writing a file under its name in one step: the bytes go to a new file
// beside it, which is renamed over the name once whole, so that a reader,
// or a process that ends while it writes, never sees half a file.
//
// The unfinished file is created by this process (O_EXCL) under a fresh
// name no one can guess, never through a symbolic link (O_NOFOLLOW): a
// link planted at a name the writer would use, which a fixed name such as
// "X.partial" or "X.new" opened with O_TRUNC would follow, cannot make it
// truncate and fill the file the link points to (an input of the run, or
// another user's file in a shared sticky folder). The rename replaces a
// link at the name itself and never writes through it.
//
// A name that is there and is not a regular file (a device, a FIFO, a
// socket, a folder, or a link to one of them) is never renamed over: that
// would put a file where /dev/null or a pipe was. The writers of outputs a
// person names (pictures, assembled bytes) write a character device or a
// FIFO in place; every other writer refuses it. A block device (a disk) is
// never written, named or linked to. A device or a FIFO at the name itself
// is used only when this user or the owner of its folder made it (as
// /dev/null is). A link to a device or a FIFO is followed only when this
// user made it: a link another user planted, in a shared folder or in a
// folder of their own that root writes into, would hand the output to that
// user's reader, a terminal or a disk, or hang the writer. The system's
// links to this process's standard streams (/dev/stdout, /dev/stderr,
// which root made) lead to that stream, and it is written.
//
// A program ended by a signal while it writes leaves no unfinished file
// when it lets this header remove them: removeUnfinishedFiles() (safe in a
// signal handler) from its own handler, or the handlers that
// removeUnfinishedFilesOnEndingSignals() installs.

#include "common/no_broken_pipe.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxfile {

// The longest name of one folder entry: the unfinished file's name must
// fit beside a name of up to this length too.
inline constexpr size_t kNameMax = NAME_MAX;

// What the unfinished file's name starts with: path, or, when its last
// name and a suffix of suffixLength bytes would be longer than a folder
// entry may be, path with that name cut short (before a whole UTF-8
// character) so that they fit.
inline std::string stemBeside(const std::string& path, size_t suffixLength)
{
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t room = kNameMax - suffixLength;
    if (path.size() - start <= room)
        return path;
    size_t cut = start + room;
    while (cut > start && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
        --cut;
    return path.substr(0, cut);
}

// A new file for writing beside path, named path + ".partial-" and 24
// random hex digits (path's last name cut short when they would not fit),
// created with mode (less the umask). The descriptor and the name, or -1
// with errno set.
inline int createBeside(const std::string& path, std::string& temporary, mode_t mode = 0600)
{
    static constexpr char kSuffix[] = ".partial-";
    static constexpr size_t kRandomBytes = 12;
    const std::string stem = stemBeside(path, sizeof kSuffix - 1 + 2 * kRandomBytes);
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[kRandomBytes];
        size_t got = 0;
        while (got < sizeof random) {
            const ssize_t part = getrandom(random + got, sizeof random - got, 0);
            if (part < 0 && errno == EINTR)
                continue;
            if (part < 0)
                return -1;
            got += static_cast<size_t>(part);
        }
        static const char kDigits[] = "0123456789abcdef";
        std::string name = stem + kSuffix;
        for (unsigned char byte : random) {
            name += kDigits[byte >> 4];
            name += kDigits[byte & 15];
        }
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0) {
            temporary = std::move(name);
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Refusals that no errno value says plainly; errorWords() puts them in
// words. They lie outside the errno values' range.
inline constexpr int kAnotherUsersName = 0x10000; // a link, device or FIFO another user made
inline constexpr int kNotAFile = 0x10001; // a device, FIFO or socket where a file is written
inline constexpr int kBlockDevice = 0x10002; // a block device (a disk), or a link to one

// True for the refusals above, which are no errno values.
inline bool isRefusal(int error)
{
    return error == kAnotherUsersName || error == kNotAFile || error == kBlockDevice;
}

// An error of this header (a refusal above or an errno value) in words.
inline std::string errorWords(int error)
{
    if (error == kAnotherUsersName)
        return "is a link, device or FIFO another user made";
    if (error == kNotAFile)
        return "is a device or FIFO, not a file";
    if (error == kBlockDevice)
        return "is a block device (a disk), which is never written";
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* words = strerror_r(error, buffer, sizeof buffer);
    return words ? words : "Unknown error " + std::to_string(error);
}

// What ReplacingFile::open does with a name that is there and is not a
// regular file.
enum class NotRegular {
    Refuse, // fails: EISDIR for a folder, kNotAFile for anything else
    WriteInPlace, // writes a device or a FIFO as it is
};

namespace detail {

inline bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The folder a name is in ("." for a bare name).
inline std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A copy of the standard output or error when it is the file `target`
// and open for writing, or -1.
inline int standardStreamCopy(const struct stat& target)
{
    for (int stream = 1; stream <= 2; ++stream) {
        struct stat held { };
        const int mode = fcntl(stream, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && fstat(stream, &held) == 0 && sameFile(held, target))
            return fcntl(stream, F_DUPFD_CLOEXEC, 3);
    }
    return -1;
}

// Opens the device or FIFO `expected` at path for writing, as it is. A
// FIFO without a reader fails at once (ENXIO) rather than waiting for one.
// The descriptor, or -1 with errno set.
inline int openInPlace(const std::string& path, const struct stat& expected, int followFlag)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | followFlag);
    if (descriptor < 0)
        return -1;
    struct stat opened { };
    int error = 0;
    if (fstat(descriptor, &opened) != 0)
        error = errno;
    else if (!sameFile(opened, expected) || S_ISREG(opened.st_mode) || S_ISBLK(opened.st_mode))
        error = EAGAIN; // the name was changed after it was looked at
    else if (const int flags = fcntl(descriptor, F_GETFL);
             flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// The unfinished files of the writes in progress, for a signal's handler
// to remove: fixed slots holding whole paths, as a handler may neither
// allocate nor take a lock. Each binary that includes this header (a
// program, each library) keeps its own slots. A slot is free, being
// filled, held by a write, or taken by removeUnfinishedFiles(), which the
// process's end follows.
enum UnfinishedSlotState : int { kSlotFree, kSlotFilling, kSlotHeld, kSlotRemoved };

struct UnfinishedSlot {
    std::atomic<int> state { kSlotFree };
    char path[PATH_MAX] {};
};

// More writes at once than a program makes; a write beyond them is only
// not removed at a signal.
inline constexpr size_t kUnfinishedSlots = 8;
inline UnfinishedSlot g_unfinished[kUnfinishedSlots];

// Notes path (made whole against the current folder, which a program may
// leave before the signal comes) as an unfinished file: its slot, or -1.
inline int holdUnfinished(const std::string& path)
{
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder))
            return -1;
        whole = std::string(folder) + "/" + path;
    }
    if (whole.size() >= PATH_MAX)
        return -1;
    for (size_t slot = 0; slot < kUnfinishedSlots; ++slot) {
        int expected = kSlotFree;
        if (!g_unfinished[slot].state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        std::memcpy(g_unfinished[slot].path, whole.c_str(), whole.size() + 1);
        g_unfinished[slot].state.store(kSlotHeld);
        return static_cast<int>(slot);
    }
    return -1;
}

// The write of the slot is over (its file renamed or removed). A slot a
// handler took stays taken: the process is ending.
inline void releaseUnfinished(int slot)
{
    if (slot < 0)
        return;
    int expected = kSlotHeld;
    g_unfinished[slot].state.compare_exchange_strong(expected, kSlotFree);
}

// The handlers removeUnfinishedFilesOnEndingSignals() installs, and what
// each signal did before them.
inline constexpr int kEndingSignals[] = { SIGHUP, SIGINT, SIGTERM };
inline struct sigaction g_endingBefore[std::size(kEndingSignals)];
inline void (*g_alsoRemove)() = nullptr;

} // namespace detail

// Removes the unfinished files of the writes in progress of this binary
// (as a signal ends the program): safe in a signal handler. A library that
// writes files on its own (the platform's snapshots) offers its own entry
// that calls this.
inline void removeUnfinishedFiles()
{
    const int kept = errno;
    for (detail::UnfinishedSlot& slot : detail::g_unfinished) {
        int expected = detail::kSlotHeld;
        if (slot.state.compare_exchange_strong(expected, detail::kSlotRemoved))
            unlink(slot.path);
    }
    errno = kept;
}

namespace detail {

inline void onEndingSignal(int signal, siginfo_t* info, void* context)
{
    removeUnfinishedFiles();
    if (void (*also)() = g_alsoRemove)
        also();
    for (size_t at = 0; at < std::size(kEndingSignals); ++at) {
        if (kEndingSignals[at] != signal)
            continue;
        const struct sigaction& before = g_endingBefore[at];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signal, info, context);
            return;
        }
        if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal);
            return;
        }
    }
    // The signal's own end: it is blocked while this handler runs and
    // arrives, as it would have, once the handler returns.
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

} // namespace detail

// For a program without handlers of its own for the signals that end it
// (SIGHUP, SIGINT, SIGTERM): installs handlers that remove the unfinished
// files of this binary, and calls alsoRemove (a library's entry for its
// own), before the signal ends the program as it would have. A signal that
// is ignored (SIGHUP under nohup) stays ignored. Called once, at the start
// of main, before any thread.
inline void removeUnfinishedFilesOnEndingSignals(void (*alsoRemove)() = nullptr)
{
    detail::g_alsoRemove = alsoRemove;
    struct sigaction handler { };
    handler.sa_sigaction = detail::onEndingSignal;
    handler.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (const int signal : detail::kEndingSignals)
        sigaddset(&handler.sa_mask, signal);
    for (size_t at = 0; at < std::size(detail::kEndingSignals); ++at) {
        const int signal = detail::kEndingSignals[at];
        struct sigaction& before = detail::g_endingBefore[at];
        if (sigaction(signal, nullptr, &before) != 0)
            continue;
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &handler, nullptr);
    }
}

// The unfinished file of one write: open() creates it, commit() renames it
// over the name, and anything that ends it uncommitted (a failure, an
// early return) removes it. A name written in place has no unfinished
// file: commit() only closes it.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { discard(); }

    // Creates the unfinished file for path, or opens a name that is not a
    // regular file as notRegular says. 0, the errno value, or a refusal
    // (kAnotherUsersName, kNotAFile).
    int open(const std::string& path, mode_t mode = 0600, NotRegular notRegular = NotRegular::Refuse)
    {
        discard();
        m_inPlace = false;
        struct stat name { };
        if (lstat(path.c_str(), &name) == 0 && !S_ISREG(name.st_mode)) {
            bool replace = false;
            const int error = openExisting(path, name, notRegular, replace);
            if (!replace) {
                if (error == 0) {
                    m_inPlace = true;
                    m_path = path;
                }
                return error;
            }
        }
        m_descriptor = createBeside(path, m_temporary, mode);
        if (m_descriptor < 0)
            return errno;
        m_slot = detail::holdUnfinished(m_temporary);
        m_path = path;
        return 0;
    }

    int descriptor() const { return m_descriptor; }
    // The unfinished file's name; empty when the name is written in place.
    const std::string& temporary() const { return m_temporary; }
    bool inPlace() const { return m_inPlace; }

    // Hands the descriptor to a stdio stream ("wb"); the stream then owns
    // it and is closed by the caller before commit(). Null, errno set, on
    // failure.
    std::FILE* stream()
    {
        std::FILE* file = fdopen(m_descriptor, "wb");
        if (file)
            m_descriptor = -1;
        return file;
    }

    // Writes all of bytes. 0 or the errno value (EPIPE for a FIFO whose
    // reader has gone).
    int write(std::string_view bytes)
    {
        const NoBrokenPipeSignal noSignal;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(m_descriptor, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno;
            if (put == 0)
                return EIO;
            done += static_cast<size_t>(put);
        }
        return 0;
    }

    // Closes the file (after fsync when sync is set) and renames it over
    // the name. 0 or the errno value; on failure the unfinished file is
    // gone and the name keeps what it held.
    int commit(bool sync = false)
    {
        int error = 0;
        if (m_descriptor >= 0) {
            // A device or a pipe has nothing to sync (and says EINVAL).
            if (sync && fsync(m_descriptor) != 0 && !(m_inPlace && errno == EINVAL))
                error = errno;
            if (close(m_descriptor) != 0 && error == 0)
                error = errno;
            m_descriptor = -1;
        }
        if (m_inPlace) {
            m_inPlace = false;
            return error;
        }
        if (error == 0 && m_temporary.empty())
            error = EBADF;
        if (error == 0 && rename(m_temporary.c_str(), m_path.c_str()) != 0)
            error = errno;
        if (error != 0) {
            discard();
            return error;
        }
        m_temporary.clear();
        detail::releaseUnfinished(m_slot);
        m_slot = -1;
        return 0;
    }

    // Drops the unfinished file (a name written in place keeps what was
    // written).
    void discard()
    {
        const int kept = errno;
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
        if (!m_temporary.empty())
            unlink(m_temporary.c_str());
        m_temporary.clear();
        detail::releaseUnfinished(m_slot);
        m_slot = -1;
        m_inPlace = false;
        errno = kept;
    }

private:
    // A name that is there and is not a regular file (`name`, as lstat
    // gave it): sets replace for a link to a regular file or to nothing
    // (the link is replaced, as before), else opens it in place or refuses
    // it. 0, the errno value or a refusal.
    int openExisting(const std::string& path, const struct stat& name, NotRegular notRegular, bool& replace)
    {
        if (S_ISDIR(name.st_mode))
            return EISDIR;
        if (S_ISBLK(name.st_mode))
            return kBlockDevice;
        if (!S_ISLNK(name.st_mode)) {
            if (notRegular == NotRegular::Refuse)
                return kNotAFile;
            bool trusted = false;
            if (const int error = madeByThisUserOrFolderOwner(path, name, trusted); error != 0)
                return error;
            if (!trusted)
                return kAnotherUsersName;
            m_descriptor = detail::openInPlace(path, name, O_NOFOLLOW);
            return m_descriptor < 0 ? errno : 0;
        }
        struct stat target { };
        if (stat(path.c_str(), &target) != 0) {
            replace = true;
            return 0;
        }
        if (S_ISDIR(target.st_mode))
            return EISDIR;
        if (S_ISBLK(target.st_mode))
            return kBlockDevice;
        if (notRegular == NotRegular::WriteInPlace) {
            // The system's /dev/stdout (root's link) leads to this
            // process's own output, wherever that goes.
            if (name.st_uid == geteuid() || name.st_uid == 0) {
                m_descriptor = detail::standardStreamCopy(target);
                if (m_descriptor >= 0)
                    return 0;
            }
            if (!S_ISREG(target.st_mode)) {
                // Only this user's own link is followed: not one that the
                // owner of the folder, or anyone else, made.
                if (name.st_uid != geteuid())
                    return kAnotherUsersName;
                m_descriptor = detail::openInPlace(path, target, 0);
                return m_descriptor < 0 ? errno : 0;
            }
        }
        if (S_ISREG(target.st_mode)) {
            replace = true;
            return 0;
        }
        return kNotAFile;
    }

    // Whether the entry `name` at path was made by this user or by the
    // owner of its folder (set in `made`). 0 or the errno value.
    static int madeByThisUserOrFolderOwner(const std::string& path, const struct stat& name, bool& made)
    {
        struct stat folder { };
        if (lstat(detail::folderOf(path).c_str(), &folder) != 0)
            return errno;
        made = name.st_uid == geteuid() || name.st_uid == folder.st_uid;
        return 0;
    }

    int m_descriptor = -1;
    int m_slot = -1; // the unfinished file's slot for a signal's handler
    bool m_inPlace = false;
    std::string m_temporary;
    std::string m_path;
};

// Replaces the file at path with bytes through a ReplacingFile. 0 or the
// errno value.
inline int replaceWith(const std::string& path, std::string_view bytes, mode_t mode = 0600, bool sync = false,
    NotRegular notRegular = NotRegular::Refuse)
{
    ReplacingFile file;
    int error = file.open(path, mode, notRegular);
    if (error == 0)
        error = file.write(bytes);
    if (error == 0)
        error = file.commit(sync);
    return error;
}

} // namespace vxfile
