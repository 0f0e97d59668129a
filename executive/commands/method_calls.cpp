#include "commands/method_calls.h"

#include <memory>
#include <new>
#include <vector>

#include "calculation/calculation.h"
#include "commands/debugger.h"
#include "notation/notation_calls.h"
#include "notation/notation_item.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_notation.h"
#include "values/command_record.h"
#include "values/method_frame.h"
#include "values/variables.h"

namespace {

// The parameter count of an item call made without parameters.
constexpr qlong kCalledWithoutParameters = -999;

// Evaluates the arguments (values from first on) into the frame's parameter
// array; an argument that is a variable keeps a reference to it beside its
// value, so that a server method can write back to it.
void keepArguments(tMethodFrame& frame, const ValueList& values, qshort first, const MethodLocation& caller)
{
    for (qshort n = first; n <= values.count(); ++n) {
        qbyte type = 0;
        ByteSpan bytes;
        if (!values.value(n, type, bytes))
            break;
        auto value = std::unique_ptr<fldval>(new (std::nothrow) fldval());
        if (!value)
            break;
        tVarRef variable;
        if (type == kVariableToken) {
            qlong consumed = 0;
            if (variable.fromBytes(caller, bytes.data, bytes.length, consumed))
                variable.read(*value);
            else
                variable.clear();
        } else {
            calcValue(caller, type, bytes, *value);
        }
        frame.parameters.push_back(std::move(value));
        frame.parameterVariables.push_back(variable);
    }
    frame.hasParameterArray = true;
}

// Pushes a frame for the call on the thread; the first reference of the
// command receives the method's return value.
void pushCall(tCommand& command, const MethodLocation& caller, tMethodThread* thread, const MethodLocation& target,
    const CallDescription& call, const ValueList* values, qshort firstArgument)
{
    tMethodFrame* frame = createFrame(target, nullptr);
    if (!frame)
        return;
    frame->call = call;
    if (values)
        keepArguments(*frame, *values, firstArgument, caller);
    frame->calledQualified = call.kind != kCallUnqualified ? 1 : 0;
    const ByteSpan reference = command.referenceBytes(false);
    qlong consumed = 0;
    if (reference.length == 0 || !frame->returnReference.fromBytes(caller, reference.data, reference.length, consumed))
        frame->returnReference.clear();
    frame->returnMode = 1;
    pushFrame(thread, frame);
}

// "$objs.<object>.<method>": the method of the subform object named on the
// calling form goes to that subform's form. 0 when the name has no such
// form or the call is made; 25158 when the method's name does not begin
// with "$", 25156 when the object is not a subform.
qlong subformCall(const MethodLocation& location, CallDescription& call, MethodLocation& target)
{
    static const char kPrefix[] = "$objs.";
    const qshort prefixLength = static_cast<qshort>(sizeof kPrefix - 1);
    const str255& name = call.name;
    if (name.length() <= prefixLength)
        return 0;
    for (qshort i = 0; i < prefixLength; ++i) {
        qchar c = name[static_cast<qshort>(i + 1)];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != static_cast<qchar>(kPrefix[i]))
            return 0;
    }
    qshort dot = 0;
    for (qshort i = prefixLength + 1; i <= name.length() && dot == 0; ++i)
        if (name[i] == '.')
            dot = i;
    if (dot == 0)
        return 0;
    str255 objectName;
    for (qshort i = prefixLength + 1; i < dot; ++i)
        objectName.concat(name[i], kCsetStandard);
    str255 methodName;
    for (qshort i = static_cast<qshort>(dot + 1); i <= name.length(); ++i)
        methodName.concat(name[i], kCsetStandard);
    if (methodName.length() == 0 || methodName[1] != '$')
        return kErrorQualifiedName;
    tTULBform* form = TULB_GetForm(location.form, location.object);
    tTULBobj* object = form ? TULB_FindObject(form, 0, 0, &objectName) : nullptr;
    if (!object || !TULB_IsSubform(object))
        return kErrorNotSubform;
    call.name = methodName;
    call.kind = kCallForm;
    call.lowest = 0;
    call.highest = 999;
    target.form = reinterpret_cast<tTULBform*>(object);
    target.object = nullptr;
    return 0;
}

} // namespace

bool readMethodReference(ByteSpan bytes, CallDescription& call)
{
    // A 16-bit kind, then a 16-bit number (4 bytes in all) or the name.
    if (bytes.length < 2)
        return false;
    call.kind = static_cast<qshort>((bytes.data[0] << 8) | bytes.data[1]);
    if (bytes.length == 4) {
        call.number = static_cast<qshort>((bytes.data[2] << 8) | bytes.data[3]);
    } else {
        fldval name;
        name.setEncoded(0, bytes.data + 2, bytes.length - 2);
        name.getText(call.name, qfalse);
    }
    return true;
}

qlong methodCallTarget(const MethodLocation& location, CallDescription& call, MethodLocation& target, bool& calls)
{
    calls = false;
    if (call.number == 0 && call.name.length() == 0)
        return 0;
    if (call.kind != kCallUnqualified && call.number == 0 && call.name[1] != '$')
        return kErrorQualifiedName;
    target = location;
    target.frame = nullptr;
    if (call.kind == kCallObject && !location.object)
        return 0;
    if (call.kind == kCallUnqualified) {
        // An unqualified call stays at the level of the calling method.
        call.lowest = location.fieldNumber;
        call.highest = location.fieldNumber;
    } else {
        call.lowest = 0;
        call.highest = 999;
    }
    if (call.kind == kCallContainingForm) {
        // A form is an object too (its first base).
        target.form = TULB_GetCForm(reinterpret_cast<tTULBobj*>(location.form));
        target.object = nullptr;
        call.kind = kCallForm;
        if (!target.form)
            return 0;
    } else if (call.kind == kCallForm) {
        // A form method called from a subform goes to the subform's own
        // form (a form is an object too: its first base).
        if (location.object && TULB_IsSubform(location.object))
            target.form = reinterpret_cast<tTULBform*>(location.object);
        target.object = nullptr;
    }
    if ((call.kind == kCallUnqualified || call.kind == kCallForm) && call.number == 0) {
        const qlong error = subformCall(location, call, target);
        if (error)
            return error;
    }
    target.fieldNumber = 0;
    target.formNumber = TULB_GetFormNumber(target.form);
    calls = true;
    return 0;
}

RunResult doMethodCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread)
{
    if (!thread)
        return RunOutcome::Continue;
    const RawParameter raw = command.rawParameter(0);
    CallDescription call;
    qbyte type = 0;
    ByteSpan first;
    std::unique_ptr<ValueList> values;
    if (raw.kind == kRawValueList) {
        values = std::make_unique<ValueList>(raw.bytes);
        if (!values->value(1, type, first))
            return RunOutcome::Continue;
    } else {
        // Not a value list: the column is the method itself, without
        // arguments.
        type = static_cast<qbyte>(raw.kind);
        first = raw.bytes;
    }
    if (type == kMethodReference) {
        if (!readMethodReference(first, call))
            return RunOutcome::Continue;
    } else {
        fldval name;
        if (calcValue(location, type, first, name) != 0)
            return RunOutcome::Continue; // reported
        name.getText(call.name, qfalse);
    }
    MethodLocation target;
    bool calls = false;
    if (const qlong error = methodCallTarget(location, call, target, calls))
        return RunResult::fromCode(error);
    if (!calls)
        return RunOutcome::Continue;
    // While the thread is inside a nested run (a method called from a
    // calculation) a method that is not on the client cannot go to the
    // server: the call is dropped.
    if (thread->nesting >= 2) {
        method_info info {};
        tTULBobj* object = call.kind == kCallForm ? nullptr : target.object;
        str255 name(call.name);
        if (!TULB_FindMethod(target.form, object, call.lowest, call.highest, call.number,
                call.number == 0 ? &name : nullptr, call.identifier, &info)
            && !TULB_FindMethod(target.form, nullptr, call.lowest, call.highest, call.number,
                call.number == 0 ? &name : nullptr, call.identifier, &info)) {
            debuggerReportMessage(location.frame, kMessageServerCallInCalculation);
            return RunOutcome::Continue;
        }
    }
    pushCall(command, location, thread, target, call, values.get(), 2);
    return RunOutcome::Continue;
}

RunResult doInheritedCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread)
{
    tMethodFrame* current = location.frame;
    if (!thread || !current)
        return RunOutcome::Continue;
    // The nearest qualified call down the stack, or the event handler.
    tMethodFrame* called = current;
    while (called->caller && !called->calledQualified)
        called = called->caller;
    CallDescription call = called->call;
    if (call.kind == kCallUnqualified)
        call.kind = location.object ? kCallObject : kCallForm;
    call.lowest = static_cast<qshort>(location.fieldNumber + 1);
    call.highest = 999;
    MethodLocation target = location;
    target.frame = nullptr;
    if (call.kind == kCallForm)
        target.object = nullptr;
    str255 name(call.name);
    method_info info {};
    tTULBobj* object = call.kind == kCallObject ? target.object : nullptr;
    if (!TULB_FindMethod(target.form, object, call.lowest, call.highest, call.number,
            call.number == 0 ? &name : nullptr, call.identifier, nullptr))
        return RunOutcome::Continue;
    (void)info;
    tMethodFrame* frame = createFrame(target, nullptr);
    if (!frame)
        return RunOutcome::Continue;
    frame->call = call;
    for (size_t n = 0; n < called->parameters.size(); ++n) {
        auto value = std::unique_ptr<fldval>(new (std::nothrow) fldval());
        if (!value)
            break;
        value->assignRef(*called->parameters[n]);
        value->makeOwnCopy();
        frame->parameters.push_back(std::move(value));
        frame->parameterVariables.push_back(called->parameterVariables[n]);
    }
    frame->hasParameterArray = called->hasParameterArray;
    frame->calledQualified = 1;
    const ByteSpan reference = command.referenceBytes(false);
    qlong consumed = 0;
    if (reference.length == 0
        || !frame->returnReference.fromBytes(location, reference.data, reference.length, consumed))
        frame->returnReference.clear();
    pushFrame(thread, frame);
    thread->flag = 1;
    return RunOutcome::Continue;
}

RunResult doMethodOfItemCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread)
{
    tMethodFrame* current = location.frame;
    if (!thread || !current || thread->pendingError != 0)
        return RunOutcome::Continue;
    // The nearest qualified call down the stack, or the event handler.
    tMethodFrame* called = current;
    while (called->caller && !called->calledQualified)
        called = called->caller;
    const RawParameter raw = command.rawParameter(0);
    fldval holder;
    if (calcValue(location, raw.kind, raw.bytes, holder) != 0)
        return RunOutcome::Continue; // reported
    tNotationItem* item = itemOfValue(holder);
    if (!item)
        return RunOutcome::Continue;
    // That call's method (its name or number and further identifier) on
    // the item, with that call's parameters.
    std::vector<fldval*> parameters;
    for (const auto& parameter : called->parameters)
        parameters.push_back(parameter.get());
    tItemCall call;
    call.item = item;
    call.location = &location;
    call.parameters = parameters.data();
    call.count = parameters.empty() ? kCalledWithoutParameters : -static_cast<qlong>(parameters.size());
    std::vector<qchar> name;
    for (qshort i = 1; called->call.number == 0 && i <= called->call.name.length(); ++i)
        name.push_back(called->call.name[i]);
    fldval result;
    if (!notationClientMethod(
            *item, called->call.number, called->call.identifier, 0, name.empty() ? nullptr : &name, call, result))
        return RunOutcome::Continue;
    const ByteSpan reference = command.referenceBytes(false);
    tVarRef target;
    qlong consumed = 0;
    if (reference.length > 0 && target.fromBytes(location, reference.data, reference.length, consumed))
        target.assign(result);
    if (called->resultValue) {
        called->resultValue->reset();
        called->resultValue->assignRef(result);
        called->resultValue->makeOwnCopy();
    }
    if (!called->returnReference.isEmpty())
        called->returnReference.assign(result);
    thread->flag = 1;
    return RunOutcome::Continue;
}
