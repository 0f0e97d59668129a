/*
 * Turns host types, dates, names and bind variables into the forms the server reads, with no
 * connection and no state kept between calls. A bind variable goes first through
 * sybDescribeParameter, which picks its CT-Library type and settles whether it can travel as a
 * parameter. sybCommandPieces then walks the SQL text and calls sybLiteralPieces for the values
 * that must stand in the text itself. That order matters, because both later functions decide by
 * the type and bind kind left in the variable. The pieces form one command text when sent one
 * after another.
 */
#include "syb_values.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compares against ASCII ranges rather than the C locale, so accented letters and bytes of
// multibyte characters are refused whatever the locale. isPlaceholderAt uses the same set to see
// where a name goes on.
bool isNameCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#'
        || c == '@' || c == '$';
}

bool isPlainName(const std::string& part)
{
    // The size test comes first because part[0] is read after it; an empty part, as in "dbo." or
    // ".t", therefore makes sybIsIdentifier refuse the whole name.
    if (part.empty() || part.size() > 255 || (part[0] >= '0' && part[0] <= '9'))
        return false;
    for (unsigned char c : part)
        if (!isNameCharacter(c))
            return false;
    return true;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already lie in 1 to 12, since it indexes the table unchecked; sybDateToDatetime
// tests it before calling.
int daysInMonth(int year, int month)
{
    static const int days[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

std::string twoDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Whether the placeholder at `at` stands for a variable: "@@name" and
// "@name" are the server's own words.
bool isPlaceholderAt(const std::string& sql, size_t at, char placeholder)
{
    if (sql[at] != placeholder)
        return false;
    // Both characters of a doubled placeholder fail, the second by this test and the first by the
    // next one, so with '@' the text "@@rowcount" passes through unchanged.
    if (at > 0 && sql[at - 1] == placeholder)
        return false;
    // A placeholder directly followed by a name character is part of a word: with '@', "id = @id"
    // has no placeholder while "id = @ and" has one. One at the very end of the text counts.
    if (at + 1 < sql.size() && (sql[at + 1] == placeholder || isNameCharacter(static_cast<unsigned char>(sql[at + 1]))))
        return false;
    return true;
}

} // namespace

const char* sybTypeName(CS_INT type)
{
    switch (type) {
    case 0:
        return "varchar";
    case 1:
        return "varbinary";
    case 4:
        return "text";
    case 5:
        return "image";
    case 6:
        return "tinyint";
    case 7:
        return "smallint";
    case 8:
        return "int";
    case 9:
        return "real";
    case 10:
        return "double precision";
    case 11:
        return "bit";
    case 12:
        return "datetime";
    case 13:
        return "smalldatetime";
    case 14:
        return "money";
    case 15:
        return "smallmoney";
    case 16:
        return "numeric";
    case 17:
        return "decimal";
    case 21:
        return "sensitivity";
    case 22:
        return "sensitivity_boundary";
    default:
        return "UNKNOWN";
    }
}

// Several codes share one type, so a caller cannot tell from the result which of the pair the
// column had. Only the '&' code needs the length: 1 gives tinyint, 2 smallint and other lengths
// int.
CS_INT sybTypeOfCharacter(unsigned char code, CS_INT length)
{
    switch (code) {
    case '"':
        return kSybImage;
    case '#':
        return kSybText;
    case '%':
    case '-':
        return kSybBinary;
    case '&':
        return length == 1 ? kSybTinyInt : length == 2 ? kSybSmallInt : kSybInt;
    case '8':
        return kSybInt;
    case '\'':
    case '/':
        return kSybChar;
    case '0':
        return kSybTinyInt;
    case '2':
        return kSybBit;
    case '4':
        return kSybSmallInt;
    case '7':
    case 'j':
        return kSybDecimal;
    case ':':
        return kSybDateTime4;
    case ';':
        return kSybReal;
    case '<':
    case 'n':
        return kSybMoney;
    case '=':
    case 'o':
        return kSybDateTime;
    case '>':
    case 'm':
        return kSybFloat;
    case '?':
    case 'l':
        return kSybNumeric;
    // These two codes have no SybType enumerator; the numbers are the ones sybTypeName names as
    // the sensitivity types.
    case 'g':
        return 21;
    case 'h':
        return 22;
    case 'z':
        return kSybMoney4;
    default:
        return -1;
    }
}

bool sybHostTypeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    // An empty length would give "varchar(0)", so zero is written as 1. The choice between the
    // short and the long type below still uses the length as passed.
    const qlong shown = length == 0 ? 1 : length;
    switch (type) {
    case 21:
        text = length < 256 ? "varchar(" + std::to_string(shown) + ")" : "text";
        return true;
    case 22:
        text = "bit";
        return true;
    case 23:
        text = "datetime";
        return true;
    case 24:
        text = "int";
        return true;
    case 25: {
        // The decimal places are the subtype's low bits; bit 0x20 marks a
        // short number.
        const qlong decimals = subtype & 0x1F;
        // A short number is written with either 0 or 2 places, whatever other nonzero count the
        // low bits hold. Otherwise a subtype of 24, which mapResultType gives to real and float
        // columns, is above 14 and becomes double precision, and a subtype of 3 becomes
        // numeric(15,3).
        if (subtype & 0x20)
            text = std::string("numeric(9,") + (decimals != 0 ? "2" : "0") + ")";
        else if (decimals > 14)
            text = "double precision";
        else
            text = "numeric(15," + std::to_string(decimals) + ")";
        return true;
    }
    case 26:
        text = (subtype & 0x20) ? "tinyint" : "int";
        return true;
    case 27:
    case 28:
    case 29:
    case 33:
    case 37:
        text = length < 256 ? "varbinary(" + std::to_string(shown) + ")" : "image";
        return true;
    default:
        return false;
    }
}

// Masking with 0x0F keeps the result in 0 to 14. For example 5 stays 5, 7 becomes 6, 9 becomes 8,
// and 18 becomes 2 because only its low four bits count.
qlong sybMoneyDecimals(qlong value)
{
    qlong decimals = value & 0x0F;
    if (decimals > 6)
        decimals &= ~static_cast<qlong>(1);
    return decimals;
}

bool sybDateToDatetime(const datestamp& date, CS_DATETIME& out)
{
    const int year = date.year;
    const int month = date.month;
    const int day = date.day;
    // The order of the tests matters: the month is known to be in range before daysInMonth uses it
    // as an index. On false, out is left as it was.
    if (year < 1753 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    // The time parts are tested even when their flags are unset, so a stray value in an unused
    // part also refuses the date.
    if (date.hour > 23 || date.minute > 59 || date.second > 59 || date.hundredths > 99)
        return false;
    // Whole years before the date, then whole months, counted from 1900
    // with the Gregorian leap rules; dates before 1900 are negative.
    int32_t days = 0;
    if (year >= 1900) {
        for (int y = 1900; y < year; ++y)
            days += isLeapYear(y) ? 366 : 365;
    } else {
        // Steps back to 1 January of the date's year, and the months and days below then count
        // forward again. 28 February 1899 gives -365, then +31 for January and +27 for the days,
        // which is -307.
        for (int y = year; y < 1900; ++y)
            days -= isLeapYear(y) ? 366 : 365;
    }
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    days += day - 1;
    out.dtdays = days;
    out.dttime = 0;
    // An hour is 3600 * 300 = 1080000 units, a minute 18000, a second 300 and a hundredth 3, so
    // hundredths are held without rounding. Seconds and hundredths count only when flagged;
    // 01:02:03.04 gives 1080000 + 36000 + 900 + 12 = 1116912.
    if (date.hasTime) {
        out.dttime = date.hour * 1080000 + date.minute * 18000;
        if (date.hasSeconds)
            out.dttime += date.second * 300;
        if (date.hasHundredths)
            out.dttime += date.hundredths * 3;
    }
    return true;
}

bool sybIsIdentifier(const std::string& name)
{
    // Only the first point splits the name. A second one stays in the table part and fails there,
    // as a point is no name character, so "db.dbo.t" is refused.
    const size_t point = name.find('.');
    if (point == std::string::npos)
        return isPlainName(name);
    return isPlainName(name.substr(0, point)) && isPlainName(name.substr(point + 1));
}

std::string sybQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

// Changes the variable in place. Numbers, and text, images and dates outside a call, keep the bind
// kind they came with, which is 3 by default. When a message number is returned, some fields may
// already have been changed.
int sybDescribeParameter(SybBindVariable& v, bool procedureCall, bool shortZeroAsSmallint)
{
    if (v.phase != 0)
        v.phase = 2;
    // The larger of the value's size and the declared length selects the short or long type, with
    // the declared length capped to fit CS_INT. A 3-byte value in a variable declared for 4000
    // bytes is TEXT, yet its maxLength is 3.
    const CS_INT size = static_cast<CS_INT>(
        std::max<qlong>(static_cast<qlong>(v.bytes.size()), std::min<qlong>(v.declaredLength, 0x7FFFFFFF)));
    v.precision = 0;
    v.scale = 0;
    switch (v.bufferKind) {
    case 0:
        v.sybaseType = size < 256 ? kSybChar : kSybText;
        // The length follows the value, not the declaration, and an empty value still reports 1.
        v.maxLength = std::max<CS_INT>(1, static_cast<CS_INT>(v.bytes.size()));
        break;
    case 9:
        v.sybaseType = size < 256 ? kSybBinary : kSybImage;
        v.maxLength = std::max<CS_INT>(1, static_cast<CS_INT>(v.bytes.size()));
        break;
    case 4:
        v.sybaseType = kSybInt;
        v.maxLength = 4;
        break;
    case 8:
        v.sybaseType = kSybTinyInt;
        v.maxLength = 1;
        break;
    case 10:
    case 11:
    case 12:
        v.sybaseType = kSybDateTime;
        v.maxLength = 8;
        break;
    case 14:
        v.sybaseType = kSybBit;
        v.maxLength = 1;
        break;
    case 1:
    case 2:
    case 6:
        // Kinds 1 and 2 without decimals can go as smallint when the caller asks for it. A float
        // with more than 14 decimals stays a float, since numeric is given a precision of at most
        // 15 here.
        if (v.bufferKind != 6 && v.decimals == 0 && shortZeroAsSmallint) {
            v.sybaseType = kSybSmallInt;
            v.maxLength = 2;
        } else if (v.bufferKind == 6 && v.decimals > 14) {
            v.sybaseType = kSybFloat;
            v.maxLength = 8;
        } else {
            v.sybaseType = kSybNumeric;
            v.maxLength = 35;
            v.precision = v.shortNumber ? 9 : 15;
            v.scale = static_cast<CS_INT>(v.decimals);
        }
        break;
    default:
        return 20000;
    }
    switch (v.sybaseType) {
    case kSybChar:
    case kSybBinary:
        // Bind kind 2 keeps short character and binary values out of the command text:
        // sybCommandPieces writes a numbered placeholder for them, even when they are null.
        v.bindKind = 2;
        v.phase = 2;
        break;
    case kSybText:
    case kSybImage:
        // Text and image values are put in the text as literals, and a procedure call has no
        // command text to hold them, so they fail here.
        if (procedureCall)
            return 20030;
        break;
    case kSybDateTime:
        // In a call the date leaves bind kind 3 and goes as a parameter. Elsewhere it keeps its
        // kind, and with the default 3 becomes a quoted literal.
        if (procedureCall) {
            v.bindKind = 0;
            v.phase = 2;
        }
        break;
    default:
        break;
    }
    return 0;
}

// Appends to pieces without clearing them, because sybCommandPieces has already put the text
// before the placeholder there. Types without a literal form return false unless the value is
// null.
bool sybLiteralPieces(const SybBindVariable& v, size_t chunk, bool emptyDateIsNull, std::vector<std::string>& pieces)
{
    // A chunk of 0 would keep the text loop below from ever advancing.
    if (chunk == 0)
        chunk = 1;
    if (v.isNull) {
        pieces.emplace_back("NULL");
        return true;
    }
    switch (v.sybaseType) {
    case kSybText: {
        // Each piece doubles the apostrophes of its own bytes, so a value
        // cut right after an apostrophe still reads back whole.
        pieces.emplace_back("'");
        // The chunk counts bytes of the value before doubling, so a piece can be up to twice as
        // long. With a chunk of 2, the value a'b gives the pieces a'' and b between the two outer
        // apostrophes.
        for (size_t at = 0; at < v.bytes.size(); at += chunk) {
            std::string piece;
            for (char c : v.bytes.substr(at, chunk)) {
                piece += c;
                if (c == '\'')
                    piece += '\'';
            }
            pieces.push_back(std::move(piece));
        }
        pieces.emplace_back("'");
        return true;
    }
    case kSybImage: {
        static const char* const digits = "0123456789ABCDEF";
        std::string hex = "0x";
        for (unsigned char c : v.bytes) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        // An empty image is written as one zero byte, 0x00, rather than as a bare prefix.
        if (v.bytes.empty())
            hex += "00";
        pieces.push_back(std::move(hex));
        return true;
    }
    case kSybDateTime: {
        const datestamp& d = v.date;
        // A date with neither part set is the host's empty date, and the caller's setting decides
        // between NULL and a quoted blank.
        if (!d.hasDate && !d.hasTime) {
            pieces.emplace_back(emptyDateIsNull ? "NULL" : "' '");
            return true;
        }
        CS_DATETIME checked {};
        // Used only for its range check; the converted value is dropped. A value with a time alone
        // skips the check.
        if (d.hasDate && !sybDateToDatetime(d, checked))
            return false;
        std::string text = "'";
        // The year is at least 1753 after the check, so the date is always eight digits: 5
        // February 2024 at 09:07 reads '20240205 09:07'.
        if (d.hasDate)
            text += std::to_string(d.year) + twoDigits(d.month) + twoDigits(d.day);
        if (d.hasTime) {
            if (d.hasDate)
                text += ' ';
            text += twoDigits(d.hour) + ":" + twoDigits(d.minute);
            if (d.hasSeconds)
                text += ":" + twoDigits(d.second);
            if (d.hasHundredths)
                text += "." + twoDigits(d.hundredths);
        }
        text += "'";
        pieces.push_back(std::move(text));
        return true;
    }
    default:
        return false;
    }
}

bool sybCommandPieces(const std::string& sql, char placeholder, const std::vector<SybBindVariable>& variables,
    size_t chunk, bool emptyDateIsNull, std::vector<std::string>& pieces)
{
    pieces.clear();
    std::string current;
    char quote = 0;
    size_t next = 0;
    for (size_t at = 0; at < sql.size(); ++at) {
        const char c = sql[at];
        // Inside quotes everything is copied, so a placeholder character there stays text. A
        // doubled quote closes and at once reopens the string, which leaves the state right
        // without a special case.
        if (quote) {
            current += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            current += c;
            continue;
        }
        // Once the variables are used up, further placeholder characters are copied as ordinary
        // text and do not cause a failure.
        if (next < variables.size() && isPlaceholderAt(sql, at, placeholder)) {
            const SybBindVariable& v = variables[next++];
            // Bind kind 3 alone is not enough: a non-null integer of that kind has no literal form
            // and keeps its placeholder, while a null one becomes NULL in the text.
            const bool literal = v.bindKind == 3
                && (v.isNull || v.sybaseType == kSybText || v.sybaseType == kSybImage || v.sybaseType == kSybDateTime);
            if (literal) {
                if (!current.empty())
                    pieces.push_back(std::move(current));
                // The string was moved from, so it is cleared to a known empty state before more
                // text is added.
                current.clear();
                if (!sybLiteralPieces(v, chunk, emptyDateIsNull, pieces))
                    return false;
            } else {
                current += placeholder;
                // The index has already moved on, so this is the 1-based number, and variables
                // written as literals are counted too. With '@', an integer and the text x turn
                // "id = @ and t = @" into "id = @1 and t = ", then ', x and '.
                current += std::to_string(next);
            }
            continue;
        }
        current += c;
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    // Variables left over mean the text had too few placeholders. The pieces are filled by then,
    // so a caller must look at the result before sending them.
    return next == variables.size();
}
