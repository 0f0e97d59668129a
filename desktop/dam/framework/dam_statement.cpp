#include "dam/dam_statement.h"

#include "dam/dam_codes.h"
#include "dam/dam_session.h"
#include "dam/dam_values.h"

#include "desktop/chrconv.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr qlong kPrepare = 9000;
constexpr qlong kExecute = 9001;
constexpr qlong kFetch = 9002;
constexpr qlong kClear = 9003;
constexpr qlong kNextNativeError = 9110;
constexpr qlong kExecDirect = 9111;
constexpr qlong kFetchToFile = 9005;
constexpr qlong kFetchInto = 9004;
constexpr qlong kTables = 9100;
constexpr qlong kColumns = 9101;
constexpr qlong kIndexes = 9102;
constexpr qlong kRpcProcedures = 9104;
constexpr qlong kRpcParameters = 9105;
constexpr qlong kResults = 9103;
constexpr qlong kRpc = 9120;
constexpr qlong kErrorNoRpc = -35;
constexpr qlong kErrorResultsRow = -123;

constexpr qlong kErrorTableType = -15;
constexpr qlong kErrorIndexType = -16;
constexpr qlong kErrorTables = -120;
constexpr qlong kErrorColumns = -121;
constexpr qlong kErrorIndexes = -122;
constexpr qlong kErrorRpcProcedures = -124;
constexpr qlong kErrorRpcParameters = -125;

// The fixed columns of the catalog results: name string, host type and
// length. Kind 1 $tables, 2 $columns, 3 $indexes. Type, subtype and pass
// type columns hold the host's constants (type 35).
struct CatalogColumn {
    qlong nameString;
    qlong type;
    qlong length;
};
const CatalogColumn kTablesColumns[] = {
    {12000, 21, 255}, {12001, 21, 255}, {12002, 26, 0}, {12003, 21, 255}, {12004, 21, 0},
};
const CatalogColumn kColumnsColumns[] = {
    {12011, 21, 255}, {12000, 21, 255}, {12005, 21, 255}, {12006, 21, 255}, {12012, 35, 0},
    {12013, 35, 0},   {12007, 21, 255}, {12008, 26, 0},   {12009, 26, 0},   {12010, 26, 0},
    {12014, 26, 0},   {12015, 26, 0},   {12003, 21, 255}, {12004, 21, 0},
};
const CatalogColumn kIndexesColumns[] = {
    {12011, 21, 255}, {12000, 21, 255}, {12005, 21, 255}, {12016, 21, 255},
    {12017, 26, 0},   {12018, 26, 0},   {12004, 21, 0},
};

// $rpcprocedures and $rpcparameters. A parameter row begins with the type,
// subtype, length and pass type, so that the list can define a procedure
// with $rpcdefine as it stands.
const CatalogColumn kRpcProceduresColumns[] = {
    {12011, 21, 255}, {12000, 21, 255}, {12019, 21, 255}, {12004, 21, 0},
};
const CatalogColumn kRpcParametersColumns[] = {
    {12012, 35, 0},   {12013, 35, 0},   {12008, 26, 0},   {12021, 35, 0},   {12019, 21, 255},
    {12003, 21, 255}, {12011, 21, 255}, {12000, 21, 255}, {12020, 21, 255}, {12006, 21, 255},
    {12007, 21, 255}, {12009, 26, 0},   {12004, 21, 0},
};

struct CatalogTable {
    const CatalogColumn* columns;
    qlong count;
};
CatalogTable catalogTable(qlong kind)
{
    switch (kind) {
    case 1:
        return {kTablesColumns, 5};
    case 2:
        return {kColumnsColumns, 14};
    case 3:
        return {kIndexesColumns, 7};
    case 4:
        return {kRpcProceduresColumns, 4};
    case 5:
        return {kRpcParametersColumns, 13};
    default:
        return {nullptr, 0};
    }
}

// The number in a catalog cell becomes the group's constant that stands for
// it; a number without one stays as it is.
void catalogConstant(EXTfldval& value, dam::ConstantGroup group)
{
    qbyte found = 0;
    const qlong id = value.findConstant(group.first, group.last, &found);
    if (found)
        value.setConstant(id);
}

// A subtype's constant group depends on the type: character, date (where
// subtypes 3 to 5 count as 1000), number and integer.
void catalogSubtypeConstant(EXTfldval& value, qlong type)
{
    switch (type) {
    case dam::kTypeCharacter:
        catalogConstant(value, {50, 54});
        break;
    case dam::kTypeDate: {
        const qlong subtype = value.getLong();
        if (subtype >= 3 && subtype <= 5)
            value.setLong(1000);
        catalogConstant(value, {80, 84});
        break;
    }
    case dam::kTypeNumber:
        catalogConstant(value, {60, 79});
        break;
    case dam::kTypeInteger:
        catalogConstant(value, {55, 59});
        break;
    default:
        break;
    }
}

constexpr qlong kStatementName = 10000;
constexpr qlong kSqlText = 10001;
constexpr qlong kResultsPending = 10002;
constexpr qlong kState = 10003;
constexpr qlong kRowsAffected = 10004;
constexpr qlong kColumnCount = 10005;
constexpr qlong kRowCount = 10006;
constexpr qlong kRowsFetched = 10007;
constexpr qlong kErrorCode = 10008;
constexpr qlong kNativeErrorCode = 10009;
constexpr qlong kNativeErrorText = 10010;
constexpr qlong kNativeErrorPending = 10011;
constexpr qlong kReturnValue = 10012;
constexpr qlong kUseCursor = 10020;
constexpr qlong kStripSpaces = 10021;
constexpr qlong kErrorText = 10022;
constexpr qlong kMaxBufferSize = 10023;
constexpr qlong kBatchSize = 10024;
constexpr qlong kColumnDelimiter = 10025;
constexpr qlong kRowDelimiter = 10026;

constexpr qlong kErrorPrepare = -80;
constexpr qlong kErrorExecute = -81;
constexpr qlong kErrorDescribe = -82;
constexpr qlong kErrorFetch = -83;
constexpr qlong kErrorClear = -84;
constexpr qlong kErrorCloseResults = -85;
constexpr qlong kErrorDrop = -86;
constexpr qlong kErrorExecDirect = -87;
constexpr qlong kErrorNoSession = -90;
constexpr qlong kErrorAddRow = -100;
constexpr qlong kErrorBindVariables = -101;
constexpr qlong kErrorStoreValue = -102;
constexpr qlong kErrorSendLarge = -104;
constexpr qlong kErrorBindColumn = -105;
constexpr qlong kErrorLargeColumn = -106;
constexpr qlong kErrorBuffers = -107;
constexpr qlong kErrorNotPrepared = -130;
constexpr qlong kErrorNoTarget = -131;
constexpr qlong kErrorNoResults = -132;

constexpr size_t kDelimiterMaximum = 15;

// Fetch results.
constexpr qlong kFetchMore = 0;
constexpr qlong kFetchFinished = 1;
constexpr qlong kFetchError = 2;

qshort hostBoolean(bool on) { return on ? 2 : 1; }

}  // namespace

DamStatement::DamStatement(std::string name, DamSession* session, bool stripSpaces)
    : m_name(std::move(name))
    , m_stripSpaces(stripSpaces)
    , m_session(session)
{
}

DamStatement::~DamStatement()
{
    dropTarget();
    releaseBindVariables();
}

void DamStatement::releaseBindVariables()
{
    if (m_bindVars.count > 0 || m_bindVars.vars || m_bindVars.hostData)
        DAMhostFreeBindVars(m_bindVars);
    m_bindVars = DamBindVars{};
}

void DamStatement::release()
{
    if (--m_references <= 0) {
        if (m_session)
            m_session->forgetStatement(this);
        delete this;
    }
}

void DamStatement::clearErrors()
{
    m_error.clear();
    resetErrors();
}

bool DamStatement::needsSession()
{
    if (!m_session) {
        reportError(kErrorNoSession);
        return false;
    }
    return true;
}

void DamStatement::dropTarget()
{
    if (m_target && m_ownsTarget)
        m_target->empty();
    delete m_target;
    m_target = nullptr;
    m_ownsTarget = false;
    m_callerList = nullptr;
    m_singleRow = false;
}

void DamStatement::reset()
{
    m_rowsFetched = 0;
    m_rowsInBatch = 0;
    m_batchPosition = 1;
    m_resultsPending = false;
    m_sqlText.clear();
    m_columns.clear();
    m_columnCount = 0;
    m_resultKind = 0;
    releaseBindVariables();
    m_bindValues.clear();
    m_variables.clear();
    m_state = 0;
    m_executedDirectly = false;
    dropTarget();
}

bool DamStatement::clearStatement()
{
    const bool ok = clear();
    reset();
    if (!ok)
        reportError(kErrorClear);
    return ok;
}

void DamStatement::transactionEnded(qlong mode)
{
    if (mode == 0) {
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
        m_columns.clear();
        m_resultKind = 0;
        m_state = 0;
        m_executedDirectly = false;
        if (!clear())
            reportError(kErrorClear);
    } else if (mode == 1 && m_state != 0) {
        if (!closeResults())
            reportError(kErrorCloseResults);
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
        m_columns.clear();
        m_resultKind = 0;
        m_state = 1;
        m_executedDirectly = false;
    }
}

bool DamStatement::clearAndDrop()
{
    bool ok = clearStatement();
    if (!drop()) {
        reportError(kErrorDrop);
        ok = false;
    }
    return ok;
}

qlong DamStatement::methodCall(EXTCompInfo* eci)
{
    m_eci = eci;
    const qlong id = damRequestId(eci);
    if (id != kNextNativeError)
        clearErrors();
    EXTfldval result;
    switch (id) {
    case kPrepare:
        result.setLong(methodPrepare(eci) ? 1 : 0);
        break;
    case kExecute:
        result.setLong(methodExecute() ? 1 : 0);
        break;
    case kExecDirect:
        result.setLong(methodExecuteDirect(eci) ? 1 : 0);
        break;
    case kFetch:
        result.setLong(methodFetch(eci));
        break;
    case kFetchInto:
        result.setLong(methodFetchInto(eci));
        break;
    case kFetchToFile:
        result.setLong(methodFetchToFile(eci));
        break;
    case kClear:
        result.setLong(clearStatement() ? 1 : 0);
        break;
    case kTables:
    case kColumns:
    case kIndexes:
    case kRpcProcedures:
    case kRpcParameters:
        result.setLong(methodCatalog(id, eci) ? 1 : 0);
        break;
    case kRpc:
        result.setLong(methodRpc(eci) ? 1 : 0);
        break;
    case kResults:
        result.setLong(methodResults(eci) ? 1 : 0);
        break;
    case kNextNativeError:
        // 1 when a native error was handed out; an error code left by the
        // failure before does not make an empty read a success.
        result.setLong(methodNextNativeError() ? 1 : 0);
        break;
    default: {
        // The ids the module's method table adds go to the module.
        bool hasResult = false;
        if (!moduleMethodCall(id, eci, result, hasResult)) {
            reportError(dam::kErrorUnknownMethod);
            result.setLong(0);
            ECOaddParam(eci, &result);
            return 0;
        }
        if (hasResult)
            ECOaddParam(eci, &result);
        return 1;
    }
    }
    ECOaddParam(eci, &result);
    return 1;
}

bool DamStatement::methodPrepare(EXTCompInfo* eci)
{
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != 0 && !clearStatement())
        return false;
    std::string text;
    if (!parseBindReferences(eci, damParameterText(eci, 1), text)) {
        reportError(kErrorPrepare);
        return false;
    }
    if (!text.empty() && !prepare(text)) {
        if (m_error.errorCode == 0)
            reportError(kErrorPrepare);
        clearStatement();
        return false;
    }
    m_state = 1;
    m_executedDirectly = false;
    m_sqlText = text;
    return true;
}

bool DamStatement::methodExecute()
{
    if (!m_session || m_executedDirectly || m_state < 1 || m_state > 3) {
        reportError(kErrorNotPrepared);
        return false;
    }
    if (m_resultsPending) {
        closeResults();
        m_rowsFetched = 0;
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_resultsPending = false;
    }
    if (!bindVariables(m_eci))
        return false;
    if (!execute() || !sendLargeVariables()) {
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->rollback();
        if (m_state == 2)
            m_state = 1;
        reportError(kErrorExecute);
        return false;
    }
    m_state = 2;
    m_executedDirectly = false;
    return afterExecution(false);
}

bool DamStatement::methodExecuteDirect(EXTCompInfo* eci)
{
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != 0 && !clearStatement())
        return false;
    std::string text;
    if (!parseBindReferences(eci, damParameterText(eci, 1), text)) {
        reportError(kErrorExecDirect);
        return false;
    }
    m_sqlText = text;
    if (text.empty()) {
        // Nothing goes to the server.
        m_state = 4;
        m_executedDirectly = true;
        return true;
    }
    if (!bindVariables(eci)) {
        clearStatement();
        return false;
    }
    if (!executeDirect(text) || !sendLargeVariables()) {
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->rollback();
        if (m_error.errorCode == 0)
            reportError(kErrorExecDirect);
        clearStatement();
        return false;
    }
    m_state = 4;
    m_executedDirectly = true;
    m_sqlText = text;
    return afterExecution(true);
}

bool DamStatement::methodCatalog(qlong id, EXTCompInfo* eci)
{
    qlong type = 0;
    std::string name;
    if (id == kTables) {
        // A constant of the table types: 0 all, 1 tables, 2 views.
        bool ok = true;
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
    if (!needsSession())
        return false;
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != 0 && !clearStatement()) {
        reportError(kErrorPrepare);
        return false;
    }
    bool ok = false;
    qlong error = 0;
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
    m_state = 4;
    m_executedDirectly = true;
    m_resultKind = id == kTables ? 1 : id == kColumns ? 2 : id == kIndexes ? 3 : id == kRpcProcedures ? 4 : 5;
    if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
        reportError(kErrorDescribe);
        return false;
    }
    if (m_columnCount == 0)
        return true;
    m_resultsPending = true;
    // Every column of the server's answer is buffered (an index cell reads
    // columns 8 and 9 of a 7-column catalog row); $columncount shows the
    // catalog's fixed count.
    const bool described = describeColumns();
    m_columnCount = catalogTable(m_resultKind).count;
    return described;
}

bool DamStatement::methodRpc(EXTCompInfo* eci)
{
    const std::string name = damParameterText(eci, 1);
    const DamRpcDefinition* definition = m_session ? m_session->rpcDefinition(name) : nullptr;
    if (!needsSession())
        return false;
    if (name.empty() || !definition) {
        reportError(kErrorNoRpc);
        return false;
    }
    if (m_session->state() != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_state != 0 && !clearStatement())
        return false;
    // The bind record of the call: one entry per defined parameter, typed
    // as defined; inputs take the call's parameters 2 onwards.
    const qlong count = static_cast<qlong>(definition->parameters.size());
    releaseBindVariables();
    DAMhostSetBindCount(eci, m_bindVars, count);
    if (count > 0 && (!m_bindVars.vars || m_bindVars.count != count)) {
        reportError(kErrorBindVariables);
        return false;
    }
    qlong position = 2;
    for (qlong i = 0; i < count; ++i) {
        const DamRpcParameter& parameter = definition->parameters[static_cast<size_t>(i)];
        const qlong index = rpcParameterIndex(*definition, i);
        if (index < 0 || index >= count)
            continue;
        DamBindVar& variable = m_bindVars.vars[index];
        variable.type = parameter.type;
        variable.subtype = parameter.subtype;
        variable.length = parameter.length;
        variable.passType = parameter.passType == 1 ? 1 : parameter.passType == 3 ? 3 : 2;
        // The return value is no parameter of the call (parameter 1 is
        // the procedure's name): it takes no value from the call.
        variable.descriptor = parameter.passType == 4 ? 0 : position++;
    }
    if (!rpc(*definition, eci)) {
        if (m_error.errorCode == 0)
            reportError(kErrorExecute);
        clearStatement();
        return false;
    }
    m_state = 4;
    m_executedDirectly = true;
    m_resultKind = 0;
    return afterExecution(true);
}

namespace {

// Character bytes of a wide column (UTF-16 code units in this machine's
// order, as the driver writes them) as the host's text bytes.
void wideToHostText(std::string& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    const size_t units = text.size() / 2;
    auto unitAt = [&text](size_t i) {
        char16_t unit = 0;
        std::memcpy(&unit, text.data() + 2 * i, sizeof unit);
        return unit;
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        qbyte bytes[4];
        const qlong n = CHRunicode::utf8EncodeChar(c, bytes);
        utf8.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    if (utf8.empty()) {
        text.clear();
        return;
    }
    CHRconvFromEncodedCharacters host(1, reinterpret_cast<const qbyte*>(utf8.data()), static_cast<qlong>(utf8.size()),
                                      2);
    text.assign(reinterpret_cast<const char*>(host.dataPtr()), static_cast<size_t>(host.len()));
}

}  // namespace

void DamStatement::fetchedText(std::string& text) const
{
    if (m_stripSpaces) {
        size_t length = text.size();
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\n'))
            --length;
        text.resize(length);
    }
    if (m_session)
        m_session->mapIncoming(text);
}

void DamStatement::columnSqlType(const DamColumn& column, std::string& text, qlong& length)
{
    text.clear();
    if (m_session)
        m_session->typeText(column.type, column.subtype, column.length, text);
    length = column.length;
}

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
    if (type != dam::kTypeList && type != dam::kTypeRow) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    std::unique_ptr<EXTqlist> list(parameter->getList(1));
    if (!list || !list->hasList()) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    list->empty();
    if (list->colCnt() == 0) {
        const qlong names[6] = {12005, 12006, 12007, 12008, 12009, 12010};
        const qlong types[6] = {21, 21, 21, 26, 26, 26};
        for (int i = 0; i < 6; ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, names[i], name);
            list->addCol(types[i], 0, i == 0 ? 255 : types[i] == 21 ? 10000000 : 0, &name);
        }
    }
    auto addRow = [&](const std::string& name, qlong hostType, qshort hostSubtype, qlong length,
                      const std::string& sqlType, qlong scale, bool acceptsNulls) {
        const qlong row = list->insertRow();
        if (row <= 0)
            return false;
        str255 hostText;
        ECOgetDataTypeText(hostType, hostSubtype, length, hostText);
        const std::string cells[3] = {name, std::string(hostText.cstring()), sqlType};
        for (qshort column = 1; column <= 3; ++column) {
            EXTfldval cell;
            damSetText(cell, cells[column - 1]);
            list->putColVal(row, column, cell);
        }
        const qlong numbers[3] = {length, scale, acceptsNulls ? 1 : 0};
        for (qshort column = 4; column <= 6; ++column) {
            EXTfldval cell;
            cell.setLong(numbers[column - 4]);
            list->putColVal(row, column, cell);
        }
        return true;
    };
    bool ok = true;
    if (m_resultKind != 0) {
        // A catalog result describes its fixed columns.
        const CatalogTable table = catalogTable(m_resultKind);
        for (qlong i = 0; ok && i < table.count; ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, table.columns[i].nameString, name);
            std::string sqlType;
            catalogTypeText(table.columns[i].type, sqlType);
            ok = addRow(name.cstring(), table.columns[i].type, 0, table.columns[i].length, sqlType, 0, false);
        }
    } else {
        for (size_t i = 0; ok && i < m_columns.size() && static_cast<qlong>(i) < m_columnCount; ++i) {
            const DamColumn& column = m_columns[i];
            qlong hostType = column.type;
            qshort hostSubtype = column.subtype;
            qlong hostLength = column.length;
            mapColumnType(column.name, hostType, hostSubtype, hostLength);
            std::string sqlType;
            qlong length = column.length;
            columnSqlType(column, sqlType, length);
            const qlong places = hostSubtype & 0x1F;
            const qlong scale = hostType == dam::kTypeNumber && places != 24 ? places : 0;
            ok = addRow(column.name, hostType, hostSubtype, hostLength, sqlType, scale, column.acceptsNulls);
            if (ok) {
                // The Length cell is the SQL type's length.
                EXTfldval cell;
                cell.setLong(length);
                list->putColVal(list->rowCnt(), 4, cell);
            }
        }
    }
    if (!ok)
        reportError(kErrorResultsRow);
    ECOsetParameterChanged(eci, 1);
    return ok;
}

bool DamStatement::columnIsNull(qlong index, size_t row)
{
    if (index < 1 || index > static_cast<qlong>(m_columns.size()))
        return true;
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    return row >= column.indicators.size() || column.indicators[row] < 0 || column.elementSize <= 0;
}

std::string DamStatement::columnText(qlong index, size_t row)
{
    if (columnIsNull(index, row))
        return {};
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    const qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    if (column.bufferKind != 0)
        return std::to_string(columnInteger(index, row));
    qlong length = static_cast<qlong>(column.indicators[row]);
    if (length > column.elementSize - 1)
        length = column.elementSize - 1;
    return std::string(reinterpret_cast<const char*>(element), static_cast<size_t>(length));
}

qlong DamStatement::columnInteger(qlong index, size_t row)
{
    if (columnIsNull(index, row))
        return 0;
    const DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
    const qbyte* element = column.data.data() + row * static_cast<size_t>(column.elementSize);
    switch (column.bufferKind) {
    case 0:
        return std::atoi(columnText(index, row).c_str());
    case 1: {
        int16_t n = 0;
        std::memcpy(&n, element, sizeof n);
        return n;
    }
    case 3:
    case 4: {
        int32_t n = 0;
        std::memcpy(&n, element, sizeof n);
        return n;
    }
    case 6: {
        double n = 0;
        std::memcpy(&n, element, sizeof n);
        return static_cast<qlong>(n);
    }
    default:
        return 0;
    }
}

bool DamStatement::parseBindReferences(EXTCompInfo* eci, const std::string& text, std::string& serverText)
{
    // The host replaces each bind reference ("@[name]", "@[row.column]")
    // outside quoted literals by the session's placeholder and describes the
    // referenced variables with their types; the values are taken at each
    // execution. Values are always bound, never put into the SQL text.
    releaseBindVariables();
    serverText.clear();
    if (text.empty())
        return true;
    if (text.find("@[") == std::string::npos) {
        serverText = text;
        mapOutgoing(serverText);
        return true;
    }
    const std::string placeholder = m_session ? m_session->bindPlaceholder() : std::string("?");
    EXTfldval source, server;
    damSetText(source, text);
    if (DAMhostParseBindVars(eci ? eci->mCalcContext : nullptr, source, placeholder.c_str(), server, m_bindVars) != 0) {
        m_bindVars = DamBindVars{};
        reportError(kErrorBindVariables);
        return false;
    }
    serverText = damValueText(server);
    mapOutgoing(serverText);
    return true;
}

void DamStatement::mapOutgoing(std::string& text) const
{
    if (m_session)
        m_session->mapOutgoing(text);
}

std::string DamStatement::bindText(const DamBindVar& variable, EXTfldval& value)
{
    // A date-time whose type map row has a format text is completed from
    // $defaultdate and written in that format.
    std::string text = value.isNull() ? std::string() : damValueText(value);
    // A number with decimal places is written with the host's separators;
    // the server gets the session's SQL separators.
    if (m_session && variable.type == dam::kTypeNumber && (variable.subtype & 0x1F) != 0)
        m_session->exchangeSeparators(text);
    if (m_session && !value.isNull() && variable.type == dam::kTypeDate) {
        const DamTypeMapRow& row = m_session->typeMap().rows[DamTypeMap::rowOf(variable.type, variable.subtype)];
        if (!row.sqlTypeText.empty()) {
            datestamp date{};
            qbyte ok = 0;
            value.getDate(date, variable.subtype, &ok);
            if (ok) {
                m_session->completeDate(date);
                str255 format(reinterpret_cast<const qbyte*>(row.sqlTypeText.data()),
                              static_cast<qlong>(std::min<size_t>(row.sqlTypeText.size(), 255)));
                str255 written;
                DAMhostFormatDate(date, format, written);
                text = written.cstring();
            }
        }
    }
    return text;
}

bool DamStatement::bindParameter(qlong index, const DamBindVar& variable, EXTfldval& value)
{
    // Modules without typed parameters get the value's text.
    std::string& text = m_bindValues[static_cast<size_t>(index - 1)];
    text = bindText(variable, value);
    mapOutgoing(text);
    return bindTextParameter(index, text);
}

bool DamStatement::describeVariable(const DamBindVar& variable, DamColumn& column)
{
    const DamTypeMapRow& row = m_session->typeMap().rows[DamTypeMap::rowOf(variable.type, variable.subtype)];
    column.type = variable.type;
    column.subtype = variable.subtype;
    column.bindKind = row.bindKind;
    column.bufferKind = row.bufferKind;
    column.precision = row.precision;
    column.passType = variable.passType == 2 || variable.passType == 3 ? variable.passType : 1;
    column.phase = 2;
    column.length = variable.length;
    switch (variable.type) {
    case dam::kTypePicture:
    case dam::kTypeBinary:
    case dam::kTypeList:
    case dam::kTypeRow:
    case dam::kTypeObject:
        // Their size is unknown until bound: as large as $blobsize allows.
        column.length = m_session->blobSize();
        [[fallthrough]];
    case dam::kTypeCharacter:
        if (column.length > m_session->lobThreshold())
            column.elementSize = m_session->lobChunkSize();
        else if (variable.type == dam::kTypeCharacter)
            column.elementSize = m_session->byteLength(column.length + 1);
        else
            column.elementSize = column.length;
        break;
    default:
        column.elementSize = row.elementSize;
        column.length = row.elementSize;
        break;
    }
    if (column.elementSize <= 0)
        column.elementSize = 4;
    try {
        column.data.assign(static_cast<size_t>(column.elementSize), 0);
        column.indicators.assign(1, 0);
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// A value's own bytes (binary, picture, row or object data).
std::string valueBytes(EXTfldval& value)
{
    const qlong length = value.getBinLen();
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    qlong read = 0;
    if (length > 0)
        value.getBinary(length, reinterpret_cast<qbyte*>(bytes.data()), read);
    bytes.resize(static_cast<size_t>(read > 0 && read <= length ? read : 0));
    return bytes;
}

// Writes a number into a variable's buffer when it has room for it (a type
// map row may give a fixed-size kind a smaller element); the caller fails
// the binding when the returned size is above the element size.
template <typename T>
size_t putNumber(std::vector<qbyte>& element, T number)
{
    if (sizeof number <= element.size())
        std::memcpy(element.data(), &number, sizeof number);
    return sizeof number;
}

} // namespace

bool DamStatement::fillVariable(const DamBindVar& variable, EXTfldval& value, DamColumn& column)
{
    column.chunked = false;
    column.held.clear();
    column.chunkOffset = 0;
    bool null = value.isNull() || column.passType == 2;
    if (!null && variable.type == dam::kTypeDate && m_session->emptyDateIsNull() && value.isEmpty())
        null = true;
    if (null) {
        column.indicators[0] = -1;
        return true;
    }
    qbyte* element = column.data.data();
    size_t length = 0;
    switch (column.bufferKind) {
    case 0:
    case 9: {
        std::string bytes;
        switch (variable.type) {
        case dam::kTypePicture:
        case dam::kTypeBinary:
            bytes = valueBytes(value);
            break;
        case dam::kTypeList:
        case dam::kTypeRow:
        case dam::kTypeObject: {
            // A list (or a row or object holding one) is the host's byte
            // image of it; any other such value its own bytes.
            const ListImage image = EXTgetListImage(value, bytes);
            if (image == ListImage::NoMemory)
                return false;
            if (image == ListImage::NoList)
                bytes = valueBytes(value);
            break;
        }
        case dam::kTypeCharacter:
        case dam::kTypeDate:
            bytes = bindText(variable, value);
            break;
        default:
            if (column.bufferKind == 9) {
                bytes = valueBytes(value);
                if (bytes.size() > 255)
                    bytes.resize(255);
            } else {
                bytes = bindText(variable, value);
            }
            break;
        }
        if (column.bufferKind == 0)
            mapOutgoing(bytes);
        const size_t room = static_cast<size_t>(column.elementSize);
        column.indicators[0] = static_cast<int64_t>(bytes.size());
        if (bytes.size() > room) {
            // The first part goes in the buffer, the rest after execution.
            std::memcpy(element, bytes.data(), room);
            column.chunked = true;
            column.chunkOffset = room;
            column.held = std::move(bytes);
        } else {
            std::memcpy(element, bytes.data(), bytes.size());
            if (bytes.size() < room)
                element[bytes.size()] = 0;
        }
        return true;
    }
    case 1:
    case 2:
        length = putNumber(column.data, static_cast<int16_t>(value.getLong()));
        break;
    case 3:
    case 4:
        length = putNumber(column.data, static_cast<int32_t>(value.getLong()));
        break;
    case 7:
    case 8:
        length = putNumber(column.data, static_cast<int8_t>(value.getLong()));
        break;
    case 5:
    case 6:
    case 13: {
        double number = 0;
        qshort decimals = 0;
        value.getNum(number, decimals);
        length = column.bufferKind == 5 ? putNumber(column.data, static_cast<float>(number)) : putNumber(column.data, number);
        break;
    }
    case 10:
    case 11:
    case 12: {
        datestamp date{};
        value.getDate(date, variable.subtype);
        m_session->completeDate(date);
        length = putNumber(column.data, date);
        break;
    }
    case 14:
        length = putNumber(column.data, static_cast<qbyte>(value.getBool() == 2 ? 1 : 0));
        break;
    default:
        column.indicators[0] = -1;
        return true;
    }
    if (length > static_cast<size_t>(column.elementSize))
        return false;
    column.indicators[0] = static_cast<int64_t>(length);
    return true;
}

qlong DamStatement::nextOutgoingChunk(DamColumn& variable, qlong& length)
{
    length = 0;
    if (!variable.chunked || variable.indicators.empty() || variable.indicators[0] < 0 || variable.elementSize <= 0
        || variable.chunkOffset >= variable.held.size())
        return 1;
    const size_t left = variable.held.size() - variable.chunkOffset;
    const size_t part = std::min(left, static_cast<size_t>(variable.elementSize));
    std::memcpy(variable.data.data(), variable.held.data() + variable.chunkOffset, part);
    if (part < static_cast<size_t>(variable.elementSize))
        variable.data[part] = 0;
    length = static_cast<qlong>(part);
    variable.chunkOffset += part;
    if (variable.chunkOffset < variable.held.size())
        return 0;
    // Sent whole: a further sending starts after the first part again.
    variable.chunkOffset = std::min(variable.held.size(), static_cast<size_t>(variable.elementSize));
    return 2;
}

bool DamStatement::sendLargeVariables()
{
    for (size_t i = 0; i < m_variables.size(); ++i) {
        DamColumn& variable = m_variables[i];
        if (!variable.chunked)
            continue;
        if (!sendLargeParameter(static_cast<qlong>(i + 1), variable)) {
            if (m_error.errorCode == 0)
                reportError(kErrorSendLarge);
            return false;
        }
    }
    return true;
}

bool DamStatement::bindVariables(EXTCompInfo* eci)
{
    const size_t count = m_bindVars.count > 0 ? static_cast<size_t>(m_bindVars.count) : 0;
    m_bindValues.assign(count, std::string());
    m_variables.clear();
    if (count == 0)
        return true;
    // The host takes the variables' current values (and types).
    if (DAMhostParamsToBindVars(eci, m_bindVars) != 0 || !m_bindVars.vars) {
        reportError(kErrorBindVariables);
        return false;
    }
    const bool buffers = bindsVariableBuffers() && m_session;
    if (buffers) {
        try {
            m_variables.assign(count, DamColumn{});
        } catch (...) {
            reportError(kErrorBuffers);
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const DamBindVar& variable = m_bindVars.vars[i];
        if (!variable.value && variable.passType != 2) {
            reportError(kErrorBindVariables);
            return false;
        }
        // An output without a host value goes as a null of its type.
        EXTfldval outputOnly;
        if (!variable.value)
            outputOnly.setNull(variable.type, variable.subtype);
        EXTfldval value(variable.value ? variable.value : outputOnly.getFldVal(), false);
        const auto index = static_cast<qlong>(i + 1);
        bool bound = false;
        if (!buffers) {
            bound = bindParameter(index, variable, value);
        } else {
            DamColumn& column = m_variables[i];
            if (!describeVariable(variable, column)) {
                reportError(kErrorBuffers);
                return false;
            }
            bound = fillVariable(variable, value, column)
                    && (column.bindKind == 0 ? bindParameter(index, variable, value) : setParameter(index, column));
        }
        if (!bound) {
            reportError(kErrorBindVariables);
            return false;
        }
    }
    return true;
}

bool DamStatement::afterExecution(bool direct)
{
    if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
        reportError(kErrorDescribe);
        return false;
    }
    if (m_columnCount == 0) {
        // A command without a result set: automatic mode commits at once.
        if (m_session->transactionMode() == 0 && m_session->allowsTransactions() != 0)
            m_session->commit();
        m_resultsPending = false;
        return true;
    }
    m_resultsPending = true;
    m_state = direct ? 4 : 2;
    return describeColumns();
}

bool DamStatement::describeColumns()
{
    if (!m_session) {
        reportError(kErrorNoSession);
        return false;
    }
    m_columns.assign(static_cast<size_t>(m_columnCount), DamColumn{});
    for (qlong index = 1; index <= m_columnCount; ++index) {
        DamColumn& column = m_columns[static_cast<size_t>(index - 1)];
        column.phase = 3;
        column.encoding = m_session->encoding();
        if (!describeColumn(index, column)) {
            reportError(kErrorDescribe);
            return false;
        }
    }
    for (DamColumn& column : m_columns) {
        if (column.phase == 4) {
            column.elementSize = 0;
        } else if (column.length > m_session->lobThreshold()) {
            // Never buffered whole: read in chunks.
            column.chunked = true;
            column.phase = 0;
            column.elementSize = m_session->lobChunkSize();
        } else if (column.type == dam::kTypeCharacter)
            column.elementSize = m_session->byteLength(column.length + 1);
        else
            column.elementSize = column.length;
        if (column.elementSize == 0)
            column.elementSize = 4;
    }
    columnsDescribed();
    return true;
}

bool DamStatement::bindColumns()
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        DamColumn& column = m_columns[i];
        if (m_batchSize <= 0 || column.elementSize <= 0)
            continue;
        try {
            column.data.assign(static_cast<size_t>(column.elementSize) * static_cast<size_t>(m_batchSize), 0);
            column.indicators.assign(static_cast<size_t>(m_batchSize), 0);
        } catch (...) {
            reportError(kErrorBuffers);
            return false;
        }
        if (column.phase == 3 && !bindColumn(static_cast<qlong>(i + 1), column)) {
            reportError(kErrorBindColumn);
            return false;
        }
    }
    return true;
}

qlong DamStatement::methodFetch(EXTCompInfo* eci)
{
    if (!m_resultsPending) {
        reportError(kErrorNoResults);
        return kFetchError;
    }
    auto parameter = damParameter(eci, 1);
    if (parameter) {
        ffttype type = 0;
        qshort subtype = 0;
        parameter->getType(type, &subtype);
        if (type != dam::kTypeList && type != dam::kTypeRow) {
            reportError(dam::kErrorWrongType);
            return kFetchError;
        }
        EXTqlist* list = parameter->getList(1);
        if (!list) {
            reportError(dam::kErrorHostService);
            return kFetchError;
        }
        dropTarget();
        m_target = list;
        m_callerList = list->getLstPtr();
        if (type == dam::kTypeRow || subtype != 0) {
            m_singleRow = true;
            m_batchSize = 1;
        }
    } else if (!m_target && m_callerList) {
        m_target = new (std::nothrow) EXTqlist(m_callerList);
        if (!m_target || !m_target->hasList()) {
            delete m_target;
            m_target = nullptr;
            reportError(dam::kErrorHostService);
            return kFetchError;
        }
    }
    if (!m_target) {
        reportError(kErrorNoTarget);
        return kFetchError;
    }
    qlong count = 1;
    if (auto rows = damParameter(eci, 2)) {
        const qlong wanted = rows->getLong();
        count = wanted > 0 ? wanted : 1;
    }
    bool append = false;
    if (auto flag = damParameter(eci, 3))
        append = flag->getBool() == 2;
    const qlong result = fetchRows(count, append);
    // The caller's list is the host's: its handle is closed while the list
    // is sure to live, before this call returns.
    if (!m_ownsTarget) {
        delete m_target;
        m_target = nullptr;
    }
    if (result != kFetchError && parameter) {
        ECOsetParameterChanged(eci, 1);
        ECOmarkParameter(eci, 1);
    }
    return result;
}

qlong DamStatement::fetchRows(qlong count, bool append)
{
    EXTqlist& list = *m_target;
    if (!append)
        list.empty();
    const CatalogTable catalog = catalogTable(m_resultKind);
    if (list.colCnt() == 0 && catalog.columns) {
        for (qlong i = 0; i < catalog.count; ++i) {
            str255 name;
            RESloadString(ECOglobals().moduleInstance, catalog.columns[i].nameString, name);
            list.addCol(catalog.columns[i].type, 0, catalog.columns[i].length, &name);
        }
        if (list.getCurRow() == 1)
            m_singleRow = true;
    } else if (list.colCnt() == 0) {
        for (const DamColumn& column : m_columns) {
            str255 name(reinterpret_cast<const qbyte*>(column.name.data()), static_cast<qlong>(column.name.size()));
            list.addCol(column.type == dam::kTypeAny ? dam::kTypeCharacter : column.type, column.subtype,
                        column.length, &name);
        }
        if (list.getCurRow() == 1)
            m_singleRow = true;
    }
    // Fixed while the rows go in (each row asked it again before).
    m_listColumns = static_cast<size_t>(list.colCnt());
    if (m_singleRow) {
        count = 1;
    } else {
        const qlong maximum = list.getRowMax();
        if (maximum > 0 && maximum - list.rowCnt() < count)
            count = maximum - list.rowCnt();
    }
    if (m_state != 3) {
        m_batchPosition = 0;
        if (!bindColumns())
            return kFetchError;
        m_state = 3;
    }
    m_rowsFetched = 0;
    qlong result = kFetchMore;
    while (m_rowsFetched < count) {
        if (m_batchPosition != 0 && m_batchPosition <= m_rowsInBatch) {
            for (; m_batchPosition <= m_rowsInBatch && m_rowsFetched < count;) {
                if (rowIsValid()) {
                    if (!storeRow(list, m_batchPosition)) {
                        reportError(kErrorFetch);
                        return kFetchError;
                    }
                    ++m_rowsFetched;
                }
                ++m_batchPosition;
            }
            continue;
        }
        const qlong batch = fetchBatch();
        if (batch == 0) {
            m_batchPosition = 1;
        } else if (batch == 3) {
            m_batchPosition = 2;
            ++m_rowsFetched;
        } else {
            result = batch == 1 ? kFetchFinished : kFetchError;
            if (batch != 1)
                reportError(kErrorFetch);
            break;
        }
    }
    if (result == kFetchFinished)
        followResults();
    return result;
}

bool DamStatement::followResults()
{
    bool ok = true;
    m_resultsPending = (moreResults() ? 1 : 0) & 1;
    if (m_resultsPending) {
        // A further result set: described now, its rows go to the next
        // fetch (which binds its columns anew).
        if (!describeResults(m_columnCount, m_rowsAffected, m_rowCount)) {
            reportError(kErrorDescribe);
            m_resultsPending = false;
            ok = false;
        } else if (m_columnCount == 0) {
            m_resultsPending = false;
        } else {
            m_resultKind = 0;
            m_rowsInBatch = 0;
            m_batchPosition = 1;
            m_state = m_executedDirectly ? 4 : 2;
            if (!describeColumns()) {
                m_resultsPending = false;
                ok = false;
            }
        }
    }
    if (!m_resultsPending) {
        m_rowsInBatch = 0;
        m_batchPosition = 1;
        m_state = m_executedDirectly ? 4 : 2;
    }
    return ok;
}

qlong DamStatement::methodFetchInto(EXTCompInfo* eci)
{
    if (!m_resultsPending) {
        reportError(kErrorNoResults);
        return kFetchError;
    }
    const qshort count = ECOgetParamCount(eci);
    if (count < 1) {
        reportError(dam::kErrorMissingParameter);
        return kFetchError;
    }
    dropTarget();
    m_target = new (std::nothrow) EXTqlist(static_cast<listtype>(1));
    if (!m_target) {
        reportError(dam::kErrorHostService);
        return kFetchError;
    }
    m_ownsTarget = true;
    m_singleRow = true;
    m_batchSize = 1;
    // One column per variable, described as the host describes the
    // variable: type, subtype, length.
    for (qshort number = 1; number <= count; ++number) {
        DamTypeDescriptor info{};
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, number);
        if (!parameter || !ECOgetValueInfo(parameter, info)) {
            reportError(dam::kErrorHostService);
            dropTarget();
            return kFetchError;
        }
        str15 name;
        stri(number, name);
        m_target->addCol(info.type, info.subtype, info.length, &name);
    }
    if (m_target->insertRow() <= 0) {
        reportError(dam::kErrorHostService);
        dropTarget();
        return kFetchError;
    }
    m_target->setCurRow(1);
    const qlong result = fetchRows(1, true);
    if (result != kFetchError) {
        for (qshort number = 1; number <= count; ++number) {
            auto variable = damParameter(eci, number);
            if (!variable)
                continue;
            EXTfldval cell;
            ffttype type = 0;
            qshort subtype = 0;
            m_target->getColType(number, type, subtype);
            m_target->getColVal(1, number, type, subtype, cell);
            *variable = cell;
            ECOsetParameterChanged(eci, number);
        }
    }
    dropTarget();
    return result;
}

bool DamStatement::storeRow(EXTqlist& list, qlong position)
{
    qlong row = 0;
    if (m_singleRow && list.getCurRow() == 1) {
        list.clearRow(1);
        row = 1;
    } else {
        row = list.insertRow();
        if (row <= 0) {
            reportError(kErrorAddRow);
            return false;
        }
    }
    const size_t at = static_cast<size_t>(position - 1);
    if (m_resultKind != 0) {
        const qlong count = catalogTable(m_resultKind).count;
        qlong rowType = 0;
        for (qlong cell = 1; cell <= count; ++cell) {
            EXTfldval value(nullptr, false);
            if (!list.getColValRef(row, static_cast<qshort>(cell), value, 1)) {
                reportError(kErrorStoreValue);
                return false;
            }
            if (!catalogCell(m_resultKind, cell, value, at)) {
                value.setNull(dam::kTypeCharacter, 0);
                continue;
            }
            // The type and subtype cells become the host's constants.
            const bool typeCell = (m_resultKind == 2 && cell == 5) || (m_resultKind == 5 && cell == 1);
            const bool subtypeCell = (m_resultKind == 2 && cell == 6) || (m_resultKind == 5 && cell == 2);
            if (typeCell) {
                rowType = value.getLong();
                catalogConstant(value, dam::kTypes);
            } else if (subtypeCell) {
                catalogSubtypeConstant(value, rowType);
            }
        }
        return true;
    }
    // A list of fewer columns ($fetchinto with fewer variables) takes the
    // first result columns.
    for (size_t i = 0; i < m_columns.size() && i < m_listColumns; ++i) {
        DamColumn& column = m_columns[i];
        EXTfldval cell(nullptr, false);
        if (!list.getColValRef(row, static_cast<qshort>(i + 1), cell, 1)) {
            reportError(kErrorStoreValue);
            return false;
        }
        // A module that keeps a column's values itself stores them; other
        // columns come from the framework's buffers.
        const bool stored = (column.phase == 4 && storeModuleCell(cell, static_cast<qlong>(i + 1), at))
                            || (column.chunked ? storeChunkedCell(cell, column, static_cast<qlong>(i + 1))
                                               : storeCell(cell, column, at));
        if (!stored)
            return false;
    }
    return true;
}

bool DamStatement::storeChunkedCell(EXTfldval& cell, DamColumn& column, qlong index)
{
    std::string held;
    for (bool first = true;; first = false) {
        const qlong answer = readLargeChunk(index, column);
        if (answer == 1) {
            reportError(kErrorLargeColumn);
            return false;
        }
        if (answer == 2 && first)
            return storeCell(cell, column, 0);  // the value fitted one chunk
        // A character chunk ends in a terminating zero that is not data (a
        // zero code unit of two bytes in a wide column).
        const qlong terminator = column.bufferKind != 0 ? 0 : column.encoding == 1 ? 2 : 1;
        const qlong room = column.elementSize - terminator;
        qlong bytes = answer == 2 ? static_cast<qlong>(column.indicators[0]) : room;
        if (bytes < 0 || bytes > room)
            bytes = room;
        held.append(reinterpret_cast<const char*>(column.data.data()), static_cast<size_t>(bytes));
        if (answer == 2)
            break;
    }
    if (column.bufferKind == 9) {
        cell.setBinary(dam::kTypeBinary, reinterpret_cast<const qbyte*>(held.data()),
                       static_cast<qlong>(held.size()), 255);
        return true;
    }
    if (column.encoding == 1)
        wideToHostText(held);
    fetchedText(held);
    cell.setChar(held.data(), static_cast<qlong>(held.size()));
    return true;
}

bool DamStatement::storeCell(EXTfldval& cell, DamColumn& column, size_t at)
{
    if (column.elementSize <= 0 || at >= column.indicators.size()) {
        cell.setNull(dam::kTypeCharacter, 0);
        return true;
    }
    if (column.indicators[at] >= 0 && column.bufferKind >= 10 && column.bufferKind <= 12)
        convertColumn(column, at);
    const int64_t indicator = column.indicators[at];
    if (indicator < 0) {
        cell.setNull(dam::kTypeCharacter, 0);
        return true;
    }
    const qbyte* element = column.data.data() + at * static_cast<size_t>(column.elementSize);
    switch (column.bufferKind) {
    case 0: {
        qlong length = static_cast<qlong>(indicator);
        if (length > column.elementSize - 1)
            length = column.elementSize - 1;
        // The statement's own buffer keeps its room from cell to cell, so a
        // batch of text costs no allocation per value.
        m_cellText.assign(reinterpret_cast<const char*>(element), static_cast<size_t>(length));
        if (column.encoding == 1)
            wideToHostText(m_cellText);
        fetchedText(m_cellText);
        cell.setChar(m_cellText.data(), static_cast<qlong>(m_cellText.size()));
        break;
    }
    case 1: {
        int16_t n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setLong(n);
        break;
    }
    case 3:
    case 4: {
        int32_t n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setLong(n);
        break;
    }
    case 5: {
        float n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setNum(n, column.subtype);
        break;
    }
    case 6: {
        double n = 0;
        std::memcpy(&n, element, sizeof n);
        cell.setNum(n, column.subtype);
        break;
    }
    case 9: {
        qlong length = static_cast<qlong>(indicator);
        if (length > column.elementSize)
            length = column.elementSize;
        cell.setBinary(dam::kTypeBinary, element, length, 255);
        break;
    }
    case 10:
    case 11:
    case 12: {
        if (indicator != static_cast<int64_t>(sizeof(datestamp))) {
            cell.setNull(dam::kTypeDate, column.subtype);
            break;
        }
        datestamp date{};
        std::memcpy(&date, element, sizeof date);
        cell.setDate(date, column.subtype);
        break;
    }
    case 14:
        cell.setLong(element[0]);
        break;
    default:
        cell.setNull(dam::kTypeCharacter, 0);
        break;
    }
    return true;
}

bool DamStatement::methodNextNativeError()
{
    bool read = false;
    if (m_error.nativePending) {
        qlong code = 0;
        std::string text;
        const qlong answer = nextNativeError(code, text);
        m_error.nativeCode = code;
        m_error.nativeText = std::move(text);
        m_error.nativePending = answer == 2;
        read = answer == 1 || answer == 2;
    } else {
        m_error.clear();
    }
    if (m_error.errorCode == 0)
        m_error.errorCode = dam::kErrorNoNativePending;
    return read;
}

qlong DamStatement::propertyMessage(qulong message, qulong, qlong, EXTCompInfo* eci)
{
    m_eci = eci;
    const qlong id = damRequestId(eci);
    if (message == ECM_CANASSIGNPROPERTY) {
        if (id >= kStatementName && id <= kReturnValue)
            return 0;
        if (id == kUseCursor || id == kStripSpaces || id == kColumnDelimiter || id == kRowDelimiter)
            return 1;
        return canAssignProperty(id) ? 1 : 0;
    }
    if (message == ECM_SETPROPERTY) {
        clearErrors();
        auto value = damParameter(eci, 1);
        if (!value) {
            reportError(dam::kErrorMissingParameter);
            return 0;
        }
        return assignProperty(id, *value) ? 1 : 0;
    }
    EXTfldval value;
    if (!readProperty(id, value))
        return 0;
    ECOaddParam(eci, &value);
    return 1;
}

bool DamStatement::assignProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kUseCursor:
        m_useCursor = value.getBool() == 2;
        return true;
    case kStripSpaces:
        m_stripSpaces = value.getBool() == 2;
        return true;
    case kColumnDelimiter:
    case kRowDelimiter: {
        std::string text = damValueText(value);
        if (text.size() > kDelimiterMaximum)
            text.resize(kDelimiterMaximum);
        (id == kColumnDelimiter ? m_columnDelimiter : m_rowDelimiter) = text;
        return true;
    }
    default:
        if (!setProperty(id, value)) {
            reportError(dam::kErrorCannotAssign);
            return false;
        }
        return true;
    }
}

bool DamStatement::readProperty(qlong id, EXTfldval& value)
{
    switch (id) {
    case kStatementName:
        damSetText(value, m_name);
        return true;
    case kSqlText:
        damSetText(value, m_sqlText);
        return true;
    case kResultsPending:
        value.setBool(hostBoolean(m_resultsPending));
        return true;
    case kState:
        damSetConstant(value, dam::kStatementStates, m_state);
        return true;
    case kRowsAffected:
        value.setLong(m_rowsAffected);
        return true;
    case kColumnCount:
        value.setLong(m_columnCount);
        return true;
    case kRowCount:
        value.setLong(m_rowCount);
        return true;
    case kRowsFetched:
        value.setLong(m_rowsFetched);
        return true;
    case kErrorCode:
        damSetConstant(value, dam::kErrorCodes, m_error.errorCode);
        return true;
    case kErrorText: {
        // Without the host's error-text library a statement's get fails.
        std::string text;
        if (!damErrorText(m_error.errorCode, text))
            return false;
        damSetText(value, text);
        return true;
    }
    case kNativeErrorCode:
        value.setLong(m_error.nativeCode);
        return true;
    case kNativeErrorText:
        damSetText(value, m_error.nativeText);
        return true;
    case kNativeErrorPending:
        value.setBool(hostBoolean(m_error.nativePending));
        return true;
    case kReturnValue:
        if (!returnValue(value))
            value.setNull(dam::kTypeCharacter, 0);
        return true;
    case kUseCursor:
        value.setBool(hostBoolean(m_useCursor));
        return true;
    case kStripSpaces:
        value.setBool(hostBoolean(m_stripSpaces));
        return true;
    case kMaxBufferSize:
        value.setLong(m_maxBufferSize);
        return true;
    case kBatchSize:
        value.setLong(m_batchSize);
        return true;
    case kColumnDelimiter:
        damSetText(value, m_columnDelimiter);
        return true;
    case kRowDelimiter:
        damSetText(value, m_rowDelimiter);
        return true;
    default:
        return getProperty(id, value);
    }
}
