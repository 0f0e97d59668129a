#pragma once

// The statement base class of every data access module: one SQL command of
// a session, its result columns and the fetch engine that moves batches of
// rows from the module's column buffers into host lists.

#include "dam/dam_error_info.h"
#include "dam/dam_property_rows.h"
#include "dam/dam_session.h"

#include "desktop/sdk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DamSession;

// The statement's state ($state).
enum class DamStatementState : qlong {
    Cleared = 0,
    Prepared = 1,
    Executed = 2,
    Fetching = 3, // the first fetch after an execution
    ExecutedDirectly = 4, // $execdirect, a catalog method or $rpc
};

// What the current result is: a command's own, or a catalog's with fixed
// columns.
enum class DamResultKind : qlong {
    Normal = 0,
    Tables = 1,
    Columns = 2,
    Indexes = 3,
    RpcProcedures = 4,
    RpcParameters = 5,
};

// The answer of $fetch, $fetchinto and $fetchtofile.
enum class DamFetchResult : qlong {
    More = 0, // rows were fetched and more may follow
    Finished = 1, // the result set is finished
    Error = 2,
};

// When the framework hands a bind variable to the module, or how a result
// column is read.
enum class DamPhase : qlong {
    None = 0, // variables: never set by setParameter; columns: read row by row
    Prepare = 1, // variables set once the command is prepared
    Execute = 2, // variables set at each execution
    Batch = 3, // columns bound for whole batches
    Module = 4, // the module handles it alone
};

// One result column and its buffers for a batch of rows, or one bind
// variable and its buffer for one row.
struct DamColumn {
    std::string name;
    qlong type = 0; // host type
    qshort subtype = 0;
    qlong length = 0;
    DamBufferKind bufferKind = DamBufferKind::Characters;
    qlong elementSize = 0;
    DamPhase phase = DamPhase::Batch;
    // 0: the module reads the value row by row (convertColumn or chunks);
    // otherwise the column's buffers are bound for whole batches.
    qlong bindKind = 2;
    // Read in chunks of the element size (values above $lobthreshold).
    bool chunked = false;
    bool acceptsNulls = false;
    qlong moduleType = 0; // the module's own type code for the buffer
    qlong serverType = 0; // the server's type code of a result column (set by the module)
    // The session's $encoding when the column was described: 1 means the
    // driver hands character values over as UTF-16 code units.
    qlong encoding = 0;
    std::vector<qbyte> data;
    // One indicator per row: the byte length of the value, or -1 for null.
    // Pointer-sized, as the driver manager writes them.
    std::vector<int64_t> indicators;
    DamPassType passType = DamPassType::Input;
    qshort precision = 0;
    // A chunked variable's whole value (mapped for the server) and the
    // bytes of it already handed out; the buffer holds the first part.
    std::string held;
    size_t chunkOffset = 0;
};

// How a module's statements take $maxbuffersize and $batchsize: whether
// the host may assign them (each assignment clears the statement first,
// and the framework keeps the batch at least 1 row and the buffer at least
// 256 bytes), and the batch size a new statement starts with.
struct DamBufferSizes {
    static constexpr qlong kDefaultBatchSize = 1;
    static constexpr qlong kDefaultMaxBufferSize = 32768;
    static constexpr qlong kSmallestMaxBufferSize = 256;
    bool assignable = true;
    qlong batchSize = kDefaultBatchSize;
};

class DamStatement : public DamNativeErrorSource {
public:
    DamStatement(std::string name, DamSession* session, bool stripSpaces, DamBufferSizes sizes = {});
    ~DamStatement() override;
    DamStatement(const DamStatement&) = delete;
    DamStatement& operator=(const DamStatement&) = delete;

    void addReference() { ++m_references; }
    void release();
    // The session is going away: the statement stays without one.
    void detachSession() { m_session = nullptr; }
    DamSession* session() const { return m_session; }

    qlong methodCall(EXTCompInfo* eci);
    // ECM_SETPROPERTY, ECM_CANASSIGNPROPERTY, ECM_GETPROPERTY: the
    // framework's rows, then the module's (answerModuleProperty).
    qlong propertyMessage(qulong message, qulong wParam, qlong lParam, EXTCompInfo* eci);
    // The framework's property rows, in the order of the class table.
    static std::span<const DamPropertyRow<DamStatement>> propertyRows();
    template <typename Object> friend qlong damPropertyMessage(Object&, qulong, qlong, EXTCompInfo*);
    void reportError(qlong code) { damReportError(m_error, code, *this); }

    // $clear: the module's clear, then the reset; false when the module's
    // clear failed (-84 reported).
    bool clearStatement();
    // A commit or rollback ended: mode 0 resets the statement, 1 closes its
    // result set and keeps it prepared, 2 leaves it alone.
    void transactionEnded(qlong mode);
    // Logoff: $clear, then the module's drop (-86).
    bool clearAndDrop();

    DamStatementState state() const { return m_state; }
    qlong batchSize() const { return m_batchSize; }
    // The rows the module put into its buffers by the last batch.
    qlong& rowsInBatch() { return m_rowsInBatch; }
    qlong batchPosition() const { return m_batchPosition; }
    std::vector<DamColumn>& resultColumns() { return m_columns; }
    // The texts bound for the bind variables, which must stay put until the
    // command has run.
    std::vector<std::string>& boundValues() { return m_bindValues; }
    DamResultKind resultKind() const { return m_resultKind; }

protected:
    // The batch for the current result: at least 1 row.
    void setBatchSize(qlong size) { m_batchSize = size < 1 ? 1 : size; }
    // Shrinks the batch so that a column of elements of this size fits
    // $maxbuffersize whole (at least 1 row).
    void fitBatchToBuffer(uint64_t elementSize);
    // Binds the text of bind variable `index` (1-based) as an input
    // parameter; the text stays in the statement until the next binding.
    virtual bool bindTextParameter(qlong index, const std::string& text) = 0;
    // Binds bind variable `index` (1-based) with its host value and the
    // host's description (type, subtype, length, pass type). The default
    // binds the value's text (empty for null) through bindTextParameter;
    // modules with typed parameters override it.
    virtual bool bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value);
    // The host's description of the bind variables of the current text.
    const DamBindVars& bindVariableRecord() const { return m_bindVars; }
    // Describes the bind variables for phase 2, takes their current values
    // from the host, fills their buffers and sets them (-101 on failure):
    // $execdirect and procedure calls. A module whose bindsVariableBuffers
    // is false gets every variable through bindParameter. Otherwise each
    // variable is described by the session's type map (bind kind, buffer
    // kind, element size; a value type above $lobthreshold gets
    // $lobchunksize and phase 0) and its buffer filled from the host value
    // by buffer kind; a variable of bind kind 0 with a value still goes to
    // bindParameter, and every variable of phase 2 to setParameter. A value
    // longer than its element size leaves its first part in the buffer and
    // is chunked: after a successful execution the framework asks
    // sendLargeParameter for each chunked variable in turn (-104).
    bool bindVariables(EXTCompInfo* eci);
    // The bind variables have been described (their buffers made, phases
    // set: 1 set at $prepare, 2 at each execution, 0 never by setParameter);
    // the module may change phases here (false fails the binding).
    virtual bool describeParameters(std::vector<DamColumn>& /*variables*/) { return true; }
    // Every variable's buffer has been filled from its host value.
    virtual bool bindParameters(std::vector<DamColumn>& /*variables*/) { return true; }
    // Before an execution when a variable of bind kind 3 is present.
    virtual bool rebindParameters(std::vector<DamColumn>& /*variables*/) { return true; }
    // Whether the module binds variables from the framework's buffers
    // (setParameter, sendLargeParameter).
    virtual bool bindsVariableBuffers() const { return false; }
    // Binds variable `index` (1-based) from its buffer: data, indicators[0]
    // (-1 null, else the value's whole byte length), element size. A
    // chunked variable is bound for sending at execution.
    virtual bool setParameter(qlong /*index*/, DamColumn& /*variable*/) { return false; }
    // Sends a chunked variable after the execution started: the part in the
    // buffer (min(element size, indicator) bytes), then each part that
    // nextOutgoingChunk gives until it answers 2.
    virtual bool sendLargeParameter(qlong /*index*/, DamColumn& /*variable*/) { return false; }
    // The next part of a chunked variable's value into its buffer: 1 when
    // nothing is held (not chunked, or null), 0 when more parts follow, 2
    // when this was the last (the offset starts again at the first part's
    // end). `length` is the part's byte length.
    qlong nextOutgoingChunk(DamColumn& variable, qlong& length);
    // The bind variables described by the last binding (buffer binding
    // only; empty otherwise).
    std::vector<DamColumn>& boundVariables() { return m_variables; }
    // Text to the server through the session's character map ($charmap 2).
    void mapOutgoing(std::string& text) const;
    virtual bool prepare(const std::string& text) = 0;
    virtual bool execute() = 0;
    virtual bool executeDirect(const std::string& text) = 0;
    // Sets the column count, rows affected and row count.
    virtual bool describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount) = 0;
    virtual bool describeColumn(qlong index, DamColumn& column) = 0;
    virtual bool bindColumn(qlong index, DamColumn& column) = 0;
    // 0 rows ready, 1 no more rows, 2 error, 3 rows ready whose first counts
    // as stored already.
    virtual qlong fetchBatch() = 0;
    virtual bool rowIsValid() { return true; }
    // Rewrites the batch row's element of a column in place into the form
    // the framework stores (date-time structures become 12-byte host date
    // records); false when the column's buffer kind needs nothing.
    virtual bool convertColumn(DamColumn& /*column*/, size_t /*row*/) { return false; }
    // All result columns have their sizes.
    virtual void columnsDescribed() { }
    // Stores the value of a column of phase 4 (one the module keeps itself,
    // not in the framework's buffers) at a batch row into the cell; false
    // leaves the cell to the framework's buffers.
    virtual bool storeModuleCell(EXTfldval& /*cell*/, qlong /*index*/, size_t /*row*/) { return false; }
    // The next chunk of a chunked column's value of the current row into its
    // buffer (indicator 0 holds the bytes): 0 a chunk, 1 error, 2 the last
    // chunk or the whole value.
    virtual qlong readLargeChunk(qlong index, DamColumn& column) = 0;
    virtual bool moreResults() = 0;
    virtual bool clear() = 0;
    virtual bool drop() = 0;
    virtual bool closeResults() = 0;
    virtual void resetErrors() = 0;
    // Catalog queries: tables (type 0 all, 1 tables, 2 views), columns and
    // indexes of a table (type 0 unique indexes, 1 non-unique ones, 2 all;
    // any number of the host's index type constants reaches the module).
    virtual bool tables(qlong tableType, const std::string& owner) = 0;
    virtual bool columns(const std::string& tableName) = 0;
    virtual bool indexes(const std::string& tableName, qlong indexType) = 0;
    // The remote procedures of an owner (empty: all) and the parameters of
    // a procedure; catalog kinds 4 (4 cells) and 5 (13 cells: type,
    // subtype, length, pass type, procedure, description, database, owner,
    // parameter name, type text, SQL type, scale, info row). Modules
    // without procedures fail them (-124, -125).
    // Calls the procedure of a definition with the call's parameters 2
    // onwards; the bind record (bindVariableRecord) is prepared with one
    // entry per defined parameter at rpcParameterIndex. Modules without
    // procedure calls fail (-81).
    virtual bool rpc(const DamRpcDefinition& /*definition*/, EXTCompInfo* /*eci*/) { return false; }
    virtual qlong rpcParameterIndex(const DamRpcDefinition& /*definition*/, qlong i) { return i; }
    virtual bool rpcProcedures(const std::string& /*owner*/) { return false; }
    virtual bool rpcParameters(const std::string& /*procedureName*/) { return false; }
    // Fills one cell (1-based, in the catalog's column order) of a catalog
    // row from the batch row; false leaves the cell empty.
    virtual bool catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row) = 0;
    // $results: the SQL type text of a catalog result column of host type
    // `type` (base: none), the SQL type text and length of a result column
    // (base: the session's type text and the column's length), and a
    // correction of a result column's host type (base: none).
    virtual void catalogTypeText(qlong /*type*/, std::string& text) { text.clear(); }
    virtual void columnSqlType(const DamColumn& column, std::string& text, qlong& length);
    virtual bool mapColumnType(const std::string& /*name*/, qlong& /*type*/, qshort& /*subtype*/, qlong& /*length*/)
    {
        return true;
    }
    // The module's own statement methods (the ids its method table adds):
    // false when the id is not one of them (-20). The error record has been
    // cleared; the module reports its own failures and sets hasResult when
    // result is to be returned.
    virtual bool moduleMethodCall(qlong /*id*/, EXTCompInfo* /*eci*/, EXTfldval& /*result*/, bool& /*hasResult*/)
    {
        return false;
    }
    // $rpcreturnvalue: the value of the last procedure call (base: the one
    // takeRpcOutput kept); false gives a null character value.
    virtual bool returnValue(EXTfldval& value);
    // One output of a procedure call as the server gave it back: made the
    // parameter's type (a null keeps the type); the return value (pass type
    // 4) becomes $rpcreturnvalue, any other goes into the call's parameter
    // that the bind record names at index, which is marked changed. An
    // output the caller gave no parameter for is dropped.
    void takeRpcOutput(
        const DamRpcParameter& parameter, qlong index, std::unique_ptr<EXTfldval> value, EXTCompInfo* eci);
    // A new call has no return value until its outputs are taken.
    void forgetRpcReturnValue() { m_rpcReturnValue.reset(); }
    // A call that failed ends the transaction it began when the session
    // commits each statement itself.
    void rollBackFailedCall();
    // $usecursor as the host last assigned it.
    bool useCursor() const { return m_useCursor; }
    // $sqltext: a module that sends a text of its own (a procedure's call
    // text) sets what was sent; the next $clear or $prepare replaces it.
    void setSqlText(const std::string& text) { m_sqlText = text; }
    // $sqlstripspaces as the statement holds it.
    bool stripSpaces() const { return m_stripSpaces; }
    // A fetched character value that a module stores itself, treated as the
    // framework treats text from its buffers: trailing blanks (space, tab,
    // line feed) dropped when $sqlstripspaces is on, then the session's
    // incoming character map ($charmap 2).
    void fetchedText(std::string& text) const;
    // The current result set is finished or was cancelled by the module:
    // moreResults decides whether results stay pending, and a further
    // result set is described for the next fetch. False when describing it
    // failed (-82 reported, nothing pending).
    bool followResults();

    // The value a variable's buffer holds (an output after a procedure
    // call), made as a fetched cell is made from its buffer kind.
    bool bufferValue(DamColumn& variable, EXTfldval& value) { return storeCell(value, variable, 0); }
    // A result column's value at a batch row, for the catalog cells.
    bool columnIsNull(qlong index, size_t row);
    std::string columnText(qlong index, size_t row);
    qlong columnInteger(qlong index, size_t row);
    // Answers a property request from the module's own rows
    // (request.answer(rows, *this)); false when none has the id.
    virtual bool answerModuleProperty(DamPropertyRequest& /*request*/) { return false; }

private:
    std::unique_ptr<EXTfldval> m_rpcReturnValue;
    void clearErrors();
    void reset();
    bool needsSession();
    bool methodPrepare(EXTCompInfo* eci);
    bool methodExecute();
    bool methodExecuteDirect(EXTCompInfo* eci);
    bool methodCatalog(qlong id, EXTCompInfo* eci);
    // The server text of an SQL text, through the host's parse of its bind
    // references; false (-101) when the host cannot parse it.
    bool parseBindReferences(EXTCompInfo* eci, const std::string& text, std::string& serverText);
    void releaseBindVariables();
    DamFetchResult methodFetch(EXTCompInfo* eci);
    bool methodRpc(EXTCompInfo* eci);
    bool methodResults(EXTCompInfo* eci);
    DamFetchResult methodFetchToFile(EXTCompInfo* eci);
    DamFetchResult methodFetchInto(EXTCompInfo* eci);
    // Hands out the next native error; false when there was none.
    bool methodNextNativeError();
    bool afterExecution(bool direct);
    // Describes a variable from the host's record and the type map for a
    // phase and makes its one-row buffer; false when there is no memory
    // for it.
    bool describeVariable(const DamBindVar& variable, DamColumn& column, DamPhase phase);
    // Makes the variable set from the host's record for a phase (-107;
    // nothing for a module that binds no buffers).
    bool describeVariables(DamPhase phase);
    // setParameter for every variable of the phase (-103).
    bool setVariables(DamPhase phase);
    // The host puts the call's current values into the record; false when
    // it cannot.
    bool takeValues(EXTCompInfo* eci);
    // Fills every variable from its host value, then bindParameters (-101).
    bool fillVariables();
    // $execute: the values of the moment are bound, or the values bound
    // before are used when the host cannot hand them over; then the
    // variables of phase 2 are set.
    bool bindForExecution(EXTCompInfo* eci);
    // Puts each chunked variable's first part back into its buffer.
    void restoreFirstParts();
    bool fillVariable(const DamBindVar& variable, EXTfldval& value, DamColumn& column);
    // The text a variable's value is bound as: its character form, a date
    // written in its type map row's format when the row has one.
    std::string bindText(const DamBindVar& variable, EXTfldval& value);
    // sendLargeParameter for every chunked variable (-104).
    bool sendLargeVariables();
    bool describeColumns();
    bool bindColumns();
    DamFetchResult fetchRows(qlong count, bool append);
    bool storeRow(EXTqlist& list, qlong position);
    bool storeCell(EXTfldval& cell, DamColumn& column, size_t at);
    bool storeChunkedCell(EXTfldval& cell, DamColumn& column, qlong index);
    void dropTarget();
    // Drops the target and fetches into a new empty list of the statement's
    // own; false, with the error reported, when the list cannot be had.
    bool makeOwnTarget();
    void answerProperty(DamPropertyRequest& request);
    void setMaxBufferSize(qlong size)
    {
        m_maxBufferSize = size < DamBufferSizes::kSmallestMaxBufferSize ? DamBufferSizes::kSmallestMaxBufferSize : size;
    }

    std::string m_name;
    DamStatementState m_state = DamStatementState::Cleared;
    qlong m_rowsFetched = 0;
    bool m_stripSpaces;
    qlong m_references = 1;
    EXTqlist* m_target = nullptr;
    bool m_ownsTarget = false;
    // The caller's list that the last $fetch with a list filled: the host's
    // own, which it may free once that call returns. The statement holds no
    // handle on it between calls; only a later $fetch without a list, which
    // names it as still the target, opens one again for that call.
    lsttype* m_callerList = nullptr;
    bool m_singleRow = false;
    DamErrorInfo m_error;
    bool m_executedDirectly = false;
    EXTCompInfo* m_eci = nullptr;
    std::string m_columnDelimiter = "\t";
    std::string m_rowDelimiter = "\r";
    DamSession* m_session;
    qlong m_rowsAffected = 0;
    qlong m_columnCount = 0;
    qlong m_rowCount = 0;
    qlong m_rowsInBatch = 0;
    qlong m_batchPosition = 1;
    std::vector<DamColumn> m_columns;
    DamResultKind m_resultKind = DamResultKind::Normal;
    bool m_useCursor = false;
    DamBindVars m_bindVars;
    std::vector<std::string> m_bindValues;
    std::vector<DamColumn> m_variables;
    // The variables hold values taken from the host since they were
    // described.
    bool m_variablesBound = false;
    std::string m_sqlText;
    bool m_resultsPending = false;
    DamBufferSizes m_sizes;
    qlong m_batchSize;
    qlong m_maxBufferSize = DamBufferSizes::kDefaultMaxBufferSize;
    // Room for the text of the cell being stored (see storeCell).
    std::string m_cellText;
    // The target list's column count during a fetch.
    size_t m_listColumns = 0;
};
