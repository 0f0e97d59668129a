/*
 * Answers the framework's session operations from a script that logon loads, writing trace lines
 * along the way. Operations such as commit and begin pass through failsOperation, which logs
 * first, then asks the script, and leaves the script's native errors waiting for nextNativeError.
 * The script is held by a shared pointer that statements copy. That pointer is null before a
 * successful logon and after logoff, and methods that need the script then use fixed answers.
 */
#include "testdam_session.h"

#include "testdam_statement.h"

#include "dam/dam_codes.h"

#include <new>

// The prefix takes 8 of the 255 characters, so at most 247 characters of the text reach the log.
void testdamLog(const std::string& text)
{
    const std::string line = "testdam " + text;
    // The trace log keeps 255 characters a line.
    str255 record(
        reinterpret_cast<const qbyte*>(line.data()), static_cast<qlong>(line.size() > 255 ? 255 : line.size()));
    ECOaddTraceLine(&record);
}

// A kind other than CanAssign and Set is logged as "getproperty".
void testdamLogPropertyRequest(const DamPropertyRequest& request)
{
    const char* operation = request.kind() == DamPropertyRequest::Kind::CanAssign ? "canassign "
        : request.kind() == DamPropertyRequest::Kind::Set                         ? "setproperty "
                                                                                  : "getproperty ";
    testdamLog(operation + std::to_string(request.id()));
}

// Takes the error off the queue, so each is handed out once. With two pending, three calls answer
// 2, 1 and 0; the last leaves code and text untouched.
qlong TestdamErrors::next(qlong& code, std::string& text)
{
    if (m_pending.empty())
        return 0;
    code = m_pending.front().code;
    text = m_pending.front().text;
    m_pending.pop_front();
    return m_pending.empty() ? 1 : 2;
}

// Transactions count as allowed until logon puts the script's own setting in place.
TestdamSession::TestdamSession(EXTCompInfo* eci)
    : DamSession(eci)
{
    setAllowsTransactions(1);
    testdamLog("construct");
}

TestdamSession::~TestdamSession()
{
    testdamLog("destruct");
}

// Ask once per operation, because the question itself counts down a limited failure. Without a
// script nothing fails, so operations succeed while logged off.
bool TestdamSession::failsOperation(const std::string& operation, const std::string& logText)
{
    testdamLog(logText);
    std::vector<TestdamNativeError> errors;
    if (!m_server || !m_server->fails(operation, errors))
        return false;
    m_errors.set(errors);
    return true;
}

// An empty placeholder is refused as well as a scripted failure.
bool TestdamSession::loadBindPlaceholder()
{
    if (failsOperation("placeholder", "placeholder"))
        return false;
    setBindPlaceholder(m_server ? m_server->placeholder : std::string("?"));
    return !bindPlaceholder().empty();
}

qlong TestdamSession::logon(const std::string& host, const std::string& user, const std::string&)
{
    // The password is never logged.
    testdamLog("logon " + host + " " + user);
    // The new script stays local until it has loaded and let the logon pass, so a failed logon
    // leaves m_server as it was.
    auto server = std::make_shared<TestdamServer>();
    std::string problem;
    if (!server->load(host, problem)) {
        m_errors.set({ { -1, "testdam: " + problem } });
        return 0;
    }
    std::vector<TestdamNativeError> errors;
    // failsOperation would ask m_server, which is not yet this script.
    if (server->fails("logon", errors)) {
        m_errors.set(errors);
        return 0;
    }
    m_server = std::move(server);
    setAllowsTransactions(m_server->transactions ? 1 : 0);
    for (const TestdamServer::TypeMapRow& changed : m_server->typeMapRows) {
        DamTypeMapRow& row = editTypeMap().rows[changed.row];
        row.bindKind = changed.bindKind;
        row.bufferKind = static_cast<DamBufferKind>(changed.bufferKind);
        row.elementSize = changed.elementSize;
    }
    return 1;
}

bool TestdamSession::logoff()
{
    if (failsOperation("logoff", "logoff"))
        return false;
    // Gives up only this session's share; statements holding the script keep it alive.
    m_server.reset();
    return true;
}

DamStatement* TestdamSession::newStatement(const std::string& name, bool stripSpaces)
{
    testdamLog("newstatement " + name);
    // A failed allocation of the object gives null instead of an exception.
    return new (std::nothrow) TestdamStatement(name, this, stripSpaces);
}

// Appends to the text, so what the caller has already written stays. Only the character type uses
// the length: 30 gives VARCHAR(30). An unlisted type leaves the text unchanged.
bool TestdamSession::typeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    testdamLog("typetext " + std::to_string(type) + " " + std::to_string(subtype) + " " + std::to_string(length));
    switch (type) {
    case kFftCharacter:
        text += "VARCHAR(" + std::to_string(length) + ")";
        return true;
    case kFftBoolean:
        text += "BOOLEAN";
        return true;
    case kFftDate:
        text += "TIMESTAMP";
        return true;
    case kFftSequence:
    case kFftInteger:
        text += "INTEGER";
        return true;
    case kFftNumber:
        text += "DOUBLE";
        return true;
    default:
        return false;
    }
}

bool TestdamSession::setTransactionMode(qlong mode)
{
    return !failsOperation("transactionmode", "transactionmode " + std::to_string(mode));
}

qlong TestdamSession::commitMode()
{
    testdamLog("commitmode");
    // The fallback equals the default in TestdamServer.
    return m_server ? m_server->commitMode : 2;
}

qlong TestdamSession::rollbackMode()
{
    testdamLog("rollbackmode");
    return m_server ? m_server->rollbackMode : 2;
}

bool TestdamSession::autoBegins()
{
    testdamLog("autobegins");
    return m_server && m_server->autoBegins;
}

bool TestdamSession::commit()
{
    return !failsOperation("commit", "commit");
}

bool TestdamSession::rollback()
{
    return !failsOperation("rollback", "rollback");
}

bool TestdamSession::begin()
{
    return !failsOperation("begin", "begin");
}

qlong TestdamSession::nextNativeError(qlong& code, std::string& text)
{
    testdamLog("nextnativeerror");
    return m_errors.next(code, text);
}

bool TestdamSession::executesDirectly()
{
    testdamLog("executesdirectly");
    return true;
}

bool TestdamSession::moduleMethodCall(qlong id, EXTCompInfo*, EXTfldval&, bool&)
{
    testdamLog("methodcall " + std::to_string(id));
    return false;
}

bool TestdamSession::answerModuleProperty(DamPropertyRequest& request)
{
    testdamLogPropertyRequest(request);
    return false;
}

bool TestdamSession::serverVersion(std::string& text)
{
    testdamLog("serverversion");
    if (!m_server)
        return false;
    text = m_server->version;
    return true;
}

void TestdamSession::apiVersion(std::string& text)
{
    // Needs no script, so it also answers while logged off.
    testdamLog("apiversion");
    text = moduleString(1010);
}
