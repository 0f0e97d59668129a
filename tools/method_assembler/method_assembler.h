#pragma once

// The method assembler: a test tool that stands in for the server's method
// compiler. It turns readable method text into the byte forms that the
// client method executive reads: command records whose data is the packed
// record of a parameter row, calculation streams, variable tokens and value
// lists. It is written from the byte layouts alone and shares with the
// executive only the table of codes and their names
// (executive/codes/method_codes.h), so that tests compare the executive's
// reading against an independent writer.
//
// Method text, one command a line ('#' starts a comment line):
//
//   Calculate L1 as L1 + 2 * (L2 - 1)
//   (a target written as a function call, concatenateItem('l', 'Var'),
//   goes into column 5 as a calculation, with no first reference: the
//   executive assigns to the item that calculation's value came from)
//   If L1 > 3 / Else if L1 = 0 / Else / End if
//   If flag / If not flag / Until flag / Until not flag / Until never
//   Repeat / Until <calc>
//   While <calc> / End while
//   For L1 from <calc> to <calc> [step <calc>] [kind <n>] / End for
//   (column 1 a value list of kind 62, or of kind n with an empty text
//   before the start)
//   Switch <calc> / Case <calc>[, <calc>...] / Default / End switch
//   Break to end of loop / Break to end of switch / Jump to start of loop
//   Quit method [<calc>] / Set return value <calc>
//   OK message <calc or: text <text with [calc]s>> [[binary] title <calc>]
//   [options n[, n]] (also Yes/No
//   message and No/Yes message; option 1 icon, 2 beep, 3 Cancel; the title
//   in a calculation column, or with "binary" in a binary one) / Beep
//   On <code or 'name'>[, ...] / On default
//   Quit event handler [options n[, n]] (1 discards the event, 2 passes
//   it on)
//   Do method <name or number> [kind <k>] [with <calc>, ...] [returns <var>]
//   (a number is a method number; kind 0 unqualified, 77 form, 89 object;
//   'quoted text' or a parenthesised calculation gives the name as a
//   calculation, for any length of name)
//   Do method of item <calc> [returns <var>]
//   Do inherited [returns <var>]
//   Breakpoint / Trace on / Trace off / Send to trace log <calc> /
//   Debug setting
//   Command <number> [<hex bytes of the record's data>]
//   Level <n>: the method's level (its class index) for the lines after
//   it; at a level whose remainder by 256 is not 0, local variables,
//   instance variables and event parameters are written in item form, as
//   the server writes them there (see variableToken)
//   Byte 0 <hex pair>: byte 0 of the method, which the executive does not
//   read (0 otherwise)
//
// Calculations are infix: integers and decimals, 'text' (a doubled quote
// stands for one), + - * / ( ), > < <> = >= <=, & (and), | (or), unary
// minus, and variables: L<n> a local (scope 127), I<n> an instance
// variable (126), E<n> an event parameter (119), #<c> a hash variable
// (100), V<scope>.<column> any other. Built-in functions are written by
// name or as @<code>, with their arguments between parentheses separated
// by commas (dayOfMonth(#d), choose(1, 'a', 'b'), @39(x)); $name is a
// named constant and {name} an entry found by name; ~ starts a notation
// path (notation_path.h: ~[77].[151]."box".[1]); `hex` writes its bytes
// into the stream as they stand (control bytes, a code in the "}" form, a
// raw operand run, trailing bytes). The stream is written
// in the order read: the executive's evaluator applies the precedence.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace methodasm {

using Bytes = std::vector<uint8_t>;

// A command record: 16-bit big-endian number, length byte L, then a 16-bit
// (L = 254) or 32-bit (L = 255) big-endian length, then the data.
Bytes commandRecord(uint16_t command, const Bytes& data);

// A cell of a parameter row.
// Binary cells are of stored type 12; calculation cells (column 5 of a
// record, a title or a target) of stored type 19.
struct Cell {
    enum class Kind { Empty, Integer, Binary, Calculation } kind = Kind::Empty;
    int32_t integer = 0;
    Bytes bytes;

    static Cell empty() { return {}; }
    static Cell number(int32_t value) { return { Kind::Integer, value, {} }; }
    static Cell binary(Bytes value) { return { Kind::Binary, 0, std::move(value) }; }
    static Cell calculation(Bytes value) { return { Kind::Calculation, 0, std::move(value) }; }
};

// The packed record of a row that is no list's: header size 0, the cells,
// the end tag 0xE0. An empty cell is the tag 0x27 (an empty value, as the
// row writer writes one); empty cells at the end are left to the end tag.
Bytes packRow(const std::vector<Cell>& columns);

// A raw parameter column: its 16-bit kind, then its bytes.
Bytes rawParameter(uint16_t kind, const Bytes& bytes);

// The byte form of a variable reference: 2 bytes for a scope below 128
// with a column below 256, else 7 bytes.
Bytes variableToken(int32_t scope, int32_t column);
// The item form of a local variable (127), event parameter (119) or
// instance variable (126), written in methods at a level: the path "~" 0
// 3, the group's owner (the root [60], or [77] the method's form for
// instance variables), the group as an implicit step ([491], [87] or
// [146]) and the variable's number as a kind-3 step. Empty for another
// scope.
Bytes itemFormToken(int32_t scope, int32_t column);
// Whether a method at this level writes its variables in item form.
inline bool levelUsesItemForm(int level)
{
    return level % 256 != 0;
}

// A value list: the count, then for each value its type with a 1-byte
// length, or (type | 0x80) with a 16-bit big-endian length above 255.
struct ListValue {
    uint8_t type;
    Bytes bytes;
};
Bytes valueList(const std::vector<ListValue>& values);

// Compiles an infix calculation into its stream; false with a message.
// The level is the method's (Level above).
bool compileCalculation(std::string_view text, Bytes& out, std::string& error, int level = 0);
// Parses a variable name (L7, I300, #e, E2, V100.5) or a notation path
// (~[77].[946]) into its token; L, I and E in item form at a level that
// asks for it. V<scope>.<column> is written as the token it names at any
// level.
bool compileVariable(std::string_view text, Bytes& out, std::string& error, int level = 0);

struct Assembly {
    Bytes bytes; // the method's command bytes (byte 0 unread)
    std::string error; // empty on success
    int errorLine = 0;
};
// With checkBlocks, every flow block must be closed and every Else, Case
// and end must have its opening (the command-line assembler asks for it;
// tests of the executive assemble unmatched blocks on purpose).
Assembly assembleMethod(std::string_view text, bool checkBlocks = false);

} // namespace methodasm
