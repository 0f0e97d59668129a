#pragma once

// A method frame with local variables of chosen types, in which
// calculations written for the method assembler are evaluated through
// calcValue, and whole methods are run by the run loop.

#include <memory>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"

struct tMethodFrame;
struct tExecState;
class rdeftype;

std::string textOf(fldval& value);
void setAsciiText(fldval& value, const std::string& text);

// Definitions of local variables named v1, v2, ...: one letter per local,
// I integer, N number, P number of 2 places, Y integer of one byte,
// C character, T character of 300 characters, L list, B binary, D date.
rdeftype* localDefinitions(const std::string& kinds);

class CalcHarness {
public:
    // kinds: one letter per local variable: I integer, N number, P number
    // of 2 places, C character, L list, B binary, D date.
    explicit CalcHarness(const std::string& kinds = "IIIINNCCLBD");
    ~CalcHarness();
    CalcHarness(const CalcHarness&) = delete;
    CalcHarness& operator=(const CalcHarness&) = delete;

    // Evaluates the calculation (assembler syntax); the error calcValue
    // returned.
    qlong evaluate(const std::string& calculation, fldval& result, qushort kind = 1);
    // The result's text, or "error N".
    std::string text(const std::string& calculation);
    void setLocal(qshort column, fldval& value);
    void local(qshort column, fldval& out);
    tMethodFrame* frame() { return m_frame; }

private:
    std::unique_ptr<tExecState> m_state;
    tMethodFrame* m_frame = nullptr;
};

struct MethodOutcome {
    std::string text;
    std::vector<qlong> errors;
};
// Runs an assembled method in a new thread; its Quit method value and the
// errors reported.
MethodOutcome runCalcMethod(const std::string& method, const std::string& locals = "IIIINNCC");
