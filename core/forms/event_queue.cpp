#include "forms/event_queue.h"

#include <new>

#include "forms/form_host.h"
#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_protocol.h"

namespace {

// The event code of an event of the component itself (it goes by name).
constexpr qlong kExecNamedEvent = 99;

FormChainState& queueOf(FormHost& inst)
{
    return inst.forms().chainState();
}

bool belongsTo(tTULBobj* object, tTULBobj* root)
{
    for (tTULBobj* o = object; o; o = o->parentObject()) {
        if (o == root)
            return true;
    }
    return false;
}

// Sends one event as row 16; false when a request is outstanding (the
// entry then stays the caller's).
bool sendEvent(FormHost& inst, TULBeventEntry& entry)
{
    // The executive may run a client method for the event; without one it
    // answers 0 and the event goes to the server. A built-in event goes by
    // its number, an event of the component as 99 with its name.
    if (!entry.executiveAsked) {
        entry.executiveAsked = true;
        const qlong code = entry.eventNumber < 0 ? -entry.eventNumber : kExecNamedEvent;
        if (inst.execEvent(entry.form, entry.object, code, entry.eventNumber < 0 ? nullptr : &entry.name,
                entry.parameters, entry.key, nullptr)) {
            delete entry.parameters;
            entry.parameters = nullptr;
            return true;
        }
    }
    if (inst.waitingForServer())
        return false;
    std::unique_ptr<TULBrequest> request = inst.newRequest(true, false);
    inst.storeChangedData(*request);
    const qlong row = request->addRow(cTULBrowComponentEvent);
    if (row) {
        request->putLong(row, 2, entry.form->formNumber());
        request->putLong(row, 3, entry.object->fieldNumber());
        if (entry.eventNumber < 0) {
            request->putLong(row, 4, -entry.eventNumber);
        } else {
            request->putText(row, 4, entry.name);
        }
        if (entry.parameters) {
            fldval list;
            list.setList(entry.parameters, qfalse, qfalse);
            request->putValue(row, 5, list);
        } else {
            // An empty list: the server always finds one in column 5.
            lsttype empty(listOrdinary);
            fldval list;
            list.setList(&empty, qfalse, qfalse);
            request->putValue(row, 5, list);
        }
        request->putLong(row, 6, entry.key.getKeyStateValue());
    }
    inst.sendRequest(cTULBmessEvent, request.get(), 0);
    return true;
}

} // namespace

bool queueEvent(FormHost& inst, tTULBform* form, tTULBobj* object, qlong eventNumber, const strxxx& name,
    lsttype* parameters, const qkey& key)
{
    auto* entry = new (std::nothrow) TULBeventEntry;
    if (!entry) {
        delete parameters;
        return false;
    }
    entry->form = form;
    entry->object = object;
    entry->eventNumber = eventNumber;
    entry->name.set(name);
    entry->parameters = parameters;
    entry->key = key;
    queueOf(inst).appendEvent(entry);
    // An event of the form's live object is noted, so that the next event
    // of a component first pushes the queue on (see ECOsendEvent).
    if (tTULBobj::isValid(object) && object->isLiveObject())
        queueOf(inst).noteLiveEventQueued();
    dispatchEvents(inst, false);
    return true;
}

bool dispatchEvents(FormHost& inst, bool force)
{
    TULBeventEntry* first = queueOf(inst).firstEvent();
    if (!first)
        return false;
    // Events wait while a client method thread is unfinished (never
    // without an executive).
    if (!force && inst.execRequest(cTULBexecThreadUnfinished) == 1)
        return false;
    if (inst.waitingForServer())
        return false;
    if (!tTULBobj::isValid(first->form) || !tTULBobj::isValid(first->object)) {
        freeEventEntry(queueOf(inst).takeFirstEvent());
        return dispatchEvents(inst, false);
    }
    if (!first->form->isComplete())
        return false;
    queueOf(inst).takeFirstEvent();
    if (first->object->isLiveObject())
        queueOf(inst).noteLiveEventSent();
    if (!sendEvent(inst, *first)) {
        queueOf(inst).putBackFirstEvent(first);
        return false;
    }
    freeEventEntry(first);
    return true;
}

void dropEventsOf(FormHost& inst, tTULBobj* object)
{
    queueOf(inst).dropEvents([&](const TULBeventEntry& entry) {
        return entry.object == object || entry.form == object || belongsTo(entry.object, object);
    });
}

void freeEventEntry(TULBeventEntry* entry)
{
    delete entry->parameters;
    delete entry;
}
