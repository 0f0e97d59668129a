// ulbrest's value rules: the server's date-time form, money decimal places,
// type texts and type characters, and command texts with literals.

#include "syb_values.h"

#include <gtest/gtest.h>

namespace {

// A part left at -1 is absent, not zero: its flag is set only when a value is given. date(2000, 1,
// 1, 12, 0) has a date and a time but neither seconds nor hundredths, and the minute counts only
// together with an hour.
datestamp date(int year, int month, int day, int hour = -1, int minute = 0, int second = -1, int hundredths = -1)
{
    datestamp d {};
    d.year = static_cast<qshort>(year);
    d.month = static_cast<qbyte>(month);
    d.day = static_cast<qbyte>(day);
    d.hasDate = 1;
    if (hour >= 0) {
        d.hour = static_cast<qbyte>(hour);
        d.minute = static_cast<qbyte>(minute);
        d.hasTime = 1;
    }
    if (second >= 0) {
        d.second = static_cast<qbyte>(second);
        d.hasSeconds = 1;
    }
    if (hundredths >= 0) {
        d.hundredths = static_cast<qbyte>(hundredths);
        d.hasHundredths = 1;
    }
    return d;
}

SybBindVariable text(const std::string& value)
{
    SybBindVariable v;
    v.bufferKind = 0;
    v.bytes = value;
    return v;
}

// A tick is 1/300 s: noon is 43200 * 300 = 12960000, and 23:59:59.99 is 86399 * 300 + 99 * 3 =
// 25919997. The days to 2000 are 100 * 365 plus the 24 leap days of 1904 to 1996, 36524; dates
// before 1900 count negative.
TEST(SybValues, DatesAsDaysSince1900AndThreeHundredthsOfASecond)
{
    struct Case {
        datestamp date;
        CS_INT days;
        CS_INT ticks;
    };
    const Case cases[] = {
        { date(1900, 1, 1), 0, 0 },
        { date(2000, 1, 1, 12, 0), 36524, 12960000 },
        { date(2000, 3, 1), 36584, 0 }, // 2000 is a leap year
        { date(1900, 3, 1), 59, 0 }, // 1900 is not
        { date(1753, 1, 1), -53690, 0 },
        { date(1999, 12, 31, 23, 59, 59, 99), 36523, 25919997 },
    };
    for (const Case& c : cases) {
        CS_DATETIME value {};
        ASSERT_TRUE(sybDateToDatetime(c.date, value)) << c.date.year;
        EXPECT_EQ(value.dtdays, c.days) << c.date.year << "-" << int(c.date.month);
        EXPECT_EQ(value.dttime, c.ticks) << c.date.year;
    }
    CS_DATETIME value {};
    // The range begins on 1 January 1753, so the day before is already refused, as is a day the
    // calendar lacks.
    EXPECT_FALSE(sybDateToDatetime(date(1752, 12, 31), value));
    EXPECT_FALSE(sybDateToDatetime(date(1700, 6, 1), value));
    EXPECT_FALSE(sybDateToDatetime(date(2001, 2, 29), value));
}

TEST(SybValues, MoneyDecimalPlacesAndTypeTexts)
{
    // The input is not always the result: 7, 9 and 15 come back one lower, and 18 falls back to 2.
    const std::pair<qlong, qlong> dps[] = { { 0, 0 }, { 2, 2 }, { 6, 6 }, { 7, 6 }, { 9, 8 }, { 15, 14 }, { 18, 2 } };
    for (auto [in, out] : dps)
        EXPECT_EQ(sybMoneyDecimals(in), out) << in;

    struct Case {
        qlong type;
        qshort subtype;
        qlong length;
        const char* text;
    };
    // Type 21 turns from varchar to text above 255, and a length of 0 still gives varchar(1). For
    // type 25 the 0x20 bit selects precision 9 instead of 15 and the low bits hold the scale, so
    // 0x20 | 2 is numeric(9,2); 24 stands apart as double precision.
    const Case cases[] = {
        { 21, 0, 0, "varchar(1)" },
        { 21, 0, 255, "varchar(255)" },
        { 21, 0, 256, "text" },
        { 22, 0, 0, "bit" },
        { 23, 0, 0, "datetime" },
        { 24, 0, 0, "int" },
        { 25, 0x20 | 2, 0, "numeric(9,2)" },
        { 25, 0x20, 0, "numeric(9,0)" },
        { 25, 4, 0, "numeric(15,4)" },
        { 25, 24, 0, "double precision" },
        { 26, 0x20, 0, "tinyint" },
        { 26, 0, 0, "int" },
        { 28, 0, 10, "varbinary(10)" },
        { 37, 0, 300, "image" },
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(sybHostTypeText(c.type, c.subtype, c.length, text)) << c.type;
        EXPECT_EQ(text, c.text);
    }
    std::string none;
    EXPECT_FALSE(sybHostTypeText(20, 0, 0, none));
    // The character alone does not decide: '&' is an integer whose width comes from the length. An
    // unknown character gives -1.
    EXPECT_EQ(sybTypeOfCharacter('&', 1), kSybTinyInt);
    EXPECT_EQ(sybTypeOfCharacter('&', 2), kSybSmallInt);
    EXPECT_EQ(sybTypeOfCharacter('&', 4), kSybInt);
    EXPECT_EQ(sybTypeOfCharacter('\'', 10), kSybChar);
    EXPECT_EQ(sybTypeOfCharacter('=', 8), kSybDateTime);
    EXPECT_EQ(sybTypeOfCharacter('n', 8), kSybMoney);
    EXPECT_EQ(sybTypeOfCharacter('x', 8), -1);
    EXPECT_STREQ(sybTypeName(16), "numeric");
    EXPECT_STREQ(sybTypeName(3), "UNKNOWN");
}

TEST(SybValues, ParametersAndLiteralsOfACommand)
{
    // A null value of a long variable is TEXT-sized: it goes as NULL.
    std::vector<SybBindVariable> variables = { text("short"), text(std::string(300, 'x')), text("") };
    variables[2].isNull = true;
    variables[2].declaredLength = 10000;
    // Taken by reference, because the description is stored in the variable and sybCommandPieces
    // works from it afterwards.
    for (auto& v : variables)
        ASSERT_EQ(sybDescribeParameter(v, false, false), 0);
    EXPECT_EQ(variables[0].sybaseType, kSybChar);
    EXPECT_EQ(variables[0].bindKind, 2);
    EXPECT_EQ(variables[1].sybaseType, kSybText);
    EXPECT_EQ(variables[1].bindKind, 3);

    std::vector<std::string> pieces;
    // Only the first three markers take values. The '@' and @@rowcount after them must stay as
    // they are, or the markers would outnumber the three variables. The short text becomes @1; the
    // long one and the null are written into the text.
    ASSERT_TRUE(sybCommandPieces("insert t values (@, @, @) -- '@' @@rowcount", '@', variables, 1000, false, pieces));
    std::string joined;
    for (const auto& p : pieces)
        joined += p;
    EXPECT_EQ(joined, "insert t values (@1, '" + std::string(300, 'x') + "', NULL) -- '@' @@rowcount");
    // One marker for three variables is a mismatch and is refused.
    EXPECT_FALSE(sybCommandPieces("select @", '@', variables, 1000, false, pieces));

    // Apostrophes are doubled in the piece that holds them, wherever the
    // value is cut.
    SybBindVariable quoted = text(std::string(255, 'a') + "'" + std::string(10, 'b') + "''");
    ASSERT_EQ(sybDescribeParameter(quoted, false, false), 0);
    // The apostrophe is character 256 of the value: a chunk of 255 puts it first in the second
    // chunk, 256 puts it last in the first, and 1 and 7 cut the value many times.
    for (size_t chunk : { 1u, 255u, 256u, 7u }) {
        pieces.clear();
        ASSERT_TRUE(sybLiteralPieces(quoted, chunk, false, pieces));
        std::string literal;
        for (const auto& p : pieces) {
            // No piece ends inside a doubled apostrophe.
            size_t run = 0;
            // After the loop, run is the number of apostrophes at the very end of the piece; an
            // odd number would mean that a pair was split.
            for (char c : p)
                run = c == '\'' ? run + 1 : 0;
            // The first and last pieces are left out because the literal's own quotes belong to no
            // pair.
            if (&p != &pieces.front() && &p != &pieces.back()) {
                EXPECT_EQ(run % 2, 0u) << chunk;
            }
            literal += p;
        }
        // The five apostrophes at the end are the value's last two, doubled, and the closing
        // quote.
        EXPECT_EQ(literal, "'" + std::string(255, 'a') + "''" + std::string(10, 'b') + "'''''") << chunk;
    }

    SybBindVariable image;
    image.bufferKind = 9;
    image.bytes = std::string(300, '\x01');
    ASSERT_EQ(sybDescribeParameter(image, false, false), 0);
    pieces.clear();
    ASSERT_TRUE(sybLiteralPieces(image, 100, false, pieces));
    EXPECT_EQ(pieces[0].substr(0, 6), "0x0101");
    // The same variable is refused when the second argument is true; 0 is the only result that
    // means it was described.
    EXPECT_EQ(sybDescribeParameter(image, true, false), 20030);

    SybBindVariable when;
    when.bufferKind = 12;
    when.date = date(2000, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(sybDescribeParameter(when, false, false), 0);
    pieces.clear();
    ASSERT_TRUE(sybLiteralPieces(when, 100, false, pieces));
    EXPECT_EQ(pieces[0], "'20000102 03:04:05.06'");
    // The 1753 limit holds for literals too.
    when.date = date(1700, 1, 1);
    pieces.clear();
    EXPECT_FALSE(sybLiteralPieces(when, 100, false, pieces));
    // With the third argument true, a date without any part becomes NULL.
    when.date = datestamp {};
    pieces.clear();
    ASSERT_TRUE(sybLiteralPieces(when, 100, true, pieces));
    EXPECT_EQ(pieces[0], "NULL");

    SybBindVariable other;
    other.bufferKind = 13;
    EXPECT_EQ(sybDescribeParameter(other, false, false), 20000);
    SybBindVariable shortNumber;
    shortNumber.bufferKind = 1;
    ASSERT_EQ(sybDescribeParameter(shortNumber, false, true), 0);
    EXPECT_EQ(shortNumber.sybaseType, kSybSmallInt);
    // Decimals turn the small integer into a numeric, whose scale is the number of decimals.
    shortNumber.decimals = 2;
    shortNumber.shortNumber = true;
    ASSERT_EQ(sybDescribeParameter(shortNumber, false, true), 0);
    EXPECT_EQ(shortNumber.sybaseType, kSybNumeric);
    EXPECT_EQ(shortNumber.precision, 9);
    EXPECT_EQ(shortNumber.scale, 2);
}

TEST(SybValues, IdentifiersOnly)
{
    // One owner prefix is accepted, so dbo.orders passes while a.b.c, a..b and .t fail. Blanks,
    // quotes and semicolons are refused, which keeps further SQL out of a name.
    for (const char* name : { "t", "dbo.orders", "_x1", "#temp", "a$b" })
        EXPECT_TRUE(sybIsIdentifier(name)) << name;
    for (const char* name : { "", "t; drop table t", "a.b.c", "1abc", "t where 1=1", "x'", "a..b", ".t" })
        EXPECT_FALSE(sybIsIdentifier(name)) << name;
}

} // namespace
