// yemmerk's type table on scripted type information: the rows a driver
// reports, read as the logon reads them, and the SQL type texts and result
// column types that come out of them.

#include "../jdbc_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace jdbc;

struct Row {
    std::string name;
    qlong sqlType;
    qlong precision;
    std::string params;
    // With 2 a type counts as signed in these tests; the TINYINT row of the result column test
    // passes 1 and comes out with the unsigned subtype 32.
    qlong unsignedAttribute = 2;
};

// Rows go through jdbcReadTypeEntry and not straight into the table, so the rules for particular
// drivers already apply to the entries.
JdbcTypeTable tableOf(const std::vector<Row>& rows, const std::string& driver)
{
    JdbcTypeTable table;
    for (const Row& r : rows)
        table.add(jdbcReadTypeEntry(r.name, r.sqlType, r.precision, r.params, r.unsignedAttribute, driver));
    return table;
}

const std::vector<Row> kCharacters
    = { { "VARCHAR", 12, 255, "length" }, { "CHAR", 1, 255, "length" }, { "LONGVARCHAR", -1, 1000000, "" } };

std::string text(JdbcTypeTable& table, qlong type, qshort subtype, qlong length, const std::string& driver = "")
{
    std::string out;
    return jdbcTypeText(table, type, subtype, length, driver, out) ? out : "<none>";
}

TEST(YemmerkTypes, TypeTexts)
{
    std::vector<Row> numbers = kCharacters;
    numbers.push_back({ "FLOAT", 6, 15, "" });
    numbers.push_back({ "DOUBLE", 8, 15, "" });
    std::vector<Row> doubleOnly = kCharacters;
    doubleOnly.push_back({ "DOUBLE", 8, 15, "" });
    // The parameter text "M,D" lets FLOAT take both precision and scale: 15 comes from the row and
    // 2 from the requested subtype, giving FLOAT(15,2).
    const std::vector<Row> mysqlNumbers = { { "FLOAT", 6, 15, "M,D" }, { "DOUBLE", 8, 15, "" } };
    const struct {
        std::vector<Row> rows;
        std::string driver;
        qlong type;
        qshort subtype;
        qlong length;
        std::string expected;
    } cases[] = {
        { kCharacters, "", 21, 0, 20, "VARCHAR(20)" },
        { kCharacters, "", 21, 0, 300, "LONGVARCHAR" }, // past VARCHAR and CHAR: the long type, no length
        { numbers, "", 25, 2, 0, "FLOAT" }, // two decimals: no scale
        { doubleOnly, "", 25, 2, 0, "DOUBLE" },
        { mysqlNumbers, "com.mysql.jdbc.Driver", 25, 2, 0, "FLOAT(15,2)" },
        { kCharacters, "", 23, 4, 0, "<none>" }, // no date-time type
        { { { "TIMESTAMP", 93, 23, "" } }, "", 23, 1, 0, "TIMESTAMP" },
    };
    // Each case builds its own table, so no text cached for one case can answer another.
    for (const auto& c : cases) {
        JdbcTypeTable table = tableOf(c.rows, c.driver);
        EXPECT_EQ(text(table, c.type, c.subtype, c.length, c.driver), c.expected)
            << c.type << "/" << c.subtype << "/" << c.length;
    }
}

TEST(YemmerkTypes, EntriesReadFromTypeInformation)
{
    // A type reported as 1111 is recognised by its name, and BLOB wins over CLOB when both occur.
    // In the other direction, ENUM on the MySQL driver arrives as 12 and is turned into 1111.
    // VARCHAR2 takes a length although its parameter text is empty.
    const struct {
        std::string name;
        qlong sqlType;
        std::string params;
        std::string driver;
        qshort expectedType;
        bool takesLength;
    } cases[] = {
        { "BLOB", 1111, "", "", 2004, false },
        { "CLOB BLOB", 1111, "", "", 2004, false },
        { "CLOB", 1111, "", "", 2005, false },
        { "ENUM", 12, "", "com.mysql.jdbc.Driver", 1111, false },
        { "INT", 4, "M", "com.mysql.jdbc.Driver", 4, false }, // mysql integers take no length
        { "INT", 4, "M", "", 4, true },
        { "VARCHAR2", 12, "", "oracle.jdbc.OracleDriver", 12, true },
        { "longsysname", 12, "", "com.sybase.jdbc.SybDriver", 12, false },
    };
    for (const auto& c : cases) {
        const JdbcTypeEntry entry = jdbcReadTypeEntry(c.name, c.sqlType, 10, c.params, 2, c.driver);
        EXPECT_EQ(entry.sqlType, c.expectedType) << c.name;
        EXPECT_EQ(entry.takesLength, c.takesLength) << c.name << " " << c.driver;
    }
}

TEST(YemmerkTypes, AdaptiveServerWithoutFloatingTypesGetsDoublePrecision)
{
    JdbcTypeTable table = tableOf(kCharacters, "");
    // The entry is added only when product and version text fit. The second table holds the same
    // character types but another server's name, and must still find no text for type 25 with
    // subtype 24.
    jdbcAddServerDouble(table, "Sybase", "Adaptive Server Enterprise/15.7");
    EXPECT_EQ(text(table, 25, 24, 0), "double precision");
    JdbcTypeTable other = tableOf(kCharacters, "");
    jdbcAddServerDouble(other, "Other", "1.0");
    EXPECT_EQ(text(other, 25, 24, 0), "<none>");
}

TEST(YemmerkTypes, MoreThan32TypesAreLeftOutAndARebuildForgetsTheCache)
{
    JdbcTypeTable table;
    // Types 100 to 131 fill the 32 places, and 132 to 139 are refused. The limit counts distinct
    // types, not entries, which is why "T2" for type 100 is still accepted afterwards.
    for (qshort t = 0; t < 40; ++t)
        EXPECT_EQ(table.add({ static_cast<qshort>(100 + t), "T", 10, 2, false }), t < 32);
    EXPECT_EQ(table.typeCount(), 32u);
    EXPECT_TRUE(table.add({ 100, "T2", 10, 2, false })); // a further entry of a known type still fits
    table.clear();
    table.add({ 93, "TIMESTAMP", 23, 2, false });
    // This lookup puts a text into the cache. After the next clear the same request must give
    // DATETIME; a cache that survived would still answer TIMESTAMP.
    EXPECT_EQ(text(table, 23, 4, 0), "TIMESTAMP");
    table.clear();
    table.add({ 93, "DATETIME", 23, 2, false });
    EXPECT_EQ(text(table, 23, 4, 0), "DATETIME");
}

TEST(YemmerkTypes, ResultColumnsFromSqlTypes)
{
    // Only TINYINT is in the table, since its signedness must be looked up there: the 1 in its row
    // gives subtype 32. The other SQL types are mapped without an entry of their own.
    JdbcTypeTable table = tableOf({ { "TINYINT", -6, 3, "", 1 } }, "");
    const struct {
        qlong sqlType, precision, scale;
        qlong type, subtype, length;
    } cases[] = {
        { 12, 40, 0, 21, 0, 40 },
        { 12, 0, 0, 21, 0, 100000000 },
        { 3, 10, 2, 25, 2, 8 },
        { 3, 10, -1, 25, 24, 8 },
        { 4, 10, 0, 26, 0, 4 },
        { -6, 3, 0, 26, 32, 1 },
        { 91, 10, 0, 23, 1, 12 },
        { 93, 23, 0, 23, 4, 4 },
        { 2004, 99, 0, 28, 0, 99 },
        { -7, 1, 0, 22, 0, 1 },
        { 9999, 1, 0, 20, 0, 0 },
    };
    for (const auto& c : cases) {
        // Precision and scale shape the result: a VARCHAR of precision 0 gets length 100000000,
        // and type 3 with scale 2 gets subtype 2, but scale -1 gives 24. An unknown type such as
        // 9999 falls back to type 20 with length 0.
        const HostColumnType host = jdbcColumnFromSqlType(table, c.sqlType, c.precision, c.scale);
        EXPECT_EQ(host.type, c.type) << c.sqlType;
        EXPECT_EQ(host.subtype, c.subtype) << c.sqlType;
        EXPECT_EQ(host.length, c.length) << c.sqlType;
    }
}

} // namespace
