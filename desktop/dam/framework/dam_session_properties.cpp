// The session's properties: which can be assigned, assigning with the
// framework's checks, and reading.

#include "dam/dam_session.h"

#include "dam_property_message.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_values.h"

namespace {

using namespace dam::session;

constexpr qlong kFirstProperty = kHostName;
constexpr qlong kLastProperty = kEncoding;

constexpr qlong kLowestLobSize = 256;
constexpr qlong kLargestBlobSize = 100000000;

// Host booleans cross as 2 (true) and 1 (false).
qshort hostBoolean(bool on)
{
    return on ? 2 : 1;
}

bool assignable(qlong id)
{
    switch (id) {
    case kTransactionMode:
    case kLobThreshold:
    case kLobChunkSize:
    case kMapTable:
    case kCharMap:
    case kEncoding:
    case kBlobSize:
    case kDefaultDate:
    case kStripSpaces:
    case kDecimalSeparator:
    case kThousandSeparator:
    case kEmptyDateIsNull:
        return true;
    default:
        return false;
    }
}

} // namespace

qlong DamSession::propertyMessage(qulong message, qulong /*wParam*/, qlong /*lParam*/, EXTCompInfo* eci)
{
    m_eci = eci;
    const qlong id = damRequestId(eci);
    if (message == ECM_CANASSIGNPROPERTY) {
        if (id >= kFirstProperty && id <= kLastProperty && id != kModuleQuery)
            return assignable(id) ? 1 : 0;
        return canAssignProperty(id) ? 1 : 0;
    }
    return damSetOrReadProperty(*this, message, id, eci);
}

bool DamSession::assignProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kTransactionMode: {
        if (m_state != 1) {
            reportError(dam::kErrorNotLoggedOn);
            return false;
        }
        if (m_allowsTransactions == 0) {
            reportError(dam::kErrorNoTransactions);
            return false;
        }
        bool ok = false;
        const qlong mode = damConstantNumber(value, dam::kTransactionModes, ok);
        if (!ok || mode < 0 || mode > 2) {
            reportError(dam::kErrorBadTransactionMode);
            return false;
        }
        return applyTransactionMode(mode);
    }
    case kLobThreshold: {
        const qlong threshold = value.getLong();
        if (threshold < kLowestLobSize) {
            reportError(dam::kErrorLobThreshold);
            return false;
        }
        m_lobThreshold = threshold;
        if (m_lobChunkSize > threshold)
            m_lobChunkSize = threshold;
        return true;
    }
    case kLobChunkSize: {
        const qlong size = value.getLong();
        if (size < kLowestLobSize || size > m_lobThreshold) {
            reportError(dam::kErrorLobChunkSize);
            return false;
        }
        m_lobChunkSize = size;
        return true;
    }
    case kCharMap: {
        bool ok = false;
        const qlong mode = damConstantNumber(value, dam::kCharMapModes, ok);
        if (ok && (mode == 0 || mode == 1)) {
            m_charMapMode = mode;
            return true;
        }
        if (ok && mode == 2) {
            // Table mode needs the loaded outgoing map.
            if (!m_outgoingMap.loaded) {
                reportError(dam::kErrorNoMapTable);
                return false;
            }
            m_charMapMode = 2;
            return true;
        }
        reportError(dam::kErrorBadMode);
        return false;
    }
    case kBlobSize: {
        const qlong size = value.getLong();
        if (size < 1 || size > kLargestBlobSize)
            return false;
        m_blobSize = size;
        return true;
    }
    case kDefaultDate: {
        datestamp date {};
        qbyte ok = 1;
        value.getDate(date, 0, &ok);
        if (!ok) {
            reportError(dam::kErrorCannotAssign);
            return false;
        }
        m_defaultDate = date;
        return true;
    }
    case kStripSpaces:
        m_stripSpaces = value.isTrue();
        return true;
    case kEmptyDateIsNull:
        m_emptyDateIsNull = value.isTrue();
        return true;
    case kDecimalSeparator:
    case kThousandSeparator: {
        const std::string text = damValueText(value);
        if (text.size() != 1) {
            reportError(dam::kErrorSeparator);
            return false;
        }
        (id == kDecimalSeparator ? m_sqlDecimalSeparator : m_sqlThousandSeparator) = text;
        return true;
    }
    case kEncoding: {
        bool ok = false;
        const qlong encoding = damConstantNumber(value, dam::kEncodings, ok);
        if (!ok || encoding < 0 || encoding > 2) {
            reportError(dam::kErrorBadMode);
            return false;
        }
        m_encoding = encoding;
        return true;
    }
    case kMapTable:
        return setMapTable(damValueText(value));
    default:
        if (id >= kFirstProperty && id <= kLastProperty && id != kModuleQuery) {
            reportError(dam::kErrorCannotAssign);
            return false;
        }
        if (!setProperty(id, value)) {
            reportError(dam::kErrorCannotAssign);
            return false;
        }
        return true;
    }
}

bool DamSession::readProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kHostName:
        damSetText(value, m_hostName);
        return true;
    case kUserName:
        damSetText(value, m_userName);
        return true;
    case kPassword:
        // The password is never kept, so it never reads back.
        damSetText(value, std::string());
        return true;
    case kState:
        damSetConstant(value, dam::kSessionStates, m_state);
        return true;
    case kTransactionMode:
        damSetConstant(value, dam::kTransactionModes, m_transactionMode);
        return true;
    case kAutoBeginTran:
        if (m_allowsTransactions == 1)
            value.setBool(hostBoolean(autoBegins()));
        else
            value.setLong(m_allowsTransactions);
        return true;
    case kCommitMode:
        damSetConstant(value, dam::kCommitModes, commitMode());
        return true;
    case kRollbackMode:
        damSetConstant(value, dam::kRollbackModes, rollbackMode());
        return true;
    case kLobThreshold:
        value.setLong(m_lobThreshold);
        return true;
    case kLobChunkSize:
        value.setLong(m_lobChunkSize);
        return true;
    case kErrorCode:
        damSetConstant(value, dam::kErrorCodes, m_error.errorCode);
        return true;
    case kErrorText: {
        // Without the host's error-text library the text is empty.
        std::string text;
        damErrorText(m_error.errorCode, text);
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
    case kMapTable:
        damSetText(value, m_mapTableName);
        return true;
    case kCharMap:
        damSetConstant(value, dam::kCharMapModes, m_charMapMode);
        return true;
    case kEncoding:
        damSetConstant(value, dam::kEncodings, m_encoding);
        return true;
    case kBlobSize:
        value.setLong(m_blobSize);
        return true;
    case kDefaultDate:
        value.setDate(m_defaultDate, 0);
        return true;
    case kStripSpaces:
        value.setBool(hostBoolean(m_stripSpaces));
        return true;
    case kDamName:
        damSetText(value, moduleString(1000));
        return true;
    case kVersion: {
        std::string text;
        if (m_state == 1 && !serverVersion(text))
            return false;
        damSetText(value, text);
        return true;
    }
    case kApiVersion: {
        std::string text;
        apiVersion(text);
        damSetText(value, text);
        return true;
    }
    case kDecimalSeparator:
        damSetText(value, m_sqlDecimalSeparator);
        return true;
    case kThousandSeparator:
        damSetText(value, m_sqlThousandSeparator);
        return true;
    case kAllowsTransactions:
        value.setBool(hostBoolean(m_allowsTransactions != 0));
        return true;
    case kEmptyDateIsNull:
        value.setBool(hostBoolean(m_emptyDateIsNull));
        return true;
    default:
        return getProperty(id, value);
    }
}
