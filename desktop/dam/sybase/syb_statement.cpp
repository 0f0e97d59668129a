/*
 * Drives one CT-Library command through its life. Text and host values are stored first, execute
 * turns them into a language command or a cursor and sends it, and describeResults steps to the
 * next result that has columns. Columns are then described and either bound and fetched in batches
 * or read piece by piece. clear ends whatever is still open and forgets binds and results, while
 * drop releases the command itself. The steps share m_commandState, m_commandActive and
 * m_cursorDeclared, which record what the library and server still hold. Catalogue queries and LOB
 * writes take the same path.
 */
#include "syb_statement.h"
#include "syb_ids.h"

#include "syb_session.h"
#include "syb_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"
#include "desktop/dam_services.h"

#include <algorithm>
#include <cstring>

namespace {

// Output parameters arrive as a row and count as a row result. A return status also arrives as a
// row but is left out, because readStatus consumes it.
bool isRowResult(CS_INT type)
{
    return type == CS_ROW_RESULT || type == CS_CURSOR_RESULT || type == CS_PARAM_RESULT || type == CS_COMPUTE_RESULT;
}

} // namespace

// The base class takes a copy of the name before it is moved into m_cursorName, as bases are
// initialised first. The message reader gets the address of the session's connection pointer, so
// it follows a later logon.
SybStatement::SybStatement(std::string name, SybSession* session, bool stripSpaces)
    : DamStatement(name, session, stripSpaces)
    , m_session(session)
    , m_cursorName(std::move(name))
    , m_messages(session ? session->library() : nullptr, session ? session->connectionSlot() : nullptr)
{
    if (m_session)
        m_session->addStatement(this);
}

// clear needs the command to end work on the server, so it runs before drop. The session is told
// last, because both steps still reach the library through it.
SybStatement::~SybStatement()
{
    clear();
    drop();
    if (m_session)
        m_session->removeStatement(this);
}

const SybCtLibrary* SybStatement::library() const
{
    return m_session ? m_session->library() : nullptr;
}

// clear and drop ask this before they touch the library. A missing session or connection counts as
// not alive.
bool SybStatement::connectionAlive() const
{
    return m_session && m_session->connection() && !m_session->connectionIsDead();
}

// The command is allocated on first use and then reused by later texts until drop releases it.
bool SybStatement::ensureCommand()
{
    if (m_command)
        return true;
    if (!m_session || !m_session->connection()) {
        reportError(dam::kErrorNoSession);
        return false;
    }
    if (library()->ct_cmd_alloc(m_session->connection(), &m_command) != CS_SUCCEED) {
        // Keeps a failed allocation from looking like a usable command at the next call.
        m_command = nullptr;
        return false;
    }
    return true;
}

void SybStatement::setOwnMessage(qlong number)
{
    m_messages.setOwnMessage(number, SybSession::ownMessageText(number));
}

// The index starts at 1 and the list grows as needed. Binding index 3 first makes three entries,
// of which the first two keep default values until they are bound. An earlier value at the same
// index is replaced.
bool SybStatement::bindTextParameter(qlong index, const std::string& text)
{
    if (index < 1)
        return false;
    if (m_binds.size() < static_cast<size_t>(index))
        m_binds.resize(static_cast<size_t>(index));
    SybBindVariable& variable = m_binds[static_cast<size_t>(index - 1)];
    variable = SybBindVariable {};
    variable.bufferKind = 0;
    variable.bytes = text;
    return true;
}

// Copies the host value into the variable now, so the host field may change before execute.
// bufferKind says which member holds the value; the server type is not settled here but by
// sybDescribeParameter at execution.
bool SybStatement::bindParameter(qlong index, const DamBindVar& host, EXTfldval& value)
{
    if (index < 1)
        return false;
    if (m_binds.size() < static_cast<size_t>(index))
        m_binds.resize(static_cast<size_t>(index));
    SybBindVariable& v = m_binds[static_cast<size_t>(index - 1)];
    v = SybBindVariable {};
    // Values 2 and 3 make sendParameters ask for the parameter back as output.
    v.passType = host.passType;
    v.isNull = value.isNull() != 0;
    switch (host.type) {
    case kFftBoolean:
        v.bufferKind = 14;
        v.integer = value.isTrue() ? 1 : 0;
        break;
    case kFftDate:
        v.bufferKind = 12;
        if (!v.isNull)
            value.getDate(v.date, host.subtype);
        break;
    case kFftInteger:
    case kFftSequence:
        v.bufferKind = (host.subtype & 0x20) ? 8 : 4;
        v.integer = static_cast<int32_t>(value.getLong());
        break;
    case kFftNumber: {
        double number = 0;
        qshort decimals = 0;
        value.getNum(number, decimals);
        v.number = number;
        // The decimals come from the host variable's subtype, not from the value. Subtype 0x22
        // gives 2 decimals from its low five bits and, through bit 0x20, a short number with
        // bufferKind 1.
        v.decimals = host.subtype & 0x1F;
        v.shortNumber = (host.subtype & 0x20) != 0;
        v.bufferKind = v.shortNumber ? 1 : 6;
        break;
    }
    case kFftPicture:
    case kFftBinary:
        v.bufferKind = 9;
        if (!v.isNull) {
            // Sized for the reported length, with a negative one taken as 0. Afterwards the buffer
            // is cut to what getBinary delivered, clamped so that it can only shrink.
            v.bytes.resize(static_cast<size_t>(std::max<qlong>(0, value.getBinLen())));
            qlong length = 0;
            value.getBinary(static_cast<qlong>(v.bytes.size()), reinterpret_cast<qbyte*>(v.bytes.data()), length);
            v.bytes.resize(static_cast<size_t>(std::clamp<qlong>(length, 0, static_cast<qlong>(v.bytes.size()))));
        }
        break;
    default:
        v.bufferKind = 0;
        if (!v.isNull)
            v.bytes = damValueText(value);
        break;
    }
    // Only text and binary values carry a declared length. Without a session the host's length is
    // taken unconverted.
    if (v.bufferKind == 0 || v.bufferKind == 9)
        v.declaredLength = m_session ? m_session->byteLength(host.length) : host.length;
    return true;
}

// Forgets earlier binds, so parameters must be bound after this call. m_commandState 0 means that
// no text has been handed to the library, 1 that it has, and 2 that it was sent without a client
// error.
bool SybStatement::prepare(const std::string& text)
{
    if (!ensureCommand())
        return false;
    m_sql = text;
    m_binds.clear();
    m_commandState = 0;
    return true;
}

bool SybStatement::executeDirect(const std::string& text)
{
    // The variables were bound before the text was known, and prepare would clear them, so they
    // are moved aside and put back.
    std::vector<SybBindVariable> binds = std::move(m_binds);
    if (!prepare(text))
        return false;
    m_binds = std::move(binds);
    return execute();
}

// Only queues the text; ct_send transmits it later. Three pieces go with CS_MORE, CS_MORE and
// CS_END, a single piece with CS_UNUSED. An empty list queues nothing and counts as success.
bool SybStatement::sendPieces(const std::vector<std::string>& pieces)
{
    const SybCtLibrary* l = library();
    if (pieces.size() == 1)
        return l->ct_command(m_command, CS_LANG_CMD, pieces[0].data(), static_cast<CS_INT>(pieces[0].size()), CS_UNUSED)
            == CS_SUCCEED;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const CS_INT option = i + 1 < pieces.size() ? CS_MORE : CS_END;
        if (l->ct_command(m_command, CS_LANG_CMD, pieces[i].data(), static_cast<CS_INT>(pieces[i].size()), option)
            != CS_SUCCEED)
            return false;
    }
    return true;
}

// Gives the library one parameter for each variable that is not written as a literal. Must follow
// the command text or cursor calls and come before ct_send.
bool SybStatement::sendParameters(const std::vector<SybBindVariable>& variables)
{
    const SybCtLibrary* l = library();
    // ct_setparam keeps the addresses it is given, and the values are read at ct_send. So the data
    // lives in members, and the three lists get their full size here to avoid moving during the
    // loop.
    m_parameterData.assign(variables.size(), std::string());
    m_parameterLengths.assign(variables.size(), 0);
    m_parameterIndicators.assign(variables.size(), 0);
    for (size_t i = 0; i < variables.size(); ++i) {
        const SybBindVariable& v = variables[i];
        const bool literal = v.bindKind == 3
            && (v.isNull || v.sybaseType == kSybText || v.sybaseType == kSybImage || v.sybaseType == kSybDateTime);
        // The slot of a literal stays empty, so index i still belongs to variable i.
        if (literal)
            continue;
        std::string& data = m_parameterData[i];
        // A null value leaves data empty. It then goes as a null pointer with length 0 and
        // indicator -1.
        if (!v.isNull) {
            switch (v.sybaseType) {
            case kSybChar:
            case kSybBinary:
            case kSybText:
            case kSybImage:
                // An empty value goes as one zero byte: a length of 0 would
                // read as null.
                data = v.bytes.empty() ? std::string(1, '\0') : v.bytes;
                break;
            case kSybInt:
                data.assign(reinterpret_cast<const char*>(&v.integer), 4);
                break;
            case kSybTinyInt:
            case kSybBit:
                data.assign(1, static_cast<char>(v.integer));
                break;
            case kSybSmallInt: {
                const int16_t n = static_cast<int16_t>(v.integer);
                data.assign(reinterpret_cast<const char*>(&n), 2);
                break;
            }
            case kSybFloat:
                data.assign(reinterpret_cast<const char*>(&v.number), 8);
                break;
            case kSybDateTime: {
                CS_DATETIME value {};
                if (!sybDateToDatetime(v.date, value))
                    return false;
                data.assign(reinterpret_cast<const char*>(&value), sizeof value);
                break;
            }
            case kSybNumeric: {
                // The number goes through the library's own conversion into
                // its numeric form of the variable's precision and scale.
                CS_DATAFMT from {};
                from.datatype = kSybFloat;
                from.maxlength = 8;
                CS_DATAFMT to {};
                to.datatype = kSybNumeric;
                to.maxlength = sizeof(CS_NUMERIC);
                to.precision = v.precision;
                to.scale = v.scale;
                CS_NUMERIC numeric {};
                double number = v.number;
                CS_INT length = 0;
                if (l->cs_convert(m_session->context(), &from, &number, &to, &numeric, &length) != CS_SUCCEED)
                    return false;
                // The whole structure is passed on, not just the length that cs_convert reports.
                data.assign(reinterpret_cast<const char*>(&numeric), sizeof numeric);
                break;
            }
            default:
                return false;
            }
        }
        m_parameterLengths[i] = static_cast<CS_INT>(data.size());
        m_parameterIndicators[i] = v.isNull ? -1 : 0;
        CS_DATAFMT format {};
        format.datatype = v.sybaseType;
        format.maxlength = v.maxLength;
        format.precision = v.precision;
        format.scale = v.scale;
        format.status = v.passType == 2 || v.passType == 3 ? CS_RETURN : CS_INPUTVALUE;
        format.locale = m_session->locale();
        if (l->ct_setparam(
                m_command, &format, v.isNull ? nullptr : data.data(), &m_parameterLengths[i], &m_parameterIndicators[i])
            != CS_SUCCEED)
            return false;
    }
    return true;
}

// Returns false in every case, so callers can return its result directly. A dead connection ends
// the session; otherwise clear discards the command's work, which includes the bound variables.
bool SybStatement::failExecution()
{
    if (m_session && m_session->connectionIsDead())
        m_session->logoffDeadConnection();
    else
        clear();
    return false;
}

// Common last step of every route through execute. ct_send can succeed while the library has
// queued a client message, and that counts as a failure too. Reaching state 2 lets a later execute
// repeat the text without queueing it again.
bool SybStatement::sendAndCheck()
{
    if (library()->ct_send(m_command) != CS_SUCCEED)
        return failExecution();
    m_commandActive = true;
    if (m_messages.summarize().clientMessage)
        return failExecution();
    m_commandState = 2;
    return true;
}

// Takes one of three routes: with bound variables, as a cursor without variables, or as plain
// text. All end in sendAndCheck, and the results are left for describeResults.
bool SybStatement::execute()
{
    if (!ensureCommand())
        return false;
    const SybCtLibrary* l = library();
    // Unread results of the previous run would stand in the way of a new send, so they are
    // cancelled.
    if (m_commandActive) {
        l->ct_cancel(nullptr, m_command, CS_CANCEL_ALL);
        m_commandActive = false;
    }
    m_returnValue.reset();
    m_describedAhead.reset();
    forgetBufferedSets();
    // Bit 1 marks pending output parameters and bit 2 a return status that was read. Both belong
    // to the previous run; other bits are kept.
    m_flags = static_cast<qbyte>(m_flags & ~3);
    m_reportedInformation = false;
    m_resultsPending = false;
    // Works on a copy, since blanking and describing change the variables. m_binds keeps the
    // host's values for another execution.
    std::vector<SybBindVariable> variables = m_binds;
    if (!variables.empty()) {
        for (SybBindVariable& v : variables) {
            // Must come before the description below, so that the parameter is described with the
            // blank that will be sent.
            if (v.bufferKind == 0 && !v.isNull && v.bytes.empty() && m_emptyStringIsBlank)
                v.bytes = " ";
            // The return value is 0 on success and otherwise the number of the message to show.
            const int message = sybDescribeParameter(v, false, m_shortZeroAsSmallint);
            if (message != 0) {
                setOwnMessage(message);
                reportError(dam::kErrorBindVariables);
                return false;
            }
        }
        std::vector<std::string> pieces;
        const char placeholder = m_session->bindPlaceholder().empty() ? '@' : m_session->bindPlaceholder()[0];
        // A date the server cannot hold (before 1753) fails here, before
        // anything is sent.
        if (!sybCommandPieces(m_sql, placeholder, variables, static_cast<size_t>(m_session->lobChunkSize()),
                m_session->emptyDateIsNull(), pieces))
            return false;
        if (useCursor()) {
            // ct_cursor takes one complete text, so the pieces are joined instead of being sent
            // one by one.
            std::string text;
            for (const std::string& chunk : pieces)
                text += chunk;
            std::string name = nameForCursor();
            if (l->ct_cursor(m_command, CS_CURSOR_DECLARE, name.data(), static_cast<CS_INT>(name.size()), text.data(),
                    static_cast<CS_INT>(text.size()), CS_UNUSED)
                    != CS_SUCCEED
                || l->ct_cursor(m_command, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED, kCursorOpenOption)
                    != CS_SUCCEED)
                return failExecution();
            // Set before the parameters are passed, so that a failure there makes clear treat the
            // command as one with a cursor.
            m_cursorDeclared = true;
        } else if (!sendPieces(pieces)) {
            return failExecution();
        }
        if (!sendParameters(variables))
            return failExecution();
        m_commandState = 1;
        return sendAndCheck();
    }
    // Without variables, a cursor declared by an earlier run can be closed and opened again; only
    // if it is gone is it declared anew.
    if (useCursor()) {
        if (m_cursorDeclared) {
            // The flag alone may be out of date, so the library is asked whether the command still
            // has its cursor. An error in asking counts as no.
            CS_BOOL exists = CS_FALSE;
            if (l->ct_cmd_props(m_command, CS_GET, kHasCursor, &exists, CS_UNUSED, nullptr) != CS_SUCCEED || !exists)
                m_cursorDeclared = false;
        }
        if (m_cursorDeclared) {
            // The close has to be sent and its results read to the end before the open can be
            // queued on the same command.
            if (l->ct_cursor(m_command, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_UNUSED)
                    != CS_SUCCEED
                || l->ct_send(m_command) != CS_SUCCEED || !drainResults())
                return failExecution();
        } else {
            // The declaration is only queued here and travels with the open in one ct_send.
            std::string name = nameForCursor();
            if (l->ct_cursor(m_command, CS_CURSOR_DECLARE, name.data(), static_cast<CS_INT>(name.size()), m_sql.data(),
                    static_cast<CS_INT>(m_sql.size()), CS_UNUSED)
                != CS_SUCCEED)
                return failExecution();
        }
        if (l->ct_cursor(m_command, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED, kCursorOpenOption)
            != CS_SUCCEED)
            return failExecution();
        m_cursorDeclared = true;
        m_commandState = 1;
        return sendAndCheck();
    }
    // If the text was sent before and the library still holds it, ct_send alone repeats it. Any
    // doubt, including a failed query, leads to queueing the text again.
    bool resend = true;
    if (m_commandState == 2) {
        CS_BOOL holds = CS_FALSE;
        if (l->ct_cmd_props(m_command, CS_GET, kHasCommandText, &holds, CS_UNUSED, nullptr) == CS_SUCCEED && holds)
            resend = false;
    }
    if (resend) {
        if (!sendPieces({ m_sql }))
            return failExecution();
        m_commandState = 1;
    }
    return sendAndCheck();
}

std::string SybStatement::nameForCursor() const
{
    return m_cursorName;
}

// Fetches until CS_END_DATA even though one row is expected, because the result must be used up
// before ct_results can go on. If no row arrives, m_returnValue is left unset.
bool SybStatement::readStatus()
{
    const SybCtLibrary* l = library();
    CS_DATAFMT format {};
    format.datatype = kSybInt;
    format.maxlength = 4;
    format.count = 1;
    CS_INT status = 0;
    CS_INT copied = 0;
    CS_SMALLINT indicator = 0;
    if (l->ct_bind(m_command, 1, &format, &status, &copied, &indicator) != CS_SUCCEED)
        return false;
    CS_INT rows = 0;
    CS_RETCODE answer = CS_SUCCEED;
    bool read = false;
    while ((answer = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows)) == CS_SUCCEED)
        read = true;
    if (answer != CS_END_DATA)
        return false;
    if (read) {
        m_returnValue = status;
        m_flags = static_cast<qbyte>(m_flags | 2);
    }
    return true;
}

// Advances to the next result that has columns, from one of three sources: sets already buffered,
// a description that moreResults kept, or the library. True with columnCount 0 means that no
// results are left. rowsAffected and rowCount keep the caller's values when nothing on the way
// sets them.
bool SybStatement::describeResults(qlong& columnCount, qlong& rowsAffected, qlong& rowCount)
{
    columnCount = 0;
    if (m_buffered) {
        // The next result set that a procedure call read whole.
        m_bufferedSet = {};
        m_bufferedNext = 0;
        m_bufferedBatch = 0;
        m_resultsPending = false;
        if (!m_bufferedSets.empty()) {
            m_bufferedSet = std::move(m_bufferedSets.front());
            m_bufferedSets.pop_front();
            columnCount = static_cast<qlong>(m_bufferedSet.formats.size());
            // -1 says that no affected-row count applies. The number of rows is exact here,
            // because the set was read whole.
            rowsAffected = -1;
            rowCount = static_cast<qlong>(m_bufferedSet.rows.size());
            m_resultsPending = columnCount > 0;
        }
        return true;
    }
    if (m_describedAhead) {
        columnCount = m_describedAhead->columns;
        rowsAffected = m_describedAhead->affected;
        rowCount = m_describedAhead->rows;
        m_describedAhead.reset();
        return true;
    }
    if (!m_command)
        return false;
    const SybCtLibrary* l = library();
    for (;;) {
        CS_INT type = 0;
        const CS_RETCODE answer = l->ct_results(m_command, &type);
        // Collected before the answer is looked at, because a server error can come with
        // CS_SUCCEED.
        const SybMessages::Summary messages = m_messages.summarize();
        bool failed = false;
        if (messages.count > 0) {
            // Information up to severity 10 is reported without failing
            // the command; anything graver fails it.
            if (messages.highestSeverity > 10 || messages.clientMessage)
                failed = true;
            else if (!m_reportedInformation) {
                // Reported once per execution, however many results carry information; execute
                // resets the flag.
                reportError(kErrorInformation);
                m_reportedInformation = true;
            }
        }
        if (!failed && answer == CS_END_RESULTS) {
            // The library has nothing more for this command, so the next execute need not cancel
            // it.
            m_commandActive = false;
            m_resultsPending = false;
            return true;
        }
        if (!failed && answer == CS_SUCCEED) {
            if (isRowResult(type)) {
                CS_INT count = 0;
                if (l->ct_res_info(m_command, CS_NUMDATA, &count, CS_UNUSED, nullptr) != CS_SUCCEED)
                    failed = true;
                else {
                    columnCount = count;
                    // The number of rows is unknown until they are fetched. Returning here leaves
                    // the set open on the command for fetchBatch.
                    rowCount = -1;
                    rowsAffected = -1;
                    if (type == CS_PARAM_RESULT)
                        m_flags = static_cast<qbyte>(m_flags | 1);
                    m_resultsPending = count > 0;
                    return true;
                }
            } else if (type == CS_STATUS_RESULT) {
                // The status is read at once and kept as $rpcreturnvalue; it
                // is not offered as a result set.
                if (!readStatus())
                    failed = true;
                continue;
            } else if (type == CS_CMD_DONE) {
                CS_INT rows = 0;
                // The library gives a negative count where none applies, which becomes 0. In a
                // batch of several commands the last count before the next row result stands.
                if (l->ct_res_info(m_command, CS_ROW_COUNT, &rows, CS_UNUSED, nullptr) == CS_SUCCEED)
                    rowsAffected = rows < 0 ? 0 : rows;
                continue;
            } else if (type == CS_CMD_SUCCEED) {
                continue;
            } else {
                failed = true;
            }
        } else {
            failed = true;
        }
        // The failure: a timeout of the connection is cancelled at once.
        const uint32_t client = static_cast<uint32_t>(messages.lastClientNumber);
        // The client number packs four bytes. Layer 1, origin 2, severity 2 and number 63 together
        // are 0x0102023F, and only this exact combination is cancelled with an attention.
        if (messages.clientMessage && ((client >> 24) & 0xFF) == 1 && ((client >> 16) & 0xFF) == 2
            && ((client >> 8) & 0xFF) == 2 && (client & 0xFF) == 63)
            l->ct_cancel(m_session->connection(), nullptr, CS_CANCEL_ATTN);
        return failExecution();
    }
}

// Reads everything the command still returns and discards the rows, though a return status is
// kept. On failure it only returns false and does not call failExecution: clear itself calls this
// method, and the two would call each other.
bool SybStatement::drainResults()
{
    const SybCtLibrary* l = library();
    for (;;) {
        CS_INT type = 0;
        const CS_RETCODE answer = l->ct_results(m_command, &type);
        const SybMessages::Summary messages = m_messages.summarize();
        if (messages.highestSeverity > 10 || messages.clientMessage)
            return false;
        if (answer == CS_END_RESULTS) {
            m_commandActive = false;
            return true;
        }
        if (answer != CS_SUCCEED)
            return false;
        if (isRowResult(type)) {
            CS_INT rows = 0;
            CS_RETCODE fetched = CS_SUCCEED;
            // Nothing is bound here, so each fetch just discards a row. The set must reach
            // CS_END_DATA before the next ct_results.
            while ((fetched = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows)) == CS_SUCCEED) { }
            if (fetched != CS_END_DATA)
                return false;
        } else if (type == CS_STATUS_RESULT) {
            if (!readStatus())
                return false;
        } else if (type != CS_CMD_DONE && type != CS_CMD_SUCCEED) {
            return false;
        }
    }
}

// For commands whose output does not matter. The outcome is saved before clear, which runs after a
// failed drain as well.
bool SybStatement::runCommand(const std::string& text)
{
    if (!prepare(text) || !execute())
        return false;
    const bool ok = drainResults();
    clear();
    return ok;
}

// Fetches the first column of the first row as text of at most 1024 bytes. A null gives an empty
// string and true, while a result without rows gives false. clear then drops the remaining rows.
bool SybStatement::firstValueText(const std::string& text, std::string& value)
{
    if (!prepare(text) || !execute())
        return false;
    qlong columns = 0, affected = 0, rows = 0;
    bool ok = describeResults(columns, affected, rows) && columns > 0;
    if (ok) {
        const SybCtLibrary* l = library();
        CS_DATAFMT format {};
        format.datatype = kSybChar;
        format.maxlength = 1024;
        format.count = 1;
        std::string buffer(1024, '\0');
        CS_INT copied = 0;
        CS_SMALLINT indicator = 0;
        CS_INT read = 0;
        ok = l->ct_bind(m_command, 1, &format, buffer.data(), &copied, &indicator) == CS_SUCCEED
            && l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read) == CS_SUCCEED;
        if (ok)
            value
                = indicator == -1 ? std::string() : buffer.substr(0, static_cast<size_t>(std::clamp(copied, 0, 1024)));
    }
    clear();
    return ok;
}

// The call for column 1 loads the formats of all columns and settles the batch size, so it must
// come first; calls for later columns only read m_formats.
bool SybStatement::describeColumn(qlong index, DamColumn& column)
{
    const SybCtLibrary* l = library();
    if (!m_command || !l)
        return false;
    std::vector<DamColumn>& columns = resultColumns();
    if (index == 1 && m_buffered) {
        // The formats were saved together with the rows, so the library is not asked about a set
        // it has already delivered.
        m_formats.assign(columns.size(), ColumnFormat {});
        m_anyChunked = false;
        for (size_t i = 0; i < columns.size() && i < m_bufferedSet.formats.size(); ++i)
            m_formats[i].format = m_bufferedSet.formats[i];
    } else if (index == 1) {
        m_formats.assign(columns.size(), ColumnFormat {});
        m_anyChunked = false;
        for (size_t i = 0; i < columns.size(); ++i)
            if (l->ct_describe(m_command, static_cast<CS_INT>(i + 1), &m_formats[i].format) != CS_SUCCEED)
                return false;
        if (batchSize() > 1) {
            // The batch shrinks until the widest column's buffer fits in
            // $maxbuffersize.
            CS_INT widest = 1;
            for (const ColumnFormat& f : m_formats)
                widest = std::max(widest, f.format.maxlength);
            fitBatchToBuffer(static_cast<uint64_t>(widest));
        }
    }
    if (index < 1 || static_cast<size_t>(index) > m_formats.size())
        return false;
    const CS_DATAFMT& format = m_formats[static_cast<size_t>(index - 1)].format;
    ColumnMapping mapping {};
    if (!mapResultType(format.datatype, format.maxlength, format.scale, m_session->moneyDecimals(), mapping))
        return false;
    // The reported length is kept within the name field, and the next line cuts the name at the
    // first zero byte inside that length.
    column.name.assign(format.name, static_cast<size_t>(std::clamp<CS_INT>(format.namelen, 0, CS_MAX_NAME - 1)));
    column.name.resize(strnlen(column.name.c_str(), column.name.size()));
    column.type = mapping.type;
    column.subtype = mapping.subtype;
    column.length = mapping.length;
    column.bufferKind = static_cast<DamBufferKind>(mapping.bufferKind);
    column.bindKind = mapping.bufferKind == 0 || mapping.bufferKind == 12 ? 0 : 2;
    column.acceptsNulls = (format.status & CS_CANBENULL) != 0;
    column.moduleType = format.datatype;
    // Values read whole at $rpc are stored by the module (storeModuleCell).
    column.phase = m_buffered ? DamPhase::Module : DamPhase::Batch;
    return true;
}

// Runs once all columns are described, since a single chunked column changes how the others are
// read.
void SybStatement::columnsDescribed()
{
    std::vector<DamColumn>& columns = resultColumns();
    m_anyChunked = std::any_of(columns.begin(), columns.end(), [](const DamColumn& c) { return c.chunked; });
    if (!m_anyChunked)
        return;
    // A value read in chunks must be read before the columns after it, so
    // every column is read row by row.
    for (DamColumn& column : columns) {
        column.phase = DamPhase::None;
        column.chunked = true;
    }
    // ct_get_data works on the current row only, so a batch may hold just one.
    setBatchSize(1);
}

// ct_bind keeps the addresses of the column's buffer and of the two lists below and writes to them
// at every fetch, so none of them may be resized while the result is being read.
bool SybStatement::bindColumn(qlong index, DamColumn& column)
{
    if (index < 1 || static_cast<size_t>(index) > m_formats.size())
        return false;
    ColumnFormat& f = m_formats[static_cast<size_t>(index - 1)];
    const size_t rows = static_cast<size_t>(batchSize());
    f.copied.assign(rows, 0);
    f.nulls.assign(rows, 0);
    CS_DATAFMT to {};
    to.datatype = boundType(static_cast<qlong>(column.bufferKind));
    // Characters leave one byte of each element for the terminator: an element size of 31 binds 30
    // bytes.
    to.maxlength = static_cast<CS_INT>(
        column.bufferKind == DamBufferKind::Characters ? column.elementSize - 1 : column.elementSize);
    // The library first writes its own CS_DATETIME into the element, and convertColumn later
    // replaces it with a datestamp in the same place.
    if (column.bufferKind == DamBufferKind::DateTime)
        to.maxlength = sizeof(CS_DATETIME);
    to.count = static_cast<CS_INT>(rows);
    to.format = CS_FMT_UNUSED;
    to.locale = m_session->locale();
    if (library()->ct_bind(
            m_command, static_cast<CS_INT>(index), &to, column.data.data(), f.copied.data(), f.nulls.data())
        != CS_SUCCEED)
        return false;
    f.bound = true;
    return true;
}

// Returns 0 when rows were read, 1 at the end of the set and 2 on failure.
qlong SybStatement::fetchBatch()
{
    if (m_buffered) {
        const size_t total = m_bufferedSet.rows.size();
        if (m_bufferedNext >= total) {
            m_resultsPending = false;
            return 1;
        }
        const size_t batch = static_cast<size_t>(batchSize() > 0 ? batchSize() : 1);
        const size_t n = std::min(total - m_bufferedNext, batch);
        // Remembers where the batch starts, while m_bufferedNext moves past it. With 25 rows and a
        // batch of 10 the calls deliver 10, 10 and 5 rows, and the fourth returns 1.
        m_bufferedBatch = m_bufferedNext;
        m_bufferedNext += n;
        rowsInBatch() = static_cast<qlong>(n);
        return 0;
    }
    if (!m_command)
        return 2;
    CS_INT rows = 0;
    const CS_RETCODE answer = library()->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows);
    if (answer == CS_SUCCEED) {
        rowsInBatch() = rows;
        // A new row has been reached, so readLargeChunk must begin a new value even if it is asked
        // for the same column as before.
        m_chunkDone = true;
        std::vector<DamColumn>& columns = resultColumns();
        for (size_t i = 0; i < columns.size() && i < m_formats.size(); ++i) {
            const ColumnFormat& f = m_formats[i];
            if (!f.bound)
                continue;
            // Merges the library's two lists into the framework's one: -1 for null, otherwise the
            // number of bytes copied.
            for (size_t r = 0; r < static_cast<size_t>(rows) && r < columns[i].indicators.size(); ++r)
                columns[i].indicators[r] = f.nulls[r] == -1 ? -1 : f.copied[r];
        }
        return 0;
    }
    if (answer == CS_END_DATA) {
        m_resultsPending = false;
        m_flags = static_cast<qbyte>(m_flags & ~3);
        return 1;
    }
    if (m_session && m_session->connectionIsDead())
        m_session->logoffDeadConnection();
    return 2;
}

// Decides which rows of the index catalogue are shown. Column 4 is 0 for a unique index, and rows
// where it is null describe no index and are skipped. Filter 0 keeps unique indexes, 1 the others,
// and any other value, such as the default 2, keeps both.
bool SybStatement::rowIsValid()
{
    if (resultKind() != DamResultKind::Indexes)
        return true;
    const size_t row = static_cast<size_t>(batchPosition() - 1);
    if (columnIsNull(4, row))
        return false;
    const bool unique = columnInteger(4, row) == 0;
    switch (m_indexFilter) {
    case 0:
        return unique;
    case 1:
        return !unique;
    default:
        return true;
    }
}

bool SybStatement::crackDateTime(const CS_DATETIME& value, bool small, datestamp& date) const
{
    CS_DATEREC parts {};
    if (library()->cs_dt_crack(m_session->context(), kSybDateTime, const_cast<CS_DATETIME*>(&value), &parts)
        != CS_SUCCEED)
        return false;
    date = datestamp {};
    date.year = static_cast<qshort>(parts.dateyear);
    // The library counts months from 0, so January arrives as 0 and becomes 1.
    date.month = static_cast<qbyte>(parts.datemonth + 1);
    date.day = static_cast<qbyte>(parts.datedmonth);
    date.hour = static_cast<qbyte>(parts.datehour);
    date.minute = static_cast<qbyte>(parts.dateminute);
    date.hasDate = 1;
    date.hasTime = 1;
    // The small type is exact only to the minute, so its seconds and hundredths stay marked as
    // absent.
    if (!small) {
        // Rounds milliseconds to hundredths: 994 gives 99, while 996 gives 100 and is held at 99
        // rather than carried into the next second.
        int hundredths = (parts.datemsecond + 5) / 10;
        date.second = static_cast<qbyte>(parts.datesecond);
        date.hundredths = static_cast<qbyte>(hundredths > 99 ? 99 : hundredths);
        date.hasSeconds = 1;
        date.hasHundredths = 1;
    }
    return true;
}

// Turns a fetched CS_DATETIME into a datestamp within the column's own buffer. It may run only
// once per row, because a second run would read the datestamp as a CS_DATETIME. False leaves the
// value as it is.
bool SybStatement::convertColumn(DamColumn& column, size_t row)
{
    if (column.bufferKind != DamBufferKind::DateTime || !m_session)
        return false;
    // The position comes from the address, so the column passed in must be an element of
    // resultColumns().
    const size_t index = static_cast<size_t>(&column - resultColumns().data());
    const bool small = index < m_formats.size() && m_formats[index].format.datatype == kSybDateTime4;
    qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    CS_DATETIME value {};
    // Copied out before the element is overwritten; memcpy also avoids any demand on the buffer's
    // alignment.
    std::memcpy(&value, element, sizeof value);
    datestamp date {};
    if (!crackDateTime(value, small, date)) {
        // A date that cannot be cracked is shown as null and does not fail the fetch.
        column.indicators[row] = -1;
        return true;
    }
    std::memcpy(element, &date, sizeof date);
    column.indicators[row] = sizeof(datestamp);
    return true;
}

// Returns 0 when more of the value follows, 2 when it is complete and 1 on failure. With room for
// 1000 bytes, a value of 2500 comes as 1000, 1000 and 500, with results 0, 0 and 2.
qlong SybStatement::readLargeChunk(qlong index, DamColumn& column)
{
    if (!m_command || index < 1 || static_cast<size_t>(index) > m_formats.size() || column.data.empty())
        return 1;
    const SybCtLibrary* l = library();
    const ColumnFormat& f = m_formats[static_cast<size_t>(index - 1)];
    // A finished value, a new row or another column starts a new value and a new byte count.
    if (m_chunkDone || m_chunkIndex != index) {
        m_chunkIndex = index;
        m_chunkTotal = 0;
        m_chunkDone = false;
    }
    auto finished = [](CS_RETCODE answer) { return answer == CS_END_ITEM || answer == CS_END_DATA; };
    if (column.bufferKind == DamBufferKind::Characters || column.bufferKind == DamBufferKind::Bytes) {
        const CS_INT room = static_cast<CS_INT>(
            column.bufferKind == DamBufferKind::Characters ? column.elementSize - 1 : column.elementSize);
        CS_INT length = 0;
        const CS_RETCODE answer
            = l->ct_get_data(m_command, static_cast<CS_INT>(index), column.data.data(), room, &length);
        if (answer != CS_SUCCEED && !finished(answer))
            return 1;
        column.indicators[0] = length;
        m_chunkTotal += length;
        if (answer == CS_SUCCEED)
            return 0;
        m_chunkDone = true;
        // ct_get_data gives no null indicator, so a value that ends without a single byte is taken
        // as null.
        if (m_chunkTotal == 0)
            column.indicators[0] = -1;
        return 2;
    }
    // Other values are read whole and converted into the column's buffer.
    unsigned char raw[64] = {};
    CS_INT length = 0;
    const CS_RETCODE answer = l->ct_get_data(m_command, static_cast<CS_INT>(index), raw, sizeof raw, &length);
    // CS_SUCCEED would mean that more data is waiting, so a value that does not fit in the 64
    // bytes is a failure.
    if (!finished(answer))
        return 1;
    m_chunkDone = true;
    const bool numeric = f.format.datatype == kSybNumeric || f.format.datatype == kSybDecimal;
    // A numeric starts with its precision and scale bytes. A length of 2 therefore means that no
    // digits followed, which is null as well.
    if (length == 0 || (numeric && length == 2)) {
        column.indicators[0] = -1;
        return 2;
    }
    if (column.bufferKind == DamBufferKind::DateTime) {
        CS_DATETIME value {};
        if (f.format.datatype == kSybDateTime && length == sizeof value) {
            std::memcpy(&value, raw, sizeof value);
        } else {
            CS_DATAFMT from = f.format;
            // The described maxlength is the column's upper limit, while the conversion needs the
            // length of this value.
            from.maxlength = length;
            CS_DATAFMT to {};
            to.datatype = kSybDateTime;
            to.maxlength = sizeof value;
            CS_INT out = 0;
            if (l->cs_convert(m_session->context(), &from, raw, &to, &value, &out) != CS_SUCCEED)
                return 1;
        }
        // Stored as a CS_DATETIME, just as a bound fetch leaves it, so that convertColumn handles
        // both alike.
        std::memcpy(column.data.data(), &value, sizeof value);
        column.indicators[0] = sizeof value;
        return 2;
    }
    CS_DATAFMT from = f.format;
    from.maxlength = length;
    CS_DATAFMT to {};
    to.datatype = boundType(static_cast<qlong>(column.bufferKind));
    to.maxlength = static_cast<CS_INT>(column.elementSize);
    CS_INT out = 0;
    if (l->cs_convert(m_session->context(), &from, raw, &to, column.data.data(), &out) != CS_SUCCEED)
        return 1;
    column.indicators[0] = out;
    return 2;
}

// Returns false when no further set has columns and also when looking for one fails. Call it once
// per set: a second call would discard the kept description and move on to the set after it.
bool SybStatement::moreResults()
{
    m_resultsPending = false;
    m_describedAhead.reset();
    if (m_buffered)
        return !m_bufferedSets.empty();
    if (!m_command || !m_commandActive)
        return false;
    // ct_results moves on to the next result: what it finds is kept for
    // the framework's describeResults that follows.
    Description next;
    if (!describeResults(next.columns, next.affected, next.rows) || next.columns == 0)
        return false;
    m_describedAhead = next;
    return true;
}

// Ends the command's work on the server if the connection is alive, and resets the local state in
// any case. A false result tells of the server side only; the statement can be prepared again
// either way.
bool SybStatement::clear()
{
    bool ok = true;
    const SybCtLibrary* l = library();
    if (m_command && connectionAlive()) {
        if (m_cursorDeclared) {
            CS_INT status = 0;
            // An open cursor is closed and deallocated in one step, while one that is already
            // closed only needs deallocating. A failed query leaves status 0 and takes the second
            // way.
            l->ct_cmd_props(m_command, CS_GET, CS_CUR_STATUS, &status, CS_UNUSED, nullptr);
            if (status & CS_CURSTAT_OPEN)
                l->ct_cursor(m_command, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_DEALLOC);
            else
                l->ct_cursor(m_command, CS_CURSOR_DEALLOC, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_UNUSED);
            ok = l->ct_send(m_command) == CS_SUCCEED && drainResults();
            m_cursorDeclared = false;
        } else {
            ok = l->ct_cancel(nullptr, m_command, CS_CANCEL_ALL) == CS_SUCCEED;
        }
    }
    m_commandState = 0;
    m_commandActive = false;
    m_resultsPending = false;
    m_returnValue.reset();
    m_describedAhead.reset();
    forgetBufferedSets();
    // The next command binds its own variables.
    m_binds.clear();
    // Clears bit 4 as well, which execute leaves standing between runs.
    m_flags = static_cast<qbyte>(m_flags & ~7);
    m_formats.clear();
    m_anyChunked = false;
    // 2 lets every index through rowIsValid, so a filter set by indexes does not reach a later
    // result.
    m_indexFilter = 2;
    m_chunkDone = true;
    return ok;
}

// The library is called only while the connection is alive. The pointer is cleared in either case,
// so ensureCommand allocates a new command.
bool SybStatement::drop()
{
    if (m_command && connectionAlive())
        library()->ct_cmd_drop(m_command);
    m_command = nullptr;
    m_cursorDeclared = false;
    return true;
}

// The queues are shared through the connection, so after clearing them the session and the other
// statements must start again too. This statement has just reset itself and is left out.
void SybStatement::resetErrors()
{
    m_messages.clearQueues();
    m_messages.reset();
    if (m_session) {
        m_session->resetSessionMessages();
        m_session->rereadStatementMessages(this);
    }
}

qlong SybStatement::nextNativeError(qlong& code, std::string& text)
{
    return m_messages.next(code, text);
}

// Leaves the results open for the framework to fetch, unlike runCommand. prepare drops all binds,
// so values must already be quoted within the text.
bool SybStatement::runCatalog(const std::string& text)
{
    if (!prepare(text))
        return false;
    return execute();
}

// "dbo.orders" gives owner dbo and table orders. Plain "orders" takes the name of the logged-on
// user as its owner, or an empty one without a session.
void SybStatement::splitName(const std::string& name, std::string& owner, std::string& table) const
{
    const size_t point = name.find('.');
    if (point == std::string::npos) {
        owner = m_session ? m_session->logonUser() : std::string();
        table = name;
    } else {
        owner = name.substr(0, point);
        table = name.substr(point + 1);
    }
}

bool SybStatement::tables(qlong tableType, const std::string& owner)
{
    // sp_tables expects each type in single quotes inside one string, hence the double quotes
    // around them. Types other than 1 and 2 list both tables and views.
    const char* types = tableType == 1 ? "\"'TABLE'\"" : tableType == 2 ? "\"'VIEW'\"" : "\"'TABLE','VIEW'\"";
    // An empty owner becomes the pattern %, which matches all owners.
    return runCatalog("sp_tables @table_name = '%', @table_owner = " + sybQuoted(owner.empty() ? "%" : owner)
        + ", @table_qualifier = NULL, @table_type = " + types);
}

bool SybStatement::columns(const std::string& tableName)
{
    std::string owner, table;
    splitName(tableName, owner, table);
    // A column that is the only column of an index gives three flags: 1,
    // the index's status bit 2048 (primary key) and status2 bit 2 (unique).
    const std::string single = "from sysindexes i where i.id = o.id and i.indid > 0 and i.indid < 255"
                               " and index_col(o.name, i.indid, 1, o.uid) = c.name"
                               " and index_col(o.name, i.indid, 2, o.uid) is null";
    // catalogCell reads these columns by position: 3 is the type, 4 the length, 5 the scale, 6 the
    // status, and 7 to 9 are the three index flags. Changing the select list means changing the
    // numbers there.
    return runCatalog("select c.colid, c.name, c.type, c.length, c.scale, c.status,"
                      " case when exists (select 1 "
        + single
        + ") then 1 else 0 end,"
          " (select max(i.status & 2048) "
        + single + "), (select max(i.status2 & 2) " + single
        + ") from syscolumns c, sysobjects o, sysusers u"
          " where c.id = o.id and o.uid = u.uid and o.name = "
        + sybQuoted(table) + " and u.name = " + sybQuoted(owner) + " order by c.colid");
}

bool SybStatement::indexes(const std::string& tableName, qlong indexType)
{
    std::string owner, table;
    splitName(tableName, owner, table);
    std::string text = "sp_statistics @table_name = " + sybQuoted(table);
    // splitName fills in the logon user when no owner was given, but the procedure gets an owner
    // only if the caller named one.
    if (tableName.find('.') != std::string::npos)
        text += ", @table_owner = " + sybQuoted(owner);
    if (!runCatalog(text))
        return false;
    // Set after the command has run, because a failed execution goes through clear, which would
    // reset the filter.
    m_indexFilter = indexType;
    return true;
}

// Translates the framework's cell numbers into columns of the catalogue query for the given kind
// of result. False means that the kind has no such cell.
bool SybStatement::catalogCell(DamResultKind kind, qlong cell, EXTfldval& value, size_t row)
{
    // Keeps a null as a null of character type instead of turning it into an empty string.
    auto text = [&](qlong column) {
        if (columnIsNull(column, row))
            value.setNull(kFftCharacter, 0);
        else
            damSetText(value, columnText(column, row));
        return true;
    };
    auto boolean = [&](bool on) {
        value.setBool(hostBoolean(on));
        return true;
    };
    if (kind == DamResultKind::Tables) {
        switch (cell) {
        case 1:
            return text(2);
        case 2:
            return text(3);
        case 3: {
            const std::string type = columnText(4, row);
            value.setLong(type == "TABLE" ? 1158 : type == "VIEW" ? 1159 : 3);
            return true;
        }
        case 4:
            return text(5);
        default:
            return false;
        }
    }
    if (kind == DamResultKind::Columns) {
        const qlong length = columnInteger(4, row);
        const qlong scale = columnInteger(5, row);
        const CS_INT sybaseType
            = sybTypeOfCharacter(static_cast<unsigned char>(columnInteger(3, row)), static_cast<CS_INT>(length));
        // Worked out before the cell is chosen, as several cells depend on it. If the type cannot
        // be mapped, the mapping is meant to start from kFftAny and zeros.
        ColumnMapping mapping { kFftAny, 0, 0, 0 };
        mapResultType(sybaseType, static_cast<CS_INT>(length), static_cast<CS_INT>(scale),
            m_session ? m_session->moneyDecimals() : 4, mapping);
        switch (cell) {
        case 3:
            return text(2);
        case 4: {
            // The host's own name of the column's host type.
            str255 name;
            // Only a character type is named with its length; other types pass 0.
            ECOgetDataTypeText(mapping.type, mapping.subtype, mapping.type == kFftCharacter ? length : 0, name);
            damSetText(value, name.cstring());
            return true;
        }
        case 5:
            value.setLong(mapping.type);
            return true;
        case 6:
            value.setLong(mapping.subtype);
            return true;
        case 7:
            damSetText(value, sybTypeName(sybaseType));
            return true;
        case 8:
            value.setLong(
                sybaseType == kSybChar || sybaseType == kSybBinary || sybaseType == kSybText || sybaseType == kSybImage
                    ? length
                    : 0);
            return true;
        case 9:
            value.setLong(sybaseType == kSybNumeric || sybaseType == kSybDecimal ? scale : 0);
            return true;
        case 10:
            // A bit column is reported as not accepting nulls, whatever its status says.
            return boolean(columnInteger(6, row) != 0 && sybaseType != kSybBit);
        case 11:
            return boolean(columnInteger(7, row) == 1);
        case 12:
            // Both flags must be set: 2048 in column 8 with 2 in column 9 gives true, 2048 with 0
            // gives false.
            return boolean(columnInteger(8, row) != 0 && columnInteger(9, row) != 0);
        default:
            return false;
        }
    }
    if (kind == DamResultKind::Indexes) {
        switch (cell) {
        case 1:
            return text(1);
        case 2:
            return text(2);
        case 3:
            return text(9);
        case 4:
            return text(6);
        case 5:
            if (columnIsNull(4, row)) {
                // Without a flag the answer is neither yes nor no, so the cell gets a value of its
                // own instead of passing through hostBoolean.
                value.setBool(3);
                return true;
            }
            return boolean(columnInteger(4, row) == 0);
        case 6:
            value.setLong(columnInteger(8, row));
            return true;
        default:
            return false;
        }
    }
    return false;
}

namespace {

// Bytes 3 to 0 of the last client message number.
qlong clientByte(qlong number, int shift)
{
    // For 0x0102023F the shifts 24, 16, 8 and 0 give 1, 2, 2 and 63. The unsigned cast keeps a set
    // top bit from spreading.
    return static_cast<qlong>((static_cast<uint32_t>(number) >> shift) & 0xFF);
}

} // namespace

// One static table serves all statements, so the returned span stays valid. Rows without a setter
// are read-only.
std::span<const DamPropertyRow<SybStatement>> SybStatement::moduleRows()
{
    using Row = DamPropertyRow<SybStatement>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    static const Row rows[] = {
        { damProperty(sybase::statement::kCtErrorLayer, kFftInteger, readOnly),
            [](SybStatement& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 24));
            } },
        { damProperty(sybase::statement::kCtErrorOrigin, kFftInteger, readOnly),
            [](SybStatement& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 16));
            } },
        { damProperty(sybase::statement::kCtErrorSeverity, kFftInteger, readOnly),
            [](SybStatement& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 8));
            } },
        { damProperty(sybase::statement::kCtErrorNumber, kFftInteger, readOnly),
            [](SybStatement& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 0));
            } },
        { damProperty(sybase::statement::kRpcParamsPending, kFftBoolean, readOnly),
            [](SybStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_flags & 1); } },
        { damProperty(sybase::statement::kEmptyStringIsBlank, kFftBoolean),
            [](SybStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_emptyStringIsBlank); },
            [](SybStatement& s, EXTfldval& v) {
                // Read by execute, so a change applies from the next execution, even with
                // variables that are already bound.
                s.m_emptyStringIsBlank = v.isTrue();
                return true;
            } },
        { damProperty(sybase::statement::kBindShort0dpAsSmallint, kFftBoolean),
            [](SybStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_shortZeroAsSmallint); },
            [](SybStatement& s, EXTfldval& v) {
                s.m_shortZeroAsSmallint = v.isTrue();
                return true;
            } },
    };
    return rows;
}

// False means only that the method is unknown. A known method returns true even when it fails and
// puts 1 or 0 in the result, unlike the session's version of this call.
bool SybStatement::moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult)
{
    bool ok = false;
    if (id == sybase::statement::kCancelResultSet)
        ok = cancelResultSet();
    else if (id == sybase::statement::kWriteLob)
        ok = writeLob(eci);
    else
        return false;
    result.setLong(ok ? 1 : 0);
    hasResult = true;
    return true;
}

// False until a return status has been read; execute and clear both forget the previous one.
bool SybStatement::returnValue(EXTfldval& value)
{
    if (!m_returnValue)
        return false;
    value.setLong(*m_returnValue);
    return true;
}

// Gives up the rest of the current result set and then moves on to the next one. It needs a set
// with columns that has not been read to its end.
bool SybStatement::cancelResultSet()
{
    if (!m_resultsPending) {
        reportError(dam::kErrorNoResults);
        return false;
    }
    if (!m_session || !m_command) {
        m_resultsPending = false;
        reportError(dam::kErrorNoSession);
        return false;
    }
    const SybCtLibrary* l = library();
    bool ok = true;
    if (m_buffered) {
        // The rows were read at the call: the set's remaining rows are
        // dropped.
        m_bufferedNext = m_bufferedSet.rows.size();
    } else if (m_cursorDeclared) {
        // The close is a command of its own and must be sent and its answer read before the
        // connection can go on.
        ok = l->ct_cursor(m_command, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_UNUSED) == CS_SUCCEED
            && l->ct_send(m_command) == CS_SUCCEED && drainResults();
        m_cursorDeclared = false;
    } else {
        // Discards only the current set, whereas CS_CANCEL_ALL would also lose the sets that
        // followLater results still hold.
        ok = l->ct_cancel(nullptr, m_command, CS_CANCEL_CURRENT) == CS_SUCCEED;
    }
    m_resultsPending = false;
    if (!ok) {
        reportError(dam::kErrorUnknownMethod);
        return false;
    }
    // A further result set stays pending with its columns described.
    if (!followResults()) {
        reportError(dam::kErrorUnknownMethod);
        return false;
    }
    return true;
}

// Writes parameter 1 into a text or image column in two stages: a select fetches the column's
// descriptor, then the data is sent with that descriptor. Parameters 2 and 3 name the table and
// column; 4 is an optional clause and 5 says whether the update is logged, which is the default.
bool SybStatement::writeLob(EXTCompInfo* eci)
{
    auto value = damParameter(eci, 1);
    if (!value || value->isNull() || value->isEmpty()) {
        setOwnMessage(kMessageNullValue);
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    auto characterText = [](EXTfldval* v, std::string& out) {
        if (!v)
            return false;
        ffttype type = 0;
        v->getType(type);
        if (type != kFftCharacter || v->isNull())
            return false;
        out = damValueText(*v);
        return true;
    };
    std::string table, column, where;
    auto tableValue = damParameter(eci, 2);
    // The table and column go into SQL text: only names are taken.
    if (!characterText(tableValue.get(), table) || table.empty() || !sybIsIdentifier(table)) {
        setOwnMessage(kMessageTableName);
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    auto columnValue = damParameter(eci, 3);
    // A table name may be qualified with a dot, a column name may not.
    if (!characterText(columnValue.get(), column) || column.empty() || !sybIsIdentifier(column)
        || column.find('.') != std::string::npos) {
        setOwnMessage(kMessageColumnName);
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    if (auto whereValue = damParameter(eci, 4)) {
        // The clause is appended to the select after a single blank, so it has to bring its own
        // keyword.
        if (!characterText(whereValue.get(), where)) {
            setOwnMessage(kMessageWhereClause);
            reportError(dam::kErrorWrongType);
            return false;
        }
    }
    bool useLog = true;
    if (auto logValue = damParameter(eci, 5))
        useLog = logValue->isTrue();
    if (!m_session || !m_session->connection()) {
        reportError(dam::kErrorNoSession);
        return false;
    }
    // The statement's one command serves both the select and the write, so whatever it had open
    // ends here.
    clearStatement();
    const SybCtLibrary* l = library();
    std::string select = "select " + column + " from " + table;
    if (!where.empty())
        select += " " + where;
    CS_IODESC descriptor {};
    bool ok = prepare(select) && execute();
    if (ok) {
        qlong columns = 0, affected = 0, rows = 0;
        ok = describeResults(columns, affected, rows) && columns > 0;
    }
    if (ok) {
        CS_DATAFMT format {};
        ok = l->ct_describe(m_command, 1, &format) == CS_SUCCEED;
        if (ok && format.datatype != kSybText && format.datatype != kSybImage) {
            setOwnMessage(kMessageNotLob);
            ok = false;
        }
    }
    if (ok) {
        CS_INT read = 0;
        char none = 0;
        CS_INT length = 0;
        // Asking for zero bytes transfers no data but makes the descriptor available to
        // ct_data_info. Several answers are fine at this point, so only CS_FAIL is refused. Only
        // the first selected row is used.
        ok = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read) == CS_SUCCEED
            && l->ct_get_data(m_command, 1, &none, 0, &length) != CS_FAIL
            && l->ct_data_info(m_command, CS_GET, 1, &descriptor) == CS_SUCCEED;
    }
    // Ends the select before the write is queued on the same command. The descriptor is a local
    // copy and stays usable.
    clear();
    if (!ok) {
        reportError(dam::kErrorUnknownMethod);
        return false;
    }
    std::string bytes;
    ffttype type = 0;
    value->getType(type);
    if (type == kFftList || type == kFftRow) {
        // A list goes as the host's byte image of it, whole.
        if (EXTgetListImage(*value, bytes) != ListImage::Done) {
            setOwnMessage(kMessageLobMemory);
            reportError(dam::kErrorUnknownMethod);
            return false;
        }
    } else if (type == kFftBinary || type == kFftPicture) {
        bytes.resize(static_cast<size_t>(value->getBinLen()));
        qlong length = 0;
        value->getBinary(static_cast<qlong>(bytes.size()), reinterpret_cast<qbyte*>(bytes.data()), length);
        bytes.resize(static_cast<size_t>(std::max<qlong>(0, length)));
    } else {
        bytes = damValueText(*value);
    }
    // Announces the total length in advance; the chunks sent below must add up to exactly this
    // number.
    descriptor.total_txtlen = static_cast<CS_INT>(bytes.size());
    descriptor.log_on_update = useLog ? CS_TRUE : CS_FALSE;
    // The order is fixed: start the send-data command, hand over the descriptor, then send the
    // chunks.
    ok = l->ct_command(m_command, CS_SEND_DATA_CMD, nullptr, CS_UNUSED, kColumnData) == CS_SUCCEED
        && l->ct_data_info(m_command, CS_SET, CS_UNUSED, &descriptor) == CS_SUCCEED;
    // At least 1, since a chunk size of 0 would keep the loop from advancing.
    const size_t chunk = static_cast<size_t>(std::max<qlong>(1, m_session->lobChunkSize()));
    // 10000 bytes with a chunk size of 4096 go as 4096, 4096 and 1808. The first failure stops the
    // loop.
    for (size_t at = 0; ok && at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        ok = l->ct_send_data(m_command, bytes.data() + at, static_cast<CS_INT>(n)) == CS_SUCCEED;
    }
    ok = ok && l->ct_send(m_command) == CS_SUCCEED;
    if (ok)
        m_commandActive = true;
    // The server's verdict on the write comes with the results, so success is known only after
    // they have been read.
    ok = ok && drainResults();
    clear();
    if (!ok) {
        reportError(dam::kErrorUnknownMethod);
        return false;
    }
    return true;
}
