/*
 * Converts the host's typed values between the words of the command language and number, text,
 * binary and list form. Values enter through parseHostValue, which picks a kind from the word's
 * prefix and builds it with the factory functions. They leave through asNumber and asText, which
 * coerce across kinds without reporting failure, or through describe, which also shows the kind.
 * The kind decides which member holds the data, and a list sits behind a shared pointer that may
 * be null.
 */
#include "command_host/host_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cmdhost {

HostValue HostValue::ofNumber(double value)
{
    HostValue result;
    result.kind = Kind::Number;
    result.number = value;
    return result;
}

HostValue HostValue::ofText(std::string text)
{
    HostValue result;
    result.kind = Kind::Text;
    result.bytes = std::move(text);
    return result;
}

HostValue HostValue::ofBinary(std::string bytes)
{
    HostValue result;
    result.kind = Kind::Binary;
    result.bytes = std::move(bytes);
    return result;
}

double HostValue::asNumber() const
{
    switch (kind) {
    case Kind::Number:
        return number;
    case Kind::Text: {
        // Conversion stops at the first NUL or character that cannot continue a number: "12abc"
        // gives 12, "abc" gives 0.
        const std::string text = bytes.c_str();
        return std::strtod(text.c_str(), nullptr);
    }
    case Kind::Binary:
        return 0;
    case Kind::List:
        return list ? double(list->lines.size()) : 0;
    }
    return 0;
}

std::string HostValue::asText() const
{
    switch (kind) {
    case Kind::Number: {
        char buffer[64];
        // Whole numbers below 1e15 print in full; others get up to 15 significant digits, so 0.1
        // stays "0.1" and 1e15 becomes "1e+15".
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            std::snprintf(buffer, sizeof buffer, "%.0f", number);
        else
            std::snprintf(buffer, sizeof buffer, "%.15g", number);
        return buffer;
    }
    case Kind::Text:
    case Kind::Binary:
        return bytes;
    case Kind::List:
        return {};
    }
    return {};
}

std::string HostValue::describe() const
{
    std::string out;
    switch (kind) {
    case Kind::Number:
        return "number " + asText();
    case Kind::Text:
        out = "text \"";
        // Unsigned, so that bytes from 128 up are not sign-extended into longer hex. Quotes and
        // backslashes are escaped too, which keeps the closing quote unambiguous; a newline shows
        // as \x0a.
        for (unsigned char character : bytes) {
            if (character < 32 || character >= 127 || character == '"' || character == '\\') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", character);
                out += escaped;
            } else {
                out += static_cast<char>(character);
            }
        }
        return out + "\"";
    case Kind::Binary:
        out = "binary ";
        for (unsigned char character : bytes) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x", character);
            out += pair;
        }
        return out;
    case Kind::List:
        out = "list " + std::to_string(list ? list->lines.size() : 0) + " lines";
        if (list) {
            for (const auto& line : list->lines) {
                out += " [";
                for (size_t column = 0; column < line.size(); ++column)
                    out += (column ? "," : "") + line[column].asText();
                out += "]";
            }
        }
        return out;
    }
    return out;
}

// Lists compare by pointer: copies of one value are equal, but two lists parsed from the same word
// are not.
bool HostValue::operator==(const HostValue& other) const
{
    return kind == other.kind && number == other.number && bytes == other.bytes && list == other.list;
}

// On failure `value` keeps its old content, as it is assigned only once the whole word has parsed.
bool parseHostValue(const std::string& text, HostValue& value)
{
    // A lone "#" falls through and becomes a text.
    if (text.size() > 1 && text[0] == '#') {
        char* end = nullptr;
        const double number = std::strtod(text.c_str() + 1, &end);
        if (end == nullptr || *end != '\0')
            return false;
        value = HostValue::ofNumber(number);
        return true;
    }
    if (text.rfind("x:", 0) == 0) {
        const std::string hex = text.substr(2);
        if (hex.size() % 2 != 0)
            return false;
        std::string bytes;
        for (size_t index = 0; index < hex.size(); index += 2) {
            char* end = nullptr;
            const std::string pair = hex.substr(index, 2);
            const long byte = std::strtol(pair.c_str(), &end, 16);
            if (*end != '\0')
                return false;
            bytes.push_back(static_cast<char>(byte));
        }
        value = HostValue::ofBinary(std::move(bytes));
        return true;
    }
    if (text.rfind("list:", 0) == 0) {
        value = HostValue {};
        value.kind = HostValue::Kind::List;
        value.list = std::make_shared<HostList>();
        std::string columns = text.substr(5);
        size_t start = 0;
        // `<=` lets a trailing comma yield a last, empty column: "list:a," has two columns, while
        // "list:" has none.
        while (start <= columns.size() && !columns.empty()) {
            const size_t comma = columns.find(',', start);
            value.list->columns.push_back(columns.substr(start, comma == std::string::npos ? comma : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    }
    value = HostValue::ofText(text);
    return true;
}

} // namespace cmdhost
