#pragma once

// Writing a whole buffer to a file descriptor, for the files the instance
// writes itself (the record and playback logs, a kept error page, a
// downloaded module).

#include <cerrno>
#include <cstddef>

#include <unistd.h>

// Writes every byte, again after an interrupted write; false when a write
// fails or writes nothing.
inline bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}
