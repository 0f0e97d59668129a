/*
 * Runs a TLS client over a socket that the caller has already connected and keeps owning. A caller
 * loads the trusted authorities once, opens a connection with them, sends and receives, then
 * closes. Handshake, sending and receiving share one pattern: try the OpenSSL call, and if it
 * wants more, wait for the socket through socketWait and try again. Failures end in a null
 * pointer, false or -1, with the thread's OpenSSL error queue emptied where a TLS call failed.
 */
#include "tls_connection.h"

#include "vx/fault.h"

#include "common/no_broken_pipe.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>

namespace nptulb {

namespace {

constexpr char kExtraAuthoritiesVariable[] = "VIMOX_CA_FILE";

bool isIpAddress(const std::string& host)
{
    in_addr v4 {};
    in6_addr v6 {};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Reports the oldest queued error, usually nearest the cause, and drops the rest so that they
// cannot colour a later call. An empty queue, as after a plain socket failure, gives the general
// text.
std::string lastOpenSslError()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "TLS failure";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// What the socket must become ready for before an operation that asked
// for more can go on; 0 when the operation failed for good.
short eventsWanted(SSL* ssl, int result)
{
    // SSL_get_error also looks at the thread's error queue: a stale entry would turn a mere "want
    // read" into a failure, which is why the failure paths here clear it.
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

// The library writes to the socket with write(), which raises SIGPIPE when
// the peer has gone; the host program must not die of it.
using vxfile::NoBrokenPipeSignal;

} // namespace

// Owns the OpenSSL context, so each early return in load() frees it.
struct TlsTrust::Context {
    SSL_CTX* context = nullptr;

    ~Context()
    {
        if (context)
            SSL_CTX_free(context);
    }
};

TlsTrust::TlsTrust(std::unique_ptr<Context> context)
    : m_context(std::move(context))
{
}

TlsTrust::~TlsTrust() = default;

std::unique_ptr<TlsTrust> TlsTrust::load(std::string& error)
{
    auto context = std::make_unique<Context>();
    context->context = SSL_CTX_new(TLS_client_method());
    if (!context->context) {
        error = lastOpenSslError();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context->context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context->context) != 1) {
        error = lastOpenSslError();
        return nullptr;
    }
    // An empty value counts as unset. A file that is named but unreadable fails the whole load
    // instead of being passed over.
    if (const char* extra = std::getenv(kExtraAuthoritiesVariable); extra && *extra) {
        if (SSL_CTX_load_verify_locations(context->context, extra, nullptr) != 1) {
            error = std::string("cannot read ") + extra + ": " + lastOpenSslError();
            return nullptr;
        }
    }
    return std::unique_ptr<TlsTrust>(new TlsTrust(std::move(context)));
}

struct TlsConnection::State {
    SSL* ssl = nullptr;
    int socket = kNoSocket;

    // SSL_free leaves the descriptor open, because SSL_set_fd attaches it without taking
    // ownership.
    ~State()
    {
        if (ssl)
            SSL_free(ssl);
    }
};

TlsConnection::TlsConnection(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

TlsConnection::~TlsConnection() = default;

std::unique_ptr<TlsConnection> TlsConnection::open(
    const TlsTrust& trust, int socket, const std::string& host, const SocketWait& wait, std::string& error)
{
    if (socket < 0 || vxFaultShouldFail(VX_FAULT_SOCKET)) {
        error = "no connection";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->socket = socket;
    // The connection holds its own reference to the context.
    state->ssl = SSL_new(trust.m_context->context);
    if (!state->ssl || SSL_set_fd(state->ssl, socket) != 1) {
        error = lastOpenSslError();
        return nullptr;
    }
    // The certificate must name what was connected to: the address itself
    // for an IP address, else the host name (also sent as the server name).
    X509_VERIFY_PARAM* parameters = SSL_get0_param(state->ssl);
    bool named = isIpAddress(host)
        ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1
        : SSL_set1_host(state->ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(state->ssl, host.c_str()) == 1;
    if (!named) {
        error = "cannot check the name " + host;
        return nullptr;
    }
    NoBrokenPipeSignal noSignal;
    for (;;) {
        int result = SSL_connect(state->ssl);
        if (result == 1)
            break;
        short events = eventsWanted(state->ssl, result);
        if (events == 0) {
            // A rejected certificate has its own result code, which tells more than the general
            // handshake error in the queue.
            long verify = SSL_get_verify_result(state->ssl);
            error = verify != X509_V_OK
                ? std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify)
                : lastOpenSslError();
            ERR_clear_error();
            return nullptr;
        }
        if (socketWait(socket, events, wait) != WaitOutcome::Ready) {
            error = "no answer to the TLS handshake in time";
            return nullptr;
        }
    }
    if (SSL_get_verify_result(state->ssl) != X509_V_OK) {
        error = "certificate not accepted";
        return nullptr;
    }
    return std::unique_ptr<TlsConnection>(new TlsConnection(std::move(state)));
}

bool TlsConnection::sendAll(const uint8_t* bytes, size_t length, const SocketWait& wait)
{
    if (vxFaultShouldFail(VX_FAULT_SOCKET))
        return false;
    NoBrokenPipeSignal noSignal;
    size_t sent = 0;
    while (sent < length) {
        size_t written = 0;
        // A retry needs the same buffer and length as the unfinished write; `sent` moves on
        // success alone, so both stay the same. On false, part of the data may already have gone
        // out.
        int result = SSL_write_ex(m_state->ssl, bytes + sent, length - sent, &written);
        if (result == 1) {
            sent += written;
            continue;
        }
        short events = eventsWanted(m_state->ssl, result);
        if (events == 0 || socketWait(m_state->socket, events, wait) != WaitOutcome::Ready) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

long TlsConnection::receive(uint8_t* bytes, size_t length, const SocketWait& wait)
{
    if (vxFaultShouldFail(VX_FAULT_SOCKET))
        return -1;
    NoBrokenPipeSignal noSignal;
    for (;;) {
        size_t count = 0;
        // Returns as soon as some bytes arrive, possibly fewer than `length`, so callers loop for
        // more.
        int result = SSL_read_ex(m_state->ssl, bytes, length, &count);
        if (result == 1)
            return long(count);
        // This is the peer's closing alert; a connection cut without one ends as -1, so a
        // truncated answer can be told from a finished one.
        if (SSL_get_error(m_state->ssl, result) == SSL_ERROR_ZERO_RETURN)
            return 0;
        short events = eventsWanted(m_state->ssl, result);
        if (events == 0 || socketWait(m_state->socket, events, wait) != WaitOutcome::Ready) {
            ERR_clear_error();
            return -1;
        }
    }
}

void TlsConnection::close()
{
    // One attempt: the alert goes out if the socket takes it now.
    NoBrokenPipeSignal noSignal;
    SSL_shutdown(m_state->ssl);
    ERR_clear_error();
}

} // namespace nptulb
