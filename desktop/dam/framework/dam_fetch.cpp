// The fetch engine: the result columns' buffers bound for batches, rows
// moved from the batches into host lists ($fetch, $fetchinto), large
// values read in chunks, and further result sets.

#include "dam/dam_statement.h"

#include "common/utf16.h"
#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

#include "desktop/chrconv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace damstatement;

namespace {

// Character bytes of a wide column (UTF-16 code units in this machine's
// order, as the driver writes them) as the host's text bytes.
void wideToHostText(std::string& text)
{
    // The units go through UTF-8 to the host's set. The pair D83D DE00 becomes U+1F600, four UTF-8
    // bytes. An odd byte at the end makes no unit and is dropped.
    std::string utf8;
    utf8.reserve(text.size());
    const size_t units = text.size() / 2;
    auto unitAt = [&text](size_t i) {
        char16_t unit = 0;
        // Copied, not cast: text bytes need not be aligned for a char16_t.
        std::memcpy(&unit, text.data() + 2 * i, sizeof unit);
        return unit;
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(i);
        // A high surrogate in the last position has no partner to read, hence the bound; it then
        // falls to the branch below and becomes the replacement character.
        if (vxutf16::isHighSurrogate(c) && i + 1 < units && vxutf16::isLowSurrogate(unitAt(i + 1))) {
            c = vxutf16::combine(c, unitAt(i + 1));
            ++i;
        } else if (vxutf16::isSurrogate(c)) {
            c = 0xFFFD;
        }
        qbyte bytes[4];
        const qlong n = CHRunicode::utf8EncodeChar(c, bytes);
        utf8.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    if (utf8.empty()) {
        text.clear();
        return;
    }
    CHRconvFromEncodedCharacters host(
        1, reinterpret_cast<const qbyte*>(utf8.data()), static_cast<qlong>(utf8.size()), 2);
    text.assign(reinterpret_cast<const char*>(host.dataPtr()), static_cast<size_t>(host.len()));
}

} // namespace

// Last step for character values, run on the whole value after any wide conversion. Blanks are
// stripped first, so the test sees the bytes before the session's map changes them: "ab \t\n"
// becomes "ab". Blanks inside the text stay.
void DamStatement::fetchedText(std::string& text) const
{
    if (m_stripSpaces) {
        size_t length = text.size();
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\n'))
            --length;
        text.resize(length);
    }
    if (m_session)
        m_session->mapIncoming(text);
}

// The index counts from 1, the row from 0. An index or row out of range and a column without a
// buffer also answer null, so the two readers below can address the element without checks of
// their own.
bool DamStatement::columnIsNull(qlong index, size_t row)
{
    if (index < 1 || index > static_cast<qlong>(m_columns.size()))
        return true;
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    return row >= column.indicators.size() || column.indicators[row] < 0 || column.elementSize <= 0;
}

// Text and integer reader call each other, but each handles its own kinds, so the recursion ends
// after one step. Other kinds pass through an integer: a double of 3.7 reads as "3". The bytes are
// neither stripped nor mapped.
std::string DamStatement::columnText(qlong index, size_t row)
{
    if (columnIsNull(index, row))
        return {};
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    const qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    if (column.bufferKind != DamBufferKind::Characters)
        return std::to_string(columnInteger(index, row));
    // The indicator may give the value's full length, above what the buffer took; the last byte is
    // kept for the terminating zero. With an element of 256 and an indicator of 300, 255 bytes are
    // read.
    qlong length = static_cast<qlong>(column.indicators[row]);
    if (length > column.elementSize - 1)
        length = column.elementSize - 1;
    return std::string(reinterpret_cast<const char*>(element), static_cast<size_t>(length));
}

// A null answers 0 like a true zero, so a caller that must tell them apart asks columnIsNull
// first. Text is read up to its first non-digit ("12.5" gives 12), and a double loses its fraction
// (-2.9 gives -2).
qlong DamStatement::columnInteger(qlong index, size_t row)
{
    if (columnIsNull(index, row))
        return 0;
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    const qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    switch (column.bufferKind) {
    case DamBufferKind::Characters:
        return std::atoi(columnText(index, row).c_str());
    case DamBufferKind::Short: {
        int16_t n = 0;
        std::memcpy(&n, element, sizeof n);
        return n;
    }
    case DamBufferKind::Long:
    case DamBufferKind::Integer: {
        int32_t n = 0;
        std::memcpy(&n, element, sizeof n);
        return n;
    }
    case DamBufferKind::Double: {
        double n = 0;
        std::memcpy(&n, element, sizeof n);
        return static_cast<qlong>(n);
    }
    default:
        return 0;
    }
}

// Gives each sized column one block for the whole batch, with row r (from 0) at r * elementSize:
// elements of 40 bytes and a batch of 10 take 400 bytes, and the third row starts at 80.
bool DamStatement::bindColumns()
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        DamColumn& column = m_columns[i];
        if (m_batchSize <= 0 || column.elementSize <= 0)
            continue;
        try {
            column.data.assign(static_cast<size_t>(column.elementSize) * static_cast<size_t>(m_batchSize), 0);
            column.indicators.assign(static_cast<size_t>(m_batchSize), 0);
        } catch (...) {
            // Out of memory: reported as the buffers error.
            reportError(kErrorBuffers);
            return false;
        }
        // Binding follows the allocation, because assign may move the storage. Columns of another
        // phase get their buffers here but are not bound.
        if (column.phase == DamPhase::Batch && !bindColumn(static_cast<qlong>(i + 1), column)) {
            reportError(kErrorBindColumn);
            return false;
        }
    }
    return true;
}

// Takes a list or row to fill, a row count and an append flag, all optional. Without a list the
// one from an earlier fetch is used again. The rows themselves are moved by fetchRows.
DamFetchResult DamStatement::methodFetch(EXTCompInfo* eci)
{
    if (!m_resultsPending) {
        reportError(kErrorNoResults);
        return DamFetchResult::Error;
    }
    auto parameter = damParameter(eci, 1);
    if (parameter) {
        ffttype type = 0;
        qshort subtype = 0;
        parameter->getType(type, &subtype);
        if (type != kFftList && type != kFftRow) {
            reportError(dam::kErrorWrongType);
            return DamFetchResult::Error;
        }
        EXTqlist* list = parameter->getList(1);
        if (!list) {
            reportError(dam::kErrorHostService);
            return DamFetchResult::Error;
        }
        // The former target goes before m_target is overwritten. The list pointer is kept beside
        // the handle, because the handle is deleted at the end of the call and a later fetch
        // without a list needs the pointer to open a new one.
        dropTarget();
        m_target = list;
        m_callerList = list->getLstPtr();
        if (type == kFftRow || subtype != 0) {
            m_singleRow = true;
            m_batchSize = 1;
        }
    } else if (!m_target && m_callerList) {
        m_target = new (std::nothrow) EXTqlist(m_callerList);
        // Covers both failures: no memory for the handle, and a handle that found no list behind
        // the kept pointer.
        if (!m_target || !m_target->hasList()) {
            delete m_target;
            m_target = nullptr;
            reportError(dam::kErrorHostService);
            return DamFetchResult::Error;
        }
    }
    if (!m_target) {
        reportError(kErrorNoTarget);
        return DamFetchResult::Error;
    }
    // One row by default; a count of zero or below also means one.
    qlong count = 1;
    if (auto rows = damParameter(eci, 2)) {
        const qlong wanted = rows->getLong();
        count = wanted > 0 ? wanted : 1;
    }
    bool append = false;
    if (auto flag = damParameter(eci, 3))
        append = flag->isTrue();
    const DamFetchResult result = fetchRows(count, append);
    // The caller's list is the host's: its handle is closed while the list
    // is sure to live, before this call returns.
    if (!m_ownsTarget) {
        delete m_target;
        m_target = nullptr;
    }
    // Finished counts as a change too: without the append flag the list was emptied even if no row
    // came.
    if (result != DamFetchResult::Error && parameter) {
        ECOsetParameterChanged(eci, 1);
        ECOmarkParameter(eci, 1);
    }
    return result;
}

// Prepares the list's columns, limits the count, binds the buffers on the first fetch of a result
// set, then alternates between emptying the current batch and asking for the next. Rows left in a
// batch wait for the next call.
DamFetchResult DamStatement::fetchRows(qlong count, bool append)
{
    EXTqlist& list = *m_target;
    // Emptied before the row limit is worked out below, so that rows about to be replaced do not
    // use up the room.
    if (!append)
        list.empty();
    const std::span<const CatalogColumn> catalog = catalogTable(m_resultKind);
    // A list that already has columns keeps its own definition. An empty definition is taken from
    // the catalog table for catalog results, otherwise from the described result columns.
    if (list.colCnt() == 0 && !catalog.empty()) {
        for (size_t i = 0; i < catalog.size(); ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, catalog[i].nameString, name);
            list.addCol(catalog[i].type, 0, catalog[i].length, &name);
        }
        if (list.getCurRow() == 1)
            m_singleRow = true;
    } else if (list.colCnt() == 0) {
        for (const DamColumn& column : m_columns) {
            str255 name(reinterpret_cast<const qbyte*>(column.name.data()), static_cast<qlong>(column.name.size()));
            list.addCol(column.type == kFftAny ? kFftCharacter : column.type, column.subtype, column.length, &name);
        }
        if (list.getCurRow() == 1)
            m_singleRow = true;
    }
    // Fixed while the rows go in (each row asked it again before).
    m_listColumns = static_cast<size_t>(list.colCnt());
    if (m_singleRow) {
        count = 1;
    } else {
        // Only the room left is filled: with a maximum of 100 and 95 rows present, a request for
        // 10 becomes 5. In a full list the loop below does not run and the answer is More with no
        // rows.
        const qlong maximum = list.getRowMax();
        if (maximum > 0 && maximum - list.rowCnt() < count)
            count = maximum - list.rowCnt();
    }
    // Binding again in the middle of a result set would clear rows of the batch not yet stored, so
    // it happens only on entry to the Fetching state. Position 0 says that no batch is held.
    if (m_state != DamStatementState::Fetching) {
        m_batchPosition = 0;
        if (!bindColumns())
            return DamFetchResult::Error;
        m_state = DamStatementState::Fetching;
    }
    m_rowsFetched = 0;
    DamFetchResult result = DamFetchResult::More;
    // With batches of 5 and a count of 7, the first batch is stored whole and two rows of the
    // second; the position stays at 3, where the next call goes on. A result of exactly 5 rows
    // answers More to a request for 5, and only the next call finds the end.
    while (m_rowsFetched < count) {
        if (m_batchPosition != 0 && m_batchPosition <= m_rowsInBatch) {
            for (; m_batchPosition <= m_rowsInBatch && m_rowsFetched < count;) {
                // A row that is not valid is passed over without being counted, so further batches
                // may be read to reach the count.
                if (rowIsValid()) {
                    if (!storeRow(list, m_batchPosition)) {
                        reportError(kErrorFetch);
                        return DamFetchResult::Error;
                    }
                    ++m_rowsFetched;
                }
                ++m_batchPosition;
            }
            continue;
        }
        // Answers of fetchBatch: 0 is a batch to store from its first row, 1 the end of the rows,
        // 3 a row that counts as fetched without storeRow (position 2 steps over it), and anything
        // else an error.
        const qlong batch = fetchBatch();
        if (batch == 0) {
            m_batchPosition = 1;
        } else if (batch == 3) {
            m_batchPosition = 2;
            ++m_rowsFetched;
        } else {
            result = batch == 1 ? DamFetchResult::Finished : DamFetchResult::Error;
            if (batch != 1)
                reportError(kErrorFetch);
            break;
        }
    }
    // The caller still gets Finished for this set; a further set shows only in m_resultsPending,
    // which lets the next fetch through.
    if (result == DamFetchResult::Finished)
        followResults();
    return result;
}

// Moves on to the next result set and leaves the statement either ready to fetch from it or with
// nothing pending, in which case a later fetch reports kErrorNoResults. A failed description also
// ends the pending state.
bool DamStatement::followResults()
{
    bool ok = true;
    m_resultsPending = (moreResults() ? 1 : 0) & 1;
    if (m_resultsPending) {
        // A further result set: described now, its rows go to the next
        // fetch (which binds its columns anew).
        if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
            reportError(kErrorDescribe);
            m_resultsPending = false;
            // A result without columns has no rows to fetch, only its counts, so nothing stays
            // pending.
            ok = false;
        } else if (m_columnCount == 0) {
            m_resultsPending = false;
        } else {
            m_resultKind = DamResultKind::Normal;
            // Position 1 above 0 rows marks the batch as used up, so no row of the former set is
            // stored again. Leaving the Fetching state is what makes fetchRows bind the new
            // columns.
            m_rowsInBatch = 0;
            m_batchPosition = 1;
            m_state = m_executedDirectly ? DamStatementState::ExecutedDirectly : DamStatementState::Executed;
            if (!describeColumns()) {
                m_resultsPending = false;
                ok = false;
            }
        }
    }
    if (!m_resultsPending) {
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_state = m_executedDirectly ? DamStatementState::ExecutedDirectly : DamStatementState::Executed;
    }
    return ok;
}

// Fetches one row into a private list with a column for each variable, then copies the cells out
// to the variables.
DamFetchResult DamStatement::methodFetchInto(EXTCompInfo* eci)
{
    if (!m_resultsPending) {
        reportError(kErrorNoResults);
        return DamFetchResult::Error;
    }
    const qshort count = ECOgetParamCount(eci);
    if (count < 1) {
        reportError(dam::kErrorMissingParameter);
        return DamFetchResult::Error;
    }
    if (!makeOwnTarget())
        return DamFetchResult::Error;
    m_singleRow = true;
    m_batchSize = 1;
    // One column per variable, described as the host describes the
    // variable: type, subtype, length.
    for (qshort number = 1; number <= count; ++number) {
        // The columns are defined before the fetch, so fetchRows finds them and adds none from the
        // result. Each is named by its number.
        DamTypeDescriptor info {};
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, number);
        if (!parameter || !ECOgetValueInfo(parameter, info)) {
            reportError(dam::kErrorHostService);
            dropTarget();
            return DamFetchResult::Error;
        }
        str15 name;
        stri(number, name);
        m_target->addCol(info.type, info.subtype, info.length, &name);
    }
    // The row exists and is current before the fetch, so storeRow fills row 1 instead of adding
    // one. The append flag must be true below, or fetchRows would empty the list and lose it.
    if (m_target->insertRow() <= 0) {
        reportError(dam::kErrorHostService);
        dropTarget();
        return DamFetchResult::Error;
    }
    m_target->setCurRow(1);
    const DamFetchResult result = fetchRows(1, true);
    // Finished means that no row was stored; the variables then receive the cells of the row as it
    // was inserted.
    if (result != DamFetchResult::Error) {
        for (qshort number = 1; number <= count; ++number) {
            auto variable = damParameter(eci, number);
            if (!variable)
                continue;
            EXTfldval cell;
            ffttype type = 0;
            qshort subtype = 0;
            m_target->getColType(number, type, subtype);
            m_target->getColVal(1, number, type, subtype, cell);
            *variable = cell;
            ECOsetParameterChanged(eci, number);
        }
    }
    dropTarget();
    return result;
}

// Moves one row of the batch, whose position counts from 1, into the list. A single-row target has
// its row 1 cleared and filled again; other lists grow by a row.
bool DamStatement::storeRow(EXTqlist& list, qlong position)
{
    qlong row = 0;
    if (m_singleRow && list.getCurRow() == 1) {
        list.clearRow(1);
        row = 1;
    } else {
        row = list.insertRow();
        if (row <= 0) {
            reportError(kErrorAddRow);
            return false;
        }
    }
    const size_t at = static_cast<size_t>(position - 1);
    if (m_resultKind != DamResultKind::Normal) {
        const qlong count = static_cast<qlong>(catalogTable(m_resultKind).size());
        // Holds the row's type for its subtype cell, whose constant depends on it. This relies on
        // the type cell coming first: 5 before 6 for columns, 1 before 2 for procedure parameters.
        qlong rowType = 0;
        for (qlong cell = 1; cell <= count; ++cell) {
            EXTfldval value(nullptr, false);
            if (!list.getColValRef(row, static_cast<qshort>(cell), value, 1)) {
                reportError(kErrorStoreValue);
                return false;
            }
            if (!catalogCell(m_resultKind, cell, value, at)) {
                value.setNull(kFftCharacter, 0);
                continue;
            }
            // The type and subtype cells become the host's constants.
            const bool typeCell = (m_resultKind == DamResultKind::Columns && cell == 5)
                || (m_resultKind == DamResultKind::RpcParameters && cell == 1);
            const bool subtypeCell = (m_resultKind == DamResultKind::Columns && cell == 6)
                || (m_resultKind == DamResultKind::RpcParameters && cell == 2);
            if (typeCell) {
                rowType = value.getLong();
                catalogConstant(value, dam::kTypes);
            } else if (subtypeCell) {
                catalogSubtypeConstant(value, rowType);
            }
        }
        return true;
    }
    // A list of fewer columns ($fetchinto with fewer variables) takes the
    // first result columns. One holder serves every cell: it owns none of
    // the host's cells it is given.
    EXTfldval cell(nullptr, false);
    for (size_t i = 0; i < m_columns.size() && i < m_listColumns; ++i) {
        DamColumn& column = m_columns[i];
        if (!list.getColValRef(row, static_cast<qshort>(i + 1), cell, 1)) {
            reportError(kErrorStoreValue);
            return false;
        }
        // A module that keeps a column's values itself stores them; other
        // columns come from the framework's buffers.
        const bool stored = (column.phase == DamPhase::Module && storeModuleCell(cell, static_cast<qlong>(i + 1), at))
            || (column.chunked ? storeChunkedCell(cell, column, static_cast<qlong>(i + 1))
                               : storeCell(cell, column, at));
        // A module column whose storeModuleCell answers false has already fallen back to the
        // buffers. Only a failed chunk read gets here, since storeCell answers true even for
        // nulls.
        if (!stored)
            return false;
    }
    return true;
}

// Joins a large value from its parts. readLargeChunk answers 1 for a failure and 2 for the last
// part; any other answer is a full part with more to follow.
bool DamStatement::storeChunkedCell(EXTfldval& cell, DamColumn& column, qlong index)
{
    std::string held;
    for (bool first = true;; first = false) {
        const qlong answer = readLargeChunk(index, column);
        if (answer == 1) {
            reportError(kErrorLargeColumn);
            return false;
        }
        if (answer == 2 && first)
            return storeCell(cell, column, 0); // the value fitted one chunk
        // A character chunk ends in a terminating zero that is not data (a
        // zero code unit of two bytes in a wide column).
        const qlong terminator = column.bufferKind != DamBufferKind::Characters ? 0 : column.encoding == 1 ? 2 : 1;
        // Only the last part's indicator is used as its length. With an element of 4096, a full
        // character part gives 4095 bytes and a wide one 4094; a last part of 10 makes 4105 or
        // 4104 in all. An indicator outside the room counts as a full part.
        const qlong room = column.elementSize - terminator;
        qlong bytes = answer == 2 ? static_cast<qlong>(column.indicators[0]) : room;
        if (bytes < 0 || bytes > room)
            bytes = room;
        held.append(reinterpret_cast<const char*>(column.data.data()), static_cast<size_t>(bytes));
        if (answer == 2)
            break;
    }
    if (column.bufferKind == DamBufferKind::Bytes) {
        cell.setBinary(kFftBinary, reinterpret_cast<const qbyte*>(held.data()), static_cast<qlong>(held.size()), 255);
        return true;
    }
    // Converted and stripped only once joined: a surrogate pair may be split between two parts,
    // and blanks at the end of an inner part belong to the value.
    if (column.encoding == 1)
        wideToHostText(held);
    fetchedText(held);
    cell.setChar(held.data(), static_cast<qlong>(held.size()));
    return true;
}

// Stores one buffered element in the host's cell, with the row counted from 0. A column without a
// buffer or a row beyond the indicators gives a null, not an error.
bool DamStatement::storeCell(EXTfldval& cell, DamColumn& column, size_t at)
{
    if (column.elementSize <= 0 || at >= column.indicators.size()) {
        cell.setNull(kFftCharacter, 0);
        return true;
    }
    // The conversion runs before the indicator is read, since the date case below expects a
    // datestamp and its size as the length. Nulls have nothing to convert.
    if (column.indicators[at] >= 0 && damDateBufferKind(column.bufferKind))
        convertColumn(column, at);
    const int64_t indicator = column.indicators[at];
    if (indicator < 0) {
        cell.setNull(kFftCharacter, 0);
        return true;
    }
    const qbyte* element = column.data.data() + at * static_cast<size_t>(column.elementSize);
    switch (column.bufferKind) {
    case DamBufferKind::Characters: {
        qlong length = static_cast<qlong>(indicator);
        if (length > column.elementSize - 1)
            length = column.elementSize - 1;
        // The short way is open only if no step would alter the bytes: no wide conversion, no
        // stripping and no incoming map.
        if (column.encoding != 1 && !m_stripSpaces && !(m_session && m_session->mapsIncoming())) {
            // Nothing changes the bytes: the host takes them from the buffer.
            cell.setChar(reinterpret_cast<const char*>(element), length);
            break;
        }
        // The statement's own buffer keeps its room from cell to cell, so a
        // batch of text costs no allocation per value.
        m_cellText.assign(reinterpret_cast<const char*>(element), static_cast<size_t>(length));
        if (column.encoding == 1)
            wideToHostText(m_cellText);
        fetchedText(m_cellText);
        cell.setChar(m_cellText.data(), static_cast<qlong>(m_cellText.size()));
        break;
    }
    case DamBufferKind::Short: {
        // Elements lie at multiples of elementSize, which need not suit the number's alignment, so
        // numbers are copied out.
        int16_t n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setLong(n);
        break;
    }
    case DamBufferKind::Long:
    case DamBufferKind::Integer: {
        int32_t n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setLong(n);
        break;
    }
    case DamBufferKind::Float: {
        float n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setNum(n, column.subtype);
        break;
    }
    case DamBufferKind::Double: {
        double n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setNum(n, column.subtype);
        break;
    }
    case DamBufferKind::Bytes: {
        qlong length = static_cast<qlong>(indicator);
        // Binary data has no terminating zero, so the whole element counts, unlike the character
        // case.
        if (length > column.elementSize)
            length = column.elementSize;
        cell.setBinary(kFftBinary, element, length, 255);
        break;
    }
    case DamBufferKind::Date:
    case DamBufferKind::Time:
    case DamBufferKind::DateTime: {
        // Any other length means the element does not hold a datestamp; it becomes a null date
        // rather than being read as one.
        if (indicator != static_cast<int64_t>(sizeof(datestamp))) {
            cell.setNull(kFftDate, column.subtype);
            break;
        }
        datestamp date {};
        std::memcpy(&date, element, sizeof date);
        cell.setDate(date, column.subtype);
        break;
    }
    case DamBufferKind::Boolean:
        cell.setLong(element[0]);
        break;
    case DamBufferKind::UnsignedShort: {
        // Read unsigned, so the bytes FF FF give 65535, where the Short case gives -1. The two
        // tiny kinds differ likewise: FF is -1 or 255.
        uint16_t n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setLong(n);
        break;
    }
    case DamBufferKind::Tiny:
        cell.setLong(static_cast<int8_t>(element[0]));
        break;
    case DamBufferKind::UnsignedTiny:
        cell.setLong(element[0]);
        break;
    case DamBufferKind::Number: {
        double n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setNum(n, column.subtype);
        break;
    }
    default: {
        // A buffer kind of the module's own: the value's bytes as the
        // server's interface wrote them.
        qlong length = static_cast<qlong>(indicator);
        if (length > column.elementSize)
            length = column.elementSize;
        cell.setBinary(kFftBinary, element, length, 255);
        break;
    }
    }
    return true;
}
