// A CT-Library and CS-Library stand-in over SQLite: the calls that ulbrest
// makes, with the interface's own numbers, types and result sequences, so
// that tests run the module against a "server" without one. Each server
// name is a SQLite database under the test data folder. Commands run whole
// at ct_send; their results are kept and handed out by ct_results,
// ct_fetch and ct_get_data. Server and client messages queue per
// connection and are read by index with ct_diag.

#include "vxct_control.h"

#include <ctpublic.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define VXCT_EXPORT extern "C" __attribute__((visibility("default")))

struct _cs_locale {
    std::string name = "us_english";
};

struct _cs_context {
    std::map<CS_INT, CS_INT> properties;
};

namespace {

struct Value {
    int kind = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double number = 0;
    std::string bytes;
};

struct Column {
    std::string name;
    CS_INT datatype = 0;
    CS_INT maxlength = 1;
    CS_INT precision = 0;
    CS_INT scale = 0;
    std::string table; // where a selected column comes from
    std::string origin;
};

struct Result {
    CS_INT type = CS_CMD_DONE;
    CS_INT count = -1;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    std::vector<sqlite3_int64> rowids;
};

struct Binding {
    CS_DATAFMT format {};
    void* buffer = nullptr;
    CS_INT* copied = nullptr;
    CS_SMALLINT* indicator = nullptr;
};

struct Parameter {
    CS_DATAFMT format {};
    void* data = nullptr;
    CS_INT* length = nullptr;
    CS_SMALLINT* indicator = nullptr;
};

std::mutex g_lock;
std::string g_log;
std::string g_logCopy;
std::vector<CS_SERVERMSG> g_scripted;
std::set<CS_CONNECTION*> g_connections;

void logLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_log += line;
    g_log += '\n';
}

} // namespace

struct _cs_connection {
    CS_CONTEXT* context = nullptr;
    std::string user;
    std::string application;
    sqlite3* db = nullptr;
    bool dead = false;
    CS_INT failOnTimeout = 0;
    std::vector<CS_SERVERMSG> servers;
    std::vector<CS_CLIENTMSG> clients;
    std::map<std::string, bool> remotePasswords;
    // Commands still allocated go with the connection.
    std::set<CS_COMMAND*> commands;
};

struct _cs_command {
    CS_CONNECTION* connection = nullptr;
    CS_INT type = 0; // CS_LANG_CMD, CS_RPC_CMD, CS_SEND_DATA_CMD or a cursor
    std::string text;
    bool building = false;
    bool active = false;
    std::vector<Parameter> parameters;
    std::deque<Result> results;
    Result current;
    bool hasCurrent = false;
    size_t nextRow = 0;
    std::vector<Value>* row = nullptr;
    size_t rowIndex = 0;
    std::vector<size_t> taken; // bytes of each item read by ct_get_data
    std::map<CS_INT, Binding> bindings;
    std::string cursorName;
    std::string cursorText;
    CS_INT cursorStatus = CS_CURSTAT_NONE;
    std::vector<CS_INT> cursorSteps;
    CS_IODESC descriptor {};
    std::string sendData;
};

namespace {

// Client message numbers carry layer, origin, severity and number.
CS_INT clientNumber(int layer, int origin, int severity, int number)
{
    return static_cast<CS_INT>((layer << 24) | (origin << 16) | (severity << 8) | number);
}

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
        c.precision = number(0, 18);
        c.scale = number(1, 0);
    } else {
        c.datatype = -1;
    }
    return c;
}

// The one-character type code of the system tables for a declared type.
int typeCode(const Column& c)
{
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
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromEpochDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// The server counts days from 1 January 1900.
int64_t daysSince1900(int y, unsigned m, unsigned d)
{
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
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3
        || std::sscanf(p, "%4d%2d%2d%n", &y, &mo, &d, &used) == 3)
        p += used;
    else
        return false;
    while (*p == ' ' || *p == 'T')
        ++p;
    int ticks = 0;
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
        f.resize(3, '0');
        const int milliseconds = std::atoi(f.c_str());
        ticks = h * 1080000 + mi * 18000 + s * 300 + (milliseconds * 3 + 5) / 10;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    out.dtdays = static_cast<CS_INT>(daysSince1900(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
    out.dttime = ticks;
    return true;
}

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
    unsigned long long magnitude
        = static_cast<unsigned long long>(std::llround(std::fabs(number) * std::pow(10.0, scale)));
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
    const double value = static_cast<double>(magnitude) / std::pow(10.0, in.scale);
    return in.array[0] ? -value : value;
}

// A value as a given CT-Library type into a buffer of `room` bytes; the
// length written goes to `length`. False when it cannot be converted.
bool convertValue(const Value& v, CS_INT sourceType, CS_INT destType, CS_INT precision, CS_INT scale, void* dest,
    CS_INT room, CS_INT& length)
{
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
        if (!parseDate(v.bytes, date))
            return false;
        if (destType == CS_DATETIME_TYPE)
            return put(&date, sizeof date);
        CS_DATETIME4 small {};
        small.days = static_cast<CS_USHORT>(date.dtdays);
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

void bindParameter(sqlite3_stmt* statement, int index, const Parameter& p)
{
    const bool isNull = !p.data || (p.indicator && *p.indicator == -1) || (p.length && *p.length == 0);
    if (isNull) {
        sqlite3_bind_null(statement, index);
        return;
    }
    Value v;
    const CS_INT length = p.length ? *p.length : p.format.maxlength;
    if (!valueFromNative(p.format.datatype, p.data, length, v)) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (v.kind) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(statement, index, v.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(statement, index, v.number);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_text(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// Runs every statement of a text; a failing statement gives a server
// message and CS_CMD_FAIL. `hideRowid` marks a first column added to learn
// the rows of a single table.
bool runText(CS_COMMAND* command, std::string text, const std::vector<Parameter>& parameters, CS_INT rowType)
{
    CS_CONNECTION* connection = command->connection;
    // The server's version variable.
    for (size_t at = text.find("@@version"); at != std::string::npos; at = text.find("@@version")) {
        std::string version = "'Vimox CT stand-in over SQLite " + std::string(sqlite3_libversion()) + "'";
        text.replace(at, 9, version);
    }
    const char* tail = text.c_str();
    while (tail && *tail) {
        while (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == ';')
            ++tail;
        if (!*tail)
            break;
        // "output select ..." (meant for procedure bodies) gives the
        // procedure's output parameters: its row is a parameter result.
        CS_INT statementType = rowType;
        if (rowType == CS_ROW_RESULT && lower(std::string(tail, strnlen(tail, 7))) == "output ") {
            statementType = CS_PARAM_RESULT;
            tail += 7;
        }
        sqlite3_stmt* statement = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(connection->db, tail, -1, &statement, &next) != SQLITE_OK) {
            serverMessage(connection, 7001, 16, sqlite3_errmsg(connection->db));
            Result failed;
            failed.type = CS_CMD_FAIL;
            command->results.push_back(failed);
            return false;
        }
        const std::string one(tail, static_cast<size_t>(next - tail));
        tail = next;
        if (!statement)
            continue;
        // A plain select of one table also learns each row's rowid, for
        // the I/O descriptors of its text and image columns.
        bool hidden = false;
        const int count = sqlite3_column_count(statement);
        if (count > 0 && lower(one).rfind("select ", 0) == 0) {
            const char* table = sqlite3_column_table_name(statement, 0);
            bool single = table != nullptr;
            for (int i = 1; single && i < count; ++i) {
                const char* other = sqlite3_column_table_name(statement, i);
                single = other && std::strcmp(other, table) == 0;
            }
            sqlite3_stmt* withRowid = nullptr;
            if (single
                && sqlite3_prepare_v2(
                       connection->db, ("select _rowid_, " + one.substr(7)).c_str(), -1, &withRowid, nullptr)
                    == SQLITE_OK) {
                sqlite3_finalize(statement);
                statement = withRowid;
                hidden = true;
            }
        }
        for (size_t i = 0; i < parameters.size(); ++i) {
            const std::string name = "@" + std::to_string(i + 1);
            int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0 && i < static_cast<size_t>(sqlite3_bind_parameter_count(statement)))
                index = static_cast<int>(i + 1);
            if (index > 0)
                bindParameter(statement, index, parameters[i]);
        }
        Result rows;
        rows.type = statementType;
        const int first = hidden ? 1 : 0;
        const int columns = sqlite3_column_count(statement);
        for (int i = first; i < columns; ++i) {
            const char* declared = sqlite3_column_decltype(statement, i);
            Column c = typeOfDeclaration(declared ? declared : "");
            c.name = sqlite3_column_name(statement, i);
            const char* table = sqlite3_column_table_name(statement, i);
            const char* origin = sqlite3_column_origin_name(statement, i);
            c.table = table ? table : "";
            c.origin = origin ? origin : "";
            rows.columns.push_back(c);
        }
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int i = first; i < columns; ++i) {
                Value v;
                v.kind = sqlite3_column_type(statement, i);
                if (v.kind == SQLITE_INTEGER)
                    v.integer = sqlite3_column_int64(statement, i);
                else if (v.kind == SQLITE_FLOAT)
                    v.number = sqlite3_column_double(statement, i);
                else if (v.kind != SQLITE_NULL) {
                    const void* blob = sqlite3_column_blob(statement, i);
                    v.bytes.assign(
                        static_cast<const char*>(blob), static_cast<size_t>(sqlite3_column_bytes(statement, i)));
                }
                row.push_back(std::move(v));
            }
            rows.rowids.push_back(hidden ? sqlite3_column_int64(statement, 0) : 0);
            rows.rows.push_back(std::move(row));
        }
        const bool ok = step == SQLITE_DONE;
        if (!ok)
            serverMessage(connection, 7000 + sqlite3_errcode(connection->db), 16, sqlite3_errmsg(connection->db));
        const int changes = sqlite3_changes(connection->db);
        const bool readOnly = sqlite3_stmt_readonly(statement);
        sqlite3_finalize(statement);
        if (!ok) {
            Result failed;
            failed.type = CS_CMD_FAIL;
            command->results.push_back(failed);
            return false;
        }
        if (columns > first) {
            // Columns without a declared type take their type from the
            // first value that is not null.
            for (size_t i = 0; i < rows.columns.size(); ++i) {
                Column& c = rows.columns[i];
                if (c.datatype != -1)
                    continue;
                c.datatype = CS_CHAR_TYPE;
                c.maxlength = 1;
                for (const auto& row : rows.rows) {
                    const Value& v = row[i];
                    if (v.kind == SQLITE_INTEGER) {
                        c.datatype = CS_INT_TYPE;
                        c.maxlength = 4;
                        break;
                    }
                    if (v.kind == SQLITE_FLOAT) {
                        c.datatype = CS_FLOAT_TYPE;
                        c.maxlength = 8;
                        break;
                    }
                    if (v.kind == SQLITE_BLOB) {
                        c.datatype = CS_BINARY_TYPE;
                        c.maxlength = std::max<CS_INT>(1, static_cast<CS_INT>(v.bytes.size()));
                        break;
                    }
                    if (v.kind == SQLITE_TEXT)
                        c.maxlength
                            = std::max<CS_INT>(std::max<CS_INT>(c.maxlength, 255), static_cast<CS_INT>(v.bytes.size()));
                }
            }
            const CS_INT fetched = static_cast<CS_INT>(rows.rows.size());
            command->results.push_back(std::move(rows));
            Result done;
            done.type = CS_CMD_DONE;
            done.count = fetched;
            command->results.push_back(done);
        } else {
            Result done;
            done.type = CS_CMD_DONE;
            done.count = readOnly ? -1 : changes;
            command->results.push_back(done);
        }
    }
    return true;
}

// Named arguments of a procedure call in text: @name = value, where a
// value is 'text', "text", NULL or a number.
std::map<std::string, Value> procedureArguments(const std::string& text)
{
    std::map<std::string, Value> arguments;
    size_t at = 0;
    while ((at = text.find('@', at)) != std::string::npos) {
        size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        const std::string name = lower(text.substr(at + 1, end - at - 1));
        size_t value = text.find('=', end);
        if (value == std::string::npos)
            break;
        ++value;
        while (value < text.size() && text[value] == ' ')
            ++value;
        Value v;
        if (value < text.size() && (text[value] == '\'' || text[value] == '"')) {
            const char quote = text[value];
            size_t i = value + 1;
            while (i < text.size()) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        v.bytes += quote;
                        i += 2;
                        continue;
                    }
                    break;
                }
                v.bytes += text[i++];
            }
            v.kind = SQLITE_TEXT;
            at = i + 1;
        } else {
            size_t i = value;
            while (i < text.size() && text[i] != ',')
                ++i;
            std::string word = text.substr(value, i - value);
            while (!word.empty() && word.back() == ' ')
                word.pop_back();
            v.kind = lower(word) == "null" ? SQLITE_NULL : SQLITE_TEXT;
            v.bytes = word;
            at = i;
        }
        arguments[name] = v;
    }
    return arguments;
}

Parameter textParameter(const std::string& text, std::vector<std::string>& keep)
{
    keep.push_back(text);
    Parameter p;
    p.format.datatype = CS_CHAR_TYPE;
    p.format.maxlength = static_cast<CS_INT>(keep.back().size());
    p.data = keep.back().data();
    p.length = nullptr;
    return p;
}

bool runProcedure(CS_COMMAND* command, const std::string& name, const std::vector<Parameter>& parameters,
    const std::string& argumentText)
{
    CS_CONNECTION* connection = command->connection;
    const std::string procedure = lower(name);
    std::vector<std::string> keep;
    keep.reserve(8);
    if (procedure == "sp_tables") {
        auto arguments = procedureArguments(argumentText);
        const std::string pattern = arguments.count("table_name") ? arguments["table_name"].bytes : "%";
        const std::string owner = arguments.count("table_owner") ? arguments["table_owner"].bytes : "%";
        const std::string types = arguments.count("table_type") ? arguments["table_type"].bytes : "'TABLE','VIEW'";
        std::string kinds;
        if (types.find("'TABLE'") != std::string::npos)
            kinds += "'table'";
        if (types.find("'VIEW'") != std::string::npos)
            kinds += std::string(kinds.empty() ? "" : ",") + "'view'";
        if (kinds.empty())
            kinds = "''";
        std::vector<Parameter> values = { textParameter(pattern, keep), textParameter(owner, keep) };
        return runText(command,
            "select NULL as table_qualifier, vxct_user() as table_owner, cast(name as varchar(255)) as table_name,"
            " case type when 'table' then 'TABLE' else 'VIEW' end as table_type, NULL as remarks"
            " from main.sqlite_master where type in ("
                + kinds
                + ") and name like @1 and vxct_user() like @2"
                  " and name not like 'sqlite_%' and name not like 'vxct_%' order by name",
            values, CS_ROW_RESULT);
    }
    if (procedure == "sp_statistics") {
        auto arguments = procedureArguments(argumentText);
        const std::string table = arguments.count("table_name") ? arguments["table_name"].bytes : "";
        const std::string owner = arguments.count("table_owner") ? arguments["table_owner"].bytes : "%";
        std::vector<Parameter> values = { textParameter(table, keep), textParameter(owner, keep) };
        return runText(command,
            "select NULL as table_qualifier, vxct_user() as table_owner, @1 as table_name, NULL as non_unique,"
            " NULL as index_qualifier, NULL as index_name, 0 as type, NULL as seq_in_index, NULL as column_name,"
            " NULL as collation, NULL as cardinality, NULL as pages where vxct_user() like @2"
            " union all select NULL, vxct_user(), @1, case when il.\"unique\" then 0 else 1 end, @1,"
            " cast(il.name as varchar(255)), 3, ii.seqno + 1, cast(ii.name as varchar(255)), 'A', NULL, NULL from "
            "pragma_index_list(@1) il, pragma_index_info(il.name) ii"
            " where vxct_user() like @2",
            values, CS_ROW_RESULT);
    }
    sqlite3_stmt* lookup = nullptr;
    std::string body;
    int status = 0;
    bool found = false;
    if (sqlite3_prepare_v2(
            connection->db, "select body, status from vxct_procedures where name = ?1", -1, &lookup, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(lookup, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(lookup) == SQLITE_ROW) {
            found = true;
            const unsigned char* text = sqlite3_column_text(lookup, 0);
            body = text ? reinterpret_cast<const char*>(text) : "";
            status = sqlite3_column_int(lookup, 1);
        }
    }
    sqlite3_finalize(lookup);
    if (!found) {
        serverMessage(connection, 2812, 16, "Stored procedure '" + name + "' not found.");
        Result failed;
        failed.type = CS_CMD_FAIL;
        command->results.push_back(failed);
        return false;
    }
    if (!body.empty() && !runText(command, body, parameters, CS_ROW_RESULT))
        return false;
    Result result;
    result.type = CS_STATUS_RESULT;
    Column c;
    c.name = "status";
    c.datatype = CS_INT_TYPE;
    c.maxlength = 4;
    result.columns.push_back(c);
    Value v;
    v.kind = SQLITE_INTEGER;
    v.integer = status;
    result.rows.push_back({ v });
    result.rowids.push_back(0);
    command->results.push_back(std::move(result));
    Result done;
    done.type = CS_CMD_DONE;
    command->results.push_back(done);
    return true;
}

void sqlUser(sqlite3_context* context, int, sqlite3_value**)
{
    auto* connection = static_cast<CS_CONNECTION*>(sqlite3_user_data(context));
    sqlite3_result_text(context, connection->user.c_str(), -1, SQLITE_TRANSIENT);
}

void sqlTypeInfo(sqlite3_context* context, int, sqlite3_value** values)
{
    const unsigned char* text = sqlite3_value_text(values[0]);
    Column c = typeOfDeclaration(text ? reinterpret_cast<const char*>(text) : "");
    const long which = reinterpret_cast<long>(sqlite3_user_data(context));
    if (c.datatype == -1)
        c = typeOfDeclaration("varchar(255)");
    if (which == 0)
        sqlite3_result_int(context, typeCode(c));
    else if (which == 1)
        sqlite3_result_int(context, c.datatype == CS_TEXT_TYPE || c.datatype == CS_IMAGE_TYPE ? 16 : c.maxlength);
    else
        sqlite3_result_int(context, c.scale);
}

// index_col(table, index id, n, owner id): the n-th column of an index.
void sqlIndexColumn(sqlite3_context* context, int, sqlite3_value** values)
{
    sqlite3* db = sqlite3_context_db_handle(context);
    const unsigned char* table = sqlite3_value_text(values[0]);
    const int index = sqlite3_value_int(values[1]);
    const int n = sqlite3_value_int(values[2]);
    sqlite3_stmt* statement = nullptr;
    if (!table
        || sqlite3_prepare_v2(db,
               "select ii.name from pragma_index_list(?1) il, pragma_index_info(il.name) ii"
               " where il.seq = ?2 and ii.seqno = ?3",
               -1, &statement, nullptr)
            != SQLITE_OK) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_bind_text(statement, 1, reinterpret_cast<const char*>(table), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, index - 1);
    sqlite3_bind_int(statement, 3, n - 1);
    if (sqlite3_step(statement) == SQLITE_ROW)
        sqlite3_result_text(
            context, reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), -1, SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
    sqlite3_finalize(statement);
}

// The system tables of the server, as views over SQLite's own catalog.
const char* const kSystemViews = R"(
create temp view sysusers as select 1 as uid, vxct_user() as name;
create temp view sysobjects as select rowid as id, name, 1 as uid,
  case type when 'table' then 'U' else 'V' end as type
  from main.sqlite_master where type in ('table', 'view');
create temp view syscolumns as select o.id as id, p.cid + 1 as colid, p.name as name,
  vxct_type_code(p.type) as type, vxct_type_length(p.type) as length, vxct_type_scale(p.type) as scale,
  case when p."notnull" then 0 else 8 end as status
  from sysobjects o, pragma_table_info(o.name) p;
create temp view sysindexes as select o.id as id, il.seq + 1 as indid, il.name as name,
  case when il.origin = 'pk' then 2048 else 0 end as status,
  case when il."unique" then 2 else 0 end as status2
  from sysobjects o, pragma_index_list(o.name) il;
create table if not exists main.vxct_procedures (name text primary key, body text, status int);
)";

// The databases live in the test data folder, made when missing.
std::string dataFolder()
{
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    std::string path = folder && *folder ? folder : "/tmp";
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
        if (at == std::string::npos)
            break;
    }
    return path;
}

Result* currentRows(CS_COMMAND* command)
{
    if (!command->hasCurrent)
        return nullptr;
    const CS_INT t = command->current.type;
    if (t == CS_ROW_RESULT || t == CS_CURSOR_RESULT || t == CS_PARAM_RESULT || t == CS_STATUS_RESULT
        || t == CS_COMPUTE_RESULT)
        return &command->current;
    return nullptr;
}

} // namespace

// ---- CS-Library ----

VXCT_EXPORT CS_RETCODE cs_ctx_alloc(CS_INT version, CS_CONTEXT** context)
{
    if (!context)
        return CS_FAIL;
    *context = new CS_CONTEXT;
    logLine("cs_ctx_alloc " + std::to_string(version));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_ctx_drop(CS_CONTEXT* context)
{
    delete context;
    logLine("cs_ctx_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID*, CS_INT, CS_INT*)
{
    if (!context)
        return CS_FAIL;
    logLine("cs_config " + std::to_string(action) + " " + std::to_string(property));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_loc_alloc(CS_CONTEXT* context, CS_LOCALE** locale)
{
    if (!context || !locale)
        return CS_FAIL;
    *locale = new CS_LOCALE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_loc_drop(CS_CONTEXT*, CS_LOCALE* locale)
{
    delete locale;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_locale(
    CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale, CS_INT, CS_VOID* buffer, CS_INT length, CS_INT* outlen)
{
    if (!context || !locale)
        return CS_FAIL;
    if (action == CS_SET) {
        if (buffer) {
            const std::string name(static_cast<const char*>(buffer),
                length == CS_NULLTERM || length < 0 ? std::strlen(static_cast<const char*>(buffer))
                                                    : static_cast<size_t>(length));
            // Locales are known by name; "nosuch" stands for one that is not.
            if (name == "nosuch")
                return CS_FAIL;
            locale->name = name;
        }
        return CS_SUCCEED;
    }
    if (action == CS_GET && buffer && length > 0) {
        const size_t n = std::min(locale->name.size(), static_cast<size_t>(length - 1));
        std::memcpy(buffer, locale->name.data(), n);
        static_cast<char*>(buffer)[n] = 0;
        if (outlen)
            *outlen = static_cast<CS_INT>(n);
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE cs_convert(
    CS_CONTEXT* context, CS_DATAFMT* from, CS_VOID* source, CS_DATAFMT* to, CS_VOID* destination, CS_INT* length)
{
    if (!context || !from || !source || !to || !destination)
        return CS_FAIL;
    Value v;
    if (!valueFromNative(from->datatype, source, from->maxlength, v))
        return CS_FAIL;
    CS_INT written = 0;
    if (!convertValue(v, from->datatype, to->datatype, to->precision, to->scale, destination, to->maxlength, written))
        return CS_FAIL;
    if (length)
        *length = written;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_dt_crack(CS_CONTEXT* context, CS_INT type, CS_VOID* value, CS_DATEREC* parts)
{
    if (!context || !value || !parts)
        return CS_FAIL;
    CS_DATETIME date {};
    if (type == CS_DATETIME_TYPE) {
        std::memcpy(&date, value, sizeof date);
    } else if (type == CS_DATETIME4_TYPE) {
        CS_DATETIME4 small {};
        std::memcpy(&small, value, sizeof small);
        date.dtdays = small.days;
        date.dttime = small.minutes * 18000;
    } else {
        return CS_FAIL;
    }
    int y;
    unsigned m, d;
    civilFromDays(date.dtdays, y, m, d);
    std::memset(parts, 0, sizeof *parts);
    parts->dateyear = y;
    parts->datemonth = static_cast<CS_INT>(m - 1); // months count from 0
    parts->datedmonth = static_cast<CS_INT>(d);
    parts->datedyear = static_cast<CS_INT>(daysSince1900(y, m, d) - daysSince1900(y, 1, 1) + 1);
    parts->datedweek = static_cast<CS_INT>(((date.dtdays % 7) + 7 + 1) % 7); // 1900-01-01 was a Monday
    const int seconds = date.dttime / 300;
    parts->datehour = seconds / 3600;
    parts->dateminute = seconds / 60 % 60;
    parts->datesecond = seconds % 60;
    parts->datemsecond = (date.dttime % 300) * 10 / 3;
    return CS_SUCCEED;
}

// ---- CT-Library: context and connections ----

VXCT_EXPORT CS_RETCODE ct_init(CS_CONTEXT* context, CS_INT version)
{
    logLine("ct_init " + std::to_string(version));
    return context ? CS_SUCCEED : CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_exit(CS_CONTEXT* context, CS_INT option)
{
    logLine("ct_exit " + std::to_string(option));
    return context ? CS_SUCCEED : CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!context || !buffer)
        return CS_FAIL;
    if (action == CS_SET) {
        const CS_INT value = *static_cast<CS_INT*>(buffer);
        if (value < 0 && value != CS_NO_LIMIT)
            return CS_FAIL;
        context->properties[property] = value;
        logLine("ct_config set " + std::to_string(property) + " " + std::to_string(value));
        return CS_SUCCEED;
    }
    if (action == CS_GET) {
        *static_cast<CS_INT*>(buffer) = context->properties.count(property) ? context->properties[property] : 0;
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_con_alloc(CS_CONTEXT* context, CS_CONNECTION** connection)
{
    if (!context || !connection)
        return CS_FAIL;
    *connection = new CS_CONNECTION;
    (*connection)->context = context;
    std::lock_guard<std::mutex> guard(g_lock);
    g_connections.insert(*connection);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_con_drop(CS_CONNECTION* connection)
{
    if (!connection)
        return CS_FAIL;
    if (connection->db)
        sqlite3_close(connection->db);
    for (CS_COMMAND* command : connection->commands)
        delete command;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_connections.erase(connection);
    }
    delete connection;
    logLine("ct_con_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_con_props(
    CS_CONNECTION* connection, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT length, CS_INT*)
{
    if (!connection)
        return CS_FAIL;
    if (action == CS_GET && property == CS_CON_STATUS && buffer) {
        CS_INT status = connection->db ? CS_CONSTAT_CONNECTED : 0;
        if (connection->dead)
            status |= CS_CONSTAT_DEAD;
        *static_cast<CS_INT*>(buffer) = status;
        return CS_SUCCEED;
    }
    if (action != CS_SET)
        return CS_FAIL;
    auto text = [&]() {
        if (!buffer)
            return std::string();
        return std::string(static_cast<const char*>(buffer),
            length == CS_NULLTERM ? std::strlen(static_cast<const char*>(buffer))
                                  : static_cast<size_t>(std::max<CS_INT>(0, length)));
    };
    switch (property) {
    case CS_USERNAME:
        connection->user = text();
        logLine("ct_con_props set username " + connection->user);
        return CS_SUCCEED;
    case CS_PASSWORD: {
        // The password is checked at ct_connect and never written down.
        std::string secret = text();
        connection->remotePasswords["\x01login"] = secret != "wrong";
        logLine("ct_con_props set password");
        return CS_SUCCEED;
    }
    case CS_APPNAME:
        connection->application = text();
        logLine("ct_con_props set appname " + connection->application);
        return CS_SUCCEED;
    case CS_HOSTNAME:
        logLine("ct_con_props set hostname");
        return CS_SUCCEED;
    case CS_SEC_ENCRYPTION:
    case CS_DIAG_TIMEOUT:
        if (!buffer)
            return CS_FAIL;
        if (property == CS_DIAG_TIMEOUT)
            connection->failOnTimeout = *static_cast<CS_BOOL*>(buffer);
        logLine("ct_con_props set " + std::to_string(property) + " " + std::to_string(*static_cast<CS_BOOL*>(buffer)));
        return CS_SUCCEED;
    default:
        return CS_FAIL;
    }
}

VXCT_EXPORT CS_RETCODE ct_connect(CS_CONNECTION* connection, CS_CHAR* server, CS_INT length)
{
    if (!connection || !server)
        return CS_FAIL;
    const std::string name(
        server, length == CS_NULLTERM || length < 0 ? std::strlen(server) : static_cast<size_t>(length));
    logLine("ct_connect " + name);
    bool valid = !name.empty();
    for (char c : name)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) {
        clientMessage(connection, 5, clientNumber(1, 1, 5, 44),
            "ct_connect(): network packet layer: internal net library error: unknown server " + name);
        return CS_FAIL;
    }
    if (!connection->remotePasswords["\x01login"]) {
        serverMessage(connection, 4002, 14, "Login failed.");
        clientMessage(connection, 6, clientNumber(1, 4, 6, 44),
            "ct_connect(): protocol specific layer: external error: The attempt to connect to the server failed.");
        return CS_FAIL;
    }
    const std::string path = dataFolder() + "/ctlib_" + name + ".db";
    if (sqlite3_open(path.c_str(), &connection->db) != SQLITE_OK) {
        clientMessage(connection, 5, clientNumber(1, 1, 5, 44), "ct_connect(): unable to open " + path);
        sqlite3_close(connection->db);
        connection->db = nullptr;
        return CS_FAIL;
    }
    sqlite3_create_function(connection->db, "vxct_user", 0, SQLITE_UTF8, connection, sqlUser, nullptr, nullptr);
    sqlite3_create_function(
        connection->db, "vxct_type_code", 1, SQLITE_UTF8, reinterpret_cast<void*>(0L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(
        connection->db, "vxct_type_length", 1, SQLITE_UTF8, reinterpret_cast<void*>(1L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(
        connection->db, "vxct_type_scale", 1, SQLITE_UTF8, reinterpret_cast<void*>(2L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(connection->db, "index_col", 4, SQLITE_UTF8, nullptr, sqlIndexColumn, nullptr, nullptr);
    char* error = nullptr;
    if (sqlite3_exec(connection->db, kSystemViews, nullptr, nullptr, &error) != SQLITE_OK) {
        clientMessage(connection, 6, clientNumber(1, 1, 6, 1), std::string("ct_connect(): ") + (error ? error : ""));
        sqlite3_free(error);
        sqlite3_close(connection->db);
        connection->db = nullptr;
        return CS_FAIL;
    }
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_close(CS_CONNECTION* connection, CS_INT option)
{
    if (!connection)
        return CS_FAIL;
    logLine("ct_close " + std::to_string(option));
    if (connection->dead && option != CS_FORCE_CLOSE)
        return CS_FAIL;
    if (connection->db)
        sqlite3_close(connection->db);
    connection->db = nullptr;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_diag(CS_CONNECTION* connection, CS_INT operation, CS_INT type, CS_INT index, CS_VOID* buffer)
{
    if (!connection)
        return CS_FAIL;
    switch (operation) {
    case CS_INIT:
        return CS_SUCCEED;
    case CS_CLEAR:
        if (type == CS_CLIENTMSG_TYPE || type == CS_ALLMSG_TYPE)
            connection->clients.clear();
        if (type == CS_SERVERMSG_TYPE || type == CS_ALLMSG_TYPE)
            connection->servers.clear();
        return CS_SUCCEED;
    case CS_STATUS:
        if (!buffer)
            return CS_FAIL;
        *static_cast<CS_INT*>(buffer)
            = static_cast<CS_INT>(type == CS_CLIENTMSG_TYPE ? connection->clients.size() : connection->servers.size());
        return CS_SUCCEED;
    case CS_GET:
        if (!buffer || index < 1)
            return CS_FAIL;
        if (type == CS_CLIENTMSG_TYPE) {
            if (static_cast<size_t>(index) > connection->clients.size())
                return CS_NOMSG;
            *static_cast<CS_CLIENTMSG*>(buffer) = connection->clients[static_cast<size_t>(index - 1)];
            return CS_SUCCEED;
        }
        if (type == CS_SERVERMSG_TYPE) {
            if (static_cast<size_t>(index) > connection->servers.size())
                return CS_NOMSG;
            *static_cast<CS_SERVERMSG*>(buffer) = connection->servers[static_cast<size_t>(index - 1)];
            return CS_SUCCEED;
        }
        return CS_FAIL;
    default:
        return CS_SUCCEED;
    }
}

VXCT_EXPORT CS_RETCODE ct_remote_pwd(
    CS_CONNECTION* connection, CS_INT action, CS_CHAR* server, CS_INT serverLength, CS_CHAR* password, CS_INT)
{
    if (!connection)
        return CS_FAIL;
    if (action == CS_CLEAR) {
        logLine("ct_remote_pwd clear");
        connection->remotePasswords.erase(std::string());
        return CS_SUCCEED;
    }
    if (action != CS_SET)
        return CS_FAIL;
    const std::string name = server ? std::string(server, static_cast<size_t>(std::max<CS_INT>(0, serverLength))) : "";
    logLine("ct_remote_pwd set " + name);
    connection->remotePasswords[name] = password != nullptr;
    return CS_SUCCEED;
}

// ---- Commands ----

VXCT_EXPORT CS_RETCODE ct_cmd_alloc(CS_CONNECTION* connection, CS_COMMAND** command)
{
    if (!connection || !command || deadConnection(connection, "ct_cmd_alloc()"))
        return CS_FAIL;
    *command = new CS_COMMAND;
    (*command)->connection = connection;
    connection->commands.insert(*command);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cmd_drop(CS_COMMAND* command)
{
    if (command)
        command->connection->commands.erase(command);
    delete command;
    logLine("ct_cmd_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cmd_props(
    CS_COMMAND* command, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!command || action != CS_GET || !buffer)
        return CS_FAIL;
    switch (property) {
    case CS_CUR_STATUS:
        *static_cast<CS_INT*>(buffer) = command->cursorStatus;
        return CS_SUCCEED;
    case 9152: // whether the command still holds its text
        *static_cast<CS_BOOL*>(buffer) = command->type == CS_LANG_CMD && !command->text.empty() && !command->building;
        return CS_SUCCEED;
    case 9154: // whether a cursor is declared on it
        *static_cast<CS_BOOL*>(buffer) = (command->cursorStatus & CS_CURSTAT_DECLARED) != 0;
        return CS_SUCCEED;
    default:
        return CS_FAIL;
    }
}

VXCT_EXPORT CS_RETCODE ct_command(CS_COMMAND* command, CS_INT type, const CS_VOID* buffer, CS_INT length, CS_INT option)
{
    if (!command || deadConnection(command->connection, "ct_command()"))
        return CS_FAIL;
    if (command->active) {
        clientMessage(command->connection, 1, clientNumber(1, 1, 1, 16),
            "ct_command(): user api layer: external error: This routine cannot be called while results are pending.");
        return CS_FAIL;
    }
    const std::string piece = buffer ? std::string(static_cast<const char*>(buffer),
                                  length == CS_NULLTERM || length < 0 ? std::strlen(static_cast<const char*>(buffer))
                                                                      : static_cast<size_t>(length))
                                     : std::string();
    logLine("ct_command " + std::to_string(type) + " " + std::to_string(option) + " " + piece);
    if (!command->building || command->type != type) {
        command->text.clear();
        command->parameters.clear();
        command->sendData.clear();
        command->bindings.clear();
    }
    command->type = type;
    command->text += piece;
    command->building = option == CS_MORE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cursor(
    CS_COMMAND* command, CS_INT type, CS_CHAR* name, CS_INT nameLength, CS_CHAR* text, CS_INT textLength, CS_INT option)
{
    if (!command || deadConnection(command->connection, "ct_cursor()"))
        return CS_FAIL;
    auto string = [](CS_CHAR* s, CS_INT n) {
        if (!s)
            return std::string();
        return std::string(s, n == CS_NULLTERM || n < 0 ? std::strlen(s) : static_cast<size_t>(n));
    };
    logLine("ct_cursor " + std::to_string(type) + " " + std::to_string(option) + " " + string(text, textLength));
    if (type == CS_CURSOR_DECLARE) {
        command->cursorName = string(name, nameLength);
        command->cursorText = string(text, textLength);
        command->parameters.clear();
    }
    command->type = type;
    command->cursorSteps.push_back(type);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_setparam(
    CS_COMMAND* command, CS_DATAFMT* format, CS_VOID* data, CS_INT* length, CS_SMALLINT* indicator)
{
    if (!command || !format)
        return CS_FAIL;
    Parameter p;
    p.format = *format;
    p.data = data;
    p.length = length;
    p.indicator = indicator;
    command->parameters.push_back(p);
    logLine("ct_setparam " + std::to_string(format->datatype) + " " + std::to_string(length ? *length : -1)
        + (indicator && *indicator == -1 ? " null" : ""));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_send(CS_COMMAND* command)
{
    if (!command || deadConnection(command->connection, "ct_send()"))
        return CS_FAIL;
    CS_CONNECTION* connection = command->connection;
    logLine("ct_send");
    command->results.clear();
    command->hasCurrent = false;
    command->bindings.clear();
    command->active = true;
    const CS_INT type = command->type;
    if (type == CS_LANG_CMD) {
        std::string text = command->text;
        size_t start = text.find_first_not_of(" \t\n");
        std::string word = lower(text.substr(start == std::string::npos ? 0 : start, 14));
        const std::string head = word.substr(0, word.find_first_of(" \t\n"));
        if (head == "sp_tables" || head == "sp_statistics")
            runProcedure(command, head, command->parameters, text);
        else if (head == "exec" || head == "execute") {
            size_t at = text.find_first_of(" \t\n", start);
            at = text.find_first_not_of(" \t\n", at);
            const size_t end = text.find_first_of(" \t\n", at == std::string::npos ? text.size() : at);
            const std::string name = at == std::string::npos ? "" : text.substr(at, end - at);
            runProcedure(command, name, command->parameters, end == std::string::npos ? "" : text.substr(end));
        } else
            runText(command, text, command->parameters, CS_ROW_RESULT);
    } else if (type == CS_RPC_CMD) {
        runProcedure(command, command->text, command->parameters, "");
    } else if (type == CS_SEND_DATA_CMD) {
        const CS_IODESC& d = command->descriptor;
        const std::string name(d.name, static_cast<size_t>(std::clamp<CS_INT>(d.namelen, 0, CS_OBJ_NAME)));
        const size_t point = name.find('.');
        sqlite3_int64 rowid = 0;
        std::memcpy(&rowid, d.textptr, sizeof rowid);
        if (point == std::string::npos || static_cast<CS_INT>(command->sendData.size()) != d.total_txtlen) {
            clientMessage(connection, 1, clientNumber(1, 1, 1, 90),
                "ct_send(): user api layer: external error: the data sent does not match the I/O descriptor.");
            command->active = false;
            return CS_FAIL;
        }
        const std::string sql = "update \"" + name.substr(0, point) + "\" set \"" + name.substr(point + 1)
            + "\" = @1 where _rowid_ = " + std::to_string(rowid);
        Parameter p;
        p.format.datatype = d.datatype == CS_IMAGE_TYPE ? CS_IMAGE_TYPE : CS_TEXT_TYPE;
        p.data = command->sendData.data();
        CS_INT length = static_cast<CS_INT>(command->sendData.size());
        p.length = &length;
        runText(command, sql, { p }, CS_ROW_RESULT);
        command->type = 0;
    } else if (!command->cursorSteps.empty()) {
        for (CS_INT step : command->cursorSteps) {
            if (step == CS_CURSOR_DECLARE) {
                command->cursorStatus = CS_CURSTAT_DECLARED;
            } else if (step == CS_CURSOR_OPEN) {
                command->cursorStatus |= CS_CURSTAT_OPEN;
                Result ok;
                ok.type = CS_CMD_SUCCEED;
                command->results.push_back(ok);
                const size_t before = command->results.size();
                runText(command, command->cursorText, command->parameters, CS_CURSOR_RESULT);
                (void)before;
            } else if (step == CS_CURSOR_CLOSE || step == CS_CURSOR_DEALLOC) {
                command->cursorStatus = step == CS_CURSOR_CLOSE ? CS_CURSTAT_DECLARED : CS_CURSTAT_NONE;
                Result ok;
                ok.type = CS_CMD_SUCCEED;
                command->results.push_back(ok);
            }
        }
        command->cursorSteps.clear();
    } else {
        clientMessage(
            connection, 1, clientNumber(1, 1, 1, 17), "ct_send(): user api layer: external error: no command");
        command->active = false;
        return CS_FAIL;
    }
    command->building = false;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_results(CS_COMMAND* command, CS_INT* type)
{
    if (!command || !type || deadConnection(command->connection, "ct_results()"))
        return CS_FAIL;
    if (!command->active)
        return CS_FAIL;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const CS_SERVERMSG& message : g_scripted)
            command->connection->servers.push_back(message);
        g_scripted.clear();
    }
    command->bindings.clear();
    if (command->results.empty()) {
        command->hasCurrent = false;
        command->active = false;
        logLine("ct_results -205");
        return CS_END_RESULTS;
    }
    command->current = std::move(command->results.front());
    command->results.pop_front();
    command->hasCurrent = true;
    command->nextRow = 0;
    command->row = nullptr;
    *type = command->current.type;
    logLine("ct_results " + std::to_string(*type));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_res_info(CS_COMMAND* command, CS_INT type, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!command || !buffer || !command->hasCurrent)
        return CS_FAIL;
    if (type == CS_NUMDATA) {
        *static_cast<CS_INT*>(buffer) = static_cast<CS_INT>(command->current.columns.size());
        return CS_SUCCEED;
    }
    if (type == CS_ROW_COUNT) {
        *static_cast<CS_INT*>(buffer) = command->current.count;
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_describe(CS_COMMAND* command, CS_INT item, CS_DATAFMT* format)
{
    Result* rows = command ? currentRows(command) : nullptr;
    if (!rows || !format || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    std::memset(format, 0, sizeof *format);
    const size_t n = std::min(c.name.size(), static_cast<size_t>(CS_MAX_NAME - 1));
    std::memcpy(format->name, c.name.data(), n);
    format->namelen = static_cast<CS_INT>(n);
    format->datatype = c.datatype;
    format->maxlength = c.maxlength;
    format->precision = c.precision;
    format->scale = c.scale;
    format->status = CS_CANBENULL;
    format->count = 1;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_bind(
    CS_COMMAND* command, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer, CS_INT* copied, CS_SMALLINT* indicator)
{
    Result* rows = command ? currentRows(command) : nullptr;
    if (!rows || !format || !buffer || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    Binding b;
    b.format = *format;
    if (b.format.count < 1)
        b.format.count = 1;
    b.buffer = buffer;
    b.copied = copied;
    b.indicator = indicator;
    command->bindings[item] = b;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_fetch(CS_COMMAND* command, CS_INT, CS_INT, CS_INT, CS_INT* rowsRead)
{
    if (!command || deadConnection(command->connection, "ct_fetch()"))
        return CS_FAIL;
    Result* rows = currentRows(command);
    if (rowsRead)
        *rowsRead = 0;
    if (!rows)
        return CS_FAIL;
    CS_INT wanted = 1;
    if (!command->bindings.empty()) {
        wanted = 0x7FFFFFFF;
        for (const auto& [item, b] : command->bindings)
            wanted = std::min(wanted, b.format.count);
    }
    CS_INT read = 0;
    while (read < wanted && command->nextRow < rows->rows.size()) {
        std::vector<Value>& row = rows->rows[command->nextRow];
        for (auto& [item, b] : command->bindings) {
            const Column& c = rows->columns[static_cast<size_t>(item - 1)];
            const Value& v = row[static_cast<size_t>(item - 1)];
            char* place
                = static_cast<char*>(b.buffer) + static_cast<size_t>(read) * static_cast<size_t>(b.format.maxlength);
            CS_INT length = 0;
            CS_SMALLINT indicator = 0;
            if (v.kind == SQLITE_NULL) {
                indicator = -1;
            } else if (!convertValue(v, c.datatype, b.format.datatype, b.format.precision, b.format.scale, place,
                           b.format.maxlength, length)) {
                clientMessage(command->connection, 1, clientNumber(2, 1, 1, 24),
                    "ct_fetch(): conversion/formatting layer: the value of column " + c.name + " cannot be converted");
                return CS_ROW_FAIL;
            }
            if (b.copied)
                b.copied[read] = length;
            if (b.indicator)
                b.indicator[read] = indicator;
        }
        command->row = &row;
        command->rowIndex = command->nextRow;
        command->taken.assign(row.size(), 0);
        ++command->nextRow;
        ++read;
    }
    if (rowsRead)
        *rowsRead = read;
    if (read == 0) {
        logLine("ct_fetch -204");
        return CS_END_DATA;
    }
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_get_data(CS_COMMAND* command, CS_INT item, CS_VOID* buffer, CS_INT length, CS_INT* outlen)
{
    Result* rows = command ? currentRows(command) : nullptr;
    if (outlen)
        *outlen = 0;
    if (!rows || !command->row || item < 1 || static_cast<size_t>(item) > command->row->size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    const Value& v = (*command->row)[static_cast<size_t>(item - 1)];
    std::string raw;
    if (v.kind != SQLITE_NULL) {
        if (c.datatype == CS_CHAR_TYPE || c.datatype == CS_TEXT_TYPE || c.datatype == CS_BINARY_TYPE
            || c.datatype == CS_IMAGE_TYPE)
            raw = valueText(v, c.datatype);
        else {
            char native[64];
            CS_INT n = 0;
            if (!convertValue(v, c.datatype, c.datatype, c.precision, c.scale, native, sizeof native, n))
                return CS_FAIL;
            raw.assign(native, static_cast<size_t>(n));
        }
    }
    size_t& taken = command->taken[static_cast<size_t>(item - 1)];
    if (length == 0)
        return CS_SUCCEED; // primes the I/O descriptor only
    if (!buffer || length < 0)
        return CS_FAIL;
    const size_t n = std::min(raw.size() - std::min(taken, raw.size()), static_cast<size_t>(length));
    std::memcpy(buffer, raw.data() + taken, n);
    taken += n;
    if (outlen)
        *outlen = static_cast<CS_INT>(n);
    if (taken < raw.size()) {
        logLine("ct_get_data " + std::to_string(item) + " " + std::to_string(n) + " 1");
        return CS_SUCCEED;
    }
    const CS_RETCODE answer = static_cast<size_t>(item) == command->row->size() ? CS_END_DATA : CS_END_ITEM;
    logLine("ct_get_data " + std::to_string(item) + " " + std::to_string(n) + " " + std::to_string(answer));
    return answer;
}

VXCT_EXPORT CS_RETCODE ct_data_info(CS_COMMAND* command, CS_INT action, CS_INT item, CS_IODESC* descriptor)
{
    if (!command || !descriptor)
        return CS_FAIL;
    if (action == CS_SET) {
        command->descriptor = *descriptor;
        logLine("ct_data_info set " + std::to_string(descriptor->total_txtlen) + " "
            + std::to_string(descriptor->log_on_update));
        return CS_SUCCEED;
    }
    Result* rows = currentRows(command);
    if (action != CS_GET || !rows || !command->row || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    if ((c.datatype != CS_TEXT_TYPE && c.datatype != CS_IMAGE_TYPE) || c.table.empty())
        return CS_FAIL;
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->iotype = CS_IODATA;
    descriptor->datatype = c.datatype;
    const std::string name = c.table + "." + c.origin;
    const size_t n = std::min(name.size(), static_cast<size_t>(CS_OBJ_NAME - 1));
    std::memcpy(descriptor->name, name.data(), n);
    descriptor->namelen = static_cast<CS_INT>(n);
    const sqlite3_int64 rowid = rows->rowids[command->rowIndex];
    std::memcpy(descriptor->textptr, &rowid, sizeof rowid);
    descriptor->textptrlen = sizeof rowid;
    descriptor->timestamplen = CS_TS_SIZE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_send_data(CS_COMMAND* command, CS_VOID* buffer, CS_INT length)
{
    if (!command || !buffer || length < 0 || command->type != CS_SEND_DATA_CMD)
        return CS_FAIL;
    command->sendData.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    logLine("ct_send_data " + std::to_string(length));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cancel(CS_CONNECTION* connection, CS_COMMAND* command, CS_INT type)
{
    CS_CONNECTION* owner = command ? command->connection : connection;
    if (!owner || deadConnection(owner, "ct_cancel()"))
        return CS_FAIL;
    logLine("ct_cancel " + std::to_string(type));
    if (!command)
        return CS_SUCCEED;
    if (type == CS_CANCEL_CURRENT) {
        if (command->hasCurrent)
            command->nextRow = command->current.rows.size();
        return CS_SUCCEED;
    }
    command->results.clear();
    command->hasCurrent = false;
    command->active = false;
    command->building = false;
    return CS_SUCCEED;
}

// ---- Test controls ----

VXCT_EXPORT void vxct_script_message(int number, int severity, const char* text)
{
    CS_SERVERMSG message {};
    message.msgnumber = number;
    message.severity = severity;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(CS_MAX_MSG - 1));
    std::memcpy(message.text, text, n);
    message.textlen = static_cast<CS_INT>(n);
    std::lock_guard<std::mutex> guard(g_lock);
    g_scripted.push_back(message);
}

VXCT_EXPORT void vxct_kill_connections()
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (CS_CONNECTION* connection : g_connections)
        if (connection->db)
            connection->dead = true;
}

VXCT_EXPORT const char* vxct_log()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

VXCT_EXPORT void vxct_clear_log()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.clear();
}
