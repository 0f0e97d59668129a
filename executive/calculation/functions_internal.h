#pragma once

// Shared by the families of built-in functions (functions*.cpp,
// formats.cpp): one call with its arguments, and the small conversions
// every family uses.

#include <string>

#include "calculation/functions.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"

constexpr double kCalcLimit = 1e100;
constexpr qshort kFloatingPlaces24 = 24;

struct FunctionCall {
    FunctionContext& context;
    CalcCall& call;
    bool final;
    qlong& position;

    qshort first() const { return call.firstSlot; }
    // Arguments present: from the first slot to the depth.
    int count() const
    {
        const int n = context.work.depth - call.firstSlot + 1;
        return n > 0 ? n : 0;
    }
    bool has(int n) const { return n >= 1 && n <= count(); }
    // Argument n (from 1); the first slot for the result.
    fldval& arg(int n) { return context.work.slots[call.firstSlot + n - 1]; }
    SlotExtra& extra(int n) { return context.work.extra[call.firstSlot + n - 1]; }
    qshort slotOf(int n) const { return static_cast<qshort>(call.firstSlot + n - 1); }
    fldval& result() { return arg(1); }
};

// A text and its character set.
struct Text {
    std::u32string chars;
    qbyte cset = kCsetText;
};

// The text of a value (a slot's display text when it has one).
Text valueText(fldval& value);
Text argText(FunctionCall& call, int n);
// Characters relabelled to a set.
Text inSet(const Text& text, qbyte cset);
void setText(fldval& value, const std::u32string& chars, qbyte cset);
inline void setText(fldval& value, const Text& text)
{
    setText(value, text.chars, text.cset);
}
void setEmptyCharacter(fldval& value);
void setNullCharacter(fldval& value);
bool isNullValue(const fldval& value);
bool isIntegerValue(const fldval& value);
// Number with places (integers give 0 places).
double argNumber(fldval& value, qshort& places);
double argNumber(fldval& value);
qlong argLong(fldval& value);
double clampLimit(double x);
// A number result with floating places, held to -1e100 .. 1e100.
void setFloating(fldval& value, double x);
// The value made a number (an integer stays an integer).
void toNumberValue(fldval& value);
std::u32string asciiText(const char* text);
// A copy the caller owns of the list a value holds; a row counts as a list
// of one line. Null for any other value or when the copy fails.
lsttype* listCopyOf(fldval& source);

// Families (false: the code is not theirs).
bool callTextFunction(FunctionCall& call, qlong& error);
bool callDateFunction(FunctionCall& call, qlong& error);
bool callBitFunction(FunctionCall& call, qlong& error);
// Codes 38 (argument mode too), 77 and 78.
bool callFormatFunction(FunctionCall& call, qlong& error);
// The annuity solver over the call's arguments.
void solveAnnuity(FunctionCall& call, bool due);
// patternMatch (code 203).
qlong callPatternMatch(FunctionCall& call);
