#pragma once

// Regular expressions of the pattern-match function: a compiler into a
// small node program and a backtracking matcher, both on 32-bit characters
// ended by a character 0.
//
// The dialect: ^ $ . [set] [^set] ( ) | ? + * and \ are special; \ makes
// the next character literal (so \d is "d"); { is plain; at most 9 groups;
// x* and x+ need an x that cannot match nothing; two repetition operators
// in a row are an error. Alternatives are tried from the left and the
// first that leads to a match wins; * and + are greedy.
//
// Program: unit 0 is the check number 156, then the nodes. A node is its
// kind and the offset of the next node in two units (the high unit's low 7
// bits, then the low unit's 8 bits: 15 bits in all; a back link counts
// backwards), followed for exact strings and sets by a 0-ended string.

#include <memory>
#include <string>
#include <vector>

#include "common/qtypes.h"

namespace vxregex {

constexpr qulong kCheckNumber = 156;
constexpr int kMaxGroups = 10; // group 0 is the whole match

struct Program {
    std::vector<qulong> units;
    qchar first = 0; // every match begins with this character (0: unknown)
    bool anchored = false;
    // The longest exact string every match contains (an index into units;
    // 0 when none), used to reject a text before matching.
    size_t must = 0;
    size_t mustLength = 0;
    // When every match begins with one character of a set (a set, or a
    // set or character repeated with +), the set's operand: positions whose
    // character is not in it are skipped. 0 when unknown.
    size_t startSet = 0;
    bool startSetNegated = false;
    // Otherwise, when every match begins with one of a few characters (the
    // first characters of alternatives, of groups, of a repetition with +),
    // those characters, sorted; empty when unknown.
    std::vector<qulong> startChars;
};

struct Match {
    // Offsets into the text; -1 when a group took no part.
    long start[kMaxGroups];
    long end[kMaxGroups];
};

// Compiles a 0-ended pattern; null with the message on error.
std::unique_ptr<Program> regcomp(const qchar* pattern, std::string& error);

enum class ExecResult { NoMatch, Match, Bounded };

// Searches text from `from` (a position inside it); ^ matches at `from`,
// the start of this search. Offsets in the match count from text. The
// matcher keeps its backtracking on the heap; Bounded when it went past its
// step budget and gave up.
ExecResult regexec(const Program* program, const qchar* text, const qchar* from, Match& match, std::string& error);

} // namespace vxregex
