#include "fused_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "calc_work_area.h"
#include "calculation.h"
#include "command_record.h"
#include "exec_state.h"
#include "functions.h"
#include "method_thread.h"
#include "plain_form.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"

namespace {

constexpr qushort kCalculateCommand = 1;

bool g_fusedEnabled = true;
qulong g_fusedRounds = 0;

// One Calculate command of the body: its record's offset and length, the
// local it stores into and its calculation's plain steps.
// An operand of a step: a temporary (the plain stack's place), a local's
// cell or a literal's value.
enum class OperandKind : qbyte { Temporary, Local, Constant };
struct FusedOperand {
    OperandKind kind = OperandKind::Constant;
    qshort index = 0; // the place or the column
    PlainNumber constant {}; // a literal's value
};

// A step of the register form: a binary operator (1 to 4) or the unary
// minus (25) of its operands into the temporary at place.
constexpr qshort kNegateStep = 25;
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
};

// The register form of a plain form's steps; false when it has none.
bool registerForm(const std::vector<PlainOp>& ops, FusedCalculation& calculation)
{
    std::vector<FusedOperand> stack;
    for (const PlainOp& op : ops) {
        switch (op.step) {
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

bool makePlan(const qbyte* code, qlong length, qlong bodyStart, qlong endFor, LoopPlan& plan)
{
    plan.calculations.clear();
    plan.columns.clear();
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
        if (!header || header->command != kCalculateCommand || at + header->totalLength() > endFor)
            return false;
        tCommand command(code, length, at, *header);
        const ByteSpan reference = command.referenceBytes(false);
        tVarRef target;
        qlong consumed = 0;
        if (reference.length == 0 || !target.fromBytes(MethodLocation {}, reference.data, reference.length, consumed)
            || target.scope != kScopeLocal || target.column < 1)
            return false;
        const RawParameter raw = command.rawParameter(0);
        if (raw.kind != kRawCalculation || !command.wellFormed())
            return false;
        const PlainForm* form = calcPlainFormOf(raw.bytes, 0);
        if (!form)
            return false;
        if (form->followsSeparators) {
            plan.followsSeparators = true;
            plan.point = form->point;
            plan.separator = form->separator;
        }
        FusedCalculation calculation;
        calculation.offset = at;
        calculation.length = header->totalLength();
        calculation.target = target.column;
        calculation.peakDepth = form->peakDepth;
        if (!registerForm(form->ops, calculation))
            return false;
        auto uses = [&plan](qlong column) {
            for (const qshort known : plan.columns)
                if (known == column)
                    return;
            plan.columns.push_back(static_cast<qshort>(column));
            if (column > plan.highestColumn)
                plan.highestColumn = static_cast<qshort>(column);
        };
        for (const PlainOp& op : form->ops) {
            if (op.step != PlainStep::Local)
                continue;
            if (op.value < 1 || op.value > 0x7FFF)
                return false;
            uses(op.value);
        }
        uses(calculation.target);
        if (calculation.peakDepth > plan.peakDepth)
            plan.peakDepth = calculation.peakDepth;
        plan.calculations.push_back(std::move(calculation));
        at += header->totalLength();
    }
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

// How a value of one kind (integer, or number of one subtype) lands in a
// column when the store keeps the value's bits and only its type, subtype
// and character set follow from the column (learnt from a store the value
// library made).
struct StoreShape {
    bool known = false;
    bool integer = false;
    qbyte valueSubtype = 0;
    ffttype type = fftNone;
    qbyte subtype = 0;
    qbyte cset = 0;
};

// A local's cell and what the fused rounds know of storing into it.
struct LocalCell {
    fldval* cell = nullptr;
    crbFieldInfo info {};
    StoreShape shapes[2];
    // The shape the last store of this run wrote in place, while nothing
    // else has stored into the cell since: only the fused rounds touch the
    // cells while they run, so a value of that shape needs only its bits
    // written (the other bytes of the value are 0 from that store).
    const StoreShape* written = nullptr;
};

// Whether a store of such a value into the column keeps the value's bits
// whatever they are: an integer into an integer column that is not a byte
// column or into a number column; a number into a number column whose
// places do not round.
bool storeKeepsBits(const crbFieldInfo& info, bool integer)
{
    if (integer) {
        if (info.type == fftNumber)
            return true;
        return info.type == fftInteger
            && (info.subtype == kSubtypeDefault || (info.subtype & kSubtypeShort) == 0);
    }
    return info.type == fftNumber && (info.subtype & kSubtypePlacesMask) >= kFloatingPlaces;
}


struct RunStep;
// A step run by its own function: one made for its operator and operand
// kinds, so that a step takes no branch to find what it does.
using StepHandler = bool (*)(const RunStep& step, PlainNumber* places);

struct RunOperand {
    OperandKind kind = OperandKind::Constant;
    qshort index = 0;
    const fldval* cell = nullptr;
    PlainNumber constant {};
};
struct RunStep {
    StepHandler handler = nullptr;
    qshort code = 0;
    qshort place = 0;
    RunOperand left;
    RunOperand right;
};

// A local's value into out.
__attribute__((always_inline)) inline bool load(const fldval* cell, PlainNumber& out)
{
    if (cell->executive)
        return false;
    if (cell->kind == kStoreInCell) {
        if (cell->type == fftNumber) {
            out.integer = false;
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


// plainArithmetic for one operator.
template <qshort Code>
__attribute__((always_inline)) inline bool arithmeticOf(PlainNumber& left, const PlainNumber& right)
{
    if constexpr (Code == 1 || Code == 2) {
        return plainArithmetic(Code, left, right);
    } else {
        double x = 0;
        if constexpr (Code == 3) {
            x = left.number * right.number;
        } else {
            if (right.number == 0)
                return false;
            x = left.number / right.number;
        }
        if (!(x <= kPlainLimit))
            x = kPlainLimit;
        if (!(x >= -kPlainLimit))
            x = -kPlainLimit;
        left.setNumber(x, kSubtypeDefault);
        return true;
    }
}

template <qshort Code, OperandKind Left, OperandKind Right>
bool runStep(const RunStep& step, PlainNumber* places)
{
    // The operands are worked on in registers and the result written to
    // the step's place once (the left operand's place: a temporary is
    // there already).
    PlainNumber left;
    if constexpr (Left == OperandKind::Local) {
        if (!load(step.left.cell, left))
            return false;
    } else if constexpr (Left == OperandKind::Constant) {
        left = step.left.constant;
    } else {
        left = places[step.place];
    }
    if constexpr (Code == kNegateStep) {
        left.negate();
    } else if constexpr (Right == OperandKind::Temporary) {
        if (!arithmeticOf<Code>(left, places[step.right.index]))
            return false;
    } else if constexpr (Right == OperandKind::Local) {
        PlainNumber loaded;
        if (!load(step.right.cell, loaded) || !arithmeticOf<Code>(left, loaded))
            return false;
    } else {
        if (!arithmeticOf<Code>(left, step.right.constant))
            return false;
    }
    places[step.place] = left;
    return true;
}

template <qshort Code, OperandKind Left>
StepHandler handlerFor(OperandKind right)
{
    switch (right) {
    case OperandKind::Temporary:
        return &runStep<Code, Left, OperandKind::Temporary>;
    case OperandKind::Local:
        return &runStep<Code, Left, OperandKind::Local>;
    default:
        return &runStep<Code, Left, OperandKind::Constant>;
    }
}

template <qshort Code>
StepHandler handlerFor(OperandKind left, OperandKind right)
{
    switch (left) {
    case OperandKind::Temporary:
        return handlerFor<Code, OperandKind::Temporary>(right);
    case OperandKind::Local:
        return handlerFor<Code, OperandKind::Local>(right);
    default:
        return handlerFor<Code, OperandKind::Constant>(right);
    }
}

StepHandler handlerFor(qshort code, OperandKind left, OperandKind right)
{
    switch (code) {
    case 1:
        return handlerFor<1>(left, right);
    case 2:
        return handlerFor<2>(left, right);
    case 3:
        return handlerFor<3>(left, right);
    case 4:
        return handlerFor<4>(left, right);
    default:
        return handlerFor<kNegateStep>(left, OperandKind::Constant);
    }
}

class FusedRun {
public:
    FusedRun(tMethodFrame& frame, const LoopPlan& plan)
        : m_plan(plan)
        , m_row(*frame.locals)
        , m_cells(static_cast<size_t>(plan.highestColumn) + 1)
    {
    }

    // Finds the cells of the body's locals and the loop variable; false
    // when a column is outside the row.
    bool bind(qshort loopColumn)
    {
        if (loopColumn < 1 || loopColumn > m_row.colCount() || m_plan.highestColumn > m_row.colCount())
            return false;
        if (static_cast<size_t>(loopColumn) >= m_cells.size())
            m_cells.resize(static_cast<size_t>(loopColumn) + 1);
        if (!bindColumn(loopColumn)
            || !std::all_of(m_plan.columns.begin(), m_plan.columns.end(), [this](qshort column) {
                   return bindColumn(column);
               }))
            return false;
        resolveSteps();
        return true;
    }

    size_t calculationCount() const { return m_calculations.size(); }

    // The value of calculation k (in one of the places); null when the run
    // loop must run it.
    __attribute__((always_inline)) const PlainNumber* evaluate(size_t k)
    {
        const RunCalculation& calculation = m_calculations[k];
        for (const RunStep* step = calculation.begin; step != calculation.end; ++step)
            if (!step->handler(*step, m_places))
                return nullptr;
        return &m_places[calculation.resultPlace];
    }

    // Stores calculation k's value into its local; 0 or the store's error.
    __attribute__((always_inline)) qlong storeResult(size_t k, const PlainNumber& value)
    {
        return store(m_calculations[k].target, value);
    }

    // Stores the value into the local as its assignment would; 0 or the
    // store's error.
    __attribute__((always_inline)) qlong store(qshort column, const PlainNumber& value)
    {
        LocalCell& local = m_cells[static_cast<size_t>(column)];
        fldval* cell = local.cell;
        const StoreShape& shape = local.shapes[value.integer ? 0 : 1];
        if (local.written == &shape && shape.valueSubtype == value.subtype) {
            if (value.integer)
                cell->data.integer = value.integerValue;
            else
                cell->data.number = value.number;
            return 0;
        }
        if (!(shape.known && shape.valueSubtype == value.subtype && !cell->executive
                && (cell->kind == kStoreInCell || cell->kind == kStoreEmpty)))
            return storeThroughRow(column, value);
        {
            local.written = &shape;
            // What the value library's store leaves, written in place.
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
            return 0;
        }
    }

    // The value library's store, which also shows how such values land in
    // the column.
    __attribute__((noinline)) qlong storeThroughRow(qshort column, const PlainNumber& value)
    {
        LocalCell& local = m_cells[static_cast<size_t>(column)];
        StoreShape& shape = local.shapes[value.integer ? 0 : 1];
        local.written = nullptr;
        fldval* cell = nullptr;
        fldval stored;
        if (value.integer)
            stored.setLong(value.integerValue);
        else
            stored.setNum(value.number, value.subtype);
        const auto given = stored.data;
        const qshort result = m_row.storeValue(column, stored);
        // The cell would move only if the row had to make its cells anew.
        if (m_row.getValueRef(column, qfalse) != local.cell) {
            for (size_t other = 1; other < m_cells.size(); ++other) {
                m_cells[other].written = nullptr;
                if (m_cells[other].cell)
                    m_cells[other].cell = m_row.getValueRef(static_cast<qshort>(other), qfalse);
            }
            resolveSteps();
        }
        if (result == kListOutOfMemory)
            return kListOutOfMemory;
        cell = local.cell;
        if (cell && storeKeepsBits(local.info, value.integer) && cell->kind == kStoreInCell && !cell->executive
            && std::memcmp(&cell->data, &given, sizeof cell->data) == 0) {
            shape.known = true;
            shape.integer = value.integer;
            shape.valueSubtype = value.subtype;
            shape.type = cell->type;
            shape.subtype = cell->subtype;
            shape.cset = cell->cset;
        }
        return 0;
    }

    // The loop variable's integer (an empty integer counts 0); false when
    // it holds anything else.
    bool loopInteger(qshort column, qlong& value) const
    {
        const fldval* cell = m_cells[static_cast<size_t>(column)].cell;
        if (cell->executive || cell->type != fftInteger || (cell->kind != kStoreInCell && cell->kind != kStoreEmpty))
            return false;
        value = cell->kind == kStoreInCell ? cell->data.integer : 0;
        return true;
    }

private:
    struct RunCalculation {
        const RunStep* begin = nullptr;
        const RunStep* end = nullptr;
        qshort resultPlace = 0;
        qshort target = 0;
    };

    // The plan's steps with the cells of their locals.
    void resolveSteps()
    {
        m_steps.clear();
        m_calculations.clear();
        auto operand = [this](const FusedOperand& from) {
            RunOperand to;
            to.kind = from.kind;
            to.index = from.index;
            if (from.kind == OperandKind::Local)
                to.cell = m_cells[static_cast<size_t>(from.index)].cell;
            to.constant = from.constant;
            return to;
        };
        std::vector<size_t> ends;
        for (const FusedCalculation& calculation : m_plan.calculations) {
            for (const FusedStep& step : calculation.steps)
                m_steps.push_back({ handlerFor(step.code, step.left.kind, step.right.kind), step.code, step.place,
                    operand(step.left), operand(step.right) });
            ends.push_back(m_steps.size());
        }
        // The steps stay where they are until they are resolved again.
        size_t first = 0;
        for (size_t k = 0; k < ends.size(); ++k) {
            RunCalculation run;
            run.begin = m_steps.data() + first;
            run.end = m_steps.data() + ends[k];
            run.resultPlace = m_plan.calculations[k].resultPlace;
            run.target = m_plan.calculations[k].target;
            m_calculations.push_back(run);
            first = ends[k];
        }
    }

    bool bindColumn(qshort column)
    {
        LocalCell& local = m_cells[static_cast<size_t>(column)];
        if (local.cell)
            return true;
        local.cell = m_row.getValueRef(column, qfalse);
        local.info = m_row.columnInfo(column);
        return local.cell != nullptr;
    }

    const LoopPlan& m_plan;
    crbtype& m_row;
    std::vector<LocalCell> m_cells;
    std::vector<RunStep> m_steps;
    std::vector<RunCalculation> m_calculations;
    PlainNumber m_places[kCalcSlots]; // each step writes its place before it is read
};

} // namespace

void calcUseFusedLoops(bool use)
{
    g_fusedEnabled = use;
}

qulong calcFusedRounds()
{
    return g_fusedRounds;
}

namespace {

constexpr qushort kForOpener = 169;

// The frame as the run loop leaves it just before the body's command k
// (k = the command count: before End for).
void leaveBefore(tMethodFrame& frame, const LoopLevel& level, const LoopPlan& plan, size_t k)
{
    const size_t count = plan.calculations.size();
    frame.line = static_cast<qshort>(level.line + static_cast<qshort>(k));
    frame.nextOffset = k < count ? plan.calculations[k].offset : plan.endFor;
    frame.currentOffset = k == 0 ? plan.endFor : plan.calculations[k - 1].offset;
}

} // namespace

bool runFusedRounds(tMethodFrame& frame, LoopLevel& level)
{
    if (!g_fusedEnabled || !calcPlainFormsInUse() || level.opener != kForOpener || !frame.code || !frame.locals
        || !frame.referenceParameters.empty() || !frame.thread)
        return false;
    tExecState* state = currentExecState();
    if (!state || state->debugger || state->stop || executiveProcess().commandBudget >= 0)
        return false;
    qlong boundLine = 0;
    if (calcLineBinding(0, boundLine))
        return false;
    const tVarRef& variable = level.forVariable;
    if (variable.scope != kScopeLocal || variable.location.frame != &frame || variable.column < 1
        || variable.pathBytes)
        return false;
    const LoopPlan* plan = planOf(*frame.code, level.position, frame.currentOffset);
    if (!plan || frame.currentOffset != plan->endFor)
        return false;
    CalcWorkArea* work = calcWorkArea();
    if (!work || work->depth + plan->peakDepth >= kCalcSlots)
        return false;
    FusedRun run(frame, *plan);
    if (!run.bind(variable.column))
        return false;
    const size_t count = plan->calculations.size();
    // A whole step within the integers: the loop variable steps in integers.
    const bool integralStep = std::fabs(level.forStep) < 2147483647.0
        && level.forStep == static_cast<double>(static_cast<int64_t>(level.forStep));
    const int64_t stepInteger = integralStep ? static_cast<int64_t>(level.forStep) : 0;
    qulong rounds = 0;
    size_t stoppedAt = 0;
    bool ended = false;
    qlong storeError = 0;
    for (;;) {
        size_t k = 0;
        for (; k < count; ++k) {
            const PlainNumber* value = run.evaluate(k);
            if (!value)
                break;
            if ((storeError = run.storeResult(k, *value)) != 0) {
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
        if (!run.loopInteger(variable.column, integer)) {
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
        run.store(variable.column, next); // the loop's store reports nothing
        ++rounds;
        if (level.forStep > 0 ? x > level.forEnd : x < level.forEnd) {
            ended = true;
            break;
        }
    }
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
