#include "db2_statement.h"
#include "db2_ids.h"

#include "db2_cli.h"
#include "db2_session.h"

#include "dam/call_escape.h"
#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_standard_catalog.h"
#include "dam/dam_values.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr SQLSMALLINT kNameCapacity = 255;
constexpr qlong kLargestSize = 2147483647;

bool succeeded(SQLRETURN status)
{
    return status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO;
}

// The host's description of a server column by its SQL type.
struct HostDescription {
    qlong type;
    qshort subtype;
    qlong length;
    DamBufferKind bufferKind;
    qlong cType;
};

HostDescription hostDescription(SQLSMALLINT sqlType, qlong size, SQLSMALLINT digits, bool wide)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BIGINT:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case -11: // GUID
    case -95:
    case -96:
    case -97:
    case -99:
    case -350:
        return { kFftCharacter, 0, size, DamBufferKind::Characters, wide ? SQL_C_WCHAR : SQL_C_CHAR };
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return { kFftNumber, digits, 8, DamBufferKind::Double, SQL_C_DOUBLE };
    case SQL_INTEGER:
        return { kFftInteger, 0, 4, DamBufferKind::Integer, SQL_C_SLONG };
    case SQL_SMALLINT:
        return { kFftInteger, 0, 2, DamBufferKind::Short, SQL_C_SHORT };
    case SQL_TINYINT:
        return { kFftNumber, 32, 2, DamBufferKind::Short, SQL_C_SHORT };
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return { kFftNumber, 24, 8, DamBufferKind::Double, SQL_C_DOUBLE };
    case SQL_REAL:
        return { kFftNumber, 24, 4, DamBufferKind::Float, SQL_C_FLOAT };
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case -98:
        return { kFftBinary, 0, size, DamBufferKind::Bytes, SQL_C_BINARY };
    case SQL_BIT:
        return { kFftBoolean, 0, 1, DamBufferKind::Boolean, SQL_C_CHAR };
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return { kFftDate, 1, 12, DamBufferKind::Date, SQL_C_TYPE_DATE };
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return { kFftDate, 6, 12, DamBufferKind::Time, SQL_C_TYPE_TIME };
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return { kFftDate, 4, 16, DamBufferKind::DateTime, SQL_C_TYPE_TIMESTAMP };
    default:
        return { kFftAny, 0, 0, static_cast<DamBufferKind>(sqlType), sqlType };
    }
}

// Whether a SQL type's length is a character or byte count.
bool hasLength(qlong sqlType)
{
    return sqlType == 1 || sqlType == 12 || (sqlType <= -1 && sqlType >= -4) || (sqlType <= -95 && sqlType >= -97);
}

} // namespace

Db2Statement::Db2Statement(std::string name, Db2Session* session, bool stripSpaces)
    : DamStatement(std::move(name), session, stripSpaces)
{
}

Db2Statement::~Db2Statement()
{
    if (m_handle != SQL_NULL_HSTMT)
        db2Cli()->freeStmt(m_handle, SQL_DROP);
}

bool Db2Statement::allocate()
{
    if (m_handle != SQL_NULL_HSTMT)
        return true;
    auto* db2 = static_cast<Db2Session*>(session());
    if (!db2) {
        reportError(dam::kErrorNoSession);
        return false;
    }
    const Db2Cli* cli = db2Cli();
    if (!cli || !succeeded(cli->allocStmt(db2->connection(), &m_handle))) {
        m_handle = SQL_NULL_HSTMT;
        return false;
    }
    m_errors.statement = m_handle;
    return true;
}

void Db2Statement::setAttributes()
{
    // Column-wise binding of $batchsize rows; their results are not needed.
    // The CLI counts the rows of each batch into the framework's 32-bit
    // rows-in-batch field itself.
    const Db2Cli* cli = db2Cli();
    m_rowArraySize = batchSize();
    m_rowStatus.assign(static_cast<size_t>(batchSize()), 0);
    static_assert(sizeof(rowsInBatch()) == sizeof(SQLUINTEGER), "rows in batch is a 32-bit count");
    cli->setStmtAttr(m_handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    cli->setStmtAttr(
        m_handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(batchSize())), 0);
    cli->setStmtAttr(m_handle, SQL_ATTR_ROW_STATUS_PTR, m_rowStatus.data(), 0);
    cli->setStmtAttr(m_handle, SQL_ATTR_ROWS_FETCHED_PTR, &rowsInBatch(), 0);
}

bool Db2Statement::bindSlot(qlong index, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLUINTEGER size, SQLSMALLINT digits,
    SQLPOINTER value, SQLINTEGER bufferLength)
{
    ParameterSlot& slot = m_parameters[static_cast<size_t>(index - 1)];
    const SQLRETURN status = db2Cli()->bindParameter(m_handle, static_cast<SQLUSMALLINT>(index), m_direction, cType,
        sqlType, size, digits, value, bufferLength, &slot.indicator);
    if (!succeeded(status)) {
        m_errors.read();
        return false;
    }
    return true;
}

Db2Statement::ParameterSlot& Db2Statement::slotOf(qlong index)
{
    // One slot per bind variable of the current binding.
    const size_t count = boundVariables().empty() ? boundValues().size() : boundVariables().size();
    if (m_parameters.size() != count)
        m_parameters.assign(count, ParameterSlot {});
    ParameterSlot& slot = m_parameters[static_cast<size_t>(index - 1)];
    slot = ParameterSlot {};
    return slot;
}

bool Db2Statement::bindTextParameter(qlong index, const std::string& text)
{
    if (!allocate() || index < 1 || index > static_cast<qlong>(boundValues().size()))
        return false;
    ParameterSlot& slot = slotOf(index);
    slot.text = text;
    const auto length = static_cast<SQLINTEGER>(slot.text.size());
    slot.indicator = length;
    return bindSlot(index, SQL_C_CHAR, length >= 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
        length == 0 ? 1 : static_cast<SQLUINTEGER>(length), 0, slot.text.data(), length);
}

bool Db2Statement::bindDate(qlong index, ParameterSlot& slot, const datestamp& date, qshort subtype)
{
    if (subtype >= 0 && subtype <= 2) {
        // A date as the CLI's structure; an unset year, month or day takes
        // the lowest the server accepts.
        DATE_STRUCT cli {};
        cli.year = date.year == 0 ? 1900 : date.year;
        cli.month = date.month == 0 ? 1 : date.month;
        cli.day = date.day == 0 ? 1 : date.day;
        std::memcpy(slot.structure, &cli, sizeof cli);
        slot.indicator = sizeof cli;
        return bindSlot(index, SQL_C_DATE, SQL_DATE, 0, 0, slot.structure, 0);
    }
    if (subtype == 6) {
        TIME_STRUCT cli {};
        cli.hour = date.hour;
        cli.minute = date.minute;
        cli.second = date.second;
        std::memcpy(slot.structure, &cli, sizeof cli);
        slot.indicator = sizeof cli;
        return bindSlot(index, SQL_C_TIME, SQL_TIME, 0, 0, slot.structure, 0);
    }
    // Other date-times go as text in the session's date-time format.
    auto* db2 = static_cast<Db2Session*>(session());
    const str255 format(db2 ? db2->dateTimeFormat().c_str() : "y-M-D H:N:S");
    str255 text;
    DAMhostFormatDate(date, format, text);
    slot.text.assign(reinterpret_cast<const char*>(text.chars()), static_cast<size_t>(text.length()));
    const auto length = static_cast<SQLINTEGER>(slot.text.size());
    slot.indicator = length;
    return bindSlot(index, SQL_C_CHAR, subtype >= 3 && subtype <= 5 ? SQL_TIMESTAMP : SQL_VARCHAR,
        length == 0 ? 1 : static_cast<SQLUINTEGER>(length), 0, slot.text.data(), length);
}

bool Db2Statement::bindDateOutput(qlong index, ParameterSlot& slot, const datestamp& date, DamBufferKind kind)
{
    // The input part of an input and output value, then the structure's
    // place for what the procedure gives back.
    if (kind == DamBufferKind::Date) {
        DATE_STRUCT cli {};
        cli.year = date.year;
        cli.month = date.month;
        cli.day = date.day;
        std::memcpy(slot.structure, &cli, sizeof cli);
        slot.indicator = sizeof cli;
        return bindSlot(index, SQL_C_DATE, SQL_DATE, 0, 0, slot.structure, sizeof cli);
    }
    if (kind == DamBufferKind::Time) {
        TIME_STRUCT cli {};
        cli.hour = date.hour;
        cli.minute = date.minute;
        cli.second = date.second;
        std::memcpy(slot.structure, &cli, sizeof cli);
        slot.indicator = sizeof cli;
        return bindSlot(index, SQL_C_TIME, SQL_TIME, 0, 0, slot.structure, sizeof cli);
    }
    TIMESTAMP_STRUCT cli {};
    static_assert(sizeof cli <= sizeof slot.structure);
    cli.year = date.year;
    cli.month = date.month;
    cli.day = date.day;
    cli.hour = date.hour;
    cli.minute = date.minute;
    cli.second = date.second;
    cli.fraction = static_cast<SQLUINTEGER>(date.hundredths) * 10000000u;
    std::memcpy(slot.structure, &cli, sizeof cli);
    slot.indicator = sizeof cli;
    return bindSlot(index, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 26, 6, slot.structure, sizeof cli);
}

bool Db2Statement::bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value)
{
    // Variables of bind kind 0 (date-times in the framework's type map):
    // bound from the host value as the CLI's structures.
    if (!allocate() || index < 1 || index > static_cast<qlong>(boundVariables().size()))
        return false;
    ParameterSlot& slot = slotOf(index);
    if (value.isNull() || variable.type != kFftDate) {
        if (!value.isNull())
            return false;
        slot.indicator = SQL_NULL_DATA;
        return bindSlot(index, SQL_C_CHAR, SQL_VARCHAR, 1, 0, slot.structure, 0);
    }
    datestamp date {};
    value.getDate(date, variable.subtype);
    return bindDate(index, slot, date, variable.subtype);
}

bool Db2Statement::describeParameters(std::vector<DamColumn>& variables)
{
    for (DamColumn& variable : variables) {
        if (variable.phase == DamPhase::None)
            variable.phase = DamPhase::Execute;
    }
    return true;
}

namespace {

// The indicator the CLI reads for a value of the framework's indicator.
SQLINTEGER cliIndicator(int64_t indicator)
{
    return indicator < 0 ? SQL_NULL_DATA : static_cast<SQLINTEGER>(std::min<int64_t>(indicator, INT32_MAX));
}

} // namespace

bool Db2Statement::bindParameters(std::vector<DamColumn>& variables)
{
    if (m_parameters.size() != variables.size())
        return true; // nothing set yet: each is set with its value
    for (size_t i = 0; i < variables.size(); ++i) {
        DamColumn& variable = variables[i];
        ParameterSlot& slot = m_parameters[i];
        const int64_t indicator = variable.indicators.empty() ? -1 : variable.indicators[0];
        if (variable.bindKind == 0 && indicator >= 0)
            continue; // bound from its host value (bindParameter)
        const bool structure = damDateBufferKind(variable.bufferKind);
        if (variable.chunked || slot.atExecution || (structure && indicator >= 0)) {
            if (!setParameter(static_cast<qlong>(i + 1), variable))
                return false;
            continue;
        }
        slot.indicator = cliIndicator(indicator);
    }
    return true;
}

bool Db2Statement::setParameter(qlong index, DamColumn& variable)
{
    // The value's place is the variable's buffer, which each execution
    // fills; the indicator says what it holds now (null, or its length).
    // Outputs of a procedure call come back into the same buffer.
    if (!allocate() || index < 1 || index > static_cast<qlong>(boundVariables().size()))
        return false;
    struct Direction {
        SQLSMALLINT& direction;
        ~Direction() { direction = SQL_PARAM_INPUT; }
    } restore { m_direction };
    m_direction = variable.passType == DamPassType::Output ? SQL_PARAM_OUTPUT
        : variable.passType == DamPassType::InputOutput    ? SQL_PARAM_INPUT_OUTPUT
                                                           : SQL_PARAM_INPUT;
    ParameterSlot& slot = slotOf(index);
    const int64_t indicator = variable.indicators.empty() ? -1 : variable.indicators[0];
    SQLPOINTER data = variable.data.data();
    bool bound = false;
    switch (variable.bufferKind) {
    case DamBufferKind::Characters:
    case DamBufferKind::Bytes: {
        const bool binary = variable.bufferKind == DamBufferKind::Bytes;
        const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
        // Character types by the variable's size: VARCHAR, LONG VARCHAR,
        // CLOB; bytes as BLOB.
        const qlong size = std::max(variable.length, variable.elementSize);
        const SQLSMALLINT sqlType = binary ? -98 : size < 4000 ? SQL_VARCHAR : size > 32699 ? -99 : SQL_LONGVARCHAR;
        if (variable.chunked && indicator >= 0) {
            // Sent after the execution started: the indicator announces the
            // length, and the value's place holds the parameter's number,
            // which the CLI hands back when it asks for the data.
            const auto length = static_cast<SQLINTEGER>(std::min<int64_t>(indicator, INT32_MAX));
            slot.atExecution = true;
            slot.indicator = SQL_LEN_DATA_AT_EXEC(length);
            return bindSlot(index, cType, sqlType, static_cast<SQLUINTEGER>(length), 0,
                reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(index)),
                static_cast<SQLINTEGER>(variable.elementSize + 1));
        }
        bound = bindSlot(index, cType, sqlType, static_cast<SQLUINTEGER>(std::max<qlong>(size, 1)), 0, data,
            static_cast<SQLINTEGER>(variable.elementSize));
        break;
    }
    case DamBufferKind::Short:
    case DamBufferKind::UnsignedShort:
        bound = bindSlot(index, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, data, 0);
        break;
    case DamBufferKind::Long:
    case DamBufferKind::Integer:
        bound = bindSlot(index, SQL_C_SLONG, SQL_INTEGER, 0, 0, data, 0);
        break;
    case DamBufferKind::Float:
        bound = bindSlot(index, SQL_C_FLOAT, SQL_REAL, 0, 0, data, 0);
        break;
    case DamBufferKind::Double:
    case DamBufferKind::Number: {
        // Subtype bit 0x20 is a fixed-point number; its low five bits are
        // the decimal places.
        const bool fixed = (variable.subtype & 0x20) != 0;
        bound = bindSlot(index, SQL_C_DOUBLE, fixed ? SQL_DECIMAL : SQL_DOUBLE, fixed ? 9 : 15,
            static_cast<SQLSMALLINT>(variable.subtype & 0x1F), data, 0);
        break;
    }
    case DamBufferKind::Tiny:
        bound = bindSlot(index, SQL_C_STINYINT, SQL_SMALLINT, 0, 0, data, 0);
        break;
    case DamBufferKind::UnsignedTiny:
        bound = bindSlot(index, SQL_C_UTINYINT, SQL_SMALLINT, 0, 0, data, 0);
        break;
    case DamBufferKind::Date:
    case DamBufferKind::Time:
    case DamBufferKind::DateTime: {
        // The CLI's structure is made from the host's date record.
        datestamp date {};
        std::memcpy(&date, data, sizeof date);
        if (m_direction != SQL_PARAM_INPUT) {
            // A procedure's output comes back as the CLI's structure.
            bound = bindDateOutput(index, slot, date, variable.bufferKind);
            break;
        }
        bound = bindDate(index, slot, date,
            variable.bufferKind == DamBufferKind::Date       ? 1
                : variable.bufferKind == DamBufferKind::Time ? 6
                                                             : 4);
        break;
    }
    case DamBufferKind::Boolean:
        bound = bindSlot(index, SQL_C_BIT, SQL_VARCHAR, 10, 0, data, 1);
        break;
    default:
        return false;
    }
    // A structure's indicator is its size, set when it was made.
    if (bound && (indicator < 0 || !damDateBufferKind(variable.bufferKind)))
        slot.indicator = cliIndicator(indicator);
    return bound;
}

bool Db2Statement::prepare(const std::string& text)
{
    if (!allocate())
        return false;
    setAttributes();
    const SQLRETURN status = db2Cli()->prepare(
        m_handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), static_cast<SQLINTEGER>(text.size()));
    if (!succeeded(status)) {
        m_errors.read();
        return false;
    }
    return true;
}

bool Db2Statement::executed(SQLRETURN status)
{
    m_awaitingData = false;
    if (status == SQL_NEED_DATA) {
        // Values bound for sending at execution: the CLI names the first
        // parameter it wants, and the framework sends them in turn.
        status = db2Cli()->paramData(m_handle, &m_dataToken);
        if (status == SQL_NEED_DATA) {
            m_awaitingData = true;
            return true;
        }
    }
    return finished(status);
}

bool Db2Statement::finished(SQLRETURN status)
{
    if (succeeded(status))
        return true;
    if (status == SQL_NO_DATA)
        return !m_errorOnNoData;
    m_errors.read();
    return false;
}

bool Db2Statement::sendLargeParameter(qlong index, DamColumn& variable)
{
    // The CLI must be asking for this very parameter.
    if (!m_awaitingData || reinterpret_cast<intptr_t>(m_dataToken) != static_cast<intptr_t>(index))
        return false;
    const Db2Cli* cli = db2Cli();
    const int64_t indicator = variable.indicators.empty() ? 0 : variable.indicators[0];
    qlong length = static_cast<qlong>(std::min<int64_t>(indicator, variable.elementSize));
    bool sent = length > 0 && succeeded(cli->putData(m_handle, variable.data.data(), static_cast<SQLINTEGER>(length)));
    for (qlong answer = 0; sent && answer != 2;) {
        answer = nextOutgoingChunk(variable, length);
        sent = answer != 1 && succeeded(cli->putData(m_handle, variable.data.data(), static_cast<SQLINTEGER>(length)));
    }
    const SQLRETURN status = cli->paramData(m_handle, &m_dataToken);
    if (status == SQL_NEED_DATA) {
        if (!sent)
            m_errors.read();
        return sent;
    }
    m_awaitingData = false;
    if (!sent) {
        m_errors.read();
        return false;
    }
    // The last value went: the command itself ran, and its outcome is the
    // execution's.
    if (finished(status))
        return true;
    reportError(dam::kErrorExecute);
    return false;
}

bool Db2Statement::execute()
{
    if (!session()) {
        reportError(dam::kErrorNoSession);
        return false;
    }
    if (m_handle == SQL_NULL_HSTMT) {
        m_errors.read();
        return false;
    }
    return executed(db2Cli()->execute(m_handle));
}

bool Db2Statement::executeDirect(const std::string& text)
{
    if (!allocate())
        return false;
    setAttributes();
    return executed(db2Cli()->execDirect(
        m_handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), static_cast<SQLINTEGER>(text.size())));
}

bool Db2Statement::describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount)
{
    const Db2Cli* cli = db2Cli();
    SQLSMALLINT count = 0;
    if (!succeeded(cli->numResultCols(m_handle, &count)))
        return false;
    columnCount = count;
    SQLINTEGER affected = 0;
    if (succeeded(cli->rowCount(m_handle, &affected)))
        rowsAffected = affected;
    if (columnCount > 0)
        rowCount = rowsAffected;
    return true;
}

void Db2Statement::shrinkBatchToBuffer()
{
    // The whole batch of every column must fit $maxbuffersize.
    const Db2Cli* cli = db2Cli();
    SQLSMALLINT count = 0;
    cli->numResultCols(m_handle, &count);
    for (SQLUSMALLINT index = 1; index <= count; ++index) {
        SQLCHAR name[kNameCapacity + 1] = {};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLUINTEGER size = 0;
        if (!succeeded(cli->describeCol(
                m_handle, index, name, kNameCapacity, &nameLength, &sqlType, &size, &digits, &nullable)))
            continue;
        fitBatchToBuffer(size);
    }
}

bool Db2Statement::describeColumn(qlong index, DamColumn& column)
{
    if (index == 1 && batchSize() > 1)
        shrinkBatchToBuffer();
    SQLCHAR name[kNameCapacity + 1] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLUINTEGER size = 0;
    if (!succeeded(db2Cli()->describeCol(m_handle, static_cast<SQLUSMALLINT>(index), name, kNameCapacity, &nameLength,
            &sqlType, &size, &digits, &nullable)))
        return false;
    column.name.assign(reinterpret_cast<const char*>(name),
        nameLength >= 0 && nameLength < kNameCapacity
            ? static_cast<size_t>(nameLength)
            : std::char_traits<char>::length(reinterpret_cast<const char*>(name)));
    column.acceptsNulls = nullable == SQL_NULLABLE;
    // A size that reads negative as a 32-bit number counts as the largest.
    const qlong length = size > static_cast<SQLUINTEGER>(kLargestSize) ? kLargestSize : static_cast<qlong>(size);
    const HostDescription host = hostDescription(sqlType, length, digits, session() && session()->encoding() == 1);
    column.type = host.type;
    column.subtype = host.subtype;
    column.length = host.length;
    column.bufferKind = host.bufferKind;
    column.moduleType = host.cType;
    column.serverType = sqlType;
    // A type outside the table is bound with its own number as the C type:
    // the driver writes its structure for it (the framework gives such a
    // column's element room for the largest), or refuses the binding.
    return true;
}

bool Db2Statement::bindColumn(qlong index, DamColumn& column)
{
    // The row array follows the batch size, which the first column's
    // description may have shrunk after the attributes were set.
    if (index == 1 || m_rowArraySize != batchSize())
        setAttributes();
    // The CLI writes 32-bit indicators; they are copied into the
    // framework's after each batch.
    std::vector<SQLINTEGER>& indicators = m_indicators[index];
    indicators.assign(column.indicators.size(), 0);
    return succeeded(
        db2Cli()->bindCol(m_handle, static_cast<SQLUSMALLINT>(index), static_cast<SQLSMALLINT>(column.moduleType),
            column.data.data(), static_cast<SQLINTEGER>(column.elementSize), indicators.data()));
}

qlong Db2Statement::fetchBatch()
{
    // The CLI never fills more rows than the buffers of the batch size.
    if (m_rowArraySize != batchSize())
        setAttributes();
    rowsInBatch() = 1;
    const SQLRETURN status = db2Cli()->fetchScroll(m_handle, SQL_FETCH_NEXT, 0);
    if (succeeded(status)) {
        // The CLI has set the rows in batch.
        std::vector<DamColumn>& columns = resultColumns();
        for (const auto& [index, indicators] : m_indicators) {
            if (index < 1 || index > static_cast<qlong>(columns.size()))
                continue;
            DamColumn& column = columns[static_cast<size_t>(index - 1)];
            for (size_t row = 0;
                 row < static_cast<size_t>(rowsInBatch()) && row < indicators.size() && row < column.indicators.size();
                 ++row)
                column.indicators[row] = indicators[row];
        }
        return 0;
    }
    if (status == SQL_NO_DATA)
        return 1;
    m_errors.read();
    return 2;
}

bool Db2Statement::convertColumn(DamColumn& column, size_t row)
{
    if (column.elementSize <= 0 || row >= column.indicators.size())
        return false;
    qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    datestamp date {};
    switch (column.bufferKind) {
    case DamBufferKind::Date: {
        DATE_STRUCT d {};
        std::memcpy(&d, element, sizeof d);
        date.year = static_cast<qshort>(d.year);
        date.month = static_cast<qbyte>(d.month);
        date.day = static_cast<qbyte>(d.day);
        date.hasDate = 1;
        break;
    }
    case DamBufferKind::Time: {
        TIME_STRUCT t {};
        std::memcpy(&t, element, sizeof t);
        date.hour = static_cast<qbyte>(t.hour);
        date.minute = static_cast<qbyte>(t.minute);
        date.second = static_cast<qbyte>(t.second);
        date.hasTime = 1;
        date.hasSeconds = 1;
        date.hasHundredths = 1;
        break;
    }
    case DamBufferKind::DateTime: {
        TIMESTAMP_STRUCT t {};
        std::memcpy(&t, element, sizeof t);
        date.year = static_cast<qshort>(t.year);
        date.month = static_cast<qbyte>(t.month);
        date.day = static_cast<qbyte>(t.day);
        date.hour = static_cast<qbyte>(t.hour);
        date.minute = static_cast<qbyte>(t.minute);
        date.second = static_cast<qbyte>(t.second);
        // The fraction is in nanoseconds.
        date.hundredths = static_cast<qbyte>(t.fraction / 10000000u);
        date.hasDate = 1;
        date.hasTime = 1;
        date.hasSeconds = 1;
        date.hasHundredths = 1;
        break;
    }
    default:
        return false;
    }
    static_assert(sizeof(datestamp) <= 12, "the host date record fits every date-time element");
    std::memcpy(element, &date, sizeof date);
    column.indicators[row] = sizeof date;
    return true;
}

void Db2Statement::columnsDescribed()
{
    bool anyChunked = false;
    for (const DamColumn& column : resultColumns())
        anyChunked = anyChunked || column.chunked;
    if (!anyChunked)
        return;
    // Once one column is read piece by piece, every column of the row is
    // read with SQLGetData (a bound column cannot be), one row at a time.
    for (DamColumn& column : resultColumns()) {
        column.bindKind = 0;
        column.chunked = true;
        column.phase = DamPhase::None;
        if (column.moduleType == SQL_C_WCHAR && session())
            column.elementSize = session()->lobChunkSize();
    }
    setBatchSize(1);
    setAttributes();
}

qlong Db2Statement::readLargeChunk(qlong index, DamColumn& column)
{
    if (column.elementSize <= 0 || column.indicators.empty())
        return 1;
    SQLINTEGER indicator = 0;
    const SQLRETURN status
        = db2Cli()->getData(m_handle, static_cast<SQLUSMALLINT>(index), static_cast<SQLSMALLINT>(column.moduleType),
            column.data.data(), static_cast<SQLINTEGER>(column.elementSize), &indicator);
    if (status == SQL_NO_DATA)
        indicator = 0; // nothing was left to read
    column.indicators[0] = indicator;
    if (status == SQL_SUCCESS || status == SQL_NO_DATA)
        return 2;
    if (status == SQL_SUCCESS_WITH_INFO)
        return 0; // truncated to the buffer: more follows
    m_errors.read();
    return 1;
}

bool Db2Statement::moreResults()
{
    return m_handle != SQL_NULL_HSTMT && succeeded(db2Cli()->moreResults(m_handle));
}

bool Db2Statement::clear()
{
    forgetRpcReturnValue();
    m_indicators.clear();
    m_primaryKeys.clear();
    if (m_handle == SQL_NULL_HSTMT)
        return true;
    const Db2Cli* cli = db2Cli();
    const bool closed = succeeded(cli->freeStmt(m_handle, SQL_CLOSE));
    const bool unbound = succeeded(cli->freeStmt(m_handle, SQL_UNBIND));
    const bool reset = succeeded(cli->freeStmt(m_handle, SQL_RESET_PARAMS));
    return closed && unbound && reset;
}

bool Db2Statement::drop()
{
    if (m_handle == SQL_NULL_HSTMT)
        return true;
    if (!succeeded(db2Cli()->freeStmt(m_handle, SQL_DROP))) {
        m_errors.read();
        return false;
    }
    m_handle = SQL_NULL_HSTMT;
    m_errors.statement = SQL_NULL_HSTMT;
    return true;
}

bool Db2Statement::closeResults()
{
    if (m_handle == SQL_NULL_HSTMT)
        return true;
    const Db2Cli* cli = db2Cli();
    if (!succeeded(cli->freeStmt(m_handle, SQL_CLOSE)) || !succeeded(cli->freeStmt(m_handle, SQL_UNBIND)))
        return false;
    m_indicators.clear();
    return true;
}

std::string Db2Statement::serverName(const std::string& name) const
{
    auto* db2 = static_cast<Db2Session*>(session());
    std::string text = name;
    const SQLUSMALLINT identifierCase = db2 ? db2->identifierCase() : 3;
    for (char& c : text) {
        if (identifierCase == 1 || identifierCase == 4)
            c = static_cast<char>(upperCaseTable()[static_cast<qbyte>(c)]);
        else if (identifierCase == 2)
            c = static_cast<char>(lowerCaseTable()[static_cast<qbyte>(c)]);
    }
    return text;
}

namespace {

// Splits "a.b.c" (catalog, owner, name) or "a.b" (owner, name); the
// catalog is never passed on.
void splitName(const std::string& text, std::string& owner, std::string& name)
{
    const size_t last = text.rfind('.');
    if (last == std::string::npos) {
        owner.clear();
        name = text;
        return;
    }
    name = text.substr(last + 1);
    const std::string front = text.substr(0, last);
    const size_t first = front.rfind('.');
    owner = first == std::string::npos ? front : front.substr(first + 1);
}

// A text for the CLI: its bytes, or none when empty.
SQLCHAR* cliText(std::string& text)
{
    return text.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(text.data());
}
SQLSMALLINT cliLength(const std::string& text)
{
    return text.empty() ? 0 : SQL_NTS;
}

} // namespace

bool Db2Statement::catalogCall(SQLRETURN status)
{
    if (succeeded(status))
        return true;
    m_errors.read();
    return false;
}

bool Db2Statement::tables(qlong tableType, const std::string& ownerText)
{
    if (!allocate())
        return false;
    setAttributes();
    m_nonUniqueOnly = false;
    std::string owner = serverName(ownerText);
    // The types go as bytes, like the other names.
    std::string types = tableType == 2 ? "'VIEW'" : tableType == 1 ? "'TABLE'" : "'TABLE','VIEW'";
    return catalogCall(db2Cli()->tables(
        m_handle, nullptr, 0, cliText(owner), cliLength(owner), nullptr, 0, cliText(types), cliLength(types)));
}

bool Db2Statement::columns(const std::string& tableName)
{
    if (!allocate())
        return false;
    setAttributes();
    m_nonUniqueOnly = false;
    std::string owner, name;
    splitName(serverName(tableName), owner, name);
    m_primaryKeys.clear();
    return catalogCall(db2Cli()->columns(
        m_handle, nullptr, 0, cliText(owner), cliLength(owner), cliText(name), cliLength(name), nullptr, 0));
}

const std::vector<std::string>* Db2Statement::primaryKeysOf(const std::array<std::string, 3>& table)
{
    auto found = m_primaryKeys.find(table);
    if (found == m_primaryKeys.end())
        found = m_primaryKeys.emplace(table, readPrimaryKeys(table)).first;
    return found->second ? &*found->second : nullptr;
}

std::optional<std::vector<std::string>> Db2Statement::readPrimaryKeys(const std::array<std::string, 3>& table)
{
    auto* db2 = static_cast<Db2Session*>(session());
    const Db2Cli* cli = db2Cli();
    if (!db2 || !cli || !cli->primaryKeys || table[2].empty())
        return std::nullopt;
    // A handle of its own: the statement's handle holds the open columns
    // result, and the keys' errors are not the statement's. The owner and
    // table go as the driver named them in the row, so its case rules and
    // name patterns play no part (the catalog is never passed on).
    SQLHSTMT keys = SQL_NULL_HSTMT;
    if (!succeeded(cli->allocStmt(db2->connection(), &keys)))
        return std::nullopt;
    std::string owner = table[1];
    std::string name = table[2];
    bool known = succeeded(
        cli->primaryKeys(keys, nullptr, 0, cliText(owner), cliLength(owner), cliText(name), cliLength(name)));
    std::vector<std::string> columns;
    while (known) {
        const SQLRETURN fetched = cli->fetchScroll(keys, SQL_FETCH_NEXT, 0);
        if (fetched == SQL_NO_DATA)
            break;
        if (!succeeded(fetched)) {
            known = false;
            break;
        }
        // Owner, table and column of the key row.
        std::array<std::string, 3> key;
        for (SQLUSMALLINT column = 2; column <= 4 && known; ++column) {
            char text[1024] = {};
            SQLINTEGER length = 0;
            const SQLRETURN got = cli->getData(keys, column, SQL_C_CHAR, text, sizeof text, &length);
            // A name too long for the buffer cannot be compared.
            known = got == SQL_SUCCESS || got == SQL_NO_DATA;
            if (known && got == SQL_SUCCESS && length > 0)
                key[column - 2].assign(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
        }
        // Only the keys of this table, should a driver read the name as a
        // pattern after all; an owner left out on either side matches.
        if (known && sameIdentifier(key[1], table[2])
            && (key[0].empty() || table[1].empty() || sameIdentifier(key[0], table[1])))
            columns.push_back(std::move(key[2]));
    }
    cli->freeStmt(keys, SQL_DROP);
    if (!known)
        return std::nullopt;
    return columns;
}

bool Db2Statement::sameIdentifier(const std::string& a, const std::string& b) const
{
    auto* db2 = static_cast<Db2Session*>(session());
    if (!db2 || db2->identifierCase() == SQL_IC_SENSITIVE)
        return a == b;
    const auto* upper = upperCaseTable();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [upper](char x, char y) {
        return upper[static_cast<qbyte>(x)] == upper[static_cast<qbyte>(y)];
    });
}

bool Db2Statement::indexes(const std::string& tableName, qlong indexType)
{
    if (!allocate())
        return false;
    setAttributes();
    m_nonUniqueOnly = indexType == 1;
    std::string owner, name;
    splitName(serverName(tableName), owner, name);
    return catalogCall(db2Cli()->statistics(m_handle, nullptr, 0, cliText(owner), cliLength(owner), cliText(name),
        cliLength(name), indexType == 0 ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL, 0));
}

bool Db2Statement::rpcProcedures(const std::string& ownerText)
{
    if (!allocate())
        return false;
    setAttributes();
    m_nonUniqueOnly = false;
    // An owner with a point keeps the part after the first one.
    std::string owner = ownerText;
    const size_t point = owner.find('.');
    if (point != std::string::npos)
        owner = owner.substr(point + 1);
    owner = serverName(owner);
    return catalogCall(db2Cli()->procedures(m_handle, nullptr, 0, cliText(owner), cliLength(owner), nullptr, 0));
}

bool Db2Statement::rpcParameters(const std::string& procedureName)
{
    if (!allocate())
        return false;
    setAttributes();
    m_nonUniqueOnly = false;
    std::string owner, name;
    splitName(serverName(procedureName), owner, name);
    return catalogCall(db2Cli()->procedureColumns(
        m_handle, nullptr, 0, cliText(owner), cliLength(owner), cliText(name), cliLength(name), nullptr, 0));
}

qlong Db2Statement::rpcParameterIndex(const DamRpcDefinition& definition, qlong i)
{
    return callEscapeParameterIndex(definition, i);
}

bool Db2Statement::rpc(const DamRpcDefinition& definition, EXTCompInfo* eci)
{
    forgetRpcReturnValue();
    const size_t count = definition.parameters.size();
    std::string text = callEscapeText(definition);
    if (!allocate())
        return false;
    setAttributes();
    if (!bindVariables(eci))
        return false;
    bool ran = executed(
        db2Cli()->execDirect(m_handle, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())));
    std::vector<DamColumn>& variables = boundVariables();
    for (size_t i = 0; ran && m_awaitingData && i < variables.size(); ++i) {
        if (variables[i].chunked)
            ran = sendLargeParameter(static_cast<qlong>(i + 1), variables[i]);
    }
    if (!ran) {
        rollBackFailedCall();
        return false;
    }
    // Output values: the return value becomes $rpcreturnvalue, every other
    // goes into the call's parameter that the bind record names for it.
    for (size_t i = 0; i < count; ++i) {
        const DamRpcParameter& parameter = definition.parameters[i];
        const qlong index = rpcParameterIndex(definition, static_cast<qlong>(i));
        if (parameter.passType == DamPassType::Input || index < 0 || static_cast<size_t>(index) >= variables.size()
            || static_cast<size_t>(index) >= m_parameters.size())
            continue;
        DamColumn& variable = variables[static_cast<size_t>(index)];
        const ParameterSlot& slot = m_parameters[static_cast<size_t>(index)];
        variable.indicators[0] = slot.indicator == SQL_NULL_DATA ? -1 : slot.indicator;
        // A date or time came back as the CLI's structure, which the
        // fetch's conversion turns into the host's record.
        if (damDateBufferKind(variable.bufferKind) && slot.indicator != SQL_NULL_DATA
            && variable.data.size() >= sizeof slot.structure)
            std::memcpy(variable.data.data(), slot.structure, sizeof slot.structure);
        auto value = std::make_unique<EXTfldval>();
        if (!bufferValue(variable, *value))
            return false;
        takeRpcOutput(parameter, index, std::move(value), eci);
    }
    setSqlText(text);
    return true;
}

bool Db2Statement::rowIsValid()
{
    if (resultKind() != DamResultKind::Indexes)
        return true;
    const size_t row = static_cast<size_t>(batchPosition() - 1);
    // Column 7 (TYPE) 0 is the table's statistics row, not an index.
    if (columnInteger(7, row) == 0)
        return false;
    return !m_nonUniqueOnly || columnInteger(4, row) != 0;
}

namespace {

std::string moduleString(qlong id)
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, id, text);
    return text.cstring();
}

} // namespace

void Db2Statement::catalogTypeText(qlong type, std::string& text)
{
    switch (type) {
    case 21:
        text = moduleString(2100);
        break; // varchar
    case 22:
        text = moduleString(2102);
        break; // smallint
    case 26:
        text = moduleString(2101);
        break; // integer
    default:
        text.clear();
        break;
    }
}

void Db2Statement::columnSqlType(const DamColumn& column, std::string& text, qlong& length)
{
    qlong name = 0;
    switch (column.serverType) {
    case SQL_CHAR:
    case -95:
        name = 2104;
        break; // char
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        name = 2106;
        break;
    case SQL_INTEGER:
        name = 2101;
        break;
    case SQL_SMALLINT:
        name = 2102;
        break;
    // The call level interface's own numbers, and the ones an ODBC 3
    // driver gives the same types.
    case 9:
    case 91:
        name = 2107;
        break; // date
    case 10:
    case 92:
        name = 2108;
        break; // time
    case 11:
    case 93:
        name = 2109;
        break; // timestamp
    case SQL_VARCHAR:
    case -96:
        name = 2100;
        break;
    case -99:
    case -350:
        name = 2103;
        break; // clob
    case -98:
        name = 2110;
        break; // blob
    case SQL_LONGVARCHAR:
    case -97:
        name = 2105;
        break;
    default:
        break;
    }
    text = name ? moduleString(name) : std::string();
    // Character and binary types have a length; the others read 0.
    const qlong type = column.serverType;
    const bool sized
        = type == SQL_CHAR || type == SQL_VARCHAR || (type <= -1 && type >= -4) || (type <= -95 && type >= -97);
    length = sized ? column.length : 0;
}

// A row of the CLI's catalog result, read from the bound columns at a batch
// row; a null column gives a null character value.
class Db2Statement::CatalogRow final : public DamStandardCatalogRow {
public:
    CatalogRow(Db2Statement& statement, size_t row)
        : m_statement(statement)
        , m_row(row)
    {
    }
    bool value(qlong column, EXTfldval& cell) override
    {
        if (m_statement.columnIsNull(column, m_row)) {
            cell.setNull(kFftCharacter, 0);
        } else {
            const std::string t = m_statement.columnText(column, m_row);
            cell.setChar(t.data(), static_cast<qlong>(t.size()));
        }
        return true;
    }
    std::string text(qlong column) override { return m_statement.columnText(column, m_row); }
    // A null or missing column reads 0, whatever the fallback.
    qlong integer(qlong column, qlong /*fallback*/) override { return m_statement.columnInteger(column, m_row); }
    DamCatalogHostType hostType(qlong sqlType, qlong size, qlong digits) override
    {
        const HostDescription host
            = hostDescription(static_cast<SQLSMALLINT>(sqlType), size, static_cast<SQLSMALLINT>(digits), false);
        return { host.type, host.subtype, host.length };
    }
    bool sized(qlong sqlType) override { return hasLength(sqlType); }
    // The row's column against the keys of the row's own table (a name
    // pattern lists the columns of several); not known when the driver
    // could not say. Both lists are the driver's own names, so they are
    // compared exactly: a server that ignores case may still hold quoted
    // columns that differ only in case.
    qlong primaryKey() override
    {
        const std::vector<std::string>* keys = m_statement.primaryKeysOf({ text(1), text(2), text(3) });
        if (!keys)
            return dam::kConstantUnknown;
        const std::string column = text(4);
        if (std::find(keys->begin(), keys->end(), column) != keys->end())
            return dam::kConstantTrue;
        return dam::kConstantFalse;
    }

private:
    Db2Statement& m_statement;
    size_t m_row;
};

bool Db2Statement::catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row)
{
    // The CLI's table types are matched by their start, case ignored; a
    // procedure parameter's type, subtype and procedure cells are left to
    // the framework, and kinds of parameter the host has no constant for
    // stay as the CLI gave them.
    static constexpr DamStandardCatalogRules rules {
        .tableTypeByPrefix = true, .positionAsNumber = true, .parameterTypeCells = false, .otherPassTypesAsRead = true
    };
    CatalogRow source(*this, row);
    return damStandardCatalogCell(kind, cell, source, value, rules);
}

std::span<const DamPropertyRow<Db2Statement>> Db2Statement::moduleRows()
{
    static const DamPropertyRow<Db2Statement> rows[] = {
        // Read as 1 or 0; any value above 0 turns it on.
        { damProperty(db2::statement::kErrorOnNoData, kFftBoolean),
            [](Db2Statement& s, EXTfldval& v) { return dam::integerValue(v, s.m_errorOnNoData ? 1 : 0); },
            [](Db2Statement& s, EXTfldval& v) {
                s.m_errorOnNoData = v.getLong() > 0;
                return true;
            } },
    };
    return rows;
}
