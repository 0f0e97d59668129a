#pragma once

// korvane's statement: the prepared text with its literals put in at the
// markers, one command per execution, the result taken whole at execution
// and converted row by row into the framework's column buffers.

#include "ob_connection.h"
#include "openbase_ids.h"

#include "dam/dam_statement.h"

#include <memory>
#include <string>
#include <vector>

class OpenBaseSession;

class OpenBaseStatement : public DamStatement {
public:
    OpenBaseStatement(std::string name, OpenBaseSession* session, bool stripSpaces);
    ~OpenBaseStatement() override;

    // The transaction word of a text: 0 none, 1 start, 2 start passive,
    // 3 commit, 4 rollback.
    static int obTransactionCommand(const std::string& text);

protected:
    bool bindTextParameter(qlong index, const std::string& text) override;
    // Typed values become literals of their own kind (numbers, dates,
    // booleans, binary values through the server's file store, nulls).
    bool bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value) override;
    bool prepare(const std::string& text) override;
    bool execute() override;
    bool executeDirect(const std::string& text) override;
    bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) override;
    bool describeColumn(qlong index, DamColumn& column) override;
    bool bindColumn(qlong index, DamColumn& column) override;
    qlong fetchBatch() override;
    void columnsDescribed() override;
    qlong readLargeChunk(qlong index, DamColumn& column) override;
    bool moreResults() override { return false; }
    bool clear() override;
    bool drop() override { return clear(); }
    bool closeResults() override { return clear(); }
    void resetErrors() override;
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool tables(qlong tableType, const std::string& owner) override;
    bool columns(const std::string& tableName) override;
    bool indexes(const std::string& tableName, qlong indexType) override;
    // The remote procedure catalog: every procedure, and one procedure's
    // parameters in their order; their rows are the framework's catalog
    // kinds 4 and 5 in catalogCell.
    bool rpcProcedures(const std::string& owner) override;
    bool rpcParameters(const std::string& name) override;
    bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) override;
    bool answerModuleProperty(DamPropertyRequest& request) override { return request.answer(moduleRows(), *this); }

public:
    // korvane's own statement properties, after the framework's.
    static std::span<const DamPropertyRow<OpenBaseStatement>> moduleRows();

private:
    // What one server column of the current result decodes into.
    struct Holder {
        std::string text;
        int32_t integer = 0;
        double number = 0;
        std::string blob; // the data of an OBJECT or TEXT key
        size_t blobPosition = 0;
        bool blobNull = false;
    };

    OBConnection* connection() const;
    OpenBaseSession* obSession() const;
    bool run(std::string text);
    bool runCatalog(const std::string& command, int kind);
    bool obConvertRow();
    void setNativeError(qlong code, const std::string& text);

    std::unique_ptr<OBResultSet> m_result;
    int m_resultKind = 0;
    qlong m_nativeCode = 0;
    std::string m_nativeText;
    qlong m_rowCount = 0;
    qlong m_rowsAffected = 0;
    std::string m_prepared;
    std::vector<std::string> m_literals;
    bool m_literalFailed = false;
    std::string m_preparedStatement;
    std::string m_executedStatement;
    bool m_filterRowId = true;
    bool m_emptyStringIsNull = false;
    bool m_filtering = false;
    // Server column of each host column, and the holders of the server
    // columns.
    std::vector<size_t> m_serverColumn;
    std::vector<Holder> m_holders;
};
