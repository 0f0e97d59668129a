#pragma once

// The event queue: events that components raise (ECOsendEvent) wait here,
// oldest first, and go to the server one by one as row 16 of an event
// request whenever no request is outstanding and their form is complete.

#include "common/qtypes.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"

class lsttype;
class tTULBform;
class FormHost;
class tTULBobj;

struct TULBeventEntry {
    TULBeventEntry* next = nullptr;
    tTULBform* form = nullptr;
    tTULBobj* object = nullptr;
    // Negative for a built-in event of the host; an event of the component
    // itself travels by its name.
    qlong eventNumber = 0;
    str255 name;
    lsttype* parameters = nullptr; // owned
    qkey key;
    bool executiveAsked = false;
};

// Appends an event (the entry takes the parameter list) and dispatches the
// queue; false when memory ran out (the list is freed).
bool queueEvent(FormHost& inst, tTULBform* form, tTULBobj* object, qlong eventNumber, const strxxx& name,
    lsttype* parameters, const qkey& key);
// Sends the first event when nothing is outstanding and its form is
// complete; true when something was sent.
bool dispatchEvents(FormHost& inst, bool force);
// Drops the events of an object (or, with a form, of every object in it).
void dropEventsOf(FormHost& inst, tTULBobj* object);
// Frees an entry taken out of the queue, with its parameter list.
void freeEventEntry(TULBeventEntry* entry);
