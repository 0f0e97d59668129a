#pragma once

// The few socket calls the transport makes, over POSIX sockets. Each call
// first asks the platform's fault injection (socket kind), so tests can make
// any of them fail. Errors come back as the Windows Sockets codes the
// transport reasons about. Every wait has a time-out, so no caller blocks
// for ever on a peer that stops answering.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nptulb {

constexpr int kNoSocket = -1;
constexpr int32_t kWsaAddressInUse = 10048; // WSAEADDRINUSE
constexpr int32_t kWsaConnectionRefused = 10061; // WSAECONNREFUSED
constexpr int32_t kWsaTimedOut = 10060; // WSAETIMEDOUT
constexpr int32_t kWsaOtherError = 10050; // WSAENETDOWN: anything else

// How long one connect, send or receive may wait for the peer.
constexpr int kSocketWaitMilliseconds = 60000;

// Connects a new TCP socket to host:port (an IPv4 address or a name).
// Returns the socket, or kNoSocket with `error` set; the socket made for a
// failed attempt is already closed.
int socketConnect(const std::string& host, uint16_t port, int32_t& error);

// Sends all bytes, repeating partial sends. False on any failure.
bool socketSendAll(int socket, const uint8_t* bytes, size_t length);

// Receives up to `length` bytes. Returns the count, 0 when the peer closed,
// -1 on an error or when nothing came within the wait.
long socketReceive(int socket, uint8_t* bytes, size_t length);

// Receives exactly `length` bytes, looping over short reads. False when the
// connection fails or closes first.
bool socketReceiveExactly(int socket, uint8_t* bytes, size_t length);

// Closes after shutting down both directions.
void socketCloseGracefully(int socket);

// Closes at once, discarding what is queued (linger on, time 0).
void socketCloseAbortive(int socket);

} // namespace nptulb
