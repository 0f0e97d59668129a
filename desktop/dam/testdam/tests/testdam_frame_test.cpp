// testdam loaded by name: the data access frame, the error record, and the
// session and statement methods, with the module's log showing what the
// framework asked of the module.

#include "testdam_fixture.h"

#include "tulbmain/numbers.h"
#include "vx/win_locale.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

using testdam::kSessionId;
using testdam::kStatementId;
using vxdesktop::Argument;

using dam::session::kCharMap;
using dam::session::kErrorCode;
using dam::session::kErrorText;
using dam::session::kLobChunkSize;
using dam::session::kLobThreshold;
using dam::session::kLogon;
using dam::session::kMapTable;
using dam::session::kNativeErrorCode;
using dam::session::kNativeErrorPending;
using dam::session::kNativeErrorText;
using dam::session::kNextNativeError;
using dam::session::kState;
using dam::session::kVersion;

using dam::statement::kClear;
using dam::statement::kExecDirect;
using dam::statement::kExecute;
using dam::statement::kPrepare;
using dam::statement::kResultsPending;
using dam::statement::kRowsAffected;
using dam::statement::kStatementName;

// Compares whole lines: "bind 1 " counts only a bind logged with an empty value, not "bind 1 5".
size_t count(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

class TestdamFrame : public testdam::Testdam { };

TEST_F(TestdamFrame, ObjectTableVersionAndConnect)
{
    // SetUp has already sent ECM_CONNECT, so this is a repeated connect and must get the same kind
    // of answer as a first one would need.
    EXPECT_EQ(host.send(ECM_CONNECT).answer, 1549);
    EXPECT_EQ(host.send(ECM_GETVERSION).answer, 0x40140);
    const vxdesktop::Reply objects = host.send(ECM_GETOBJECT);
    EXPECT_EQ(objects.answer, 1);
    ASSERT_EQ(objects.result.rows.size(), 2u);
    // The session is named by string 2000; the statement's name string
    // 2001 does not exist, so its name is empty.
    EXPECT_EQ(objects.result.rows[0][0], std::to_string(kSessionId));
    EXPECT_NE(objects.result.rows[0][1], "");
    EXPECT_EQ(objects.result.rows[1][0], std::to_string(kStatementId));
    EXPECT_EQ(objects.result.rows[1][1], "");
}

TEST_F(TestdamFrame, ConstructTwiceMakesOneSessionAndDestructWithZeroKeepsIt)
{
    // The one "construct" comes from SetUp's createObject. Reading the log also empties it, so the
    // two counts of 0 below cover only the messages sent in this test.
    EXPECT_EQ(count(takeLog(), "construct"), 1u);
    // A value set on the session marks it: an object built anew for the same key would not carry
    // the 300.
    ASSERT_EQ(set(session, kLobThreshold, Argument::ofInteger(300)), 1);
    EXPECT_EQ(host.send(ECM_OBJCONSTRUCT, 0, session, 0, {}, kSessionId).answer, 1);
    // The second argument is 0 here, while TearDown sends 1 to destroy the object for good.
    EXPECT_EQ(host.send(ECM_OBJDESTRUCT, 0, session, 0, {}, kSessionId).answer, 1);
    // Still the first session, with its threshold.
    EXPECT_EQ(get(session, kLobThreshold), "300");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "construct"), 0u);
    EXPECT_EQ(count(log, "destruct"), 0u);
}

TEST_F(TestdamFrame, FirstFailureStaysAndTheNextCallClearsIt)
{
    // "fail clear 1" makes a single clear fail. The clear that follows the failed prepare uses it
    // up, which is why the $clear called further down succeeds.
    ASSERT_EQ(logon(writeScript("fail prepare\nnative 7 prepare refused\nfail clear 1\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // The failed prepare (-80) is followed by a failed clear (-84).
    EXPECT_EQ(call(statement, kPrepare, { Argument::ofText("SELECT 1") }), "0");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "prepare SELECT 1"), 1u);
    EXPECT_EQ(count(log, "clear"), 1u);
    // Both operations failed, yet the record holds the code and the native error of the prepare: a
    // later failure within the same call does not replace the first one.
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-80");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorCode), "7");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "prepare refused");
    EXPECT_EQ(call(statement, kClear), "1");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "0");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "");
}

// Same frame as the other tests, but SetUp finds a folder name here and loads the error texts from
// it before it loads the module.
class TestdamErrorTexts : public testdam::Testdam {
protected:
    std::string errorTextFolder() const override
    {
        // The folder is looked for beside the module, with the same fallback to the current folder
        // that SetUp uses for testdam.so.
        const char* bin = std::getenv("VX_BIN_DIR");
        return std::string(bin ? bin : ".") + "/testdam_texts";
    }
};

TEST_F(TestdamErrorTexts, ErrorTextIsTheSentenceAfterThreeFields)
{
    // -30 has the text "a:b", -31 "a:b:c:Text here".
    const std::string script = writeScript("fail logoff 1\n");
    // A script that cannot be read gives -30. Its text "a:b" has only two fields and no sentence
    // after a third, so the error text is empty although the code is set.
    EXPECT_EQ(logon(folder + "/missing.txt"), "0");
    EXPECT_EQ(get(session, kErrorCode), "-30");
    EXPECT_EQ(get(session, kErrorText), "");
    // This logon has nothing to log off and leaves the scripted logoff failure unused. The next
    // one must end this connection first, meets the failure and reports -31.
    ASSERT_EQ(logon(script), "1");
    EXPECT_EQ(logon(script), "0");
    EXPECT_EQ(get(session, kErrorCode), "-31");
    EXPECT_EQ(get(session, kErrorText), "Text here");
}

TEST_F(TestdamFrame, NativeErrorsOfAFailedLogonComeOneByOne)
{
    // Both "native" lines belong to the failed logon and are handed out in script order, 18456
    // before 5701.
    const std::string script = writeScript("fail logon\nnative 18456 Login failed\nnative 5701 Changed context\n");
    EXPECT_EQ(logon(script), "0");
    EXPECT_EQ(get(session, kErrorCode), "-30");
    EXPECT_EQ(get(session, kNativeErrorCode), "18456");
    EXPECT_EQ(get(session, kNativeErrorText), "Login failed");
    // Pending means that there is another native error behind the one shown: YES while 5701 waits,
    // NO once it is the one shown.
    EXPECT_EQ(get(session, kNativeErrorPending), "YES");
    // The next native error is handed out (1) while the logon's -30 stays.
    EXPECT_EQ(call(session, kNextNativeError), "1");
    EXPECT_EQ(get(session, kErrorCode), "-30");
    EXPECT_EQ(get(session, kNativeErrorCode), "5701");
    EXPECT_EQ(get(session, kNativeErrorText), "Changed context");
    EXPECT_EQ(get(session, kNativeErrorPending), "NO");
    // Asking once more with nothing left is a failure of its own, and its -3 takes the place of
    // the -30 that had stayed until now.
    EXPECT_EQ(call(session, kNextNativeError), "0");
    EXPECT_EQ(get(session, kErrorCode), "-3");
    // The password is never logged.
    for (const vxdesktop::HostEvent& e : host.events())
        EXPECT_EQ(e.text.find("secret"), std::string::npos) << e.text;
}

TEST_F(TestdamFrame, StatementNativeErrorsComeOneByOne)
{
    // The statement keeps its native errors apart from the session's. Both stay available although
    // a failed prepare is followed by a clear of the statement.
    ASSERT_EQ(logon(writeScript("fail prepare\nnative 7 first\nnative 8 second\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    EXPECT_EQ(call(statement, kPrepare, { Argument::ofText("SELECT 1") }), "0");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "first");
    // Moving on replaces only the native code and text; the framework's -80 from the prepare
    // stays.
    EXPECT_EQ(call(statement, dam::statement::kNextNativeError), "1");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-80");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorCode), "8");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "second");
    // Nothing more: the record is cleared and says -3.
    EXPECT_EQ(call(statement, dam::statement::kNextNativeError), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-3");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "");
}

TEST_F(TestdamFrame, ScriptProblemsFailTheLogonWithTheirLine)
{
    // The first line is a valid command, so the 2 in the message shows that script lines are
    // counted from 1 and that reading stops the logon at the bad one.
    EXPECT_EQ(logon(writeScript("version x\nbogus line\n")), "0");
    EXPECT_EQ(get(session, kErrorCode), "-30");
    EXPECT_EQ(get(session, kNativeErrorText), "testdam: line 2: unknown command: bogus");
    EXPECT_EQ(logon(folder + "/missing.txt"), "0");
    // rfind with position 0 tests for a start only, so whatever follows these words in the message
    // is left open.
    EXPECT_EQ(get(session, kNativeErrorText).rfind("testdam: cannot read the script", 0), 0u);
}

TEST_F(TestdamFrame, HostVersionBelowFourThreeFailsTheLogon)
{
    const std::string script = writeScript("version Test 2\n");
    const struct {
        const char* version;
        const char* result;
        const char* error;
    } cases[] = { { "4.2.9.9", "0", "-5" }, { "4.3", "1", "0" }, { "4.3.1.0", "1", "0" } };
    for (const auto& c : cases) {
        // Replaces the answer that SetUp gave. The session object stays the same through all three
        // cases, so the version has to be asked for at each logon and not once at construction.
        host.setCalculation("sys(1)", c.version);
        EXPECT_EQ(logon(script), c.result) << c.version;
        EXPECT_EQ(get(session, kErrorCode), c.error) << c.version;
    }
    // The version is the text of the script's "version" command, read after the last of the logons
    // that succeeded.
    EXPECT_EQ(get(session, kVersion), "Test 2");
}

TEST_F(TestdamFrame, LogonWhoseFirstLogoffFailsStopsThere)
{
    // The number after "fail logoff" limits the failure to one logoff, so the three logons below
    // meet no logoff, a failing one and a working one.
    const std::string script = writeScript("fail logoff 1\nnative 11 still busy\n");
    ASSERT_EQ(logon(script), "1");
    // Drops the lines of the first logon, as its "logon" line would break the check that the
    // second never got that far.
    takeLog();
    EXPECT_EQ(logon(script), "0");
    EXPECT_EQ(get(session, kErrorCode), "-31");
    EXPECT_EQ(get(session, kNativeErrorCode), "11");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "logoff"), 1u);
    // Lines starting with "logon" would show that the module was asked to connect after its logoff
    // had failed. "logoff" does not match this start.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("logon", 0) == 0; }));
    // The next logon's logoff succeeds.
    EXPECT_EQ(logon(script), "1");
    EXPECT_EQ(get(session, kState), "1");
}

TEST_F(TestdamFrame, NewStatementsAreNamedInTurn)
{
    // An empty script is enough to log on; it only has no queries to answer.
    ASSERT_EQ(logon(writeScript("")), "1");
    const qlong first = newStatement();
    const qlong second = newStatement();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // The number comes from a count that starts at 1 and grows with each statement of the session.
    // The same names reach the module, as the log shows.
    EXPECT_EQ(get(first, kStatementName), "statement_1");
    EXPECT_EQ(get(second, kStatementName), "statement_2");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "newstatement statement_1"), 1u);
    EXPECT_EQ(count(log, "newstatement statement_2"), 1u);
}

TEST_F(TestdamFrame, WhereNamesReferToTheRowVariable)
{
    // The name given to the argument is what appears inside the brackets, as in @[row.a]. Of the
    // list only the column names a and b matter; it has no rows.
    const Argument row = Argument::ofList({ { "a", 21, 10 }, { "b", 26, 0 } }, {}).named("row");
    takeLog();
    // After the row come the table name, the operator and the connecting word. Each column becomes
    // one comparison, with the table name put before the column and not before the bind variable.
    EXPECT_EQ(call(session, dam::session::kWhereNames,
                  { row, Argument::ofText("T"), Argument::ofText("<>"), Argument::ofText("OR") }),
        "WHERE T.a<>@[row.a] OR T.b<>@[row.b]");
    // With the row alone there is no table prefix, the operator is "=" and the comparisons are
    // joined by AND.
    EXPECT_EQ(call(session, dam::session::kWhereNames, { row }), "WHERE a=@[row.a] AND b=@[row.b]");
    // The texts are the framework's: the module is not asked.
    EXPECT_EQ(takeLog(), std::vector<std::string> {});
}

// A map file: no bytes to skip, the first mapped code, then the codes from
// it to 255, with one code changed.
std::string mapFile(char from, char to)
{
    // The result has 161 bytes: the 0, the code of 'a' (97), and one byte for each of the 159
    // codes from 97 to 255.
    std::string bytes(1, '\0');
    bytes += 'a';
    // The counter is an int because a char could not reach 256 and the loop would not end. The
    // code to change is cast to unsigned char for the same reason: above 127 a signed char would
    // be negative and match nothing.
    for (int c = 'a'; c < 256; ++c)
        bytes += static_cast<char>(c == static_cast<unsigned char>(from) ? to : c);
    return bytes;
}

TEST_F(TestdamFrame, MapTableLoadsCapitalisedFilesAndMapsBothWays)
{
    // Only MAP.OUT and MAP.IN exist: the lower-case extensions are tried
    // first, the capitals next.
    std::ofstream(folder + "/MAP.OUT", std::ios::binary) << mapFile('a', 'b');
    // The two files change different letters, so a value passed through the wrong one of them
    // would show.
    std::ofstream(folder + "/MAP.IN", std::ios::binary) << mapFile('x', 'y');
    // The name is given without an extension, as one setting loads both files.
    EXPECT_EQ(set(session, kMapTable, Argument::ofText(folder + "/MAP")), 1) << get(session, kErrorCode);
    // Mode 2 needs the table loaded just before; without one the setting is refused with -65, as
    // the test of the modes shows.
    EXPECT_EQ(set(session, kCharMap, Argument::ofInteger(2)), 1) << get(session, kErrorCode);

    // The script knows only the mapped text "SELECT b FROM t". The lower-case a of the statement
    // sent below is its only one, so the map changes nothing but the column name.
    ASSERT_EQ(logon(writeScript("query SELECT b FROM t\ncolumn b character 5\nrow x\nend\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    takeLog();
    // The text goes out through the outgoing map, the value comes in
    // through the incoming one.
    ASSERT_EQ(call(statement, kExecDirect, { Argument::ofText("SELECT a FROM t") }), "1");
    EXPECT_EQ(count(takeLog(), "execdirect SELECT b FROM t"), 1u);
    const vxdesktop::Reply fetched
        = host.callMethod(statement, dam::statement::kFetch, { Argument::ofList({}, {}), Argument::ofInteger(9) });
    // Parameter 1 is the list. The host reports it as changed, and its single cell is the script's
    // x turned into y.
    ASSERT_EQ(fetched.changed.count(1), 1u);
    EXPECT_EQ(fetched.changed.at(1).rows, (std::vector<std::vector<std::string>> { { "y" } }));
}

TEST_F(TestdamFrame, CharMapModes)
{
    // No map table is loaded in this test, so mode 2 fails with -65. Mode 3 fails differently,
    // with -14, because there is no such mode.
    EXPECT_EQ(set(session, kCharMap, Argument::ofInteger(2)), 0);
    EXPECT_EQ(get(session, kErrorCode), "-65");
    EXPECT_EQ(set(session, kCharMap, Argument::ofInteger(3)), 0);
    EXPECT_EQ(get(session, kErrorCode), "-14");
    EXPECT_EQ(set(session, kCharMap, Argument::ofInteger(0)), 1);
    EXPECT_EQ(get(session, kCharMap), "0");
}

TEST_F(TestdamFrame, EmptyDirectTextReachesStateFourWithoutTheModule)
{
    // The log is emptied after the statement is made, so the empty log expected below speaks for
    // the execution alone.
    ASSERT_EQ(logon(writeScript("")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    takeLog();
    EXPECT_EQ(call(statement, kExecDirect, { Argument::ofText("") }), "1");
    EXPECT_EQ(takeLog(), std::vector<std::string> {});
    EXPECT_EQ(get(statement, dam::statement::kState), "4");
    // A statement executed directly cannot be executed again.
    EXPECT_EQ(call(statement, kExecute), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-130");
    // Only the error report asked the module (for a native error).
    EXPECT_EQ(takeLog(), std::vector<std::string> { "nextnativeerror" });
}

TEST_F(TestdamFrame, UpdateInAutomaticModeCommitsOnce)
{
    ASSERT_EQ(logon(writeScript("query UPDATE t SET a = 1\naffected 3\nend\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // Leaves only the lines of the execution to count; commits made during the logon would
    // otherwise be included.
    takeLog();
    EXPECT_EQ(call(statement, kExecDirect, { Argument::ofText("UPDATE t SET a = 1") }), "1");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "execdirect UPDATE t SET a = 1"), 1u);
    // The update has no columns and so no rows to wait for: the command is complete when it has
    // run, and the commit follows within the same call.
    EXPECT_EQ(count(log, "commit"), 1u);
    EXPECT_EQ(count(log, "rollback"), 0u);
    EXPECT_EQ(get(statement, kResultsPending), "NO");
    EXPECT_EQ(get(statement, kRowsAffected), "3");
}

TEST_F(TestdamFrame, FailedExecutionInAutomaticModeRollsBack)
{
    // "fail" inside a query block makes the running of that text fail and not its preparation, so
    // $prepare below succeeds and the failure appears at $execute.
    ASSERT_EQ(logon(writeScript("query DELETE FROM t\nfail\nnative 547 conflict\nend\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("DELETE FROM t") }), "1");
    takeLog();
    EXPECT_EQ(call(statement, kExecute), "0");
    const auto log = takeLog();
    EXPECT_EQ(count(log, "rollback"), 1u);
    EXPECT_EQ(count(log, "commit"), 0u);
    // Read after the rollback has been done, so the rollback has not replaced the error of the
    // execution.
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-81");
    EXPECT_EQ(get(statement, dam::statement::kNativeErrorText), "conflict");
    // State 1 is that of a prepared statement: the failed run does not undo the $prepare.
    EXPECT_EQ(get(statement, dam::statement::kState), "1");
}

TEST_F(TestdamFrame, RemoteProceduresRunTheirScriptQueries)
{
    // The module finds the result of a procedure, and that of the catalog request, under query
    // names starting with "$rpc". Neither is a text that the test sends itself.
    ASSERT_EQ(logon(writeScript("query $rpc addOrder\ncolumn id integer\nrow 7\nend\n"
                                "query $rpcprocedures\ncolumn db character 10\ncolumn owner character 10\n"
                                "column name character 10\nrow main|dbo|addOrder\nend\n")),
        "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // One row describes one parameter of the procedure; the columns are its type, subtype, length
    // and way of passing.
    const Argument parameters
        = Argument::ofList({ { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } },
            { { "26", "0", "4", "1" } });
    // The definition is made on the session and looked up by the statement when it calls the
    // procedure by name.
    ASSERT_EQ(call(session, dam::session::kRpcDefine, { Argument::ofText("addOrder"), parameters }), "1");
    takeLog();
    EXPECT_EQ(call(statement, dam::statement::kRpc, { Argument::ofText("addOrder"), Argument::ofInteger(3) }), "1");
    EXPECT_EQ(count(takeLog(), "rpc addOrder 1"), 1u);
    EXPECT_EQ(get(statement, kResultsPending), "YES");
    // An undefined procedure never reaches the module.
    EXPECT_EQ(call(statement, dam::statement::kRpc, { Argument::ofText("other") }), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-35");
    // The failed lookup stops the call in the framework, so no "rpc" line for the name appears in
    // the log.
    EXPECT_EQ(count(takeLog(), "rpc other 0"), 0u);

    EXPECT_EQ(call(statement, dam::statement::kRpcProcedures), "1");
    // The line ends in a space because the owner, left out of the call, is logged as an empty
    // text.
    EXPECT_EQ(count(takeLog(), "rpcprocedures "), 1u);
    const vxdesktop::Reply fetched
        = host.callMethod(statement, dam::statement::kFetch, { Argument::ofList({}, {}), Argument::ofInteger(9) });
    // The ASSERTs on the list and its row count come before the cell is read, since at() and the
    // index below rely on them. The third column holds the procedure's name.
    ASSERT_EQ(fetched.changed.count(1), 1u);
    ASSERT_EQ(fetched.changed.at(1).rows.size(), 1u);
    EXPECT_EQ(fetched.changed.at(1).rows[0][2], "addOrder");
}

TEST_F(TestdamFrame, ProcedureReturnValueTakesNoParameterOfTheCall)
{
    ASSERT_EQ(logon(writeScript("")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // A return value first, then two inputs.
    const Argument parameters
        = Argument::ofList({ { "type", 26, 0 }, { "subtype", 26, 0 }, { "length", 26, 0 }, { "pass", 26, 0 } },
            { { "26", "0", "4", "4" }, { "26", "0", "4", "1" }, { "21", "0", "10", "1" } });
    // Three parameters are defined, but the call gives values for only two, as the return value is
    // none of the caller's.
    ASSERT_EQ(call(session, dam::session::kRpcDefine, { Argument::ofText("total"), parameters }), "1");
    takeLog();
    // The call's own parameters are 1 the name, 2 the number 5 and 3 the text x. They match the
    // positions of the definition because the return value stands where the name does.
    EXPECT_EQ(call(statement, dam::statement::kRpc,
                  { Argument::ofText("total"), Argument::ofInteger(5), Argument::ofText("x") }),
        "1")
        << get(statement, dam::statement::kErrorCode);
    // The return value is bound without a value (never the procedure's
    // name, the call's parameter 1); the inputs take parameters 2 and 3.
    const auto log = takeLog();
    EXPECT_EQ(count(log, "bind 1 "), 1u);
    EXPECT_EQ(count(log, "bind 1 total"), 0u);
    EXPECT_EQ(count(log, "bind 2 5"), 1u);
    EXPECT_EQ(count(log, "bind 3 x"), 1u);
}

TEST_F(TestdamFrame, LargeBindValuesGoInChunksAfterTheExecution)
{
    // Values above $lobthreshold (300) are bound by their first part and
    // sent after the execution in parts of $lobchunksize (256).
    ASSERT_EQ(set(session, kLobThreshold, Argument::ofInteger(300)), 1);
    ASSERT_EQ(set(session, kLobChunkSize, Argument::ofInteger(256)), 1);
    ASSERT_EQ(logon(writeScript("")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    std::string text, bytes;
    // The text runs "a0;a1;a2;" and so on, so no two parts of it are alike and a part sent twice
    // or out of order would change the hash checked below.
    for (int i = 0; text.size() < 700; ++i)
        text += "a" + std::to_string(i) + ";";
    text.resize(700);
    // The letters repeat every 26 bytes, which does not divide 256: the three parts start with A,
    // W and S, so exchanged parts would be noticed here too.
    for (int i = 0; i < 600; ++i)
        bytes += static_cast<char>('A' + i % 26);
    ASSERT_TRUE(host.setVariable("n", Argument::ofInteger(5)));
    ASSERT_TRUE(host.setVariable("big", Argument::ofText(text)));
    ASSERT_TRUE(host.setVariable("small", Argument::ofText("ab")));
    // A binary value beside the large text shows that both kinds take the same way in parts.
    ASSERT_TRUE(host.setVariable("blob", Argument::ofBinary(bytes)));
    takeLog();
    ASSERT_EQ(
        call(statement, kExecDirect, { Argument::ofText("INSERT INTO t VALUES (@[n], @[big], @[small], @[blob])") }),
        "1")
        << get(statement, dam::statement::kErrorCode);
    // What testdam logs for a value it got whole.
    auto sent = [](int index, const std::string& value) {
        // The line holds the index, the length and a hash of the value. The hash is the library's
        // own and not fixed by the standard, so module and test must use the same library to
        // agree.
        return "sent " + std::to_string(index) + " " + std::to_string(value.size()) + " "
            + std::to_string(std::hash<std::string> {}(value));
    };
    // Keeps the exchange of values and drops the rest, such as the commit. "bind" also covers
    // "bindparameters" and "bindlarge", and "exec" covers both ways of executing.
    auto exchanged = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : takeLog())
            if (line.rfind("bind", 0) == 0 || line.rfind("putdata", 0) == 0 || line.rfind("sent", 0) == 0
                || line.rfind("exec", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    // All variables are bound before the execution, large ones with their full length. Afterwards
    // the parts go out one variable after the other: 700 is 256 + 256 + 188, and 600 is 256 + 256
    // + 88.
    EXPECT_EQ(exchanged(),
        (std::vector<std::string> { "bindparameters 4", "bind 1 5", "bindlarge 2 700", "bind 3 ab", "bindlarge 4 600",
            "execdirect INSERT INTO t VALUES (?, ?, ?, ?)", "putdata 2 256", "putdata 2 256", "putdata 2 188",
            sent(2, text), "putdata 4 256", "putdata 4 256", "putdata 4 88", sent(4, bytes) }));

    // Prepared once: each execution sends the values of the moment again,
    // the text through the outgoing character map.
    std::ofstream(folder + "/map.out", std::ios::binary) << mapFile('a', 'b');
    // The incoming map changes nothing; it is written because the table consists of both files.
    std::ofstream(folder + "/map.in", std::ios::binary) << mapFile('a', 'a');
    ASSERT_EQ(set(session, kMapTable, Argument::ofText(folder + "/map")), 1) << get(session, kErrorCode);
    ASSERT_EQ(set(session, kCharMap, Argument::ofInteger(2)), 1) << get(session, kErrorCode);
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("UPDATE t SET c=@[big]") }), "1");
    // The map exchanges single characters, so the length stays 700 and the parts keep their sizes;
    // only the hash differs from the first execution's.
    std::string mapped = text;
    std::replace(mapped.begin(), mapped.end(), 'a', 'b');
    // The second run shows that sending starts at the beginning of the value again and does not go
    // on from where the first run ended.
    for (int run = 0; run < 2; ++run) {
        takeLog();
        ASSERT_EQ(call(statement, kExecute), "1") << get(statement, dam::statement::kErrorCode);
        EXPECT_EQ(exchanged(),
            (std::vector<std::string> { "bindparameters 1", "bindlarge 1 700", "execute", "putdata 1 256",
                "putdata 1 256", "putdata 1 188", sent(1, mapped) }));
    }
}

// When the framework sets a variable (setParameter, logged "bind") follows
// its bind kind: kind 2 once at $prepare (its buffer then empty), kinds 1
// and 3 at each execution once their buffers are filled, kind 3 after the
// module rebound them. describeParameters sees the phases as described.
TEST_F(TestdamFrame, BindKindsDecideWhenVariablesAreSet)
{
    // The expected log lines of each bind kind, first those of $prepare and then those of
    // $execute. For kind 2 the only "bind" is logged at $prepare with 0, before the value 5 has
    // reached the buffer, and the execution logs none.
    const struct {
        int bindKind;
        std::vector<std::string> prepared;
        std::vector<std::string> executed;
    } cases[] = {
        { 2, { "describeparameters 1", "prepare UPDATE t SET n=?", "bind 1 0" }, { "bindparameters 1", "execute" } },
        { 1, { "describeparameters 0", "prepare UPDATE t SET n=?" }, { "bindparameters 1", "bind 1 5", "execute" } },
        { 3, { "describeparameters 0", "prepare UPDATE t SET n=?" },
            { "bindparameters 1", "rebindparameters 1", "bind 1 5", "execute" } },
    };
    auto exchanged = [&] {
        std::vector<std::string> lines;
        // None of these starts is the start of another, so a line is taken at most once. "rebind"
        // needs an entry of its own because only the start of a line is compared.
        for (const std::string& line : takeLog())
            for (const char* start : { "describeparameters", "prepare", "bind", "rebind", "execute" })
                if (line.rfind(start, 0) == 0)
                    lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(host.setVariable("n", Argument::ofInteger(5)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bindKind);
        // Each case needs a script of its own and so a new logon. In the first round nobody is
        // logged on yet, and the logoff still answers 1.
        ASSERT_EQ(call(session, dam::session::kLogoff), "1");
        // The second number of "typemap" is the bind kind under test. "bindatprepare on" lets
        // variables of phase 1 be set at $prepare, which concerns only kind 2, the one described
        // with phase 1.
        ASSERT_EQ(logon(writeScript("bindatprepare on\ntypemap 9 " + std::to_string(c.bindKind) + " 4 4\n")), "1");
        const qlong statement = newStatement();
        ASSERT_NE(statement, 0);
        takeLog();
        ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("UPDATE t SET n=@[n]") }), "1");
        // Empties the log as well, so the check after $execute sees the lines of the execution
        // alone.
        EXPECT_EQ(exchanged(), c.prepared);
        ASSERT_EQ(call(statement, kExecute), "1") << get(statement, dam::statement::kErrorCode);
        EXPECT_EQ(exchanged(), c.executed);
    }

    // A rebinding that fails fails the execution; the statement stays
    // prepared.
    ASSERT_EQ(call(session, dam::session::kLogoff), "1");
    // Kind 3 again, as the cases above show it to be the one that is rebound. The failure is
    // limited to one rebinding.
    ASSERT_EQ(logon(writeScript("typemap 9 3 4 4\nfail rebindparameters 1\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("UPDATE t SET n=@[n]") }), "1");
    EXPECT_EQ(call(statement, kExecute), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-101");
    EXPECT_EQ(get(statement, dam::statement::kState), "1");
    // The second execution needs no new $prepare: the single failure is used up and the statement
    // was still in state 1.
    EXPECT_EQ(call(statement, kExecute), "1") << get(statement, dam::statement::kErrorCode);
}

TEST_F(TestdamFrame, FailedSendingOfALargeValueFailsTheExecution)
{
    ASSERT_EQ(set(session, kLobThreshold, Argument::ofInteger(300)), 1);
    // Only the first part fails. The execution itself has already been accepted by then, so the
    // failure comes from the sending that follows it.
    ASSERT_EQ(logon(writeScript("fail putdata 1\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // 1000 characters lie above the threshold of 300, which sends the value in parts; a smaller
    // one would be bound whole and never meet the failure.
    ASSERT_TRUE(host.setVariable("big", Argument::ofText(std::string(1000, 'z'))));
    takeLog();
    EXPECT_EQ(call(statement, kExecDirect, { Argument::ofText("INSERT INTO t VALUES (@[big])") }), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-104");
    // Automatic mode rolls the failed command back; nothing more is sent.
    const auto log = takeLog();
    EXPECT_EQ(count(log, "rollback"), 1u);
    // testdam logs "sent" once it has a value whole, so a single such line would mean that sending
    // went on after the failure.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("sent", 0) == 0; }), 0);
    // The text was executed directly, so there is no prepared state to fall back to: 0 here, where
    // a prepared statement returns to 1.
    EXPECT_EQ(get(statement, dam::statement::kState), "0");
}

TEST_F(TestdamFrame, AFixedSizeBufferKindNeedsItsSizeFromTheTypeMap)
{
    // Integers in 2 bytes (a 4-byte kind), numbers in 8 (a double, exactly
    // its size), booleans in 1, dates in 4: a value whose kind does not fit
    // its element fails the binding (-101) and nothing is written past the
    // buffer; one exactly at the element size binds.
    ASSERT_EQ(logon(writeScript("typemap 9 2 4 2\ntypemap 6 2 6 8\ntypemap 1 2 14 1\ntypemap 3 2 10 4\n")), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    ASSERT_TRUE(host.setVariable("id", Argument::ofInteger(-1234)));
    ASSERT_TRUE(host.setVariable("price", Argument::ofNumber("2.5")));
    ASSERT_TRUE(host.setVariable("flag", Argument::ofBoolean(true)));
    ASSERT_TRUE(host.setVariable("day", Argument::ofDate("2024-02-29")));
    // The bound text is null for the values that must not fit, since no "bind" line is expected
    // for them.
    const struct {
        const char* variable;
        const char* result;
        const char* error;
        const char* bound;
    } cases[] = {
        { "id", "0", "-101", nullptr },
        { "price", "1", "0", "bind 1 2.5" },
        { "flag", "1", "0", "bind 1 1" },
        { "day", "0", "-101", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // Also drops the lines of the case before, which stay unread when that one had no bound
        // text to check.
        takeLog();
        // The same statement serves all four cases, so a refused binding must leave it fit for the
        // next one.
        EXPECT_EQ(call(statement, kExecDirect,
                      { Argument::ofText(std::string("INSERT INTO t VALUES (@[") + c.variable + "])") }),
            c.result);
        EXPECT_EQ(get(statement, dam::statement::kErrorCode), c.error);
        if (c.bound) {
            EXPECT_EQ(count(takeLog(), c.bound), 1u);
        }
    }
}

// The host writes numbers with the separators of a locale (German:
// decimal ",") until the test ends.
class HostLocale {
public:
    // The old locale is kept before the body changes it. The separators are set up again after
    // each change of locale, as they would otherwise remain those of the locale before.
    explicit HostLocale(LCID locale)
        : m_old(GetThreadLocale())
    {
        vxLocaleSet(locale);
        numberSeparatorsInit();
    }
    // Runs when the test leaves its body, also when a failed ASSERT returns early, so the German
    // separators do not reach the tests that follow.
    ~HostLocale()
    {
        vxLocaleSet(m_old);
        numberSeparatorsInit();
    }
    // A copy would restore the old locale at its own end, while the first object is still in use.
    HostLocale(const HostLocale&) = delete;
    HostLocale& operator=(const HostLocale&) = delete;

private:
    LCID m_old;
};

constexpr LCID kGerman = 0x0407;
// The expression by which the session asks the host for its separators. The answer is two
// characters, the decimal separator first: ",." means "1.234,5".
constexpr const char* kSeparators = "$root.$prefs.$separators()";

// Numbers with decimal places bound as text (the script's type map puts
// them in character buffers) get the host's separators exchanged for the
// session's SQL separators; other values keep their text.
class TestdamSeparators : public testdam::Testdam {
protected:
    // The bound texts of one execution of the statement, in order.
    std::vector<std::string> boundTexts(qlong statement)
    {
        takeLog();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that answers one.
        EXPECT_EQ(call(statement, kExecute), "1") << get(statement, dam::statement::kErrorCode);
        std::vector<std::string> bound;
        // The space in "bind " keeps "bindparameters" out. Cutting 5 characters turns "bind 1
        // 1234.5" into "1 1234.5", the index and the text.
        for (const std::string& line : takeLog())
            if (line.rfind("bind ", 0) == 0)
                bound.push_back(line.substr(5));
        return bound;
    }
    // Types 6 and 8 go into character buffers of 40, so their numbers are bound as text and the
    // separators in them matter.
    const std::string script = "typemap 6 2 0 40\ntypemap 8 2 0 40\n";
};

TEST_F(TestdamSeparators, HostSeparatorsBecomeTheSqlSeparators)
{
    // The session was constructed in SetUp, before this answer existed; the $clear that follows
    // makes it ask again.
    host.setCalculation(kSeparators, ".,");
    ASSERT_EQ(call(session, dam::session::kClear), "1");
    ASSERT_EQ(logon(writeScript(script)), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    // One value of each sort: a number with decimals, one without, a text that only looks like a
    // number, and an integer. Only the first may change.
    ASSERT_TRUE(host.setVariable("price", Argument::ofNumber("1234.5")));
    ASSERT_TRUE(host.setVariable("count", Argument::ofNumber("1234")));
    ASSERT_TRUE(host.setVariable("text", Argument::ofText("1.234,5")));
    ASSERT_TRUE(host.setVariable("id", Argument::ofInteger(-1234)));
    ASSERT_EQ(
        call(statement, kPrepare, { Argument::ofText("INSERT INTO t VALUES (@[price], @[count], @[text], @[id])") }),
        "1");
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 1234.5", "2 1234", "3 1.234,5", "4 -1234" }));
    // The SQL separators swapped: the host's "." goes as ","; a character
    // value is never exchanged.
    ASSERT_EQ(set(session, dam::session::kDecimalSeparator, Argument::ofText(",")), 1);
    // Both separators are exchanged and the statement is not prepared again: the next execution
    // already uses the new ones, so 1234.5 goes out as 1234,5.
    ASSERT_EQ(set(session, dam::session::kThousandSeparator, Argument::ofText(".")), 1);
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 1234,5", "2 1234", "3 1.234,5", "4 -1234" }));

    // A host writing "1234,5" (decimal ",", thousand "."): the server gets
    // the SQL decimal separator ".".
    const HostLocale german(kGerman);
    host.setCalculation(kSeparators, ",.");
    // The host's answer has changed with its locale, and the session takes it over only at a
    // $clear.
    ASSERT_EQ(call(session, dam::session::kClear), "1");
    ASSERT_EQ(set(session, dam::session::kDecimalSeparator, Argument::ofText(".")), 1);
    ASSERT_EQ(set(session, dam::session::kThousandSeparator, Argument::ofText(",")), 1);
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("INSERT INTO t VALUES (@[price], @[text])") }), "1");
    // The comma of the host's "1234,5" is now known as its decimal separator and becomes the SQL
    // one. The text keeps its comma, as it is a character value.
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 1234.5", "2 1.234,5" }));
}

TEST_F(TestdamSeparators, ClearReadsTheHostSeparatorsAgain)
{
    const HostLocale german(kGerman);
    ASSERT_EQ(logon(writeScript(script)), "1");
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    ASSERT_TRUE(host.setVariable("price", Argument::ofNumber("2.25")));
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("INSERT INTO t VALUES (@[price])") }), "1");
    // Without an answer from the host the session keeps "." and ",": the
    // host's "2,25" goes as it is, its "," read as a thousand separator.
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 2,25" }));
    // The host's change is seen after $clear, not before.
    host.setCalculation(kSeparators, ",.");
    // The same text as before shows that an execution uses the separators the session holds and
    // does not ask the host.
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 2,25" }));
    ASSERT_EQ(call(session, dam::session::kClear), "1");
    ASSERT_EQ(call(statement, kPrepare, { Argument::ofText("INSERT INTO t VALUES (@[price])") }), "1");
    // With "," now known as the host's decimal separator, "2,25" becomes "2.25".
    EXPECT_EQ(boundTexts(statement), (std::vector<std::string> { "1 2.25" }));

    // A new session reads them when it is constructed.
    const qlong second = host.createObject(testdam::kSessionId);
    // Constructed while the host already gives its answer, so this session needs no $clear.
    ASSERT_NE(second, 0);
    ASSERT_EQ(
        call(second, kLogon,
            { Argument::ofText(writeScript(script, "second.txt")), Argument::ofText("u"), Argument::ofText("p") }),
        "1");
    // The fixture's own helper makes statements only for its first session. The key still goes
    // into the common list, so TearDown destroys this statement too.
    const qlong other = damtest::newStatement(host, second, testdam::kStatementId, statements);
    ASSERT_NE(other, 0);
    ASSERT_EQ(call(other, kPrepare, { Argument::ofText("INSERT INTO t VALUES (@[price])") }), "1");
    EXPECT_EQ(boundTexts(other), (std::vector<std::string> { "1 2.25" }));
    // TearDown knows only the first session, so this one is destroyed here. Its statement outlives
    // it until TearDown, which works because a statement shares ownership of the script.
    host.send(ECM_OBJDESTRUCT, 1, second, 0, {}, testdam::kSessionId);
}

} // namespace
