/*
 * Turns bound values into the literals that stand in SQL command text. obFormatLiteral chooses the
 * form by kind: character text goes through obQuoteText, while binary bytes are first stored
 * through the connection and the key it returns is quoted in their place. A date-time also carries
 * an offset, found by obTimeZoneSuffix from the clock's bias at that date. The output string is
 * written only when the result is true, so after false it still holds its old text.
 */
#include "ob_literal.h"

#include "ob_connection.h"

#include "vx/clock.h"

#include <cmath>
#include <cstdio>

namespace {

// The bias counts minutes to add to local time to reach UTC, so its sign is turned: -330 gives "
// +0530" and 300 gives " -0500". The leading blank belongs to the suffix.
std::string suffixForBias(LONG bias)
{
    const int east = -static_cast<int>(bias);
    const int magnitude = east < 0 ? -east : east;
    char out[16];
    std::snprintf(out, sizeof out, " %c%02d%02d", east < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    return out;
}

// Counts days from 1970-01-01, with years starting in March so that the leap day comes last.
// January 1970 is thus month 10 of year 1969: day 306 of that year, day 135080 of era 4, and the
// sum comes to 0.
int64_t daysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::string obTimeZoneSuffix(int year, int month, int day, int hour, int minute)
{
    const int64_t local
        = (daysFromCivil(year, month, day) * 86400 + int64_t { hour } * 3600 + int64_t { minute } * 60) * 1000;
    // The bias at the local time read as UTC, then at the UTC time it gives:
    // the offset of the value's own date, daylight saving time included.
    const LONG guess = vxClockBiasAt(local);
    const LONG bias = vxClockBiasAt(local + static_cast<int64_t>(guess) * 60000);
    return suffixForBias(bias);
}

std::string obTimeZoneSuffixNow()
{
    return suffixForBias(vxClockBiasAt(vxClockUtcMilliseconds()));
}

bool obQuoteText(const std::string& text, std::string& literal)
{
    if (text.find('\0') != std::string::npos)
        return false;
    literal = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            literal += '\\';
        literal += c;
    }
    literal += '\'';
    return true;
}

bool obFormatLiteral(const ObLiteralValue& value, OBConnection* connection, std::string& literal)
{
    if (value.isNull) {
        literal = "NULL";
        return true;
    }
    char out[96];
    const datestamp& d = value.date;
    switch (value.kind) {
    case 0:
        // Only character text can turn into NULL by being empty; without the flag it becomes two
        // quotes.
        if (value.emptyIsNull && value.text.empty()) {
            literal = "NULL";
            return true;
        }
        return obQuoteText(value.text, literal);
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
        literal = std::to_string(value.integer);
        return true;
    case 5:
    case 6:
    case 13:
        // Every finite number goes in full precision, so that it reads back
        // as the same number.
        if (value.hostType != 25 || !std::isfinite(value.number))
            return false;
        std::snprintf(out, sizeof out, "%.17g", value.number);
        literal = out;
        return true;
    case 9: {
        if (!connection)
            return false;
        const std::string key = connection->insertFile(value.text);
        if (key.empty()) {
            literal = "NULL";
            return true;
        }
        return obQuoteText(key, literal);
    }
    case 10:
        if (!d.hasDate) {
            literal = "NULL";
            return true;
        }
        std::snprintf(out, sizeof out, "'%04u-%02u-%02u'", static_cast<unsigned>(d.year), d.month, d.day);
        literal = out;
        return true;
    case 11:
        if (!d.hasTime) {
            literal = "NULL";
            return true;
        }
        std::snprintf(out, sizeof out, "'%02u:%02u'", d.hour, d.minute);
        literal = out;
        return true;
    case 12: {
        if (!d.hasDate || (d.hasSeconds && !d.hasTime)) {
            literal = "NULL";
            return true;
        }
        // A date without a time stands for midnight, and the offset below is then the one at
        // midnight of that date.
        const unsigned hour = d.hasTime ? d.hour : 0, minute = d.hasTime ? d.minute : 0;
        const unsigned second = d.hasTime && d.hasSeconds ? d.second : 0;
        const std::string suffix
            = obTimeZoneSuffix(d.year, d.month, d.day, static_cast<int>(hour), static_cast<int>(minute));
        std::snprintf(out, sizeof out, "'%04u-%02u-%02u %02u:%02u:%02u%s'", static_cast<unsigned>(d.year), d.month,
            d.day, hour, minute, second, suffix.c_str());
        literal = out;
        return true;
    }
    case 14:
        literal = value.integer ? "1" : "0";
        return true;
    default:
        return false;
    }
}
