#pragma once

// A folder of its own with the ODBC settings of a test: the SQLite driver
// registered, and the data sources "testdb" and "second" over SQLite files
// in the folder. The environment points the driver manager at it.
//
// One folder serves the whole test program: the driver manager keeps what
// it read of the settings files for the life of the process.

#include <string>

class OdbcFolder {
public:
    OdbcFolder();
    ~OdbcFolder();
    OdbcFolder(const OdbcFolder&) = delete;
    OdbcFolder& operator=(const OdbcFolder&) = delete;

    const std::string& path() const { return m_path; }

    static const OdbcFolder& shared();

private:
    std::string m_path;
};
