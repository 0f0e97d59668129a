#pragma once

// The catalog results of a call level interface and of JDBC share one
// column layout (tables: catalog, owner, name, type, remarks; columns:
// catalog, owner, table, column, SQL type, type name, size, buffer length,
// decimal digits, radix, nullable, remarks; indexes: catalog, owner,
// table, non-unique, qualifier, index name, kind, position, column;
// procedures: catalog, owner, name; procedure columns: catalog, owner,
// procedure, column, kind of parameter, SQL type, type name, size, buffer
// length, decimal digits). damStandardCatalogCell maps those columns to the
// cells of the host's catalog rows, written once for every module whose
// server answers with them; the module reads its own row.

#include "dam/dam_statement.h"

#include <string>

// The host type that a column of an SQL type is read as.
struct DamCatalogHostType {
    qlong type = 0;
    qshort subtype = 0;
    qlong length = 0;
};

// One row of a standard catalog result, as the module reads it. Columns
// are 1-based.
class DamStandardCatalogRow {
public:
    virtual ~DamStandardCatalogRow() = default;
    // The column's value as the server gave it into the cell; false leaves
    // the cell empty.
    virtual bool value(qlong column, EXTfldval& cell) = 0;
    virtual std::string text(qlong column) = 0;
    // The column as a number; `fallback` when the row has no such value.
    virtual qlong integer(qlong column, qlong fallback) = 0;
    // The host type of a column of this SQL type, size and decimal digits.
    virtual DamCatalogHostType hostType(qlong sqlType, qlong size, qlong digits) = 0;
    // Whether an SQL type's size counts characters or bytes (the Length
    // cells; others read 0).
    virtual bool sized(qlong sqlType) = 0;
    // The PrimaryKey cell of a column row (a constant: 1 no, 2 yes, 3 not
    // known).
    virtual qlong primaryKey() = 0;
};

// Where modules read the same columns differently.
struct DamStandardCatalogRules {
    // TableType: "TABLE" and "VIEW" as the start of the text, case
    // ignored, instead of the whole text exactly.
    bool tableTypeByPrefix = false;
    // An index row's ColumnPosition as a number instead of the column's
    // value.
    bool positionAsNumber = false;
    // A procedure parameter's type, subtype and procedure name cells are
    // given (otherwise left as the framework makes them).
    bool parameterTypeCells = true;
    // Kinds of parameter other than input (1), input and output (2) and
    // output (4) stay as read, instead of 5 giving the return value and
    // any other "not known".
    bool otherPassTypesAsRead = false;
};

// Fills one cell (1-based, in the catalog's column order) of a catalog row
// of `kind` from the row; false leaves the cell empty.
bool damStandardCatalogCell(DamResultKind kind, qlong cell, DamStandardCatalogRow& row, EXTfldval& value,
    const DamStandardCatalogRules& rules = {});
