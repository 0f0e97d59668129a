/*
 * Runs SQL texts against the session's script and copies the rows found there into the framework's
 * column buffers. Execution, whether prepared, direct, catalog or remote procedure, sets m_text
 * and ends in run, which looks up the query and rewinds to its first row. describeColumn then
 * chooses the buffer kinds, fetchBatch fills the buffers through storeElement, and readLargeChunk
 * hands out chunked columns in parts. m_query points into the script that m_server keeps alive, so
 * it must be cleared before m_server changes.
 */
#include "testdam_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// The buffer kind of "structure" columns, outside the framework's kinds.
constexpr auto kStructureKind = static_cast<DamBufferKind>(100);

// How a column of each script type sits in the framework's buffers.
void describeBuffer(const TestdamColumn& source, DamColumn& column)
{
    // The script's length is only a starting value: fixed-size types overwrite it below, while
    // character and binary columns keep it.
    column.name = source.name;
    column.type = source.type;
    column.subtype = source.subtype;
    column.length = source.length;
    switch (source.type) {
    case kFftInteger:
        column.bufferKind = DamBufferKind::Integer;
        column.length = 4;
        break;
    case kFftNumber:
        column.bufferKind = DamBufferKind::Double;
        column.length = 8;
        break;
    case kFftBoolean:
        column.bufferKind = DamBufferKind::Boolean;
        column.length = 1;
        break;
    case kFftDate:
        column.bufferKind = DamBufferKind::DateTime;
        column.length = sizeof(datestamp);
        break;
    case kFftBinary:
        column.bufferKind = DamBufferKind::Bytes;
        break;
    case kFftAny:
        // The module's own buffer kind; the column states no length, as a
        // server's description of such a type does not.
        column.bufferKind = kStructureKind;
        // Since the column's length becomes 0, the structure's size travels in moduleType, where
        // storeElement reads it.
        column.moduleType = source.length;
        column.length = 0;
        break;
    default:
        // A type not listed above is carried as text.
        column.bufferKind = DamBufferKind::Characters;
        break;
    }
    // Any cell of the script may be NULL, whatever its column's type.
    column.acceptsNulls = true;
}

// "YYYY-MM-DD[ HH:MM[:SS]]" as the host's date record.
datestamp dateOfText(const std::string& text)
{
    datestamp date {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The count of converted fields decides which parts are valid: "2024-01-05" gives 3,
    // "2024-01-05 10:30" gives 5, and with seconds it gives 6. An hour without minutes gives 4 and
    // is ignored. Text that does not start with a full date leaves the record empty, with no flag
    // set.
    const int parts = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (parts >= 3) {
        date.year = static_cast<qshort>(year);
        date.month = static_cast<qbyte>(month);
        date.day = static_cast<qbyte>(day);
        date.hasDate = 1;
    }
    if (parts >= 5) {
        date.hour = static_cast<qbyte>(hour);
        date.minute = static_cast<qbyte>(minute);
        date.second = static_cast<qbyte>(second);
        date.hasTime = 1;
        date.hasSeconds = parts >= 6;
    }
    return date;
}

} // namespace

// Copying the session's pointer keeps the script alive even if the session logs off or goes away
// first.
TestdamStatement::TestdamStatement(std::string name, TestdamSession* session, bool stripSpaces)
    : DamStatement(std::move(name), session, stripSpaces)
    , m_server(session ? session->server() : nullptr)
{
}

TestdamStatement::~TestdamStatement() = default;

// Works like the session's method of this name, but the errors wait in the statement's own queue.
bool TestdamStatement::failsOperation(const std::string& operation, const std::string& logText)
{
    testdamLog(logText);
    std::vector<TestdamNativeError> errors;
    if (!m_server || !m_server->fails(operation, errors))
        return false;
    m_errors.set(errors);
    return true;
}

// The value only reaches the log. It is not put into the SQL text, so it has no influence on which
// query run finds.
bool TestdamStatement::bindTextParameter(qlong index, const std::string& text)
{
    testdamLog("bind " + std::to_string(index) + " " + text);
    return true;
}

bool TestdamStatement::setParameter(qlong index, DamColumn& variable)
{
    // "bind <index> <value>" with the value read back from the buffer by
    // its kind; a chunked value shows its whole length instead.
    const int64_t indicator = variable.indicators.empty() ? -1 : variable.indicators[0];
    // Only the first element of the buffer is shown, and a missing indicator counts as null.
    const qbyte* element = variable.data.data();
    std::string text;
    if (variable.chunked) {
        testdamLog("bindlarge " + std::to_string(index) + " " + std::to_string(indicator));
        return true;
    }
    // A negative indicator means null; the text then stays empty and the line ends after the
    // index.
    if (indicator >= 0) {
        switch (variable.bufferKind) {
        case DamBufferKind::Characters:
        case DamBufferKind::Bytes:
            // The indicator is the byte length here, so the value needs no terminating zero and
            // may contain zeros.
            text.assign(reinterpret_cast<const char*>(element), static_cast<size_t>(indicator));
            break;
        case DamBufferKind::Short:
        case DamBufferKind::UnsignedShort: {
            int16_t n = 0;
            // Copied rather than cast, because the byte buffer need not be aligned for the number.
            std::memcpy(&n, element, sizeof n);
            text = std::to_string(n);
            break;
        }
        case DamBufferKind::Long:
        case DamBufferKind::Integer: {
            int32_t n = 0;
            std::memcpy(&n, element, sizeof n);
            text = std::to_string(n);
            break;
        }
        case DamBufferKind::Double:
        case DamBufferKind::Number: {
            double n = 0;
            std::memcpy(&n, element, sizeof n);
            char number[32];
            // Fifteen digits keep the log readable: 0.1 is shown as 0.1, not 0.10000000000000001.
            std::snprintf(number, sizeof number, "%.15g", n);
            text = number;
            break;
        }
        case DamBufferKind::Boolean:
            text = element[0] ? "1" : "0";
            break;
        default:
            text = "kind " + std::to_string(static_cast<qlong>(variable.bufferKind));
            break;
        }
    }
    testdamLog("bind " + std::to_string(index) + " " + text);
    return true;
}

bool TestdamStatement::describeParameters(std::vector<DamColumn>& variables)
{
    // The phases are logged as they arrive, one number per variable in order, before the loop
    // below changes them.
    std::string phases;
    for (const DamColumn& variable : variables)
        phases += std::to_string(static_cast<qlong>(variable.phase));
    if (failsOperation("describeparameters", "describeparameters " + phases))
        return false;
    const bool atPrepare = m_server && m_server->bindsAtPrepare;
    for (DamColumn& variable : variables) {
        // A variable without a phase is always moved to the execution. One of the prepare phase
        // moves only while the script has bindatprepare off; other phases stay as they are.
        if (variable.phase == DamPhase::None || (variable.phase == DamPhase::Prepare && !atPrepare))
            variable.phase = DamPhase::Execute;
    }
    return true;
}

bool TestdamStatement::bindParameters(std::vector<DamColumn>& variables)
{
    return !failsOperation("bindparameters", "bindparameters " + std::to_string(variables.size()));
}

bool TestdamStatement::rebindParameters(std::vector<DamColumn>& variables)
{
    return !failsOperation("rebindparameters", "rebindparameters " + std::to_string(variables.size()));
}

bool TestdamStatement::sendLargeParameter(qlong index, DamColumn& variable)
{
    // Each part as "putdata <index> <length>" (the script can fail
    // "putdata"), then the value as the server got it: "sent <index>
    // <length> <std::hash of the bytes>" (log lines are cut at 255).
    std::string sent;
    // The indicator holds the length of the whole value, while the buffer holds only its first
    // part, so the first length is capped at the element size. With 10 bytes and elements of 4,
    // the first part is 4 bytes.
    qlong length = variable.indicators.empty() ? 0 : static_cast<qlong>(variable.indicators[0]);
    if (length > variable.elementSize)
        length = variable.elementSize;
    for (qlong answer = 0;;) {
        // Asked for each part, so a limited failure is used up part by part.
        if (failsOperation("putdata", "putdata " + std::to_string(index) + " " + std::to_string(length)))
            return false;
        sent.append(reinterpret_cast<const char*>(variable.data.data()), static_cast<size_t>(length));
        // Answer 2 came with the last part, which has just been sent; testing it before the append
        // would lose that part. Answer 1 below gives up without the "sent" line.
        if (answer == 2)
            break;
        answer = nextOutgoingChunk(variable, length);
        if (answer == 1)
            return false;
    }
    // The standard promises equal std::hash results only within one run of a program, so this
    // number may differ between builds.
    testdamLog("sent " + std::to_string(index) + " " + std::to_string(sent.size()) + " "
        + std::to_string(std::hash<std::string> {}(sent)));
    return true;
}

bool TestdamStatement::prepare(const std::string& text)
{
    // A query of the script that is replaced goes with it.
    m_query = nullptr;
    m_executed = false;
    // A logon since the last use may have given the session another script, so it is fetched anew.
    // After a logoff this is null, and texts then run without a query.
    if (auto* owner = static_cast<TestdamSession*>(session()))
        m_server = owner->server();
    if (failsOperation("prepare", "prepare " + text))
        return false;
    m_text = text;
    m_prepared = true;
    m_executed = false;
    return true;
}

bool TestdamStatement::run()
{
    // A text the script does not know gives null here, which is not a failure: the statement
    // counts as executed with no columns.
    m_query = m_server ? m_server->query(m_text) : nullptr;
    m_nextRow = 0;
    m_batchStart = 0;
    // Offsets left by a value read halfway would otherwise carry over into the new results.
    m_chunkOffsets.clear();
    if (m_query && m_query->fails) {
        // The errors are copied before the pointer is dropped, so that the description methods
        // find no results after a failure.
        m_errors.set(m_query->errors);
        m_query = nullptr;
        return false;
    }
    m_executed = true;
    return true;
}

bool TestdamStatement::execute()
{
    // Asked before the check for a prepared text, so the call is logged and counted even when
    // nothing is prepared. Being unprepared fails without adding a native error.
    if (failsOperation("execute", "execute"))
        return false;
    if (!m_prepared)
        return false;
    return run();
}

bool TestdamStatement::executeDirect(const std::string& text)
{
    // A query of the script that is replaced goes with it.
    m_query = nullptr;
    m_executed = false;
    if (auto* owner = static_cast<TestdamSession*>(session()))
        m_server = owner->server();
    // Shares the script's "execute" failure with execute; only the log line differs.
    if (failsOperation("execute", "execdirect " + text))
        return false;
    m_text = text;
    // m_text no longer holds a prepared text, so execute must refuse until the next prepare.
    m_prepared = false;
    return run();
}

bool TestdamStatement::describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount)
{
    testdamLog("describeresults");
    columnCount = m_query ? static_cast<qlong>(m_query->columns.size()) : 0;
    rowsAffected = m_query ? m_query->affected : 0;
    // A query without columns reports 0 rows, whatever rows it holds.
    rowCount = columnCount > 0 ? static_cast<qlong>(m_query->rows.size()) : 0;
    return true;
}

bool TestdamStatement::describeColumn(qlong index, DamColumn& column)
{
    testdamLog("describecolumn " + std::to_string(index));
    // Columns are counted from 1, so index 1 reads the first entry of the vector.
    if (!m_query || index < 1 || index > static_cast<qlong>(m_query->columns.size()))
        return false;
    describeBuffer(m_query->columns[static_cast<size_t>(index - 1)], column);
    return true;
}

// There is nothing to attach, because fetchBatch writes straight into the framework's columns.
bool TestdamStatement::bindColumn(qlong index, DamColumn&)
{
    testdamLog("bindcolumn " + std::to_string(index));
    return true;
}

void TestdamStatement::storeElement(DamColumn& column, size_t row, const TestdamCell& cell)
{
    if (column.elementSize <= 0 || row >= column.indicators.size())
        return;
    // Elements lie one after another: with an element size of 11, row 2 starts at byte 22. The row
    // counts from the start of the batch, not of the results.
    qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    if (!cell) {
        // -1 marks a null; the element's old bytes stay, so readers must look at the indicator
        // first.
        column.indicators[row] = -1;
        return;
    }
    const std::string& text = *cell;
    if (column.bufferKind == kStructureKind) {
        // As a server's interface writes a structure: its whole size,
        // whatever room the buffer has.
        std::string structure = text;
        structure.resize(static_cast<size_t>(column.moduleType), '\0');
        std::memcpy(element, structure.data(), structure.size());
        column.indicators[row] = static_cast<int64_t>(structure.size());
        return;
    }
    switch (column.bufferKind) {
    case DamBufferKind::Integer: {
        // Text that does not start with a number is stored as 0.
        const int32_t n = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        std::memcpy(element, &n, sizeof n);
        column.indicators[row] = sizeof n;
        break;
    }
    case DamBufferKind::Double: {
        const double n = std::strtod(text.c_str(), nullptr);
        std::memcpy(element, &n, sizeof n);
        column.indicators[row] = sizeof n;
        break;
    }
    case DamBufferKind::Boolean:
        // Only the exact text "1" is true.
        element[0] = text == "1" ? 1 : 0;
        column.indicators[row] = 1;
        break;
    case DamBufferKind::DateTime: {
        const datestamp date = dateOfText(text);
        std::memcpy(element, &date, sizeof date);
        column.indicators[row] = sizeof date;
        break;
    }
    default: {
        // Character elements keep a terminating zero, as a server's do.
        const size_t room
            = static_cast<size_t>(column.elementSize) - (column.bufferKind == DamBufferKind::Characters ? 1 : 0);
        // Longer text is cut, and the indicator gives the stored length, not the original one. A
        // character element of 11 bytes has room for 10, so a text of 12 characters is stored as
        // its first 10 with indicator 10.
        const size_t length = text.size() < room ? text.size() : room;
        std::memcpy(element, text.data(), length);
        if (column.bufferKind == DamBufferKind::Characters)
            element[length] = 0;
        column.indicators[row] = static_cast<int64_t>(length);
        break;
    }
    }
}

// Answers 0 for a loaded batch, 1 when the rows are used up and 2 for a failure, which includes
// fetching without a query or after closeResults.
qlong TestdamStatement::fetchBatch()
{
    if (failsOperation("fetch", "fetchbatch " + std::to_string(batchSize())))
        return 2;
    if (!m_query || !m_executed)
        return 2;
    if (m_nextRow >= m_query->rows.size())
        return 1;
    // With 5 rows and a batch size of 2, successive calls load 2, 2 and 1 rows, and the fourth
    // answers 1.
    size_t count = m_query->rows.size() - m_nextRow;
    if (count > static_cast<size_t>(batchSize()))
        count = static_cast<size_t>(batchSize());
    std::vector<DamColumn>& columns = resultColumns();
    for (size_t i = 0; i < columns.size() && i < m_query->columns.size(); ++i) {
        if (columns[i].chunked)
            continue; // handed out row by row by readLargeChunk
        for (size_t row = 0; row < count; ++row)
            storeElement(columns[i], row, m_query->rows[m_nextRow + row][i]);
    }
    // Must be saved before m_nextRow moves on, because readLargeChunk finds its row from the start
    // of the batch.
    m_batchStart = m_nextRow;
    m_nextRow += count;
    m_chunkOffsets.clear();
    rowsInBatch() = static_cast<qlong>(count);
    return 0;
}

// Answers 0 when more of the value follows, 2 with its last part or a null, and 1 when there is no
// such cell or no buffer for it.
qlong TestdamStatement::readLargeChunk(qlong index, DamColumn& column)
{
    testdamLog("readlargechunk " + std::to_string(index));
    // batchPosition counts from 1: in a batch that starts at row 4, position 2 is row 5.
    const size_t row = m_batchStart + static_cast<size_t>(batchPosition() - 1);
    if (!m_query || index < 1 || index > static_cast<qlong>(m_query->columns.size()) || row >= m_query->rows.size()
        || column.elementSize <= 0 || column.indicators.empty())
        return 1;
    const TestdamCell& cell = m_query->rows[row][static_cast<size_t>(index - 1)];
    if (!cell) {
        column.indicators[0] = -1;
        return 2;
    }
    // The first read of a column creates its entry with offset 0; later calls go on from where the
    // last part ended.
    size_t& offset = m_chunkOffsets[index];
    const size_t room
        = static_cast<size_t>(column.elementSize) - (column.bufferKind == DamBufferKind::Characters ? 1 : 0);
    const size_t left = cell->size() - offset;
    const size_t length = left < room ? left : room;
    std::memcpy(column.data.data(), cell->data() + offset, length);
    if (column.bufferKind == DamBufferKind::Characters)
        column.data[length] = 0;
    column.indicators[0] = static_cast<int64_t>(length);
    offset += length;
    // A cell of 10 characters with an element size of 5 has room for 4 at a time, so the parts are
    // 4, 4 and 2 long and the answers 0, 0 and 2. An empty cell answers 2 at once with length 0.
    if (offset < cell->size())
        return 0;
    // Starts the same column at its beginning for the next row of the batch, as the offsets are
    // kept by column and not by row.
    offset = 0;
    return 2;
}

bool TestdamStatement::moreResults()
{
    testdamLog("moreresults");
    return false;
}

bool TestdamStatement::clear()
{
    // The result is kept for the end, so the state is dropped even when the script fails the
    // operation.
    const bool failed = failsOperation("clear", "clear");
    m_query = nullptr;
    m_executed = false;
    m_prepared = false;
    return !failed;
}

bool TestdamStatement::drop()
{
    return !failsOperation("drop", "drop");
}

bool TestdamStatement::closeResults()
{
    const bool failed = failsOperation("closeresults", "closeresults");
    m_nextRow = 0;
    // Blocks further fetches, but the prepared text stays, so execute can run it again without a
    // new prepare.
    m_executed = false;
    return !failed;
}

qlong TestdamStatement::nextNativeError(qlong& code, std::string& text)
{
    testdamLog("nextnativeerror");
    return m_errors.next(code, text);
}

// The table type and owner appear only in the log; they do not filter the rows.
bool TestdamStatement::tables(qlong tableType, const std::string& owner)
{
    if (failsOperation("tables", "tables " + std::to_string(tableType) + " " + owner))
        return false;
    // The script's query "$tables" stands for the server's catalog.
    m_text = "$tables";
    return run();
}

bool TestdamStatement::columns(const std::string& tableName)
{
    if (failsOperation("columns", "columns " + tableName))
        return false;
    // The name is part of the text looked up, so each table needs its own query: "orders" runs
    // "$columns orders".
    m_text = "$columns " + tableName;
    return run();
}

bool TestdamStatement::indexes(const std::string& tableName, qlong indexType)
{
    if (failsOperation("indexes", "indexes " + tableName + " " + std::to_string(indexType)))
        return false;
    // The index type is only logged and does not select a query.
    m_text = "$indexes " + tableName;
    return run();
}

bool TestdamStatement::rpcProcedures(const std::string& owner)
{
    if (failsOperation("rpcprocedures", "rpcprocedures " + owner))
        return false;
    // The owner is left out of the text, so one list serves them all.
    m_text = "$rpcprocedures";
    return run();
}

bool TestdamStatement::rpcParameters(const std::string& procedureName)
{
    if (failsOperation("rpcparameters", "rpcparameters " + procedureName))
        return false;
    m_text = "$rpcparameters " + procedureName;
    return run();
}

bool TestdamStatement::rpc(const DamRpcDefinition& definition, EXTCompInfo* eci)
{
    if (failsOperation("rpc", "rpc " + definition.name + " " + std::to_string(definition.parameters.size())))
        return false;
    // The call's values through the bind record, as a module binds them
    // ("bind <index> <text>" for each parameter).
    if (!bindVariables(eci))
        return false;
    // The script's query "$rpc <name>" is what the procedure gives.
    m_text = "$rpc " + definition.name;
    // Reached only once the values are bound. They do not select the query, which depends on the
    // procedure's name alone.
    return run();
}

// The range is tested before the null check, so a column the script does not have is never asked
// about. With two columns, cell 3 answers false and leaves the value untouched, as a null does.
bool TestdamStatement::catalogCell(DamResultKind, qlong cell, EXTfldval& value, size_t row)
{
    // Catalog cells take the script's columns in order.
    if (cell > static_cast<qlong>(resultColumns().size()) || columnIsNull(cell, row))
        return false;
    const std::string text = columnText(cell, row);
    value.setChar(text.data(), static_cast<qlong>(text.size()));
    return true;
}

bool TestdamStatement::answerModuleProperty(DamPropertyRequest& request)
{
    // Requests are logged but none is answered here, hence the constant false.
    testdamLogPropertyRequest(request);
    return false;
}
