#pragma once

// yemmerk's statement: one JDBC statement or result set on the Java side.
// Rows arrive as host values in a column-major list, which the statement
// copies straight into the target list.

#include "jdbc_java.h"

#include "dam/dam_ids.h"
#include "dam/dam_statement.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class JdbcSession;

class JdbcStatement : public DamStatement {
public:
    JdbcStatement(std::string name, JdbcSession* session, bool stripSpaces);
    ~JdbcStatement() override;

    static constexpr qlong kDefaultBatchSize = 17;

protected:
    bool bindTextParameter(qlong index, const std::string& text) override;
    bool bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value) override;
    bool prepare(const std::string& text) override;
    bool execute() override;
    bool executeDirect(const std::string& text) override { return prepare(text) && execute(); }
    bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) override;
    bool describeColumn(qlong index, DamColumn& column) override;
    bool bindColumn(qlong, DamColumn&) override { return true; }
    qlong fetchBatch() override;
    bool rowIsValid() override;
    void columnsDescribed() override;
    bool storeModuleCell(EXTfldval& cell, qlong index, size_t row) override;
    qlong readLargeChunk(qlong, DamColumn&) override { return 1; }
    bool moreResults() override;
    bool clear() override;
    bool drop() override { return true; }
    bool closeResults() override { return true; }
    void resetErrors() override { }
    qlong nextNativeError(qlong& code, std::string& text) override;
    bool tables(qlong tableType, const std::string& owner) override;
    bool columns(const std::string& tableName) override;
    bool indexes(const std::string& tableName, qlong indexType) override;
    bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) override;
    bool rpcProcedures(const std::string& owner) override;
    bool rpcParameters(const std::string& procedureName) override;
    bool rpc(const DamRpcDefinition& definition, EXTCompInfo* eci) override;
    qlong rpcParameterIndex(const DamRpcDefinition& definition, qlong i) override;

private:
    class CatalogRow;
    JdbcSession* jdbcSession() const;
    // The value of result column c (1-based) in delivered row r (1-based),
    // copied into `out`; false when the delivery has no such cell.
    bool deliveredCell(qlong column, qlong row, EXTfldval& out);
    std::string deliveredText(qlong column, qlong row);
    qlong deliveredInteger(qlong column, qlong row, qlong fallback);
    bool releaseJava();
    // The driver's SQL type for a host type: the type table's choice for
    // its class; `fits` is false when the table has none, and the class's
    // standard SQL type is given instead.
    qlong sqlTypeFor(qlong type, qshort subtype, qlong length, bool& fits);
    bool catalogCall(const char* method, const std::vector<jdbc::JavaArgument>& arguments);

    // The result rows of the last $rpc, read whole before its output
    // values (drivers give those only after the rows): the deliveries in
    // order, handed out by fetchBatch in procedure rows mode.
    struct Delivery {
        std::vector<std::unique_ptr<EXTqlist>> columns;
        qlong rows = 0;
    };
    // Reads the current delivery of the Java result into m_delivery; the
    // row count, or -1 when the call failed.
    qlong fetchDelivery(qlong wanted);
    bool readProcedureRows();

    jdbc::JavaLink m_link;
    std::vector<Delivery> m_procedureRows;
    size_t m_nextProcedureDelivery = 0;
    bool m_procedureRowsMode = false;
    qlong m_javaStatement = 1;
    std::vector<std::unique_ptr<EXTqlist>> m_delivery; // one list per result column
    qlong m_delivered = 0;
    bool m_largeMode = false;
    bool m_nonUniqueOnly = false;
    bool m_fetchedOnce = false;
    bool m_lastShort = false;
    std::vector<qlong> m_sqlTypes;
    // A bind value of the next execution: its 1-based position, the SQL
    // type it is bound as, the Java type name it travels as and the value
    // itself (the statement's own copy).
    struct PendingBind {
        qlong index = 0;
        qlong sqlType = 12;
        std::string javaType;
        std::unique_ptr<EXTfldval> value;
    };
    // Sent to the prepared Java statement right before it runs.
    std::vector<PendingBind> m_pendingBinds;
    // Catalog, owner, table and column of each primary key column ($columns).
    std::vector<std::array<std::string, 4>> m_primaryKeys;
    bool m_havePrimaryKeys = false;
};
