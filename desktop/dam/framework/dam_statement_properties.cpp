// The statement's properties: assigning, with the framework's checks, and
// reading; $nextnativeerror.

#include "dam/dam_statement.h"

#include "dam_property_message.h"
#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

using namespace damstatement;

qlong DamStatement::propertyMessage(qulong message, qulong, qlong, EXTCompInfo* eci)
{
    m_eci = eci;
    const qlong id = damRequestId(eci);
    if (message == ECM_CANASSIGNPROPERTY) {
        if (id >= kStatementName && id <= kReturnValue)
            return 0;
        if (id == kUseCursor || id == kStripSpaces || id == kColumnDelimiter || id == kRowDelimiter)
            return 1;
        return canAssignProperty(id) ? 1 : 0;
    }
    return damSetOrReadProperty(*this, message, id, eci);
}

bool DamStatement::assignProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kUseCursor:
        m_useCursor = value.isTrue();
        return true;
    case kStripSpaces:
        m_stripSpaces = value.isTrue();
        return true;
    case kColumnDelimiter:
    case kRowDelimiter: {
        std::string text = damValueText(value);
        if (text.size() > kDelimiterMaximum)
            text.resize(kDelimiterMaximum);
        (id == kColumnDelimiter ? m_columnDelimiter : m_rowDelimiter) = text;
        return true;
    }
    default:
        if (!setProperty(id, value)) {
            reportError(dam::kErrorCannotAssign);
            return false;
        }
        return true;
    }
}

bool DamStatement::readProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kStatementName:
        damSetText(value, m_name);
        return true;
    case kSqlText:
        damSetText(value, m_sqlText);
        return true;
    case kResultsPending:
        value.setBool(hostBoolean(m_resultsPending));
        return true;
    case kState:
        damSetConstant(value, dam::kStatementStates, static_cast<qlong>(m_state));
        return true;
    case kRowsAffected:
        value.setLong(m_rowsAffected);
        return true;
    case kColumnCount:
        value.setLong(m_columnCount);
        return true;
    case kRowCount:
        value.setLong(m_rowCount);
        return true;
    case kRowsFetched:
        value.setLong(m_rowsFetched);
        return true;
    case kErrorCode:
        damSetConstant(value, dam::kErrorCodes, m_error.errorCode);
        return true;
    case kErrorText: {
        // Without the host's error-text library a statement's get fails.
        std::string text;
        if (!damErrorText(m_error.errorCode, text))
            return false;
        damSetText(value, text);
        return true;
    }
    case kNativeErrorCode:
        value.setLong(m_error.nativeCode);
        return true;
    case kNativeErrorText:
        damSetText(value, m_error.nativeText);
        return true;
    case kNativeErrorPending:
        value.setBool(hostBoolean(m_error.nativePending));
        return true;
    case kReturnValue:
        if (!returnValue(value))
            value.setNull(kFftCharacter, 0);
        return true;
    case kUseCursor:
        value.setBool(hostBoolean(m_useCursor));
        return true;
    case kStripSpaces:
        value.setBool(hostBoolean(m_stripSpaces));
        return true;
    case kMaxBufferSize:
        value.setLong(m_maxBufferSize);
        return true;
    case kBatchSize:
        value.setLong(m_batchSize);
        return true;
    case kColumnDelimiter:
        damSetText(value, m_columnDelimiter);
        return true;
    case kRowDelimiter:
        damSetText(value, m_rowDelimiter);
        return true;
    default:
        return getProperty(id, value);
    }
}
