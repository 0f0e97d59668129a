// yemmerk loaded by file name into the desktop runtime stand-in, with the
// host's Java table (+72) answered by a scripted fake of the bridge: the
// frame's tables, the module's properties and the Java calls of a logon.

#include "dam_host_calls.h"
#include "jdbc/jdbc_ids.h"

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using dam::session::kApiVersion;
using dam::session::kErrorCode;
using dam::session::kLogoff;
using dam::session::kLogon;
using dam::session::kNativeErrorText;
using dam::session::kState;
using dam::session::kVersion;
using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using jdbc::kSessionId;
using jdbc::kStatementId;
using jdbc::session::kLogonTimeout;
using jdbc::session::kSetDriver;

// The scripted Java side: answers the module's calls by method name with
// host values; an unknown method fails as the bridge does (-113). The type
// information is empty.
struct FakeJava {
    // Each fake appends its name here before it answers, so the list shows the order of the Java
    // calls, including those that fail. Object calls also carry the path or the object number.
    std::vector<std::string> calls;
    // Handed out by fakeSession as it stands. A test sets a negative number to play a bridge that
    // answers with an error code where a session is expected.
    qlong sessionAnswer = 7;
    bool connectAnswer = true;
    bool commitAnswer = true;
    qlong objectAnswer = 11; // 0: the class cannot be made
};

// The Java table holds plain function pointers, which cannot carry a fixture, so the fakes reach
// the running test's script through this pointer. SetUp sets it before the module is connected,
// and TearDown clears it only after the objects are destructed.
FakeJava* g_java = nullptr;

// The return value says only whether the call went through; the Java method's own answer travels
// in result. A refused connect therefore returns 1 with a false result, while an unknown method
// returns a negative code and leaves result untouched.
qlong fakeCall(qlong, qlong, const char* method, lsttype*, fldval* result, qlong*, unsigned char)
{
    FakeJava& j = *g_java;
    const std::string name = method;
    j.calls.push_back(name);
    auto boolean = [&](bool b) {
        if (result)
            result->setBool(b ? 2 : 1, 0);
        return qlong { 1 };
    };
    auto integer = [&](qlong n) {
        if (result)
            result->setLong(n);
        return qlong { 1 };
    };
    auto text = [&](const std::string& t) {
        if (result)
            vxdesktop::setArgument(*result, Argument::ofText(t));
        return qlong { 1 };
    };
    if (name == "jdbcConnect")
        return boolean(j.connectAnswer);
    if (name == "jdbcCommit")
        return boolean(j.commitAnswer);
    // These succeed whatever the script says, so a test that fails the connect or the commit sees
    // the effect of that one call alone.
    if (name == "jdbcDisconnect" || name == "jdbcRollback" || name == "jdbcReleaseStmt"
        || name == "jdbcSupportsTransactions" || name == "jdbcSetCommitMode")
        return boolean(true);
    if (name == "jdbcGetDBMSName")
        return text("FakeDB");
    if (name == "jdbcGetDBMSVersion")
        return text("1.0");
    if (name == "jdbcGetDriverVersion")
        return text("9");
    if (name == "jdbcGetCommitBehaviourMode" || name == "jdbcGetRollbackBehaviourMode"
        || name == "jdbcGetIdentifierCase")
        return integer(1);
    if (name == "jdbcGetDataTypeMapping")
        return integer(5);
    if (name == "jdbcFetch") {
        // No rows: row 1 holds the count 0.
        if (result)
            vxdesktop::setArgument(*result, Argument::ofList({ { "n", 26, 0 } }, { { "0" } }));
        return 1;
    }
    return -113;
}

// The shorter call forms go through fakeCall, so every form is recorded and answered alike. This
// one has no argument list, and the one below has no result either, which is why the answer
// helpers check result for null.
qlong fakeCall2(qlong s, qlong o, const char* m, fldval* r, qlong* e, unsigned char f)
{
    return fakeCall(s, o, m, nullptr, r, e, f);
}
qlong fakeCall1(qlong s, qlong o, const char* m, unsigned char f)
{
    return fakeCall(s, o, m, nullptr, nullptr, nullptr, f);
}
qlong fakeSession()
{
    g_java->calls.push_back("JcreateJavaSession");
    return g_java->sessionAnswer;
}
qlong fakeObject(qlong, const char*, const char* path)
{
    // The placeholder 11 becomes the object 12 when it is constructed.
    g_java->calls.push_back(std::string("JcreateJavaObject ") + path);
    return g_java->objectAnswer;
}
qlong fakeConstruct(qlong, qlong object, qlong* constructed)
{
    g_java->calls.push_back("JconstructJavaObject1");
    *constructed = object + 1;
    return 1;
}
void fakeDispose(qlong, qlong* object)
{
    // The number has to be recorded before the next line sets the caller's variable to zero.
    g_java->calls.push_back("JdisposeJavaObject " + std::to_string(*object));
    *object = 0;
}

class Yemmerk : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_java = &java;
        const char* folder = std::getenv("VX_BIN_DIR");
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs against a module
        // that did not load.
        ASSERT_TRUE(host.load(std::string(folder ? folder : ".") + "/yemmerk.so", &error)) << error;
        host.setCalculation("sys(1)", "4.3");
        // The module builds its jar path from this folder, giving the /opt/vimox/xcomp/jdbcdam.jar
        // that the logon tests expect.
        host.setHostFolder("/opt/vimox");
        EXThostSlot* table = host.javaTable();
        // The casts switch off type checking for these entries, so each fake's parameter list must
        // match the way the module calls that slot.
        table[extSlotIndex(16)] = reinterpret_cast<EXThostSlot>(&fakeSession);
        table[extSlotIndex(20)] = reinterpret_cast<EXThostSlot>(&fakeObject);
        table[extSlotIndex(28)] = reinterpret_cast<EXThostSlot>(&fakeConstruct);
        table[extSlotIndex(36)] = reinterpret_cast<EXThostSlot>(&fakeCall1);
        table[extSlotIndex(40)] = reinterpret_cast<EXThostSlot>(&fakeCall2);
        table[extSlotIndex(48)] = reinterpret_cast<EXThostSlot>(&fakeCall);
        table[extSlotIndex(56)] = reinterpret_cast<EXThostSlot>(&fakeDispose);
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_NE(session, 0);
    }
    void TearDown() override
    {
        // Statements are destructed before the session they were made on, while the fakes can
        // still record the Java calls this causes.
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
        g_java = nullptr;
    }
    // A key of 0 stands for the fixture's session; another key addresses a statement. The answer
    // comes back as text, so success compares as "1" and failure as "0".
    std::string call(qlong method, const std::vector<Argument>& arguments = {}, qlong key = 0)
    {
        return host.callMethod(key ? key : session, method, arguments).result.text;
    }
    std::string get(qlong property, qlong key = 0)
    {
        return host.getProperty(key ? key : session, property).result.text;
    }
    std::string logon()
    {
        return call(kLogon, { Argument::ofText("jdbc:x"), Argument::ofText("u"), Argument::ofText("p") });
    }
    qlong newStatement() { return damtest::newStatement(host, session, kStatementId, statements); }
    size_t count(const std::string& method) const
    {
        // Entries are compared whole, so "JcreateJavaObject" without its path would count nothing.
        return static_cast<size_t>(std::count(java.calls.begin(), java.calls.end(), method));
    }

    FakeJava java;
    DesktopHost host;
    qlong session = 0;
    std::vector<qlong> statements;
};

TEST_F(Yemmerk, FrameAnswersTheModulesTables)
{
    const struct {
        qulong message;
        qlong id;
        size_t rows;
    } tables[] = {
        { ECM_GETPROPNAME, kSessionId, 34 },
        { ECM_GETPROPNAME, kStatementId, 20 },
        { ECM_GETMETHODNAME, kSessionId, 17 },
        { ECM_GETMETHODNAME, kStatementId, 15 },
    };
    // The same message is sent with the session's id and with the statement's id, and the row
    // count must follow the id: 34 against 20 properties, 17 against 15 methods.
    for (const auto& t : tables) {
        const vxdesktop::Reply reply = host.send(t.message, 0, 0, 0, {}, t.id);
        EXPECT_EQ(reply.answer, 1) << t.id;
        EXPECT_EQ(reply.result.rows.size(), t.rows) << std::hex << t.message << std::dec << " " << t.id;
    }
    EXPECT_EQ(host.send(0x60000, 0, 0, 0, {}, kSessionId).answer, 1);
    EXPECT_EQ(get(dam::session::kDamName), "JDBCDAM");
    EXPECT_EQ(get(kApiVersion), "JDK 1.4.2");
}

TEST_F(Yemmerk, SetDriverAndTimeouts)
{
    EXPECT_EQ(call(kSetDriver, { Argument::ofText("org.hsqldb.jdbc.JDBCDriver") }), "1");
    EXPECT_EQ(get(jdbc::session::kDriverName), "org.hsqldb.jdbc.JDBCDriver");
    // A negative timeout must be refused with error -19 and leave the default of 15 in place; the
    // later 3 is accepted and does not disturb the query timeout.
    EXPECT_EQ(host.setProperty(session, kLogonTimeout, Argument::ofInteger(-1)).answer, 0);
    EXPECT_EQ(get(kErrorCode), "-19");
    EXPECT_EQ(get(kLogonTimeout), "15");
    EXPECT_EQ(host.setProperty(session, kLogonTimeout, Argument::ofInteger(3)).answer, 1);
    EXPECT_EQ(get(kLogonTimeout), "3");
    EXPECT_EQ(get(jdbc::session::kQueryTimeout), "100");
}

TEST_F(Yemmerk, AnErrorCodeAsJavaSessionIsNotKept)
{
    // The code is not zero, so a module that tested only for zero would keep -23 as its session
    // and go on to connect.
    java.sessionAnswer = -23; // the machine is not started yet
    EXPECT_EQ(logon(), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
    EXPECT_EQ(count("jdbcConnect"), 0u);
    java.sessionAnswer = 7;
    java.connectAnswer = false;
    EXPECT_EQ(logon(), "0");
    // The second logon had to ask for a session again because the first answer was dropped. The
    // third finds 7 already kept, so the count stays at 2.
    EXPECT_EQ(count("JcreateJavaSession"), 2u);
    EXPECT_EQ(count("JcreateJavaObject /opt/vimox/xcomp/jdbcdam.jar"), 1u);
    EXPECT_EQ(count("jdbcConnect"), 1u);
    // The session and the object stay for the next logon, which succeeds.
    java.connectAnswer = true;
    EXPECT_EQ(logon(), "1");
    EXPECT_EQ(count("JcreateJavaSession"), 2u);
    EXPECT_EQ(count("JcreateJavaObject /opt/vimox/xcomp/jdbcdam.jar"), 1u);
    EXPECT_EQ(get(kVersion), "FakeDB 1.0");
}

TEST_F(Yemmerk, ASecondLogonMakesANewObjectOnTheSameSession)
{
    ASSERT_EQ(logon(), "1");
    ASSERT_EQ(logon(), "1");
    EXPECT_EQ(count("JcreateJavaSession"), 1u);
    EXPECT_EQ(count("JcreateJavaObject /opt/vimox/xcomp/jdbcdam.jar"), 2u);
    // The fake numbers both constructed objects 12, so a count of 1 means the first was disposed
    // when the second replaced it and the second is still held.
    EXPECT_EQ(count("JdisposeJavaObject 12"), 1u);
}

TEST_F(Yemmerk, AFailedCommitAtLogoffStillRollsBackAndDisconnects)
{
    ASSERT_EQ(logon(), "1");
    // The fake commit still returns 1 as a call but gives a false result. Logoff must report -31
    // and yet go through rollback, disconnect and dispose, ending in state 0.
    java.commitAnswer = false;
    EXPECT_EQ(call(kLogoff), "0");
    EXPECT_EQ(get(kErrorCode), "-31");
    EXPECT_EQ(count("jdbcRollback"), 1u);
    EXPECT_EQ(count("jdbcDisconnect"), 1u);
    EXPECT_EQ(count("JdisposeJavaObject 12"), 1u);
    EXPECT_EQ(get(kState), "0");
}

TEST_F(Yemmerk, ALogonWithoutTheModulesClassesSaysWhereItLookedForThem)
{
    // The host folder holds no xcomp/jdbcdam.jar: the module's Java object
    // cannot be made, and the log-on's native error names the file.
    java.objectAnswer = 0;
    EXPECT_EQ(logon(), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
    EXPECT_EQ(get(kNativeErrorText),
        "the JDBC module's class jdbcdam.JdbcDamObj could not be made from /opt/vimox/xcomp/jdbcdam.jar: no such "
        "file (the host folder holds xcomp/jdbcdam.jar)");
    // Once the classes are there the next log-on succeeds.
    java.objectAnswer = 11;
    EXPECT_EQ(logon(), "1");
}

TEST_F(Yemmerk, AnEmptyJavaTableFailsTheLogon)
{
    // The slots are emptied after SetUp has connected the module, so the logon itself has to cope
    // with null entries and report -30 as for a missing session.
    for (int i = 0; i < kZimbrelTableSlots; ++i)
        host.javaTable()[i] = nullptr;
    EXPECT_EQ(logon(), "0");
    EXPECT_EQ(get(kErrorCode), "-30");
}

} // namespace
