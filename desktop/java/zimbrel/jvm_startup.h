#pragma once

// Start-up pieces that tests of the class path and option rules reach
// through the library's exports only; declared here for the bridge itself.

#include <string>
#include <vector>

namespace zimbrel {

bool loadJvmLibrary();
bool startJvm();
// Options are ended by single spaces; text after the last space is no
// option; a text without any space is one option.
std::vector<std::string> parseJvmOptions(const char* text);
// "-Djava.class.path=..." or empty when neither an outside class path nor a
// package path is known. `host` ends in "/".
std::string buildJvmClassPath(const std::string& packagePath, const std::string& host);

} // namespace zimbrel
