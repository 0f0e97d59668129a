// The host's data access services: the constant groups, typed host
// variables and their names, the data-access table (+68) with the parse of
// bind references, recorded host method calls, the session list and the
// error-text library.

#include "vxdesktop/desktop_host.h"

#include "desktop/dam_records.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "vx/win_module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vxdesktop {

namespace {

// One group of host constants: ids first..last stand for the numbers
// base, base + step, ... The ranges do not overlap, so an id stands for
// one number only.
struct ConstantGroup {
    qlong first, last, base, step;
};
constexpr ConstantGroup kConstantGroups[] = {
    { 1, 3, 0, 1 }, // kFalse, kTrue, the empty boolean
    { 30, 49, 20, 1 }, // value types by their type codes 20..39
    { 50, 54, 0, 1 }, // character subtypes
    { 55, 59, 0, 1 }, // integer subtypes
    { 60, 79, 0, 1 }, // number subtypes (decimal places)
    { 80, 84, 0, 1 }, // date subtypes
    { 1106, 1110, 0, 1 }, // transaction modes
    { 1111, 1114, 0, 1 }, // session states
    { 1115, 1119, 0, 1 }, // character map modes
    { 1120, 1124, 0, 1 }, // commit modes
    { 1125, 1129, 0, 1 }, // rollback modes
    { 1130, 1150, 0, 1 }, // encodings
    { 1151, 1156, 0, 1 }, // statement states
    { 1157, 1160, 0, 1 }, // table types: all, tables, views, other
    { 1161, 1190, 0, 1 }, // index types
    { 1191, 1194, 1, 1 }, // pass types: input, output, input and output, return value
    { 1210, 1360, 0, -1 }, // error codes: 0, -1, -2, ...
};

const ConstantGroup* groupOf(qlong id)
{
    for (const ConstantGroup& group : kConstantGroups) {
        if (id >= group.first && id <= group.last)
            return &group;
    }
    return nullptr;
}

DesktopHost* host()
{
    return DesktopHost::current();
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string nativeText(const EXTstringBytes* s)
{
    return s ? unicodeToUtf8(nativeToUnicode(s->mChars, s->mLength)) : std::string();
}

void putNative(EXTstringBytes* out, const std::string& utf8)
{
    if (!out)
        return;
    const std::string bytes = unicodeToNative(utf8ToUnicode(utf8));
    const size_t n = std::min<size_t>(bytes.size(), out->mMax);
    std::memcpy(out->mChars, bytes.data(), n);
    out->mLength = static_cast<qbyte>(n);
}

// ---- bind references

// What the host keeps in a bind record: the referenced names in order.
struct BindNames {
    std::vector<std::string> names;
};

// Describes variable i of the record from the host variable `value`.
void describeVariable(DamBindVar& var, fldval* value, qlong position)
{
    var.type = value ? static_cast<qlong>(value->type) : kFftCharacter;
    var.subtype = value ? value->subtype : 0;
    var.length = value ? std::max<qlong>(value->getCharLen(), 1) : 1;
    if (var.type == kFftCharacter && var.length < 255)
        var.length = 255;
    var.descriptor = position;
    var.value = value;
    if (var.passType == 0)
        var.passType = 1;
}

// The variable a reference names: a typed variable, else a calculation the
// host answers with text (kept as a character variable of that name).
fldval* resolve(const std::string& name)
{
    DesktopHost* h = host();
    if (!h)
        return nullptr;
    // A calculation answer is taken anew each time (tests change it between
    // executions); a typed variable is the host value itself.
    if (const std::string* answer = h->calculationAnswer(name)) {
        Argument text = Argument::ofText(*answer);
        if (!h->setVariable(name, text))
            return nullptr;
        return h->variable(name);
    }
    return h->variable(name);
}

void freeRecord(DamBindVars* vars, qbyte)
{
    if (!vars)
        return;
    std::free(vars->vars);
    delete static_cast<BindNames*>(vars->hostData);
    vars->vars = nullptr;
    vars->hostData = nullptr;
    vars->count = 0;
}

bool allocateRecord(DamBindVars& vars, size_t count)
{
    freeRecord(&vars, 0);
    if (count == 0)
        return true;
    vars.vars = static_cast<DamBindVar*>(std::calloc(count, sizeof(DamBindVar)));
    if (!vars.vars)
        return false;
    vars.count = static_cast<qshort>(count);
    return true;
}

// Slot 0: every "@[name]" outside quoted literals becomes the marker; the
// record describes the referenced variables in order. A reference to a
// variable the host does not have fails the parse.
qlong parseBindVars(void*, fldval* sqlText, const char* marker, fldval* serverText, DamBindVars* vars)
{
    if (!host() || !sqlText || !serverText || !vars)
        return 1;
    host()->countCall("dam", 0);
    const std::string text = unicodeToUtf8(valueText(*sqlText));
    const std::string mark = marker ? marker : "?";
    auto names = std::make_unique<BindNames>();
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == '@' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find(']', i + 2);
            if (end != std::string::npos && end > i + 2) {
                names->names.push_back(text.substr(i + 2, end - i - 2));
                out += mark;
                i = end;
                continue;
            }
        }
        out += c;
    }
    if (names->names.size() > 32767 || !allocateRecord(*vars, names->names.size()))
        return 1;
    for (size_t i = 0; i < names->names.size(); ++i) {
        // A name the host cannot resolve yet is described as character; its
        // value must be there when the values are taken at execution.
        describeVariable(vars->vars[i], resolve(names->names[i]), static_cast<qlong>(i + 1));
    }
    vars->hostData = names.release();
    setValueText(*serverText, utf8ToUnicode(out));
    return 0;
}

// Slot 8: the variables are looked up again, so each takes the value (and
// the type) it has now.
qshort paramsToBindVars(EXTCompInfo* eci, DamBindVars* vars)
{
    if (!vars || !host())
        return 1;
    host()->countCall("dam", 8);
    auto* names = static_cast<BindNames*>(vars->hostData);
    if (!names)
        return vars->count == 0 ? 0 : 1;
    if (names->names.empty()) {
        // A procedure call's record: each input takes the value of the
        // call's parameter at its position (2 onwards; parameter 1 is the
        // procedure's name); outputs without a parameter, and the return
        // value (position 0), keep none.
        for (qshort i = 0; i < vars->count; ++i) {
            DamBindVar& var = vars->vars[i];
            tag_EXTParamInfo* found = nullptr;
            for (tag_EXTParamInfo* p = eci ? eci->mParamFirst : nullptr; p && var.descriptor >= 2; p = p->mNext) {
                if (p->mNumber == var.descriptor)
                    found = p;
            }
            var.value = found ? static_cast<fldval*>(found->mValue) : nullptr;
            if (!var.value && var.passType != 2)
                return 1;
        }
        return 0;
    }
    for (size_t i = 0; i < names->names.size() && i < static_cast<size_t>(vars->count); ++i) {
        fldval* value = resolve(names->names[i]);
        if (!value) {
            host()->record("call", "unknown bind variable " + names->names[i]);
            return 1;
        }
        const qlong passType = vars->vars[i].passType;
        describeVariable(vars->vars[i], value, vars->vars[i].descriptor);
        vars->vars[i].passType = passType;
    }
    return 0;
}

// Slot 12: the host's names of its data types.
void dataTypeText(qlong type, qshort subtype, qlong length, EXTstringBytes* out)
{
    std::string text;
    switch (type) {
    case 21:
        text = "Character " + std::to_string(length);
        break;
    case 22:
        text = "Boolean";
        break;
    case 23:
        text = subtype == 1 ? "Short date" : subtype == 3 ? "Short time" : "Date time";
        break;
    case 24:
        text = "Sequence";
        break;
    case 25:
        text = "Number " + std::to_string(subtype & 0x1F) + " dp";
        break;
    case 26:
        text = subtype == 32 ? "Short integer" : "Long integer";
        break;
    case 27:
        text = "Picture";
        break;
    case 28:
        text = "Binary";
        break;
    case 29:
        text = "List";
        break;
    case 36:
        text = "Row";
        break;
    case 37:
        text = "Object";
        break;
    default:
        text = "Unknown";
        break;
    }
    putNative(out, text);
}

// Slot 20: a date written in a date format text of the host.
void formatDate(const datestamp* date, EXTstringBytes* format, EXTstringBytes* out)
{
    if (!date || !out)
        return;
    const std::u32string pattern = format ? nativeToUnicode(format->mChars, format->mLength) : std::u32string();
    str255 compiled(
        static_cast<qshort>(std::min<size_t>(pattern.size(), 255)), reinterpret_cast<const qchar*>(pattern.data()), 0);
    EXTconvdfstr(compiled, qfalse);
    datestamptype stamp {};
    std::memcpy(&stamp, date, sizeof stamp);
    str255 text;
    EXTdatestr(stamp, compiled, text);
    std::u32string characters;
    for (qshort i = 1; i <= text.length(); ++i)
        characters.push_back(static_cast<char32_t>(text[i]));
    putNative(out, unicodeToUtf8(characters));
}

// Slot 24: the logged-on session joins the session list.
qbyte addSession(
    EXTCompInfo*, EXTstringBytes* hostName, EXTstringBytes* userName, EXTstringBytes*, EXTstringBytes* sessionName)
{
    if (!host())
        return 0;
    HostSession session;
    session.name = upper(nativeText(sessionName));
    session.hostName = nativeText(hostName);
    session.userName = nativeText(userName);
    // The password is never kept.
    return host()->addSession(session) ? 1 : 0;
}

void removeSession(EXTstringBytes* sessionName)
{
    if (host())
        host()->removeSession(upper(nativeText(sessionName)));
}

// Slot 32: a record for that many procedure parameters, all input
// character values at no position of the call until the caller types and
// places them.
void setBindCount(EXTCompInfo*, DamBindVars* vars, qlong count)
{
    if (!vars || count < 0 || count > 32767)
        return;
    if (!allocateRecord(*vars, static_cast<size_t>(count)))
        return;
    auto* names = new (std::nothrow) BindNames;
    vars->hostData = names;
    for (qlong i = 0; i < count; ++i) {
        vars->vars[i].type = kFftCharacter;
        vars->vars[i].length = 255;
        vars->vars[i].descriptor = 0;
        vars->vars[i].passType = 1;
    }
}

} // namespace

bool constantNumber(qlong id, qlong& number)
{
    const ConstantGroup* group = groupOf(id);
    if (!group)
        return false;
    number = group->base + group->step * (id - group->first);
    return true;
}

qlong constantOfNumber(qlong first, qlong last, qlong number)
{
    for (qlong id = first; id <= last && id - first < 1000; ++id) {
        qlong n = 0;
        if (constantNumber(id, n) && n == number)
            return id;
    }
    return 0;
}

void fillDataAccessSlots(EXThostSlot* table)
{
    EXTputSlot<extslot::data_access::ParseBindVars>(table, &parseBindVars);
    EXTputSlot<extslot::data_access::FreeBindVars>(table, &freeRecord);
    EXTputSlot<extslot::data_access::ParamsToBindVars>(table, &paramsToBindVars);
    EXTputSlot<extslot::data_access::DataTypeText>(table, &dataTypeText);
    EXTputSlot<extslot::data_access::FormatDate>(table, &formatDate);
    EXTputSlot<extslot::data_access::AddSession>(table, &addSession);
    EXTputSlot<extslot::data_access::RemoveSession>(table, &removeSession);
    EXTputSlot<extslot::data_access::SetBindCount>(table, &setBindCount);
}

// ---- host variables

bool DesktopHost::setVariable(const std::string& name, const Argument& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    const std::string key = lower(name);
    auto found = m_variables.find(key);
    fldval* variable = found != m_variables.end() ? found->second : nullptr;
    if (!variable) {
        variable = new (std::nothrow) fldval;
        if (!variable)
            return false;
        m_variables[key] = variable;
        m_valueNames[variable] = name;
    }
    fldval fresh;
    if (!setArgument(fresh, value))
        return false;
    variable->assign(fresh);
    return true;
}

fldval* DesktopHost::variable(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    const std::string key = lower(name);
    auto found = m_variables.find(key);
    const bool rowCell = std::find(m_rowCells.begin(), m_rowCells.end(), key) != m_rowCells.end();
    if (found != m_variables.end() && !rowCell)
        return found->second;
    // "row.column": the column of the row variable's current row.
    const size_t dot = key.find('.');
    if (dot == std::string::npos)
        return nullptr;
    auto row = m_variables.find(key.substr(0, dot));
    if (row == m_variables.end() || row->second->type != fftList || row->second->kind != kStoreList
        || !row->second->data.list)
        return nullptr;
    lsttype& list = *row->second->data.list;
    const std::u32string column = utf8ToUnicode(key.substr(dot + 1));
    for (qshort c = 1; c <= list.colCnt(); ++c) {
        str255 columnName;
        list.getCol(c, columnName);
        std::u32string text;
        for (qshort i = 1; i <= columnName.length(); ++i) {
            char32_t ch = static_cast<char32_t>(columnName[i]);
            if (ch >= 'A' && ch <= 'Z')
                ch = ch - 'A' + 'a';
            text.push_back(ch);
        }
        if (text != column)
            continue;
        // The cell is copied into a variable of its own name, so the
        // reference keeps one host value that follows the row.
        fldval* cell = nullptr;
        const qlong current = list.curRow() > 0 ? list.curRow() : 1;
        if (list.getColValRef(current, c, cell, qfalse) != 0 || !cell)
            return nullptr;
        fldval*& copy = m_variables[key];
        if (!copy) {
            copy = new (std::nothrow) fldval;
            if (!copy) {
                m_variables.erase(key);
                return nullptr;
            }
            m_valueNames[copy] = name;
        }
        fldval held;
        held.assignRef(*cell);
        held.makeOwnCopy();
        copy->assign(held);
        // Taken again at each look-up: the row may have changed.
        if (!rowCell)
            m_rowCells.push_back(key);
        return copy;
    }
    return nullptr;
}

std::string DesktopHost::variableNameOf(const fldval* value) const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    auto found = m_valueNames.find(value);
    return found != m_valueNames.end() ? found->second : std::string();
}

void DesktopHost::nameValue(const fldval* value, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    m_valueNames[value] = name;
}

void DesktopHost::forgetValueName(const fldval* value)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    m_valueNames.erase(value);
}

void DesktopHost::setColumnAttributes(const void* list, qshort column, bool nullable, qlong flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    m_columnAttributes[{ list, column }] = { nullable, flags };
}

bool DesktopHost::columnAttributes(const void* list, qshort column, bool& nullable, qlong& flags) const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    auto found = m_columnAttributes.find({ list, column });
    if (found == m_columnAttributes.end())
        return false;
    nullable = found->second.first;
    flags = found->second.second;
    return true;
}

void DesktopHost::recordMethodCall(HostMethodCall call)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    std::string text = call.method;
    for (const std::string& parameter : call.parameters)
        text += " " + parameter;
    record("method", text, call.objectKey);
    m_methodCalls.push_back(std::move(call));
}

bool DesktopHost::addSession(const HostSession& session)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    for (const HostSession& known : m_sessions) {
        if (known.name == session.name)
            return false;
    }
    m_sessions.push_back(session);
    record("session", "add " + session.name);
    return true;
}

void DesktopHost::removeSession(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->name == name) {
            m_sessions.erase(it);
            record("session", "remove " + name);
            return;
        }
    }
}

bool DesktopHost::loadErrorTexts(const std::string& folder)
{
    // A folder given by the caller replaces the library loaded before; the
    // default one is loaded only when there is none.
    if (m_errorTexts && folder.empty())
        return true;
    unloadErrorTexts();
    std::string where = folder;
    if (where.empty()) {
        const char* bin = std::getenv("VX_BIN_DIR");
        where = bin ? bin : ".";
    }
    if (!where.empty() && where.back() != '/')
        where += '/';
    m_errorTexts = LoadLibraryA((where + "DEDIVOVO.so").c_str());
    return m_errorTexts != nullptr;
}

bool DesktopHost::loadErrorTextsBySearch()
{
    if (m_errorTexts)
        return true;
    m_errorTexts = LoadLibraryA("DEDIVOVO.so");
    return m_errorTexts != nullptr || loadErrorTexts();
}

void DesktopHost::unloadErrorTexts()
{
    if (m_errorTexts)
        FreeLibrary(static_cast<HMODULE>(m_errorTexts));
    m_errorTexts = nullptr;
}

} // namespace vxdesktop
