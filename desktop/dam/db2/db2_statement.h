#pragma once

// ovrel's statement: one CLI statement handle, column-wise batch fetching
// into the framework's buffers.

#include "db2_error_reader.h"
#include "db2_ids.h"

#include "dam/dam_statement.h"

#include <sql.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Db2Session;

class Db2Statement : public DamStatement {
public:
    Db2Statement(std::string name, Db2Session* session, bool stripSpaces);
    ~Db2Statement() override;

protected:
    bool bindTextParameter(qlong index, const std::string& text) override;
    bool bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value) override;
    bool bindsVariableBuffers() const override { return true; }
    bool setParameter(qlong index, DamColumn& variable) override;
    // Variables of phase 0 are set at each execution.
    bool describeParameters(std::vector<DamColumn>& variables) override;
    // The values of the moment reach the CLI's 32-bit indicators of the
    // variables set before (at $prepare); a variable whose value goes as a
    // structure or at execution is set again.
    bool bindParameters(std::vector<DamColumn>& variables) override;
    bool sendLargeParameter(qlong index, DamColumn& variable) override;
    bool prepare(const std::string& text) override;
    bool execute() override;
    bool executeDirect(const std::string& text) override;
    bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) override;
    bool describeColumn(qlong index, DamColumn& column) override;
    bool bindColumn(qlong index, DamColumn& column) override;
    qlong fetchBatch() override;
    bool moreResults() override;
    void columnsDescribed() override;
    bool convertColumn(DamColumn& column, size_t row) override;
    qlong readLargeChunk(qlong index, DamColumn& column) override;
    bool clear() override;
    bool drop() override;
    bool closeResults() override;
    void resetErrors() override { m_errors.clear(); }
    qlong nextNativeError(qlong& code, std::string& text) override { return m_errors.next(code, text); }
    bool tables(qlong tableType, const std::string& owner) override;
    bool columns(const std::string& tableName) override;
    bool indexes(const std::string& tableName, qlong indexType) override;
    // Calls the procedure through the call escape ("{?=call p(?,?)}"),
    // outputs bound to the variables' buffers and copied into the call's
    // parameters (and $rpcreturnvalue) once it ran.
    bool rpc(const DamRpcDefinition& definition, EXTCompInfo* eci) override;
    qlong rpcParameterIndex(const DamRpcDefinition& definition, qlong i) override;
    bool rpcProcedures(const std::string& owner) override;
    bool rpcParameters(const std::string& procedureName) override;
    bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) override;
    void catalogTypeText(qlong type, std::string& text) override;
    void columnSqlType(const DamColumn& column, std::string& text, qlong& length) override;
    bool rowIsValid() override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }

public:
    // ovrel's own statement properties, after the framework's.
    static std::span<const DamPropertyRow<Db2Statement>> moduleRows();

private:
    class CatalogRow;
    bool allocate();
    void setAttributes();
    // An execution's status: 99 (values bound for sending at execution)
    // asks the CLI which parameter it wants first and answers true, the
    // framework then sending them (sendLargeParameter).
    bool executed(SQLRETURN status);
    // The final status of a command: success, or no row while
    // $erroronnodata is off.
    bool finished(SQLRETURN status);
    struct ParameterSlot;
    // The fresh slot of bind variable `index`.
    ParameterSlot& slotOf(qlong index);
    // Binds a date as the CLI's date or time structure, or as text in the
    // session's date-time format.
    bool bindDate(qlong index, ParameterSlot& slot, const datestamp& date, qshort subtype);
    // Binds a date, time or date-time output (or input and output) of a
    // procedure call as the CLI's structure in the slot.
    bool bindDateOutput(qlong index, ParameterSlot& slot, const datestamp& date, DamBufferKind kind);
    // Binds one input parameter with its slot's indicator.
    bool bindSlot(qlong index, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLUINTEGER size, SQLSMALLINT digits,
        SQLPOINTER value, SQLINTEGER bufferLength);
    void shrinkBatchToBuffer();
    bool catalogCall(SQLRETURN status);
    // The key columns of the table that a row of $columns names (catalog,
    // owner and table as the driver gave them), read once per table on a
    // statement handle of their own; null when the CLI lacks the call or
    // the driver cannot say.
    const std::vector<std::string>* primaryKeysOf(const std::array<std::string, 3>& table);
    std::optional<std::vector<std::string>> readPrimaryKeys(const std::array<std::string, 3>& table);
    // Whether two identifiers name the same thing under the server's case
    // rules: exactly when it tells case apart, else with case ignored.
    bool sameIdentifier(const std::string& a, const std::string& b) const;
    // A name as the server's identifier case wants it.
    std::string serverName(const std::string& name) const;

    SQLHSTMT m_handle = SQL_NULL_HSTMT;
    Db2ErrorReader m_errors;
    bool m_errorOnNoData = true;
    bool m_nonUniqueOnly = false;
    // The key columns of each table that the rows of $columns have named
    // so far (a name pattern lists several tables), by catalog, owner and
    // table; nullopt when the driver could not say.
    std::map<std::array<std::string, 3>, std::optional<std::vector<std::string>>> m_primaryKeys;
    std::vector<SQLUSMALLINT> m_rowStatus;
    // The row array size last given to the CLI.
    qlong m_rowArraySize = 0;
    // The CLI's 32-bit indicators of each bound column (by column number),
    // copied into the framework's after each batch.
    std::map<qlong, std::vector<SQLINTEGER>> m_indicators;
    // An execution waits for the values bound for sending at execution;
    // the CLI's token names the parameter it wants next.
    bool m_awaitingData = false;
    SQLPOINTER m_dataToken = nullptr;
    // The bound parameters' 32-bit indicators (and the values the
    // framework's buffers do not hold), read by the CLI at execution; one
    // slot per bind variable, made anew by each binding.
    struct ParameterSlot {
        std::string text;
        // A date or time as the CLI's structure, or a boolean's byte.
        alignas(8) unsigned char structure[16] = {};
        SQLINTEGER indicator = 0;
        // Bound for sending at execution.
        bool atExecution = false;
    };
    std::vector<ParameterSlot> m_parameters;
    // The direction bindSlot binds a parameter for.
    SQLSMALLINT m_direction = 1; // SQL_PARAM_INPUT
    // $rpcreturnvalue of the last procedure call.
};
