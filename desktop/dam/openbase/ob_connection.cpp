/*
 * Runs the client side of a database session over two sockets. login() opens m_main, for commands,
 * row blocks and inserted files, and m_second, for files fetched by key. execute() sends
 * m_command, logging on again when a link is gone, and executeSQL() puts the reply into m_result,
 * which nextRow() reads block by block or takeResultSet() receives whole. Columns are bound after
 * a command and before its rows are read, as each command starts a new result. The deadline of the
 * outermost call limits everything nested in it, and error texts go to m_result->error.
 */
#include "ob_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "vx/win_error.h"
#include "vx/win_registry.h"
#include "vx/win_time.h"

#include <cstdlib>
#include <cstring>

namespace {

// The port service listens here unless the setting names another port.
constexpr uint32_t kPortServicePort = 20222;
// The setting: a DWORD value under the machine's key of the module.
constexpr const char* kSettingsKey = "SOFTWARE\\Vimox Studio\\korvane";
constexpr const char* kPortServiceValue = "PortService";
constexpr const char* kCommandTimeoutValue = "CommandTimeout";
constexpr uint32_t kCommandTimeoutMs = 60000;
// Every process-wide register carries a fresh process id.
int g_registerCounter = 0;

std::string limited(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

const char* const kLostTransaction
    = "The connection to the server was lost while a transaction was open; the transaction was not completed.";
const char* const kTooManyRedirections = "The server redirected the login more than once.";
const char* const kBrokenReply = "The server's reply could not be read.";
const char* const kBrokenResult = "The server's result broke off before its last row.";
std::string timedOutText()
{
    return "The server did not finish the command within " + std::to_string(OBConnection::commandTimeout()) + " ms.";
}
const char* const kZeroByte = "The command holds a zero byte; it was not sent.";

// A DWORD setting of the module, or `fallback` when it is absent or not
// within 1 ... `largest`.
uint32_t dwordSetting(const char* name, uint32_t fallback, uint32_t largest)
{
    uint32_t value = fallback;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD number = 0;
        // The size goes in as the room in `number` and comes back as the stored length. Zero is
        // refused below because, as a timeout, it would put the deadline at the present moment.
        DWORD size = sizeof number;
        DWORD type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS
            && type == REG_DWORD && size == sizeof number && number > 0 && number <= largest)
            value = number;
        RegCloseKey(key);
    }
    return value;
}

// A port number as the port service sends it: decimal digits only, 1 to
// 65535. Anything else (a sign, a blank, 2^32 + P) is no port.
uint32_t portOfText(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return 0;
    // Five digits keep the sum within 99999, so it cannot overflow and one range check at the end
    // is enough: "20222" gives 20222, "70000" gives 0.
    uint32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    return port <= 65535 ? port : 0;
}

} // namespace

std::string OBErrorText(int code)
{
    if (code == 5)
        return "The database specified has not been started or can not be found. Your action has been aborted. ";
    if (code == 6)
        return "Your login and password are not valid for the specified database.  If no passwords have been set in "
               "the database you can use the 'root' user with no password.";
    return {};
}

int OBEncodingCode(const std::string& answer)
{
    static const struct {
        const char* name;
        int code;
    } table[] = {
        { "NSISOLatin1StringEncoding", 101 },
        { "NSISOLatin2StringEncoding", 102 },
        { "NSNEXTSTEPStringEncoding", 1 },
        { "NSISO2022JPStringEncoding", 201 },
        { "NSJapaneseEUCStringEncoding", 202 },
        { "NSShiftJISStringEncoding", 203 },
        { "NSUTF8StringEncoding", 2 },
        { "NSNonLossyASCIIStringEncoding", 3 },
    };
    for (const auto& row : table) {
        if (answer == row.name)
            return row.code;
    }
    return 1;
}

uint32_t OBConnection::portServicePort()
{
    // The machine's settings may name another port; a value that is not a
    // DWORD or not a port keeps the standard one.
    return dwordSetting(kPortServiceValue, kPortServicePort, 65535);
}

uint32_t OBConnection::commandTimeout()
{
    return dwordSetting(kCommandTimeoutValue, kCommandTimeoutMs, 0x7FFFFFFF);
}

// The first deadline set wins. When execute() has to log on again, reconnect() and the login's own
// commands find m_main.deadline set, get m_outer false and share the time left: with 50000 of
// 60000 ms used, 10000 remain for the login and the repeated command together.
OBConnection::CommandDeadline::CommandDeadline(OBConnection& connection)
    : m_connection(connection)
    , m_outer(connection.m_main.deadline == 0)
{
    if (m_outer) {
        const uint64_t deadline = GetTickCount64() + commandTimeout();
        m_connection.m_main.deadline = deadline;
        m_connection.m_second.deadline = deadline;
    }
}

OBConnection::CommandDeadline::~CommandDeadline()
{
    if (m_outer) {
        m_connection.m_main.deadline = 0;
        m_connection.m_second.deadline = 0;
    }
}

bool OBConnection::deadlinePassed() const
{
    return m_main.deadline != 0 && GetTickCount64() >= m_main.deadline;
}

// m_result is never null between calls: it starts as an empty result, and the methods that replace
// it store a new one at once, so the accessors use it unchecked. A reference from result() ends
// with the next command.
OBConnection::OBConnection()
    : m_result(std::make_unique<OBResultSet>())
{
    // Row blocks and replies to commands are small; only binary data by key
    // (on the second link) comes in large items.
    m_main.largestItem = kOBLargestCommandItem;
}

OBConnection::~OBConnection()
{
    close();
}

void OBConnection::setErrorText(int code)
{
    m_result->error = OBErrorText(code);
}

namespace {

int socketConnect(uint32_t port, const std::string& host)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (port == 0 || port > 65535)
        return -1;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return -1;
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // Set before connect() because on Linux the send timeout also bounds the connection attempt,
    // so a host that does not answer costs about 5 seconds instead of the system's longer default.
    timeval timeout { 5, 0 };
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
        return -1;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return s;
}

} // namespace

bool OBConnection::openLink(OBLink& link, uint32_t port, const std::string& host)
{
    // The old socket and map go first, so the new link starts unmapped. link.socket is set only
    // after the handshake, so isConnected() does not count a link that is half open.
    closeLink(link, false);
    link.port = port;
    const int s = socketConnect(port, host);
    if (s < 0)
        return false;
    if (!OBHandshake(s))
        return false;
    link.socket = s;
    return true;
}

void OBConnection::closeLink(OBLink& link, bool sayExit)
{
    // The exit message needs the socket still open. Setting it to -1 makes a second call harmless,
    // which login() relies on when its fail() follows close().
    if (link.socket >= 0) {
        if (sayExit)
            OBSendExit(link);
        ::shutdown(link.socket, SHUT_RDWR);
        ::close(link.socket);
        link.socket = -1;
    }
    OBDropMap(link);
}

void OBConnection::close()
{
    closeLink(m_main, true);
    closeLink(m_second, true);
}

bool OBConnection::exchange(OBLink& link, std::initializer_list<std::pair<const char*, std::string>> pairs, bool& sent)
{
    OBBeginDictionary(link);
    for (const auto& pair : pairs)
        OBAddPair(link, pair.first, pair.second);
    sent = OBSendRequest(link);
    return sent && OBReadReply(link) == 1;
}

void OBConnection::setPrivateMap(OBLink& link)
{
    bool sent = false;
    if (!exchange(link, { { "action", "privateConnection" } }, sent))
        return;
    const std::string* result = OBReplyValue(link, "result");
    // OBInstallMap() gets a pointer without a length, so the length is tested here; a shorter
    // answer leaves the link unmapped.
    if (result && result->size() >= 255 && *result != "no")
        OBInstallMap(link, reinterpret_cast<const uint8_t*>(result->data()));
}

int OBConnection::connectDatabase(const std::string& database, const std::string& host, const std::string& user,
    const std::string& password, const std::string& softwareId, const std::string& clientName, int& errorCode)
{
    // Kept in members because reconnect() logs on from them without the caller. They go on naming
    // the server asked for: after a redirection only m_connectedHost and m_connectedDatabase name
    // the secondary.
    m_database = limited(database, kOBFieldLength);
    m_host = limited(host, kOBFieldLength);
    m_user = limited(user, kOBFieldLength);
    m_password = limited(password, kOBFieldLength);
    m_softwareId = limited(softwareId, kOBFieldLength);
    m_clientName = limited(clientName, kOBFieldLength);
    CommandDeadline deadline(*this);
    return login(m_database, m_host, errorCode, false);
}

// Gives 1, or 0 with errorCode and the error text set. It starts no deadline itself;
// connectDatabase() and reconnect() do. `alternate` marks a log-on to the secondary server, and
// `redirections` counts the hops already made.
int OBConnection::login(
    const std::string& database, const std::string& host, int& errorCode, bool alternate, int redirections)
{
    m_encoding = 1;
    // A failed login shuts its links down without the exit message: it is
    // not the end of the connection, which a later command may log on again.
    auto fail = [&](int code, const std::string& text) {
        errorCode = code;
        m_result->error = text.empty() ? OBErrorText(code) : text;
        closeLink(m_main, false);
        closeLink(m_second, false);
        return 0;
    };
    bool sent = false;
    // 1. The port: given as "#port", or asked of the host's port service.
    uint32_t port = 0;
    // "#5000" goes straight to port 5000. A name is looked up over m_main, which is borrowed for
    // the question and closed again before step 2 opens it to the database. A # without a number
    // gives port 0, which socketConnect() refuses.
    if (!database.empty() && database[0] == '#') {
        port = static_cast<uint32_t>(std::strtoul(database.c_str() + 1, nullptr, 10));
    } else {
        if (!openLink(m_main, portServicePort(), host)
            || !exchange(m_main, { { "findPort", database }, { "portHost", host } }, sent))
            return fail(5, {});
        const std::string* number = OBReplyValue(m_main, "portNumber");
        if (!number)
            return fail(5, {});
        port = portOfText(*number);
        ::close(m_main.socket);
        m_main.socket = -1;
        if (port == 0)
            return fail(5, {});
    }
    // 2. Both links to the database's port.
    if (!openLink(m_main, port, host) || !openLink(m_second, port, host))
        return fail(5, {});
    // 3. The server may send the client to a secondary server.
    if (!exchange(m_main, { { "action", "call_checkcanconnect" } }, sent))
        return fail(5, {});
    const std::string* canConnect = OBReplyValue(m_main, "result");
    if (canConnect && *canConnect == "no") {
        // One redirection at most: a secondary that redirects again would
        // send the client round for ever.
        if (redirections >= 1)
            return fail(5, kTooManyRedirections);
        if (m_secondaryHost.empty() || m_secondaryDatabase.empty()) {
            const std::string* secondaryHost = OBReplyValue(m_main, "secondaryHost");
            const std::string* secondaryDatabase = OBReplyValue(m_main, "secondaryDatabase");
            if (secondaryHost)
                m_secondaryHost = limited(*secondaryHost, kOBFieldLength);
            if (secondaryDatabase)
                m_secondaryDatabase = limited(*secondaryDatabase, kOBFieldLength);
        }
        if (m_secondaryHost.empty() || m_secondaryDatabase.empty())
            return fail(5, {});
        closeLink(m_main, false);
        closeLink(m_second, false);
        const std::string secondaryDatabase = m_secondaryDatabase;
        const std::string secondaryHost = m_secondaryHost;
        return login(secondaryDatabase, secondaryHost, errorCode, true, redirections + 1);
    }
    // 4. Private connections; failures leave the links unmapped.
    setPrivateMap(m_main);
    setPrivateMap(m_second);
    // 5. Register.
    const std::string processId = m_user + "_" + std::to_string(g_registerCounter++);
    if (!exchange(m_main,
            { { "action", "call_register" }, { "dblogin", m_user }, { "dbpassword", m_password },
                { "userlogin", m_user }, { "hostName", m_host }, { "databaseName", m_database },
                { "softwareId", m_softwareId }, { "processId", processId } },
            sent))
        return fail(5, {});
    const std::string* registered = OBReplyValue(m_main, "result");
    if (!registered || *registered != "succeed") {
        const std::string* error = OBReplyValue(m_main, "error");
        const int code = error ? std::atoi(error->c_str()) : 5;
        // The server refused the log-on on links that work: the connection
        // is closed as at a log-off, with the exit message on each link.
        close();
        return fail(code, {});
    }
    // 6. The alternate step, or the secondary server named by the register.
    if (alternate) {
        if (!exchange(m_main, { { "action", "call_alternateConnection" } }, sent))
            return fail(5, {});
    } else if (m_secondaryHost.empty() || m_secondaryDatabase.empty()) {
        if (const std::string* secondaryHost = OBReplyValue(m_main, "secondaryHost"))
            m_secondaryHost = limited(*secondaryHost, kOBFieldLength);
        if (const std::string* secondaryDatabase = OBReplyValue(m_main, "secondaryDatabase"))
            m_secondaryDatabase = limited(*secondaryDatabase, kOBFieldLength);
    }
    // 7, 8.
    if (!exchange(m_main, { { "action", "setMaxBufferSize" }, { "size", "20000" } }, sent))
        return fail(5, {});
    if (exchange(m_main, { { "action", "call_getencoding" } }, sent)) {
        if (const std::string* encoding = OBReplyValue(m_main, "encoding"))
            m_encoding = OBEncodingCode(*encoding);
    }
    m_connectedHost = host;
    m_connectedDatabase = database;
    // 9. The caller's command survives the auto-commit step.
    if (m_autoCommit) {
        const std::string command = m_command;
        // setAutoCommit() runs a full execute(). m_inLogin stops that one from reconnecting, which
        // would start a login inside this login and could recurse without end on a link that keeps
        // failing.
        m_inLogin = true;
        setAutoCommit(true);
        m_inLogin = false;
        m_command = command;
    }
    errorCode = 0;
    m_result->error.clear();
    return 1;
}

// The server asked for comes first on each reconnection, so the connection returns to it once it
// answers. The secondary is tried next, with 1 as the redirection count, so login() gives up if it
// redirects in turn. Its names are tested after the first login because that login may have
// supplied them.
int OBConnection::reconnect()
{
    CommandDeadline deadline(*this);
    int code = 0;
    if (login(m_database, m_host, code, false)) {
        if (m_handler)
            m_handler(1, m_handlerData, m_connectedHost, m_connectedDatabase);
        return 1;
    }
    if (m_secondaryHost.empty() || m_secondaryDatabase.empty())
        return 0;
    const std::string secondaryDatabase = m_secondaryDatabase;
    const std::string secondaryHost = m_secondaryHost;
    if (!login(secondaryDatabase, secondaryHost, code, true, 1))
        return 0;
    if (m_handler)
        m_handler(1, m_handlerData, m_connectedHost, m_connectedDatabase);
    return 1;
}

void OBConnection::abortResults()
{
    bool sent = false;
    exchange(m_main, { { "action", "abort" } }, sent);
    m_result->more = false;
}

// Runs m_command once, without reconnecting: 1 done, 0 refused or not sent, -1 when the request
// went out but no good reply came. Of these, only -1 makes execute() try a second time.
int OBConnection::executeSQL()
{
    if (m_main.socket < 0)
        return 0;
    if (m_result->more)
        abortResults();
    m_result = std::make_unique<OBResultSet>();
    OBBeginDictionary(m_main);
    OBAddPair(m_main, "action", "call_executeSQL");
    OBAddPair(m_main, "SQLCommand", m_command);
    if (!OBSendRequest(m_main)) {
        setErrorText(5);
        return 0;
    }
    if (OBReadReply(m_main) != 1)
        return -1;
    if (const std::string* error = OBReplyValue(m_main, "error")) {
        m_result->error = *error;
        return 0;
    }
    const std::string* tables = OBReplyValue(m_main, "tables");
    // Without "tables" the reply has no rows, and "parameter" gives the count: "3" makes
    // rowCount() 3.
    if (!tables) {
        const std::string* parameter = OBReplyValue(m_main, "parameter");
        m_result->count = parameter ? std::atoi(parameter->c_str()) : 0;
        return 1;
    }
    // "a||b" gives three parts, the middle one empty, and an empty text gives one empty part, so a
    // result with "tables" has at least one column. The 401st part makes the split fail.
    auto split = [](const std::string& text, std::vector<std::string>& parts) {
        size_t start = 0;
        for (;;) {
            const size_t bar = text.find('|', start);
            const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (parts.size() >= kOBMaxColumns)
                return false;
            parts.push_back(limited(part, kOBNameLength));
            if (bar == std::string::npos)
                return true;
            start = bar + 1;
        }
    };
    OBResultSet& set = *m_result;
    const std::string* titles = OBReplyValue(m_main, "titles");
    const std::string* types = OBReplyValue(m_main, "columnTypes");
    const std::string* count = OBReplyValue(m_main, "count");
    if (!split(*tables, set.tables) || (titles && !split(*titles, set.titles))) {
        set.tables.clear();
        set.error = "The server's result has more than 400 columns.";
        return 0;
    }
    // The entries of `tables` decide the column count. Titles are cut or filled with empty texts
    // to match, so that the vectors share one index; `types` may stay shorter, which columnType()
    // allows for.
    set.titles.resize(set.tables.size());
    set.types = types ? limited(*types, kOBMaxColumns) : std::string();
    set.count = count ? std::atoi(count->c_str()) : 0;
    set.bindings.assign(set.columnCount(), OBBinding {});
    set.nulls.assign(set.columnCount(), false);
    set.widths.assign(set.columnCount(), 0);
    // The first block is fetched at once, before the caller binds columns. Its "action" says
    // whether others follow; a missing "data" leaves one empty block, so hasRows() is false.
    OBBeginDictionary(m_main);
    OBAddPair(m_main, "action", "ready");
    if (!OBSendRequest(m_main)) {
        setErrorText(5);
        return 0;
    }
    if (OBReadReply(m_main) != 1)
        return -1;
    const std::string* data = OBReplyValue(m_main, "data");
    const std::string* action = OBReplyValue(m_main, "action");
    set.blocks.assign(1, data ? *data : std::string());
    set.more = action && *action == "more";
    return 1;
}

int OBConnection::execute()
{
    CommandDeadline deadline(*this);
    if (m_command.find('\0') != std::string::npos) {
        m_result = std::make_unique<OBResultSet>();
        m_result->error = kZeroByte;
        return 0;
    }
    m_command += ' ';
    // A lost link loses an open transaction with it: then the command is
    // not run again on the new link, and the loss is reported.
    auto reconnectForCommand = [this] {
        if (m_inLogin)
            return false;
        // reconnect() may call the handler, which can run commands of its own over this
        // connection, so the command and the transaction flag are read first. When reconnecting
        // fails the flag stays set, and the loss is reported by the first later command that gets
        // a new link.
        const std::string command = m_command;
        const bool transactionLost = m_transactionOpen;
        const int ok = reconnect();
        m_command = command;
        if (!ok)
            return false;
        if (transactionLost) {
            m_transactionOpen = false;
            m_result->error = kLostTransaction;
            return false;
        }
        return true;
    };
    const int result = [&] {
        if (!isConnected() && !reconnectForCommand())
            return 0;
        const int first = executeSQL();
        if (first != -1)
            return first;
        if (!reconnectForCommand())
            return 0;
        const int again = executeSQL();
        if (again == -1)
            m_result->error = kBrokenReply;
        return again == 1 ? 1 : 0;
    }();
    // Checked last, so that the timeout replaces the vaguer text of whichever step the deadline
    // cut short.
    if (result != 1 && deadlinePassed())
        m_result->error = timedOutText();
    return result;
}

// A quote inside a string is doubled or escaped. After a quote, kAfterQuote waits for the next
// character: another quote continues the string, anything else ends it and is handled as outside
// text. In a = 'it''s?' and b = ? the first question mark therefore stays in its piece, which
// leaves one marker and two pieces, the last one empty.
int OBConnection::splitParameters(const std::string& text)
{
    m_pieces.clear();
    m_nextPiece = 0;
    m_literals = 0;
    enum { kOutside, kInside, kEscaped, kAfterQuote } state = kOutside;
    std::string piece;
    for (const char c : text) {
        switch (state) {
        case kInside:
            if (c == '\'')
                state = kAfterQuote;
            else if (c == '\\')
                state = kEscaped;
            piece += c;
            continue;
        case kEscaped:
            state = kInside;
            piece += c;
            continue;
        case kAfterQuote:
            if (c == '\'') {
                state = kInside;
                piece += c;
                continue;
            }
            state = kOutside;
            break;
        case kOutside:
            break;
        }
        if (c == '\'') {
            state = kInside;
            piece += c;
        } else if (c == '?') {
            m_pieces.push_back(std::move(piece));
            piece.clear();
            if (m_pieces.size() > kOBMaxMarkers)
                return -1;
        } else {
            piece += c;
        }
    }
    m_pieces.push_back(std::move(piece));
    return static_cast<int>(m_pieces.size()) - 1;
}

// Pieces and literals alternate: for "a=? and b=?" with 1 and 2 the command grows to "a=1", then
// "a=1 and b=2". The literal goes in unchanged, so it must already be quoted where needed. A
// surplus literal is still counted, which is how executeWithParameters() notices it.
void OBConnection::addParameterValue(const std::string& literal)
{
    ++m_literals;
    if (m_nextPiece + 1 >= m_pieces.size())
        return; // more literals than markers: refused at execution
    m_command += m_pieces[m_nextPiece++];
    m_command += literal;
}

int OBConnection::executeWithParameters()
{
    // There is one piece more than there are markers, so two markers need exactly two literals.
    // Only splitParameters() resets the counters, and it leaves m_command alone: each run needs
    // resetCommand() and a new split before its first literal.
    if (m_pieces.empty() || m_literals != m_pieces.size() - 1)
        return -1;
    m_command += m_pieces.back();
    if (!execute())
        return -1;
    return rowCount();
}

std::string OBConnection::columnTitle(size_t i) const
{
    return i < m_result->titles.size() ? m_result->titles[i] : std::string();
}

int OBColumnTypeCode(char letter)
{
    static const char letters[] = "CIFLMDTO!QbBXS";
    for (int i = 0; letters[i]; ++i) {
        if (letters[i] == letter)
            return i + 1;
    }
    return 0;
}

int OBConnection::columnType(size_t i) const
{
    if (i >= m_result->columnCount())
        return -1;
    return i < m_result->types.size() ? OBColumnTypeCode(m_result->types[i]) : 0;
}

bool OBConnection::columnIsNull(size_t i) const
{
    return i < m_result->nulls.size() && m_result->nulls[i];
}

void OBConnection::bindColumn(char letter, void* buffer)
{
    OBBindColumn(*m_result, letter, buffer);
}

// Appends the next block to the given set, which need not be m_result. On failure `more` is
// cleared and `broken` set, so that nextRow() asks for nothing further.
bool OBConnection::fetchBlock(OBResultSet& set)
{
    bool sent = false;
    if (!exchange(m_main, { { "action", "ready" } }, sent)) {
        if (!sent)
            setErrorText(5);
        set.more = false;
        set.broken = true;
        set.error = kBrokenResult;
        return false;
    }
    const std::string* data = OBReplyValue(m_main, "data");
    const std::string* action = OBReplyValue(m_main, "action");
    set.more = action && *action == "more";
    set.blocks.push_back(data ? *data : std::string());
    return true;
}

int OBConnection::nextRow()
{
    OBResultSet& set = *m_result;
    if (OBDecodeRow(set))
        return 1;
    if (!set.more || set.broken) {
        set.position = 0;
        return 0;
    }
    // The deadline starts with the block, so time the caller spends between rows does not count
    // against it.
    CommandDeadline deadline(*this);
    if (!fetchBlock(set)) {
        if (deadlinePassed())
            set.error = timedOutText();
        return 0;
    }
    // The used blocks are freed: the new one is the only block kept.
    std::string fresh = std::move(set.blocks.back());
    set.blocks.clear();
    set.blocks.push_back(std::move(fresh));
    // Both still refer to the freed blocks; OBDecodeRow() must start at the beginning of the new
    // one.
    set.block = 0;
    set.position = 0;
    return OBDecodeRow(set);
}

std::unique_ptr<OBResultSet> OBConnection::takeResultSet()
{
    CommandDeadline deadline(*this);
    // The empty result is put in place before any block is fetched, so that an error is stored
    // where errorText() finds it and outlives the taken set, which is destroyed on failure.
    std::unique_ptr<OBResultSet> taken = std::move(m_result);
    m_result = std::make_unique<OBResultSet>();
    size_t held = 0;
    for (const std::string& block : taken->blocks)
        held += block.size();
    while (taken->more) {
        if (!fetchBlock(*taken)) {
            m_result->error = deadlinePassed() ? timedOutText() : OBErrorText(5) + kBrokenResult;
            return nullptr;
        }
        // Only the block texts count. With a limit of 100 bytes, blocks of 60 and 40 pass, and one
        // byte more gives null.
        held += taken->blocks.back().size();
        if (held > m_heldResultLimit) {
            // Kept whole, the result would take more memory than a result
            // may: the server drops the rest.
            if (taken->more) {
                bool sent = false;
                exchange(m_main, { { "action", "abort" } }, sent);
            }
            m_result->error = "The server's result is larger than the " + std::to_string(m_heldResultLimit)
                + " bytes a result may hold.";
            return nullptr;
        }
    }
    return taken;
}

bool OBConnection::runTransactionCommand(const char* text)
{
    resetCommand();
    appendCommand(text);
    return execute() == 1;
}

bool OBConnection::setAutoCommit(bool on)
{
    // Stored before sending, because login() repeats the setting from m_autoCommit on a new link,
    // also when execute() has to reconnect for this very command.
    m_autoCommit = on;
    return runTransactionCommand(on ? "AUTOCOMMIT ON" : "AUTOCOMMIT OFF");
}

bool OBConnection::startTransaction()
{
    // The flag is set only once the server has accepted. Unless a transaction was open already, a
    // link lost during this command therefore leads to a second try, not to a report of a lost
    // transaction.
    if (!runTransactionCommand("START TRANSACTION"))
        return false;
    m_transactionOpen = true;
    return true;
}

bool OBConnection::commit()
{
    m_transactionOpen = false;
    return runTransactionCommand("COMMIT");
}

bool OBConnection::rollback()
{
    m_transactionOpen = false;
    return runTransactionCommand("ROLLBACK");
}

std::string OBConnection::serverMessage()
{
    CommandDeadline deadline(*this);
    bool sent = false;
    if (m_main.socket < 0 || !exchange(m_main, { { "action", "call_message" } }, sent))
        return {};
    const std::string* result = OBReplyValue(m_main, "result");
    return result ? *result : std::string();
}

// Gives the server's "result" entry, or an empty text on failure. A broken exchange closes both
// links, so the next execute() logs on again and, if a transaction was open, reports it as lost.
std::string OBConnection::insertFile(const std::string& bytes)
{
    CommandDeadline deadline(*this);
    OBBeginDataRequest(m_main, bytes.data(), bytes.size(), "call_insertFile");
    if (m_main.socket < 0 || !OBSendRequest(m_main)) {
        setErrorText(5);
        close();
        return {};
    }
    if (OBReadReply(m_main) != 1) {
        close();
        return {};
    }
    const std::string* result = OBReplyValue(m_main, "result");
    return result ? *result : std::string();
}

// Uses m_second, so row blocks still due on m_main are not disturbed and the constructor's smaller
// item limit does not apply. A reply without "data" gives false but keeps the links; a failed
// exchange closes both.
bool OBConnection::getFile(const std::string& key, std::string& bytes)
{
    CommandDeadline deadline(*this);
    bytes.clear();
    bool sent = false;
    if (m_second.socket < 0 || !exchange(m_second, { { "action", "call_getFile" }, { "fileKey", key } }, sent)) {
        if (!sent)
            setErrorText(5);
        close();
        return false;
    }
    const std::string* data = OBReplyValue(m_second, "data");
    if (!data)
        return false;
    bytes = *data;
    return true;
}
