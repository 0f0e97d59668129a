#pragma once

// The fetch benchmark's bare ODBC loops, kept apart from the host's headers
// (whose Win32 type names clash with the driver manager's), over a
// connection of their own to a data source and three columns (integer,
// 20-character text, double): a block of rows bound column-wise and read
// with SQLFetchScroll, and the loop most programs write, a row at a time
// with SQLFetch and each cell read with SQLGetData into the same C types.

#include <cstddef>
#include <cstdint>
#include <vector>

class BareOdbcLoop {
public:
    BareOdbcLoop() = default;
    ~BareOdbcLoop();
    BareOdbcLoop(const BareOdbcLoop&) = delete;
    BareOdbcLoop& operator=(const BareOdbcLoop&) = delete;

    bool connect(const char* dataSource, size_t blockRows);
    // Runs a query of the three columns and reads all its rows: their
    // count, or -1 when the query fails.
    int64_t readAll(const char* query);
    // The same a row at a time (SQLFetch, then SQLGetData per cell).
    int64_t readRows(const char* query);

private:
    void* m_environment = nullptr;
    void* m_connection = nullptr;
    void* m_statement = nullptr;
    void* m_rowStatement = nullptr; // one row a fetch, nothing bound
    bool m_connected = false;
    size_t m_block = 0;
    std::vector<int32_t> m_integers;
    std::vector<char> m_texts;
    std::vector<double> m_doubles;
    std::vector<int64_t> m_indicators;
    uint64_t m_fetched = 0;
};
