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

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace vx::browser;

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
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    PageInstance* run(appserver::ControlDownloadApplication& application,
        const std::function<bool(PageInstance*)>& done)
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
            return m_application ? m_application->respond(request)
                                 : appserver::ScriptedResponse::rows(
                                       static_cast<uint16_t>(request.frame.messageType + 1), {});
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
        const char* shown;   // a text shown after the question, if any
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
                           : m_server.requests().size() >= 1 && instance->pendingRequests() == 0
                    && formOpen(instance);
        });
        ASSERT_TRUE(page);
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        if (c.shown) {
            ASSERT_GE(shown.size(), 2u) << (shown.empty() ? std::string() : shown[0].text);
            EXPECT_EQ(shown[1].text.rfind(c.shown, 0), 0u) << shown[1].text;
        } else {
            // Never offered: the name is not one the loader would take.
            EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                [](const Shown& s) { return s.caption == "Download Confirmation"; }));
        }
        m_browser->destroyInstance(page);
    }
}

TEST_F(ControlDownloadEndToEnd, CancelGivesError9AndADisconnect)
{
    vxScriptMessageBoxAnswer(IDCANCEL);
    appserver::ControlDownloadApplication application(formUsing("wobrel"));
    application.announce(wobrel());
    ASSERT_TRUE(run(application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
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
    ASSERT_TRUE(run(application, [&](PageInstance*) { return vxMessageBoxLogCount() >= 2 && m_server.requests().size() >= 2; }));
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

} // namespace
