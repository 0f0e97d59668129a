#pragma once

// A TLS server on 127.0.0.1 for transport tests, with a certificate
// authority and a server certificate made afresh for each peer
// (testsupport::TestAuthority). The authority is written to a PEM file that
// the client may be told to trust. The peer records the first bytes as
// they came over the wire (before any decryption) and the decrypted
// request, answers one byte and closes.

#include "testsupport/tls_test_server.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

class TlsPeer {
public:
    // `addressInCertificate`: the IP address the server certificate names.
    TlsPeer(const std::string& folder, const std::string& addressInCertificate)
        : m_authority(folder, addressInCertificate)
        , m_context(m_authority.serverContext())
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(m_listen, 4) != 0) {
            const int error = errno;
            close(m_listen);
            SSL_CTX_free(m_context);
            throw std::system_error(error, std::generic_category(), "loopback listener");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serveOne(); });
    }

    ~TlsPeer()
    {
        // Unblocks a pending accept when no client came.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        SSL_CTX_free(m_context);
    }

    uint16_t port() const { return m_port; }
    const std::string& authorityFile() const { return m_authority.file(); }

    // Blocks (without time limit) until the one connection has ended.
    void awaitDone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
    }
    // The first bytes that came over the wire, as they came.
    std::vector<uint8_t> rawStart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rawStart;
    }
    // The request after decryption; empty when the handshake failed.
    std::string decrypted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decrypted;
    }

private:
    void serveOne()
    {
        // A client that refuses the certificate goes away mid-handshake:
        // writing to it must not end the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0) {
            finish({}, {});
            return;
        }
        // The bytes as they come, before the library reads them.
        std::vector<uint8_t> raw(16);
        ssize_t peeked = recv(fd, raw.data(), raw.size(), MSG_PEEK | MSG_WAITALL);
        raw.resize(peeked > 0 ? size_t(peeked) : 0);
        std::string request;
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            char buffer[4096];
            for (;;) {
                int count = SSL_read(ssl, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                request.append(buffer, size_t(count));
                if (complete(request))
                    break;
            }
            SSL_write(ssl, "H", 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(fd);
        finish(raw, request);
    }

    static bool complete(const std::string& request)
    {
        size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        size_t at = request.rfind("Content-length: ", end);
        if (at == std::string::npos)
            return true;
        size_t length = std::stoul(request.substr(at + 16));
        return request.size() >= end + 4 + length;
    }

    void finish(const std::vector<uint8_t>& raw, const std::string& request)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rawStart = raw;
            m_decrypted = request;
            m_done = true;
        }
        m_changed.notify_all();
    }

    testsupport::TestAuthority m_authority;
    SSL_CTX* m_context = nullptr;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::vector<uint8_t> m_rawStart;
    std::string m_decrypted;
};
