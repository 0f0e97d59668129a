// Bind variables: the host's parse of the bind references in an SQL text,
// the variables' buffers described by the session's type map and filled
// from the host values, and values too large for their buffer sent in
// chunks after the execution started.

#include "dam/dam_statement.h"

#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

#include "desktop/chrconv.h"

#include <algorithm>
#include <cstring>

using namespace damstatement;

bool DamStatement::parseBindReferences(EXTCompInfo* eci, const std::string& text, std::string& serverText)
{
    // The host replaces each bind reference ("@[name]", "@[row.column]")
    // outside quoted literals by the session's placeholder and describes the
    // referenced variables with their types; the values are taken at each
    // execution. Values are always bound, never put into the SQL text.
    releaseBindVariables();
    serverText.clear();
    if (text.empty())
        return true;
    if (text.find("@[") == std::string::npos) {
        serverText = text;
        mapOutgoing(serverText);
        return true;
    }
    const std::string placeholder = m_session ? m_session->bindPlaceholder() : std::string("?");
    EXTfldval source, server;
    damSetText(source, text);
    if (DAMhostParseBindVars(eci ? eci->mCalcContext : nullptr, source, placeholder.c_str(), server, m_bindVars) != 0) {
        m_bindVars = DamBindVars {};
        reportError(kErrorBindVariables);
        return false;
    }
    serverText = damValueText(server);
    mapOutgoing(serverText);
    return true;
}

void DamStatement::mapOutgoing(std::string& text) const
{
    if (m_session)
        m_session->mapOutgoing(text);
}

std::string DamStatement::bindText(const DamBindVar& variable, EXTfldval& value)
{
    // A date-time whose type map row has a format text is completed from
    // $defaultdate and written in that format.
    std::string text = value.isNull() ? std::string() : damValueText(value);
    // A number with decimal places is written with the host's separators;
    // the server gets the session's SQL separators.
    if (m_session && variable.type == kFftNumber && (variable.subtype & 0x1F) != 0)
        m_session->exchangeSeparators(text);
    if (m_session && !value.isNull() && variable.type == kFftDate) {
        const DamTypeMapRow& row = m_session->typeMap().rows[DamTypeMap::rowOf(variable.type, variable.subtype)];
        if (!row.sqlTypeText.empty()) {
            datestamp date {};
            qbyte ok = 0;
            value.getDate(date, variable.subtype, &ok);
            if (ok) {
                m_session->completeDate(date);
                str255 format(reinterpret_cast<const qbyte*>(row.sqlTypeText.data()),
                    static_cast<qlong>(std::min<size_t>(row.sqlTypeText.size(), 255)));
                str255 written;
                DAMhostFormatDate(date, format, written);
                text = written.cstring();
            }
        }
    }
    return text;
}

bool DamStatement::bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value)
{
    // Modules without typed parameters get the value's text.
    std::string& text = m_bindValues[static_cast<size_t>(index - 1)];
    text = bindText(variable, value);
    mapOutgoing(text);
    return bindTextParameter(index, text);
}

bool DamStatement::describeVariable(const DamBindVar& variable, DamColumn& column, DamPhase phase)
{
    const DamTypeMapRow& row = m_session->typeMap().rows[DamTypeMap::rowOf(variable.type, variable.subtype)];
    column.type = variable.type;
    column.subtype = variable.subtype;
    column.bindKind = row.bindKind;
    column.bufferKind = row.bufferKind;
    column.precision = row.precision;
    const auto passType = static_cast<DamPassType>(variable.passType);
    column.passType
        = passType == DamPassType::Output || passType == DamPassType::InputOutput ? passType : DamPassType::Input;
    // Variables bound all at once (bind kind 1) or anew before each
    // execution (3) are set by the module itself.
    column.phase = row.bindKind == 1 || row.bindKind == 3 ? DamPhase::None : phase;
    column.length = variable.length;
    switch (variable.type) {
    case kFftPicture:
    case kFftBinary:
    case kFftList:
    case kFftRow:
    case kFftObject:
        // Their size is unknown until bound: as large as $blobsize allows.
        column.length = m_session->blobSize();
        [[fallthrough]];
    case kFftCharacter:
        if (column.length > m_session->lobThreshold()) {
            column.phase = DamPhase::None;
            column.elementSize = m_session->lobChunkSize();
        } else if (variable.type == kFftCharacter) {
            column.elementSize = m_session->byteLength(column.length + 1);
        } else {
            column.elementSize = column.length;
        }
        break;
    default:
        column.elementSize = row.elementSize;
        column.length = row.elementSize;
        break;
    }
    if (column.elementSize <= 0)
        column.elementSize = 4;
    try {
        column.data.assign(static_cast<size_t>(column.elementSize), 0);
        column.indicators.assign(1, 0);
    } catch (...) {
        // Out of memory: the variable gets no buffer and the bind fails.
        return false;
    }
    return true;
}

namespace {

// A value's own bytes (binary, picture, row or object data).
std::string valueBytes(EXTfldval& value)
{
    const qlong length = value.getBinLen();
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    qlong read = 0;
    if (length > 0)
        value.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), read);
    bytes.resize(static_cast<size_t>(read > 0 && read <= length ? read : 0));
    return bytes;
}

// Writes a number into a variable's buffer when it has room for it (a type
// map row may give a fixed-size kind a smaller element); the caller fails
// the binding when the returned size is above the element size.
template <typename T> size_t putNumber(std::vector<qbyte>& element, T number)
{
    if (sizeof number <= element.size())
        std::memcpy(element.data(), &number, sizeof number);
    return sizeof number;
}

} // namespace

bool DamStatement::fillVariable(const DamBindVar& variable, EXTfldval& value, DamColumn& column)
{
    column.chunked = false;
    column.held.clear();
    column.chunkOffset = 0;
    bool null = value.isNull() || column.passType == DamPassType::Output;
    if (!null && variable.type == kFftDate && m_session->emptyDateIsNull() && value.isEmpty())
        null = true;
    if (null) {
        column.indicators[0] = -1;
        return true;
    }
    qbyte* element = column.data.data();
    size_t length = 0;
    switch (column.bufferKind) {
    case DamBufferKind::Characters:
    case DamBufferKind::Bytes: {
        std::string bytes;
        switch (variable.type) {
        case kFftPicture:
        case kFftBinary:
            bytes = valueBytes(value);
            break;
        case kFftList:
        case kFftRow:
        case kFftObject: {
            // A list (or a row or object holding one) is the host's byte
            // image of it; any other such value its own bytes.
            const ListImage image = EXTgetListImage(value, bytes);
            if (image == ListImage::NoMemory)
                return false;
            if (image == ListImage::NoList)
                bytes = valueBytes(value);
            break;
        }
        case kFftCharacter:
        case kFftDate:
            bytes = bindText(variable, value);
            break;
        default:
            if (column.bufferKind == DamBufferKind::Bytes) {
                bytes = valueBytes(value);
                if (bytes.size() > 255)
                    bytes.resize(255);
            } else {
                bytes = bindText(variable, value);
            }
            break;
        }
        if (column.bufferKind == DamBufferKind::Characters)
            mapOutgoing(bytes);
        const size_t room = static_cast<size_t>(column.elementSize);
        column.indicators[0] = static_cast<int64_t>(bytes.size());
        if (bytes.size() > room) {
            // The first part goes in the buffer, the rest after execution.
            std::memcpy(element, bytes.data(), room);
            column.chunked = true;
            column.chunkOffset = room;
            column.held = std::move(bytes);
        } else {
            std::memcpy(element, bytes.data(), bytes.size());
            if (bytes.size() < room)
                element[bytes.size()] = 0;
        }
        return true;
    }
    case DamBufferKind::Short:
    case DamBufferKind::UnsignedShort:
        length = putNumber(column.data, static_cast<int16_t>(value.getLong()));
        break;
    case DamBufferKind::Long:
    case DamBufferKind::Integer:
        length = putNumber(column.data, static_cast<int32_t>(value.getLong()));
        break;
    case DamBufferKind::Tiny:
    case DamBufferKind::UnsignedTiny:
        length = putNumber(column.data, static_cast<int8_t>(value.getLong()));
        break;
    case DamBufferKind::Float:
    case DamBufferKind::Double:
    case DamBufferKind::Number: {
        double number = 0;
        qshort decimals = 0;
        value.getNum(number, decimals);
        length = column.bufferKind == DamBufferKind::Float ? putNumber(column.data, static_cast<float>(number))
                                                           : putNumber(column.data, number);
        break;
    }
    case DamBufferKind::Date:
    case DamBufferKind::Time:
    case DamBufferKind::DateTime: {
        datestamp date {};
        value.getDate(date, variable.subtype);
        m_session->completeDate(date);
        length = putNumber(column.data, date);
        break;
    }
    case DamBufferKind::Boolean:
        length = putNumber(column.data, static_cast<qbyte>(value.isTrue() ? 1 : 0));
        break;
    default:
        column.indicators[0] = -1;
        return true;
    }
    if (length > static_cast<size_t>(column.elementSize))
        return false;
    column.indicators[0] = static_cast<int64_t>(length);
    return true;
}

qlong DamStatement::nextOutgoingChunk(DamColumn& variable, qlong& length)
{
    length = 0;
    if (!variable.chunked || variable.indicators.empty() || variable.indicators[0] < 0 || variable.elementSize <= 0
        || variable.chunkOffset >= variable.held.size())
        return 1;
    const size_t left = variable.held.size() - variable.chunkOffset;
    const size_t part = std::min(left, static_cast<size_t>(variable.elementSize));
    std::memcpy(variable.data.data(), variable.held.data() + variable.chunkOffset, part);
    if (part < static_cast<size_t>(variable.elementSize))
        variable.data[part] = 0;
    length = static_cast<qlong>(part);
    variable.chunkOffset += part;
    if (variable.chunkOffset < variable.held.size())
        return 0;
    // Sent whole: a further sending starts after the first part again.
    variable.chunkOffset = std::min(variable.held.size(), static_cast<size_t>(variable.elementSize));
    return 2;
}

bool DamStatement::sendLargeVariables()
{
    for (size_t i = 0; i < m_variables.size(); ++i) {
        DamColumn& variable = m_variables[i];
        if (!variable.chunked)
            continue;
        if (!sendLargeParameter(static_cast<qlong>(i + 1), variable)) {
            if (m_error.errorCode == 0)
                reportError(kErrorSendLarge);
            return false;
        }
    }
    return true;
}

bool DamStatement::describeVariables(DamPhase phase)
{
    const size_t count = m_bindVars.count > 0 ? static_cast<size_t>(m_bindVars.count) : 0;
    m_variablesBound = false;
    m_bindValues.assign(count, std::string());
    m_variables.clear();
    if (count == 0 || !bindsVariableBuffers())
        return true;
    if (!m_session) {
        reportError(kErrorNoSession);
        return false;
    }
    try {
        m_variables.assign(count, DamColumn {});
    } catch (...) {
        // Out of memory: reported as the buffers error.
        reportError(kErrorBuffers);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!describeVariable(m_bindVars.vars[i], m_variables[i], phase)) {
            reportError(kErrorBuffers);
            return false;
        }
    }
    return true;
}

bool DamStatement::setVariables(DamPhase phase)
{
    for (size_t i = 0; i < m_variables.size(); ++i) {
        DamColumn& variable = m_variables[i];
        if (variable.phase != phase)
            continue;
        if (!setParameter(static_cast<qlong>(i + 1), variable)) {
            if (m_error.errorCode == 0)
                reportError(kErrorSetParameter);
            return false;
        }
    }
    return true;
}

bool DamStatement::takeValues(EXTCompInfo* eci)
{
    return m_bindVars.count > 0 && DAMhostParamsToBindVars(eci, m_bindVars) == 0 && m_bindVars.vars;
}

bool DamStatement::fillVariables()
{
    const size_t count = m_bindVars.count > 0 ? static_cast<size_t>(m_bindVars.count) : 0;
    const bool buffers = !m_variables.empty();
    m_variablesBound = false;
    for (size_t i = 0; i < count; ++i) {
        const DamBindVar& variable = m_bindVars.vars[i];
        if (!variable.value && static_cast<DamPassType>(variable.passType) != DamPassType::Output) {
            reportError(kErrorBindVariables);
            return false;
        }
        // An output without a host value goes as a null of its type.
        EXTfldval outputOnly;
        if (!variable.value)
            outputOnly.setNull(variable.type, variable.subtype);
        EXTfldval value(variable.value ? variable.value : outputOnly.getFldVal(), false);
        const auto index = static_cast<qlong>(i + 1);
        bool bound = false;
        if (!buffers) {
            bound = bindParameter(index, variable, value);
        } else {
            // A variable the module moves itself (bind kind 0) gets its value
            // handed over; the others are set from their buffers by phase.
            DamColumn& column = m_variables[i];
            bound = fillVariable(variable, value, column);
            if (bound && column.bindKind == 0 && column.phase != DamPhase::Module && column.indicators[0] >= 0)
                bound = bindParameter(index, variable, value);
        }
        if (!bound) {
            reportError(kErrorBindVariables);
            return false;
        }
    }
    if (!bindParameters(m_variables)) {
        if (m_error.errorCode == 0)
            reportError(kErrorBindVariables);
        return false;
    }
    m_variablesBound = true;
    return true;
}

void DamStatement::restoreFirstParts()
{
    // A chunked variable's buffer holds the last part it sent; sending the
    // value again starts with its first part.
    for (DamColumn& variable : m_variables) {
        if (!variable.chunked || variable.held.empty())
            continue;
        const size_t part = std::min(variable.held.size(), static_cast<size_t>(variable.elementSize));
        std::memcpy(variable.data.data(), variable.held.data(), part);
        variable.chunkOffset = part;
    }
}

bool DamStatement::bindVariables(EXTCompInfo* eci)
{
    // Described, given their values and set in one step: $execdirect and
    // procedure calls.
    if (!describeVariables(DamPhase::Execute))
        return false;
    if (!m_variables.empty() && !describeParameters(m_variables)) {
        if (m_error.errorCode == 0)
            reportError(kErrorBindVariables);
        return false;
    }
    if (m_bindVars.count > 0 && !takeValues(eci)) {
        reportError(kErrorBindVariables);
        return false;
    }
    return fillVariables() && setVariables(DamPhase::Execute);
}

bool DamStatement::bindForExecution(EXTCompInfo* eci)
{
    if (m_bindVars.count <= 0 || !eci)
        return true;
    const bool rebind = std::any_of(
        m_variables.begin(), m_variables.end(), [](const DamColumn& variable) { return variable.bindKind == 3; });
    if (rebind)
        m_state = DamStatementState::Prepared;
    if (takeValues(eci)) {
        if (!fillVariables())
            return false;
    } else if (m_variablesBound) {
        // The host cannot hand the values over: the values bound before are
        // used again.
        restoreFirstParts();
    } else {
        // Nothing was bound yet, so there is nothing to use.
        reportError(kErrorBindVariables);
        return false;
    }
    if (rebind && !rebindParameters(m_variables)) {
        if (m_error.errorCode == 0)
            reportError(kErrorBindVariables);
        return false;
    }
    return setVariables(DamPhase::Execute);
}
