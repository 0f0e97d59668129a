// The entry, the command table, the session block and the session commands
// (Logon, Logoff, Validate user name) through the command host.
#include "postwright_fixture.h"
#include "postwright_session.h"

#include "vx/win_module.h"

#include <cstring>

namespace pwtest {
namespace {

using LastFlagsProc = uint32_t (*)();

// Asks the mail library for the flags of the latest logon. If the function is not exported the
// answer is all ones, which equals none of the values the tests expect.
uint32_t lastLogonFlags()
{
    HMODULE module = LoadLibraryA("MAPI32.DLL");
    auto proc = reinterpret_cast<LastFlagsProc>(GetProcAddress(module, "vxMapiLastLogonFlags"));
    const uint32_t flags = proc ? proc() : 0xFFFFFFFFu;
    FreeLibrary(module);
    return flags;
}

TEST_F(PostwrightTest, CommandTableAndDescribe)
{
    EXPECT_EQ(m_host.info().kind, "7CMD");
    EXPECT_EQ(m_host.info().firstId, 9300);
    EXPECT_EQ(m_host.info().entryName, "XPOSTWRIGHT");
    ASSERT_EQ(m_host.info().entries.size(), 14u);
    // The list counts from 0 while entries count from 1, so index 13 is entry 14, and its number
    // is 9300 + 14 - 1 = 9313.
    EXPECT_EQ(m_host.info().entries[13].text, "PWT Logon(userNameFld,passwordFld,DA?,promptStringFld):9313");
    // With 5 as the second argument the host asks for the parameter text, and with 6 for the label
    // of the result.
    EXPECT_EQ(m_host.describe(14, 5), "(userNameFld,passwordFld,DA?,promptStringFld)");
    EXPECT_EQ(m_host.describe(13, 5), "()");
    EXPECT_EQ(m_host.describe(5, 5), "(mhFld,'encListFld','nameFld','sizeFld'[,'longNameFld'])");
    for (int entry : { 1, 8, 14 })
        EXPECT_EQ(m_host.describe(entry, 6), "Return Code :");
    m_host.sendMessage(kExtMsgSetCallFlag);
    int16_t flag = 0;
    // The record is plain bytes, so the value is copied out and not read through a pointer that
    // might be misaligned.
    std::memcpy(&flag, m_host.callRecord().bytes + kCallRecordFlag, sizeof flag);
    EXPECT_EQ(flag, 1);
}

TEST_F(PostwrightTest, EveryCommandNeedsASession)
{
    // The loop goes one past the table at each end, as the entries run from 1 to 14. Entry 14 is
    // left out because it is the logon itself.
    for (int entry = 0; entry <= 15; ++entry) {
        if (entry != 14) {
            EXPECT_EQ(call(entry, { text("x"), text("y"), text("z"), text("w") }), 101) << entry;
        }
    }
    ASSERT_EQ(logon(), 0);
    EXPECT_EQ(m_host.field("user")->asText(), "work");
    EXPECT_EQ(call(0, {}), 0);
    EXPECT_EQ(call(15, {}), 0);
    // Logoff takes the named block away with the session, so the same calls fall back to 101.
    EXPECT_EQ(call(13, {}), 0);
    EXPECT_EQ(m_host.namedMemory("POSTWRIGHT"), nullptr);
    for (int entry : { 0, 1, 7, 11, 12, 13 })
        EXPECT_EQ(call(entry, { text("x"), text("y"), text("z"), text("w") }), 101) << entry;
}

TEST_F(PostwrightTest, FailedLogonsLeaveABlockWithoutSession)
{
    EXPECT_EQ(logon("nobody"), 3);
    // The block exists after a failed logon, so its presence alone does not mean that there is a
    // session.
    ASSERT_NE(m_host.namedMemory("POSTWRIGHT"), nullptr);
    EXPECT_EQ(call(12, { text("Ann Archer") }), 101);
    // A profile name that would lead out of the folder gets the same answer as an unknown one.
    EXPECT_EQ(logon("../work"), 3);
    EXPECT_EQ(call(14, {}), 103);
    EXPECT_EQ(call(12, { text("Ann Archer") }), 101);
    EXPECT_EQ(logon(), 0);
    EXPECT_EQ(call(12, { text("Ann Archer") }), 0);
}

TEST_F(PostwrightTest, PasswordIsWipedFromTheBlock)
{
    ASSERT_EQ(logon("work", "hunter2hunter2"), 0);
    auto handle = static_cast<HGLOBAL>(m_host.namedMemory("POSTWRIGHT"));
    ASSERT_NE(handle, nullptr);
    auto* block = static_cast<postwright::PostwrightSession*>(GlobalLock(handle));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->session, 0u);
    EXPECT_STREQ(block->texts[0], "work");
    // The whole array is checked, since a terminator in the first place alone would leave the rest
    // of the password readable.
    for (char c : block->texts[1])
        ASSERT_EQ(c, '\0');
    GlobalUnlock(handle);
    // A failed logon wipes it too.
    ASSERT_EQ(logon("nobody", "hunter2hunter2"), 3);
    // The handle is fetched again because a further logon may put a new block in place of the old
    // one.
    handle = static_cast<HGLOBAL>(m_host.namedMemory("POSTWRIGHT"));
    block = static_cast<postwright::PostwrightSession*>(GlobalLock(handle));
    for (char c : block->texts[1])
        ASSERT_EQ(c, '\0');
    GlobalUnlock(handle);
}

TEST_F(PostwrightTest, SecondLogonReplacesTheSession)
{
    ASSERT_EQ(logon(), 0);
    void* first = m_host.namedMemory("POSTWRIGHT");
    ASSERT_EQ(logon(), 0);
    EXPECT_NE(m_host.namedMemory("POSTWRIGHT"), nullptr);
    EXPECT_NE(m_host.namedMemory("POSTWRIGHT"), first);
    EXPECT_EQ(call(12, { text("Ann") }), 0);
}

TEST_F(PostwrightTest, MapixValueAddsLogonUi)
{
    // The value counts by its leading number: "12x" reads as 12 and adds the bit 1, while "abc",
    // "0" and no value at all leave just the 2 of MAPI_NEW_SESSION.
    const struct {
        const char* value;
        uint32_t flags;
    } cases[] = { { "1", 3 }, { "0", 2 }, { "abc", 2 }, { "12x", 3 }, { nullptr, 2 } };
    for (const auto& c : cases) {
        setMapix(c.value);
        ASSERT_EQ(logon(), 0) << (c.value ? c.value : "none");
        EXPECT_EQ(lastLogonFlags(), c.flags) << (c.value ? c.value : "none");
    }
    setMapix(nullptr);
    // DA? true: no new session.
    m_host.setField("user", HostValue::ofText("work"));
    ASSERT_EQ(call(14, { ref("user"), text(""), number(1) }), 0);
    EXPECT_EQ(lastLogonFlags(), 0u);
}

TEST_F(PostwrightTest, ValidateUserName)
{
    ASSERT_EQ(logon(), 0);
    m_host.setField("long", HostValue::ofText(""));
    // "ann" finds its entry in lower case and by a part of the name. "Bob" is not enough to pick
    // one entry and gives 21, MAPI's code for an ambiguous recipient.
    const struct {
        const char* name;
        double status;
        const char* address;
    } cases[] = {
        { "Ann Archer", 0, "SMTP:ann@example.test" },
        { "ann", 0, "SMTP:ann@example.test" },
        { "Bob Baker", 0, "SMTP:bob@example.test" },
        { "Bob", 21, "" },
        { "Carl", 14, "" },
        { "", 103, "" },
    };
    for (const auto& c : cases) {
        // Emptied in each round, so an address left by the row before cannot pass for a result.
        m_host.setField("long", HostValue::ofText(""));
        EXPECT_EQ(call(12, { text(c.name), text("long") }), c.status) << c.name;
        EXPECT_EQ(m_host.field("long")->asText(), c.address) << c.name;
    }
    // A long-name parameter that names no field is no error.
    EXPECT_EQ(call(12, { text("Ann Archer"), text("nosuchfield") }), 0);
    EXPECT_EQ(call(12, {}), 103);
}

TEST_F(PostwrightTest, SessionSurvivesUnloadAndReload)
{
    ASSERT_EQ(logon(), 0);
    // The session is kept in the host's named memory and not in the module, so the module loaded
    // next can go on with it and also end it.
    m_host.unload();
    ASSERT_TRUE(m_host.load(binDir() + "/Postwright2.so")) << m_host.error();
    m_host.setField("long", HostValue::ofText(""));
    EXPECT_EQ(call(12, { text("Ann Archer"), text("long") }), 0);
    EXPECT_EQ(m_host.field("long")->asText(), "SMTP:ann@example.test");
    EXPECT_EQ(call(13, {}), 0);
}

} // namespace
} // namespace pwtest
