#pragma once

// A program's standard output checked at its end: what it printed reached
// the file, the pipe or the terminal, or the program says that it did not
// and ends with a failure. A full device, a closed pipe or a closed
// standard output would otherwise lose the output of a run that ends 0.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/no_broken_pipe.h"

namespace vxfile {

// At the start of main, before anything is opened: a standard output the
// program was started without (`>&-`) is held by /dev/null opened for
// reading, so that no file the program opens later takes its number and
// gets the output written into it; writes to it fail with EBADF as they
// would on the closed descriptor.
inline void holdClosedStandardOutput()
{
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF)
        return;
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != STDOUT_FILENO) {
        ::dup3(held, STDOUT_FILENO, O_CLOEXEC);
        ::close(held);
    }
}

// Why a write to standard output failed once its errno is gone (a line
// buffer, or a flush, that failed earlier drops what it held and leaves
// only the error flag): an empty write meets a full device or a closed
// descriptor again, and a pipe without a reader answers poll with an
// error. EIO when neither tells.
inline int standardOutputFailure()
{
    if (::write(STDOUT_FILENO, "", 0) < 0 && errno != EINTR && errno != EAGAIN)
        return errno;
    pollfd output { STDOUT_FILENO, POLLOUT, 0 };
    if (::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0) {
        struct stat status { };
        if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode))
            return EPIPE;
    }
    return EIO;
}

// At the end: writes out what standard output still holds and answers 0
// when everything printed was written, else the errno of the write that
// failed. The descriptor stays open (the exit handlers may still flush),
// but a copy of it is closed: a file system that reports a failed write
// only at close (NFS, a full quota) reports it there. SIGPIPE is held off
// meanwhile, so that a closed pipe is said in words.
inline int finishStandardOutput()
{
    NoBrokenPipeSignal noBrokenPipe;
    // std::cout writes through stdout (synchronised with stdio): the
    // stdio flush comes first, so that its errno is the one read.
    errno = 0;
    int failure = std::fflush(stdout) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::cout.flush();
    if (failure == 0 && (std::ferror(stdout) != 0 || std::cout.bad()))
        failure = standardOutputFailure();
    if (failure == 0) {
        const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR)
            failure = errno;
    }
    return failure;
}

} // namespace vxfile
