// The form cache end to end: the browser stand-in runs the real plug-in
// against the application server peer's cached form application over
// loopback HTTP. The first connect stores the whole result; later connects
// send back the class's row 2 and get shortened rows that the client
// completes from its cache.

#include "appserver/app_server.h"
#include "appserver/cached_form_application.h"
#include "browser.h"

#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "vx/data_folder.h"
#include "vx/scripted_ui.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vx::browser;

namespace {

namespace fs = std::filesystem;
using appserver::CachedFormApplication;

constexpr uint32_t kWaitMilliseconds = 20000;

std::string pluginFile()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/np_tulb.so";
}

fs::path cacheFolder()
{
    return fs::path(vxDataFolder()) / "formcache";
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string utf8Of(const str255& text)
{
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out += text[i] < 0x80 ? char(text[i]) : '?';
    return out;
}

// The keys of the index lines, in order.
std::vector<std::string> indexKeys()
{
    std::vector<uint8_t> bytes = readFile(cacheFolder() / "index.fci");
    std::vector<std::string> keys;
    if (bytes.empty())
        return keys;
    qshort err = 0;
    EXTqlist list(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    for (qlong row = 1; err == 0 && row <= list.rowCnt(); ++row) {
        EXTfldval key;
        list.getColVal(row, 1, fftCharacter, 0, key);
        str255 text;
        key.getChar(text, qfalse);
        keys.push_back(utf8Of(text));
    }
    list = qnil;
    return keys;
}

bool contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::string windowTree(HWND window)
{
    std::string text(1 << 16, '\0');
    const DWORD length = vxDumpWindowTree(window, text.data(), static_cast<DWORD>(text.size()));
    text.resize(std::min<size_t>(length, text.size() - 1));
    return text;
}

std::vector<std::string> messageBoxTexts()
{
    std::vector<std::string> texts;
    for (UINT i = 0; i < vxMessageBoxLogCount(); ++i) {
        VxShownDialog entry {};
        if (!vxMessageBoxLogEntry(i, &entry))
            continue;
        std::string text;
        for (const WCHAR* p = entry.text; *p; ++p)
            text += *p < 0x80 ? char(*p) : '?';
        texts.push_back(text);
    }
    return texts;
}

bool progressShown(PageInstance* page)
{
    return FindWindowExW(page->window(), nullptr, reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS"), nullptr) != nullptr;
}

class FormCacheEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(cacheFolder());
        m_server.setDefaultResponder(
            [this](const appserver::LoggedRequest& request) { return m_application.respond(request); });
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        std::string error;
        m_browser = Browser::open(pluginFile(), BrowserOptions(), error);
        ASSERT_TRUE(m_browser) << error;
        vxScriptedUiLogClear();
    }

    void TearDown() override
    {
        m_browser.reset();
        m_server.stop();
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(m_server.httpPort()); }

    // A page of the class; returns once its connect was answered and the
    // answer applied.
    PageInstance* openPage()
    {
        const size_t before = m_server.requests().size();
        PageDescription page;
        page.parameters = { { "WebServerUrl", server() }, { "WebServerScript", "/vimox/run" },
            { "VimoxLibrary", "shop" }, { "VimoxClass", "wCached" } };
        std::string error;
        PageInstance* instance = m_browser->createInstance(page, error);
        EXPECT_TRUE(instance) << error;
        if (!instance)
            return nullptr;
        EXPECT_TRUE(m_browser->runUntil(
            [&] { return m_server.requests().size() > before && !progressShown(instance); }, kWaitMilliseconds));
        return instance;
    }

    // c4 of row 2 of the latest connect request; empty without one.
    std::string lastRow2() const
    {
        const auto requests = m_server.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->frame.messageType != 1 || !it->list)
                continue;
            for (const appserver::ListRow& row : it->list->rows) {
                if (row.size() >= 4 && row[0].integer == 2)
                    return row[3].text;
            }
            return std::string();
        }
        return std::string();
    }

    appserver::AppServer m_server;
    CachedFormApplication m_application;
    std::unique_ptr<Browser> m_browser;
};

TEST_F(FormCacheEndToEnd, ShortenedAnswersOpenTheSameFormFromTheCache)
{
    const std::string classKey = "wCached.shop." + server();
    const std::string coreKey = "_coredata." + server();

    // First connect: the whole result, stored on line 1.
    m_application.setCoreDataRow(CachedFormApplication::CoreDataRow::None);
    PageInstance* first = openPage();
    ASSERT_TRUE(first);
    EXPECT_EQ(lastRow2(), "");
    EXPECT_EQ(indexKeys(), (std::vector<std::string> { classKey }));
    ASSERT_TRUE(fs::exists(cacheFolder() / "1.fca"));
    const std::string firstTree = windowTree(first->window());
    // The form and its field.
    EXPECT_NE(firstTree.find("rect=(10,10)-(210,34)"), std::string::npos) << firstTree;
    m_browser->destroyInstance(first);

    // Second connect: row 2 goes back, -4, -7, -8 and -9 arrive and the same
    // form opens; the core data is stored under the server's key.
    m_application.setCoreDataRow(CachedFormApplication::CoreDataRow::Full);
    PageInstance* second = openPage();
    ASSERT_TRUE(second);
    EXPECT_EQ(lastRow2(), CachedFormApplication::kCacheToken);
    EXPECT_EQ(m_application.shortAnswers(), 1);
    EXPECT_EQ(windowTree(second->window()), firstTree);
    EXPECT_TRUE(messageBoxTexts().empty()) << messageBoxTexts()[0];
    ASSERT_EQ(indexKeys(), (std::vector<std::string> { classKey, coreKey }));
    EXPECT_TRUE(contains(readFile(cacheFolder() / "2.fca"), CachedFormApplication::coreData()));
    m_browser->destroyInstance(second);

    // An empty row 28 takes its cells from the cached core data, which is
    // stored again whole.
    m_application.setCoreDataRow(CachedFormApplication::CoreDataRow::Empty);
    PageInstance* third = openPage();
    ASSERT_TRUE(third);
    EXPECT_EQ(windowTree(third->window()), firstTree);
    EXPECT_TRUE(contains(readFile(cacheFolder() / "2.fca"), CachedFormApplication::coreData()));
    m_browser->destroyInstance(third);

    // A garbled answer is an error and leaves the entry as it was.
    const std::vector<uint8_t> stored = readFile(cacheFolder() / "1.fca");
    m_application.garbleNextAnswer();
    PageInstance* fourth = openPage();
    ASSERT_TRUE(fourth);
    m_browser->runUntil([] { return vxMessageBoxLogCount() > 0; }, kWaitMilliseconds);
    ASSERT_FALSE(messageBoxTexts().empty());
    EXPECT_EQ(messageBoxTexts().back(), "The result set received from the server could not be read");
    EXPECT_EQ(readFile(cacheFolder() / "1.fca"), stored);
    EXPECT_EQ(indexKeys(), (std::vector<std::string> { classKey, coreKey }));
}

} // namespace
