// DB2CLI.so: the call level interface by ordinal over the ODBC driver
// manager. Every handle handed out is a record of the layer's own that
// holds the driver manager's handle and the 64-bit fields the driver
// manager writes in place of the caller's 32-bit ones.

#include "db2cli.h"

#include "vx/export.h"

#include <sqlext.h>

#include <climits>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// The tag live() compares, so a handle passed for the wrong kind of object ends in
// SQL_INVALID_HANDLE instead of a cast to the wrong record.
enum class Kind { Environment, Connection, Statement };

// An error of the layer itself, handed out by SQLError before the driver
// manager's.
struct Diagnostic {
    // The five-character SQLSTATE. error() copies five bytes from it whatever its length, so a
    // shorter string must not be stored.
    std::string state;
    std::string message;
};

// What a caller's opaque handle points to. The pointer itself is the handle, so a record lives on
// the heap and keeps its address until forget() deletes it, or until the allocating function does
// when the set-up fails.
struct CliHandle {
    explicit CliHandle(Kind k)
        : kind(k)
    {
    }
    // Virtual because forget() deletes statements through this base type, and their column and
    // parameter maps must go with them.
    virtual ~CliHandle() = default;
    Kind kind;
    // The driver manager's handle. In a statement it turns null again when the connection is
    // disconnected, and liveStatement() rejects the record from then on.
    SQLHANDLE odbc = SQL_NULL_HANDLE;
    // Refusals queued by refuse(), oldest first. They wait here until error() takes them out, one
    // per call.
    std::deque<Diagnostic> own;
};

// A statement also keeps the 64-bit shadows of the caller's 32-bit fields. They must outlive the
// bind calls, since the driver manager reads or writes them at later fetches and executions.
struct CliStatement : CliHandle {
    CliStatement()
        : CliHandle(Kind::Statement)
    {
    }
    // Not owned. disconnect() compares it to find the statements that belong to a connection.
    CliHandle* connection = nullptr;
    // The last row array size the driver manager accepted, at least 1. Indicator shadows are sized
    // by it, and fetchScroll() uses it as the upper bound when copying.
    SQLULEN rowArraySize = 1;
    // The driver manager writes the rows of a fetch here; the caller's
    // 32-bit count (attribute 26) gets a copy.
    SQLULEN rowsFetchedShadow = 0;
    // The caller's field from SQL_ATTR_ROWS_FETCHED_PTR; while it is null no count is copied out.
    SQLUINTEGER* rowsFetched = nullptr;
    // The arguments of a column binding are kept because fetchScroll() has to bind the column
    // again when its shadow changes size.
    struct Column {
        SQLSMALLINT cType = 0;
        SQLPOINTER buffer = nullptr;
        SQLLEN bufferLength = 0;
        SQLINTEGER* indicators = nullptr; // the caller's, one per row
        std::vector<SQLLEN> shadow; // what the driver manager writes
    };
    // Keyed by column number, so binding a column again replaces its entry.
    std::map<SQLUSMALLINT, Column> columns;
    struct Parameter {
        SQLSMALLINT ioType = SQL_PARAM_INPUT;
        SQLINTEGER* indicator = nullptr;
        SQLLEN shadow = 0;
    };
    std::map<SQLUSMALLINT, Parameter> parameters;
};

// Handles the layer has handed out and not freed: a handle is used only
// when it is one of them, of the kind the call expects.
std::mutex g_lock;
// Guarded by g_lock. Membership is what makes a pointer received from the caller fit to
// dereference.
std::set<CliHandle*> g_live;

// Turns a caller's handle into its record, or null. T may be CliStatement only together with
// Kind::Statement, as the kind check is all that justifies the downcast.
template <typename T = CliHandle> T* live(SQLHANDLE handle, Kind kind)
{
    auto* record = static_cast<CliHandle*>(handle);
    std::lock_guard<std::mutex> hold(g_lock);
    // The order of the tests matters: the kind is read after the set has confirmed the pointer, so
    // a value that is not in the set is compared as an address and not dereferenced.
    if (!record || !g_live.count(record) || record->kind != kind)
        return nullptr;
    return static_cast<T*>(record);
}

// Called as the last step of an allocation, once the record is complete, so that no other call can
// find a half-built one.
void remember(CliHandle* record)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_live.insert(record);
}

// The record leaves the set before it is deleted, so a lookup cannot match memory already
// released. The delete itself touches nothing shared and runs outside the lock.
void forget(CliHandle* record)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_live.erase(record);
    }
    delete record;
}

bool succeeded(SQLRETURN status)
{
    return status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO;
}

// Queues a diagnostic of the layer and yields SQL_ERROR, so a refusing function can return the
// result directly. The text reaches the caller through error().
SQLRETURN refuse(CliHandle* record, const char* state, const char* message)
{
    record->own.push_back({ state, message });
    return SQL_ERROR;
}

// A 64-bit length or count in a 32-bit field: lengths beyond the field
// stay at its limit.
SQLINTEGER narrow(SQLLEN value)
{
    // For example 3,000,000,000 becomes 2,147,483,647, while SQL_NULL_DATA, which is -1, passes
    // unchanged and still marks a null.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<SQLINTEGER>(value);
}

SQLUINTEGER narrowUnsigned(SQLULEN value)
{
    // Only the upper limit can be exceeded here: 5,000,000,000 becomes 4,294,967,295.
    return value > UINT_MAX ? UINT_MAX : static_cast<SQLUINTEGER>(value);
}

// The CLI's own large and graphic SQL types as the ODBC types that stand
// for them.
SQLSMALLINT odbcSqlType(SQLSMALLINT sqlType)
{
    // Applied to the parameter types given to bindParameter(). The way back is not mapped:
    // describeCol() reports a type as the driver manager gives it.
    switch (sqlType) {
    case -99: // CLOB
        return SQL_LONGVARCHAR;
    case -98: // BLOB
        return SQL_LONGVARBINARY;
    case -350: // DBCLOB
    case -97: // LONG VARGRAPHIC
        return SQL_WLONGVARCHAR;
    case -96: // VARGRAPHIC
        return SQL_WVARCHAR;
    case -95: // GRAPHIC
        return SQL_WCHAR;
    // The ODBC 2 codes 9, 10 and 11 become the ODBC 3 codes 91, 92 and 93, in line with the
    // version set in allocEnv().
    case SQL_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
        return SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    default:
        return sqlType;
    }
}

// The CLI's date, time and timestamp C types are ODBC 3's typed ones.
SQLSMALLINT odbcCType(SQLSMALLINT cType)
{
    // Needed wherever a C type goes to the driver manager: in bindCol(), in the rebinding of
    // fetchScroll(), in getData() and in bindParameter(). SQL_C_DATE, 9, goes out as
    // SQL_C_TYPE_DATE, 91.
    switch (cType) {
    case SQL_C_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_C_TIME:
        return SQL_C_TYPE_TIME;
    case SQL_C_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    default:
        return cType;
    }
}

// The driver manager's installer library caches every setting it reads
// from the ODBC files and frees the cache only while loaded. Drivers that
// open the library at each connect and close it at disconnect (the SQLite
// driver does) lose the cache with it, a few kilobytes each log-on. Held
// open from the first environment on, the library and its cache stay and
// are used again. A system without the library is left as it is.
void keepInstallerLibraryLoaded()
{
    // The initializer of a local static runs once, and the handle is not closed, so the library's
    // load count cannot drop to zero when a driver closes its own reference. A null result is kept
    // too and the load is not tried again.
    static void* const installer = ::dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL);
    static_cast<void>(installer);
}

// ---- handles

SQLRETURN allocEnv(SQLHANDLE* environment)
{
    if (!environment)
        return SQL_ERROR;
    keepInstallerLibraryLoaded();
    *environment = SQL_NULL_HANDLE;
    auto* record = new (std::nothrow) CliHandle(Kind::Environment);
    // There is no environment yet on which to queue a diagnostic, so this failure carries no text,
    // unlike those of allocConnect() and allocStmt().
    if (!record)
        return SQL_ERROR;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &record->odbc))) {
        delete record;
        return SQL_ERROR;
    }
    // The layer speaks ODBC 3 to the driver manager.
    if (!succeeded(SQLSetEnvAttr(record->odbc, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        // Connections can be allocated on an environment only after its version is set, so a
        // failure here undoes both the driver manager's handle and the record.
        SQLFreeHandle(SQL_HANDLE_ENV, record->odbc);
        delete record;
        return SQL_ERROR;
    }
    remember(record);
    *environment = record;
    return SQL_SUCCESS;
}

// The output is nulled once the arguments are accepted, so a later failure leaves no stale handle
// with the caller. If the driver manager refuses, its diagnostic belongs to the environment, and
// error() finds it when asked with that handle.
SQLRETURN allocConnect(SQLHANDLE environment, SQLHANDLE* connection)
{
    CliHandle* env = live(environment, Kind::Environment);
    if (!env || !connection)
        return SQL_INVALID_HANDLE;
    *connection = SQL_NULL_HANDLE;
    auto* record = new (std::nothrow) CliHandle(Kind::Connection);
    if (!record)
        return refuse(env, "HY001", "Memory allocation error");
    const SQLRETURN status = SQLAllocHandle(SQL_HANDLE_DBC, env->odbc, &record->odbc);
    if (!succeeded(status)) {
        delete record;
        return status;
    }
    remember(record);
    *connection = record;
    return status;
}

// Follows allocConnect(), with the connection as parent. The driver manager wants the connection
// to be open at this point.
SQLRETURN allocStmt(SQLHANDLE connection, SQLHANDLE* statement)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc || !statement)
        return SQL_INVALID_HANDLE;
    *statement = SQL_NULL_HANDLE;
    auto* record = new (std::nothrow) CliStatement;
    if (!record)
        return refuse(dbc, "HY001", "Memory allocation error");
    const SQLRETURN status = SQLAllocHandle(SQL_HANDLE_STMT, dbc->odbc, &record->odbc);
    if (!succeeded(status)) {
        delete record;
        return status;
    }
    // Set before the record is published, because disconnect() relies on it to find this
    // statement.
    record->connection = dbc;
    // The count of every fetch is the layer's; attribute 26 only names the
    // caller's field that receives a copy.
    SQLSetStmtAttr(record->odbc, SQL_ATTR_ROWS_FETCHED_PTR, &record->rowsFetchedShadow, 0);
    remember(record);
    *statement = record;
    return status;
}

// The record goes only after the driver manager has released its handle. While connections are
// still allocated on the environment it refuses; the record then stays live, so the caller can
// read the error, free the connections and try again.
SQLRETURN freeEnv(SQLHANDLE environment)
{
    CliHandle* env = live(environment, Kind::Environment);
    if (!env)
        return SQL_INVALID_HANDLE;
    const SQLRETURN status = SQLFreeHandle(SQL_HANDLE_ENV, env->odbc);
    if (succeeded(status))
        forget(env);
    return status;
}

// Must come after disconnect(), which has by then detached the statement records that still point
// to this connection.
SQLRETURN freeConnect(SQLHANDLE connection)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    const SQLRETURN status = SQLFreeHandle(SQL_HANDLE_DBC, dbc->odbc);
    if (succeeded(status))
        forget(dbc);
    return status;
}

SQLRETURN disconnect(SQLHANDLE connection)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // live() has released g_lock by now. The mutex is not recursive, so live() must not be called
    // inside the locked block below.
    const SQLRETURN status = SQLDisconnect(dbc->odbc);
    if (succeeded(status)) {
        // The driver manager frees the connection's statements with it:
        // their records stay until dropped, without a handle behind them.
        std::lock_guard<std::mutex> hold(g_lock);
        // The records are kept because the caller still holds their handles. Nulling the inner
        // handle lets a later SQL_DROP delete the record without freeing the driver manager's
        // handle a second time.
        for (CliHandle* record : g_live)
            if (record->kind == Kind::Statement && static_cast<CliStatement*>(record)->connection == dbc)
                record->odbc = SQL_NULL_HANDLE;
    }
    return status;
}

// The lookup for calls that need a working statement. live() alone also accepts a record left
// behind by disconnect(), which is what freeStmt() and error() need.
CliStatement* liveStatement(SQLHANDLE statement)
{
    auto* record = live<CliStatement>(statement, Kind::Statement);
    return record && record->odbc != SQL_NULL_HANDLE ? record : nullptr;
}

SQLRETURN freeStmt(SQLHANDLE statement, SQLUSMALLINT option)
{
    auto* record = live<CliStatement>(statement, Kind::Statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    if (option == SQL_DROP) {
        SQLRETURN status = SQL_SUCCESS;
        // After a disconnect there is nothing left to free: the status stays SQL_SUCCESS and the
        // drop consists of deleting the record.
        if (record->odbc != SQL_NULL_HANDLE)
            status = SQLFreeHandle(SQL_HANDLE_STMT, record->odbc);
        if (succeeded(status))
            forget(record);
        return status;
    }
    if (record->odbc == SQL_NULL_HANDLE)
        return SQL_INVALID_HANDLE;
    // The driver manager must let go of its bindings before the maps are cleared, since until then
    // it holds the addresses of the shadows inside them.
    const SQLRETURN status = SQLFreeStmt(record->odbc, option);
    if (succeeded(status) && option == SQL_UNBIND)
        record->columns.clear();
    if (succeeded(status) && option == SQL_RESET_PARAMS)
        record->parameters.clear();
    return status;
}

// ---- connections

SQLRETURN connect(SQLHANDLE connection, SQLCHAR* server, SQLSMALLINT serverLength, SQLCHAR* user,
    SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // The lengths are 16 bits wide on both sides and need no conversion; SQL_NTS for a terminated
    // string passes through as well.
    return SQLConnect(dbc->odbc, server, serverLength, user, userLength, password, passwordLength);
}

// A connection handle takes precedence, and the environment is then not even checked. With a null
// connection the transaction ends on all connections of the environment, as SQLEndTran does for an
// environment handle.
SQLRETURN transact(SQLHANDLE environment, SQLHANDLE connection, SQLUSMALLINT type)
{
    if (connection != SQL_NULL_HANDLE) {
        CliHandle* dbc = live(connection, Kind::Connection);
        return dbc ? SQLEndTran(SQL_HANDLE_DBC, dbc->odbc, static_cast<SQLSMALLINT>(type)) : SQL_INVALID_HANDLE;
    }
    CliHandle* env = live(environment, Kind::Environment);
    return env ? SQLEndTran(SQL_HANDLE_ENV, env->odbc, static_cast<SQLSMALLINT>(type)) : SQL_INVALID_HANDLE;
}

// The answer goes straight into the caller's buffer, so the handle types have to be refused before
// the driver manager is called.
SQLRETURN getInfo(
    SQLHANDLE connection, SQLUSMALLINT type, SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // The driver's own handles are pointer-sized answers the CLI does not
    // give out.
    if (type == SQL_DRIVER_HENV || type == SQL_DRIVER_HDBC || type == SQL_DRIVER_HSTMT || type == SQL_DRIVER_HDESC)
        return refuse(dbc, "HY096", "Information type out of range");
    return SQLGetInfo(dbc->odbc, type, buffer, bufferLength, length);
}

// The value arrives directly and is widened without a sign, whereas setConnectAttr() reads an
// integer from an address.
SQLRETURN setConnectOption(SQLHANDLE connection, SQLUSMALLINT option, SQLUINTEGER value)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    return SQLSetConnectOption(dbc->odbc, option, static_cast<SQLULEN>(value));
}

SQLRETURN setConnectAttr(SQLHANDLE connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    CliHandle* dbc = live(connection, Kind::Connection);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    if (length == SQL_IS_INTEGER || length == SQL_IS_UINTEGER) {
        // The 32-bit value is read from its address and handed to the
        // driver manager by value, as it takes integer attributes.
        if (!value)
            return refuse(dbc, "HY009", "Invalid use of null pointer");
        // Copied bytewise, so the caller's address needs no particular alignment.
        SQLUINTEGER number = 0;
        std::memcpy(&number, value, sizeof number);
        // The length code decides how the 32 bits are widened: FFFFFFFF goes out as -1 under
        // SQL_IS_INTEGER and as 4,294,967,295 under SQL_IS_UINTEGER.
        const SQLPOINTER passed = length == SQL_IS_INTEGER
            ? reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(static_cast<SQLINTEGER>(number)))
            : reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(number));
        return SQLSetConnectAttr(dbc->odbc, attribute, passed, length);
    }
    // With any other length the value is passed as it came, as for strings, where it is the
    // address of the text.
    return SQLSetConnectAttr(dbc->odbc, attribute, value, length);
}

// The position in the list is kept by the driver manager on the environment handle. The caller
// steps through with SQL_FETCH_NEXT until SQL_NO_DATA.
SQLRETURN dataSources(SQLHANDLE environment, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameCapacity,
    SQLSMALLINT* nameLength, SQLCHAR* description, SQLSMALLINT descriptionCapacity, SQLSMALLINT* descriptionLength)
{
    CliHandle* env = live(environment, Kind::Environment);
    if (!env)
        return SQL_INVALID_HANDLE;
    return SQLDataSources(
        env->odbc, direction, name, nameCapacity, nameLength, description, descriptionCapacity, descriptionLength);
}

// Asks the most specific handle that is not null: statement, then connection, then environment.
// The remaining handles are ignored. A call delivers one record, so the caller repeats it until
// SQL_NO_DATA.
SQLRETURN error(SQLHANDLE environment, SQLHANDLE connection, SQLHANDLE statement, SQLCHAR* state,
    SQLINTEGER* nativeCode, SQLCHAR* message, SQLSMALLINT messageCapacity, SQLSMALLINT* messageLength)
{
    CliHandle* record = nullptr;
    SQLSMALLINT type = 0;
    if (statement != SQL_NULL_HANDLE) {
        // Uses live() and not liveStatement(), so refusals queued on a statement can still be read
        // after its connection is gone.
        record = live(statement, Kind::Statement);
        type = SQL_HANDLE_STMT;
    } else if (connection != SQL_NULL_HANDLE) {
        record = live(connection, Kind::Connection);
        type = SQL_HANDLE_DBC;
    } else {
        record = live(environment, Kind::Environment);
        type = SQL_HANDLE_ENV;
    }
    if (!record)
        return SQL_INVALID_HANDLE;
    std::string text;
    SQLINTEGER code = 0;
    char sqlState[6] = {};
    // Entries of the layer come first and report a native code of 0. The entry is removed at once,
    // even if its message is cut to the capacity further down.
    if (!record->own.empty()) {
        std::memcpy(sqlState, record->own.front().state.c_str(), 5);
        text = record->own.front().message;
        record->own.pop_front();
    } else {
        // A statement detached by disconnect() has no driver manager records to ask for, so its
        // list ends here.
        if (record->odbc == SQL_NULL_HANDLE)
            return SQL_NO_DATA;
        // The driver manager's next record; its message is read whole and
        // cut to the caller's capacity below.
        SQLCHAR buffer[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        SQLSMALLINT length = 0;
        // SQLError takes three handles and reports on the most specific one that is set. Filling a
        // single slot makes it report on exactly this record.
        SQLHANDLE handles[3] = { SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT };
        handles[type == SQL_HANDLE_ENV ? 0 : type == SQL_HANDLE_DBC ? 1 : 2] = record->odbc;
        const SQLRETURN status = SQLError(handles[0], handles[1], handles[2], reinterpret_cast<SQLCHAR*>(sqlState),
            &code, buffer, SQL_MAX_MESSAGE_LENGTH, &length);
        // SQL_NO_DATA leaves here as well, with none of the caller's output fields written.
        if (!succeeded(status))
            return status;
        // The reported length is held between 0 and the buffer's size, because a driver may report
        // the full length of a message it had to cut.
        text.assign(reinterpret_cast<const char*>(buffer),
            length < 0                            ? 0
                : length > SQL_MAX_MESSAGE_LENGTH ? SQL_MAX_MESSAGE_LENGTH
                                                  : length);
    }
    // The CLI ends each message with a carriage return and a line feed,
    // which its callers drop.
    text += "\r\n";
    // Five characters and the terminating zero, so the caller's field needs room for six bytes.
    if (state)
        std::memcpy(state, sqlState, 6);
    if (nativeCode)
        *nativeCode = code;
    // The length before any cut, with the line ending but without the terminating zero, so the
    // caller can tell how much room the whole message needs.
    if (messageLength)
        *messageLength = static_cast<SQLSMALLINT>(text.size() > SHRT_MAX ? SHRT_MAX : text.size());
    if (message && messageCapacity > 0) {
        // One byte is kept for the terminating zero. "Optional feature not implemented" with its
        // line ending has 34 characters; a capacity of 20 takes 19 of them plus the zero, reports
        // the length 34 and returns SQL_SUCCESS_WITH_INFO.
        const size_t room = static_cast<size_t>(messageCapacity) - 1;
        const size_t copied = text.size() < room ? text.size() : room;
        std::memcpy(message, text.data(), copied);
        message[copied] = 0;
        if (copied < text.size())
            return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// ---- statements

SQLRETURN setStmtAttr(SQLHANDLE statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // Integer attributes travel in the pointer itself. For attributes that really are addresses
    // this number has no meaning and is not used.
    const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // Not passed on: allocStmt() has already given the driver manager rowsFetchedShadow, and
        // with this address it would write 64 bits into a 32-bit field.
        record->rowsFetched = static_cast<SQLUINTEGER*>(value);
        return SQL_SUCCESS;
    // Columns that are already bound keep their old shadow for now; fetchScroll() adjusts them
    // before the next fetch.
    case SQL_ATTR_ROW_ARRAY_SIZE: {
        const SQLRETURN status = SQLSetStmtAttr(record->odbc, attribute, value, length);
        if (succeeded(status))
            record->rowArraySize = number < 1 ? 1 : number;
        return status;
    }
    case SQL_ATTR_ROW_BIND_TYPE:
        // Indicators are copied element by element from a column-wise
        // array; rows laid out as records are not offered.
        if (number != SQL_BIND_BY_COLUMN)
            return refuse(record, "HYC00", "Optional feature not implemented");
        return SQLSetStmtAttr(record->odbc, attribute, value, length);
    // A parameter has one shadow and not an array of them, so just a single set of parameters can
    // be carried.
    case SQL_ATTR_PARAMSET_SIZE:
        if (number != 1)
            return refuse(record, "HYC00", "Optional feature not implemented");
        return SQLSetStmtAttr(record->odbc, attribute, value, length);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        // Pointers to fields the driver manager would fill with 64 bits.
        return refuse(record, "HYC00", "Optional feature not implemented");
    default:
        return SQLSetStmtAttr(record->odbc, attribute, value, length);
    }
}

// Binds the caller's data buffer directly, but puts a shadow array in place of the 32-bit
// indicators. A null buffer together with null indicators unbinds the column.
SQLRETURN bindCol(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
    SQLINTEGER bufferLength, SQLINTEGER* indicators)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    if (!buffer && !indicators) {
        const SQLRETURN status = SQLBindCol(record->odbc, column, cType, nullptr, 0, nullptr);
        if (succeeded(status))
            record->columns.erase(column);
        return status;
    }
    // Built aside and stored only on success, so after a failed bind the earlier entry and its
    // shadow are still in place.
    CliStatement::Column bound;
    bound.cType = cType;
    bound.buffer = buffer;
    bound.bufferLength = bufferLength;
    bound.indicators = indicators;
    // One 64-bit element per row: with a row array of 10 the driver manager gets ten. Without
    // indicators there is no shadow, and it gets a null pointer.
    if (indicators)
        bound.shadow.assign(record->rowArraySize, 0);
    const SQLRETURN status = SQLBindCol(
        record->odbc, column, odbcCType(cType), buffer, bufferLength, indicators ? bound.shadow.data() : nullptr);
    if (succeeded(status))
        record->columns[column] = std::move(bound); // the vector's storage moves with it
    return status;
}

// Works in three steps whose order matters: bring the shadows to the current row array size, fetch
// into them, then copy the lengths and the row count to the caller's 32-bit fields.
SQLRETURN fetchScroll(SQLHANDLE statement, SQLSMALLINT orientation, SQLINTEGER offset)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // A row array that grew since a column was bound gets a larger shadow.
    for (auto& [number, column] : record->columns) {
        // Any difference in size leads to a new binding. A column bound at 1 row and fetched at
        // 100 would otherwise have the driver manager write 99 elements past the end of its
        // shadow.
        if (!column.indicators || column.shadow.size() == record->rowArraySize)
            continue;
        // This may move the vector's storage, which leaves the driver manager with an old address
        // until the bind that follows. Nothing may be fetched in between.
        column.shadow.assign(record->rowArraySize, 0);
        const SQLRETURN bound = SQLBindCol(
            record->odbc, number, odbcCType(column.cType), column.buffer, column.bufferLength, column.shadow.data());
        if (!succeeded(bound))
            return bound;
    }
    // Cleared first, so a fetch that sets no count reads as no rows and not as the count of the
    // previous fetch.
    record->rowsFetchedShadow = 0;
    const SQLRETURN status = SQLFetchScroll(record->odbc, orientation, offset);
    // Bounded by the row array size, which is also the length of the shadows read below. If 30
    // rows arrive for an array of 100, indicators 0 to 29 are written and the others keep their
    // values.
    const SQLULEN rows
        = record->rowsFetchedShadow < record->rowArraySize ? record->rowsFetchedShadow : record->rowArraySize;
    if (succeeded(status)) {
        for (auto& [number, column] : record->columns)
            if (column.indicators)
                for (SQLULEN row = 0; row < rows; ++row)
                    column.indicators[row] = narrow(column.shadow[row]);
    }
    // SQL_NO_DATA does not count as success here, so the end of the result set gives the caller a
    // count of 0.
    if (record->rowsFetched)
        *record->rowsFetched = succeeded(status) ? narrowUnsigned(rows) : 0;
    return status;
}

SQLRETURN getData(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
    SQLINTEGER bufferLength, SQLINTEGER* indicator)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // A local is enough, unlike in bindCol(), because the driver manager fills the length during
    // the call and does not keep its address.
    SQLLEN length = 0;
    const SQLRETURN status = SQLGetData(record->odbc, column, odbcCType(cType), buffer, bufferLength, &length);
    // After SQL_NO_DATA or an error the caller's indicator keeps its earlier value.
    if (indicator && succeeded(status))
        *indicator = narrow(length);
    return status;
}

SQLRETURN describeCol(SQLHANDLE statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameCapacity,
    SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // The size is the one output that differs in width; the other fields are filled by the driver
    // manager directly.
    SQLULEN columnSize = 0;
    const SQLRETURN status
        = SQLDescribeCol(record->odbc, column, name, nameCapacity, nameLength, sqlType, &columnSize, digits, nullable);
    if (size && succeeded(status))
        *size = narrowUnsigned(columnSize);
    return status;
}

SQLRETURN numResultCols(SQLHANDLE statement, SQLSMALLINT* count)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLNumResultCols(record->odbc, count) : SQL_INVALID_HANDLE;
}

SQLRETURN rowCount(SQLHANDLE statement, SQLINTEGER* rows)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // A count of -1, which ODBC uses when the number of rows is not available, survives the
    // narrowing.
    SQLLEN count = 0;
    const SQLRETURN status = SQLRowCount(record->odbc, &count);
    if (rows && succeeded(status))
        *rows = narrow(count);
    return status;
}

// The value buffer is not copied but stays the caller's, and it has to remain valid until the
// statement has executed.
SQLRETURN bindParameter(SQLHANDLE statement, SQLUSMALLINT index, SQLSMALLINT ioType, SQLSMALLINT cType,
    SQLSMALLINT sqlType, SQLUINTEGER size, SQLSMALLINT digits, SQLPOINTER value, SQLINTEGER bufferLength,
    SQLINTEGER* indicator)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    // The map keeps the parameter where it is, so the shadow's address
    // stays valid for the driver manager until the parameters are reset.
    CliStatement::Parameter& parameter = record->parameters[index];
    parameter.ioType = ioType;
    parameter.indicator = indicator;
    // Just a starting value, as parametersIn() reads the caller's field again at each execution.
    parameter.shadow = indicator ? *indicator : 0;
    // A missing indicator must go out as null. The address of a shadow holding 0 would instead
    // declare a value of length zero.
    const SQLRETURN status = SQLBindParameter(record->odbc, index, ioType, odbcCType(cType), odbcSqlType(sqlType), size,
        digits, value, bufferLength, indicator ? &parameter.shadow : nullptr);
    if (!succeeded(status))
        record->parameters.erase(index);
    return status;
}

// The caller's indicators are read when the statement executes.
void parametersIn(CliStatement& record)
{
    // This lets a caller bind once and change lengths between executions: storing -1,
    // SQL_NULL_DATA, in the field sends a null the next time.
    for (auto& [index, parameter] : record.parameters)
        if (parameter.indicator)
            parameter.shadow = *parameter.indicator;
}

// Output parameters get their lengths back once execution is over.
void parametersOut(CliStatement& record)
{
    // Plain input parameters are skipped, so the caller's own length fields are not written to.
    for (auto& [index, parameter] : record.parameters)
        if (parameter.indicator && (parameter.ioType == SQL_PARAM_OUTPUT || parameter.ioType == SQL_PARAM_INPUT_OUTPUT))
            *parameter.indicator = narrow(parameter.shadow);
}

// Parameter indicators are not read here, so parameters may be bound before or after preparing.
SQLRETURN prepare(SQLHANDLE statement, SQLCHAR* text, SQLINTEGER length)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLPrepare(record->odbc, text, length) : SQL_INVALID_HANDLE;
}

SQLRETURN execute(SQLHANDLE statement)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    parametersIn(*record);
    const SQLRETURN status = SQLExecute(record->odbc);
    // SQL_NEED_DATA means that execution is waiting for parameter data and has no output yet;
    // paramData() does the copying later. After an error the copy still runs, and a shadow nobody
    // wrote to gives the caller back the value parametersIn() had read.
    if (status != SQL_NEED_DATA)
        parametersOut(*record);
    return status;
}

// The same steps around the call as in execute(), for text that was not prepared. A change to the
// handling of parameters has to be made in both.
SQLRETURN execDirect(SQLHANDLE statement, SQLCHAR* text, SQLINTEGER length)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    parametersIn(*record);
    const SQLRETURN status = SQLExecDirect(record->odbc, text, length);
    if (status != SQL_NEED_DATA)
        parametersOut(*record);
    return status;
}

// Continues an execution that stopped with SQL_NEED_DATA. The token is the value pointer the
// caller gave to bindParameter(), which tells it which parameter is wanted.
SQLRETURN paramData(SQLHANDLE statement, SQLPOINTER* token)
{
    CliStatement* record = liveStatement(statement);
    if (!record)
        return SQL_INVALID_HANDLE;
    const SQLRETURN status = SQLParamData(record->odbc, token);
    // Any other result ends the execution begun in execute() or execDirect(), so the output
    // lengths they held back are delivered now.
    if (status != SQL_NEED_DATA)
        parametersOut(*record);
    return status;
}

// Supplies data between two paramData() calls, in several pieces if need be. The signed length
// widens with its sign, so -1 still stands for a null.
SQLRETURN putData(SQLHANDLE statement, SQLPOINTER data, SQLINTEGER length)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLPutData(record->odbc, data, length) : SQL_INVALID_HANDLE;
}

// Column bindings stay in force for the next result set, so their entries and shadows are left
// alone.
SQLRETURN moreResults(SQLHANDLE statement)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLMoreResults(record->odbc) : SQL_INVALID_HANDLE;
}

// As with the other catalog calls below, the answer is a result set on the statement, read through
// bindCol() and fetchScroll() or through getData().
SQLRETURN tables(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* types, SQLSMALLINT typesLength)
{
    CliStatement* record = liveStatement(statement);
    return record
        ? SQLTables(record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength, types, typesLength)
        : SQL_INVALID_HANDLE;
}

SQLRETURN columns(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* column, SQLSMALLINT columnLength)
{
    CliStatement* record = liveStatement(statement);
    return record
        ? SQLColumns(record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength, column, columnLength)
        : SQL_INVALID_HANDLE;
}

SQLRETURN procedureColumns(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* column, SQLSMALLINT columnLength)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLProcedureColumns(
               record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength, column, columnLength)
                  : SQL_INVALID_HANDLE;
}

SQLRETURN procedures(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLProcedures(record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength)
                  : SQL_INVALID_HANDLE;
}

SQLRETURN primaryKeys(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength)
{
    CliStatement* record = liveStatement(statement);
    return record ? SQLPrimaryKeys(record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength)
                  : SQL_INVALID_HANDLE;
}

SQLRETURN statistics(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy)
{
    CliStatement* record = liveStatement(statement);
    return record
        ? SQLStatistics(record->odbc, catalog, catalogLength, owner, ownerLength, name, nameLength, unique, accuracy)
        : SQL_INVALID_HANDLE;
}

// The call sites name Proc explicitly, so a function whose signature differs from the type in the
// header does not compile. The cast to an object pointer relies on the platform, as dlsym does.
template <typename Proc> void* entry(Proc proc)
{
    return reinterpret_cast<void*>(proc);
}

} // namespace

// Returns the address of the function behind an ordinal. The caller must cast it back to the same
// Proc type that is named beside the ordinal here, since the pointer itself carries no signature.
extern "C" VX_EXPORT void* DB2CLIOrdinal(unsigned ordinal)
{
    using namespace db2cli;
    switch (ordinal) {
    case kAllocConnect:
        return entry<AllocConnectProc>(&allocConnect);
    case kAllocEnv:
        return entry<AllocEnvProc>(&allocEnv);
    case kAllocStmt:
        return entry<AllocStmtProc>(&allocStmt);
    case kBindCol:
        return entry<BindColProc>(&bindCol);
    case kConnect:
        return entry<ConnectProc>(&connect);
    case kDescribeCol:
        return entry<DescribeColProc>(&describeCol);
    case kDisconnect:
        return entry<DisconnectProc>(&disconnect);
    case kError:
        return entry<ErrorProc>(&error);
    case kExecDirect:
        return entry<TextProc>(&execDirect);
    case kExecute:
        return entry<StatementProc>(&execute);
    case kFreeConnect:
        return entry<HandleProc>(&freeConnect);
    case kFreeEnv:
        return entry<HandleProc>(&freeEnv);
    case kFreeStmt:
        return entry<FreeStmtProc>(&freeStmt);
    case kNumResultCols:
        return entry<NumResultColsProc>(&numResultCols);
    case kPrepare:
        return entry<TextProc>(&prepare);
    case kRowCount:
        return entry<RowCountProc>(&rowCount);
    case kTransact:
        return entry<TransactProc>(&transact);
    case kColumns:
        return entry<CatalogProc>(&columns);
    case kGetData:
        return entry<GetDataProc>(&getData);
    case kGetInfo:
        return entry<GetInfoProc>(&getInfo);
    case kParamData:
        return entry<ParamDataProc>(&paramData);
    case kPutData:
        return entry<PutDataProc>(&putData);
    case kSetConnectOption:
        return entry<SetConnectOptionProc>(&setConnectOption);
    case kStatistics:
        return entry<StatisticsProc>(&statistics);
    case kTables:
        return entry<CatalogProc>(&tables);
    case kMoreResults:
        return entry<StatementProc>(&moreResults);
    case kProcedureColumns:
        return entry<CatalogProc>(&procedureColumns);
    case kProcedures:
        return entry<ProceduresProc>(&procedures);
    case kPrimaryKeys:
        return entry<ProceduresProc>(&primaryKeys);
    case kBindParameter:
        return entry<BindParameterProc>(&bindParameter);
    case kSetConnectAttr:
        return entry<SetConnectAttrProc>(&setConnectAttr);
    case kSetStmtAttr:
        return entry<SetStmtAttrProc>(&setStmtAttr);
    case kDataSources:
        return entry<DataSourcesProc>(&dataSources);
    case kFetchScroll:
        return entry<FetchScrollProc>(&fetchScroll);
    // An ordinal without an entry yields null, so the result has to be tested before it is called.
    default:
        return nullptr;
    }
}
