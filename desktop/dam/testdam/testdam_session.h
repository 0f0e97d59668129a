#pragma once

// testdam's session: a server made of a script (read at logon from the
// file that the host name names), and a log line on the host's trace log
// for every operation the framework asks of the module.

#include "testdam_ids.h"
#include "testdam_server.h"

#include "dam/dam_session.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Writes "testdam <text>" to the host's trace log.
void testdamLog(const std::string& text);
// Logs a property request that reached the module: "canassign <id>",
// "setproperty <id>" or "getproperty <id>".
void testdamLogPropertyRequest(const DamPropertyRequest& request);

// The native errors of the last failure, handed out one at a time.
class TestdamErrors {
public:
    void clear() { m_pending.clear(); }
    void set(const std::vector<TestdamNativeError>& errors) { m_pending.assign(errors.begin(), errors.end()); }
    // 0 none, 1 the last one, 2 one and more after it.
    qlong next(qlong& code, std::string& text);

private:
    std::deque<TestdamNativeError> m_pending;
};

class TestdamSession : public DamSession {
public:
    explicit TestdamSession(EXTCompInfo* eci);
    ~TestdamSession() override;

    qlong statementObjectId() const override { return testdam::kStatementId; }
    bool loadBindPlaceholder() override;
    qlong logon(const std::string& host, const std::string& user, const std::string& password) override;
    bool logoff() override;
    DamStatement* newStatement(const std::string& name, bool stripSpaces) override;
    bool typeText(qlong type, qshort subtype, qlong length, std::string& text) override;
    bool setTransactionMode(qlong mode) override;
    qlong commitMode() override;
    qlong rollbackMode() override;
    bool autoBegins() override;
    bool commit() override;
    bool rollback() override;
    bool begin() override;
    void resetErrors() override { m_errors.clear(); }
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool executesDirectly() override;
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    // testdam has no properties of its own: it logs each request that
    // reaches it ("canassign <id>", "setproperty <id>", "getproperty <id>").
    bool answerModuleProperty(DamPropertyRequest& request) override;
    bool serverVersion(std::string& text) override;
    void apiVersion(std::string& text) override;

    // The script of the logged-on session (shared with its statements,
    // which may outlive the session); null while logged off.
    const std::shared_ptr<TestdamServer>& server() const { return m_server; }

private:
    // Logs the operation and answers whether the script fails it (its
    // native errors are then pending).
    bool failsOperation(const std::string& operation, const std::string& logText);

    std::shared_ptr<TestdamServer> m_server;
    TestdamErrors m_errors;
};
