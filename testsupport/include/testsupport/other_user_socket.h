#pragma once

// A TCP socket that belongs to another user of the computer, as a program
// that user runs would hold it: the system records the file-system user of
// the thread that makes a socket as the socket's owner (what /proc/net/tcp
// shows), so the calling thread takes that user's file-system id for the
// one call and then its own again. Only a process that may change its ids
// (root) can; others get -1, and a test skips.

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// The id of the user "nobody" (65534 when the password database lacks it).
inline uid_t nobodyUid()
{
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : uid_t(65534);
}

// A socket (SOCK_STREAM of `family`, close-on-exec) owned by `owner`, or -1.
inline int socketOwnedBy(uid_t owner, int family = AF_INET)
{
    const int own = ::setfsuid(owner);
    // setfsuid answers the previous id whether or not it changed it: the
    // second call tells.
    if (::setfsuid(owner) != int(owner)) {
        ::setfsuid(uid_t(own));
        return -1;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setfsuid(uid_t(own));
    return fd;
}

// Accepts a connection on `listener` as `owner` would (the accepted
// socket belongs to the file-system user of the thread that accepts it),
// or -1.
inline int acceptOwnedBy(uid_t owner, int listener)
{
    const int own = ::setfsuid(owner);
    if (::setfsuid(owner) != int(owner)) {
        ::setfsuid(uid_t(own));
        return -1;
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::setfsuid(uid_t(own));
    return fd;
}

} // namespace testsupport
