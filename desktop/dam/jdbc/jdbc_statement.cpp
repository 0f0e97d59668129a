/*
 * Runs SQL, catalog queries and procedure calls through Java methods called over the session's
 * link, and hands the rows to the framework. The Java side knows a statement by the number in
 * m_javaStatement, which the prepare and catalog calls replace. Bound values wait in
 * m_pendingBinds until execute() sends them. Rows arrive as deliveries, one list per column;
 * fetchBatch() makes a delivery current, and cells are then read from m_delivery. Procedure calls
 * read their rows ahead into m_procedureRows, which fetchBatch() later replays. clear() releases
 * the Java statement and resets this state for the next use.
 */
#include "jdbc_statement.h"

#include "jdbc_session.h"
#include "jdbc_types.h"

#include "dam/call_escape.h"
#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_standard_catalog.h"
#include "dam/dam_values.h"
#include "desktop/dam_services.h"

#include <algorithm>

using jdbc::JavaArgument;

namespace {

// Reported by rpc() when a parameter's host type has no entry in the driver's type table.
constexpr qlong kErrorDescribeParameters = -88;

// The codes are those of java.sql.Types: BLOB, CLOB, LONGVARBINARY and LONGVARCHAR. One such
// column switches the statement to fetching a single row at a time.
bool isLargeType(qlong sqlType)
{
    return sqlType == 2004 || sqlType == 2005 || sqlType == -4 || sqlType == -1;
}

// Character and binary codes of java.sql.Types: CHAR, VARCHAR, and the range -4 to -1 with the
// long and binary kinds. The catalog rows use it to tell whether a type is sized.
bool hasLength(qlong sqlType)
{
    return sqlType == 1 || sqlType == 12 || (sqlType >= -4 && sqlType <= -1);
}

// Splits a.b.c into catalog, owner and name; a.b into owner and name.
void splitName(const std::string& full, std::string& catalog, std::string& owner, std::string& name)
{
    // Both are emptied first because the shorter forms leave them unset: "emp" gives a name alone,
    // and "hr.emp" an owner and a name.
    catalog.clear();
    owner.clear();
    const size_t first = full.find('.');
    if (first == std::string::npos) {
        name = full;
        return;
    }
    // Only the first two points split, so whatever follows the second stays in the name: "a.b.c.d"
    // gives catalog a, owner b and name "c.d". Quotes get no special treatment; a point inside
    // them splits too.
    const size_t second = full.find('.', first + 1);
    if (second == std::string::npos) {
        owner = full.substr(0, first);
        name = full.substr(first + 1);
        return;
    }
    catalog = full.substr(0, first);
    owner = full.substr(first + 1, second - first - 1);
    name = full.substr(second + 1);
}

} // namespace

// The session must exist at construction, since the link is taken from it in the initializer list.
JdbcStatement::JdbcStatement(std::string name, JdbcSession* session, bool stripSpaces)
    : DamStatement(std::move(name), session, stripSpaces, { .batchSize = kDefaultBatchSize })
    , m_link(session->link())
{
}

JdbcStatement::~JdbcStatement() = default;

// The constructor takes a JdbcSession and passes it to the base, which is what makes the downcast
// valid. Several callers still test the result for null and go on without a session.
JdbcSession* JdbcStatement::jdbcSession() const
{
    return static_cast<JdbcSession*>(session());
}

bool JdbcStatement::bindTextParameter(qlong index, const std::string& text)
{
    // The framework binds before $execdirect prepares: the values wait for
    // the Java statement. A binding that starts again at an earlier
    // position begins a new set.
    if (!m_pendingBinds.empty() && index <= m_pendingBinds.back().index)
        m_pendingBinds.clear();
    // The value is queued as SQL type 12 (VARCHAR) with its bytes unchanged; unlike the text
    // branch of bindParameter(), no mapOutgoing() is applied here.
    PendingBind bind;
    bind.index = index;
    bind.sqlType = 12;
    bind.javaType = "CSTRING";
    bind.value = std::make_unique<EXTfldval>();
    bind.value->setChar(text.data(), static_cast<qlong>(text.size()));
    m_pendingBinds.push_back(std::move(bind));
    return true;
}

// Asks the session's type table for the driver's own type first. Without a session or a matching
// entry it still returns a usable standard code but sets fits to false. bindParameter() accepts
// that fallback, while rpc() refuses the call.
qlong JdbcStatement::sqlTypeFor(qlong type, qshort subtype, qlong length, bool& fits)
{
    qlong precision = 0;
    qlong scale = 0;
    // Precision and scale are filled in here from the host type and its length, so this must run
    // before the table lookup that uses them.
    const jdbc::TypeClass typeClass = jdbc::jdbcTypeClass(type, subtype, length, precision, scale);
    JdbcSession* owner = jdbcSession();
    // The last argument tells the table whether the driver name contains "mysql"; the comparison
    // is case-sensitive.
    const jdbc::JdbcTypeEntry* entry = owner
        ? owner->types().choose(typeClass, precision, scale, owner->driverName().find("mysql") != std::string::npos)
        : nullptr;
    fits = entry != nullptr;
    if (entry)
        return entry->sqlType;
    // Fallback codes from java.sql.Types. An integer class without a table entry gives 4
    // (INTEGER), a date and time gives 93 (TIMESTAMP), and a class not listed goes as 12
    // (VARCHAR).
    switch (typeClass) {
    case jdbc::kClassBoolean:
        return 16;
    case jdbc::kClassSmallInteger:
        return 5;
    case jdbc::kClassInteger:
        return 4;
    case jdbc::kClassFixed:
        return 3;
    case jdbc::kClassFloating:
        return 8;
    case jdbc::kClassBinary:
        return -3;
    case jdbc::kClassDate:
        return 91;
    case jdbc::kClassTime:
        return 92;
    case jdbc::kClassDateTime:
        return 93;
    default:
        return 12;
    }
}

// Converts one host value to the form the Java side binds and queues it with its SQL type and Java
// class name. The variable's declared type picks the branch, not the type of the value supplied. A
// false return means the value could not be read, and nothing is queued for it.
bool JdbcStatement::bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value)
{
    // Same rule as for text parameters: after positions 1, 2, 3, a bind at 1 or at 3 drops the
    // waiting set, while 4 extends it. The test comes before the output check, so an output
    // parameter can start a new set as well.
    if (!m_pendingBinds.empty() && index <= m_pendingBinds.back().index)
        m_pendingBinds.clear();
    // An output-only parameter of a procedure call is registered as such
    // before the call; it has no value to bind.
    if (static_cast<DamPassType>(variable.passType) == DamPassType::Output)
        return true;
    bool fits = false;
    PendingBind bind;
    bind.index = index;
    bind.sqlType = sqlTypeFor(variable.type, variable.subtype, variable.length, fits);
    bind.value = std::make_unique<EXTfldval>();
    EXTfldval& copy = *bind.value;
    if (value.isNull()) {
        // A null travels as a null text; the Java side binds it as a null
        // of the SQL type.
        copy.setNull(kFftCharacter, 0);
        bind.javaType = "CSTRING";
        m_pendingBinds.push_back(std::move(bind));
        return true;
    }
    copy = value;
    // A procedure parameter is typed by its definition, whatever value the
    // caller gave.
    ffttype actual = 0;
    // The conversion has to precede the switch, whose branches read the value as the declared
    // type. A variable declared kFftAny keeps the type it came with.
    qshort actualSubtype = 0;
    copy.getType(actual, &actualSubtype);
    if (variable.type != kFftAny && actual != variable.type)
        copy.conv(static_cast<ffttype>(variable.type), variable.subtype);
    switch (variable.type) {
    // A driver without a boolean type gets a number. If the chosen SQL type is numeric, such as 5
    // (SMALLINT), true travels as the long 1; with 16 (BOOLEAN) it stays a boolean.
    case kFftBoolean:
        if ((bind.sqlType >= 2 && bind.sqlType <= 8) || bind.sqlType == -6 || bind.sqlType == -5) {
            copy.setLong(copy.isTrue() ? 1 : 0);
            bind.javaType = "CLONG";
        } else {
            bind.javaType = "CBOOLEAN";
        }
        break;
    case kFftDate: {
        datestamp date {};
        qbyte ok = 0;
        copy.getDate(date, variable.subtype, &ok);
        if (!ok)
            return false;
        // The session completes the date before it is written back, so the Java side receives the
        // completed value rather than the one first read.
        if (JdbcSession* owner = jdbcSession())
            owner->completeDate(date);
        copy.setDate(date, variable.subtype);
        bind.javaType = "CDATE";
        break;
    }
    case kFftSequence:
    case kFftInteger:
        bind.javaType = "CLONG";
        break;
    case kFftNumber:
        bind.javaType = "CDOUBLE";
        break;
    case kFftPicture:
    case kFftBinary:
    case kFftLarge: {
        // The three binary types are rewritten as plain kFftBinary so that they match the "[BYTE"
        // class. The count really read is clamped to the buffer size, and a length of zero or less
        // sends an empty binary.
        const qlong length = copy.getBinLen();
        std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
        qlong read = 0;
        if (length > 0)
            copy.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), read);
        copy.setBinary(kFftBinary, reinterpret_cast<const qbyte*>(bytes.data()),
            std::clamp<qlong>(read, 0, length > 0 ? length : 0), 0);
        bind.javaType = "[BYTE";
        break;
    }
    case kFftList:
    case kFftRow:
    case kFftObject: {
        // A list (or a row or object holding one) goes as the host's byte
        // image of it; any other such value as its own bytes.
        std::string bytes;
        // Three outcomes matter here: an image was made and is in bytes, memory ran out and the
        // bind fails, or the value holds no list and its raw bytes are fetched instead.
        const ListImage image = EXTgetListImage(copy, bytes);
        if (image == ListImage::NoMemory)
            return false;
        if (image == ListImage::NoList) {
            const qlong length = copy.getBinLen();
            bytes.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
            qlong read = 0;
            if (length > 0)
                copy.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), read);
            bytes.resize(static_cast<size_t>(std::clamp<qlong>(read, 0, length > 0 ? length : 0)));
        }
        copy.setBinary(kFftBinary, reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), 0);
        bind.javaType = "[BYTE";
        break;
    }
    default: {
        // The remaining types go as text, mapped to the server's form first. The Java side
        // therefore gets a string even when the SQL type is a date and time or a number.
        std::string text = damValueText(copy);
        mapOutgoing(text);
        copy.setChar(text.data(), static_cast<qlong>(text.size()));
        bind.javaType = "CSTRING";
        break;
    }
    }
    m_pendingBinds.push_back(std::move(bind));
    return true;
}

// Passes the current statement number along and takes over the one returned. On failure
// m_javaStatement keeps its earlier value.
bool JdbcStatement::prepare(const std::string& text)
{
    // Starting at -1 makes a call that stores no number count as a failure in the test below.
    qlong number = -1;
    const qlong code = m_link.callInteger("jdbcPrepare",
        { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofText(text), JavaArgument::ofBoolean(useCursor()) },
        number);
    if (code < 0 || number < 0)
        return false;
    m_javaStatement = number;
    return true;
}

// Sends the queued values, then runs the statement with the session's query timeout, or 0 without
// a session. prepare(), or rpc() in its place, must have set the statement number before.
bool JdbcStatement::execute()
{
    bool done = false;
    // The queue is emptied before anything is sent, so a failed execution consumes its values too;
    // running the statement again needs a fresh set of binds.
    std::vector<PendingBind> binds = std::move(m_pendingBinds);
    m_pendingBinds.clear();
    for (PendingBind& bind : binds) {
        // Values go to the Java side only as statement parameters, each as
        // the Java class of its host type.
        const qlong code = m_link.callBoolean("jdbcBind",
            { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(bind.sqlType),
                JavaArgument::ofInteger(bind.index), JavaArgument::ofValue(*bind.value, bind.javaType) },
            done);
        if (code < 0 || !done)
            return false;
    }
    const qlong timeout = jdbcSession() ? jdbcSession()->queryTimeout() : 0;
    const qlong code = m_link.callBoolean(
        "jdbcExecute", { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(timeout) }, done);
    return code >= 0 && done;
}

// Both counts must be obtained before the output arguments are touched, so on failure the caller's
// variables keep their values. The row count is reported as 0 because rows are counted only as
// they are fetched.
bool JdbcStatement::describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount)
{
    qlong count = 0;
    qlong affected = 0;
    if (m_link.callInteger("jdbcGetColCount", { JavaArgument::ofInteger(m_javaStatement) }, count) <= 0)
        return false;
    if (m_link.callInteger("jdbcGetRowsAffected", { JavaArgument::ofInteger(m_javaStatement) }, affected) <= 0)
        return false;
    columnCount = count;
    rowsAffected = affected;
    rowCount = 0;
    // One slot per column, filled in later by describeColumn(); the size set here is also its
    // bound for the index.
    m_sqlTypes.assign(static_cast<size_t>(count > 0 ? count : 0), 0);
    m_fetchedOnce = false;
    m_lastShort = false;
    return true;
}

// The answer is a list whose rows 1 to 5 hold name, SQL type, precision, scale and nullability. If
// one is lacking, the description fails before the column is changed.
bool JdbcStatement::describeColumn(qlong index, DamColumn& column)
{
    EXTfldval answer;
    if (m_link.call(
            "jdbcDescribe", { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(index) }, &answer)
        <= 0)
        return false;
    auto row = [&](qlong r, EXTfldval& out) { return jdbc::listCell(answer, r, out); };
    EXTfldval name, type, precision, scale, nullable;
    if (!row(1, name) || !row(2, type) || !row(3, precision) || !row(4, scale) || !row(5, nullable))
        return false;
    column.name = damValueText(name);
    column.acceptsNulls = nullable.isTrue();
    const qlong sqlType = type.getLong();
    // The type table turns the driver's SQL type, precision and scale into the host type, which
    // storeModuleCell() later converts the fetched values to.
    const jdbc::HostColumnType host
        = jdbc::jdbcColumnFromSqlType(jdbcSession()->types(), sqlType, precision.getLong(), scale.getLong());
    column.type = host.type;
    column.subtype = host.subtype;
    column.length = host.length;
    column.bufferKind = static_cast<DamBufferKind>(host.bufferKind);
    column.moduleType = sqlType;
    if (index >= 1 && static_cast<size_t>(index) <= m_sqlTypes.size())
        m_sqlTypes[static_cast<size_t>(index - 1)] = sqlType;
    // One large column is enough to slow the whole result to single-row fetches. The flag stays
    // set until clear().
    if (isLargeType(sqlType))
        m_largeMode = true;
    return true;
}

void JdbcStatement::columnsDescribed()
{
    // The values stay in the Java side's delivery: the framework's fetch
    // engine asks the statement for each cell.
    for (DamColumn& column : resultColumns())
        column.phase = DamPhase::Module;
}

// Fetches up to wanted rows and makes them the current delivery. Returns the number of rows, 0 at
// the end of the result, or -1 on failure.
qlong JdbcStatement::fetchDelivery(qlong wanted)
{
    EXTfldval answer;
    if (m_link.call("jdbcFetch", { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(wanted) }, &answer)
        <= 0)
        return -1;
    // Row 1 of the answer is the row count and each later row holds a list with one column's
    // values. For 50 rows of 3 columns the answer has 4 rows, and the last three each hold a list
    // of at least 50 entries.
    EXTfldval countCell;
    if (!jdbc::listCell(answer, 1, countCell))
        return -1;
    const qlong n = countCell.getLong();
    // m_delivered stays 0 until all columns are copied. If a copy fails halfway, deliveredCell()
    // then refuses every row instead of reading a partial delivery.
    m_delivery.clear();
    m_delivered = 0;
    std::unique_ptr<EXTqlist> rows(answer.getList(0));
    if (!rows || n < 0)
        return -1;
    // Answer row 2 becomes m_delivery[0], which deliveredCell() addresses as column 1. A column
    // list shorter than the count is refused, so a row number within m_delivered has an entry in
    // each column.
    for (qlong c = 2; c <= rows->rowCnt(); ++c) {
        EXTfldval cell(nullptr, false);
        if (!rows->getColValRef(c, 1, cell, 0))
            return -1;
        std::unique_ptr<EXTqlist> column(cell.getList(0));
        if (!column || column->rowCnt() < n)
            return -1;
        // The column's list belongs to the answer's row buffer, which the
        // next row replaces: the delivery keeps a copy of its own.
        auto kept = std::make_unique<EXTqlist>(kListTypeOrdinary);
        if (!kept->dup(*column))
            return -1;
        m_delivery.push_back(std::move(kept));
    }
    m_delivered = n;
    return n;
}

// Makes the next rows current and returns 0 when there are some, 1 at the end and 2 on an error.
// Rows come from the stored procedure deliveries or straight from the Java side.
qlong JdbcStatement::fetchBatch()
{
    if (m_procedureRowsMode) {
        // The rows of a procedure call were read at the call.
        if (m_nextProcedureDelivery >= m_procedureRows.size())
            return 1;
        // The columns are moved out, not copied, so each stored delivery can be replayed once.
        Delivery& delivery = m_procedureRows[m_nextProcedureDelivery++];
        m_delivery = std::move(delivery.columns);
        m_delivered = delivery.rows;
        if (m_delivered == 0)
            return 1;
        rowsInBatch() = m_delivered;
        return 0;
    }
    const qlong wanted = m_largeMode ? 1 : batchSize();
    if (m_fetchedOnce && m_lastShort)
        return 1; // the previous delivery was short: no more rows
    const qlong n = fetchDelivery(wanted);
    if (n < 0)
        return 2;
    m_fetchedOnce = true;
    // With a batch size of 100, a delivery of 40 rows marks the end and the next call returns 1
    // without asking Java. After a full 100 another fetch is needed to find out. In large mode the
    // flag stays false and an empty delivery ends the result.
    m_lastShort = !m_largeMode && n < wanted;
    if (n == 0)
        return 1;
    rowsInBatch() = n;
    return 0;
}

// Reads all rows of a procedure's result into memory before rpc() collects the output values. JDBC
// recommends this order for portability, since some drivers lose the rows once output parameters
// are read.
bool JdbcStatement::readProcedureRows()
{
    m_procedureRows.clear();
    m_nextProcedureDelivery = 0;
    const qlong wanted = batchSize();
    // With a batch size of 100, 250 rows arrive as 100, 100 and 50, and the short one ends the
    // loop. Exactly 200 rows take a third fetch, which returns 0 and is not stored.
    for (;;) {
        const qlong n = fetchDelivery(wanted);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        Delivery delivery;
        delivery.columns = std::move(m_delivery);
        delivery.rows = n;
        m_procedureRows.push_back(std::move(delivery));
        if (n < wanted)
            break;
    }
    // No delivery is current after the read-ahead; setting the mode last means fetchBatch()
    // switches to the stored rows only when the whole read succeeded.
    m_delivery.clear();
    m_delivered = 0;
    m_procedureRowsMode = true;
    return true;
}

// Column and row both count from 1. Anything outside the current delivery returns false and leaves
// out untouched, so callers need no range check of their own.
bool JdbcStatement::deliveredCell(qlong column, qlong row, EXTfldval& out)
{
    if (column < 1 || static_cast<size_t>(column) > m_delivery.size() || row < 1 || row > m_delivered)
        return false;
    EXTfldval cell(nullptr, false);
    if (!m_delivery[static_cast<size_t>(column - 1)]->getColValRef(row, 1, cell, 0))
        return false;
    out = cell;
    return true;
}

// A null, a missing cell and an empty text all come back as an empty string; use deliveredCell()
// where the difference matters.
std::string JdbcStatement::deliveredText(qlong column, qlong row)
{
    EXTfldval cell;
    if (!deliveredCell(column, row, cell) || cell.isNull())
        return {};
    return damValueText(cell);
}

// The fallback stands in for a null as well as for a cell the delivery lacks.
qlong JdbcStatement::deliveredInteger(qlong column, qlong row, qlong fallback)
{
    EXTfldval cell;
    if (!deliveredCell(column, row, cell) || cell.isNull())
        return fallback;
    return cell.getLong();
}

// The framework's row counts from 0 and the delivery's from 1, hence the added 1; index already
// counts from 1. Nulls skip the conversion and stay null.
bool JdbcStatement::storeModuleCell(EXTfldval& cell, qlong index, size_t row)
{
    EXTfldval value;
    if (!deliveredCell(index, static_cast<qlong>(row) + 1, value))
        return false;
    cell = value;
    const DamColumn& column = resultColumns()[static_cast<size_t>(index - 1)];
    if (column.type != kFftAny && !value.isNull())
        cell.conv(static_cast<ffttype>(column.type), column.subtype);
    // Text with data is stripped ($sqlstripspaces) and mapped from the
    // server as the framework does with its buffers; rows a procedure call
    // read ahead are copied as they are.
    ffttype type = 0;
    // The type is read after the conversion, so a value turned into text because its column is
    // text gets the same treatment as one that arrived as text.
    cell.getType(type);
    if (!m_procedureRowsMode && type == kFftCharacter && !cell.isNull()) {
        std::string text = damValueText(cell);
        if (!text.empty()) {
            fetchedText(text);
            damSetText(cell, text);
        }
    }
    return true;
}

// Filters rows the Java side could not leave out by itself. Results of other kinds pass unchanged.
bool JdbcStatement::rowIsValid()
{
    // Column 4 is the non-unique flag of JDBC's index result. A row whose flag is null or missing
    // takes the fallback 1 and is kept.
    if (resultKind() == DamResultKind::Indexes && m_nonUniqueOnly)
        return deliveredInteger(4, batchPosition(), 1) != 0;
    if (resultKind() == DamResultKind::RpcParameters) {
        // Inputs, inputs and outputs, outputs and return values; result
        // columns and parameters of an unknown kind are left out.
        const qlong kind = deliveredInteger(5, batchPosition(), 0);
        return kind == 1 || kind == 2 || kind == 4 || kind == 5;
    }
    return true;
}

bool JdbcStatement::moreResults()
{
    bool more = false;
    const qlong code = m_link.callBoolean("jdbcIsMoreResults", { JavaArgument::ofInteger(m_javaStatement) }, more);
    if (code <= 0 || !more)
        return false;
    // A short last delivery of the previous result would otherwise make fetchBatch() report the
    // end before the new result is read.
    m_fetchedOnce = false;
    m_lastShort = false;
    return true;
}

bool JdbcStatement::releaseJava()
{
    // Number 1 stands for having no statement to release, and a successful release returns to it.
    // A second call is therefore harmless.
    if (m_javaStatement == 1)
        return true;
    bool released = false;
    const qlong code = m_link.callBoolean("jdbcReleaseStmt", { JavaArgument::ofInteger(m_javaStatement) }, released);
    if (code > 0 && released)
        m_javaStatement = 1;
    // A failed call counts as success; only an answer of false fails.
    return !(code > 0 && !released);
}

bool JdbcStatement::clear()
{
    // Only the Java release depends on the state; the fields below are reset in either case, even
    // when the release fails. The result tells the caller about the release alone.
    const bool ok = state() == DamStatementState::Cleared ? true : releaseJava();
    m_primaryKeys.clear();
    m_havePrimaryKeys = false;
    m_pendingBinds.clear();
    m_procedureRows.clear();
    m_nextProcedureDelivery = 0;
    m_procedureRowsMode = false;
    forgetRpcReturnValue();
    m_delivery.clear();
    m_delivered = 0;
    m_largeMode = false;
    m_fetchedOnce = false;
    m_lastShort = false;
    m_nonUniqueOnly = false;
    return ok;
}

// Shared by the catalog queries: the returned number becomes the current statement, so
// fetchBatch() reads the catalog rows like those of a query.
bool JdbcStatement::catalogCall(const char* method, const std::vector<JavaArgument>& arguments)
{
    qlong number = -1;
    const qlong code = m_link.callInteger(method, arguments, number);
    if (code < 0 || number < 0)
        return false;
    m_javaStatement = number;
    return true;
}

bool JdbcStatement::tables(qlong tableType, const std::string& owner)
{
    // The Java method counts table types one higher than the caller, so type 0 is sent as 1.
    return catalogCall("jdbcGetTables", { JavaArgument::ofInteger(tableType + 1), JavaArgument::ofText(owner) });
}

// Reads the table's primary keys first, then opens the column list, because the two results share
// m_javaStatement and the delivery. CatalogRow::primaryKey() later compares each column with the
// stored keys.
bool JdbcStatement::columns(const std::string& tableName)
{
    std::string catalog, owner, name;
    splitName(tableName, catalog, owner, name);
    m_primaryKeys.clear();
    m_havePrimaryKeys = false;
    const std::vector<JavaArgument> where
        = { JavaArgument::ofText(catalog), JavaArgument::ofText(owner), JavaArgument::ofText(name) };
    qlong keys = -1;
    // If the keys cannot be asked for, the columns are still listed and their key state is
    // unknown. A key result without rows differs: m_havePrimaryKeys is true and each column is
    // reported as no key.
    if (m_link.callInteger("jdbcGetPrimaryKeys", where, keys) >= 0 && keys >= 1) {
        m_havePrimaryKeys = true;
        // The key result is made the current statement for a while so that fetchBatch() can read
        // it.
        m_javaStatement = keys;
        bool ok = true;
        for (;;) {
            m_fetchedOnce = false;
            m_lastShort = false;
            const qlong batch = fetchBatch();
            if (batch == 2)
                ok = false;
            if (batch != 0)
                break;
            for (qlong r = 1; r <= m_delivered; ++r)
                m_primaryKeys.push_back(
                    { deliveredText(1, r), deliveredText(2, r), deliveredText(3, r), deliveredText(4, r) });
            if (m_delivered < batchSize())
                break;
        }
        // The key result must be released before catalogCall() below overwrites the statement
        // number, and its rows must not remain as the current delivery.
        m_delivery.clear();
        m_delivered = 0;
        releaseJava();
        m_javaStatement = 1;
        if (!ok)
            return false;
    }
    // Reading the keys leaves these flags set. A table with a two-column key gives a short
    // delivery, and without the reset the first fetch of the column list would report the end at
    // once.
    m_fetchedOnce = false;
    m_lastShort = false;
    return catalogCall("jdbcGetColumns", where);
}

bool JdbcStatement::indexes(const std::string& tableName, qlong indexType)
{
    std::string catalog, owner, name;
    splitName(tableName, catalog, owner, name);
    // Type 0 is narrowed by the boolean sent to Java. Type 1 has no such argument, so the flag set
    // here makes rowIsValid() drop the unique indexes; other types list both.
    m_nonUniqueOnly = indexType == 1;
    return catalogCall("jdbcGetIndexes",
        { JavaArgument::ofText(catalog), JavaArgument::ofText(owner), JavaArgument::ofText(name),
            JavaArgument::ofBoolean(indexType == 0) });
}

bool JdbcStatement::rpcProcedures(const std::string& owner)
{
    // An owner with a point names the catalog before it.
    std::string catalog;
    // Only the first point splits: "sales.hr" gives catalog sales and schema hr, while a plain
    // "hr" leaves the catalog empty.
    std::string schema = owner;
    const size_t point = owner.find('.');
    if (point != std::string::npos) {
        catalog = owner.substr(0, point);
        schema = owner.substr(point + 1);
    }
    return catalogCall("jdbcGetProcedures", { JavaArgument::ofText(catalog), JavaArgument::ofText(schema) });
}

bool JdbcStatement::rpcParameters(const std::string& procedureName)
{
    std::string catalog, owner, name;
    splitName(procedureName, catalog, owner, name);
    return catalogCall("jdbcGetProcedureColumns",
        { JavaArgument::ofText(catalog), JavaArgument::ofText(owner), JavaArgument::ofText(name) });
}

// A row of the Java side's catalog result, read from the delivered column
// lists; a cell the delivery lacks stays empty.
class JdbcStatement::CatalogRow final : public DamStandardCatalogRow {
public:
    // Holds a reference to the statement and reads its current delivery, so the object must not
    // outlive the next fetch. catalogCell() creates one for a single cell.
    CatalogRow(JdbcStatement& statement, qlong row)
        : m_statement(statement)
        , m_row(row)
    {
    }
    bool value(qlong column, EXTfldval& cell) override
    {
        EXTfldval v;
        if (!m_statement.deliveredCell(column, m_row, v))
            return false;
        cell = v;
        return true;
    }
    std::string text(qlong column) override { return m_statement.deliveredText(column, m_row); }
    qlong integer(qlong column, qlong fallback) override
    {
        return m_statement.deliveredInteger(column, m_row, fallback);
    }
    DamCatalogHostType hostType(qlong sqlType, qlong size, qlong digits) override
    {
        const jdbc::HostColumnType host
            = jdbc::jdbcColumnFromSqlType(m_statement.jdbcSession()->types(), sqlType, size, digits);
        return { host.type, host.subtype, host.length };
    }
    bool sized(qlong sqlType) override { return hasLength(sqlType); }
    // Columns 1 to 4 (catalog, owner, table, column) against the rows of
    // the primary keys read with the columns; not known without them.
    qlong primaryKey() override
    {
        if (!m_statement.m_havePrimaryKeys)
            return dam::kConstantUnknown;
        // The match is exact, including case. Nulls read as empty text on both sides, so a
        // database that reports no catalog still matches.
        const std::array<std::string, 4> key = { text(1), text(2), text(3), text(4) };
        for (const auto& k : m_statement.m_primaryKeys)
            if (k == key)
                return dam::kConstantTrue;
        return dam::kConstantFalse;
    }

private:
    JdbcStatement& m_statement;
    qlong m_row;
};

// The framework's row offset counts from 0, so 1 is added for the delivery. Which source column
// feeds which cell is left to damStandardCatalogCell().
bool JdbcStatement::catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t at)
{
    CatalogRow source(*this, static_cast<qlong>(at) + 1);
    return damStandardCatalogCell(kind, cell, source, value);
}

// The index counts from 0; rpc() adds 1 wherever it passes a JDBC position.
qlong JdbcStatement::rpcParameterIndex(const DamRpcDefinition& definition, qlong i)
{
    return callEscapeParameterIndex(definition, i);
}

// Prepares the call, binds inputs, registers outputs, executes, reads the rows and only then
// fetches the output values. Failures up to the execution end the call, apart from a failed
// registration; that and later failures clear ok but let the remaining outputs be collected.
bool JdbcStatement::rpc(const DamRpcDefinition& definition, EXTCompInfo* eci)
{
    forgetRpcReturnValue();
    const size_t count = definition.parameters.size();
    std::string text = callEscapeText(definition);
    qlong number = -1;
    const qlong code = m_link.callInteger("jdbcPrepareRPC",
        { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofText(text), JavaArgument::ofBoolean(useCursor()) },
        number);
    if (code < 0 || number < 0)
        return false;
    m_javaStatement = number;

    // Every parameter needs an SQL type of the driver.
    std::vector<qlong> sqlTypes(count, 12);
    // The types are settled before binding, and the same entry serves for both registering an
    // output and fetching it, so the two steps agree.
    for (size_t i = 0; i < count; ++i) {
        const DamRpcParameter& parameter = definition.parameters[i];
        bool fits = false;
        sqlTypes[i] = sqlTypeFor(parameter.type, parameter.subtype, parameter.length, fits);
        if (!fits) {
            reportError(kErrorDescribeParameters);
            return false;
        }
    }
    if (!bindVariables(eci))
        return false;
    bool ok = true;
    auto isOutput = [](const DamRpcParameter& parameter) {
        return parameter.passType == DamPassType::Output || parameter.passType == DamPassType::InputOutput
            || parameter.passType == DamPassType::ReturnValue;
    };
    // JDBC requires output parameters to be registered before the call is executed.
    for (size_t i = 0; i < count; ++i) {
        if (!isOutput(definition.parameters[i]))
            continue;
        const qlong position = rpcParameterIndex(definition, static_cast<qlong>(i)) + 1;
        bool done = false;
        const qlong registered = m_link.callBoolean("jdbcRegisterOutParameter",
            { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(position),
                JavaArgument::ofInteger(sqlTypes[i]) },
            done);
        if (registered < 0 || !done)
            ok = false;
    }
    // The rollback of the failed call comes before the error is reported.
    if (!execute()) {
        rollBackFailedCall();
        // The call runs as a direct execution and fails with its code.
        reportError(dam::kErrorExecDirect);
        return false;
    }
    qlong columnCount = 0;
    qlong rowsAffected = 0;
    qlong rowCount = 0;
    // A result that cannot be described, or has no columns, counts as a call without rows and is
    // no failure. Only a failed read of existing rows clears ok.
    if (describeResults(columnCount, rowsAffected, rowCount) && columnCount > 0 && !readProcedureRows())
        ok = false;

    // Output values: the return value becomes $rpcreturnvalue, every other
    // goes into the call's parameter that the bind record names for it.
    for (size_t i = 0; i < count; ++i) {
        const DamRpcParameter& parameter = definition.parameters[i];
        if (!isOutput(parameter))
            continue;
        const qlong index = rpcParameterIndex(definition, static_cast<qlong>(i));
        auto value = std::make_unique<EXTfldval>();
        const qlong got = m_link.call("jdbcGetOutParamValue",
            { JavaArgument::ofInteger(m_javaStatement), JavaArgument::ofInteger(index + 1),
                JavaArgument::ofInteger(sqlTypes[i]) },
            value.get());
        if (got < 0) {
            ok = false;
            continue;
        }
        // Ownership of the value passes to takeRpcOutput() here, which is why each output gets an
        // object of its own.
        takeRpcOutput(parameter, index, std::move(value), eci);
    }
    // The statement text is recorded only when every step succeeded.
    if (ok)
        setSqlText(text);
    return ok;
}

// Native errors are kept by the session, not per statement; without a session the answer is 0.
qlong JdbcStatement::nextNativeError(qlong& code, std::string& text)
{
    return jdbcSession() ? jdbcSession()->nextNativeError(code, text) : 0;
}
