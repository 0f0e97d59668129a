#pragma once

// The instance variables of a remote form: their definitions, their values
// (one row), name resolution and change tracking, and the changed-data rows
// that go to the server with the next request.
//
// Definitions are a list with one line per variable: c1 name, c2 scope,
// c3 value type, c4 subtype, c5 length, c6 number within the scope. The
// values are a single-row list whose column n is variable n. A variable is
// named by a dotted path: "$cinst" first is skipped, "$ctask" first names the
// task variables (not instance variables), then a column number or a name,
// then elements that step into the list or row value held by the previous
// column (a column name, a number, or c/C and a number).

#include <memory>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"

class lsttype;
struct fldval;

// Alteration states of a tracking entry.
enum : qlong {
    kIvarUntracked = 0,
    kIvarKnown = 1,
    kIvarValueAltered = 2,
    kIvarLineAltered = 3,
    kIvarSelectionAltered = 4,
    kIvarMultiSelectAltered = 5,
};

// Kinds of a tracking entry.
enum : qlong {
    kIvarKindNone = 0,
    kIvarKindTask = 1,
    kIvarKindInstance = 2,
};

// A column of a list or row value held by a variable is accepted up to its
// column count, or up to this when the value has no definition.
constexpr qshort kIvarUndefinedColumns = 400;

// One tracked variable: a plain column (column n, empty path) or a path
// into its value (column 0, path "n.m..." of column numbers).
struct TULBivarRef {
    TULBivarRef* next = nullptr;
    void* form = nullptr;
    qlong kind = kIvarKindNone;
    qshort column = 0;
    qlong state = kIvarUntracked;
    std::vector<qshort> path;

    // The server's identifier: n for a plain column, m x 65536 + n for the
    // path n.m; 0 for a deeper path.
    qlong identifier() const;
    std::string pathText() const;
};

// Where changed-data rows go: (code, form number, identifier, c4, c5 or
// null). False when the row could not be written.
class IvarChangeSink {
public:
    virtual ~IvarChangeSink() = default;
    virtual bool addChange(qlong code, qlong formNumber, qlong identifier, fldval& value, fldval* selection) = 0;
};

class InstanceVariables {
public:
    explicit InstanceVariables(void* form = nullptr);
    ~InstanceVariables();
    InstanceVariables(const InstanceVariables&) = delete;
    InstanceVariables& operator=(const InstanceVariables&) = delete;

    // Definitions (a copy is kept; may be null) replace the old ones and
    // every tracking entry becomes untracked. Values (a row or list value,
    // or its flattened bytes; may be null) load the row; without a row yet
    // one is made from the definitions. False when the values could not be
    // read (the row is left as it was).
    bool setValues(fldval* values, lsttype* definitions);
    // Takes over a values row and definitions as they are (pages).
    void adopt(lsttype* row, lsttype* definitions);

    lsttype* row() const { return m_row; }
    lsttype* definitions() const { return m_definitions; }
    qshort count() const;

    // The entry of a name with variables of at least the lowest scope; null
    // when the name is not an instance variable.
    TULBivarRef* findByName(const strxxx& name, qlong lowestScope);
    // The entry of a server identifier (n, or m x 65536 + n); null when out
    // of range.
    TULBivarRef* findByNumber(qlong identifier);

    // The entry's current value (a copy); false when it cannot be read.
    bool getValue(const TULBivarRef& entry, fldval& out);
    // The variable's own cell in the values row (loaded for update when
    // forUpdate is set), valid until the row changes; null for an entry
    // with a path into the value or one that names nothing.
    fldval* cellOf(const TULBivarRef& entry, bool forUpdate);
    // Sets the value, converted to the variable's type; false when the
    // entry names nothing.
    bool setValue(const TULBivarRef& entry, fldval& value);
    // A value from the server: set, and known-unchanged unless untracked.
    bool setFromServer(TULBivarRef& entry, fldval& value);

    void setAltered(TULBivarRef& entry, qlong kind, bool force);
    // Rows 18, 19, 32 and 33 for every altered entry, which becomes known;
    // true when any row was written.
    bool storeChanges(qlong formNumber, IvarChangeSink& sink);

    TULBivarRef* entries() const { return m_entries; }
    void freeEntries();

private:
    TULBivarRef* entry(qlong kind, qshort column, const std::vector<qshort>& path);
    // A copy of the list or row value held at the first depth elements of
    // a path; null when there is none. hasList tells whether the value is
    // of a list or row type at all (an empty list value has no list).
    std::unique_ptr<lsttype> valueListAt(const std::vector<qshort>& path, size_t depth, bool& hasList);

    void* m_form;
    lsttype* m_row = nullptr;
    lsttype* m_definitions = nullptr;
    TULBivarRef* m_entries = nullptr;
};
