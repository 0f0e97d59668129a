// Typed values through tulbmain's exported wrapper: reading every field
// type as text, number, integer and boolean, converting every type to every
// other, and the wrapper's ownership and editing rules.

#include "tulbmain/extfldval.h"

#include "handles/handle.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"
#include "vx/clock.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using valuetest::chars;
using valuetest::text;
using valuetest::utf8;

// A label for the table line and a function that fills a fresh value. It is a function because
// conv changes a value in place, so the conversion table has to build the same value again for
// each target.
struct Source {
    const char* name;
    std::function<void(EXTfldval&)> make;
};

// The braces zero the remaining members, so only the date part is marked as present. As a number
// this day reads 44990.
datestamptype march5()
{
    datestamptype date {};
    date.year = 2024;
    date.month = 3;
    date.day = 5;
    date.hasDate = 1;
    return date;
}

// The order here is the order of the lines in both expected tables. Adding, removing or moving a
// source means changing both tables in the same way.
const std::vector<Source>& sources()
{
    static const std::vector<Source> all = {
        { "char 12", [](EXTfldval& v) { v.setChar(text("12"), 0); } },
        { "char 1.5", [](EXTfldval& v) { v.setChar(text("1.5"), 0); } },
        { "char abc", [](EXTfldval& v) { v.setChar(text("abc"), 0); } },
        { "char yes", [](EXTfldval& v) { v.setChar(text("yes"), 0); } },
        { "char 99999999999", [](EXTfldval& v) { v.setChar(text("99999999999"), 0); } },
        { "char empty", [](EXTfldval& v) { v.setChar(text(""), 0); } },
        { "char null", [](EXTfldval& v) { v.setNull(fftCharacter, 0); } },
        { "bool true", [](EXTfldval& v) { v.setBool(2); } },
        { "bool false", [](EXTfldval& v) { v.setBool(1); } },
        { "bool empty", [](EXTfldval& v) { v.setEmpty(fftBoolean, 0); } },
        { "date", [](EXTfldval& v) { v.setDate(march5(), 0); } },
        { "date empty", [](EXTfldval& v) { v.setEmpty(fftDate, 0); } },
        { "number 2.5/1", [](EXTfldval& v) { v.setNum(2.5, 1); } },
        { "number -2.5/0", [](EXTfldval& v) { v.setNum(-2.5, 0); } },
        { "number 0/2", [](EXTfldval& v) { v.setNum(0, 2); } },
        { "number 3e10/float", [](EXTfldval& v) { v.setNum(3e10, 255); } },
        { "number 1e100/2", [](EXTfldval& v) { v.setNum(1e100, 2); } },
        { "number empty/2", [](EXTfldval& v) { v.setEmpty(fftNumber, 2); } },
        { "number null/2", [](EXTfldval& v) { v.setNull(fftNumber, 2); } },
        { "integer 42", [](EXTfldval& v) { v.setLong(42); } },
        { "integer 0", [](EXTfldval& v) { v.setLong(0); } },
        { "integer 1234/2dp",
            [](EXTfldval& v) {
                // setLong takes no decimal places, so the subtype is written straight into the
                // cell. It affects only the text: the value shows as "1234.00" but still reads as
                // 1234 with 0 places.
                v.setLong(1234);
                v.getFldVal()->subtype = 2;
            } },
        { "integer empty", [](EXTfldval& v) { v.setEmpty(fftInteger, 0); } },
        { "long integer 7",
            [](EXTfldval& v) {
                // setLong produces fftInteger, so a conversion is needed to reach the long integer
                // type.
                v.setLong(7);
                v.conv(fftLongInteger, 0);
            } },
        { "binary hi",
            [](EXTfldval& v) {
                // Two characters of four bytes each make up the 8 bytes.
                const auto hi = chars("hi");
                v.setBinary(fftBinary, reinterpret_cast<const qbyte*>(hi.data()), 8, 0);
            } },
        { "none", [](EXTfldval&) {} },
    };
    return all;
}

// The quotes make an empty text visible in a table line. With zeroEmpty set, a number or integer
// equal to zero reads as "", so 0.00 disappears, while a false boolean still gives "NO".
std::string quoted(EXTfldval& value, qbyte zeroEmpty)
{
    str255 s;
    value.getChar(s, zeroEmpty);
    return "\"" + utf8(s) + "\"";
}

// Ten significant digits keep the tables short and stable. A number with more digits before the
// point switches to an exponent: 99999999999 prints as 1e+11, while 44990 prints in full.
std::string number(double x)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.10g", x);
    return buffer;
}

// One line per source: text, text with zero-empty, integer, boolean,
// number and decimal places, emptiness.
std::string readerTable()
{
    std::ostringstream out;
    for (const Source& source : sources()) {
        // One value serves all the readers of a line, so a reader that changed it in place could
        // show up in the columns after it.
        EXTfldval value;
        source.make(value);
        out << source.name << ": text " << quoted(value, 0) << " zero-empty " << quoted(value, 1);
        out << " long " << value.getLong();
        qbyte ok = 9;
        const qshort boolean = value.getBool(&ok);
        // The "!" marks a reader that reported failure. It is needed because a failed read also
        // returns 0, just as an empty value does.
        out << " bool " << boolean << (ok ? "" : "!");
        double x = 0;
        qshort places = 0;
        // ok is used again, so from here it speaks for the number and no longer for the boolean.
        // places comes from the value: the text "1.5" gives 1, and a number set with 255 places
        // gives 24.
        value.getNum(x, places, &ok);
        out << " num " << number(x) << "/" << places << (ok ? "" : "!");
        out << (value.isEmpty() ? " empty" : "") << "\n";
    }
    return out.str();
}

// Types without a short name appear as their number, so an unexpected type still shows up in a
// table difference.
std::string typeName(ffttype type)
{
    switch (type) {
    case fftNone:
        return "none";
    case fftCharacter:
        return "char";
    case fftBoolean:
        return "bool";
    case fftDate:
        return "date";
    case fftLongInteger:
        return "long";
    case fftNumber:
        return "num";
    case fftInteger:
        return "int";
    case fftBinary:
        return "bin";
    default:
        return std::to_string(type);
    }
}

// One line per source: the result of converting it to each type (type,
// subtype, text, and '!' when the conversion reports failure; '~' for a
// null value).
std::string conversionTable()
{
    // The order of the targets is the order of the columns in the expected table.
    const ffttype targets[] = { fftCharacter, fftBoolean, fftDate, fftNumber, fftInteger, fftBinary, fftNone };
    std::ostringstream out;
    for (const Source& source : sources()) {
        out << source.name << ":";
        for (const ffttype target : targets) {
            // Built anew for every target; otherwise each conversion would start from the result
            // of the one before it.
            EXTfldval value;
            source.make(value);
            // The type is read back after the conversion, because the result need not have the
            // requested type: the text "12" converted to a number comes out as an integer.
            const qbyte ok = value.conv(target, 0);
            ffttype type = fftNone;
            qshort subtype = 0;
            value.getType(type, &subtype);
            out << " " << typeName(type) << "/" << subtype << (value.isNull() ? "~" : "") << " " << quoted(value, 0)
                << (ok ? "" : "!");
        }
        out << "\n";
    }
    return out.str();
}

// Compares line by line and stops at the first difference, printing the whole actual table so that
// it can be set against the expected one. Both sides have to agree in order and in every
// character.
void expectTable(const std::string& actual, const std::string& expected)
{
    std::istringstream actualLines(actual);
    std::istringstream expectedLines(expected);
    std::string a;
    std::string e;
    int line = 0;
    while (std::getline(expectedLines, e)) {
        ++line;
        // When the actual table runs out first, this read fails and leaves the string empty, so a
        // missing line is reported as a difference.
        std::getline(actualLines, a);
        ASSERT_EQ(a, e) << "first difference on line " << line << "; whole table:\n" << actual;
    }
    // The loop follows the expected lines only, so surplus actual lines have to be looked for
    // separately.
    EXPECT_FALSE(std::getline(actualLines, a)) << "extra line: " << a;
}

// Texts read as dates take the missing parts from today: a fixed day.
class ExtFldval : public ::testing::Test {
protected:
    // With this day, the text "12" becomes Jun 12 21, taking month and year from the clock, and
    // "1.5" becomes Jan 5 21, taking only the year.
    void SetUp() override
    {
        vxClockSetManual(1000, 1623758400000); // 2021-06-15 12:00 UTC
        vxClockSetTimeZone(0, u"UTC");
    }
    // The clock and time zone are not members of the fixture, so they are put back here to keep
    // the fixed day from reaching other tests.
    void TearDown() override
    {
        vxClockUseSystemTimeZone();
        vxClockSetReal();
    }
};

// Integers round halves away from zero, so 2.5 reads as 3 and -2.5 as -3, and values that are too
// large stop at 2147483647. The number reader does not round: -2.5 with 0 places shows as "-3" but
// still reads as -2.5.
TEST_F(ExtFldval, ReadingEveryType)
{
    // Null and empty values of the same type give the same columns here. The difference shows only
    // in the conversion table, where null is marked.
    expectTable(readerTable(), R"(char 12: text "12" zero-empty "12" long 12 bool 0! num 12/0
char 1.5: text "1.5" zero-empty "1.5" long 2 bool 0! num 1.5/1
char abc: text "abc" zero-empty "abc" long 0 bool 0! num 0/0!
char yes: text "yes" zero-empty "yes" long 0 bool 2 num 0/0!
char 99999999999: text "99999999999" zero-empty "99999999999" long 2147483647 bool 0! num 1e+11/0
char empty: text "" zero-empty "" long 0 bool 0 num 0/0 empty
char null: text "" zero-empty "" long 0 bool 0 num 0/0 empty
bool true: text "YES" zero-empty "YES" long 1 bool 2 num 1/0
bool false: text "NO" zero-empty "NO" long 0 bool 1 num 0/0
bool empty: text "" zero-empty "" long 0 bool 0 num 0/0 empty
date: text "Mar 5 24" zero-empty "Mar 5 24" long 44990 bool 2 num 44990/0
date empty: text "" zero-empty "" long 0 bool 1 num 0/0 empty
number 2.5/1: text "2.5" zero-empty "2.5" long 3 bool 2 num 2.5/1
number -2.5/0: text "-3" zero-empty "-3" long -3 bool 2 num -2.5/0
number 0/2: text "0.00" zero-empty "" long 0 bool 1 num 0/2
number 3e10/float: text "30000000000" zero-empty "30000000000" long 2147483647 bool 2 num 3e+10/24
number 1e100/2: text "?" zero-empty "?" long 2147483647 bool 2 num 1e+100/2
number empty/2: text "0.00" zero-empty "" long 0 bool 1 num 0/2 empty
number null/2: text "0.00" zero-empty "" long 0 bool 1 num 0/2 empty
integer 42: text "42" zero-empty "42" long 42 bool 2 num 42/0
integer 0: text "0" zero-empty "" long 0 bool 1 num 0/0
integer 1234/2dp: text "1234.00" zero-empty "1234.00" long 1234 bool 2 num 1234/0
integer empty: text "0" zero-empty "" long 0 bool 1 num 0/0 empty
long integer 7: text "7" zero-empty "7" long 7 bool 2 num 7/0
binary hi: text "" zero-empty "" long 1 bool 2 num 1/0
none: text "" zero-empty "" long 0 bool 1 num 0/0 empty
)");
}

// Day 0 is Dec 31 1900, so 42 becomes Feb 11 01. Fractions are cut off for dates but rounded for
// integers: 2.5 gives Jan 2 01 and also the integer 3. A failed conversion still changes the type
// and leaves an empty or zero value, as "abc" does for boolean and number.
TEST_F(ExtFldval, ConvertingEveryTypeToEveryOther)
{
    // A text that converts to a whole number becomes an integer if it fits, so "12" gives int
    // while 99999999999 stays num. The last two columns mostly repeat the source, since those
    // targets leave its type alone and still report success; null values do take on the new type.
    expectTable(conversionTable(),
        R"(char 12: char/0 "12" bool/0 ""! date/0 "Jun 12 21" int/0 "12" int/0 "12" char/0 "12" char/0 "12"
char 1.5: char/0 "1.5" bool/0 ""! date/0 "Jan 5 21" num/1 "1.5" int/0 "2" char/0 "1.5" char/0 "1.5"
char abc: char/0 "abc" bool/0 ""! date/0 ""! num/0 "0"! int/0 "0"! char/0 "abc" char/0 "abc"
char yes: char/0 "yes" bool/0 "YES" date/0 ""! num/0 "0"! int/0 "0"! char/0 "yes" char/0 "yes"
char 99999999999: char/0 "99999999999" bool/0 ""! date/0 ""! num/0 "99999999999" int/0 "2147483647" char/0 "99999999999" char/0 "99999999999"
char empty: char/0 "" bool/0 "" date/0 "" int/0 "0" int/0 "0" char/0 "" char/0 ""
char null: char/0~ "" bool/0~ "" date/0~ "" num/0~ "0" int/0~ "0" bin/0~ "" none/0~ ""
bool true: char/0 "YES" bool/0 "YES" date/0 "Jan 1 01" int/0 "1" int/0 "1" bool/0 "YES" bool/0 "YES"
bool false: char/0 "NO" bool/0 "NO" date/0 "Dec 31 00" int/0 "0" int/0 "0" bool/0 "NO" bool/0 "NO"
bool empty: char/0 "" bool/0 "" date/0 "" int/0 "0" int/0 "0" bool/0 "" bool/0 ""
date: char/0 "Mar 5 24" bool/0 "YES" date/0 "Mar 5 24" num/0 "44990" int/0 "44990" date/0 "Mar 5 24" date/0 "Mar 5 24"
date empty: char/0 "" bool/0 "NO" date/0 "" num/0 "0" int/0 "0" date/0 "" date/0 ""
number 2.5/1: char/0 "2.5" bool/0 "YES" date/0 "Jan 2 01" num/0 "3" int/0 "3" num/1 "2.5" num/1 "2.5"
number -2.5/0: char/0 "-3" bool/0 "YES" date/0 "Dec 29 00" num/0 "-3" int/0 "-3" num/0 "-3" num/0 "-3"
number 0/2: char/0 "0.00" bool/0 "NO" date/0 "Dec 31 00" num/0 "0" int/0 "0" num/2 "0.00" num/2 "0.00"
number 3e10/float: char/0 "30000000000" bool/0 "YES" date/0 "Dec 31 99" num/0 "30000000000" int/0 "2147483647" num/24 "30000000000" num/24 "30000000000"
number 1e100/2: char/0 "?" bool/0 "YES" date/0 "Dec 31 99" num/0 "?" int/0 "2147483647" num/2 "?" num/2 "?"
number empty/2: char/0 "0.00" bool/0 "NO" date/0 "" num/0 "0" int/0 "0" num/2 "0.00" num/2 "0.00"
number null/2: char/0~ "" bool/0~ "" date/0~ "" num/0~ "0" int/0~ "0" bin/0~ "" none/0~ ""
integer 42: char/0 "42" bool/0 "YES" date/0 "Feb 11 01" int/0 "42" int/0 "42" int/0 "42" int/0 "42"
integer 0: char/0 "0" bool/0 "NO" date/0 "Dec 31 00" int/0 "0" int/0 "0" int/0 "0" int/0 "0"
integer 1234/2dp: char/0 "1234.00" bool/0 "YES" date/0 "May 18 04" int/0 "1234" int/0 "1234" int/2 "1234.00" int/2 "1234.00"
integer empty: char/0 "0" bool/0 "NO" date/0 "" int/0 "0" int/0 "0" int/0 "0" int/0 "0"
long integer 7: char/0 "7" bool/0 "YES" date/0 "Jan 7 01" int/0 "7" int/0 "7" long/0 "7" long/0 "7"
binary hi: char/0 "hi" bool/0 "YES" date/0 "Jan 1 01" num/0 "1" int/0 "1" bin/0 "" bin/0 ""
none: char/0 "" bool/0 "" date/0 "" int/0 "0" int/0 "0" none/255 "" none/255 ""
)");
}

} // namespace
