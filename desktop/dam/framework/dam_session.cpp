/*
 * Runs a database session for the host: methodCall picks a method by the request's id and adds its
 * answer as a result parameter. Logging on checks the host version, registers the optional session
 * name, connects through the module's logon and sets m_state to 1, which the transaction methods
 * require. The text methods turn a list or row definition into pieces of SQL. m_statements holds
 * the statements made here without owning them, so that clearing, log-off and the end of a
 * transaction can reach them. m_error carries pending native errors from one call to the next.
 */
#include "dam/dam_session.h"

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_object_proc.h"
#include "dam/dam_statement.h"
#include "dam/dam_values.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string.h>

namespace {

using namespace dam::session;

// Transaction modes.
constexpr qlong kManual = 1;

// The lowest host version the modules run under.
constexpr const char* kLowestHostVersion = "4.3";

} // namespace

// m_eci has to be set before the body runs, because readHostSeparators evaluates through it. When
// the host preference cannot be evaluated, m_stripSpaces keeps the value it was initialised with.
DamSession::DamSession(EXTCompInfo* eci)
    : m_eci(eci)
{
    // "01 Jan 2000 00:00:00"
    m_defaultDate.year = 2000;
    m_defaultDate.month = 1;
    m_defaultDate.day = 1;
    m_defaultDate.hasDate = 1;
    m_defaultDate.hasTime = 1;
    m_defaultDate.hasSeconds = 1;
    std::string strip;
    if (damEvaluate(eci, "$clib.$prefs.$sqlstripspaces", strip))
        m_stripSpaces = damTextIsTrue(strip);
    readHostSeparators();
}

// The loop walks m_statements itself, so detachSession must not lead back to forgetStatement,
// which would erase the element the loop stands on.
DamSession::~DamSession()
{
    // Statements the host still holds live on without a session.
    for (DamStatement* statement : m_statements)
        statement->detachSession();
}

// Takes a statement out of the session's list without deleting it. A pointer that is not in the
// list changes nothing.
void DamSession::forgetStatement(DamStatement* statement)
{
    for (auto it = m_statements.begin(); it != m_statements.end(); ++it) {
        if (*it == statement) {
            // The erase invalidates the iterator, so the method returns at once instead of going
            // on with the loop.
            m_statements.erase(it);
            return;
        }
    }
}

namespace {

// The list or row of a table definition parameter; null (with the error
// reported by the caller) when the parameter is not one.
std::unique_ptr<EXTqlist> definitionList(EXTCompInfo* eci, bool& wrongType)
{
    // There are three outcomes to tell apart: wrongType set with a null list (parameter missing,
    // or neither list nor row), wrongType clear with a null list (right type, but the value gave
    // no list), and a usable list. Callers test both.
    wrongType = false;
    auto value = damParameter(eci, 1);
    if (!value) {
        wrongType = true;
        return nullptr;
    }
    ffttype type = 0;
    value->getType(type);
    if (type != kFftList && type != kFftRow) {
        wrongType = true;
        return nullptr;
    }
    // The caller owns the list that getList hands out, and the unique_ptr deletes it.
    return std::unique_ptr<EXTqlist>(value->getList(0));
}

std::string columnName(EXTqlist& list, qshort column)
{
    str255 name;
    list.getCol(column, name);
    // The text is taken by its counted length and does not rely on an ending zero.
    return std::string(reinterpret_cast<const char*>(name.chars()), name.length());
}

} // namespace

// Joins the column names with commas, each with the table name of parameter 2 in front when there
// is one: columns ID and NAME with table T give "T.ID,T.NAME". The comma depends on text being
// non-empty, so the caller must pass it in empty.
bool DamSession::methodSelectNames(EXTCompInfo* eci, std::string& text)
{
    bool wrongType = false;
    auto list = definitionList(eci, wrongType);
    if (wrongType) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    if (!list) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    const std::string table = damParameterText(eci, 2);
    // The loop stops at the first column without a name.
    for (qshort column = 1; column <= list->colCnt(); ++column) {
        const std::string name = columnName(*list, column);
        if (name.empty())
            break;
        if (!text.empty())
            text += ',';
        if (!table.empty())
            text += table + '.';
        text += name;
    }
    return true;
}

// Builds three kinds of text from one row. For a variable r with columns ID and NAME, kInsertNames
// gives "(ID,NAME) VALUES (@[r.ID],@[r.NAME])", kUpdateNames gives "SET
// ID=@[r.ID],NAME=@[r.NAME]", and kWhereNames gives "WHERE ID=@[r.ID] AND NAME=@[r.NAME]" when no
// table, comparison or operator is passed.
bool DamSession::methodRowNames(qlong id, EXTCompInfo* eci, std::string& text)
{
    // The row variable's name comes from the host's value information: each
    // column's bind reference is "@[" + name + "." + column + "]".
    tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
    DamTypeDescriptor info {};
    if (!parameter || !parameter->mValue || !ECOgetValueInfo(parameter, info)) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    // This tests the variable's declared type, and subtype 1 lets other declared types through.
    // The type of the value it holds is tested separately by definitionList below.
    if (info.type != kFftList && info.type != kFftRow && info.subtype != 1) {
        reportError(dam::kErrorWrongType);
        return false;
    }
    bool wrongType = false;
    auto list = definitionList(eci, wrongType);
    if (wrongType || !list) {
        reportError(wrongType ? dam::kErrorWrongType : dam::kErrorEmptyValue);
        return false;
    }
    const std::string variable(reinterpret_cast<const char*>(info.name.chars()), info.name.length());
    // Parameters 2 to 4 are read for the WHERE text alone; for the other two ids they stay empty
    // and the separator is a comma.
    const std::string table = id == kWhereNames ? damParameterText(eci, 2) : std::string();
    std::string comparison = id == kWhereNames ? damParameterText(eci, 3) : std::string();
    const std::string op = id == kWhereNames ? damParameterText(eci, 4) : std::string();
    if (comparison.empty())
        comparison = "=";
    // The operator gets a space on both sides, so "OR" becomes " OR ". The comparison goes in
    // exactly as passed, so one written as a word must bring its own spaces.
    const std::string separator = id == kWhereNames ? (op.empty() ? std::string(" AND ") : " " + op + " ") : ",";
    std::string names, references;
    for (qshort column = 1; column <= list->colCnt(); ++column) {
        const std::string name = columnName(*list, column);
        if (name.empty())
            break;
        std::string reference = "@[" + variable;
        reference.append(".").append(name).append("]");
        // Testing the column number is enough here: the loop ends at the first unnamed column, so
        // any column after the first has a named one before it.
        if (column > 1) {
            names += ',';
            references += separator;
        }
        names += name;
        if (id == kInsertNames)
            references += reference;
        else if (id == kUpdateNames)
            references.append(name).append("=").append(reference);
        else {
            if (!table.empty())
                references.append(table).append(".");
            references.append(name).append(comparison).append(reference);
        }
    }
    if (id == kInsertNames)
        text = "(" + names + ") VALUES (" + references + ")";
    else if (id == kUpdateNames)
        text = "SET " + references;
    else
        text = "WHERE " + references;
    return true;
}

// The name must match exactly, including case. The pointer leads into the session's own list, and
// a later methodRpcDefine for the same name overwrites what it points to, so it should not be kept
// across calls.
const DamRpcDefinition* DamSession::rpcDefinition(const std::string& name) const
{
    for (const DamRpcDefinition& definition : m_rpcDefinitions) {
        if (definition.name == name)
            return &definition;
    }
    return nullptr;
}

// Stores a procedure's parameter list, one row per parameter with type, subtype, length and pass
// type in columns 1 to 4. The definition is built completely before m_rpcDefinitions is touched,
// so a rejected call leaves an earlier definition of that name as it was.
bool DamSession::methodRpcDefine(EXTCompInfo* eci)
{
    // The name reaches the server as the procedure's name in a call, so it
    // must be a plain name: letters, digits, "_", "$", "#", and "." between
    // the parts of a qualified name.
    const std::string name = damParameterText(eci, 1);
    bool plain = !name.empty() && name.front() != '.' && name.back() != '.';
    for (size_t i = 0; plain && i < name.size(); ++i) {
        // isalnum is undefined for negative values, which a plain char above 127 can have, hence
        // the cast.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Reading name[i - 1] stays in range because a leading "." was ruled out above, so a "."
        // is met at index 1 or later. "a.b" passes and "a..b" fails at its second dot.
        plain = std::isalnum(c) || c == '_' || c == '$' || c == '#' || (c == '.' && name[i - 1] != '.');
    }
    auto value = damParameter(eci, 2);
    std::unique_ptr<EXTqlist> list;
    if (value && value->isList())
        list.reset(value->getList(0));
    if (!plain || !list || !list->hasList() || list->colCnt() < 4) {
        reportError(dam::kErrorRpcDefine);
        return false;
    }
    DamRpcDefinition definition;
    definition.name = name;
    const qlong rows = list->rowCnt();
    for (qlong row = 1; row <= rows; ++row) {
        auto cell = [&](qshort column) {
            EXTfldval v;
            list->getColVal(row, column, kFftInteger, 0, v);
            return v.getLong();
        };
        // A cell as stored: a constant stays a constant.
        auto stored = [&](qshort column, EXTfldval& v) {
            ffttype columnType = 0;
            qshort columnSubtype = 0;
            list->getColType(column, columnType, columnSubtype);
            list->getColVal(row, column, columnType, columnSubtype, v);
        };
        DamRpcParameter parameter;
        EXTfldval typeCell;
        stored(1, typeCell);
        bool ok = false;
        // The type may be given as a constant or as a number. The stored cell is looked up among
        // the constants first, and when that fails the cell is read as an integer. The pass type
        // in column 4 is handled the same way.
        parameter.type = damConstantNumber(typeCell, dam::kTypes, ok);
        if (!ok)
            parameter.type = cell(1);
        // The mapping comes after both ways of reading the type, so it applies to constants and
        // plain numbers alike.
        if (parameter.type == 129)
            parameter.type = 29;
        else if (parameter.type == 229)
            parameter.type = 36;
        parameter.subtype = static_cast<qshort>(cell(2) == 1000 ? 4 : cell(2));
        parameter.length = cell(3);
        EXTfldval passCell;
        stored(4, passCell);
        qlong passType = damConstantNumber(passCell, dam::kPassTypes, ok);
        if (!ok)
            passType = cell(4);
        parameter.passType = static_cast<DamPassType>(passType);
        // The index counts from 0 while rows count from 1: a return value in row 3 gets index 2,
        // its place in definition.parameters. If several rows are marked as return value, the last
        // one wins.
        if (parameter.passType == DamPassType::ReturnValue)
            definition.returnValueIndex = row - 1;
        definition.parameters.push_back(parameter);
    }
    // A known name is overwritten in its place, so a name occurs once in the list. The return is
    // needed because definition has been moved from and must not be inserted below.
    for (DamRpcDefinition& known : m_rpcDefinitions) {
        if (known.name == name) {
            known = std::move(definition);
            return true;
        }
    }
    m_rpcDefinitions.insert(m_rpcDefinitions.begin(), std::move(definition));
    return true;
}

// Builds one "name type" entry per column, separated by commas, with an optional null keyword when
// parameter 2 is true and an optional key text when parameter 3 is true. Like methodSelectNames,
// it expects text to come in empty.
bool DamSession::methodCreateNames(EXTCompInfo* eci, std::string& text)
{
    bool wrongType = false;
    auto list = definitionList(eci, wrongType);
    if (wrongType || !list)
        return false; // neither list nor row: false without an error code
    auto flag = [eci](qlong number) {
        auto value = damParameter(eci, number);
        return value && value->isTrue();
    };
    const bool nullInfo = flag(2);
    const bool primaryKeys = flag(3);
    for (qshort column = 1; column <= list->colCnt(); ++column) {
        const std::string name = columnName(*list, column);
        if (name.empty())
            break;
        ffttype type = 0;
        qshort subtype = 0;
        qlong length = 0;
        list->getColType(column, type, subtype, length);
        const qlong flags = list->columnFlags(column);
        // The flag overrides the column's own type, so this has to run before the length is chosen
        // and typeText is asked.
        if (flags & 0x100000) {
            type = kFftSequence;
            subtype = 255;
        }
        // For these types the column's own length is replaced by the session's m_blobSize.
        // methodColText applies the same list of types, so a change here belongs there too.
        switch (type) {
        case kFftPicture:
        case kFftBinary:
        case kFftList:
        case kFftLarge:
        case kFftRow:
        case kFftObject:
            length = m_blobSize;
            break;
        default:
            break;
        }
        std::string typeName;
        if (!typeText(type, subtype, length, typeName))
            return false;
        if (!text.empty())
            text += ',';
        text.append(name).append(" ").append(typeName);
        if (nullInfo) {
            // The keyword comes from the module's string resources. An empty one is left out
            // together with its space, so a module can do without either keyword.
            const std::string keyword = moduleString(list->columnProperty(column) == 1 ? 4000 : 4001);
            if (!keyword.empty())
                text += ' ' + keyword;
        }
        if (primaryKeys && (flags & 0x10000)) {
            text += ' ';
            text += moduleString(4002);
        }
    }
    return true;
}

// Gives the SQL type of a single variable. The host's description is preferred because it knows
// the declared length; the value alone serves as a fallback.
bool DamSession::methodColText(EXTCompInfo* eci, std::string& text)
{
    tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
    if (!parameter || !parameter->mValue) {
        reportError(dam::kErrorMissingParameter);
        return false;
    }
    // The host's description of the variable: type, subtype, length, name.
    DamTypeDescriptor info {};
    qlong type = 0;
    qshort subtype = 0;
    qlong length = 0;
    if (ECOgetValueInfo(parameter, info)) {
        type = info.type;
        subtype = info.subtype;
        length = info.length;
    } else {
        EXTfldval value(static_cast<fldval*>(parameter->mValue));
        ffttype ownType = 0;
        value.getType(ownType, &subtype);
        type = ownType;
        // The value gives a type and subtype but no length here, so this large fixed length stands
        // in. For the types in the switch below, m_blobSize then replaces it.
        length = 100000000;
    }
    switch (type) {
    case kFftPicture:
    case kFftBinary:
    case kFftList:
    case kFftLarge:
    case kFftRow:
    case kFftObject:
        length = m_blobSize;
        break;
    default:
        break;
    }
    // Type 0 means neither source gave a type, and it is reported as an empty value rather than as
    // a type without an SQL counterpart.
    if (type == 0) {
        reportError(dam::kErrorEmptyValue);
        return false;
    }
    if (!typeText(type, subtype, length, text)) {
        text.clear();
        reportError(dam::kErrorNoSqlType);
        return false;
    }
    return true;
}

// Creates a statement object in the host and ties a new DamStatement to it. The result is an
// object reference or an object instance, depending on the flag. On failure result is left unset,
// and methodCall puts 0 in it.
bool DamSession::methodNewStatement(EXTCompInfo* eci, EXTfldval& result, bool reference)
{
    std::string name;
    // A name is generated when no parameter was passed at all. A parameter that is passed but
    // empty ends in the error below. The counter moves on for generated names alone, so those do
    // not repeat within a session.
    if (ECOgetParamCount(eci) >= 1) {
        name = damParameterText(eci, 1);
    } else {
        name = moduleString(12036) + std::to_string(m_statementCounter);
        ++m_statementCounter;
    }
    if (name.empty()) {
        reportError(dam::kErrorNewStatement);
        return false;
    }
    const qlong saved = eci->mCompId;
    // The host creates the kind of object that mCompId names, so the statement's id is put in for
    // this one call. The old id goes back before the key is tested, so the failure path restores
    // it too.
    eci->mCompId = statementObjectId();
    const qlong key = ECOgetInstance(nullptr, eci, 0);
    eci->mCompId = saved;
    if (key == 0) {
        reportError(dam::kErrorNewStatement);
        return false;
    }
    auto* ref = static_cast<DamObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
    // A reference that already has a statement keeps it, so nothing is replaced or listed twice.
    if (ref && !ref->statement) {
        ref->statement = newStatement(name, m_stripSpaces);
        if (ref->statement)
            m_statements.push_back(ref->statement);
    }
    if (reference)
        result.setObjRef(key);
    else
        result.setObjInst(key, 0);
    return true;
}

// Drops one reference and deletes the session with the last one. The object may be gone when this
// returns, so the caller must not use it afterwards, and the session must have been allocated with
// new.
void DamSession::release()
{
    if (--m_references <= 0)
        delete this;
}

std::string DamSession::moduleString(qlong id)
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, id, text);
    return std::string(reinterpret_cast<const char*>(text.chars()), text.length());
}

void DamSession::clearErrors()
{
    m_error.clear();
    resetErrors();
}

// The outcome is told in two ways. Logon, transactions, clear and similar methods return 1 here
// and put their own 1 or 0 in the result, while the text methods return 0 on failure and still add
// their text as the result.
qlong DamSession::methodCall(EXTCompInfo* eci)
{
    m_eci = eci;
    const qlong id = damRequestId(eci);
    // Clearing would reset the pending native errors that kNextNativeError is about to hand out,
    // so that one id skips it.
    if (id != kNextNativeError)
        clearErrors();
    EXTfldval result;
    bool hasResult = true;
    qlong success = 1;
    switch (id) {
    case kLogon:
        result.setLong(methodLogon(eci) ? 1 : 0);
        break;
    case kLogoff:
        result.setLong(methodLogoff() ? 1 : 0);
        break;
    case kColText: {
        std::string text;
        success = methodColText(eci, text) ? 1 : 0;
        damSetText(result, text);
        break;
    }
    case kSelectNames:
    case kCreateNames: {
        std::string text;
        success = (id == kSelectNames ? methodSelectNames(eci, text) : methodCreateNames(eci, text)) ? 1 : 0;
        damSetText(result, text);
        break;
    }
    case kInsertNames:
    case kUpdateNames:
    case kWhereNames: {
        std::string text;
        success = methodRowNames(id, eci, text) ? 1 : 0;
        damSetText(result, text);
        break;
    }
    case kRpcDefine:
        result.setLong(methodRpcDefine(eci) ? 1 : 0);
        break;
    case kNewStatement:
    case kNewStatementRef:
        if (!methodNewStatement(eci, result, id == kNewStatementRef))
            result.setLong(0);
        break;
    case kCommit:
    case kRollback:
    case kBegin:
        result.setLong(methodTransaction(id) ? 1 : 0);
        break;
    case kClear: {
        readHostSeparators();
        bool cleared = true;
        // clearStatement stands to the left of && so that it runs for each statement. The other
        // way round, the first failure would keep the remaining ones from being cleared.
        for (DamStatement* statement : m_statements)
            cleared = statement->clearStatement() && cleared;
        if (!cleared)
            reportError(dam::kErrorClearStatements);
        result.setLong(cleared ? 1 : 0);
        break;
    }
    case kNextNativeError:
        // 1 when a native error was handed out, whatever error code the
        // failure before left in the record.
        result.setLong(methodNextNativeError() ? 1 : 0);
        break;
    default:
        // The module's own methods decide through hasResult whether an answer is added. It is set
        // back to true for an unknown method, so that the 0 reaches the host.
        hasResult = false;
        if (!moduleMethodCall(id, eci, result, hasResult)) {
            reportError(dam::kErrorUnknownMethod);
            result.setLong(0);
            hasResult = true;
            success = 0;
        }
        break;
    }
    if (hasResult)
        ECOaddParam(eci, &result);
    return success;
}

double DamSession::hostVersionNumber(const std::string& versionText) const
{
    // The text is squeezed inside its buffer: a character is overwritten by
    // one further right and the length cut by one, while the bytes past the
    // length stay readable, so "4.3.1.0" becomes "4.310".
    char buffer[16] = {};
    // At most 15 of the 16 bytes are filled, so a zero remains at the end, and the highest index
    // read below, 8, lies inside the buffer.
    size_t length = versionText.size() < 15 ? versionText.size() : 15;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the zeroed buffer ends the text
    std::memcpy(buffer, versionText.data(), length);
    if (length > 3) {
        buffer[3] = buffer[4];
        --length;
        // Each test sees the length already cut by the one before. "4.3.1" has length 5, drops to
        // 4 as "4.31" and stops here; "4.3" is not changed at all.
        if (length > 5) {
            buffer[4] = buffer[6];
            --length;
            if (length > 6) {
                buffer[5] = buffer[8];
                --length;
            }
        }
    }
    const char decimal = m_sqlDecimalSeparator.empty() ? '.' : m_sqlDecimalSeparator[0];
    const char thousand = m_sqlThousandSeparator.empty() ? ',' : m_sqlThousandSeparator[0];
    size_t at = 0;
    bool negative = false;
    // Skips anything before the first digit or decimal separator; a "-" among the skipped
    // characters makes the result negative.
    while (at < length && !(buffer[at] >= '0' && buffer[at] <= '9') && buffer[at] != decimal) {
        if (buffer[at] == '-')
            negative = true;
        ++at;
    }
    std::string number;
    bool thousandDropped = false;
    for (; at < length; ++at) {
        const char c = buffer[at];
        // One thousand separator is dropped and a second one ends the number: with "," as the
        // separator, "1,234" gives 1234 and "1,234,567" also gives 1234.
        if (c == thousand && !thousandDropped) {
            thousandDropped = true;
            continue;
        }
        if (c == decimal && number.find('.') == std::string::npos)
            number += '.';
        else if (c >= '0' && c <= '9')
            number += c;
        else
            break;
    }
    const double value = number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
    return negative ? -value : value;
}

// A failed or empty evaluation keeps the separators read before. With a single character the
// thousand separator becomes 0, which exchangeSeparators takes as having none.
void DamSession::readHostSeparators()
{
    std::string text;
    if (!damEvaluate(m_eci, "$root.$prefs.$separators()", text) || text.empty())
        return;
    m_hostDecimalSeparator = text[0];
    m_hostThousandSeparator = text.size() > 1 ? text[1] : 0;
}

// Each character is looked at once and replaced at most once, so the two separators can trade
// places. With host separators "," and "." and SQL separators "." and ",", "1.234,5" becomes
// "1,234.5"; two replacements one after the other would turn both into the same character.
void DamSession::exchangeSeparators(std::string& text) const
{
    const char decimal = m_sqlDecimalSeparator.empty() ? '.' : m_sqlDecimalSeparator[0];
    const char thousand = m_sqlThousandSeparator.empty() ? ',' : m_sqlThousandSeparator[0];
    for (size_t at = text.size(); at-- > 0;) {
        char& c = text[at];
        if (m_hostDecimalSeparator != 0 && c == m_hostDecimalSeparator)
            c = decimal;
        else if (m_hostThousandSeparator != 0 && c == m_hostThousandSeparator)
            c = thousand;
    }
}

bool DamSession::readHostVersion(double& version)
{
    std::string text;
    if (!damEvaluate(m_eci, "sys(1)", text))
        return false;
    version = hostVersionNumber(text);
    return true;
}

// The steps run in a fixed order: checks, log-off of an open session, registration of the name,
// connection, bind placeholder, and then the session's own state. The members are filled after the
// last step that would have to be undone, so a failed connection leaves no names behind.
bool DamSession::methodLogon(EXTCompInfo* eci)
{
    if (ECOgetParamCount(eci) < 3) {
        reportError(dam::kErrorMissingParameter);
        return false;
    }
    double version = 0;
    // Compared with the lowest version read the same way, so 4.3 passes.
    if (!readHostVersion(version) || version < hostVersionNumber(kLowestHostVersion)) {
        reportError(dam::kErrorHostVersion);
        return false;
    }
    // An open session is logged off first. If that fails, the old session's state is not
    // overwritten by the new logon.
    if (m_state == 1 && !methodLogoff())
        return false; // -31 is reported by the log-off
    const std::string host = damParameterText(eci, 1);
    const std::string user = damParameterText(eci, 2);
    std::string password = damParameterText(eci, 3);
    std::string sessionName = ECOgetParamCount(eci) >= 4 ? damParameterText(eci, 4) : std::string();
    // The optional session name is registered with the host in capitals.
    for (char& c : sessionName)
        c = static_cast<char>(upperCaseTable()[static_cast<qbyte>(c)]);
    // A name the host cannot register fails before anything connects; the
    // host's session list gets no password, as it is never kept.
    auto nameText = [&sessionName] {
        return str255(reinterpret_cast<const qbyte*>(sessionName.data()),
            static_cast<qlong>(std::min<size_t>(sessionName.size(), 255)));
    };
    if (!sessionName.empty()) {
        str255 hostText(
            reinterpret_cast<const qbyte*>(host.data()), static_cast<qlong>(std::min<size_t>(host.size(), 255)));
        str255 userText(
            reinterpret_cast<const qbyte*>(user.data()), static_cast<qlong>(std::min<size_t>(user.size(), 255)));
        str255 name = nameText();
        if (!DAMhostAddSession(eci, hostText, userText, str255(), name)) {
            // This path returns before the wipe further down, so the password is cleared here as
            // well. explicit_bzero is used because the compiler may drop a plain memset on memory
            // that is not read again.
            explicit_bzero(password.data(), password.size());
            reportError(dam::kErrorSessionName);
            return false;
        }
    }
    // Undoes the registration for the two failures below. It uses the local name because
    // m_sessionName is not set until the logon has succeeded.
    auto unregister = [&] {
        if (sessionName.empty())
            return;
        str255 name = nameText();
        DAMhostRemoveSession(name);
    };
    const qlong connected = logon(host, user, password);
    // The password lives only for the module's connect call.
    explicit_bzero(password.data(), password.size());
    if (connected == 0) {
        unregister();
        reportError(dam::kErrorLogon);
        return false;
    }
    if (!loadBindPlaceholder()) {
        // The connection is already open at this point, but m_state is not yet 1, so logoffNow
        // would skip the disconnect; logoff is called directly instead.
        logoff();
        unregister();
        reportError(dam::kErrorBindPlaceholder);
        return false;
    }
    m_hostName = host;
    m_userName = user;
    m_sessionName = sessionName;
    m_state = 1;
    // A new logon starts in mode 0, so commit, rollback and begin are refused until the mode is
    // set to kManual.
    if (m_allowsTransactions != 0 && !applyTransactionMode(0))
        return false;
    return true;
}

// The flag is cleared before the log-off, so a nested call returns at once. A failing log-off is
// not reported, as the connection is already known to be lost.
void DamSession::completeLostConnectionLogoff()
{
    if (!m_lostConnection)
        return;
    m_lostConnection = false;
    if (m_state == 1)
        logoffNow(false);
}

// Statements are cleared while the session is still connected, then the module logs off. The
// names, m_state and the mode are reset even when logoff fails, so the session counts as logged
// off in either case and the return value alone tells the difference.
bool DamSession::logoffNow(bool reportFailure)
{
    bool ok = true;
    if (m_state == 1) {
        // A statement that fails reports on itself; the loop goes on.
        for (DamStatement* statement : m_statements)
            statement->clearAndDrop();
        ok = logoff();
    }
    // The name has to be removed from the host's list before m_sessionName is cleared below, since
    // the text is built from it.
    if (!m_sessionName.empty()) {
        str255 nameText(reinterpret_cast<const qbyte*>(m_sessionName.data()),
            static_cast<qlong>(std::min<size_t>(m_sessionName.size(), 255)));
        DAMhostRemoveSession(nameText);
    }
    m_hostName.clear();
    m_userName.clear();
    m_sessionName.clear();
    m_state = 0;
    if (m_allowsTransactions != 0)
        m_transactionMode = 0;
    if (!ok && reportFailure)
        reportError(dam::kErrorLogoff);
    return ok;
}

// m_transactionMode changes after the module has accepted the mode, so a refusal leaves the
// earlier mode in force.
bool DamSession::applyTransactionMode(qlong mode)
{
    if (!setTransactionMode(mode)) {
        reportError(dam::kErrorSetTransactionMode);
        return false;
    }
    m_transactionMode = mode;
    return true;
}

// The order of the checks decides which error is reported: not logged on, then not in manual mode,
// then no transactions. A successful begin returns early, because the statements are told about
// the end of a transaction and not its start.
bool DamSession::methodTransaction(qlong id)
{
    if (m_state != 1) {
        reportError(dam::kErrorNotLoggedOn);
        return false;
    }
    if (m_transactionMode != kManual) {
        reportError(dam::kErrorNotManual);
        return false;
    }
    if (m_allowsTransactions == 0) {
        reportError(dam::kErrorNoTransactions);
        return false;
    }
    if (id == kBegin) {
        if (autoBegins()) {
            reportError(dam::kErrorAutoBegins);
            return false;
        }
        if (!begin()) {
            reportError(dam::kErrorBegin);
            return false;
        }
        return true;
    }
    // The id is tested first, so commit() runs for kCommit alone, and rollback() below for
    // kRollback alone. A failure returns before the statements are told that the transaction has
    // ended.
    if (id == kCommit && !commit()) {
        reportError(dam::kErrorCommit);
        return false;
    }
    if (id == kRollback && !rollback()) {
        reportError(dam::kErrorRollback);
        return false;
    }
    // What the end of a transaction does to open statements.
    const qlong mode = id == kCommit ? commitMode() : rollbackMode();
    for (DamStatement* statement : m_statements)
        statement->transactionEnded(mode);
    return true;
}

// Hands out one native error per call. An answer of 2 means another is waiting, 1 means this was
// the last: with two errors waiting the module answers 2, then 1, and a third call ends in
// kErrorNoNativePending.
bool DamSession::methodNextNativeError()
{
    if (!m_error.nativePending) {
        // The code is written straight into the record, and the native code and text from the call
        // before stay there.
        m_error.errorCode = dam::kErrorNoNativePending;
        return false;
    }
    qlong code = 0;
    std::string text;
    const qlong answer = nextNativeError(code, text);
    m_error.nativeCode = code;
    m_error.nativeText = std::move(text);
    // Any answer other than 2 ends the sequence, so a failed read also makes the next call stop at
    // the check above.
    m_error.nativePending = answer == 2;
    return answer == 1 || answer == 2;
}
