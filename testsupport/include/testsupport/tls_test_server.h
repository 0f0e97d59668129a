/*
 * Builds a throwaway certificate chain and serves it from a threaded relay. The relay takes its
 * TLS context from an authority in its constructor and keeps no reference to the authority
 * afterwards. One thread accepts clients and starts a further thread per client, which does the
 * handshake, connects to the plain server and copies bytes until one side ends. The connection
 * list and the handshake signal share one mutex. Teardown runs in a fixed order: stop accepting,
 * wake the relay threads, join them, then close their sockets.
 */
#pragma once

// TLS on loopback for tests (link OpenSSL::SSL and OpenSSL::Crypto):
//   - TestAuthority: a certificate authority and a server certificate made
//     afresh, naming one IP address; the authority goes to a PEM file that
//     a client may be told to trust (VIMOX_CA_FILE). The folder of the file
//     is made when missing (a test program's data folder exists only once
//     something used it); a file that cannot be written throws, so the test
//     fails at its cause.
//   - TlsRelay: an https front on 127.0.0.1 for a plain HTTP server on
//     loopback: every connection's TLS is ended here and its bytes relayed
//     both ways to the server's port, as a TLS-ending proxy does.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

class TestAuthority {
public:
    // `folder` holds the authority's file; `address` is the IP address the
    // server certificate names.
    TestAuthority(const std::string& folder, const std::string& address)
    {
        m_caKey = EVP_EC_gen("P-256");
        // A null issuer makes this certificate self-signed. It has to exist before the server
        // certificate, which takes its issuer name from it and is signed with its key.
        m_ca = newCertificate(m_caKey, nullptr, m_caKey, "Test Authority", true, "");
        m_serverKey = EVP_EC_gen("P-256");
        m_server = newCertificate(m_serverKey, m_ca, m_caKey, "Test Server", false, address);
        // An error here is left aside: if the folder cannot be used, the fopen below fails and the
        // constructor throws there.
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        // The process id keeps parallel test programs apart and the counter keeps authorities
        // within one program apart: the second one in process 4242 writes
        // test-authority-4242-2.pem.
        static std::atomic<int> serial { 0 };
        m_file = folder + "/test-authority-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".pem";
        FILE* file = std::fopen(m_file.c_str(), "w");
        bool written = file && PEM_write_X509(file, m_ca) == 1;
        // Buffered bytes may reach the disk no earlier than fclose, so its failure counts as a
        // failed write too.
        if (file && std::fclose(file) != 0)
            written = false;
        if (!written) {
            // The destructor does not run when a constructor throws, so the keys and certificates
            // are freed by hand.
            release();
            throw std::runtime_error("cannot write the test authority to " + m_file);
        }
    }
    ~TestAuthority()
    {
        release();
        std::remove(m_file.c_str());
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::string& file() const { return m_file; }

    // A server context presenting the server certificate; the caller frees it.
    SSL_CTX* serverContext() const
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and the key, so it stays usable
        // after this authority is destroyed.
        SSL_CTX_use_certificate(context, m_server);
        SSL_CTX_use_PrivateKey(context, m_serverKey);
        return context;
    }

private:
    // OpenSSL's free functions accept null, and the pointers are cleared afterwards, so a second
    // call does nothing.
    void release()
    {
        X509_free(m_server);
        X509_free(m_ca);
        EVP_PKEY_free(m_serverKey);
        EVP_PKEY_free(m_caKey);
        m_server = m_ca = nullptr;
        m_serverKey = m_caKey = nullptr;
    }

    // Makes a certificate for `key`, signed with `issuerKey`. With a null issuer the certificate
    // names itself as issuer, so `issuerKey` must then be the key's own. The caller owns the
    // result. `ipAddress` is used for a server certificate and ignored for an authority.
    static X509* newCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* name, bool authority,
        const std::string& ipAddress)
    {
        X509* certificate = X509_new();
        // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), authority ? 1 : 2);
        // Valid from an hour ago, so that a small clock difference does not make it "not yet
        // valid", until 30 days from now.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
        X509_set_pubkey(certificate, key);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(
            subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : subject);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        // X509_add_ext stores a copy, so the extension made here is freed at once.
        auto add = [&](int nid, const std::string& value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        };
        if (authority) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_subject_alt_name, "IP:" + ipAddress);
        }
        // Signing comes last because the signature covers the fields and extensions set above.
        X509_sign(certificate, issuerKey, EVP_sha256());
        return certificate;
    }

    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_server = nullptr;
    std::string m_file;
};

class TlsRelay {
public:
    TlsRelay(const TestAuthority& authority, uint16_t serverPort)
        : m_serverPort(serverPort)
        , m_context(authority.serverContext())
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port was left 0, so bind lets the system pick a free one and getsockname reads back
        // which.
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(m_listen, 16) != 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            close(m_listen);
            SSL_CTX_free(m_context);
            throw std::system_error(error, std::generic_category(), "loopback listener");
        }
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and the port are ready for the new thread.
        m_acceptor = std::thread([this] { acceptAll(); });
    }

    ~TlsRelay()
    {
        m_stopping = true;
        // Wakes the acceptor from a blocking accept4, which then fails and ends its loop. After
        // the join no connection can be added, so the passes below see the full list.
        shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        close(m_listen);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Connection& connection : m_connections) {
                // Shutting down, rather than closing, wakes a relay thread blocked on the socket
                // while the descriptor number stays reserved.
                shutdown(connection.client, SHUT_RDWR);
                shutdown(connection.server, SHUT_RDWR);
            }
        }
        // The mutex is not held here: a relay thread may still need it to count its handshake, and
        // joining under the lock would deadlock.
        for (Connection& connection : m_connections) {
            connection.thread.join();
            close(connection.client);
            close(connection.server);
        }
        SSL_CTX_free(m_context);
    }
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    uint16_t port() const { return m_port; }
    // Connections whose handshake succeeded (and that reached the server).
    int handshakes() const { return m_handshakes.load(); }
    // Blocks (without time limit) until that many have.
    void awaitHandshakes(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_handshakes.load() >= count; });
    }

private:
    // One client and its link to the server. Entries stay in the list until the relay is
    // destroyed, and the destructor closes both descriptors after joining the thread.
    struct Connection {
        int client = -1;
        int server = -1;
        std::thread thread;
    };

    void acceptAll()
    {
        // A client that refuses the certificate goes away mid-handshake:
        // writing to it must not end the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            // A client accepted while the relay is being destroyed is dropped instead of getting a
            // thread.
            if (m_stopping) {
                close(client);
                return;
            }
            Connection& connection = m_connections.emplace_back();
            connection.client = client;
            connection.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The thread keeps a reference to its entry, which holds because a std::list does not
            // move its elements when others are added.
            connection.thread = std::thread([this, &connection] { relay(connection); });
        }
    }

    // Runs on the connection's own thread. The server is contacted after the handshake succeeds,
    // so a client that refuses the certificate does not reach it.
    void relay(Connection& connection)
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, connection.client);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_serverPort);
        if (SSL_accept(ssl) == 1
            && connect(connection.server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            {
                // Counted under the mutex so that awaitHandshakes cannot miss the change between
                // testing its condition and going to sleep.
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_handshakes;
            }
            m_changed.notify_all();
            char buffer[16384];
            for (;;) {
                pollfd watch[2] = { { connection.client, POLLIN, 0 }, { connection.server, POLLIN, 0 } };
                // Bytes OpenSSL has already decrypted are invisible to poll, so waiting while some
                // are pending could hang. In that case poll is skipped, revents stay 0 and this
                // round serves the client's side alone.
                if (SSL_pending(ssl) == 0 && poll(watch, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                // Testing for any event, not just POLLIN, also catches a hang-up or error; the
                // read then fails or returns 0 and ends the loop.
                if (SSL_pending(ssl) > 0 || watch[0].revents) {
                    const int count = SSL_read(ssl, buffer, sizeof buffer);
                    if (count <= 0 || !sendAll(connection.server, buffer, size_t(count)))
                        break;
                }
                if (watch[1].revents) {
                    const ssize_t count = recv(connection.server, buffer, sizeof buffer, 0);
                    // On a blocking socket, without partial writes enabled, SSL_write takes the
                    // whole buffer or fails, so another count means the client is gone.
                    if (count <= 0 || SSL_write(ssl, buffer, int(count)) != int(count))
                        break;
                }
            }
            // Sends the TLS closing alert, by which the client can tell a finished answer from a
            // cut connection.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // Both peers see the end now; the descriptors are left for the destructor to close.
        shutdown(connection.client, SHUT_RDWR);
        shutdown(connection.server, SHUT_RDWR);
    }

    // Repeats until the whole buffer is sent, as send may take part of it: if 10000 of 16384 bytes
    // go, the next round sends the remaining 6384. False when send fails.
    static bool sendAll(int fd, const char* bytes, size_t length)
    {
        while (length > 0) {
            const ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            length -= size_t(sent);
        }
        return true;
    }

    uint16_t m_serverPort;
    SSL_CTX* m_context;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    // Atomic so that handshakes() can read it without the mutex.
    std::atomic<int> m_handshakes { 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Connection> m_connections;
    std::thread m_acceptor;
};

} // namespace testsupport
