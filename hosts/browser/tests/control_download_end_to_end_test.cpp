// Control download end to end: the browser stand-in runs the plug-in from a
// temporary copy of the plug-in's folder that lacks the form's component
// library (wobrel); the application server peer announces it in row 29 and
// serves it in row 31. The user's answers are scripted message box
// answers.

#include "appserver/app_server.h"
#include "appserver/control_download_application.h"
#include "browser.h"

#include "vx/resource_file.h"
#include "vx/scripted_ui.h"
#include "vx/win_module.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace vx::browser;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using appserver::ServedModule;

constexpr uint32_t kWaitMilliseconds = 20000;

fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::vector<uint8_t>();
}

std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// "VER 7 15 ..." of a library file as "7.15".
std::string versionOf(const fs::path& path)
{
    const std::u16string wide = path.u16string();
    WCHAR text[257] = {};
    const int n = vxReadResourceStringFromFile(reinterpret_cast<LPCWSTR>(wide.c_str()), 31020, text, 257);
    std::string raw = n > 0 ? narrow(text) : std::string();
    int major = 0;
    int minor = 0;
    std::sscanf(raw.c_str(), "VER %d %d", &major, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

std::set<std::string> folderContent(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct Shown {
    std::string caption;
    std::string text;
    UINT flags = 0;
};

std::vector<Shown> messageBoxes()
{
    std::vector<Shown> shown;
    for (UINT i = 0; i < vxMessageBoxLogCount(); ++i) {
        VxShownDialog entry {};
        if (vxMessageBoxLogEntry(i, &entry))
            shown.push_back({ narrow(entry.caption), narrow(entry.text), entry.flags });
    }
    return shown;
}

// The form's window is in the page (the progress window is not a form).
bool formOpen(PageInstance* page)
{
    for (HWND child = GetWindow(page->window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr))
            return true;
    }
    return false;
}

appserver::FormLayout formUsing(const std::string& library)
{
    appserver::FormLayout form;
    form.formNumber = 2;
    form.width = 300;
    form.height = 100;
    form.fields = { { 21, "city", library, "Single Line Edit", "City", 10, 10, 200, 24, {}, {} } };
    form.variables = { { "City", 21, appserver::ListCell::of("Bonn") } };
    return form;
}

class ControlDownloadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plug-in's folder: the plug-in and tulbmain, without wobrel.
        const char* data = std::getenv("VIMOX_DATA_DIR");
        m_folder = fs::path(data ? data : fs::temp_directory_path().string()) / "plugin_copy";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        for (const char* name : { "np_tulb.so", "tulbmain.so" })
            fs::copy_file(binFolder() / name, m_folder / name);
        m_library = readFile(binFolder() / "wobrel.so");
        m_version = versionOf(binFolder() / "wobrel.so");
        ASSERT_FALSE(m_library.empty());
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
    }

    void TearDown() override
    {
        {
            std::lock_guard guard(m_applicationLock);
            m_application = nullptr;
        }
        m_browser.reset();
        m_server.stop();
        vxScriptClearAnswers(0);
    }

    // Serves the form with the modules announced and opens its page; returns
    // once the exchange has settled.
    PageInstance* run(
        appserver::ControlDownloadApplication& application, const std::function<bool(PageInstance*)>& done)
    {
        // The responder is replaced, never left pointing at an application
        // that is gone: late requests (the page's disconnect) go to the
        // last one, which the fixture keeps.
        {
            std::lock_guard guard(m_applicationLock);
            m_application = &application;
        }
        m_server.setDefaultResponder([this](const appserver::LoggedRequest& request) {
            std::lock_guard guard(m_applicationLock);
            return m_application
                ? m_application->respond(request)
                : appserver::ScriptedResponse::rows(static_cast<uint16_t>(request.frame.messageType + 1), {});
        });
        if (!m_server.running()) {
            EXPECT_TRUE(m_server.start()) << m_server.lastError();
        }
        if (!m_browser) {
            std::string error;
            m_browser = Browser::open((m_folder / "np_tulb.so").string(), BrowserOptions(), error);
            EXPECT_TRUE(m_browser) << error;
            if (!m_browser)
                return nullptr;
        }
        PageDescription page;
        page.parameters = { { "WebServerUrl", "127.0.0.1:" + std::to_string(m_server.httpPort()) },
            { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wCity" } };
        std::string error;
        PageInstance* instance = m_browser->createInstance(page, error);
        EXPECT_TRUE(instance) << error;
        EXPECT_TRUE(m_browser->runUntil([&] { return instance && done(instance); }, kWaitMilliseconds));
        return instance;
    }

    std::vector<uint16_t> requestTypes() const
    {
        std::vector<uint16_t> types;
        for (const auto& request : m_server.requests())
            types.push_back(request.frame.messageType);
        return types;
    }

    ServedModule wobrel() const { return { "wobrel", m_version, 5, m_library, {}, {} }; }

    std::mutex m_applicationLock;
    appserver::ControlDownloadApplication* m_application = nullptr;
    fs::path m_folder;
    std::vector<uint8_t> m_library;
    std::string m_version;
    appserver::AppServer m_server;
    std::unique_ptr<Browser> m_browser;
};

TEST_F(ControlDownloadEndToEnd, BrokenAnnouncementsLeaveThePluginFolderUnchanged)
{
    struct Case {
        const char* name;
        std::string library; // the form's library
        ServedModule module;
        const char* shown; // a text shown after the question, if any
    };
    ServedModule beyond = wobrel();
    beyond.lengthField = static_cast<uint32_t>(m_library.size() + 1);
    ServedModule wrongVersion = wobrel();
    wrongVersion.version = "99.1";
    ServedModule notElf = wobrel();
    notElf.file = std::vector<uint8_t>(4096, 0x41);
    ServedModule slash = wobrel();
    slash.name = "x/wobrel";
    ServedModule dots = wobrel();
    dots.name = "..";
    const Case cases[] = {
        { "N beyond the data", "wobrel", beyond, "Failed to write downloaded file wobrel.dll - perhaps it is in use" },
        { "wrong version", "wobrel", wrongVersion, "Failed to write downloaded file wobrel.dll" },
        { "not a library", "wobrel", notElf, "Failed to write downloaded file wobrel.dll" },
        { "name with a slash", "x/wobrel", slash, nullptr },
        { "name of dots", "..", dots, nullptr },
    };
    const std::set<std::string> before = folderContent(m_folder);
    std::deque<appserver::ControlDownloadApplication> applications;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing(c.library));
        application.announce(c.module);
        // Settled once the last text is shown, or the form is open.
        PageInstance* page = run(application, [&](PageInstance* instance) {
            return c.shown ? vxMessageBoxLogCount() >= 2
                           : m_server.requests().size() >= 1 && instance->pendingRequests() == 0 && formOpen(instance);
        });
        ASSERT_TRUE(page);
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        if (c.shown) {
            ASSERT_GE(shown.size(), 2u) << (shown.empty() ? std::string() : shown[0].text);
            EXPECT_EQ(shown[1].text.rfind(c.shown, 0), 0u) << shown[1].text;
        } else {
            // Never offered: the name is not one the loader would take.
            EXPECT_TRUE(std::none_of(
                shown.begin(), shown.end(), [](const Shown& s) { return s.caption == "Download Confirmation"; }));
        }
        m_browser->destroyInstance(page);
    }
}

TEST_F(ControlDownloadEndToEnd, CancelGivesError9AndADisconnect)
{
    vxScriptMessageBoxAnswer(IDCANCEL);
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    application.announce(wobrel());
    ASSERT_TRUE(run(
        application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Download Confirmation");
    EXPECT_EQ(shown[0].flags & 0xF, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(shown[1].text, "Cannot open the form without new or updated control(s)");
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 3 }));
    EXPECT_FALSE(fs::exists(m_folder / "wobrel.so"));
}

TEST_F(ControlDownloadEndToEnd, ServerOfMajor3ShowsItsTextWithoutAChoice)
{
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    ServedModule old = wobrel();
    old.version = "3.1";
    application.announce(old);
    ASSERT_TRUE(run(
        application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
        "Error. Controls need downloading but they cannot be downloaded from a V3 server using a V4 client. "
        "Upgrade Server");
    EXPECT_EQ(shown[0].flags & 0xF, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[1].text, "Cannot open the form without new or updated control(s)");
    EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 3 }));
}

TEST_F(ControlDownloadEndToEnd, MissingLibraryIsFetchedWrittenLoadedAndTheFormOpens)
{
    vxScriptMessageBoxAnswer(IDOK);
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    // tulbmain here is newer than the server's: nothing to fetch for it.
    application.announce({ "tulbmain", "7.9", 6, {}, {}, {} });
    application.announce(wobrel());
    PageInstance* page = run(application, [&](PageInstance* instance) {
        return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
    });
    ASSERT_TRUE(page);
    const std::vector<Shown> shown = messageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Download Confirmation");
    EXPECT_EQ(shown[0].text,
        "To use this page, you need to download the following new or updated controls:\r\rwobrel\r\r"
        "Press OK to download the controls, or cancel to abort");

    // Type 17 with row 30 for wobrel, then nothing more.
    ASSERT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
    const auto download = m_server.requests()[1];
    ASSERT_TRUE(download.list);
    bool row30 = false;
    for (const auto& row : download.list->rows)
        row30 = row30
            || (row.size() >= 4 && row[0].integer == 30 && row[1].integer == 5 && row[2].integer == 1
                && row[3].text == "wobrel");
    EXPECT_TRUE(row30);

    // Written whole, no temporary file left, and loaded from there.
    EXPECT_EQ(readFile(m_folder / "wobrel.so"), m_library);
    EXPECT_EQ(folderContent(m_folder), (std::set<std::string> { "np_tulb.so", "tulbmain.so", "wobrel.so" }));
    HMODULE loaded = GetModuleHandleW(reinterpret_cast<LPCWSTR>(u"wobrel"));
    ASSERT_TRUE(loaded);
    WCHAR path[512] = {};
    GetModuleFileNameW(loaded, path, 512);
    EXPECT_EQ(narrow(path), (m_folder / "wobrel.so").string());
    // The held-back form is open, with its field.
    char tree[4096] = {};
    vxDumpWindowTree(page->window(), tree, sizeof tree);
    EXPECT_NE(std::string(tree).find("rect=(10,10)-(210,34)"), std::string::npos) << tree;
}

// ---------------------------------------------------------------- core update

// tulbmain's bytes with its version string "VER 7 15" (UTF-16) raised to
// "VER 7 16": a newer tulbmain that the server can announce and serve.
std::vector<uint8_t> newerTulbmain(const std::vector<uint8_t>& current)
{
    const std::u16string from = u"VER 7 15";
    std::vector<uint8_t> pattern;
    for (char16_t c : from) {
        pattern.push_back(static_cast<uint8_t>(c));
        pattern.push_back(static_cast<uint8_t>(c >> 8));
    }
    std::vector<uint8_t> newer = current;
    const auto at = std::search(newer.begin(), newer.end(), pattern.begin(), pattern.end());
    if (at == newer.end())
        return {};
    *(at + 14) = '6';
    return newer;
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
    // Each read waits for output or the end, at most a generous bound.
    for (;;) {
        pollfd watch { pipeEnds[0], POLLIN, 0 };
        if (::poll(&watch, 1, 60000) <= 0)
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
    EXPECT_EQ(
        folderContent(m_folder), (std::set<std::string> { "np_tulb.so", "tulbmain.so", "wobrel.so", "vxupdate" }));
    EXPECT_FALSE(fs::exists(m_dataFolder / "vimoxnew" / "tulbmain.so"));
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
    EXPECT_EQ(readFile(m_dataFolder / "vimoxnew" / "tulbmain.so"), m_newTulbmain) << run.output;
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
    write(m_folder / "a.so", "old a");
    write(m_folder / "b.so", "old b");
    const std::set<std::string> before = folderContent(m_folder);

    struct Refused {
        const char* name;
        std::vector<std::string> files;
    };
    write(elsewhere / "a.so", "new a");
    write(side / "a.so", "new a");
    fs::create_symlink(elsewhere / "a.so", side / "link.so");
    const Refused refused[] = {
        { "a file outside the side folder", { (elsewhere / "a.so").string() } },
        { "a path that climbs out", { (side / ".." / "elsewhere" / "a.so").string() } },
        { "a name of dots", { (side / "..").string() } },
        { "a link", { (side / "link.so").string() } },
        { "a file given twice", { (side / "a.so").string(), (side / "a.so").string() } },
        { "a missing file", { (side / "none.so").string() } },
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
    write(side / "b.so", "new b");
    fs::remove(m_folder / "b.so");
    fs::create_directories(m_folder / "b.so" / "inside");
    ChainRun run = updater({ (side / "a.so").string(), (side / "b.so").string() });
    EXPECT_EQ(run.firstStatus, 1) << run.output;
    EXPECT_EQ(content(m_folder / "a.so"), "old a");
    EXPECT_TRUE(fs::is_directory(m_folder / "b.so"));
    EXPECT_TRUE(fs::exists(side / "a.so")) << "kept for the next update";
    fs::remove_all(m_folder / "b.so");
    write(m_folder / "b.so", "old b");
    EXPECT_EQ(folderContent(m_folder), before);

    // Both go in, and a module that is new to the folder too.
    write(side / "c.so", "new c");
    run = updater({ (side / "a.so").string(), (side / "b.so").string(), (side / "c.so").string() });
    EXPECT_EQ(run.firstStatus, 0) << run.output;
    EXPECT_EQ(content(m_folder / "a.so"), "new a");
    EXPECT_EQ(content(m_folder / "b.so"), "new b");
    EXPECT_EQ(content(m_folder / "c.so"), "new c");
    std::set<std::string> after = before;
    after.insert("c.so");
    EXPECT_EQ(folderContent(m_folder), after);
    EXPECT_FALSE(fs::exists(side / "a.so"));
}

} // namespace
