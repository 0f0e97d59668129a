#pragma once

// ulbrest's statement: SQL text as CT-Library language commands or
// cursors, bind variables as command parameters or as literals in the
// text, the results loop with its messages, result columns bound for
// batches of rows, the catalog through system procedures and system
// tables, and $cancelresultset and $writelob.

#include "syb_ids.h"
#include "syb_messages.h"
#include "syb_values.h"

#include "dam/dam_statement.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SybSession;

class SybStatement : public DamStatement {
public:
    SybStatement(std::string name, SybSession* session, bool stripSpaces);
    ~SybStatement() override;

    // The session is going away before the statement.
    void forgetSession()
    {
        m_session = nullptr;
        m_command = nullptr; // it went with the session's connection
        m_cursorDeclared = false;
        m_commandActive = false;
        m_messages = SybMessages(nullptr, nullptr);
    }
    void requestReread() { m_messages.requestReread(); }

    // Runs one text to its end on this statement (transaction words on a
    // temporary statement of the session).
    bool runCommand(const std::string& text);
    // Runs a query and gives the first column of its first row as text.
    bool firstValueText(const std::string& text, std::string& value);

    // $cancelresultset and $writelob (ids 2650 and 2651).
    bool cancelResultSet();
    bool writeLob(EXTCompInfo* eci);

protected:
    bool bindTextParameter(qlong index, const std::string& text) override;
    bool bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value) override;
    bool prepare(const std::string& text) override;
    bool execute() override;
    bool executeDirect(const std::string& text) override;
    bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) override;
    bool describeColumn(qlong index, DamColumn& column) override;
    bool bindColumn(qlong index, DamColumn& column) override;
    qlong fetchBatch() override;
    bool rowIsValid() override;
    bool convertColumn(DamColumn& column, size_t row) override;
    void columnsDescribed() override;
    bool storeModuleCell(EXTfldval& cell, qlong index, size_t row) override;
    qlong readLargeChunk(qlong index, DamColumn& column) override;
    bool moreResults() override;
    bool clear() override;
    bool drop() override;
    bool closeResults() override { return clear(); }
    void resetErrors() override;
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool tables(qlong tableType, const std::string& owner) override;
    bool columns(const std::string& tableName) override;
    bool indexes(const std::string& tableName, qlong indexType) override;
    bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) override;
    // $rpc: a remote procedure command with the call's values as its
    // parameters; the return value is the procedure's status result.
    bool rpc(const DamRpcDefinition& definition, EXTCompInfo* eci) override;
    bool moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult) override;
    // The status of the last procedure, once a status result was read.
    bool returnValue(EXTfldval& value) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }

public:
    // ulbrest's own statement properties, after the framework's.
    static std::span<const DamPropertyRow<SybStatement>> moduleRows();

private:
    struct ColumnFormat {
        CS_DATAFMT format {};
        std::vector<CS_INT> copied;
        std::vector<CS_SMALLINT> nulls;
        bool bound = false;
    };

    const SybCtLibrary* library() const;
    bool ensureCommand();
    bool connectionAlive() const;
    bool sendPieces(const std::vector<std::string>& pieces);
    bool sendAndCheck();
    bool sendParameters(const std::vector<SybBindVariable>& variables);
    bool failExecution();
    bool readStatus();
    // The output parameters of a procedure call that the parameter result
    // gives first go into the call's variables, marked changed.
    bool copyOutputParameters(const DamRpcDefinition& definition, EXTCompInfo* eci);
    // One value of the current row read whole with ct_get_data, as the host
    // value of its column's mapping (character values mapped from the
    // server when asked).
    bool readParameterValue(CS_INT item, const CS_DATAFMT& format, EXTfldval& value, bool mapCharacters = true);
    // The parameter result's row into the call's output variables.
    bool readOutputRow(const DamRpcDefinition& definition, EXTCompInfo* eci, qlong columns);
    // A result set of a procedure call read whole at $rpc: its columns and
    // its rows' values.
    struct BufferedSet {
        std::vector<CS_DATAFMT> formats;
        std::vector<std::vector<std::unique_ptr<EXTfldval>>> rows;
    };
    bool readBufferedSet(qlong columns, BufferedSet& set);
    void forgetBufferedSets();
    bool crackDateTime(const CS_DATETIME& value, bool small, datestamp& date) const;
    // Drains the results of the command to their end, fetching what rows
    // come (the status of a procedure is kept).
    bool drainResults();
    bool runCatalog(const std::string& text);
    void setOwnMessage(qlong number);
    std::string nameForCursor() const;
    // Splits "owner.table"; no point: the session's user owns it.
    void splitName(const std::string& name, std::string& owner, std::string& table) const;

    SybSession* m_session;
    std::string m_cursorName;
    SybMessages m_messages;
    CS_COMMAND* m_command = nullptr;
    bool m_cursorDeclared = false;
    int m_commandState = 0; // 0 no text sent, 1 built, 2 executed
    bool m_commandActive = false;
    std::string m_sql;
    std::vector<SybBindVariable> m_binds;
    std::vector<ColumnFormat> m_formats;
    bool m_resultsPending = false;
    bool m_anyChunked = false;
    qlong m_indexFilter = 2;
    qbyte m_flags = 0;
    bool m_emptyStringIsBlank = true;
    bool m_shortZeroAsSmallint = false;
    bool m_reportedInformation = false;
    std::optional<qlong> m_returnValue;
    // A result that moreResults found, for the describeResults after it.
    struct Description {
        qlong columns = 0;
        qlong affected = 0;
        qlong rows = 0;
    };
    std::optional<Description> m_describedAhead;
    // What ct_setparam points at until ct_send has read it.
    std::vector<std::string> m_parameterData;
    std::vector<CS_INT> m_parameterLengths;
    std::vector<CS_SMALLINT> m_parameterIndicators;
    // Result sets of a procedure call whose output parameters came after
    // rows: read whole at $rpc and handed out by $fetch in turn.
    bool m_buffered = false;
    std::deque<BufferedSet> m_bufferedSets;
    BufferedSet m_bufferedSet; // the set being fetched
    size_t m_bufferedNext = 0; // its next row to hand out
    size_t m_bufferedBatch = 0; // its row at the start of the batch
    // The chunks of the value being read with ct_get_data.
    qlong m_chunkIndex = 0;
    qlong m_chunkTotal = 0;
    bool m_chunkDone = true;
};
