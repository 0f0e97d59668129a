#pragma once

// The message texts of each socket call for the socket error numbers
// (10004-10093) that the platform's socket layer reports.

#include <string>

namespace sockmuse {

enum class SocketCall { Connect, Bind, Send, Receive, Peek, SetOption };

// The operation's prefix and description, e.g. "Connect failed! The attempt
// to connect was forcefully rejected.". Empty when the table shows nothing
// for that error.
std::string socketErrorText(SocketCall call, int socketError);

} // namespace sockmuse
