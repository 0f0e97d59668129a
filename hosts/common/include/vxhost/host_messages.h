#pragma once

// What every host program shares on its command line: the exit statuses
// and errors in words (the system's text first, then its number).

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "common/printable.h"

namespace vxhost {

// The same in every host program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailure = 1; // the run failed: a file, a library, a script line, a peer
constexpr int kExitBadCommandLine = 2; // unknown option, missing value, wrong number of arguments

// The end of every program's main: standard output written out and checked
// (common/standard_output.h). When it could not be written, says so
// ("vxcmdhost: cannot write to standard output: No space left on device
// (28)") and answers kExitRunFailure in place of a success; else `status`.
// Programs call vxfile::holdClosedStandardOutput() first thing in main.
int finishOutput(const std::string& program, int status);

// The line that follows a command-line error: where the options and
// examples are ("Try 'vxdesktop --help' for the options and examples.\n").
std::string helpHint(const std::string& program);

// "No such file or directory (2)".
std::string errnoWords(int error);

// A platform-layer error code (GetLastError) in words:
// "The specified module could not be found (126)".
std::string systemErrorWords(unsigned long code);

// Why the library `name` did not load, in words, from the platform layer's
// code (GetLastError) and what the system loader said of it
// (vxLastLoadFailure): "it is a folder, not a library"; "it needs
// libmissing.so, which cannot be found"; "the file cannot be read:
// Permission denied"; "it needs the symbol f, which none of its libraries
// has"; "The file is not a valid library for this system (193): invalid ELF
// header"; else the code in words. Names in it are printable.
std::string libraryLoadFailure(const std::string& name, unsigned long code, std::string_view loaderText);

// Why `path` cannot be read as an input file ("is a folder, not a file",
// "No such file or directory (2)"); empty when it can.
std::string unreadableFileReason(const std::string& path);

// What a file the user names holds, with the most the hosts read of it.
// Only regular files are read: a device (/dev/zero, /proc/self/mem), a
// pipe or a socket never ends or cannot be read from the start, and a file
// past its kind's limit would hold the program for minutes and take its
// memory twice over before anything of it is used.
struct FileKind {
    const char* name; // "script", in "larger than 16 MB, the limit for a script"
    size_t limit; // bytes
};
constexpr size_t kMebibyte = size_t { 1024 } * 1024;
// Scripts and method texts: the largest a person or a generator writes is
// a few hundred kilobytes.
inline constexpr FileKind kScriptFile { "script", 16 * kMebibyte };
// A page the browser plays (its embed and applet elements).
inline constexpr FileKind kPageFile { "page", 16 * kMebibyte };
// Rows for a list: every cell becomes a value of its own, several times the
// file's size in memory.
inline constexpr FileKind kRowsFile { "rows file", 16 * kMebibyte };
// Primary data given as a file's bytes (a picture, a document).
inline constexpr FileKind kDataFile { "data file", 64 * kMebibyte };

// "16 MB".
std::string sizeWords(size_t bytes);

// Reads a whole regular file of at most `kind.limit` bytes. On failure
// `error` is "cannot read PATH: reason", PATH made printable ("is not a
// regular file (a device, a pipe or a socket)", "is larger than 16 MB, the
// limit for a script").
// Without a kind, a file is read as a data file. With `readFrom`, it is
// also told where the file that was read lies: its real path, as its open
// descriptor has it (so a name changed or removed later does not change
// it), or empty when that cannot be told.
bool readWholeFile(const std::string& path, std::string& content, std::string& error, const FileKind& kind = kDataFile,
    std::string* readFrom = nullptr);

// The length of the well-formed UTF-8 sequence at the start of a text and
// its code point (common/printable.h).
using vxtext::utf8Sequence;

// The code points of a UTF-8 text given on the command line or in a file;
// a byte that starts no well-formed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);

// How much of a text an error quotes, the longest error line, and the
// texts fit for one line of a terminal that every program prints of what
// it was given (common/printable.h).
using vxtext::kErrorLineBytes;
using vxtext::kQuotedBytes;
using vxtext::printable;
using vxtext::printableMessage;
using vxtext::printableName;
using vxtext::quoted;

// Whether two paths name one file that exists (the same device and inode:
// also through another path or a link). An output that is one of the
// inputs would destroy it before, or while, it is read.
bool sameFile(const std::string& first, const std::string& second);

// Whether `path` names the file standard input reads (a script given as
// `vxdesktop < run.txt`): the same device and inode.
bool isStandardInput(const std::string& path);

// A script error: "FILE:LINE: reason" ("<stdin>" for standard input), the
// file made printable and at most kErrorLineBytes of reason; the reason
// quotes its names already made printable (printableMessage).
std::string scriptError(const std::string& file, int line, const std::string& reason);

// The next line of a script read from a stream (standard input, or a file
// read whole), without its newline. False at the end of the script, with
// `error` empty; and false when the read fails, with `error` saying why
// ("out of memory", "Is a directory (21)", "a line is longer than 16 MB,
// the limit for a script"), so that a failed read is never taken for the
// end of the script.
bool readScriptLine(std::istream& in, std::string& line, std::string& error);

// The process's resident memory in KiB (VmRSS of /proc/self/status), for
// the scripts' "resident" command that long load-and-free runs read; 0 when
// it cannot be read.
long residentKibibytes();

} // namespace vxhost
