#include "values/event_context.h"

#include "tulbmain/tulb_executive.h"
#include "values/method_frame.h"
#include "vx/handles.h"

fldval& EventParameter::current()
{
    if (referredId != 0) {
        // Looked up at every use: the value lives only as long as tulbmain
        // keeps the id, and a method may outlast that.
        if (auto* referred = static_cast<fldval*>(vxHandleLookup(kTULBeventValueHandleKind, referredId)))
            return *referred;
        referredId = 0;
    }
    return value;
}

EventParameter* tEventContext::byNumber(qlong number)
{
    if (number <= 0)
        return nullptr;
    for (auto& parameter : parameters)
        if (parameter->number == number)
            return parameter.get();
    return nullptr;
}

qlong tEventContext::byName(const strxxx& name)
{
    for (auto& parameter : parameters)
        if (parameter->name.length() > 0 && parameter->name.compare(name, 1) == 0)
            return parameter->number;
    return 0;
}

tEventContext* eventContextOf(const MethodLocation& location)
{
    tMethodThread* thread = threadOf(location);
    return thread ? thread->context : nullptr;
}
