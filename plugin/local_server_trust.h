#pragma once

// Whether the local server of a page is trusted for the code it brings (a
// downloaded library is installed after the user's one OK). Two things must
// hold: the page is the person's own, and what answers on the loopback port
// is a program of the user running the browser.
//
// A page is the person's own when it is a file ("file:") that lies outside
// the places where servers have files written: the user's file folder (a
// server writes a file there and hands it to the hosting program as a page
// to open) and the data folder (error pages a server sent). Any user of the
// computer can listen on a loopback port, so the port's listening socket
// must belong to this process's effective user; the system's socket tables
// (/proc/net/tcp and tcp6) tell who owns the server's end of the
// connection.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace nptulb {

// The path a "file:" page address names, percent escapes decoded; as given
// (it may be relative, "file:page.html"). Empty for a file on another
// computer ("file://host/share/..."; localhost and a loopback address as
// inet_pton reads it, 127.x.x.x, [::1] or [::ffff:127.x.x.x], are this
// computer; any other spelling is another computer); nothing for an address that is not a file page or whose
// escapes give a zero byte.
std::optional<std::string> filePagePath(std::string_view pageUrl);

// True when the page address names a file page that lies outside the user's
// file folder and the data folder (each taken with its links resolved, and
// a relative path from the current folder). A file on another computer is
// not known to be the person's own: false.
bool isPersonsOwnFilePage(std::string_view pageUrl);

// Reads the socket tables (the text of /proc/net/tcp and /proc/net/tcp6):
// true when at least one socket listens where a connection to 127.0.0.1 at
// `port` can arrive (127.0.0.1, the any address, IPv6's any address or
// ::ffff:127.0.0.1) and every such socket belongs to `uid`.
bool loopbackListenerOwnedBy(std::string_view tcp, std::string_view tcp6, uint16_t port, uid_t uid);

// The same over this system's tables, for the process's effective user.
bool loopbackListenerIsOurs(uint16_t port);

// One IPv4 connection over loopback as this end sees it: its own address
// and port (and the inode of its socket, so that its own row is never
// taken for the server's) and the server's.
struct LoopbackConnection {
    std::array<uint8_t, 4> clientAddress {};
    uint16_t clientPort = 0;
    std::array<uint8_t, 4> serverAddress {};
    uint16_t serverPort = 0;
    uint64_t clientInode = 0;
};

// Reads the socket tables: true when the server's end of the connection
// (the socket the server accepted it on, which keeps its listener's owner
// until a program takes it) is there once, still connected, and belongs
// to `uid`. Unlike the listening rows, which another user's listener can
// leave (or never show where a connection to 127.0.0.1 goes), the
// connection's own row tells who answers.
bool connectionServedBy(std::string_view tcp, std::string_view tcp6, const LoopbackConnection& connection, uid_t uid);

// The same for a connected socket over this system's tables, for the
// process's effective user.
bool connectionIsOurs(int socket);

} // namespace nptulb
