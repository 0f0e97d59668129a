#pragma once

// Socket calls in the numbering the host's programs expect: errno values map
// to the 10004-10093 socket error numbers, which drive the message texts and
// the connection states.

#include <string>

namespace sockmuse {

// The socket error number for an errno value (a receive time-out is 10060).
int socketErrorFromErrno(int error);

enum class SocketCall { Connect, Bind, Send, Receive, Peek, SetOption };

// The operation's prefix and description, e.g. "Connect failed! The attempt
// to connect was forcefully rejected.". Empty when the table shows nothing
// for that error.
std::string socketErrorText(SocketCall call, int socketError);

} // namespace sockmuse
