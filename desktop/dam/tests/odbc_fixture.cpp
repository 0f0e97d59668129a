#include "odbc_fixture.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

std::string baseFolder()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    return data && *data ? data : std::filesystem::temp_directory_path().string();
}

} // namespace

OdbcFolder::OdbcFolder()
{
    // The driver manager and the driver keep caches in their globals. They
    // are pinned in memory so that unloading ovrel between tests does not
    // drop them, which would leave their memory unreachable (and reported
    // as leaked) at exit.
    for (const char* library : { "libodbc.so.2", "libodbcinst.so.2", kDriver })
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    std::filesystem::create_directories(baseFolder());
    std::string pattern = baseFolder() + "/odbcXXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    m_path = pattern;
    // Drivers live in the "system" folder and the data sources in the user
    // file, so enumerating sources finds exactly the two of the user file.
    std::filesystem::create_directories(m_path + "/system");
    std::ofstream(m_path + "/system/odbcinst.ini")
        << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << kDriver << "\n";
    std::ofstream(m_path + "/odbc.ini")
        << "[testdb]\nDescription=The test database\nDriver=SQLite3\nStepAPI=1\nDatabase=" << m_path
        << "/test.db\n\n[second]\nDescription=A second database\n"
        << "Driver=SQLite3\nDatabase=" << m_path << "/second.db\n";
    setenv("ODBCSYSINI", (m_path + "/system").c_str(), 1);
    setenv("ODBCINI", (m_path + "/odbc.ini").c_str(), 1);
}

const OdbcFolder& OdbcFolder::shared()
{
    static const OdbcFolder folder;
    return folder;
}

OdbcFolder::~OdbcFolder()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}
