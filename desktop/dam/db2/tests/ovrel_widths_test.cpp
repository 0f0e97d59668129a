// ovrel through DB2CLI.so in the desktop runtime stand-in: typed bind
// variables, a text above $lobthreshold sent at execution in chunks and
// read back whole, the batch that shrinks to $maxbuffersize, and the
// procedure and column catalogs.

#include "dam/dam_ids.h"
#include "db2/db2_ids.h"
#include "odbc_fixture.h"

#include "vxdesktop/desktop_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;

using db2::kSessionId;
using db2::kStatementId;

// Drives the module as the desktop would: SetUp loads it, logs a session on and has it create a
// statement. Tests then set host variables, run SQL that names them as @[name], and compare what
// fetchAll returns. Commands answer with the text "1" for success and "0" for failure.
class OvrelWidths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(odbc.path().empty());
        const char* bin = std::getenv("VX_BIN_DIR");
        std::string error;
        ASSERT_TRUE(host.load(std::string(bin ? bin : ".") + "/ovrel.so", &error)) << error;
        host.setCalculation("sys(1)", "4.3");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_EQ(call(session, dam::session::kLogon,
                      { Argument::ofText("testdb"), Argument::ofText("u"), Argument::ofText("p") }),
            "1");
        const size_t before = host.eventsOfKind("call").size();
        call(session, dam::session::kNewStatement);
        ASSERT_GT(host.eventsOfKind("call").size(), before);
        // The new statement's key is found by search: the first of the 99 keys after the session's
        // whose object has the statement's component id. If none matches, statement stays 0 and
        // the assertion below fails.
        for (qlong key = session + 1; key < session + 100 && !statement; ++key)
            if (host.object(key) && host.object(key)->compId == kStatementId)
                statement = key;
        ASSERT_NE(statement, 0);
    }
    void TearDown() override
    {
        // The statement goes first, since it was created from the session.
        host.send(ECM_OBJDESTRUCT, 1, statement, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }

    std::string call(qlong key, qlong method, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(key, method, arguments).result.text;
    }
    std::string run(const std::string& sql)
    {
        return call(statement, dam::statement::kExecDirect, { Argument::ofText(sql) });
    }
    std::string get(qlong key, qlong property) { return host.getProperty(key, property).result.text; }
    // $fetch of every row into a new list.
    std::vector<std::vector<std::string>> fetchAll()
    {
        // The empty list is the first parameter, which the method fills; 1000 caps the rows, so a
        // test expecting more would see a cut result.
        const vxdesktop::Reply reply = host.callMethod(
            statement, dam::statement::kFetch, { Argument::ofList({}, {}), Argument::ofInteger(1000) });
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(reply.result.text, "1")
            << get(statement, dam::statement::kErrorCode) << " " << get(statement, dam::statement::kNativeErrorText);
        const auto changed = reply.changed.find(1);
        // An unchanged parameter gives an empty list, so a failed fetch looks like an empty result
        // apart from the expectation above.
        return changed == reply.changed.end() ? std::vector<std::vector<std::string>> {} : changed->second.rows;
    }

    const OdbcFolder& odbc = OdbcFolder::shared();
    vxdesktop::DesktopHost host;
    qlong session = 0;
    qlong statement = 0;
};

TEST_F(OvrelWidths, TypedBindsAndATextSentAtExecutionInChunks)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS typed"), "1");
    // Columns without a declared type keep what was bound as it was bound.
    ASSERT_EQ(run("CREATE TABLE typed (i, s, d, c CLOB(100000))"), "1");
    // All values are given as text; the type in each column's definition decides how they are
    // bound, which typeof checks below.
    ASSERT_TRUE(host.setVariable(
        "row", Argument::ofList({ { "i", 26, 0 }, { "s", 21, 40 }, { "d", 25, 0 } }, { { "42", "it's", "2.5" } })));
    // Numbered pieces make a lost, repeated or swapped chunk change the content. At 70000 bytes or
    // slightly more, the text is over the threshold yet fits the CLOB(100000).
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += "piece " + std::to_string(i) + ";";
    ASSERT_TRUE(host.setVariable("big", Argument::ofText(big)));
    // Chunks of 1000 bytes: the value goes in many calls.
    ASSERT_EQ(host.setProperty(session, dam::session::kLobChunkSize, Argument::ofInteger(1000)).answer, 1);
    // Mixes three values bound directly with one sent during execution, so both ways must work
    // within a single command.
    ASSERT_EQ(run("INSERT INTO typed VALUES (@[row.i], @[row.s], @[row.d], @[big])"), "1")
        << get(statement, dam::statement::kNativeErrorText);

    ASSERT_EQ(run("SELECT typeof(i), typeof(s), typeof(d), length(c) FROM typed"), "1");
    EXPECT_EQ(fetchAll(),
        (std::vector<std::vector<std::string>> { { "integer", "text", "real", std::to_string(big.size()) } }));
    ASSERT_EQ(run("SELECT i, s, d, c FROM typed"), "1");
    const auto rows = fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "42");
    EXPECT_EQ(rows[0][1], "it's");
    EXPECT_EQ(rows[0][3].size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 70000-character texts.
    EXPECT_TRUE(rows[0][3] == big);
}

TEST_F(OvrelWidths, ClobAndBlobAboveTheThresholdAreSentInChunksAndReadBackWhole)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS large"), "1");
    ASSERT_EQ(run("CREATE TABLE large (c CLOB(100000), b BLOB(100000))"), "1");
    std::string text, bytes, hex;
    for (int i = 0; text.size() < 50000; ++i)
        text += "line " + std::to_string(i) + "\n";
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 40000; ++i) {
        // Multiplying by 7 runs through all 256 byte values, zero included, in each block of 256,
        // and adding i / 256 shifts each block. Byte 0 is 0, byte 1 is 7, and byte 256 is 1 rather
        // than 0 again, so misplaced chunks are noticed.
        const auto byte = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
        bytes += static_cast<char>(byte);
        // High half first and in capitals, the form in which SQLite's hex() returns the bytes: 7
        // becomes "07".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    ASSERT_TRUE(host.setVariable("text", Argument::ofText(text)));
    ASSERT_TRUE(host.setVariable("bytes", Argument::ofBinary(bytes)));
    // Both above $lobthreshold (32768): each goes after the execution
    // started, in parts of 1000 bytes.
    ASSERT_EQ(host.setProperty(session, dam::session::kLobChunkSize, Argument::ofInteger(1000)).answer, 1);
    // Two values wait for sending in one execution, so each chunk must reach the parameter being
    // asked for.
    ASSERT_EQ(run("INSERT INTO large VALUES (@[text], @[bytes])"), "1")
        << get(statement, dam::statement::kNativeErrorText);
    // The typeof shows that the bytes were stored as binary, and hex brings all 40000 back as
    // 80000 digits that can be compared as text.
    ASSERT_EQ(run("SELECT length(c), length(b), typeof(b), hex(b), c FROM large"), "1");
    const auto rows = fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::to_string(text.size()));
    EXPECT_EQ(rows[0][1], "40000");
    EXPECT_EQ(rows[0][2], "blob");
    EXPECT_TRUE(rows[0][3] == hex);
    EXPECT_TRUE(rows[0][4] == text);
}

TEST_F(OvrelWidths, ACommandThatFailsOnceItsLargeValueIsSentFailsTheExecution)
{
    // The server sees the whole value only after the last part: its refusal
    // then is the command's failure, not a success.
    ASSERT_EQ(run("DROP TABLE IF EXISTS checked"), "1");
    // The limit lies between the two lengths tried, 50000 and 39000. Both are above the threshold
    // of 32768, so the refused and the accepted value travel the same way.
    ASSERT_EQ(run("CREATE TABLE checked (c CLOB(100000) CHECK (length(c) < 40000))"), "1");
    ASSERT_TRUE(host.setVariable("big", Argument::ofText(std::string(50000, 'q'))));
    EXPECT_EQ(run("INSERT INTO checked VALUES (@[big])"), "0");
    EXPECT_EQ(get(statement, dam::statement::kErrorCode), "-81");
    EXPECT_NE(get(statement, dam::statement::kNativeErrorText).find("constraint"), std::string::npos)
        << get(statement, dam::statement::kNativeErrorText);
    ASSERT_TRUE(host.setVariable("big", Argument::ofText(std::string(39000, 'q'))));
    // Runs on the same statement, which must be usable again after the failed execution.
    EXPECT_EQ(run("INSERT INTO checked VALUES (@[big])"), "1") << get(statement, dam::statement::kNativeErrorText);
    // A count of 1 shows that the refused insert left no row behind.
    ASSERT_EQ(run("SELECT count(*), length(c) FROM checked"), "1");
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>> { { "1", "39000" } }));
}

TEST_F(OvrelWidths, DatesTimesBooleansAndBinaryValuesAreBoundWithTheirTypes)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS moments"), "1");
    // With no declared types, SQLite converts nothing, so the results show what was bound.
    ASSERT_EQ(run("CREATE TABLE moments (d, t, s, b, x, n)"), "1");
    // The three variables differ in which parts they carry: a date, a time, or both. Each must
    // come back with just those parts.
    ASSERT_TRUE(host.setVariable("day", Argument::ofDate("2024-02-29")));
    ASSERT_TRUE(host.setVariable("time", Argument::ofDate("13:45:10")));
    ASSERT_TRUE(host.setVariable("stamp", Argument::ofDate("2024-02-29 13:45:10")));
    ASSERT_TRUE(host.setVariable("flag", Argument::ofBoolean(true)));
    // The explicit length of 3 is needed: taken as a C string, the value would end at its zero
    // byte.
    ASSERT_TRUE(host.setVariable("bytes", Argument::ofBinary(std::string("\x01\x00\xFF", 3))));
    // The null still carries a type, the same one as the integer column in the typed test.
    ASSERT_TRUE(host.setVariable("nothing", Argument::ofNull(26)));
    ASSERT_EQ(run("INSERT INTO moments VALUES (@[day], @[time], @[stamp], @[flag], @[bytes], @[nothing])"), "1")
        << get(statement, dam::statement::kNativeErrorText);
    ASSERT_EQ(run("SELECT d, t, s, b, hex(x), typeof(x), n IS NULL FROM moments"), "1");
    EXPECT_EQ(fetchAll(),
        (std::vector<std::vector<std::string>> {
            { "2024-02-29", "13:45:10", "2024-02-29 13:45:10", "1", "0100FF", "blob", "1" } }));
}

TEST_F(OvrelWidths, BatchShrinksToTheBufferLimit)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS wide"), "1");
    // The table stays empty: the batch is sized from the declared column width, not from data.
    ASSERT_EQ(run("CREATE TABLE wide (s VARCHAR(1000))"), "1");
    ASSERT_EQ(host.setProperty(statement, dam::statement::kBatchSize, Argument::ofInteger(100)).answer, 1);
    ASSERT_EQ(host.setProperty(statement, dam::statement::kMaxBufferSize, Argument::ofInteger(32768)).answer, 1);
    ASSERT_EQ(run("SELECT s FROM wide"), "1");
    // A hundred rows of 1000 characters exceed the 32768-byte limit. With a terminating zero a
    // value takes 1001 bytes, and 32768 / 1001 rounds down to 32. The property reads back the
    // reduced size, not the 100 that was set.
    EXPECT_EQ(get(statement, dam::statement::kBatchSize), "32");
}

TEST_F(OvrelWidths, ProcedureCatalogsAndHostTypeTextsOfColumns)
{
    // SQLite has no procedures: both lists succeed empty.
    EXPECT_EQ(call(statement, dam::statement::kRpcProcedures), "1") << get(statement, dam::statement::kNativeErrorText);
    // The columns are described even though there are no rows to fetch.
    EXPECT_EQ(get(statement, dam::statement::kColumnCount), "4");
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>> {}));
    EXPECT_EQ(call(statement, dam::statement::kRpcParameters, { Argument::ofText("dbo.nothing") }), "1")
        << get(statement, dam::statement::kNativeErrorText);
    EXPECT_EQ(get(statement, dam::statement::kColumnCount), "13");
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>> {}));

    ASSERT_EQ(run("DROP TABLE IF EXISTS described"), "1");
    ASSERT_EQ(run("CREATE TABLE described (n INTEGER, s VARCHAR(10) NOT NULL)"), "1");
    ASSERT_EQ(call(statement, dam::statement::kColumns, { Argument::ofText("described") }), "1")
        << get(statement, dam::statement::kNativeErrorText);
    const auto rows = fetchAll();
    // One row per column of the table, in the order of its definition.
    ASSERT_EQ(rows.size(), 2u);
    // Column name, the host's type text, length and Null.
    EXPECT_EQ(rows[0][2], "n");
    EXPECT_EQ(rows[0][3], "Long integer");
    EXPECT_EQ(rows[1][2], "s");
    EXPECT_EQ(rows[1][3], "Character 10");
    // The declared length appears both inside the type text and as a cell of its own.
    EXPECT_EQ(rows[1][7], "10");
}

} // namespace
