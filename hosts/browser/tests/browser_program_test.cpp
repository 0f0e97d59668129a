// The vxbrowser program, started as the user starts it: page file, command
// line parameters, snapshot and exit status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path dataFolder()
{
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    fs::path path = folder ? fs::path(folder) : fs::temp_directory_path() / "browser_host_tests";
    path /= "program";
    fs::create_directories(path);
    return path;
}

fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs vxbrowser with the arguments and the test plug-in's log file set;
// returns the exit status (-1 when it did not exit normally).
int runBrowser(const std::vector<std::string>& arguments, const fs::path& logFile)
{
    const std::string program = (binFolder() / "vxbrowser").string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).rfind("VX_TEST_PLUGIN_LOG=", 0) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("VX_TEST_PLUGIN_LOG=" + logFile.string());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(BrowserProgram, PageEmbedElementBecomesTheInstanceParameters)
{
    const fs::path folder = dataFolder();
    const fs::path page = folder / "page.html";
    const fs::path log = folder / "page.log";
    const fs::path snapshot = folder / "page.png";
    fs::remove(log);
    fs::remove(snapshot);
    std::ofstream(page) << "<html><body><p>Orders</p>\n"
                           "<embed type=\"application/vimox-plugin\" width=\"300\" height=\"120\"\n"
                           "       VimoxServer=\"5912\" VimoxClass=\"wOrders\" Param1=\"user=Ann &amp; Bo\">\n"
                           "<embed type=\"application/other\" ignored=\"1\">\n"
                           "</body></html>\n";
    ASSERT_EQ(runBrowser({ "--page", page.string(), "--run-ms", "50", "--snapshot", snapshot.string(),
                  "vxtestplugin.so" },
                  log),
        0);
    EXPECT_EQ(readFile(log),
        "NP_GetEntryPoints\n"
        "NP_Initialize 14 nojava\n"
        "NPP_New application/vimox-plugin mode=1 argc=6\n"
        "  type=application/vimox-plugin\n"
        "  width=300\n"
        "  height=120\n"
        "  VimoxServer=5912\n"
        "  VimoxClass=wOrders\n"
        "  Param1=user=Ann & Bo\n"
        "NPP_SetWindow 300x120 window\n"
        "NPP_Destroy\n"
        "NP_Shutdown\n");
    EXPECT_EQ(readFile(snapshot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(BrowserProgram, CommandLineParametersAndErrors)
{
    const fs::path folder = dataFolder();
    const fs::path log = folder / "params.log";
    fs::remove(log);
    ASSERT_EQ(runBrowser({ "--param", "VimoxLibrary=lib", "--param", "Param2=x=1=2", "--width", "200", "--height",
                  "100", "--run-ms", "0", "vxtestplugin.so" },
                  log),
        0);
    const std::string text = readFile(log);
    EXPECT_NE(text.find("argc=2\n  VimoxLibrary=lib\n  Param2=x=1=2\nNPP_SetWindow 200x100 window\n"),
        std::string::npos)
        << text;

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        { {}, 2 },
        { { "--param", "novalue", "vxtestplugin.so" }, 2 },
        { { "--run-ms", "soon", "vxtestplugin.so" }, 2 },
        { { "--bogus", "vxtestplugin.so" }, 2 },
        { { "--page", (folder / "missing.html").string(), "vxtestplugin.so" }, 1 },
        { { "--run-ms", "0", "no-such-plugin.so" }, 1 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(runBrowser(testCase.arguments, folder / "errors.log"), testCase.status)
            << (testCase.arguments.empty() ? "" : testCase.arguments.front());
}

} // namespace
