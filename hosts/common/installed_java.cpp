/*
 * Looks for a Java folder afresh on each call, keeping no result, and builds the library path from
 * it.
 */
#include "vxhost/installed_java.h"

#include <cstdlib>
#include <system_error>

namespace vxhost {

std::filesystem::path installedJavaHome()
{
    if (const char* home = std::getenv("JAVA_HOME"); home && *home)
        return home;
    std::error_code ignored;
    if (std::filesystem::exists("/usr/lib/jvm/default-java/lib/server/libjvm.so", ignored))
        return "/usr/lib/jvm/default-java";
    const std::filesystem::path program = std::filesystem::canonical("/usr/bin/java", ignored);
    // With links resolved, /usr/lib/jvm/x/bin/java gives /usr/lib/jvm/x.
    return ignored ? std::filesystem::path() : program.parent_path().parent_path();
}

std::filesystem::path installedJavaMachine()
{
    const std::filesystem::path home = installedJavaHome();
    // Not checked to exist: a wrong JAVA_HOME still yields a path.
    return home.empty() ? home : home / "lib" / "server" / "libjvm.so";
}

} // namespace vxhost
