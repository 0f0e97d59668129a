/*
 * Turns a rows file into a typed list for the field. readRows picks the JSON or CSV reader by the
 * file's suffix and brings both to one shape in Rows: column names and, for each row, one text per
 * column. makeList then looks at whole columns of that text to choose integer, number or
 * character, and converts cell by cell. It indexes rows by column, so it relies on the equal
 * widths readRows ensures. Values stay text until then, so a quoted number in JSON counts as a
 * number just as a bare one does.
 */
#include "rows_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "common/utf8.h"
#include "component_host.h"
#include "tulbmain/extfldval.h"
#include "vxhost/host_messages.h"

using namespace componenthost;

namespace comphost {

namespace {

// One CSV record: cells split at commas; a cell in double quotes may hold
// commas and doubled quotes.
std::vector<std::string> csvRecord(const std::string& line)
{
    // A record starts with one cell and each unquoted comma opens another, so a trailing comma
    // leaves an empty last cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote is tested before the closing one, or it would end the cell early:
            // "a ""b""",c gives a "b" and c.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c != '\r') {
            cells.back().push_back(c);
        }
    }
    return cells;
}

// A small reader of the JSON a rows file holds: arrays, objects, strings,
// numbers, true, false and null (a value's text is kept, not its kind).
class JsonReader {
public:
    // Only a reference is kept, so the text must outlive the reader; the values read are copies.
    explicit JsonReader(const std::string& text)
        : m_text(text)
    {
    }

    struct Value {
        enum class Kind { Scalar, Array, Object } kind = Kind::Scalar;
        std::string text;
        std::vector<Value> items;
        std::vector<std::string> keys; // of an object, beside its items
    };

    bool read(Value& value, std::string& error)
    {
        if (!readValue(value, 0)) {
            error = "JSON: " + m_error + " at byte " + std::to_string(m_at + 1);
            return false;
        }
        skipBlanks();
        if (m_at != m_text.size()) {
            error = "JSON: text after the value at byte " + std::to_string(m_at + 1);
            return false;
        }
        return true;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    // Answers false so that a caller can record the reason and leave in one statement.
    bool fail(const char* why)
    {
        m_error = why;
        return false;
    }
    bool readString(std::string& out)
    {
        ++m_at; // the opening quote
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c == '\\') {
                if (m_at >= m_text.size())
                    break;
                // A character other than n, t or u after the backslash stands for itself, as a
                // quote and a backslash need.
                c = m_text[m_at++];
                if (c == 'n')
                    c = '\n';
                else if (c == 't')
                    c = '\t';
                else if (c == 'u') {
                    if (m_at + 4 > m_text.size())
                        return fail("short \\u escape");
                    const unsigned long code = std::strtoul(m_text.substr(m_at, 4).c_str(), nullptr, 16);
                    m_at += 4;
                    // Kept as UTF-8; the host widens it.
                    vxutf8::append(out, static_cast<uint32_t>(code));
                    continue;
                }
            }
            out.push_back(c);
        }
        if (m_at >= m_text.size())
            return fail("unterminated string");
        ++m_at;
        return true;
    }
    bool readValue(Value& value, int depth)
    {
        // Bounds the recursion: the top value has depth 0, and brackets nested thousands deep give
        // an error instead of exhausting the stack.
        if (depth > 32)
            return fail("nested too deep");
        skipBlanks();
        if (m_at >= m_text.size())
            return fail("a value was expected");
        const char c = m_text[m_at];
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            value.kind = object ? Value::Kind::Object : Value::Kind::Array;
            ++m_at;
            skipBlanks();
            if (m_at < m_text.size() && m_text[m_at] == (object ? '}' : ']')) {
                ++m_at;
                return true;
            }
            for (;;) {
                if (object) {
                    skipBlanks();
                    std::string key;
                    // When readString failed, its own reason is already in m_error and is kept;
                    // otherwise the name itself was absent.
                    if (m_at >= m_text.size() || m_text[m_at] != '"' || !readString(key))
                        return m_error.empty() ? fail("a name in double quotes was expected") : false;
                    skipBlanks();
                    if (m_at >= m_text.size() || m_text[m_at] != ':')
                        return fail("':' was expected");
                    ++m_at;
                    value.keys.push_back(std::move(key));
                }
                // Added right after its key, so that items[i] belongs to keys[i]. The recursion
                // fills only this new item's own vectors, so the reference passed down stays
                // valid.
                value.items.emplace_back();
                if (!readValue(value.items.back(), depth + 1))
                    return false;
                skipBlanks();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    // Another value must follow a comma: [1,] fails with "a value was expected" at
                    // byte 4.
                    ++m_at;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == (object ? '}' : ']')) {
                    ++m_at;
                    return true;
                }
                return fail(object ? "',' or '}' was expected" : "',' or ']' was expected");
            }
        }
        if (c == '"')
            return readString(value.text);
        // A bare value is a run of letters, digits, dots and signs, not checked further here;
        // makeList decides later whether it is a number.
        const size_t start = m_at;
        while (m_at < m_text.size()
            && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.' || m_text[m_at] == '-'
                || m_text[m_at] == '+'))
            ++m_at;
        if (m_at == start)
            return fail("a value was expected");
        value.text = m_text.substr(start, m_at - start);
        // Only a bare null becomes an empty text; "null" in quotes has returned above and stays a
        // word.
        if (value.text == "null")
            value.text.clear();
        return true;
    }

    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};

} // namespace

bool readRows(const std::string& path, Rows& rows, std::string& error)
{
    std::string content;
    if (!vxhost::readWholeFile(path, content, error, vxhost::kRowsFile))
        return false;
    const bool json = path.size() > 5 && path.substr(path.size() - 5) == ".json";
    if (json) {
        JsonReader::Value value;
        if (!JsonReader(content).read(value, error)) {
            error = vxhost::printable(path) + ": " + error;
            return false;
        }
        if (value.kind != JsonReader::Value::Kind::Array || value.items.empty()) {
            error = vxhost::printable(path) + ": an array of rows was expected";
            return false;
        }
        // The first row sets the form for the rest. Objects give the names by their keys and are
        // data from the first row on; arrays give the names in the first row and data from the
        // second.
        const bool objects = value.items[0].kind == JsonReader::Value::Kind::Object;
        if (objects)
            rows.names = value.items[0].keys;
        for (size_t r = 0; r < value.items.size(); ++r) {
            const JsonReader::Value& row = value.items[r];
            if (row.kind != (objects ? JsonReader::Value::Kind::Object : JsonReader::Value::Kind::Array)) {
                error = vxhost::printable(path) + ": row " + std::to_string(r + 1) + " is not like the first";
                return false;
            }
            std::vector<std::string> cells;
            if (objects) {
                // Cells by the names of the first row; others are left out.
                for (const std::string& name : rows.names) {
                    // A name the row lacks leaves an empty cell, and the last of repeated names
                    // wins: [{"a":1},{"b":2}] gives column a with the cells 1 and empty.
                    std::string cell;
                    for (size_t k = 0; k < row.keys.size(); ++k)
                        if (row.keys[k] == name)
                            cell = row.items[k].text;
                    cells.push_back(cell);
                }
            } else {
                for (const JsonReader::Value& item : row.items)
                    cells.push_back(item.text);
            }
            if (!objects && r == 0)
                rows.names = cells;
            else
                rows.cells.push_back(std::move(cells));
        }
    } else {
        // Lines are split before quotes are looked at, so a quoted cell cannot run over a line
        // break.
        std::istringstream lines(content);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            if (line.empty() || line == "\r")
                continue;
            if (first)
                rows.names = csvRecord(line);
            else
                rows.cells.push_back(csvRecord(line));
            first = false;
        }
    }
    if (rows.names.empty()) {
        error = vxhost::printable(path) + ": no column names (the first line or row names the columns)";
        return false;
    }
    // Rows are numbered here from the first data row. Short rows are filled with empty cells; long
    // ones are refused, since their extra cells have no column.
    for (size_t r = 0; r < rows.cells.size(); ++r) {
        if (rows.cells[r].size() > rows.names.size()) {
            error = vxhost::printable(path) + ": row " + std::to_string(r + 1) + " has "
                + std::to_string(rows.cells[r].size()) + " cells for " + std::to_string(rows.names.size()) + " columns";
            return false;
        }
        rows.cells[r].resize(rows.names.size());
    }
    return true;
}

namespace {

// Whether the text fits a 32-bit integer column. errno is cleared first because strtoll sets it on
// overflow but does not reset it; 2147483648 is refused here and can still pass isNumber.
bool isWholeNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

// Takes what strtod reads to the last character, so 1e3 passes and 12kg does not; a value out of
// range, such as 1e999, fails by errno.
bool isNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    std::strtod(text.c_str(), &end);
    return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) && *end == 0 && errno == 0;
}

// Digits after the decimal point of a number written in plain notation.
int decimalPlaces(const std::string& text)
{
    // 12.50 gives 2, 1.5e3 gives 1 and 1e-3 gives 0: the exponent plays no part.
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return 0;
    size_t digits = 0;
    while (point + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[point + 1 + digits])))
        ++digits;
    return static_cast<int>(digits);
}

} // namespace

EXTqlist makeList(const Rows& rows)
{
    constexpr int kMaxPlaces = 8;
    EXTqlist list(listOrdinary);
    std::vector<ffttype> kinds;
    std::vector<int> places;
    for (size_t c = 0; c < rows.names.size(); ++c) {
        // One cell that fails a test settles it for the column, so an empty cell makes it
        // character, as does having no rows at all. Cells 1, 2.25 and 3 fail whole and pass
        // numeric, with 2 places: the column is fftNumber.
        bool whole = !rows.cells.empty();
        bool numeric = !rows.cells.empty();
        int columnPlaces = 0;
        for (const auto& row : rows.cells) {
            whole = whole && isWholeNumber(row[c]);
            numeric = numeric && isNumber(row[c]);
            columnPlaces = std::max(columnPlaces, decimalPlaces(row[c]));
        }
        kinds.push_back(whole ? fftInteger : numeric ? fftNumber : fftCharacter);
        places.push_back(std::min(columnPlaces, kMaxPlaces));
        const std::u32string wide = widen(rows.names[c]);
        str31 name;
        name.set();
        for (size_t i = 0; i < wide.size() && i < 31; ++i)
            name.concat(static_cast<qulong>(wide[i]), kCsetStandard);
        list.addCol(kinds.back(), kinds.back() == fftNumber ? static_cast<qbyte>(places.back()) : 0,
            kinds.back() == fftCharacter ? 255 : 0, &name);
    }
    for (const auto& row : rows.cells) {
        const qlong line = list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < row.size(); ++c) {
            EXTfldval cell;
            if (kinds[c] == fftInteger) {
                cell.setLong(static_cast<qlong>(std::strtol(row[c].c_str(), nullptr, 10)));
            } else if (kinds[c] == fftNumber) {
                // A cell takes its column's places, not its own: 3 beside 2.25 is set with 2
                // places.
                cell.setNum(std::strtod(row[c].c_str(), nullptr), static_cast<qshort>(places[c]));
            } else {
                const std::u32string wide = widen(row[c]);
                cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
            }
            // List columns count from 1, vector indexes from 0.
            list.putColVal(line, static_cast<qshort>(c + 1), cell);
        }
    }
    return list;
}

} // namespace comphost
