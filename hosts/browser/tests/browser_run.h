// Test support for end-to-end tests that run vxbrowser as a program (with
// the real plug-in) against the application server peer on loopback: the
// folder of one test's files, the run with its output caught in files,
// reading the PNG snapshots it writes, and waiting for a file the run
// writes (a server that holds its answer until a script's step is done).
// Header only: each test program includes it and links libpng.

#pragma once

#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace browserrun {

namespace fs = std::filesystem;

// The build's output folder, where vxbrowser, np_tulb.so and tulbexec lie.
inline fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// An empty folder for one test's files below VIMOX_DATA_DIR (the temporary
// folder without it); what an earlier run left there is removed.
inline fs::path freshFolder(const std::string& name)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    fs::path folder = (data ? fs::path(data) : fs::temp_directory_path()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The user's printer as the demo sets it up, one that spools to PDF, in
// the settings below VIMOX_DATA_DIR: the report form's printing control
// previews and prints only with a default printer.
inline void writeDemoPrinter()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const fs::path settings = (data ? fs::path(data) : fs::temp_directory_path()) / "settings";
    fs::create_directories(settings);
    std::ofstream(settings / "win.ini")
        << "[windows]\ndevice=Demo Printer,vxspool,SPOOL1\n[PrinterPorts]\nDemo Printer=vxspool,SPOOL1\n"
           "[Printer Demo Printer]\nResolution=150\n";
}

// The arguments that open the peer's form application `vimoxClass` on
// loopback, play the run script and write the snapshots to `outFolder`,
// with the real plug-in last.
inline std::vector<std::string> peerPageArguments(
    uint16_t port, const std::string& vimoxClass, const std::string& script, const fs::path& outFolder)
{
    return { "--param", "WebServerUrl=127.0.0.1:" + std::to_string(port), "--param", "WebServerScript=/vimox/run",
        "--param", "VimoxClass=" + vimoxClass, "--script", script, "--out-dir", outFolder.string(),
        (binFolder() / "np_tulb.so").string() };
}

// Runs vxbrowser to its end; its exit status (-1 when it did not exit),
// standard output and error. Both go through files in `logFolder`, so a
// chatty run cannot fill a pipe and stall.
inline int runBrowserOnce(
    const std::vector<std::string>& arguments, const fs::path& logFolder, std::string& out, std::string& err)
{
    const std::string program = (binFolder() / "vxbrowser").string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    fs::create_directories(logFolder);
    const fs::path outFile = logFolder / "vxbrowser.out";
    const fs::path errFile = logFolder / "vxbrowser.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    const bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status);
    out = readFile(outFile);
    err = readFile(errFile);
    return exited ? WEXITSTATUS(status) : -1;
}

// Runs vxbrowser once more when its run was failed by the leak checker's own
// tracer crashing at exit (seen about once in 15 runs of a sanitizer build:
// "Tracer caught signal 11" then "LeakSanitizer has encountered a fatal
// error"). That is a fault of the checker, not a finding: a leak it reports,
// or any other failure, still fails the run.
inline int runBrowser(
    const std::vector<std::string>& arguments, const fs::path& logFolder, std::string& out, std::string& err)
{
    const int status = runBrowserOnce(arguments, logFolder, out, err);
    const bool tracerCrashed = err.find("Tracer caught signal") != std::string::npos
        && err.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
    return tracerCrashed ? runBrowserOnce(arguments, logFolder, out, err) : status;
}

// A PNG file as 8-bit RGBA pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    // Pixels in the rectangle (right and bottom exclusive) darker than
    // mid grey: drawn text.
    int darkPixels(int left, int top, int right, int bottom) const
    {
        int count = 0;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = left; x < right && x < width; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                if (p[0] < 100 && p[1] < 100 && p[2] < 100)
                    ++count;
            }
        return count;
    }
};

inline bool readPng(const fs::path& path, Image& image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    const bool ok = png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// Dark pixels in a rectangle of a PNG file; -1 when the file cannot be read.
inline int darkPixels(const fs::path& path, int left, int top, int right, int bottom)
{
    Image image;
    return readPng(path, image) ? image.darkPixels(left, top, right, bottom) : -1;
}

// Wakes when a file comes into being in its folder, which must exist: the
// browser writes a snapshot under a fresh name and renames it into place,
// so the wait is for that rename, not a poll on a clock.
class FileArrival {
public:
    explicit FileArrival(fs::path file)
        : m_file(std::move(file))
        , m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_watch >= 0)
            ::inotify_add_watch(m_watch, m_file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileArrival()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    FileArrival(const FileArrival&) = delete;
    FileArrival& operator=(const FileArrival&) = delete;

    bool watching() const { return m_watch >= 0; }

    // Whether the file is there, waiting for it at most `bound`: a run that
    // never writes it fails rather than hangs.
    bool wait(std::chrono::milliseconds bound) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!fs::exists(m_file)) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_watch < 0)
                return false;
            pollfd ready { m_watch, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                char events[4096];
                while (::read(m_watch, events, sizeof events) > 0) { }
            }
        }
        return true;
    }

private:
    fs::path m_file;
    int m_watch;
};

} // namespace browserrun
