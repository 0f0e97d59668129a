#include "values/variables.h"

#include <cmath>

#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"
#include "values/event_context.h"
#include "values/exec_state.h"
#include "values/line_bindings.h"
#include "values/method_frame.h"
#include "values/variable_scopes.h"

namespace {

// A deep copy of source into target.
void copyValue(fldval& target, const fldval& source)
{
    target.reset();
    target.assignRef(source);
    target.makeOwnCopy();
}

// The value a read gave, into target: what the read made for it alone (a
// list or row decoded from packed bytes) is handed over, anything it only
// refers to is copied.
void takeValue(fldval& target, fldval& read)
{
    target.reset();
    if (read.owned)
        target.assign(read);
    else
        copyValue(target, read);
}

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

qlong clampRounding(qlong value)
{
    return value < -20 ? -20 : value > 20 ? 20 : value;
}

// The row of a scope, or null: the form's instance-variable row (126; a
// one-line list) or the frame's locals (127).
crbtype* rowOf(const MethodLocation& location, qlong scope)
{
    if (scope == kScopeLocal)
        return location.frame ? location.frame->locals : nullptr;
    if (scope == kScopeInstance && location.form)
        return TULB_GetIvarsCrb(location.form, location.object);
    return nullptr;
}

// The column of a row for the reference: instance variables of an object's
// method are mapped through tulbmain's column translation.
qshort rowColumn(const MethodLocation& location, qlong scope, qshort column)
{
    if (scope == kScopeInstance && location.fieldNumber > 0)
        return TULB_GetCrbXn(location.form, location.object, location.fieldNumber, column);
    return column;
}

// The caller's variable that a reference parameter of the frame passes
// through to, or null for an ordinary local.
const tVarRef* referenceParameter(const MethodLocation& location, qshort column)
{
    if (!location.frame)
        return nullptr;
    for (const auto& [local, variable] : location.frame->referenceParameters)
        if (local == column)
            return &variable;
    return nullptr;
}

// Reference parameters may refer to reference parameters in turn; a chain
// is followed at most this deep.
constexpr int kMaxReferenceDepth = 20;
int g_referenceDepth = 0;

// Counts the depth of a pass-through while it lasts.
class ReferenceStep {
public:
    ReferenceStep() { ++g_referenceDepth; }
    ~ReferenceStep() { --g_referenceDepth; }
    ReferenceStep(const ReferenceStep&) = delete;
    ReferenceStep& operator=(const ReferenceStep&) = delete;
    bool tooDeep() const { return g_referenceDepth > kMaxReferenceDepth; }
};

// The list column bindings of the list functions: while a list total
// evaluates its expression for a line, a variable that the bound list
// knows as one of its columns reads and writes that column of the line.
//
// The hash variables f, h, g and x of a global scope stand for the current
// line, the line count, the most lines and the selection of the line.
qshort hashVariableColumn(const tVarRef& reference)
{
    const bool global = (reference.scope >= 100 && reference.scope <= 117) || reference.scope == 124;
    if (!global)
        return 0;
    switch (reference.column) {
    case 'f':
        return kColCurrentRow;
    case 'h':
        return kColRowCount;
    case 'g':
        return kColRowMaximum;
    case 'x':
        return kColSelected;
    default:
        return 0;
    }
}

// The column of the list that the reference stands for: a hash variable's column,
// else the first column bound to the same variable; 0 for none.
qshort columnOfVariable(lsttype& list, const tVarRef& reference)
{
    if (const qshort hashColumn = hashVariableColumn(reference))
        return hashColumn;
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        tVarRef bound;
        if (columnBinding(list, column, reference.location, bound) && bound.sameVariableAs(reference))
            return column;
    }
    return 0;
}

// The newest active binding (not shadowed by a newer one of the same list
// and line, line not 0) whose list knows the reference: its list, line and
// column. False when no binding applies.
bool boundCell(const tVarRef& reference, lsttype*& list, qlong& line, qshort& column)
{
    qlong newestLine = 0;
    if (!calcLineBinding(0, newestLine))
        return false; // no list function is evaluating a column expression
    for (size_t at = 0;; ++at) {
        qlong candidateLine = 0;
        lsttype* candidate = calcLineBinding(at, candidateLine);
        if (!candidate)
            return false;
        if (candidateLine == 0)
            continue;
        bool shadowed = false;
        for (size_t newer = 0; newer < at && !shadowed; ++newer) {
            qlong newerLine = 0;
            shadowed = calcLineBinding(newer, newerLine) == candidate && newerLine == candidateLine;
        }
        if (shadowed)
            continue;
        if (const qshort found = columnOfVariable(*candidate, reference)) {
            list = candidate;
            line = candidateLine;
            column = found;
            return true;
        }
    }
}

} // namespace

bool tVarRef::sameVariableAs(const tVarRef& other) const
{
    if (scope != other.scope || column != other.column || scope == kScopeItemPath)
        return false;
    if (scope == kScopeLocal || scope == kScopeEventParameter)
        return location.frame == other.location.frame;
    if (scope == kScopeInstance)
        return location.form == other.location.form && location.object == other.location.object
            && location.fieldNumber == other.location.fieldNumber;
    return true;
}

MethodLocation& currentLocation()
{
    static MethodLocation location;
    return location;
}

tMethodThread* threadOf(const MethodLocation& location)
{
    return location.frame ? location.frame->thread : nullptr;
}

bool tVarRef::fromBytes(const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed)
{
    consumed = 0;
    if (!bytes || length < 1 || bytes[0] < 126)
        return false;
    location = where;
    if (bytes[0] == 126)
        return notationReferenceFromBytes(*this, where, bytes, length, consumed);
    if (bytes[0] == 127) {
        if (length < 7) {
            scope = kScopeHash;
            column = 255;
            return false;
        }
        scope = static_cast<qlong>((static_cast<qulong>(bytes[1]) << 24) | (static_cast<qulong>(bytes[2]) << 16)
            | (static_cast<qulong>(bytes[3]) << 8) | bytes[4]);
        column = static_cast<qshort>((bytes[5] << 8) | bytes[6]);
        consumed = 7;
        return true;
    }
    if (length < 2) {
        scope = kScopeHash;
        column = 255;
        return false;
    }
    scope = bytes[0] & 0x7F;
    column = bytes[1];
    consumed = 2;
    return true;
}

namespace {

// Whether a reference is written as an item path rather than as its token:
// a task variable always, and a variable of a method at a level (a field
// number that is not a multiple of 256), where the bare token would not
// tell the server which level's variable it is; hash variables and
// constants are the same at every level.
bool writtenAsItemPath(const tVarRef& reference)
{
    if (reference.scope == kScopeTask)
        return true;
    if ((static_cast<qushort>(reference.location.fieldNumber) & 0xFF) == 0)
        return false;
    const qlong scope = reference.scope;
    return !((scope >= kScopeHash && scope <= 117) || scope == kScopeConstant || scope == 124);
}

} // namespace

void tVarRef::toBytes(std::vector<qbyte>& out) const
{
    if (scope == kScopeItemPath) {
        if (pathBytes && pathLength > 0)
            out.insert(out.end(), pathBytes, pathBytes + pathLength);
        return;
    }
    if (writtenAsItemPath(*this) && appendVariableItemPath(*this, out))
        return;
    const auto unsignedColumn = static_cast<qushort>(column);
    if (scope >= 0 && scope < 128 && unsignedColumn < 256) {
        out.push_back(static_cast<qbyte>(scope | 0x80));
        out.push_back(static_cast<qbyte>(unsignedColumn));
        return;
    }
    const auto unsignedScope = static_cast<qulong>(scope);
    out.push_back(127);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<qbyte>(unsignedScope >> shift));
    out.push_back(static_cast<qbyte>(unsignedColumn >> 8));
    out.push_back(static_cast<qbyte>(unsignedColumn));
}

fldval* tVarRef::cellInPlace() const
{
    if (scope != kScopeLocal && scope != kScopeInstance)
        return nullptr;
    // While a list function binds a line, its list may be the one read:
    // nothing is read in place then.
    qlong boundLine = 0;
    if (calcLineBinding(0, boundLine))
        return nullptr;
    if (scope == kScopeLocal && referenceParameter(location, column))
        return nullptr;
    const qshort rowCol = rowColumn(location, scope, column);
    fldval* cell = nullptr;
    if (scope == kScopeInstance) {
        auto* list = static_cast<lsttype*>(rowOf(location, scope));
        if (!list || rowCol < 1 || rowCol > list->colCnt() || list->getColValRef(1, rowCol, cell, qfalse) != kListOk)
            return nullptr;
        return cell;
    }
    crbtype* row = rowOf(location, scope);
    if (!row || rowCol < 1 || rowCol > row->colCount())
        return nullptr;
    return row->getValueRef(rowCol, qfalse);
}

crbtype* tVarRef::localRow(qshort& rowColumnOut) const
{
    if (scope != kScopeLocal || referenceParameter(location, column))
        return nullptr;
    lsttype* list = nullptr;
    qlong line = 0;
    if (boundCell(*this, list, line, rowColumnOut))
        return nullptr;
    crbtype* row = rowOf(location, scope);
    rowColumnOut = rowColumn(location, scope, column);
    if (!row || rowColumnOut < 1 || rowColumnOut > row->colCount())
        return nullptr;
    return row;
}

crbtype* tVarRef::instanceRow(qshort& rowColumnOut) const
{
    if (scope != kScopeInstance)
        return nullptr;
    lsttype* bound = nullptr;
    qlong line = 0;
    if (boundCell(*this, bound, line, rowColumnOut))
        return nullptr;
    auto* list = static_cast<lsttype*>(rowOf(location, scope));
    rowColumnOut = rowColumn(location, scope, column);
    if (!list || rowColumnOut < 1 || rowColumnOut > list->colCnt() || list->rowCnt() < 1 || list->tracking()
        || list->storageType() != listOrdinary || list->loadRow(1, qtrue) != kListOk)
        return nullptr;
    return list;
}

void tVarRef::read(fldval& out) const
{
    setEmptyCharacter(out);
    if (scope == kScopeItemPath) {
        notationReferenceRead(*this, out);
        return;
    }
    tMethodThread* thread = threadOf(location);
    if (scope == kScopeHash || scope == kScopeInstance || scope == kScopeLocal) {
        lsttype* list = nullptr;
        qlong line = 0;
        qshort listColumn = 0;
        if (boundCell(*this, list, line, listColumn)) {
            fldval shallow;
            list->getColVal(line, listColumn, fftCharacterArgument, 255, shallow);
            copyValue(out, shallow);
            if (out.type == fftNone)
                setEmptyCharacter(out);
            return;
        }
    }
    switch (scope) {
    case kScopeHash:
        switch (column) {
        case 'e':
            out.setLong(thread && thread->flag ? 1 : 0);
            return;
        case 'q':
            out.setNum(3.141592653589793, 15);
            return;
        case 'r':
            out.setLong(executiveSettings().roundingDigits);
            return;
        case '|':
            // The last error, but 0 while the command counter is raised.
            out.setLong(thread && thread->commandCounter == 0 ? thread->lastError : 0);
            return;
        case '~':
            return;
        default:
            // Dates, times, keys and the settings of the functions.
            calcReadHashVariable(column, location, out);
            return;
        }
    case kScopeEventParameter: {
        // A copy of the parameter; an absent one reads empty.
        tEventContext* context = eventContextOf(location);
        EventParameter* parameter = context ? context->byNumber(column) : nullptr;
        if (parameter)
            copyValue(out, parameter->current());
        return;
    }
    case kScopeInstance:
    case kScopeLocal: {
        if (scope == kScopeLocal) {
            if (const tVarRef* target = referenceParameter(location, column)) {
                const ReferenceStep step;
                if (!step.tooDeep())
                    target->read(out);
                return;
            }
        }
        const qshort rowCol = rowColumn(location, scope, column);
        fldval shallow;
        if (scope == kScopeInstance) {
            // The form keeps its variables as a one-line list: its line 1.
            auto* list = static_cast<lsttype*>(rowOf(location, scope));
            if (!list || rowCol < 1 || rowCol > list->colCnt())
                return;
            list->getColVal(1, rowCol, fftCharacterArgument, 255, shallow);
        } else {
            crbtype* row = rowOf(location, scope);
            if (!row || rowCol < 1 || rowCol > row->colCount())
                return;
            row->getValue(rowCol, fftCharacterArgument, 255, shallow);
        }
        takeValue(out, shallow);
        return;
    }
    default:
        return;
    }
}

qlong tVarRef::assign(fldval& value) const
{
    if (scope == kScopeItemPath)
        return notationReferenceAssign(*this, value);
    tMethodThread* thread = threadOf(location);
    {
        lsttype* list = nullptr;
        qlong line = 0;
        qshort listColumn = 0;
        if (boundCell(*this, list, line, listColumn)) {
            fldval copy;
            copyValue(copy, value);
            return list->putColVal(line, listColumn, copy) == kListOutOfMemory ? kListOutOfMemory : 0;
        }
    }
    switch (scope) {
    case kScopeHash:
        switch (column) {
        case 'e':
            if (thread)
                thread->flag = value.getLong() != 0 ? 1 : 0;
            return 0;
        case 'r': {
            double number = 0;
            qshort places = 0;
            value.getNum(number, places, nullptr);
            const double rounded = std::nearbyint(number);
            executiveSettings().roundingDigits = static_cast<qshort>(clampRounding(rounded < -1000 ? -1000
                    : rounded > 1000                                                               ? 1000
                                     : static_cast<qlong>(rounded)));
            return 0;
        }
        case '|':
            if (thread)
                thread->commandCounter = 0;
            return 0;
        default:
            calcAssignHashVariable(column, value);
            return 0;
        }
    case kScopeEventParameter: {
        // The event itself (parameter 1) cannot be assigned. A parameter
        // that holds an item reference keeps being one: a value that is
        // none is held by a value item.
        tEventContext* context = eventContextOf(location);
        EventParameter* parameter = context && column >= 2 ? context->byNumber(column) : nullptr;
        if (!parameter)
            return 0;
        fldval& target = parameter->current();
        if (target.type == fftItemReference && value.type != fftItemReference)
            return assignHeldByValueItem(target, value);
        copyValue(target, value);
        return 0;
    }
    case kScopeInstance:
    case kScopeLocal: {
        if (scope == kScopeLocal) {
            if (const tVarRef* target = referenceParameter(location, column)) {
                const ReferenceStep step;
                return step.tooDeep() ? 0 : target->assign(value);
            }
        }
        const qshort rowCol = rowColumn(location, scope, column);
        fldval copy;
        copyValue(copy, value);
        qshort result = 0;
        if (scope == kScopeInstance) {
            auto* list = static_cast<lsttype*>(rowOf(location, scope));
            if (!list || rowCol < 1 || rowCol > list->colCnt())
                return 0;
            result = list->putColVal(1, rowCol, copy);
        } else {
            crbtype* row = rowOf(location, scope);
            if (!row || rowCol < 1 || rowCol > row->colCount())
                return 0;
            result = row->storeValue(rowCol, copy);
        }
        if (result == kListOutOfMemory)
            return kListOutOfMemory;
        if (scope == kScopeInstance)
            TULB_SetIvarAltered(location.form, location.object, column, nullptr);
        return 0;
    }
    default:
        return 0;
    }
}
