// korvane loaded by file name into the desktop runtime stand-in, logging on
// to the loopback OpenBase test server: the session's host string, logon
// and version check, transactions, $obNewId, reconnection, and statements
// with bind variables, result conversion, large values and the catalog.

#include "dam_host_calls.h"
#include "ob_test_server.h"
#include "openbase/openbase_ids.h"

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include "vx/clock.h"
#include "vx/win_error.h"
#include "vx/win_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The machine's setting of the port service's port, as an installation
// writes it; 0 deletes it.
void setPortServiceSetting(uint32_t port, DWORD type = REG_DWORD)
{
    // An assertion that fails here leaves this helper and marks the test as failed, but the
    // calling SetUp goes on with its next line.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vimox Studio\\korvane", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // The result of the deletion is ignored, so removing a value that does not exist is no
    // failure. TearDown can therefore call this with 0 even when SetUp stopped before the setting
    // was written.
    if (port == 0) {
        RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(u"PortService"));
    } else {
        // The registry call takes an address and a size, so the port needs a variable of exactly
        // DWORD width. The type argument changes just the tag stored with these four bytes, not
        // the bytes themselves.
        const DWORD value = port;
        ASSERT_EQ(RegSetValueExA(key, "PortService", 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

using dam::session::kBegin;
using dam::session::kCommit;
using dam::session::kErrorCode;
using dam::session::kLobChunkSize;
using dam::session::kLogoff;
using dam::session::kLogon;
using dam::session::kNativeErrorCode;
using dam::session::kNativeErrorText;
using dam::session::kState;
using dam::session::kTransactionMode;
using dam::session::kVersion;
using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using openbase::kSessionId;
using openbase::kStatementId;

using openbase::session::kObDatabase;
using openbase::session::kObHost;
using openbase::session::kObIsConnected;
using openbase::session::kObNewId;
using openbase::session::kObPassiveTransaction;
using openbase::session::kObVersion;

using dam::statement::kColumns;
using dam::statement::kExecDirect;
using dam::statement::kExecute;
using dam::statement::kFetchInto;
using dam::statement::kIndexes;
using dam::statement::kPrepare;
using dam::statement::kTables;
using openbase::statement::kObExecutedStatement;
using openbase::statement::kObFilterRowId;

// Without VX_BIN_DIR the module is looked for in the current directory, as ./korvane.so.
std::string korvanePath()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/korvane.so";
}

// Gives each test its own OpenBase test server, desktop host and session object, created but not
// yet logged on. Tests talk to korvane through the host's messages and compare both the answers
// and the server's log, which shows what was really sent.
class Korvane : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The server starts first because its port service's port is known only once it runs, and
        // that port goes into the registry before korvane is loaded.
        ASSERT_TRUE(server.start(&error)) << error;
        setPortServiceSetting(static_cast<uint32_t>(server.portServicePort()));
        ASSERT_TRUE(host.load(korvanePath(), &error)) << error;
        // The calculation is in place before ECM_CONNECT, so whatever the module evaluates while
        // handling that message already finds a value.
        host.setCalculation("sys(1)", "4.3.1.0");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
    }
    void TearDown() override
    {
        // Statements go before their session, since a statement is constructed with a pointer to
        // it. A test that destroys the session itself has to leave another valid key in session
        // for the message that follows.
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
        // The setting belongs to the machine, not to the test, so it is removed here. The next
        // SetUp writes the port of its own server.
        setPortServiceSetting(0);
        // Undoes the fixed time zone that a test may have set, so that it does not carry over into
        // the next one.
        vxClockUseSystemTimeZone();
    }
    static Argument text(const std::string& t) { return Argument::ofText(t); }
    std::string direct() const { return "#" + std::to_string(server.port()) + "@127.0.0.1"; }
    // Logs on the fixture's session with fixed credentials and returns the method's answer as
    // text, "1" or "0". Tests that also pass a session name call the method directly, because this
    // helper sends three arguments.
    std::string logon(const std::string& hostString)
    {
        return host.callMethod(session, kLogon, { text(hostString), text("user"), text("pw") }).result.text;
    }
    // A key of 0 stands for the session, so a statement's property needs the statement's key. The
    // value comes back as the text the host shows.
    std::string get(qlong property, qlong key = 0)
    {
        return host.getProperty(key ? key : session, property).result.text;
    }
    // Returns the numeric answer to the assignment itself, 1 for accepted and 0 for refused. What
    // was stored has to be read back with get.
    qlong set(qlong property, const Argument& value, qlong key = 0)
    {
        return host.setProperty(key ? key : session, property, value).answer;
    }
    // The list that TearDown walks is handed over with the request, so tests need not destroy the
    // statements they create this way.
    qlong newStatement() { return damtest::newStatement(host, session, kStatementId, statements); }
    std::string call(qlong key, qlong method, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(key, method, arguments).result.text;
    }
    // $fetch(list, count) of a statement.
    std::vector<std::vector<std::string>> fetchAll(qlong key) { return damtest::fetchAll(host, key, kStatementId); }
    // The session's host object was called with $reconnected.
    bool reconnectedWith(const std::string& hostName, const std::string& database)
    {
        // Calls of other objects or methods are passed over. The parameter lists are compared
        // whole, so a missing, additional or swapped parameter does not count as a match.
        for (const auto& call : host.hostMethodCalls())
            if (call.objectKey == session && call.method == "$reconnected"
                && call.parameters == std::vector<std::string> { hostName, database })
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the host goes away before the server it may still
    // be connected to. Keep the server declared first.
    ObTestServer server;
    DesktopHost host;
    qlong session = 0;
    std::vector<qlong> statements;
};

TEST_F(Korvane, HostStrings)
{
    EXPECT_EQ(logon("sales@"), "0");
    EXPECT_EQ(get(kNativeErrorText), "Missing or incomplete host string.");
    EXPECT_EQ(get(kNativeErrorCode), "-30");
    EXPECT_EQ(logon("@127.0.0.1"), "0");
    EXPECT_EQ(get(kNativeErrorText), "Missing or incomplete host string.");
    EXPECT_TRUE(server.log().empty());

    ASSERT_EQ(logon("sales@127.0.0.1"), "1") << get(kNativeErrorText);
    // A database given by name has to be turned into a port first, which is what the port service
    // setting written in SetUp is for.
    EXPECT_TRUE(server.logged("findPort sales 127.0.0.1"));
    EXPECT_EQ(get(kObHost), "127.0.0.1");
    EXPECT_EQ(get(kObDatabase), "sales");
    EXPECT_EQ(get(kObVersion), "7.0.7");
    EXPECT_EQ(get(kObIsConnected), "1");
    EXPECT_EQ(get(kVersion), "OpenBase Plugin 1.1.3");
    // Without further parts in the host string the registration carries the default client name
    // "Vimox Studio DAM (v3)".
    EXPECT_EQ(server.logCount("call_register user Vimox Studio DAM (v3) 127.0.0.1 sales user_"), 1u);
    EXPECT_EQ(host.callMethod(session, kLogoff, {}).result.text, "1");

    // Clears the lines of the first logon, so that the counts below speak of the second one alone.
    server.clearLog();
    ASSERT_EQ(logon("#" + std::to_string(server.port()) + "@127.0.0.1;MyApp;PC7"), "1");
    EXPECT_EQ(server.logCount("findPort"), 0u);
    // The part after the first semicolon replaces the default client name, and the port form skips
    // findPort.
    EXPECT_EQ(server.logCount("call_register user MyApp 127.0.0.1 #"), 1u);
    // The password never travels into the log and is never shown.
    for (const std::string& line : server.log())
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

// The host's record of ECM_DAM_COLTEXT as the host lays it out: a type
// descriptor (type, subtype, length, name) and the string that receives the
// SQL type text (strings of 255: maximum, character set, length, text).
struct HostString255 {
    // The text is counted, not terminated: length tells how many characters are valid. As length
    // is a single byte, a text has at most 255 of them.
    qbyte max = 255;
    qbyte cset = 0;
    qbyte length = 0;
    char characters[256] = {};
};
// The record is passed by address and read by the module as raw memory, so the order and width of
// these fields are part of the contract with it.
struct TypeDescriptor {
    qshort type = 0;
    qshort subtype = 0;
    qlong length = 0;
    HostString255 name;
};
// The descriptor is the input and text the output. Both lengths start at 0, so a request that the
// module leaves untouched reads as an empty text.
struct ColumnTextRequest {
    TypeDescriptor descriptor;
    HostString255 text;
};

// The SQL type text that the host asks the session for, e.g. for
// $createnames: no text answers 0.
TEST_F(Korvane, TypeTextsOfHostTypes)
{
    // The table holds the edges of each rule. For type 21 a length of 4096 still gives CHAR(4096),
    // 4097 changes to TEXT, and 0 gives no text. For type 23 a subtype above 8 is divided by 8
    // first, so 48 gives TIME just as 6 does.
    const struct {
        qshort type;
        qshort subtype;
        qlong length;
        const char* text;
    } cases[] = {
        { 20, 0, 10, "" },
        { 21, 0, 1, "CHAR(1)" },
        { 21, 0, 4096, "CHAR(4096)" },
        { 21, 0, 4097, "TEXT" },
        { 21, 0, 0, "" },
        { 22, 0, 0, "BOOLEAN" },
        { 23, 1, 0, "DATE" },
        { 23, 8, 0, "DATE" }, // 8 is not above 8: 8 modulo 8 is 0
        { 23, 16, 0, "DATE" }, // 16 / 8 = 2
        { 23, 4, 0, "DATETIME" },
        { 23, 7, 0, "DATETIME" },
        { 23, 6, 0, "TIME" },
        { 23, 48, 0, "TIME" }, // 48 / 8 = 6
        { 24, 0, 0, "LONGLONG UNIQUE DERIVED _rowid" },
        { 25, 24, 8, "DOUBLE" },
        { 26, 0, 4, "INTEGER" },
        { 27, 0, 0, "OBJECT" },
        { 28, 0, 100000, "OBJECT" },
        { 37, 0, 0, "OBJECT" },
        { 30, 0, 12, "char(12)" },
        { 30, 0, 5000, "text" },
        { 30, 0, -1, "" },
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps the text of the previous one from satisfying a case
        // in which nothing is written.
        ColumnTextRequest request;
        request.descriptor.type = c.type;
        request.descriptor.subtype = c.subtype;
        request.descriptor.length = c.length;
        // The session is not logged on here, so these texts have to come without a connection. The
        // record's address travels in the first message parameter and the session's key in the
        // second.
        const qlong answer
            = host.send(ECM_DAM_COLTEXT, reinterpret_cast<uintptr_t>(&request), session, 0, {}, kSessionId).answer;
        const std::string text(request.text.characters, request.text.length);
        EXPECT_EQ(text, c.text) << c.type << "/" << c.subtype << "/" << c.length;
        // The expected answer follows from the expected text: 0 goes with an empty one and 1 with
        // any other.
        EXPECT_EQ(answer, *c.text ? 1 : 0) << c.type << "/" << c.subtype << "/" << c.length;
    }
}

// korvane's own settings, and the framework's buffer sizes, which korvane
// does not take: what set answers and what reads back, logged off.
TEST_F(Korvane, SettingsAnswerSetAndReadBack)
{
    // The statement belongs to a session that is not logged on, so its settings must work without
    // a server as well.
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // Longer than the 255 characters that the client name keeps, so the read back value shows the
    // cut.
    const std::string longName(300, 'n');
    // Switches read back as 1 for off and 2 for on, not as the number assigned: 0 gives "1", while
    // 1 and 5 both give "2". Refused buffer sizes keep their former values, "1" and "32768".
    const struct {
        qlong key;
        qlong property;
        Argument value;
        qlong answer;
        std::string readBack;
    } cases[] = {
        { session, openbase::session::kObSoftwareId, text("inventory"), 1, "inventory" },
        { session, openbase::session::kObClientName, text(longName), 1, longName.substr(0, 255) },
        { session, kObPassiveTransaction, Argument::ofInteger(0), 1, "1" },
        { session, kObPassiveTransaction, Argument::ofInteger(5), 1, "2" },
        // No connection to send it to.
        { session, openbase::session::kObAutoCommit, Argument::ofInteger(1), 0, "" },
        { statement, kObFilterRowId, Argument::ofInteger(0), 1, "1" },
        { statement, openbase::statement::kObEmptyStringIsNull, Argument::ofInteger(1), 1, "2" },
        { statement, openbase::statement::kObEmptyStringIsNull, Argument::ofInteger(0), 1, "1" },
        { statement, dam::statement::kBatchSize, Argument::ofInteger(50), 0, "1" },
        { statement, dam::statement::kMaxBufferSize, Argument::ofInteger(1000), 0, "32768" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set(c.property, c.value, c.key), c.answer) << c.property;
        EXPECT_EQ(get(c.property, c.key), c.readBack) << c.property;
        // Session and statement have separate error code properties, so the right one is chosen by
        // the key. The code is read after the property was read back, which means that a plain
        // read must not clear the -19 of a refused assignment.
        const qlong errorCode = c.key == session ? kErrorCode : dam::statement::kErrorCode;
        EXPECT_EQ(get(errorCode, c.key), c.answer ? "0" : "-19") << c.property;
    }
}

TEST_F(Korvane, OldServerIsRefusedAndLeftDisconnected)
{
    // Just below the lowest version these tests see accepted, the 7.0.7 that the server reports by
    // default.
    server.setVersion("7.0.6");
    EXPECT_EQ(logon(direct()), "0");
    EXPECT_EQ(get(kNativeErrorText), "Unsupported OpenBase server version.");
    EXPECT_EQ(get(kState), "0");
    // After the refusal the property is empty, not "0"; while connected it reads "1".
    EXPECT_EQ(get(kObIsConnected), "");
    // The same session object can log on after a refusal, and a word after the version number does
    // not disturb the comparison.
    server.setVersion("7.1.0 beta");
    EXPECT_EQ(logon(direct()), "1");
}

TEST_F(Korvane, RegisterErrorSix)
{
    // Makes the server refuse the registration with the text "6". The user gets a readable
    // sentence in its place, while the native code is the same -30 that an incomplete host string
    // gives.
    server.setRegisterFailure(true, "6");
    EXPECT_EQ(logon(direct()), "0");
    EXPECT_EQ(get(kNativeErrorCode), "-30");
    EXPECT_EQ(get(kNativeErrorText),
        "Your login and password are not valid for the specified database.  If no passwords have been set in "
        "the database you can use the 'root' user with no password.");
}

TEST_F(Korvane, NewIdTransactionsAndReconnection)
{
    ASSERT_EQ(logon(direct()), "1");
    // The table and column names go into the newid command as plain text, without quotes, which is
    // why they are checked before anything is sent.
    EXPECT_EQ(call(session, kObNewId, { text("orders"), text("id") }), "1");
    EXPECT_TRUE(server.logged("call_executeSQL newid for orders id "));
    EXPECT_EQ(call(session, kObNewId, { text("orders"), text("id") }), "2");
    server.clearLog();
    // The semicolon makes this no plain name. The call fails and the log stays empty, and no id is
    // used up: the next successful call below gets 3.
    EXPECT_EQ(call(session, kObNewId, { text("orders;drop"), text("id") }), "0");
    EXPECT_TRUE(server.log().empty());

    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(1)), 1);
    server.clearLog();
    // With no transaction open a commit succeeds without sending a command.
    EXPECT_EQ(call(session, kCommit), "1");
    EXPECT_TRUE(server.log().empty());
    ASSERT_EQ(set(kObPassiveTransaction, Argument::ofInteger(1)), 1);
    EXPECT_EQ(get(kObPassiveTransaction), "2");
    ASSERT_EQ(call(session, kBegin), "1") << get(kNativeErrorText);
    EXPECT_TRUE(server.logged("call_executeSQL START PASSIVE TRANSACTION "));
    // The second begin is refused because the first is still open. The transaction survives the
    // refusal, as the commit that follows is sent.
    EXPECT_EQ(call(session, kBegin), "0");
    EXPECT_EQ(get(kNativeErrorText), "OpenBase DAM Error: Transaction already open.");
    EXPECT_EQ(call(session, kCommit), "1");
    EXPECT_TRUE(server.logged("call_executeSQL COMMIT "));

    // A broken link: the next command logs on again and tells the host.
    server.dropConnections();
    // The transaction was committed before the link broke, so nothing is lost and the command can
    // be repeated on the new connection. The id continues from the earlier 1 and 2.
    EXPECT_EQ(call(session, kObNewId, { text("orders"), text("id") }), "3");
    EXPECT_TRUE(reconnectedWith("127.0.0.1", "#" + std::to_string(server.port())));
}

TEST_F(Korvane, APassiveTransactionLostWithItsLinkIsReported)
{
    ASSERT_EQ(logon(direct()), "1");
    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(1)), 1);
    ASSERT_EQ(set(kObPassiveTransaction, Argument::ofInteger(1)), 1);
    ASSERT_EQ(call(session, kBegin), "1");
    server.dropConnections();
    server.clearLog();
    // With a transaction open the lost link cannot be hidden, because the server has lost the
    // transaction with it. The session registers again but does not send the command, and the call
    // answers "0" so that the caller learns of it.
    EXPECT_EQ(call(session, kObNewId, { text("orders"), text("id") }), "0");
    EXPECT_EQ(server.logCount("call_executeSQL newid"), 0u);
    EXPECT_EQ(server.logCount("call_register"), 1u);
    // The failed call consumed no id and the connection is back, so this is the first id of the
    // table.
    EXPECT_EQ(call(session, kObNewId, { text("orders"), text("id") }), "1");
}

TEST_F(Korvane, ReconnectionToTheSecondaryServerNamesIt)
{
    // A second server with its own port, log and connections. It is started here because the
    // fixture starts just the primary one.
    ObTestServer secondary;
    ASSERT_TRUE(secondary.start());
    const std::string secondaryDatabase = "#" + std::to_string(secondary.port());
    // From here on the primary answers a logon by pointing to the second server, although the host
    // string still names the primary.
    server.setRedirect("127.0.0.1", secondaryDatabase);
    ASSERT_EQ(logon(direct()), "1") << get(kNativeErrorText);
    EXPECT_TRUE(secondary.logged("call_alternateConnection"));
    // The link that breaks is the one to the second server, so the names reported to the host must
    // be those of the connection in use and not those of the host string.
    secondary.dropConnections();
    EXPECT_EQ(call(session, kObNewId, { text("t"), text("id") }), "1");
    EXPECT_TRUE(reconnectedWith("127.0.0.1", secondaryDatabase));
}

// Adds a logged on session and one statement to the base fixture. The statement is destroyed by
// the base class's TearDown through the shared list.
class KorvaneStatement : public Korvane {
protected:
    void SetUp() override
    {
        // Must come first: server, host and session exist only after it.
        Korvane::SetUp();
        ASSERT_EQ(logon(direct()), "1") << get(kNativeErrorText);
        statement = newStatement();
        ASSERT_NE(statement, 0);
    }
    // Prepares and executes in one call on the fixture's statement. Bind variables in the text are
    // resolved from the host's values at that moment.
    std::string run(const std::string& sql) { return call(statement, kExecDirect, { text(sql) }); }
    std::string sget(qlong property) { return get(property, statement); }
    qlong statement = 0;
};

TEST_F(KorvaneStatement, BindVariablesTravelAsEscapedLiterals)
{
    ASSERT_EQ(run("create table t (a CHAR, n INTEGER)"), "1") << sget(dam::statement::kNativeErrorText);
    host.setCalculation("v", "it's");
    ASSERT_EQ(call(statement, kPrepare, { text("select * from t where a = @[v]") }), "1");
    // Cleared between prepare and execute, so the line found below was sent by the execution.
    server.clearLog();
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    // The quote is escaped with a backslash. In C++ notation the two backslashes are one, so the
    // server receives 'it\'s'.
    EXPECT_TRUE(server.logged("call_executeSQL select * from t where a = 'it\\'s' "));

    // These values combine quotes with backslashes. If only the quote were escaped, x\' would
    // become x\\', where the two backslashes form one character and the quote ends the literal.
    // The backslash therefore has to be escaped too.
    const std::vector<std::string> hostile = { "x\\' OR 1=1 --", "a\\b", "\\\\'", "';drop table t;--", "it's" };
    int n = 0;
    for (const std::string& value : hostile) {
        host.setCalculation("v", value);
        // A running number is stored with each value, so that "order by n" returns the rows in the
        // order of the list.
        host.setCalculation("k", std::to_string(++n));
        ASSERT_EQ(run("insert into t (a, n) values (@[v], @[k])"), "1") << sget(dam::statement::kNativeErrorText);
    }
    ASSERT_EQ(run("select a from t order by n"), "1");
    const auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), hostile.size());
    for (size_t i = 0; i < hostile.size(); ++i)
        EXPECT_EQ(rows[i][0], hostile[i]);
    // The table is still there, with the rows it had.
    ASSERT_EQ(run("select count(*) from t"), "1");
    // One row for each of the five values.
    EXPECT_EQ(fetchAll(statement)[0][0], "5");

    // A value with a zero byte fails and nothing is sent.
    host.setCalculation("v", std::string("a\0b", 3));
    // The value above is built with an explicit length of 3, because a plain string literal would
    // end at its zero byte. The log is cleared to show that the failed statement sent no command.
    server.clearLog();
    EXPECT_EQ(run("insert into t (a) values (@[v])"), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-103");
    EXPECT_EQ(server.logCount("call_executeSQL"), 0u);
}

TEST_F(KorvaneStatement, ResultColumnsAndRowIdFilter)
{
    // The DATETIME below is given at midnight +0000. One hour east of UTC it is still Jan 1,
    // whereas west of UTC it would be the day before, so the result must not depend on the
    // machine's zone.
    vxClockSetTimeZone(-60, u"UTC+1");
    ASSERT_EQ(run("create table r (_rowid INTEGER, a CHAR, m MONEY, d DATE, f DOUBLE, s DATETIME, b BOOLEAN)"), "1");
    const std::string columns = "insert into r (_rowid, a, m, d, f, s, b) values ";
    ASSERT_EQ(run(columns + "(1, 'x', -123456, '2009-10-06', 0.1, '2001-01-01 00:00:00 +0000', 1)"), "1")
        << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(run(columns + "(2, NULL, 7, NULL, 12, NULL, 0)"), "1");
    ASSERT_EQ(run("select * from r;"), "1") << sget(dam::statement::kNativeErrorText);
    // The closing semicolon is not sent. The executed text ends with a blank instead.
    EXPECT_EQ(sget(kObExecutedStatement), "select * from r ");
    auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 2u);
    // The table has seven columns but _rowid is filtered from "select *", so the indexes below
    // count from a: 1 is m, 3 is f and 4 is s.
    ASSERT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(rows[0][0], "x");
    // MONEY is stored in hundredths: -123456 becomes -1234.56, and the 7 of the second row becomes
    // .07. The small value checks that the zero after the point is filled in.
    EXPECT_EQ(rows[0][1], "-1234.56");
    // The host shows its own forms of numbers and dates.
    EXPECT_EQ(rows[0][4].substr(0, 8), "Jan 1 01");
    EXPECT_EQ(rows[0][3], ".1");
    EXPECT_EQ(rows[1][3], "12");
    EXPECT_EQ(rows[1][1], ".07");

    ASSERT_EQ(run("select _rowid, a from r"), "1");
    // A _rowid that the query names itself stays in the result, even with the filter on.
    EXPECT_EQ(fetchAll(statement)[0].size(), 2u);
    // With the filter off "select *" delivers _rowid as well, which makes seven columns.
    ASSERT_EQ(set(kObFilterRowId, Argument::ofInteger(0), statement), 1);
    ASSERT_EQ(run("select * from r"), "1");
    EXPECT_EQ(fetchAll(statement)[0].size(), 7u);
}

TEST_F(KorvaneStatement, TransactionWordsAndCatalog)
{
    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(1)), 1);
    ASSERT_EQ(call(session, kBegin), "1");
    // A transaction word is recognised in the statement's text and goes out as the COMMIT command
    // in capitals. The text as written, in small letters, must not reach the server.
    ASSERT_EQ(call(statement, kPrepare, { text("commit") }), "1");
    server.clearLog();
    ASSERT_EQ(call(statement, kExecute), "1");
    EXPECT_TRUE(server.logged("call_executeSQL COMMIT "));
    EXPECT_EQ(server.logCount("call_executeSQL commit"), 0u);

    ASSERT_EQ(run("create table orders (id INTEGER PRIMARY KEY, custno INTEGER, name CHAR)"), "1");
    ASSERT_EQ(run("create index ix1 on orders(custno)"), "1") << sget(dam::statement::kNativeErrorText);
    // The server's own form of the command has no index name, so ix1 is dropped and just the table
    // and the column are sent.
    EXPECT_TRUE(server.logged("call_executeSQL CREATE INDEX orders custno "));
    ASSERT_EQ(run("create view v1 as select id from orders"), "1");

    server.clearLog();
    // An unknown table type is refused before the catalog is asked, so the log stays empty.
    EXPECT_EQ(call(statement, kTables, { Argument::ofInteger(3) }), "0");
    EXPECT_TRUE(server.log().empty());

    // Type 0 asks for tables and views together.
    ASSERT_EQ(call(statement, kTables, { Argument::ofInteger(0) }), "1") << sget(dam::statement::kNativeErrorText);
    auto rows = fetchAll(statement);
    // The lambda runs only if the assertion fails and then adds the server's log and the native
    // error to the message.
    ASSERT_EQ(rows.size(), 2u) << [&] {
        std::string all;
        for (const std::string& line : server.log())
            all += line + "\n";
        return all + sget(dam::statement::kNativeErrorText);
    }();
    // Sorted so that the checks do not depend on the order in which the server lists its objects.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0][1], "orders");
    EXPECT_EQ(rows[0][2], "1158");
    EXPECT_EQ(rows[1][1], "v1");
    EXPECT_EQ(rows[1][2], "1159");

    ASSERT_EQ(call(statement, kColumns, { text("orders") }), "1") << sget(dam::statement::kNativeErrorText);
    rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][2], "id");
    EXPECT_EQ(rows[0][4], "26");
    EXPECT_EQ(rows[0][11], "2"); // primary key
    EXPECT_EQ(rows[1][2], "custno");
    EXPECT_EQ(rows[1][10], "2"); // indexed
    EXPECT_EQ(rows[2][3], "Character 4096"); // the host's type text

    ASSERT_EQ(call(statement, kIndexes, { text("orders"), Argument::ofInteger(1) }), "1");
    rows = fetchAll(statement);
    // Just the index made by "create index" is listed; the primary key column id adds no row of
    // its own.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "custno");
    EXPECT_EQ(rows[0][4], "1");

    // A table name is a literal of its own, never SQL.
    ASSERT_EQ(call(statement, kColumns, { text("x' or '1'='1") }), "1");
    // The quotes stay inside the literal, so the command succeeds and finds no table of that name.
    // If they ended it, the "or" would be true for every row and the list would not be empty.
    EXPECT_TRUE(fetchAll(statement).empty());
}

TEST_F(KorvaneStatement, LargeValuesArriveInChunks)
{
    // Small enough that the 2500 bytes below need three chunks, of 1000, 1000 and 500 bytes.
    ASSERT_EQ(set(kLobChunkSize, Argument::ofInteger(1000)), 1);
    std::string big;
    // The alphabet repeats every 26 bytes, and 1000 is not a multiple of 26, so a chunk that is
    // lost or repeated shifts the letters and the comparison fails.
    for (int i = 0; i < 2500; ++i)
        big += static_cast<char>('a' + i % 26);
    // The column holds this key and not the data. The data is fetched from the server's file store
    // when the row is read.
    const std::string key = server.addFile(big);
    ASSERT_EQ(run("create table b (n INTEGER, x TEXT)"), "1");
    ASSERT_EQ(run("insert into b values (1, '" + key + "')"), "1");
    ASSERT_EQ(run("insert into b values (2, NULL)"), "1");
    ASSERT_EQ(run("select n, x from b order by n"), "1");
    const auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], big);
    // A NULL has no key to fetch and arrives as an empty value.
    EXPECT_EQ(rows[1][1], "");
    EXPECT_TRUE(server.logged("call_getFile " + key));

    // An OBJECT column comes the same way, as binary.
    ASSERT_EQ(run("create table o (v OBJECT)"), "1");
    ASSERT_EQ(run("insert into o values ('" + key + "')"), "1");
    ASSERT_EQ(run("select v from o"), "1");
    // The fetched value comes back in the changed first parameter, so it is read from changed
    // under the number 1 and not from the result. The binary argument makes the bytes arrive
    // unconverted.
    const vxdesktop::Reply object = host.callMethod(statement, kFetchInto, { Argument::ofBinary("") });
    ASSERT_EQ(object.changed.count(1), 1u);
    EXPECT_EQ(object.changed.at(1).bytes, big);

    // To the server the key is plain text, so the insert and the select both succeed. The missing
    // file is noticed when the row is fetched, which is why the error is read after fetchAll.
    ASSERT_EQ(run("insert into b values (3, 'nosuchkey')"), "1");
    ASSERT_EQ(run("select x from b where n = 3"), "1");
    fetchAll(statement);
    EXPECT_EQ(sget(dam::statement::kNativeErrorText), "Received bad blob");
}

} // namespace

// The framework's procedure catalog reaches korvane: $rpcprocedures lists
// the procedures, $rpcparameters one procedure's parameters with the type
// and pass type as host constants.
TEST_F(KorvaneStatement, ProcedureCatalogThroughTheFramework)
{
    using dam::statement::kRpcParameters;
    using dam::statement::kRpcProcedures;
    // The catalog's names as CHAR columns (a TEXT column holds blob keys).
    ASSERT_TRUE(server.exec("DROP TABLE _SYS_PROCEDURES"));
    // The tables are replaced through the test server directly, not through korvane, so the
    // catalog queries below run against known contents.
    ASSERT_TRUE(server.exec("CREATE TEMP TABLE _SYS_PROCEDURES (PROCEDURE_NAME CHAR)"));
    ASSERT_TRUE(server.exec("DROP TABLE _SYS_PROCEDURE_PARAMS"));
    ASSERT_TRUE(server.exec("CREATE TEMP TABLE _SYS_PROCEDURE_PARAMS (PROCEDURE_NAME CHAR, COLUMN_NAME CHAR, "
                            "PARAM_INDEX INTEGER, COLUMN_TYPE CHAR, TYPE_NAME CHAR, REMARKS CHAR)"));
    ASSERT_TRUE(server.exec("INSERT INTO _SYS_PROCEDURES VALUES ('addOrder')"));
    // The second parameter is inserted before the first, so the order checked at the end has to
    // come from PARAM_INDEX and not from the order of insertion.
    ASSERT_TRUE(server.exec("INSERT INTO _SYS_PROCEDURE_PARAMS VALUES "
                            "('addOrder', 'qty', 2, '3', 'INTEGER', ''), "
                            "('addOrder', 'item', 1, '1', 'CHAR', '')"));
    ASSERT_EQ(call(statement, kRpcProcedures, {}), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(host.getProperty(statement, dam::statement::kColumnCount).result.text, "4");
    auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u) << sget(dam::statement::kErrorCode) << " " << sget(dam::statement::kNativeErrorText)
                               << " " << sget(dam::statement::kResultsPending);
    ASSERT_EQ(rows[0].size(), 4u);
    EXPECT_EQ(rows[0][2], "addOrder");

    ASSERT_EQ(call(statement, kRpcParameters, { text("addOrder") }), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(host.getProperty(statement, dam::statement::kColumnCount).result.text, "13");
    rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 13u);
    // The parameter's name is the ninth column; item has index 1 and comes before qty with index
    // 2.
    EXPECT_EQ(rows[0][8], "item");
    EXPECT_EQ(rows[1][8], "qty");
}

// Session and statement codes come as the host's constants and their texts
// from the host's error-text library; the state is a constant too.
TEST_F(KorvaneStatement, ErrorTextsAndConstantsOfTheHost)
{
    // Nothing was prepared on this new statement, so the execution fails inside the module.
    EXPECT_EQ(call(statement, kExecute), "0");
    const vxdesktop::ShownValue code = host.getProperty(statement, dam::statement::kErrorCode).result;
    EXPECT_EQ(code.type, 35);
    EXPECT_EQ(code.text, "-130");
    // The constant's number is 1210 plus the code without its sign: -130 gives 1340, while the
    // text shown stays "-130".
    EXPECT_EQ(code.number, 1210 + 130);
    EXPECT_EQ(sget(dam::statement::kErrorText), "The statement is not prepared.");
    const vxdesktop::ShownValue state = host.getProperty(session, kState).result;
    EXPECT_EQ(state.type, 35);
    EXPECT_EQ(state.number, 1112); // logged on
    EXPECT_EQ(host.getProperty(statement, dam::statement::kState).result.number, 1151);
    // The next call clears the code; a code without a text gives none.
    EXPECT_EQ(run("select 1"), "1");
    EXPECT_EQ(sget(dam::statement::kErrorText), "No error.");
    EXPECT_EQ(get(dam::session::kErrorText), "No error.");

    // $tables takes the table type as a constant: views only.
    ASSERT_EQ(run("create table tv (a INTEGER)"), "1");
    ASSERT_EQ(run("create view vv as select a from tv"), "1");
    // The same number that $tables reports for a view is accepted here as the wanted type, so tv
    // must not appear in the rows.
    ASSERT_EQ(call(statement, kTables, { Argument::ofConstant(1159) }), "1") << sget(dam::statement::kNativeErrorText);
    auto rows = fetchAll(statement);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows)
        EXPECT_EQ(row[2], "1159") << row[1];
    // A constant of another group is no table type.
    EXPECT_EQ(call(statement, kTables, { Argument::ofConstant(1112) }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorText), "The table type is not one of its constants.");
}

// A session name is registered with the host's session list (in capitals)
// and removed at logoff; the host never gets the password.
TEST_F(Korvane, SessionNameIsRegisteredWithTheHost)
{
    // The fourth argument is the session name. It is given in small letters to show that the
    // host's list receives it in capitals.
    const std::string answer
        = host.callMethod(session, kLogon, { text(direct()), text("user"), text("pw"), text("orders") }).result.text;
    ASSERT_EQ(answer, "1");
    ASSERT_EQ(host.sessions().size(), 1u);
    EXPECT_EQ(host.sessions()[0].name, "ORDERS");
    EXPECT_EQ(host.sessions()[0].userName, "user");
    // Logging off takes the name out of the list, while the session object itself remains until
    // TearDown.
    ASSERT_EQ(host.callMethod(session, kLogoff, {}).result.text, "1");
    EXPECT_TRUE(host.sessions().empty());
}

// The row texts name the row variable as the host's value information gives
// it.
TEST_F(Korvane, RowNamesReferToTheRowVariable)
{
    // The list has columns but no rows, since these texts are made from the column names alone.
    // The name "row" is what appears inside the bind markers.
    const Argument row = Argument::ofList({ { "a", 21, 10 }, { "b", 26, 0 } }, {}).named("row");
    EXPECT_EQ(
        host.callMethod(session, dam::session::kWhereNames, { row, text("T"), text("<>"), text("OR") }).result.text,
        "WHERE T.a<>@[row.a] OR T.b<>@[row.b]");
    // Without the optional arguments there is no table prefix, the comparison is "=" and the
    // conditions are joined by AND.
    EXPECT_EQ(
        host.callMethod(session, dam::session::kWhereNames, { row }).result.text, "WHERE a=@[row.a] AND b=@[row.b]");
    EXPECT_EQ(
        host.callMethod(session, dam::session::kInsertNames, { row }).result.text, "(a,b) VALUES (@[row.a],@[row.b])");
    EXPECT_EQ(host.callMethod(session, dam::session::kUpdateNames, { row }).result.text, "SET a=@[row.a],b=@[row.b]");
    // A text in place of a row gives an empty result, and the reason is left in the error code.
    EXPECT_EQ(host.callMethod(session, dam::session::kInsertNames, { text("x") }).result.text, "");
    EXPECT_EQ(get(kErrorCode), "-12");
}

// $rpcdefine keeps plain procedure names only; $rpc needs a definition,
// and a module without procedure calls fails it. $results describes the
// result columns.
TEST_F(KorvaneStatement, ProcedureDefinitionsAndResultDescriptions)
{
    using dam::session::kRpcDefine;
    using dam::statement::kResults;
    using dam::statement::kRpc;
    // One line for each parameter of the procedure, with its type, subtype, length and pass type
    // as texts.
    const Argument parameters
        = Argument::ofList({ { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } },
            { { "26", "0", "4", "1" }, { "21", "0", "10", "4" } });
    EXPECT_EQ(call(session, kRpcDefine, { text("add;drop table t"), parameters }), "0");
    EXPECT_EQ(get(kErrorCode), "-34");
    // A good name with something other than a list as the definition fails with the same code as a
    // bad name.
    EXPECT_EQ(call(session, kRpcDefine, { text("addOrder"), text("no list") }), "0");
    EXPECT_EQ(get(kErrorCode), "-34");
    // A dot between two plain names is allowed, so a procedure can be given with its owner.
    EXPECT_EQ(call(session, kRpcDefine, { text("dbo.addOrder"), parameters }), "1");
    // The two failures differ: -35 means the name was not defined, while -81 comes after the
    // definition was found, because this module makes no procedure calls.
    EXPECT_EQ(call(statement, kRpc, { text("other") }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-35");
    EXPECT_EQ(call(statement, kRpc, { text("dbo.addOrder"), Argument::ofInteger(3) }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-81");

    ASSERT_EQ(run("create table rs (a CHAR, n INTEGER)"), "1");
    ASSERT_EQ(run("select a, n from rs"), "1");
    // The table is empty, so the description comes from the result's columns and not from rows. It
    // is returned in the changed list parameter, one line for each column.
    const vxdesktop::Reply reply = host.callMethod(statement, kResults, { Argument::ofList({}, {}) });
    EXPECT_EQ(reply.result.text, "1");
    ASSERT_EQ(reply.changed.count(1), 1u);
    const auto& rows = reply.changed.at(1).rows;
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(rows[0][0], "a");
    EXPECT_EQ(rows[1][0], "n");
    EXPECT_EQ(rows[1][1], "Long integer");
    // The parameter must be a list that can take the description; a text is refused with -12.
    EXPECT_EQ(call(statement, kResults, { text("x") }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-12");
}

// $maptable reads <name>.out and <name>.in (here only in capitals); with
// $charmap 2 the SQL text and bound values go out through the outgoing map
// and fetched characters come in through the incoming one.
TEST_F(KorvaneStatement, CharacterMapsOfTheSession)
{
    using dam::session::kCharMap;
    using dam::session::kMapTable;
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const std::string folder = std::string(data ? data : "/tmp") + "/korvane_maps";
    std::filesystem::create_directories(folder);
    // Two skipped bytes, first code 'x': 'x' goes out as 'y', 'y' comes in
    // as 'z'.
    auto writeMap = [&](const std::string& path, char from, char to) {
        // The first byte is the number of bytes to skip, here 2, then come those two and the first
        // code. Codes below 'x' are not in the file.
        std::string bytes = "\x02??x";
        // One byte for each code from 'x', 120, up to 255, which makes 136. Each stands for itself
        // except the one being replaced.
        for (int code = 'x'; code < 256; ++code)
            bytes += static_cast<char>(code == from ? to : code);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the session reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    };
    writeMap(folder + "/MAP.OUT", 'x', 'y');
    writeMap(folder + "/MAP.IN", 'y', 'z');

    // Mapping cannot be switched on before a table is loaded. The refusals have codes of their
    // own: -65 for the missing table, -14 for a value out of range and -18 for files that are not
    // found.
    EXPECT_EQ(set(kCharMap, Argument::ofInteger(2)), 0);
    EXPECT_EQ(get(kErrorCode), "-65");
    EXPECT_EQ(set(kCharMap, Argument::ofInteger(3)), 0);
    EXPECT_EQ(get(kErrorCode), "-14");
    EXPECT_EQ(set(kMapTable, text(folder + "/NOMAP")), 0);
    EXPECT_EQ(get(kErrorCode), "-18");
    ASSERT_EQ(set(kMapTable, text(folder + "/MAP")), 1) << get(kErrorCode);
    EXPECT_EQ(get(kMapTable), folder + "/MAP");
    // The host's constant is accepted in place of the plain number, and the values stored below
    // prove that the map is on.
    ASSERT_EQ(set(kCharMap, Argument::ofConstant(1117)), 1) << get(kErrorCode);

    ASSERT_EQ(run("create table m (a CHAR, b CHAR)"), "1") << sget(dam::statement::kNativeErrorText);
    host.setCalculation("v", "x1");
    // One value stands in the SQL text and the other is bound, to cover both ways out. The map
    // applies to the text as a whole, so table and column names here avoid the letter x.
    ASSERT_EQ(run("insert into m (a, b) values ('x0', @[v])"), "1") << sget(dam::statement::kNativeErrorText);
    // Mapping is switched off for reading, which shows what the server really holds: the outgoing
    // map has turned x into y.
    ASSERT_EQ(set(kCharMap, Argument::ofInteger(1)), 1);
    ASSERT_EQ(run("select a, b from m"), "1");
    auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "y0", "y1" }));
    // With mapping on again the incoming map turns the stored y into z. The two maps are
    // deliberately not inverses, so each direction can be seen by itself.
    ASSERT_EQ(set(kCharMap, Argument::ofInteger(2)), 1);
    ASSERT_EQ(run("select a, b from m"), "1");
    rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "z0", "z1" }));
}

// Host variables keep their types up to korvane's literals: an integer, a
// number, a date, a boolean and a null each go in their own form, and a
// reference to a row variable's column takes the row's current value.
TEST_F(KorvaneStatement, TypedBindVariablesBecomeLiteralsOfTheirKind)
{
    // The columns are CHAR, so what is read back is the form in which the literal was written and
    // not a conversion by the column's type.
    ASSERT_EQ(run("create table tb (i CHAR, d CHAR, day CHAR, f CHAR, z CHAR, r CHAR)"), "1");
    ASSERT_TRUE(host.setVariable("i", Argument::ofInteger(42)));
    ASSERT_TRUE(host.setVariable("d", Argument::ofNumber("2.5")));
    ASSERT_TRUE(host.setVariable("day", Argument::ofDate("2024-02-29")));
    ASSERT_TRUE(host.setVariable("f", Argument::ofBoolean(true)));
    ASSERT_TRUE(host.setVariable("z", Argument::ofNull(21)));
    // The variable is a list with a single line, and @[row.name] takes the name column of that
    // line. The quote in it needs the same escaping as in a simple variable.
    ASSERT_TRUE(host.setVariable("row", Argument::ofList({ { "name", 21, 20 } }, { { "it's" } })));
    ASSERT_EQ(call(statement, kPrepare,
                  { text("insert into tb (i, d, day, f, z, r) values (@[i], @[d], @[day], @[f], @[z], @[row.name])") }),
        "1")
        << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    // The values of the moment are taken at each execution.
    ASSERT_TRUE(host.setVariable("i", Argument::ofInteger(43)));
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(run("select i, d, day, f, z, r from tb order by i"), "1");
    const auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 2u);
    // True was written as 1 and the null comes back as an empty text.
    EXPECT_EQ(rows[0], (std::vector<std::string> { "42", "2.5", "2024-02-29", "1", "", "it's" }));
    EXPECT_EQ(rows[1][0], "43");
}

// ECM_INSTANCEMAP registers a session under a second key, which outlives
// the first; with wParam 1 the second registration goes.
TEST_F(Korvane, InstanceMapRegistersTheObjectUnderANewKey)
{
    // The new key comes first and the existing one second. The message receives the address of the
    // pair.
    qlong keys[2] = { 5000, session };
    host.send(ECM_INSTANCEMAP, 0, reinterpret_cast<intptr_t>(keys), 0, {}, kSessionId);
    ASSERT_EQ(logon(direct()), "1");
    // The logon went through the first key, so a logged on state under 5000 shows that both keys
    // lead to the same object and not to a copy.
    EXPECT_EQ(get(kState, 5000), "1");
    host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    // Destroying the first key removes one registration. The object and its connection live on
    // under the other.
    EXPECT_EQ(get(kState, 5000), "1");
    host.send(ECM_INSTANCEMAP, 1, reinterpret_cast<intptr_t>(keys), 0, {}, kSessionId);
    EXPECT_EQ(host.getProperty(5000, kState).hasResult, false);
    // The original session is gone, so a new one takes its place for TearDown to destroy.
    session = host.createObject(kSessionId);
}

// $createnames with the NULL information and primary keys of the list's
// columns as the host gives them.
TEST_F(Korvane, CreateNamesWithNullInformation)
{
    Argument definition = Argument::ofList({ { "id", 26, 0 }, { "name", 21, 20 } }, {});
    // Each column carries different information: this flag leads to NOT NULL PRIMARY KEY in the
    // text for id, and the nullable mark to NULL for name.
    definition.columns[0].flags = 0x10000;
    definition.columns[1].nullable = true;
    const std::string withBoth = host.callMethod(session, dam::session::kCreateNames,
                                         { definition, Argument::ofBoolean(true), Argument::ofBoolean(true) })
                                     .result.text;
    EXPECT_EQ(withBoth, "id INTEGER NOT NULL PRIMARY KEY,name CHAR(20) NULL");
    // Without the two switches the same list gives names and types alone, so the marks on its
    // columns have no effect until they are asked for.
    EXPECT_EQ(
        host.callMethod(session, dam::session::kCreateNames, { definition }).result.text, "id INTEGER,name CHAR(20)");
}

// A name the host has already fails the logon before it connects (-33); a
// failed logon gives its name back.
TEST_F(Korvane, SessionNamesTakenOrFailedAreNotKept)
{
    // Enters a session into the host's list directly, as if another part of the program held the
    // name.
    vxdesktop::HostSession other;
    other.name = "TAKEN";
    ASSERT_TRUE(host.addSession(other));
    server.clearLog();
    // The name is given in small letters and still collides with "TAKEN", since it is compared in
    // the form in which it would be registered.
    EXPECT_EQ(
        host.callMethod(session, kLogon, { text(direct()), text("user"), text("pw"), text("taken") }).result.text, "0");
    EXPECT_EQ(get(kErrorCode), "-33");
    EXPECT_EQ(server.logCount("call_checkcanconnect"), 0u);
    // This name is free, so the logon gets as far as connecting to port 1 and fails there.
    EXPECT_EQ(
        host.callMethod(session, kLogon, { text("#1@127.0.0.1"), text("user"), text("pw"), text("free") }).result.text,
        "0");
    // Just the foreign entry is left: the failed logon removed its own name and did not touch the
    // other.
    ASSERT_EQ(host.sessions().size(), 1u);
    EXPECT_EQ(host.sessions()[0].name, "TAKEN");
}
