// The statement's properties as rows: assigning, with the framework's
// checks, and reading, the buffer sizes among them; the module's own rows
// follow them.

#include "dam/dam_statement.h"

#include "dam_property_message.h"
#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

using namespace damstatement;

namespace {

constexpr qlong kReadOnly = dam::kPropertyReadOnly;

// $columndelimiter and $rowdelimiter keep the first characters that fit.
bool assignDelimiter(EXTfldval& value, std::string& delimiter)
{
    // Text that is too long is cut, not refused: of 20 characters the first 15 stay. Empty text is
    // accepted and gives an empty delimiter.
    std::string text = damValueText(value);
    if (text.size() > kDelimiterMaximum)
        text.resize(kDelimiterMaximum);
    delimiter = std::move(text);
    return true;
}

} // namespace

// A row holds the property's id, type and flags, a reader, and where needed a writer and a test
// whether it can be assigned. The array is static and shared by all statements, so the lambdas
// capture nothing and get their statement as an argument. The span stays valid for the same
// reason.
std::span<const DamPropertyRow<DamStatement>> DamStatement::propertyRows()
{
    using Row = DamPropertyRow<DamStatement>;
    // In the order of the class table.
    static const Row rows[] = {
        { damProperty(kStatementName, kFftCharacter, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_name); } },
        { damProperty(kSqlText, kFftCharacter, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_sqlText); } },
        { damProperty(kResultsPending, kFftBoolean, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_resultsPending); } },
        { damProperty(kState, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) {
                // The state goes out as a constant of the group, so the order of DamStatementState
                // and that of the group's constants must agree.
                damSetConstant(v, dam::kStatementStates, static_cast<qlong>(s.m_state));
                return kFftInteger;
            } },
        { damProperty(kRowsAffected, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_rowsAffected); } },
        { damProperty(kColumnCount, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_columnCount); } },
        { damProperty(kRowCount, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_rowCount); } },
        { damProperty(kRowsFetched, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_rowsFetched); } },
        { damProperty(kErrorCode, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) {
                // Goes out as a constant like the state, so a new error code needs its place in
                // kErrorCodes as well.
                damSetConstant(v, dam::kErrorCodes, s.m_error.errorCode);
                return kFftInteger;
            } },
        // Without the host's error-text library a statement's get fails.
        { damProperty(kErrorText, kFftCharacter, kReadOnly),
            [](DamStatement& s, EXTfldval& v) {
                std::string text;
                // A code that has no constant or no sentence still reads as empty text; only the
                // missing library makes the read yield nothing.
                return damErrorText(s.m_error.errorCode, text) ? dam::textValue(v, text) : dam::kReadNothing;
            } },
        { damProperty(kNativeErrorCode, kFftInteger, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_error.nativeCode); } },
        { damProperty(kNativeErrorText, kFftCharacter, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_error.nativeText); } },
        { damProperty(kNativeErrorPending, kFftBoolean, kReadOnly),
            [](DamStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_error.nativePending); } },
        { damProperty(kUseCursor, kFftBoolean),
            [](DamStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_useCursor); },
            [](DamStatement& s, EXTfldval& v) {
                s.m_useCursor = v.isTrue();
                return true;
            } },
        { damProperty(kReturnValue, kFftAny, kReadOnly),
            [](DamStatement& s, EXTfldval& v) {
                // Without a return value the property reads as a null of character type, so the
                // caller gets a defined value and not a failed read.
                if (!s.returnValue(v))
                    v.setNull(kFftCharacter, 0);
                return kFftAny;
            } },
        { damProperty(kStripSpaces, kFftBoolean),
            [](DamStatement& s, EXTfldval& v) { return dam::booleanValue(v, s.m_stripSpaces); },
            [](DamStatement& s, EXTfldval& v) {
                s.m_stripSpaces = v.isTrue();
                return true;
            } },
        // The buffer sizes, where the module takes them: the statement is
        // cleared first, since its buffers were made for the old sizes.
        { damProperty(kMaxBufferSize, kFftInteger),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_maxBufferSize); },
            [](DamStatement& s, EXTfldval& v) {
                // Clearing also gives up the current result, so a new size is best assigned before
                // the statement is prepared or executed.
                s.clearStatement();
                s.setMaxBufferSize(v.getLong());
                return true;
            },
            [](const DamStatement& s) { return s.m_sizes.assignable; } },
        { damProperty(kBatchSize, kFftInteger),
            [](DamStatement& s, EXTfldval& v) { return dam::integerValue(v, s.m_batchSize); },
            [](DamStatement& s, EXTfldval& v) {
                s.clearStatement();
                // The value set here is not final: fitBatchToBuffer() may lower it later for wide
                // elements.
                s.setBatchSize(v.getLong());
                return true;
            },
            [](const DamStatement& s) { return s.m_sizes.assignable; } },
        { damProperty(kColumnDelimiter, kFftCharacter),
            [](DamStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_columnDelimiter); },
            [](DamStatement& s, EXTfldval& v) { return assignDelimiter(v, s.m_columnDelimiter); } },
        { damProperty(kRowDelimiter, kFftCharacter),
            [](DamStatement& s, EXTfldval& v) { return dam::textValue(v, s.m_rowDelimiter); },
            [](DamStatement& s, EXTfldval& v) { return assignDelimiter(v, s.m_rowDelimiter); } },
    };
    return rows;
}

qlong DamStatement::propertyMessage(qulong message, qulong, qlong, EXTCompInfo* eci)
{
    // The call's record is kept before the message is handled, so that member code reached from
    // the rows works with this call and not with an earlier one.
    m_eci = eci;
    return damPropertyMessage(*this, message, damRequestId(eci), eci);
}

void DamStatement::answerProperty(DamPropertyRequest& request)
{
    // The framework's rows come first, and the module is asked only when none of them answered. A
    // module row with the id of an answered framework row is therefore not reached.
    if (!request.answer(propertyRows(), *this))
        answerModuleProperty(request);
}

// Lowers the batch size until one batch of elements fits in the buffer; it does not raise it. With
// elements of 100 bytes, a batch of 50 and a buffer of 4000, the 5000 bytes needed are too many
// and the batch becomes 40.
void DamStatement::fitBatchToBuffer(uint64_t elementSize)
{
    // The zero test protects the division below. The product is taken in 64 bits, so that a large
    // element size does not wrap around and seem to fit.
    if (elementSize == 0 || elementSize * static_cast<uint64_t>(m_batchSize) <= static_cast<uint64_t>(m_maxBufferSize))
        return;
    setBatchSize(static_cast<qlong>(static_cast<uint64_t>(m_maxBufferSize) / elementSize));
}
