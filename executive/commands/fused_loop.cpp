#include "commands/fused_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "calculation/calc_work_area.h"
#include "calculation/calculation.h"
#include "calculation/functions.h"
#include "calculation/plain_form.h"
#include "commands/method_cache.h"
#include "commands/method_calls.h"
#include "commands/typed_rounds.h"
#include "method_codes.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "values/command_record.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

namespace {

qulong g_fusedRounds = 0;
qulong g_typedRounds = 0;

// One Calculate command of the body: its record's offset and length, the
// local it stores into and its calculation's plain steps.
// An operand of a step: a temporary (the plain stack's place), a local's
// cell or a literal's value.
// A cell of a local's list is read into a register of its own before
// the calculation's steps run.
// An argument of a call is evaluated into a register of its own, which
// the called method's steps read as its parameter.
enum class OperandKind : qbyte { Temporary, Local, Constant, ListCell, Argument };
struct FusedOperand {
    OperandKind kind = OperandKind::Constant;
    qshort index = 0; // the place, the column or the list read
    PlainNumber constant {}; // a literal's value
};

// A list cell the body reads: the list local's column, the line (a
// local's column or a number) and the list's column.
struct ListRead {
    qshort listLocal = 0;
    qlong line = 0;
    bool lineIsLocal = false;
    qshort column = 0;
};

// A step of the register form: a binary operator (1 to 4) or the unary
// minus (25) of its operands into the temporary at place, or an argument
// of a call (26): its left operand, which must be an integer, into the
// argument register at place.
constexpr qshort kNegateStep = 25;
constexpr qshort kArgumentStep = 26;
struct FusedStep {
    qshort code = 0;
    FusedOperand left;
    FusedOperand right;
    qshort place = 0;
};

struct FusedCalculation {
    qlong offset = 0;
    qlong length = 0;
    qshort target = 0;
    // The plain form's steps with its operands read where the operators
    // take them: the stack holds only what the operators made.
    std::vector<FusedStep> steps;
    qshort resultPlace = 0;
    qshort peakDepth = 0;
    std::vector<size_t> listReads; // the plan's list reads it makes first
    // A Do method command instead: the method it names, its argument
    // count (the steps above evaluate them into the argument registers),
    // and target the local receiving its value (0 for none). What the
    // method does is read when the rounds start.
    bool call = false;
    CallDescription method;
    qshort arguments = 0;
};

// The register form of a plain form's steps; false when it has none. The
// list cells it reads are added to reads.
bool registerForm(const std::vector<PlainOp>& ops, FusedCalculation& calculation, std::vector<ListRead>& reads)
{
    std::vector<FusedOperand> stack;
    for (const PlainOp& op : ops) {
        switch (op.step) {
        case PlainStep::ListCell:
            calculation.listReads.push_back(reads.size());
            stack.push_back({ OperandKind::ListCell, static_cast<qshort>(reads.size()), {} });
            reads.push_back({ static_cast<qshort>(op.value), op.line, op.lineIsLocal, op.listColumn });
            break;
        case PlainStep::Constant:
            stack.push_back({ OperandKind::Constant, 0, op.constant });
            break;
        case PlainStep::Local:
            stack.push_back({ OperandKind::Local, static_cast<qshort>(op.value), {} });
            break;
        case PlainStep::Negate: {
            if (stack.empty())
                return false;
            FusedStep step;
            step.code = kNegateStep;
            step.left = stack.back();
            step.place = static_cast<qshort>(stack.size() - 1);
            calculation.steps.push_back(step);
            stack.back() = { OperandKind::Temporary, step.place, {} };
            break;
        }
        case PlainStep::Binary: {
            if (stack.size() < 2)
                return false;
            FusedStep step;
            step.code = op.code;
            step.right = stack.back();
            stack.pop_back();
            step.left = stack.back();
            step.place = static_cast<qshort>(stack.size() - 1);
            calculation.steps.push_back(step);
            stack.back() = { OperandKind::Temporary, step.place, {} };
            break;
        }
        }
    }
    if (stack.size() != 1 || stack.back().kind != OperandKind::Temporary)
        return false;
    calculation.resultPlace = stack.back().index;
    return true;
}

// The body of one loop, read from the method's bytes: the commands from
// the first after For up to End for (kept with their bytes, which name the
// plan), or unusable.
struct LoopPlan {
    const qbyte* code = nullptr;
    qlong codeLength = 0;
    qlong bodyStart = 0;
    qlong endFor = 0;
    std::vector<qbyte> bytes; // the body and End for, as when the plan was made
    bool usable = false;
    std::vector<FusedCalculation> calculations;
    qlong endForLength = 0;
    qshort highestColumn = 0; // the highest local the body names
    std::vector<qshort> columns; // the locals the body names
    std::vector<ListRead> listReads;
    std::vector<qshort> listLocals; // the locals whose lists the body reads
    qshort peakDepth = 0;
    // A literal read through the number separators: the plan holds while
    // they are the same (plain_form.h).
    bool followsSeparators = false;
    qchar point = 0;
    qchar separator = 0;
};

constexpr size_t kPlans = 16;

LoopPlan* plans()
{
    static LoopPlan table[kPlans];
    return table;
}

// The local a variable token or reference names, or 0 for anything else.
qshort localColumnOf(ByteSpan bytes)
{
    tVarRef variable;
    qlong consumed = 0;
    if (bytes.length == 0 || !variable.fromBytes(MethodLocation {}, bytes.data, bytes.length, consumed)
        || variable.scope != kScopeLocal || variable.column < 1 || variable.pathBytes)
        return 0;
    return variable.column;
}

// Notes the locals and lists a plain form names in the plan; false when a
// column is out of range.
bool noteOperands(const PlainForm& form, LoopPlan& plan)
{
    auto uses = [&plan](qlong column) {
        for (const qshort known : plan.columns)
            if (known == column)
                return;
        plan.columns.push_back(static_cast<qshort>(column));
        if (column > plan.highestColumn)
            plan.highestColumn = static_cast<qshort>(column);
    };
    if (form.followsSeparators) {
        plan.followsSeparators = true;
        plan.point = form.point;
        plan.separator = form.separator;
    }
    for (const PlainOp& op : form.ops) {
        if (op.step == PlainStep::ListCell) {
            if (op.lineIsLocal && (op.line < 1 || op.line > 0x7FFF))
                return false;
            if (op.lineIsLocal)
                uses(op.line);
            if (std::find(plan.listLocals.begin(), plan.listLocals.end(), op.value) == plan.listLocals.end())
                plan.listLocals.push_back(static_cast<qshort>(op.value));
            if (op.value > plan.highestColumn)
                plan.highestColumn = static_cast<qshort>(op.value);
            continue;
        }
        if (op.step != PlainStep::Local)
            continue;
        if (op.value < 1 || op.value > 0x7FFF)
            return false;
        uses(op.value);
    }
    if (form.peakDepth > plan.peakDepth)
        plan.peakDepth = form.peakDepth;
    return true;
}

void noteColumn(qshort column, LoopPlan& plan)
{
    if (std::find(plan.columns.begin(), plan.columns.end(), column) == plan.columns.end())
        plan.columns.push_back(column);
    if (column > plan.highestColumn)
        plan.highestColumn = column;
}

// A Do method command of the body: a method named by a reference (not by a
// calculation), each argument a local or a plain form, the value into a
// local or nowhere. The arguments' steps go into the calculation.
bool planCall(tCommand& command, LoopPlan& plan, FusedCalculation& calculation)
{
    const RawParameter raw = command.rawParameter(0);
    if (raw.kind != kRawValueList || !command.wellFormed())
        return false;
    const ValueList values(raw.bytes);
    qbyte type = 0;
    ByteSpan bytes;
    if (!values.value(1, type, bytes) || type != kMethodReference || !readMethodReference(bytes, calculation.method))
        return false;
    calculation.call = true;
    for (qshort n = 2; n <= values.count(); ++n) {
        if (!values.value(n, type, bytes))
            return false;
        FusedStep argument;
        argument.code = kArgumentStep;
        argument.place = static_cast<qshort>(n - 2);
        if (type == kVariableToken) {
            const qshort column = localColumnOf(bytes);
            if (column == 0)
                return false;
            noteColumn(column, plan);
            argument.left = { OperandKind::Local, column, {} };
        } else if (type == kRawCalculation) {
            const PlainForm* form = calcPlainFormOf(bytes, 0);
            if (!form || !noteOperands(*form, plan) || !registerForm(form->ops, calculation, plan.listReads))
                return false;
            argument.left = { OperandKind::Temporary, calculation.resultPlace, {} };
        } else {
            return false;
        }
        argument.right = argument.left;
        calculation.steps.push_back(argument);
        ++calculation.arguments;
    }
    const ByteSpan reference = command.referenceBytes(false);
    if (reference.length > 0) {
        calculation.target = localColumnOf(reference);
        if (calculation.target == 0)
            return false;
        noteColumn(calculation.target, plan);
    }
    return true;
}

bool makePlan(const qbyte* code, qlong length, qlong bodyStart, qlong endFor, LoopPlan& plan)
{
    plan.calculations.clear();
    plan.columns.clear();
    plan.listReads.clear();
    plan.listLocals.clear();
    plan.highestColumn = 0;
    plan.peakDepth = 0;
    plan.followsSeparators = false;
    const auto endHeader = readCommandHeader(code, length, endFor);
    if (!endHeader)
        return false;
    plan.endForLength = endHeader->totalLength();
    qlong at = bodyStart;
    while (at < endFor) {
        const auto header = readCommandHeader(code, length, at);
        if (!header || at + header->totalLength() > endFor)
            return false;
        tCommand command(code, length, at, *header);
        FusedCalculation calculation;
        calculation.offset = at;
        calculation.length = header->totalLength();
        if (header->command == command_numbers::kDoMethod) {
            if (!planCall(command, plan, calculation))
                return false;
        } else {
            if (header->command != command_numbers::kCalculate)
                return false;
            calculation.target = localColumnOf(command.referenceBytes(false));
            if (calculation.target == 0)
                return false;
            const RawParameter raw = command.rawParameter(0);
            if (raw.kind != kRawCalculation || !command.wellFormed())
                return false;
            const PlainForm* form = calcPlainFormOf(raw.bytes, 0);
            if (!form || !noteOperands(*form, plan))
                return false;
            calculation.peakDepth = form->peakDepth;
            if (!registerForm(form->ops, calculation, plan.listReads))
                return false;
            noteColumn(calculation.target, plan);
        }
        plan.calculations.push_back(std::move(calculation));
        at += header->totalLength();
    }
    // The lists read stay as they are while the rounds run: the body
    // stores into none of their locals.
    for (const FusedCalculation& calculation : plan.calculations)
        if (std::find(plan.listLocals.begin(), plan.listLocals.end(), calculation.target) != plan.listLocals.end())
            return false;
    return at == endFor;
}

// The plan of the loop whose body runs from bodyStart to the End for at
// endFor; null when the body cannot be fused.
const LoopPlan* planOf(const tMethodCode& method, qlong bodyStart, qlong endFor)
{
    const qbyte* code = method.bytes.data();
    const auto length = static_cast<qlong>(method.bytes.size());
    if (bodyStart < 1 || endFor < bodyStart || endFor >= length)
        return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(code) ^ static_cast<uintptr_t>(endFor * 31);
    LoopPlan& plan = plans()[(key >> 3) % kPlans];
    // A loop found unfit is not read again at each round (not fusing is
    // always right); a fit one is checked against its bytes.
    if (!plan.usable && plan.code == code && plan.codeLength == length && plan.bodyStart == bodyStart
        && plan.endFor == endFor)
        return nullptr;
    const auto endHeader = readCommandHeader(code, length, endFor);
    if (!endHeader)
        return nullptr;
    const qlong through = endFor + endHeader->totalLength();
    const auto span = static_cast<size_t>(through - bodyStart);
    if (plan.code != code || plan.codeLength != length || plan.bodyStart != bodyStart || plan.endFor != endFor
        || plan.bytes.size() != span || std::memcmp(plan.bytes.data(), code + bodyStart, span) != 0
        || (plan.followsSeparators && !calcPlainSeparatorsHold(plan.point, plan.separator))) {
        // The bytes name the plan: a method rewritten in place reads anew.
        plan.code = code;
        plan.codeLength = length;
        plan.bodyStart = bodyStart;
        plan.endFor = endFor;
        plan.bytes.assign(code + bodyStart, code + through);
        plan.usable = makePlan(code, length, bodyStart, endFor, plan);
    }
    return plan.usable ? &plan : nullptr;
}

// Whether a store of such a value into the column keeps the value's bits
// whatever they are: an integer into an integer column that is not a byte
// column or into a number column; a number into a number column whose
// places do not round.
bool storeKeepsBits(const crbFieldInfo& info, bool integer)
{
    if (integer) {
        if (info.type == fftNumber)
            return true;
        return info.type == fftInteger && (info.subtype == kSubtypeDefault || (info.subtype & kSubtypeShort) == 0);
    }
    return info.type == fftNumber && (info.subtype & kSubtypePlacesMask) >= kFloatingPlaces;
}

// Whether the cell holds exactly the value given: the integer, or the
// number's bits. Only the value's own bytes count; the rest of the cell's
// storage may hold whatever an earlier value left there.
bool sameStoredValue(const fldval::Data& cell, const fldval::Data& given, bool integer)
{
    if (integer)
        return cell.integer == given.integer;
    return std::bit_cast<uint64_t>(cell.number) == std::bit_cast<uint64_t>(given.number);
}

// A step of the register form over one array of plain numbers: the
// temporaries (the plain stack's places), then the body's locals, then the
// literals. Each operand is a pointer into the array, so a step reads its
// operands without asking where they are.
struct RunStep {
    qshort code = 0;
    PlainNumber* out = nullptr;
    const PlainNumber* left = nullptr;
    const PlainNumber* right = nullptr;
};

// A local's value into out, as the plain form reads it.
inline bool load(const fldval* cell, PlainNumber& out)
{
    if (cell->executive)
        return false;
    if (cell->kind == kStoreInCell) {
        if (cell->type == fftNumber) {
            out.integer = false;
            out.integerValue = 0;
            out.number = cell->data.number;
            out.subtype = cell->subtype;
            return true;
        }
        if (cell->type == fftInteger) {
            out.setInteger(cell->data.integer);
            return true;
        }
        return false;
    }
    return plainValueOf(*cell, out);
}

// One step; false where the run loop must decide (a divisor of 0). The
// operands are read before the result is written: out may be either.
__attribute__((always_inline)) inline bool runStep(const RunStep& step)
{
    const PlainNumber& left = *step.left;
    switch (step.code) {
    case operator_codes::kAdd:
    case operator_codes::kSubtract: {
        const PlainNumber& right = *step.right;
        if (left.integer && right.integer) {
            const int64_t a = left.integerValue;
            const int64_t b = right.integerValue;
            const int64_t sum = step.code == 1 ? a + b : a - b;
            if (sum >= std::numeric_limits<qlong>::min() && sum <= std::numeric_limits<qlong>::max()) {
                step.out->setInteger(static_cast<qlong>(sum));
                return true;
            }
        }
        const qshort placesA = left.places();
        const qshort placesB = right.places();
        const double x = step.code == 1 ? left.number + right.number : left.number - right.number;
        step.out->setNumber(x, placesA > placesB ? placesA : placesB);
        return true;
    }
    case operator_codes::kMultiply:
    case operator_codes::kDivide: {
        const PlainNumber& right = *step.right;
        double x = 0;
        if (step.code == 3) {
            x = left.number * right.number;
        } else {
            if (right.number == 0)
                return false;
            x = left.number / right.number;
        }
        // Held within the limits, a NaN as the upper one, as the evaluator
        // does: written so that each bound is one minimum or maximum.
        x = x < kPlainLimit ? x : kPlainLimit;
        x = x > -kPlainLimit ? x : -kPlainLimit;
        step.out->setNumber(x, kSubtypeDefault);
        return true;
    }
    case kArgumentStep:
        // A parameter takes an integer as it is; the run loop binds any
        // other value.
        if (!left.integer)
            return false;
        // Field by field: the operand was just written so, and a wider read
        // of it would wait for those writes to reach the cache.
        step.out->setInteger(left.integerValue);
        return true;
    default: {
        PlainNumber value = left;
        value.negate();
        *step.out = value;
        return true;
    }
    }
}

// The steps of the method a call of the body runs, appended to the call's
// own (its arguments'): a method whose first command returns a plain
// calculation (Quit method) of parameters that are integer locals, each
// receiving an argument as it is, and whose every parameter gets an
// argument (a parameter without one would evaluate its initial value).
// Running them changes nothing but their temporaries: a call whose steps
// cannot run leaves nothing behind for the run loop, which then makes the
// call itself. The code stays held while the rounds run.
bool appendCalleeSteps(const MethodLocation& location, FusedCalculation& call, std::shared_ptr<tMethodCode>& held)
{
    CallDescription description = call.method;
    MethodLocation target;
    bool calls = false;
    if (methodCallTarget(location, description, target, calls) != 0 || !calls)
        return false;
    const FoundMethod* found = findClientMethod(target, description);
    if (!found || !found->code)
        return false;
    held = found->code;
    tMethodCode& method = *held;
    const qbyte* code = method.bytes.data();
    const auto length = static_cast<qlong>(method.bytes.size());
    const auto header = readCommandHeader(code, length, 1);
    if (length <= 1 || !header || header->command != command_numbers::kQuitMethod)
        return false;
    tCommand command(code, length, 1, *header);
    const RawParameter raw = command.rawParameter(0);
    if (!raw.present || raw.kind != kRawCalculation || raw.bytes.length == 0 || !command.wellFormed())
        return false;
    const PlainForm* form = calcPlainFormOf(raw.bytes, 0);
    if (!form)
        return false;
    const std::vector<qlong>& numbers = methodParameterNumbers(method);
    for (size_t n = 0; n < numbers.size(); ++n) {
        if (numbers[n] == 0)
            continue;
        if (numbers[n] > call.arguments
            || method.variables->getColInfo(static_cast<qshort>(n + 1)).type == fftFieldReference)
            return false;
    }
    FusedCalculation callee;
    std::vector<ListRead> noLists;
    for (const PlainOp& op : form->ops) {
        if (op.step == PlainStep::ListCell)
            return false;
        if (op.step != PlainStep::Local)
            continue;
        if (op.value < 1 || op.value > static_cast<qlong>(numbers.size())
            || numbers[static_cast<size_t>(op.value - 1)] == 0
            || !storeKeepsBits(method.variables->getColInfo(static_cast<qshort>(op.value)), true)
            || method.variables->getColInfo(static_cast<qshort>(op.value)).type != fftInteger)
            return false;
    }
    if (!registerForm(form->ops, callee, noLists))
        return false;
    auto parameter = [&numbers](FusedOperand& operand) {
        if (operand.kind == OperandKind::Local) {
            operand.kind = OperandKind::Argument;
            operand.index = static_cast<qshort>(numbers[static_cast<size_t>(operand.index - 1)] - 1);
        }
    };
    for (FusedStep& step : callee.steps) {
        parameter(step.left);
        parameter(step.right);
        call.steps.push_back(step);
    }
    call.resultPlace = callee.resultPlace;
    call.peakDepth = std::max(call.peakDepth, form->peakDepth);
    return true;
}

// The fused rounds keep the body's locals in the register array while they
// run and write them to their cells when they stop, before any store that
// goes through the value library, and before the run loop goes on: only the
// fused rounds touch the cells meanwhile. A store whose outcome the value
// library decides (a column that rounds or clamps, a value of a new kind)
// writes the registers back, stores through the row and reads them again.
class FusedRun {
public:
    FusedRun(tMethodFrame& frame, const LoopPlan& plan)
        : m_plan(plan)
        , m_row(*frame.locals)
        , m_location(frame.location)
    {
    }

    // Finds the cells of the body's locals and the loop variable; false
    // when a column is outside the row or there are too many to track.
    bool bind(qshort loopColumn)
    {
        if (loopColumn < 1 || loopColumn > m_row.colCount() || m_plan.highestColumn > m_row.colCount())
            return false;
        if (std::find(m_plan.listLocals.begin(), m_plan.listLocals.end(), loopColumn) != m_plan.listLocals.end())
            return false;
        std::vector<qshort> columns = m_plan.columns;
        if (std::find(columns.begin(), columns.end(), loopColumn) == columns.end())
            columns.push_back(loopColumn);
        if (columns.size() > 64)
            return false;
        // The methods the body calls, as they are now.
        m_body = m_plan.calculations;
        m_callees.clear();
        m_peakDepth = m_plan.peakDepth;
        size_t arguments = 0;
        for (FusedCalculation& calculation : m_body) {
            if (!calculation.call)
                continue;
            std::shared_ptr<tMethodCode> held;
            if (!appendCalleeSteps(m_location, calculation, held))
                return false;
            m_callees.push_back(std::move(held));
            m_peakDepth = std::max(m_peakDepth, calculation.peakDepth);
            arguments += static_cast<size_t>(calculation.arguments);
        }
        size_t constants = 0;
        for (const FusedCalculation& calculation : m_body)
            for (const FusedStep& step : calculation.steps)
                constants += (step.left.kind == OperandKind::Constant ? 1 : 0)
                    + (step.right.kind == OperandKind::Constant ? 1 : 0);
        m_localBase = kCalcSlots;
        m_registers.assign(
            static_cast<size_t>(kCalcSlots) + columns.size() + constants + m_plan.listReads.size() + arguments,
            PlainNumber {});
        m_slotOf.assign(static_cast<size_t>(std::max<qshort>(m_plan.highestColumn, loopColumn)) + 1, -1);
        m_locals.clear();
        for (const qshort column : columns) {
            LocalCell local;
            local.column = column;
            local.cell = m_row.getValueRef(column, qfalse);
            local.info = m_row.columnInfo(column);
            if (!local.cell)
                return false;
            m_slotOf[static_cast<size_t>(column)] = static_cast<int>(m_locals.size());
            m_locals.push_back(local);
        }
        m_loopSlot = static_cast<size_t>(m_slotOf[static_cast<size_t>(loopColumn)]);
        m_readers.clear();
        for (const qshort column : m_plan.listLocals) {
            lsttype* list = plainListOf(m_row.getValueRef(column, qfalse));
            if (!list)
                return false;
            m_readers.push_back(std::make_unique<PlainListReader>(*list));
        }
        resolveSteps();
        reload();
        return true;
    }

    // The most slots the evaluator would stack for one of the body's
    // calculations or the methods it calls.
    qshort peakDepth() const { return m_peakDepth; }

    // The value of calculation k (in one of the registers); null when the
    // run loop must run it.
    template <bool Lists> __attribute__((always_inline)) const PlainNumber* evaluate(size_t k)
    {
        const RunCalculation& calculation = m_calculations[k];
        if (calculation.reads & m_unreadable)
            return nullptr;
        if (Lists && calculation.listBegin != calculation.listEnd && !readLists(calculation))
            return nullptr;
        for (const RunStep* step = calculation.begin; step != calculation.end; ++step)
            if (!runStep(*step))
                return nullptr;
        return calculation.result;
    }

    // Stores calculation k's value into its local; 0 or the store's error.
    // A call's value goes where its return variable is (if it has one),
    // whose store reports nothing.
    template <bool Calls> __attribute__((always_inline)) qlong storeResult(size_t k, const PlainNumber& value)
    {
        const RunCalculation& calculation = m_calculations[k];
        if (!Calls || !calculation.call)
            return store(calculation.targetSlot, value);
        if (calculation.stores)
            store(calculation.targetSlot, value);
        return 0;
    }

    // Stores the value into local slot as its assignment would; 0 or the
    // store's error.
    __attribute__((always_inline)) qlong store(size_t slot, const PlainNumber& value)
    {
        LocalCell& local = m_locals[slot];
        const StoreShape& shape = local.shapes[value.integer ? 0 : 1];
        if (shape.known && shape.valueSubtype == value.subtype && local.fast) {
            // The register reads as the cell would: an integer as it is,
            // a number with the column's subtype.
            // Field by field: the value was just written so, and a wider
            // read of it would wait for the writes to reach the cache.
            PlainNumber& target = m_registers[m_localBase + slot];
            target.number = value.number;
            target.integerValue = value.integerValue;
            target.integer = value.integer;
            target.subtype = shape.registerSubtype;
            local.pending = &shape;
            if (m_unreadable)
                m_unreadable &= ~(uint64_t { 1 } << slot);
            return 0;
        }
        return storeWholeNumber(slot, value);
    }

    // The loop variable's integer (an empty integer counts 0); false when
    // it holds anything else.
    __attribute__((always_inline)) bool loopInteger(qlong& value) const
    {
        const PlainNumber& loop = m_registers[m_localBase + m_loopSlot];
        if ((m_unreadable >> m_loopSlot) & 1 || !loop.integer)
            return false;
        value = loop.integerValue;
        return true;
    }

    size_t loopSlot() const { return m_loopSlot; }

    // Whether typed rounds may still run in this loop: once they cannot,
    // each round asks no more than this.
    bool typedMayRun() const { return !m_typedNever; }

    // Whether the next rounds can run typed (typed_rounds.h): a body of
    // plain calculations alone, every local holding an integer or number,
    // a whole step, and the body compiled for the kinds the locals hold
    // now. A body is compiled again after a store through the row, at most
    // a few times.
    __attribute__((noinline)) bool typedReady(bool integralStep, const LoopLevel& level)
    {
        if (!integralStep || m_listsMoved) {
            m_typedNever = true;
            return false;
        }
        if (m_unreadable)
            return false;
        if (m_typed.compiled() && typedShapesHold() && m_typed.kindsHold())
            return true;
        // Compiling costs about as much as a hundred rounds: not for a
        // loop nearly done (the rounds left if the body leaves the loop
        // variable alone), nor before each store has shown its shape.
        qlong now = 0;
        const double roundsLeft = !loopInteger(now) ? 0
            : level.forStep == 0                    ? std::numeric_limits<double>::infinity()
                                                    : (level.forEnd - now) / level.forStep;
        if (m_typedCompiles >= kTypedCompiles || roundsLeft < kTypedRoundsLeft) {
            m_typedNever = true;
            return false;
        }
        // A store shows its shape the first time it is made; one that has
        // not after a few rounds never keeps its value in place.
        if (!typedShapesKnown()) {
            m_typedNever = ++m_typedWaits >= kTypedWaits;
            return false;
        }
        // Only calculations and calls that store compile; checked before
        // the shapes of an earlier compile are dropped, which
        // typedShapesHold reads while that body stays compiled.
        for (const RunCalculation& calculation : m_calculations) {
            if (!calculation.stores) {
                m_typedNever = true;
                return false;
            }
        }
        ++m_typedCompiles;
        std::vector<TypedCalculationInput> body;
        m_typedShapes.clear();
        for (const RunCalculation& calculation : m_calculations) {
            TypedCalculationInput input;
            for (const RunListRead* read = calculation.listBegin; read != calculation.listEnd; ++read)
                input.lists.push_back({ read->reader, read->lineRegister, read->line, read->column, read->out });
            for (const RunStep* step = calculation.begin; step != calculation.end; ++step)
                input.steps.push_back({ step->code, step->out, step->left, step->right });
            input.result = calculation.result;
            input.target = &m_registers[m_localBase + calculation.targetSlot];
            input.integer = typedShape(calculation.targetSlot, 0);
            input.number = typedShape(calculation.targetSlot, 1);
            input.whole = typedShape(calculation.targetSlot, 2);
            m_typedShapes.insert(m_typedShapes.end(), { input.integer, input.number, input.whole });
            body.push_back(std::move(input));
        }
        m_typedShapes.push_back(typedShape(m_loopSlot, 0));
        return m_typed.compile(body, &m_registers[m_localBase + m_loopSlot], m_typedShapes.back(), m_registers.data(),
            m_registers.data() + kCalcSlots);
    }

    // Typed rounds from the start of one; the locals they stored are
    // pending as their stores would have left them.
    TypedRounds::Outcome runTyped(int64_t step, const LoopLevel& level)
    {
        const TypedRounds::Outcome outcome = m_typed.run(step, level.forEnd, level.forStep > 0);
        auto stored = [this](size_t k) {
            const RunCalculation& calculation = m_calculations[k];
            LocalCell& local = m_locals[calculation.targetSlot];
            switch (m_typed.storeOf(k)) {
            case TypedRounds::Store::Integer:
                local.pending = &local.shapes[0];
                break;
            case TypedRounds::Store::Number:
                local.pending = &local.shapes[1];
                break;
            case TypedRounds::Store::Whole:
                local.pending = &local.whole;
                break;
            }
        };
        if (outcome.rounds > 0) {
            for (size_t k = 0; k < m_calculations.size(); ++k)
                stored(k);
            m_locals[m_loopSlot].pending = &m_locals[m_loopSlot].shapes[0];
        }
        for (size_t k = 0; k < outcome.stoppedAt && k < m_calculations.size(); ++k)
            stored(k);
        return outcome;
    }

    // Writes the registers of the locals stored since they were read to
    // their cells, as the value library's store leaves them.
    void flush()
    {
        for (size_t slot = 0; slot < m_locals.size(); ++slot) {
            LocalCell& local = m_locals[slot];
            if (!local.pending)
                continue;
            const StoreShape& shape = *local.pending;
            const PlainNumber& value = m_registers[m_localBase + slot];
            fldval* cell = local.cell;
            cell->owned = 0;
            cell->block = nullptr;
            cell->data = {};
            if (value.integer)
                cell->data.integer = value.integerValue;
            else
                cell->data.number = value.number;
            cell->type = shape.type;
            cell->subtype = shape.subtype;
            cell->cset = shape.cset;
            cell->kind = kStoreInCell;
            local.pending = nullptr;
        }
    }

private:
    // How a value of one kind (integer, or number of one subtype) lands in
    // a column when the store keeps the value's bits and only its subtype
    // and character set follow from the column (learnt from a store the
    // value library made). Only a store that keeps the value's kind is
    // taken: the register then reads as the cell would.
    struct StoreShape {
        bool known = false;
        qbyte valueSubtype = 0;
        ffttype type = fftNone;
        qbyte subtype = 0;
        qbyte cset = 0;
        qshort registerSubtype = 0; // what the plain form reads back
    };

    struct LocalCell {
        qshort column = 0;
        fldval* cell = nullptr;
        crbFieldInfo info {};
        StoreShape shapes[2];
        // How a whole number (within the integers) lands in an integer
        // column: as that integer.
        StoreShape whole;
        // Whether the cell may be written in place (it holds no block and
        // belongs to no other value).
        bool fast = false;
        // The shape of a store held in the register only.
        const StoreShape* pending = nullptr;
    };

    // A local's store of an integer (kind 0), a number (1) or a whole
    // number into an integer (2), as the typed rounds see it.
    TypedStoreShape typedShape(size_t slot, size_t kind) const
    {
        const LocalCell& local = m_locals[slot];
        const StoreShape& shape = kind < 2 ? local.shapes[kind] : local.whole;
        TypedStoreShape typed;
        typed.inPlace = shape.known && local.fast;
        typed.valueSubtype = shape.valueSubtype;
        typed.registerSubtype = shape.registerSubtype;
        return typed;
    }

    // Whether each calculation's store and the loop's have shown how some
    // value lands in place.
    bool typedShapesKnown() const
    {
        auto known = [this](size_t slot) {
            return typedShape(slot, 0).inPlace || typedShape(slot, 1).inPlace || typedShape(slot, 2).inPlace;
        };
        return typedShape(m_loopSlot, 0).inPlace
            && std::all_of(m_calculations.begin(), m_calculations.end(),
                [&known](const RunCalculation& calculation) { return known(calculation.targetSlot); });
    }

    // Whether the stores the typed body was compiled with are still those
    // the fused steps would make (a store through the row may learn a shape
    // or leave a cell that can no longer be written in place).
    bool typedShapesHold() const
    {
        size_t n = 0;
        for (const RunCalculation& calculation : m_calculations)
            for (size_t kind = 0; kind < 3; ++kind)
                if (!(typedShape(calculation.targetSlot, kind) == m_typedShapes[n++]))
                    return false;
        return typedShape(m_loopSlot, 0) == m_typedShapes[n];
    }

    // A list read over the registers: the line from a local's register or
    // a number, into its own register.
    struct RunListRead {
        PlainListReader* reader = nullptr;
        const PlainNumber* lineRegister = nullptr;
        qlong line = 0;
        qshort column = 0;
        PlainNumber* out = nullptr;
    };

    struct RunCalculation {
        const RunStep* begin = nullptr;
        const RunStep* end = nullptr;
        const RunListRead* listBegin = nullptr;
        const RunListRead* listEnd = nullptr;
        const PlainNumber* result = nullptr;
        size_t targetSlot = 0;
        uint64_t reads = 0; // the local slots the steps read
        bool call = false;
        bool stores = true;
    };

    // Reads the list cells calculation k takes into their registers; false
    // when one is not an integer or number cell of the list. Kept out of
    // the steps' loop, which most bodies run without lists.
    __attribute__((noinline)) bool readLists(const RunCalculation& calculation)
    {
        if (m_listsMoved)
            return false;
        for (const RunListRead* read = calculation.listBegin; read != calculation.listEnd; ++read) {
            qlong line = read->line;
            if (read->lineRegister) {
                if (!read->lineRegister->integer)
                    return false;
                line = read->lineRegister->integerValue;
            }
            if (!read->reader->read(line, read->column, *read->out))
                return false;
        }
        return true;
    }

    // Reads every local's cell into its register.
    void reload()
    {
        m_unreadable = 0;
        for (size_t slot = 0; slot < m_locals.size(); ++slot) {
            LocalCell& local = m_locals[slot];
            local.pending = nullptr;
            local.fast
                = !local.cell->executive && (local.cell->kind == kStoreInCell || local.cell->kind == kStoreEmpty);
            if (!load(local.cell, m_registers[m_localBase + slot]))
                m_unreadable |= uint64_t { 1 } << slot;
        }
    }

    // A number whose value is a whole number within the integers, into an
    // integer column that keeps it as that integer (a product or quotient
    // stored into an integer local); else the value library's store.
    __attribute__((always_inline)) qlong storeWholeNumber(size_t slot, const PlainNumber& value)
    {
        LocalCell& local = m_locals[slot];
        const StoreShape& shape = local.whole;
        qlong integer = 0;
        if (shape.known && shape.valueSubtype == value.subtype && local.fast && wholeInteger(value, integer)) {
            PlainNumber& target = m_registers[m_localBase + slot];
            target.setInteger(integer);
            local.pending = &shape;
            if (m_unreadable)
                m_unreadable &= ~(uint64_t { 1 } << slot);
            return 0;
        }
        return storeThroughRow(slot, value);
    }

    // The integer a number holds when it is a whole number within the
    // integers' range.
    static bool wholeInteger(const PlainNumber& value, qlong& integer)
    {
        return !value.integer && wholeIntegerOf(value.number, integer);
    }

    // The value library's store, which also shows how such values land in
    // the column.
    __attribute__((noinline)) qlong storeThroughRow(size_t slot, const PlainNumber& value)
    {
        flush();
        LocalCell& local = m_locals[slot];
        StoreShape& shape = local.shapes[value.integer ? 0 : 1];
        fldval stored;
        if (value.integer)
            stored.setLong(value.integerValue);
        else
            stored.setNum(value.number, value.subtype);
        const auto given = stored.data;
        const qshort result = m_row.storeValue(local.column, stored);
        // The cells would move only if the row had to make its cells anew.
        for (LocalCell& other : m_locals)
            other.cell = m_row.getValueRef(other.column, qfalse);
        // A list read through its cell elsewhere now is read no more.
        for (size_t n = 0; n < m_readers.size(); ++n)
            if (plainListOf(m_row.getValueRef(m_plan.listLocals[n], qfalse)) != &m_readers[n]->list())
                m_listsMoved = true;
        fldval* cell = local.cell;
        bool cellsThere = true;
        for (const LocalCell& other : m_locals)
            cellsThere = cellsThere && other.cell;
        if (!cellsThere) {
            m_unreadable = ~uint64_t { 0 }; // nothing more runs fused
            for (LocalCell& other : m_locals)
                other.fast = false;
            return result == kListOutOfMemory ? kListOutOfMemory : 0;
        }
        reload();
        if (result == kListOutOfMemory)
            return kListOutOfMemory;
        const ffttype kind = value.integer ? fftInteger : fftNumber;
        if (storeKeepsBits(local.info, value.integer) && cell->kind == kStoreInCell && !cell->executive
            && cell->type == kind && sameStoredValue(cell->data, given, value.integer)) {
            shape.known = true;
            shape.valueSubtype = value.subtype;
            shape.type = cell->type;
            shape.subtype = cell->subtype;
            shape.registerSubtype = value.integer ? 0 : cell->subtype;
            shape.cset = cell->cset;
        }
        qlong integer = 0;
        if (wholeInteger(value, integer) && local.info.type == fftInteger && storeKeepsBits(local.info, true)
            && cell->kind == kStoreInCell && !cell->executive && cell->type == fftInteger
            && cell->data.integer == integer) {
            StoreShape& whole = local.whole;
            whole.known = true;
            whole.valueSubtype = value.subtype;
            whole.type = cell->type;
            whole.subtype = cell->subtype;
            whole.registerSubtype = 0;
            whole.cset = cell->cset;
        }
        return 0;
    }

    // The plan's steps over the registers.
    void resolveSteps()
    {
        m_steps.clear();
        m_calculations.clear();
        m_listReads.clear();
        size_t nextConstant = m_localBase + m_locals.size();
        // The list reads' registers follow the literals'.
        size_t listBase = nextConstant;
        for (const FusedCalculation& calculation : m_body)
            for (const FusedStep& step : calculation.steps)
                listBase += (step.left.kind == OperandKind::Constant ? 1 : 0)
                    + (step.right.kind == OperandKind::Constant ? 1 : 0);
        // Then each call's argument registers.
        size_t argumentBase = listBase + m_plan.listReads.size();
        auto operand = [&](const FusedOperand& from, uint64_t& reads) -> PlainNumber* {
            switch (from.kind) {
            case OperandKind::Temporary:
                return &m_registers[static_cast<size_t>(from.index)];
            case OperandKind::Argument:
                return &m_registers[argumentBase + static_cast<size_t>(from.index)];
            case OperandKind::Local: {
                const auto slot = static_cast<size_t>(m_slotOf[static_cast<size_t>(from.index)]);
                reads |= uint64_t { 1 } << slot;
                return &m_registers[m_localBase + slot];
            }
            case OperandKind::ListCell:
                return &m_registers[listBase + static_cast<size_t>(from.index)];
            default:
                m_registers[nextConstant] = from.constant;
                return &m_registers[nextConstant++];
            }
        };
        std::vector<size_t> ends;
        std::vector<size_t> listEnds;
        std::vector<uint64_t> reads;
        for (const FusedCalculation& calculation : m_body) {
            uint64_t readsHere = 0;
            for (const size_t n : calculation.listReads) {
                const ListRead& from = m_plan.listReads[n];
                RunListRead run;
                const auto listIndex
                    = static_cast<size_t>(std::find(m_plan.listLocals.begin(), m_plan.listLocals.end(), from.listLocal)
                        - m_plan.listLocals.begin());
                run.reader = m_readers[listIndex].get();
                run.line = from.line;
                if (from.lineIsLocal) {
                    const auto slot = static_cast<size_t>(m_slotOf[static_cast<size_t>(from.line)]);
                    readsHere |= uint64_t { 1 } << slot;
                    run.lineRegister = &m_registers[m_localBase + slot];
                }
                run.column = from.column;
                run.out = &m_registers[listBase + n];
                m_listReads.push_back(run);
            }
            listEnds.push_back(m_listReads.size());
            for (const FusedStep& step : calculation.steps) {
                RunStep run;
                run.code = step.code;
                run.out = step.code == kArgumentStep ? &m_registers[argumentBase + static_cast<size_t>(step.place)]
                                                     : &m_registers[static_cast<size_t>(step.place)];
                run.left = operand(step.left, readsHere);
                run.right = step.code == kNegateStep || step.code == kArgumentStep ? run.left
                                                                                   : operand(step.right, readsHere);
                m_steps.push_back(run);
            }
            argumentBase += static_cast<size_t>(calculation.arguments);
            ends.push_back(m_steps.size());
            reads.push_back(readsHere);
        }
        // The steps stay where they are until they are resolved again.
        size_t first = 0;
        size_t firstRead = 0;
        for (size_t k = 0; k < ends.size(); ++k) {
            RunCalculation run;
            run.begin = m_steps.data() + first;
            run.end = m_steps.data() + ends[k];
            run.listBegin = m_listReads.data() + firstRead;
            run.listEnd = m_listReads.data() + listEnds[k];
            firstRead = listEnds[k];
            const FusedCalculation& calculation = m_body[k];
            run.result = &m_registers[static_cast<size_t>(calculation.resultPlace)];
            run.call = calculation.call;
            run.stores = calculation.target != 0;
            run.targetSlot = run.stores ? static_cast<size_t>(m_slotOf[static_cast<size_t>(calculation.target)]) : 0;
            run.reads = reads[k];
            m_calculations.push_back(run);
            first = ends[k];
        }
    }

    const LoopPlan& m_plan;
    crbtype& m_row;
    MethodLocation m_location;
    // The body's calculations with the steps of the methods its calls run
    // (their code held meanwhile).
    std::vector<FusedCalculation> m_body;
    std::vector<std::shared_ptr<tMethodCode>> m_callees;
    qshort m_peakDepth = 0;
    std::vector<LocalCell> m_locals;
    std::vector<int> m_slotOf; // column to local slot, or -1
    size_t m_loopSlot = 0;
    size_t m_localBase = 0;
    uint64_t m_unreadable = 0; // local slots whose cells hold no plain number
    std::vector<RunStep> m_steps;
    std::vector<RunCalculation> m_calculations;
    std::vector<std::unique_ptr<PlainListReader>> m_readers; // per list local of the plan
    std::vector<RunListRead> m_listReads;
    bool m_listsMoved = false;
    // The body compiled for its locals' kinds, and the stores it was
    // compiled with (three per calculation, then the loop variable's).
    static constexpr int kTypedCompiles = 8;
    static constexpr double kTypedRoundsLeft = 64;
    TypedRounds m_typed;
    static constexpr int kTypedWaits = 4;
    int m_typedCompiles = 0;
    int m_typedWaits = 0;
    bool m_typedNever = false;
    std::vector<TypedStoreShape> m_typedShapes;
    // Never resized after bind: the steps point into it. Each temporary is
    // written by a step before it is read.
    std::vector<PlainNumber> m_registers;
};

} // namespace

qulong calcFusedRounds()
{
    return g_fusedRounds;
}

qulong calcTypedRounds()
{
    return g_typedRounds;
}

namespace {

// The frame as the run loop leaves it just before the body's command k
// (k = the command count: before End for).
void leaveBefore(tMethodFrame& frame, const LoopLevel& level, const LoopPlan& plan, size_t k)
{
    const size_t count = plan.calculations.size();
    frame.line = static_cast<qshort>(level.line + static_cast<qshort>(k));
    frame.nextOffset = k < count ? plan.calculations[k].offset : plan.endFor;
    frame.currentOffset = k == 0 ? plan.endFor : plan.calculations[k - 1].offset;
}

// How the fused rounds stopped.
struct RoundsOutcome {
    qulong rounds = 0;
    size_t stoppedAt = 0; // the body's command the run loop goes on with
    bool ended = false;
    qlong storeError = 0;
};

// The rounds themselves; Lists: whether the body reads list cells, Calls:
// whether it calls methods (a body without them runs without their tests).
template <bool Lists, bool Calls>
void runRounds(FusedRun& run, const LoopLevel& level, size_t count, RoundsOutcome& outcome)
{
    // A whole step within the integers: the loop variable steps in integers.
    const bool integralStep = std::fabs(level.forStep) < 2147483647.0
        && level.forStep == static_cast<double>(static_cast<int64_t>(level.forStep));
    const int64_t stepInteger = integralStep ? static_cast<int64_t>(level.forStep) : 0;
    qulong& rounds = outcome.rounds;
    size_t& stoppedAt = outcome.stoppedAt;
    bool& ended = outcome.ended;
    qlong& storeError = outcome.storeError;
    for (;;) {
        size_t k = 0;
        if (run.typedMayRun() && run.typedReady(integralStep, level)) {
            const TypedRounds::Outcome typed = run.runTyped(stepInteger, level);
            rounds += typed.rounds;
            g_typedRounds += typed.rounds;
            if (typed.ended) {
                ended = true;
                break;
            }
            k = typed.stoppedAt;
        }
        for (; k < count; ++k) {
            const PlainNumber* value = run.template evaluate<Lists>(k);
            if (!value)
                break;
            if ((storeError = run.template storeResult<Calls>(k, *value)) != 0) {
                ++k; // the command ran: its error is reported after it
                break;
            }
        }
        if (k < count || storeError) {
            stoppedAt = k;
            break;
        }
        // End for: the loop variable steps on while it stays an integer.
        qlong integer = 0;
        if (!run.loopInteger(integer)) {
            stoppedAt = count;
            break;
        }
        // The loop variable's next value is kept as an integer from the
        // start: converting it to a double and back would lengthen the
        // chain each round waits on.
        int64_t sum = 0;
        double x = 0;
        if (integralStep) {
            // The same sum, exact in both.
            sum = static_cast<int64_t>(integer) + stepInteger;
            if (sum <= -2147483647 || sum >= 2147483647) {
                stoppedAt = count;
                break;
            }
            x = static_cast<double>(sum);
        } else {
            x = static_cast<double>(integer) + level.forStep;
            if (!(std::fabs(x) < 2147483647.0 && x == static_cast<double>(static_cast<int64_t>(x)))) {
                stoppedAt = count;
                break;
            }
            sum = static_cast<int64_t>(x);
        }
        PlainNumber next;
        next.setInteger(static_cast<qlong>(sum));
        run.store(run.loopSlot(), next); // the loop's store reports nothing
        ++rounds;
        if (level.forStep > 0 ? x > level.forEnd : x < level.forEnd) {
            ended = true;
            break;
        }
    }
}

} // namespace

bool runFusedRounds(tMethodFrame& frame, LoopLevel& level)
{
    if (!calcPlainFormsInUse() || level.opener != command_numbers::kFor || !frame.code || !frame.locals
        || !frame.referenceParameters.empty() || !frame.thread)
        return false;
    tExecState* state = currentExecState();
    if (!state || state->debugger || state->stop || executiveProcess().commandBudget >= 0)
        return false;
    qlong boundLine = 0;
    if (calcLineBinding(0, boundLine))
        return false;
    const tVarRef& variable = level.forVariable;
    if (variable.scope != kScopeLocal || variable.location.frame != &frame || variable.column < 1 || variable.pathBytes)
        return false;
    const LoopPlan* plan = planOf(*frame.code, level.position, frame.currentOffset);
    if (!plan || frame.currentOffset != plan->endFor)
        return false;
    CalcWorkArea* work = calcWorkArea();
    if (!work || work->depth + plan->peakDepth >= kCalcSlots)
        return false;
    FusedRun run(frame, *plan);
    if (!run.bind(variable.column) || work->depth + run.peakDepth() >= kCalcSlots)
        return false;
    const size_t count = plan->calculations.size();
    RoundsOutcome outcome;
    const bool calls = std::any_of(plan->calculations.begin(), plan->calculations.end(),
        [](const FusedCalculation& calculation) { return calculation.call; });
    if (plan->listReads.empty())
        calls ? runRounds<false, true>(run, level, count, outcome)
              : runRounds<false, false>(run, level, count, outcome);
    else
        calls ? runRounds<true, true>(run, level, count, outcome) : runRounds<true, false>(run, level, count, outcome);
    const qulong rounds = outcome.rounds;
    const size_t stoppedAt = outcome.stoppedAt;
    const bool ended = outcome.ended;
    const qlong storeError = outcome.storeError;
    run.flush();
    g_fusedRounds += rounds;
    calcCountPlainRuns(rounds * count + (ended ? 0 : stoppedAt));
    if (ended) {
        frame.line = static_cast<qshort>(level.line + static_cast<qshort>(count) + 1);
        frame.currentOffset = plan->endFor;
        frame.nextOffset = plan->endFor + plan->endForLength;
        return true;
    }
    leaveBefore(frame, level, *plan, stoppedAt);
    if (storeError)
        calcReportError(frame.location, storeError);
    return false;
}
