// Core update end to end: the peer announces a newer tulbmain; the browser
// stand-in downloads it, hands it to the updater and starts the page again
// (control_download_fixture.h has the plug-in folder and the peer).

#include "control_download_fixture.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace controldownload;

namespace {

// tulbmain's bytes with the digits of its version string "VER 7 15"
// (UTF-16) replaced: "16" gives a newer tulbmain that the server can
// announce and serve.
std::vector<uint8_t> tulbmainVersioned(const std::vector<uint8_t>& current, char major, char tens, char units)
{
    const std::u16string from = u"VER 7 15";
    std::vector<uint8_t> pattern;
    for (char16_t c : from) {
        pattern.push_back(static_cast<uint8_t>(c));
        pattern.push_back(static_cast<uint8_t>(c >> 8));
    }
    std::vector<uint8_t> changed = current;
    const auto at = std::search(changed.begin(), changed.end(), pattern.begin(), pattern.end());
    if (at == changed.end())
        return {};
    *(at + 8) = static_cast<uint8_t>(major);
    *(at + 12) = static_cast<uint8_t>(tens);
    *(at + 14) = static_cast<uint8_t>(units);
    return changed;
}

std::vector<uint8_t> newerTulbmain(const std::vector<uint8_t>& current)
{
    return tulbmainVersioned(current, '7', '1', '6');
}

// The side folder's name of a checked download: the module, the SHA-256
// of its bytes, ".so".
std::string downloaded(const std::string& module, const std::vector<uint8_t>& bytes)
{
    return module + "." + sha256Hex(bytes) + ".so";
}

std::string downloaded(const std::string& module, const std::string& bytes)
{
    return downloaded(module, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A program run whose output (standard output and error) is read until
// every process holding it has ended: the browser, the updater it starts
// and the browser that starts again.
struct ChainRun {
    int firstStatus = -1;
    std::string output;
    bool ended = false;
};

ChainRun runChain(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    ChainRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    // Each read waits for output or the end, at most the hang bound.
    for (;;) {
        pollfd watch { pipeEnds[0], POLLIN, 0 };
        if (::poll(&watch, 1, static_cast<int>(kWaitMilliseconds)) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            run.ended = got == 0;
            break;
        }
        run.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.firstStatus = WEXITSTATUS(status);
    return run;
}

class CoreUpdateEndToEnd : public ControlDownloadEndToEnd {
protected:
    void SetUp() override
    {
        ControlDownloadEndToEnd::SetUp();
        // The form's library is there; the updater ships beside the plug-in.
        fs::copy_file(binFolder() / "wobrel.so", m_folder / "wobrel.so");
        fs::copy_file(binFolder() / "vxupdate", m_folder / "vxupdate");
        m_oldTulbmain = readFile(m_folder / "tulbmain.so");
        m_newTulbmain = newerTulbmain(m_oldTulbmain);
        ASSERT_FALSE(m_newTulbmain.empty());
        // Served over plain http: the user listed it.
        trustDigest("tulbmain", sha256Hex(m_newTulbmain));
        const char* data = std::getenv("VIMOX_DATA_DIR");
        m_dataFolder = data ? fs::path(data) : fs::temp_directory_path();
        fs::remove_all(m_dataFolder / "vimoxnew");
        m_outFolder = m_dataFolder / "restart_run";
        fs::remove_all(m_outFolder);
        m_script = m_dataFolder / "restart_run.txt";
        // The first run answers the download question; the page started
        // again after the update is not asked.
        std::ofstream(m_script) << "wait\nanswer OK if open\nsnapshot restarted Restarted\n";
    }

    // Runs the browser stand-in program on the page; the server announces
    // the newer tulbmain to the first connect only (a page started again
    // is never offered it, so no run can loop).
    ChainRun runPage(const std::vector<std::string>& extraEnvironment)
    {
        appserver::ControlDownloadApplication first(formUsing("wobrel"));
        first.announce({ "tulbmain", "7.16", 6, m_newTulbmain, {}, {} });
        appserver::ControlDownloadApplication later(formUsing("wobrel"));
        m_server.setDefaultResponder([&](const appserver::LoggedRequest& request) {
            std::lock_guard guard(m_applicationLock);
            if (request.frame.messageType == 1 && ++m_connects > 1)
                return later.respond(request);
            return first.respond(request);
        });
        EXPECT_TRUE(m_server.start()) << m_server.lastError();
        const std::string port = std::to_string(m_server.httpPort());
        std::vector<std::string> environment = { "LD_LIBRARY_PATH=" + m_folder.string() };
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        ChainRun run
            = runChain({ (binFolder() / "vxbrowser").string(), "--headless", "--param",
                           "WebServerUrl=127.0.0.1:" + port, "--param", "WebServerScript=/vimox/run", "--param",
                           "VimoxClass=wCity", "--page-url", "http://127.0.0.1:" + port + "/page", "--script",
                           m_script.string(), "--out-dir", m_outFolder.string(), (m_folder / "np_tulb.so").string() },
                environment);
        m_server.stop();
        return run;
    }

    size_t requestsOfType(uint16_t type) const
    {
        const std::vector<uint16_t> types = requestTypes();
        return static_cast<size_t>(std::count(types.begin(), types.end(), type));
    }

    int m_connects = 0;
    std::vector<uint8_t> m_oldTulbmain;
    std::vector<uint8_t> m_newTulbmain;
    fs::path m_dataFolder;
    fs::path m_outFolder;
    fs::path m_script;
};

TEST_F(CoreUpdateEndToEnd, NewerTulbmainIsInstalledAndThePageStartsAgain)
{
    const ChainRun run = runPage({});
    ASSERT_TRUE(run.ended) << run.output;
    // One download, then the page connected a second time and ran its
    // script to the end (the snapshot is taken only after an answer).
    EXPECT_EQ(requestsOfType(17), 1u) << run.output;
    EXPECT_EQ(requestsOfType(1), 2u) << run.output;
    EXPECT_TRUE(fs::exists(m_outFolder / "restarted.png")) << run.output;
    EXPECT_EQ(readFile(m_folder / "tulbmain.so"), m_newTulbmain);
    EXPECT_EQ(versionOf(m_folder / "tulbmain.so"), "7.16");
    // Nothing left beside the modules, and the download is used up.
    EXPECT_EQ(folderContent(m_folder),
        (std::set<std::string> {
            "np_tulb.so", "tulbgui.so", "tulbmain.so", "vxplatform.so", "wobrel.so", "vxupdate" }));
    EXPECT_TRUE(fs::is_empty(m_dataFolder / "vimoxnew"));
}

TEST_F(CoreUpdateEndToEnd, KilledUpdateLeavesTheOldModuleInPlace)
{
    const ChainRun run = runPage({ "VX_UPDATE_FAULT=kill-after-copy" });
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(requestsOfType(17), 1u) << run.output;
    EXPECT_EQ(requestsOfType(1), 1u) << "no page started again";
    // The module's name still names the old, whole module; the download
    // waits in the data folder for the next update, which also clears the
    // copy the killed one left.
    EXPECT_EQ(readFile(m_folder / "tulbmain.so"), m_oldTulbmain);
    EXPECT_EQ(versionOf(m_folder / "tulbmain.so"), "7.15");
    // The side folder's name for it carries the digest of what was checked.
    EXPECT_EQ(readFile(m_dataFolder / "vimoxnew" / downloaded("tulbmain", m_newTulbmain)), m_newTulbmain) << run.output;
}

// The updater run by itself (its caller is not the browser it names, so
// it does not wait): what it takes, what it refuses and how a failed
// update is rolled back.
TEST_F(CoreUpdateEndToEnd, UpdaterMovesOnlyFilesOfTheSideFolderAndRollsBackAFailure)
{
    const fs::path side = m_dataFolder / "vimoxnew";
    fs::create_directories(side);
    const fs::path elsewhere = m_dataFolder / "elsewhere";
    fs::create_directories(elsewhere);
    auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    auto content = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto updater = [&](std::vector<std::string> files) {
        std::vector<std::string> arguments = { (m_folder / "vxupdate").string(), "/bin/true" };
        arguments.insert(arguments.end(), files.begin(), files.end());
        return runChain(arguments, {});
    };
    // The modules in the folder are stand-ins without a version; the new
    // ones are libraries for this machine with one.
    const std::string library(m_library.begin(), m_library.end());
    write(m_folder / "a.so", "old a");
    write(m_folder / "b.so", "old b");
    const std::set<std::string> before = folderContent(m_folder);

    struct Refused {
        const char* name;
        std::vector<std::string> files;
    };
    const std::string a = downloaded("a", library);
    write(elsewhere / a, library);
    write(side / a, library);
    write(side / "a.so", library);
    fs::create_symlink(elsewhere / a, side / downloaded("link", library));
    const Refused refused[] = {
        { "a file outside the side folder", { (elsewhere / a).string() } },
        { "a path that climbs out", { (side / ".." / "elsewhere" / a).string() } },
        { "a name of dots", { (side / "..").string() } },
        { "a link", { (side / downloaded("link", library)).string() } },
        { "a file given twice", { (side / a).string(), (side / a).string() } },
        { "a missing file", { (side / downloaded("none", library)).string() } },
        { "a name without the checked digest", { (side / "a.so").string() } },
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const ChainRun run = updater(c.files);
        EXPECT_EQ(run.firstStatus, 1) << run.output;
        EXPECT_EQ(folderContent(m_folder), before);
        EXPECT_EQ(content(m_folder / "a.so"), "old a");
    }

    // The second module cannot go in (a folder holds its name): the first,
    // already in, is taken back out.
    const std::string b = downloaded("b", library);
    write(side / b, library);
    fs::remove(m_folder / "b.so");
    fs::create_directories(m_folder / "b.so" / "inside");
    ChainRun run = updater({ (side / a).string(), (side / b).string() });
    EXPECT_EQ(run.firstStatus, 1) << run.output;
    EXPECT_EQ(content(m_folder / "a.so"), "old a");
    EXPECT_TRUE(fs::is_directory(m_folder / "b.so"));
    EXPECT_TRUE(fs::exists(side / a)) << "kept for the next update";
    fs::remove_all(m_folder / "b.so");
    write(m_folder / "b.so", "old b");
    EXPECT_EQ(folderContent(m_folder), before);

    // Both go in, and a module that is new to the folder too.
    const std::string c = downloaded("c", library);
    write(side / c, library);
    run = updater({ (side / a).string(), (side / b).string(), (side / c).string() });
    EXPECT_EQ(run.firstStatus, 0) << run.output;
    EXPECT_EQ(content(m_folder / "a.so"), library);
    EXPECT_EQ(content(m_folder / "b.so"), library);
    EXPECT_EQ(content(m_folder / "c.so"), library);
    std::set<std::string> after = before;
    after.insert("c.so");
    EXPECT_EQ(folderContent(m_folder), after);
    EXPECT_FALSE(fs::exists(side / a));

    // Installed, but the browser cannot be started again: said, and the
    // run does not end as if all went well.
    const std::string d = downloaded("d", library);
    write(side / d, library);
    run = runChain(
        { (m_folder / "vxupdate").string(), (m_dataFolder / "no-such-browser").string(), (side / d).string() }, {});
    EXPECT_EQ(run.firstStatus, 3) << run.output;
    EXPECT_NE(run.output.find("cannot start " + (m_dataFolder / "no-such-browser").string()), std::string::npos)
        << run.output;
    EXPECT_EQ(content(m_folder / "d.so"), library);
}

// What lies in the side folder when the updater runs is checked again
// there, on the bytes it installs: only the bytes whose digest was
// recorded when the download was checked go in, so another library put in
// place of the download, however new its version, is refused and the old
// module stays. The bytes are checked as a library too (the cases named by
// their own digest).
TEST_F(CoreUpdateEndToEnd, UpdaterRefusesASwappedFileAndKeepsTheOldModule)
{
    const fs::path side = m_dataFolder / "vimoxnew";
    fs::create_directories(side);
    std::vector<uint8_t> otherMachine = m_newTulbmain;
    otherMachine[18] = 0x28; // e_machine: ARM
    otherMachine[19] = 0x00;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string digestOf; // the download checked: the name carries its digest
        const char* says;
    };
    const std::string script = "#!/bin/sh\necho swapped\n";
    const std::vector<uint8_t> scriptBytes(script.begin(), script.end());
    const std::vector<uint8_t> newerStill = tulbmainVersioned(m_oldTulbmain, '7', '1', '7');
    const std::vector<uint8_t> noVersion = tulbmainVersioned(m_oldTulbmain, 'x', 'y', 'z');
    const std::vector<uint8_t> older = tulbmainVersioned(m_oldTulbmain, '7', '1', '4');
    const Case cases[] = {
        { "another, newer library in place of the checked one", newerStill, downloaded("tulbmain", m_newTulbmain),
            "is not the download checked" },
        { "a shell script", scriptBytes, downloaded("tulbmain", scriptBytes), "not a library for this machine" },
        { "a library for another machine", otherMachine, downloaded("tulbmain", otherMachine),
            "not a library for this machine" },
        { "a library without a version", noVersion, downloaded("tulbmain", noVersion), "has no version string" },
        { "an older version", older, downloaded("tulbmain", older), "is older than the installed module" },
    };
    const std::set<std::string> before = folderContent(m_folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        fs::remove_all(side);
        fs::create_directories(side);
        std::ofstream(side / c.digestOf, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        const ChainRun run
            = runChain({ (m_folder / "vxupdate").string(), "/bin/true", (side / c.digestOf).string() }, {});
        EXPECT_EQ(run.firstStatus, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(readFile(m_folder / "tulbmain.so"), m_oldTulbmain);
        EXPECT_EQ(folderContent(m_folder), before);
    }
}

// Without its side folder the updater has nothing to install: it says so
// and starts nothing (not the program its command line names).
TEST_F(CoreUpdateEndToEnd, UpdaterWithoutItsSideFolderSaysWhyAndStartsNothing)
{
    fs::remove_all(m_dataFolder / "vimoxnew");
    const fs::path started = m_dataFolder / "started";
    fs::remove(started);
    const fs::path program = m_dataFolder / "start.sh";
    std::ofstream(program) << "touch '" << started.string() << "'\n";
    const ChainRun run = runChain(
        { (m_folder / "vxupdate").string(), "/bin/sh",
            (m_dataFolder / "vimoxnew" / downloaded("tulbmain", m_newTulbmain)).string(), "-u", program.string() },
        {});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.firstStatus, 1) << run.output;
    EXPECT_NE(run.output.find("no side folder"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(started)) << run.output;
    EXPECT_EQ(readFile(m_folder / "tulbmain.so"), m_oldTulbmain);
}

} // namespace
