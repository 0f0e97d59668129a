/*
 * Runs a database session over one CLI environment and at most one connection. The constructor
 * allocates the environment, logon() allocates and opens the connection on it, and logoff() or the
 * destructor releases them, the connection before the environment. The error reader keeps copies
 * of both handles, so each change of a handle has to reach it too. Mode 1 is manual commit, where
 * commit() acts on the server; in the other modes the connection commits by itself.
 */
#include "db2_session.h"
#include "db2_ids.h"

#include "db2_cli.h"
#include "db2_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include <sqlext.h>

#include <cstring>
#include <new>
#include <string.h>

namespace {

constexpr qlong kApiVersionText = 1012;
// The type names take consecutive string ids, 2100 to 2110, in the order of the enum in
// typeText().
constexpr qlong kFirstTypeName = 2100; // "varchar" .. "blob"
constexpr qlong kDateTimeFormatText = 2120;
constexpr qlong kDataSourceNameText = 2121;
constexpr qlong kDescriptionText = 2122;
constexpr qlong kPlaceholderText = 2130;

// Host name, user and password travel in buffers of this size, the last
// byte being the terminating zero.
constexpr size_t kConnectBufferSize = 32;
constexpr SQLSMALLINT kInformationBufferSize = 128;
constexpr SQLINTEGER kConnectAttributeAnsiApp = 115;

bool succeeded(SQLRETURN status)
{
    return status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO;
}

std::string typeName(qlong offset)
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, kFirstTypeName + offset, text);
    text.upps();
    return std::string(reinterpret_cast<const char*>(text.chars()), text.length());
}

// Fills a connect buffer; false when the text does not fit.
bool fillConnectBuffer(const std::string& text, SQLCHAR (&buffer)[kConnectBufferSize])
{
    // The terminating zero needs a byte of its own: 31 characters fit, 32 are refused.
    if (text.size() >= kConnectBufferSize)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

} // namespace

Db2Session::Db2Session(EXTCompInfo* eci)
    : DamSession(eci)
{
    // The CLI sets its environment to ODBC 3 behaviour itself.
    const Db2Cli* cli = db2Cli();
    // A failed allocation still leaves a usable object with a null environment; logon() then
    // answers 0 and the destructor has nothing to free.
    if (!cli || !succeeded(cli->allocEnv(&m_environment)))
        m_environment = SQL_NULL_HENV;
    m_errors.environment = m_environment;
    setAllowsTransactions(1);
    setEncoding(2);
    setWidthMode(1);
}

Db2Session::~Db2Session()
{
    const Db2Cli* cli = db2Cli();
    if (!cli)
        return;
    // ODBC refuses to free an environment that still has a connection, and to free a connection
    // that is still open, hence this order.
    if (m_connection != SQL_NULL_HDBC) {
        cli->disconnect(m_connection);
        cli->freeConnect(m_connection);
    }
    if (m_environment != SQL_NULL_HENV)
        cli->freeEnv(m_environment);
}

bool Db2Session::loadBindPlaceholder()
{
    setBindPlaceholder(moduleString(kPlaceholderText));
    return !bindPlaceholder().empty();
}

// An empty format stands for the default, which is loaded on demand; setting the property to an
// empty text therefore brings the default back at the next call.
const std::string& Db2Session::dateTimeFormat()
{
    if (m_dateTimeFormat.empty())
        m_dateTimeFormat = moduleString(kDateTimeFormatText);
    return m_dateTimeFormat;
}

// The connection must be disconnected already and the CLI table present. The reader's copy is
// cleared with the handle, or a later read would ask a freed connection.
void Db2Session::freeConnection()
{
    db2Cli()->freeConnect(m_connection);
    m_connection = SQL_NULL_HDBC;
    m_errors.connection = SQL_NULL_HDBC;
}

qlong Db2Session::logon(const std::string& host, const std::string& user, const std::string& password)
{
    const Db2Cli* cli = db2Cli();
    if (!cli || m_environment == SQL_NULL_HENV)
        return 0;
    if (m_connection != SQL_NULL_HDBC) {
        // A connection left over from an earlier failure is closed first.
        cli->disconnect(m_connection);
        freeConnection();
    }
    SQLCHAR hostBuffer[kConnectBufferSize] = {};
    SQLCHAR userBuffer[kConnectBufferSize] = {};
    // The password is filled last, so when a text does not fit this buffer is still all zero at
    // the return; the exits after that wipe it.
    SQLCHAR passwordBuffer[kConnectBufferSize] = {};
    // Texts longer than the buffers fail the logon instead of being cut.
    if (!fillConnectBuffer(host, hostBuffer) || !fillConnectBuffer(user, userBuffer)
        || !fillConnectBuffer(password, passwordBuffer))
        return 0;
    if (!succeeded(cli->allocConnect(m_environment, &m_connection))) {
        m_connection = SQL_NULL_HDBC;
        // Unlike a plain memset of a buffer that is not read again, explicit_bzero is not
        // optimised away.
        explicit_bzero(passwordBuffer, sizeof passwordBuffer);
        return 0;
    }
    // Set before connecting, so that the reader can fetch the errors of a failed connect from this
    // handle.
    m_errors.connection = m_connection;
    SQLUINTEGER zero = 0;
    // The value goes by address, as the CLI layer expects for an integer attribute, so the
    // variable has to live until the call returns.
    bool ok = succeeded(cli->setConnectAttr(m_connection, kConnectAttributeAnsiApp, &zero, SQL_IS_UINTEGER));
    // In ODBC a login timeout of 0 means no time limit; it has an effect only when set before the
    // connect.
    if (ok)
        ok = succeeded(cli->setConnectOption(m_connection, SQL_LOGIN_TIMEOUT, 0));
    if (ok)
        ok = succeeded(cli->connect(m_connection, hostBuffer, SQL_NTS, userBuffer, SQL_NTS, passwordBuffer, SQL_NTS));
    explicit_bzero(passwordBuffer, sizeof passwordBuffer);
    if (ok)
        ok = readServerInformation();
    if (!ok) {
        // Read before the handle is freed, because its diagnostics go with it. The reader holds
        // this one error, so nextNativeError() can still hand it out once the connection is gone.
        m_errors.read();
        if (m_connection != SQL_NULL_HDBC) {
            cli->disconnect(m_connection);
            freeConnection();
        }
        return 0;
    }
    m_dateTimeFormat = moduleString(kDateTimeFormatText);
    // No auto-commit option is sent here: an ODBC connection starts in auto-commit, which is also
    // what setTransactionMode() selects for 2.
    setTransactionModeField(2);
    return 1;
}

bool Db2Session::readServerInformation()
{
    const Db2Cli* cli = db2Cli();
    // Without an answer the field gets 3, the value it is also initialised with, so a failure here
    // does not fail the logon.
    if (!succeeded(
            cli->getInfo(m_connection, SQL_IDENTIFIER_CASE, &m_identifierCase, sizeof m_identifierCase, nullptr)))
        m_identifierCase = 3;
    struct Item {
        SQLUSMALLINT type;
        std::string* field;
    };
    const Item items[] = {
        { SQL_DBMS_NAME, &m_dbmsName },
        { SQL_DBMS_VER, &m_dbmsVersion },
        { SQL_DRIVER_NAME, &m_driverName },
        { SQL_DRIVER_VER, &m_driverVersion },
        { SQL_DRIVER_ODBC_VER, &m_driverOdbcVersion },
    };
    // One answered item of the five is enough for success; an item that fails leaves its field as
    // it was. When none is answered, logon() closes the connection again.
    bool any = false;
    for (const Item& item : items) {
        char buffer[kInformationBufferSize] = {};
        SQLSMALLINT length = 0;
        if (succeeded(cli->getInfo(m_connection, item.type, buffer, kInformationBufferSize, &length))) {
            // Ends the text even if the driver filled the whole buffer, so at most 127 characters
            // are kept.
            buffer[kInformationBufferSize - 1] = 0;
            *item.field = buffer;
            any = true;
        }
    }
    return any;
}

// Answers null instead of throwing when there is no memory for the object.
DamStatement* Db2Session::newStatement(const std::string& name, bool stripSpaces)
{
    return new (std::nothrow) Db2Statement(name, this, stripSpaces);
}

bool Db2Session::logoff()
{
    const Db2Cli* cli = db2Cli();
    if (!cli || m_connection == SQL_NULL_HDBC)
        return false;
    bool ok = true;
    if (transactionMode() == 1 && !commit()) {
        // The work is rolled back and the connection closed anyway: no
        // connection stays open behind a logged-off session.
        rollback();
        ok = false;
    }
    SQLRETURN status = cli->disconnect(m_connection);
    // ODBC refuses to disconnect while a transaction is open, so the work is rolled back and the
    // disconnect tried once more. The answer stays false even if that succeeds.
    if (!succeeded(status)) {
        ok = false;
        cli->transact(m_environment, m_connection, SQL_ROLLBACK);
        status = cli->disconnect(m_connection);
    }
    if (succeeded(status)) {
        // The handle is freed only after a successful disconnect. Otherwise it is kept, and the
        // next logon() or the destructor tries to close it again.
        freeConnection();
    } else {
        ok = false;
    }
    m_dbmsName.clear();
    m_dbmsVersion.clear();
    m_driverName.clear();
    m_driverVersion.clear();
    m_driverOdbcVersion.clear();
    return ok;
}

bool Db2Session::commit()
{
    // In auto-commit there is nothing to commit, so this is a success without a call. rollback()
    // has no such test and goes to the CLI in every mode.
    if (transactionMode() != 1)
        return true;
    const Db2Cli* cli = db2Cli();
    return cli && succeeded(cli->transact(m_environment, m_connection, SQL_COMMIT));
}

bool Db2Session::rollback()
{
    const Db2Cli* cli = db2Cli();
    return cli && succeeded(cli->transact(m_environment, m_connection, SQL_ROLLBACK));
}

// Answers in ODBC's terms for open cursors: 0 they are closed and prepared statements dropped, 1
// they are closed, 2 both survive. Any other value, a failed call or no connection also gives 2.
qlong Db2Session::transactionBehaviour(SQLUSMALLINT informationType)
{
    SQLUSMALLINT answer = 0;
    const Db2Cli* cli = db2Cli();
    if (!cli || m_connection == SQL_NULL_HDBC
        || !succeeded(cli->getInfo(m_connection, informationType, &answer, sizeof answer, nullptr)))
        return 2;
    return answer == 0 || answer == 1 ? answer : 2;
}

bool Db2Session::setTransactionMode(qlong mode)
{
    if (mode == transactionMode())
        return true;
    // The open work is committed without $commit's mode test (the commit
    // acts on the server only in manual mode); when that fails it is rolled
    // back.
    const bool committed = commit();
    // Switching ODBC from manual to auto-commit commits the open transaction, so work whose commit
    // failed has to be rolled back before the switch below.
    if (!committed && transactionMode() == 1)
        rollback();
    if (m_connection == SQL_NULL_HDBC)
        return false;
    const SQLUINTEGER autoCommit = mode == 1 ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON;
    // Success with information (status 1) is success.
    const bool applied = succeeded(db2Cli()->setConnectOption(m_connection, SQL_AUTOCOMMIT, autoCommit));
    // The switch is made even after a failed commit, so false does not mean that auto-commit is
    // unchanged.
    return committed && applied;
}

// Appends the column type to the text already there and succeeds for every input, since an
// unlisted type falls to the default case.
bool Db2Session::typeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    // Type names by their offset from string 2100.
    enum { kVarchar, kInteger, kSmallint, kClob, kChar, kLongVarchar, kDouble, kDate, kTime, kTimestamp, kBlob };
    switch (type) {
    case kFftCharacter:
        // Length 3999 still gives varchar(3999); 4000 to 32699 give long varchar, which takes no
        // length; 32700 gives clob(32700).
        if (length <= 3999)
            text += typeName(kVarchar) + "(" + std::to_string(length) + ")";
        else if (length <= 32699)
            text += typeName(kLongVarchar);
        else
            text += typeName(kClob) + "(" + std::to_string(length) + ")";
        break;
    case kFftBoolean:
        text += typeName(kChar) + "(3)";
        break;
    case kFftDate:
        // Subtypes 0 to 2 are a date and 6 is a time; every other value, negative ones included,
        // becomes a timestamp.
        text += typeName(subtype >= 0 && subtype <= 2 ? kDate : subtype == 6 ? kTime : kTimestamp);
        break;
    case kFftSequence:
    case kFftInteger:
        text += typeName(subtype == 32 ? kSmallint : kInteger);
        break;
    case kFftNumber:
        text += typeName(kDouble);
        break;
    default:
        text += typeName(kBlob) + "(" + std::to_string(length) + ")";
        break;
    }
    return true;
}

bool Db2Session::serverVersion(std::string& text)
{
    text = m_dbmsName + " " + m_dbmsVersion;
    return true;
}

void Db2Session::apiVersion(std::string& text)
{
    text = moduleString(kApiVersionText);
}

std::span<const DamPropertyRow<Db2Session>> Db2Session::moduleRows()
{
    using Row = DamPropertyRow<Db2Session>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    // Static, because the returned span only points at the rows. A row has a getter and, where the
    // property can be assigned, a setter; the lambdas reach private fields as they are written
    // inside a member.
    static const Row rows[] = {
        { damProperty(db2::session::kDbmsName, kFftCharacter, readOnly),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_dbmsName); } },
        { damProperty(db2::session::kDbmsVersion, kFftCharacter, readOnly),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_dbmsVersion); } },
        { damProperty(db2::session::kDriverName, kFftCharacter, readOnly),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_driverName); } },
        { damProperty(db2::session::kDriverVersion, kFftCharacter, readOnly),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_driverVersion); } },
        { damProperty(db2::session::kDriverOdbcVersion, kFftCharacter, readOnly),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_driverOdbcVersion); } },
        { damProperty(db2::session::kDateTimeFormat, kFftCharacter),
            [](Db2Session& s, EXTfldval& v) { return dam::textValue(v, s.m_dateTimeFormat); },
            [](Db2Session& s, EXTfldval& v) {
                s.m_dateTimeFormat = damValueText(v);
                return true;
            } },
    };
    return rows;
}

// True means that the id was handled, not that the method succeeded: its success is the 1 or 0 in
// the result. Any other id leaves both outputs untouched.
bool Db2Session::moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult)
{
    if (id != db2::session::kGetDataSources)
        return false;
    result.setLong(methodGetDataSources(eci) ? 1 : 0);
    hasResult = true;
    return true;
}

// Needs only the environment, so it works before a logon.
bool Db2Session::methodGetDataSources(EXTCompInfo* eci)
{
    auto parameter = damParameter(eci, 1);
    if (!parameter)
        return false; // nothing is touched without a list
    ffttype type = 0;
    qshort subtype = 0;
    parameter->getType(type, &subtype);
    if (type != kFftList || subtype != 0) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    std::unique_ptr<EXTqlist> list(parameter->getList(1));
    // Checked before the list is cleared, so that a failure here leaves the caller's rows in
    // place.
    if (!list || m_environment == SQL_NULL_HENV) {
        reportError(dam::kErrorHostService);
        return false;
    }
    list->clear(kListTypeOrdinary);
    str255 nameColumn(moduleString(kDataSourceNameText).c_str());
    str255 descriptionColumn(moduleString(kDescriptionText).c_str());
    list->addCol(kFftCharacter, 0, 32, &nameColumn);
    list->addCol(kFftCharacter, 0, 255, &descriptionColumn);
    bool ok = true;
    for (;;) {
        SQLCHAR name[32] = {};
        SQLCHAR description[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        // SQL_FETCH_NEXT also starts the enumeration: ODBC gives the first source on the first
        // call, and again after SQL_NO_DATA has ended a round.
        const SQLRETURN status = db2Cli()->dataSources(
            m_environment, SQL_FETCH_NEXT, name, sizeof name, &nameLength, description, 255, &descriptionLength);
        if (status == SQL_NO_DATA)
            break;
        if (!succeeded(status)) {
            reportError(dam::kErrorUnknownMethod);
            ok = false;
            // The rows inserted before the failure stay in the list, though the method answers
            // false.
            break;
        }
        const qlong row = list->insertRow();
        EXTfldval cell(nullptr, false);
        if (list->getColValRef(row, 1, cell, 1))
            damSetText(cell, reinterpret_cast<const char*>(name));
        if (list->getColValRef(row, 2, cell, 1))
            damSetText(cell, reinterpret_cast<const char*>(description));
        ECOsetParameterChanged(eci, 1);
    }
    return ok;
}
