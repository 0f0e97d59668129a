/*
 * Bridges test cases and the calculation engine. Strings of type letters become column definitions
 * for a frame's locals, and the calculation or method text is compiled to bytes before the engine
 * sees it. Single calculations go through calcValue against one long-lived frame, while whole
 * methods get a thread and frame of their own for each call. Both routes install an execution
 * state as the current one and reset it to null afterwards, so runCalcMethod called while a
 * harness is alive leaves that harness without a current state.
 */
#include "calc_harness.h"

#include <gtest/gtest.h>

#include "calculation/calculation.h"
#include "method_assembler.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"

std::string textOf(fldval& value)
{
    str255 text;
    value.getText(text, qfalse);
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i) {
        const qulong c = text[i];
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out += "\\u{" + std::to_string(c) + "}";
    }
    return out;
}

void setAsciiText(fldval& value, const std::string& text)
{
    value.reset();
    value.setEncoded(0, reinterpret_cast<const qbyte*>(text.data()), static_cast<qlong>(text.size()));
}

rdeftype* localDefinitions(const std::string& kinds)
{
    auto* definitions = new rdeftype();
    qshort column = 0;
    for (char kind : kinds) {
        // Cleared for each letter, so a length or subtype set for one column does not carry over
        // to the next.
        crbFieldInfo info {};
        switch (kind) {
        case 'N':
            info.type = fftNumber;
            info.subtype = kSubtypeDefault;
            break;
        case 'P': // a number of 2 decimal places
            info.type = fftNumber;
            info.subtype = 2;
            break;
        case 'Y':
            info.type = fftInteger;
            info.subtype = kSubtypeShort;
            break;
        case 'C':
            info.type = fftCharacter;
            info.length = kDefaultColumnLength;
            break;
        case 'L':
            info.type = fftList;
            break;
        case 'T': // a character of 300 characters at most
            info.type = fftCharacter;
            info.length = 300;
            break;
        case 'B':
            info.type = fftBinary;
            info.length = kDefaultColumnLength;
            break;
        case 'D':
            info.type = fftDate;
            info.subtype = 1;
            break;
        default:
            info.type = fftInteger;
            break;
        }
        // Columns count from 1: "NC" makes column 1 a number named v1 and column 2 a character
        // named v2.
        definitions->setColInfo(++column, info);
        // Named v1, v2, ... so that entries can find them by name.
        str80 name;
        const std::string text = "v" + std::to_string(column);
        // Widened to 32 bits per character first, because the cast below reads the buffer as qchar
        // units.
        const std::u32string wide(text.begin(), text.end());
        name.set(reinterpret_cast<const qchar*>(wide.data()), static_cast<qshort>(wide.size()), 1);
        definitions->setColName(column, name);
    }
    return definitions;
}

CalcHarness::CalcHarness(const std::string& kinds)
    : m_state(std::make_unique<tExecState>())
{
    setCurrentExecState(m_state.get());
    auto code = std::make_unique<tMethodCode>();
    code->bytes = { 0 };
    code->variables = localDefinitions(kinds);
    m_frame = createFrame(MethodLocation {}, std::move(code));
}

CalcHarness::~CalcHarness()
{
    // The frame goes while its state is still current. The pointer is then cleared before m_state
    // frees the state, so it is not left dangling.
    destroyFrame(m_frame);
    setCurrentExecState(nullptr);
}

qlong CalcHarness::evaluate(const std::string& calculation, fldval& result, qushort kind)
{
    methodasm::Bytes bytes;
    std::string error;
    // Only kind 1 is compiled from assembler text; for other kinds the string's bytes are passed
    // on as they are.
    if (kind == 1) {
        // A failed compilation marks the test as failed but does not stop it, so calcValue still
        // runs on whatever bytes holds.
        EXPECT_TRUE(methodasm::compileCalculation(calculation, bytes, error)) << error;
    } else {
        bytes.assign(calculation.begin(), calculation.end());
    }
    return calcValue(m_frame->location, kind, { bytes.data(), static_cast<qlong>(bytes.size()) }, result);
}

std::string CalcHarness::text(const std::string& calculation)
{
    fldval result;
    const qlong error = evaluate(calculation, result);
    if (error)
        return "error " + std::to_string(error);
    return textOf(result);
}

void CalcHarness::setLocal(qshort column, fldval& value)
{
    m_frame->locals->storeValue(column, value);
}

void CalcHarness::local(qshort column, fldval& out)
{
    fldval shallow;
    m_frame->locals->getValue(column, fftCharacterArgument, kSubtypeDefault, shallow);
    out.reset();
    out.assignRef(shallow);
    // Done last, so that out keeps its value independently of the local it was read from.
    out.makeOwnCopy();
}

MethodOutcome runCalcMethod(const std::string& method, const std::string& locals)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(method);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    tExecState state;
    setCurrentExecState(&state);
    // Threads run once the task definitions have come.
    const bool ownDefinitions = !executiveProcess().taskDefinitions;
    // Definitions that already exist are used and left in place; only those created here are
    // deleted at the end.
    if (ownDefinitions) {
        qshort error = 0;
        executiveProcess().taskDefinitions = new crbtype(&error);
    }
    auto code = std::make_unique<tMethodCode>();
    code->bytes = assembly.bytes;
    code->variables = localDefinitions(locals);
    tMethodThread* thread = createThread();
    tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
    fldval result;
    // Must be set before the thread runs. It points to a variable of this function, so the run has
    // to finish before returning.
    frame->resultValue = &result;
    pushFrame(thread, frame);
    runThreads(thread);
    MethodOutcome outcome;
    // Copied out before destroyThread, since the list is a member of the thread.
    outcome.errors = thread->reportedErrors;
    outcome.text = textOf(result);
    destroyThread(thread);
    setCurrentExecState(nullptr);
    if (ownDefinitions) {
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
    }
    return outcome;
}
