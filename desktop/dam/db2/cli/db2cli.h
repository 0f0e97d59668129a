#pragma once

// DB2CLI.so: the DB2 call level interface that ovrel imports by ordinal,
// over the ODBC driver manager (unixODBC). The CLI's own types are used:
// 16-bit statuses and small integers, 32-bit integers for every length,
// indicator, size and row count, pointer-sized handles. The ODBC driver
// manager of a 64-bit build writes 64-bit lengths and counts (SQLLEN,
// SQLULEN); the layer gives it 64-bit fields of its own and copies them
// into the caller's 32-bit fields after each call, so that no call ever
// writes 8 bytes into a 4-byte field.
//
// The library exports one entry, `DB2CLIOrdinal`, which answers the
// function of an ordinal (null for an ordinal it does not have); callers
// resolve the ordinals they use once, as a linker resolves imports by
// ordinal.

#include <sql.h>

#include <cstdint>

static_assert(sizeof(SQLINTEGER) == 4 && sizeof(SQLUINTEGER) == 4, "the CLI's integers are 32-bit");
static_assert(sizeof(SQLSMALLINT) == 2 && sizeof(SQLRETURN) == 2, "the CLI's small integers are 16-bit");

namespace db2cli {

// Import ordinals of the CLI functions.
enum Ordinal : unsigned {
    kAllocConnect = 1,
    kAllocEnv = 2,
    kAllocStmt = 3,
    kBindCol = 4,
    kConnect = 7,
    kDescribeCol = 8,
    kDisconnect = 9,
    kError = 10,
    kExecDirect = 11,
    kExecute = 12,
    kFreeConnect = 14,
    kFreeEnv = 15,
    kFreeStmt = 16,
    kNumResultCols = 18,
    kPrepare = 19,
    kRowCount = 20,
    kTransact = 23,
    kColumns = 40,
    kGetData = 43,
    kGetInfo = 45,
    kParamData = 48,
    kPutData = 49,
    kSetConnectOption = 50,
    kStatistics = 53,
    kTables = 54,
    kMoreResults = 61,
    kPrimaryKeys = 65,
    kProcedureColumns = 66,
    kProcedures = 67,
    kBindParameter = 72,
    kSetConnectAttr = 73,
    kSetStmtAttr = 74,
    kDataSources = 200,
    kFetchScroll = 1021,
};

using AllocConnectProc = SQLRETURN (*)(SQLHANDLE environment, SQLHANDLE* connection);
using AllocEnvProc = SQLRETURN (*)(SQLHANDLE* environment);
using AllocStmtProc = SQLRETURN (*)(SQLHANDLE connection, SQLHANDLE* statement);
// The indicator array has one 32-bit element per row of the row array.
using BindColProc = SQLRETURN (*)(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
    SQLINTEGER bufferLength, SQLINTEGER* indicators);
using ConnectProc = SQLRETURN (*)(SQLHANDLE connection, SQLCHAR* server, SQLSMALLINT serverLength, SQLCHAR* user,
    SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength);
using DescribeColProc = SQLRETURN (*)(SQLHANDLE statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameCapacity,
    SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLUINTEGER* size, SQLSMALLINT* digits, SQLSMALLINT* nullable);
using DisconnectProc = SQLRETURN (*)(SQLHANDLE connection);
using ErrorProc = SQLRETURN (*)(SQLHANDLE environment, SQLHANDLE connection, SQLHANDLE statement, SQLCHAR* state,
    SQLINTEGER* nativeCode, SQLCHAR* message, SQLSMALLINT messageCapacity, SQLSMALLINT* messageLength);
using TextProc = SQLRETURN (*)(SQLHANDLE statement, SQLCHAR* text, SQLINTEGER length); // 11, 19
using StatementProc = SQLRETURN (*)(SQLHANDLE statement); // 12, 61
using HandleProc = SQLRETURN (*)(SQLHANDLE handle); // 14, 15
using FreeStmtProc = SQLRETURN (*)(SQLHANDLE statement, SQLUSMALLINT option);
using NumResultColsProc = SQLRETURN (*)(SQLHANDLE statement, SQLSMALLINT* count);
using RowCountProc = SQLRETURN (*)(SQLHANDLE statement, SQLINTEGER* rows);
using TransactProc = SQLRETURN (*)(SQLHANDLE environment, SQLHANDLE connection, SQLUSMALLINT type);
// Catalog functions with three names: 54 tables (the fourth is the table
// types), 40 columns and 66 procedure columns (the fourth is the column).
using CatalogProc = SQLRETURN (*)(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* fourth, SQLSMALLINT fourthLength);
// Catalog functions with two names and a third: 67 procedures (the
// procedure name) and 65 primary keys (the table name).
using ProceduresProc = SQLRETURN (*)(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength);
using StatisticsProc = SQLRETURN (*)(SQLHANDLE statement, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* owner,
    SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
using GetDataProc = SQLRETURN (*)(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
    SQLINTEGER bufferLength, SQLINTEGER* indicator);
using GetInfoProc = SQLRETURN (*)(
    SQLHANDLE connection, SQLUSMALLINT type, SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length);
using ParamDataProc = SQLRETURN (*)(SQLHANDLE statement, SQLPOINTER* token);
using PutDataProc = SQLRETURN (*)(SQLHANDLE statement, SQLPOINTER data, SQLINTEGER length);
using SetConnectOptionProc = SQLRETURN (*)(SQLHANDLE connection, SQLUSMALLINT option, SQLUINTEGER value);
// The indicator is one 32-bit field, read when the statement executes.
using BindParameterProc
    = SQLRETURN (*)(SQLHANDLE statement, SQLUSMALLINT index, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
        SQLUINTEGER size, SQLSMALLINT digits, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* indicator);
// Connection attributes: an integer attribute (length -5 or -6) travels by
// the address of its 32-bit value.
using SetConnectAttrProc
    = SQLRETURN (*)(SQLHANDLE connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
// Statement attributes: integers by value; attribute 26 (rows fetched) is
// the address of a 32-bit count.
using SetStmtAttrProc = SQLRETURN (*)(SQLHANDLE statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
using DataSourcesProc
    = SQLRETURN (*)(SQLHANDLE environment, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameCapacity,
        SQLSMALLINT* nameLength, SQLCHAR* description, SQLSMALLINT descriptionCapacity, SQLSMALLINT* descriptionLength);
using FetchScrollProc = SQLRETURN (*)(SQLHANDLE statement, SQLSMALLINT orientation, SQLINTEGER offset);

// The library's one export.
using OrdinalProc = void* (*)(unsigned ordinal);
constexpr const char* kOrdinalEntry = "DB2CLIOrdinal";

} // namespace db2cli
