/*
 * Moves values between list lines, variables and other lists, and rebuilds a list when its columns
 * or type change. A column may be bound to a variable by a name kept in the list's definition; the
 * line functions resolve that name at the caller's method location, and matching by binding
 * compares the variables so found. Changes of type or columns are made in a second list which
 * replaces the first by assign once it is complete. For a tracked list the row states are saved
 * before that and put back after it, since the new list starts without tracking.
 */
#include "notation/list_rows.h"

#include <cstring>
#include <memory>
#include <string>

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "handles/handle.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

namespace {

// The definition's own list, with one line for each column of the list; null when the list has no
// definition, so callers test it before reading or writing a binding.
lsttype* definitionLines(lsttype& list)
{
    rdeftype* definition = list.getRdef();
    return definition ? definition->definitionList() : nullptr;
}

// The types that setListType turns into plain character columns when the list becomes one of fixed
// layout.
bool isVariableLength(ffttype type)
{
    switch (type) {
    case fftBinary:
    case fftList:
    case fftRowDefinition:
    case fftRow:
    case fftCalculation:
    case fftItemReference:
        return true;
    default:
        return false;
    }
}

// The target of parameter n of a value list: a variable token's variable.
bool parameterVariable(
    const ValueList& parameters, qshort n, const MethodLocation& location, tVarRef& out, bool& present)
{
    // present and the result answer different questions: present false means the parameters have
    // run out, while present true with a false result means a parameter that is no usable
    // variable. loadLine stops on the first and skips the column on the second.
    qbyte type = 0;
    ByteSpan bytes;
    present = parameters.value(n, type, bytes);
    if (!present || type != kVariableTokenType)
        return false;
    qlong consumed = 0;
    return out.fromBytes(location, bytes.data, bytes.length, consumed);
}

// The whole text must match, case aside: "Name" equals "NAME" but not "Name1", whose length
// differs.
bool sameText(const strxxx& a, const strxxx& b)
{
    if (a.length() != b.length())
        return false;
    return sameCharsIgnoringCase(a.chars(), b.chars(), static_cast<size_t>(a.length()));
}

// Column i of the source goes to this column of the list (0 none).
qshort targetColumn(lsttype& list, bool byBinding, lsttype& source, qshort column, const MethodLocation& location)
{
    // Without binding, columns pair by position: column 4 of the source has no place in a list of
    // 3 columns and gives 0.
    if (!byBinding)
        return column <= list.colCnt() ? column : 0;
    // The bound variable decides first. Two columns match when their bindings lead to the same
    // variable, even if the columns have different names; the first such column from the left is
    // taken.
    tVarRef bound;
    if (columnBinding(source, column, location, bound)) {
        for (qshort target = 1; target <= list.colCnt(); ++target) {
            tVarRef other;
            if (columnBinding(list, target, location, other) && bound.sameVariableAs(other))
                return target;
        }
    }
    // Reached when the source column has no binding that resolves, or when no column of the list
    // shares its variable. The column names are compared then, and a column without a name matches
    // nothing.
    str255 name;
    source.getCol(column, name);
    if (name.length() == 0)
        return 0;
    for (qshort target = 1; target <= list.colCnt(); ++target) {
        str255 targetName;
        list.getCol(target, targetName);
        if (sameText(targetName, name))
            return target;
    }
    return 0;
}

} // namespace

qlong mergeLine(lsttype& list, bool byBinding, qlong line, lsttype& source, const MethodLocation& location)
{
    if (line < 1 || line > list.rowCnt())
        return 1;
    const qlong from = source.isRow() ? 1 : source.curRow();
    if (from < 1 || from > source.rowCnt())
        return 0;
    for (qshort column = 1; column <= source.colCnt(); ++column) {
        const qshort target = targetColumn(list, byBinding, source, column, location);
        // A source column with no counterpart is passed over, and columns of the list that no
        // source column reaches keep their values.
        if (target < 1)
            continue;
        fldval value;
        source.getColVal(from, column, fftCharacterArgument, 255, value);
        list.putColVal(line, target, value);
    }
    return 0;
}

// Adds source lines at the end of the list: the one given by line, or all of them when line is 0
// or less. A list that is a row can't grow and gives 1. An error from addRow ends the merge at
// once, and the lines added before it stay.
qlong merge(
    lsttype& list, bool byBinding, bool selectedOnly, lsttype& source, qlong line, const MethodLocation& location)
{
    if (list.isRow())
        return 1;
    // The pairing depends on columns only, so it is worked out once; resolving bindings again for
    // each line would repeat the variable lookups.
    std::vector<qshort> targets;
    for (qshort column = 1; column <= source.colCnt(); ++column)
        targets.push_back(targetColumn(list, byBinding, source, column, location));
    const qlong count = source.isRow() ? 1 : source.rowCnt();
    const qlong first = line > 0 ? line : 1;
    const qlong last = line > 0 ? (line <= count ? line : 0) : count;
    for (qlong from = first; from <= last; ++from) {
        // A row has no selection to ask about, so its line is taken even when only selected lines
        // are wanted.
        if (selectedOnly && !source.isRow() && !source.isRowSelected(from, qfalse))
            continue;
        const qshort error = list.addRow();
        if (error != 0)
            return error;
        const qlong row = list.rowCnt();
        for (qshort column = 1; column <= source.colCnt(); ++column) {
            const qshort target = targets[static_cast<size_t>(column - 1)];
            if (target < 1)
                continue;
            fldval value;
            source.getColVal(from, column, fftCharacterArgument, 255, value);
            list.putColVal(row, target, value);
        }
    }
    return 0;
}

// Resolves the column's binding name to a variable as seen from the location. out is cleared first
// and filled only on success, so a false result leaves it empty and not with an earlier binding.
bool columnBinding(lsttype& list, qshort column, const MethodLocation& location, tVarRef& out)
{
    out.clear();
    lsttype* lines = definitionLines(list);
    if (!lines || column < 1 || column > list.colCnt() || column > lines->rowCnt() || lines->colCnt() < kBindingColumn)
        return false;
    fldval name;
    if (lines->getColVal(column, kBindingColumn, fftCharacter, 0, name) != 0 || name.isEmpty())
        return false;
    // The lookup makes an item that belongs to this function. It is destroyed on both outcomes,
    // after asVariable has copied out the place, scope and number that make up the reference.
    tNotationItem* item = findVariableByName(location, name);
    if (!item)
        return false;
    MethodLocation where;
    qlong scope = 0;
    qshort number = 0;
    const bool found = item->asVariable(false, false, false, nullptr, &where, &scope, &number);
    destroyItem(item);
    if (!found)
        return false;
    out.location = where;
    out.scope = scope;
    out.column = number;
    return true;
}

// The binding as written, without looking the variable up, so it also gives names that don't
// resolve at present; empty when there is none.
std::vector<qchar> columnBindingName(lsttype& list, qshort column)
{
    lsttype* lines = definitionLines(list);
    if (!lines || column < 1 || column > list.colCnt() || column > lines->rowCnt() || lines->colCnt() < kBindingColumn)
        return {};
    fldval name;
    if (lines->getColVal(column, kBindingColumn, fftCharacter, 0, name) != 0 || name.isEmpty())
        return {};
    return textOfValue(name);
}

// Writes the name to the column's line in the definition and, with nameToo, names the column after
// it. An empty name writes an empty binding, which columnBinding takes as none.
void bindColumn(lsttype& list, qshort column, const std::vector<qchar>& name, bool nameToo)
{
    lsttype* lines = definitionLines(list);
    if (!lines || column < 1 || column > list.colCnt() || column > lines->rowCnt())
        return;
    // The definition may have fewer columns than the binding needs, so character columns are added
    // up to that place. addCol gives 0 on failure, and the binding is then left unset.
    while (lines->colCnt() < kBindingColumn)
        if (lines->addCol(fftCharacter, 0, 0, nullptr) == 0)
            return;
    fldval text;
    setTextValue(text, name.data(), static_cast<qlong>(name.size()));
    lines->putColVal(column, kBindingColumn, text);
    if (nameToo) {
        bool questioned = false;
        for (qchar c : name)
            questioned = questioned || c == '?';
        // A name containing '?' leaves columnName empty, so the column loses its name while its
        // binding keeps the full text. Otherwise the column name is cut at 255 characters, the
        // most a str255 takes.
        str255 columnName;
        if (!questioned && !name.empty())
            columnName.set(name.data(), static_cast<qshort>(name.size() > 255 ? 255 : name.size()), kCsetText);
        list.getRdef()->setColName(column, columnName);
    }
    list.setListChanged(1);
}

// Copies a line out into variables, the opposite of fillLine. Column c goes to parameter first + c
// - 1, so with first 2 column 3 goes to parameter 4; without parameters, each column goes to its
// bound variable.
qlong loadLine(lsttype& list, qlong line, const MethodLocation& location, const ValueList* parameters, qshort first)
{
    // Too few parameters to reach first counts as none given, and the bindings are used: with
    // first 3 and a count of 2, no target was named.
    if (parameters && parameters->count() < first)
        parameters = nullptr;
    const bool present = line >= 1 && line <= list.rowCnt();
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        tVarRef target;
        if (parameters) {
            bool exists = false;
            if (!parameterVariable(*parameters, static_cast<qshort>(first + column - 1), location, target, exists)) {
                if (!exists)
                    break;
                continue;
            }
        } else if (!columnBinding(list, column, location, target)) {
            continue;
        }
        fldval value;
        if (present) {
            list.getColVal(line, column, fftCharacterArgument, 255, value);
        } else {
            // With no such line the targets are still set, to an empty value of the column's type,
            // so they don't keep values of a line loaded earlier. The result is then 1.
            const crbFieldInfo info = list.getColInfo(column);
            value.setEmpty(info.type, info.subtype);
        }
        // The value read may refer to the list's cell; the variable is given a copy that stands by
        // itself.
        fldval copy;
        copy.assignRef(value);
        copy.makeOwnCopy();
        target.assign(copy);
    }
    return present ? 0 : 1;
}

// Sets the cells of an existing line from parameters, paired with columns as in loadLine, or from
// the bound variables. Without parameters a definition is required, since the bindings live there.
// Gives 1 when the line is not in the list.
qlong fillLine(lsttype& list, qlong line, const MethodLocation& location, const ValueList* parameters, qshort first)
{
    if (line < 1 || line > list.rowCnt())
        return 1;
    if (!parameters && !list.getRdef())
        return 1;
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        fldval value;
        if (parameters) {
            qbyte type = 0;
            ByteSpan bytes;
            // The first parameter that is absent ends the filling; the cells from that column on
            // keep their values.
            if (!parameters->value(static_cast<qshort>(first + column - 1), type, bytes))
                break;
            // A skipped parameter still uses up its column, so the parameters after it stay in
            // step.
            if (type == kSkipToken)
                continue;
            // A variable token is read directly; other tokens are calculated at the location. A
            // calculation that fails leaves that cell as it was, and the next columns are still
            // filled.
            if (type == kVariableTokenType) {
                tVarRef variable;
                qlong consumed = 0;
                if (variable.fromBytes(location, bytes.data, bytes.length, consumed))
                    variable.read(value);
            } else if (calcValue(location, type, bytes, value) != 0) {
                continue;
            }
        } else {
            tVarRef binding;
            if (columnBinding(list, column, location, binding))
                binding.read(value);
            else
                value.setEmpty(fftCharacter, 0);
        }
        // A value that got no type, as when a variable token can't be decoded, must not overwrite
        // the cell.
        if (value.type == fftNone)
            continue;
        list.putColVal(line, column, value);
    }
    return 0;
}

// Gives the list another type, keeping columns and bindings but not lines: only the definition is
// carried to the rebuilt list. The same type returns early and keeps the lines. A failure while
// rebuilding leaves the list as it was.
bool setListType(lsttype& list, listtype type)
{
    if (list.listType() == type)
        return true;
    qshort error = 0;
    lsttype rebuilt(type, &error);
    if (error)
        return false;
    const bool fixed = type == listFixedRows || type == listFixedLayout;
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        crbFieldInfo info = list.getColInfo(column);
        if (fixed) {
            // Fixed types limit what a column may hold: a character column of length 1000 becomes
            // 255, one of length 100 stays, and a list or binary column becomes character.
            if (info.type == fftCharacter && info.length > 255)
                info.length = 255;
            else if (isVariableLength(info.type)) {
                info.type = fftCharacter;
                info.subtype = 0;
                info.length = 0;
            }
        }
        str255 name;
        list.getCol(column, name);
        if (rebuilt.addCol(info.type, info.subtype, info.length, name.length() ? &name : nullptr) == 0)
            return false;
        // The binding goes with the column.
        lsttype* lines = definitionLines(list);
        fldval binding;
        // Bound with nameToo false because addCol has already given the column its name, which may
        // differ from the variable's.
        if (lines && column <= lines->rowCnt() && lines->colCnt() >= kBindingColumn
            && lines->getColVal(column, kBindingColumn, fftCharacter, 0, binding) == 0 && !binding.isEmpty())
            bindColumn(rebuilt, column, textOfValue(binding), false);
    }
    list.setExtraRow(nullptr, qtrue);
    return list.assign(rebuilt) == 0;
}

// Appends by column position, ignoring names and bindings. A row is first made an ordinary list so
// that it can take lines. An empty source still adds one line, left as addRow makes it.
qlong appendAll(lsttype& list, lsttype& source)
{
    if (list.isRow())
        list.setIsRow(qfalse);
    // Counted before adding, so that a list appended to itself ends.
    const qlong lines = source.isRow() ? (source.rowCnt() >= 1 ? 1 : 0) : source.rowCnt();
    // Only columns both lists have are copied: with 5 in the source and 3 in the list, columns 4
    // and 5 are dropped.
    const qshort columns = source.colCnt() < list.colCnt() ? source.colCnt() : list.colCnt();
    if (lines == 0)
        return list.addRow();
    for (qlong line = 1; line <= lines; ++line) {
        const qshort error = list.addRow();
        if (error != 0)
            return error;
        const qlong target = list.rowCnt();
        for (qshort column = 1; column <= columns; ++column) {
            fldval cell;
            if (source.getColVal(line, column, fftCharacterArgument, 255, cell) != 0)
                continue;
            fldval copy;
            copy.assignRef(cell);
            copy.makeOwnCopy();
            list.putColVal(target, column, copy);
        }
    }
    return 0;
}

namespace {

// What a tracked list keeps beside its rows, per stored row of its
// companion: the status bits and the status line (column 1 the old values
// of an updated row, columns 2 and 3 a number and a value, when set); and
// the records of the rows deleted outright.
struct TrackingState {
    std::vector<qbyte> status;
    std::vector<crbFieldInfo> statusColumns; // from column 2 on
    // Indexed from 0: the cell of status column c for row r is statusLines[r - 1][c - 1], while
    // statusColumns starts with column 2.
    std::vector<std::vector<std::unique_ptr<fldval>>> statusLines;
    std::vector<std::vector<qbyte>> deleted;
};

// Takes copies of all that tracking holds, since the companion doesn't outlive the rebuild of the
// list. False when a cell can't be read or copied.
bool saveTracking(trackList& companion, TrackingState& state)
{
    lsttype* statusList = companion.statusList();
    const qshort columns = statusList ? statusList->colCnt() : 0;
    for (qshort column = 2; column <= columns; ++column)
        state.statusColumns.push_back(statusList->getColInfo(column));
    const qlong rows = companion.storedRowCount();
    for (qlong row = 1; row <= rows; ++row) {
        const qbyte bits = companion.statusBits(row);
        state.status.push_back(bits);
        std::vector<std::unique_ptr<fldval>> line;
        for (qshort column = 1; column <= columns; ++column) {
            auto cell = std::make_unique<fldval>();
            // Old values are read only for a row marked updated. Other rows get an empty cell in
            // that place, so the later cells keep their positions.
            if ((column > 1 || (bits & kStatusUpdated))
                && (statusList->getColVal(row, column, fftCharacterArgument, 255, *cell) != 0 || !cell->makeOwnCopy()))
                return false;
            line.push_back(std::move(cell));
        }
        state.statusLines.push_back(std::move(line));
    }
    for (qshort index = 0; index < companion.countDeleted(); ++index) {
        qlong length = 0;
        const qbyte* record = companion.deletedRecord(index, length);
        state.deleted.emplace_back(record, record + (record ? length : 0));
    }
    return true;
}

// The list holds every stored row of the companion it had, visible or not:
// tracking starts again over them and the saved state hides the ones that
// were hidden.
bool restoreTracking(lsttype& list, TrackingState& state)
{
    if (!list.setTracked(qtrue) || !list.tracking())
        return false;
    trackList& companion = *list.tracking();
    lsttype* statusList = companion.statusList();
    if (!statusList)
        return false;
    // A new status list has its first column already; the saved ones are added behind it in their
    // old order, so the cell positions still fit.
    for (const crbFieldInfo& info : state.statusColumns)
        if (statusList->addCol(info.type, info.subtype, info.length, nullptr) == 0)
            return false;
    for (size_t index = 0; index < state.status.size(); ++index) {
        const qlong row = static_cast<qlong>(index) + 1;
        if (companion.setRowStatus(row, state.status[index], true) != kListOk)
            return false;
        std::vector<std::unique_ptr<fldval>>& line = state.statusLines[index];
        for (size_t at = 0; at < line.size(); ++at) {
            fldval& cell = *line[at];
            // The first cell goes back only for an updated row and only when it really holds a row
            // of old values; number and value cells go back when not empty.
            const bool keep
                = at == 0 ? (state.status[index] & kStatusUpdated) && cell.kind == kStoreRow : !cell.isEmpty();
            if (keep && statusList->putColVal(row, static_cast<qshort>(at + 1), cell) != 0)
                return false;
        }
    }
    statusList->loadRow(-1, qfalse);
    for (const std::vector<qbyte>& record : state.deleted) {
        handle block;
        // The block gets at least one byte even for an empty record, and setLen then records the
        // true length, 0 in that case. detach hands the block over to the companion.
        if (!block.setSize(record.empty() ? 1 : static_cast<qlong>(record.size())))
            return false;
        if (!record.empty())
            std::memcpy(block.data(), record.data(), record.size());
        block.setLen(static_cast<qlong>(record.size()));
        if (!companion.addDeleted(block.detach(), qtrue))
            return false;
    }
    // The map of visible rows is rebuilt last, when the status of each row is in place.
    companion.rebuildMap();
    return true;
}

} // namespace

// Redefines columns by position from the variables' types and names, keeping the cells and row
// flags. An empty reference leaves its column as it is. Failures before the assign leave the
// list's columns and lines unchanged.
bool defineColumnsFromVariables(lsttype& list, const std::vector<tVarRef>& variables)
{
    // A tracked list is rebuilt over every row its companion keeps (the
    // deleted ones too), and tracking starts again with their states.
    trackList* companion = list.tracking();
    TrackingState tracked;
    if (companion) {
        list.loadRow(-1, qfalse);
        if (!saveTracking(*companion, tracked))
            return false;
    }
    // The longer of the two sets the width: 2 variables on a list of 4 columns redefine columns 1
    // and 2 and keep 3 and 4, while 5 variables on 3 columns add two.
    const size_t count
        = variables.size() > static_cast<size_t>(list.colCnt()) ? variables.size() : static_cast<size_t>(list.colCnt());
    if (count > static_cast<size_t>(kListMaxColumns))
        return false;
    qshort error = 0;
    // A tracked list is rebuilt as an ordinary one; restoreTracking turns tracking on again after
    // the assign.
    lsttype rebuilt(companion ? listOrdinary : list.listType(), &error);
    if (error)
        return false;
    lsttype* lines = definitionLines(list);
    // One more than count, so that entries can be indexed by column number from 1.
    std::vector<std::vector<qchar>> bindings(count + 1);
    for (qshort column = 1; column <= static_cast<qshort>(count); ++column) {
        const bool fromVariable = static_cast<size_t>(column) <= variables.size() && !variables[column - 1].isEmpty();
        crbFieldInfo info {};
        str255 name;
        if (fromVariable) {
            const tVarRef& variable = variables[column - 1];
            fldval value;
            variable.read(value);
            // The variable's present value gives the type; one without a type makes a character
            // column.
            info.type = value.type == fftNone ? fftCharacter : value.type;
            info.subtype = value.type == fftNone ? 0 : value.subtype;
            info.length = 0;
            const std::u32string text = calcVariableName(variable);
            bindings[column].assign(text.begin(), text.end());
            if (bindings[column].size() > 255)
                bindings[column].resize(255);
        } else {
            info = list.getColInfo(column);
            list.getCol(column, name);
            fldval binding;
            if (lines && column <= lines->rowCnt() && lines->colCnt() >= kBindingColumn
                && lines->getColVal(column, kBindingColumn, fftCharacter, 0, binding) == 0 && !binding.isEmpty())
                bindings[column] = textOfValue(binding);
        }
        if (rebuilt.addCol(info.type, info.subtype, info.length, name.length() ? &name : nullptr) == 0)
            return false;
        // A column taken from a variable gets its name through the binding. A kept column already
        // has its own name from addCol, which the binding must not replace.
        if (!bindings[column].empty())
            bindColumn(rebuilt, column, bindings[column], fromVariable);
    }
    // For a tracked list the rows come from the companion, so deleted and hidden ones keep their
    // stored numbers; the saved states are put back by those numbers.
    lsttype& source = companion ? static_cast<lsttype&>(*companion) : list;
    const qlong rows
        = companion ? companion->storedRowCount() : (list.isRow() ? (list.rowCnt() >= 1 ? 1 : 0) : list.rowCnt());
    for (qlong row = 1; row <= rows; ++row) {
        if (rebuilt.addRow() != 0)
            return false;
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            fldval cell;
            if (source.getColVal(row, column, fftCharacterArgument, 255, cell) == 0)
                rebuilt.putColVal(row, column, cell);
        }
        rebuilt.setRowFlags(row, source.getRowFlags(row));
    }
    // A row takes its line before it becomes a row again.
    if (list.isRow())
        rebuilt.setIsRow(qtrue);
    // The current line is noted before the assign replaces the list, and set again when rows and
    // tracking are back.
    const qlong current = list.curRow();
    list.setExtraRow(nullptr, qtrue);
    if (list.assign(rebuilt) != 0)
        return false;
    if (companion && !restoreTracking(list, tracked))
        return false;
    list.setCurRow(current);
    list.setListChanged(1);
    return true;
}
