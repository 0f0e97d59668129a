#pragma once

// A disk that fills up, for as long as the object lives: the process may
// not write a regular file past `bytes`, so a write that would grow one
// further fails (EFBIG) as it fails on a full disk, with no root-only mount.
// The signal such a write raises is ignored while the limit holds, and both
// the limit and the signal's handling are put back at the end.

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the system refused the limit (a test then cannot run).
    bool applied() const { return m_applied; }

private:
    rlimit m_before {};
    sighandler_t m_signal = SIG_DFL;
    bool m_applied = false;
};

} // namespace testsupport
