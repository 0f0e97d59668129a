#pragma once

// Notation written as text: a path as a user types it, such as
// "$cinst.$objs.entry.$text", "ivList.2.C1", "$cinst.ivList" or "lVar", read
// into the byte form of a path (notation_bytes.cpp), so that it resolves
// exactly as a path the server compiled.
//
// The client knows no attribute names, only numbers; a text names steps by
// the few names the client has and otherwise by name or number:
//
// | element | step |
// |---|---|
// | "[n]" | the attribute with id n (-32768 to 65535, not 0), as the text path of an item writes it |
// | "$clientnotation" (first only) | the root |
// | "$cinst" | the form of the running method ([77]) |
// | "$objs" | the objects of the form ([151]); first, the running method's form is put in front |
// | another "$" name (not first) | a member: a property or method of a form or object by name |
// | a whole number (not first) | a number step: a line of a list, an object by number, a column of a row |
// | a variable name (first only) | the variable found by name (locals, instance variables, event parameters, constants,
// hash variables), else an instance variable by tulbmain's lookup, else a parameter of the running event by the name
// the event gave it | | any other name (not first) | a name step: an object, an instance variable, a column (also "C"
// n) |
//
// Elements are separated by "." outside square brackets; blanks around the
// text and around each element are dropped. An empty text or element, a
// bracket that does not close or closes nothing, an id out of range, an
// unknown first element and a path of more than 255 steps give no path.

#include <string>
#include <vector>

#include "common/qtypes.h"

struct MethodLocation;
class tNotationItem;

// The path bytes of the text (a path "~", 0, count, steps, or a variable
// token for a single variable name) into out; false when the text forms no
// path (out is then empty).
bool notationTextToBytes(const MethodLocation& location, const std::u32string& text, std::vector<qbyte>& out);

// The item the text names, resolved in the location (owned by the caller),
// or null when the text forms no path or the path finds nothing. bytes (may
// be null) receives the path bytes. Lookups report no error.
tNotationItem* notationTextItem(const MethodLocation& location, const std::u32string& text, std::vector<qbyte>* bytes);
