// The trace file.
#include "sockmuse_log.h"

#include "sockmuse_block.h"

#include "vx/data_folder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sockmuse {

namespace {

// Keeps one append-mode trace file for the whole process, together with a flag that says whether
// tracing is wanted. The mutex covers the file pointer; the flag is atomic so that callers can
// test it without locking. The flag can be on while no file is open, when opening failed, and
// lines are then dropped silently.
std::mutex g_logLock;
std::FILE* g_logFile = nullptr;
std::atomic<bool> g_loggingOn { false };

const char kRolledOver[] = "\n  -- Log rolled over here --  \n";

// The caller must hold g_logLock. An open file is closed first, so switching on twice does not
// leak it.
void openLocked()
{
    if (g_logFile != nullptr)
        std::fclose(g_logFile);
    g_logFile = std::fopen(logFilePath().c_str(), "ab");
}

} // namespace

std::string logFilePath()
{
    const char* folder = vxDataFolder();
    return std::string(folder != nullptr ? folder : ".") + "/SKMULog.txt";
}

bool loggingOn()
{
    return g_loggingOn.load();
}

void setLogging(bool on, uint8_t* block)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_loggingOn.store(on);
    if (on) {
        openLocked();
    } else if (g_logFile != nullptr) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
    if (block != nullptr) {
        const int32_t handle = g_logFile != nullptr ? 1 : 0;
        std::memcpy(block + kOffLogHandle, &handle, 4);
        const int32_t flag = on ? 1 : 0;
        std::memcpy(block + kOffLogging, &flag, 4);
    }
}

void logLine(const std::string& text, int32_t number, bool blankLineAfter)
{
    if (!g_loggingOn.load() || text.size() > 380)
        return;
    std::string line = text + std::to_string(number) + "\n";
    if (blankLineAfter)
        line += "\n";
    std::lock_guard<std::mutex> lock(g_logLock);
    // Checked again under the lock, since another thread may have closed the file after the flag
    // was read.
    if (g_logFile != nullptr) {
        std::fwrite(line.data(), 1, line.size(), g_logFile);
        std::fflush(g_logFile);
    }
}

void rollLogFile()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_logFile == nullptr)
        return;
    std::fclose(g_logFile);
    g_logFile = nullptr;
    // "wb" empties the file before the marker goes in; appending then resumes behind it.
    if (std::FILE* truncated = std::fopen(logFilePath().c_str(), "wb")) {
        std::fwrite(kRolledOver, 1, sizeof kRolledOver - 1, truncated);
        std::fclose(truncated);
    }
    openLocked();
}

} // namespace sockmuse
