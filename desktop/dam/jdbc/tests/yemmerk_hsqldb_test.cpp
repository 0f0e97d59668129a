// yemmerk end to end: loaded by file name into the desktop runtime
// stand-in, with the Java bridge (zimbrel) on the real JDK and HSQLDB in
// memory behind jdbcdam.JdbcDamObj. One machine per process: every test
// shares it, each with its own in-memory database.

#include "dam_host_calls.h"
#include "jdbc/jdbc_ids.h"

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// The machine catches its own SIGSEGV and never gives its heap back.
extern "C" const char* __asan_default_options()
{
    // The sanitizer runtime calls this hook while it starts, before main, so the options hold
    // without any environment variable.
    return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";
}

// Leaves through _exit, which runs no static destructors or exit handlers while the Java machine's
// threads are still alive. It does not flush stdio buffers either, so the flush before it is
// needed to keep the test report.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}

namespace {

using dam::session::kApiVersion;
using dam::session::kErrorCode;
using dam::session::kLogoff;
using dam::session::kLogon;
using dam::session::kNativeErrorText;
using dam::session::kState;
using dam::session::kVersion;
using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using dam::session::kCharMap;
using dam::session::kMapTable;
using dam::session::kRpcDefine;
using dam::statement::kBatchSize;
using dam::statement::kColumns;
using dam::statement::kExecDirect;
using dam::statement::kFetch;
using dam::statement::kIndexes;
using dam::statement::kMaxBufferSize;
using dam::statement::kRowsFetched;
using dam::statement::kRpc;
using dam::statement::kRpcParameters;
using dam::statement::kRpcProcedures;
using dam::statement::kSqlText;
using dam::statement::kStripSpaces;
using dam::statement::kTables;
using jdbc::kSessionId;
using jdbc::kStatementId;
using jdbc::session::kSetDriver;

std::string binDir()
{
    // A variable that is set but empty counts as not set; both fall back to the current directory.
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir && *dir ? dir : ".";
}

// Gives each test a connected library and one session object. The helpers send methods and
// properties to that session unless a statement's key is passed, and hand results back as text, so
// "1" is the usual success answer. The Java class's call log outlives a single test, so a test
// that reads it clears it first.
class YemmerkHsqldb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine path already in the environment wins over the one compiled into the test.
        if (!std::getenv("VIMOXJVM"))
            setenv("VIMOXJVM", VX_TEST_JVM, 1);
        std::string error;
        host.setHostFolder(binDir());
        // The option -Xrs makes the Java machine use fewer operating system signals, which leaves
        // those signals to the test process.
        ASSERT_TRUE(host.startJava(
            binDir() + "/zimbrel.so", std::string(VX_ZIMBREL_JAR) + ":" + VX_HSQLDB_JAR, { "-Xrs" }, &error))
            << error;
        ASSERT_TRUE(host.load(binDir() + "/yemmerk.so", &error)) << error;
        // The host's answer for sys(1) is in place before ECM_CONNECT reaches the library.
        host.setCalculation("sys(1)", "4.3");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
    }
    void TearDown() override
    {
        // Statements go before their session because a JdbcStatement is constructed with a pointer
        // to its JdbcSession.
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }
    std::string call(qlong method, const std::vector<Argument>& arguments = {}, qlong key = 0)
    {
        // Key 0 stands for the session, so session calls can leave the key out.
        return host.callMethod(key ? key : session, method, arguments).result.text;
    }
    std::string get(qlong property, qlong key = 0)
    {
        return host.getProperty(key ? key : session, property).result.text;
    }
    // A failed assertion ends only this helper; the calling test goes on to its next line.
    void logon()
    {
        ASSERT_EQ(call(kSetDriver, { Argument::ofText("org.hsqldb.jdbc.JDBCDriver") }), "1");
        // HSQLDB keeps a memory database under its name for the life of the process. Using the
        // test's name keeps tests apart, while a second logon within one test finds the same
        // tables again.
        const std::string database
            = "jdbc:hsqldb:mem:" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(call(kLogon, { Argument::ofText(database), Argument::ofText("SA"), Argument::ofText("") }), "1")
            << get(kErrorCode) << " " << get(kNativeErrorText);
    }
    // The key list is passed along so that TearDown can destroy the statements a test made.
    qlong newStatement() { return damtest::newStatement(host, session, kStatementId, statements); }
    // $execdirect; a failure answers its error code and native text too.
    std::string run(qlong statement, const std::string& sql)
    {
        std::string answer = call(kExecDirect, { Argument::ofText(sql) }, statement);
        // Success stays a bare "1", so callers compare with that. A failure reads like "0 -87
        // text", and the comparison then prints the reason without a further query.
        if (answer == "1")
            return answer;
        answer.append(" ")
            .append(get(dam::statement::kErrorCode, statement))
            .append(" ")
            .append(get(dam::statement::kNativeErrorText, statement));
        return answer;
    }
    std::vector<std::vector<std::string>> fetchAll(qlong statement, std::vector<Argument::Column> columns)
    {
        // The empty list is the method's first parameter, and the rows come back as the changed
        // value of that parameter. The limit of 100000 is far above the row counts used here, so
        // one call drains the result. When the list is not reported as changed, the answer is no
        // rows.
        const vxdesktop::Reply reply = host.callMethod(
            statement, kFetch, { Argument::ofList(std::move(columns), {}), Argument::ofInteger(100000) });
        return reply.changed.count(1) ? reply.changed.at(1).rows : std::vector<std::vector<std::string>> {};
    }

    // The Java class's call log (started empty by clearLog), through the
    // host's own Java session.
    std::vector<std::string> callLog(const char* method = "callLog")
    {
        using CreateClass = qlong (*)(qlong, const char*, const char*);
        using CallStatic = qlong (*)(qlong, qlong, const char*, lsttype*, fldval*, qlong*, unsigned char);
        // The Java calls go through the host's slot table, whose entries carry no types. The two
        // aliases above must match the slots' real signatures, because the casts switch off the
        // compiler's check.
        EXThostSlot* table = host.javaTable();
        const std::string jar = binDir() + "/xcomp/jdbcdam.jar";
        // The log belongs to the class, so this must name the same class and jar that the library
        // under test uses; another copy would have a log of its own.
        const qlong cls = reinterpret_cast<CreateClass>(table[extSlotIndex(24)])(
            host.javaSession(), "jdbcdam.JdbcDamObj", jar.c_str());
        fldval result;
        reinterpret_cast<CallStatic>(table[extSlotIndex(120)])(
            host.javaSession(), cls, method, nullptr, &result, nullptr, 0);
        std::vector<std::string> lines;
        // The log arrives as a list with one line per row, in the first cell. Rows without cells
        // are skipped.
        for (const auto& row : vxdesktop::showValue(result).rows)
            if (!row.empty())
                lines.push_back(row[0]);
        return lines;
    }
    // Runs the other static method by the same route and drops its result.
    void clearLog() { callLog("clearCallLog"); }
    // The first procedure call text prepared since clearLog.
    std::string prepared()
    {
        // rfind with position 0 matches only at the start of the line, so it works as a prefix
        // test. Without a match the answer is an empty string, which fails a comparison with a
        // call text.
        for (const std::string& line : callLog())
            if (line.rfind("jdbcPrepareRPC", 0) == 0)
                return line;
        return {};
    }
    // The row counts that the fetches of the log delivered.
    std::vector<std::string> deliveries()
    {
        std::vector<std::string> out;
        // The prefix "delivered " has 10 characters, so "delivered 17" is kept as "17". The order
        // of the log is kept, which lets a test check the sequence of fetches.
        for (const std::string& line : callLog())
            if (line.rfind("delivered ", 0) == 0)
                out.push_back(line.substr(10));
        return out;
    }

    DesktopHost host;
    qlong session = 0;
    // Keys of the statements made by newStatement, destroyed in TearDown.
    std::vector<qlong> statements;
};

// Follows one session object through logon, logoff and a second logon, so state left over from the
// first connection would show.
TEST_F(YemmerkHsqldb, LogonReadsTheServerAndLogoffDisconnects)
{
    logon();
    // Only the start of the version text is compared, so another 2.x release of HSQLDB passes as
    // well.
    EXPECT_EQ(get(kVersion).rfind("HSQL Database Engine 2.", 0), 0u) << get(kVersion);
    EXPECT_EQ(get(kApiVersion), "JDK 1.4.2");
    EXPECT_EQ(get(kState), "1");
    EXPECT_EQ(call(kLogoff), "1");
    // Logoff must reset both the state and the server name read at logon.
    EXPECT_EQ(get(kState), "0");
    EXPECT_EQ(get(jdbc::session::kDbmsName), "");
    // A second logon makes a new Java object.
    logon();
    EXPECT_EQ(call(kLogoff), "1");
}

TEST_F(YemmerkHsqldb, ABadUrlFailsWithTheDriversText)
{
    // The driver class is a valid one, so the failure below comes from the URL, whose subprotocol
    // no driver accepts.
    ASSERT_EQ(call(kSetDriver, { Argument::ofText("org.hsqldb.jdbc.JDBCDriver") }), "1");
    EXPECT_EQ(
        call(kLogon, { Argument::ofText("jdbc:nothing:here"), Argument::ofText("SA"), Argument::ofText("") }), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
    // The driver's wording can differ between releases, so the test asks only that some text came
    // through.
    EXPECT_NE(get(kNativeErrorText), "");
}

TEST_F(YemmerkHsqldb, WithoutSetDriverTheDriverNameIsEmpty)
{
    // The machine is shared by the tests of a process, so lines of earlier logons are removed
    // before this one is looked for.
    clearLog();
    // The answer is not checked, because the test is about what the library hands to Java and not
    // about the logon's outcome.
    call(kLogon, { Argument::ofText("jdbc:hsqldb:mem:nodriver"), Argument::ofText("SA"), Argument::ofText("") });
    const auto log = callLog();
    // The two blanks in the expected line enclose the driver name, which is empty here.
    EXPECT_NE(std::find(log.begin(), log.end(), "jdbcConnect  jdbc:hsqldb:mem:nodriver"), log.end());
}

TEST_F(YemmerkHsqldb, BoundValuesAreStoredAsDataAndReadBackEqual)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_NE(statement, 0);
    ASSERT_EQ(run(statement,
                  "create table t (id integer primary key, name varchar(40), amount decimal(10,2), "
                  "day date, flag boolean)"),
        "1");
    host.setCalculation("id", "1");
    // This value is itself SQL. If it were pasted into the statement text, the quote would end the
    // literal and the table would be dropped; getting it back unchanged shows that it travelled as
    // data.
    host.setCalculation("name", "'; drop table t; --");
    host.setCalculation("amount", "12.5");
    host.setCalculation("day", "2024-02-29");
    host.setCalculation("flag", "true");
    // The @[...] marks stay in the text given to $execdirect. The host supplies their values, and
    // their order here sets the bind positions.
    ASSERT_EQ(run(statement, "insert into t values (@[id], @[name], @[amount], @[day], @[flag])"), "1")
        << get(dam::statement::kErrorCode, statement) << " " << get(dam::statement::kNativeErrorText, statement);
    ASSERT_EQ(run(statement, "select id, name, amount, flag from t"), "1");
    const auto rows = fetchAll(statement, {});
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_GE(rows[0].size(), 4u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "'; drop table t; --");
    // Comparing four characters accepts both "12.5" and "12.50", as the column has two decimals.
    EXPECT_EQ(rows[0][2].substr(0, 4), "12.5");
    // The table is still there.
    ASSERT_EQ(run(statement, "select count(*) from t"), "1");
    const auto count = fetchAll(statement, {});
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0][0], "1");
}

TEST_F(YemmerkHsqldb, TypedBindsGoAsTheirJavaClassesAndReadBackEqual)
{
    // Unlike the calculations of the test before, these variables carry a host type, and that type
    // decides the Java class of each bind.
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement,
                  "create table t (i integer, s varchar(40), n decimal(10,2), d timestamp, b boolean, "
                  "v varbinary(16))"),
        "1");
    // The length is given because the bytes start with a zero, at which a plain C string would
    // end. The quote after \xff also ends that escape, since it is not a hex digit. The bytes are
    // 00 01 FF 27 7F.
    const std::string bytes("\x00\x01\xff'\x7f", 5);
    host.setVariable("i", Argument::ofInteger(-42));
    host.setVariable("s", Argument::ofText("'; drop table t; --"));
    host.setVariable("n", Argument::ofNumber("12.5"));
    host.setVariable("d", Argument::ofDate("2024-02-29 13:45:10"));
    host.setVariable("b", Argument::ofBoolean(true));
    host.setVariable("v", Argument::ofBinary(bytes));
    const std::string values = "(@[i], @[s], @[n], @[d], @[b], @[v])";
    // Cleared after the table is created, so the log holds only the insert's binds.
    clearLog();
    ASSERT_EQ(run(statement, "insert into t values " + values), "1");
    // Position and Java class of each bind (the log's SQL type left out).
    std::vector<std::string> binds;
    for (const std::string& line : callLog()) {
        // A line such as "jdbcBind 1 4 Long" is cut after its 9-character prefix. The text up to
        // the next blank gives "1" and the text after the last blank gives "Long", so the entry
        // becomes "1 Long".
        if (line.rfind("jdbcBind ", 0) == 0)
            binds.push_back(line.substr(9, line.find(' ', 9) - 9) + " " + line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(
        binds, (std::vector<std::string> { "1 Long", "2 String", "3 Double", "4 Date", "5 Boolean", "6 byte[]" }));

    ASSERT_EQ(run(statement, "select i, s, n, d, b, v from t"), "1");
    const auto rows = fetchAll(statement, {});
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(rows[0][0], "-42");
    EXPECT_EQ(rows[0][1], "'; drop table t; --");
    // Compared as numbers, so trailing zeros in the fetched text do not matter.
    EXPECT_EQ(std::stod(rows[0][2]), 12.5);
    // Dates and booleans come back in the host's display form, not in the form they were set in.
    EXPECT_EQ(rows[0][3], "Feb 29 24  13:45:10");
    EXPECT_EQ(rows[0][4], "YES");
    // Every column equals its bound value, the table is still there.
    ASSERT_EQ(run(statement,
                  "select count(*) from t where i = @[i] and s = @[s] and n = @[n] and d = @[d] "
                  "and b = @[b] and v = @[v]"),
        "1");
    auto counted = fetchAll(statement, {});
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0][0], "1");
    // The binary value reached the table whole (an empty value would also
    // equal an empty bind).
    ASSERT_EQ(run(statement, "select count(*) from t where v = X'0001FF277F'"), "1");
    counted = fetchAll(statement, {});
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0][0], "1");

    // Nulls of every type are bound as nulls.
    for (const auto& [name, type] : std::vector<std::pair<std::string, qlong>> {
             { "i", 26 }, { "s", 21 }, { "n", 25 }, { "d", 23 }, { "b", 22 }, { "v", 28 } })
        host.setVariable(name, Argument::ofNull(type));
    // The same statement text runs again with the variables now null, which adds a second row. The
    // first row has a value in each column, so the count of all-null rows must be exactly 1.
    ASSERT_EQ(run(statement, "insert into t values " + values), "1");
    ASSERT_EQ(run(statement,
                  "select count(*) from t where i is null and s is null and n is null and d is null "
                  "and b is null and v is null"),
        "1");
    counted = fetchAll(statement, {});
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0][0], "1");
}

TEST_F(YemmerkHsqldb, AListBindsAsBinary)
{
    logon();
    const qlong statement = newStatement();
    // The binary column is wide enough for the lists below in their stored form.
    ASSERT_EQ(run(statement, "create table l (id integer, v varbinary(4000))"), "1");
    const std::vector<Argument::Column> columns = { { "id", 26, 0 }, { "name", 21, 40 } };
    // One list has rows and the other has columns only. The empty one is included to show that it
    // is still bound as bytes.
    host.setVariable("l", Argument::ofList(columns, { { "1", "one" }, { "-20", "'; drop table l; --" } }));
    host.setVariable("e", Argument::ofList(columns, {}));
    clearLog();
    ASSERT_EQ(run(statement, "insert into l values (1, @[l])"), "1") << get(dam::statement::kErrorCode, statement);
    ASSERT_EQ(run(statement, "insert into l values (2, @[e])"), "1") << get(dam::statement::kErrorCode, statement);
    std::vector<std::string> binds;
    for (const std::string& line : callLog()) {
        // Only the word after the last blank is kept, which is the Java class of the bind.
        if (line.rfind("jdbcBind ", 0) == 0)
            binds.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(binds, (std::vector<std::string> { "byte[]", "byte[]" }));
}

TEST_F(YemmerkHsqldb, RowsComeInBatches)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement, "create table n (v integer)"), "1");
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(run(statement, "insert into n values (" + std::to_string(i) + ")"), "1");
    // Three relations between batch and result: the default 17 leaves a short last batch of 6, 1
    // takes a batch for each row, and 100 holds all 40 rows at once. The rows fetched must not
    // depend on it.
    for (qlong batch : { 17, 1, 100 }) {
        EXPECT_EQ(host.setProperty(statement, kBatchSize, Argument::ofInteger(batch)).answer, 1);
        ASSERT_EQ(run(statement, "select v from n order by v"), "1");
        const auto rows = fetchAll(statement, {});
        ASSERT_EQ(rows.size(), 40u) << batch;
        EXPECT_EQ(rows.front()[0], "1");
        EXPECT_EQ(rows.back()[0], "40");
        // The property counts the rows of the whole fetch, not those of the last batch.
        EXPECT_EQ(get(kRowsFetched, statement), "40");
    }
    // Sizes below the least are raised to it.
    EXPECT_EQ(host.setProperty(statement, kMaxBufferSize, Argument::ofInteger(100)).answer, 1);
    EXPECT_EQ(get(kMaxBufferSize, statement), "256");
    EXPECT_EQ(host.setProperty(statement, kBatchSize, Argument::ofInteger(0)).answer, 1);
    EXPECT_EQ(get(kBatchSize, statement), "1");
}

TEST_F(YemmerkHsqldb, IndexesOfATable)
{
    logon();
    const qlong statement = newStatement();
    // HSQLDB makes an index of its own for the primary key under a name it generates. The lists
    // that include unique indexes are therefore searched for known names instead of compared
    // whole.
    ASSERT_EQ(run(statement, "create table x (id integer primary key, a integer, b integer)"), "1");
    ASSERT_EQ(run(statement, "create index xa on x (a)"), "1");
    ASSERT_EQ(run(statement, "create unique index xb on x (b)"), "1");
    auto names = [&](qlong type) {
        // A non-fatal check is used because this lambda returns a value, which the fatal
        // assertions do not allow.
        EXPECT_EQ(call(kIndexes, { Argument::ofText("PUBLIC.X"), Argument::ofInteger(type) }, statement), "1")
            << get(dam::statement::kErrorCode, statement);
        std::vector<std::string> out;
        for (const auto& row : fetchAll(statement, {}))
            if (row.size() >= 4)
                out.push_back(row[3] + ":" + row[4]);
        // Sorted so that the order in which the driver lists indexes plays no part.
        std::sort(out.begin(), out.end());
        return out;
    };
    // 0: unique indexes only (Unique 2); 1: the non-unique ones (Unique 1).
    const auto unique = names(0);
    EXPECT_NE(std::find(unique.begin(), unique.end(), "XB:2"), unique.end());
    EXPECT_EQ(std::find(unique.begin(), unique.end(), "XA:1"), unique.end());
    // This list can be compared whole: the primary key's index is unique, so XA is the only
    // non-unique one.
    EXPECT_EQ(names(1), std::vector<std::string> { "XA:1" });
    // 2: every index.
    const auto all = names(2);
    EXPECT_NE(std::find(all.begin(), all.end(), "XA:1"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "XB:2"), all.end());
}

TEST_F(YemmerkHsqldb, FetchedTextIsStrippedAndMappedFromTheServer)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement, "create table s (v varchar(10), n integer)"), "1");
    // The text ends in two blanks, which a varchar column keeps, so any stripping seen below is
    // the library's work.
    ASSERT_EQ(run(statement, "insert into s values ('ab  ', 1)"), "1");
    // $sqlstripspaces drops the trailing blanks.
    for (const bool strip : { false, true }) {
        EXPECT_EQ(host.setProperty(statement, kStripSpaces, Argument::ofBoolean(strip)).answer, 1);
        ASSERT_EQ(run(statement, "select v, n from s"), "1");
        const auto rows = fetchAll(statement, {});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], strip ? "ab" : "ab  ") << strip;
        // The integer column is there to show that stripping leaves other types alone.
        EXPECT_EQ(rows[0][1], "1");
    }
    // $charmap 2: fetched text passes the incoming map ("a" becomes "x"),
    // the SQL text the outgoing one (identity here).
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const std::string folder = data && *data ? data : "/tmp";
    // The test's data folder exists only once something has written there.
    std::filesystem::create_directories(folder);
    const std::string base = folder + "/yemmerk_map";
    // Builds a map file: a zero byte, the letter the map starts at, then one byte for each code
    // from 'a' (97) to 255, which makes 2 + 159 = 161 bytes. A code maps to itself except `from`,
    // which becomes `to`.
    auto mapFile = [](char from, char to) {
        std::string bytes(1, '\0');
        bytes += 'a';
        // The cast keeps the comparison right for characters above 127, which are negative where
        // char is signed.
        for (int c = 'a'; c < 256; ++c)
            bytes += static_cast<char>(c == static_cast<unsigned char>(from) ? to : c);
        return bytes;
    };
    std::ofstream(base + ".out", std::ios::binary) << mapFile('a', 'a');
    std::ofstream(base + ".in", std::ios::binary) << mapFile('a', 'x');
    // The table is named without a suffix, and both files exist by then. It is set before the mode
    // that uses it.
    ASSERT_EQ(host.setProperty(session, kMapTable, Argument::ofText(base)).answer, 1) << get(kErrorCode);
    ASSERT_EQ(host.setProperty(session, kCharMap, Argument::ofInteger(2)).answer, 1) << get(kErrorCode);
    ASSERT_EQ(run(statement, "select v from s"), "1");
    const auto rows = fetchAll(statement, {});
    ASSERT_EQ(rows.size(), 1u);
    // Only "a" is mapped, so "ab" becomes "xb". The trailing blanks are gone too, because the last
    // pass of the loop left stripping switched on.
    EXPECT_EQ(rows[0][0], "xb");
    std::remove((base + ".out").c_str());
    std::remove((base + ".in").c_str());
}

TEST_F(YemmerkHsqldb, DeliveriesFollowTheBatchSize)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement, "create table d (v integer, c clob)"), "1");
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(run(statement, "insert into d values (" + std::to_string(i) + ", 'x')"), "1");
    // The batch size is left at its default of 17, so 40 rows arrive as 17 + 17 + 6. The clob
    // column exists just for the last case.
    const struct {
        std::string sql;
        std::vector<std::string> deliveries;
    } cases[] = {
        { "select v from d", { "17", "17", "6" } }, // no fourth call after a short delivery
        { "select v from d where v <= 17", { "17", "0" } }, // a full delivery needs one more call
        { "select v, c from d where v <= 3", { "1", "1", "1", "0" } }, // a large column: one row a call
    };
    for (const auto& c : cases) {
        clearLog();
        ASSERT_EQ(run(statement, c.sql), "1");
        // The rows themselves are not looked at; fetching to the end is what makes the library ask
        // for its deliveries.
        fetchAll(statement, {});
        EXPECT_EQ(deliveries(), c.deliveries) << c.sql;
    }
}

TEST_F(YemmerkHsqldb, CatalogOfTablesAndColumns)
{
    logon();
    const qlong statement = newStatement();
    // HSQLDB stores unquoted names in upper case, which is why the catalog is searched for K, KV,
    // ID and LABEL.
    ASSERT_EQ(run(statement, "create table k (id integer primary key, label varchar(20))"), "1");
    ASSERT_EQ(run(statement, "create view kv as select id from k"), "1");
    ASSERT_EQ(call(kTables, { Argument::ofInteger(0), Argument::ofText("PUBLIC") }, statement), "1")
        << get(dam::statement::kErrorCode, statement);
    const auto tables = fetchAll(statement, {});
    bool sawTable = false;
    bool sawView = false;
    // The loop looks for the two objects by name, so other objects of the schema do no harm. In
    // this catalog a table has type 1158 and a view 1159.
    for (const auto& row : tables) {
        if (row.size() >= 3 && row[1] == "K")
            sawTable = row[2] == "1158";
        if (row.size() >= 3 && row[1] == "KV")
            sawView = row[2] == "1159";
    }
    EXPECT_TRUE(sawTable);
    EXPECT_TRUE(sawView);
    ASSERT_EQ(call(kColumns, { Argument::ofText("PUBLIC.K") }, statement), "1")
        << get(dam::statement::kErrorCode, statement);
    const auto columns = fetchAll(statement, {});
    ASSERT_EQ(columns.size(), 2u);
    ASSERT_GE(columns[0].size(), 12u);
    EXPECT_EQ(columns[0][2], "ID");
    // This cell tells key columns from others: 2 for the primary key, 1 for the rest.
    EXPECT_EQ(columns[0][11], "2");
    EXPECT_EQ(columns[1][2], "LABEL");
    EXPECT_EQ(columns[1][11], "1");
    // The type texts are the host's names of the host types; the SQL type
    // is the driver's.
    EXPECT_EQ(columns[0][3], "Long integer");
    EXPECT_EQ(columns[0][6], "INTEGER");
    EXPECT_EQ(columns[1][3], "Character 20");
    EXPECT_EQ(columns[1][6], "VARCHAR");
}

// Every cell of each catalog's rows for objects of the test's own, as the
// standard catalog columns map to them.
TEST_F(YemmerkHsqldb, CatalogRowsCellByCell)
{
    logon();
    const qlong statement = newStatement();
    // The names start with CAT so that the filter in rowsOf can tell them from what the database
    // brings itself.
    ASSERT_EQ(
        run(statement, "create table cat (id integer primary key, label varchar(20) not null, price decimal(8,2))"),
        "1");
    ASSERT_EQ(run(statement, "create index catlabel on cat (label)"), "1");
    ASSERT_EQ(run(statement, "create view catview as select id from cat"), "1");
    ASSERT_EQ(
        run(statement,
            "create procedure catproc(in who varchar(30), out n integer, inout m integer) begin atomic set n = m; end"),
        "1");
    // The rows whose cell `at` is one of the test's names (kEveryRow: every
    // row), each as its cells joined by "|".
    constexpr size_t kEveryRow = 100;
    // Runs one catalog method and flattens its rows, so that a whole catalog compares as a list of
    // strings and a shifted or missing cell shows at once.
    auto rowsOf = [&](qlong method, const std::vector<Argument>& arguments, size_t at) {
        EXPECT_EQ(call(method, arguments, statement), "1") << get(dam::statement::kErrorCode, statement);
        std::vector<std::string> out;
        for (const auto& row : fetchAll(statement, {})) {
            // Keeps rows whose chosen cell starts with CAT or is one of the procedure's parameter
            // names. In the index catalog this leaves out the primary key's index, whose generated
            // name the test cannot know.
            if (at != kEveryRow
                && (row.size() <= at
                    || (row[at].substr(0, 3) != "CAT" && row[at] != "WHO" && row[at] != "N" && row[at] != "M")))
                continue;
            std::string joined;
            // Empty cells still add their separator, so a row that ends in empty cells ends in "|"
            // characters.
            for (size_t i = 0; i < row.size(); ++i)
                joined += (i == 0 ? "" : "|") + row[i];
            out.push_back(joined);
        }
        // Plain byte order, in which "|" comes after the letters. "PUBLIC|CATVIEW" therefore
        // stands before "PUBLIC|CAT|", and the expected lists must follow that order.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Rows = std::vector<std::string>;
    // Owner, name, type, description.
    EXPECT_EQ(rowsOf(kTables, { Argument::ofInteger(0), Argument::ofText("PUBLIC") }, 1),
        (Rows { "PUBLIC|CATVIEW|1159||", "PUBLIC|CAT|1158||" }));
    // Catalog, owner, column, type text, type, subtype, SQL type, length,
    // scale, null, index, primary key, description.
    EXPECT_EQ(rowsOf(kColumns, { Argument::ofText("PUBLIC.CAT") }, kEveryRow),
        (Rows { "PUBLIC|PUBLIC|ID|Long integer|26|0|INTEGER|0|0|1|3|2||",
            "PUBLIC|PUBLIC|LABEL|Character 20|21|0|VARCHAR|20|0|1|3|1||",
            "PUBLIC|PUBLIC|PRICE|Number 2 dp|25|2|DECIMAL|0|2|2|3|1||" }));
    // Catalog, owner, column, index, unique, position.
    EXPECT_EQ(rowsOf(kIndexes, { Argument::ofText("PUBLIC.CAT"), Argument::ofInteger(2) }, 3),
        (Rows { "PUBLIC|PUBLIC|LABEL|CATLABEL|1|1|" }));
    EXPECT_EQ(rowsOf(kRpcProcedures, { Argument::ofText("PUBLIC") }, 2), (Rows { "PUBLIC|PUBLIC|CATPROC|" }));
    // Type, subtype, length, pass type, procedure, description, catalog,
    // owner, parameter, type text, SQL type, scale, info row.
    EXPECT_EQ(rowsOf(kRpcParameters, { Argument::ofText("PUBLIC.CATPROC") }, 8),
        (Rows { "21|0|30|1|CATPROC||PUBLIC|PUBLIC|WHO|Character 30|CHARACTER VARYING|0|",
            "26|0|0|2|CATPROC||PUBLIC|PUBLIC|N|Long integer|INTEGER|0|",
            "26|0|0|3|CATPROC||PUBLIC|PUBLIC|M|Long integer|INTEGER|0|" }));
}

// $rpcdefine with rows of (type, subtype, length, pass type).
std::vector<Argument> definition(const std::string& name, std::vector<std::vector<std::string>> rows)
{
    // Makes the two arguments of $rpcdefine. In the pass column 1 is an input, 2 an output, 3 both
    // and 4 the return value. Rows stand in the order of the call's places, and no rows define a
    // procedure without parameters.
    return { Argument::ofText(name),
        Argument::ofList({ { "type", 26 }, { "subtype", 26 }, { "length", 26 }, { "pass", 26 } }, std::move(rows)) };
}

TEST_F(YemmerkHsqldb, ProcedureCallsCopyOutputsBackAndSetTheReturnValue)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement, "create table calls (n integer)"), "1");
    ASSERT_EQ(
        run(statement, "create procedure twice(in a integer, out b integer) begin atomic set b = a * 2; end"), "1");
    ASSERT_EQ(run(statement, "create function plusone(x integer) returns integer return x + 1"), "1");
    ASSERT_EQ(run(statement, "create procedure mark() modifies sql data insert into calls values (7)"), "1");

    // {call p(?,?)}: the output parameter's value goes back into the
    // caller's parameter 3, which is marked changed; the input stays.
    ASSERT_EQ(call(kRpcDefine, definition("TWICE", { { "26", "0", "0", "1" }, { "26", "0", "0", "2" } })), "1");
    clearLog();
    // The host is called directly instead of through call, because the test needs the changed
    // parameters as well as the answer. The procedure's name is parameter 1 of $rpc, so the
    // procedure's second parameter is the caller's parameter 3.
    vxdesktop::Reply reply = host.callMethod(
        statement, kRpc, { Argument::ofText("TWICE"), Argument::ofInteger(21), Argument::ofInteger(0) });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    ASSERT_EQ(reply.changed.count(3), 1u);
    // The procedure doubles its input, and 21 * 2 = 42 replaces the 0 that was passed in.
    EXPECT_EQ(reply.changed.at(3).text, "42");
    EXPECT_EQ(reply.changed.count(2), 0u);
    std::vector<std::string> calls;
    for (const std::string& line : callLog()) {
        if (line.rfind("jdbcPrepareRPC", 0) == 0)
            calls.push_back(line);
        else if (line.rfind("jdbcBind", 0) == 0 || line.rfind("jdbcRegister", 0) == 0)
            calls.push_back(line.substr(0, line.rfind(' '))); // without the SQL type or Java class
    }
    // The output place is registered before the input is bound, and it gets no bind of its own as
    // it only returns a value.
    EXPECT_EQ(calls,
        (std::vector<std::string> {
            "jdbcPrepareRPC {call TWICE(?,?)}", "jdbcRegisterOutParameter 2", "jdbcBind 1 4" }));
    // No row of the definition has pass type 4, so there is no return value to report.
    EXPECT_EQ(get(dam::statement::kReturnValue, statement), "");

    // An input and output parameter is bound and read back.
    ASSERT_EQ(run(statement, "create procedure bump(inout v integer) begin atomic set v = v + 1; end"), "1");
    ASSERT_EQ(call(kRpcDefine, definition("BUMP", { { "26", "0", "0", "3" } })), "1");
    reply = host.callMethod(statement, kRpc, { Argument::ofText("BUMP"), Argument::ofInteger(9) });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    // The single argument is the caller's parameter 2. It must be sent first and then overwritten:
    // 9 goes in and 10 comes back.
    ASSERT_EQ(reply.changed.count(2), 1u);
    EXPECT_EQ(reply.changed.at(2).text, "10");

    // {?=call f(?)}: the return value takes the first place.
    ASSERT_EQ(call(kRpcDefine, definition("PLUSONE", { { "26", "0", "0", "4" }, { "26", "0", "0", "1" } })), "1");
    clearLog();
    reply = host.callMethod(statement, kRpc, { Argument::ofText("PLUSONE"), Argument::ofInteger(41) });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    EXPECT_EQ(get(dam::statement::kReturnValue, statement), "42");
    // The return value is reached through its property alone and is not written into a parameter
    // of the caller.
    EXPECT_TRUE(reply.changed.empty());
    EXPECT_EQ(prepared(), "jdbcPrepareRPC {?=call PLUSONE(?)}");
    EXPECT_EQ(get(kSqlText, statement), "{?=call PLUSONE(?)}");
    // $clear forgets it.
    EXPECT_EQ(call(dam::statement::kClear, {}, statement), "1");
    EXPECT_EQ(get(dam::statement::kReturnValue, statement), "");

    // A procedure without parameters.
    ASSERT_EQ(call(kRpcDefine, definition("MARK", {})), "1");
    clearLog();
    reply = host.callMethod(statement, kRpc, { Argument::ofText("MARK") });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    // Without parameters the call text has no parentheses.
    EXPECT_EQ(prepared(), "jdbcPrepareRPC {call MARK}");
    // MARK returns nothing, so the row it inserts is the proof that it ran.
    ASSERT_EQ(run(statement, "select n from calls"), "1");
    const auto rows = fetchAll(statement, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "7");

    // A procedure that cannot be prepared fails with -81, one whose
    // execution fails with -87; both with the driver's text.
    ASSERT_EQ(run(statement, "create procedure boom() begin atomic signal sqlstate '45000'; end"), "1");
    for (const auto& [name, code] :
        std::vector<std::pair<std::string, std::string>> { { "NOSUCH", "-81" }, { "BOOM", "-87" } }) {
        // Defining a call succeeds even for NOSUCH, which was never created on the server. The
        // missing procedure is noticed when $rpc prepares the call.
        ASSERT_EQ(call(kRpcDefine, definition(name, {})), "1");
        EXPECT_EQ(call(kRpc, { Argument::ofText(name) }, statement), "0");
        EXPECT_EQ(get(dam::statement::kErrorCode, statement), code) << name;
        EXPECT_NE(get(dam::statement::kNativeErrorText, statement), "") << name;
    }
}

TEST_F(YemmerkHsqldb, AProceduresRowsAreReadBeforeItsOutputs)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(run(statement, "create table calls (n integer)"), "1");
    // With k = 2 the procedure selects the values 2 to 20. That makes 19 rows, more than one
    // delivery of 17, and the output is 2 * 10 = 20.
    for (int n = 1; n <= 20; ++n)
        ASSERT_EQ(run(statement, "insert into calls values (" + std::to_string(n) + ")"), "1");
    // A cursor declared "with return" and left open is the result set that the procedure hands to
    // its caller.
    ASSERT_EQ(run(statement,
                  "create procedure rowsof(in k integer, out m integer) reads sql data dynamic result sets 1 "
                  "begin atomic declare c cursor with return for select n from calls where n >= k order by n; "
                  "set m = k * 10; open c; end"),
        "1");
    ASSERT_EQ(call(kRpcDefine, definition("ROWSOF", { { "26", "0", "0", "1" }, { "26", "0", "0", "2" } })), "1");
    clearLog();
    const vxdesktop::Reply reply = host.callMethod(
        statement, kRpc, { Argument::ofText("ROWSOF"), Argument::ofInteger(2), Argument::ofInteger(0) });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    ASSERT_EQ(reply.changed.count(3), 1u);
    EXPECT_EQ(reply.changed.at(3).text, "20");
    // All 19 rows came in deliveries of 17 before the output was asked.
    std::vector<std::string> order;
    // Picks out just the row deliveries and the requests for output values, since their order
    // relative to each other is what counts.
    for (const std::string& line : callLog())
        if (line.rfind("delivered", 0) == 0 || line.rfind("jdbcGetOutParamValue", 0) == 0)
            order.push_back(line);
    // The second delivery is short, so no third one is asked for before the output value is read.
    EXPECT_EQ(order, (std::vector<std::string> { "delivered 17", "delivered 2", "jdbcGetOutParamValue 2 4" }));
    // Empties the log so that the check at the end sees only what $fetch causes.
    clearLog();
    const auto rows = fetchAll(statement, {});
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows.front()[0], "2");
    EXPECT_EQ(rows.back()[0], "20");
    EXPECT_EQ(deliveries(), std::vector<std::string> {}); // $fetch hands out the rows read at the call
}

TEST_F(YemmerkHsqldb, ProcedureCatalogDefinesACallAsItStands)
{
    logon();
    const qlong statement = newStatement();
    ASSERT_EQ(
        run(statement, "create procedure twice(in a integer, out b integer) begin atomic set b = a * 2; end"), "1");
    // The second parameter is a decimal passed both ways, which brings a scale and pass type 3
    // into the rows checked below.
    ASSERT_EQ(run(statement,
                  "create procedure greet(in who varchar(30), inout n decimal(8,2)) "
                  "begin atomic set n = n + 1; end"),
        "1");
    ASSERT_EQ(call(kRpcProcedures, { Argument::ofText("PUBLIC") }, statement), "1")
        << get(dam::statement::kErrorCode, statement);
    std::vector<std::string> names;
    for (const auto& row : fetchAll(statement, {})) {
        ASSERT_GE(row.size(), 3u);
        EXPECT_EQ(row[1], "PUBLIC");
        names.push_back(row[2]);
    }
    // The names are searched for and not compared as a whole list, so other procedures in the
    // schema do no harm.
    EXPECT_NE(std::find(names.begin(), names.end(), "TWICE"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "GREET"), names.end());

    // Type, subtype, length, pass type, procedure, ..., parameter name,
    // type text, SQL type, scale.
    ASSERT_EQ(call(kRpcParameters, { Argument::ofText("PUBLIC.GREET") }, statement), "1")
        << get(dam::statement::kErrorCode, statement);
    const auto greet = fetchAll(statement, {});
    ASSERT_EQ(greet.size(), 2u);
    // Takes cells 0 to 4 and 8 to 11, leaving out the description, catalog and owner between them.
    const std::vector<std::string> who = { greet[0][0], greet[0][1], greet[0][2], greet[0][3], greet[0][4], greet[0][8],
        greet[0][9], greet[0][10], greet[0][11] };
    EXPECT_EQ(who,
        (std::vector<std::string> { "21", "0", "30", "1", "GREET", "WHO", "Character 30", "CHARACTER VARYING", "0" }));
    const std::vector<std::string> n
        = { greet[1][0], greet[1][1], greet[1][2], greet[1][3], greet[1][8], greet[1][9], greet[1][10], greet[1][11] };
    // A DECIMAL with scale 2 becomes host type 25 with the scale as its subtype, as
    // jdbcColumnFromSqlType gives it.
    EXPECT_EQ(n, (std::vector<std::string> { "25", "2", "0", "3", "N", "Number 2 dp", "DECIMAL", "2" }));

    // The rows of $rpcparameters define the procedure as they stand.
    ASSERT_EQ(call(kRpcParameters, { Argument::ofText("PUBLIC.TWICE") }, statement), "1");
    std::vector<std::vector<std::string>> rows;
    // The first four cells are type, subtype, length and pass type, the same columns in the same
    // order as $rpcdefine takes them.
    for (const auto& row : fetchAll(statement, {}))
        rows.push_back({ row[0], row[1], row[2], row[3] });
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>> { { "26", "0", "0", "1" }, { "26", "0", "0", "2" } }));
    // The catalog's rows are passed on unchanged, so the call below works only if the catalog
    // describes the procedure correctly.
    ASSERT_EQ(call(kRpcDefine, definition("TWICE", rows)), "1");
    const vxdesktop::Reply reply = host.callMethod(
        statement, kRpc, { Argument::ofText("TWICE"), Argument::ofInteger(5), Argument::ofInteger(0) });
    ASSERT_EQ(reply.result.text, "1") << get(dam::statement::kErrorCode, statement) << " "
                                      << get(dam::statement::kNativeErrorText, statement);
    ASSERT_EQ(reply.changed.count(3), 1u);
    // The output comes from the server, 5 * 2 = 10, which shows that the second row really was
    // treated as an output.
    EXPECT_EQ(reply.changed.at(3).text, "10");
}

} // namespace
