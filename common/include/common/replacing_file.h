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

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxfile {

// A new file for writing beside path, named path + ".partial-" and 24
// random hex digits, created with mode (less the umask). The descriptor
// and the name, or -1 with errno set.
inline int createBeside(const std::string& path, std::string& temporary, mode_t mode = 0600)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[12];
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
        std::string name = path + ".partial-";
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

// The unfinished file of one write: open() creates it, commit() renames it
// over the name, and anything that ends it uncommitted (a failure, an
// early return) removes it.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { discard(); }

    // Creates the unfinished file for path. 0 or the errno value.
    int open(const std::string& path, mode_t mode = 0600)
    {
        discard();
        m_descriptor = createBeside(path, m_temporary, mode);
        if (m_descriptor < 0)
            return errno;
        m_path = path;
        return 0;
    }

    int descriptor() const { return m_descriptor; }
    const std::string& temporary() const { return m_temporary; }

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

    // Writes all of bytes. 0 or the errno value.
    int write(std::string_view bytes)
    {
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
            if (sync && fsync(m_descriptor) != 0)
                error = errno;
            if (close(m_descriptor) != 0 && error == 0)
                error = errno;
            m_descriptor = -1;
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
        return 0;
    }

    // Drops the unfinished file.
    void discard()
    {
        const int kept = errno;
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
        if (!m_temporary.empty())
            unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = kept;
    }

private:
    int m_descriptor = -1;
    std::string m_temporary;
    std::string m_path;
};

// Replaces the file at path with bytes through a ReplacingFile. 0 or the
// errno value.
inline int replaceWith(const std::string& path, std::string_view bytes, mode_t mode = 0600, bool sync = false)
{
    ReplacingFile file;
    int error = file.open(path, mode);
    if (error == 0)
        error = file.write(bytes);
    if (error == 0)
        error = file.commit(sync);
    return error;
}

} // namespace vxfile
