#pragma once

// An assembled method run by the run loop in a frame whose locals are set
// beforehand and read afterwards: the locals' kinds as CalcHarness takes
// them (I integer, Y byte integer, N number, P number of 2 places, C
// character, L list, B binary, D date), named v1, v2, ...

#include <memory>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"

class tTULBform;
struct tExecState;
struct tMethodFrame;
struct tMethodThread;

class MethodRun {
public:
    // form: the method's form (a stand-in pointer for tests whose form
    // tulbmain never sees), or null.
    MethodRun(const std::string& method, const std::string& locals, tTULBform* form = nullptr);
    ~MethodRun();
    MethodRun(const MethodRun&) = delete;
    MethodRun& operator=(const MethodRun&) = delete;

    // Before run(): a local's value (copied).
    void setLocal(qshort column, fldval& value);
    // Runs the thread until it ends or must wait.
    void run();

    std::string resultText();
    const std::vector<qlong>& errors() const { return m_errors; }
    // After run(): a local's text, and its type, subtype and text.
    std::string localText(qshort column);
    std::string describeLocal(qshort column);
    // Every local described, one per line.
    std::string describeLocals();

    tMethodThread* thread() { return m_thread; }
    tMethodFrame* frame() { return m_frame; }
    tExecState* state() { return m_state.get(); }

private:
    std::unique_ptr<tExecState> m_state;
    bool m_ownDefinitions = false;
    tMethodThread* m_thread = nullptr;
    tMethodFrame* m_frame = nullptr;
    // The locals as the frame left them (the frame is gone after the run).
    std::unique_ptr<class crbtype> m_locals;
    qshort m_count = 0;
    fldval m_result;
    std::vector<qlong> m_errors;
    bool m_ran = false;
};
