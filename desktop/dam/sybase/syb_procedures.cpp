// Procedure calls of a statement ($rpc): the remote procedure command with
// the call's values as its parameters, its output parameters written back,
// and the result sets it returns read whole and handed out by $fetch.

#include "syb_statement.h"

#include "syb_session.h"
#include "syb_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"
#include "desktop/dam_services.h"

#include <algorithm>
#include <cstring>

bool SybStatement::rpc(const DamRpcDefinition& definition, EXTCompInfo* eci)
{
    if (!m_session || !m_session->connection()) {
        reportError(dam::kErrorNoSession);
        return false;
    }
    // The name goes to the server as the procedure's name: names only.
    if (!sybIsIdentifier(definition.name)) {
        reportError(dam::kErrorExecute);
        return false;
    }
    if (!ensureCommand()) {
        reportError(dam::kErrorPrepare);
        return false;
    }
    const SybCtLibrary* l = library();
    m_returnValue.reset();
    forgetBufferedSets();
    m_binds.clear();
    // The host takes the call's values into the bind record; each becomes
    // a typed variable through bindParameter.
    if (!bindVariables(eci))
        return false;
    std::vector<SybBindVariable> parameters;
    for (size_t i = 0; i < m_binds.size(); ++i) {
        // The return value is the procedure's status, not a parameter.
        if (static_cast<qlong>(i) == definition.returnValueIndex)
            continue;
        SybBindVariable v = m_binds[i];
        // An empty date (neither day nor time) goes as NULL when the
        // session says so, as it does in a statement's text.
        if (v.bufferKind == 12 && !v.isNull && !v.date.hasDate && !v.date.hasTime && m_session->emptyDateIsNull())
            v.isNull = true;
        const int message = sybDescribeParameter(v, true, m_shortZeroAsSmallint);
        if (message != 0) {
            setOwnMessage(message);
            reportError(dam::kErrorBindVariables);
            return false;
        }
        // Every parameter of a call travels as a parameter, never in text.
        v.bindKind = 2;
        parameters.push_back(std::move(v));
    }
    if (l->ct_command(
            m_command, CS_RPC_CMD, definition.name.data(), static_cast<CS_INT>(definition.name.size()), CS_UNUSED)
        != CS_SUCCEED) {
        reportError(dam::kErrorExecute);
        return false;
    }
    m_flags = static_cast<qbyte>(m_flags | 4);
    m_commandState = 1;
    if (!sendParameters(parameters)) {
        clear();
        reportError(dam::kErrorBindVariables);
        return false;
    }
    if (!sendAndCheck()) {
        reportError(dam::kErrorExecute);
        return false;
    }
    if (!copyOutputParameters(definition, eci)) {
        if (m_session && m_session->connectionIsDead())
            m_session->logoffDeadConnection();
        clear();
        reportError(dam::kErrorExecute);
        return false;
    }
    // An RPC command sends the procedure's name as its text.
    setSqlText(definition.name);
    return true;
}

bool SybStatement::copyOutputParameters(const DamRpcDefinition& definition, EXTCompInfo* eci)
{
    Description first;
    if (!describeResults(first.columns, first.affected, first.rows))
        return false;
    if (first.columns == 0) {
        m_describedAhead = first;
        return true;
    }
    if (m_flags & 1)
        return readOutputRow(definition, eci, first.columns);
    const bool outputs
        = std::any_of(definition.parameters.begin(), definition.parameters.end(), [](const DamRpcParameter& parameter) {
              return parameter.passType == DamPassType::Output || parameter.passType == DamPassType::InputOutput;
          });
    if (!outputs) {
        // Rows come first and no output follows: they stay for the
        // framework's describe that follows and are fetched as they come.
        m_describedAhead = first;
        return true;
    }
    // Rows come first and the outputs (which servers send after the rows)
    // can reach the call's variables only now: every result is read, the
    // result sets kept whole for $fetch and the parameter result copied
    // into the variables.
    std::deque<BufferedSet> sets;
    Description next = first;
    while (next.columns > 0) {
        if (m_flags & 1) {
            if (!readOutputRow(definition, eci, next.columns))
                return false;
        } else {
            BufferedSet set;
            if (!readBufferedSet(next.columns, set))
                return false;
            sets.push_back(std::move(set));
        }
        next = {};
        if (m_commandActive && !describeResults(next.columns, next.affected, next.rows))
            return false;
    }
    m_commandActive = false;
    m_bufferedSets = std::move(sets);
    m_buffered = true;
    m_resultsPending = false;
    return true;
}

bool SybStatement::readOutputRow(const DamRpcDefinition& definition, EXTCompInfo* eci, qlong columns)
{
    // The parameter result: one column per output parameter, in the order
    // the procedure's definition gives them.
    const SybCtLibrary* l = library();
    std::vector<CS_DATAFMT> formats(static_cast<size_t>(columns));
    for (size_t i = 0; i < formats.size(); ++i)
        if (l->ct_describe(m_command, static_cast<CS_INT>(i + 1), &formats[i]) != CS_SUCCEED)
            return false;
    CS_INT read = 0;
    CS_RETCODE fetched = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read);
    if (fetched == CS_SUCCEED) {
        const DamBindVars& record = bindVariableRecord();
        size_t column = 0;
        for (size_t i = 0; i < definition.parameters.size() && column < formats.size(); ++i) {
            const DamRpcParameter& parameter = definition.parameters[i];
            if (parameter.passType != DamPassType::Output && parameter.passType != DamPassType::InputOutput)
                continue;
            EXTfldval value;
            if (!readParameterValue(static_cast<CS_INT>(column + 1), formats[column], value))
                return false;
            ++column;
            if (parameter.type != kFftAny && !value.isNull())
                value.conv(static_cast<ffttype>(parameter.type), parameter.subtype);
            const qlong index = rpcParameterIndex(definition, static_cast<qlong>(i));
            if (index < 0 || index >= record.count || !record.vars || !record.vars[index].value)
                continue; // an output the call gave no variable for
            const DamBindVar& variable = record.vars[index];
            EXTfldval target(variable.value, false);
            target = value;
            ECOsetParameterChanged(eci, static_cast<qshort>(variable.descriptor));
        }
        while ((fetched = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read)) == CS_SUCCEED) { }
    }
    if (fetched != CS_END_DATA)
        return false;
    // Delivered into the variables: nothing is pending any more.
    m_flags = static_cast<qbyte>(m_flags & ~1);
    m_resultsPending = false;
    return true;
}

bool SybStatement::readBufferedSet(qlong columns, BufferedSet& set)
{
    const SybCtLibrary* l = library();
    set.formats.assign(static_cast<size_t>(columns), CS_DATAFMT {});
    for (size_t i = 0; i < set.formats.size(); ++i)
        if (l->ct_describe(m_command, static_cast<CS_INT>(i + 1), &set.formats[i]) != CS_SUCCEED)
            return false;
    for (;;) {
        CS_INT read = 0;
        const CS_RETCODE fetched = l->ct_fetch(m_command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read);
        if (fetched == CS_END_DATA)
            return true;
        if (fetched != CS_SUCCEED)
            return false;
        std::vector<std::unique_ptr<EXTfldval>> row;
        row.reserve(set.formats.size());
        for (size_t i = 0; i < set.formats.size(); ++i) {
            auto value = std::make_unique<EXTfldval>();
            // Characters are stripped and mapped when $fetch hands them out,
            // as fetched buffers are.
            if (!readParameterValue(static_cast<CS_INT>(i + 1), set.formats[i], *value, false))
                return false;
            row.push_back(std::move(value));
        }
        set.rows.push_back(std::move(row));
    }
}

void SybStatement::forgetBufferedSets()
{
    m_buffered = false;
    m_bufferedSets.clear();
    m_bufferedSet = {};
    m_bufferedNext = 0;
    m_bufferedBatch = 0;
}

bool SybStatement::storeModuleCell(EXTfldval& cell, qlong index, size_t row)
{
    const size_t at = m_bufferedBatch + row;
    if (!m_buffered || index < 1 || at >= m_bufferedSet.rows.size()
        || static_cast<size_t>(index) > m_bufferedSet.rows[at].size())
        return false;
    EXTfldval& value = *m_bufferedSet.rows[at][static_cast<size_t>(index - 1)];
    cell = value;
    const DamColumn& column = resultColumns()[static_cast<size_t>(index - 1)];
    if (column.type != kFftAny && !value.isNull())
        cell.conv(static_cast<ffttype>(column.type), column.subtype);
    ffttype type = 0;
    cell.getType(type);
    if (type == kFftCharacter && !cell.isNull()) {
        std::string text = damValueText(cell);
        if (!text.empty()) {
            fetchedText(text);
            damSetText(cell, text);
        }
    }
    return true;
}

bool SybStatement::readParameterValue(CS_INT item, const CS_DATAFMT& format, EXTfldval& value, bool mapCharacters)
{
    const SybCtLibrary* l = library();
    std::string raw;
    char chunk[1024];
    for (;;) {
        CS_INT length = 0;
        const CS_RETCODE answer = l->ct_get_data(m_command, item, chunk, sizeof chunk, &length);
        if (answer != CS_SUCCEED && answer != CS_END_ITEM && answer != CS_END_DATA)
            return false;
        raw.append(chunk, static_cast<size_t>(std::clamp<CS_INT>(length, 0, sizeof chunk)));
        if (answer != CS_SUCCEED)
            break;
    }
    ColumnMapping mapping {};
    if (!mapResultType(format.datatype, format.maxlength, format.scale, m_session->moneyDecimals(), mapping))
        return false;
    const bool numeric = format.datatype == kSybNumeric || format.datatype == kSybDecimal;
    if (raw.empty() || (numeric && raw.size() == 2)) {
        value.setNull(mapping.type, mapping.subtype);
        return true;
    }
    if (mapping.bufferKind == 0) {
        if (mapCharacters)
            m_session->mapIncoming(raw);
        value.setChar(raw.data(), static_cast<qlong>(raw.size()));
        return true;
    }
    if (mapping.bufferKind == 9) {
        value.setBinary(kFftBinary, reinterpret_cast<const qbyte*>(raw.data()), static_cast<qlong>(raw.size()), 255);
        return true;
    }
    // Other values through the library's conversion into the form the
    // module binds them as.
    CS_DATAFMT from = format;
    from.maxlength = static_cast<CS_INT>(raw.size());
    CS_DATAFMT to {};
    to.datatype = boundType(mapping.bufferKind);
    unsigned char converted[16] = {};
    to.maxlength = sizeof converted;
    CS_INT out = 0;
    if (l->cs_convert(m_session->context(), &from, raw.data(), &to, converted, &out) != CS_SUCCEED)
        return false;
    switch (mapping.bufferKind) {
    case 1: {
        int16_t n = 0;
        std::memcpy(&n, converted, sizeof n);
        value.setLong(n);
        return true;
    }
    case 4: {
        int32_t n = 0;
        std::memcpy(&n, converted, sizeof n);
        value.setLong(n);
        return true;
    }
    case 5: {
        float n = 0;
        std::memcpy(&n, converted, sizeof n);
        value.setNum(n, mapping.subtype);
        return true;
    }
    case 6: {
        double n = 0;
        std::memcpy(&n, converted, sizeof n);
        value.setNum(n, mapping.subtype);
        return true;
    }
    case 12: {
        CS_DATETIME stamp {};
        std::memcpy(&stamp, converted, sizeof stamp);
        datestamp date {};
        if (!crackDateTime(stamp, format.datatype == kSybDateTime4, date))
            return false;
        value.setDate(date, mapping.subtype);
        return true;
    }
    case 14:
        value.setBool(converted[0] ? 2 : 1);
        return true;
    default:
        return false;
    }
}
