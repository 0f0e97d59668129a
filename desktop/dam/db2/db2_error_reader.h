#pragma once

// Reads the native errors of the CLI handles of a session or statement, one
// at a time: the statement first, then the connection, then the
// environment.

#include "desktop/desktop_records.h"

#include <sql.h>

#include <string>

class Db2ErrorReader {
public:
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;

    // Forgets a read error.
    void clear();
    // Reads one error into the reader: 2 found, 1 none on any handle,
    // 0 the call failed.
    qlong read();
    // Hands out the held error (or reads one) and reads ahead; the answer
    // says whether another follows (2), none does (1) or reading failed (0).
    qlong next(qlong& code, std::string& text);

private:
    qlong m_code = 0;
    std::string m_text;
    bool m_held = false;
};
