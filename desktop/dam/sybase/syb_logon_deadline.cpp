#include "syb_logon_deadline.h"

#include "vx/win_time.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How often the watchdog looks at the platform clock, and, once the
// deadline has passed, at the sockets the log-on waits on.
constexpr auto kLookEvery = std::chrono::milliseconds(20);
// Descriptors of one poll call that are looked at.
constexpr unsigned long kMostPolled = 16;

// The line the kernel gives for a thread's current system call: its
// number and arguments while blocked in one; empty when unreadable.
std::string syscallLine(long thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string line;
    std::getline(file, line);
    return line;
}

bool isTcpSocket(int descriptor)
{
    struct stat info { };
    if (fstat(descriptor, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0)
        return false;
    size = sizeof type;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

} // namespace

int sybShutDownWaitedSockets(long thread)
{
    const std::string line = syscallLine(thread);
    std::istringstream fields(line);
    long number = -1;
    unsigned long address = 0;
    unsigned long count = 0;
    if (!(fields >> number >> std::hex >> address >> count))
        return 0;
#ifdef SYS_poll
    const bool polling = number == SYS_poll || number == SYS_ppoll;
#else
    const bool polling = number == SYS_ppoll;
#endif
    if (!polling || address == 0 || count == 0)
        return 0;
    if (count > kMostPolled)
        count = kMostPolled;
    // The descriptors are read from the other thread's memory through the
    // kernel, which fails cleanly should that memory be gone.
    std::vector<pollfd> polled(count);
    iovec local { polled.data(), count * sizeof(pollfd) };
    iovec remote { reinterpret_cast<void*>(address), count * sizeof(pollfd) };
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(local.iov_len))
        return 0;
    // Still in the same call: the descriptors read are the ones it waits on.
    if (syscallLine(thread) != line)
        return 0;
    int shut = 0;
    for (const pollfd& entry : polled) {
        if (entry.fd >= 0 && isTcpSocket(entry.fd) && shutdown(entry.fd, SHUT_RDWR) == 0)
            ++shut;
    }
    return shut;
}

SybLogonDeadline::SybLogonDeadline(uint32_t milliseconds)
    : m_thread(static_cast<long>(syscall(SYS_gettid)))
    , m_deadline(GetTickCount64() + milliseconds)
{
    if (milliseconds == 0) {
        m_done = true;
        return;
    }
    try {
        m_watchdog = std::thread([this] { watch(); });
    } catch (...) {
        // Without a thread the log-on runs as the library bounds it.
        m_done = true;
    }
}

SybLogonDeadline::~SybLogonDeadline()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

bool SybLogonDeadline::expired() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_expired;
}

void SybLogonDeadline::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
        m_changed.wait_for(lock, kLookEvery, [this] { return m_done; });
        if (m_done)
            break;
        if (GetTickCount64() < m_deadline)
            continue;
        m_expired = true;
        // The log-on thread is not held up by the lock meanwhile: it takes
        // it only to end the watch.
        lock.unlock();
        sybShutDownWaitedSockets(m_thread);
        lock.lock();
    }
}
