#pragma once

// Where the method executive's copy of the value library differs. The
// executive compiles these sources with VX_EXECUTIVE_BUILD defined and
// provides the functions below; tulbmain's build never calls them.

#ifdef VX_EXECUTIVE_BUILD

#include "common/qtypes.h"

class crbtype;
class rdeftype;
class strxxx;
struct fldval;

// Significant digits of a floating number's text: the executive's rounding
// setting (tulbmain uses 12).
qshort executiveRoundingDigits();
// The text of a value where the executive has its own: a slot's display
// text, "1"/"0" for an item reference, a constant's text. False when the
// ordinary rules apply.
bool executiveValueText(fldval& value, strxxx& out);
// The number of a constant (type 35); false when the ordinary rules apply.
bool executiveConstantValue(const fldval& value, double& number);
// Whether an executive value (kinds 8 and 12) is empty.
bool executiveValueIsEmpty(fldval& value);
// The constant a type 35 value stands for when it is packed into a row.
qlong executiveConstantNumber(fldval& value);

// Reference cells of rows and lists. Reads and writes through references
// nest at most 20 deep (a process-wide count), so that references that
// lead back to themselves end.
//
// Whether the cell holds an item reference with a live item.
bool executiveHoldsItem(const fldval& cell);
// The value of the item the cell refers to into out; false for an empty
// reference or past the nesting bound.
bool executiveReadReference(const fldval& cell, fldval& out);
// Stores the value into the item the cell refers to; false for an empty
// reference or past the nesting bound.
bool executiveWriteReference(const fldval& cell, fldval& value);
// An item reference without an item.
void executiveEmptyReference(fldval& value);
// A cell of an item reference column rebuilt from the item path it was
// packed as; false leaves the cell alone.
bool executiveRebuildItem(fldval& cell, const qbyte* bytes, qlong length);
// Raised when a value was stored into an item reference cell that refers
// to nothing: the calculation command that stored it fails.
void executiveRaiseEmptyReferenceWrite();
// The executive's side of that flag: cleared before a calculation command
// assigns, taken (and cleared) after it.
void executiveClearEmptyReferenceWrite();
bool executiveTakeEmptyReferenceWrite();
// The error of the calculation command whose value went to an item
// reference that refers to nothing.
constexpr qlong kErrorEmptyReferenceWrite = 1282;

// The initial value of a column of a row definition (a calculation kept
// with the definition) evaluated for the row's context (the method frame
// the row belongs to, or null for the current location); false when the
// column has none.
bool executiveInitialValue(rdeftype& definition, qshort column, void* context, fldval& out);

// Further operations of the executive's value library.
//
// The row definition of a value: a value holding one gives it (a copy
// owned by the caller when copy is set); a binary or row-definition value
// with bytes is unflattened into a new definition, and any other value
// gives a new empty one, which the value then holds (owned). Null when the
// definition reports an error of 100 or more.
rdeftype* valueRowDefinition(fldval& value, bool copy);
// Appends bytes, decoded by the process-wide encoding mode, to the
// value's text.
void appendBytesToText(fldval& value, const qbyte* bytes, qlong length);
// Types that the list commands treat like text: 21, 27 to 30 and 37.
bool isTextLikeType(qlong type);

#endif
