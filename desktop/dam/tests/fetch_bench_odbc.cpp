/*
 * Reads the same three-column result in two ways so that their costs can be compared. connect must
 * succeed first: it opens the connection, allocates one statement for each loop and sizes the
 * buffers that readAll binds. Each read executes its query, drains the cursor and closes it, so
 * the statement can be executed again. The integers are summed and the other values passed to
 * DoNotOptimize, so the compiler keeps the reads.
 */
#include "fetch_bench_odbc.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

namespace {

// Twenty characters plus the terminating zero that SQL_C_CHAR writes.
constexpr SQLLEN kTextSize = 21;

bool succeeded(SQLRETURN status)
{
    return status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO;
}

SQLCHAR* text(const char* value)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(value));
}

// m_indicators and m_fetched are handed to the driver as SQLLEN and SQLULEN storage, so the widths
// must match.
static_assert(sizeof(SQLLEN) == sizeof(int64_t) && sizeof(SQLULEN) == sizeof(uint64_t), "64-bit driver manager");

} // namespace

BareOdbcLoop::~BareOdbcLoop()
{
    // Children go before parents: statements, then the connection (disconnected before it is
    // freed), then the environment. The checks let a connect that stopped halfway be cleaned up
    // too.
    if (m_statement)
        SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
    if (m_rowStatement)
        SQLFreeHandle(SQL_HANDLE_STMT, m_rowStatement);
    if (m_connected)
        SQLDisconnect(m_connection);
    if (m_connection)
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    if (m_environment)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

bool BareOdbcLoop::connect(const char* dataSource, size_t blockRows)
{
    m_block = blockRows < 1 ? 1 : blockRows;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment))
        || !succeeded(
            SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))
        || !succeeded(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection)))
        return false;
    m_connected = succeeded(SQLConnect(m_connection, text(dataSource), SQL_NTS, nullptr, 0, nullptr, 0));
    if (!m_connected || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement))
        || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_rowStatement)))
        return false;
    m_integers.assign(m_block, 0);
    m_texts.assign(m_block * static_cast<size_t>(kTextSize), 0);
    m_doubles.assign(m_block, 0);
    // One run of m_block indicators per column: with blocks of 100, column 2 starts at 100 and
    // column 3 at 200.
    m_indicators.assign(3 * m_block, 0);
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(m_block), 0);
    // The driver writes each fetch's row count through this pointer, so the object must stay at
    // its address.
    SQLSetStmtAttr(m_statement, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0);
    return true;
}

int64_t BareOdbcLoop::readAll(const char* query)
{
    if (!m_statement || !succeeded(SQLExecDirect(m_statement, text(query), SQL_NTS)))
        return -1;
    SQLLEN* indicators = reinterpret_cast<SQLLEN*>(m_indicators.data());
    SQLBindCol(m_statement, 1, SQL_C_SLONG, m_integers.data(), sizeof(int32_t), indicators);
    SQLBindCol(m_statement, 2, SQL_C_CHAR, m_texts.data(), kTextSize, indicators + m_block);
    SQLBindCol(m_statement, 3, SQL_C_DOUBLE, m_doubles.data(), sizeof(double), indicators + 2 * m_block);
    int64_t rows = 0;
    int64_t sum = 0;
    // The last block may be short: 250 rows in blocks of 100 arrive as 100, 100 and 50, then
    // SQL_NO_DATA ends the loop.
    while (succeeded(SQLFetchScroll(m_statement, SQL_FETCH_NEXT, 0))) {
        for (uint64_t row = 0; row < m_fetched; ++row)
            sum += m_integers[row];
        benchmark::DoNotOptimize(m_texts.data());
        benchmark::DoNotOptimize(m_doubles.data());
        rows += static_cast<int64_t>(m_fetched);
    }
    benchmark::DoNotOptimize(sum);
    SQLFreeStmt(m_statement, SQL_CLOSE);
    SQLFreeStmt(m_statement, SQL_UNBIND);
    return rows;
}

int64_t BareOdbcLoop::readRows(const char* query)
{
    if (!m_rowStatement || !succeeded(SQLExecDirect(m_rowStatement, text(query), SQL_NTS)))
        return -1;
    int64_t rows = 0;
    int64_t sum = 0;
    SQLINTEGER integer = 0;
    char characters[kTextSize];
    double number = 0;
    SQLLEN indicator = 0;
    while (succeeded(SQLFetch(m_rowStatement))) {
        if (!succeeded(SQLGetData(m_rowStatement, 1, SQL_C_SLONG, &integer, sizeof integer, &indicator))
            || !succeeded(SQLGetData(m_rowStatement, 2, SQL_C_CHAR, characters, kTextSize, &indicator))
            || !succeeded(SQLGetData(m_rowStatement, 3, SQL_C_DOUBLE, &number, sizeof number, &indicator))) {
            // Replaces the count so far, and the break still reaches the cursor's close.
            rows = -1;
            break;
        }
        sum += integer;
        benchmark::DoNotOptimize(characters);
        benchmark::DoNotOptimize(number);
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    SQLFreeStmt(m_rowStatement, SQL_CLOSE);
    return rows;
}
