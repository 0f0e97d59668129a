#include "components/object_registry.h"

#include <algorithm>
#include <vector>

#include "components/component_session.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extcomp.h"

namespace {

// Forms hold tens of objects; a plain vector searched in order is enough.
std::vector<ComponentObject*>& registry()
{
    static std::vector<ComponentObject*> objects;
    return objects;
}

ComponentObject* g_currentCallObject = nullptr;

// A windowless object is known by its field number: the window it reports
// is the one it is drawn in, which belongs to its container.
HWND ownWindow(ComponentObject* object)
{
    return object->objectType() == kObjectTypeWindowless ? nullptr : object->window();
}

ComponentObject* objectWithFieldNumber(tTULBinst* inst, qlong fieldNumber)
{
    for (ComponentObject* object : registry())
        if (!ownWindow(object) && object->instance() == inst && object->fieldNumber() == fieldNumber)
            return object;
    return nullptr;
}

} // namespace

ComponentObject::~ComponentObject() = default;

bool registerComponentObject(ComponentObject* object)
{
    if (!object || isRegisteredObject(object))
        return false;
    if (HWND window = ownWindow(object)) {
        if (objectOfWindow(window))
            return false;
    } else if (objectWithFieldNumber(object->instance(), object->fieldNumber())) {
        return false;
    }
    try {
        registry().push_back(object);
    } catch (...) {
        return false;
    }
    return true;
}

void unregisterComponentObject(ComponentObject* object)
{
    auto& objects = registry();
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    if (g_currentCallObject == object)
        g_currentCallObject = nullptr;
}

bool isRegisteredObject(const void* pointer)
{
    if (!pointer)
        return false;
    const auto& objects = registry();
    return std::find(objects.begin(), objects.end(), pointer) != objects.end();
}

ComponentObject* objectOfWindow(HWND window)
{
    if (!window)
        return g_currentCallObject;
    for (ComponentObject* object : registry())
        if (ownWindow(object) == window)
            return object;
    // During a call to a windowless object's component, the "window" the
    // component was given is the object's field number.
    ComponentObject* current = g_currentCallObject;
    if (current && !ownWindow(current)
        && current->fieldNumber() == static_cast<qlong>(reinterpret_cast<intptr_t>(window)))
        return current;
    return nullptr;
}

ComponentObject* objectForCall(EXTCompInfo* info, HWND window, qulong flags)
{
    if (info && isRegisteredObject(info->object))
        return static_cast<ComponentObject*>(info->object);
    if ((flags & kECOfieldNumberFlag) && window) {
        // A windowless object's component knows its field number as its
        // window; the number is looked up in the instance of the call.
        tTULBinst* inst = g_currentCallObject ? g_currentCallObject->instance() : ComponentSession::currentInstance();
        const auto fieldNumber = static_cast<qlong>(reinterpret_cast<intptr_t>(window));
        if (ComponentObject* object = objectWithFieldNumber(inst, fieldNumber))
            return object;
    }
    return objectOfWindow(window);
}

void setCurrentCallObject(ComponentObject* object)
{
    g_currentCallObject = object;
}

ComponentObject* currentCallObject()
{
    return g_currentCallObject;
}
