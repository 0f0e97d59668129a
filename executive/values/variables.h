#pragma once

// Variables of client methods. Every variable a method names is reached
// through a variable reference (tVarRef): a method location and a scope
// with a column inside it.
//
// | scope | variables |
// |---|---|
// | 100 | hash variables, column = a character code |
// | 119 | event parameters of the thread's event |
// | 123 | constants |
// | 126 | instance variables of the form (tulbmain's row) |
// | 127 | local variables and parameters of the frame |
//
// Byte form (in calculation tokens and command records): 2 bytes when the
// scope is below 128 and the column below 256 (scope | 0x80, column);
// otherwise 7 bytes (127, scope 32-bit and column 16-bit big-endian); 126
// introduces a notation item.

#include <vector>

#include "common/qtypes.h"
#include "values/command_record.h"

class crbtype;
class tTULBform;
class tTULBobj;
struct fldval;
struct tMethodFrame;
struct tMethodThread;

enum : qlong {
    kScopeHash = 100,
    kScopeEventParameter = 119,
    kScopeConstant = 123,
    kScopeTask = 125,
    kScopeInstance = 126,
    kScopeLocal = 127,
};

// Errors of variable references.
constexpr qlong kErrorReferenceBytes = 8277; // a reference's bytes are cut short or unknown
constexpr qlong kErrorNotationNotBuilt = 8278; // a notation item where none can be read yet

// Where a method runs: its form and object, the object's field number, the
// frame (null outside a method) and the form's number.
struct MethodLocation {
    tTULBform* form = nullptr;
    tTULBobj* object = nullptr;
    qshort fieldNumber = 0;
    tMethodFrame* frame = nullptr;
    qlong formNumber = 0;
};

// The location of the command being executed, set by the run loop before
// each command.
MethodLocation& currentLocation();

// A notation path taken as a variable reference (our own number): read
// and assigned through the path's items.
constexpr qlong kScopeItemPath = 1126;

struct tVarRef {
    MethodLocation location;
    qlong scope = 0;
    qshort column = 0;
    // With scope kScopeItemPath: the path's bytes, inside the method's code
    // (which outlives the reference while its frame runs).
    const qbyte* pathBytes = nullptr;
    qlong pathLength = 0;

    void clear()
    {
        scope = 0;
        column = 0;
    }
    bool isEmpty() const { return scope == 0; }

    // Reads the byte form at bytes[0..length); consumed receives the bytes
    // used. A form cut short fails and leaves scope 100 and column 255; a
    // first byte below 126 fails without changing the reference.
    bool fromBytes(const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed);
    // Appends the 2- or 7-byte form.
    void toBytes(std::vector<qbyte>& out) const;

    // Whether both name the same variable (never for notation paths).
    bool sameVariableAs(const tVarRef& other) const;

    // The variable's value into out (a copy the caller owns).
    void read(fldval& out) const;
    // The cell an ordinary local or instance variable keeps its value in,
    // for reading in place; null where read would find the value elsewhere
    // (a reference parameter, a bound list line, any other scope). Valid
    // until anything else runs.
    fldval* cellInPlace() const;
    // The row and column an ordinary local keeps its value in, for changing
    // it where it lies; null where assign would store it elsewhere (a
    // reference parameter, a bound list line, any other scope).
    crbtype* localRow(qshort& rowColumnOut) const;
    // The same for an instance variable: the form's one-line list of
    // them, its line loaded for a change, as assign would store into it;
    // null for a list that keeps more than its values (change tracking,
    // rows of another kind) or a bound list line.
    crbtype* instanceRow(qshort& rowColumnOut) const;
    // Assigns a copy of the value; 0 or an error number.
    qlong assign(fldval& value) const;
};

// The thread of a location (through its frame), or null.
tMethodThread* threadOf(const MethodLocation& location);
