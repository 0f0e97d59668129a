#pragma once

// The calculation work area shared by the evaluator and the built-in
// functions: 20 operand slots with what each slot carries beside its value
// (a display text, a date format text, the variable it came from), and the
// call records of pending operators and functions.

#include <string>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "values/variables.h"

constexpr qshort kCalcSlots = 20;
constexpr qshort kCalcMaxOperators = 14;

// What a slot carries beside its value.
//
// The display text stands in for the value's text while the slot still
// holds the value it was attached to (the date-part functions give an
// integer that shows as a text such as "22nd"). Any later setter of the
// slot changes the value; the text then no longer applies, which is how
// "a setter drops the display text" is kept without the value library
// knowing about slots: the text remembers the type and bytes it belongs to.
struct SlotExtra {
    bool hasDisplay = false;
    std::u32string display; // at most 255 characters
    // A date format attached to a date value (the text of a format, not
    // compiled); absent when the value uses its subtype's format.
    bool hasFormat = false;
    std::u32string format;
    // Counts attachments, so that an operation can tell whether it
    // attached a text itself; texts it did not attach are dropped with the
    // value they belonged to.
    qulong stamp = 0;
    // The value the display text or format was attached to.
    ffttype attachedType = fftNone;
    fldvalStorage attachedKind = kStoreEmpty;
    qbyte attachedBytes[12] = {};
    // The variable the slot's value was read from, if any.
    bool hasReference = false;
    tVarRef reference;

    void clear()
    {
        if (hasDisplay || hasFormat) {
            hasDisplay = false;
            display.clear();
            hasFormat = false;
            format.clear();
        }
        hasReference = false;
    }
};

struct CalcWorkArea {
    fldval slots[kCalcSlots];
    SlotExtra extra[kCalcSlots];
    qshort depth = -1;
    qshort lastDepth = -1;
    fldval noValue; // the shared type-20 value of an empty calculation
};

// The work area, made on first use; null when memory runs out.
CalcWorkArea* calcWorkArea();

// A pending operator or function call: the code, the state that functions
// of argument mode keep, the stream position just after the code and the
// slot of the first operand or argument.
struct CalcCall {
    qshort code = 0;
    qshort state = -1;
    qlong position = 0;
    qshort firstSlot = 0;
};

// The display text of a slot holding the value it was attached to; null
// otherwise (the value changed since, or there is none).
const std::u32string* slotDisplayText(CalcWorkArea& work, qshort slot);
// Attaches a display text to the slot's current value (dropping a format).
void slotSetDisplayText(CalcWorkArea& work, qshort slot, const std::u32string& text);
// The date format attached to the slot's current value, or null.
const std::u32string* slotFormat(CalcWorkArea& work, qshort slot);
// Attaches a date format to the slot's current value (dropping a display
// text).
void slotSetFormat(CalcWorkArea& work, qshort slot, const std::u32string& format);
// Drops the slot's display text and format unless they were attached
// since the stamp was read.
void slotDropTextsSince(CalcWorkArea& work, qshort slot, qulong stamp);
// The slot index of a value that is one of the work area's slots, or -1.
qshort slotIndexOf(const fldval& value);

// Whether calculations of plain numbers (local variables and digits under
// + - * / and parentheses) run from their cached plain form, and integers
// and numbers are stored into locals straight from their slot; on by
// default. Off, every calculation goes through the evaluator and the
// variable's assignment (tests compare both).
void calcUsePlainForms(bool use);
// How many calculations ran from their plain form so far.
qulong calcPlainRuns();
bool calcPlainFormsInUse();
// Counts calculations that fused loops ran from their plain forms.
void calcCountPlainRuns(qulong runs);
