#include "vxhost/host_messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace vxhost {

std::string helpHint(const std::string& program)
{
    return "Try '" + program + " --help' for the options and examples.\n";
}

std::string errnoWords(int error)
{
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

bool readWholeFile(const std::string& path, std::string& content, std::string& error)
{
    std::string reason = unreadableFileReason(path);
    if (reason.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (!file.bad())
                return true;
        }
        reason = errnoWords(errno ? errno : EIO);
    }
    error = "cannot read " + path + ": " + reason;
    return false;
}

std::string scriptError(const std::string& file, int line, const std::string& reason)
{
    return (file.empty() ? std::string("<stdin>") : file) + ":" + std::to_string(line) + ": " + reason;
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
