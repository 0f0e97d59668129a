// The catalog results ($tables, $columns, $indexes, $rpcprocedures,
// $rpcparameters): their fixed columns, the constants of their type cells,
// and $results, which describes the columns of any result.

#include "dam/dam_statement.h"

#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

#include <algorithm>

using namespace damstatement;

namespace {

// Names and texts of the catalog cells are up to 255 characters; the
// information row, numbers and constants have no length.
constexpr qlong kNameLength = 255;

constexpr CatalogColumn name(qlong string)
{
    return { string, kFftCharacter, kNameLength };
}
constexpr CatalogColumn number(qlong string)
{
    return { string, kFftInteger, 0 };
}
constexpr CatalogColumn constant(qlong string)
{
    return { string, kFftConstant, 0 };
}
// This column closes each of the five tables below. Its title string, 12004, is written here
// because the list of names skips that number.
constexpr CatalogColumn infoRow()
{
    return { 12004, kFftCharacter, 0 };
}

// The column names (strings of the module's table).
constexpr qlong kOwner = 12000;
constexpr qlong kTableOrViewName = 12001;
constexpr qlong kTableType = 12002;
constexpr qlong kDescription = 12003;
// methodResults() repeats 12005 to 12010 as plain numbers for the headings of its six columns, so
// renumbering these strings means changing both places.
constexpr qlong kColumnName = 12005;
constexpr qlong kTypeText = 12006;
constexpr qlong kSqlDataType = 12007;
constexpr qlong kLength = 12008;
constexpr qlong kScale = 12009;
constexpr qlong kNull = 12010;
constexpr qlong kDatabaseOrCatalog = 12011;
constexpr qlong kType = 12012;
constexpr qlong kSubtype = 12013;
constexpr qlong kIndex = 12014;
constexpr qlong kPrimaryKey = 12015;
constexpr qlong kIndexName = 12016;
constexpr qlong kUnique = 12017;
constexpr qlong kColumnPosition = 12018;
constexpr qlong kProcedureName = 12019;
constexpr qlong kParameterName = 12020;
constexpr qlong kPassType = 12021;

// The order of the entries is the order in which $results lists them, and the number of entries (5
// here) becomes $columncount after the catalog call.
constexpr CatalogColumn kTablesColumns[] = {
    name(kOwner),
    name(kTableOrViewName),
    number(kTableType),
    name(kDescription),
    infoRow(),
};
constexpr CatalogColumn kColumnsColumns[] = {
    name(kDatabaseOrCatalog),
    name(kOwner),
    name(kColumnName),
    name(kTypeText),
    constant(kType),
    constant(kSubtype),
    name(kSqlDataType),
    number(kLength),
    number(kScale),
    number(kNull),
    number(kIndex),
    number(kPrimaryKey),
    name(kDescription),
    infoRow(),
};
constexpr CatalogColumn kIndexesColumns[] = {
    name(kDatabaseOrCatalog),
    name(kOwner),
    name(kColumnName),
    name(kIndexName),
    number(kUnique),
    number(kColumnPosition),
    infoRow(),
};
// A procedure parameter row begins with the type, subtype, length and pass
// type, so that the list can define a procedure with $rpcdefine as it
// stands.
constexpr CatalogColumn kRpcProceduresColumns[] = {
    name(kDatabaseOrCatalog),
    name(kOwner),
    name(kProcedureName),
    infoRow(),
};
constexpr CatalogColumn kRpcParametersColumns[] = {
    constant(kType),
    constant(kSubtype),
    number(kLength),
    constant(kPassType),
    name(kProcedureName),
    name(kDescription),
    name(kDatabaseOrCatalog),
    name(kOwner),
    name(kParameterName),
    name(kTypeText),
    name(kSqlDataType),
    number(kScale),
    infoRow(),
};

} // namespace

// The returned span looks into constant arrays of static duration, so callers may keep it. Its
// size is also the column count that methodCatalog() reports.
std::span<const CatalogColumn> damstatement::catalogTable(DamResultKind kind)
{
    switch (kind) {
    case DamResultKind::Tables:
        return kTablesColumns;
    case DamResultKind::Columns:
        return kColumnsColumns;
    case DamResultKind::Indexes:
        return kIndexesColumns;
    case DamResultKind::RpcProcedures:
        return kRpcProceduresColumns;
    case DamResultKind::RpcParameters:
        return kRpcParametersColumns;
    case DamResultKind::Normal:
        break;
    }
    // A normal result has no fixed columns and gets an empty span.
    return {};
}

void damstatement::catalogConstant(EXTfldval& value, dam::ConstantGroup group)
{
    qbyte found = 0;
    // The search is by value within the group's range. Only a hit replaces the number with the
    // constant's id, so a number the group does not know survives unchanged.
    const qlong id = value.findConstant(group.first, group.last, &found);
    if (found)
        value.setConstant(id);
}

// The caller passes the type as a number, so the subtype has to be converted with the raw type at
// hand, not with a type cell already turned into a constant.
void damstatement::catalogSubtypeConstant(EXTfldval& value, qlong type)
{
    switch (type) {
    case kFftCharacter:
        catalogConstant(value, { 50, 54 });
        break;
    case kFftDate: {
        const qlong subtype = value.getLong();
        // The cell itself is overwritten before the lookup: a subtype of 4 becomes 1000 and is
        // then searched in 80 to 84. If that group had no match, the cell would keep 1000, not 4.
        if (subtype >= 3 && subtype <= 5)
            value.setLong(1000);
        catalogConstant(value, { 80, 84 });
        break;
    }
    case kFftNumber:
        catalogConstant(value, { 60, 79 });
        break;
    case kFftInteger:
        catalogConstant(value, { 55, 59 });
        break;
    default:
        break;
    }
}

void DamStatement::columnSqlType(const DamColumn& column, std::string& text, qlong& length)
{
    // The text is cleared first, so that a statement without a session yields an empty type text
    // and not what the caller's string held before.
    text.clear();
    if (m_session)
        m_session->typeText(column.type, column.subtype, column.length, text);
    length = column.length;
}

// Fills the caller's list with one row per result column: name, host type text, SQL type text,
// length, scale and whether nulls are accepted. It works from the column descriptions already held
// and runs nothing on the server.
bool DamStatement::methodResults(EXTCompInfo* eci)
{
    auto parameter = damParameter(eci, 1);
    if (!parameter) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    ffttype type = 0;
    qshort subtype = 0;
    parameter->getType(type, &subtype);
    if (type != kFftList && type != kFftRow) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    std::unique_ptr<EXTqlist> list(parameter->getList(1));
    if (!list || !list->hasList()) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    // The old rows go before anything is added. Columns the caller defined stay, and the values
    // are then put in by position, 1 to 6, whatever those columns are called.
    list->empty();
    if (list->colCnt() == 0) {
        const qlong names[6] = { 12005, 12006, 12007, 12008, 12009, 12010 };
        const qlong types[6] = { 21, 21, 21, 26, 26, 26 };
        for (int i = 0; i < 6; ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, names[i], name);
            // The first column gets length 255, the other two of type 21 get 10000000, and the
            // three of type 26 get 0.
            list->addCol(types[i], 0, i == 0 ? 255 : types[i] == 21 ? 10000000 : 0, &name);
        }
    }
    // Both branches below add their rows through this lambda, which writes texts to cells 1 to 3
    // and numbers to cells 4 to 6. A false return ends the caller's loop through ok.
    auto addRow = [&](const std::string& name, qlong hostType, qshort hostSubtype, qlong length,
                      const std::string& sqlType, qlong scale, bool acceptsNulls) {
        const qlong row = list->insertRow();
        if (row <= 0)
            return false;
        str255 hostText;
        // The host type text is built from the length as well, so the host's length has to be
        // passed in here, even where the Length cell is replaced afterwards.
        ECOgetDataTypeText(hostType, hostSubtype, length, hostText);
        const std::string cells[3] = { name, std::string(hostText.cstring()), sqlType };
        for (qshort column = 1; column <= 3; ++column) {
            EXTfldval cell;
            damSetText(cell, cells[column - 1]);
            list->putColVal(row, column, cell);
        }
        const qlong numbers[3] = { length, scale, acceptsNulls ? 1 : 0 };
        for (qshort column = 4; column <= 6; ++column) {
            EXTfldval cell;
            cell.setLong(numbers[column - 4]);
            list->putColVal(row, column, cell);
        }
        return true;
    };
    bool ok = true;
    if (m_resultKind != DamResultKind::Normal) {
        // A catalog result describes its fixed columns.
        const std::span<const CatalogColumn> table = catalogTable(m_resultKind);
        for (size_t i = 0; ok && i < table.size(); ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, table[i].nameString, name);
            std::string sqlType;
            catalogTypeText(table[i].type, sqlType);
            // Fixed columns are reported with subtype 0, scale 0 and no nulls. Their length is the
            // table's, so a name column shows 255 and a number column 0.
            ok = addRow(name.cstring(), table[i].type, 0, table[i].length, sqlType, 0, false);
        }
    } else {
        // Two limits hold: the vector's size keeps the index in range, and m_columnCount keeps out
        // described columns beyond the count that the statement shows.
        for (size_t i = 0; ok && i < m_columns.size() && static_cast<qlong>(i) < m_columnCount; ++i) {
            const DamColumn& column = m_columns[i];
            // The mapping gets copies, because the column's own type, subtype and length are still
            // needed for the SQL type text below.
            qlong hostType = column.type;
            qshort hostSubtype = column.subtype;
            qlong hostLength = column.length;
            mapColumnType(column.name, hostType, hostSubtype, hostLength);
            std::string sqlType;
            qlong length = column.length;
            columnSqlType(column, sqlType, length);
            // The low five bits of the host subtype carry the decimal places, and 24 is not a
            // count of places. A number with subtype 2 gives scale 2; subtype 24, or a host type
            // other than number, gives 0.
            const qlong places = hostSubtype & 0x1F;
            const qlong scale = hostType == kFftNumber && places != 24 ? places : 0;
            ok = addRow(column.name, hostType, hostSubtype, hostLength, sqlType, scale, column.acceptsNulls);
            if (ok) {
                // The Length cell is the SQL type's length.
                EXTfldval cell;
                cell.setLong(length);
                // addRow() has just stored the host's length in cell 4, so this write must follow
                // it.
                list->putColVal(list->rowCnt(), 4, cell);
            }
        }
    }
    if (!ok)
        reportError(kErrorResultsRow);
    // The list is marked as changed after a failure too, since it has already been emptied and may
    // hold some of the rows.
    ECOsetParameterChanged(eci, 1);
    return ok;
}

// Runs the five catalog methods along one path: check the parameters, check the session, clear the
// old statement, ask the server, then describe the answer. Since the parameters are checked first,
// a bad one leaves the previous result in place.
bool DamStatement::methodCatalog(qlong id, EXTCompInfo* eci)
{
    qlong type = 0;
    std::string name;
    if (id == kTables) {
        // A constant of the table types: 0 all, 1 tables, 2 views.
        bool ok = true;
        // A missing or empty first parameter means all kinds. ok turns false only when a value is
        // given that is no constant of the group.
        if (auto value = damParameter(eci, 1))
            type = value->isEmpty() ? 0 : damConstantNumber(*value, dam::kTableTypes, ok);
        if (!ok || type < 0 || type > 2) {
            reportError(kErrorTableType);
            return false;
        }
        name = damParameterText(eci, 2);
    } else if (id == kRpcProcedures || id == kRpcParameters) {
        // The owner and the procedure name are optional texts.
        name = damParameterText(eci, 1);
    } else {
        // $columns and $indexes need a table name, and a missing parameter is reported with
        // another code than an empty one.
        auto value = damParameter(eci, 1);
        if (!value) {
            reportError(dam::kErrorMissingParameter);
            return false;
        }
        name = damValueText(*value);
        if (name.empty()) {
            reportError(dam::kErrorEmptyValue);
            return false;
        }
        if (id == kIndexes) {
            bool ok = true;
            if (auto kind = damParameter(eci, 2))
                type = kind->isEmpty() ? 0 : damConstantNumber(*kind, dam::kIndexTypes, ok);
            // Any constant of the index types: 0 unique indexes, 1 the
            // non-unique ones, and the others each module reads its own way
            // (2 all indexes).
            if (!ok || type < 0 || type > dam::kIndexTypes.last - dam::kIndexTypes.first) {
                reportError(kErrorIndexType);
                return false;
            }
        }
    }
    // This has to come before the state check, which dereferences m_session.
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    // An already cleared statement skips the clearing. Otherwise the old results must be gone
    // before the catalog call, and a failure to clear them stops the method.
    if (m_state != DamStatementState::Cleared && !clearStatement()) {
        reportError(kErrorPrepare);
        return false;
    }
    bool ok = false;
    qlong error = 0;
    // Each branch sets its own error code beside the call, and the code is reported only if that
    // call returns false.
    if (id == kTables) {
        ok = tables(type, name);
        error = kErrorTables;
    } else if (id == kColumns) {
        ok = columns(name);
        error = kErrorColumns;
    } else if (id == kIndexes) {
        ok = indexes(name, type);
        error = kErrorIndexes;
    } else if (id == kRpcProcedures) {
        ok = rpcProcedures(name);
        error = kErrorRpcProcedures;
    } else {
        ok = rpcParameters(name);
        error = kErrorRpcParameters;
    }
    if (!ok) {
        reportError(error);
        return false;
    }
    // State and kind are set before the answer is described, so they stay set if describing fails.
    // The next catalog call then finds a statement that is not Cleared and clears it.
    m_state = DamStatementState::ExecutedDirectly;
    m_executedDirectly = true;
    m_resultKind = id == kTables ? DamResultKind::Tables
        : id == kColumns         ? DamResultKind::Columns
        : id == kIndexes         ? DamResultKind::Indexes
        : id == kRpcProcedures   ? DamResultKind::RpcProcedures
                                 : DamResultKind::RpcParameters;
    if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
        reportError(kErrorDescribe);
        return false;
    }
    // An answer without columns counts as success, but leaves no results pending.
    if (m_columnCount == 0)
        return true;
    m_resultsPending = true;
    // Every column of the server's answer is buffered (an index cell reads
    // columns 8 and 9 of a 7-column catalog row); $columncount shows the
    // catalog's fixed count.
    const bool described = describeColumns();
    // The server's count is replaced only after describeColumns() has run, and also when that
    // failed: $indexes gets 7 here and $columns 14.
    m_columnCount = static_cast<qlong>(catalogTable(m_resultKind).size());
    return described;
}
