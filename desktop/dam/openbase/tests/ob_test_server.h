#pragma once

// A loopback server of the OpenBase protocol for korvane's tests: the
// greeting, the framing, a private map, the port service, redirection to a
// secondary server, register errors, commands over SQLite in row blocks,
// binary data by key and the system tables as views. It has framing code of
// its own, so that a misreading on one side shows against the other.
//
// It logs every request; tests read the log after the client had its
// answer. The server never logs a password.

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ObTestServer {
public:
    ObTestServer();
    ~ObTestServer();
    ObTestServer(const ObTestServer&) = delete;
    ObTestServer& operator=(const ObTestServer&) = delete;

    // Listens on free loopback ports (database and port service).
    bool start(std::string* error = nullptr);
    void stop();
    int port() const { return m_port; }
    int portServicePort() const { return m_servicePort; }

    // Settings the tests change.
    void setVersion(const std::string& version);
    // 255 bytes: the private map the server offers; empty offers none.
    void setPrivateMap(const std::string& map);
    // The port service answers without "portNumber".
    void setPortServiceSilent(bool silent);
    // call_checkcanconnect answers "no" and names this secondary server.
    void setRedirect(const std::string& host, const std::string& database);
    // call_register answers "failed", with this "error" (none when empty).
    void setRegisterFailure(bool fail, const std::string& error);
    void setBlockRows(int rows);
    // Closes every open connection (the links of the clients break).
    void dropConnections();

    std::vector<std::string> log() const;
    bool logged(const std::string& line) const;
    size_t logCount(const std::string& prefix) const;
    void clearLog();
    // Runs SQL on the server's own database (test set-up).
    bool exec(const std::string& sql);
    // Keeps binary data as call_insertFile does; answers its key.
    std::string addFile(const std::string& bytes);

private:
    struct Client;
    void acceptLoop(int listener, bool portService);
    void serve(int socket, bool portService);
    void record(const std::string& line);

    int m_listener = -1;
    int m_serviceListener = -1;
    int m_port = 0;
    int m_servicePort = 0;
    int m_wake[2] = { -1, -1 };
    std::atomic<bool> m_stopping { false };
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex; // guards everything below
    std::vector<int> m_clients;
    std::vector<std::string> m_log;
    sqlite3* m_database = nullptr;
    std::string m_version = "7.0.7";
    std::string m_map;
    bool m_portSilent = false;
    std::string m_redirectHost, m_redirectDatabase;
    bool m_registerFails = false;
    std::string m_registerError;
    int m_blockRows = 2;
    std::map<std::string, std::string> m_files;
    std::map<std::string, long> m_newIds;
    std::string m_lastError;
    int m_indexCounter = 0;
};
