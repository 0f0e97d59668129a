#pragma once

// The window-to-object registry of the component host interface and the
// object of the component call in progress.

#include "common/qtypes.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class ComponentObject;
class tTULBcomp;
struct EXTCompInfo;

// False when the object is null or its window (field number for a
// windowless object) is taken in its instance.
bool registerComponentObject(ComponentObject* object);
void unregisterComponentObject(ComponentObject* object);
// The pointer names a registered object.
bool isRegisteredObject(const void* pointer);
// The object of a window; a null window means the object of the call in
// progress. Null when none.
ComponentObject* objectOfWindow(HWND window);
// The object a call names: the record's object when it is registered, else,
// with bit 15 of flags, the object with that field number in the instance
// of the call in progress, else the object of the window.
ComponentObject* objectForCall(EXTCompInfo* info, HWND window, qulong flags);

// Set around each object message; one process-wide value.
void setCurrentCallObject(ComponentObject* object);
ComponentObject* currentCallObject();

// The link whose object's destruct was put off until the component's code
// returned, while that destruct runs: its object may be gone, so the
// component's look-ups of its data (ECOfindObject, ECOremoveObject) that
// find no object find this link. Returns the previous one.
tTULBcomp* setRetiredLinkOfCall(tTULBcomp* link);
// The component link of the object a call names (objectForCall), else the
// retired link of the call in progress; null when none.
tTULBcomp* linkForCall(EXTCompInfo* info, HWND window, qulong flags);
