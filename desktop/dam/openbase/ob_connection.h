#pragma once

// korvane's OpenBase client above the wire layer: the connection with its
// two links, the login (port service, redirection to a secondary server),
// reconnection, commands and their results in blocks of row texts,
// transactions, the server's error message and binary data by key.

#include "ob_wire.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Limits of a result: names and titles hold at most 63 characters; a
// result has at most 400 columns and a command at most 399 markers.
constexpr size_t kOBNameLength = 63;
constexpr size_t kOBFieldLength = 99;
constexpr size_t kOBMaxColumns = 400;
constexpr size_t kOBMaxMarkers = 399;
// The null marker: a column text of this one byte is SQL NULL.
constexpr char kOBNull = static_cast<char>(0xB6);

// A bound result column: where and how a decoded value goes.
struct OBBinding {
    char letter = 0; // 0 unbound
    void* buffer = nullptr; // F!S double, I L b int32, Q int64, other std::string
};

struct OBResultSet {
    std::vector<std::string> tables;
    std::vector<std::string> titles;
    std::string types; // one type letter per column
    int32_t count = 0;
    std::vector<OBBinding> bindings;
    std::vector<bool> nulls;
    std::vector<size_t> widths;
    // Row blocks; the first is the current one while rows are decoded.
    std::vector<std::string> blocks;
    // The result broke off (a lost link, a row cut short): rows end with
    // this set and `error` saying why.
    bool broken = false;
    size_t block = 0;
    size_t position = 0;
    bool more = false;
    std::string error;

    size_t columnCount() const { return tables.size(); }
};

class OBConnection;
// Called after every successful reconnection with the host and database now
// connected.
using OBReconnectHandler = void (*)(int code, void* userData, const std::string& host, const std::string& database);

class OBConnection {
public:
    OBConnection();
    ~OBConnection();
    OBConnection(const OBConnection&) = delete;
    OBConnection& operator=(const OBConnection&) = delete;

    int connectDatabase(const std::string& database, const std::string& host, const std::string& user,
        const std::string& password, const std::string& softwareId, const std::string& clientName, int& errorCode);
    int login(
        const std::string& database, const std::string& host, int& errorCode, bool alternate, int redirections = 0);
    int reconnect();
    void setReconnectHandler(OBReconnectHandler handler, void* userData)
    {
        m_handler = handler;
        m_handlerData = userData;
    }
    bool isConnected() const { return m_main.socket >= 0 && m_second.socket >= 0; }
    void close();

    void resetCommand() { m_command.clear(); }
    void appendCommand(const std::string& text) { m_command += text; }
    const std::string& lastCommandText() const { return m_command; }
    int execute();
    int executeSQL();

    // Splits at markers outside single-quoted strings: the marker count, or
    // -1 when there are more than the limit.
    int splitParameters(const std::string& text);
    void addParameterValue(const std::string& literal);
    int executeWithParameters();
    const std::vector<std::string>& pieces() const { return m_pieces; }

    OBResultSet& result() { return *m_result; }
    size_t columnCount() const { return m_result->columnCount(); }
    std::string columnTitle(size_t i) const;
    int columnType(size_t i) const;
    bool columnIsNull(size_t i) const;
    bool hasRows() const { return !m_result->blocks.empty() && !m_result->blocks[0].empty(); }
    int32_t rowCount() const { return m_result->count; }
    void bindColumn(char letter, void* buffer);
    int nextRow();
    // The whole result (every remaining block received now); the connection
    // keeps a fresh empty result. Null on failure, also when the result's
    // blocks together pass the held-result limit (the rest of the result
    // is then aborted on the server).
    std::unique_ptr<OBResultSet> takeResultSet();
    static constexpr size_t kHeldResultLimit = size_t { 256 } << 20;
    void setHeldResultLimit(size_t bytes) { m_heldResultLimit = bytes; }

    bool setAutoCommit(bool on);
    bool autoCommit() const { return m_autoCommit; }
    bool startTransaction();
    bool commit();
    bool rollback();
    bool transactionOpen() const { return m_transactionOpen; }
    // A transaction begun by a command of the caller's own (a passive one).
    void markTransactionOpen() { m_transactionOpen = true; }
    std::string serverMessage();
    std::string insertFile(const std::string& bytes);
    bool getFile(const std::string& key, std::string& bytes);

    const std::string& errorText() const { return m_result->error; }
    void setErrorText(int code);
    int encoding() const { return m_encoding; }
    const std::string& database() const { return m_database; }
    const std::string& host() const { return m_host; }
    const std::string& user() const { return m_user; }
    const std::string& secondaryHost() const { return m_secondaryHost; }
    const std::string& secondaryDatabase() const { return m_secondaryDatabase; }
    // The port of the port service: 20222, or the DWORD value "PortService"
    // of HKEY_LOCAL_MACHINE\SOFTWARE\Vimox Studio\korvane.
    static uint32_t portServicePort();
    // How long one command (a login, a statement with its whole result, a
    // message, a file) may take in all, in milliseconds: 60000, or the
    // DWORD value "CommandTimeout" beside "PortService".
    static uint32_t commandTimeout();

private:
    // Sets the deadline of both links for the command now starting, unless
    // an outer command has set one; cleared when the outermost one ends.
    class CommandDeadline {
    public:
        explicit CommandDeadline(OBConnection& connection);
        ~CommandDeadline();
        CommandDeadline(const CommandDeadline&) = delete;
        CommandDeadline& operator=(const CommandDeadline&) = delete;

    private:
        OBConnection& m_connection;
        bool m_outer;
    };

    bool deadlinePassed() const;
    bool openLink(OBLink& link, uint32_t port, const std::string& host);
    // Shuts the link's socket down and closes it; with `sayExit` the exit
    // message goes first (closing the connection, not replacing a link).
    void closeLink(OBLink& link, bool sayExit);
    bool exchange(OBLink& link, std::initializer_list<std::pair<const char*, std::string>> pairs, bool& sent);
    void setPrivateMap(OBLink& link);
    void abortResults();
    bool fetchBlock(OBResultSet& set);
    bool runTransactionCommand(const char* text);

    OBLink m_main;
    OBLink m_second;
    std::string m_database, m_host, m_user, m_password, m_softwareId = "C-API", m_clientName = "C-API";
    std::string m_secondaryHost, m_secondaryDatabase;
    std::string m_command;
    std::vector<std::string> m_pieces;
    size_t m_nextPiece = 0;
    size_t m_literals = 0;
    bool m_transactionOpen = false;
    bool m_autoCommit = false;
    size_t m_heldResultLimit = kHeldResultLimit;
    int m_encoding = 1;
    // A command of the login itself never reconnects (no login within a
    // login).
    bool m_inLogin = false;
    OBReconnectHandler m_handler = nullptr;
    void* m_handlerData = nullptr;
    std::unique_ptr<OBResultSet> m_result;
    std::string m_connectedHost, m_connectedDatabase;
};

// Text of a login error code (5 and 6; any other an empty text).
std::string OBErrorText(int code);
// The encoding code of the server's "encoding" answer.
int OBEncodingCode(const std::string& answer);
// Decodes the row at the block position into the bound buffers: 1 a row,
// 0 no more rows in what was received.
int OBDecodeRow(OBResultSet& set);
// Binds the next unbound column of the result (in column order).
void OBBindColumn(OBResultSet& set, char letter, void* buffer);
// The widest text of each column over the current block, titles included.
void OBMeasureColumns(OBResultSet& set);
// The type code of a column type letter (0 for an unknown letter).
int OBColumnTypeCode(char letter);

// Value texts.
std::string OBFormatMoney(int64_t cents, const std::string& prefix, const std::string& suffix);
std::string OBFormatDate(const std::string& text);
std::string OBFormatTime(const std::string& text);
std::string OBDateTimeText(const std::string& seconds);
// The standard and daylight offset texts of the zone (minutes east m).
std::string OBOffsetText(int minutesEast);
void OBInitTimeZone(std::string& standardText, std::string& daylightText);
int64_t OBParseInt64(const std::string& text);
std::string OBFormatInt64(int64_t value, char separator);
double OBMoneyValue(const std::string& text);
