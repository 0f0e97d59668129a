/*
 * Accepts loopback connections on one background thread, reads each as lines and answers verb by
 * verb until QUIT, a failed read or a failed handshake. The constructor makes the certificates if
 * they are wanted, opens the listener and starts the thread last, so port and authority file are
 * ready when it returns. Reads and writes go through a Channel, which can change from plain socket
 * to TLS within a session. Messages and login attempts are stored under one mutex and handed out
 * as copies, so a test may ask while the thread runs. The destructor joins the thread before it
 * frees what sessions use.
 */
#pragma once
// A tiny SMTP server for the tests, on a free loopback port: EHLO/HELO,
// MAIL, RCPT, DATA, RSET, NOOP and QUIT, lines of at most 1000 bytes and
// messages of at most 8 MB, every read bounded by a deadline. It serves
// connections one after another and keeps each message for checks.
//
// With options it stands for a submission server: STARTTLS with a
// certificate for 127.0.0.1 from an authority made afresh (written to a PEM
// file the client may be told to trust), and AUTH PLAIN and LOGIN with one
// name and password, offered after STARTTLS only unless `authInClear`.
// With a login required, MAIL is refused until the client has logged in.
// Every AUTH that arrives is recorded with whether it came over TLS.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testsmtp {

struct Received {
    std::string from;
    std::vector<std::string> recipients;
    std::string data; // dot-stuffing undone, CR LF kept
};

struct Options {
    bool startTls = false;
    std::string user; // a login is required when not empty
    std::string password;
    bool authInClear = false;
    std::string folder; // where the authority's PEM file goes
    // Called on the peer's thread with each whole message before it is
    // accepted; false refuses it (451). None keeps every message.
    std::function<bool(const Received&)> deliver;
};

// Kept for accepted and refused logins alike. Name and password stay empty when the mechanism is
// unknown or a PLAIN answer cannot be taken apart.
struct AuthAttempt {
    std::string mechanism;
    std::string user;
    std::string password;
    bool overTls = false;
};

class SmtpPeer {
public:
    explicit SmtpPeer(Options options = {})
        : m_options(std::move(options))
    {
        // The certificates come before the socket, so a failure to write the authority file throws
        // while no listener or thread exists yet.
        if (m_options.startTls)
            makeCertificates();
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, which lets the system pick a free one. getsockname
        // then writes the chosen port back into the same structure.
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // The error is saved first because closing the socket may change errno.
            const int error = errno;
            ::close(m_listener);
            throw std::system_error(error, std::generic_category(), "loopback listener");
        }
        m_port = ntohs(address.sin_port);
        // Started last, since the thread uses the listener and the TLS context at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~SmtpPeer()
    {
        // Set before the shutdown, which wakes a thread waiting in accept. The join then waits for
        // a session still running, and only after it are the listener closed and the context
        // freed, as the thread uses both.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        if (m_context != nullptr)
            SSL_CTX_free(m_context);
        if (!m_authorityFile.empty())
            std::remove(m_authorityFile.c_str());
    }
    int port() const { return m_port; }
    const std::string& authorityFile() const { return m_authorityFile; }
    std::vector<Received> messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    std::vector<AuthAttempt> authAttempts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_auth;
    }
    // Connections whose TLS handshake completed.
    int tlsSessions() const { return m_tlsSessions; }

private:
    // Applies to each wait for data and not to a whole session, which may last longer as long as
    // bytes keep coming.
    static constexpr int kDeadlineMs = 10000;
    static constexpr size_t kMaxLine = 1000;
    // This is 8,388,608 bytes, a little above the 8,000,000 announced in the EHLO reply.
    static constexpr size_t kMaxMessage = 8u << 20;

    // One connection's state. While ssl is null the bytes go in the clear, and buffer holds what
    // has been received but not yet taken as a line.
    struct Channel {
        int socket = -1;
        SSL* ssl = nullptr;
        std::string buffer;
    };

    // Takes one line off the channel, without its CR LF. From "NOOP\r\nQU" it gives "NOOP" and
    // keeps "QU" for the next call. A time-out, a closed connection and an error all give false,
    // which ends the session.
    static bool readLine(Channel& channel, std::string& line)
    {
        for (;;) {
            const size_t end = channel.buffer.find("\r\n");
            if (end != std::string::npos) {
                line = channel.buffer.substr(0, end);
                channel.buffer.erase(0, end + 2);
                return true;
            }
            if (channel.buffer.size() > kMaxLine)
                return false;
            // OpenSSL may already hold decrypted bytes that the socket no longer shows. Polling
            // then would wait for the full deadline although data is there, so the wait is
            // skipped.
            if (channel.ssl == nullptr || SSL_pending(channel.ssl) == 0) {
                pollfd wait { channel.socket, POLLIN, 0 };
                if (::poll(&wait, 1, kDeadlineMs) <= 0)
                    return false;
            }
            char chunk[4096];
            const ssize_t got = channel.ssl != nullptr ? SSL_read(channel.ssl, chunk, sizeof chunk)
                                                       : ::recv(channel.socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            channel.buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    // The result of the write is dropped, since a client that has gone shows up at the next read.
    // The plain path suppresses SIGPIPE by flag, while the TLS path relies on serve having blocked
    // it.
    static void say(Channel& channel, const std::string& text)
    {
        if (channel.ssl != nullptr)
            SSL_write(channel.ssl, text.data(), static_cast<int>(text.size()));
        else
            (void)!::send(channel.socket, text.data(), text.size(), MSG_NOSIGNAL);
    }

    static std::string decode64(const std::string& text)
    {
        std::string out(text.size() / 4 * 3 + 3, '\0');
        const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // Text that is not valid base64 gives an empty string, which cannot match a required name.
        if (length < 0)
            return {};
        // EVP_DecodeBlock counts padding as data. For "YWI=" it returns 3, and the one equals sign
        // brings that down to the 2 bytes of "ab".
        size_t padding = 0;
        for (size_t index = text.size(); index > 0 && text[index - 1] == '='; --index)
            ++padding;
        // The smaller value is subtracted, so a text with more equals signs than decoded bytes
        // cannot wrap the unsigned size.
        out.resize(static_cast<size_t>(length) - std::min<size_t>(padding, static_cast<size_t>(length)));
        return out;
    }

    // AUTH PLAIN [response] or AUTH LOGIN; true when the login matched.
    bool authenticate(Channel& channel, const std::string& line)
    {
        AuthAttempt attempt;
        attempt.overTls = channel.ssl != nullptr;
        // The 5 skips "AUTH " with its blank. From "AUTH PLAIN abc" this leaves "PLAIN abc", which
        // gives the mechanism PLAIN and the answer abc.
        const std::string rest = line.size() > 5 ? line.substr(5) : std::string();
        const size_t blank = rest.find(' ');
        attempt.mechanism = rest.substr(0, blank);
        std::string answer;
        if (attempt.mechanism == "PLAIN") {
            if (blank != std::string::npos) {
                answer = rest.substr(blank + 1);
            } else {
                // The client sent no answer with the command, so an empty challenge asks for it on
                // a line of its own.
                say(channel, "334 \r\n");
                // A client that leaves here, or in the middle of LOGIN, is not recorded as an
                // attempt.
                if (!readLine(channel, answer))
                    return false;
            }
            const std::string decoded = decode64(answer);
            const size_t first = decoded.find('\0');
            // Without a first zero byte the second search must not run, because npos + 1 is 0 and
            // it would start again at the front.
            const size_t second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            if (second != std::string::npos) {
                // The decoded answer is an identity, a zero byte, the name, a zero byte and the
                // password. With an empty identity and "submit" the zeros are at 0 and 7, so the
                // name is the 6 characters from 1 and the password starts at 8. The identity is
                // ignored.
                attempt.user = decoded.substr(first + 1, second - first - 1);
                attempt.password = decoded.substr(second + 1);
            }
        } else if (attempt.mechanism == "LOGIN") {
            say(channel, "334 VXNlcm5hbWU6\r\n");
            if (!readLine(channel, answer))
                return false;
            attempt.user = decode64(answer);
            say(channel, "334 UGFzc3dvcmQ6\r\n");
            if (!readLine(channel, answer))
                return false;
            attempt.password = decode64(answer);
        }
        {
            // Recorded before the verdict, so tests can count refused logins as well.
            std::lock_guard<std::mutex> guard(m_lock);
            m_auth.push_back(attempt);
        }
        // When no user is set no login matches, not even one with an empty name.
        return !m_options.user.empty() && attempt.user == m_options.user && attempt.password == m_options.password;
    }

    void session(int socket)
    {
        Channel channel;
        channel.socket = socket;
        std::string line;
        Received current;
        bool loggedIn = false;
        say(channel, "220 peer ready\r\n");
        while (readLine(channel, line)) {
            // Verbs are taken in any case, as SMTP says.
            std::string verb = line.substr(0, 4);
            for (char& c : verb)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Looked up again for each line, because STARTTLS changes it in the middle of the
            // session.
            const bool secured = channel.ssl != nullptr;
            const bool loginWanted = !m_options.user.empty();
            if (verb == "EHLO" || verb == "HELO") {
                // Lines with a dash announce more to come, and the SIZE line with its blank ends
                // the reply. It must therefore stay last, whatever is offered before it.
                std::string reply = "250-peer\r\n";
                if (m_options.startTls && !secured)
                    reply += "250-STARTTLS\r\n";
                if (loginWanted && (secured || m_options.authInClear))
                    reply += "250-AUTH PLAIN LOGIN\r\n";
                say(channel, reply + "250 SIZE 8000000\r\n");
            } else if (verb == "STAR" && m_options.startTls && !secured) {
                // The answer has to leave in the clear, before the handshake begins. The test
                // above says STAR because only four letters of each verb are compared.
                say(channel, "220 go ahead\r\n");
                // Anything the client sent in the clear after the command is dropped, so it cannot
                // be taken later for something that came over TLS.
                channel.buffer.clear();
                channel.ssl = SSL_new(m_context);
                SSL_set_fd(channel.ssl, socket);
                // A client that does not trust the certificate ends here. The loop is left and the
                // code after it frees the TLS object.
                if (SSL_accept(channel.ssl) != 1)
                    break;
                ++m_tlsSessions;
            } else if (verb == "AUTH") {
                // The latest attempt decides: a failed AUTH also takes back an earlier login on
                // the same connection.
                loggedIn = authenticate(channel, line);
                say(channel, loggedIn ? "235 welcome\r\n" : "535 no\r\n");
            } else if (verb == "MAIL") {
                if (loginWanted && !loggedIn) {
                    say(channel, "530 log in first\r\n");
                    continue;
                }
                // A new MAIL starts from an empty envelope, so recipients of an earlier message do
                // not carry over.
                current = Received {};
                // Without a colon find gives npos, and adding 1 makes that 0, so the whole line is
                // kept.
                current.from = line.substr(line.find(':') + 1);
                say(channel, "250 ok\r\n");
            } else if (verb == "RCPT") {
                current.recipients.push_back(line.substr(line.find(':') + 1));
                say(channel, "250 ok\r\n");
            } else if (verb == "DATA") {
                say(channel, "354 go on\r\n");
                std::string data;
                bool complete = false;
                while (data.size() < kMaxMessage && readLine(channel, line)) {
                    if (line == ".") {
                        complete = true;
                        break;
                    }
                    // A sender doubles the dot at the start of a line, so "..x" becomes ".x"
                    // again. A line with a lone dot never gets here, as it ended the message
                    // above.
                    data += (line.size() > 1 && line[0] == '.' ? line.substr(1) : line) + "\r\n";
                }
                // The connection broke off or the message grew too large. The session ends without
                // a reply, and the unfinished message is not kept.
                if (!complete)
                    break;
                current.data = data;
                // Called without the lock held, so the function may itself ask the peer for its
                // messages.
                if (m_options.deliver && !m_options.deliver(current)) {
                    say(channel, "451 not kept\r\n");
                    continue;
                }
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // Stored before the reply goes out, so a client that has read the 250 can
                    // count on finding the message.
                    m_messages.push_back(current);
                }
                say(channel, "250 kept\r\n");
            } else if (verb == "QUIT") {
                say(channel, "221 bye\r\n");
                break;
            } else if (verb == "RSET" || verb == "NOOP") {
                say(channel, "250 ok\r\n");
            } else {
                say(channel, "502 no\r\n");
            }
        }
        // All ways out of the loop meet here, a failed handshake included.
        if (channel.ssl != nullptr) {
            SSL_shutdown(channel.ssl);
            SSL_free(channel.ssl);
        }
    }

    void serve()
    {
        // A client that goes away mid-exchange must not end the test
        // program when the peer writes to it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask applies to this thread alone. It is needed for the writes OpenSSL makes itself,
        // which carry no MSG_NOSIGNAL.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!m_stop) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // This is the usual way out: the destructor's shutdown makes the accept fail.
            if (socket < 0)
                return;
            session(socket);
            ::close(socket);
            // OpenSSL keeps its errors in a queue per thread, so what one connection left must not
            // be there for the next.
            ERR_clear_error();
        }
    }

    // Builds and signs one certificate, which the caller must free. A null issuer makes it
    // self-signed: its own subject becomes the issuer, and the caller passes its own key as the
    // issuer's.
    static X509* newCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* name, bool authority)
    {
        X509* certificate = X509_new();
        // The field counts from 0, so 2 stands for version 3, the one that allows the extensions
        // added below.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), authority ? 1 : 2);
        // Valid from an hour ago, which allows for small clock differences, until 30 days from
        // now.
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
        auto add = [&](int nid, const char* value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext puts a copy into the certificate, so the original is freed here.
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        };
        if (authority) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_subject_alt_name, "IP:127.0.0.1");
        }
        // Signed last, because the signature covers all the fields set above.
        X509_sign(certificate, issuerKey, EVP_sha256());
        return certificate;
    }

    void makeCertificates()
    {
        EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
        X509* authority = newCertificate(authorityKey, nullptr, authorityKey, "Test Mail Authority", true);
        EVP_PKEY* serverKey = EVP_EC_gen("P-256");
        X509* server = newCertificate(serverKey, authority, authorityKey, "Test Mail Server", false);
        std::filesystem::create_directories(m_options.folder);
        // The process number in the name keeps test programs that run side by side from
        // overwriting each other's file.
        m_authorityFile = m_options.folder + "/mail-authority-" + std::to_string(getpid()) + ".pem";
        FILE* file = std::fopen(m_authorityFile.c_str(), "w");
        bool written = file != nullptr && PEM_write_X509(file, authority) == 1;
        // Buffered output may fail only when the file is closed, so that counts as not written
        // too.
        if (file != nullptr && std::fclose(file) != 0)
            written = false;
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, server);
        SSL_CTX_use_PrivateKey(m_context, serverKey);
        // The context holds its own references to the certificate and the key, so the local ones
        // can go.
        X509_free(server);
        X509_free(authority);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(authorityKey);
        if (!written)
            throw std::runtime_error("cannot write the test authority to " + m_authorityFile);
    }

    Options m_options;
    std::string m_authorityFile;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the test's thread sets it while the serving thread reads it.
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_tlsSessions { 0 };
    std::thread m_thread;
    // Guards m_messages and m_auth, which the serving thread fills and the test's thread copies.
    std::mutex m_lock;
    std::vector<Received> m_messages;
    std::vector<AuthAttempt> m_auth;
};

} // namespace testsmtp
