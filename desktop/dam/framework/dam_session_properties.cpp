// The session's properties as rows: which can be assigned, assigning with
// the framework's checks, and reading; the module's own rows follow them.

#include "dam/dam_session.h"

#include "dam_property_message.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_values.h"

namespace {

using namespace dam::session;

// Shared lower bound of the threshold and the chunk size, so a threshold of exactly 256 still
// leaves one valid chunk size, 256 itself.
constexpr qlong kLowestLobSize = 256;
// Inclusive upper bound: a blob size of 100000000 is accepted, 100000001 is refused.
constexpr qlong kLargestBlobSize = 100000000;

// Stores the number as a constant of the given group and returns the field type a reader has to
// report. The rows for states, modes, encodings and error codes can therefore use it as their
// whole reader.
qlong readConstant(EXTfldval& value, dam::ConstantGroup group, qlong number)
{
    damSetConstant(value, group, number);
    return kFftInteger;
}

constexpr qlong kReadOnly = dam::kPropertyReadOnly;

} // namespace

// Builds the table once, on the first call, and hands out a view of it. The lambdas capture
// nothing and get the session as an argument, so one static table serves every session. A row
// holds the property's description and its reader, then an assigner where assignment is handled
// here. Being written inside a member function, the lambdas may use the session's private members.
std::span<const DamPropertyRow<DamSession>> DamSession::propertyRows()
{
    // The framework's writers report their own failures.
    constexpr qlong ownReport = 0;
    using Row = DamPropertyRow<DamSession>;
    // In the fixed order of the class table, which modules rely on.
    static const Row rows[] = {
        { damProperty(kHostName, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_hostName); } },
        { damProperty(kUserName, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_userName); } },
        // The password is never kept, so it never reads back.
        { damProperty(kPassword, kFftCharacter, kReadOnly),
            [](DamSession&, EXTfldval& v) { return dam::textValue(v, std::string()); } },
        { damProperty(kState, kFftInteger, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kSessionStates, s.m_state); } },
        { damProperty(kTransactionMode, kFftInteger),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kTransactionModes, s.m_transactionMode); },
            [](DamSession& s, EXTfldval& v) {
                // The checks run from the connection to the value, and the first that fails
                // decides the error. An invalid mode assigned while logged off therefore reports
                // kErrorNotLoggedOn, not kErrorBadTransactionMode.
                if (s.m_state != 1) {
                    s.reportError(dam::kErrorNotLoggedOn);
                    return false;
                }
                // Only 0 refuses the assignment. Other values than 1 pass here, although the
                // kAutoBeginTran reader below treats them differently from 1.
                if (s.m_allowsTransactions == 0) {
                    s.reportError(dam::kErrorNoTransactions);
                    return false;
                }
                bool ok = false;
                const qlong mode = damConstantNumber(v, dam::kTransactionModes, ok);
                // Both tests are needed: ok covers the conversion of the value, the range covers a
                // number that converts but is no mode. 0, 1 and 2 pass, 3 is refused.
                if (!ok || mode < 0 || mode > 2) {
                    s.reportError(dam::kErrorBadTransactionMode);
                    return false;
                }
                // Nothing is stored here. applyTransactionMode carries out the change, and its
                // result becomes the result of the assignment.
                return s.applyTransactionMode(mode);
            },
            nullptr, ownReport },
        { damProperty(kAutoBeginTran, kFftBoolean, kReadOnly),
            [](DamSession& s, EXTfldval& v) {
                // The type of the answer depends on the value: exactly 1 gives a Boolean from
                // autoBegins(), any other number is handed out unchanged as an integer. A session
                // with 0 here reads as integer 0, so a caller must not count on a Boolean.
                if (s.m_allowsTransactions == 1)
                    return dam::booleanValue(v, s.autoBegins());
                return dam::integerValue(v, s.m_allowsTransactions);
            } },
        { damProperty(kCommitMode, kFftInteger, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kCommitModes, s.commitMode()); } },
        { damProperty(kRollbackMode, kFftInteger, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kRollbackModes, s.rollbackMode()); } },
        { damProperty(kLobThreshold, kFftInteger),
            [](DamSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_lobThreshold); },
            [](DamSession& s, EXTfldval& v) {
                const qlong threshold = v.getLong();
                // There is no upper limit here, only the floor of 256. A refused value leaves both
                // the threshold and the chunk size as they were.
                if (threshold < kLowestLobSize) {
                    s.reportError(dam::kErrorLobThreshold);
                    return false;
                }
                s.m_lobThreshold = threshold;
                // Keeps the rule that a chunk is never larger than the threshold. With a chunk
                // size of 4000, lowering the threshold to 1000 also lowers the chunk size to 1000;
                // raising the threshold again later does not bring the 4000 back.
                if (s.m_lobChunkSize > threshold)
                    s.m_lobChunkSize = threshold;
                return true;
            },
            nullptr, ownReport },
        { damProperty(kLobChunkSize, kFftInteger),
            [](DamSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_lobChunkSize); },
            [](DamSession& s, EXTfldval& v) {
                const qlong size = v.getLong();
                // The current threshold is the inclusive upper limit, so the order of assignments
                // matters. With a threshold of 1000, a chunk size of 4000 is refused until the
                // threshold has been raised to at least 4000.
                if (size < kLowestLobSize || size > s.m_lobThreshold) {
                    s.reportError(dam::kErrorLobChunkSize);
                    return false;
                }
                s.m_lobChunkSize = size;
                return true;
            },
            nullptr, ownReport },
        { damProperty(kErrorCode, kFftInteger, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kErrorCodes, s.m_error.errorCode); } },
        // Without the host's error-text library the text is empty.
        { damProperty(kErrorText, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) {
                std::string text;
                damErrorText(s.m_error.errorCode, text);
                return dam::textValue(v, text);
            } },
        { damProperty(kNativeErrorCode, kFftInteger, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_error.nativeCode); } },
        { damProperty(kNativeErrorText, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_error.nativeText); } },
        { damProperty(kNativeErrorPending, kFftBoolean, kReadOnly),
            [](DamSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_error.nativePending); } },
        { damProperty(kMapTable, kFftCharacter),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_mapTableName); },
            [](DamSession& s, EXTfldval& v) { return s.setMapTable(damValueText(v)); }, nullptr, ownReport },
        { damProperty(kCharMap, kFftInteger),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kCharMapModes, s.m_charMapMode); },
            [](DamSession& s, EXTfldval& v) {
                bool ok = false;
                const qlong mode = damConstantNumber(v, dam::kCharMapModes, ok);
                // Modes 0 and 1 need no map and take effect at once, whether or not a map table is
                // loaded.
                if (ok && (mode == 0 || mode == 1)) {
                    s.m_charMapMode = mode;
                    return true;
                }
                if (ok && mode == 2) {
                    // Table mode needs the loaded outgoing map.
                    if (!s.m_outgoingMap.loaded) {
                        // The mode in force stays unchanged on this refusal, so kMapTable has to
                        // be assigned successfully before mode 2 can be chosen.
                        s.reportError(dam::kErrorNoMapTable);
                        return false;
                    }
                    s.m_charMapMode = 2;
                    return true;
                }
                // Reached when the value could not be converted or when its number lies outside 0
                // to 2.
                s.reportError(dam::kErrorBadMode);
                return false;
            },
            nullptr, ownReport },
        { damProperty(kEncoding, kFftInteger, dam::kPropertyEncoding),
            [](DamSession& s, EXTfldval& v) { return readConstant(v, dam::kEncodings, s.m_encoding); },
            [](DamSession& s, EXTfldval& v) {
                bool ok = false;
                const qlong encoding = damConstantNumber(v, dam::kEncodings, ok);
                // Valid encodings are 0 to 2. The check comes before the member is written, so a
                // refused value keeps the old encoding.
                if (!ok || encoding < 0 || encoding > 2) {
                    s.reportError(dam::kErrorBadMode);
                    return false;
                }
                s.m_encoding = encoding;
                return true;
            },
            nullptr, ownReport },
        // A size out of range is refused without an error code.
        { damProperty(kBlobSize, kFftInteger),
            [](DamSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_blobSize); },
            [](DamSession& s, EXTfldval& v) {
                const qlong size = v.getLong();
                // Zero and negative sizes are refused too; the smallest accepted size is 1.
                if (size < 1 || size > kLargestBlobSize)
                    return false;
                s.m_blobSize = size;
                return true;
            },
            nullptr, ownReport },
        { damProperty(kDefaultDate, kFftDate),
            [](DamSession& s, EXTfldval& v) {
                v.setDate(s.m_defaultDate, 0);
                return kFftDate;
            },
            [](DamSession& s, EXTfldval& v) {
                datestamp date {};
                // The flag starts at 1 and getDate may clear it. The date is read into a local
                // first, so a value that is no date cannot damage the stored default.
                qbyte ok = 1;
                v.getDate(date, 0, &ok);
                if (!ok) {
                    s.reportError(dam::kErrorCannotAssign);
                    return false;
                }
                s.m_defaultDate = date;
                return true;
            },
            nullptr, ownReport },
        { damProperty(kStripSpaces, kFftBoolean),
            [](DamSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_stripSpaces); },
            [](DamSession& s, EXTfldval& v) {
                s.m_stripSpaces = v.isTrue();
                return true;
            } },
        { damProperty(kDamName, kFftCharacter, kReadOnly),
            [](DamSession&, EXTfldval& v) { return dam::textValue(v, moduleString(1000)); } },
        { damProperty(kVersion, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) {
                std::string text;
                // The server is asked only while the session's state is 1. In any other state the
                // property reads as an empty text, whereas a failed query in state 1 gives
                // kReadNothing, so the two cases can be told apart.
                if (s.m_state == 1 && !s.serverVersion(text))
                    return dam::kReadNothing;
                return dam::textValue(v, text);
            } },
        { damProperty(kApiVersion, kFftCharacter, kReadOnly),
            [](DamSession& s, EXTfldval& v) {
                // Needs no logon, unlike the server's version above. If apiVersion leaves the
                // string untouched, the property reads as empty.
                std::string text;
                s.apiVersion(text);
                return dam::textValue(v, text);
            } },
        { damProperty(kDecimalSeparator, kFftCharacter),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_sqlDecimalSeparator); },
            [](DamSession& s, EXTfldval& v) { return s.assignSeparator(v, s.m_sqlDecimalSeparator); }, nullptr,
            ownReport },
        { damProperty(kThousandSeparator, kFftCharacter),
            [](DamSession& s, EXTfldval& v) { return dam::textValue(v, s.m_sqlThousandSeparator); },
            [](DamSession& s, EXTfldval& v) { return s.assignSeparator(v, s.m_sqlThousandSeparator); }, nullptr,
            ownReport },
        // Listed without the read-only flag, as the class table always had it.
        { damProperty(kAllowsTransactions, kFftBoolean),
            [](DamSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_allowsTransactions != 0); } },
        { damProperty(kEmptyDateIsNull, kFftBoolean),
            [](DamSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_emptyDateIsNull); },
            [](DamSession& s, EXTfldval& v) {
                s.m_emptyDateIsNull = v.isTrue();
                return true;
            } },
    };
    // The array is static, so the returned span stays valid after the call.
    return rows;
}

// Serves both separator rows, which pass the member to change by reference. The text must be
// exactly one char long, counted in bytes as std::string does: "," is accepted, while an empty
// text and ".," are refused with kErrorSeparator and the old separator stays.
bool DamSession::assignSeparator(EXTfldval& value, std::string& separator)
{
    std::string text = damValueText(value);
    if (text.size() != 1) {
        reportError(dam::kErrorSeparator);
        return false;
    }
    // Moved only after the length check, because the target is the session's own member and has no
    // copy to go back to.
    separator = std::move(text);
    return true;
}

qlong DamSession::propertyMessage(qulong message, qulong /*wParam*/, qlong /*lParam*/, EXTCompInfo* eci)
{
    // Stored before the message is handled, so that code reached from it which uses m_eci sees
    // this call's information and not that of an earlier one.
    m_eci = eci;
    return damPropertyMessage(*this, message, damRequestId(eci), eci);
}

// The rows above get the request first, and the module is asked only when answer() returns false
// for them. Request handling for a property listed above therefore has to be changed in its row,
// not in the module.
void DamSession::answerProperty(DamPropertyRequest& request)
{
    if (!request.answer(propertyRows(), *this))
        answerModuleProperty(request);
}
