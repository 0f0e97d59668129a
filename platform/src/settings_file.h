#pragma once

// Reading and replacing the settings files (registry, INI files) as a whole.
// Only registry.cpp and profile.cpp include this.

#include "common/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::settings_file {

// The most a settings file holds. A settings file is read whole at every
// profile call; one past this is not the layer's own (a device, or a file
// grown by something else) and would hold the caller for as long as it
// takes to read.
constexpr size_t kMaxBytes = size_t { 16 } * 1024 * 1024;

// The whole file, or nullopt (errno set) when it cannot be read: ENOENT
// when it is not there; EINVAL when it is not a regular file (a device, a
// pipe, a folder: never opened for long, never read); EFBIG when it holds
// more than kMaxBytes.
inline std::optional<std::string> read(const std::string& path)
{
    // O_NONBLOCK: opening a pipe without a writer would wait for one.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    const auto fail = [descriptor](int error) -> std::optional<std::string> {
        close(descriptor);
        errno = error;
        return std::nullopt;
    };
    struct stat status { };
    if (fstat(descriptor, &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (static_cast<unsigned long long>(status.st_size) > kMaxBytes)
        return fail(EFBIG);
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(errno);
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
        // A file that grows while it is read.
        if (content.size() > kMaxBytes)
            return fail(EFBIG);
    }
    close(descriptor);
    return content;
}

// Replaces the file by writing a temporary file beside it and renaming it
// over the old one, so that a reader (or a crash) never sees half a file.
// The rename replaces a symbolic link at path itself and never writes
// through it. New files are owner-only; a file that exists keeps its
// permissions. 0 or the errno value.
inline int replace(const std::string& path, const std::string& content)
{
    mode_t mode = 0600;
    struct stat existing { };
    if (lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;
    vxfile::ReplacingFile file;
    int error = file.open(path);
    if (error == 0)
        error = file.write(content);
    if (error == 0 && fchmod(file.descriptor(), mode) != 0)
        error = errno;
    if (error == 0)
        error = file.commit(true);
    return error;
}

} // namespace vx::settings_file
