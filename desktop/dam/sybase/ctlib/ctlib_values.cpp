// The CT-Library stand-in's messages, column types, dates, numerics and
// value conversions.

#include "ctlib_state.h"

namespace vxct {

// Client message numbers carry layer, origin, severity and number.
CS_INT clientNumber(int layer, int origin, int severity, int number)
{
    // Each part has to fit in its eight bits, as a larger one would spill into its neighbour.
    // clientNumber(1, 1, 5, 50) gives 0x01010532.
    return static_cast<CS_INT>((layer << 24) | (origin << 16) | (severity << 8) | number);
}

// Queues a message at the end of the connection's client list, where ct_diag reads it by position.
// A null connection is ignored. Text longer than CS_MAX_MSG - 1 bytes is cut, and the zeroed
// structure supplies the terminator after the copied bytes.
void clientMessage(CS_CONNECTION* connection, CS_INT severity, CS_INT number, const std::string& text)
{
    if (!connection)
        return;
    CS_CLIENTMSG message {};
    message.severity = severity;
    message.msgnumber = number;
    const size_t n = std::min(text.size(), static_cast<size_t>(CS_MAX_MSG - 1));
    std::memcpy(message.msgstring, text.data(), n);
    message.msgstringlen = static_cast<CS_INT>(n);
    connection->clients.push_back(message);
}

// Queues on the server list with the same cut and terminator as clientMessage, but the connection
// is used without a check, so callers must pass a real one.
void serverMessage(CS_CONNECTION* connection, CS_INT number, CS_INT severity, const std::string& text)
{
    CS_SERVERMSG message {};
    message.msgnumber = number;
    message.severity = severity;
    const size_t n = std::min(text.size(), static_cast<size_t>(CS_MAX_MSG - 1));
    std::memcpy(message.text, text.data(), n);
    message.textlen = static_cast<CS_INT>(n);
    connection->servers.push_back(message);
}

// Answers true and queues a client message when the connection is marked dead. Null answers false,
// so callers test for null first and then use this as their last guard before doing any work.
bool deadConnection(CS_CONNECTION* connection, const char* call)
{
    if (!connection || !connection->dead)
        return false;
    clientMessage(connection, 5, clientNumber(1, 1, 5, 50),
        std::string(call) + ": network packet layer: the connection to the server is dead");
    return true;
}

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which plain char can give for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The CT-Library type of a declared SQL type, with its length, precision
// and scale.
Column typeOfDeclaration(const std::string& declared)
{
    Column c;
    const std::string t = lower(declared);
    // Reads the number at position `which`, counted from 0, inside the parentheses, or gives the
    // fallback when there are no parentheses or too few commas. For "numeric(10,2)" position 1
    // skips past the comma and atoi stops at the closing parenthesis, giving 2; for "numeric(10)"
    // it gives the fallback.
    auto number = [&](size_t which, int fallback) {
        const size_t open = t.find('(');
        if (open == std::string::npos)
            return fallback;
        size_t at = open + 1;
        for (size_t i = 0; i < which; ++i) {
            at = t.find(',', at);
            if (at == std::string::npos)
                return fallback;
            ++at;
        }
        return std::atoi(t.c_str() + at);
    };
    // True when the declaration begins with the prefix, so that types with a length after the name
    // still match. Types tested with == must match the whole declaration.
    auto starts = [&](const char* prefix) { return t.rfind(prefix, 0) == 0; };
    if (starts("varchar") || starts("char") || starts("nvarchar")) {
        c.datatype = CS_CHAR_TYPE;
        c.maxlength = number(0, 1);
    } else if (t == "text") {
        c.datatype = CS_TEXT_TYPE;
        c.maxlength = 2147483647;
    } else if (t == "image") {
        c.datatype = CS_IMAGE_TYPE;
        c.maxlength = 2147483647;
    } else if (starts("varbinary") || starts("binary")) {
        c.datatype = CS_BINARY_TYPE;
        c.maxlength = number(0, 1);
    } else if (t == "tinyint") {
        c.datatype = CS_TINYINT_TYPE;
        c.maxlength = 1;
    } else if (t == "smallint") {
        c.datatype = CS_SMALLINT_TYPE;
        c.maxlength = 2;
    } else if (t == "int" || t == "integer") {
        c.datatype = CS_INT_TYPE;
        c.maxlength = 4;
    } else if (t == "bit") {
        c.datatype = CS_BIT_TYPE;
        c.maxlength = 1;
    } else if (t == "real") {
        c.datatype = CS_REAL_TYPE;
        c.maxlength = 4;
    } else if (starts("float") || starts("double")) {
        c.datatype = CS_FLOAT_TYPE;
        c.maxlength = 8;
    } else if (t == "datetime") {
        c.datatype = CS_DATETIME_TYPE;
        c.maxlength = 8;
    } else if (t == "smalldatetime") {
        c.datatype = CS_DATETIME4_TYPE;
        c.maxlength = 4;
    } else if (t == "money") {
        c.datatype = CS_MONEY_TYPE;
        c.maxlength = 8;
    } else if (t == "smallmoney") {
        c.datatype = CS_MONEY4_TYPE;
        c.maxlength = 4;
    } else if (starts("numeric") || starts("decimal")) {
        c.datatype = starts("numeric") ? CS_NUMERIC_TYPE : CS_DECIMAL_TYPE;
        c.maxlength = 35;
        // A bare "numeric" or "decimal" gets precision 18 and scale 0. convertValue falls back to
        // the same 18 when it is given no precision.
        c.precision = number(0, 18);
        c.scale = number(1, 0);
    } else {
        // An unknown declaration keeps the default length of 1 and is marked with -1, which
        // typeCode answers with its default code.
        c.datatype = -1;
    }
    return c;
}

// The one-character type code of the system tables for a declared type.
int typeCode(const Column& c)
{
    // The codes are characters returned as int. A type outside the list shares the code of
    // CS_CHAR_TYPE.
    switch (c.datatype) {
    case CS_CHAR_TYPE:
        return '\'';
    case CS_TEXT_TYPE:
        return '#';
    case CS_IMAGE_TYPE:
        return '"';
    case CS_BINARY_TYPE:
        return '%';
    case CS_TINYINT_TYPE:
        return '0';
    case CS_SMALLINT_TYPE:
        return '4';
    case CS_INT_TYPE:
        return '8';
    case CS_BIT_TYPE:
        return '2';
    case CS_REAL_TYPE:
        return ';';
    case CS_FLOAT_TYPE:
        return '>';
    case CS_DATETIME_TYPE:
        return '=';
    case CS_DATETIME4_TYPE:
        return ':';
    case CS_MONEY_TYPE:
        return '<';
    case CS_MONEY4_TYPE:
        return 'z';
    case CS_NUMERIC_TYPE:
        return '?';
    case CS_DECIMAL_TYPE:
        return 'j';
    default:
        return '\'';
    }
}

// Days since 1 January 1970 of a civil date (proleptic Gregorian), by the
// era arithmetic of 400-year cycles counted from 1 March of year 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years run from March here, so January and February count with the year before and a leap day
    // falls at the very end of a year.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted first to round down; year
    // -1 then lands in era -1 and the year within the era stays between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are numbered from March as 0, and (153 * month + 2) / 5 gives the days before each
    // one: 0 for March, 31 for April, 306 for January.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the distance from 1 March of year 0 to 1 January 1970.
    // For 1900-01-01 the era is 4 and the day of era 109513, so the result is 584388 + 109513 -
    // 719468 = -25567.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, undoing its steps in reverse order. For -25567 the shifted count
// is 693901, giving era 4, day of era 109513, year of era 299 and day of year 306, which is 1
// January 1900.
void civilFromEpochDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365; without them the last days of
    // a cycle would be counted into the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so the year is raised by one for
    // them.
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// The server counts days from 1 January 1900.
int64_t daysSince1900(int y, unsigned m, unsigned d)
{
    // 1900-01-01 gives 0, 2000-01-01 gives 36524, and earlier dates are negative.
    return daysFromCivil(y, m, d) - daysFromCivil(1900, 1, 1);
}

void civilFromDays(int64_t days, int& y, unsigned& m, unsigned& d)
{
    civilFromEpochDays(days + daysFromCivil(1900, 1, 1), y, m, d);
}

// Reads "YYYY-MM-DD[ HH:MM[:SS[.fff]]]" or "YYYYMMDD[ HH:MM[:SS[.hh]]]".
bool parseDate(const std::string& text, CS_DATETIME& out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char fraction[8] = {};
    const char* p = text.c_str();
    int used = 0;
    // The dashed form is tried first. On "20240315" it stops after the year, and the second form
    // then reads all three parts again from the start. The %n conversion records how far the match
    // went and is not counted in sscanf's result.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3
        || std::sscanf(p, "%4d%2d%2d%n", &y, &mo, &d, &used) == 3)
        p += used;
    else
        return false;
    while (*p == ' ' || *p == 'T')
        ++p;
    int ticks = 0;
    // A date with nothing after it leaves the ticks at 0, which is midnight.
    if (*p) {
        if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) != 2)
            return false;
        p += used;
        if (*p == ':') {
            std::sscanf(p + 1, "%2d%n", &s, &used);
            p += 1 + used;
        }
        if (*p == '.') {
            std::sscanf(p + 1, "%7[0-9]", fraction);
        }
        std::string f = fraction;
        // Padding or cutting to three digits makes the fraction milliseconds whatever its length:
        // ".5" becomes 500 and ".1234567" becomes 123.
        f.resize(3, '0');
        const int milliseconds = std::atoi(f.c_str());
        // Time is kept in 300ths of a second, with milliseconds rounded to the nearest tick.
        // 13:45:30.500 is 14040000 + 810000 + 9000 + 150 = 14859150.
        ticks = h * 1080000 + mi * 18000 + s * 300 + (milliseconds * 3 + 5) / 10;
    }
    // The ranges are checked before the casts to unsigned below, and `out` is written only once
    // they hold, so a refused text leaves it unchanged.
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    out.dtdays = static_cast<CS_INT>(daysSince1900(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
    out.dttime = ticks;
    return true;
}

// Text and blobs are read as far as they look like a number: "12abc" gives 12 and text without a
// leading number gives 0. No error is reported.
double valueNumber(const Value& v)
{
    switch (v.kind) {
    case SQLITE_INTEGER:
        return static_cast<double>(v.integer);
    case SQLITE_FLOAT:
        return v.number;
    default:
        return std::strtod(v.bytes.c_str(), nullptr);
    }
}

std::string valueText(const Value& v, CS_INT sourceType)
{
    char text[64];
    switch (v.kind) {
    case SQLITE_INTEGER:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.integer));
        return text;
    case SQLITE_FLOAT:
        // Money keeps its four decimals, so 12.5 reads "12.5000". Other floats use 15 significant
        // digits, which prints 0.1 as "0.1" without the tail of its binary form.
        std::snprintf(text, sizeof text, sourceType == CS_MONEY_TYPE ? "%.4f" : "%.15g", v.number);
        return text;
    default:
        return v.bytes;
    }
}

// CS_NUMERIC: sign byte, then the unscaled magnitude big-endian in 16 bytes.
void numericFromDouble(double number, int precision, int scale, CS_NUMERIC& out)
{
    std::memset(&out, 0, sizeof out);
    out.precision = static_cast<unsigned char>(precision);
    out.scale = static_cast<unsigned char>(scale);
    out.array[0] = number < 0 ? 1 : 0;
    // Rounding matters because the scaled product can fall just below the whole number: 0.29 * 100
    // is slightly under 29 and would be cut to 28.
    unsigned long long magnitude
        = static_cast<unsigned long long>(std::llround(std::fabs(number) * std::pow(10.0, scale)));
    // Filled from the last byte backwards. With -12.5 at scale 2 the magnitude is 1250, or 0x04E2,
    // so array[15] is 0x04, array[16] is 0xE2 and array[0] is 1.
    for (int i = 16; i >= 1; --i) {
        out.array[i] = static_cast<unsigned char>(magnitude & 0xFF);
        magnitude >>= 8;
    }
}

double numericToDouble(const CS_NUMERIC& in)
{
    unsigned long long magnitude = 0;
    for (int i = 1; i <= 16; ++i)
        magnitude = (magnitude << 8) | in.array[i];
    // Undoes numericFromDouble: a magnitude of 1250 with scale 2 and a nonzero sign byte gives
    // -12.5.
    const double value = static_cast<double>(magnitude) / std::pow(10.0, in.scale);
    return in.array[0] ? -value : value;
}

// A value as a given CT-Library type into a buffer of `room` bytes; the
// length written goes to `length`. False when it cannot be converted.
bool convertValue(const Value& v, CS_INT sourceType, CS_INT destType, CS_INT precision, CS_INT scale, void* dest,
    CS_INT room, CS_INT& length)
{
    // Copies at most `room` bytes and reports the number copied, so a value that does not fit is
    // cut and still counts as converted. No terminator is added to text.
    auto put = [&](const void* bytes, size_t n) {
        if (static_cast<CS_INT>(n) > room)
            n = room > 0 ? static_cast<size_t>(room) : 0;
        std::memcpy(dest, bytes, n);
        length = static_cast<CS_INT>(n);
        return true;
    };
    switch (destType) {
    case CS_CHAR_TYPE:
    case CS_LONGCHAR_TYPE:
    case CS_TEXT_TYPE:
    case CS_BINARY_TYPE:
    case CS_IMAGE_TYPE: {
        const std::string text = valueText(v, sourceType);
        return put(text.data(), text.size());
    }
    case CS_TINYINT_TYPE: {
        // Numeric targets go through valueNumber, so a number stored as text converts as well as a
        // stored integer or float.
        const unsigned char n = static_cast<unsigned char>(valueNumber(v));
        return put(&n, 1);
    }
    case CS_BIT_TYPE: {
        const unsigned char n = valueNumber(v) != 0 ? 1 : 0;
        return put(&n, 1);
    }
    case CS_SMALLINT_TYPE: {
        const int16_t n = static_cast<int16_t>(valueNumber(v));
        return put(&n, 2);
    }
    case CS_INT_TYPE: {
        const int32_t n = static_cast<int32_t>(valueNumber(v));
        return put(&n, 4);
    }
    case CS_REAL_TYPE: {
        const float n = static_cast<float>(valueNumber(v));
        return put(&n, 4);
    }
    case CS_FLOAT_TYPE: {
        const double n = valueNumber(v);
        return put(&n, 8);
    }
    case CS_MONEY_TYPE: {
        // Money is a signed 64-bit count of ten-thousandths split into two words. 12.5 gives
        // 125000 with a high word of 0; -1 gives -10000, stored as high -1 and low 4294957296.
        const long long units = std::llround(valueNumber(v) * 10000.0);
        CS_MONEY money {};
        money.mnyhigh = static_cast<CS_INT>(units >> 32);
        money.mnylow = static_cast<CS_UINT>(units & 0xFFFFFFFF);
        return put(&money, sizeof money);
    }
    case CS_MONEY4_TYPE: {
        CS_MONEY4 money {};
        money.mny4 = static_cast<CS_INT>(std::llround(valueNumber(v) * 10000.0));
        return put(&money, sizeof money);
    }
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
        CS_NUMERIC numeric {};
        numericFromDouble(valueNumber(v), precision > 0 ? precision : 18, scale, numeric);
        return put(&numeric, sizeof numeric);
    }
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE: {
        CS_DATETIME date {};
        // Dates are stored as text, so a value of integer or float kind has no bytes to parse and
        // is refused here.
        if (!parseDate(v.bytes, date))
            return false;
        if (destType == CS_DATETIME_TYPE)
            return put(&date, sizeof date);
        CS_DATETIME4 small {};
        small.days = static_cast<CS_USHORT>(date.dtdays);
        // There are 18000 ticks in a minute and the division drops the seconds: 12:34:59 becomes
        // minute 754.
        small.minutes = static_cast<CS_USHORT>(date.dttime / 18000);
        return put(&small, sizeof small);
    }
    default:
        return false;
    }
}

// A native value of a CT-Library type read back as a Value.
bool valueFromNative(CS_INT type, const void* data, CS_INT length, Value& v)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (type) {
    case CS_CHAR_TYPE:
    case CS_LONGCHAR_TYPE:
    case CS_TEXT_TYPE:
        v.kind = SQLITE_TEXT;
        // A negative length means the text ends at its zero byte; any other length is taken as
        // given, including 0.
        v.bytes.assign(reinterpret_cast<const char*>(bytes),
            static_cast<size_t>(length < 0 ? std::strlen(reinterpret_cast<const char*>(bytes)) : length));
        return true;
    case CS_BINARY_TYPE:
    case CS_IMAGE_TYPE:
        v.kind = SQLITE_BLOB;
        v.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        return true;
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE:
        v.kind = SQLITE_INTEGER;
        v.integer = bytes[0];
        return true;
    case CS_SMALLINT_TYPE: {
        int16_t n;
        // Copied with memcpy because the caller's buffer need not be aligned for the type.
        std::memcpy(&n, bytes, 2);
        v.kind = SQLITE_INTEGER;
        v.integer = n;
        return true;
    }
    case CS_INT_TYPE: {
        int32_t n;
        std::memcpy(&n, bytes, 4);
        v.kind = SQLITE_INTEGER;
        v.integer = n;
        return true;
    }
    case CS_REAL_TYPE: {
        float n;
        std::memcpy(&n, bytes, 4);
        v.kind = SQLITE_FLOAT;
        v.number = n;
        return true;
    }
    case CS_FLOAT_TYPE:
        std::memcpy(&v.number, bytes, 8);
        v.kind = SQLITE_FLOAT;
        return true;
    case CS_MONEY_TYPE: {
        CS_MONEY money;
        std::memcpy(&money, bytes, sizeof money);
        // The high word is widened before the shift and the low word is unsigned, so its top bit
        // is not taken for a sign. High -1 and low 4294957296 come back as -10000, or -1.0.
        const long long units = (static_cast<long long>(money.mnyhigh) << 32) | money.mnylow;
        v.kind = SQLITE_FLOAT;
        v.number = static_cast<double>(units) / 10000.0;
        return true;
    }
    case CS_MONEY4_TYPE: {
        CS_MONEY4 money;
        std::memcpy(&money, bytes, sizeof money);
        v.kind = SQLITE_FLOAT;
        v.number = money.mny4 / 10000.0;
        return true;
    }
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
        CS_NUMERIC numeric;
        std::memcpy(&numeric, bytes, sizeof numeric);
        v.kind = SQLITE_FLOAT;
        v.number = numericToDouble(numeric);
        return true;
    }
    case CS_DATETIME_TYPE: {
        CS_DATETIME date;
        std::memcpy(&date, bytes, sizeof date);
        int y;
        unsigned m, d;
        civilFromDays(date.dtdays, y, m, d);
        // The ticks left within the second become milliseconds, rounded down: 150 gives 500 and 1
        // gives 3.
        const int ms = (date.dttime % 300) * 10 / 3;
        const int seconds = date.dttime / 300;
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", y, m, d, seconds / 3600,
            seconds / 60 % 60, seconds % 60, ms);
        v.kind = SQLITE_TEXT;
        v.bytes = text;
        return true;
    }
    default:
        return false;
    }
}

} // namespace vxct
