/*
 * Runs SQL texts and catalog queries over the session's connection and turns their rows into host
 * values. Bind calls collect literals, and run rewrites the text, hands transaction commands to
 * the session or fills the markers and executes. The result set is then moved into the statement,
 * describeResults binds each server column to a holder, and fetchBatch decodes a row into the
 * holders and converts it into the column buffers. Large values are loaded whole with their row
 * and handed out in pieces. Catalog results are also read cell by cell through catalogCell.
 */
#include "openbase_statement.h"
#include "openbase_ids.h"

#include "ob_catalog.h"
#include "ob_literal.h"
#include "ob_rewrite_sql.h"
#include "openbase_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const kTrailing = " \t\r\n;";
const char* const kCountMismatch = "OpenBase DAM Error: Parameter count mismatch.";

// The host's description of a result column by its OpenBase type code.
struct HostDescription {
    qlong type;
    qshort subtype;
    qlong length;
    qlong bufferKind;
};

// The widest value matters only for code 10, and the threshold only for the large types 8 and 13.
// The rest have fixed sizes, which obConvertRow relies on when it copies into the buffers.
HostDescription describeCode(int code, size_t widest, qlong lobThreshold)
{
    switch (code) {
    case 1:
    case 12:
        return { 21, 0, 4096, 0 };
    case 2:
    case 4:
        return { 26, 0, 4, 4 };
    case 3:
        return { 25, 24, 8, 6 };
    case 5:
        return { 25, 24, 50, 6 };
    case 6:
        return { 23, 1, 30, 10 };
    case 7:
        return { 23, 6, 30, 11 };
    case 8:
        return { 28, 0, lobThreshold, 9 };
    case 9:
    case 14:
        return { 23, 4, 40, 12 };
    case 10:
        // Never below 8: a widest value of 20 gives 20, one of 3 gives 8.
        return { 25, 24, widest >= 8 ? static_cast<qlong>(widest) : 8, 6 };
    case 11:
        return { 22, 0, 4, 14 };
    case 13:
        return { 21, 0, lobThreshold, 0 };
    default:
        return { 20, 0, 0, code };
    }
}

// Decides which holder member the decoder fills: F the number, C the text, the others the integer.
// Dates, money and the keys of large values thus arrive as text. describeResults picks the buffer
// address by the same letters, so the two have to change together.
char bindLetter(int code)
{
    switch (code) {
    case 2:
        return 'I';
    case 4:
        return 'L';
    case 3:
        return 'F';
    case 11:
        return 'b';
    default:
        return 'C';
    }
}

// Reads the number at `at` up to the first character that is not a digit.
int readNumber(const std::string& text, size_t& at)
{
    // Leaves the position on the character that stopped it, so the caller steps over the
    // separator: "5.11.2003" from 0 gives 5 and leaves position 1.
    int n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        n = n * 10 + (text[at++] - '0');
    return n;
}

// Reads a fixed window and passes over anything in it that is not a digit. From "14:05", position
// 3 and count 2 give 5. A window beyond the end gives 0.
int digits(const std::string& text, size_t from, size_t count)
{
    int n = 0;
    for (size_t i = from; i < from + count && i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            n = n * 10 + (text[i] - '0');
    }
    return n;
}

// Host type and subtype of a catalog type letter.
void obTypeFromLetter(const std::string& letter, qlong& type, qlong& subtype)
{
    // The defaults stand for a letter not listed below, so such a column is reported as type 20.
    type = 20;
    subtype = 0;
    if (letter == "*" || letter == "B")
        type = 21;
    else if (letter == "i" || letter == "l")
        type = 26;
    else if (letter == "d" || letter == "$" || letter == "Q") {
        type = 25;
        subtype = 24;
    } else if (letter == "D") {
        type = 23;
        subtype = 2;
    } else if (letter == "T") {
        type = 23;
        subtype = 6;
    } else if (letter == "@" || letter == "X")
        type = 28;
    else if (letter == "S" || letter == "!") {
        type = 23;
        subtype = 4;
    } else if (letter == "b")
        type = 22;
}

} // namespace

OpenBaseStatement::OpenBaseStatement(std::string name, OpenBaseSession* session, bool stripSpaces)
    // korvane's statements keep the framework's buffer sizes.
    : DamStatement(std::move(name), session, stripSpaces, { .assignable = false })
{
}

OpenBaseStatement::~OpenBaseStatement() = default;

OpenBaseSession* OpenBaseStatement::obSession() const
{
    return static_cast<OpenBaseSession*>(session());
}

OBConnection* OpenBaseStatement::connection() const
{
    // Looked up at every use, since the session makes a new connection at each logon and has none
    // after logoff.
    return obSession() ? obSession()->connection() : nullptr;
}

void OpenBaseStatement::setNativeError(qlong code, const std::string& text)
{
    m_nativeCode = code;
    m_nativeText = text;
}

void OpenBaseStatement::resetErrors()
{
    setNativeError(0, {});
}

qlong OpenBaseStatement::nextNativeError(qlong& code, std::string& text)
{
    code = m_nativeCode;
    // With code 0 the stored text is passed over for a fixed one.
    text = m_nativeCode != 0 ? m_nativeText : std::string("No error");
    return 1;
}

// Tells which transaction command a text is, or 0 for anything else. Trailing blanks and
// semicolons are dropped first, so "COMMIT;" gives 3. The word after the command has to be empty:
// "commit work" gives 0 and goes out as an ordinary command.
int OpenBaseStatement::obTransactionCommand(const std::string& text)
{
    std::string trimmed = text;
    obTrimRight(trimmed, kTrailing);
    size_t position = 0;
    std::string words[4];
    for (std::string& word : words)
        word = obReadWord(trimmed, " ()", position, true);
    const bool onlyTwo = words[2].empty(), onlyOne = words[1].empty();
    if (obEqualsNoCase(words[0], "start") && obEqualsNoCase(words[1], "transaction") && onlyTwo)
        return 1;
    if (obEqualsNoCase(words[0], "start") && obEqualsNoCase(words[1], "passive")
        && obEqualsNoCase(words[2], "transaction") && words[3].empty())
        return 2;
    if (obEqualsNoCase(words[0], "commit") && onlyOne)
        return 3;
    if (obEqualsNoCase(words[0], "rollback") && onlyOne)
        return 4;
    return 0;
}

bool OpenBaseStatement::bindTextParameter(qlong index, const std::string& text)
{
    if (index < 1)
        return false;
    // Indexes count from 1 and may come in any order. Binding parameter 3 first makes three slots,
    // the first two empty until they are bound.
    if (m_literals.size() < static_cast<size_t>(index))
        m_literals.resize(static_cast<size_t>(index));
    ObLiteralValue value;
    value.kind = 0;
    value.text = text;
    // Taken at bind time, so a later change of the property does not alter literals already made.
    value.emptyIsNull = m_emptyStringIsNull;
    if (!obFormatLiteral(value, connection(), m_literals[static_cast<size_t>(index - 1)])) {
        // A zero byte would end the command early at the server: nothing is
        // sent, and the parameter counts as not set.
        setNativeError(dam::kErrorSetParameter, "OpenBase DAM Error: A bound value holds a zero byte.");
        reportError(dam::kErrorSetParameter);
        m_literals.clear();
        m_literalFailed = true;
        return false;
    }
    return true;
}

// Turns a host value into SQL literal text according to the variable's type. Types without a case
// here are left to the framework's own version. A null value still goes through its case but
// carries the null mark along.
bool OpenBaseStatement::bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value)
{
    ObLiteralValue literal;
    literal.emptyIsNull = m_emptyStringIsNull;
    literal.isNull = value.isNull() != 0;
    switch (variable.type) {
    case 22:
        literal.kind = 14;
        literal.integer = value.isTrue() ? 1 : 0;
        break;
    case 23: {
        // Date subtypes 0-2 are dates, 6 a time, the others date-times.
        literal.kind = variable.subtype >= 0 && variable.subtype <= 2 ? 10 : variable.subtype == 6 ? 11 : 12;
        qbyte ok = 1;
        value.getDate(literal.date, variable.subtype, &ok);
        // A date that the host cannot deliver is bound as null, not as a half-filled date.
        literal.isNull = literal.isNull || !ok;
        break;
    }
    case 24:
    case 26:
        literal.kind = 4;
        literal.integer = value.getLong();
        break;
    case 25: {
        literal.kind = 6;
        qshort places = 0;
        value.getNum(literal.number, places);
        break;
    }
    case 27:
    case 28: {
        literal.kind = 9;
        const qlong length = value.getBinLen();
        // Sized for the announced length, then cut to what really arrived. A count outside 0 to
        // length leaves the value empty.
        std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
        qlong got = 0;
        if (length > 0)
            value.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), got);
        bytes.resize(static_cast<size_t>(got > 0 && got <= length ? got : 0));
        literal.text = std::move(bytes);
        break;
    }
    default:
        return DamStatement::bindParameter(index, variable, value);
    }
    if (index < 1)
        return false;
    if (m_literals.size() < static_cast<size_t>(index))
        m_literals.resize(static_cast<size_t>(index));
    if (!obFormatLiteral(literal, connection(), m_literals[static_cast<size_t>(index - 1)])) {
        // Put in place before reportError, so that the native code and text are already there when
        // the failure is reported.
        setNativeError(-1, "OpenBase DAM Error: A bound value has no literal form.");
        reportError(-103);
        // One value without a literal form discards all those gathered so far, not just its own
        // slot.
        m_literals.clear();
        m_literalFailed = true;
        return false;
    }
    return true;
}

// Forgets the prepared text and the bound literals along with the last result, so binding has to
// follow prepare. The settings for row ids and empty strings are kept.
bool OpenBaseStatement::clear()
{
    m_prepared.clear();
    m_literals.clear();
    m_literalFailed = false;
    m_rowCount = 0;
    m_rowsAffected = 0;
    m_result.reset();
    m_resultKind = 0;
    m_preparedStatement.clear();
    m_executedStatement.clear();
    m_holders.clear();
    m_serverColumn.clear();
    m_filtering = false;
    return true;
}

// Sends no statement text to execute: success means only that the text is stored and a connection
// exists.
bool OpenBaseStatement::prepare(const std::string& text)
{
    resetErrors();
    clear();
    m_prepared = text;
    obRewriteSql(connection(), m_prepared);
    m_preparedStatement = m_prepared;
    return connection() != nullptr;
}

// The prepared text survives for the next execution, but its literals are used up and must be
// bound again. It was rewritten in prepare and is rewritten once more in run, so obRewriteSql has
// to cope with its own output.
bool OpenBaseStatement::execute()
{
    const std::string prepared = m_prepared;
    const bool ok = run(prepared);
    m_prepared = prepared;
    return ok;
}

// Sets the prepared text and its property aside so that a direct execution in between does not
// disturb them. The literals are not set aside: whatever was bound is used up by this run.
bool OpenBaseStatement::executeDirect(const std::string& text)
{
    const std::string prepared = m_prepared;
    const std::string preparedStatement = m_preparedStatement;
    const bool ok = run(text);
    m_prepared = prepared;
    m_preparedStatement = preparedStatement;
    return ok;
}

// The common path of prepared and direct execution. The text comes by value because it is
// rewritten in place. Everything from the previous result is dropped first, so a failed run leaves
// no old rows to fetch.
bool OpenBaseStatement::run(std::string text)
{
    resetErrors();
    m_executedStatement.clear();
    m_result.reset();
    m_holders.clear();
    m_serverColumn.clear();
    m_resultKind = 0;
    m_rowCount = 0;
    m_rowsAffected = 0;
    std::vector<std::string> literals;
    // Moved out ahead of the early returns, so a run that fails, or turns out to be a transaction
    // command, uses them up too.
    literals.swap(m_literals); // dropped at the end of every execution
    OBConnection* link = connection();
    if (!link || text.empty())
        return false;
    obRewriteSql(link, text);
    // Routed through the session so that its open flag follows. Sent as plain SQL, a start would
    // leave the flag unset and logoff would not roll back.
    switch (obTransactionCommand(text)) {
    case 1:
        return obSession()->obBeginTransaction();
    case 2:
        return obSession()->obBeginPassiveTransaction();
    case 3:
        return obSession()->obCommitTransaction();
    case 4:
        return obSession()->obRollbackTransaction();
    default:
        break;
    }
    link->resetCommand();
    const int markers = link->splitParameters(text);
    // Two markers need exactly two literals; a negative count from the split is refused here as
    // well. Nothing has been executed yet at this point.
    if (markers < 0 || static_cast<size_t>(markers) != literals.size()) {
        setNativeError(-1, kCountMismatch);
        return false;
    }
    for (const std::string& literal : literals)
        link->addParameterValue(literal);
    const int count = link->executeWithParameters();
    // Read before the command is reset, and for a failed command too. describeResults later looks
    // at this text to recognise "select *".
    m_executedStatement = link->lastCommandText();
    if (count == -1) {
        const std::string message = link->serverMessage();
        setNativeError(-1, message.empty() ? link->errorText() : message);
        link->resetCommand();
        return false;
    }
    // The count means rows when the answer has columns and affected rows when it has none.
    const bool hasColumns = link->columnCount() > 0;
    // The result is taken now, so that another command before the first
    // fetch cannot replace it.
    if (hasColumns) {
        m_result = link->takeResultSet();
        if (!m_result) {
            setNativeError(-1, link->errorText());
            link->resetCommand();
            return false;
        }
        m_resultKind = 1;
        m_rowCount = count;
    } else {
        m_rowsAffected = count;
    }
    link->resetCommand();
    return true;
}

// Prepares the result for fetching and must run before the first fetchBatch, as it creates the
// holders that the decoder writes to. Without a result it reports no columns and still succeeds.
bool OpenBaseStatement::describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount)
{
    m_filtering = false;
    m_serverColumn.clear();
    m_holders.clear();
    rowsAffected = m_rowsAffected;
    rowCount = m_rowCount;
    if (!m_result) {
        columnCount = 0;
        return true;
    }
    const size_t serverColumns = m_result->columnCount();
    if (m_filterRowId && serverColumns > 0) {
        std::string executed = m_executedStatement;
        obTrimLeft(executed, " \t\r\n");
        size_t position = 0;
        const std::string first = obReadWord(executed, " ()", position, true);
        const std::string second = obReadWord(executed, " ()", position, true);
        // Only a statement that starts with "select *" is filtered; a _rowid asked for by name
        // stays visible.
        m_filtering = obEqualsNoCase(first, "select") && second == "*";
    }
    // Given its full size before the loop: the bindings below keep addresses inside the elements,
    // and growing the vector later could move them.
    m_holders.assign(serverColumns, Holder {});
    for (size_t i = 0; i < serverColumns; ++i) {
        // Maps host columns to server columns. With filtered titles _rowid, name and city the map
        // is {1, 2}, so host column 1 is server column 1. The hidden column is still bound below
        // like the others.
        if (!(m_filtering && m_result->titles[i] == "_rowid"))
            m_serverColumn.push_back(i);
        const char type = i < m_result->types.size() ? m_result->types[i] : 'C';
        const char letter = bindLetter(OBColumnTypeCode(type));
        void* buffer = letter == 'F' ? static_cast<void*>(&m_holders[i].number)
            : letter == 'C'          ? static_cast<void*>(&m_holders[i].text)
                                     : static_cast<void*>(&m_holders[i].integer);
        OBBindColumn(*m_result, letter, buffer);
    }
    // Comes before describeColumn, which reads the measured widths for columns of code 10.
    OBMeasureColumns(*m_result);
    columnCount = static_cast<qlong>(m_serverColumn.size());
    return true;
}

// The index counts visible columns from 1 and goes through the map, so a hidden row id shifts
// nothing for the host.
bool OpenBaseStatement::describeColumn(qlong index, DamColumn& column)
{
    if (!m_result || index < 1 || static_cast<size_t>(index) > m_serverColumn.size())
        return false;
    const size_t server = m_serverColumn[static_cast<size_t>(index - 1)];
    const char type = server < m_result->types.size() ? m_result->types[server] : 'C';
    const int code = OBColumnTypeCode(type);
    const size_t widest = server < m_result->widths.size() ? m_result->widths[server] : 0;
    const HostDescription host = describeCode(code, widest, session() ? session()->lobThreshold() : 32768);
    const std::string& title = m_result->titles[server];
    column.name = title.size() > 255 ? title.substr(0, 255) : title;
    column.type = host.type;
    column.subtype = host.subtype;
    column.length = host.length;
    column.bufferKind = static_cast<DamBufferKind>(host.bufferKind);
    // Kept for columnsDescribed and obConvertRow, which choose their handling by this code.
    column.moduleType = code;
    column.bindKind = 2;
    column.acceptsNulls = false;
    // A column of a type letter the module does not know arrives as null
    // (its buffer gets the null indicator at each row).
    return true;
}

void OpenBaseStatement::columnsDescribed()
{
    // The data of OBJECT and TEXT keys arrives in pieces of $lobchunksize
    // (a character piece ends in a zero that is not data).
    for (DamColumn& column : resultColumns()) {
        if (column.moduleType != 8 && column.moduleType != 13)
            continue;
        column.chunked = true;
        column.phase = DamPhase::None;
        const qlong chunk = session() ? session()->lobChunkSize() : 32768;
        // The extra byte is for the closing zero: a chunk size of 32768 gives elements of 32769
        // for characters and 32768 for binary data. readLargeChunk takes it off again.
        column.elementSize = column.bufferKind == DamBufferKind::Characters ? chunk + 1 : chunk;
    }
}

bool OpenBaseStatement::bindColumn(qlong, DamColumn&)
{
    // Every server column was bound to its holder when the result was
    // described; rows are converted into the column buffers after decoding.
    return true;
}

// Answers 0 for a row, 1 for the end of the data and 2 for an error. Rows come one at a time.
qlong OpenBaseStatement::fetchBatch()
{
    // Needed although the rows are already held here, because large values are fetched over the
    // link while a row is converted.
    if (!connection())
        return 2;
    rowsInBatch() = 1;
    if (!m_result)
        return 1;
    if (!OBDecodeRow(*m_result)) {
        // The decoder returns false both at the end and on damage; only the broken mark tells them
        // apart.
        if (!m_result->broken)
            return 1;
        setNativeError(-1, m_result->error);
        return 2;
    }
    return obConvertRow() ? 0 : 2;
}

// Moves the decoded row from the holders to the host's buffers, with the length or -1 for null in
// the indicator. False ends the fetch with an error, which happens only when a large value cannot
// be loaded.
bool OpenBaseStatement::obConvertRow()
{
    std::vector<DamColumn>& columns = resultColumns();
    for (size_t j = 0; j < columns.size() && j < m_serverColumn.size(); ++j) {
        DamColumn& column = columns[j];
        const size_t server = m_serverColumn[j];
        Holder& holder = m_holders[server];
        const bool isNull = m_result->nulls[server];
        const int code = static_cast<int>(column.moduleType);
        // For these codes the holder's text is a key and getFile brings the data behind it.
        // Clearing the data and position for each row makes readLargeChunk start afresh.
        if (code == 8 || code == 13) {
            holder.blob.clear();
            holder.blobPosition = 0;
            holder.blobNull = isNull;
            if (!isNull && (!connection() || !connection()->getFile(holder.text, holder.blob))) {
                setNativeError(-67, "Received bad blob");
                return false;
            }
            continue;
        }
        if (column.elementSize <= 0 || column.data.empty() || column.indicators.empty())
            continue;
        qbyte* element = column.data.data();
        int64_t& indicator = column.indicators[0];
        // Only the indicator is written; the element keeps its old bytes.
        if (isNull) {
            indicator = -1;
            continue;
        }
        const std::string& text = holder.text;
        datestamp date {};
        auto putDate = [&] {
            std::memcpy(element, &date, sizeof date);
            indicator = sizeof date;
        };
        auto putDouble = [&](double n) {
            std::memcpy(element, &n, sizeof n);
            indicator = 8;
        };
        switch (code) {
        case 1:
        case 12: {
            // Cut so that the zero still fits: an element of 11 bytes takes 10 characters and the
            // indicator says 10.
            const size_t length = text.size() < static_cast<size_t>(column.elementSize - 1)
                ? text.size()
                : static_cast<size_t>(column.elementSize - 1);
            std::memcpy(element, text.data(), length);
            element[length] = 0;
            indicator = static_cast<int64_t>(length);
            break;
        }
        case 2:
        case 4:
            // Four bytes, as describeCode announced for these codes.
            std::memcpy(element, &holder.integer, 4);
            indicator = 4;
            break;
        case 3:
            putDouble(holder.number);
            break;
        case 5:
            putDouble(OBMoneyValue(text));
            break;
        case 6: {
            // D.M.YYYY
            size_t at = 0;
            // Day and month may have one or two digits, so the fields are found by their
            // separators: "5.11.2003" gives day 5, month 11 and year 2003.
            const int day = readNumber(text, at);
            ++at;
            const int month = readNumber(text, at);
            ++at;
            const int year = readNumber(text, at);
            date.year = static_cast<qshort>(year);
            date.month = static_cast<qbyte>(month);
            date.day = static_cast<qbyte>(day);
            date.hasDate = 1;
            putDate();
            break;
        }
        case 7:
            // Reads "14:05" by position. The date and seconds marks keep the zero they were
            // initialised with, so the host sees a time of hours and minutes.
            date.hour = static_cast<qbyte>(digits(text, 0, 2));
            date.minute = static_cast<qbyte>(digits(text, 3, 2));
            date.hasTime = 1;
            putDate();
            break;
        case 9:
        case 14:
            // Fixed positions, as in "2003-11-05 14:30:09", where the hour starts at 11 and the
            // second at 17. Anything after the second is not read.
            date.year = static_cast<qshort>(digits(text, 0, 4));
            date.month = static_cast<qbyte>(digits(text, 5, 2));
            date.day = static_cast<qbyte>(digits(text, 8, 2));
            date.hour = static_cast<qbyte>(digits(text, 11, 2));
            date.minute = static_cast<qbyte>(digits(text, 14, 2));
            date.second = static_cast<qbyte>(digits(text, 17, 2));
            date.hasDate = 1;
            date.hasTime = 1;
            date.hasSeconds = 1;
            putDate();
            break;
        case 10:
            putDouble(std::strtod(text.c_str(), nullptr));
            break;
        case 11:
            element[0] = holder.integer ? 1 : 0;
            indicator = 1;
            break;
        default:
            indicator = -1;
            break;
        }
    }
    return true;
}

// Answers 0 when more is to come, 2 for the last piece or a null, and 1 when nothing is left. A
// binary value of 70000 bytes in pieces of 32768 gives 32768, 32768 and 4464 bytes, with the
// answers 0, 0 and 2.
qlong OpenBaseStatement::readLargeChunk(qlong index, DamColumn& column)
{
    if (index < 1 || static_cast<size_t>(index) > m_serverColumn.size() || column.indicators.empty()
        || column.data.empty())
        return 1;
    Holder& holder = m_holders[m_serverColumn[static_cast<size_t>(index - 1)]];
    if (holder.blobNull) {
        column.indicators[0] = -1;
        return 2;
    }
    // An empty value passes this test at position 0, so it is delivered once as a piece of length
    // 0 before the end is reported.
    if (holder.blobPosition > holder.blob.size() || (holder.blobPosition == holder.blob.size() && holder.blobPosition))
        return 1; // everything was read
    const size_t room = static_cast<size_t>(
        column.bufferKind == DamBufferKind::Characters ? column.elementSize - 1 : column.elementSize);
    const size_t left = holder.blob.size() - holder.blobPosition;
    const size_t count = left < room ? left : room;
    std::memcpy(column.data.data(), holder.blob.data() + holder.blobPosition, count);
    holder.blobPosition += count;
    column.indicators[0] = static_cast<int64_t>(count);
    if (holder.blobPosition == holder.blob.size()) {
        // One past the end, which lets the next call tell an empty value already delivered from
        // one not yet read.
        holder.blobPosition = holder.blob.size() + 1; // marks it read
        return 2;
    }
    return 0;
}

// The one path for catalog queries. The command goes out as it is, without rewriting or markers,
// so callers have to quote any name in it. An answer without columns is a success with no result
// to fetch.
bool OpenBaseStatement::runCatalog(const std::string& command, int kind)
{
    resetErrors();
    clear();
    OBConnection* link = connection();
    if (!link)
        return false;
    link->resetCommand();
    link->appendCommand(command);
    m_executedStatement = command;
    if (!link->execute()) {
        const std::string message = link->serverMessage();
        setNativeError(-1, message.empty() ? link->errorText() : message);
        return false;
    }
    if (link->columnCount() > 0) {
        // Taken over at once, as in run, so that later commands on the connection do not disturb
        // it.
        m_result = link->takeResultSet();
        if (!m_result) {
            setNativeError(-1, link->errorText());
            return false;
        }
        m_resultKind = kind;
        m_rowCount = m_result->count;
    }
    link->resetCommand();
    return true;
}

bool OpenBaseStatement::tables(qlong tableType, const std::string&)
{
    // Indexed by the table type: 0 for both kinds, 1 for tables and 2 for views. The distinct
    // matters because _SYS_TABLES has a row for each field.
    static const char* const queries[3] = {
        "select distinct tablename, category from _SYS_TABLES where LEFT(tablename,5) != '_SYS_'",
        "select distinct tablename, category from _SYS_TABLES where category = 'TABLE' and LEFT(tablename,5) != "
        "'_SYS_'",
        "select distinct tablename, category from _SYS_TABLES where category = 'VIEW' and LEFT(tablename,5) != "
        "'_SYS_'",
    };
    if (tableType < 0 || tableType > 2)
        return false;
    return runCatalog(queries[tableType], 2);
}

// The order of the selected fields is fixed by catalogCell, which reads them by number: 2 is the
// type letter, 4 the length, 5 notnull. A new field belongs at the end.
bool OpenBaseStatement::columns(const std::string& tableName)
{
    std::string literal;
    // A name that cannot be written as a literal stops here, before any command is sent.
    if (!obQuoteText(tableName, literal))
        return false;
    return runCatalog("select fieldname, type, typename, length, notnull, searchindex, uniqueindex, description, "
                      "primarykey, columnNumber from _SYS_TABLES where tablename = "
            + literal
            + " and fieldname != '_version' and fieldname != '_timestamp' and fieldname != '_rowid' "
              "order by columnNumber",
        3);
}

bool OpenBaseStatement::indexes(const std::string& tableName, qlong indexType)
{
    std::string literal;
    if (!obQuoteText(tableName, literal))
        return false;
    // Type 0 asks for unique indexes, 1 for search indexes, and any other value for both.
    const char* filter = indexType == 0 ? " and uniqueindex = 1"
        : indexType == 1                ? " and searchindex = 1"
                                        : " and (searchindex = 1 or uniqueindex = 1)";
    return runCatalog(
        "select fieldname, searchindex, uniqueindex, primarykey from _SYS_TABLES where tablename = " + literal
            + " and fieldname != '_rowid' and fieldname != '_version' and fieldname != "
              "'_timestamp'"
            + filter,
        4);
}

bool OpenBaseStatement::rpcProcedures(const std::string&)
{
    return runCatalog(obRpcProceduresCommand(), 5);
}

bool OpenBaseStatement::rpcParameters(const std::string& name)
{
    std::string command;
    if (!obRpcParametersCommand(name, command)) {
        // runCatalog is not reached on this path, so the old result and error are dropped here;
        // otherwise the previous rows would still be there to fetch.
        resetErrors();
        clear();
        setNativeError(-1, "OpenBase DAM Error: The procedure name cannot be sent.");
        return false;
    }
    return runCatalog(command, 6);
}

// Fills one cell of the framework's catalog rows from the current server row, with the database
// and user taken from the session. False means the cell number is not one that this kind of list
// provides. The server columns behind column() are those of the matching select.
bool OpenBaseStatement::catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row)
{
    OpenBaseSession* owner = obSession();
    const std::string database = owner ? owner->database() : std::string();
    const std::string user = owner ? owner->userName() : std::string();
    auto text = [&](const std::string& t) {
        value.setChar(t.data(), static_cast<qlong>(t.size()));
        return true;
    };
    auto column = [&](qlong n) { return text(columnText(n, row)); };
    auto integer = [&](qlong n) {
        value.setLong(n);
        return true;
    };
    auto flag = [&](bool on) { return integer(on ? dam::kConstantTrue : dam::kConstantFalse); };
    if (kind == DamResultKind::Tables) {
        switch (cell) {
        case 1:
            return text(user);
        case 2:
            return column(1);
        case 3:
            return integer(columnText(2, row) == "VIEW" ? dam::kConstantView : dam::kConstantTable);
        case 4:
            return text({});
        default:
            return false;
        }
    }
    if (kind == DamResultKind::Columns) {
        qlong type = 20, subtype = 0;
        obTypeFromLetter(columnText(2, row), type, subtype);
        const qlong length = columnInteger(4, row);
        switch (cell) {
        case 1:
            return text(database);
        case 2:
            return text(user);
        case 3:
            return column(1);
        case 4: {
            // The host's own text for the column's type.
            str255 typeText;
            ECOgetDataTypeText(type, static_cast<qshort>(subtype), length, typeText);
            return text(typeText.cstring());
        }
        case 5:
            return integer(type);
        case 6:
            return integer(subtype);
        case 7:
            return column(3);
        case 8:
            // A length is given only for character and binary types; the others report 0.
            return integer(type == 21 || type == 28 ? length : 0);
        case 9:
            return integer(0);
        case 10:
            // The server stores "not null" while the host asks whether nulls are allowed, hence
            // the reversed test.
            return flag(columnInteger(5, row) == 0);
        case 11:
            // Either kind of index counts: 6 is searchindex and 7 is uniqueindex in the select of
            // columns().
            return flag(columnInteger(6, row) == 1 || columnInteger(7, row) == 1);
        case 12:
            return flag(columnInteger(9, row) == 1);
        case 13:
            return column(8);
        case 14:
            return text({});
        default:
            return false;
        }
    }
    if (kind == DamResultKind::RpcProcedures) {
        // $rpcprocedures: the procedure's name.
        switch (cell) {
        case 1:
            return text(database);
        case 2:
            return text(user);
        case 3:
            return column(1);
        default:
            return false;
        }
    }
    if (kind == DamResultKind::RpcParameters) {
        // $rpcparameters: the host type from the parameter's type letter.
        qlong type = 20, subtype = 0;
        // Here the type letter is the third server column, not the second as in the column list.
        obTypeFromLetter(columnText(3, row), type, subtype);
        switch (cell) {
        case 1:
            return integer(type);
        case 2:
            return integer(subtype);
        case 3:
        case 12:
            return integer(0);
        case 4:
            return integer(obPassTypeConstant(columnText(3, row)));
        case 7:
            return text(database);
        case 8:
            return text(user);
        case 9:
            return column(1);
        case 10: {
            str255 typeText;
            ECOgetDataTypeText(type, static_cast<qshort>(subtype), 0, typeText);
            return text(typeText.cstring());
        }
        case 11:
            return column(4);
        case 13:
            // The info row stays as the framework made it.
            return true;
        default:
            return false;
        }
    }
    if (kind == DamResultKind::Indexes) {
        switch (cell) {
        case 1:
            return text(database);
        case 2:
            return text(user);
        case 3:
        case 4:
            return column(1);
        case 5:
            // The numbers follow the shorter select of indexes(): 3 is uniqueindex and 4 is
            // primarykey, so a primary key counts as unique too.
            return flag(columnInteger(3, row) == 1 || columnInteger(4, row) == 1);
        case 6:
            return integer(1);
        case 7:
            return text({});
        default:
            return false;
        }
    }
    return false;
}

std::span<const DamPropertyRow<OpenBaseStatement>> OpenBaseStatement::moduleRows()
{
    using Row = DamPropertyRow<OpenBaseStatement>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    // The two flags read as 2 or 1; any value but 0 turns one on.
    static const Row rows[] = {
        { damProperty(openbase::statement::kObPreparedStatement, kFftCharacter, readOnly),
            [](OpenBaseStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_preparedStatement); } },
        { damProperty(openbase::statement::kObExecutedStatement, kFftCharacter, readOnly),
            [](OpenBaseStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_executedStatement); } },
        { damProperty(openbase::statement::kObFilterRowId, kFftBoolean),
            [](OpenBaseStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_filterRowId ? 2 : 1); },
            [](OpenBaseStatement& s, EXTfldval& v) {
                // Consulted when a result is described, so a change does not affect rows already
                // being fetched.
                s.m_filterRowId = v.getLong() != 0;
                return true;
            } },
        { damProperty(openbase::statement::kObEmptyStringIsNull, kFftBoolean),
            [](OpenBaseStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_emptyStringIsNull ? 2 : 1); },
            [](OpenBaseStatement& s, EXTfldval& v) {
                // Applies to parameters bound from now on.
                s.m_emptyStringIsNull = v.getLong() != 0;
                return true;
            } },
    };
    return rows;
}
