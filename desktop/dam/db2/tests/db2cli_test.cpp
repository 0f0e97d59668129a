// DB2CLI.so loaded by file name: the ordinals, and the 32-bit fields its
// callers pass (rows fetched, indicators, lengths, counts), which the layer
// fills from the driver manager's 64-bit ones without touching what lies
// next to them.

#include "cli/db2cli.h"

#include "odbc_fixture.h"

#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

using namespace db2cli;

// A 32-bit field with a neighbour that must keep its value.
struct Guarded {
    // Starts as a nonzero pattern, so a count of 0 that the layer really wrote can be told from a
    // field it left alone.
    SQLINTEGER value = 0x11111111;
    // Holds a nonzero value because a 64-bit write of a small count into value would, on a
    // little-endian machine, put its zero upper half here.
    SQLINTEGER next = 0x5EA1ED;
};

// Differs from the lengths 3, 4 and 5 and from SQL_NULL_DATA that the fetch test expects, so an
// indicator still holding it was not written.
constexpr SQLINTEGER kUntouched = 0x7777;

// Loads the library and reaches each CLI function by its ordinal. SetUp stops at an unconnected
// connection, so a test can try a failing connect first; connectAndAllocate then provides the one
// statement that run, fetch1 and close share.
class Db2Cli : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs, which is why
    // TearDown checks each handle before using it.
    void SetUp() override
    {
        ASSERT_FALSE(odbc.path().empty());
        const char* bin = std::getenv("VX_BIN_DIR");
        library = dlopen((std::string(bin ? bin : ".") + "/DB2CLI.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        // The only symbol looked up by name; the function it yields maps a number to an entry
        // point.
        ordinal = reinterpret_cast<OrdinalProc>(dlsym(library, kOrdinalEntry));
        ASSERT_NE(ordinal, nullptr);
        ASSERT_EQ(proc<AllocEnvProc>(kAllocEnv)(&environment), SQL_SUCCESS);
        ASSERT_EQ(proc<AllocConnectProc>(kAllocConnect)(environment, &connection), SQL_SUCCESS);
    }
    // Frees in reverse order of creation: statement, connection, environment, and the library last
    // because the calls before it run code inside it. Tests that drop the statement or disconnect
    // themselves must reset statement or connected, or this would do it again.
    void TearDown() override
    {
        if (statement)
            proc<FreeStmtProc>(kFreeStmt)(statement, SQL_DROP);
        if (connected)
            proc<DisconnectProc>(kDisconnect)(connection);
        if (connection)
            proc<HandleProc>(kFreeConnect)(connection);
        if (environment)
            proc<HandleProc>(kFreeEnv)(environment);
        if (library)
            dlclose(library);
    }

    // The cast is unchecked: Proc must be the signature belonging to that number, and an unknown
    // number gives a null pointer that must not be called.
    template <typename Proc> Proc proc(unsigned number) { return reinterpret_cast<Proc>(ordinal(number)); }

    // Returns the status instead of asserting it, so that a test can also expect a connect to
    // fail.
    SQLRETURN connect(const char* source)
    {
        return proc<ConnectProc>(kConnect)(
            connection, reinterpret_cast<SQLCHAR*>(const_cast<char*>(source)), SQL_NTS, nullptr, 0, nullptr, 0);
    }
    void connectAndAllocate()
    {
        ASSERT_EQ(connect("testdb"), SQL_SUCCESS);
        // Set before the statement is allocated, so TearDown still disconnects if the allocation
        // fails.
        connected = true;
        ASSERT_EQ(proc<AllocStmtProc>(kAllocStmt)(connection, &statement), SQL_SUCCESS);
    }
    SQLRETURN run(const std::string& sql)
    {
        return proc<TextProc>(kExecDirect)(
            statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    }
    // SQL_CLOSE ends the open results but keeps the handle for the next command, unlike SQL_DROP,
    // which frees it.
    void close() { proc<FreeStmtProc>(kFreeStmt)(statement, SQL_CLOSE); }
    SQLRETURN fetch1() { return proc<FetchScrollProc>(kFetchScroll)(statement, SQL_FETCH_NEXT, 0); }
    // The next error of a handle as "state:message".
    std::string error(SQLHANDLE env, SQLHANDLE dbc, SQLHANDLE stmt, SQLRETURN* status = nullptr)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER code = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        // The buffer is zeroed and one byte longer than the 1023 passed, so the text stays
        // terminated even if the call fills all it was given. Each call takes one error off the
        // handle.
        const SQLRETURN answer = proc<ErrorProc>(kError)(env, dbc, stmt, state, &code, message, 1023, &length);
        if (status)
            *status = answer;
        return std::string(reinterpret_cast<char*>(state)) + ":" + reinterpret_cast<char*>(message);
    }

    const OdbcFolder& odbc = OdbcFolder::shared();
    void* library = nullptr;
    OrdinalProc ordinal = nullptr;
    SQLHANDLE environment = nullptr;
    SQLHANDLE connection = nullptr;
    SQLHANDLE statement = nullptr;
    bool connected = false;
};

TEST_F(Db2Cli, EveryOrdinalOfTheModuleIsThereAndNoOther)
{
    const unsigned ordinals[] = { 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 20, 23, 40, 43, 45, 48, 49, 50,
        53, 54, 61, 65, 66, 67, 72, 73, 74, 200, 1021 };
    for (unsigned number : ordinals)
        EXPECT_NE(ordinal(number), nullptr) << number;
    // Samples numbers outside the list: zero, the gaps at 5 and 13, and the neighbours of 200 and
    // 1021, where an off-by-one table would show.
    for (unsigned number : { 0u, 5u, 13u, 201u, 1020u, 1022u })
        EXPECT_EQ(ordinal(number), nullptr) << number;
}

TEST_F(Db2Cli, ThreeRowFetchFillsA32BitRowCountAndLeavesTheNextFieldIntact)
{
    connectAndAllocate();
    ASSERT_EQ(run("DROP TABLE IF EXISTS widths"), SQL_SUCCESS);
    ASSERT_EQ(run("CREATE TABLE widths (i INTEGER, s VARCHAR(10))"), SQL_SUCCESS);
    ASSERT_EQ(run("INSERT INTO widths VALUES (1, 'one'), (2, 'three'), (3, NULL)"), SQL_SUCCESS);

    auto setAttribute = proc<SetStmtAttrProc>(kSetStmtAttr);
    Guarded rows;
    EXPECT_EQ(setAttribute(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
        SQL_SUCCESS);
    // Asks for five rows where the table has three, so the batch comes back partly filled and the
    // unused slots can be checked.
    EXPECT_EQ(setAttribute(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    // The statement keeps this address and writes to it at each fetch, so rows must outlive both
    // fetches below.
    EXPECT_EQ(setAttribute(statement, SQL_ATTR_ROWS_FETCHED_PTR, &rows.value, 0), SQL_SUCCESS);
    ASSERT_EQ(run("SELECT i, s FROM widths ORDER BY i"), SQL_SUCCESS);

    // Five rows of room and a sixth indicator behind them.
    SQLINTEGER numbers[5] = {};
    // Three 64-bit indicators take 24 bytes, exactly these six 32-bit slots, so copying them
    // unconverted would overwrite the markers in slots 3 to 5.
    SQLINTEGER numberIndicators[6];
    char texts[5][11] = {};
    SQLINTEGER textIndicators[6];
    for (int i = 0; i < 6; ++i)
        numberIndicators[i] = textIndicators[i] = kUntouched;
    auto bind = proc<BindColProc>(kBindCol);
    ASSERT_EQ(bind(statement, 1, SQL_C_SLONG, numbers, sizeof numbers[0], numberIndicators), SQL_SUCCESS);
    // The element size is also the step between rows: 11 bytes hold the 10 characters of the
    // column and the terminating zero.
    ASSERT_EQ(bind(statement, 2, SQL_C_CHAR, texts, sizeof texts[0], textIndicators), SQL_SUCCESS);

    auto fetch = proc<FetchScrollProc>(kFetchScroll);
    ASSERT_EQ(fetch(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(rows.value, 3);
    EXPECT_EQ(rows.next, 0x5EA1ED);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[2], 3);
    EXPECT_EQ(std::string(texts[1]), "three");
    // An integer reports its fixed size of 4 bytes; slots past the third row keep the marker.
    const SQLINTEGER expectedNumbers[6] = { 4, 4, 4, kUntouched, kUntouched, kUntouched };
    const SQLINTEGER expectedTexts[6] = { 3, 5, SQL_NULL_DATA, kUntouched, kUntouched, kUntouched };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(numberIndicators[i], expectedNumbers[i]) << i;
        EXPECT_EQ(textIndicators[i], expectedTexts[i]) << i;
    }
    // The end of the rows must also set the count to 0, or a caller would take the 3 of the last
    // batch for new rows.
    EXPECT_EQ(fetch(statement, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(rows.value, 0);
    EXPECT_EQ(rows.next, 0x5EA1ED);
}

TEST_F(Db2Cli, CountsSizesAndLengthsGoIntoTheir32BitFields)
{
    connectAndAllocate();
    ASSERT_EQ(run("DROP TABLE IF EXISTS counts"), SQL_SUCCESS);
    ASSERT_EQ(run("CREATE TABLE counts (s VARCHAR(20))"), SQL_SUCCESS);
    ASSERT_EQ(run("INSERT INTO counts VALUES ('a'), ('bb'), ('ccc')"), SQL_SUCCESS);
    // Changes all three rows, giving the affected count of 3, and makes the values 'ax', 'bbx' and
    // 'cccx' for the reads below.
    ASSERT_EQ(run("UPDATE counts SET s = s || 'x'"), SQL_SUCCESS);
    Guarded affected;
    ASSERT_EQ(proc<RowCountProc>(kRowCount)(statement, &affected.value), SQL_SUCCESS);
    EXPECT_EQ(affected.value, 3);
    EXPECT_EQ(affected.next, 0x5EA1ED);
    close();

    ASSERT_EQ(run("SELECT s FROM counts ORDER BY s"), SQL_SUCCESS);
    // The unsigned counterpart of Guarded, as the column size is returned through an unsigned
    // pointer.
    struct {
        SQLUINTEGER value = 0x11111111;
        SQLUINTEGER next = 0x5EA1ED;
    } size;
    SQLCHAR name[32] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    ASSERT_EQ(proc<DescribeColProc>(kDescribeCol)(
                  statement, 1, name, sizeof name, &nameLength, &type, &size.value, &digits, &nullable),
        SQL_SUCCESS);
    // The declared width of the column, not the length of the longest stored value, which is 4.
    EXPECT_EQ(size.value, 20u);
    EXPECT_EQ(size.next, 0x5EA1EDu);

    // One row at a time, the value read in pieces: the length arrives in
    // 32 bits.
    ASSERT_EQ(fetch1(), SQL_SUCCESS);
    // Room for two characters and the terminating zero: 'ax', first in the sort order, just fits,
    // so the read is a plain success without truncation.
    char piece[3] = {};
    Guarded length;
    auto getData = proc<GetDataProc>(kGetData);
    EXPECT_EQ(getData(statement, 1, SQL_C_CHAR, piece, sizeof piece, &length.value), SQL_SUCCESS);
    EXPECT_EQ(std::string(piece), "ax");
    EXPECT_EQ(length.value, 2);
    EXPECT_EQ(length.next, 0x5EA1ED);
}

TEST_F(Db2Cli, ErrorsOfTheDriverManagerAndOfTheLayer)
{
    // An unknown source: the driver manager's state and message, ended by
    // the CLI's carriage return and line feed; then no further error.
    EXPECT_EQ(connect("nosuchsource"), SQL_ERROR);
    const std::string text = error(nullptr, connection, nullptr);
    EXPECT_EQ(text.substr(0, 6), "IM002:");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    SQLRETURN status = 0;
    // The first call took the only error, so this one must report that none is left.
    error(nullptr, connection, nullptr, &status);
    EXPECT_EQ(status, SQL_NO_DATA);

    connectAndAllocate();
    // Row-wise binding would scatter indicators the layer cannot copy.
    EXPECT_EQ(
        proc<SetStmtAttrProc>(kSetStmtAttr)(statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(16), 0),
        SQL_ERROR);
    EXPECT_EQ(error(nullptr, nullptr, statement), "HYC00:Optional feature not implemented\r\n");

    // Handles the layer never gave out, or has freed, are refused.
    SQLINTEGER notAHandle = 0;
    EXPECT_EQ(proc<StatementProc>(kExecute)(&notAHandle), SQL_INVALID_HANDLE);
    // A live handle of the wrong kind: the layer must check what a handle is, not just that it
    // knows it.
    EXPECT_EQ(proc<StatementProc>(kExecute)(connection), SQL_INVALID_HANDLE);
    ASSERT_EQ(proc<FreeStmtProc>(kFreeStmt)(statement, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(proc<StatementProc>(kExecute)(statement), SQL_INVALID_HANDLE);
    statement = nullptr;
}

TEST_F(Db2Cli, StatementsOfADisconnectedConnectionAreRefusedUntilDropped)
{
    connectAndAllocate();
    // Disconnects while the statement is still allocated, the state this test is about.
    ASSERT_EQ(proc<DisconnectProc>(kDisconnect)(connection), SQL_SUCCESS);
    connected = false;
    // The driver manager freed the statement with the connection: the
    // layer's record answers "invalid handle" and can still be dropped.
    EXPECT_EQ(run("SELECT 1"), SQL_INVALID_HANDLE);
    EXPECT_EQ(proc<FreeStmtProc>(kFreeStmt)(statement, SQL_CLOSE), SQL_INVALID_HANDLE);
    // Dropping is the one call here that still succeeds, so a caller can release its statement
    // after the connection has gone.
    EXPECT_EQ(proc<FreeStmtProc>(kFreeStmt)(statement, SQL_DROP), SQL_SUCCESS);
    statement = nullptr;
}

} // namespace
