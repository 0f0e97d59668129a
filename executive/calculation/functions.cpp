// The dispatcher of the built-in functions, the numbers and logic family,
// the list functions and the functions without a family.

#include "calculation/functions.h"

#include <cmath>
#include <exception>
#include <new>

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "calculation/exec_helpers.h"
#include "calculation/functions_internal.h"
#include "calculation/item_operands.h"
#include "method_codes.h"
#include "tulbgui/colors.h"
#include "tulbgui/real_rounding.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_notation.h"
#include "values/method_frame.h"
#include "vx/win32.h"

// A list total in progress: the list walked (a copy owned here), the line
// being evaluated, the position of the expression in the stream and the
// running sum.
struct ListTotalIteration {
    // The key under which findTotal and endTotal look the iteration up, so that a total nested in
    // another total's expression keeps its own line and sum.
    qlong callPosition = 0;
    lsttype* list = nullptr;
    // Counts from 1; it stays 0 when there is no list or the list has no lines, and then nothing
    // is summed.
    qlong line = 0;
    qlong lines = 0;
    // Where the expression starts in the stream; the position goes back here for each further
    // line.
    qlong expressionPosition = 0;
    double sum = 0;
    // The largest number of decimal places met among the values added, which becomes that of the
    // result.
    qshort places = 0;

    // The destructor deletes the list, so two iterations must not hold the same pointer; the
    // context keeps each iteration in a unique_ptr and moves it instead of copying it.
    ~ListTotalIteration() { delete list; }
};

// A copy the caller owns of the list a value holds; a row counts as a list
// of one line. Null for any other value or when the copy fails.
lsttype* listCopyOf(fldval& source)
{
    qshort error = 0;
    if (source.kind == kStoreList && source.data.list) {
        auto* copy = new (std::nothrow) lsttype(*source.data.list, &error);
        if (copy && error == 0)
            return copy;
        // Reached when the allocation failed, where deleting null does nothing, or when the copy
        // was built but reported an error.
        delete copy;
    } else if (source.kind == kStoreRow && source.data.crb) {
        auto* list = new (std::nothrow) lsttype(listOrdinary, &error);
        if (!list || error)
            return delete list, nullptr;
        crbtype* row = source.data.crb;
        // Two passes are made over the row: the first defines the columns from the types of the
        // cells, the second fills the single line, which can only be added once the columns exist.
        for (qshort column = 1; column <= row->colCount(); ++column) {
            fldval cell;
            row->getValue(column, fftCharacterArgument, kSubtypeDefault, cell);
            // A cell without a type still needs a column, or the later columns would shift against
            // the row, so it becomes a character column.
            list->addCol(cell.type == fftNone ? fftCharacter : cell.type, kSubtypeDefault, 0, nullptr);
        }
        list->addRow();
        for (qshort column = 1; column <= row->colCount(); ++column) {
            fldval cell;
            row->getValue(column, fftCharacterArgument, kSubtypeDefault, cell);
            list->putColVal(1, column, cell);
        }
        return list;
    }
    return nullptr;
}

namespace {

// The key lives in a function's static so that it is built at first use, whatever the order in
// which other globals are initialised. The reference lets the setter and the reset write the same
// string that calcScrambleKey returns.
std::u32string& scrambleKeySetting()
{
    static std::u32string key = U"QZVK";
    return key;
}

// For these codes the dispatcher runs argumentStep at every separator and once more at the close.
// A code missing here sees its arguments only when the call closes, all of them still in their
// slots.
bool isArgumentMode(qshort code)
{
    switch (code) {
    case function_codes::kConcatenate:
    case function_codes::kConcatenateItem:
    case function_codes::kFormatPairs:
    case function_codes::kCharsFromCodes:
    case function_codes::kChoose:
    case function_codes::kMinimum:
    case function_codes::kMaximum:
    case function_codes::kTotalOverLines:
    case function_codes::kListFromValues:
    case function_codes::kAppendLines:
    case function_codes::kUnicodeChars:
        return true;
    default:
        return false;
    }
}

// For other codes the dispatcher clears the reference of the first slot after the call; otherwise
// a computed result would still pass for the variable its first argument came from.
bool keepsReference(qshort code)
{
    return code == 33 || code == 69 || code == 75;
}

// Makes the target independent of the source, whose slot may be reused for the next argument. The
// two must be different objects, because the target is reset before the source is read.
void copyInto(fldval& target, const fldval& source)
{
    target.reset();
    target.assignRef(source);
    target.makeOwnCopy();
}

// ---------------------------------------------------------------------------
// Numbers and logic.

bool isZero(fldval& value)
{
    // Converts the caller's value in place, so a caller that needs the original must keep a copy.
    toNumberValue(value);
    if (isIntegerValue(value))
        return value.getLong() == 0;
    qshort places = 0;
    const double x = argNumber(value, places);
    // The comparison with zero uses the number of decimal places that argNumber reported for this
    // value.
    return compareReal(x, places) == 0;
}

// Null goes through: a null first argument is left in its slot as the result, and a null second
// argument makes the result a null character value. Without a second argument y is 0.
qlong callMaths(FunctionCall& call)
{
    const qshort code = call.call.code;
    fldval& first = call.arg(1);
    if (isNullValue(first))
        return 0;
    if (call.has(2) && isNullValue(call.arg(2))) {
        setNullCharacter(first);
        return 0;
    }
    double x = argNumber(first);
    const double y = call.has(2) ? argNumber(call.arg(2)) : 0;
    // The trigonometric functions take and give degrees.
    if (code >= 61 && code <= 63)
        x = x * kPi / 180;
    double result = executiveMaths(code, x, y);
    // The inverse functions give radians, which are turned back into degrees: pi / 4 becomes 45.
    // The arguments of these codes are passed on unscaled.
    if (code >= 64 && code <= 67)
        result = result * 180 / kPi;
    setFloating(first, result);
    return 0;
}

// Sets handled to true at the start and to false only for a code it does not know, which tells the
// dispatcher to try the next family. The result is written over the first argument, so anything
// still needed from it must be read before.
qlong callNumberFunction(FunctionCall& call, bool& handled)
{
    handled = true;
    const qshort code = call.call.code;
    fldval& first = call.arg(1);
    switch (code) {
    case function_codes::kLogicalNot:
        first.setLong(isZero(first) ? 1 : 0);
        return 0;
    case function_codes::kAbsolute: {
        toNumberValue(first);
        if (isIntegerValue(first)) {
            const qlong n = first.getLong();
            // The positive counterpart of -2147483648 does not fit a 32-bit integer, so this one
            // value gives a floating number with 0 places.
            if (n == INT32_MIN)
                first.setNum(2147483648.0, 0);
            else
                first.setLong(n < 0 ? -n : n);
            return 0;
        }
        qshort places = 0;
        const double x = argNumber(first, places);
        first.setNum(std::fabs(x), places);
        return 0;
    }
    case function_codes::kIntegerPart: {
        toNumberValue(first);
        if (isIntegerValue(first))
            return 0;
        // Cuts towards zero instead of rounding down: 2.7 gives 2 and -2.7 gives -2.
        first.setNum(std::trunc(argNumber(first)), 0);
        return 0;
    }
    case function_codes::kPower:
    case function_codes::kSquareRoot:
    case function_codes::kGrowthFactor:
    case function_codes::kExponential:
    case function_codes::kNaturalLog:
    case function_codes::kCommonLog:
    case function_codes::kSine:
    case function_codes::kCosine:
    case function_codes::kTangent:
    case function_codes::kArcSine:
    case function_codes::kArcCosine:
    case function_codes::kArcTangent:
    case function_codes::kArcTangent2:
    case function_codes::kRemainder:
    case function_codes::kFactorial:
        return callMaths(call);
    case function_codes::kRoundToText: {
        qlong places = call.has(2) ? argLong(call.arg(2)) : 0;
        // Clamped while still a long, before the casts to qshort below: -3 becomes 0 and 20
        // becomes 15.
        places = places < 0 ? 0 : places > 15 ? 15 : places;
        const double x = argNumber(first);
        first.setNum(GDIroundReal(x, static_cast<qshort>(places)), static_cast<qshort>(places));
        // The result is character data, not a number.
        first.convToChar(qfalse);
        return 0;
    }
    case function_codes::kIsNull:
        first.setLong(isNullValue(first) ? 1 : 0);
        return 0;
    // Unlike isZero this converts nothing: null counts as zero, integers and numbers are compared
    // with 0, and a value of another type is only tested for being empty. The null test comes
    // first so that a null number never reaches the comparison.
    case function_codes::kIsZeroOrEmpty: {
        bool zero = false;
        if (isNullValue(first))
            zero = true;
        else if (isIntegerValue(first))
            zero = first.getLong() == 0;
        else if (first.type == fftNumber) {
            qshort places = 0;
            const double x = argNumber(first, places);
            zero = compareReal(x, places) == 0;
        } else
            zero = first.isEmpty() != 0;
        first.setLong(zero ? 1 : 0);
        return 0;
    }
    case function_codes::kRgbColour: {
        const qlong red = argLong(first);
        const qlong green = call.has(2) ? argLong(call.arg(2)) : 0;
        const qlong blue = call.has(3) ? argLong(call.arg(3)) : 0;
        // Red is the lowest byte and blue the highest: 255, 128, 0 gives 255 + 128 * 256 = 33023.
        // The masks keep a component from spilling into its neighbour, so 256 counts as 0.
        first.setLong((red & 0xFF) + (green & 0xFF) * 0x100 + (blue & 0xFF) * 0x10000);
        return 0;
    }
    case function_codes::kSystemColour:
        // The mask keeps the low 24 bits, the same three colour bytes that the RGB function
        // builds.
        first.setLong(static_cast<qlong>(GDIgetRealColor(static_cast<qcol>(argLong(first))) & 0xFFFFFF));
        return 0;
    default:
        handled = false;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Functions of argument mode: the first argument starts the call, each
// further one is taken as it arrives, and the depth comes back to the
// first slot so that the next argument reuses the slot after it.

qlong startArguments(FunctionCall& call);
qlong takeArgument(FunctionCall& call, int n);

// Adds one character to the text in target. In Unicode mode a malformed or too large code ends the
// call with an error; otherwise a code outside 0 to 255 adds nothing and the call goes on.
qlong appendCodePoint(fldval& target, fldval& value, bool unicode)
{
    qchar code = 0;
    if (unicode) {
        const Text text = valueText(value);
        // At least three characters are required, so there is a digit after the prefix. Text of
        // any other form is taken as a number below.
        if (value.type == fftCharacter && text.chars.size() >= 3 && (text.chars[0] == 'U' || text.chars[0] == 'u')
            && text.chars[1] == '+') {
            // Reads hexadecimal digits from left to right: for U+41 the point is 4, then 4 * 16 +
            // 1 = 65.
            qulong point = 0;
            for (size_t i = 2; i < text.chars.size(); ++i) {
                const char32_t c = text.chars[i];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = static_cast<int>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    digit = static_cast<int>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    digit = static_cast<int>(c - 'A' + 10);
                // Testing the range before each multiplication keeps the point from overflowing
                // however many digits follow; the largest value reached is 0x10FFFF * 16 + 15.
                if (digit < 0 || point > 0x10FFFF)
                    return kCalcErrorCodePoint;
                point = point * 16 + static_cast<qulong>(digit);
            }
            // The loop tests the point before it adds a digit, so the last digit needs this test
            // of its own.
            if (point > 0x10FFFF)
                return kCalcErrorCodePoint;
            code = point;
        } else {
            const qlong n = argLong(value);
            if (n < 0 || n > 0x10FFFF)
                return kCalcErrorCodePoint;
            code = static_cast<qchar>(n);
        }
    } else {
        const qlong n = argLong(value);
        if (n < 0 || n > 255)
            return 0;
        code = static_cast<qchar>(n);
    }
    Text text = valueText(target);
    text.chars.push_back(static_cast<char32_t>(code));
    setText(target, text);
    return 0;
}

// A column of a list made by listFromValues whose value in line 1 is the
// argument's, named after the variable it came from, else "C" and its
// number; none beyond 512 columns.
void addValueColumn(lsttype& list, fldval& value, const SlotExtra& extra)
{
    if (list.colCnt() >= kListMaxColumns)
        return;
    std::u32string text;
    if (extra.hasReference)
        text = calcVariableName(extra.reference);
    if (text.empty())
        text = U"C" + asciiText(std::to_string(list.colCnt() + 1).c_str());
    str255 name;
    // A str255 holds at most 255 characters, so a longer name is cut. The cast relies on qchar
    // having the width of char32_t.
    name.set(reinterpret_cast<const qchar*>(text.data()), static_cast<qshort>(text.size() < 255 ? text.size() : 255),
        kCsetText);
    const qshort column = list.addCol(value.type == fftNone ? fftCharacter : value.type, kSubtypeDefault, 0, &name);
    // Without a valid column number there is nowhere to put the value, and the argument is dropped
    // without an error.
    if (column > 0)
        list.putColVal(1, column, value);
}

// Turns the first argument into the running result, in the same slot. Each branch moves the state
// away from -1, so that argumentStep does not start the call a second time.
qlong startArguments(FunctionCall& call)
{
    fldval& first = call.result();
    SlotExtra& extra = call.extra(1);
    switch (call.call.code) {
    case function_codes::kConcatenate:
    case function_codes::kConcatenateItem: {
        const Text text = valueText(first);
        setText(first, text);
        call.call.state = 1;
        return 0;
    }
    case function_codes::kCharsFromCodes:
    case function_codes::kUnicodeChars: {
        fldval code;
        // The first slot is both argument and result, so the code is copied out before the slot is
        // emptied.
        copyInto(code, first);
        setEmptyCharacter(first);
        call.call.state = 1;
        // Code 186 selects the Unicode mode of appendCodePoint, here and in takeArgument.
        return appendCodePoint(first, code, call.call.code == 186);
    }
    case function_codes::kChoose: {
        const qlong index = argLong(first);
        // The state counts down to the chosen argument. Index 0 gives 1, so the next argument is
        // taken; index 2 gives 3, so two arguments pass and the third after the index is taken. An
        // index outside 0 to 254 gives 256, one more than the largest valid countdown.
        call.call.state = static_cast<qshort>(index >= 0 && index <= 254 ? index + 1 : 256);
        // The result stays empty if the arguments run out before the chosen one.
        setEmptyCharacter(first);
        extra.hasReference = false;
        return 0;
    }
    case function_codes::kMinimum:
    case function_codes::kMaximum:
        call.call.state = 1;
        // A null kept value is a null character value, whatever its type.
        if (isNullValue(first))
            setNullCharacter(first);
        return 0;
    case function_codes::kListFromValues: {
        fldval value;
        // The value is copied first because the new list takes over its slot.
        copyInto(value, first);
        qshort error = 0;
        auto* list = new (std::nothrow) lsttype(listOrdinary, &error);
        if (!list || error != 0) {
            delete list;
            // With no list in the slot, takeArgument ignores the arguments that follow, and the
            // call ends with an empty value instead of an error.
            setEmptyCharacter(first);
            call.call.state = 1;
            return 0;
        }
        first.reset();
        first.setList(list, qtrue, qfalse);
        call.call.state = 1;
        list->addRow();
        addValueColumn(*list, value, call.extra(1));
        return 0;
    }
    case function_codes::kAppendLines:
        // The first argument stays in its slot unchanged; takeArgument adds the lines to the list
        // found there.
        call.call.state = 1;
        return 0;
    default:
        call.call.state = 1;
        return 0;
    }
}

// Merges argument n, counted from 2, into the running result in the first slot. What is kept of
// the argument must be copied, since the next one arrives in the same slot.
qlong takeArgument(FunctionCall& call, int n)
{
    fldval& first = call.result();
    fldval& value = call.arg(n);
    switch (call.call.code) {
    case function_codes::kConcatenate:
    case function_codes::kConcatenateItem: {
        Text text = valueText(first);
        const Text more = valueText(value);
        // startArguments has already made the first argument text; this covers a slot that holds
        // another type, which concat below would otherwise be applied to.
        if (first.type != fftCharacter)
            setText(first, text);
        first.concat(
            reinterpret_cast<const qchar*>(more.chars.data()), static_cast<qlong>(more.chars.size()), more.cset);
        return 0;
    }
    case function_codes::kCharsFromCodes:
    case function_codes::kUnicodeChars:
        return appendCodePoint(first, value, call.call.code == 186);
    case function_codes::kChoose:
        if (call.call.state == 1) {
            copyInto(first, value);
            // The reference moves with the value, so that the result stands for the chosen
            // variable and not for the index.
            call.extra(1).hasReference = call.extra(n).hasReference;
            call.extra(1).reference = call.extra(n).reference;
        }
        // Going from 1 to 0 marks the choice as made; at 0 all later arguments are ignored.
        if (call.call.state > 0)
            --call.call.state;
        return 0;
    case function_codes::kMinimum:
    case function_codes::kMaximum:
        // Null is final: once one argument was null, the result stays null whatever follows.
        if (isNullValue(first))
            return 0;
        if (isNullValue(value)) {
            setNullCharacter(first);
            return 0;
        }
        {
            const qshort order = value.compare(first);
            // Only a strictly smaller (70) or strictly larger (71) value replaces the kept one, so
            // among equal values the first stays.
            if ((call.call.code == 70 && order < 0) || (call.call.code == 71 && order > 0))
                copyInto(first, value);
        }
        return 0;
    case function_codes::kListFromValues: {
        if (first.kind != kStoreList || !first.data.list)
            return 0;
        addValueColumn(*first.data.list, value, call.extra(n));
        return 0;
    }
    case function_codes::kAppendLines: {
        if (first.kind != kStoreList || !first.data.list)
            return 0;
        lsttype* target = first.data.list;
        // The target's columns are fixed: columns are matched by number, further source columns
        // are dropped, and target columns that the source lacks are not written.
        const qshort columns = target->colCnt();
        if (value.kind == kStoreList && value.data.list) {
            lsttype* source = value.data.list;
            fldval count;
            // The line count is read once, before the loop, so lines added meanwhile do not
            // lengthen the walk.
            source->getColVal(-1, kColRowCount, fftInteger, 0, count);
            qlong lines = count.getLong();
            const bool isRow = source->isRow();
            if (isRow)
                lines = 1;
            const qshort shared = source->colCnt() < columns ? source->colCnt() : columns;
            // An empty source list still adds one line, to which no cell is written.
            if (lines <= 0) {
                target->addRow();
                return 0;
            }
            for (qlong line = 1; line <= lines; ++line) {
                // When a line cannot be added, the append stops without an error and keeps the
                // lines added so far.
                if (target->addRow() != 0)
                    return 0;
                fldval rows;
                // The line just added is the last one, so the line count is its number.
                target->getColVal(-1, kColRowCount, fftInteger, 0, rows);
                const qlong to = rows.getLong();
                for (qshort column = 1; column <= shared; ++column) {
                    fldval cell;
                    // A source that is a row is read through line -1, an ordinary list through its
                    // line number.
                    source->getColVal(isRow ? -1 : line, column, fftCharacterArgument, kSubtypeDefault, cell);
                    target->putColVal(to, column, cell);
                }
            }
        } else if (value.kind == kStoreRow && value.data.crb) {
            crbtype* row = value.data.crb;
            if (target->addRow() != 0)
                return 0;
            fldval rows;
            target->getColVal(-1, kColRowCount, fftInteger, 0, rows);
            const qlong to = rows.getLong();
            const qshort shared = row->colCount() < columns ? row->colCount() : columns;
            for (qshort column = 1; column <= shared; ++column) {
                fldval cell;
                row->getValue(column, fftCharacterArgument, kSubtypeDefault, cell);
                target->putColVal(to, column, cell);
            }
        } else {
            // A value that is neither list nor row adds a line without cell values.
            target->addRow();
        }
        return 0;
    }
    default:
        return 0;
    }
}

// One step of a call in argument mode, run at each separator and at the close. With f(a, b, c) the
// first step starts with a, the second merges b and the last merges c, which has arrived in the
// slot that b used.
qlong argumentStep(FunctionCall& call)
{
    CalcWorkArea& work = call.context.work;
    const qshort first = call.first();
    if (first >= kCalcSlots)
        return kCalcErrorStack;
    if (work.depth < first) {
        // No argument at all: the closing code left the first slot empty.
        work.depth = first;
    }
    qlong error = 0;
    // State -1 marks a call that has not started yet.
    if (call.call.state == -1)
        error = startArguments(call);
    for (int n = 2; !error && n <= call.count(); ++n)
        error = takeArgument(call, n);
    // Set after an error too, so the depth is back at the first slot in either case.
    work.depth = first;
    return error;
}

// ---------------------------------------------------------------------------
// The list total: the expression is evaluated once per line of the list.

ListTotalIteration* findTotal(FunctionContext& context, qlong position)
{
    for (auto& total : context.totals)
        if (total->callPosition == position)
            return total.get();
    return nullptr;
}

void endTotal(FunctionContext& context, qlong position)
{
    for (auto it = context.totals.begin(); it != context.totals.end(); ++it) {
        if ((*it)->callPosition == position) {
            // The binding goes first, because erasing the iteration deletes the list it refers to.
            calcPopLineBinding((*it)->list);
            context.totals.erase(it);
            // The erase makes the iterator invalid, so the loop must not go on.
            return;
        }
    }
}

// The list that the first argument names: its own value, or for an
// integer 1 to 8 the list variable #(230 + n).
lsttype* listOfArgument(FunctionCall& call)
{
    // An integer outside 1 to 8 leaves the source empty, so the result is null and the total has
    // no lines. The number 3 reads column 233 of the hash scope.
    fldval& first = call.result();
    fldval source;
    if (isIntegerValue(first)) {
        const qlong n = first.getLong();
        if (n >= 1 && n <= 8) {
            tVarRef reference;
            reference.location = call.context.location;
            reference.scope = kScopeHash;
            reference.column = static_cast<qshort>(230 + n);
            reference.read(source);
        }
    } else {
        copyInto(source, first);
    }
    return listCopyOf(source);
}

// Runs as a loop with the evaluator. The first separator sets up the walk, and each final call
// adds the value of the current line. While lines remain it moves the stream back and returns
// kCalcAgain: a list of 3 lines returns it twice, and the third final call delivers the sum.
qlong totalOverLines(FunctionCall& call)
{
    CalcWorkArea& work = call.context.work;
    const qshort first = call.first();
    if (!call.final) {
        // Later separators change nothing; the walk is set up only once.
        if (call.call.state != -1)
            return 0;
        // The first separator: the list is found and the walk starts at
        // line 1 before the expression is read.
        call.call.state = 1;
        auto total = std::make_unique<ListTotalIteration>();
        total->callPosition = call.call.position;
        total->expressionPosition = call.position;
        total->list = listOfArgument(call);
        if (total->list) {
            fldval count;
            total->list->getColVal(-1, kColRowCount, fftInteger, 0, count);
            total->lines = total->list->isRow() ? 1 : count.getLong();
        }
        work.depth = first;
        // The slot may be overwritten only now, since listOfArgument has just read the list from
        // it.
        call.result().setLong(0);
        call.extra(1).hasReference = false;
        if (total->lines > 0) {
            total->line = 1;
            total->list->setCurRow(1);
            calcPushLineBinding(total->list, 1);
        }
        call.context.totals.push_back(std::move(total));
        return 0;
    }
    ListTotalIteration* total = findTotal(call.context, call.call.position);
    if (!total) {
        // Called without its expression: no lines to total.
        work.depth = first;
        call.result().setLong(0);
        return 0;
    }
    if (total->line > 0 && call.has(2)) {
        qshort places = 0;
        const double x = argNumber(call.arg(2), places);
        total->sum += x;
        // Adding 1.5 and 2.25 gives 3.75 with 2 places.
        if (places > total->places)
            total->places = places;
    }
    work.depth = first;
    if (total->line > 0 && total->line < total->lines) {
        ++total->line;
        total->list->setCurRow(total->line);
        // The current row and the binding move together and before the expression is evaluated
        // again, so that it reads the new line.
        calcMoveLineBinding(total->list, total->line);
        call.position = total->expressionPosition;
        return kCalcAgain;
    }
    // Sum and places are copied out because endTotal destroys the iteration.
    const double sum = total->sum;
    const qshort places = total->places;
    endTotal(call.context, call.call.position);
    call.result().setNum(clampLimit(sum), places);
    return 0;
}

// ---------------------------------------------------------------------------
// Functions without a family.

bool lastBoxCancelled(FunctionCall& call)
{
    tMethodThread* thread = threadOf(call.context.location);
    return thread && thread->cancelled;
}

// Null means that calcErrorsReported calls TULB_GetProperty itself.
CalcPropertyReader g_propertyReader = nullptr;

} // namespace

void calcSetPropertyReader(CalcPropertyReader reader)
{
    g_propertyReader = reader;
}

FunctionContext::FunctionContext(const MethodLocation& where, CalcWorkArea& area)
    : location(where)
    , work(area)
{
}

// Totals still listed here belong to an evaluation that ended before their last line. The bindings
// are popped in the body because the lists are deleted right after it, with the vector.
FunctionContext::~FunctionContext()
{
    for (auto& total : totals)
        calcPopLineBinding(total->list);
}

void calcSetScrambleKey(const std::u32string& key)
{
    scrambleKeySetting() = key;
}

const std::u32string& calcScrambleKey()
{
    return scrambleKeySetting();
}

namespace {
size_t g_longestText = kCalcLongestText;
} // namespace

void calcSetLongestText(size_t characters)
{
    g_longestText = characters;
}

size_t calcLongestText()
{
    return g_longestText;
}

void calcResetSettings()
{
    scrambleKeySetting() = U"QZVK";
    calcResetHashSettings();
}

bool calcErrorsReported(const MethodLocation& location)
{
    // Without a form there is no property to ask, so errors are reported.
    if (!location.form)
        return true;
    // The form's property 1139; a property that cannot be read reports.
    fldval value;
    const qbyte read = g_propertyReader ? g_propertyReader(location.form, nullptr, 1139, nullptr, &value)
                                        : TULB_GetProperty(location.form, nullptr, 1139, nullptr, &value);
    if (!read)
        return true;
    return value.getLong() != 0;
}

namespace {
qlong callFunctionUnguarded(FunctionContext& context, CalcCall& call, bool final, qlong& position);
} // namespace

// Keeps standard exceptions from reaching the evaluator: the depth goes back to the first slot,
// the result becomes an empty character value, and 0 is returned instead of an error number.
qlong calcCallFunction(FunctionContext& context, CalcCall& call, bool final, qlong& position)
{
    try {
        return callFunctionUnguarded(context, call, final, position);
    } catch (const std::exception&) {
        // Memory that cannot be had leaves the result empty.
        CalcWorkArea& work = context.work;
        // The exception may come from any point of the call, so the slot number is checked again
        // before it is used as an index.
        if (call.firstSlot >= 0 && call.firstSlot < kCalcSlots) {
            work.depth = call.firstSlot;
            setEmptyCharacter(work.slots[call.firstSlot]);
            work.extra[call.firstSlot].hasReference = false;
        }
        return 0;
    }
}

namespace {

// Chooses the path of a call by its code. The raw operands, the list total and code 38 come before
// the test of final because they must also see the separators or leave them alone; then come the
// functions of argument mode, and last the ordinary ones, which run once at the close.
qlong callFunctionUnguarded(FunctionContext& context, CalcCall& call, bool final, qlong& position)
{
    FunctionCall fc { context, call, final, position };
    const qshort code = call.code;
    CalcWorkArea& work = context.work;
    const qshort first = call.firstSlot;
    if (first < 0 || first >= kCalcSlots)
        return kCalcErrorStack;

    // A call whose operand was taken raw is its own result: the raw text
    // stays in its slot.
    if ((code >= 87 && code <= 91) || code == 100) {
        // The depth is only ever lowered here; when it is already below the first slot it stays.
        if (final && work.depth >= first)
            work.depth = first;
        return 0;
    }
    if (code == 79)
        return totalOverLines(fc);
    if (code == 38) {
        qlong error = 0;
        callFormatFunction(fc, error);
        return error;
    }
    // At a separator an ordinary function does nothing, and its arguments pile up in the slots
    // until the call closes.
    if (!final)
        return isArgumentMode(code) ? argumentStep(fc) : 0;

    qlong error = 0;
    if (isArgumentMode(code)) {
        // The close brings the last argument, which still has to be merged before the result is
        // complete.
        error = argumentStep(fc);
        if (!error && code == 33) {
            // The joined text read as notation: the value of the item it
            // names, which the slot keeps; else 0.
            error = concatenateItemFinal(fc);
        }
        if (!keepsReference(code))
            work.extra[first].hasReference = false;
        return error;
    }

    if (work.depth < first) {
        // A call without arguments: its first slot was emptied.
        work.depth = first;
    }
    fldval& result = work.slots[first];
    const bool nullSafe = code == 15 || code == 16 || code == 23 || code == 37;
    // For these four codes a null first argument is the result itself, and no family function is
    // called.
    if (nullSafe && isNullValue(result)) {
        work.depth = first;
        return 0;
    }
    bool handled = false;
    // Nothing is computed for these codes; marking them handled leaves the first argument in the
    // slot as the result.
    if (function_codes::isLeftToServer(code)) {
        handled = true;
    } else {
        // The families are tried in turn until one accepts the code. callNumberFunction must be
        // first, as it assigns handled itself, and a code accepted by two families goes to the
        // earlier one.
        error = callNumberFunction(fc, handled);
        if (!handled)
            handled = callTextFunction(fc, error);
        if (!handled)
            handled = callDateFunction(fc, error);
        if (!handled)
            handled = callBitFunction(fc, error);
        if (!handled)
            handled = callFormatFunction(fc, error);
    }
    if (!handled) {
        switch (code) {
        case function_codes::kLastBoxCancelled:
            // A location without a method thread gives 0.
            result.setLong(lastBoxCancelled(fc) ? 1 : 0);
            break;
        case function_codes::kYieldsOne:
            result.setLong(1);
            break;
        case function_codes::kYieldsZero:
            result.setLong(0);
            break;
        case function_codes::kSystemIsVersion6:
            // GetVersion holds the major version in the low byte of its low word; a major version
            // of 6 or more gives 1.
            result.setLong(LOBYTE(LOWORD(GetVersion())) >= 6 ? 1 : 0);
            break;
        case function_codes::kListCell:
        case function_codes::kListTotal:
        case function_codes::kItemName:
            // The list cell, the list column total and the item name take
            // notation items as arguments.
            error = notationFunction(fc, handled);
            break;
        default:
            break; // an unknown code passes its first argument through
        }
    }
    // Lowered only after the families have run, since the arguments above the first slot are
    // counted by the depth.
    work.depth = first;
    if (!keepsReference(code))
        work.extra[first].hasReference = false;
    return error;
}

} // namespace
