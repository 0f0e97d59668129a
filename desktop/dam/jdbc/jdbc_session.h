#pragma once

// yemmerk's session: one jdbcdam.JdbcDamObj on the Java side per logon,
// reached through the Java bridge.

#include "jdbc_ids.h"
#include "jdbc_java.h"
#include "jdbc_types.h"

#include "dam/dam_session.h"

#include <string>

class JdbcSession : public DamSession {
public:
    explicit JdbcSession(EXTCompInfo* eci);
    ~JdbcSession() override;

    qlong statementObjectId() const override { return jdbc::kStatementId; }
    bool loadBindPlaceholder() override;
    qlong logon(const std::string& host, const std::string& user, const std::string& password) override;
    bool logoff() override;
    DamStatement* newStatement(const std::string& name, bool stripSpaces) override;
    bool typeText(qlong type, qshort subtype, qlong length, std::string& text) override;
    bool setTransactionMode(qlong mode) override;
    qlong commitMode() override { return m_commitMode; }
    qlong rollbackMode() override { return m_rollbackMode; }
    bool autoBegins() override { return true; }
    bool commit() override;
    bool rollback() override;
    bool begin() override { return false; }
    void resetErrors() override;
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool executesDirectly() override { return false; }
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }
    // yemmerk's own session properties, after the framework's.
    static std::span<const DamPropertyRow<JdbcSession>> moduleRows();
    bool serverVersion(std::string& text) override;
    void apiVersion(std::string& text) override;

    const jdbc::JavaLink& link() const { return m_link; }
    jdbc::JdbcTypeTable& types() { return m_types; }
    const std::string& driverName() const { return m_driverName; }
    qlong queryTimeout() const { return m_queryTimeout; }

private:
    bool buildTypeTable();
    bool disconnect();

    jdbc::JavaLink m_link;
    jdbc::JdbcTypeTable m_types;
    std::string m_dbmsName;
    std::string m_dbmsVersion;
    std::string m_driverName;
    // Why the module's own Java object could not be made (its classes are
    // not where the host folder says): the native error of the log-on.
    std::string m_setupError;
    std::string m_driverVersion;
    qlong m_commitMode = 2;
    qlong m_rollbackMode = 2;
    qlong m_logonTimeout = 15;
    qlong m_queryTimeout = 100;
};
