// ovrel's statements in the desktop runtime stand-in: direct execution,
// preparation, batch fetching into host lists, and the statement's errors,
// against a SQLite database through the ODBC driver manager.

#include "dam_host_calls.h"
#include "db2/db2_ids.h"
#include "odbc_fixture.h"

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using db2::kSessionId;
using db2::kStatementId;

using dam::session::kLogon;
using dam::statement::kClear;
using dam::statement::kExecDirect;
using dam::statement::kExecute;
using dam::statement::kFetch;
using dam::statement::kPrepare;
using dam::statement::kResults;
using dam::statement::kTables;

using dam::statement::kBatchSize;
using dam::statement::kColumnCount;
using dam::statement::kErrorCode;
using dam::statement::kMaxBufferSize;
using dam::statement::kNativeErrorText;
using dam::statement::kResultsPending;
using dam::statement::kRowsAffected;
using dam::statement::kRowsFetched;
using dam::statement::kSqlText;
using dam::statement::kState;
using dam::statement::kStatementName;
using db2::statement::kErrorOnNoData;

// The anonymous namespace gives this function internal linkage, so the session tests' function of
// the same name can be linked into the same program.
std::string ovrelPath()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/ovrel.so";
}

using damtest::ListVariable;

// Each test starts with a session logged on to "testdb" and one statement made from it. Statement
// methods go through call() and run(), which carry plain arguments, or through rawCall() and
// fetchInto() when a list or another host value has to be passed and filled. Fetches answer "0"
// when the wanted count was met, "1" when the rows ran out first and "2" on an error. Several
// tests rely on that difference.
class OvrelStatement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(odbc.path().empty());
        std::string error;
        ASSERT_TRUE(host.load(ovrelPath(), &error)) << error;
        host.setCalculation("sys(1)", "4.3");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_EQ(host.callMethod(session, kLogon, { text("testdb"), text("u"), text("p") }).result.text, "1");
        statement = newStatement();
        ASSERT_NE(statement, 0);
    }
    void TearDown() override
    {
        // Statements are released before the session they were made from. The list of keys is the
        // one handed to damtest::newStatement, so statements a test makes through newStatement()
        // share this clean-up.
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }

    static Argument text(const std::string& t) { return Argument::ofText(t); }

    // The key of the object that $newstatement made.
    qlong newStatement() { return damtest::newStatement(host, session, kStatementId, statements); }

    std::string call(qlong method, const std::vector<Argument>& arguments = {}, qlong key = 0)
    {
        // Key 0 stands for the fixture's own statement. That works because SetUp has asserted that
        // a real key is not 0.
        return host.callMethod(key ? key : statement, method, arguments).result.text;
    }
    std::string run(const std::string& sql) { return call(kExecDirect, { text(sql) }); }
    std::string get(qlong property, qlong key = 0)
    {
        return host.getProperty(key ? key : statement, property).result.text;
    }
    qlong set(qlong property, const Argument& value) { return host.setProperty(statement, property, value).answer; }

    // A method call whose arguments are host values of our own (a list,
    // which the stand-in's own argument kinds cannot carry); a null value
    // leaves its parameter out. Answers the result's text.
    std::string rawCall(qlong key, qlong compId, qlong id, const std::vector<fldval*>& arguments)
    {
        return damtest::rawCall(host, key, compId, id, arguments);
    }

    // $fetch(list, count, append).
    std::string fetchInto(ListVariable* list, qlong count, bool append = false)
    {
        // The host's booleans are numbers, 1 for no and 2 for yes. The type is assigned after
        // setLong so that the value goes out as a boolean and not as an integer. Without a list
        // the first parameter is left out, and the statement falls back on the list of the
        // previous fetch.
        fldval rows;
        rows.setLong(count);
        fldval flag;
        flag.setLong(append ? 2 : 1);
        flag.type = static_cast<ffttype>(kFftBoolean);
        return rawCall(statement, kStatementId, kFetch, { list ? &list->value : nullptr, &rows, &flag });
    }

    // Row i holds i, "row i" and i.5, so row 3 is (3, 'row 3', 3.5) and a test can work out
    // expected cells from the row number. A failed ASSERT leaves only this helper; the calling
    // test continues.
    void makeTable(const std::string& name, int rows)
    {
        ASSERT_EQ(run("DROP TABLE IF EXISTS " + name), "1") << get(kNativeErrorText);
        ASSERT_EQ(run("CREATE TABLE " + name + " (i INTEGER, s VARCHAR(20), d DOUBLE)"), "1") << get(kNativeErrorText);
        for (int i = 1; i <= rows; ++i)
            ASSERT_EQ(run("INSERT INTO " + name + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i)
                          + "', " + std::to_string(i) + ".5)"),
                "1");
    }

    const OdbcFolder& odbc = OdbcFolder::shared();
    DesktopHost host;
    qlong session = 0;
    qlong statement = 0;
    std::vector<qlong> statements;
};

TEST_F(OvrelStatement, NewStatementsAreNamedInTurn)
{
    // SetUp has already made the first statement, so this one is the second and the numbering
    // starts at 1.
    const qlong second = newStatement();
    ASSERT_NE(second, 0);
    EXPECT_EQ(get(kStatementName), "statement_1");
    EXPECT_EQ(get(kStatementName, second), "statement_2");
}

TEST_F(OvrelStatement, EmptyDirectTextReachesStateFourAndExecuteThenFails)
{
    EXPECT_EQ(run(""), "1");
    EXPECT_EQ(get(kState), "4");
    // Direct execution leaves nothing prepared, so $execute has no command to run and fails with
    // -130.
    EXPECT_EQ(call(kExecute), "0");
    EXPECT_EQ(get(kErrorCode), "-130");
}

TEST_F(OvrelStatement, FetchesFortyRowsInBatchesOfSeventeen)
{
    makeTable("forty", 40);
    // The batch size is set before the SELECT because assigning it clears the statement, which
    // would throw pending results away.
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(17)), 1);
    ASSERT_EQ(run("SELECT i, s, d FROM forty ORDER BY i"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kResultsPending), "YES");
    EXPECT_EQ(get(kColumnCount), "3");
    ListVariable list;
    // 40 rows in batches of 17 arrive as 17, 17 and 6. Cells 16 and 17 below are the two sides of
    // the first batch's edge, and the last row shows that the short final batch is delivered. 100
    // rows were wanted and only 40 came, hence "1".
    EXPECT_EQ(fetchInto(&list, 100), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "1", "row 1", "1.5" }));
    EXPECT_EQ(rows[16][0], "17");
    EXPECT_EQ(rows[17][0], "18");
    EXPECT_EQ(rows[39], (std::vector<std::string> { "40", "row 40", "40.5" }));
    EXPECT_EQ(get(kRowsFetched), "40");
    EXPECT_EQ(get(kResultsPending), "NO");
    EXPECT_EQ(get(kState), "4");
}

TEST_F(OvrelStatement, PreparedSelectFetchesInParts)
{
    makeTable("parts", 30);
    // 25 is not a multiple of 8, so the first fetch stops inside the fourth batch. The second
    // fetch has to go on at row 26 without losing or repeating what that batch already held.
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(8)), 1);
    ASSERT_EQ(call(kPrepare, { text("SELECT i FROM parts ORDER BY i") }), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kSqlText), "SELECT i FROM parts ORDER BY i");
    EXPECT_EQ(get(kState), "1");
    ASSERT_EQ(call(kExecute), "1") << get(kNativeErrorText);
    ListVariable list;
    EXPECT_EQ(fetchInto(&list, 25), "0");
    EXPECT_EQ(list.rows().size(), 25u);
    // The states seen here: 1 after $prepare, 3 while a fetch has stopped part way, and 2 once all
    // rows are read. A direct command ends in 4 instead, because it leaves nothing that can be
    // executed again.
    EXPECT_EQ(get(kState), "3");
    // Without a list the previous one is used; appending keeps the rows.
    EXPECT_EQ(fetchInto(nullptr, 25, true), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[25][0], "26");
    EXPECT_EQ(get(kState), "2");
    // Executed again, the prepared statement gives the rows once more.
    ASSERT_EQ(call(kExecute), "1");
    // A count of 0 still fetches one row. Without append the list is emptied first, so it ends
    // with 1 row and not 31.
    EXPECT_EQ(fetchInto(&list, 0), "0");
    EXPECT_EQ(list.rows().size(), 1u);
}

TEST_F(OvrelStatement, FetchErrors)
{
    ListVariable list;
    // Without results the code is -132, even though a list was given. With results but no list,
    // now or from an earlier fetch, it is -131; the list of this failed call is not taken up by
    // the later one.
    EXPECT_EQ(fetchInto(&list, 1), "2");
    EXPECT_EQ(get(kErrorCode), "-132");
    makeTable("errors", 2);
    ASSERT_EQ(run("SELECT i FROM errors"), "1");
    EXPECT_EQ(fetchInto(nullptr, 1), "2");
    EXPECT_EQ(get(kErrorCode), "-131");
}

TEST_F(OvrelStatement, UpdateCommitsAtOnceAndCountsRows)
{
    makeTable("updates", 5);
    // Of the rows 1 to 5, i > 2 matches 3, 4 and 5, so three rows are counted. No explicit commit
    // follows because the session is in automatic mode.
    ASSERT_EQ(run("UPDATE updates SET s = 'x' WHERE i > 2"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kResultsPending), "NO");
    EXPECT_EQ(get(kRowsAffected), "3");
}

TEST_F(OvrelStatement, ErrorOnNoDataDecidesWhetherAnUpdateOfNoRowFails)
{
    makeTable("nodata", 1);
    // A new statement treats an update that touches no row as an error, under the same code -87
    // that a driver error gets. The second run sends the same command, so only the property can
    // explain the different answer.
    EXPECT_EQ(run("UPDATE nodata SET s = 'x' WHERE i = 99"), "0");
    EXPECT_EQ(get(kErrorCode), "-87");
    ASSERT_EQ(set(kErrorOnNoData, Argument::ofInteger(0)), 1);
    EXPECT_EQ(run("UPDATE nodata SET s = 'x' WHERE i = 99"), "1");
}

TEST_F(OvrelStatement, BatchShrinksToTheBufferLimit)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS wide"), "1");
    ASSERT_EQ(run("CREATE TABLE wide (s VARCHAR(1000))"), "1");
    ASSERT_EQ(set(kBatchSize, Argument::ofInteger(100)), 1);
    // The limit applies to the whole batch. A row needs at least 1000 bytes, so 32 rows take 32000
    // or more and fit into 32768, while 33 would need 33000. The SELECT therefore lowers the
    // wanted 100 to 32, and the property reports the size in use.
    ASSERT_EQ(set(kMaxBufferSize, Argument::ofInteger(32768)), 1);
    ASSERT_EQ(run("SELECT s FROM wide"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kBatchSize), "32");
}

// A new buffer size clears the statement first: the results of the old
// buffers are gone, and the statement says so.
TEST_F(OvrelStatement, AssigningABufferSizeClearsPendingResults)
{
    makeTable("resized", 10);
    for (const qlong property : { kBatchSize, kMaxBufferSize }) {
        // The query runs again for each property because the assignment in the previous pass
        // cleared the statement. Fetching 2 of 10 rows makes sure that results are really pending
        // when the size is assigned.
        ASSERT_EQ(run("SELECT i FROM resized ORDER BY i"), "1") << get(kNativeErrorText);
        ListVariable list;
        EXPECT_EQ(fetchInto(&list, 2), "0");
        ASSERT_EQ(set(property, Argument::ofInteger(0)), 1);
        EXPECT_EQ(get(kResultsPending), "NO") << property;
        EXPECT_EQ(get(kState), "0") << property;
        EXPECT_EQ(fetchInto(&list, 2), "2") << property;
        EXPECT_EQ(get(kErrorCode), "-132") << property;
    }
    // The 0 assigned in the loop was accepted but raised to the smallest allowed value, 1 row for
    // the batch and 256 for the buffer.
    EXPECT_EQ(get(kBatchSize), "1");
    EXPECT_EQ(get(kMaxBufferSize), "256");
}

TEST_F(OvrelStatement, BadSqlFailsWithTheDriversMessageAndClears)
{
    EXPECT_EQ(run("SELEC nothing"), "0");
    EXPECT_EQ(get(kErrorCode), "-87");
    // The failed command leaves the statement cleared, while the error stays readable until the
    // next method call. $clear is such a call, so the code is 0 after it.
    EXPECT_EQ(get(kState), "0");
    EXPECT_EQ(get(kNativeErrorText).substr(0, 6), "HY000:") << get(kNativeErrorText);
    EXPECT_EQ(call(kClear), "1");
    EXPECT_EQ(get(kErrorCode), "0");
}

TEST_F(OvrelStatement, ValuesAboveTheLobThresholdArriveWholeAndNullsAsNull)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS large"), "1");
    ASSERT_EQ(run("CREATE TABLE large (i INTEGER, c CLOB(100000))"), "1");
    // The numbered chunks make each stretch of the text different, so a part that was lost,
    // repeated or put in the wrong place shows up in the comparison. The loop stops at the first
    // length of 70000 or more.
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += "chunk " + std::to_string(i) + ";";
    ASSERT_EQ(run("INSERT INTO large VALUES (1, '" + big + "')"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("INSERT INTO large VALUES (2, NULL)"), "1");
    ASSERT_EQ(run("INSERT INTO large VALUES (3, 'small')"), "1");
    ASSERT_EQ(run("SELECT i, c FROM large ORDER BY i"), "1") << get(kNativeErrorText);
    ListVariable list;
    EXPECT_EQ(fetchInto(&list, 10), "1") << get(kErrorCode) << " " << get(kNativeErrorText);
    EXPECT_EQ(get(kBatchSize), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "1");
    // The size is compared before the text so that a cut value is reported by its length as well
    // as by a very long text difference.
    EXPECT_EQ(rows[0][1].size(), big.size());
    EXPECT_EQ(rows[0][1], big);
    EXPECT_EQ(rows[1][1], "");
    EXPECT_EQ(rows[2][1], "small");
    // The null arrives as a null character value.
    fldval cell;
    // As text a null and an empty value look the same, so the cell itself is read. getColVal
    // counts rows and columns from 1, which makes (2, 2) the cell shown as rows[1][1] above.
    list.value.data.list->getColVal(2, 2, fftCharacter, 0, cell);
    EXPECT_EQ(cell.kind, kStoreNull);
    EXPECT_EQ(cell.type, fftCharacter);
}

TEST_F(OvrelStatement, DatesTimesAndTimestampsArriveAsHostDates)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS moments"), "1");
    ASSERT_EQ(run("CREATE TABLE moments (d DATE, t TIME, s TIMESTAMP)"), "1");
    ASSERT_EQ(run("INSERT INTO moments VALUES ('2024-02-29', '13:45:10', '2024-02-29 13:45:10.123456789')"), "1")
        << get(kNativeErrorText);
    ASSERT_EQ(run("SELECT d, t, s FROM moments"), "1") << get(kNativeErrorText);
    ListVariable list;
    // One row was wanted and one came, so the answer is "0", although no further row exists.
    ASSERT_EQ(fetchInto(&list, 1), "0");
    lsttype& rows = *list.value.data.list;
    datestamptype date {};
    qbool ok = qfalse;
    fldval cell;
    // Each column is read as a date value and not as text, because the text form would hide the
    // parts that are checked here. For the TIME column only hour, minute and second are compared.
    rows.getColVal(1, 1, fftDate, 0, cell);
    ASSERT_EQ(cell.type, fftDate);
    cell.getDate(date, 0, &ok);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 29);
    rows.getColVal(1, 2, fftDate, 0, cell);
    cell.getDate(date, 0, &ok);
    EXPECT_EQ(date.hour, 13);
    EXPECT_EQ(date.minute, 45);
    EXPECT_EQ(date.second, 10);
    rows.getColVal(1, 3, fftDate, 0, cell);
    cell.getDate(date, 0, &ok);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.second, 10);
    // 123456789 nanoseconds are 12 hundredths.
    EXPECT_EQ(date.hundredths, 12);
}

TEST_F(OvrelStatement, DataSourcesListsTheTwoSourcesOfTheSettings)
{
    ListVariable list;
    // This is a method of the session, so it goes out with the session's key and class id. For the
    // same reason the -12 for an argument that is no list is read from the session below, not
    // through get(), which asks the statement.
    EXPECT_EQ(rawCall(session, kSessionId, db2::session::kGetDataSources, { &list.value }), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "testdb", "SQLite3" }));
    EXPECT_EQ(rows[1], (std::vector<std::string> { "second", "SQLite3" }));
    fldval notAList;
    notAList.setLong(3);
    EXPECT_EQ(rawCall(session, kSessionId, db2::session::kGetDataSources, { &notAList }), "0");
    EXPECT_EQ(host.getProperty(session, dam::session::kErrorCode).result.text, "-12");
}

TEST_F(OvrelStatement, ColumnTextsOfVariables)
{
    // The values differ in type and length because the column text depends on both. The flag and
    // the number are stored through setLong like the integer and then given another type, so
    // CHAR(3) and DOUBLE show that the type decides and not the way the value was set.
    fldval ten;
    vxdesktop::setValueText(ten, vxdesktop::utf8ToUnicode("abcdefghij"));
    fldval integer;
    integer.setLong(5);
    fldval flag;
    flag.setLong(2);
    flag.type = static_cast<ffttype>(kFftBoolean);
    fldval number;
    number.setLong(1);
    number.type = static_cast<ffttype>(kFftNumber);
    // The stand-in describes a character variable by the bytes of its
    // value (4 per character), so 10 characters are 40 long.
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &ten }), "VARCHAR(40)");
    // 1000 characters count as 4000 bytes, too long for VARCHAR here, and LONG VARCHAR carries no
    // length. The 10000 characters further down count as 40000 bytes and move on to CLOB, which
    // names its length again.
    fldval thousand;
    vxdesktop::setValueText(thousand, std::u32string(1000, U'x'));
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &thousand }), "LONG VARCHAR");
    fldval tenThousand;
    vxdesktop::setValueText(tenThousand, std::u32string(10000, U'x'));
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &tenThousand }), "CLOB(40000)");
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &integer }), "INTEGER");
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &flag }), "CHAR(3)");
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kColText, { &number }), "DOUBLE");
}

TEST_F(OvrelStatement, CatalogTablesColumnsAndIndexes)
{
    ASSERT_EQ(run("DROP VIEW IF EXISTS catview"), "1");
    ASSERT_EQ(run("DROP TABLE IF EXISTS cattable"), "1");
    ASSERT_EQ(run("CREATE TABLE cattable (id INTEGER NOT NULL, name VARCHAR(30), price DOUBLE)"), "1");
    // One unique and one plain index, so that the request for non-unique indexes at the end has
    // something to leave out.
    ASSERT_EQ(run("CREATE UNIQUE INDEX catunique ON cattable (id)"), "1");
    ASSERT_EQ(run("CREATE INDEX catplain ON cattable (name)"), "1");
    ASSERT_EQ(run("CREATE VIEW catview AS SELECT id FROM cattable"), "1");

    // Views only (type 2): the table type cell is the views constant.
    ASSERT_EQ(call(dam::statement::kTables, { Argument::ofInteger(2) }), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kColumnCount), "5");
    ListVariable views;
    EXPECT_EQ(fetchInto(&views, 1000), "1");
    // Without this check an empty result would let the loop below pass without testing a single
    // row.
    ASSERT_FALSE(views.rows().empty());
    for (const auto& row : views.rows())
        EXPECT_EQ(row[2], "1159") << row[1];
    // The database may hold other views, so the test searches for its own and does not expect a
    // fixed number of rows.
    bool found = false;
    for (const auto& row : views.rows())
        found = found || row[1] == "catview";
    EXPECT_TRUE(found);
    // 3 is not a table type the method knows; the call fails with -15.
    ASSERT_EQ(call(dam::statement::kTables, { Argument::ofInteger(3) }), "0");
    EXPECT_EQ(get(kErrorCode), "-15");

    ASSERT_EQ(call(dam::statement::kColumns, { text("cattable") }), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kColumnCount), "14");
    ListVariable columns;
    EXPECT_EQ(fetchInto(&columns, 100), "1");
    const auto rows = columns.rows();
    ASSERT_EQ(rows.size(), 3u);
    // ColumnName, host type, SQL type, length, Null.
    EXPECT_EQ(rows[0][2], "id");
    // The host types are 26 for the integer, 21 for the character column and 25 for the double.
    // The Null cell is a host boolean: 1 for id, which is NOT NULL, and 2 for name, which may be
    // null.
    EXPECT_EQ(rows[0][4], "26");
    EXPECT_EQ(rows[0][9], "1");
    EXPECT_EQ(rows[1][2], "name");
    EXPECT_EQ(rows[1][4], "21");
    EXPECT_EQ(rows[1][7], "30");
    EXPECT_EQ(rows[1][9], "2");
    EXPECT_EQ(rows[2][4], "25");
    EXPECT_EQ(call(dam::statement::kColumns, { text("") }), "0");
    EXPECT_EQ(get(kErrorCode), "-10");
    // A call without the table name has a code of its own, -11, apart from the -10 for a name that
    // was given but cannot be used.
    EXPECT_EQ(call(dam::statement::kColumns), "0");
    EXPECT_EQ(get(kErrorCode), "-11");

    // Type 1: only the rows of non-unique indexes.
    ASSERT_EQ(call(dam::statement::kIndexes, { text("cattable"), Argument::ofInteger(1) }), "1")
        << get(kNativeErrorText);
    ListVariable indexes;
    EXPECT_EQ(fetchInto(&indexes, 100), "1");
    const auto indexRows = indexes.rows();
    ASSERT_EQ(indexRows.size(), 1u);
    EXPECT_EQ(indexRows[0][2], "name");
    EXPECT_EQ(indexRows[0][3], "catplain");
    EXPECT_EQ(indexRows[0][4], "1");
}

// The PrimaryKey cell of $columns (the twelfth) comes from the source's
// own primary keys, read for the table each row names: yes for each column
// of a key, no for the others. A name in another case, or a pattern
// ("%", "_"), lists the columns of tables whose names differ from the one
// given, and each is answered from its own table's keys.
TEST_F(OvrelStatement, ColumnsNameThePrimaryKeyColumns)
{
    for (const char* table : { "keyed", "unkeyed", "MixKey", "key_d", "keyXd" })
        ASSERT_EQ(run(std::string("DROP TABLE IF EXISTS ") + table), "1");
    // No column name occurs in two tables, so a "column=cell" text also tells which table the row
    // came from. In "keyed" the key is made of the first and third columns with label between
    // them, and in "keyXd" it is the second, so neither position nor a single-column key can be
    // taken for granted.
    const char* const tables[] = {
        "CREATE TABLE keyed (region VARCHAR(8), label VARCHAR(20), code INTEGER, PRIMARY KEY (region, code))",
        "CREATE TABLE unkeyed (place VARCHAR(8), num INTEGER)",
        "CREATE TABLE MixKey (Id INTEGER PRIMARY KEY, Name VARCHAR(8))",
        "CREATE TABLE key_d (da INTEGER PRIMARY KEY, db INTEGER)",
        "CREATE TABLE keyXd (xa INTEGER, xb INTEGER PRIMARY KEY)",
    };
    for (const char* sql : tables)
        ASSERT_EQ(run(sql), "1") << get(kNativeErrorText);
    // The cells are host booleans, 2 for a key column and 1 for another. "%keyed" matches keyed
    // and unkeyed. In "key_d" the underscore stands for any one character, so keyed, key_d and
    // keyXd all match and their seven columns are expected together.
    struct Case {
        const char* table;
        std::vector<std::string> keys; // "column=cell", sorted
    } cases[] = {
        { "keyed", { "code=2", "label=1", "region=2" } },
        { "unkeyed", { "num=1", "place=1" } },
        { "%keyed", { "code=2", "label=1", "num=1", "place=1", "region=2" } },
        { "mixkey", { "Id=2", "Name=1" } },
        { "key_d", { "code=2", "da=2", "db=1", "label=1", "region=2", "xa=1", "xb=2" } },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(call(dam::statement::kColumns, { text(c.table) }), "1") << get(kNativeErrorText);
        ListVariable columns;
        EXPECT_EQ(fetchInto(&columns, 100), "1");
        std::vector<std::string> keys;
        for (const auto& row : columns.rows())
            keys.push_back(row[2] + "=" + row[11]);
        // Sorting takes the order of tables and rows out of the comparison. Capitals sort before
        // small letters, which is why "Id=2" comes first.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys) << c.table;
    }
}

// Adds a zero byte after each character, which is right for ASCII alone: "i\ts" becomes 6 bytes.
// Expected texts passed to it must not contain other characters.
std::string utf16le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as written, including marks and carriage returns. A file that
    // cannot be opened reads as empty text, so it shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(OvrelStatement, FetchToFileWritesDelimitedRowsInTheChosenEncoding)
{
    makeTable("tofile", 2);
    // Each call runs the SELECT again, because the call before has used up the rows. Column names
    // are always asked for, so a header missing from an appended file is the module's decision and
    // not the caller's.
    auto fetchToFile = [this](const std::string& path, bool append, qlong encoding) {
        EXPECT_EQ(run("SELECT i, s FROM tofile ORDER BY i"), "1");
        fldval name, rows, appending, names, code;
        vxdesktop::setValueText(name, vxdesktop::utf8ToUnicode(path));
        rows.setLong(3); // three wanted, two there
        appending.setLong(append ? 2 : 1);
        appending.type = static_cast<ffttype>(kFftBoolean);
        names.setLong(2);
        names.type = static_cast<ffttype>(kFftBoolean);
        code.setLong(encoding);
        code.type = static_cast<ffttype>(35);
        return rawCall(
            statement, kStatementId, dam::statement::kFetchToFile, { &name, &rows, &appending, &names, &code });
    };
    const std::string folder = odbc.path();
    const std::string bom = "\xFF\xFE";

    EXPECT_EQ(fetchToFile(folder + "/new.txt", false, 1503), "1");
    // Columns are parted by a tab and rows by a carriage return, which stands between rows and not
    // after the last one. That is why appending has to write a delimiter first when the file
    // already has rows.
    EXPECT_EQ(readFile(folder + "/new.txt"), bom + utf16le("i\ts\r1\trow 1\r2\trow 2"));

    // Appending to an empty file: the mark, no header.
    std::ofstream(folder + "/empty.txt").close();
    // The file exists but has no content, so the mark is still due. The header is left out
    // although names were asked for, because this is an append.
    EXPECT_EQ(fetchToFile(folder + "/empty.txt", true, 1503), "1");
    EXPECT_EQ(readFile(folder + "/empty.txt"), bom + utf16le("1\trow 1\r2\trow 2"));
    // Appending again: a row delimiter first, no second mark.
    EXPECT_EQ(fetchToFile(folder + "/empty.txt", true, 1503), "1");
    EXPECT_EQ(readFile(folder + "/empty.txt"), bom + utf16le("1\trow 1\r2\trow 2") + utf16le("\r1\trow 1\r2\trow 2"));

    // UTF-8 has its own mark; the native form is written as it is.
    EXPECT_EQ(fetchToFile(folder + "/utf8.txt", false, 1501), "1");
    EXPECT_EQ(readFile(folder + "/utf8.txt"), "\xEF\xBB\xBFi\ts\r1\trow 1\r2\trow 2");
    EXPECT_EQ(fetchToFile(folder + "/native.txt", false, 1508), "1");
    EXPECT_EQ(readFile(folder + "/native.txt"), "i\ts\r1\trow 1\r2\trow 2");

    // A file that cannot be opened fails before any row is fetched.
    EXPECT_EQ(fetchToFile(folder + "/no/such/folder/x.txt", false, 1503), "2");
    EXPECT_EQ(get(kErrorCode), "-21");
    EXPECT_EQ(get(kResultsPending), "YES");
}

TEST_F(OvrelStatement, SelectAndCreateNamesFromAListDefinition)
{
    ListVariable definition;
    lsttype& list = *definition.value.data.list;
    // Reads the char32_t characters as qchar through a pointer cast, which holds only while both
    // have the same width. The length is passed as a qshort, enough for short column names.
    auto columnName = [](const std::u32string& text) {
        return str255(static_cast<qshort>(text.size()), reinterpret_cast<const qchar*>(text.data()), 0);
    };
    const str255 id = columnName(U"id"), name = columnName(U"name"), price = columnName(U"price");
    // The list has columns and no rows; the names and types of its columns are what the methods
    // read. The length 30 of the character column comes back in VARCHAR(30), while the integer and
    // the number give type names without a length.
    list.addCol(fftInteger, 0, 0, &id);
    list.addCol(fftCharacter, 0, 30, &name);
    list.addCol(fftNumber, 2, 0, &price);
    fldval table;
    vxdesktop::setValueText(table, vxdesktop::utf8ToUnicode("T"));
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kSelectNames, { &definition.value }), "id,name,price");
    EXPECT_EQ(
        rawCall(session, kSessionId, dam::session::kSelectNames, { &definition.value, &table }), "T.id,T.name,T.price");
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kCreateNames, { &definition.value }),
        "id INTEGER,name VARCHAR(30),price DOUBLE");

    ListVariable empty;
    EXPECT_EQ(rawCall(session, kSessionId, dam::session::kSelectNames, { &empty.value }), "");
    fldval number;
    number.setLong(4);
    // The result is of no interest here; the refusal of a value that is not a list shows in the
    // session's error code.
    rawCall(session, kSessionId, dam::session::kSelectNames, { &number });
    EXPECT_EQ(host.getProperty(session, dam::session::kErrorCode).result.text, "-12");
}

TEST_F(OvrelStatement, RowVariableReusesRowOneAndFetchesOneAtATime)
{
    makeTable("onerow", 3);
    ASSERT_EQ(run("SELECT i FROM onerow ORDER BY i"), "1");
    ListVariable row;
    row.value.subtype = 1; // a list value with a subtype is a row
    // Five rows are wanted, but a row variable has room for one, so the batch size drops to 1 and
    // one row arrives. The answer is "0" since rows remain, and the next call puts row 2 in the
    // place of row 1.
    EXPECT_EQ(fetchInto(&row, 5), "0") << get(kErrorCode);
    EXPECT_EQ(get(kBatchSize), "1");
    EXPECT_EQ(row.rows(), (std::vector<std::vector<std::string>> { { "1" } }));
    EXPECT_EQ(fetchInto(&row, 5), "0");
    EXPECT_EQ(row.rows(), (std::vector<std::vector<std::string>> { { "2" } }));
}

TEST_F(OvrelStatement, SessionClearAndCommitResetOpenStatements)
{
    makeTable("resets", 3);
    ASSERT_EQ(run("SELECT i FROM resets"), "1");
    // The clear goes to the session, yet the open statement made from it has to lose its results
    // and return to state 0.
    EXPECT_EQ(host.callMethod(session, dam::session::kClear, {}).result.text, "1");
    EXPECT_EQ(get(kState), "0");
    EXPECT_EQ(get(kResultsPending), "NO");

    // In manual mode a commit acts on open statements by the server's
    // cursor behaviour (0 reset, 1 close and keep prepared, 2 nothing).
    ASSERT_EQ(host.setProperty(session, dam::session::kTransactionMode, Argument::ofInteger(1)).answer, 1);
    ASSERT_EQ(call(kPrepare, { text("SELECT i FROM resets") }), "1");
    ASSERT_EQ(call(kExecute), "1");
    // The mode depends on the driver, so it is read and the expected state is looked up from it: 0
    // leads to state 0, 1 to state 1 with the command still prepared, and 2 leaves the executed
    // state 2. An unknown mode makes at() throw, which fails the test.
    const std::string mode = host.getProperty(session, dam::session::kCommitMode).result.text;
    EXPECT_EQ(host.callMethod(session, dam::session::kCommit, {}).result.text, "1");
    const std::map<std::string, std::string> stateAfter = { { "0", "0" }, { "1", "1" }, { "2", "2" } };
    EXPECT_EQ(get(kState), stateAfter.at(mode)) << "commit mode " << mode;
}

TEST_F(OvrelStatement, FetchIntoFillsVariablesOneRowAtATime)
{
    makeTable("intovars", 2);
    ASSERT_EQ(run("SELECT i, s FROM intovars ORDER BY i"), "1");
    fldval number, label;
    number.setLong(0);
    vxdesktop::setValueText(label, U"");
    // The values are passed by address and filled in place, the columns going to the variables in
    // order. Each call moves on by one row: two calls answer "0" for the two rows, the third finds
    // none and answers "1", and the fourth has no results left and fails with -132.
    EXPECT_EQ(rawCall(statement, kStatementId, dam::statement::kFetchInto, { &number, &label }), "0")
        << get(kErrorCode);
    EXPECT_EQ(number.getLong(), 1);
    EXPECT_EQ(vxdesktop::showValue(label).text, "row 1");
    EXPECT_EQ(rawCall(statement, kStatementId, dam::statement::kFetchInto, { &number, &label }), "0");
    EXPECT_EQ(number.getLong(), 2);
    EXPECT_EQ(vxdesktop::showValue(label).text, "row 2");
    // Only one variable is given for two columns; with no row left, the call reports the end of
    // the results and not an error.
    EXPECT_EQ(rawCall(statement, kStatementId, dam::statement::kFetchInto, { &number }), "1");
    EXPECT_EQ(rawCall(statement, kStatementId, dam::statement::kFetchInto, {}), "2");
    EXPECT_EQ(get(kErrorCode), "-132");
}

TEST_F(OvrelStatement, BindVariablesAreBoundNotPasted)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS binds"), "1");
    ASSERT_EQ(run("CREATE TABLE binds (i INTEGER, s VARCHAR(40), d DOUBLE)"), "1");
    host.setCalculation("row.i", "42");
    // Pasted into the command, the quote would end the literal and the rest would run as SQL.
    // Bound, it is just data, and the final SELECT has to return it unchanged from a table that
    // still exists.
    host.setCalculation("row.s", "it's '); DROP TABLE binds; --");
    host.setCalculation("row.d", "2.5");
    ASSERT_EQ(run("INSERT INTO binds VALUES (@[row.i], @[row.s], @[row.d])"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kSqlText), "INSERT INTO binds VALUES (?, ?, ?)");
    // A reference inside a quoted literal is text, not a variable.
    ASSERT_EQ(run("INSERT INTO binds VALUES (7, '@[row.s]', 0)"), "1") << get(kNativeErrorText);

    // Prepared once, executed with the values of the moment.
    ASSERT_EQ(call(kPrepare, { text("INSERT INTO binds VALUES (@[n], 'p', 0)") }), "1") << get(kNativeErrorText);
    for (const char* n : { "100", "101" }) {
        host.setCalculation("n", n);
        ASSERT_EQ(call(kExecute), "1") << get(kNativeErrorText);
    }

    ASSERT_EQ(run("SELECT i, s, d FROM binds ORDER BY i"), "1");
    ListVariable list;
    EXPECT_EQ(fetchInto(&list, 10), "1");
    EXPECT_EQ(list.rows(),
        (std::vector<std::vector<std::string>> {
            { "7", "@[row.s]", "0" },
            { "42", "it's '); DROP TABLE binds; --", "2.5" },
            { "100", "p", "0" },
            { "101", "p", "0" },
        }));
    // A variable the host cannot give fails the execution.
    EXPECT_EQ(run("SELECT @[nowhere]"), "0");
    EXPECT_EQ(get(kErrorCode), "-101");
}

// A prepared command's variables are bound once at $prepare; each $execute
// puts the values of the moment into their buffers, a value too long for
// its buffer goes at execution and a null as a null. When the host cannot
// hand the values over (the row variable is gone), $execute uses the values
// bound before, a long one sent again from its first part.
TEST_F(OvrelStatement, PreparedVariablesTakeEachExecutionsValuesOrTheLastBound)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS reuse"), "1");
    ASSERT_EQ(run("CREATE TABLE reuse (k INTEGER, n INTEGER, s VARCHAR(2000), d DOUBLE)"), "1");
    // 1003 characters, far longer than the "one" bound first but within VARCHAR(2000). The
    // different ending shows whether the last part arrived.
    const std::string longText = std::string(1000, 'x') + "end";
    // Builds a list of one line with an integer column n (26) and a character column s (21), the
    // form that @[cur.n] and @[cur.s] refer to.
    auto row = [](const std::string& n, const std::string& s) {
        return Argument::ofList({ { "n", 26, 0 }, { "s", 21, 0 } }, { { n, s } });
    };
    ASSERT_TRUE(host.setVariable("cur", row("1", "one")));
    ASSERT_TRUE(host.setVariable("k", Argument::ofInteger(1)));
    ASSERT_TRUE(host.setVariable("d", Argument::ofNumber("2.5")));
    ASSERT_EQ(call(kPrepare, { text("INSERT INTO reuse VALUES (@[k], @[cur.n], @[cur.s], @[d])") }), "1")
        << get(kNativeErrorText);
    // The null numbers are placed to tell old values from new ones. The third execution offers 4.5
    // after a null was bound, and the fifth offers a null after 4.5 was bound, so reused values
    // differ from those on offer in both cases.
    const struct {
        const char* n; // nullptr: the row variable is gone
        std::string s;
        bool nullNumber;
    } executions[] = {
        { "1", "one", false },
        { "2", longText, true },
        { nullptr, "", false },
        { "4", "four", false },
        { nullptr, "", true },
    };
    qlong k = 1;
    for (const auto& e : executions) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(host.setVariable("k", Argument::ofInteger(k++)));
        // Replacing the row by plain text leaves cur.n and cur.s without a value. The whole set is
        // then reused, not just these two: the third execution sets k to 3 and d to 4.5 but
        // inserts row 2 again, with k 2, the long text and the null.
        ASSERT_TRUE(host.setVariable("cur", e.n ? row(e.n, e.s) : Argument::ofText("gone")));
        ASSERT_TRUE(host.setVariable("d", e.nullNumber ? Argument::ofNull(25) : Argument::ofNumber("4.5")));
        ASSERT_EQ(call(kExecute), "1") << get(kNativeErrorText);
    }
    ASSERT_EQ(run("SELECT k, n, s, d FROM reuse ORDER BY k"), "1");
    ListVariable list;
    EXPECT_EQ(fetchInto(&list, 10), "1");
    // The order of rows with the same k is not fixed by the query, but they are equal in all
    // columns, so the comparison does not depend on it.
    EXPECT_EQ(list.rows(),
        (std::vector<std::vector<std::string>> {
            { "1", "1", "one", "4.5" },
            { "2", "2", longText, "" },
            { "2", "2", longText, "" },
            { "4", "4", "four", "4.5" },
            { "4", "4", "four", "4.5" },
        }));

    // Nothing bound yet: nothing to use again.
    ASSERT_EQ(call(kPrepare, { text("INSERT INTO reuse VALUES (9, @[cur.n], @[cur.s], 0)") }), "1");
    EXPECT_EQ(call(kExecute), "0");
    EXPECT_EQ(get(kErrorCode), "-101");
}

// $results names each column's SQL type as the server's own type name in
// lower case, with a length only for character and binary types; a catalog
// result names the SQL types of its fixed columns.
TEST_F(OvrelStatement, ResultsNameTheSqlTypes)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS typed"), "1");
    ASSERT_EQ(run("CREATE TABLE typed (s VARCHAR(10), i INTEGER, d DOUBLE, day DATE, hour TIME, at TIMESTAMP)"), "1")
        << get(kNativeErrorText);
    ASSERT_EQ(run("SELECT s, i, d, day, hour, at FROM typed"), "1") << get(kNativeErrorText);
    ListVariable results;
    ASSERT_EQ(rawCall(statement, kStatementId, kResults, { &results.value }), "1") << get(kNativeErrorText);
    std::vector<std::string> seen;
    // Cell 0 is the column's name, 2 its SQL type and 3 its length. VARCHAR(10) gives "varchar"
    // and 10 apart, and types without a length give 0. at() throws on a row that is too short,
    // where [] would read past its end.
    for (const auto& row : results.rows())
        seen.push_back(row.at(0) + " " + row.at(2) + "|" + row.at(3));
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "s varchar|10", "i integer|0", "d double|0", "day date|0", "hour time|0", "at timestamp|0" }));

    ASSERT_EQ(call(kTables), "1") << get(kNativeErrorText);
    ListVariable catalog;
    ASSERT_EQ(rawCall(statement, kStatementId, kResults, { &catalog.value }), "1");
    const auto rows = catalog.rows();
    // Guards the loop below, which would pass on an empty list without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows)
        EXPECT_FALSE(row.at(2).empty()) << row.at(0) << " has an SQLDataType";
}

} // namespace
