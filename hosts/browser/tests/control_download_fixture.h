// Test support for the control download and core update end-to-end tests:
// the browser stand-in runs the plug-in from a temporary copy of the
// plug-in's folder that lacks the form's component library (wobrel); the
// application server peer announces it in row 29 and serves it in row 31,
// over plain http (taken only when the user listed the library's digest)
// or behind a TLS front whose certificate the plug-in checks. The user's
// answers are scripted message box answers. Header only.

#pragma once

#include "appserver/app_server.h"
#include "appserver/control_download_application.h"
#include "browser.h"

#include "vx/resource_file.h"
#include "vx/scripted_ui.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace controldownload {

using namespace vx::browser;

namespace fs = std::filesystem;
using appserver::ServedModule;

// Ends only a page that never settles, or a program that never ends (a
// hang). Each page here is a few seconds of sanitizer work (the plug-in's
// libraries loaded, a 13 MB library carried, checked, written and loaded),
// which a machine shared by parallel builds and test runs stretches far
// past the time it takes alone; the bound stays inside the test harness's
// own limit.
inline constexpr uint32_t kWaitMilliseconds = 240000;

inline fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

inline std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::vector<uint8_t>();
}

inline std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// "VER 7 15 ..." of a library file as "7.15".
inline std::string versionOf(const fs::path& path)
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

inline std::string sha256Hex(const std::vector<uint8_t>& bytes)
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
inline void trustDigest(const std::string& module, const std::string& digests)
{
    const std::u16string key(module.begin(), module.end());
    const std::u16string value(digests.begin(), digests.end());
    ASSERT_TRUE(WritePrivateProfileStringW(u"TrustedControls", reinterpret_cast<LPCWSTR>(key.c_str()),
        reinterpret_cast<LPCWSTR>(value.c_str()), u"platform.ini"));
}

inline std::set<std::string> folderContent(const fs::path& folder)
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

inline std::vector<Shown> messageBoxes()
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
inline size_t shownBeginningWith(const std::vector<Shown>& shown, const std::string& start)
{
    return static_cast<size_t>(
        std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.text.rfind(start, 0) == 0; }));
}

// The form's window is in the page (the progress window is not a form).
inline bool formOpen(PageInstance* page)
{
    for (HWND child = GetWindow(page->window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr))
            return true;
    }
    return false;
}

inline appserver::FormLayout formUsing(const std::string& library)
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
        // The plug-in's folder: the plug-in and the libraries it links,
        // which it finds beside itself, without wobrel; beside the data
        // folder, since the browser program loads no plug-in from inside
        // it.
        const char* data = std::getenv("VIMOX_DATA_DIR");
        const fs::path dataFolder = data ? fs::path(data) : fs::temp_directory_path() / "vimox-data";
        m_folder = dataFolder.parent_path() / (dataFolder.filename().string() + "-plugin_copy");
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        for (const char* name : { "np_tulb.so", "tulbmain.so", "tulbgui.so", "vxplatform.so" })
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

} // namespace controldownload
