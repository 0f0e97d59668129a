#pragma once

// Waiting for a child process to end: the wait sleeps in poll() on the
// child's pidfd and wakes when the child ends, so a loaded machine only makes
// it later, never wrong. The bound is a hang guard: a child still running
// after it is killed.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testsupport {

// True when the child ended within `bound`; its exit status then in `status`
// (-1 when a signal ended it). A child that does not end is killed and
// reaped, and the answer is false.
inline bool childEndsWithin(pid_t child, std::chrono::milliseconds bound, int& status)
{
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended { handle, POLLIN, 0 };
        int ready = 0;
        do
            ready = poll(&ended, 1, static_cast<int>(bound.count()));
        while (ready < 0 && errno == EINTR);
        close(handle);
        if (ready <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return false;
        }
    }
    int raw = 0;
    if (waitpid(child, &raw, 0) != child)
        return false;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

} // namespace testsupport
