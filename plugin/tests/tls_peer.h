#pragma once

// A TLS server on 127.0.0.1 for transport tests, with a certificate
// authority and a server certificate made afresh for each peer. The
// authority is written to a PEM file that the client may be told to
// trust. The peer records the first bytes as they came over the wire
// (before any decryption) and the decrypted request, answers one byte and
// closes.
//
// The folder of the authority file is made when it is missing: a test
// program's data folder exists only once something has used it, and a
// test that runs first in a fresh one must still find its authority (the
// client refuses a file it cannot read, and the handshake never starts).
// A file that cannot be written throws, so the test fails at its cause.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <stdexcept>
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
    {
        m_caKey = newKey();
        m_ca = newCertificate(m_caKey, nullptr, m_caKey, "Test Authority", true, "");
        m_serverKey = newKey();
        m_server = newCertificate(m_serverKey, m_ca, m_caKey, "Test Server", false, addressInCertificate);
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        m_caFile = folder + "/test-authority-" + std::to_string(getpid()) + ".pem";
        FILE* file = std::fopen(m_caFile.c_str(), "w");
        bool written = file && PEM_write_X509(file, m_ca) == 1;
        if (file && std::fclose(file) != 0)
            written = false;
        if (!written) {
            freeCertificates();
            throw std::runtime_error("cannot write the test authority to " + m_caFile);
        }
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, m_server);
        SSL_CTX_use_PrivateKey(m_context, m_serverKey);

        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(m_listen, 4) != 0) {
            const int error = errno;
            close(m_listen);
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
        freeCertificates();
        std::remove(m_caFile.c_str());
    }

    uint16_t port() const { return m_port; }
    const std::string& authorityFile() const { return m_caFile; }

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
    static EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

    void freeCertificates()
    {
        X509_free(m_server);
        X509_free(m_ca);
        EVP_PKEY_free(m_serverKey);
        EVP_PKEY_free(m_caKey);
    }

    static X509* newCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* name, bool authority,
        const std::string& ipAddress)
    {
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), authority ? 1 : 2);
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
        X509_sign(certificate, issuerKey, EVP_sha256());
        return certificate;
    }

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

    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_server = nullptr;
    std::string m_caFile;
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
