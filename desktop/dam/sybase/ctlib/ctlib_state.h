#pragma once

// The inside of the CT-Library stand-in: the handles' structures, the
// stored values and results, and the pieces the exported calls
// (vx_ctlib.cpp) share with the value conversions (ctlib_values.cpp) and
// the commands run over SQLite (ctlib_sqlite.cpp).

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

struct _cs_locale {
    std::string name = "us_english";
};

struct _cs_context {
    std::map<CS_INT, CS_INT> properties;
};

namespace vxct {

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

// The library's shared state, under g_lock: the call log, scripted server
// messages and the live connections.
extern std::mutex g_lock;
extern std::string g_log;
extern std::string g_logCopy;
extern std::vector<CS_SERVERMSG> g_scripted;
extern std::set<CS_CONNECTION*> g_connections;

void logLine(const std::string& line);

} // namespace vxct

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
    std::vector<vxct::Parameter> parameters;
    std::deque<vxct::Result> results;
    vxct::Result current;
    bool hasCurrent = false;
    size_t nextRow = 0;
    std::vector<vxct::Value>* row = nullptr;
    size_t rowIndex = 0;
    std::vector<size_t> taken; // bytes of each item read by ct_get_data
    std::map<CS_INT, vxct::Binding> bindings;
    std::string cursorName;
    std::string cursorText;
    CS_INT cursorStatus = CS_CURSTAT_NONE;
    std::vector<CS_INT> cursorSteps;
    CS_IODESC descriptor {};
    std::string sendData;
};

namespace vxct {

// Messages queued on a connection, and the check that ends every call on a
// dead one.
CS_INT clientNumber(int layer, int origin, int severity, int number);
void clientMessage(CS_CONNECTION* connection, CS_INT severity, CS_INT number, const std::string& text);
void serverMessage(CS_CONNECTION* connection, CS_INT number, CS_INT severity, const std::string& text);
bool deadConnection(CS_CONNECTION* connection, const char* call);

// Column types, dates, numerics and the conversions between stored values
// and the interface's native forms (ctlib_values.cpp).
std::string lower(std::string text);
Column typeOfDeclaration(const std::string& declared);
int typeCode(const Column& c);
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromEpochDays(int64_t z, int& y, unsigned& m, unsigned& d);
int64_t daysSince1900(int y, unsigned m, unsigned d);
void civilFromDays(int64_t days, int& y, unsigned& m, unsigned& d);
bool parseDate(const std::string& text, CS_DATETIME& out);
double valueNumber(const Value& v);
std::string valueText(const Value& v, CS_INT sourceType);
void numericFromDouble(double number, int precision, int scale, CS_NUMERIC& out);
double numericToDouble(const CS_NUMERIC& in);
bool convertValue(const Value& v, CS_INT sourceType, CS_INT destType, CS_INT precision, CS_INT scale, void* dest,
    CS_INT room, CS_INT& length);
bool valueFromNative(CS_INT type, const void* data, CS_INT length, Value& v);

// Commands run over SQLite (ctlib_sqlite.cpp).
void bindParameter(sqlite3_stmt* statement, int index, const Parameter& p);
bool runText(CS_COMMAND* command, std::string text, const std::vector<Parameter>& parameters, CS_INT rowType);
std::map<std::string, Value> procedureArguments(const std::string& text);
Parameter textParameter(const std::string& text, std::vector<std::string>& keep);
bool runProcedure(CS_COMMAND* command, const std::string& name, const std::vector<Parameter>& parameters,
    const std::string& argumentText);
void sqlUser(sqlite3_context* context, int, sqlite3_value**);
void sqlTypeInfo(sqlite3_context* context, int, sqlite3_value** values);
void sqlIndexColumn(sqlite3_context* context, int, sqlite3_value** values);
// The system tables a connection's database shows, as views over SQLite's
// own.
extern const char* const kSystemViews;
std::string dataFolder();
// The rows of the current result, when it has rows.
Result* currentRows(CS_COMMAND* command);

} // namespace vxct
