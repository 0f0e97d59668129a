// The message texts of each socket call, by socket error number.
#include "socket_errors.h"

#include <map>

namespace sockmuse {

namespace {

using Table = std::map<int, const char*>;

// Texts that several calls share stand here once, so a change of wording shows in every table that
// uses them. Texts that differ by call are written in the tables themselves.
const char* const kCanceled = "The (blocking) call was canceled using WSACancelBlockingCall.";
const char* const kInProgress = "A blocking Windows Sockets operation is in progress.";
const char* const kNotSocket = "The descriptor is not a socket.";
const char* const kNetDown = "The Windows Sockets implementation has detected that the network subsystem has failed.";
const char* const kStartup = "A successful WSAStartup must occur before using this function.";
const char* const kWouldBlock = "The socket is marked as nonblocking and the receive operation would block.";
const char* const kNotBound = "The socket has not been bound with bind.";
const char* const kTooLarge = "The datagram was too large to fit into the specified buffer and was truncated.";
const char* const kOob = "MSG_OOB was specified, but the socket is not of type SOCK_STREAM.";
const char* const kAborted = "The virtual circuit was aborted due to timeout or other failure.";
const char* const kNotConnected = "The socket is not connected.";
const char* const kShutDown = "The socket has been shut down; it is not possible to recv on a socket after shutdown "
                              "has been invoked with how set to 0 or 2.";
// Used by the receive and peek tables only.
const char* const kReset = "The virtual circuit was reset by the remote side.";

// The keys are Winsock error numbers. Give each number once: with a repeated key only one of the
// texts would survive in the map. The maps are built during static initialisation, so
// socketErrorText must not be called from another file's static initialiser, which might run
// earlier.
const Table kConnect = {
    { 10004, kCanceled },
    { 10014, "The namelen argument is incorrect." },
    { 10022, "The socket is not already bound to an address." },
    { 10024, "No more file descriptors are available." },
    { 10035, kWouldBlock },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10039, "A destination address is required." },
    { 10047, "Addresses in the specified family cannot be used with this socket." },
    { 10048, "The specified address is already in use." },
    { 10049, "The specified address is not available from the local computer." },
    { 10050, kNetDown },
    { 10051, "The network can't be reached from this host at this time." },
    { 10055, "No buffer space is available. The socket cannot be connected." },
    { 10056, "The socket is already connected." },
    { 10060, "Attempt to connect timed out without establishing a connection." },
    { 10061, "The attempt to connect was forcefully rejected." },
    { 10093, kStartup },
};

// The same number can mean different things for different calls, which is why each call has its
// own table: 10022 says here that the socket is already bound, but in kConnect that it is not.
const Table kBind = {
    { 10014, "The namelen argument is too small (less than the size of a struct sockaddr)." },
    { 10022, "The socket is already bound to an address." },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10047, "The specified address family is not supported by this protocol." },
    { 10048, "The specified address is already in use." },
    { 10050, kNetDown },
    { 10055, "Not enough buffers available, too many connections." },
    { 10093, kStartup },
};

// 10013, the broadcast refusal, is listed for this call alone.
const Table kSend = {
    { 10004, kCanceled },
    { 10013, "The requested address is a broadcast address, but the appropriate flag was not set." },
    { 10014, "The buf argument is not in a valid part of the user address space." },
    { 10022, kNotBound },
    { 10035, kWouldBlock },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10040, kTooLarge },
    { 10045, kOob },
    { 10050, kNetDown },
    { 10052, "The connection must be reset because the Windows Sockets implementation dropped it." },
    { 10053, kAborted },
    { 10055, "The Windows Sockets implementation reports a buffer deadlock." },
    { 10057, kNotConnected },
    { 10058, kShutDown },
    { 10093, kStartup },
};

// Made up wholly of shared texts, so rewording any of them also changes the messages of other
// calls.
const Table kReceive = {
    { 10004, kCanceled },
    { 10022, kNotBound },
    { 10035, kWouldBlock },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10040, kTooLarge },
    { 10045, kOob },
    { 10050, kNetDown },
    { 10053, kAborted },
    { 10054, kReset },
    { 10057, kNotConnected },
    { 10058, kShutDown },
    { 10093, kStartup },
};

// Repeats the rows of kReceive and adds 10014, 10052 and 10060. The two tables are separate, so a
// row changed there has to be changed here too if they are to stay alike. The added rows stand out
// of order, which does no harm because the map sorts by number.
const Table kPeek = {
    { 10004, kCanceled },
    { 10022, kNotBound },
    { 10035, kWouldBlock },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10040, kTooLarge },
    { 10045, kOob },
    { 10050, kNetDown },
    { 10053, kAborted },
    { 10054, kReset },
    { 10057, kNotConnected },
    { 10058, kShutDown },
    { 10093, kStartup },
    { 10014, "The buf parameter is not completely contained in a valid part of the user address space." },
    { 10052,
        "The connection has been broken due to the keep-alive activity detecting a failure while the operation was in "
        "progress." },
    { 10060,
        "The connection has been dropped because of a network failure or because the peer system failed to respond." },
};

// 10052 and 10057 have texts of their own about SO_KEEPALIVE here, so kNotConnected must not be
// put in for 10057.
const Table kSetOption = {
    { 10014, "The optval parameter is not in a valid part of the process address space." },
    { 10022, "The level parameter is not valid, or the information in optval is not valid." },
    { 10036, kInProgress },
    { 10038, kNotSocket },
    { 10042,
        "The option is unknown or unsupported. In particular, SO_BROADCAST is not supported on sockets of type "
        "SOCK_STREAM, while SO_DONTLINGER, SO_KEEPALIVE, SO_LINGER and SO_OOBINLINE are not supported on sockets of "
        "type SOCK_DGRAM." },
    { 10050, kNetDown },
    { 10052, "Connection has timed out when SO_KEEPALIVE is set." },
    { 10057, "Connection has been reset when SO_KEEPALIVE is set." },
    { 10093, kStartup },
};

} // namespace

// Picks the table and prefix by call, then looks up the number: Connect with 10061 gives "Connect
// failed! The attempt to connect was forcefully rejected."
std::string socketErrorText(SocketCall call, int socketError)
{
    // Stays null unless a case sets it, and the lookup below dereferences it without a check. A
    // new SocketCall value therefore needs its own case; with no default in the switch, a compiler
    // can warn about a forgotten one.
    const Table* table = nullptr;
    const char* prefix = "";
    bool showUnmapped = true;
    switch (call) {
    case SocketCall::Connect:
        table = &kConnect;
        prefix = "Connect failed! ";
        break;
    case SocketCall::Bind:
        table = &kBind;
        prefix = "Bind failed! ";
        break;
    case SocketCall::Send:
        table = &kSend;
        prefix = "Send failed! ";
        break;
    case SocketCall::Receive:
        table = &kReceive;
        prefix = "Recv failed! ";
        break;
    case SocketCall::Peek:
        table = &kPeek;
        prefix = "Recv with MSG_PEEK failed! ";
        break;
    case SocketCall::SetOption:
        table = &kSetOption;
        prefix = "Setsockopt failed! ";
        // For this call an unlisted number gives an empty string, without even the prefix, so an
        // empty result does not mean that the call succeeded.
        showUnmapped = false;
        break;
    }
    // The tables are const, so find is used; operator[] would need a map it may insert into.
    const auto found = table->find(socketError);
    if (found != table->end())
        return std::string(prefix) + found->second;
    // Receive with 10061, which its table lacks, gives "Recv failed! Unmapped error code." The
    // number itself does not appear in the text, so a caller that needs it has to report it
    // separately.
    return showUnmapped ? std::string(prefix) + "Unmapped error code." : std::string();
}

} // namespace sockmuse
