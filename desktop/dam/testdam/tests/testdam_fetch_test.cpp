// testdam's rows fetched by the framework: batches into lists and row
// variables, text files, large values in chunks and nulls.

#include "testdam_fixture.h"

#include <algorithm>
#include <fstream>

namespace {

using testdam::kStatementId;
using testdam::ListVariable;
using vxdesktop::Argument;

using dam::statement::kBatchSize;
using dam::statement::kClear;
using dam::statement::kErrorCode;
using dam::statement::kExecDirect;
using dam::statement::kFetchToFile;
using dam::statement::kResultsPending;
using dam::statement::kRowsFetched;
using dam::statement::kState;
using dam::statement::kStripSpaces;

class TestdamFetch : public testdam::Testdam {
protected:
    void SetUp() override
    {
        testdam::Testdam::SetUp();
        ASSERT_EQ(logon(writeScript("query SELECT i, s, d FROM forty\n"
                                    "column i integer\ncolumn s character 20\ncolumn d number 0 2\n"
                                    "rows 40\nend\n"
                                    "query SELECT i, s FROM two\n"
                                    "column i integer\ncolumn s character 20\nrow 1|row 1\nrow 2|row 2\nend\n"
                                    "query SELECT i, c FROM large\n"
                                    "column i integer\ncolumn c character 40000\n"
                                    "row 1|*20000:ab\nrow 2|NULL\nrow 3|small\nend\n"
                                    "query SELECT c, s, i FROM padded\n"
                                    "column c character 40000\ncolumn s character 20\ncolumn i integer\n"
                                    "row *20000:x\t|ab \t |1\nend\n"
                                    "query SELECT k, v FROM odd\n"
                                    "column k integer\ncolumn v structure 28\n"
                                    "row 1|abc\nrow 2|NULL\nrow 3|*28:z\nend\n"
                                    "query SELECT i, s, n, b, d, c FROM mixed\n"
                                    "column i integer\ncolumn s character 20\ncolumn n number 0 2\n"
                                    "column b boolean\ncolumn d date\ncolumn c character 400\n"
                                    "row 0|plain|1.5|1|2020-01-02 12:00:00|*300:y\n"
                                    "row -12345||0|0|NULL|tab\there\n"
                                    "row 2147483647|caf\xE9|NULL|NULL|2024-02-29 00:00:00|NULL\n"
                                    "row NULL|NULL|-7.25|1|1999-12-31 23:59:58|a\n"
                                    "end\n")),
            "1");
        statement = newStatement();
        ASSERT_NE(statement, 0);
    }

    std::string run(const std::string& sql) { return call(statement, kExecDirect, { Argument::ofText(sql) }); }

    qlong statement = 0;
};

TEST_F(TestdamFetch, FortyRowsInBatchesOfSeventeen)
{
    ASSERT_EQ(set(statement, kBatchSize, Argument::ofInteger(17)), 1);
    ASSERT_EQ(run("SELECT i, s, d FROM forty"), "1");
    takeLog();
    ListVariable list;
    EXPECT_EQ(fetch(statement, &list, 100), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "1", "row 1", "1.50" }));
    EXPECT_EQ(rows[39], (std::vector<std::string> { "40", "row 40", "40.50" }));
    EXPECT_EQ(get(statement, kRowsFetched), "40");
    EXPECT_EQ(get(statement, kResultsPending), "NO");
    EXPECT_EQ(get(statement, kState), "4");
    // Three batches of rows (17, 17, 6) and the one that found no more.
    const auto log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "fetchbatch 17"), 4);
}

// A column of a type of the server's own, which it writes as a 28-byte
// structure whatever the column states: each element has room for it, and
// the value arrives as its bytes (nulls as null).
TEST_F(TestdamFetch, ServerStructuresFitTheirElementsAndArriveAsBytes)
{
    ASSERT_EQ(set(statement, kBatchSize, Argument::ofInteger(3)), 1);
    ASSERT_EQ(run("SELECT k, v FROM odd"), "1");
    ListVariable list;
    EXPECT_EQ(fetch(statement, &list, 10), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "1", "abc" + std::string(25, '\0') }));
    EXPECT_EQ(rows[1], (std::vector<std::string> { "2", "" }));
    EXPECT_EQ(rows[2], (std::vector<std::string> { "3", std::string(28, 'z') }));
}

TEST_F(TestdamFetch, RowVariableReusesRowOne)
{
    ASSERT_EQ(set(statement, kBatchSize, Argument::ofInteger(10)), 1);
    ASSERT_EQ(run("SELECT i, s, d FROM forty"), "1");
    ListVariable row;
    row.value.subtype = 1; // a list value with a subtype is a row
    EXPECT_EQ(fetch(statement, &row, 5), "0");
    EXPECT_EQ(get(statement, kBatchSize), "1");
    EXPECT_EQ(row.rows(), (std::vector<std::vector<std::string>> { { "1", "row 1", "1.50" } }));
    EXPECT_EQ(fetch(statement, &row, 5), "0");
    EXPECT_EQ(row.rows(), (std::vector<std::vector<std::string>> { { "2", "row 2", "2.50" } }));
}

TEST_F(TestdamFetch, FirstFetchWithoutAListFails)
{
    ASSERT_EQ(run("SELECT i, s FROM two"), "1");
    EXPECT_EQ(fetch(statement, nullptr, 1), "2");
    EXPECT_EQ(get(statement, kErrorCode), "-131");
    EXPECT_EQ(get(statement, kResultsPending), "YES");
}

TEST_F(TestdamFetch, CallersListIsNotTouchedAfterItsVariableIsFreed)
{
    // A list variable of a method that ends while the statement lives on:
    // the statement must not use its list once the method is done, when it
    // is cleared, fetches into another list or is destroyed.
    auto fetchIntoPassingList = [this](qlong count) {
        ListVariable local;
        std::string result = fetch(statement, &local, count);
        EXPECT_EQ(local.rows().size(), static_cast<size_t>(count));
        return result;
    };
    ASSERT_EQ(run("SELECT i, s, d FROM forty"), "1");
    EXPECT_EQ(fetchIntoPassingList(3), "0");
    ListVariable next;
    EXPECT_EQ(fetch(statement, &next, 2), "0");
    EXPECT_EQ(next.rows()[0][0], "4");
    // A later fetch without a list still goes on into the last one given.
    EXPECT_EQ(fetch(statement, nullptr, 2, true), "0");
    const auto rows = next.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "7");
    EXPECT_EQ(fetchIntoPassingList(1), "0");
    EXPECT_EQ(call(statement, kClear), "1");
    ASSERT_EQ(run("SELECT i, s FROM two"), "1");
    EXPECT_EQ(fetchIntoPassingList(1), "0");
    const qlong key = statements.back();
    statements.pop_back();
    host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
    // The stand-in counts every use of a borrowed list whose owner freed it.
    EXPECT_EQ(host.callCount("lst:-1"), 0);
}

std::string utf16le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(TestdamFetch, FetchToFileInUtf16LittleEndian)
{
    auto fetchToFile = [this](const std::string& path, bool append) {
        EXPECT_EQ(run("SELECT i, s FROM two"), "1");
        fldval name, rows, appending, names, code;
        vxdesktop::setValueText(name, vxdesktop::utf8ToUnicode(path));
        rows.setLong(3); // three wanted, two there
        appending.setLong(append ? 2 : 1);
        appending.type = static_cast<ffttype>(kFftBoolean);
        names.setLong(2);
        names.type = static_cast<ffttype>(kFftBoolean);
        code.setLong(1503); // UTF-16LE
        code.type = static_cast<ffttype>(35);
        return rawCall(statement, kStatementId, kFetchToFile, { &name, &rows, &appending, &names, &code });
    };
    const std::string mark = "\xFF\xFE";
    EXPECT_EQ(fetchToFile(folder + "/new.txt", false), "1");
    EXPECT_EQ(testdam::readFile(folder + "/new.txt"), mark + utf16le("i\ts\r1\trow 1\r2\trow 2"));
    // Appending to an empty file: the mark, no header.
    std::ofstream(folder + "/empty.txt").close();
    EXPECT_EQ(fetchToFile(folder + "/empty.txt", true), "1");
    EXPECT_EQ(testdam::readFile(folder + "/empty.txt"), mark + utf16le("1\trow 1\r2\trow 2"));
}

TEST_F(TestdamFetch, FetchToFileWritesEachCellAsItsCharacterValue)
{
    // The file against the same rows fetched into a list and each cell
    // read as a character value, as the module read every cell before it
    // read the list through a cursor: integers of every size, empty texts,
    // nulls, numbers, booleans, dates, a text outside 7 bits and a long one.
    ASSERT_EQ(run("SELECT i, s, n, b, d, c FROM mixed"), "1");
    ListVariable list;
    ASSERT_EQ(fetch(statement, &list, 10), "1");
    lsttype& rows = *list.value.data.list;
    ASSERT_EQ(rows.rowCnt(), 4);
    std::string expected;
    for (qlong row = 1; row <= rows.rowCnt(); ++row) {
        for (qshort column = 1; column <= rows.colCnt(); ++column) {
            fldval cell;
            rows.getColVal(row, column, fftCharacter, 0, cell);
            expected += vxdesktop::unicodeToUtf8(vxdesktop::valueText(cell)) + (column < rows.colCnt() ? "\t" : "");
        }
        expected += row < rows.rowCnt() ? "\r" : "";
    }
    ASSERT_EQ(run("SELECT i, s, n, b, d, c FROM mixed"), "1");
    fldval name, count, appending, names, code;
    const std::string path = folder + "/mixed.txt";
    vxdesktop::setValueText(name, vxdesktop::utf8ToUnicode(path));
    count.setLong(10);
    appending.setLong(1);
    appending.type = static_cast<ffttype>(kFftBoolean);
    names.setLong(1);
    names.type = static_cast<ffttype>(kFftBoolean);
    code.setLong(1501); // UTF-8
    code.type = static_cast<ffttype>(35);
    EXPECT_EQ(rawCall(statement, kStatementId, kFetchToFile, { &name, &count, &appending, &names, &code }), "1");
    const std::string text = testdam::readFile(path);
    EXPECT_EQ(text, "\xEF\xBB\xBF" + expected);
    EXPECT_NE(text.find("\r-12345\t\t"), std::string::npos);
    EXPECT_NE(text.find("2147483647\tcaf\xC3\xA9\t"), std::string::npos);
}

TEST_F(TestdamFetch, LargeValuesArriveWholeAndNullsAsNull)
{
    ASSERT_EQ(run("SELECT i, c FROM large"), "1");
    takeLog();
    ListVariable list;
    EXPECT_EQ(fetch(statement, &list, 10), "1");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 3u);
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "ab";
    EXPECT_EQ(rows[0][1], big);
    EXPECT_EQ(rows[2][1], "small");
    // The 40000 characters came in chunks of $lobchunksize (32768).
    const auto log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "readlargechunk 2"), 2 + 1 + 1);
    fldval cell;
    list.value.data.list->getColVal(2, 2, fftCharacter, 0, cell);
    EXPECT_EQ(cell.kind, kStoreNull);
    EXPECT_EQ(cell.type, fftCharacter);
}

TEST_F(TestdamFetch, StripSpacesDropsTrailingBlanksOfBufferedAndChunkedText)
{
    for (const bool strip : { false, true }) {
        SCOPED_TRACE(strip);
        ASSERT_EQ(set(statement, kStripSpaces, Argument::ofInteger(strip ? 1 : 0)), 1);
        ASSERT_EQ(run("SELECT c, s, i FROM padded"), "1");
        ListVariable list;
        EXPECT_EQ(fetch(statement, &list, 10), "1");
        const auto rows = list.rows();
        ASSERT_EQ(rows.size(), 1u);
        std::string large;
        for (int i = 0; i < 20000; ++i)
            large += "x\t";
        if (strip)
            large.pop_back();
        EXPECT_EQ(rows[0][0], large);
        EXPECT_EQ(rows[0][1], strip ? "ab" : "ab \t ");
        EXPECT_EQ(rows[0][2], "1");
    }
}

} // namespace
