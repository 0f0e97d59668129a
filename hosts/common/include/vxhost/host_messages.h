#pragma once

// What every host program shares on its command line: the exit statuses
// and errors in words (the system's text first, then its number).

#include <string>

namespace vxhost {

// The same in every host program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailure = 1; // the run failed: a file, a library, a script line, a peer
constexpr int kExitBadCommandLine = 2; // unknown option, missing value, wrong number of arguments

// The line that follows a command-line error: where the options and
// examples are ("Try 'vxdesktop --help' for the options and examples.\n").
std::string helpHint(const std::string& program);

// "No such file or directory (2)".
std::string errnoWords(int error);

// A platform-layer error code (GetLastError) in words:
// "The specified module could not be found (126)".
std::string systemErrorWords(unsigned long code);

// Why `path` cannot be read as an input file ("is a folder, not a file",
// "No such file or directory (2)"); empty when it can.
std::string unreadableFileReason(const std::string& path);

// Reads a whole file. On failure `error` is "cannot read PATH: reason".
bool readWholeFile(const std::string& path, std::string& content, std::string& error);

// A script error: "FILE:LINE: reason" ("<stdin>" for standard input).
std::string scriptError(const std::string& file, int line, const std::string& reason);

// The process's resident memory in KiB (VmRSS of /proc/self/status), for
// the scripts' "resident" command that long load-and-free runs read; 0 when
// it cannot be read.
long residentKibibytes();

} // namespace vxhost
