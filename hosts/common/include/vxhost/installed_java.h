#pragma once

// Where the hosts find the machine's installed Java, for the Java a page
// or a script asks for when nothing names another.

#include <filesystem>

namespace vxhost {

// The folder of the installed Java (the one with lib/server/libjvm.so):
// JAVA_HOME when set (an explicit choice, even a wrong one), else
// /usr/lib/jvm/default-java when it holds the machine, else the
// installation of /usr/bin/java. Empty when there is none.
std::filesystem::path installedJavaHome();

// The machine's library of that folder; empty when there is no folder.
std::filesystem::path installedJavaMachine();

} // namespace vxhost
