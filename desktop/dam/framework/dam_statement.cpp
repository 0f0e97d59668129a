// The statement's life: construction and release, the reset of $clear and of
// a transaction's end, method dispatch, $prepare, $execute, $execdirect,
// $rpc, the results check after an execution and the description of the
// result columns.

#include "dam/dam_statement.h"

#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

#include <algorithm>

using namespace damstatement;

// A batch size below 1 is raised to 1, so 0 or -5 still fetches one row at a time. m_sizes keeps
// the sizes as they were given, so the corrected number is the one in m_batchSize.
DamStatement::DamStatement(std::string name, DamSession* session, bool stripSpaces, DamBufferSizes sizes)
    : m_name(std::move(name))
    , m_stripSpaces(stripSpaces)
    , m_session(session)
    , m_sizes(sizes)
    , m_batchSize(sizes.batchSize < 1 ? 1 : sizes.batchSize)
{
}

// Frees only what the object holds locally. Neither clear() nor drop() is called here;
// clearAndDrop() calls both.
DamStatement::~DamStatement()
{
    dropTarget();
    releaseBindVariables();
}

void DamStatement::releaseBindVariables()
{
    if (m_bindVars.count > 0 || m_bindVars.vars || m_bindVars.hostData)
        DAMhostFreeBindVars(m_bindVars);
    // The emptied record makes a second call harmless: the test above then finds nothing to free.
    // Both reset() and the destructor rely on this.
    m_bindVars = DamBindVars {};
}

// Gives up one reference. The last one makes the session forget the statement before it is
// deleted, so that the session keeps no pointer to freed memory. The object must have been created
// with new, and a caller must not use it after giving up its reference.
void DamStatement::release()
{
    if (--m_references <= 0) {
        if (m_session)
            m_session->forgetStatement(this);
        delete this;
    }
}

void DamStatement::clearErrors()
{
    m_error.clear();
    resetErrors();
}

bool DamStatement::needsSession()
{
    if (!m_session) {
        reportError(kErrorNoSession);
        return false;
    }
    return true;
}

void DamStatement::dropTarget()
{
    // The list's contents are emptied only if the statement made the list itself; a caller's rows
    // are left alone. The EXTqlist object is deleted in both cases.
    if (m_target && m_ownsTarget)
        m_target->empty();
    delete m_target;
    m_target = nullptr;
    m_ownsTarget = false;
    m_callerList = nullptr;
    m_singleRow = false;
}

bool DamStatement::makeOwnTarget()
{
    // Must come first, since the next line overwrites m_target. It also leaves the pointer null
    // and the ownership flag false if the allocation fails.
    dropTarget();
    m_target = new (std::nothrow) EXTqlist(kListTypeOrdinary);
    if (!m_target) {
        reportError(dam::kErrorHostService);
        return false;
    }
    m_ownsTarget = true;
    return true;
}

// Puts the local state back to that of a fresh statement without calling the server's side;
// clearStatement() does that beforehand.
void DamStatement::reset()
{
    m_rowsFetched = 0;
    m_rowsInBatch = 0;
    m_batchPosition = 1;
    m_resultsPending = false;
    m_sqlText.clear();
    m_columns.clear();
    m_columnCount = 0;
    m_resultKind = DamResultKind::Normal;
    releaseBindVariables();
    m_bindValues.clear();
    m_variables.clear();
    m_variablesBound = false;
    m_state = DamStatementState::Cleared;
    m_executedDirectly = false;
    dropTarget();
}

bool DamStatement::clearStatement()
{
    // Runs before reset(), while the columns, variables and buffers still exist. The reset follows
    // even after a failure, so the statement is locally Cleared although false is returned.
    const bool ok = clear();
    reset();
    if (!ok)
        reportError(kErrorClear);
    return ok;
}

// Mode 0 takes the statement back to Cleared, mode 1 closes its results but keeps it prepared, and
// any other mode leaves it as it is. Unlike reset(), neither branch drops the SQL text, the bind
// variables or the target list.
void DamStatement::transactionEnded(qlong mode)
{
    if (mode == 0) {
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
        m_columns.clear();
        m_resultKind = DamResultKind::Normal;
        m_state = DamStatementState::Cleared;
        m_executedDirectly = false;
        if (!clear())
            reportError(kErrorClear);
    } else if (mode == 1 && m_state != DamStatementState::Cleared) {
        // A failure to close is reported but does not stop the reset below, because the rows can
        // no longer be fetched after the transaction's end.
        if (!closeResults())
            reportError(kErrorCloseResults);
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
        m_columns.clear();
        m_resultKind = DamResultKind::Normal;
        m_state = DamStatementState::Prepared;
        m_executedDirectly = false;
    }
}

bool DamStatement::clearAndDrop()
{
    // drop() is tried even if clearing failed; true needs both to succeed.
    bool ok = clearStatement();
    if (!drop()) {
        reportError(kErrorDrop);
        ok = false;
    }
    return ok;
}

qlong DamStatement::methodCall(EXTCompInfo* eci)
{
    // Kept for methods that are called without it: methodExecute() passes m_eci on when it binds
    // the variables.
    m_eci = eci;
    const qlong id = damRequestId(eci);
    // The next native error is read from the state the previous method left in m_error. Clearing
    // it here would lose nativePending and with it the remaining errors.
    if (id != kNextNativeError)
        clearErrors();
    EXTfldval result;
    switch (id) {
    case kPrepare:
        result.setLong(methodPrepare(eci) ? 1 : 0);
        break;
    case kExecute:
        result.setLong(methodExecute() ? 1 : 0);
        break;
    case kExecDirect:
        result.setLong(methodExecuteDirect(eci) ? 1 : 0);
        break;
    case kFetch:
        // The fetch methods hand back their own status number, not the 1 or 0 of the other
        // methods.
        result.setLong(static_cast<qlong>(methodFetch(eci)));
        break;
    case kFetchInto:
        result.setLong(static_cast<qlong>(methodFetchInto(eci)));
        break;
    case kFetchToFile:
        result.setLong(static_cast<qlong>(methodFetchToFile(eci)));
        break;
    case kClear:
        result.setLong(clearStatement() ? 1 : 0);
        break;
    case kTables:
    case kColumns:
    case kIndexes:
    case kRpcProcedures:
    case kRpcParameters:
        result.setLong(methodCatalog(id, eci) ? 1 : 0);
        break;
    case kRpc:
        result.setLong(methodRpc(eci) ? 1 : 0);
        break;
    case kResults:
        result.setLong(methodResults(eci) ? 1 : 0);
        break;
    case kNextNativeError:
        // 1 when a native error was handed out; an error code left by the
        // failure before does not make an empty read a success.
        result.setLong(methodNextNativeError() ? 1 : 0);
        break;
    default: {
        // The ids the module's method table adds go to the module.
        bool hasResult = false;
        // An id that the module does not know either yields result 0 and the return value 0. A
        // known one returns 1 and adds a result only when the module set hasResult.
        if (!moduleMethodCall(id, eci, result, hasResult)) {
            reportError(dam::kErrorUnknownMethod);
            result.setLong(0);
            ECOaddParam(eci, &result);
            return 0;
        }
        if (hasResult)
            ECOaddParam(eci, &result);
        return 1;
    }
    }
    ECOaddParam(eci, &result);
    return 1;
}

bool DamStatement::methodPrepare(EXTCompInfo* eci)
{
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    // A statement can be prepared again without an explicit $clear; the earlier command is cleared
    // first, and a failure there ends the call.
    if (m_state != DamStatementState::Cleared && !clearStatement())
        return false;
    std::string text;
    if (!parseBindReferences(eci, damParameterText(eci, 1), text)) {
        reportError(kErrorPrepare);
        return false;
    }
    // An empty command skips the server's side entirely but still counts as prepared.
    if (!text.empty()) {
        // The variables are described now; those of phase 1 are set once
        // the command is prepared, and every execution fills their buffers.
        const bool prepared = describeVariables(DamPhase::Prepare)
            && (m_variables.empty() || describeParameters(m_variables)) && prepare(text)
            && setVariables(DamPhase::Prepare);
        if (!prepared) {
            // A step that reported its own error keeps it; the general code is used only if none
            // is set.
            if (m_error.errorCode == 0)
                reportError(kErrorPrepare);
            clearStatement();
            return false;
        }
    }
    // Set only after each step has succeeded, since methodExecute() takes this state as proof of a
    // prepared command.
    m_state = DamStatementState::Prepared;
    m_executedDirectly = false;
    m_sqlText = text;
    return true;
}

bool DamStatement::methodExecute()
{
    // Prepared and Executed statements pass, so one $prepare allows repeated executions. A missing
    // session is reported as not prepared too.
    if (!m_session || m_executedDirectly || m_state == DamStatementState::Cleared
        || m_state == DamStatementState::ExecutedDirectly) {
        reportError(kErrorNotPrepared);
        return false;
    }
    // Rows left from the execution before are given up, and the counters start again, before the
    // command runs anew.
    if (m_resultsPending) {
        closeResults();
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
    }
    if (!bindForExecution(m_eci))
        return false;
    // Large variables are sent only after execute() has succeeded; the || skips them otherwise.
    if (!execute() || !sendLargeVariables()) {
        // Mode 0 is the automatic mode, so the failed command's work is rolled back here. In the
        // other modes the transaction stays open for the caller to decide.
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->rollback();
        // The prepared command survives a failed execution, so it can be executed again without a
        // new $prepare.
        if (m_state == DamStatementState::Executed)
            m_state = DamStatementState::Prepared;
        reportError(kErrorExecute);
        return false;
    }
    m_state = DamStatementState::Executed;
    m_executedDirectly = false;
    return afterExecution(false);
}

bool DamStatement::methodExecuteDirect(EXTCompInfo* eci)
{
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != DamStatementState::Cleared && !clearStatement())
        return false;
    std::string text;
    if (!parseBindReferences(eci, damParameterText(eci, 1), text)) {
        reportError(kErrorExecDirect);
        return false;
    }
    m_sqlText = text;
    // An empty command succeeds without describing results, so no columns and no pending rows
    // arise from it.
    if (text.empty()) {
        // Nothing goes to the server.
        m_state = DamStatementState::ExecutedDirectly;
        m_executedDirectly = true;
        return true;
    }
    if (!bindVariables(eci)) {
        clearStatement();
        return false;
    }
    if (!executeDirect(text) || !sendLargeVariables()) {
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->rollback();
        if (m_error.errorCode == 0)
            reportError(kErrorExecDirect);
        // There is no prepared command to fall back to, so a failure clears the whole statement,
        // unlike in methodExecute().
        clearStatement();
        return false;
    }
    m_state = DamStatementState::ExecutedDirectly;
    m_executedDirectly = true;
    m_sqlText = text;
    return afterExecution(true);
}

bool DamStatement::methodRpc(EXTCompInfo* eci)
{
    const std::string name = damParameterText(eci, 1);
    // The lookup runs before needsSession(), hence the test for a null session here.
    const DamRpcDefinition* definition = m_session ? m_session->rpcDefinition(name) : nullptr;
    if (!needsSession())
        return false;
    // Checked before the logon, so an undefined procedure gives kErrorNoRpc even on a session that
    // is not logged on.
    if (name.empty() || !definition) {
        reportError(kErrorNoRpc);
        return false;
    }
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != DamStatementState::Cleared && !clearStatement())
        return false;
    // The bind record of the call: one entry per defined parameter, typed
    // as defined; inputs take the call's parameters 2 onwards.
    const qlong count = static_cast<qlong>(definition->parameters.size());
    releaseBindVariables();
    DAMhostSetBindCount(eci, m_bindVars, count);
    // A count of 0 is valid and needs no array. Otherwise the record must have exactly the
    // requested size, as the loop below writes into it by index.
    if (count > 0 && (!m_bindVars.vars || m_bindVars.count != count)) {
        reportError(kErrorBindVariables);
        return false;
    }
    qlong position = 2;
    for (qlong i = 0; i < count; ++i) {
        const DamRpcParameter& parameter = definition->parameters[static_cast<size_t>(i)];
        // The place in the bind record may differ from the order of definition. An index outside
        // the record is skipped, and such a parameter uses up no position in the call.
        const qlong index = rpcParameterIndex(*definition, i);
        if (index < 0 || index >= count)
            continue;
        DamBindVar& variable = m_bindVars.vars[index];
        variable.type = parameter.type;
        variable.subtype = parameter.subtype;
        variable.length = parameter.length;
        // Everything but Input and InputOutput is bound as Output, the return value included.
        const DamPassType passType
            = parameter.passType == DamPassType::Input || parameter.passType == DamPassType::InputOutput
            ? parameter.passType
            : DamPassType::Output;
        variable.passType = static_cast<qlong>(passType);
        // The return value is no parameter of the call (parameter 1 is
        // the procedure's name): it takes no value from the call.
        variable.descriptor = parameter.passType == DamPassType::ReturnValue ? 0 : position++;
    }
    if (!rpc(*definition, eci)) {
        if (m_error.errorCode == 0)
            reportError(kErrorExecute);
        clearStatement();
        return false;
    }
    m_state = DamStatementState::ExecutedDirectly;
    m_executedDirectly = true;
    // The rows of a procedure are ordinary ones and must not be read as catalog cells.
    m_resultKind = DamResultKind::Normal;
    return afterExecution(true);
}

// Shared end of the three ways to execute. describeResults() fills the column count, which decides
// whether the command is finished or has rows to fetch.
bool DamStatement::afterExecution(bool direct)
{
    if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
        reportError(kErrorDescribe);
        return false;
    }
    if (m_columnCount == 0) {
        // A command without a result set: automatic mode commits at once.
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->commit();
        m_resultsPending = false;
        return true;
    }
    // No commit is made here while rows are waiting, even in automatic mode.
    m_resultsPending = true;
    m_state = direct ? DamStatementState::ExecutedDirectly : DamStatementState::Executed;
    return describeColumns();
}

bool DamStatement::describeColumns()
{
    if (!m_session) {
        reportError(kErrorNoSession);
        return false;
    }
    // Replaces the columns of an earlier result. Result columns are numbered from 1, the vector
    // from 0.
    m_columns.assign(static_cast<size_t>(m_columnCount), DamColumn {});
    for (qlong index = 1; index <= m_columnCount; ++index) {
        DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
        // Defaults that are set before describeColumn(), which may replace them; the second loop
        // depends on the phase it leaves.
        column.phase = DamPhase::Batch;
        column.encoding = m_session->encoding();
        if (!describeColumn(index, column)) {
            reportError(kErrorDescribe);
            return false;
        }
    }
    for (DamColumn& column : m_columns) {
        // The order of the tests matters: a column the module handles itself is never turned into
        // a chunked one, however long it is.
        if (column.phase == DamPhase::Module) {
            column.elementSize = 0;
        } else if (column.length > m_session->lobThreshold()) {
            // Never buffered whole: read in chunks.
            column.chunked = true;
            // With a threshold of 1000, a column of length 1000 is buffered whole and one of 1001
            // is chunked.
            column.phase = DamPhase::None;
            column.elementSize = m_session->lobChunkSize();
        } else if (column.type == kFftCharacter)
            column.elementSize = m_session->byteLength(column.length + 1);
        else
            column.elementSize = column.length;
        // Module columns and non-character columns of length 0 arrive here with 0. They get 4, so
        // no element is left without room.
        if (column.elementSize == 0)
            column.elementSize = 4;
        // A buffer kind of the module's own (a server type outside its type
        // table, bound as the server's interface sees fit) may be filled
        // with one of that interface's structures whatever the column's
        // stated length: its element has room for the largest of them.
        if (column.phase != DamPhase::Module && !damKnownBufferKind(column.bufferKind))
            column.elementSize = std::max(column.elementSize, kForeignElementSize);
    }
    // Called last, when the phases and element sizes of all columns are final.
    columnsDescribed();
    return true;
}

// Hands out one pending native error per call. An answer of 1 means that an error was read and was
// the last, 2 that more are waiting; any other answer means nothing was read.
bool DamStatement::methodNextNativeError()
{
    bool read = false;
    if (m_error.nativePending) {
        qlong code = 0;
        std::string text;
        const qlong answer = nextNativeError(code, text);
        m_error.nativeCode = code;
        m_error.nativeText = std::move(text);
        m_error.nativePending = answer == 2;
        read = answer == 1 || answer == 2;
    } else {
        m_error.clear();
    }
    // An error code from the earlier failure is kept; only 0 is replaced.
    if (m_error.errorCode == 0)
        m_error.errorCode = dam::kErrorNoNativePending;
    return read;
}

// Copies the kept value, so it can be asked for more than once. False means that no procedure has
// delivered a return value.
bool DamStatement::returnValue(EXTfldval& value)
{
    if (!m_rpcReturnValue)
        return false;
    value = *m_rpcReturnValue;
    return true;
}

// Brings an output value to the type its parameter was defined with, then stores it. A null
// becomes a null of that type, and kFftAny leaves the value as it came. The return value is kept
// in the statement; the others go into the caller's variable.
void DamStatement::takeRpcOutput(
    const DamRpcParameter& parameter, qlong index, std::unique_ptr<EXTfldval> value, EXTCompInfo* eci)
{
    if (value->isNull())
        value->setNull(static_cast<ffttype>(parameter.type), parameter.subtype);
    else if (parameter.type != kFftAny)
        value->conv(static_cast<ffttype>(parameter.type), parameter.subtype);
    if (parameter.passType == DamPassType::ReturnValue) {
        m_rpcReturnValue = std::move(value);
        return;
    }
    const DamBindVars& record = bindVariableRecord();
    // An output without a place in the bind record, or below without a variable behind it, is
    // dropped silently.
    if (index < 0 || index >= record.count || !record.vars)
        return;
    const DamBindVar& variable = record.vars[index];
    if (!variable.value)
        return;
    // target is built on the caller's field, so the assignment after it writes into that field
    // rather than into a local copy.
    EXTfldval target(variable.value, false);
    target = *value;
    ECOsetParameterChanged(eci, static_cast<qshort>(variable.descriptor));
}

// Rolls back under the same condition as a failed $execute, in automatic mode with transactions
// allowed, and does nothing without a session.
void DamStatement::rollBackFailedCall()
{
    if (session() && session()->transactionMode() == 0 && session()->allowsTransactions() != 0)
        session()->rollback();
}
