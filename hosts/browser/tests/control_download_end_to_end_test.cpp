// Control download end to end: the browser stand-in runs the plug-in from a
// temporary copy of the plug-in's folder that lacks the form's component
// library (wobrel); the application server peer announces it in row 29 and
// serves it in row 31, over plain http (taken only when the user listed
// the library's digest) or behind a TLS front whose certificate the
// plug-in checks. The user's answers are scripted message box answers.

#include "appserver/app_server.h"
#include "appserver/control_download_application.h"
#include "browser.h"
#include "testsupport/tls_test_server.h"

#include "vx/resource_file.h"
#include "vx/scripted_ui.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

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

// Ends only a page that never settles, or a program that never ends (a
// hang). Each page here is a few seconds of sanitizer work (the plug-in's
// libraries loaded, a 13 MB library carried, checked, written and loaded),
// which a machine shared by parallel builds and test runs stretches far
// past the time it takes alone; the bound stays inside the test harness's
// own limit.
constexpr uint32_t kWaitMilliseconds = 240000;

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

std::string sha256Hex(const std::vector<uint8_t>& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string out;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

// The user's list of trusted digests, as kept in the settings: the
// module's key in [TrustedControls] of platform.ini.
void trustDigest(const std::string& module, const std::string& digests)
{
    const std::u16string key(module.begin(), module.end());
    const std::u16string value(digests.begin(), digests.end());
    ASSERT_TRUE(WritePrivateProfileStringW(u"TrustedControls", reinterpret_cast<LPCWSTR>(key.c_str()),
        reinterpret_cast<LPCWSTR>(value.c_str()), u"platform.ini"));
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

// The texts shown that begin with the given text.
size_t shownBeginningWith(const std::vector<Shown>& shown, const std::string& start)
{
    return static_cast<size_t>(
        std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.text.rfind(start, 0) == 0; }));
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
        // The plug-in's folder: the plug-in and tulbmain, without wobrel;
        // beside the data folder, since the browser program loads no
        // plug-in from inside it.
        const char* data = std::getenv("VIMOX_DATA_DIR");
        const fs::path dataFolder = data ? fs::path(data) : fs::temp_directory_path() / "vimox-data";
        m_folder = dataFolder.parent_path() / (dataFolder.filename().string() + "-plugin_copy");
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        for (const char* name : { "np_tulb.so", "tulbmain.so" })
            fs::copy_file(binFolder() / name, m_folder / name);
        m_library = readFile(binFolder() / "wobrel.so");
        m_version = versionOf(binFolder() / "wobrel.so");
        ASSERT_FALSE(m_library.empty());
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        WritePrivateProfileStringW(u"TrustedControls", nullptr, nullptr, u"platform.ini");
    }

    void TearDown() override
    {
        WritePrivateProfileStringW(u"TrustedControls", nullptr, nullptr, u"platform.ini");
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
    // The page reaches the server by plain http unless `server` gives its
    // parameters.
    PageInstance* run(appserver::ControlDownloadApplication& application,
        const std::function<bool(PageInstance*)>& done, std::vector<PageParameter> server = {})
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
            BrowserOptions options;
            if (!m_pageUrl.empty())
                options.pageUrl = m_pageUrl;
            m_browser = Browser::open((m_folder / "np_tulb.so").string(), options, error);
            EXPECT_TRUE(m_browser) << error;
            if (!m_browser)
                return nullptr;
        }
        PageDescription page;
        if (server.empty())
            server = { { "WebServerUrl", "127.0.0.1:" + std::to_string(m_server.httpPort()) },
                { "WebServerScript", "/vimox/run" } };
        page.parameters = server;
        page.parameters.push_back({ "VimoxClass", "wCity" });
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
    // The address of the page the browser opens next (about:blank when
    // empty).
    std::string m_pageUrl;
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
    // Listed by the user, so that each case meets the check it is about.
    trustDigest("wobrel", sha256Hex(m_library));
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
            // Error 6 is shown once, with the module's name (the form's
            // failure to load the library may follow).
            ASSERT_GE(shown.size(), 2u) << (shown.empty() ? std::string() : shown.back().text);
            EXPECT_EQ(shown[1].text.rfind(c.shown, 0), 0u) << shown[1].text;
            EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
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

TEST_F(ControlDownloadEndToEnd, OverPlainHttpALibraryWhoseDigestIsNotListedIsRefusedAndThePageGoesOn)
{
    const std::string digest = sha256Hex(m_library);
    struct Case {
        const char* name;
        const char* listed; // the user's list for wobrel, if any
    };
    const Case cases[] = {
        { "no list", nullptr },
        { "other digests listed", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff, 1234" },
    };
    std::deque<appserver::ControlDownloadApplication> applications;
    const std::set<std::string> before = folderContent(m_folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listed)
            trustDigest("wobrel", c.listed);
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(application, [&](PageInstance* instance) {
            return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
        });
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        // Nothing written, the form open without its library, and the
        // user told why, once.
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        EXPECT_EQ(shown[1].text,
            "Failed to write downloaded file wobrel.dll - perhaps it is in use\r\rRefused: not from the local server "
            "or an https page's server; its SHA-256 "
                + digest + " is not in [TrustedControls] of platform.ini");
        m_browser->destroyInstance(page);
    }
}

// From a server the plug-in checked the library is installed without any
// list: behind an https front whose certificate the plug-in checks (its
// authority named by VIMOX_CA_FILE, for the browser's transfers too), for a
// page that same server gave over https, and from the local server on
// loopback.
TEST_F(ControlDownloadEndToEnd, OverACheckedConnectionTheLibraryIsInstalled)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    testsupport::TestAuthority authority(data ? data : "/tmp", "127.0.0.1");
    ASSERT_TRUE(m_server.start()) << m_server.lastError();
    testsupport::TlsRelay front(authority, m_server.httpPort());
    setenv("VIMOX_CA_FILE", authority.file().c_str(), 1);
    struct Case {
        const char* name;
        std::string pageUrl;
        std::vector<PageParameter> server;
        int handshakes; // at the https front: the browser's and the plug-in's own
    };
    const Case cases[] = {
        { "https page of the server", "https://127.0.0.1:" + std::to_string(front.port()) + "/shop/page.html",
            { { "WebServerUrl", "https://127.0.0.1:" + std::to_string(front.port()) },
                { "WebServerScript", "/vimox/run" } },
            2 },
        { "local server", "http://127.0.0.1:1/page.html",
            { { "VimoxServer", "lib," + std::to_string(m_server.loopbackPort()) } }, 0 },
    };
    std::deque<appserver::ControlDownloadApplication> applications;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_browser.reset();
        m_pageUrl = c.pageUrl;
        fs::remove(m_folder / "wobrel.so");
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        const int handshakesBefore = front.handshakes();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(
            application,
            [&](PageInstance* instance) {
                return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
            },
            c.server);
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        EXPECT_EQ(messageBoxes().size(), 1u) << messageBoxes().back().text;
        EXPECT_EQ(readFile(m_folder / "wobrel.so"), m_library);
        EXPECT_GE(front.handshakes() - handshakesBefore, c.handshakes);
        m_browser->destroyInstance(page);
        // The library stays loaded by this process: the next case fetches
        // it again only because its file is gone.
    }
    unsetenv("VIMOX_CA_FILE");
    m_browser.reset();
}

// A page anyone on the way can rewrite (http), or an https page of another
// server, names an https server whose certificate is good for its own name:
// the library comes over the plug-in's checked connection, but the choice
// of server was not the user's, so without the user's digest it is refused
// after the one question, which names the server.
TEST_F(ControlDownloadEndToEnd, TheServerOfAnotherPageNeedsTheUsersDigestHoweverWellItsCertificateChecks)
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    testsupport::TestAuthority authority(data ? data : "/tmp", "127.0.0.1");
    ASSERT_TRUE(m_server.start()) << m_server.lastError();
    testsupport::TlsRelay front(authority, m_server.httpPort());
    setenv("VIMOX_CA_FILE", authority.file().c_str(), 1);
    const std::string server = "https://127.0.0.1:" + std::to_string(front.port());
    const std::string other = "127.0.0.1:" + std::to_string(m_server.httpPort());
    const char* const pages[] = {
        "http page",
        "https page of another port",
        "https page whose address names the server as a user",
    };
    const std::string pageUrls[] = {
        "http://" + other + "/page.html",
        "https://" + other + "/page.html",
        server.substr(0, 8) + "127.0.0.1:" + std::to_string(front.port()) + "@" + other + "/page.html",
    };
    const std::string digest = sha256Hex(m_library);
    const std::set<std::string> before = folderContent(m_folder);
    std::deque<appserver::ControlDownloadApplication> applications;
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i]);
        m_browser.reset();
        m_pageUrl = pageUrls[i];
        vxScriptedUiLogClear();
        vxScriptClearAnswers(0);
        vxScriptMessageBoxAnswer(IDOK);
        m_server.clearRequests();
        const int handshakesBefore = front.handshakes();
        appserver::ControlDownloadApplication& application = applications.emplace_back(formUsing("wobrel"));
        application.announce(wobrel());
        PageInstance* page = run(application,
            [&](PageInstance* instance) {
                return m_server.requests().size() >= 2 && instance->pendingRequests() == 0 && formOpen(instance);
            },
            { { "WebServerUrl", server }, { "WebServerScript", "/vimox/run" } });
        ASSERT_TRUE(page);
        EXPECT_EQ(requestTypes(), (std::vector<uint16_t> { 1, 17 }));
        // Fetched over the checked connection, and still refused.
        EXPECT_GE(front.handshakes() - handshakesBefore, 2);
        EXPECT_EQ(folderContent(m_folder), before);
        const std::vector<Shown> shown = messageBoxes();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0].caption, "Download Confirmation");
        EXPECT_NE(shown[0].text.find("\r\rFrom the server 127.0.0.1\r\r"), std::string::npos) << shown[0].text;
        EXPECT_EQ(shownBeginningWith(shown, "Failed to write downloaded file"), 1u);
        EXPECT_NE(shown[1].text.find(digest), std::string::npos) << shown[1].text;
        m_browser->destroyInstance(page);
    }
    unsetenv("VIMOX_CA_FILE");
    m_browser.reset();
}

TEST_F(ControlDownloadEndToEnd, OverPlainHttpALibraryWhoseDigestTheUserListedIsFetchedWrittenAndLoaded)
{
    trustDigest("wobrel", "0000, " + sha256Hex(m_library));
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
        "From the server 127.0.0.1\r\rPress OK to download the controls, or cancel to abort");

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
    EXPECT_EQ(
        folderContent(m_folder), (std::set<std::string> { "np_tulb.so", "tulbmain.so", "wobrel.so", "vxupdate" }));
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
