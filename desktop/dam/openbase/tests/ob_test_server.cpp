/*
 * Runs a small database server on loopback TCP, with an in-memory SQLite database behind it. A
 * call to start opens two listeners, one that tells clients the port and one that takes requests;
 * each has an accept loop that gives every connection its own thread in serve. There a request is
 * read through Framing, handled according to its action and answered; result rows wait in a list
 * of that connection until "ready" fetches them in blocks. Database, log, files and settings are
 * shared by all connections and the public methods, under m_mutex. Shutdown wakes the accept
 * loops, cuts the connections and joins the threads.
 */
#include "ob_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// ---- framing, written apart from the client's

bool readExactly(int s, void* into, size_t count)
{
    // A stream socket may deliver fewer bytes than asked for, so this loops until the count is
    // complete. A peer that closes midway makes recv return 0, which counts as failure just like
    // an error.
    auto* at = static_cast<unsigned char*>(into);
    while (count > 0) {
        const ssize_t n = ::recv(s, at, count, 0);
        if (n <= 0)
            return false;
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return; without it SIGPIPE would end the whole process.
bool writeExactly(int s, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads and writes length-prefixed items on one connection. It does not own the socket: serve
// closes it. While mapped is set, content goes out through forward and comes in through backward,
// so the two tables must be inverses. Length prefixes and terminators are not mapped.
struct Framing {
    int socket;
    bool mapped = false;
    unsigned char forward[256] = {};
    unsigned char backward[256] = {};

    // 0 an item, 1 the terminator, -1 failure.
    int readItem(std::string& item)
    {
        unsigned char head[4];
        if (!readExactly(socket, head, 4))
            return -1;
        // The length is big-endian: the bytes 00 00 01 02 mean 258.
        const unsigned long length
            = (static_cast<unsigned long>(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        // The terminator has to be recognised before the size limit is checked, since as a number
        // it lies far above that limit.
        if (length == 0xFFFFFFFFul)
            return 1;
        // Checked before the allocation, so a senseless length ends the connection and doesn't
        // reserve gigabytes.
        if (length > 200000000ul)
            return -1;
        item.assign(length, '\0');
        if (length && !readExactly(socket, item.data(), length))
            return -1;
        if (mapped) {
            for (char& c : item)
                c = static_cast<char>(backward[static_cast<unsigned char>(c)]);
        }
        return 0;
    }
    void putItem(std::string& out, const std::string& content) const
    {
        // Each cast keeps the low byte of the shifted size, giving the big-endian form that
        // readItem expects. A content of 6 bytes is preceded by 00 00 00 06.
        const size_t n = content.size();
        out += static_cast<char>(n >> 24);
        out += static_cast<char>(n >> 16);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
        for (const char c : content)
            out += mapped ? static_cast<char>(forward[static_cast<unsigned char>(c)]) : c;
    }
    // Keys and values alternate as plain items, so the reader can only tell them apart by
    // position. Four FF bytes end the message where the next key would stand; an empty list is
    // therefore just the marker and the terminator.
    bool sendDictionary(const std::vector<std::pair<std::string, std::string>>& pairs) const
    {
        std::string out;
        putItem(out, "|dict|");
        for (const auto& pair : pairs) {
            putItem(out, pair.first);
            putItem(out, pair.second);
        }
        out += std::string(4, '\xFF');
        return writeExactly(socket, out);
    }
    // The item order is fixed: marker, action, one empty item, data, terminator. serve takes a
    // "|data|" request apart in the same order.
    bool sendData(const std::string& action, const std::string& data) const
    {
        std::string out;
        putItem(out, "|data|");
        putItem(out, action);
        putItem(out, "");
        putItem(out, data);
        out += std::string(4, '\xFF');
        return writeExactly(socket, out);
    }
};

// Changes ASCII letters only and keeps the length, so an offset found in the result is also valid
// in the original text. The rewrite of RETURN RESULTS relies on that.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

// Accepts letters, digits and underscores with no digit in front, and refuses the empty name. The
// cast to unsigned char is needed because isalnum is undefined for negative values.
bool identifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Splits at spaces only; runs of spaces give no empty words, while tabs and line breaks stay part
// of a word. "NEWID FOR t  id" gives four words.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// The type letter of a declared column type.
char letterOf(const char* declared)
{
    // SQLite reports no declared type for an expression, and that null ends up as 'C', like any
    // type not listed. The whole name must match, so VARCHAR(20) is 'C' too. The type column of
    // _SYS_TABLES uses other codes for some types, such as 'i' for INTEGER where this gives 'I',
    // so a new type needs an entry in both places.
    const std::string d = upper(declared ? declared : "");
    if (d == "INTEGER" || d == "INT")
        return 'I';
    if (d == "LONG")
        return 'L';
    if (d == "DOUBLE" || d == "REAL" || d == "FLOAT")
        return 'F';
    if (d == "MONEY")
        return 'M';
    if (d == "DATE")
        return 'D';
    if (d == "TIME")
        return 'T';
    if (d == "OBJECT")
        return 'O';
    if (d == "DATETIME")
        return '!';
    if (d == "LONGLONG")
        return 'Q';
    if (d == "BOOLEAN")
        return 'b';
    if (d == "BINARY")
        return 'B';
    if (d == "TEXT")
        return 'X';
    if (d == "TIMESTAMP")
        return 'S';
    return 'C';
}

// "YYYY-MM-DD HH:MM:SS +hhmm" as seconds since 2001-01-01 UTC.
std::string secondsSince2001(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sign = '+';
    int offset = 0;
    // The count of fields read decides what follows: with fewer than six there is no complete date
    // and time and the text is returned unchanged; only with eight are both sign and offset
    // present.
    const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %c%d", &y, &mo, &d, &h, &mi, &s, &sign, &offset);
    if (n < 6)
        return text;
    std::tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC whatever the time zone of the machine, which keeps results
    // the same everywhere; mktime would not.
    long long utc = static_cast<long long>(timegm(&tm));
    if (n == 8) {
        // The offset is hhmm written as one number: 130 is 1 * 60 + 30 = 90 minutes. It is
        // subtracted to get to UTC, so "2001-01-01 01:00:00 +0100" is 3600 - 3600 = 0 seconds.
        const int minutes = offset / 100 * 60 + offset % 100;
        utc -= (sign == '-' ? -minutes : minutes) * 60LL;
    }
    return std::to_string(utc - 978307200LL);
}

// Replaces each quoted literal by a parameter; backslash escapes and doubled
// quotes inside a literal stand for the character.
bool lex(const std::string& sql, std::string& out, std::vector<std::string>& values)
{
    // Text outside quotes is copied as it is. For name = 'it''s' the output is name = ? and the
    // value is it's. Values are collected in the order of their question marks, which is the order
    // in which they are bound later.
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '\'') {
            out += sql[i];
            continue;
        }
        std::string value;
        for (++i;; ++i) {
            // The text ended inside a literal. out and values are then only partly filled and the
            // caller must not use them.
            if (i >= sql.size())
                return false;
            // A backslash takes the next character literally, so \' does not close the literal. As
            // the last byte of the text it has nothing to escape and is added as an ordinary
            // character.
            if (sql[i] == '\\' && i + 1 < sql.size()) {
                value += sql[++i];
            } else if (sql[i] == '\'') {
                if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                } else {
                    break;
                }
            } else {
                value += sql[i];
            }
        }
        values.push_back(value);
        out += '?';
    }
    return true;
}

// Backs ob_left(text, n). The count is in bytes, not characters; a negative one gives an empty
// text and one beyond the end gives the whole text. SQLITE_TRANSIENT makes SQLite copy the result,
// because the local string is gone after the return.
void sqlLeft(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const unsigned char* text = sqlite3_value_text(arguments[0]);
    const int n = sqlite3_value_int(arguments[1]);
    const std::string s = text ? reinterpret_cast<const char*>(text) : "";
    const std::string left = s.substr(0, n < 0 ? 0 : static_cast<size_t>(n));
    sqlite3_result_text(context, left.c_str(), static_cast<int>(left.size()), SQLITE_TRANSIENT);
}

// The view is computed from SQLite's own schema at each query, so tables created later show up by
// themselves. Prefixing '' turns a column into an expression without a declared type; m.name alone
// is declared TEXT and would be sent as 'X' and not 'C'. uniqueindex is also true for a primary
// key, and columnNumber counts from 1. The two procedure tables start out empty.
const char* const kSystemTables = R"(
CREATE TEMP VIEW _SYS_TABLES AS
SELECT '' || m.name AS tablename, upper(m.type) AS category, '' || p.name AS fieldname,
  CASE upper(p.type) WHEN 'INTEGER' THEN 'i' WHEN 'LONG' THEN 'l' WHEN 'DOUBLE' THEN 'd' WHEN 'MONEY' THEN '$'
    WHEN 'LONGLONG' THEN 'Q' WHEN 'DATE' THEN 'D' WHEN 'TIME' THEN 'T' WHEN 'OBJECT' THEN '@' WHEN 'TEXT' THEN 'X'
    WHEN 'DATETIME' THEN '!' WHEN 'TIMESTAMP' THEN 'S' WHEN 'BOOLEAN' THEN 'b' WHEN 'BINARY' THEN 'B' ELSE '*' END
    AS type,
  '' || p.type AS typename, 4096 AS length, p."notnull" AS "notnull",
  (SELECT count(*) FROM pragma_index_list(m.name) il JOIN pragma_index_info(il.name) ii
     WHERE ii.name = p.name AND il."unique" = 0) > 0 AS searchindex,
  (p.pk > 0 OR (SELECT count(*) FROM pragma_index_list(m.name) il JOIN pragma_index_info(il.name) ii
     WHERE ii.name = p.name AND il."unique" = 1) > 0) AS uniqueindex,
  '' AS description, p.pk > 0 AS primarykey, p.cid + 1 AS columnNumber
FROM main.sqlite_master m JOIN pragma_table_info(m.name) p WHERE m.type IN ('table', 'view');
CREATE TEMP TABLE _SYS_PROCEDURES (PROCEDURE_NAME TEXT);
CREATE TEMP TABLE _SYS_PROCEDURE_PARAMS (PROCEDURE_NAME TEXT, COLUMN_NAME TEXT, PARAM_INDEX INTEGER,
  COLUMN_TYPE TEXT, TYPE_NAME TEXT, REMARKS TEXT);
)";

} // namespace

ObTestServer::ObTestServer()
{
    sqlite3_open(":memory:", &m_database);
    // ob_left stands in for LEFT, which serve renames before it prepares a statement.
    sqlite3_create_function(m_database, "ob_left", 2, SQLITE_UTF8, nullptr, &sqlLeft, nullptr, nullptr);
    sqlite3_exec(m_database, kSystemTables, nullptr, nullptr, nullptr);
}

ObTestServer::~ObTestServer()
{
    // The threads use the database, so they must have been joined before it is closed.
    stop();
    sqlite3_close(m_database);
}

namespace {

// The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
// tells which it was. Several servers can thus run side by side.
int listenLoopback(int& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

} // namespace

bool ObTestServer::start(std::string* error)
{
    // The chain stops at the first failure. What was opened until then stays in the members, and
    // stop closes it. Both ports are known before a thread starts, as the port service hands out
    // m_port.
    if (::pipe(m_wake) != 0 || (m_listener = listenLoopback(m_port)) < 0
        || (m_serviceListener = listenLoopback(m_servicePort)) < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    m_threads.emplace_back([this] { acceptLoop(m_listener, false); });
    m_threads.emplace_back([this] { acceptLoop(m_serviceListener, true); });
    return true;
}

// The order matters: wake the accept loops, cut the connections so that blocked reads return,
// join, and only then close the descriptors the threads were polling. The exchange lets a second
// call, such as the destructor's after an explicit stop, return at once.
void ObTestServer::stop()
{
    if (m_stopping.exchange(true))
        return;
    // The byte is not read by either loop, so the pipe stays readable and this one write wakes
    // both of them.
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    dropConnections();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    for (int* fd : { &m_listener, &m_serviceListener, &m_wake[0], &m_wake[1] }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Waits on the listener and the wake pipe together, as a plain accept would not notice a stop.
// Threads of finished connections stay in workers until the loop ends and joins them.
void ObTestServer::acceptLoop(int listener, bool portService)
{
    std::vector<std::thread> workers;
    for (;;) {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents || m_stopping)
            break;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            // The client is listed before its thread starts, so dropConnections can reach it from
            // the beginning and serve finds its entry to remove at the end.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.push_back(client);
        }
        workers.emplace_back([this, client, portService] { serve(client, portService); });
    }
    // A client may have been accepted just after stop cut the connections. Without this second
    // pass its thread could wait in recv forever and the join below would not return.
    dropConnections();
    for (std::thread& worker : workers)
        worker.join();
}

// Only shuts the sockets down, which makes a blocked recv in serve return. Closing stays with
// serve, so no descriptor is closed twice.
void ObTestServer::dropConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const int client : m_clients)
        ::shutdown(client, SHUT_RDWR);
}

// Takes m_mutex itself, so it must not be called where serve already holds it; there the lines are
// pushed to m_log directly.
void ObTestServer::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(line);
}

std::vector<std::string> ObTestServer::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

bool ObTestServer::logged(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& entry : m_log)
        if (entry == line)
            return true;
    return false;
}

// An entry shorter than the prefix does not match, and an empty prefix counts every entry.
size_t ObTestServer::logCount(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& entry : m_log)
        n += entry.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

void ObTestServer::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

// Uses the same SQLite handle as the connections. It therefore also runs inside a transaction that
// a client has open, and a ROLLBACK from that client undoes its changes.
bool ObTestServer::exec(const std::string& sql)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string ObTestServer::addFile(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbered like the keys of call_insertFile, from the same map, so files from both ways share
    // one sequence: with two files stored the next key is file3. Keys stay unique as long as no
    // entry is removed.
    std::string key = "file" + std::to_string(m_files.size() + 1);
    m_files[key] = bytes;
    return key;
}

void ObTestServer::setVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}
// Takes effect only with exactly 255 bytes, where byte i is the image of value i + 1; zero maps to
// itself. The bytes must be distinct and not zero, or the mapping cannot be undone. With any other
// length a privateConnection request is answered "no".
void ObTestServer::setPrivateMap(const std::string& map)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_map = map;
}
// When set, the port service still answers, but with a result of "unknown" and no port number.
void ObTestServer::setPortServiceSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_portSilent = silent;
}
// An empty host turns the redirect off, and call_checkcanconnect answers "yes" again.
void ObTestServer::setRedirect(const std::string& host, const std::string& database)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_redirectHost = host;
    m_redirectDatabase = database;
}
// With an empty error text the refusal is sent without an "error" entry, so both forms of a failed
// registration can be produced.
void ObTestServer::setRegisterFailure(bool fail, const std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registerFails = fail;
    m_registerError = error;
}
void ObTestServer::setBlockRows(int rows)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At least one row per block: with zero, "ready" would answer "more" with an empty block
    // without end.
    m_blockRows = rows < 1 ? 1 : rows;
}

void ObTestServer::serve(int socket, bool portService)
{
    Framing link { socket };
    unsigned char greeting[5];
    // The greeting is exactly these five bytes. Its literal is split because a hex escape takes in
    // all hex digits that follow: written together, the 2 would become part of \x03.
    if (!readExactly(socket, greeting, 5)
        || std::memcmp(greeting,
               "\x23\x03"
               "2.0",
               5)
            != 0) {
        // A wrong greeting is answered with a zero byte and the connection ends; byte 1 accepts it
        // and the items begin.
        writeExactly(socket, std::string(1, '\0'));
    } else if (writeExactly(socket, std::string(1, '\1'))) {
        std::vector<std::string> pendingRows; // texts of the rows still to send, one per row
        for (;;) {
            std::string marker;
            if (link.readItem(marker) != 0)
                break;
            if (marker == "|exit|") {
                record("exit");
                break;
            }
            std::vector<std::pair<std::string, std::string>> request;
            bool broken = false;
            if (marker == "|data|") {
                std::string action, empty, content, end;
                // Turned into the same key and value pairs as a dictionary, so that the handlers
                // below need not know which form a request came in.
                if (link.readItem(action) != 0 || link.readItem(empty) != 0 || link.readItem(content) != 0
                    || link.readItem(end) != 1)
                    break;
                request = { { "action", action }, { "content", content } };
            } else if (marker == "|dict|") {
                for (;;) {
                    std::string key, value;
                    // The terminator is valid only in place of a key. In place of a value it
                    // leaves a key without a partner, and the connection is ended.
                    const int k = link.readItem(key);
                    if (k == 1)
                        break;
                    if (k < 0 || link.readItem(value) != 0) {
                        broken = true;
                        break;
                    }
                    request.emplace_back(key, value);
                }
            } else {
                break;
            }
            if (broken)
                break;
            // Gives the first match; a missing key yields an empty string and so looks the same as
            // an empty value.
            auto value = [&](const std::string& key) -> std::string {
                for (const auto& pair : request)
                    if (pair.first == key)
                        return pair.second;
                return {};
            };
            const std::string action = value("action");
            // Held until the reply is sent, so requests of all connections are handled one at a
            // time on the shared database. It belongs to the loop body, so leaving the loop
            // releases it before the lock at the end of the function is taken.
            std::unique_lock<std::mutex> lock(m_mutex);
            bool ok = true;
            if (portService) {
                m_log.push_back("findPort " + value("findPort") + " " + value("portHost"));
                if (m_portSilent)
                    ok = link.sendDictionary({ { "result", "unknown" } });
                else
                    ok = link.sendDictionary({ { "portNumber", std::to_string(m_port) } });
            } else if (action == "privateConnection") {
                m_log.push_back("privateConnection");
                if (m_map.size() == 255) {
                    ok = link.sendDictionary({ { "result", m_map } });
                    // The map comes into force only after the reply that carries it, which must go
                    // out unmapped as the client does not have it yet. If the map's first byte is
                    // 255, a 1 is sent as 255 from here on and a received 255 is read back as 1.
                    link.forward[0] = 0;
                    std::memcpy(link.forward + 1, m_map.data(), 255);
                    for (int i = 0; i < 256; ++i)
                        link.backward[link.forward[i]] = static_cast<unsigned char>(i);
                    link.mapped = true;
                } else {
                    ok = link.sendDictionary({ { "result", "no" } });
                }
            } else if (action == "call_checkcanconnect") {
                m_log.push_back("call_checkcanconnect");
                if (!m_redirectHost.empty())
                    ok = link.sendDictionary({ { "result", "no" }, { "secondaryHost", m_redirectHost },
                        { "secondaryDatabase", m_redirectDatabase } });
                else
                    ok = link.sendDictionary({ { "result", "yes" } });
            } else if (action == "call_register") {
                // The password is never logged.
                m_log.push_back("call_register " + value("dblogin") + " " + value("softwareId") + " "
                    + value("hostName") + " " + value("databaseName") + " " + value("processId"));
                if (!m_registerFails)
                    ok = link.sendDictionary({ { "result", "succeed" } });
                else if (m_registerError.empty())
                    ok = link.sendDictionary({ { "result", "failed" } });
                else
                    ok = link.sendDictionary({ { "result", "failed" }, { "error", m_registerError } });
            } else if (action == "call_alternateConnection" || action == "setMaxBufferSize") {
                m_log.push_back(action);
                ok = link.sendDictionary({ { "result", "succeed" } });
            } else if (action == "call_getencoding") {
                m_log.push_back(action);
                ok = link.sendDictionary({ { "encoding", "NSUTF8StringEncoding" } });
            } else if (action == "call_message") {
                m_log.push_back(action);
                ok = link.sendDictionary({ { "result", m_lastError } });
            } else if (action == "call_insertFile") {
                const std::string key = "file" + std::to_string(m_files.size() + 1);
                m_files[key] = value("content");
                m_log.push_back("call_insertFile " + std::to_string(value("content").size()));
                ok = link.sendDictionary({ { "result", key } });
            } else if (action == "call_getFile") {
                m_log.push_back("call_getFile " + value("fileKey"));
                const auto found = m_files.find(value("fileKey"));
                if (found != m_files.end())
                    ok = link.sendDictionary({ { "data", found->second } });
                else
                    ok = link.sendDictionary({ { "result", "failed" } });
            } else if (action == "abort") {
                m_log.push_back("abort");
                pendingRows.clear();
                ok = link.sendDictionary({ { "result", "succeed" } });
            } else if (action == "ready") {
                m_log.push_back("ready");
                std::string block;
                size_t n = 0;
                for (; n < pendingRows.size() && n < static_cast<size_t>(m_blockRows); ++n)
                    block += pendingRows[n];
                // The sent rows are removed first, so that "more" or "done" depends on what is
                // left. With 5 rows and blocks of 2 the answers hold 2 rows "more", 2 rows "more"
                // and 1 row "done". With no rows waiting the answer is "done" and an empty block.
                pendingRows.erase(pendingRows.begin(), pendingRows.begin() + static_cast<long>(n));
                ok = link.sendData(pendingRows.empty() ? "done" : "more", block);
            } else if (action == "call_executeSQL") {
                const std::string sql = value("SQLCommand");
                m_log.push_back("call_executeSQL " + sql);
                // A new statement discards rows of the previous one that were not fetched;
                // otherwise they would be mixed into the next result.
                pendingRows.clear();
                std::string text = sql;
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                const std::vector<std::string> w = words(text);
                const std::string head = upper(text);
                std::vector<std::pair<std::string, std::string>> reply;
                // Answers without SQLite, in the same form as a one-column query: the description
                // goes into the reply, and the cell with its closing zero byte waits for "ready".
                auto oneRow = [&](const std::string& title, char letter, const std::string& cell) {
                    pendingRows.push_back(cell + '\0');
                    reply = { { "tables", "t" }, { "titles", title }, { "columnTypes", std::string(1, letter) },
                        { "count", "1" } };
                };
                // The message goes into the reply and is also kept for call_message. It is shared
                // by all connections and a later success does not clear it.
                auto fail = [&](const std::string& message) {
                    m_lastError = message;
                    reply = { { "error", message } };
                };
                std::string sqliteText;
                if (head == "FUNCTION VERSION()") {
                    oneRow("version", 'C', m_version);
                } else if (w.size() == 4 && upper(w[0]) == "NEWID" && upper(w[1]) == "FOR") {
                    // Each pair of table and column has its own counter, raised before use, so the
                    // first id is 1. The table's contents are not looked at.
                    if (!identifier(w[2]) || !identifier(w[3]))
                        fail("bad name");
                    else
                        oneRow("newid", 'L', std::to_string(++m_newIds[w[2] + "." + w[3]]));
                } else if (head == "START TRANSACTION" || head == "START PASSIVE TRANSACTION") {
                    sqliteText = "BEGIN";
                } else if (head == "COMMIT" || head == "ROLLBACK") {
                    sqliteText = head;
                } else if (head == "AUTOCOMMIT ON" || head == "AUTOCOMMIT OFF") {
                    // Only acknowledged; nothing changes in SQLite.
                    reply = { { "parameter", "0" } };
                } else if ((head.rfind("CREATE INDEX ", 0) == 0 && w.size() >= 4)
                    || (head.rfind("CREATE UNIQUE INDEX ", 0) == 0 && w.size() >= 5)) {
                    // These statements give no index name and no ON, both of which SQLite
                    // requires. "CREATE INDEX t a, b" becomes "CREATE INDEX ob_index_1 ON t(a,
                    // b)"; with UNIQUE the table is one word further on. The counter keeps the
                    // names distinct.
                    const bool unique = upper(w[1]) == "UNIQUE";
                    const size_t tableWord = unique ? 3 : 2;
                    std::string columns;
                    for (size_t i = tableWord + 1; i < w.size(); ++i)
                        columns += (columns.empty() ? "" : " ") + w[i];
                    sqliteText = std::string(unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " ob_index_"
                        + std::to_string(++m_indexCounter) + " ON " + w[tableWord] + "(" + columns + ")";
                } else {
                    sqliteText = text;
                    // "SELECT a FROM t RETURN RESULTS 5" becomes "SELECT a FROM t LIMIT 5". The
                    // phrase is searched in upper case but cut from the original, so the case of
                    // names and literals survives.
                    const size_t returnAt = upper(sqliteText).find(" RETURN RESULTS ");
                    if (returnAt != std::string::npos)
                        sqliteText = sqliteText.substr(0, returnAt) + " LIMIT "
                            + sqliteText.substr(returnAt + std::strlen(" RETURN RESULTS "));
                }
                // Empty when the reply has been built without SQLite. Both replacements below
                // insert text that their own search does not match again, which is what ends their
                // loops.
                if (!sqliteText.empty()) {
                    // LEFT is a keyword of SQLite's joins: the server's own
                    // function of that name goes under another name.
                    for (size_t at; (at = sqliteText.find("LEFT(")) != std::string::npos;)
                        sqliteText.replace(at, 5, "ob_left(");
                    // So is NOTNULL, a column of the system tables.
                    for (size_t at; (at = sqliteText.find(", notnull,")) != std::string::npos;)
                        sqliteText.replace(at, 10, ", \"notnull\",");
                    std::string lexed;
                    std::vector<std::string> values;
                    sqlite3_stmt* statement = nullptr;
                    // Literals become bound values because SQLite knows no backslash escapes in
                    // them. This comes after all rewriting of the text, as the literals are no
                    // longer in it afterwards.
                    if (!lex(sqliteText, lexed, values)) {
                        fail("unterminated string");
                    } else if (sqlite3_prepare_v2(m_database, lexed.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
                        fail(sqlite3_errmsg(m_database));
                    } else {
                        // SQLite numbers its parameters from 1, hence i + 1. The length is passed
                        // along, so a value may contain zero bytes.
                        for (size_t i = 0; i < values.size(); ++i)
                            sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                                static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
                        const int columns = sqlite3_column_count(statement);
                        std::string tables, titles, letters;
                        for (int c = 0; c < columns; ++c) {
                            // An expression has no table, and its name stays empty but keeps its
                            // place: for "SELECT a, 1 FROM t" the tables are "t|".
                            const char* table = sqlite3_column_table_name(statement, c);
                            tables += (c ? "|" : "") + std::string(table ? table : "");
                            titles += (c ? "|" : "") + std::string(sqlite3_column_name(statement, c));
                            letters += letterOf(sqlite3_column_decltype(statement, c));
                        }
                        int status = SQLITE_ROW;
                        long rows = 0;
                        // All rows are read before the reply goes out, because the reply states
                        // their count.
                        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
                            std::string row;
                            for (int c = 0; c < columns; ++c) {
                                // The type must be asked for before the value is fetched, since a
                                // conversion by SQLite leaves it undefined.
                                const int type = sqlite3_column_type(statement, c);
                                std::string cell;
                                if (type == SQLITE_NULL) {
                                    cell = "\xB6";
                                } else if (type == SQLITE_FLOAT) {
                                    char number[40];
                                    // 17 significant digits are enough to get the same double
                                    // back; 0.1 is sent as 0.10000000000000001.
                                    std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(statement, c));
                                    cell = number;
                                } else {
                                    // Integers come through here too, as SQLite converts them to
                                    // their text: 42 arrives as "42". The pointer is null for an
                                    // empty value, so it is replaced by an empty string. The byte
                                    // count is asked for after the conversion, when it is valid
                                    // for the converted form.
                                    const void* bytes = sqlite3_column_blob(statement, c);
                                    cell.assign(static_cast<const char*>(bytes ? bytes : ""),
                                        static_cast<size_t>(sqlite3_column_bytes(statement, c)));
                                    const char letter = letters[static_cast<size_t>(c)];
                                    // The declared type decides the form: a DATE 2024-05-01 is
                                    // sent as @2024-05-01, while DATETIME and TIMESTAMP become
                                    // seconds.
                                    if (letter == 'D' || letter == 'T')
                                        cell.insert(0, "@");
                                    else if (letter == '!' || letter == 'S')
                                        cell = secondsSince2001(cell);
                                }
                                row += cell + '\0';
                            }
                            pendingRows.push_back(row);
                            ++rows;
                        }
                        if (status != SQLITE_DONE) {
                            // A statement that fails midway must not leave its first rows for the
                            // next "ready".
                            pendingRows.clear();
                            fail(sqlite3_errmsg(m_database));
                        } else if (columns == 0) {
                            // Without result columns there are no rows to fetch, and the reply
                            // gives the number of changed rows: an UPDATE of three rows answers
                            // "3".
                            reply = { { "parameter", std::to_string(sqlite3_changes(m_database)) } };
                        } else {
                            reply = { { "tables", tables }, { "titles", titles }, { "columnTypes", letters },
                                { "count", std::to_string(rows) } };
                        }
                        // Comes after the error text has been copied and the columns have been
                        // read, as both depend on the live statement.
                        sqlite3_finalize(statement);
                    }
                }
                ok = link.sendDictionary(reply);
            } else {
                // An unknown action is refused but the connection stays open, unlike an unknown
                // marker, after which the position in the stream would be lost.
                m_log.push_back("unknown " + action);
                ok = link.sendDictionary({ { "result", "failed" } });
            }
            if (!ok)
                break;
        }
    }
    // The entry is removed before the socket is closed. The other way round, the system could give
    // the number to a new descriptor and dropConnections would shut that one down.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (*it == socket) {
            m_clients.erase(it);
            break;
        }
    }
    ::close(socket);
}
