#pragma once

// ulbrest's session: a CS-Library context for the session's whole life and
// a CT-Library connection from logon (or $setremotepassword) to logoff,
// through the call library loaded by name.

#include "syb_ct_library.h"
#include "syb_ids.h"
#include "syb_messages.h"

#include "dam/dam_session.h"

#include <optional>
#include <string>
#include <vector>

class SybStatement;

class SybSession : public DamSession {
public:
    explicit SybSession(EXTCompInfo* eci);
    ~SybSession() override;

    qlong statementObjectId() const override { return sybase::kStatementId; }
    bool loadBindPlaceholder() override;
    qlong logon(const std::string& host, const std::string& user, const std::string& password) override;
    bool logoff() override;
    DamStatement* newStatement(const std::string& name, bool stripSpaces) override;
    bool typeText(qlong type, qshort subtype, qlong length, std::string& text) override;
    bool setTransactionMode(qlong mode) override;
    qlong commitMode() override { return 2; }
    qlong rollbackMode() override { return 2; }
    bool autoBegins() override { return true; }
    bool commit() override;
    bool rollback() override;
    bool begin() override { return false; }
    void resetErrors() override;
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool executesDirectly() override { return false; }
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }
    // ulbrest's own session properties, after the framework's.
    static std::span<const DamPropertyRow<SybSession>> moduleRows();
    bool serverVersion(std::string& text) override;
    void apiVersion(std::string& text) override;

    const SybCtLibrary* library() const { return m_library; }
    CS_CONTEXT* context() const { return m_context; }
    CS_CONNECTION* connection() const { return m_connection; }
    CS_CONNECTION* const* connectionSlot() const { return &m_connection; }
    // The user name of the logon ($columns and $indexes take it as the
    // owner of a table named without one).
    const std::string& logonUser() const { return m_user; }
    CS_LOCALE* locale() const { return m_locale; }
    qlong moneyDecimals() const { return m_moneyDps; }
    // Whether the library reports the connection dead.
    bool connectionIsDead() const;
    // A dead connection found after a failure: the session logs off.
    void logoffDeadConnection();
    // "DAM Error:" and the module's string.
    static std::string ownMessageText(qlong number);

    void addStatement(SybStatement* statement) { m_statements.push_back(statement); }
    void removeStatement(SybStatement* statement);
    // Every statement reads its messages from the start again.
    void rereadStatementMessages(const SybStatement* except);
    void resetSessionMessages();

private:
    bool allocateConnection();
    void dropConnection();
    bool runText(const std::string& text);
    bool setTimeout(CS_INT property, qlong value, qlong message, qlong& stored);
    bool setLocale(const std::string& name);
    bool setRemotePassword(EXTCompInfo* eci);

    const SybCtLibrary* m_library = nullptr;
    std::string m_loadError;
    CS_CONTEXT* m_context = nullptr;
    CS_CONNECTION* m_connection = nullptr;
    bool m_connected = false;
    SybMessages m_messages;
    std::string m_user;
    std::string m_programName;
    qlong m_logonTimeout = 60;
    qlong m_queryTimeout = -9999;
    qbyte m_options = 0;
    qlong m_moneyDps = 4;
    std::optional<std::string> m_serverVersion;
    std::string m_localeName;
    CS_LOCALE* m_locale = nullptr;
    std::vector<SybStatement*> m_statements;
};
