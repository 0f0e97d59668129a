#pragma once

// Typed rounds of a fused loop. When every local a fused body reads or
// stores holds the same kind of value (an integer, or a number of one
// subtype) at the end of a round as at its start, the kind of every step's
// operands is known before the rounds run: a sum of two integers is an
// integer unless it overflows, a product or quotient is a number of
// floating places, and a number's places follow from its operands'. Such a
// body is compiled once into a tree per calculation whose nodes know their
// operands' kinds: integers are added as integers, numbers as doubles, and
// each value stays in a machine register from its operands to the store.
// The tests the kinds make needless are left out (a product of two
// integers cannot pass the limits, a literal divisor other than 0 cannot
// divide by 0). A call of the body runs as the called method's steps over
// its arguments (each an integer, which the parameter takes as it is); a
// list cell is read where its node stands, and must be of the kind the
// last round read.
//
// What depends on a value rather than its kind (an integer sum that
// overflows, a divisor of 0, the negation of the smallest integer, the loop
// variable leaving the integers, a list cell of another kind or none)
// stops the typed rounds before that
// calculation: its temporaries have no effect, and the fused rounds' own
// steps take it from there, as they would have without the typed rounds.
// The stores are the fused rounds' stores that keep the value in its
// register (the value library showed how such a value lands in the
// column), a number stored into an integer local included while it is a
// whole number within the integers; any other store leaves the body
// untyped.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "calculation/plain_form.h"
#include "common/qtypes.h"

// One step of the fused rounds' register form: code 1 to 4 (+ - * /) or
// 25 (unary minus) of the operands into the temporary out, or 26 (an
// argument of a call: the left operand, an integer, into out, a register
// the called method's steps read as its parameter).
struct TypedStepInput {
    qshort code = 0;
    const PlainNumber* out = nullptr;
    const PlainNumber* left = nullptr;
    const PlainNumber* right = nullptr;
};

// How a store into a local's register keeps a value of one kind: usable
// when the value library showed it, for values of subtype valueSubtype;
// the register then reads back with registerSubtype.
struct TypedStoreShape {
    bool inPlace = false;
    qshort valueSubtype = 0;
    qshort registerSubtype = 0;

    bool operator==(const TypedStoreShape&) const = default;
};

// A cell of a list read before a calculation's steps: the line from a
// local's register (which must hold an integer) or a number, the list's
// column, and the register the fused steps read it into, whose value now
// (the cell of the last round) gives the kind every later read must have.
struct TypedListInput {
    PlainListReader* reader = nullptr;
    const PlainNumber* lineRegister = nullptr;
    qlong line = 0;
    qshort column = 0;
    const PlainNumber* out = nullptr;
};

// A calculation of the body: its list reads, its steps, the register
// holding its value and
// the local register it stores into with that local's store shapes (of an
// integer, of a number, and of a number that is a whole number within the
// integers into an integer local, which then holds that integer).
struct TypedCalculationInput {
    std::vector<TypedListInput> lists;
    std::vector<TypedStepInput> steps;
    const PlainNumber* result = nullptr;
    PlainNumber* target = nullptr;
    TypedStoreShape integer;
    TypedStoreShape number;
    TypedStoreShape whole;
};

class TypedRounds {
public:
    TypedRounds() = default;
    TypedRounds(const TypedRounds&) = delete;
    TypedRounds& operator=(const TypedRounds&) = delete;

    // Compiles the body for the kinds the registers hold now; false when a
    // step's or store's kind is not known before it runs, or a round would
    // leave a local with another kind than it starts with. Temporaries are
    // the registers from temporaries to temporariesEnd; any other operand
    // is a local's or a literal's register. The loop variable's register
    // takes its integer through loopShape.
    bool compile(const std::vector<TypedCalculationInput>& body, PlainNumber* loopRegister,
        const TypedStoreShape& loopShape, const PlainNumber* temporaries, const PlainNumber* temporariesEnd);

    bool compiled() const { return m_compiled; }

    // Whether the registers hold the kinds the body was compiled for.
    bool kindsHold() const;

    // How calculation k stores its value: an integer, a number, or a
    // number into an integer local (a value that is no whole number
    // within the integers stops the rounds before the calculation).
    enum class Store : qbyte { Integer, Number, Whole };
    Store storeOf(size_t k) const { return m_calculations[k].store; }

    struct Outcome {
        qulong rounds = 0; // whole rounds run, loop step included
        size_t stoppedAt = 0; // the calculation the fused steps go on with
        bool ended = false; // the loop variable passed the end
    };

    // Runs rounds from the start of one, the loop variable stepping by
    // step (a whole number) towards end, until the loop ends or a value
    // needs the fused steps: then stoppedAt is the calculation they take
    // up (the count of calculations for the loop's step).
    Outcome run(int64_t step, double end, bool rising);

    // A node of a calculation's tree: its function, which knows its own
    // and its operands' kinds, and its operands (a register's value, or a
    // node evaluated first).
    struct State {
        bool stopped = false;
    };
    struct Node;
    using NumberFunction = double (*)(const Node&, State&);
    using IntegerFunction = int64_t (*)(const Node&, State&);
    struct Operand {
        const double* number = nullptr;
        const qlong* integer = nullptr;
        const Node* node = nullptr;
    };
    // A list cell a node reads: where, and the kind (integer or number of
    // subtype) the read must give for the rounds to go on.
    struct ListCell {
        PlainListReader* reader = nullptr;
        const qlong* lineRegister = nullptr;
        qlong line = 0;
        qshort column = 0;
        qshort subtype = 0;
    };
    struct Node {
        NumberFunction number = nullptr;
        IntegerFunction integer = nullptr;
        Operand left;
        Operand right;
        const ListCell* cell = nullptr;
    };

private:
    struct Calculation {
        const Node* root = nullptr;
        Store store = Store::Number;
        PlainNumber* target = nullptr;
        qshort registerSubtype = 0;
    };
    struct Held {
        const PlainNumber* reg = nullptr;
        bool integer = false;
        qshort subtype = 0;
    };

    bool m_compiled = false;
    std::vector<Node> m_nodes; // never resized after compile: nodes point into it
    std::vector<ListCell> m_cells; // the same
    std::vector<Calculation> m_calculations;
    std::vector<Held> m_entry; // the kinds the body was compiled for
    std::vector<const PlainNumber*> m_divisors; // divisors known not to be 0
    PlainNumber* m_loop = nullptr;
    qshort m_loopSubtype = 0;
};
