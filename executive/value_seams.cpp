// Where the executive's copy of the value library differs from tulbmain's.

#include "value/executive_seams.h"

#include "calc_work_area.h"
#include "constants.h"
#include "exec_state.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"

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
    // FIXME: item references ("1"/"0") come with the notation items.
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
    // Kinds 8 and 12 hold notation items, which are not built yet: a value
    // of those kinds holds something when it points at anything.
    return value.data.object == nullptr;
}
