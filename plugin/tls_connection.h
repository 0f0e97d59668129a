#pragma once

// TLS over a connected socket, for the one request the plug-in sends on
// its own socket: the disconnect of a page whose web server is reached
// over https. The server's certificate is checked the way the browser's
// own transfers check it: it must chain to a certificate authority of the
// system's store and name the host (or IP address) that was connected to.
//
// The variable VIMOX_CA_FILE, when set, names a PEM file of further
// authorities to trust (tests use it for their own authority); the
// system's store stays trusted as well.

#include "socket_seam.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nptulb {

// The authorities a connection trusts: the system's store and the file
// VIMOX_CA_FILE names. Reading them is local work that takes a good part of
// a second (several on a loaded machine), so a caller loads them before the
// deadline of its exchange starts: the deadline is for the peer.
class TlsTrust {
public:
    // Null when the store or the file cannot be read; `error` says why.
    static std::unique_ptr<TlsTrust> load(std::string& error);
    ~TlsTrust();
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

private:
    friend class TlsConnection;
    struct Context;
    explicit TlsTrust(std::unique_ptr<Context> context);
    std::unique_ptr<Context> m_context;
};

class TlsConnection {
public:
    // Runs the handshake on `socket` (which stays owned by the caller),
    // trusting `trust`. Null when the handshake fails, the wait runs out or
    // the certificate is not accepted; `error` then says why.
    static std::unique_ptr<TlsConnection> open(
        const TlsTrust& trust, int socket, const std::string& host, const SocketWait& wait, std::string& error);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool sendAll(const uint8_t* bytes, size_t length, const SocketWait& wait);
    // The count, 0 when the peer closed, -1 on an error or when the wait ran
    // out.
    long receive(uint8_t* bytes, size_t length, const SocketWait& wait);
    // Sends the closing alert without waiting for the peer's.
    void close();

private:
    struct State;
    explicit TlsConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace nptulb
