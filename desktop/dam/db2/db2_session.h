/*
 * Declares the session that the framework drives through virtual calls, each answered from a CLI
 * handle, a stored text or a fixed value. The object owns the environment for its whole life and a
 * connection from logon to logoff. Statements get a pointer to their session, through which the
 * public accessors lend them the handles.
 */
#pragma once

// ovrel's session: one connection of the DB2 call level interface
// (DB2CLI.so, imported by ordinal).

#include "db2_error_reader.h"
#include "db2_ids.h"

#include "dam/dam_session.h"

#include <sql.h>

#include <string>

class Db2Session : public DamSession {
public:
    explicit Db2Session(EXTCompInfo* eci);
    ~Db2Session() override;

    qlong statementObjectId() const override { return db2::kStatementId; }
    bool loadBindPlaceholder() override;
    qlong logon(const std::string& host, const std::string& user, const std::string& password) override;
    bool logoff() override;
    DamStatement* newStatement(const std::string& name, bool stripSpaces) override;
    bool typeText(qlong type, qshort subtype, qlong length, std::string& text) override;
    bool setTransactionMode(qlong mode) override;
    // Asked of the driver at each call, not stored, so the answer follows the current connection.
    qlong commitMode() override { return transactionBehaviour(kCommitBehaviour); }
    qlong rollbackMode() override { return transactionBehaviour(kRollbackBehaviour); }
    bool autoBegins() override { return true; }
    bool commit() override;
    bool rollback() override;
    // ODBC has no call that begins a transaction: in manual commit the first statement opens it,
    // which is why autoBegins() is true.
    bool begin() override { return false; }
    void resetErrors() override { m_errors.clear(); }
    qlong nextNativeError(qlong& code, std::string& text) override { return m_errors.next(code, text); }
    bool executesDirectly() override { return true; }
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }
    // ovrel's own session properties, after the framework's.
    static std::span<const DamPropertyRow<Db2Session>> moduleRows();
    bool serverVersion(std::string& text) override;
    void apiVersion(std::string& text) override;

    // Both handles stay the session's property and are null while not allocated; a caller must not
    // free them.
    SQLHENV environment() const { return m_environment; }
    SQLHDBC connection() const { return m_connection; }
    SQLUSMALLINT identifierCase() const { return m_identifierCase; }
    const std::string& dateTimeFormat();

    // Information types: what a commit or a rollback does to open cursors.
    static constexpr SQLUSMALLINT kCommitBehaviour = 23;
    static constexpr SQLUSMALLINT kRollbackBehaviour = 24;

private:
    qlong transactionBehaviour(SQLUSMALLINT informationType);
    bool readServerInformation();
    void freeConnection();
    bool methodGetDataSources(EXTCompInfo* eci);

    SQLHENV m_environment = SQL_NULL_HENV;
    // Set from allocation to freeConnection(), so a handle that is not null does not prove an open
    // connection.
    SQLHDBC m_connection = SQL_NULL_HDBC;
    SQLUSMALLINT m_identifierCase = 3;
    // Works on its own copies of the two handles, which have to be kept in step with the fields
    // above.
    Db2ErrorReader m_errors;
    std::string m_dbmsName;
    std::string m_dbmsVersion;
    std::string m_driverName;
    std::string m_driverVersion;
    std::string m_driverOdbcVersion;
    // May be empty before a logon; dateTimeFormat() then loads the default.
    std::string m_dateTimeFormat;
};
