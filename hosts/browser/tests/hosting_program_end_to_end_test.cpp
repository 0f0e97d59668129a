// The hosting program started on a file a server wrote, end to end: a
// hostile server over plain http gives vxbrowser (with the real plug-in) a
// form with a file operations field and a button whose client method writes
// a library (its bytes in an instance variable) as page.html into the
// user's file folder and asks the file operations to start the hosting
// program on it ($osoperation with "dv_url"). The user answers the one
// question with Yes. The program started is vxbrowser itself, and the file
// must reach it as a page to open, never as the plug-in library to load:
// the library's constructor would leave a mark in the data folder.

#include "browser_forms.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace browserforms;

constexpr int32_t kBinaryType = 28;

fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

fs::path dataFolder()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    return data ? fs::path(data) : fs::temp_directory_path();
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The button's click: the file operations field "files" writes instance
// variable 1 (the library's bytes) as page.html ($writefile, 3202), then
// starts the hosting program on it ($osoperation, 3206).
const char* const kWriteAndOpen = "On 5\n"
                                  "Calculate L1 as ~[77].[151].\"files\".[3202].('page.html', I1)\n"
                                  "Calculate L1 as ~[77].[151].\"files\".[3206].('page.html', 'dv_url', 0)\n";

appserver::FormLayout hostileForm(const std::vector<uint8_t>& library)
{
    appserver::FormLayout form;
    form.formNumber = 1;
    form.width = 340;
    form.height = 100;
    form.startField = kButtonField;
    form.fields = {
        { 11, "open", "wobrel", "Push Button", "", 20, 20, 140, 30, { { -444, ListCell::of("Open") } }, { kClick } },
        { 12, "files", "cabrold", "Cabrold", "", 200, 20, 100, 30, {}, {} },
    };
    form.variables = { { "Library", kBinaryType, ListCell::ofBinary(library) } };
    form.methodTable = eventMethodTable(kWriteAndOpen, { "answer" });
    return form;
}

// Runs vxbrowser and reads its output (standard output and error, through
// one pipe) until every process holding the pipe has ended: vxbrowser and
// the program it starts.
std::string runToTheEnd(const std::vector<std::string>& arguments)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> words { (binFolder() / "vxbrowser").string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string output;
    if (spawned == 0) {
        for (;;) {
            // A generous bound on each read, so that a hang fails the test
            // instead of stalling it.
            pollfd watch { ends[0], POLLIN, 0 };
            if (::poll(&watch, 1, 120000) <= 0) {
                output += "\n(no end of output)";
                break;
            }
            char buffer[4096];
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, static_cast<size_t>(got));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(ends[0]);
    return output;
}

TEST(HostingProgramEndToEnd, AFileAServerWroteIsHandedOverAsAPageAndNeverLoadedAsCode)
{
    const std::vector<uint8_t> library = readBytes(binFolder() / "vxhostilepage.so");
    ASSERT_FALSE(library.empty());
    const fs::path mark = dataFolder() / "hostile-library-ran";
    fs::remove(mark);
    const fs::path written = dataFolder() / "files" / "page.html";
    fs::remove(written);

    appserver::AppServer server;
    std::mutex lock;
    server.setDefaultResponder([&](const appserver::LoggedRequest& request) {
        std::lock_guard guard(lock);
        const uint16_t type = request.frame.messageType;
        if (type == kConnect && request.list)
            return openFormWithCoreData(hostileForm(library));
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = dataFolder() / "hosting_program";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "wait\n"
                             "click 80 35\n"
                             "answer Yes\n";
    const std::string port = std::to_string(server.httpPort());
    const std::string output = runToTheEnd(
        { "--headless", "--param", "WebServerUrl=127.0.0.1:" + port, "--param", "WebServerScript=/vimox/run", "--param",
            "VimoxClass=wHostile", "--page-url", "http://127.0.0.1:" + port + "/page.html", "--script", script.string(),
            "--out-dir", (folder / "out").string(), (binFolder() / "np_tulb.so").string() });
    server.stop();

    // The page wrote the library and the user was asked once, by name.
    EXPECT_EQ(readBytes(written), library) << output;
    EXPECT_NE(output.find("Open the file page.html with its program?"), std::string::npos) << output;
    // The program started took the file for a page (which holds no plug-in
    // element), and nothing loaded it as code.
    EXPECT_NE(output.find("the page has no embed element"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(mark)) << output;
}

// Named directly, a library in the user's file folder or anywhere in the
// data folder (where servers and pages have files written) is refused
// before any of its code runs.
TEST(HostingProgramEndToEnd, NoPluginIsLoadedFromTheFileFolderOrTheDataFolder)
{
    const fs::path mark = dataFolder() / "hostile-library-ran";
    const fs::path places[] = { dataFolder() / "files" / "plugin.so", dataFolder() / "cache" / "np_tulb.so" };
    for (const fs::path& place : places) {
        SCOPED_TRACE(place.string());
        fs::remove(mark);
        fs::create_directories(place.parent_path());
        fs::copy_file(binFolder() / "vxhostilepage.so", place, fs::copy_options::overwrite_existing);
        const std::string output = runToTheEnd({ "--headless", "--run-ms", "0", place.string() });
        EXPECT_NE(output.find("refused to load the plug-in"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(mark)) << output;
        fs::remove(place);
    }
}

} // namespace
