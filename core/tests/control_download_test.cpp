// The control check through tulbmain's exports with a fake host whose
// module is the test program (its folder holds the built libraries):
// versions compared by value, the question put to the user, a refusal, a
// server too old to download from, and the download information.

#include "forms/forms_test_support.h"

#include "instance/tulb_inst.h"
#include "vx/data_folder.h"
#include "vx/win_user.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace formstest;

// A host that answers questions as scripted and records them.
struct AskingHost {
    FakeHost requests;
    struct Question {
        std::string title;
        std::string text;
        bool offeredChoice = false;
    };
    std::vector<Question> questions;
    // What the user presses when a choice is offered: 1 accepts the download, 0 refuses it.
    // connectAs resets it to 1, so a test sets it after connecting.
    qbyte answer = 1;

    static qbyte comm(tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte flag,
        const qchar* text, qbyte secure)
    {
        // The user data is the AskingHost given to TULB_Connect, but FakeHost::comm works on a
        // FakeHost, so the address of the member is passed on instead.
        return FakeHost::comm(
            inst, type, bytes, length, &static_cast<AskingHost*>(userData)->requests, flag, text, secure);
    }
    static qbyte error(const qchar* title, const qchar* text, void* userData, qbyte ask)
    {
        auto* host = static_cast<AskingHost*>(userData);
        host->questions.push_back({ title ? utf8Of(title) : "<null>", utf8Of(text), ask != 0 });
        // A plain notice (ask is 0) is answered with 1 whatever the script says; only a real
        // question gets the scripted answer.
        return ask ? host->answer : 1;
    }
};

struct Announced {
    std::string name;
    std::string version;
    qlong fileId = 0;
};

// Row 29's value: one line per module with its size, download size,
// version and file identifier.
Bytes versionsBytes(const std::vector<Announced>& modules)
{
    ResultRows rows;
    // The name stands in column 1, and column 2 nests a list of one row. The sizes 5000 and 1200
    // are the same for every module, so only name, version and file identifier vary between tests.
    for (const Announced& module : modules)
        rows.push_back({ module.name, listOf({ { qlong { 5000 }, qlong { 1200 }, module.version, module.fileId } }) });
    return resultBytes(rows);
}

// A form whose one object uses a component library.
FlatList formUsing(const std::string& library)
{
    // The cells count from 0: cell 44 names the library and cell 45 the component in it. The other
    // cells stay empty.
    std::vector<Cell> attributes(49);
    attributes[44] = library;
    attributes[45] = std::string("Thing");
    const FlatList objects = listOf({ { qlong { 11 }, std::string("thing"), {}, {}, listOf({ attributes }) } });
    std::vector<Cell> formAttributes(11);
    formAttributes[8] = qlong { 200 };
    formAttributes[10] = qlong { 80 };
    return listOf({ { {}, {}, listOf({ formAttributes }), objects } });
}

// Holds one host and one instance at a time. connectAs overwrites m_inst without deleting the old
// instance, so a test that connects again must call TearDown first.
class ControlDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { connectAs({}); }
    void TearDown() override { TULB_Delete(m_inst); }

    // A new instance and host connecting with the given page parameters.
    void connectAs(const std::vector<std::pair<const char*, const char*>>& rows)
    {
        TULB_InitInstance();
        // The host is replaced before the connect, so its recorded calls and questions belong to
        // the new instance only. The instance is given the address of m_host, which as a member
        // outlives the TULB_Delete in TearDown.
        m_host = AskingHost {};
        m_inst = TULB_Create(nullptr, nullptr, nullptr);
        ASSERT_NE(m_inst, nullptr);
        // Two character columns, name and value, with one row for each page parameter.
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        for (const auto& [name, value] : rows) {
            parameters.insertRow(0, nullptr, 0);
            EXTfldval cell;
            cell.setChar(valuetest::text(name), 0);
            // The cell is written to row rowCnt(), which relies on insertRow with 0 adding the new
            // row at the end.
            parameters.putColVal(parameters.rowCnt(), 1, cell);
            cell.setChar(valuetest::text(value), 0);
            parameters.putColVal(parameters.rowCnt(), 2, cell);
        }
        TULB_Connect(m_inst, AskingHost::comm, AskingHost::error, &parameters, &m_host);
        parameters = qnil;
    }

    // Hands the instance a connect result as the server would send it: row 29 carries the
    // announced versions and row 4 the form that uses the library. By the time this returns, the
    // check has run and its questions are recorded in m_host.
    void respondWithForm(const std::vector<Announced>& modules, const std::string& library)
    {
        Bytes bytes = resultBytes({ { 1, 5, 6 }, { 29, versionsBytes(modules) }, { 4, 1, formUsing(library) } });
        TULB_CommsResult(m_inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    AskingHost m_host;
    tTULBinst* m_inst = nullptr;
};

TEST_F(ControlDownloadTest, VersionsAreComparedAsNumbers)
{
    // tulbmain here is 7.15: 7.9 is older, 7.16 and 8.0 newer.
    struct Case {
        const char* server;
        bool asked;
    };
    // The parts are compared one by one: in 7.9 against 7.15 the major numbers match and 9 is less
    // than 15, so nothing is asked. Compared as text or as a decimal fraction, 7.9 would wrongly
    // count as newer.
    const Case cases[] = { { "7.9", false }, { "7.15", false }, { "6.99", false }, { "7.16", true }, { "8.0", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        // Each case needs an instance of its own. The first TearDown deletes the one the fixture
        // made, later ones that of the case before.
        TearDown();
        SetUp();
        m_host.answer = 0;
        // The form uses vxcomptest, which is present, so only the version of tulbmain can raise a
        // question.
        respondWithForm({ { "tulbmain", c.server, 3 } }, "vxcomptest");
        EXPECT_EQ(!m_host.questions.empty(), c.asked);
    }
}

TEST_F(ControlDownloadTest, MissingLibraryIsListedAndAskedForWithRow30)
{
    // Forgets the connect request, so that the list checked below starts with what the result
    // causes.
    m_host.requests.calls.clear();
    m_host.requests.serverHost = "shop.example";
    // tulbmain 7.9 is older than the running 7.15 and must not show up in the question; only the
    // missing library does.
    respondWithForm({ { "tulbmain", "7.9", 3 }, { "abcdefghij", "7.1", 42 } }, "abcdefghij");
    ASSERT_EQ(m_host.questions.size(), 1u);
    EXPECT_EQ(m_host.questions[0].title, "Download Confirmation");
    // The question names the server the code comes from.
    EXPECT_EQ(m_host.questions[0].text,
        "To use this page, you need to download the following new or updated controls:\r\rabcdefghij\r\r"
        "From the server shop.example\r\rPress OK to download the controls, or cancel to abort");
    EXPECT_TRUE(m_host.questions[0].offeredChoice);
    // The result is held back; the file is asked for.
    EXPECT_EQ(m_inst->forms().front(), nullptr);
    EXPECT_NE(m_inst->exchange().deferredResult, nullptr);
    // The server's name is fetched first because the question quotes it. The download request
    // follows once the user has accepted.
    ASSERT_EQ(m_host.requests.types(), (std::vector<eTULBmess> { cTULBhostServerHost, cTULBmessControlDownload }));
    // Call 0 asked for the server's name, so call 1 is the download request. Its second row
    // carries 30, the file identifier from row 29, a 1 and the library's name.
    Request request(m_host.requests.calls[1].bytes);
    EXPECT_EQ(request.number(2, 1), 30);
    EXPECT_EQ(request.number(2, 2), 42);
    EXPECT_EQ(request.number(2, 3), 1);
    EXPECT_EQ(request.text(2, 4), "abcdefghij");

    // Capacity 4 for a 10-character name: 3 characters and a 0.
    qchar buffer[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
    qbyte last = 7;
    qlong total = 0;
    TULB_GetDownloadInfo(m_inst, buffer, 4, &last, &total);
    EXPECT_EQ(std::vector<qchar>(buffer, buffer + 5), (std::vector<qchar> { 'a', 'b', 'c', 0, 9 }));
    EXPECT_EQ(last, 1);
    EXPECT_EQ(total, 1300);
}

TEST_F(ControlDownloadTest, RefusalOrAServerTooOldEndsWithError9AndADisconnect)
{
    struct Case {
        const char* version;
        qbyte answer;
        const char* text;
        bool offeredChoice;
        std::vector<eTULBmess> requests; // the question asks the server's name
    };
    // On a refusal the server's name was already fetched for the question. With the 3.5 server a
    // notice without a choice comes instead, so the name is never asked for. Both ways end in the
    // same state.
    const Case cases[] = {
        { "7.1", 0, "To use this page", true, { cTULBhostServerHost, cTULBmessDisconnect } },
        { "3.5", 1,
            "Error. Controls need downloading but they cannot be downloaded from a V3 server using a V4 "
            "client. Upgrade Server",
            false, { cTULBmessDisconnect } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        m_host.answer = c.answer;
        m_host.requests.calls.clear();
        respondWithForm({ { "vxmissing", c.version, 1 } }, "vxmissing");
        ASSERT_EQ(m_host.questions.size(), 2u);
        // Tests for a beginning: rfind from position 0 gives 0 only if the text starts with
        // c.text. The first case lists just the opening words.
        EXPECT_EQ(m_host.questions[0].text.rfind(c.text, 0), 0u) << m_host.questions[0].text;
        EXPECT_EQ(m_host.questions[0].offeredChoice, c.offeredChoice);
        EXPECT_EQ(m_host.questions[1].text, "Cannot open the form without new or updated control(s)");
        EXPECT_EQ(m_host.requests.types(), c.requests);
        EXPECT_EQ(m_inst->exchange().lastError, cTULBerrDownloadDeclined);
        EXPECT_TRUE(m_inst->exchange().disconnected);
        EXPECT_EQ(m_inst->forms().front(), nullptr);
        EXPECT_EQ(m_inst->download().list, nullptr);
        // With no download list the call still writes its results: an empty string and zeros in
        // place of the fillers.
        qchar buffer[4] = { 9, 9, 9, 9 };
        qbyte last = 7;
        qlong total = 7;
        TULB_GetDownloadInfo(m_inst, buffer, 4, &last, &total);
        EXPECT_EQ(buffer[0], 0u);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(total, 0);
    }
}

TEST_F(ControlDownloadTest, CoreUpdateWarnsOfTheRestartAndStopsTheComponentChecks)
{
    m_host.answer = 0;
    respondWithForm({ { "tulbmain", "8.0", 3 }, { "vxmissing", "7.1", 4 } }, "vxmissing");
    // vxmissing is missing too, yet the question names only tulbmain: a newer core ends the check
    // before the components are looked at. The second entry follows from the refusal.
    ASSERT_EQ(m_host.questions.size(), 2u);
    EXPECT_EQ(m_host.questions[0].text,
        "To use this page, you need to download the following new or updated controls:\r\rtulbmain\r\r"
        "Press OK to download the controls, or cancel to abort\r\rThe Browser will close and restart after "
        "downloading the controls");
    // The refusal must also clear this mark, or the instance would still count as updating its
    // core.
    EXPECT_FALSE(m_inst->download().updatingCore);
}

// The result held back for a download is interpreted once its last file
// arrived (here one that cannot be written, which leaves the form without
// its component), and is then stored in the form cache under the class's
// key, where the next connect of the class finds it.
TEST_F(ControlDownloadTest, HeldBackResultIsStoredInTheFormCacheAfterTheDownload)
{
    // The same parameters serve both connects, since the cache entry is found again only under the
    // same key.
    const std::vector<std::pair<const char*, const char*>> page
        = { { "WebServerUrl", "127.0.0.1:8080" }, { "vimoxlibrary", "shop" }, { "VimoxClass", "wHeld" } };
    TearDown();
    // An entry left by an earlier run could satisfy the last check by itself, so the folder is
    // removed before the new instance connects.
    std::filesystem::remove_all(std::filesystem::path(vxDataFolder()) / "formcache");
    connectAs(page);
    m_host.requests.calls.clear();
    // The fourth column of row 2 holds the text that the next connect must send back, which is how
    // the test recognises the stored form.
    Bytes result = resultBytes({ { 1, 5, 6 }, { 2, {}, {}, std::string("held#1") },
        { 29, versionsBytes({ { "tulbmain", "7.9", 3 }, { "abcdefghij", "7.1", 42 } }) },
        { 4, 1, formUsing("abcdefghij") } });
    TULB_CommsResult(m_inst, cTULBmessConnectResult, result.data(), static_cast<qlong>(result.size()), nullptr);
    ASSERT_NE(m_inst->exchange().deferredResult, nullptr);
    ASSERT_EQ(m_host.requests.types(), (std::vector<eTULBmess> { cTULBhostServerHost, cTULBmessControlDownload }));

    // A result with nothing but row 31 carries no file contents, yet it ends the download, and the
    // result held back is then taken up and released.
    Bytes file = resultBytes({ { 31 } });
    TULB_CommsResult(m_inst, cTULBmessControlDownloadResult, file.data(), static_cast<qlong>(file.size()), nullptr);
    EXPECT_EQ(m_inst->exchange().deferredResult, nullptr);

    // The first instance is deleted before the second connect, so the new one has to find the text
    // in the cache.
    TearDown();
    connectAs(page);
    ASSERT_EQ(m_host.requests.types(), (std::vector<eTULBmess> { cTULBmessConnect }));
    Request connect(m_host.requests.calls[0].bytes);
    std::string row2;
    // Looks for the row by the number in its first column, not by its position. Without such a row
    // row2 stays empty and the check fails.
    for (qlong row = 1; row <= connect.rows(); ++row) {
        if (connect.number(row, 1) == 2)
            row2 = connect.text(row, 4);
    }
    EXPECT_EQ(row2, "held#1");
}

} // namespace
