#pragma once

// Notation paths for the method assembler: the byte form in which the
// server compiles a path of attribute steps into calculations.
//
//   "~" 0 count, then the steps. A step header: bits 0-2 the kind (2: the
//   kind follows in the next byte), bits 3-5 the length class (0-4 the
//   length itself, 5 a length byte follows, 6 a 16-bit big-endian length
//   follows), bit 6 flag A, bit 7 flag B; then the data.
//
// Path text: steps separated by dots, each optionally followed by !A
// and/or !B for its flags:
//
//   [77]          an attribute id (kind 0)
//   'box'         a name the current item may find at once (kind 1)
//   "box"         a name step (kind 4)
//   v3            a variable number (kind 3)
//   {text}        a computed name: literal text, with calculations in
//                 square brackets ({f[L1]}); "[//calc]" marks a separated
//                 one (kind 5)
//   (calc, ...)   a call with compiled parameters, each followed by the
//                 end code 0; () none (kind 6)
//   #12           a number (kind 7)
//   $name         a member name (kind 8)
//
// For example ~[77].[151]."box".[1] or ~[60].[491].[41](400).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace methodasm {

struct PathStep {
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    bool flagA = false;
    bool flagB = false;
};

// The header, escaped kind, length and data of one step.
std::vector<uint8_t> pathStepBytes(const PathStep& step);
// "~" 0 count and the steps; empty when there are none or more than 255.
std::vector<uint8_t> notationPath(const std::vector<PathStep>& steps);
// A number as 1, 2 or 4 big-endian bytes.
std::vector<uint8_t> pathNumber(uint32_t value);
// Parses path text (after the "~"); false with a message. The level is the
// method's (method_assembler.h), for the variables of call parameters and
// computed names.
bool compileNotationPath(std::string_view text, std::vector<uint8_t>& out, std::string& error, int level = 0);

} // namespace methodasm
