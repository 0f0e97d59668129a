#pragma once

// The fetch benchmark's bare ODBC loop, kept apart from the host's headers
// (whose Win32 type names clash with the driver manager's): a statement of
// its own over a data source, three columns (integer, 20-character text,
// double) bound column-wise for a block of rows and read with
// SQLFetchScroll.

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

private:
    void* m_environment = nullptr;
    void* m_connection = nullptr;
    void* m_statement = nullptr;
    bool m_connected = false;
    size_t m_block = 0;
    std::vector<int32_t> m_integers;
    std::vector<char> m_texts;
    std::vector<double> m_doubles;
    std::vector<int64_t> m_indicators;
    uint64_t m_fetched = 0;
};
