/*
 * Runs a form object's client method on behalf of a notation call, as a nested run on the thread
 * that is evaluating the notation. Checks come first, and a false return leaves result untouched.
 * Once a method is found the answer is true, even if it could not run, and result then starts out
 * as empty text. The new frame goes on top of the calling thread's stack and is gone from it again
 * before the return.
 */
#include "notation/notation_calls.h"

#include <memory>

#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "run/method_thread.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/method_frame.h"

bool notationClientMethod(tNotationItem& item, qshort attribute, qshort operation, qshort detail,
    const std::vector<qchar>* name, tItemCall& call, fldval& result)
{
    if (item.kind != kItemFormObject || !call.location)
        return false;
    auto& target = static_cast<tFormObjectItem&>(item);
    if (!target.liveForm() || !target.objectAlive())
        return false;
    // Number 0 goes on to the lookup, as do 60 and up; 59, for example, is refused.
    if ((attribute != 0 && attribute < 60) || detail != 0 || call.noClientMethod
        || (call.item && call.item->hasId26Up()))
        return false;
    tMethodThread* thread = threadOf(*call.location);
    if (!thread)
        return false;
    str255 nameText;
    if (name) {
        if (name->empty() || name->size() > 255)
            return false;
        nameText.set(name->data(), static_cast<qshort>(name->size()), kCsetText);
    }
    if (!TULB_FindMethod(
            target.form, target.object, target.level, 999, attribute, name ? &nameText : nullptr, operation, nullptr))
        return false;
    result.reset();
    result.setEmpty(fftCharacter, 0);
    // Still true: the method exists, so the failure is reported through the thread's error.
    if (thread->nesting >= kMaxNotationNesting) {
        recordThreadError(thread, kErrorNotationNesting, true);
        return true;
    }
    MethodLocation where;
    where.form = target.form;
    where.object = target.object;
    where.formNumber = TULB_GetFormNumber(target.form);
    tMethodFrame* frame = createFrame(where, nullptr);
    if (!frame)
        return true;
    frame->call.kind = target.object ? kCallObject : kCallForm;
    frame->call.number = attribute;
    frame->call.identifier = operation;
    if (name && attribute == 0)
        frame->call.name.set(nameText);
    // The same level range as the lookup above.
    frame->call.lowest = target.level;
    frame->call.highest = 999;
    frame->calledQualified = 1;
    const qlong count = call.parameterCount();
    for (qlong n = 1; n <= count; ++n) {
        auto value = std::unique_ptr<fldval>(new (std::nothrow) fldval());
        if (!value)
            break;
        call.parameter(n, *value);
        // Both vectors grow together, so that an index means the same parameter in each.
        frame->parameters.push_back(std::move(value));
        frame->parameterVariables.emplace_back();
    }
    frame->hasParameterArray = true;
    pushFrame(thread, frame);
    runThread(thread, frame, &result);
    // A nested run cannot wait (for the server, or for the task
    // definitions): a frame still on the stack is taken off with the
    // frames above it, so that the caller goes on with its own frame.
    for (tMethodFrame* at = thread->top; at; at = at->caller) {
        // After a completed run the frame no longer exists, so the pointer is only compared until
        // it is found on the stack.
        if (at != frame)
            continue;
        // With frames caller, frame, A, B, first B and A go, then frame, which leaves caller on
        // top.
        while (thread->top && thread->top != frame)
            destroyFrame(thread->top);
        destroyFrame(frame);
        break;
    }
    return true;
}
