/*
 * Turns one row of a catalog result into the cells that the caller asks for by number.
 * damStandardCatalogCell picks a helper by the kind of result, and the helper maps the cell number
 * to a numbered column of the row. Some cells are copied as they are; others are computed, such as
 * table types, pass types, host types, lengths and scales. The rules passed in switch a few cells
 * between variants. No state is kept between calls, and a false result means that no cell was
 * delivered.
 */
#include "dam/dam_standard_catalog.h"

#include "dam/dam_values.h"

#include <cctype>

namespace {

// The constant true lets a case deliver a computed number and report success in one return
// statement.
bool integerCell(EXTfldval& value, qlong number)
{
    value.setLong(number);
    return true;
}

// The host's own name of a host type.
bool hostTypeTextCell(EXTfldval& value, const DamCatalogHostType& host)
{
    str255 name;
    ECOgetDataTypeText(host.type, host.subtype, host.length, name);
    damSetText(value, name.cstring());
    return true;
}

// Only the text is converted to capitals, so start must be given in capitals. "Tables" matches
// "TABLE"; "tab" fails at index 3, where the text has ended.
bool startsIgnoringCase(const std::string& text, const char* start)
{
    // The length test comes before text[i] is read, and the cast to unsigned char is needed
    // because toupper is undefined for negative char values.
    for (size_t i = 0; start[i]; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != start[i])
            return false;
    return true;
}

// By prefix, "Table (local)" counts as a table; without it only the exact text "TABLE" does.
// "SYSTEM TABLE" is unknown either way, because the match begins at the first character.
qlong tableType(const std::string& text, bool byPrefix)
{
    if (byPrefix ? startsIgnoringCase(text, "TABLE") : text == "TABLE")
        return dam::kConstantTable;
    if (byPrefix ? startsIgnoringCase(text, "VIEW") : text == "VIEW")
        return dam::kConstantView;
    return dam::kConstantUnknown;
}

// Kinds 1, 2 and 4 are translated in both variants. The flag is tested before kind 5, so with
// otherAsRead a 5 comes back as plain 5, while without it 5 becomes the return value constant and
// 3 becomes unknown.
qlong passType(qlong kind, bool otherAsRead)
{
    switch (kind) {
    case 1:
        return dam::kConstantInput;
    case 2:
        return dam::kConstantInputOutput;
    case 4:
        return dam::kConstantOutput;
    default:
        if (otherAsRead)
            return kind;
        return kind == 5 ? dam::kConstantReturnValue : dam::kConstantUnknown;
    }
}

// Decimal places count for the exact numeric SQL types only.
bool hasScale(qlong sqlType)
{
    return sqlType == 2 || sqlType == 3;
}

// Cell numbers run one behind the row's columns: cell 1 is column 2 and cell 4 is column 5.
bool tablesCell(qlong cell, DamStandardCatalogRow& row, EXTfldval& value, const DamStandardCatalogRules& rules)
{
    switch (cell) {
    case 1: // Owner
        return row.value(2, value);
    case 2: // TableOrViewName
        return row.value(3, value);
    case 3: // TableType
        return integerCell(value, tableType(row.text(4), rules.tableTypeByPrefix));
    case 4: // Description
        return row.value(5, value);
    default:
        return false;
    }
}

bool columnsCell(qlong cell, DamStandardCatalogRow& row, EXTfldval& value)
{
    // Read once for several cells. Cells 4, 5 and 6 must pass the same three values to hostType,
    // or the type text would not match the type and subtype beside it.
    const qlong sqlType = row.integer(5, 0);
    const qlong size = row.integer(7, 0);
    const qlong digits = row.integer(9, 0);
    switch (cell) {
    case 1: // DatabaseOrCatalog
        return row.value(1, value);
    case 2: // Owner
        return row.value(2, value);
    case 3: // ColumnName
        return row.value(4, value);
    case 4: // type text
        return hostTypeTextCell(value, row.hostType(sqlType, size, digits));
    case 5: // type
        return integerCell(value, row.hostType(sqlType, size, digits).type);
    case 6: // subtype
        return integerCell(value, row.hostType(sqlType, size, digits).subtype);
    case 7: // SQLDataType
        return row.value(6, value);
    case 8: // Length
        // Types for which sized() is false report length 0, even if the row holds a size for them.
        return integerCell(value, row.sized(sqlType) ? size : 0);
    case 9: // Scale
        return integerCell(value, hasScale(sqlType) ? digits : 0);
    case 10: { // Null: NULLABLE 0 no, 1 yes, else not known
        // The 2 given as second argument matches neither test below, so it ends as unknown if
        // integer() returns it.
        const qlong nullable = row.integer(11, 2);
        return integerCell(value,
            nullable == 0       ? dam::kConstantFalse
                : nullable == 1 ? dam::kConstantTrue
                                : dam::kConstantUnknown);
    }
    case 11: // Index
        // Constant for each row: this cell makes no statement about indexes.
        return integerCell(value, dam::kConstantUnknown);
    case 12: // PrimaryKey
        // Comes from the row object's own method, not from a numbered column.
        return integerCell(value, row.primaryKey());
    case 13: // Description
        return row.value(12, value);
    default:
        return false;
    }
}

// Column name and index name do not follow the row's order: cell 3 takes column 9, cell 4 takes
// column 6.
bool indexesCell(qlong cell, DamStandardCatalogRow& row, EXTfldval& value, const DamStandardCatalogRules& rules)
{
    switch (cell) {
    case 1: // DatabaseOrCatalog
        return row.value(1, value);
    case 2: // Owner
        return row.value(2, value);
    case 3: // ColumnName
        return row.value(9, value);
    case 4: // IndexName
        return row.value(6, value);
    case 5: // Unique: NON_UNIQUE 0
        // The sense is reversed: 0 means unique, and any other number means not unique.
        return integerCell(value, row.integer(4, 1) == 0 ? dam::kConstantTrue : dam::kConstantFalse);
    case 6: // ColumnPosition
        // The rule chooses between a position converted to an integer and the row's value in
        // whatever type the row delivers.
        return rules.positionAsNumber ? integerCell(value, row.integer(8, 0)) : row.value(8, value);
    default:
        return false;
    }
}

bool rpcProceduresCell(qlong cell, DamStandardCatalogRow& row, EXTfldval& value)
{
    // DatabaseOrCatalog, Owner, ProcedureName.
    return cell >= 1 && cell <= 3 && row.value(cell, value);
}

// Cells 1, 2 and 5 exist only when rules.parameterTypeCells is set; otherwise they return false
// and leave the value alone. Cell 6 has no case and always gives false.
bool rpcParametersCell(qlong cell, DamStandardCatalogRow& row, EXTfldval& value, const DamStandardCatalogRules& rules)
{
    const qlong sqlType = row.integer(6, 0);
    const qlong size = row.integer(8, 0);
    const qlong digits = row.integer(10, 0);
    switch (cell) {
    case 1: // type
        return rules.parameterTypeCells && integerCell(value, row.hostType(sqlType, size, digits).type);
    case 2: // subtype
        return rules.parameterTypeCells && integerCell(value, row.hostType(sqlType, size, digits).subtype);
    case 3: // Length
        return integerCell(value, row.sized(sqlType) ? size : 0);
    case 4: // PassType
        return integerCell(value, passType(row.integer(5, 0), rules.otherPassTypesAsRead));
    case 5: // procedure name
        return rules.parameterTypeCells && row.value(3, value);
    case 7: // DatabaseOrCatalog
        return row.value(1, value);
    case 8: // Owner
        return row.value(2, value);
    case 9: // ParameterName
        return row.value(4, value);
    case 10: // type text
        return hostTypeTextCell(value, row.hostType(sqlType, size, digits));
    case 11: // SQLDataType
        return row.value(7, value);
    case 12: // Scale
        // With digits 4, a type accepted by hasScale reports 4 and any other type reports 0.
        return integerCell(value, hasScale(sqlType) ? digits : 0);
    default:
        return false;
    }
}

} // namespace

// Normal results have no catalog cells, so they fall through to false just like a cell number that
// a helper does not know.
bool damStandardCatalogCell(
    DamResultKind kind, qlong cell, DamStandardCatalogRow& row, EXTfldval& value, const DamStandardCatalogRules& rules)
{
    switch (kind) {
    case DamResultKind::Tables:
        return tablesCell(cell, row, value, rules);
    case DamResultKind::Columns:
        return columnsCell(cell, row, value);
    case DamResultKind::Indexes:
        return indexesCell(cell, row, value, rules);
    case DamResultKind::RpcProcedures:
        return rpcProceduresCell(cell, row, value);
    case DamResultKind::RpcParameters:
        return rpcParametersCell(cell, row, value, rules);
    case DamResultKind::Normal:
        break;
    }
    return false;
}
