#include "calculation/calculation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "calculation/calc_work_area.h"
#include "calculation/constants.h"
#include "calculation/exec_helpers.h"
#include "calculation/functions.h"
#include "calculation/item_operands.h"
#include "calculation/plain_form.h"
#include "calculation/text_append.h"
#include "method_codes.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "values/method_frame.h"

namespace {

constexpr qshort kSlots = kCalcSlots;
constexpr qshort kMaxOperators = kCalcMaxOperators;
constexpr qlong kFloatingPlaces = 255; // setNum gives floating places

using WorkArea = CalcWorkArea;
using Operator = CalcCall;

WorkArea* g_work = nullptr;

bool isInteger(const fldval& value)
{
    return value.type == fftInteger || value.type == fftLongInteger;
}

bool isNull(const fldval& value)
{
    return value.kind == kStoreNull;
}

void setNullCharacter(fldval& value)
{
    value.reset();
    value.setNull(fftCharacter, 0);
}

void toNumber(fldval& value)
{
    if (!isInteger(value) && value.type != fftNumber)
        value.conv(fftNumber, 255);
}

// The value of an unquoted literal (its bytes from a digit or point up to
// the next code): a single digit is that integer, anything longer the text
// converted to a number (a whole number stays an integer). The evaluator
// reads its literals through this, and the plain forms convert theirs with
// it once.
void unquotedLiteralValue(fldval& slot, const std::string& literal)
{
    if (literal.size() == 1 && literal[0] >= '0' && literal[0] <= '9') {
        slot.setLong(literal[0] - '0');
        return;
    }
    slot.setEncoded(0, reinterpret_cast<const qbyte*>(literal.data()), static_cast<qlong>(literal.size()));
    slot.conv(fftNumber, 255);
}

// The operator table: for each incoming code below 26, the set of pending
// codes (bit n for code n) that are applied before it. 0 and 6 apply every
// pending code without a test.
constexpr qulong codeBits(std::initializer_list<int> codes)
{
    qulong bits = 0;
    for (const int code : codes)
        bits |= 1u << code;
    return bits;
}

constexpr qulong kArithmeticFirst = codeBits({ 1, 2, 3, 4, 25 });
constexpr qulong kProductsFirst = codeBits({ 3, 4, 25 });
constexpr qulong kComparisonsFirst = codeBits({ 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 25 });
constexpr qulong kLogicFirst = codeBits({ 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 25 });

qulong pendingAppliedBefore(qshort incoming)
{
    switch (incoming) {
    case operator_codes::kAdd:
    case operator_codes::kSubtract:
        return kArithmeticFirst;
    case operator_codes::kMultiply:
    case operator_codes::kDivide:
        return kProductsFirst;
    case operator_codes::kOpen:
        return 0;
    case operator_codes::kSeparator:
    case operator_codes::kAnd:
    case operator_codes::kOr:
        return kLogicFirst;
    default: // the comparisons
        return kComparisonsFirst;
    }
}

bool reducesBefore(qshort incoming, qshort pending, bool& tested)
{
    if (incoming == operator_codes::kEnd || incoming == operator_codes::kClose) {
        tested = false;
        return true;
    }
    tested = true;
    return pending >= 0 && pending < 32 && ((pendingAppliedBefore(incoming) >> pending) & 1u) != 0;
}

bool isRawCall(qshort code)
{
    return (code >= 87 && code <= 91) || code == 100;
}

void negate(fldval& value)
{
    if (isNull(value))
        return;
    toNumber(value);
    if (isInteger(value)) {
        const qlong number = value.getLong();
        if (number == std::numeric_limits<qlong>::min())
            value.setNum(2147483648.0, 0); // the negation does not fit an integer
        else
            value.setLong(-number);
        return;
    }
    double x = 0;
    qshort places = 0;
    value.getNum(x, places, nullptr);
    value.setNum(-x, places);
}

// A number or integer held in the cell is read directly; anything else
// through the value library.
double numberOf(fldval& value, qshort& places)
{
    if (value.kind == kStoreInCell) {
        if (value.type == fftNumber) {
            places = value.subtype & kSubtypePlacesMask;
            return value.data.number;
        }
        if (value.type == fftInteger) {
            places = 0;
            return value.data.integer;
        }
    }
    double x = 0;
    value.getNum(x, places, nullptr);
    if (isInteger(value))
        places = 0;
    return x;
}

qlong integerOf(fldval& value)
{
    return value.kind == kStoreInCell && value.type == fftInteger ? value.data.integer : value.getLong();
}

qlong arithmetic(qshort code, fldval& left, fldval& right, const MethodLocation* location)
{
    toNumber(left);
    toNumber(right);
    if (isInteger(left) && isInteger(right) && (code == operator_codes::kAdd || code == operator_codes::kSubtract)) {
        const int64_t a = integerOf(left);
        const int64_t b = integerOf(right);
        const int64_t sum = code == operator_codes::kAdd ? a + b : a - b;
        if (sum >= std::numeric_limits<qlong>::min() && sum <= std::numeric_limits<qlong>::max()) {
            left.setLong(static_cast<qlong>(sum));
            return 0;
        }
    }
    qshort placesA = 0;
    qshort placesB = 0;
    const double a = numberOf(left, placesA);
    const double b = numberOf(right, placesB);
    double x = 0;
    qshort places = kFloatingPlaces;
    switch (code) {
    case operator_codes::kAdd:
        x = a + b;
        places = placesA > placesB ? placesA : placesB;
        break;
    case operator_codes::kSubtract:
        x = a - b;
        places = placesA > placesB ? placesA : placesB;
        break;
    case operator_codes::kMultiply:
        x = a * b;
        break;
    default:
        if (b == 0) {
            // Without error reports the quotient is 1e100, whatever the
            // signs.
            if (!location || calcErrorsReported(*location))
                return kCalcErrorDivision;
            x = kLimit;
            break;
        }
        x = a / b;
        break;
    }
    if (code == operator_codes::kMultiply || code == operator_codes::kDivide) {
        if (!(x <= kLimit))
            x = kLimit;
        if (!(x >= -kLimit))
            x = -kLimit;
    }
    left.setNum(x, places);
    return 0;
}

bool isTrue(fldval& value)
{
    toNumber(value);
    if (isInteger(value))
        return integerOf(value) != 0;
    qshort places = 0;
    const double x = numberOf(value, places);
    // With 9 or fewer decimal places a magnitude above 1e-12, else any
    // non-zero value.
    return places <= 9 ? std::fabs(x) > 1e-12 : x != 0;
}

// A slot showing a display text counts as a character value when it is
// compared: it becomes its text.
void displayAsCharacter(WorkArea& work, qshort slot)
{
    if (const std::u32string* display = slotDisplayText(work, slot)) {
        const std::u32string text = *display;
        work.slots[slot].reset();
        if (text.empty())
            work.slots[slot].setEmpty(fftCharacter, 0);
        else
            work.slots[slot].setChars(
                2, reinterpret_cast<const qchar*>(text.data()), static_cast<qlong>(text.size()), 0);
    }
}

qlong applyBinary(qshort code, WorkArea& work, qshort leftSlot, qshort rightSlot, const MethodLocation& location)
{
    fldval& left = work.slots[leftSlot];
    fldval& right = work.slots[rightSlot];
    if (isNull(left) || isNull(right)) {
        setNullCharacter(left);
        return 0;
    }
    switch (code) {
    case operator_codes::kAdd:
    case operator_codes::kSubtract:
        if (calcDateArithmetic(work, code, leftSlot, rightSlot))
            return 0;
        return arithmetic(code, left, right, nullptr);
    case operator_codes::kMultiply:
        return arithmetic(code, left, right, nullptr);
    case operator_codes::kDivide:
        // The form's property is read only when the divisor is 0.
        return arithmetic(code, left, right, &location);
    case operator_codes::kAnd:
    case operator_codes::kOr: {
        const bool a = isTrue(left);
        const bool b = isTrue(right);
        left.setLong(code == operator_codes::kAnd ? (a && b) : (a || b));
        return 0;
    }
    default: {
        displayAsCharacter(work, leftSlot);
        displayAsCharacter(work, rightSlot);
        const qshort order = left.compare(right);
        bool result = false;
        switch (code) {
        case operator_codes::kGreater:
            result = order > 0;
            break;
        case operator_codes::kLess:
            result = order < 0;
            break;
        case operator_codes::kNotEqual:
            result = order != 0;
            break;
        case operator_codes::kEqual:
            result = order == 0;
            break;
        case operator_codes::kGreaterEqual:
            result = order >= 0;
            break;
        default:
            result = order <= 0;
            break;
        }
        left.setLong(result ? 1 : 0);
        return 0;
    }
    }
}

// Reads a calculation operand and its code.
class Evaluation {
public:
    Evaluation(const MethodLocation& location, ByteSpan stream, WorkArea& work)
        : m_location(location)
        , m_stream(stream)
        , m_work(work)
        , m_functions(location, work)
    {
    }

    qlong run(qlong start, qlong& stop)
    {
        m_position = start;
        qlong error = 0;
        bool raw = false;
        for (;;) {
            if (m_work.depth + 1 >= kSlots) {
                error = kCalcErrorStack;
                break;
            }
            ++m_work.depth;
            fldval& slot = m_work.slots[m_work.depth];
            slot.reset();
            m_work.extra[m_work.depth].clear();
            bool haveValue = false;
            qshort code = 0;
            error = readOperand(slot, raw, haveValue, code);
            raw = false;
            if (error)
                break;
            if (!haveValue) {
                if (code == operator_codes::kClose) {
                    slot.reset();
                    slot.setEmpty(fftCharacter, 0);
                }
                --m_work.depth;
            }
            if (code < 15) {
                if (m_pending > 0)
                    error = reduce(code);
                if (error == kCalcAgain) {
                    // A function moved the position back to have its last
                    // argument read again.
                    error = 0;
                    continue;
                }
                if (code == operator_codes::kEnd || error)
                    break;
            }
            if (code == operator_codes::kSeparator) {
                error = reduce(code);
                if (!error && m_pending > 0)
                    error = callFunction(m_operators[m_pending - 1], false);
                if (error == kCalcAgain)
                    error = 0;
                if (error)
                    break;
            }
            if (isRawCall(code))
                raw = true;
            if (code == operator_codes::kClose || code == operator_codes::kSeparator)
                continue;
            if (m_pending >= kMaxOperators) {
                error = kCalcErrorStack;
                break;
            }
            Operator& entry = m_operators[m_pending++];
            entry.code = code;
            entry.state = -1;
            entry.position = m_position;
            entry.firstSlot = static_cast<qshort>(m_work.depth + 1);
        }
        stop = m_position;
        return error;
    }

private:
    qlong reduce(qshort incoming)
    {
        while (m_pending > 0) {
            Operator& top = m_operators[m_pending - 1];
            bool tested = true;
            const bool applies = reducesBefore(incoming, top.code, tested);
            if (tested && (top.code > 31 || !applies))
                return 0;
            if (top.code == operator_codes::kOpen) {
                --m_pending;
                if (incoming == operator_codes::kClose)
                    return 0;
                continue;
            }
            if (top.code == operator_codes::kNegate) {
                if (top.firstSlot <= m_work.depth) {
                    const qulong stamp = m_work.extra[top.firstSlot].stamp;
                    negate(m_work.slots[top.firstSlot]);
                    slotDropTextsSince(m_work, top.firstSlot, stamp);
                }
                --m_pending;
                continue;
            }
            if (top.code >= 15) {
                // kCalcAgain leaves the call pending: the position has been
                // moved back to its last argument.
                const qlong result = callFunction(top, true);
                if (result != 0)
                    return result;
                --m_pending;
                if (incoming == operator_codes::kClose)
                    return 0;
                continue;
            }
            // A binary operator: slots first - 1 and first.
            const qshort right = top.firstSlot;
            const qshort left = static_cast<qshort>(right - 1);
            --m_pending;
            if (left < 0 || right > m_work.depth)
                return kCalcErrorStack; // a malformed stream left an operand out
            const qulong stamp = m_work.extra[left].stamp;
            const qlong error = applyBinary(top.code, m_work, left, right, m_location);
            slotDropTextsSince(m_work, left, stamp);
            m_work.depth = left;
            m_work.extra[left].hasReference = false;
            if (error)
                return error;
        }
        return 0;
    }

    qlong callFunction(Operator& entry, bool final)
    {
        // The result replaces the first argument: texts the function did
        // not attach belonged to the argument.
        const qshort first = entry.firstSlot;
        const qulong stamp = first >= 0 && first < kSlots ? m_work.extra[first].stamp : 0;
        const qlong result = calcCallFunction(m_functions, entry, final, m_position);
        if (final && result != kCalcAgain)
            slotDropTextsSince(m_work, first, stamp);
        return result;
    }

    bool atEnd() const { return m_position >= m_stream.length; }
    qbyte peek() const { return m_stream.data[m_position]; }

    // Reads bytes until a code; the operand's value goes into the slot.
    qlong readOperand(fldval& slot, bool raw, bool& haveValue, qshort& code)
    {
        std::string literal;
        bool textLiteral = false; // began with a quote: kept as text
        bool unquoted = false; // an unquoted literal gathered
        bool variable = false;
        bool first = true;
        if (raw) {
            const qlong error = readRawRun(literal);
            if (error)
                return error;
            textLiteral = true;
            haveValue = true;
            first = false;
        }
        for (;;) {
            if (atEnd()) {
                code = operator_codes::kEnd;
                break;
            }
            const qbyte byte = peek();
            if (byte <= 0x20) {
                code = byte;
                ++m_position;
                break;
            }
            if (byte == '}') {
                ++m_position;
                if (m_stream.length - m_position < 2) {
                    m_position = m_stream.length;
                    code = operator_codes::kEnd;
                } else {
                    code = static_cast<qshort>((m_stream.data[m_position] << 8) | m_stream.data[m_position + 1]);
                    m_position += 2;
                }
                break;
            }
            if (byte == ']') {
                ++m_position;
                code = operator_codes::kEnd;
                break;
            }
            if (byte == '\'') {
                ++m_position;
                readQuoted(literal);
                if (!variable) {
                    textLiteral = true;
                    haveValue = true;
                }
                first = false;
                continue;
            }
            if (byte == '{' || byte == '|') {
                const qlong error = readNamedEntry(slot, byte == '|');
                if (error)
                    return error;
                variable = true;
                haveValue = true;
                first = false;
                continue;
            }
            if (byte == operand_codes::kNotationPath) {
                // A notation path: its value.
                qlong consumed = 0;
                if (!notationReadToken(
                        m_location, m_stream.data + m_position, m_stream.length - m_position, consumed, slot))
                    return kErrorReferenceBytes;
                // The slot keeps the path it came from (the item functions
                // read it back).
                SlotExtra& extra = m_work.extra[m_work.depth];
                extra.hasReference = true;
                extra.reference = tVarRef {};
                extra.reference.location = m_location;
                extra.reference.scope = kScopeItemPath;
                extra.reference.pathBytes = m_stream.data + m_position;
                extra.reference.pathLength = consumed;
                m_position += consumed;
                variable = true;
                haveValue = true;
                first = false;
                continue;
            }
            if (byte >= 0x7E) {
                tVarRef reference;
                qlong consumed = 0;
                if (!reference.fromBytes(
                        m_location, m_stream.data + m_position, m_stream.length - m_position, consumed))
                    return byte == 126 ? kCalcErrorUnsupported : kErrorReferenceBytes;
                m_position += consumed;
                reference.read(slot);
                m_work.extra[m_work.depth].hasReference = true;
                m_work.extra[m_work.depth].reference = reference;
                variable = true;
                haveValue = true;
                first = false;
                continue;
            }
            // A printable byte: part of an unquoted literal, but such a byte
            // other than a digit or point at the operand's start is a code
            // (".5" is the number 0.5).
            const bool digit = byte >= '0' && byte <= '9';
            if (first && !digit && byte != '.') {
                ++m_position;
                code = byte;
                break;
            }
            literal.push_back(static_cast<char>(byte));
            ++m_position;
            if (!textLiteral && !variable)
                unquoted = true;
            haveValue = true;
            first = false;
        }
        if (variable) {
            if (!literal.empty()) {
                fldval text;
                text.setEncoded(0, reinterpret_cast<const qbyte*>(literal.data()), static_cast<qlong>(literal.size()));
                slot.convToChar(qfalse);
                qlong n = 0;
                if (const qchar* chars = text.charRun(n))
                    slot.concat(chars, n, text.cset);
            }
            return 0;
        }
        if (!haveValue)
            return 0;
        if (unquoted && !textLiteral) {
            unquotedLiteralValue(slot, literal);
            return 0;
        }
        slot.setEncoded(0, reinterpret_cast<const qbyte*>(literal.data()), static_cast<qlong>(literal.size()));
        return 0;
    }

    // Inside a quoted literal: '' is one quote, the next single ' closes;
    // a byte 1 right after the opening quote is skipped.
    void readQuoted(std::string& literal)
    {
        if (!atEnd() && peek() == 0x01)
            ++m_position;
        while (!atEnd()) {
            const qbyte byte = peek();
            ++m_position;
            if (byte == '\'') {
                if (!atEnd() && peek() == '\'') {
                    literal.push_back('\'');
                    ++m_position;
                    continue;
                }
                return;
            }
            literal.push_back(static_cast<char>(byte));
        }
    }

    // A counted run of items (byte, length, bytes), taken whole as text.
    qlong readRawRun(std::string& literal)
    {
        const qlong start = m_position;
        if (atEnd())
            return 0;
        const qbyte count = peek();
        qlong at = m_position + 1;
        for (qbyte i = 0; i < count; ++i) {
            if (m_stream.length - at < 2)
                return kErrorReferenceBytes;
            const qlong length = m_stream.data[at + 1];
            at += 2;
            if (m_stream.length - at < length)
                return kErrorReferenceBytes;
            at += length;
        }
        literal.assign(reinterpret_cast<const char*>(m_stream.data + start), static_cast<size_t>(at - start));
        m_position = at;
        return 0;
    }

    // An entry named by its bytes: '|' a constant (the table of named
    // constants), '{' an event parameter, else a variable that the method
    // location knows by that name. The compact length is one byte, or
    // 0xFF and a 16-bit big-endian length.
    qlong readNamedEntry(fldval& slot, bool constant)
    {
        ++m_position;
        if (atEnd())
            return kErrorReferenceBytes;
        qlong length = peek();
        ++m_position;
        if (length == 0xFF) {
            if (m_stream.length - m_position < 2)
                return kErrorReferenceBytes;
            length = (m_stream.data[m_position] << 8) | m_stream.data[m_position + 1];
            m_position += 2;
        }
        if (m_stream.length - m_position < length)
            return kErrorReferenceBytes;
        fldval text;
        text.setEncoded(0, m_stream.data + m_position, length);
        m_position += length;
        qlong n = 0;
        const qchar* run = text.charRun(n);
        const std::u32string name = run ? std::u32string(reinterpret_cast<const char32_t*>(run), n) : U"";
        slot.reset();
        slot.setEmpty(fftCharacter, 0);
        if (constant) {
            if (const qlong number = taskNameNumber(1, name))
                setConstant(slot, number);
            return 0;
        }
        tVarRef reference;
        reference.location = m_location;
        if (const qlong number = taskNameNumber(2, name)) {
            reference.scope = kScopeEventParameter;
            reference.column = static_cast<qshort>(number);
        } else if (!calcFindVariableByName(m_location, name, reference)) {
            return 0;
        }
        reference.read(slot);
        m_work.extra[m_work.depth].hasReference = true;
        m_work.extra[m_work.depth].reference = reference;
        return 0;
    }

    const MethodLocation& m_location;
    ByteSpan m_stream;
    WorkArea& m_work;
    FunctionContext m_functions;
    qlong m_position = 0;
    Operator m_operators[kMaxOperators];
    qshort m_pending = 0;
};

void copyValue(fldval& target, const fldval& source)
{
    target.reset();
    target.assignRef(source);
    target.makeOwnCopy();
}

// The result of an evaluation leaving the work area: a slot showing a
// display text gives that text.
void copyResult(fldval& target, const fldval& source)
{
    const qshort slot = slotIndexOf(source);
    if (slot >= 0 && g_work) {
        if (const std::u32string* display = slotDisplayText(*g_work, slot)) {
            const std::u32string text = *display;
            target.reset();
            if (text.empty())
                target.setEmpty(fftCharacter, 0);
            else
                target.setChars(2, reinterpret_cast<const qchar*>(text.data()), static_cast<qlong>(text.size()), 0);
            return;
        }
    }
    copyValue(target, source);
}

// Plain forms (plain_form.h): kept per stream in a small table.
constexpr size_t kPlainForms = 64;
bool g_plainEnabled = true;
qulong g_plainRuns = 0;

// The table lives on the heap, made on first use and freed by calcRelease.
// calcRelease also runs when the process ends with the library loaded,
// after the process's static objects are gone: a static table would be
// destroyed by then and freed twice.
PlainForm* g_plainForms = nullptr;

PlainForm* plainForms()
{
    if (!g_plainForms)
        g_plainForms = new PlainForm[kPlainForms];
    return g_plainForms;
}

// Reads the stream as the evaluator would, for the operands and codes the
// plain form knows; false for anything else.
bool makePlainForm(ByteSpan stream, qlong start, PlainForm& form)
{
    struct Pending {
        qshort code;
        qshort firstSlot;
    };
    Pending pending[kMaxOperators];
    int pendingCount = 0;
    qshort depth = 0; // slots above the evaluation's entry depth
    qlong position = start;
    int binaries = 0;
    form.ops.clear();
    form.peakDepth = 0;
    form.followsSeparators = false;
    form.point = numberDecimalPoint();
    form.separator = numberThousandsSeparator();

    auto reduce = [&](qshort incoming) {
        while (pendingCount > 0) {
            const Pending top = pending[pendingCount - 1];
            bool tested = true;
            const bool applies = reducesBefore(incoming, top.code, tested);
            if (tested && !applies)
                return true;
            if (top.code == operator_codes::kOpen) {
                --pendingCount;
                if (incoming == operator_codes::kClose)
                    return true;
                continue;
            }
            if (top.code == operator_codes::kNegate) {
                if (top.firstSlot <= depth) {
                    if (top.firstSlot != depth)
                        return false;
                    form.ops.push_back({ PlainStep::Negate, 0, 0 });
                }
                --pendingCount;
                continue;
            }
            const qshort right = top.firstSlot;
            const qshort left = static_cast<qshort>(right - 1);
            --pendingCount;
            if (left < 1 || right != depth)
                return false;
            form.ops.push_back({ PlainStep::Binary, top.code, 0 });
            ++binaries;
            depth = left;
        }
        return true;
    };

    for (;;) {
        ++depth;
        if (depth > form.peakDepth)
            form.peakDepth = depth;
        // The operand: one digit or one local variable, or none.
        bool haveValue = false;
        qshort code = -1;
        while (code < 0) {
            if (position >= stream.length) {
                code = operator_codes::kEnd;
                break;
            }
            const qbyte byte = stream.data[position];
            if (byte <= 0x20) {
                code = byte;
                ++position;
            } else if (haveValue) {
                return false; // a second item joins the first as text
            } else if ((byte >= '0' && byte <= '9') || byte == '.') {
                // A literal: the printable bytes up to the next code, read
                // as the evaluator reads them. A byte that starts something
                // else inside an operand (a quote, a variable, an entry)
                // leaves the calculation to the evaluator.
                std::string literal;
                while (position < stream.length) {
                    const qbyte next = stream.data[position];
                    if (next <= 0x20)
                        break;
                    if (next >= 0x7E || next == '\'' || next == '{' || next == '|' || next == '}' || next == ']')
                        return false;
                    literal.push_back(static_cast<char>(next));
                    ++position;
                }
                fldval value;
                unquotedLiteralValue(value, literal);
                PlainOp op;
                op.step = PlainStep::Constant;
                if (value.executive || value.kind != kStoreInCell || !plainValueOf(value, op.constant))
                    return false;
                for (const char c : literal)
                    if (c < '0' || c > '9')
                        form.followsSeparators = true;
                form.ops.push_back(op);
                haveValue = true;
            } else if (byte == operand_codes::kNotationPath) {
                // A cell of a local's list.
                PlainOp op;
                qlong consumed = 0;
                if (!plainListCellPath(stream.data + position, stream.length - position, consumed, op))
                    return false;
                form.ops.push_back(op);
                haveValue = true;
                position += consumed;
            } else if (byte >= 0x7F) {
                tVarRef reference;
                qlong consumed = 0;
                if (!reference.fromBytes(MethodLocation {}, stream.data + position, stream.length - position, consumed)
                    || reference.scope != kScopeLocal)
                    return false;
                form.ops.push_back({ PlainStep::Local, 0, reference.column });
                haveValue = true;
                position += consumed;
            } else {
                return false;
            }
        }
        if (!haveValue)
            --depth;
        const bool known = code == operator_codes::kEnd || code == operator_codes::kOpen
            || code == operator_codes::kClose || code == operator_codes::kNegate
            || (code >= operator_codes::kAdd && code <= operator_codes::kDivide);
        if (!known)
            return false;
        // The unary minus is pushed without reducing anything.
        if (code < 15 && pendingCount > 0 && !reduce(code))
            return false;
        if (code == operator_codes::kEnd)
            break;
        if (code == operator_codes::kClose)
            continue;
        if (pendingCount >= kMaxOperators)
            return false;
        pending[pendingCount++] = { code, static_cast<qshort>(depth + 1) };
    }
    form.stop = position;
    return depth == 1 && binaries > 0;
}

// Whether a list function binds a line now: variables may then stand for
// cells of the line, and are read and stored only through their references.
bool lineBound()
{
    qlong line = 0;
    return calcLineBinding(0, line) != nullptr;
}

// The cell of an ordinary local variable of the location's frame when it
// holds an integer or number (in the cell or empty), read in place; null
// otherwise (a reference parameter, a column out of range, another value).
const fldval* plainLocal(const MethodLocation& location, qshort column)
{
    const tMethodFrame* frame = location.frame;
    if (!frame || !frame->locals || !frame->referenceParameters.empty() || column < 1
        || column > frame->locals->colCount())
        return nullptr;
    const fldval* cell = frame->locals->getValueRef(column, qfalse);
    if (!cell || cell->executive || (cell->kind != kStoreInCell && cell->kind != kStoreEmpty)
        || (cell->type != fftInteger && cell->type != fftNumber))
        return nullptr;
    return cell;
}

// The list an ordinary local variable of the location's frame holds, or
// null.
lsttype* plainListLocal(const MethodLocation& location, qshort column)
{
    const tMethodFrame* frame = location.frame;
    if (!frame || !frame->locals || !frame->referenceParameters.empty() || column < 1
        || column > frame->locals->colCount())
        return nullptr;
    return plainListOf(frame->locals->getValueRef(column, qfalse));
}

// A cell of a local's list as a plain number, read as the list reads it
// (the path's read takes the same cell); false for anything the evaluator
// must read.
bool plainListCell(const PlainOp& op, const MethodLocation& location, PlainNumber& number)
{
    lsttype* list = plainListLocal(location, static_cast<qshort>(op.value));
    if (!list)
        return false;
    qlong line = op.line;
    if (op.lineIsLocal) {
        const fldval* cell = plainLocal(location, static_cast<qshort>(op.line));
        PlainNumber value;
        if (!cell || !plainValueOf(*cell, value) || !value.integer)
            return false;
        line = value.integerValue;
    }
    if (line < 1 || line > list->rowCnt() || op.listColumn > list->colCnt() || list->isRow())
        return false;
    fldval* cell = nullptr;
    return list->getColValRef(line, op.listColumn, cell, qfalse) == kListOk && cell && plainValueOf(*cell, number);
}

// Stores an integer or number held in a slot's cell into an ordinary local
// variable of the location's frame as the reference's assignment does, but
// without copying the value first: nothing else reads the slot before the
// next evaluation. False for anything else (the assignment then runs).
bool storePlainLocal(const MethodLocation& location, const tVarRef& target, fldval& slot, qlong& error)
{
    const tMethodFrame* frame = location.frame;
    if (target.scope != kScopeLocal || lineBound() || slot.kind != kStoreInCell || slot.executive
        || (slot.type != fftInteger && slot.type != fftNumber) || !frame || target.location.frame != frame
        || !frame->locals || !frame->referenceParameters.empty() || target.column < 1
        || target.column > frame->locals->colCount())
        return false;
    // Only into an integer or number column: the store keeps the value in
    // the cell, taking nothing from the slot.
    const fldval* cell = frame->locals->getValueRef(target.column, qfalse);
    if (!cell || (cell->type != fftInteger && cell->type != fftNumber))
        return false;
    error = frame->locals->storeValue(target.column, slot) == kListOutOfMemory ? kListOutOfMemory : 0;
    return true;
}

// Runs a plain form into the slot above the entry depth; false when the
// evaluator must run the stream instead.
bool runPlainForm(const PlainForm& form, const MethodLocation& location, WorkArea& work)
{
    if (work.depth + form.peakDepth >= kSlots || lineBound())
        return false;
    struct Running {
        const PlainForm& form;
        explicit Running(const PlainForm& running)
            : form(running)
        {
            ++form.running;
        }
        ~Running() { --form.running; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(form);
    PlainNumber stack[kSlots]; // each step writes before it reads
    int depth = 0;
    fldval& target = work.slots[work.depth + 1];
    for (const PlainOp& op : form.ops) {
        switch (op.step) {
        case PlainStep::Constant:
            stack[depth++] = op.constant;
            break;
        case PlainStep::Local: {
            if (const fldval* cell = plainLocal(location, static_cast<qshort>(op.value))) {
                if (!plainValueOf(*cell, stack[depth++]))
                    return false;
                break;
            }
            // Read as the evaluator reads it (a reference parameter passes
            // through), with the stack as deep as the evaluator's would be:
            // an evaluation that the read starts stacks above it.
            tVarRef reference;
            reference.location = location;
            reference.scope = kScopeLocal;
            reference.column = static_cast<qshort>(op.value);
            fldval scratch;
            const qshort entryDepth = work.depth;
            work.depth = static_cast<qshort>(entryDepth + depth + 1);
            reference.read(scratch);
            work.depth = entryDepth;
            if (!plainValueOf(scratch, stack[depth++]))
                return false;
            break;
        }
        case PlainStep::Negate:
            stack[depth - 1].negate();
            break;
        case PlainStep::Binary:
            --depth;
            if (!plainArithmetic(op.code, stack[depth - 1], stack[depth]))
                return false;
            break;
        default:
            // PlainStep::ListCell. Four cases and a default are picked by
            // a few compares; a fifth case makes the compiler jump through
            // a table of addresses, one indirect jump a step, which a loop
            // of short calculations pays for in every step it runs.
            if (!plainListCell(op, location, stack[depth++]))
                return false;
            break;
        }
    }
    const PlainNumber& result = stack[0];
    target.reset();
    if (result.integer)
        target.setLong(result.integerValue);
    else
        target.setNum(result.number, result.subtype);
    work.extra[work.depth + 1].clear();
    return true;
}

} // namespace

bool calcPlainSeparatorsHold(qchar point, qchar separator)
{
    return numberDecimalPoint() == point && numberThousandsSeparator() == separator;
}

const PlainForm* calcPlainFormOf(ByteSpan stream, qlong start)
{
    PlainForm* forms = plainForms();
    if (!stream.data || stream.length <= 0 || start < 0 || start >= stream.length)
        return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(stream.data);
    PlainForm& form = forms[((key >> 3) ^ (key >> 11) ^ static_cast<uintptr_t>(start)) % kPlainForms];
    const auto length = static_cast<size_t>(stream.length);
    if (form.key != stream.data || form.start != start || form.bytes.size() != length
        || std::memcmp(form.bytes.data(), stream.data, length) != 0
        || (form.followsSeparators && !calcPlainSeparatorsHold(form.point, form.separator))) {
        if (form.running > 0)
            return nullptr;
        // The bytes name the form: a stream freed and another made at the
        // same place reads anew.
        form.key = stream.data;
        form.start = start;
        form.bytes.assign(stream.data, stream.data + length);
        form.usable = makePlainForm(stream, start, form);
    }
    return form.usable ? &form : nullptr;
}

CalcWorkArea* calcWorkArea()
{
    if (!g_work)
        g_work = new (std::nothrow) CalcWorkArea();
    return g_work;
}

qshort slotIndexOf(const fldval& value)
{
    if (!g_work)
        return -1;
    const fldval* first = &g_work->slots[0];
    if (&value < first || &value >= first + kCalcSlots)
        return -1;
    return static_cast<qshort>(&value - first);
}

namespace {

void snapshot(SlotExtra& extra, const fldval& value)
{
    extra.attachedType = value.type;
    extra.attachedKind = value.kind;
    std::memcpy(extra.attachedBytes, value.data.bytes, sizeof extra.attachedBytes);
}

// Whether the slot still holds the value a text was attached to.
bool holdsAttachedValue(const SlotExtra& extra, const fldval& value)
{
    return extra.attachedType == value.type && extra.attachedKind == value.kind
        && std::memcmp(extra.attachedBytes, value.data.bytes, sizeof extra.attachedBytes) == 0;
}

} // namespace

const std::u32string* slotDisplayText(CalcWorkArea& work, qshort slot)
{
    if (slot < 0 || slot >= kCalcSlots)
        return nullptr;
    const SlotExtra& extra = work.extra[slot];
    if (!extra.hasDisplay || !holdsAttachedValue(extra, work.slots[slot]))
        return nullptr;
    return &extra.display;
}

void slotSetDisplayText(CalcWorkArea& work, qshort slot, const std::u32string& text)
{
    if (slot < 0 || slot >= kCalcSlots)
        return;
    SlotExtra& extra = work.extra[slot];
    extra.hasFormat = false;
    extra.format.clear();
    extra.hasDisplay = true;
    extra.display = text.substr(0, 255);
    ++extra.stamp;
    snapshot(extra, work.slots[slot]);
}

const std::u32string* slotFormat(CalcWorkArea& work, qshort slot)
{
    if (slot < 0 || slot >= kCalcSlots)
        return nullptr;
    const SlotExtra& extra = work.extra[slot];
    if (!extra.hasFormat || !holdsAttachedValue(extra, work.slots[slot]))
        return nullptr;
    return &extra.format;
}

void slotSetFormat(CalcWorkArea& work, qshort slot, const std::u32string& format)
{
    if (slot < 0 || slot >= kCalcSlots)
        return;
    SlotExtra& extra = work.extra[slot];
    extra.hasDisplay = false;
    extra.display.clear();
    extra.hasFormat = true;
    extra.format = format.substr(0, 255);
    ++extra.stamp;
    snapshot(extra, work.slots[slot]);
}

void slotDropTextsSince(CalcWorkArea& work, qshort slot, qulong stamp)
{
    if (slot < 0 || slot >= kCalcSlots)
        return;
    SlotExtra& extra = work.extra[slot];
    if (extra.stamp != stamp)
        return;
    extra.hasDisplay = false;
    extra.display.clear();
    extra.hasFormat = false;
    extra.format.clear();
}

bool calcLocalInteger(const tVarRef& variable, qlong& value)
{
    if (!g_plainEnabled || variable.scope != kScopeLocal || lineBound())
        return false;
    const fldval* cell = plainLocal(variable.location, variable.column);
    if (!cell || cell->type != fftInteger)
        return false;
    value = cell->kind == kStoreInCell ? cell->data.integer : 0;
    return true;
}

bool calcStoreLocalNumber(const tVarRef& variable, fldval& value, qlong& error)
{
    return g_plainEnabled && storePlainLocal(variable.location, variable, value, error);
}

void calcUsePlainForms(bool use)
{
    g_plainEnabled = use;
}

qulong calcPlainRuns()
{
    return g_plainRuns;
}

bool calcPlainFormsInUse()
{
    return g_plainEnabled;
}

void calcCountPlainRuns(qulong runs)
{
    g_plainRuns += runs;
}

void calcRelease()
{
    delete[] g_plainForms;
    g_plainForms = nullptr;
    delete g_work;
    g_work = nullptr;
}

qlong calcEvaluate(const MethodLocation& location, ByteSpan stream, qlong start, qlong& stop, fldval*& result)
{
    WorkArea* work = calcWorkArea();
    result = nullptr;
    stop = start;
    if (!work)
        return kCalcErrorStack;
    const qshort entryDepth = work->depth;
    if (g_plainEnabled) {
        if (const PlainForm* form = calcPlainFormOf(stream, start); form && runPlainForm(*form, location, *work)) {
            ++g_plainRuns;
            stop = form->stop;
            result = &work->slots[entryDepth + 1];
            work->lastDepth = static_cast<qshort>(entryDepth + 1);
            return 0;
        }
    }
    Evaluation evaluation(location, stream, *work);
    const qlong error = evaluation.run(start, stop);
    if (work->depth > entryDepth && work->depth < kSlots) {
        result = &work->slots[work->depth];
    } else {
        work->noValue.reset();
        result = &work->noValue;
    }
    work->lastDepth = work->depth;
    work->depth = entryDepth;
    return error;
}

void calcReportError(const MethodLocation& location, qlong error)
{
    if (!calcErrorsReported(location))
        return;
    if (tMethodThread* thread = threadOf(location))
        recordThreadError(thread, error, true);
}

qlong calcExpandText(qbyte opener, const MethodLocation& location, ByteSpan bytes, fldval& result)
{
    std::string text;
    result.reset();
    result.setEmpty(fftCharacter, 0);
    auto flush = [&]() {
        if (text.empty())
            return;
        fldval piece;
        piece.setEncoded(0, reinterpret_cast<const qbyte*>(text.data()), static_cast<qlong>(text.size()));
        qlong n = 0;
        if (const qchar* chars = piece.charRun(n))
            result.concat(chars, n, piece.cset);
        text.clear();
    };
    qlong at = 0;
    while (at < bytes.length) {
        const qbyte byte = bytes.data[at];
        if (byte != opener) {
            text.push_back(static_cast<char>(byte));
            ++at;
            continue;
        }
        if (at + 1 < bytes.length && bytes.data[at + 1] == opener) {
            text.push_back(static_cast<char>(byte));
            at += 2;
            continue;
        }
        flush();
        qlong stop = 0;
        fldval* value = nullptr;
        const qlong error = calcEvaluate(location, bytes, at + 1, stop, value);
        if (error) {
            result.reset();
            result.setEmpty(fftCharacter, 0);
            return error;
        }
        if (value) {
            fldval copy;
            copyResult(copy, *value);
            copy.convToChar(qfalse);
            qlong n = 0;
            if (const qchar* chars = copy.charRun(n))
                result.concat(chars, n, copy.cset);
        }
        at = stop > at ? stop : bytes.length;
    }
    flush();
    return 0;
}

qlong calcValue(const MethodLocation& location, qushort kind, ByteSpan bytes, fldval& result)
{
    result.reset();
    qlong error = 0;
    // Kinds 3 to 11 and 60 to 65 are multi-part parameters.
    if ((kind >= 3 && kind <= 11) || (kind >= 60 && kind <= 65))
        kind = 128;
    if (kind >= 128 && kind <= 255) {
        // Part number kind - 127: the first byte counts the parts; each is a
        // kind byte, a length (two bytes when the kind's top bit is set) and
        // its bytes.
        const qlong wanted = kind - 127;
        if (bytes.length < 1 || bytes.data[0] < wanted) {
            result.setEmpty(fftCharacter, 0);
            return 0;
        }
        qlong at = 1;
        for (qlong part = 1; part <= wanted; ++part) {
            if (at >= bytes.length)
                break;
            const qbyte partKind = bytes.data[at++];
            qlong length = 0;
            if (partKind & 0x80) {
                if (bytes.length - at < 2)
                    break;
                length = (bytes.data[at] << 8) | bytes.data[at + 1];
                at += 2;
            } else {
                if (at >= bytes.length)
                    break;
                length = bytes.data[at++];
            }
            if (length > bytes.length - at)
                length = bytes.length - at;
            if (part == wanted)
                return calcValue(location, partKind & 0x7F, { bytes.data + at, length }, result);
            at += length;
        }
        result.setEmpty(fftCharacter, 0);
        return 0;
    }
    switch (kind) {
    case kRawText:
        error = calcExpandText('[', location, bytes, result);
        break;
    case 14:
        error = calcExpandText(0x1F, location, bytes, result);
        break;
    case kRawCalculation:
    case 28: {
        qlong stop = 0;
        fldval* value = nullptr;
        error = calcEvaluate(location, bytes, 0, stop, value);
        if (!error && value)
            copyResult(result, *value);
        break;
    }
    case kRawItemToken: {
        tVarRef reference;
        qlong consumed = 0;
        if (bytes.length > 0 && bytes.data[0] == operand_codes::kNotationPath) {
            if (!notationReadToken(location, bytes.data, bytes.length, consumed, result))
                error = kErrorReferenceBytes;
        } else if (reference.fromBytes(location, bytes.data, bytes.length, consumed))
            reference.read(result);
        else
            error = bytes.length > 0 && bytes.data[0] == 126 ? kCalcErrorUnsupported : kErrorReferenceBytes;
        break;
    }
    case kRawPlainText:
        result.setEncoded(0, bytes.data, bytes.length);
        break;
    case kRawByte:
        if (bytes.length > 0)
            result.setLong(bytes.data[0]);
        break;
    default:
        return 0;
    }
    if (error) {
        result.reset();
        result.setEmpty(fftCharacter, 0);
        calcReportError(location, error);
        return error;
    }
    if (result.type == fftNone) {
        result.reset();
        result.setEmpty(fftCharacter, 0);
    }
    return 0;
}

qlong calcAssign(const MethodLocation& location, const tVarRef& target, qushort kind, ByteSpan bytes)
{
    if (kind == kRawCalculation) {
        // A text that the calculation appends to itself grows where it lies.
        if (g_plainEnabled && calcAppendInPlace(location, target, bytes))
            return 0;
        // The result is stored straight from its slot while the stack
        // still holds the evaluation's slots (the store copies it).
        qlong stop = 0;
        fldval* slot = nullptr;
        WorkArea* work = calcWorkArea();
        const qlong error = calcEvaluate(location, bytes, 0, stop, slot);
        if (error || !slot || !work) {
            fldval empty;
            empty.setEmpty(fftCharacter, 0);
            target.assign(empty);
            if (error)
                calcReportError(location, error);
            return error;
        }
        qlong assignError = 0;
        const qshort index = slotIndexOf(*slot);
        if (slot->type == fftNone || (index >= 0 && slotDisplayText(*work, index))) {
            fldval value;
            copyResult(value, *slot);
            if (value.type == fftNone)
                value.setEmpty(fftCharacter, 0);
            assignError = target.assign(value);
        } else if (g_plainEnabled && storePlainLocal(location, target, *slot, assignError)) {
        } else {
            const qshort saved = work->depth;
            work->depth = work->lastDepth;
            assignError = target.assign(*slot);
            work->depth = saved;
        }
        if (assignError)
            calcReportError(location, assignError);
        return assignError;
    }
    fldval value;
    const qlong error = calcValue(location, kind, bytes, value);
    if (error) {
        fldval empty;
        empty.setEmpty(fftCharacter, 0);
        target.assign(empty);
        return error;
    }
    const qlong assignError = target.assign(value);
    if (assignError)
        calcReportError(location, assignError);
    return assignError;
}

fldval* calcResult(const MethodLocation& location, qushort kind, ByteSpan bytes, qlong* errorOut)
{
    static fldval spare;
    qlong error = 0;
    fldval* result = &spare;
    if (kind == kRawCalculation) {
        qlong stop = 0;
        fldval* value = nullptr;
        error = calcEvaluate(location, bytes, 0, stop, value);
        if (!error && value && value->type != fftNone) {
            result = value;
        } else {
            spare.reset();
            spare.setEmpty(fftCharacter, 0);
            if (error)
                calcReportError(location, error);
        }
    } else {
        fldval value;
        error = calcValue(location, kind, bytes, value);
        copyValue(spare, value);
    }
    if (errorOut)
        *errorOut = error;
    return result;
}

qlong calcAt(const MethodLocation& location, ByteSpan stream, qlong start, qlong& stop, fldval& result)
{
    fldval* value = nullptr;
    const qlong error = calcEvaluate(location, stream, start, stop, value);
    result.reset();
    if (error) {
        result.setEmpty(fftCharacter, 0);
        calcReportError(location, error);
        return error;
    }
    if (value)
        copyResult(result, *value);
    if (result.type == fftNone) {
        result.reset();
        result.setEmpty(fftCharacter, 0);
    }
    return 0;
}
