// Where the executive's copy of the value library differs from tulbmain's.

#include "value/executive_seams.h"

#include "calculation/calc_work_area.h"
#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "notation/notation_item.h"
#include "tulbmain/cset.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

#include <vector>

namespace {

// Reads and writes through reference cells in progress, one inside the
// other (a cell that refers to a cell that refers to ...).
constexpr int kMaxReferenceNesting = 20;
int g_referenceNesting = 0;

bool g_nestingExceeded = false;

class ReferenceNesting {
public:
    ReferenceNesting() { ++g_referenceNesting; }
    ~ReferenceNesting()
    {
        // The chain is over: a refusal inside it concerns nothing after.
        if (--g_referenceNesting == 0)
            g_nestingExceeded = false;
    }
    ReferenceNesting(const ReferenceNesting&) = delete;
    ReferenceNesting& operator=(const ReferenceNesting&) = delete;
    bool allowed() const { return g_referenceNesting <= kMaxReferenceNesting; }
};

// g_nestingExceeded is set when a read was refused for its depth: the
// outermost read of that chain then reads as a reset value too, whatever
// the items between made of the refused value.

bool g_emptyReferenceWritten = false;

} // namespace

qshort executiveRoundingDigits()
{
    return executiveSettings().roundingDigits;
}

bool executiveValueText(fldval& value, strxxx& out)
{
    // An operand slot shows its display text while it holds the value the
    // text was attached to.
    const qshort slot = slotIndexOf(value);
    if (slot >= 0) {
        if (const std::u32string* display = slotDisplayText(*calcWorkArea(), slot)) {
            const size_t n = display->size() < static_cast<size_t>(out.maxlength()) ? display->size() : out.maxlength();
            out.set(reinterpret_cast<const qchar*>(display->data()), static_cast<qshort>(n), 2);
            return true;
        }
        // A date shows itself in the format it carries.
        const std::u32string* format = slotFormat(*calcWorkArea(), slot);
        if (format && value.type == fftDate && value.kind == kStoreInCell) {
            str80 text;
            const size_t n = format->size() < 80 ? format->size() : 80;
            text.set(reinterpret_cast<const qchar*>(format->data()), static_cast<qshort>(n), 2);
            EXTdatestr(value.data.date, text, out);
            return true;
        }
    }
    // A constant shows the display text of its entry.
    if (value.type == fftConstant && value.kind == kStoreInCell) {
        const std::u32string text = constText(value.data.integer);
        const size_t n = text.size() < static_cast<size_t>(out.maxlength()) ? text.size() : out.maxlength();
        out.set(reinterpret_cast<const qchar*>(text.data()), static_cast<qshort>(n), 2);
        return true;
    }
    // An item reference shows whether it has an item.
    if (value.type == fftItemReference && value.kind == kStoreExecItem) {
        out.set(qulong(itemOfValue(value) ? '1' : '0'), kCsetNeutral);
        return true;
    }
    return false;
}

bool executiveConstantValue(const fldval& value, double& number)
{
    if (value.kind != kStoreInCell)
        return false;
    // A constant's number is written at the start of its entry's value
    // text; a missing entry reads -999.
    number = constValueOf(value.data.integer);
    return true;
}

bool executiveValueIsEmpty(fldval& value)
{
    // Kinds 8 and 12 hold notation items: a value of those kinds holds
    // something when it points at anything.
    return value.data.object == nullptr;
}

qlong executiveConstantNumber(fldval& value)
{
    qshort found = 0;
    const qlong number = constMatch(value, 0, 0, &found);
    return found ? number : value.data.integer;
}

bool executiveHoldsItem(const fldval& cell)
{
    return itemOfValue(cell) != nullptr;
}

bool executiveReadReference(const fldval& cell, fldval& out)
{
    tNotationItem* item = itemOfValue(cell);
    const ReferenceNesting nesting;
    if (!nesting.allowed())
        g_nestingExceeded = true;
    if (!item || !nesting.allowed())
        return false;
    // A copy: a nested evaluation moves the current location on.
    const MethodLocation location = currentLocation();
    // The item is the cell's, in the row buffer of a list that the read
    // may load another row into: the read goes through a copy of it.
    tNotationItem* own = deepClone(item);
    notationGet(own, location, 127, 255, nullptr, 0, out, 0);
    destroyItem(own);
    if (g_referenceNesting == 1 && g_nestingExceeded) {
        g_nestingExceeded = false;
        out.reset();
        return false;
    }
    return true;
}

bool executiveWriteReference(const fldval& cell, fldval& value)
{
    tNotationItem* item = itemOfValue(cell);
    const ReferenceNesting nesting;
    if (!item || !nesting.allowed())
        return false;
    const MethodLocation location = currentLocation();
    // Through a copy of the cell's item: the write may load another row
    // of the cell's list, or replace the list's content.
    tNotationItem* own = deepClone(item);
    notationAssign(own, location, value, 0);
    destroyItem(own);
    return true;
}

void executiveEmptyReference(fldval& value)
{
    setEmptyItemReference(value);
}

bool executiveRebuildItem(fldval& cell, const qbyte* bytes, qlong length)
{
    if (!bytes || length <= 0 || bytes[0] != 0x7E)
        return false;
    const MethodLocation location = currentLocation();
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!notationFromBytes(item, location, bytes, position, length) || !item) {
        destroyItem(item);
        return false;
    }
    setItemReference(cell, item, true);
    return true;
}

void executiveRaiseEmptyReferenceWrite()
{
    g_emptyReferenceWritten = true;
}

void executiveClearEmptyReferenceWrite()
{
    g_emptyReferenceWritten = false;
}

bool executiveTakeEmptyReferenceWrite()
{
    const bool raised = g_emptyReferenceWritten;
    g_emptyReferenceWritten = false;
    return raised;
}

bool executiveInitialValue(rdeftype& definition, qshort column, void* context, fldval& out)
{
    lsttype* lines = definition.definitionList();
    if (!lines || column < 1 || column > lines->rowCnt() || lines->colCnt() < kRdefInitialValueColumn)
        return false;
    // Field reference columns have no initial value.
    if (definition.getColInfo(column).type == fftFieldReference)
        return false;
    fldval calculation;
    if (lines->getColVal(column, kRdefInitialValueColumn, fftBinary, 0, calculation) != 0)
        return false;
    qlong length = 0;
    const qbyte* bytes = calculation.getData(length);
    if (!bytes || length <= 0)
        return false;
    // The bytes are copied out: the calculation may read the definition
    // list, which moves its row buffer.
    const std::vector<qbyte> stream(bytes, bytes + length);
    const MethodLocation location = context ? static_cast<tMethodFrame*>(context)->location : currentLocation();
    // The first read may come while a result still sits in its slot (an
    // assignment that looks at its target before storing): the
    // evaluation goes above it.
    CalcWorkArea* work = calcWorkArea();
    const qshort savedDepth = work ? work->depth : 0;
    const qshort savedLastDepth = work ? work->lastDepth : 0;
    if (work && work->lastDepth > work->depth)
        work->depth = work->lastDepth;
    fldval* result = calcResult(location, kRawCalculation, ByteSpan { stream.data(), length });
    out.reset();
    if (!result) {
        if (work) {
            work->depth = savedDepth;
            work->lastDepth = savedLastDepth;
        }
        return false;
    }
    // A slot showing a display text gives that text.
    const qshort slot = slotIndexOf(*result);
    const std::u32string* display = slot >= 0 ? slotDisplayText(*calcWorkArea(), slot) : nullptr;
    if (display && !display->empty()) {
        out.setChars(
            kCsetText, reinterpret_cast<const qchar*>(display->data()), static_cast<qlong>(display->size()), 0);
    } else {
        out.assignRef(*result);
        out.makeOwnCopy();
    }
    if (work) {
        work->depth = savedDepth;
        work->lastDepth = savedLastDepth;
    }
    return true;
}
