// The table of named constants and name lookups over the task definitions.

#include "calculation/constants.h"

#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"
#include "values/method_frame.h"
#include "values/variable_scopes.h"
#include "values/variables.h"

namespace {

// Returned by constValueOf for a line that doesn't exist or has no text. A constant may also hold
// -999 as its real value, so a caller that must tell the two apart has to test the text itself, as
// constFindByValue does.
constexpr qlong kNoValue = -999;
// Cells of this column read "value:text", for example "5:Red": constValueOf parses the digits at
// the front and constText takes the part after the first colon.
constexpr qshort kDefinitionsTextColumn = 3;
// Constants declared for component libraries are numbered after the
// built-in ones.
constexpr qushort kFirstDeclaredConstant = 1768;
// The next line number declareConstants will try. It is 16 bits wide and wraps to 0 after 65535,
// and 0 then serves as the mark that no numbers are left.
qushort g_nextDeclaredConstant = kFirstDeclaredConstant;

// A failed read and a cell without characters both come back as an empty string, so callers can't
// tell an error from an empty cell.
std::u32string cellText(lsttype* list, qlong line, qshort column)
{
    fldval cell;
    if (list->getColVal(line, column, fftCharacter, 0, cell) != 0)
        return {};
    qlong n = 0;
    const qchar* run = cell.charRun(n);
    if (!run)
        return {};
    return std::u32string(reinterpret_cast<const char32_t*>(run), static_cast<size_t>(n));
}

qlong lineCount(lsttype* list)
{
    fldval count;
    list->getColVal(-1, kColRowCount, fftInteger, 0, count);
    return count.getLong();
}

// Lines first..last of a definition list, held to the lines it has.
bool clampRange(lsttype* list, qlong& first, qlong& last)
{
    // Both bounds are changed in place, and a last of 0 or less means up to the end. With 10
    // lines, 0..0 becomes 1..10, while 12..20 becomes 12..10 and gives false; an empty list gives
    // false too.
    const qlong lines = lineCount(list);
    if (first < 1)
        first = 1;
    if (last <= 0 || last > lines)
        last = lines;
    return first <= last;
}

std::u32string beforeColon(const std::u32string& text)
{
    const size_t colon = text.find(U':');
    return colon == std::u32string::npos ? text : text.substr(0, colon);
}

// Names compare with case ignored.
bool sameName(const std::u32string& a, const std::u32string& b)
{
    // The length test also keeps b[i] within bounds in the loop below, which runs over the length
    // of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (csetCharCase(kCsetText, a[i], qtrue) != csetCharCase(kCsetText, b[i], qtrue))
            return false;
    return true;
}

// The column whose name in a definition is the name; 0 when none.
qshort definitionColumn(rdeftype* definition, const std::u32string& name)
{
    if (!definition)
        return 0;
    // Stored column names may carry more after a colon, so only the part before it is compared.
    // Where two columns share a name, the lowest number wins.
    for (qshort column = 1; column <= definition->colCnt(); ++column) {
        str255 text;
        definition->getColName(column, text);
        const std::u32string columnName(reinterpret_cast<const char32_t*>(text.chars()), text.length());
        if (sameName(beforeColon(columnName), name))
            return column;
    }
    return 0;
}

} // namespace

// The callers here use column 1 for constants, 2 for event parameters and 3 for names that start
// with '#'. Null means there is no such definition, and they treat it like an empty list.
lsttype* taskDefinitionList(qshort column)
{
    crbtype* row = executiveProcess().taskDefinitions;
    if (!row || column < 1 || column > row->colCount())
        return nullptr;
    fldval cell;
    row->getValue(column, fftCharacterArgument, kSubtypeDefault, cell);
    // The cell can hold the definition itself or a list that has one; either way the result is the
    // list whose lines are the definitions.
    if (cell.kind == kStoreRowDefinition && cell.data.rdef)
        return cell.data.rdef->definitionList();
    if (cell.kind == kStoreList && cell.data.list && cell.data.list->getRdef())
        return cell.data.list->getRdef()->definitionList();
    return nullptr;
}

// The value is the run of digits at the start of the text, with an optional minus: "-12:Red" gives
// -12. Text that doesn't start with a number, such as ":Red", gives 0 and not kNoValue.
qlong constValueOf(qlong n)
{
    lsttype* list = taskDefinitionList(1);
    if (!list || n < 1 || n > lineCount(list))
        return kNoValue;
    const std::u32string text = cellText(list, n, kDefinitionsTextColumn);
    if (text.empty())
        return kNoValue;
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == U'-') {
        negative = true;
        ++at;
    }
    qlonglong value = 0;
    // The limit is tested before each further digit, so the 64-bit value can pass 0x7FFFFFFF by
    // one digit at most and can't overflow. "99999999999" stops at 9999999999 and is then cut to
    // 2147483647; with a minus the lowest result is -2147483647.
    while (at < text.size() && text[at] >= U'0' && text[at] <= U'9' && value < 0x7FFFFFFF) {
        value = value * 10 + (text[at] - U'0');
        ++at;
    }
    if (value > 0x7FFFFFFF)
        value = 0x7FFFFFFF;
    return static_cast<qlong>(negative ? -value : value);
}

std::u32string constText(qlong n)
{
    lsttype* list = taskDefinitionList(1);
    if (!list || n < 1 || n > lineCount(list))
        return {};
    const std::u32string text = cellText(list, n, kDefinitionsTextColumn);
    const size_t colon = text.find(U':');
    if (colon == std::u32string::npos)
        return {};
    // A second colon ends the text, so "5:Red:x" gives "Red"; without one the rest of the cell is
    // taken.
    const size_t next = text.find(U':', colon + 1);
    return text.substr(colon + 1, next == std::u32string::npos ? std::u32string::npos : next - colon - 1);
}

std::u32string constName(qlong n)
{
    lsttype* list = taskDefinitionList(1);
    if (!list || n < 1 || n > lineCount(list))
        return {};
    return beforeColon(cellText(list, n, kRdefNameColumn));
}

// Despite its name this compares the text part from constText, not the constant's own name;
// taskNameNumber(1, ...) searches by that. The first matching line wins, and 0 means none.
qlong constFindByName(qlong first, qlong last, const std::u32string& text)
{
    lsttype* list = taskDefinitionList(1);
    if (!list || !clampRange(list, first, last))
        return 0;
    for (qlong n = first; n <= last; ++n)
        if (sameName(constText(n), text))
            return n;
    return 0;
}

qlong constFindByValue(qlong first, qlong last, qlong value)
{
    lsttype* list = taskDefinitionList(1);
    if (!list || !clampRange(list, first, last))
        return 0;
    // The test for empty text keeps a search for -999 from matching unused lines, for which
    // constValueOf also returns -999. When several constants share a value, the lowest line in the
    // range is returned.
    for (qlong n = first; n <= last; ++n)
        if (!cellText(list, n, kDefinitionsTextColumn).empty() && constValueOf(n) == value)
            return n;
    return 0;
}

// Characters are matched by text and other types by integer value, but a value that is already a
// constant carries its line number and needs no search.
qlong constMatch(fldval& value, qlong first, qlong last, qshort* found)
{
    qlong n = 0;
    if (value.type == fftCharacter) {
        qlong length = 0;
        const qchar* run = value.charRun(length);
        const std::u32string text = run ? std::u32string(reinterpret_cast<const char32_t*>(run), length) : U"";
        n = constFindByName(first, last, text);
    } else if (value.type == fftConstant) {
        qlong own = 0;
        if (value.kind == kStoreInCell)
            own = value.data.integer;
        // A constant outside the range counts as not found, unless last is 0, which lifts the
        // range check altogether.
        if ((own >= first && own <= last) || last == 0)
            n = own;
    } else {
        n = constFindByValue(first, last, value.getLong());
    }
    if (found)
        *found = n != 0 ? 1 : 0;
    return n;
}

qlong constValue(fldval& value, qlong first, qlong last, qshort* found)
{
    qshort matched = 0;
    const qlong n = constMatch(value, first, last, &matched);
    if (found)
        *found = matched;
    // Without a match the value's own integer is returned, so a plain number that fits no constant
    // passes through unchanged.
    return matched ? constValueOf(n) : value.getLong();
}

// The stored integer is the constant's line number, not the value it stands for; constValueOf
// turns one into the other.
void setConstant(fldval& value, qlong n)
{
    value.reset();
    value.setLong(n);
    value.type = fftConstant;
}

void setConstOrLong(fldval& value, qlong first, qlong last, qlong number)
{
    const qlong n = constFindByValue(first, last, number);
    if (n != 0)
        setConstant(value, n);
    else {
        value.reset();
        value.setLong(number);
    }
}

// The result is the line in the definition list, which serves as the constant's number or the
// variable's column. 0 is free to mean not found because lines start at 1.
qlong taskNameNumber(qshort column, const std::u32string& name)
{
    lsttype* list = taskDefinitionList(column);
    if (!list)
        return 0;
    const qlong lines = lineCount(list);
    for (qlong n = 1; n <= lines; ++n)
        if (sameName(beforeColon(cellText(list, n, kRdefNameColumn)), name))
            return n;
    return 0;
}

// The scopes are tried in a fixed order: local, instance, event parameter, constant. A name found
// in an earlier scope hides the same name in a later one, so changing the order changes what
// existing names refer to.
bool calcFindVariableByName(const MethodLocation& location, const std::u32string& text, tVarRef& out, bool formLookup)
{
    size_t from = 0;
    size_t to = text.size();
    while (from < to && text[from] == U' ')
        ++from;
    while (to > from && text[to - 1] == U' ')
        --to;
    const std::u32string name = text.substr(from, to - from);
    out.clear();
    // A name with a dot is refused here, before any scope is searched.
    if (name.empty() || name.find(U'.') != std::u32string::npos)
        return false;
    out.location = location;
    // Names with '#' are looked up in their own list only; a miss ends the search and doesn't fall
    // through to the other scopes.
    if (name[0] == U'#') {
        if (const qlong n = taskNameNumber(3, name)) {
            out.scope = kScopeHash;
            out.column = static_cast<qshort>(n);
            return true;
        }
        return false;
    }
    if (location.frame && location.frame->code) {
        if (const qshort column = definitionColumn(location.frame->code->variables, name)) {
            out.scope = kScopeLocal;
            out.column = column;
            return true;
        }
    }
    if (location.form) {
        // Instance variables by tulbmain's own lookup of their names (as
        // notation finds them), then by the names of the form's row.
        qshort number = 0;
        qshort fieldNumber = 0;
        // This lookup also yields a field number, which must travel in the reference's location
        // along with the column. With formLookup off, only the row's names below are searched.
        if (formLookup && instanceVariableNamed(location, name, number, fieldNumber)) {
            out.scope = kScopeInstance;
            out.column = number;
            out.location.fieldNumber = fieldNumber;
            return true;
        }
        if (const qshort column = definitionColumn(TULB_GetIvarsRdef(location.form, location.object), name)) {
            out.scope = kScopeInstance;
            out.column = column;
            return true;
        }
    }
    if (const qlong n = taskNameNumber(2, name)) {
        out.scope = kScopeEventParameter;
        out.column = static_cast<qshort>(n);
        return true;
    }
    if (const qlong n = taskNameNumber(1, name)) {
        out.scope = kScopeConstant;
        out.column = static_cast<qshort>(n);
        return true;
    }
    out.clear();
    return false;
}

// Each line reads "group~name:value:text", with the group optional. "Colours~kRed:5:Red" with
// prefix "my" declares "mykRed" with the text "5:Red", on the next free line from 1768 up.
void declareConstants(const fldval* value, const strxxx* prefix)
{
    lsttype* definitions = taskDefinitionList(1);
    if (!definitions || !value || value->kind != kStoreList || !value->data.list)
        return;
    // The shared template definition is never written to.
    if (rdeftype* shared = rdeftype::templateDefinition(); shared && shared->definitionList() == definitions)
        return;
    lsttype* list = value->data.list;
    const std::u32string prefixText = prefix
        ? std::u32string(reinterpret_cast<const char32_t*>(prefix->chars()), static_cast<size_t>(prefix->length()))
        : std::u32string();
    // rowCnt counts a row (a negative line count) as one line.
    const qlong lines = list->rowCnt();
    for (qlong line = 1; line <= lines; ++line) {
        std::u32string text = cellText(list, line, kRdefNameColumn);
        const size_t group = text.find(U'~');
        if (group != std::u32string::npos)
            text.erase(0, group + 1);
        const size_t colon = text.find(U':');
        const std::u32string name = text.substr(0, colon);
        // Only the first colon splits, so "5:Red" stays whole, in the form constValueOf and
        // constText expect.
        const std::u32string valueText = colon == std::u32string::npos ? U"" : text.substr(colon + 1);
        // A line without a name would declare the bare prefix.
        if (name.empty())
            continue;
        const std::u32string fullName = prefixText + name;
        // A name that is already defined, in any case, keeps its number and value, so declaring
        // the same list twice adds nothing.
        if (taskNameNumber(1, fullName) != 0)
            continue;
        // A number whose line already names a constant is passed over, so
        // that no constant of the task definitions is overwritten.
        const qlong count = lineCount(definitions);
        while (g_nextDeclaredConstant != 0 && g_nextDeclaredConstant <= count
            && !cellText(definitions, g_nextDeclaredConstant, kRdefNameColumn).empty())
            ++g_nextDeclaredConstant;
        // The 16-bit counter has run out.
        if (g_nextDeclaredConstant == 0)
            return;
        const qlong number = g_nextDeclaredConstant++;
        // A number past the end needs the list extended to that line before its cells can be
        // written. If that fails, the remaining lines are dropped, while constants declared
        // earlier in the loop stay.
        if (number > count && definitions->setFinalRow(number) != kListOk)
            return;
        fldval info;
        info.setLong(packColumnInfo(crbFieldInfo { fftConstant, 0, 0 }));
        definitions->putColVal(number, kRdefInfoColumn, info);
        fldval cell;
        cell.setChars(
            kCsetText, reinterpret_cast<const qchar*>(fullName.data()), static_cast<qlong>(fullName.size()), 0);
        definitions->putColVal(number, kRdefNameColumn, cell);
        fldval textCell;
        textCell.setChars(
            kCsetText, reinterpret_cast<const qchar*>(valueText.data()), static_cast<qlong>(valueText.size()), 0);
        definitions->putColVal(number, kDefinitionsTextColumn, textCell);
        definitions->loadRow(-1, qfalse);
    }
}

std::u32string calcVariableName(const tVarRef& reference)
{
    const MethodLocation& location = reference.location;
    rdeftype* definition = nullptr;
    // The reverse of calcFindVariableByName. Local and instance scopes only pick a definition here
    // and share the column check and name read at the end; the other scopes return directly, and
    // an unknown scope gives an empty name.
    switch (reference.scope) {
    case kScopeLocal:
        if (location.frame && location.frame->code)
            definition = location.frame->code->variables;
        break;
    case kScopeInstance:
        if (location.form)
            definition = TULB_GetIvarsRdef(location.form, location.object);
        break;
    case kScopeConstant:
        return constName(reference.column);
    case kScopeEventParameter:
    case kScopeHash: {
        lsttype* list = taskDefinitionList(reference.scope == kScopeHash ? 3 : 2);
        if (!list || reference.column < 1 || reference.column > lineCount(list))
            return {};
        return beforeColon(cellText(list, reference.column, kRdefNameColumn));
    }
    default:
        return {};
    }
    if (!definition || reference.column < 1 || reference.column > definition->colCnt())
        return {};
    str255 text;
    definition->getColName(reference.column, text);
    return std::u32string(reinterpret_cast<const char32_t*>(text.chars()), static_cast<size_t>(text.length()));
}

// Only the counter goes back, and no definition is removed. Lines that still carry a name are
// skipped by declareConstants, so numbers are reused only where the names are gone.
void resetDeclaredConstantNumbers()
{
    g_nextDeclaredConstant = kFirstDeclaredConstant;
}
