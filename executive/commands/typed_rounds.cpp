#include "commands/typed_rounds.h"

#include <algorithm>
#include <limits>

#include "method_codes.h"
#include "tulbmain/numbers.h"

namespace {

using Node = TypedRounds::Node;
using Operand = TypedRounds::Operand;
using State = TypedRounds::State;

constexpr int kNegate = 25;
constexpr int kArgument = 26;

// Where an operand comes from: a register, or a node of number or integer
// result.
enum class Mode { Register, NumberNode, IntegerNode };

template <Mode M> __attribute__((always_inline)) inline double numberOperand(const Operand& operand, State& state)
{
    if constexpr (M == Mode::Register)
        return *operand.number;
    else if constexpr (M == Mode::NumberNode)
        return operand.node->number(*operand.node, state);
    else
        return static_cast<double>(operand.node->integer(*operand.node, state));
}

template <Mode M> __attribute__((always_inline)) inline int64_t integerOperand(const Operand& operand, State& state)
{
    if constexpr (M == Mode::Register)
        return *operand.integer;
    else
        return operand.node->integer(*operand.node, state);
}

// The operands in the order that keeps the latest value out of memory: a
// register is read after the other operand's node ran (its value then
// waits in no spill slot), and of two nodes the one reading the local the
// calculation stores into runs last, so that the value each round hands to
// the next goes from its load to its store in machine registers.
template <Mode L, Mode R, bool RightFirst> struct Ordered {
    static constexpr bool rightFirst = (L == Mode::Register && R != Mode::Register) || RightFirst;
};

// A step whose value is a number. Check: the divisor may be 0; Clamp: the
// product or quotient may pass the limits (a NaN takes the upper one).
template <int Code, Mode L, Mode R, bool Check, bool Clamp, bool RightFirst>
double numberStep(const Node& node, State& state)
{
    if constexpr (Code == kNegate) {
        return -numberOperand<L>(node.left, state);
    } else {
        double a = 0;
        double b = 0;
        if constexpr (Ordered<L, R, RightFirst>::rightFirst) {
            b = numberOperand<R>(node.right, state);
            a = numberOperand<L>(node.left, state);
        } else {
            a = numberOperand<L>(node.left, state);
            b = numberOperand<R>(node.right, state);
        }
        if constexpr (Code == 1) {
            return a + b;
        } else if constexpr (Code == 2) {
            return a - b;
        } else {
            double x = 0;
            if constexpr (Code == 3) {
                x = a * b;
            } else {
                if (Check && b == 0) {
                    state.stopped = true;
                    return 0;
                }
                x = a / b;
            }
            if constexpr (Clamp) {
                x = x < kPlainLimit ? x : kPlainLimit;
                x = x > -kPlainLimit ? x : -kPlainLimit;
            }
            return x;
        }
    }
}

// A step whose value is an integer: a sum or difference of integers, or an
// integer's negation; a value outside the integers stops the rounds.
template <int Code, Mode L, Mode R, bool RightFirst> int64_t integerStep(const Node& node, State& state)
{
    if constexpr (Code == kNegate) {
        const int64_t a = integerOperand<L>(node.left, state);
        if (a == std::numeric_limits<qlong>::min()) {
            state.stopped = true;
            return 0;
        }
        return -a;
    } else {
        int64_t a = 0;
        int64_t b = 0;
        if constexpr (Ordered<L, R, RightFirst>::rightFirst) {
            b = integerOperand<R>(node.right, state);
            a = integerOperand<L>(node.left, state);
        } else {
            a = integerOperand<L>(node.left, state);
            b = integerOperand<R>(node.right, state);
        }
        const int64_t x = Code == 1 ? a + b : a - b;
        if (x < std::numeric_limits<qlong>::min() || x > std::numeric_limits<qlong>::max()) {
            state.stopped = true;
            return 0;
        }
        return x;
    }
}

// A list cell of the kind the node was compiled for: any other read (a
// cell of another kind, or one the reader cannot give as a plain number)
// stops the rounds before the calculation, whose fused steps read it again.
int64_t integerCell(const Node& node, State& state)
{
    const TypedRounds::ListCell& cell = *node.cell;
    PlainNumber value;
    if (!cell.reader->read(cell.lineRegister ? *cell.lineRegister : cell.line, cell.column, value) || !value.integer) {
        state.stopped = true;
        return 0;
    }
    return value.integerValue;
}

double numberCell(const Node& node, State& state)
{
    const TypedRounds::ListCell& cell = *node.cell;
    PlainNumber value;
    if (!cell.reader->read(cell.lineRegister ? *cell.lineRegister : cell.line, cell.column, value) || value.integer
        || value.subtype != cell.subtype) {
        state.stopped = true;
        return 0;
    }
    return value.number;
}

// The function of a step from its code, its operands' modes and what it
// must test; first: run the right operand's node first.
struct StepShape {
    Mode left = Mode::Register;
    Mode right = Mode::Register;
    bool check = false;
    bool clamp = false;
    bool rightFirst = false;
};

template <int Code, Mode L, Mode R, bool Check, bool Clamp>
TypedRounds::NumberFunction numberFunction(const StepShape& shape)
{
    return shape.rightFirst ? &numberStep<Code, L, R, Check, Clamp, true>
                            : &numberStep<Code, L, R, Check, Clamp, false>;
}

template <int Code, Mode L, Mode R> TypedRounds::NumberFunction numberFunction(const StepShape& shape)
{
    if constexpr (Code == 1 || Code == 2 || Code == kNegate)
        return numberFunction<Code, L, R, false, false>(shape);
    else if constexpr (Code == 3)
        return shape.clamp ? numberFunction<Code, L, R, false, true>(shape)
                           : numberFunction<Code, L, R, false, false>(shape);
    else if (shape.check)
        return shape.clamp ? numberFunction<Code, L, R, true, true>(shape)
                           : numberFunction<Code, L, R, true, false>(shape);
    else
        return shape.clamp ? numberFunction<Code, L, R, false, true>(shape)
                           : numberFunction<Code, L, R, false, false>(shape);
}

template <int Code, Mode L> TypedRounds::NumberFunction numberFunction(const StepShape& shape)
{
    if constexpr (Code == kNegate)
        return numberFunction<Code, L, Mode::Register>(shape);
    switch (shape.right) {
    case Mode::Register:
        return numberFunction<Code, L, Mode::Register>(shape);
    case Mode::NumberNode:
        return numberFunction<Code, L, Mode::NumberNode>(shape);
    default:
        return numberFunction<Code, L, Mode::IntegerNode>(shape);
    }
}

template <int Code> TypedRounds::NumberFunction numberFunction(const StepShape& shape)
{
    switch (shape.left) {
    case Mode::Register:
        return numberFunction<Code, Mode::Register>(shape);
    case Mode::NumberNode:
        return numberFunction<Code, Mode::NumberNode>(shape);
    default:
        return numberFunction<Code, Mode::IntegerNode>(shape);
    }
}

TypedRounds::NumberFunction numberFunction(int code, const StepShape& shape)
{
    switch (code) {
    case operator_codes::kAdd:
        return numberFunction<1>(shape);
    case operator_codes::kSubtract:
        return numberFunction<2>(shape);
    case operator_codes::kMultiply:
        return numberFunction<3>(shape);
    case operator_codes::kDivide:
        return numberFunction<4>(shape);
    default:
        return numberFunction<kNegate>(shape);
    }
}

template <int Code, Mode L, Mode R> TypedRounds::IntegerFunction integerFunction(const StepShape& shape)
{
    return shape.rightFirst ? &integerStep<Code, L, R, true> : &integerStep<Code, L, R, false>;
}

template <int Code, Mode L> TypedRounds::IntegerFunction integerFunction(const StepShape& shape)
{
    if constexpr (Code == kNegate)
        return integerFunction<Code, L, Mode::Register>(shape);
    return shape.right == Mode::Register ? integerFunction<Code, L, Mode::Register>(shape)
                                         : integerFunction<Code, L, Mode::IntegerNode>(shape);
}

template <int Code> TypedRounds::IntegerFunction integerFunction(const StepShape& shape)
{
    return shape.left == Mode::Register ? integerFunction<Code, Mode::Register>(shape)
                                        : integerFunction<Code, Mode::IntegerNode>(shape);
}

TypedRounds::IntegerFunction integerFunction(int code, const StepShape& shape)
{
    switch (code) {
    case operator_codes::kAdd:
        return integerFunction<1>(shape);
    case operator_codes::kSubtract:
        return integerFunction<2>(shape);
    default:
        return integerFunction<kNegate>(shape);
    }
}

// The kind of value a register holds while the rounds run: an integer or
// a number, and the subtype whose places sums take.
struct Kind {
    bool integer = false;
    qshort subtype = 0;

    qshort places() const { return static_cast<qshort>(subtype & kSubtypePlacesMask); }
    bool operator==(const Kind&) const = default;
};

Kind kindOf(const PlainNumber& value)
{
    return { value.integer, value.subtype };
}

// The subtype setNumber gives a number of the places given.
qshort numberSubtype(qshort places)
{
    return places == kSubtypeDefault ? static_cast<qshort>(kFloatingPlaces)
                                     : static_cast<qshort>(places & kSubtypePlacesMask);
}

} // namespace

bool TypedRounds::compile(const std::vector<TypedCalculationInput>& body, PlainNumber* loopRegister,
    const TypedStoreShape& loopShape, const PlainNumber* temporaries, const PlainNumber* temporariesEnd)
{
    m_compiled = false;
    m_nodes.clear();
    m_calculations.clear();
    m_entry.clear();
    m_divisors.clear();
    m_cells.clear();
    size_t stepCount = 0;
    size_t cellCount = 0;
    for (const TypedCalculationInput& calculation : body) {
        stepCount += calculation.steps.size() + calculation.lists.size();
        cellCount += calculation.lists.size();
    }
    m_nodes.reserve(stepCount);
    m_cells.reserve(cellCount);
    // The registers the body stores into; every other register keeps its
    // value while the rounds run.
    auto stored = [&](const PlainNumber* reg) {
        if (reg == loopRegister)
            return true;
        return std::any_of(body.begin(), body.end(),
            [reg](const TypedCalculationInput& calculation) { return calculation.target == reg; });
    };
    // The kind each register holds at this point of a round.
    std::vector<std::pair<const PlainNumber*, Kind>> held;
    auto kindNow = [&](const PlainNumber* reg) -> Kind& {
        for (auto& [known, kind] : held)
            if (known == reg)
                return kind;
        held.emplace_back(reg, kindOf(*reg));
        m_entry.push_back({ reg, reg->integer, reg->subtype });
        return held.back().second;
    };
    kindNow(loopRegister);
    struct Value {
        Kind kind;
        Mode mode = Mode::Register;
        Operand operand;
        const PlainNumber* reg = nullptr; // Register: the register read
        bool readsTarget = false; // reads the register the calculation stores into
    };
    for (const TypedCalculationInput& calculation : body) {
        // What the calculation's temporaries, list cells and arguments hold
        // (the latest value written to each register first).
        std::vector<std::pair<const PlainNumber*, Value>> temporary;
        auto operandOf = [&](const PlainNumber* reg, Value& value) {
            for (auto it = temporary.rbegin(); it != temporary.rend(); ++it)
                if (it->first == reg) {
                    value = it->second;
                    return true;
                }
            if (reg >= temporaries && reg < temporariesEnd)
                return false;
            value.kind = kindNow(reg);
            value.mode = Mode::Register;
            value.operand = { &reg->number, &reg->integerValue, nullptr };
            value.reg = reg;
            value.readsTarget = reg == calculation.target;
            return true;
        };
        // The list cells, read where the steps take them: each of the kind
        // its register holds from the last round's read.
        for (const TypedListInput& list : calculation.lists) {
            Value value;
            value.kind = kindOf(*list.out);
            ListCell cell { list.reader, nullptr, list.line, list.column, value.kind.subtype };
            if (list.lineRegister) {
                if (!kindNow(list.lineRegister).integer)
                    return false;
                cell.lineRegister = &list.lineRegister->integerValue;
            }
            m_cells.push_back(cell);
            Node node;
            node.cell = &m_cells.back();
            if (value.kind.integer)
                node.integer = &integerCell;
            else
                node.number = &numberCell;
            m_nodes.push_back(node);
            value.mode = value.kind.integer ? Mode::IntegerNode : Mode::NumberNode;
            value.operand = { nullptr, nullptr, &m_nodes.back() };
            temporary.emplace_back(list.out, value);
        }
        for (const TypedStepInput& step : calculation.steps) {
            Value left;
            Value right;
            if (step.code == kArgument) {
                // A parameter takes its integer argument as it is: the
                // called method's steps read the argument's own value.
                if (!operandOf(step.left, left) || !left.kind.integer)
                    return false;
                temporary.emplace_back(step.out, left);
                continue;
            }
            const bool negate = step.code == kNegate;
            if ((!negate && (step.code < 1 || step.code > 4)) || !operandOf(step.left, left)
                || (!negate && !operandOf(step.right, right)))
                return false;
            if (negate)
                right = left;
            Node node;
            node.left = left.operand;
            node.right = right.operand;
            Value out;
            const bool integers = left.kind.integer && right.kind.integer;
            StepShape shape;
            shape.left = left.mode;
            shape.right = right.mode;
            shape.rightFirst = left.readsTarget && !right.readsTarget;
            out.readsTarget = left.readsTarget || right.readsTarget;
            if (integers && step.code != 3 && step.code != 4) {
                // A sum, difference or negation of integers: an integer
                // while it fits.
                out.kind = { true, 0 };
                node.integer = integerFunction(step.code, shape);
            } else {
                if (step.code == 3 || step.code == 4) {
                    out.kind = { false, numberSubtype(kSubtypeDefault) };
                } else if (negate) {
                    out.kind = { false, numberSubtype(left.kind.places()) };
                } else {
                    out.kind = { false, numberSubtype(std::max(left.kind.places(), right.kind.places())) };
                }
                // Integers cannot multiply or divide past the limits; a
                // divisor kept in a register the body never stores into
                // is the same in every round.
                shape.check = step.code == 4;
                if (shape.check && right.mode == Mode::Register && !stored(right.reg) && right.reg->number != 0) {
                    shape.check = false;
                    m_divisors.push_back(right.reg);
                }
                shape.clamp = !integers;
                node.number = numberFunction(step.code, shape);
            }
            m_nodes.push_back(node);
            out.mode = out.kind.integer ? Mode::IntegerNode : Mode::NumberNode;
            out.operand = { nullptr, nullptr, &m_nodes.back() };
            temporary.emplace_back(step.out, out);
        }
        Value result;
        if (!operandOf(calculation.result, result) || result.mode == Mode::Register)
            return false;
        // The store keeps the value in the register only as the value
        // library showed for values of this kind and subtype; a number
        // that the number's store does not keep may be a whole number
        // that an integer local takes as that integer.
        auto fits = [&result](const TypedStoreShape& shape) {
            return shape.inPlace && shape.valueSubtype == result.kind.subtype;
        };
        if (result.kind.integer && fits(calculation.integer)) {
            kindNow(calculation.target) = { true, calculation.integer.registerSubtype };
            m_calculations.push_back(
                { result.operand.node, Store::Integer, calculation.target, calculation.integer.registerSubtype });
        } else if (!result.kind.integer && fits(calculation.number)) {
            kindNow(calculation.target) = { false, calculation.number.registerSubtype };
            m_calculations.push_back(
                { result.operand.node, Store::Number, calculation.target, calculation.number.registerSubtype });
        } else if (!result.kind.integer && fits(calculation.whole)) {
            kindNow(calculation.target) = { true, 0 };
            m_calculations.push_back({ result.operand.node, Store::Whole, calculation.target, 0 });
        } else {
            return false;
        }
    }
    // The loop's step stores an integer into an integer.
    Kind& loop = kindNow(loopRegister);
    if (!loop.integer || !loopShape.inPlace || loopShape.valueSubtype != 0)
        return false;
    loop = { true, loopShape.registerSubtype };
    m_loop = loopRegister;
    m_loopSubtype = loopShape.registerSubtype;
    // Every round must start with the kinds the first one starts with.
    for (const Held& entry : m_entry)
        if (kindNow(entry.reg) != Kind { entry.integer, entry.subtype })
            return false;
    m_compiled = true;
    return true;
}

bool TypedRounds::kindsHold() const
{
    if (!m_compiled)
        return false;
    for (const Held& entry : m_entry)
        if (entry.reg->integer != entry.integer || entry.reg->subtype != entry.subtype)
            return false;
    return std::none_of(
        m_divisors.begin(), m_divisors.end(), [](const PlainNumber* divisor) { return divisor->number == 0; });
}

TypedRounds::Outcome TypedRounds::run(int64_t step, double end, bool rising)
{
    Outcome outcome;
    State state;
    const Calculation* const begin = m_calculations.data();
    const Calculation* const stop = begin + m_calculations.size();
    PlainNumber& loop = *m_loop;
    const qshort loopSubtype = m_loopSubtype;
    qulong rounds = 0;
    for (;;) {
        const Calculation* calculation = begin;
        for (; calculation != stop; ++calculation) {
            const Node& root = *calculation->root;
            PlainNumber& target = *calculation->target;
            if (calculation->store == Store::Integer) {
                const int64_t x = root.integer(root, state);
                if (state.stopped)
                    break;
                target.number = static_cast<double>(x);
                target.integerValue = static_cast<qlong>(x);
                target.integer = true;
            } else {
                const double x = root.number(root, state);
                if (state.stopped)
                    break;
                if (calculation->store == Store::Number) {
                    target.number = x;
                    target.integer = false;
                } else {
                    // A whole number within the integers, else the fused
                    // steps store it.
                    qlong whole = 0;
                    if (!wholeIntegerOf(x, whole)) {
                        state.stopped = true;
                        break;
                    }
                    // As the fused steps store it: -0 lands as 0.
                    target.setInteger(whole);
                }
            }
            target.subtype = calculation->registerSubtype;
        }
        if (state.stopped) {
            outcome.stoppedAt = static_cast<size_t>(calculation - begin);
            break;
        }
        // End for: the loop variable steps on while it stays an integer.
        const int64_t sum = static_cast<int64_t>(loop.integerValue) + step;
        if (sum <= -2147483647 || sum >= 2147483647) {
            outcome.stoppedAt = static_cast<size_t>(stop - begin);
            break;
        }
        const auto x = static_cast<double>(sum);
        loop.number = x;
        loop.integerValue = static_cast<qlong>(sum);
        loop.integer = true;
        loop.subtype = loopSubtype;
        ++rounds;
        if (rising ? x > end : x < end) {
            outcome.ended = true;
            break;
        }
    }
    outcome.rounds = rounds;
    return outcome;
}
