#pragma once
// A tiny SMTP server for the tests, on a free loopback port: EHLO/HELO,
// MAIL, RCPT, DATA, RSET, NOOP and QUIT, lines of at most 1000 bytes and
// messages of at most 8 MB, every read bounded by a deadline. It serves
// connections one after another and keeps each message for checks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsmtp {

struct Received {
    std::string from;
    std::vector<std::string> recipients;
    std::string data; // dot-stuffing undone, CR LF kept
};

class SmtpPeer {
public:
    SmtpPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SmtpPeer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    std::vector<Received> messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

private:
    static constexpr int kDeadlineMs = 10000;
    static constexpr size_t kMaxLine = 1000;
    static constexpr size_t kMaxMessage = 8u << 20;

    bool readLine(int socket, std::string& buffer, std::string& line)
    {
        for (;;) {
            const size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            if (buffer.size() > kMaxLine)
                return false;
            pollfd wait{socket, POLLIN, 0};
            if (::poll(&wait, 1, kDeadlineMs) <= 0)
                return false;
            char chunk[4096];
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    static void say(int socket, const std::string& text) { (void)!::send(socket, text.data(), text.size(), MSG_NOSIGNAL); }

    void session(int socket)
    {
        std::string buffer;
        std::string line;
        Received current;
        say(socket, "220 peer ready\r\n");
        while (readLine(socket, buffer, line)) {
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO" || verb == "HELO") {
                say(socket, "250-peer\r\n250 SIZE 8000000\r\n");
            } else if (verb == "MAIL") {
                current = Received{};
                current.from = line.substr(line.find(':') + 1);
                say(socket, "250 ok\r\n");
            } else if (verb == "RCPT") {
                current.recipients.push_back(line.substr(line.find(':') + 1));
                say(socket, "250 ok\r\n");
            } else if (verb == "DATA") {
                say(socket, "354 go on\r\n");
                std::string data;
                bool complete = false;
                while (data.size() < kMaxMessage && readLine(socket, buffer, line)) {
                    if (line == ".") {
                        complete = true;
                        break;
                    }
                    data += (line.size() > 1 && line[0] == '.' ? line.substr(1) : line) + "\r\n";
                }
                if (!complete)
                    return;
                current.data = data;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_messages.push_back(current);
                }
                say(socket, "250 kept\r\n");
            } else if (verb == "QUIT") {
                say(socket, "221 bye\r\n");
                return;
            } else if (verb == "RSET" || verb == "NOOP") {
                say(socket, "250 ok\r\n");
            } else {
                say(socket, "502 no\r\n");
            }
        }
    }

    void serve()
    {
        while (!m_stop) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                return;
            session(socket);
            ::close(socket);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<Received> m_messages;
};

} // namespace testsmtp
