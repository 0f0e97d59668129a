#pragma once

// SIGPIPE held off one thread while it writes to a pipe, a FIFO or a socket
// whose other end may have gone: the write then fails with EPIPE ("Broken
// pipe") and the caller says so, where the signal would end the process
// without a word. The writers of outputs and the TLS connection share it.

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace vxfile {

// Blocks SIGPIPE on this thread while it lives, and takes one that
// arrived meanwhile off again.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~NoBrokenPipeSignal()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec none { 0, 0 };
                sigtimedwait(&m_pipe, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

} // namespace vxfile
