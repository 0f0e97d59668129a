/*
 * Runs a database session by calling a Java object through `m_link`. A logon creates the Java
 * session and object when they are missing, connects, reads the server's names and modes, and
 * builds the type table that `typeText` later searches. A logoff ends the transaction, disconnects
 * and drops the object but keeps the Java session for the next logon. Driver name and timeouts are
 * plain members set through the property rows or the module method, so they must be set before the
 * logon that is to use them.
 */
#include "jdbc_session.h"
#include "jdbc_ids.h"

#include "jdbc_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "desktop/host_api.h"

#include <new>

#include <unistd.h>

using jdbc::JavaArgument;

namespace {

// Reads cell (row, column) of the column-major fetch answer: row c + 1 of
// the answer holds column c's list.
bool fetchCell(EXTfldval& answer, qlong column, qlong row, EXTfldval& out)
{
    // For column 3, row 5, this takes the list in row 4 of the answer and then its row 5. Row 1 of
    // the answer is not a column: `buildTypeTable` reads the row count there.
    EXTfldval columnList;
    return jdbc::listCell(answer, column + 1, columnList) && jdbc::listCell(columnList, row, out);
}

// An absent cell and a null cell both give an empty text, so the caller can't tell them apart.
std::string cellText(EXTfldval& answer, qlong column, qlong row)
{
    EXTfldval cell;
    if (!fetchCell(answer, column, row, cell) || cell.isNull())
        return {};
    return damValueText(cell);
}

qlong cellInteger(EXTfldval& answer, qlong column, qlong row, qlong fallback)
{
    EXTfldval cell;
    if (!fetchCell(answer, column, row, cell) || cell.isNull())
        return fallback;
    return cell.getLong();
}

} // namespace

JdbcSession::JdbcSession(EXTCompInfo* eci)
    : DamSession(eci)
{
}

// After a logoff the object is 0 and nothing is left to do. Otherwise the connection is closed
// without the commit that `logoff` makes.
JdbcSession::~JdbcSession()
{
    if (m_link.object != 0) {
        disconnect();
        jdbc::disposeJavaObject(m_link.session, m_link.object);
    }
}

bool JdbcSession::loadBindPlaceholder()
{
    setBindPlaceholder(moduleString(2130));
    return true;
}

bool JdbcSession::disconnect()
{
    bool done = false;
    const qlong code = m_link.callBoolean("jdbcDisconnect", {}, done);
    // The call must go through and Java must also answer true; either one alone counts as failure.
    return code >= 0 && done;
}

qlong JdbcSession::logon(const std::string& host, const std::string& user, const std::string& password)
{
    if (m_link.session == 0) {
        // Only a real session is kept: an error code leaves 0, so the next
        // logon asks again.
        const qlong session = jdbc::createJavaSession();
        if (session <= 0)
            return 0;
        m_link.session = session;
    }
    // An object left by a failed connect is used again. After a logoff it is 0, and a new one is
    // made in the same Java session.
    if (m_link.object == 0) {
        str255 folder;
        FILEgetHostFolder(nullptr, &folder);
        std::string classPath(folder.cstring());
        // No separator is added, so the join relies on the folder text ending in one.
        classPath += "xcomp/jdbcdam.jar";
        const qlong object = jdbc::createJavaObject(m_link.session, "jdbcdam.JdbcDamObj", classPath);
        if (object <= 0) {
            // With no object there is nothing to ask for an error, so the reason is kept here for
            // `nextNativeError`. The file is tested only now, to tell a missing jar from other
            // failures.
            m_setupError = "the JDBC module's class jdbcdam.JdbcDamObj could not be made from " + classPath
                + (::access(classPath.c_str(), R_OK) == 0 ? std::string()
                                                          : ": no such file (the host folder holds xcomp/jdbcdam.jar)");
            return 0;
        }
        m_setupError.clear();
        m_link.object = object;
    }
    bool connected = false;
    const qlong code = m_link.callBoolean("jdbcConnect",
        { JavaArgument::ofText(m_driverName), JavaArgument::ofText(host), JavaArgument::ofText(user),
            JavaArgument::ofText(password), JavaArgument::ofInteger(m_logonTimeout) },
        connected);
    // The object stays after a refused connect, so that `nextNativeError` can still fetch the
    // driver's error from it.
    if (code < 1 || !connected)
        return 0;
    // These texts are optional: a failed call leaves the member as it was and the logon goes on.
    // They come before `buildTypeTable`, which passes the server's name and version on.
    std::string text;
    if (m_link.callText("jdbcGetDBMSName", text) > 0)
        m_dbmsName = text;
    if (m_link.callText("jdbcGetDBMSVersion", text) > 0)
        m_dbmsVersion = text;
    if (m_link.callText("jdbcGetDriverVersion", text) > 0)
        m_driverVersion = text;
    bool transactions = false;
    if (m_link.callBoolean("jdbcSupportsTransactions", {}, transactions) >= 0)
        setAllowsTransactions(transactions ? 1 : 0);
    // Reduces the Java answer to 0, 1 or 2. A failed call and any other number, such as 5 or -1,
    // become 2.
    auto behaviour = [&](const char* method) -> qlong {
        qlong answer = 0;
        if (m_link.callInteger(method, {}, answer) <= 0)
            return 2;
        return answer == 0 ? 0 : answer == 1 ? 1 : 2;
    };
    m_commitMode = behaviour("jdbcGetCommitBehaviourMode");
    m_rollbackMode = behaviour("jdbcGetRollbackBehaviourMode");
    qlong identifierCase = 0;
    m_link.callInteger("jdbcGetIdentifierCase", {}, identifierCase);
    if (!buildTypeTable()) {
        // The connection is already open at this point, so it has to be closed before the logon
        // reports failure.
        disconnect();
        return 0;
    }
    return 1;
}

// Fills `m_types` from a Java result set read in blocks of 17 rows. It starts from an empty table,
// so a second logon doesn't add to the types of the first.
bool JdbcSession::buildTypeTable()
{
    m_types.clear();
    qlong statement = 0;
    // The answer is the id of a Java statement, which the fetches and the release below need. When
    // this call fails there is nothing to release.
    if (m_link.callInteger("jdbcGetDataTypeMapping", {}, statement) < 0)
        return false;
    bool ok = true;
    for (;;) {
        EXTfldval answer;
        if (m_link.call("jdbcFetch", { JavaArgument::ofInteger(statement), JavaArgument::ofInteger(17) }, &answer)
            <= 0) {
            ok = false;
            break;
        }
        EXTfldval countCell;
        // A missing count becomes -1 and ends the loop as an error, whereas a count of 0 is a
        // valid empty block.
        const qlong n = jdbc::listCell(answer, 1, countCell) ? countCell.getLong() : -1;
        if (n < 0) {
            ok = false;
            break;
        }
        for (qlong row = 1; row <= n; ++row) {
            const jdbc::JdbcTypeEntry entry = jdbc::jdbcReadTypeEntry(
                cellText(answer, 1, row), cellInteger(answer, 2, row, 0), cellInteger(answer, 3, row, 0),
                cellText(answer, 6, row),
                [&] {
                    // Three-way answer: 1 for true, 0 for false, 2 when the cell is absent, null
                    // or not a boolean. The type is checked first so that a number or text isn't
                    // read as a boolean.
                    EXTfldval cell;
                    if (!fetchCell(answer, 10, row, cell) || cell.isNull())
                        return qlong { 2 };
                    ffttype type = 0;
                    cell.getType(type);
                    if (type != kFftBoolean)
                        return qlong { 2 };
                    return cell.isTrue() ? qlong { 1 } : qlong { 0 };
                }(),
                m_driverName);
            // A driver with more types than the table holds: the later
            // types are left out.
            m_types.add(entry);
        }
        // A full block may have more behind it, a shorter one is the last. 40 types arrive as 17,
        // 17 and 6; 34 types as 17, 17 and an empty block.
        if (n != 17)
            break;
    }
    // Runs once after the last block, when the table holds all the driver's rows, and is skipped
    // if a fetch failed.
    if (ok)
        jdbc::jdbcAddServerDouble(m_types, m_dbmsName, m_dbmsVersion);
    // The release is made after a failed fetch too, so the Java statement isn't left behind. A
    // failed release also fails the build, and with it the logon.
    bool released = false;
    if (m_link.callBoolean("jdbcReleaseStmt", { JavaArgument::ofInteger(statement) }, released) <= 0 || !released)
        ok = false;
    return ok;
}

bool JdbcSession::logoff()
{
    bool ok = true;
    // Mode 2 has nothing to commit here; it is the mode for which `setTransactionMode` sends true.
    if (transactionMode() != 2 && !commit()) {
        // The logoff fails, but nothing stays connected behind a logged-off
        // session: roll back and disconnect anyway.
        rollback();
        ok = false;
    }
    if (!disconnect())
        ok = false;
    // Comes after the disconnect, which still needs the object, and happens even if that failed.
    // It sets the object to 0, so the destructor won't repeat the work.
    jdbc::disposeJavaObject(m_link.session, m_link.object);
    m_dbmsName.clear();
    m_dbmsVersion.clear();
    m_driverVersion.clear();
    // Neither of the logon's answers, 1 or 0, holds without a connection, so the value goes to -1.
    setAllowsTransactions(-1);
    return ok;
}

DamStatement* JdbcSession::newStatement(const std::string& name, bool stripSpaces)
{
    // Gives null instead of throwing when memory runs out, so the caller has to test the pointer.
    return new (std::nothrow) JdbcStatement(name, this, stripSpaces);
}

bool JdbcSession::typeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    return jdbc::jdbcTypeText(m_types, type, subtype, length, m_driverName, text);
}

bool JdbcSession::setTransactionMode(qlong mode)
{
    bool done = false;
    // Java takes a boolean, so every mode other than 2 is sent as false.
    const qlong code = m_link.callBoolean("jdbcSetCommitMode", { JavaArgument::ofBoolean(mode == 2) }, done);
    return code >= 0 && done;
}

bool JdbcSession::commit()
{
    bool done = false;
    return m_link.callBoolean("jdbcCommit", {}, done) >= 0 && done;
}

bool JdbcSession::rollback()
{
    bool done = false;
    return m_link.callBoolean("jdbcRollback", {}, done) >= 0 && done;
}

void JdbcSession::resetErrors()
{
    // Without an object there are no Java errors to clear. `m_setupError` is left alone; a logon
    // empties it once the object is made.
    if (m_link.session > 0 && m_link.object > 0)
        m_link.callWithoutResult("jdbcClearErrors");
}

qlong JdbcSession::nextNativeError(qlong& code, std::string& text)
{
    // A failure to make the object is reported first, with code 0, since Java can't be asked about
    // it.
    if (m_link.object <= 0 && !m_setupError.empty()) {
        code = 0;
        text = m_setupError;
        return 1;
    }
    if (m_link.session <= 0 || m_link.object <= 0)
        return 0;
    qlong number = 0;
    if (m_link.callInteger("jdbcGetErrorCode", {}, number) < 0)
        return 0;
    if (m_link.callText("jdbcGetErrorText", text) < 0)
        return 0;
    // The code is handed over only after both calls went through, so a return of 0 leaves the
    // caller's code unchanged.
    code = number;
    return 1;
}

bool JdbcSession::moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult)
{
    if (id != jdbc::session::kSetDriver)
        return false;
    // A call without its parameter is answered like an unknown id: false, with the driver name
    // unchanged.
    auto parameter = damParameter(eci, 1);
    if (!parameter)
        return false;
    // Nothing is loaded or checked here. The name goes to Java with the next `jdbcConnect`, while
    // `typeText` uses it at once.
    m_driverName = damValueText(*parameter);
    result.setLong(1);
    hasResult = true;
    return true;
}

namespace {

// A timeout below 0 is refused.
bool assignTimeout(qlong& timeout, EXTfldval& value)
{
    const qlong n = value.getLong();
    if (n < 0)
        return false;
    // Zero is accepted. A refused value leaves the former timeout in force.
    timeout = n;
    return true;
}

} // namespace

std::span<const DamPropertyRow<JdbcSession>> JdbcSession::moduleRows()
{
    using Row = DamPropertyRow<JdbcSession>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    // The array is static because the returned span only points at it. A row without a second
    // function has no way to assign its property.
    static const Row rows[] = {
        { damProperty(jdbc::session::kDbmsName, kFftCharacter, readOnly),
            [](JdbcSession& s, EXTfldval& v) { return dam::textValue(v, s.m_dbmsName); } },
        { damProperty(jdbc::session::kDbmsVersion, kFftCharacter, readOnly),
            [](JdbcSession& s, EXTfldval& v) { return dam::textValue(v, s.m_dbmsVersion); } },
        // Listed read-only, as the class table always had it, though the
        // driver class may be assigned before a logon (as $setdriver does).
        { damProperty(jdbc::session::kDriverName, kFftCharacter, readOnly),
            [](JdbcSession& s, EXTfldval& v) { return dam::textValue(v, s.m_driverName); },
            [](JdbcSession& s, EXTfldval& v) {
                s.m_driverName = damValueText(v);
                return true;
            } },
        { damProperty(jdbc::session::kDriverVersion, kFftCharacter, readOnly),
            [](JdbcSession& s, EXTfldval& v) { return dam::textValue(v, s.m_driverVersion); } },
        { damProperty(jdbc::session::kLogonTimeout, kFftInteger),
            [](JdbcSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_logonTimeout); },
            [](JdbcSession& s, EXTfldval& v) { return assignTimeout(s.m_logonTimeout, v); } },
        { damProperty(jdbc::session::kQueryTimeout, kFftInteger),
            [](JdbcSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_queryTimeout); },
            [](JdbcSession& s, EXTfldval& v) { return assignTimeout(s.m_queryTimeout, v); } },
    };
    return rows;
}

bool JdbcSession::serverVersion(std::string& text)
{
    // Built from the texts read at logon; after a logoff both are empty and the result is a single
    // space.
    text = m_dbmsName + " " + m_dbmsVersion;
    return true;
}

void JdbcSession::apiVersion(std::string& text)
{
    text = moduleString(2171);
}
