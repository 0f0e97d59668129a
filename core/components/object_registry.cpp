#include "components/object_registry.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>
#include <unordered_map>
#include <vector>

#include "components/component_services.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extcomp.h"

namespace {

// A form may hold thousands of objects, and messages to their windows ask
// for their objects, so the registry answers by hash: an object by its
// address; by the window it had when it was registered, checked against
// the window it reports now (which goes to null when the window is
// destroyed under it); and by the instance and field number it had then.
// An object's window only ever goes from its own to none while it is
// registered, and its instance and field number stay.
struct FieldKey {
    tTULBinst* instance;
    qlong fieldNumber;
    bool operator==(const FieldKey&) const = default;
};

struct FieldKeyHash {
    size_t operator()(const FieldKey& key) const
    {
        return std::hash<const void*>()(key.instance) ^ (std::hash<qlong>()(key.fieldNumber) * 0x9E3779B97F4A7C15ULL);
    }
};

struct Registered {
    HWND window;
    FieldKey field;
};

struct Registry {
    std::unordered_map<const void*, Registered> objects;
    std::unordered_map<HWND, ComponentObject*> byWindow;
    // The objects of each instance and field number in the order they were
    // registered: a field number finds the first that has no window now.
    std::unordered_map<FieldKey, std::vector<ComponentObject*>, FieldKeyHash> byField;

    // The entry is a copy: it may be the one erased first.
    void forget(ComponentObject* object, Registered entry)
    {
        objects.erase(object);
        if (const auto found = byWindow.find(entry.window); found != byWindow.end() && found->second == object)
            byWindow.erase(found);
        if (const auto found = byField.find(entry.field); found != byField.end()) {
            // An object is there once; the one going is mostly the last
            // registered (a page's forms close newest first), so the search
            // starts from the end.
            auto& list = found->second;
            if (const auto last = std::find(list.rbegin(), list.rend(), object); last != list.rend())
                list.erase(std::next(last).base());
            if (list.empty())
                byField.erase(found);
        }
    }
};

// Never destroyed: objects may leave it from destructors that run at exit.
Registry& registry()
{
    static auto* kept = new Registry;
    return *kept;
}

ComponentObject* g_currentCallObject = nullptr;
tTULBcomp* g_retiredLinkOfCall = nullptr;

// A windowless object is known by its field number: the window it reports
// is the one it is drawn in, which belongs to its container.
HWND ownWindow(ComponentObject* object)
{
    return object->objectType() == kObjectTypeWindowless ? nullptr : object->window();
}

ComponentObject* objectWithFieldNumber(tTULBinst* inst, qlong fieldNumber)
{
    const auto& byField = registry().byField;
    const auto found = byField.find(FieldKey { inst, fieldNumber });
    if (found == byField.end())
        return nullptr;
    for (ComponentObject* object : found->second)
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
    const HWND window = ownWindow(object);
    if (window) {
        if (objectOfWindow(window))
            return false;
    } else if (objectWithFieldNumber(object->instance(), object->fieldNumber())) {
        return false;
    }
    Registry& kept = registry();
    const Registered entry { window, FieldKey { object->instance(), object->fieldNumber() } };
    try {
        kept.objects.emplace(object, entry);
        if (window)
            kept.byWindow[window] = object; // in place of one whose window went away
        kept.byField[entry.field].push_back(object);
    } catch (...) {
        // Out of memory: what was entered goes again and the object counts as not registered.
        kept.forget(object, entry);
        return false;
    }
    return true;
}

void unregisterComponentObject(ComponentObject* object)
{
    Registry& kept = registry();
    if (const auto found = kept.objects.find(object); found != kept.objects.end())
        kept.forget(object, found->second);
    if (g_currentCallObject == object)
        g_currentCallObject = nullptr;
}

bool isRegisteredObject(const void* pointer)
{
    return pointer && registry().objects.count(pointer) != 0;
}

ComponentObject* objectOfWindow(HWND window)
{
    if (!window)
        return g_currentCallObject;
    const auto& byWindow = registry().byWindow;
    if (const auto found = byWindow.find(window); found != byWindow.end() && ownWindow(found->second) == window)
        return found->second;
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
        tTULBinst* inst = g_currentCallObject ? g_currentCallObject->instance() : ComponentServices::currentInstance();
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

tTULBcomp* setRetiredLinkOfCall(tTULBcomp* link)
{
    tTULBcomp* previous = g_retiredLinkOfCall;
    g_retiredLinkOfCall = link;
    return previous;
}

tTULBcomp* linkForCall(EXTCompInfo* info, HWND window, qulong flags)
{
    if (ComponentObject* object = objectForCall(info, window, flags))
        return object->componentLink();
    return g_retiredLinkOfCall;
}
