// ulbrest loaded by file name into the desktop runtime stand-in, over the
// call library of the tests (SQLite behind the CT-Library calls): session
// properties, transactions, remote passwords and the version cache;
// statements with bind variables, money and dates, messages, the catalog,
// $cancelresultset, $writelob and procedure status results; and once over
// FreeTDS's libct against a port where nothing listens.

#include "dam_host_calls.h"
#include "sybase/syb_ids.h"
#include "vxct_control.h"

#include "vxdesktop/desktop_host.h"

#include "vx/clock.h"
#include "vx/win_time.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using dam::session::kApiVersion;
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

using sybase::kSessionId;
using sybase::kStatementId;

using dam::session::kEmptyDateIsNull;
using dam::session::kRpcDefine;
using sybase::session::kLocale;
using sybase::session::kLogonTimeout;
using sybase::session::kMoneyDps;
using sybase::session::kProgramName;
using sybase::session::kSetRemotePassword;

using dam::statement::kBatchSize;
using dam::statement::kColumns;
using dam::statement::kExecDirect;
using dam::statement::kExecute;
using dam::statement::kFetch;
using dam::statement::kIndexes;
using dam::statement::kPrepare;
using dam::statement::kReturnValue;
using dam::statement::kRowsAffected;
using dam::statement::kRpc;
using dam::statement::kRpcProcedures;
using dam::statement::kTables;
using sybase::statement::kCancelResultSet;
using sybase::statement::kWriteLob;

// Without VX_BIN_DIR the libraries are looked for in the current folder.
std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

// Gives each test a loaded module and one session that is not logged on yet. The tests act through
// the host's messages and then check two sides: what the module answers, and what the call library
// logged as having reached it.
class Ulbrest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string library = binFolder() + "/vxctlib.so";
        // Set before the module is loaded, so that the variable is in place whenever the module
        // looks for its call library.
        setenv("VIMOX_SYBASE_CTLIB", library.c_str(), 1);
        std::string error;
        ASSERT_TRUE(host.load(binFolder() + "/ulbrest.so", &error)) << error;
        // Fixed answers for calculations the host is asked for. The text "orders" comes back as
        // the session's program name and goes to the library as appname at the logon.
        host.setCalculation("sys(1)", "4.3.1.0");
        host.setCalculation("$clib().$name", "orders");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
        // The call library is loaded by now; its test controls are found in
        // the same copy.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only if the library is already in the process. A null here
        // means the module did not load this library, and a fresh copy would have a log of its own
        // that stays empty.
        ASSERT_TRUE(handle);
        scriptMessage = reinterpret_cast<VxctScriptMessageFunction>(dlsym(handle, "vxct_script_message"));
        killConnections = reinterpret_cast<VxctKillConnectionsFunction>(dlsym(handle, "vxct_kill_connections"));
        callLog = reinterpret_cast<VxctLogFunction>(dlsym(handle, "vxct_log"));
        clearLog = reinterpret_cast<VxctClearLogFunction>(dlsym(handle, "vxct_clear_log"));
        // Gives back only the reference taken by the dlopen above. The function pointers stay
        // usable because the module still holds the library.
        dlclose(handle);
        ASSERT_TRUE(scriptMessage && killConnections && callLog && clearLog);
        // Drops the calls made while the session was created, so a test's counts start from zero.
        clearLog();
    }
    // Statements go before the session they were made from. A test that destroys the session
    // itself must put a new key into the member, as AStatementOutlivesItsSession does.
    void TearDown() override
    {
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }
    static Argument text(const std::string& t) { return Argument::ofText(t); }
    // Answers "1" or "0". The user is the same for every test; a failure is provoked through the
    // password.
    std::string logon(const std::string& server = "sales", const std::string& password = "pw")
    {
        return host.callMethod(session, kLogon, { text(server), text("dbo"), text(password) }).result.text;
    }
    // A key of 0 means the session. That is free to use as a marker because SetUp insists that
    // object keys are not 0.
    std::string get(qlong property, qlong key = 0)
    {
        return host.getProperty(key ? key : session, property).result.text;
    }
    // Returns the host's answer, 1 when the module took the value and 0 when it refused; the
    // reason is then in the error properties.
    qlong set(qlong property, const Argument& value, qlong key = 0)
    {
        return host.setProperty(key ? key : session, property, value).answer;
    }
    std::string call(qlong key, qlong method, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(key, method, arguments).result.text;
    }
    // The list is handed over so that the new key is among those TearDown destroys.
    qlong newStatement() { return damtest::newStatement(host, session, kStatementId, statements); }
    std::vector<std::vector<std::string>> fetchAll(qlong key) { return damtest::fetchAll(host, key, kStatementId); }
    // Takes a copy of the log at the time of the call, one entry for each logged line, so later
    // calls do not change a list already taken.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        std::istringstream in(callLog());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The language text sent since the log was cleared, its pieces joined.
    std::string sentText()
    {
        std::string sent;
        // The prefix is 15 characters long, so the search from 15 finds the blank after the third
        // field. In "ct_command 148 -99999 COMMIT" that blank is at 21 and the text begins at 22.
        for (const std::string& line : logLines())
            if (line.rfind("ct_command 148 ", 0) == 0)
                sent += line.substr(line.find(' ', 15) + 1);
        return sent;
    }
    // Matches beginnings, not whole lines: a count for "COMMIT" includes "COMMIT TRANSACTION", and
    // one for "ct_send" includes "ct_send_data". A zero therefore rules out all the longer forms
    // too.
    size_t logCount(const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& line : logLines())
            if (line.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }

    DesktopHost host;
    qlong session = 0;
    // Keys of the statements TearDown has to destroy.
    std::vector<qlong> statements;
    // These four point into the call library the module uses and are null until SetUp has found
    // them.
    VxctScriptMessageFunction scriptMessage = nullptr;
    VxctKillConnectionsFunction killConnections = nullptr;
    VxctLogFunction callLog = nullptr;
    VxctClearLogFunction clearLog = nullptr;
};

// As in every data access module, the session is named by string 2000 and
// the statement's name string 2001 does not exist, so its name is empty.
TEST_F(Ulbrest, TheObjectTableNamesTheSessionOnly)
{
    const vxdesktop::Reply objects = host.send(ECM_GETOBJECT);
    EXPECT_EQ(objects.answer, 1);
    // Stops the test here if the count is wrong, since the checks below index both rows.
    ASSERT_EQ(objects.result.rows.size(), 2u);
    EXPECT_EQ(objects.result.rows[0][0], std::to_string(kSessionId));
    EXPECT_EQ(objects.result.rows[0][1], "SYBASESESS:SYBASE Session");
    EXPECT_EQ(objects.result.rows[1][0], std::to_string(kStatementId));
    EXPECT_EQ(objects.result.rows[1][1], "");
}

// Works in two phases around the logon in the middle: what can be set while logged off, and what
// is then refused or sent on to the connection.
TEST_F(Ulbrest, SessionPropertiesAndRemotePasswords)
{
    EXPECT_EQ(get(kProgramName), "orders");
    EXPECT_EQ(get(kLogonTimeout), "60");
    // The 60 s it reads are the library's from the start.
    const qlong fresh = host.createObject(kSessionId);
    ASSERT_NE(fresh, 0);
    // The log was cleared after the fixture's session was made, so this one entry comes from the
    // second session.
    EXPECT_EQ(logCount("ct_config set 9116 60"), 1u);
    host.send(ECM_OBJDESTRUCT, 1, fresh, 0, {}, kSessionId);
    // A refused value leaves three traces, the error code, the native text and the native code,
    // and must leave the old value in place.
    EXPECT_EQ(set(kLogonTimeout, Argument::ofInteger(-1)), 0);
    EXPECT_EQ(get(kErrorCode), "-19");
    EXPECT_EQ(get(kNativeErrorText), "DAM Error:The login timeout value must be >= 0");
    EXPECT_EQ(get(kNativeErrorCode), "20010");
    EXPECT_EQ(get(kLogonTimeout), "60");
    // Zero is a valid value and reads back as 0, but the library is given -9999 instead of 0.
    EXPECT_EQ(set(kLogonTimeout, Argument::ofInteger(0)), 1);
    EXPECT_EQ(get(kLogonTimeout), "0");
    EXPECT_EQ(logCount("ct_config set 9116 -9999"), 1u);
    EXPECT_EQ(set(kLogonTimeout, Argument::ofInteger(30)), 1);
    EXPECT_EQ(get(kLogonTimeout), "30");

    // The property shows the value after rounding to a permitted number of places, not the one
    // that was set: 7 reads back as 6 and 15 as 14.
    const std::pair<qlong, const char*> dps[] = { { 7, "6" }, { 15, "14" }, { 2, "2" }, { 9, "8" } };
    for (auto [value, shown] : dps) {
        EXPECT_EQ(set(kMoneyDps, Argument::ofInteger(value)), 1);
        EXPECT_EQ(get(kMoneyDps), shown) << value;
    }
    EXPECT_EQ(get(kLocale), "us_english");
    // A locale the library does not know is refused and the earlier one stays in force.
    EXPECT_EQ(set(kLocale, text("nosuch")), 0);
    EXPECT_EQ(get(kLocale), "us_english");
    EXPECT_EQ(set(kLocale, text("french")), 1);
    EXPECT_EQ(get(kLocale), "french");

    // Fail-on-timeout needs a connection; password encryption waits for
    // the logon.
    EXPECT_EQ(set(sybase::session::kFailTimeout, Argument::ofInteger(1)), 0);
    EXPECT_EQ(get(kErrorCode), "-32");
    // The setting is accepted but only remembered. The count of 0 below shows that nothing reached
    // the library; after the logon the same entry is there once.
    EXPECT_EQ(set(sybase::session::kEncryptPassword, Argument::ofInteger(1)), 1);
    EXPECT_EQ(logCount("ct_con_props set 9135"), 0u);
    EXPECT_EQ(set(sybase::session::kQueryTimeout, Argument::ofInteger(-5)), 0);
    EXPECT_EQ(get(kNativeErrorText), "DAM Error:The query timeout value must be >= 0");

    // A remote password is set only while logged off, and never logged.
    EXPECT_EQ(call(session, kSetRemotePassword, { text("remote1"), text("s3cret") }), "1");
    EXPECT_EQ(logCount("ct_remote_pwd set remote1"), 1u);
    ASSERT_EQ(logon(), "1") << get(kNativeErrorText);
    // The refusal must come before the library is called, which the count of 0 for remote2 further
    // down confirms.
    EXPECT_EQ(call(session, kSetRemotePassword, { text("remote2"), text("s3cret") }), "0");
    EXPECT_EQ(get(kErrorCode), "-20");
    EXPECT_EQ(get(kNativeErrorText), "DAM Error:The session must be logged off");
    // The locale, too, can no longer be changed once the session is logged on.
    EXPECT_EQ(set(kLocale, text("german")), 0);
    EXPECT_EQ(logCount("ct_remote_pwd set remote2"), 0u);
    EXPECT_EQ(std::string(callLog()).find("s3cret"), std::string::npos);
    // The blank in front is part of the search: fields in a log line are separated by blanks, so a
    // logged password would follow one.
    EXPECT_EQ(std::string(callLog()).find(" pw"), std::string::npos);
    // Properties kept by the session while it was logged off are passed on during the logon, each
    // of them once.
    EXPECT_EQ(logCount("ct_con_props set appname orders"), 1u);
    EXPECT_EQ(logCount("ct_con_props set 9135 1"), 1u);
    EXPECT_EQ(get(kApiVersion), "Open Client 15.0");
}

// Mode 1 is the one in which the module keeps a transaction open itself. The counts add up over
// the whole test because the log is not cleared in between.
TEST_F(Ulbrest, TransactionsAndTheVersionCache)
{
    ASSERT_EQ(logon(), "1") << get(kNativeErrorText);
    // Logging on goes from server mode to automatic mode: nothing to commit.
    EXPECT_EQ(get(kTransactionMode), "0");
    EXPECT_EQ(logCount("ct_command 148 -99999 COMMIT"), 0u);

    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(2)), 1);
    EXPECT_EQ(logCount("ct_command 148 -99999 COMMIT"), 0u);
    // Entering mode 1 opens the first transaction at once, without waiting for a statement.
    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(1)), 1);
    EXPECT_EQ(logCount("ct_command 148 -99999 BEGIN TRANSACTION"), 1u);
    // A transaction is already open in this mode, so an explicit begin is refused with -45 and
    // sends nothing.
    EXPECT_EQ(call(session, kBegin), "0");
    EXPECT_EQ(get(kErrorCode), "-45");
    // A commit ends the open transaction and immediately begins the next, hence one COMMIT and a
    // second BEGIN.
    EXPECT_EQ(call(session, kCommit), "1") << get(kNativeErrorText);
    EXPECT_EQ(logCount("ct_command 148 -99999 COMMIT TRANSACTION"), 1u);
    EXPECT_EQ(logCount("ct_command 148 -99999 BEGIN TRANSACTION"), 2u);
    // Only leaving manual mode commits.
    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(0)), 1);
    EXPECT_EQ(logCount("ct_command 148 -99999 COMMIT TRANSACTION"), 2u);

    const std::string version = get(kVersion);
    EXPECT_EQ(version.rfind("Vimox CT stand-in over SQLite", 0), 0u) << version;
    // The second read is answered from the session's cache, so the query is counted once.
    EXPECT_EQ(get(kVersion), version);
    EXPECT_EQ(logCount("ct_command 148 -99999 select @@version"), 1u);
    // Logging off empties the cache. The next read after a new logon asks the server again, which
    // brings the count to 2 although the text is the same.
    EXPECT_EQ(call(session, kLogoff), "1");
    ASSERT_EQ(logon(), "1");
    EXPECT_EQ(get(kVersion), version);
    EXPECT_EQ(logCount("ct_command 148 -99999 select @@version"), 2u);
}

TEST_F(Ulbrest, ALogonFailureShowsTheServersMessage)
{
    EXPECT_EQ(logon("sales", "wrong"), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
    // The server's own words and number come through unchanged, without the "DAM Error:" prefix
    // the module puts before its own messages.
    EXPECT_EQ(get(kNativeErrorText), "Login failed.");
    EXPECT_EQ(get(kNativeErrorCode), "4002");
    EXPECT_EQ(get(kState), "0");
    // A failed logon leaves the session usable: the same object logs on with the right password.
    ASSERT_EQ(logon(), "1") << get(kNativeErrorText);
}

// Adds a logged-on session and one statement to the base fixture. Most tests first create their
// tables through run, then clear the log just before the call whose traffic they check.
class UlbrestStatement : public Ulbrest {
protected:
    void SetUp() override
    {
        Ulbrest::SetUp();
        ASSERT_EQ(logon(), "1") << get(kNativeErrorText);
        statement = newStatement();
        ASSERT_NE(statement, 0);
        // Removes what an earlier test may have left behind, so that the create statements do not
        // meet an existing table.
        for (const char* table : { "t", "m", "w", "k" })
            run(std::string("drop table if exists ") + table);
        run("drop view if exists kv");
        run("delete from vxct_procedures");
        clearLog();
    }
    // Executes directly, without a prepare. The answer is "1" or "0"; rows, if any, wait for
    // fetchAll.
    std::string run(const std::string& sql) { return call(statement, kExecDirect, { text(sql) }); }
    std::string sget(qlong property) { return get(property, statement); }
    qlong statement = 0;
};

TEST_F(UlbrestStatement, LargeBindVariablesGoAsLiteralsWithDoubledApostrophes)
{
    ASSERT_EQ(run("create table t (id int, small varchar(40), body text)"), "1")
        << sget(dam::statement::kNativeErrorText);
    // The chunk size decides how many pieces the long value is sent in, so it is kept small.
    ASSERT_EQ(set(kLobChunkSize, Argument::ofInteger(1000)), 1);
    // An apostrophe on each side of a chunk boundary, and a hostile tail.
    std::string body = std::string(999, 'a') + "'" + "'" + std::string(1500, 'b') + "'); drop table t; --";
    // The names in @[v] and @[s] are resolved by the host, which here answers with these texts.
    host.setCalculation("v", body);
    host.setCalculation("s", "it's small");
    // Prepared before the log is cleared, so that only the execution is counted.
    ASSERT_EQ(call(statement, kPrepare, { text("insert into t values (1, @[s], @[v])") }), "1");
    clearLog();
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    // The text goes in pieces: the statement, the quoted chunks, the rest;
    // the short value is a parameter.
    std::string sent;
    size_t pieces = 0;
    for (const std::string& line : logLines()) {
        // Collects the text as sentText does, but also needs the number of pieces.
        if (line.rfind("ct_command 148 ", 0) == 0) {
            const size_t at = line.find(' ', 15);
            sent += line.substr(at + 1);
            ++pieces;
        }
    }
    // Builds the expected literal on its own: every apostrophe of the value twice, all else
    // unchanged.
    std::string doubled;
    for (char c : body) {
        doubled += c;
        if (c == '\'')
            doubled += '\'';
    }
    EXPECT_EQ(sent, "insert into t values (1, @1, '" + doubled + "')");
    // The value has 2521 characters, so chunks of 1000 make three. With the statement before them
    // and the rest after them that is at least five pieces.
    EXPECT_GT(pieces, 4u);
    // The short value travels outside the text with its 10 characters, so its apostrophe is not
    // doubled.
    EXPECT_EQ(logCount("ct_setparam 0 10"), 1u);

    // That the table can still be read, and returns the value exactly, shows that the tail of the
    // text was stored as data and not executed.
    ASSERT_EQ(run("select small, body from t"), "1");
    const auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "it's small");
    EXPECT_EQ(rows[0][1], body);
    ASSERT_EQ(run("select count(*) from t"), "1");
    EXPECT_EQ(fetchAll(statement)[0][0], "1");
}

// One prepared statement is executed three times with changing values: variables are read at each
// execution, not at the prepare.
TEST_F(UlbrestStatement, TypedVariablesDatesAndNulls)
{
    ASSERT_EQ(run("create table t (id int, at datetime, note varchar(20))"), "1");
    ASSERT_TRUE(host.setVariable("n", Argument::ofInteger(5)));
    ASSERT_TRUE(host.setVariable("d", Argument::ofDate("2000-01-01 12:00")));
    // A null still has a type, here 21, and the type decides how it is sent.
    ASSERT_TRUE(host.setVariable("c", Argument::ofNull(21)));
    ASSERT_EQ(call(statement, kPrepare, { text("insert into t values (@[n], @[d], @[c])") }), "1");
    clearLog();
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    // Dates go into the text, integers and texts as parameters (a null one
    // without data).
    EXPECT_EQ(sentText(), "insert into t values (@1, '20000101 12:00', @3)");
    EXPECT_EQ(logCount("ct_setparam 8 4"), 1u);
    EXPECT_EQ(logCount("ct_setparam 0 0 null"), 1u);

    // A null date is written into the text as well, unlike the null text, which stays a parameter.
    ASSERT_TRUE(host.setVariable("d", Argument::ofNull(23)));
    clearLog();
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(sentText(), "insert into t values (@1, NULL, @3)");

    // The server's date-time begins in 1753.
    ASSERT_TRUE(host.setVariable("d", Argument::ofDate("1700-06-01")));
    clearLog();
    EXPECT_EQ(call(statement, kExecute), "0");
    // The failure arises while the command text is being built, so nothing may have been sent.
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-81");
    EXPECT_EQ(logCount("ct_send"), 0u);

    ASSERT_EQ(run("select id, at, note from t order by at"), "1");
    const auto rows = fetchAll(statement);
    // Two rows, because the third execution stored nothing. The null date sorts first, which puts
    // the full row at index 1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "5");
    EXPECT_EQ(rows[1][1], "Jan 1 00  12:00:00");
    EXPECT_EQ(rows[0][1], "");
}

// An empty date goes as a blank, which the server stores as 1 January
// 1900, unless the session's $emptydateisnull makes it NULL.
TEST_F(UlbrestStatement, AnEmptyDateIsABlankOrNullAsTheSessionSays)
{
    ASSERT_EQ(run("create table t (id int, at datetime)"), "1");
    // An empty date is not the same as a null one; only the empty one is subject to the setting.
    ASSERT_TRUE(host.setVariable("d", Argument::ofEmpty(23)));
    ASSERT_EQ(call(statement, kPrepare, { text("insert into t values (1, @[d])") }), "1");
    for (const bool isNull : { false, true }) {
        SCOPED_TRACE(isNull);
        // The setting is changed after the prepare and must still take effect, so it is looked up
        // at the execution.
        ASSERT_EQ(set(kEmptyDateIsNull, Argument::ofBoolean(isNull)), 1);
        clearLog();
        ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
        EXPECT_EQ(sentText(), isNull ? "insert into t values (1, NULL)" : "insert into t values (1, ' ')");
    }
}

// A procedure's empty date parameter follows the same setting: with
// $emptydateisnull on it goes as a NULL parameter; without it the date
// has no day the server can hold and the call fails before it is sent.
TEST_F(UlbrestStatement, AnEmptyDateParameterOfAProcedureIsNullAsTheSessionSays)
{
    ASSERT_EQ(run("insert into vxct_procedures values ('dp', 'select @1 is null', 0)"), "1");
    // A procedure is defined by a list with one row for each parameter, giving its type, subtype,
    // length and the way it is passed. In these tests pass 1 is input, 2 output, 3 both, and 4
    // marks the row of the return value.
    const std::vector<Argument::Column> columns
        = { { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } };
    ASSERT_EQ(call(session, kRpcDefine, { text("dp"), Argument::ofList(columns, { { "23", "0", "0", "1" } }) }), "1")
        << get(kNativeErrorText);
    for (const bool isNull : { false, true }) {
        SCOPED_TRACE(isNull);
        ASSERT_EQ(set(kEmptyDateIsNull, Argument::ofBoolean(isNull)), 1);
        clearLog();
        const std::string answer = call(statement, kRpc, { text("dp"), Argument::ofEmpty(23) });
        // The failing case ends here: no rows are expected, and the absence of ct_send shows that
        // the call stopped before the server was involved.
        if (!isNull) {
            EXPECT_EQ(answer, "0");
            EXPECT_EQ(sget(dam::statement::kErrorCode), "-101");
            EXPECT_EQ(logCount("ct_send"), 0u);
            continue;
        }
        ASSERT_EQ(answer, "1") << sget(dam::statement::kNativeErrorText);
        EXPECT_EQ(logCount("ct_setparam 12 0 null"), 1u);
        // The body selects whether @1 is null, so the 1 proves that a real null arrived and not a
        // blank date.
        EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1" } }));
    }
}

TEST_F(UlbrestStatement, CursorsAreDeclaredOnceAndReopened)
{
    ASSERT_EQ(run("create table t (id int)"), "1");
    ASSERT_EQ(run("insert into t values (1); insert into t values (2)"), "1");
    // From here on this statement reads through a cursor instead of a plain command.
    ASSERT_EQ(set(dam::statement::kUseCursor, Argument::ofInteger(1), statement), 1);
    ASSERT_EQ(call(statement, kPrepare, { text("select id from t order by id") }), "1");
    clearLog();
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1" }, { "2" } }));
    ASSERT_EQ(call(statement, kExecute), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1" }, { "2" } }));
    // The query text goes to the library once for both executions, whereas the entry with 701
    // appears for each of them.
    EXPECT_EQ(logCount("ct_cursor 700 -99999 select id from t order by id"), 1u);
    EXPECT_EQ(logCount("ct_cursor 701 8"), 2u);
    // The one close so far belongs to the second execution, which had to close the cursor before
    // opening it again.
    EXPECT_EQ(logCount("ct_cursor 706"), 1u);
    EXPECT_EQ(call(statement, dam::statement::kClear), "1");
    // Clearing closes the cursor a last time, now with 711, since the declaration is not needed
    // any more.
    EXPECT_EQ(logCount("ct_cursor 706 711"), 1u);
}

TEST_F(UlbrestStatement, MoneyDatesNumbersAndBatches)
{
    ASSERT_EQ(
        run("create table m (id int, amount money, at datetime, n numeric(10,3), s smallint, b bit, r real)"), "1");
    // Ten equal rows, so that the batch size of 4 below does not divide them evenly.
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(
            run("insert into m values (" + std::to_string(i) + ", 12.3456, '2024-02-29 13:45:30.5', 1.5, -3, 1, 0.5)"),
            "1")
            << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(run("update m set s = 4 where id > 7"), "1");
    // Rows 8, 9 and 10 have an id above 7.
    EXPECT_EQ(sget(kRowsAffected), "3");
    ASSERT_EQ(set(kMoneyDps, Argument::ofInteger(2)), 1);
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(4), statement), 1);
    clearLog();
    ASSERT_EQ(run("select id, amount, at, n, s, b, r from m order by id"), "1")
        << sget(dam::statement::kNativeErrorText);
    const auto rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 10u);
    // Each type has its own form: the money is rounded to the two places set above, the numeric is
    // filled up to its scale of 3, the time drops the half second, and the real has no leading
    // zero.
    EXPECT_EQ(rows[0], (std::vector<std::string> { "1", "12.35", "Feb 29 24  13:45:30", "1.500", "-3", "1", ".5" }));
    EXPECT_EQ(rows[9][0], "10");
    EXPECT_EQ(rows[9][4], "4");
    // Ten rows in batches of four: three fetches and the end.
    EXPECT_EQ(logCount("ct_fetch -204"), 1u);
}

// The batch shrinks until the widest column's buffer fits $maxbuffersize.
TEST_F(UlbrestStatement, BatchShrinksToTheBufferLimit)
{
    ASSERT_EQ(run("create table w (id int, s varchar(100))"), "1") << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(50), statement), 1);
    // The varchar(100) is the widest column: 1000 / 100 = 10 rows fit, so the 50 asked for come
    // down to 10, and the property shows the reduced number.
    ASSERT_EQ(set(dam::statement::kMaxBufferSize, Argument::ofInteger(1000), statement), 1);
    ASSERT_EQ(run("select id, s from w"), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(sget(kBatchSize), "10");
}

TEST_F(UlbrestStatement, MessagesUpToSeverityTenAreInformation)
{
    // The message is queued for the next command. Severity 10 lets that command succeed, with -91
    // as a note that there is information to read.
    scriptMessage(5701, 10, "Changed database context\nto 'sales'.");
    EXPECT_EQ(run("select 1"), "1");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-91");
    // The line feed is removed and nothing is put in its place, which is why two words run
    // together.
    EXPECT_EQ(sget(dam::statement::kNativeErrorText), "Changed database contextto 'sales'.");
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1" } }));

    // One step higher, severity 11, and the same statement fails.
    scriptMessage(9999, 11, "Grave.");
    EXPECT_EQ(run("select 1"), "0");
    EXPECT_EQ(sget(dam::statement::kNativeErrorText), "Grave.");

    EXPECT_EQ(run("select * from nosuch"), "0");
    EXPECT_NE(sget(dam::statement::kNativeErrorText).find("nosuch"), std::string::npos);
    // A command that succeeds without messages resets the error code, so an old failure does not
    // linger.
    EXPECT_EQ(run("select 2"), "1");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "0");
}

TEST_F(UlbrestStatement, CancelResultSetRpcProceduresAndStatusResults)
{
    // Without a result set there is nothing to cancel, and the call fails with -132.
    EXPECT_EQ(call(statement, kCancelResultSet), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-132");
    EXPECT_EQ(call(statement, kRpcProcedures, { text("") }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-124");

    ASSERT_EQ(run("select 1 union all select 2"), "1");
    clearLog();
    EXPECT_EQ(call(statement, kCancelResultSet), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(logCount("ct_cancel 6000"), 1u);

    ASSERT_EQ(run("insert into vxct_procedures values ('p', 'select 41 union all select 42', 7)"), "1");
    ASSERT_EQ(run("exec p"), "1") << sget(dam::statement::kNativeErrorText);
    // The rows have to be read to their end first: the status follows them in the results.
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "41" }, { "42" } }));
    EXPECT_EQ(sget(kReturnValue), "7");
    // $clear forgets the status; a method id the module does not add is
    // unknown (-20).
    EXPECT_EQ(call(statement, dam::statement::kClear), "1");
    EXPECT_EQ(sget(kReturnValue), "");
    EXPECT_EQ(call(statement, 2699), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-20");

    // A defined procedure: its return value is the status, its input a
    // parameter of the remote procedure command.
    ASSERT_EQ(run("insert into vxct_procedures values ('q', 'select @1 as echoed', 3)"), "1");
    const std::vector<Argument::Column> columns
        = { { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } };
    // The first row, with pass 4, describes the return value and takes no argument in the call.
    // The second describes the only input.
    ASSERT_EQ(call(session, kRpcDefine,
                  { text("q"), Argument::ofList(columns, { { "26", "0", "0", "4" }, { "21", "0", "10", "1" } }) }),
        "1")
        << get(kNativeErrorText);
    clearLog();
    ASSERT_EQ(call(statement, kRpc, { text("q"), text("it's") }), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(sget(dam::statement::kSqlText), "q"); // $sqltext: the command's text, the procedure's name
    // The command is started with 149 and carries just the procedure's name; the value follows as
    // a parameter of 4 characters with its apostrophe single.
    EXPECT_EQ(logCount("ct_command 149 -99999 q"), 1u);
    EXPECT_EQ(logCount("ct_setparam 0 4"), 1u);
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "it's" } }));
    EXPECT_EQ(sget(kReturnValue), "3");
}

TEST_F(UlbrestStatement, FurtherResultSetsAreFetchedInTurn)
{
    using Rows = std::vector<std::vector<std::string>>;
    // The two sets differ in the number of columns and in type, so a description left over from
    // the first would be noticed.
    const std::string twoSelects = "select 1 as a union all select 2; select 'x' as b, 3 as c";
    ASSERT_EQ(run(twoSelects), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(sget(dam::statement::kColumnCount), "1");
    EXPECT_EQ(fetchAll(statement), (Rows { { "1" }, { "2" } }));
    // The fetch that ended the first set described the second.
    EXPECT_EQ(sget(dam::statement::kResultsPending), "YES");
    // The column count has already changed although no row of the second set has been fetched.
    EXPECT_EQ(sget(dam::statement::kColumnCount), "2");
    EXPECT_EQ(fetchAll(statement), (Rows { { "x", "3" } }));
    EXPECT_EQ(sget(dam::statement::kResultsPending), "NO");
    // With every set used up, a fetch answers "2" and reports -132, the same code as a cancel with
    // nothing pending.
    EXPECT_EQ(call(statement, kFetch), "2");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-132");

    // Cancelling the first set leaves the second pending, then nothing.
    ASSERT_EQ(run(twoSelects), "1");
    EXPECT_EQ(call(statement, kCancelResultSet), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(sget(dam::statement::kResultsPending), "YES");
    EXPECT_EQ(fetchAll(statement), (Rows { { "x", "3" } }));
    ASSERT_EQ(run(twoSelects), "1");
    // Each cancel drops one set, so the first two succeed and the third finds nothing.
    EXPECT_EQ(call(statement, kCancelResultSet), "1");
    EXPECT_EQ(call(statement, kCancelResultSet), "1");
    EXPECT_EQ(sget(dam::statement::kResultsPending), "NO");
    EXPECT_EQ(call(statement, kCancelResultSet), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-132");

    // A procedure's rows, then its status.
    ASSERT_EQ(run("insert into vxct_procedures values ('two', 'select 5; select 6, 7', 9)"), "1");
    ASSERT_EQ(run("exec two"), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(fetchAll(statement), (Rows { { "5" } }));
    EXPECT_EQ(fetchAll(statement), (Rows { { "6", "7" } }));
    // The status is available only after both of the procedure's sets have been read.
    EXPECT_EQ(sget(kReturnValue), "9");
}

TEST_F(UlbrestStatement, OutputParametersOfAProcedureGoBackIntoTheCallsVariables)
{
    // The body's "output select" is the procedure's parameter result.
    ASSERT_EQ(run("insert into vxct_procedures values ('op', 'output select @1 * 2, @3 || ''!'', 2.5', 5)"), "1");
    const std::vector<Argument::Column> columns
        = { { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } };
    // The rows in order are the return value, an input, an output, a text passed both ways, and an
    // output with two decimals. The call supplies arguments for the last four.
    ASSERT_EQ(call(session, kRpcDefine,
                  { text("op"),
                      Argument::ofList(columns,
                          { { "26", "0", "0", "4" }, { "26", "0", "0", "1" }, { "26", "0", "0", "2" },
                              { "21", "0", "20", "3" }, { "25", "2", "0", "2" } }) }),
        "1")
        << get(kNativeErrorText);
    const vxdesktop::Reply reply = host.callMethod(statement, kRpc,
        { text("op"), Argument::ofInteger(21), Argument::ofNull(26), text("abc"), Argument::ofNull(25) });
    ASSERT_EQ(reply.result.text, "1") << sget(dam::statement::kNativeErrorText);
    // Only parameters with pass 2 or 3 are given back; the plain input is not among the changed
    // ones.
    ASSERT_EQ(reply.changed.size(), 3u);
    // The keys are positions in the call, where the procedure's name is argument 1. Argument 3 is
    // therefore the second parameter, and holds 21 * 2 = 42.
    EXPECT_EQ(reply.changed.at(3).text, "42");
    EXPECT_EQ(reply.changed.at(4).text, "abc!");
    // The 2.5 is shown with two places because the parameter was defined with subtype 2.
    EXPECT_EQ(reply.changed.at(5).text, "2.50");
    EXPECT_EQ(sget(kReturnValue), "5");
    // The outputs were taken in during the call itself, so nothing is left waiting.
    EXPECT_EQ(sget(sybase::statement::kRpcParamsPending), "NO");
    EXPECT_EQ(sget(dam::statement::kResultsPending), "NO");

    // After rows (as servers send them for procedures that select), the
    // outputs still reach the call's variables: the rows are read at the
    // call and $fetch hands them out, one result set after the other, in
    // batches of $batchsize.
    ASSERT_EQ(run("insert into vxct_procedures values ('rp', "
                  "'select n, t from (select 1 n, ''one  '' t union select 2, ''two'') order by n; "
                  "select ''x''; output select @1 + 1, @2 || ''?''', 3)"),
        "1");
    ASSERT_EQ(call(session, kRpcDefine,
                  { text("rp"), Argument::ofList(columns, { { "26", "0", "0", "3" }, { "21", "0", "20", "3" } }) }),
        "1");
    // With a batch of 1 the first set, which has two rows, needs more than one batch to be handed
    // out.
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(1), statement), 1);
    const vxdesktop::Reply rows
        = host.callMethod(statement, kRpc, { text("rp"), Argument::ofInteger(7), text("it's") });
    ASSERT_EQ(rows.result.text, "1") << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(rows.changed.size(), 2u);
    // The outputs are 7 + 1 and the text with "?" added. They are already there although no row
    // has been fetched yet.
    EXPECT_EQ(rows.changed.at(2).text, "8");
    EXPECT_EQ(rows.changed.at(3).text, "it's?");
    EXPECT_EQ(sget(kReturnValue), "3");
    EXPECT_EQ(sget(sybase::statement::kRpcParamsPending), "NO");
    // The blanks at the end of "one  " must survive the storing of the rows at the call.
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1", "one  " }, { "2", "two" } }));
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "x" } }));
    // A fetch after the last stored set gives no rows.
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> {}));

    // $cancelresultset drops the rest of a set read at the call; the next
    // set is pending.
    ASSERT_EQ(host.callMethod(statement, kRpc, { text("rp"), Argument::ofInteger(1), text("a") }).result.text, "1");
    // Nothing was fetched before, so both rows of the first set are dropped and the fetch below
    // starts with the second set.
    EXPECT_EQ(call(statement, kCancelResultSet), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "x" } }));
    EXPECT_EQ(call(statement, kCancelResultSet), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-132");
}

TEST_F(UlbrestStatement, WriteLobChecksItsColumnAndSendsInChunks)
{
    ASSERT_EQ(run("create table w (id int, n int, body text)"), "1");
    ASSERT_EQ(run("insert into w values (1, 5, 'old')"), "1");
    // The column is an int, so the write is refused before any data is sent.
    EXPECT_EQ(call(statement, kWriteLob, { text("new"), text("w"), text("n"), text("where id = 1") }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-20");
    EXPECT_EQ(
        sget(dam::statement::kNativeErrorText), "DAM Error:The column to be updated was not a TEXT or IMAGE column");

    // A name that is not a plain identifier is treated like a missing one and gets the same
    // message.
    EXPECT_EQ(call(statement, kWriteLob, { text("new"), text("w; drop table w"), text("body") }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-10");
    EXPECT_EQ(sget(dam::statement::kNativeErrorText),
        "DAM Error:The table name must be a character string which is not null or empty");
    // An empty text is refused; an empty list is not, as the test of list images shows.
    EXPECT_EQ(call(statement, kWriteLob, { text(""), text("w"), text("body") }), "0");
    EXPECT_EQ(sget(dam::statement::kNativeErrorText), "DAM Error:The Vimox field can not be null or empty");

    ASSERT_EQ(set(kLobChunkSize, Argument::ofInteger(1000)), 1);
    std::string value;
    for (int i = 0; i < 500; ++i)
        value += "line " + std::to_string(i) + " it's\n";
    clearLog();
    EXPECT_EQ(call(statement, kWriteLob, { text(value), text("w"), text("body"), text("where id = 1") }), "1")
        << sget(dam::statement::kNativeErrorText);
    // The value has 6890 characters, so six full chunks are sent and the remaining 890 go in a
    // shorter one that this prefix does not match.
    EXPECT_EQ(logCount("ct_send_data 1000"), value.size() / 1000);
    // The whole length is announced before the data. It is the length of the value as it stands,
    // since apostrophes are not doubled on this path.
    EXPECT_EQ(logCount("ct_data_info set " + std::to_string(value.size()) + " 1"), 1u);
    ASSERT_EQ(run("select body from w where id = 1"), "1");
    EXPECT_EQ(fetchAll(statement)[0][0], value);
}

// The rows of the list whose byte image a server gave back as hex digits;
// one row "not a list image" when the bytes do not read as a list.
std::vector<std::vector<std::string>> listOfHexImage(const std::string& hex)
{
    std::string bytes;
    // Stops before a single last digit, so substr always gets two; the odd length itself is
    // rejected below.
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    qshort err = 0;
    // The constructor reports through err whether the bytes form a list. Until setList is called
    // the object belongs to this function, so the error branch deletes it.
    auto* list = new lsttype(reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &err);
    if (err != 0 || hex.size() % 2 != 0) {
        delete list;
        return { { "not a list image" } };
    }
    fldval value;
    // After this call the function no longer deletes the list; the value holds it.
    value.setList(list, qtrue, qfalse);
    return vxdesktop::showValue(value).rows;
}

TEST_F(UlbrestStatement, WriteLobOfAListWritesTheHostsImageWhole)
{
    ASSERT_EQ(run("create table w (id int, body text, pic image)"), "1");
    ASSERT_EQ(run("insert into w values (1, 'old', 'old')"), "1");
    const std::vector<Argument::Column> columns = { { "id", 26, 0 }, { "name", 21, 40 } };
    std::vector<std::vector<std::string>> rows;
    // 400 rows make the image several chunks long, and the apostrophes would show any doubling on
    // the way.
    for (int i = 1; i <= 400; ++i)
        rows.push_back({ std::to_string(i * 7), "row " + std::to_string(i) + " it's" });
    // The image goes out in many chunks and must arrive whole.
    ASSERT_EQ(set(kLobChunkSize, Argument::ofInteger(1000)), 1);
    // The same image goes into a binary and a text column; neither may alter its bytes.
    for (const char* column : { "pic", "body" }) {
        SCOPED_TRACE(column);
        clearLog();
        EXPECT_EQ(call(statement, kWriteLob,
                      { Argument::ofList(columns, rows), text("w"), text(column), text("where id = 1") }),
            "1")
            << sget(dam::statement::kNativeErrorText);
        EXPECT_GT(logCount("ct_send_data 1000"), 3u);
        // Read back as hex digits, so that the bytes cannot be converted on their way through a
        // text result.
        ASSERT_EQ(run(std::string("select hex(") + column + ") from w where id = 1"), "1");
        const auto hex = fetchAll(statement);
        ASSERT_EQ(hex.size(), 1u);
        EXPECT_EQ(listOfHexImage(hex[0][0]), rows);
    }
    // An empty list still has an image (its definition), so it is written.
    EXPECT_EQ(
        call(statement, kWriteLob, { Argument::ofList(columns, {}), text("w"), text("pic"), text("where id = 1") }),
        "1")
        << sget(dam::statement::kNativeErrorText);
    ASSERT_EQ(run("select hex(pic) from w where id = 1"), "1");
    // No rows, and not the "not a list image" row either: the bytes written do read as a list.
    EXPECT_TRUE(listOfHexImage(fetchAll(statement)[0][0]).empty());
}

TEST_F(UlbrestStatement, CatalogThroughSystemProceduresAndTables)
{
    ASSERT_EQ(run("create table k (id int primary key, name varchar(30) not null, note text, price money)"), "1");
    ASSERT_EQ(run("create index k_name on k (name)"), "1");
    ASSERT_EQ(run("create view kv as select id from k"), "1");
    ASSERT_EQ(call(statement, kTables, { Argument::ofInteger(0), text("") }), "1")
        << sget(dam::statement::kNativeErrorText);
    auto rows = fetchAll(statement);
    std::vector<std::vector<std::string>> mine;
    // The database holds other objects too, such as the table of procedures, so only the two
    // created here are compared.
    for (const auto& row : rows)
        if (row[1] == "k" || row[1] == "kv")
            mine.push_back({ row[0], row[1], row[2] });
    // Tables and views differ in the third column, 1158 against 1159.
    EXPECT_EQ(mine, (std::vector<std::vector<std::string>> { { "dbo", "k", "1158" }, { "dbo", "kv", "1159" } }));

    ASSERT_EQ(call(statement, kColumns, { text("k") }), "1") << sget(dam::statement::kNativeErrorText);
    rows = fetchAll(statement);
    // One row for each column of k, in the order in which they were created.
    ASSERT_EQ(rows.size(), 4u);
    // ColumnName, type texts, host type, SQL type, length, scale, null,
    // index, primary key.
    EXPECT_EQ(rows[0][2], "id");
    EXPECT_EQ(rows[0][3], "Long integer"); // the host's name of the host type
    EXPECT_EQ(rows[0][4], "26");
    EXPECT_EQ(rows[0][10], "YES"); // the only column of an index
    EXPECT_EQ(rows[0][11], "YES"); // and that index is the primary key
    EXPECT_EQ(rows[1][2], "name");
    EXPECT_EQ(rows[1][3], "Character 30");
    EXPECT_EQ(rows[1][6], "varchar");
    EXPECT_EQ(rows[1][7], "30");
    EXPECT_EQ(rows[1][9], "NO"); // not null
    // In an index through k_name, but not part of the primary key, so the two flags differ.
    EXPECT_EQ(rows[1][10], "YES");
    EXPECT_EQ(rows[1][11], "NO");
    EXPECT_EQ(rows[2][6], "text");
    EXPECT_EQ(rows[2][9], "YES");
    EXPECT_EQ(rows[3][6], "money");
    EXPECT_EQ(rows[3][4], "25");

    // Type 0 lists only the index of the primary key.
    ASSERT_EQ(call(statement, kIndexes, { text("k"), Argument::ofInteger(0) }), "1")
        << sget(dam::statement::kNativeErrorText);
    rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "id");
    EXPECT_EQ(rows[0][4], "YES");
    // Type 1 lists the rest, here the index created by name.
    ASSERT_EQ(call(statement, kIndexes, { text("k"), Argument::ofInteger(1) }), "1");
    rows = fetchAll(statement);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "k_name");
    EXPECT_EQ(rows[0][4], "NO");
    // Type 2, and any further constant of the index types, lists every
    // index; a number beyond the constants is refused.
    for (qlong type : { 2, 29 }) {
        ASSERT_EQ(call(statement, kIndexes, { text("k"), Argument::ofInteger(type) }), "1")
            << type << " " << sget(dam::statement::kErrorCode);
        rows = fetchAll(statement);
        std::vector<std::string> names;
        names.reserve(rows.size());
        for (const auto& row : rows)
            names.push_back(row[2] + ":" + row[4]);
        // Sorted because the order in which the indexes are returned is not part of what is
        // tested.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "id:YES", "name:NO" })) << type;
    }
    // 29 is the last number accepted; 30 fails with -16.
    EXPECT_EQ(call(statement, kIndexes, { text("k"), Argument::ofInteger(30) }), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-16");
}

TEST_F(UlbrestStatement, ADeadConnectionFailsTheCommandWithTheLibrarysMessage)
{
    // Cuts the connection behind the module's back; it learns of this only through its next call
    // to the library.
    killConnections();
    EXPECT_EQ(run("select 1"), "0");
    EXPECT_NE(sget(dam::statement::kNativeErrorText).find("dead"), std::string::npos)
        << sget(dam::statement::kNativeErrorText);
    // The client message's number, byte by byte: layer, origin, severity,
    // number.
    EXPECT_EQ(sget(sybase::statement::kCtErrorLayer), "1");
    EXPECT_EQ(sget(sybase::statement::kCtErrorOrigin), "1");
    EXPECT_EQ(sget(sybase::statement::kCtErrorSeverity), "5");
    EXPECT_EQ(sget(sybase::statement::kCtErrorNumber), "50");
    // The session logged itself off: its state, its statements and its
    // names; the connection was closed once, with force.
    EXPECT_EQ(get(kState), "0");
    EXPECT_EQ(get(dam::session::kHostName), "");
    EXPECT_EQ(sget(dam::statement::kState), "0");
    EXPECT_EQ(logCount("ct_close 301"), 1u);
    // The statement object still exists but has no connection to use, which is now reported as -32
    // instead of the library's message.
    EXPECT_EQ(run("select 1"), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-32");
    // Logging off again succeeds without touching the library: the count of closes stays at 1.
    EXPECT_EQ(call(session, kLogoff), "1");
    EXPECT_EQ(logCount("ct_close 301"), 1u);
    // A new logon gives a working session again.
    ASSERT_EQ(logon(), "1") << get(kNativeErrorText);
    // The old statement object works again with the new logon and need not be created anew.
    EXPECT_EQ(run("select 1"), "1") << sget(dam::statement::kNativeErrorText);
    EXPECT_EQ(fetchAll(statement), (std::vector<std::vector<std::string>> { { "1" } }));
}

TEST_F(UlbrestStatement, ADeadConnectionFoundByAFetchLogsTheSessionOff)
{
    ASSERT_EQ(run("select 1 union all select 2"), "1");
    // The command has succeeded and its rows are waiting, so the loss is first met inside the
    // fetch.
    killConnections();
    EXPECT_EQ(host.callMethod(statement, kFetch, { Argument::ofList({}, {}) }).result.text, "2");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-83");
    EXPECT_EQ(get(kState), "0");
    // The rows that were waiting went with the connection, so nothing may be reported as pending.
    EXPECT_EQ(sget(dam::statement::kResultsPending), "NO");
}

TEST_F(UlbrestStatement, AStatementOutlivesItsSession)
{
    ASSERT_EQ(run("select 1"), "1");
    // The session goes first here, the reverse of the usual order, and the statement must not
    // reach into it afterwards.
    host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    EXPECT_EQ(run("select 1"), "0");
    EXPECT_EQ(sget(dam::statement::kErrorCode), "-90");
    EXPECT_EQ(call(statement, kCancelResultSet), "0");
    // TearDown destroys whatever key is in this member, so it is given a live session again.
    session = host.createObject(kSessionId);
}

TEST(UlbrestFreeTds, ALogonToAPortWithoutServerFailsWithTheLibrarysText)
{
    // A loopback port that nothing listens on: bound, then let go.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);
    // listen was never called, and now the port is released as well, so a connection to it is
    // refused at once.
    close(listener);

    // This test uses the real library and not the fixture, whose test controls it would not find
    // there.
    setenv("VIMOX_SYBASE_CTLIB", "libct.so.4", 1);
    DesktopHost host;
    std::string error;
    ASSERT_TRUE(host.load(binFolder() + "/ulbrest.so", &error)) << error;
    host.setCalculation("sys(1)", "4.3.1.0");
    host.setCalculation("$clib().$name", "orders");
    host.send(ECM_CONNECT);
    const qlong session = host.createObject(kSessionId);
    ASSERT_NE(session, 0);
    const std::string server = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(
        host.callMethod(session, kLogon, { Argument::ofText(server), Argument::ofText("sa"), Argument::ofText("pw") })
            .result.text,
        "0");
    // The same code as for a rejected password; only the native text tells the two apart.
    EXPECT_EQ(host.getProperty(session, kErrorCode).result.text, "-30");
    const std::string message = host.getProperty(session, kNativeErrorText).result.text;
    EXPECT_FALSE(message.empty());
    // The text must be the library's own, so the module's prefix may not appear in it.
    EXPECT_EQ(message.find("DAM Error:"), std::string::npos) << message;
    std::cout << "FreeTDS says: " << message << "\n";
    host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    unsetenv("VIMOX_SYBASE_CTLIB");
}

// A server that takes the connection and never answers: FreeTDS would wait
// past $logontimeout without end (after its own time-out it logs out and
// waits again, over and over), so the module's own deadline on the
// platform clock shuts the connection's socket down and the log-on fails.
// The peer moves the clock past the 60 s default as it takes each
// connection (FreeTDS tries more than one protocol version), so the test
// does not wait for the time-out.
TEST(UlbrestFreeTds, ASilentServerEndsTheLogonAtTheLogonTimeout)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // From here the system completes connections by itself, so the client gets through before the
    // peer thread has accepted anything.
    ASSERT_EQ(listen(listener, 8), 0);
    // The manual clock starts at the present time and must be in place before the peer or the
    // module uses it.
    vxClockSetManual(GetTickCount(), vxClockUtcMilliseconds());
    // Written by the peer thread alone and read here only after the join, so it needs no lock.
    std::vector<int> taken;
    std::thread peer([&] {
        for (;;) {
            const int client = accept(listener, nullptr, nullptr);
            // A failing accept is the signal to end; the shutdown further down causes it.
            if (client < 0)
                return;
            // Kept open on purpose: a closed socket would end the logon by itself and the time-out
            // would not be tested.
            taken.push_back(client);
            // 61 s is just past the default limit of 60 s.
            vxClockAdvance(61000);
        }
    });

    setenv("VIMOX_SYBASE_CTLIB", "libct.so.4", 1);
    {
        // The block ends the host, and with it the module's use of the connection, before the
        // listener is taken down.
        DesktopHost host;
        std::string error;
        ASSERT_TRUE(host.load(binFolder() + "/ulbrest.so", &error)) << error;
        host.setCalculation("sys(1)", "4.3.1.0");
        host.setCalculation("$clib().$name", "orders");
        host.send(ECM_CONNECT);
        const qlong session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
        EXPECT_EQ(host.getProperty(session, kLogonTimeout).result.text, "60");
        const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // The steady clock is not moved by vxClockAdvance, so it measures how long the logon
        // really takes. Less than 30 s shows that the 60 s were not waited out.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(host.callMethod(
                          session, kLogon, { Argument::ofText(server), Argument::ofText("sa"), Argument::ofText("pw") })
                      .result.text,
            "0");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_FALSE(host.getProperty(session, kNativeErrorText).result.text.empty());
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }
    unsetenv("VIMOX_SYBASE_CTLIB");
    // Wakes the thread that is blocked in accept. Closing the descriptor alone does not reliably
    // do that, and the join would then hang.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    peer.join();
    // Makes sure the client really connected, since a logon that failed earlier would also have
    // answered "0".
    EXPECT_FALSE(taken.empty());
    for (const int client : taken)
        close(client);
    // The clock is shared by the whole process, so the tests that run after this one need the real
    // one back.
    vxClockSetReal();
}

} // namespace
