// ovrel loaded by file name into the desktop runtime stand-in: the data
// access frame, and log-on and log-off of a session over the ODBC driver
// manager to SQLite databases.

#include "dam_host_calls.h"
#include "db2/db2_ids.h"
#include "odbc_fixture.h"

#include "vxdesktop/desktop_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using dam::session::kApiVersion;
using dam::session::kCommit;
using dam::session::kErrorCode;
using dam::session::kLobChunkSize;
using dam::session::kLogoff;
using dam::session::kLogon;
using dam::session::kNativeErrorCode;
using dam::session::kNativeErrorText;
using dam::session::kState;
using dam::session::kTransactionMode;
using dam::session::kVersion;
using vxdesktop::Argument;
using vxdesktop::DesktopHost;
using vxdesktop::Reply;

using db2::kSessionId;

// Session methods and properties.
using dam::session::kCharMap;
using dam::session::kDamName;
using dam::session::kHostName;
using dam::session::kLobThreshold;
using dam::session::kNextNativeError;
using dam::session::kPassword;
using db2::session::kDateTimeFormat;
using db2::session::kDbmsName;
using db2::session::kDriverOdbcVersion;

// The folder comes from VX_BIN_DIR, and only an unset variable falls back to the current
// directory: unset gives "./ovrel.so", while a variable set to nothing gives "/ovrel.so".
std::string ovrelPath()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/ovrel.so";
}

// A fresh host and session for each test. SetUp's order matters: the module is loaded first, the
// host version is given before ECM_CONNECT, and the session is created last. A failed ASSERT there
// skips the test body, but TearDown still runs, then possibly with session 0. The helpers return
// results as text, so tests compare "1" and "0" as strings, except for set(), which returns the
// numeric answer.
class Ovrel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(odbc.path().empty());
        std::string error;
        ASSERT_TRUE(host.load(ovrelPath(), &error)) << error;
        // The logon reads this calculation as the host's version and refuses anything below 4.3,
        // so without an acceptable value here the logon tests would fail with -5.
        host.setCalculation("sys(1)", "4.3.1.0");
        connectAnswer = host.send(ECM_CONNECT).answer;
        session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
    }
    // The host's own clean-up destructs with wParam 0, which keeps module
    // objects; wParam 1 releases the session.
    void TearDown() override { host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId); }

    std::string call(qlong method, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(session, method, arguments).result.text;
    }
    std::string logon(
        const std::string& source, const std::string& user = "user", const std::string& password = "secret")
    {
        return call(kLogon, { Argument::ofText(source), Argument::ofText(user), Argument::ofText(password) });
    }
    std::string get(qlong property) { return host.getProperty(session, property).result.text; }
    // Answers 1 when the module takes the value and 0 when it refuses it; the reason for a refusal
    // is then read through kErrorCode.
    qlong set(qlong property, const Argument& value) { return host.setProperty(session, property, value).answer; }

    const OdbcFolder& odbc = OdbcFolder::shared();
    DesktopHost host;
    qlong connectAnswer = 0;
    qlong session = 0;
};

TEST_F(Ovrel, FrameAnswersVersionConnectAndObjectTable)
{
    EXPECT_EQ(connectAnswer, 1549);
    EXPECT_EQ(host.send(ECM_GETVERSION).answer, 0x40140);
    EXPECT_EQ(host.send(ECM_GETOBJECT).answer, 1);
    // The library's name answers 0; its display name 1; no offered object.
    const Reply info = host.send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(info.answer, 0);
    EXPECT_EQ(info.result.text, "DB2DAM");
    const Reply shown = host.send(ECM_GETDISPLAYNAME);
    EXPECT_EQ(shown.answer, 1);
    EXPECT_EQ(shown.result.text, "DB2DAM");
    EXPECT_EQ(host.send(ECM_GETCOMPID, 1).answer, 0);
    // Each class answers its own tables; another id gets the object table.
    const struct {
        qulong message;
        qlong id;
        size_t rows;
    } tables[] = {
        { ECM_GETPROPNAME, kSessionId, 34 },
        { ECM_GETPROPNAME, 20, 21 },
        { ECM_GETPROPNAME, 77, 2 },
        { ECM_GETMETHODNAME, kSessionId, 17 },
        { ECM_GETMETHODNAME, 20, 15 },
        { ECM_GETOBJECT, 0, 2 },
    };
    // The id travels as the component id, not as a parameter. Id 77 belongs to no class, so asking
    // for its property names yields 2 rows, the same count as ECM_GETOBJECT with id 0.
    for (const auto& t : tables) {
        const Reply reply = host.send(t.message, 0, 0, 0, {}, t.id);
        EXPECT_EQ(reply.answer, 1) << t.id;
        EXPECT_EQ(reply.result.rows.size(), t.rows) << std::hex << t.message << std::dec << " " << t.id;
    }
    EXPECT_EQ(get(kDamName), "DB2DAM");
}

TEST_F(Ovrel, NullTextsAreWrittenIntoTheHostsRecordByAddress)
{
    // The host's 255-character string record, on the heap above 4 GiB: its
    // address reaches the module whole in wParam.
    const auto record = std::make_unique<qbyte[]>(3 + 255);
    // Byte 0 holds the capacity, byte 2 the length the module writes back, and the characters
    // start at byte 3, hence 3 + 255 bytes. For "NOT NULL" the length byte has to read 8.
    record[0] = 255;
    // Below 4 GiB, a module that cut wParam to 32 bits would still find the record, and the test
    // would prove nothing. The high address is therefore a precondition and not a result.
    ASSERT_GT(reinterpret_cast<uintptr_t>(record.get()), uintptr_t { 0xFFFFFFFF });
    EXPECT_EQ(
        host.send(ECM_DAM_NOTNULLTEXT, reinterpret_cast<uintptr_t>(record.get()), session, 0, {}, kSessionId).answer,
        1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.get() + 3), record[2]), "NOT NULL");
}

TEST_F(Ovrel, ConstructTwiceKeepsOneSessionAndDestructWithZeroKeepsIt)
{
    // 300 marks this particular session: reading it back after the second construction and after
    // the destruction with 0 shows that the same object, with its settings, is still behind the
    // key.
    ASSERT_EQ(set(kLobThreshold, Argument::ofInteger(300)), 1);
    // A second construction under the same key answers 1 and keeps the
    // session (and so its settings).
    EXPECT_EQ(host.send(ECM_OBJCONSTRUCT, 0, session, 0, {}, kSessionId).answer, 1);
    EXPECT_EQ(get(kLobThreshold), "300");
    EXPECT_EQ(host.send(ECM_OBJDESTRUCT, 0, session, 0, {}, kSessionId).answer, 1);
    EXPECT_EQ(get(kLobThreshold), "300");
    // With wParam 1 the object goes, so the property read below is answered 0. TearDown then sends
    // the same message once more for a key that is already released.
    EXPECT_EQ(host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId).answer, 1);
    EXPECT_EQ(host.getProperty(session, kLobThreshold).answer, 0);
}

TEST_F(Ovrel, LogsOnToSqliteAndOff)
{
    ASSERT_EQ(logon("testdb"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kState), "1");
    EXPECT_EQ(get(kHostName), "testdb");
    EXPECT_EQ(get(kPassword), "");
    EXPECT_EQ(get(kDbmsName), "SQLite");
    // rfind(prefix, 0) looks at position 0 alone, so this is a "starts with" test; the rest of the
    // version depends on the SQLite library installed.
    EXPECT_EQ(get(kVersion).rfind("SQLite 3.", 0), 0u) << get(kVersion);
    EXPECT_EQ(get(kApiVersion), "DB2 CLI 8.1");
    EXPECT_EQ(get(kDriverOdbcVersion).rfind("03.", 0), 0u) << get(kDriverOdbcVersion);
    EXPECT_EQ(get(kDateTimeFormat), "y-M-D H:N:S");
    // The framework switches to automatic transactions after the logon.
    EXPECT_EQ(get(kTransactionMode), "0");

    EXPECT_EQ(call(kLogoff), "1");
    EXPECT_EQ(get(kState), "0");
    EXPECT_EQ(get(kHostName), "");
    EXPECT_EQ(get(kVersion), "");
}

TEST_F(Ovrel, LogonOnALoggedOnSessionReconnects)
{
    ASSERT_EQ(logon("testdb"), "1");
    // There is no logoff in between: the second logon has to drop the first connection itself,
    // take over the new host name and leave no error behind.
    ASSERT_EQ(logon("second"), "1") << get(kNativeErrorText);
    EXPECT_EQ(get(kHostName), "second");
    EXPECT_EQ(get(kErrorCode), "0");
}

TEST_F(Ovrel, UnknownSourceFailsWithTheDriverManagersError)
{
    // Reading properties does not clear the error record, which is why several reads after the
    // failed logon still see it. The next method call does clear it, even a logoff without a
    // connection, which answers "1".
    EXPECT_EQ(logon("nosuchsource"), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
    EXPECT_EQ(get(kState), "0");
    const std::string text = get(kNativeErrorText);
    ASSERT_GE(text.size(), 6u);
    // The native text begins with the five-character SQLSTATE and a colon. IM002 is the ODBC
    // driver manager's state for a data source name it cannot find.
    EXPECT_EQ(text.substr(0, 6), "IM002:") << text;
    EXPECT_NE(get(kNativeErrorCode), "0");
    // The next call clears the error record.
    EXPECT_EQ(call(kLogoff), "1");
    EXPECT_EQ(get(kErrorCode), "0");
    EXPECT_EQ(get(kNativeErrorText), "");
}

TEST_F(Ovrel, NamesThatDoNotFitTheConnectBuffersFailTheLogon)
{
    // 31 characters is the longest user name or password that passes. The first case uses that
    // length for both at once, and the next two exceed it by one character in one argument each.
    const std::string fits(31, 'u');
    const std::string tooLong(32, 'u');
    struct Case {
        std::string source, user, password;
        const char* result;
    };
    const Case cases[] = {
        { "testdb", fits, fits, "1" },
        { "testdb", tooLong, "p", "0" },
        { "testdb", "u", tooLong, "0" },
        { std::string(40, 't'), "u", "p", "0" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logon(c.source, c.user, c.password), c.result) << c.source.size() << " " << c.user.size();
        if (std::string(c.result) == "0") {
            EXPECT_EQ(get(kErrorCode), "-30");
        }
    }
}

TEST_F(Ovrel, HostVersionBelowFourThreeFailsTheLogon)
{
    // The parts of the version are compared as numbers. As text "10.1" would sort below "4.3" and
    // be refused; as numbers 10 is above 4 and it passes. "3.9" fails on its first part, although
    // 9 is above 3.
    const struct {
        const char* version;
        const char* result;
        const char* code;
    } cases[] = {
        { "4.2.9.9", "0", "-5" },
        { "4.3", "1", "0" },
        { "4.3.1.0", "1", "0" },
        { "3.9", "0", "-5" },
        { "10.1", "1", "0" },
    };
    for (const auto& c : cases) {
        // The version changes between logons of one session, after the connect message was sent,
        // so the module has to read it at each logon and not keep the value it saw first.
        host.setCalculation("sys(1)", c.version);
        EXPECT_EQ(logon("testdb"), c.result) << c.version << " " << get(kNativeErrorText);
        EXPECT_EQ(get(kErrorCode), c.code) << c.version;
    }
}

TEST_F(Ovrel, TransactionsNeedManualModeAndALogon)
{
    // The three commits climb through the conditions: without a logon the code is -32, logged on
    // but in automatic mode it is -40, and in manual mode (1) the commit succeeds. A mode outside
    // the range, here 3, is refused with -17, and the logoff puts the mode back to 0.
    EXPECT_EQ(call(kCommit), "0");
    EXPECT_EQ(get(kErrorCode), "-32");
    ASSERT_EQ(logon("testdb"), "1");
    EXPECT_EQ(call(kCommit), "0");
    EXPECT_EQ(get(kErrorCode), "-40");
    ASSERT_EQ(set(kTransactionMode, Argument::ofInteger(1)), 1);
    EXPECT_EQ(get(kTransactionMode), "1");
    EXPECT_EQ(call(kCommit), "1");
    EXPECT_EQ(set(kTransactionMode, Argument::ofInteger(3)), 0);
    EXPECT_EQ(get(kErrorCode), "-17");
    EXPECT_EQ(call(kLogoff), "1");
    EXPECT_EQ(get(kTransactionMode), "0");
}

TEST_F(Ovrel, SessionSettingsCheckTheirRanges)
{
    // Setting the threshold to 300 also leaves the chunk size at 300. The chunk size may not
    // exceed the threshold, so 301 is refused with -51. The threshold has a lower bound of its
    // own, and 255 lies below it.
    ASSERT_EQ(set(kLobThreshold, Argument::ofInteger(300)), 1);
    EXPECT_EQ(get(kLobChunkSize), "300");
    EXPECT_EQ(set(kLobThreshold, Argument::ofInteger(255)), 0);
    EXPECT_EQ(get(kErrorCode), "-50");
    EXPECT_EQ(set(kLobChunkSize, Argument::ofInteger(301)), 0);
    EXPECT_EQ(get(kErrorCode), "-51");
    // The two refusals differ: 2 is answered with -65 and 3 with -14, so a caller can tell them
    // apart by the code.
    EXPECT_EQ(set(kCharMap, Argument::ofInteger(2)), 0);
    EXPECT_EQ(get(kErrorCode), "-65");
    EXPECT_EQ(set(kCharMap, Argument::ofInteger(3)), 0);
    EXPECT_EQ(get(kErrorCode), "-14");
    EXPECT_EQ(set(kCharMap, Argument::ofInteger(0)), 1);
    EXPECT_EQ(get(kCharMap), "0");
}

TEST_F(Ovrel, NextNativeErrorWithoutAPendingErrorIsMinusThree)
{
    // Asking for a further native error when none is pending counts as a failure of the call, with
    // its own code -3, and not as an empty success.
    EXPECT_EQ(call(kNextNativeError), "0");
    EXPECT_EQ(get(kErrorCode), "-3");
}

} // namespace
