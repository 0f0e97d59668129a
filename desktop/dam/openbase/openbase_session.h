/*
 * Fits the framework's session interface onto the client connection: most overrides are thin, and
 * the work is done in the ob methods, which statements also call when a transaction command
 * arrives as SQL text. The connection lives from a successful logon to the next logoff, and
 * connection() is null outside that span.
 */
#pragma once

// korvane's session: one OpenBase connection of the module's own client.

#include "ob_connection.h"
#include "ob_literal.h"
#include "openbase_ids.h"

#include "dam/dam_session.h"

#include <memory>
#include <string>

class OpenBaseSession : public DamSession {
public:
    explicit OpenBaseSession(EXTCompInfo* eci);
    ~OpenBaseSession() override;

    qlong statementObjectId() const override { return openbase::kStatementId; }
    bool loadBindPlaceholder() override;
    qlong logon(const std::string& host, const std::string& user, const std::string& password) override;
    bool logoff() override;
    DamStatement* newStatement(const std::string& name, bool stripSpaces) override;
    bool typeText(qlong type, qshort subtype, qlong length, std::string& text) override;
    bool setTransactionMode(qlong mode) override;
    qlong commitMode() override { return 2; }
    qlong rollbackMode() override { return 2; }
    bool autoBegins() override { return false; }
    bool commit() override { return obCommitTransaction(); }
    bool rollback() override { return obRollbackTransaction(); }
    // The kind is chosen afresh at every begin from the passive flag.
    bool begin() override { return m_passive ? obBeginPassiveTransaction() : obBeginTransaction(); }
    void resetErrors() override;
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool executesDirectly() override { return true; }
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }
    // korvane's own session properties, after the framework's.
    static std::span<const DamPropertyRow<OpenBaseSession>> moduleRows();
    bool serverVersion(std::string& text) override;
    void apiVersion(std::string& text) override;

    // Borrowed: a logoff or a new logon destroys the object, so fetch the pointer anew for each
    // use and test it for null.
    OBConnection* connection() const { return m_connection.get(); }
    const std::string& database() const { return m_database; }
    const std::string& userName() const { return m_user; }
    void setNativeError(qlong code, const std::string& text);

    bool obBeginTransaction();
    bool obBeginPassiveTransaction();
    bool obCommitTransaction();
    bool obRollbackTransaction();
    bool obEndOpenTransaction();
    // The number of "newid for table column", or -1.
    double obNewId(const std::string& table, const std::string& column);
    bool obServerVersionText(std::string& text);

private:
    // Static so that it can serve as a plain callback; the session comes back as the untyped
    // pointer.
    static void obReconnected(int code, void* session, const std::string& host, const std::string& database);
    bool beginChecks();

    std::unique_ptr<OBConnection> m_connection;
    qlong m_nativeCode = 0;
    std::string m_nativeText;
    // Set once the server has accepted a begin and cleared by commit or rollback whatever their
    // outcome.
    bool m_transactionOpen = false;
    bool m_passive = false;
    std::string m_host;
    std::string m_database;
    std::string m_user;
    // Used at logon when the host string carries no software id of its own.
    std::string m_softwareId = "Vimox Studio DAM (v3)";
    std::string m_clientName;
};

// Whether a version text ("7.0.7", "6.5.2 beta") is 7.0.7 or later.
bool obCheckServerVersion(const std::string& version);
