#pragma once

// testdam's statement: runs SQL texts against the session's script. A
// query's rows go into the framework's buffers a batch at a time; values
// above $lobthreshold are handed out in chunks.

#include "testdam_session.h"

#include "dam/dam_statement.h"

#include <map>
#include <memory>
#include <string>

class TestdamStatement : public DamStatement {
public:
    TestdamStatement(std::string name, TestdamSession* session, bool stripSpaces);
    ~TestdamStatement() override;

protected:
    bool bindTextParameter(qlong index, const std::string& text) override;
    bool bindsVariableBuffers() const override { return true; }
    bool setParameter(qlong index, DamColumn& variable) override;
    // Logged as "describeparameters <phases>", "bindparameters <count>" and
    // "rebindparameters <count>" (the phases one digit per variable, as the
    // framework described them). Variables of phase 0 (bound all at once or
    // rebound, and large ones) are set at each execution, and so are those
    // of phase 1 unless the script binds at $prepare.
    bool describeParameters(std::vector<DamColumn>& variables) override;
    bool bindParameters(std::vector<DamColumn>& variables) override;
    bool rebindParameters(std::vector<DamColumn>& variables) override;
    bool sendLargeParameter(qlong index, DamColumn& variable) override;
    bool prepare(const std::string& text) override;
    bool execute() override;
    bool executeDirect(const std::string& text) override;
    bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) override;
    bool describeColumn(qlong index, DamColumn& column) override;
    bool bindColumn(qlong index, DamColumn& column) override;
    qlong fetchBatch() override;
    qlong readLargeChunk(qlong index, DamColumn& column) override;
    bool moreResults() override;
    bool clear() override;
    bool drop() override;
    bool closeResults() override;
    void resetErrors() override { m_errors.clear(); }
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool tables(qlong tableType, const std::string& owner) override;
    bool columns(const std::string& tableName) override;
    bool indexes(const std::string& tableName, qlong indexType) override;
    bool rpcProcedures(const std::string& owner) override;
    bool rpcParameters(const std::string& procedureName) override;
    bool rpc(const DamRpcDefinition& definition, EXTCompInfo* eci) override;
    bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) override;
    // testdam has no properties of its own: it logs each request that
    // reaches it ("canassign <id>", "setproperty <id>", "getproperty <id>").
    bool answerModuleProperty(DamPropertyRequest& request) override;

private:
    bool failsOperation(const std::string& operation, const std::string& logText);
    // Runs the prepared text: its query, or no result.
    bool run();
    // Puts a cell into the element of a batch row.
    void storeElement(DamColumn& column, size_t row, const TestdamCell& cell);

    // The script stays while the statement lives, even without its session.
    std::shared_ptr<TestdamServer> m_server;
    TestdamErrors m_errors;
    std::string m_text;
    bool m_prepared = false;
    const TestdamQuery* m_query = nullptr; // of the executed text
    bool m_executed = false;
    size_t m_nextRow = 0; // the next query row to fetch
    size_t m_batchStart = 0; // the query row of batch row 1
    // Bytes of a chunked value already handed out, by column.
    std::map<qlong, size_t> m_chunkOffsets;
};
