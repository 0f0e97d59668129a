#include "ob_literal.h"

#include "ob_connection.h"
#include "openbase_session.h"

#include <cmath>
#include <cstdio>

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
        const unsigned hour = d.hasTime ? d.hour : 0, minute = d.hasTime ? d.minute : 0;
        const unsigned second = d.hasTime && d.hasSeconds ? d.second : 0;
        const std::string suffix = obTimeZoneSuffix(d.year, d.month, d.day, static_cast<int>(hour),
                                                    static_cast<int>(minute));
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
