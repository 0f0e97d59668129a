/*
 * Keeps one server connection for the host, from logon through transactions to logoff. Logon
 * splits the host string, connects, then asks the server for its version and gives up the link if
 * that is too old. The transaction methods keep a flag of their own beside the connection's state,
 * and logoff rolls back whatever that flag still shows as open. Failures stay behind as one code
 * and text, which the framework collects through nextNativeError. The connection is null before
 * logon and after logoff, so methods that need it test it first.
 */
#include "openbase_session.h"
#include "openbase_ids.h"

#include "ob_rewrite_sql.h"
#include "openbase_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "vx/clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kPropertyTextLength = 255;

const char* const kMissingHost = "Missing or incomplete host string.";
const char* const kUnsupportedVersion = "Unsupported OpenBase server version.";
const char* const kTransactionOpen = "OpenBase DAM Error: Transaction already open.";
const char* const kAutomaticMode = "OpenBase DAM Error: Cannot start transactions when transaction mode is automatic.";

// Bounds texts that come from the host: the software id, the client name and the two names given
// to the new-id method.
std::string limited(const std::string& text)
{
    return text.size() > kPropertyTextLength ? text.substr(0, kPropertyTextLength) : text;
}

} // namespace

// Weighs the three parts as 10000, 100 and 1, so "7.0.7" gives 70007 and passes while "6.5.2"
// gives 60502 and fails. A missing part counts as 0: "7.1" gives 70100. The text has to start with
// the number, because a leading word would be taken for the first part and read as 0.
bool obCheckServerVersion(const std::string& version)
{
    size_t at = 0;
    long parts[3] = { 0, 0, 0 };
    for (int i = 0; i < 3; ++i) {
        // The first two parts end at a space or dot. The last ends at a space or letter, so a
        // suffix glued to it is dropped: "7.0.10b2" ends in 10.
        auto ends = [&](char c) {
            if (i < 2)
                return c == ' ' || c == '.';
            return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        };
        while (at < version.size() && ends(version[at]))
            ++at;
        const size_t start = at;
        while (at < version.size() && !ends(version[at]))
            ++at;
        parts[i] = std::atol(version.substr(start, at - start).c_str());
        if (at < version.size())
            ++at;
    }
    return 10000 * parts[0] + 100 * parts[1] + parts[2] >= 70007;
}

OpenBaseSession::OpenBaseSession(EXTCompInfo* eci)
    : DamSession(eci)
{
    setAllowsTransactions(1);
    // Bind variables are bound anew at every execution: their values become
    // literals of the command text each time.
    for (DamTypeMapRow& row : editTypeMap().rows)
        row.bindKind = 3;
}

OpenBaseSession::~OpenBaseSession()
{
    // Rolls back an open transaction and closes the link while the members are still alive. Within
    // a destructor the call resolves to this class's logoff.
    logoff();
}

bool OpenBaseSession::loadBindPlaceholder()
{
    setBindPlaceholder("?");
    return true;
}

// Holds a single error: a new one replaces the last, cut to 255 bytes.
void OpenBaseSession::setNativeError(qlong code, const std::string& text)
{
    m_nativeCode = code;
    m_nativeText = text.size() > 255 ? text.substr(0, 255) : text;
}

void OpenBaseSession::resetErrors()
{
    setNativeError(0, {});
}

// Reading does not use the error up. The same pair comes back until resetErrors or another failure
// replaces it.
qlong OpenBaseSession::nextNativeError(qlong& code, std::string& text)
{
    code = m_nativeCode;
    text = m_nativeText;
    return 1;
}

// Called by the connection with the session pointer that logon registered, hence static with a
// cast. Codes other than 1 are ignored.
void OpenBaseSession::obReconnected(int code, void* session, const std::string& host, const std::string& database)
{
    if (code != 1 || !session)
        return;
    // The session's host object hears of it by its method $reconnected,
    // with the host and the database as character values.
    auto* self = static_cast<OpenBaseSession*>(session);
    EXTfldval hostValue, databaseValue;
    hostValue.setChar(host.data(), static_cast<qlong>(host.size()));
    databaseValue.setChar(database.data(), static_cast<qlong>(database.size()));
    // The array only points at the two locals, which therefore have to live until the call
    // returns.
    EXTfldval* values[2] = { &hostValue, &databaseValue };
    ECOcallObjectMethod(self->objectKey(), str255("$reconnected"), values, 2, 0);
}

// For "sales@db1;Reports;Desk 4" the database is sales, the host db1, the software id Reports and
// the client name Desk 4. Returns 1 on success, or 0 with the native error set.
qlong OpenBaseSession::logon(const std::string& hostString, const std::string& user, const std::string& password)
{
    // database@host[;software id[;client name]]
    const size_t at = hostString.find('@');
    std::string database, host, softwareId, clientName;
    if (at != std::string::npos) {
        database = hostString.substr(0, at);
        const std::string rest = hostString.substr(at + 1);
        size_t position = 0;
        host = obReadWord(rest, ";", position, false);
        softwareId = obReadWord(rest, ";", position, false);
        clientName = obReadWord(rest, ";", position, false);
    }
    // Without an @ both names are still empty, so that case is refused here too. The current
    // connection is untouched up to this point.
    if (database.empty() || host.empty()) {
        setNativeError(dam::kErrorLogon, kMissingHost);
        return 0;
    }
    // Parts left out of the host string come from the session's properties. Parts that are given
    // count for this logon alone and do not change the properties.
    if (softwareId.empty())
        softwareId = m_softwareId;
    if (clientName.empty())
        clientName = m_clientName;
    logoff();
    m_connection = std::make_unique<OBConnection>();
    // The raw session pointer stays valid for the handler because the session owns the connection.
    m_connection->setReconnectHandler(&OpenBaseSession::obReconnected, this);
    int errorCode = 0;
    if (!m_connection->connectDatabase(database, host, user, password, softwareId, clientName, errorCode)) {
        // The text is copied out before reset destroys the connection that holds it.
        setNativeError(dam::kErrorLogon, m_connection->errorText());
        m_connection.reset();
        return 0;
    }
    std::string version;
    // The query goes through m_connection, so it can run only once the link is up. A server that
    // gives no usable answer is treated like one that is too old.
    if (!obServerVersionText(version) || !obCheckServerVersion(version)) {
        logoff();
        setNativeError(dam::kErrorLogon, kUnsupportedVersion);
        return 0;
    }
    // Recorded only after the version has passed, so a refused server does not leave its names in
    // the properties.
    m_host = host;
    m_database = database;
    m_user = user;
    resetErrors();
    return 1;
}

// Returns true in every case, also when the rollback failed or nobody was logged on, so calling it
// twice does no harm.
bool OpenBaseSession::logoff()
{
    if (!m_connection)
        return true;
    // Has to come before close: the rollback needs a live connection.
    obEndOpenTransaction();
    m_connection->close();
    m_connection.reset();
    m_transactionOpen = false;
    m_host.clear();
    m_database.clear();
    return true;
}

// Gives null, not an exception, when there is no memory for the object itself. The session keeps
// no pointer to the new statement.
DamStatement* OpenBaseSession::newStatement(const std::string& name, bool stripSpaces)
{
    return new (std::nothrow) OpenBaseStatement(name, this, stripSpaces);
}

// Gives the SQL type for a host type when a column is to be created. False means that there is
// none, as for type 20 or a character column without a length.
bool OpenBaseSession::typeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    // Up to 4096 the length is written out, so 40 gives CHAR(40); 5000 gives the unsized TEXT.
    auto character = [&](const char* fixed, const char* large) {
        if (length < 1)
            return false;
        text = length <= 4096 ? std::string(fixed) + "(" + std::to_string(length) + ")" : std::string(large);
        return true;
    };
    switch (type) {
    case 20:
        return false;
    case 21:
        return character("CHAR", "TEXT");
    case 22:
        text = "BOOLEAN";
        return true;
    case 23: {
        int s = subtype;
        // A multiple of 8 above 8 is divided once before the remainder is taken: 16 becomes 2, a
        // DATE, and 48 becomes 6, a TIME. Others go by remainder alone, so 12 leaves 4, a
        // DATETIME.
        if (s > 8 && s % 8 == 0)
            s /= 8;
        switch (s % 8) {
        case 0:
        case 1:
        case 2:
            text = "DATE";
            break;
        case 6:
            text = "TIME";
            break;
        default:
            text = "DATETIME";
            break;
        }
        return true;
    }
    case 24:
        // Names the _rowid column that the statement code leaves out of its column and index lists
        // and, on request, out of "select *".
        text = "LONGLONG UNIQUE DERIVED _rowid";
        return true;
    case 25:
        text = "DOUBLE";
        return true;
    case 26:
        text = "INTEGER";
        return true;
    case 27:
    case 28:
    case 29:
    case 31:
    case 34:
    case 35:
    case 36:
    case 37:
        text = "OBJECT";
        return true;
    default:
        return character("char", "text");
    }
}

// Stores nothing itself; the result tells whether the mode may be taken. A transaction begun under
// the old mode is rolled back first, and if that fails the change is refused.
bool OpenBaseSession::setTransactionMode(qlong mode)
{
    if (mode == transactionMode())
        return true;
    if (m_transactionOpen && !obRollbackTransaction())
        return false;
    return mode >= 0 && mode <= 2;
}

// The gate for both kinds of begin. A missing connection fails without a text, while a second
// begin or a mode other than 1 or 2 leaves one.
bool OpenBaseSession::beginChecks()
{
    if (!m_connection)
        return false;
    if (m_transactionOpen) {
        setNativeError(-1, kTransactionOpen);
        return false;
    }
    if (transactionMode() != 1 && transactionMode() != 2) {
        setNativeError(-1, kAutomaticMode);
        return false;
    }
    return true;
}

bool OpenBaseSession::obBeginTransaction()
{
    if (!beginChecks())
        return false;
    if (!m_connection->startTransaction()) {
        setNativeError(-1, m_connection->serverMessage());
        return false;
    }
    // Set only after the server has agreed, so a failed begin leaves nothing for logoff to roll
    // back.
    m_transactionOpen = true;
    return true;
}

bool OpenBaseSession::obBeginPassiveTransaction()
{
    if (!beginChecks())
        return false;
    m_connection->resetCommand();
    m_connection->appendCommand("START PASSIVE TRANSACTION");
    if (!m_connection->execute()) {
        setNativeError(-1, m_connection->serverMessage());
        return false;
    }
    // The start went out as a plain command text, so the connection has to be told that a
    // transaction is now open.
    m_connection->markTransactionOpen();
    m_transactionOpen = true;
    return true;
}

// With no transaction open this succeeds without sending anything.
bool OpenBaseSession::obCommitTransaction()
{
    if (!m_connection)
        return false;
    if (!m_transactionOpen)
        return true;
    if (!m_connection->commit()) {
        // Cleared on failure as well. Otherwise the next begin would be refused as already open
        // and logoff would try a rollback.
        m_transactionOpen = false;
        const std::string message = m_connection->serverMessage();
        // The server's own message is preferred; the client's error text fills in when there is
        // none.
        setNativeError(-1, message.empty() ? m_connection->errorText() : message);
        return false;
    }
    m_transactionOpen = false;
    return true;
}

bool OpenBaseSession::obRollbackTransaction()
{
    if (!m_connection)
        return false;
    if (!m_transactionOpen)
        return true;
    if (!m_connection->rollback()) {
        m_transactionOpen = false;
        const std::string message = m_connection->serverMessage();
        setNativeError(-1, message.empty() ? m_connection->errorText() : message);
        return false;
    }
    m_transactionOpen = false;
    return true;
}

bool OpenBaseSession::obEndOpenTransaction()
{
    return m_transactionOpen ? obRollbackTransaction() : true;
}

// Accepts only a result of exactly one column of type code 1 with at least one row. On failure the
// caller's text is left as it was.
bool OpenBaseSession::obServerVersionText(std::string& text)
{
    if (!m_connection)
        return false;
    m_connection->resetCommand();
    m_connection->appendCommand("function version()");
    if (!m_connection->execute() || !m_connection->hasRows() || m_connection->columnCount() != 1
        || m_connection->columnType(0) != 1)
        return false;
    std::string version;
    // Binding comes before nextRow, which writes the value into this local.
    m_connection->bindColumn('C', &version);
    if (!m_connection->nextRow())
        return false;
    text = version;
    return true;
}

// The server's text is turned into a double, which holds whole numbers exactly up to 2 to the
// power 53. -1 stands for failure, also when the command ran but brought no row.
double OpenBaseSession::obNewId(const std::string& table, const std::string& column)
{
    if (!m_connection || table.empty() || column.empty())
        return -1;
    // The names go into the command as they are, so they must be names.
    if (!obIsIdentifier(table) || !obIsIdentifier(column)) {
        setNativeError(-1, "OpenBase DAM Error: Table and column must be names.");
        return -1;
    }
    m_connection->resetCommand();
    m_connection->appendCommand("newid for " + table + " " + column);
    double id = -1;
    if (m_connection->execute()) {
        if (m_connection->hasRows() && m_connection->columnCount() > 0) {
            std::string text;
            m_connection->bindColumn('C', &text);
            if (m_connection->nextRow())
                id = std::strtod(text.c_str(), nullptr);
        }
    } else {
        setNativeError(-1, m_connection->serverMessage());
    }
    m_connection->resetCommand();
    return id;
}

// False covers another method's id, a missing parameter and a failed request alike; result and
// hasResult are then left alone.
bool OpenBaseSession::moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult)
{
    if (id != openbase::session::kObNewId)
        return false;
    auto table = damParameter(eci, 1);
    auto column = damParameter(eci, 2);
    if (!table || !column)
        return false;
    const double newId = obNewId(limited(damValueText(*table)), limited(damValueText(*column)));
    if (newId == -1)
        return false;
    result.setNum(newId, 24); // floating decimal places
    hasResult = true;
    return true;
}

// Built once, at the first call, and static, so the returned span stays valid. The accessors get
// the session as an argument and capture nothing. A row with no second accessor has no way to be
// set.
std::span<const DamPropertyRow<OpenBaseSession>> OpenBaseSession::moduleRows()
{
    using Row = DamPropertyRow<OpenBaseSession>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    static const Row rows[] = {
        { damProperty(openbase::session::kObHost, kFftCharacter, readOnly),
            [](OpenBaseSession& s, EXTfldval& v) { return dam::textValue(v, s.m_host); } },
        { damProperty(openbase::session::kObDatabase, kFftCharacter, readOnly),
            [](OpenBaseSession& s, EXTfldval& v) { return dam::textValue(v, s.m_database); } },
        { damProperty(openbase::session::kObVersion, kFftCharacter, readOnly),
            [](OpenBaseSession& s, EXTfldval& v) {
                // Each read sends a command to the server and so replaces any command being built
                // on the connection.
                std::string version;
                return dam::textValue(v, s.obServerVersionText(version) ? version : std::string("unknown"));
            } },
        // Read as 2 or 1; any value but 0 turns it on.
        { damProperty(openbase::session::kObPassiveTransaction, kFftBoolean),
            [](OpenBaseSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_passive ? 2 : 1); },
            [](OpenBaseSession& s, EXTfldval& v) {
                // Looked at by begin alone, so a transaction that is already open keeps its kind.
                s.m_passive = v.getLong() != 0;
                return true;
            } },
        { damProperty(openbase::session::kObTimezoneOffset, kFftCharacter, readOnly),
            [](OpenBaseSession&, EXTfldval& v) { return dam::textValue(v, obTimeZoneSuffixNow()); } },
        { damProperty(openbase::session::kObSoftwareId, kFftCharacter),
            [](OpenBaseSession& s, EXTfldval& v) { return dam::textValue(v, s.m_softwareId); },
            [](OpenBaseSession& s, EXTfldval& v) {
                // Takes effect at the next logon whose host string names no software id.
                s.m_softwareId = limited(damValueText(v));
                return true;
            } },
        { damProperty(openbase::session::kObClientName, kFftCharacter),
            [](OpenBaseSession& s, EXTfldval& v) { return dam::textValue(v, s.m_clientName); },
            [](OpenBaseSession& s, EXTfldval& v) {
                s.m_clientName = limited(damValueText(v));
                return true;
            } },
        // Logged off there is no connection to ask or to send it to: get
        // answers an empty value, set is refused.
        { damProperty(openbase::session::kObAutoCommit, kFftBoolean),
            [](OpenBaseSession& s, EXTfldval& v) {
                if (s.m_connection)
                    v.setLong(s.m_connection->autoCommit() ? 1 : 0);
                return kFftInteger;
            },
            [](OpenBaseSession& s, EXTfldval& v) {
                return s.m_connection && s.m_connection->setAutoCommit(v.getLong() != 0);
            } },
        // Listed without the read-only flag, as the class table always had
        // it.
        { damProperty(openbase::session::kObIsConnected, kFftBoolean),
            [](OpenBaseSession& s, EXTfldval& v) {
                if (s.m_connection)
                    v.setLong(s.m_connection->isConnected() ? 1 : 0);
                return kFftInteger;
            } },
    };
    return rows;
}

// A fixed text that needs no connection; the server's own number comes from obServerVersionText.
bool OpenBaseSession::serverVersion(std::string& text)
{
    text = "OpenBase Plugin 1.1.3";
    return true;
}

void OpenBaseSession::apiVersion(std::string& text)
{
    text = "OpenBase API 1.0";
}
