#include "vxhost/host_messages.h"

#include "common/replacing_file.h"
#include "common/standard_output.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vxhost {

int finishOutput(const std::string& program, int status)
{
    const int failure = vxfile::finishStandardOutput();
    if (failure == 0)
        return status;
    std::cerr << program << ": cannot write to standard output: " << errnoWords(failure) << std::endl;
    return status == kExitSuccess ? kExitRunFailure : status;
}

std::string helpHint(const std::string& program)
{
    return "Try '" + program + " --help' for the options and examples.\n";
}

std::string errnoWords(int error)
{
    // The refusals of the replacing file have words and no errno value.
    if (vxfile::isRefusal(error))
        return vxfile::errorWords(error);
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* words = strerror_r(error, buffer, sizeof buffer);
    return std::string(words ? words : "Unknown error") + " (" + std::to_string(error) + ")";
}

std::string systemErrorWords(unsigned long code)
{
    // The codes the platform layer sets when a file or a library fails.
    struct Entry {
        unsigned long code;
        const char* words;
    };
    static constexpr Entry kWords[] = {
        { 2, "The system cannot find the file specified" },
        { 3, "The system cannot find the path specified" },
        { 5, "Access is denied" },
        { 8, "Not enough memory is available" },
        { 14, "Not enough memory is available" },
        { 87, "The parameter is incorrect" },
        { 120, "This function is not supported on this system" },
        { 126, "The specified module could not be found" },
        { 127, "The specified procedure could not be found" },
        { 193, "The file is not a valid library for this system" },
        { 1812, "The specified image file did not contain a resource section" },
        { 1813, "The specified resource type cannot be found in the image file" },
        { 1814, "The specified resource name cannot be found in the image file" },
    };
    for (const Entry& entry : kWords)
        if (entry.code == code)
            return std::string(entry.words) + " (" + std::to_string(code) + ")";
    return "system error " + std::to_string(code);
}

std::string libraryLoadFailure(const std::string& name, unsigned long code, std::string_view loaderText)
{
    constexpr unsigned long kModuleNotFound = 126;
    constexpr unsigned long kAccessDenied = 5;
    constexpr unsigned long kProcedureNotFound = 127;
    constexpr unsigned long kBadFormat = 193;
    if (loaderText.empty()) {
        // Libraries are looked for as files: a folder is not found as one.
        struct stat status { };
        if (code == kModuleNotFound && !name.empty() && ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return "it is a folder, not a library";
        return systemErrorWords(code);
    }
    // The loader's text starts with the file it is about: the library
    // itself, or one it needs.
    const size_t colon = loaderText.find(": ");
    const std::string_view about = loaderText.substr(0, colon);
    const std::string_view said = colon == std::string_view::npos ? loaderText : loaderText.substr(colon + 2);
    if (code == kModuleNotFound)
        return "it needs " + printable(about) + ", which cannot be found";
    if (code == kAccessDenied) {
        const size_t last = said.rfind(": ");
        return "the file cannot be read: " + printable(last == std::string_view::npos ? said : said.substr(last + 2));
    }
    constexpr std::string_view kSymbol = "undefined symbol: ";
    if (const size_t symbol = said.find(kSymbol); code == kProcedureNotFound && symbol != std::string_view::npos)
        return "it needs the symbol " + printable(said.substr(symbol + kSymbol.size()))
            + ", which none of its libraries has";
    if (code == kBadFormat)
        return systemErrorWords(code) + ": " + printable(said);
    return systemErrorWords(code) + ": " + printable(loaderText);
}

std::string unreadableFileReason(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return errnoWords(errno);
    if (S_ISDIR(status.st_mode))
        return "is a folder, not a file";
    if (::access(path.c_str(), R_OK) != 0)
        return errnoWords(errno);
    return {};
}

std::string sizeWords(size_t bytes)
{
    if (bytes % kMebibyte == 0)
        return std::to_string(bytes / kMebibyte) + " MB";
    return std::to_string(bytes) + " bytes";
}

namespace {

// Why an open file is not read: not a regular file, or past the limit.
std::string refusedReason(const struct stat& status, const FileKind& kind)
{
    if (S_ISDIR(status.st_mode))
        return "is a folder, not a file";
    if (!S_ISREG(status.st_mode))
        return "is not a regular file (a device, a pipe or a socket); give a file";
    if (static_cast<unsigned long long>(status.st_size) > kind.limit)
        return "is larger than " + sizeWords(kind.limit) + ", the limit for a " + kind.name;
    return {};
}

} // namespace

namespace {

// The real path of the file open at descriptor, or empty when it cannot be
// told (no /proc, or the file no longer has the name it was opened by).
std::string openFilePath(int descriptor)
{
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    struct stat status { };
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path || path[0] != '/' || ::fstat(descriptor, &status) != 0
        || status.st_nlink == 0)
        return {};
    std::string real(path, static_cast<size_t>(length));
    // The system marks a name removed since with this ending.
    static constexpr std::string_view kRemoved = " (deleted)";
    if (real.size() >= kRemoved.size() && real.compare(real.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0)
        return {};
    return real;
}

} // namespace

bool readWholeFile(
    const std::string& path, std::string& content, std::string& error, const FileKind& kind, std::string* readFrom)
{
    // O_NONBLOCK: opening a pipe without a writer would wait for one; a
    // regular file reads the same with it.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    std::string reason;
    if (descriptor < 0) {
        reason = errnoWords(errno);
    } else {
        struct stat status { };
        if (::fstat(descriptor, &status) != 0)
            reason = errnoWords(errno);
        else
            reason = refusedReason(status, kind);
        // Told as soon as it is open: a name given up later is not the
        // file's place.
        if (reason.empty() && readFrom)
            *readFrom = openFilePath(descriptor);
        std::string bytes;
        if (reason.empty()) {
            // The file may grow while it is read (or say 0, as files of
            // /proc do): the read stops one byte past the limit.
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    reason = errnoWords(errno);
                    break;
                }
                if (got == 0)
                    break;
                bytes.append(buffer, static_cast<size_t>(got));
                if (bytes.size() > kind.limit) {
                    reason = "is larger than " + sizeWords(kind.limit) + ", the limit for a " + kind.name;
                    break;
                }
            }
        }
        ::close(descriptor);
        if (reason.empty()) {
            content = std::move(bytes);
            return true;
        }
    }
    // The name comes from the command line: quoted as script lines are, so
    // that control bytes in it neither reach the terminal nor split the line.
    error = "cannot read " + printableName(path) + ": " + reason;
    return false;
}

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const size_t length = utf8Sequence(text.substr(at), code);
        out.push_back(length == 0 ? U'\uFFFD' : code);
        at += length == 0 ? 1 : length;
    }
    return out;
}

bool sameFile(const std::string& first, const std::string& second)
{
    struct stat one { };
    struct stat other { };
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev
        && one.st_ino == other.st_ino;
}

bool isStandardInput(const std::string& path)
{
    struct stat input { };
    struct stat named { };
    return ::fstat(STDIN_FILENO, &input) == 0 && ::stat(path.c_str(), &named) == 0 && input.st_dev == named.st_dev
        && input.st_ino == named.st_ino;
}

std::string scriptError(const std::string& file, int line, const std::string& reason)
{
    return printable(file.empty() ? std::string("<stdin>") : file) + ":" + std::to_string(line) + ": "
        + printableMessage(reason);
}

bool readScriptLine(std::istream& in, std::string& line, std::string& error)
{
    line.clear();
    error.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!buffer || !in.good())
        return false;
    bool any = false;
    try {
        for (;;) {
            errno = 0;
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                // Standard input shared with stdio ends its reads as stdio
                // does: a failed read looks like the end but for ferror.
                if (&in == &std::cin && std::ferror(stdin)) {
                    const int cause = errno;
                    error = cause != 0 ? errnoWords(cause) : "a read error";
                    in.setstate(std::ios::badbit);
                    return false;
                }
                in.setstate(std::ios::eofbit);
                return any;
            }
            any = true;
            if (c == '\n')
                return true;
            // Past the limit of a script file: a line that large is no
            // script's, and would take the process's memory.
            if (line.size() >= kScriptFile.limit) {
                error = "a line is longer than " + sizeWords(kScriptFile.limit) + ", the limit for a script";
                in.setstate(std::ios::badbit);
                return false;
            }
            line.push_back(static_cast<char>(c));
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::ios_base::failure& failure) {
        // A file stream's failed read (basic_filebuf) carries its errno.
        const int cause = failure.code().category() == std::system_category() ? failure.code().value() : 0;
        error = cause != 0 ? errnoWords(cause) : "a read error";
    } catch (const std::exception&) {
        error = "a read error";
    }
    line.clear();
    in.setstate(std::ios::badbit);
    return false;
}

long residentKibibytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

} // namespace vxhost
