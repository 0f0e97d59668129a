#pragma once

// tTULBcomp: a form object's link to its component. It holds one reference
// to the component's library, the component's own data pointer (stored with
// ECOinsertObject) and the component's id, and sends every object message
// through sendToComponent: inside the runtime lock, with the object as the
// object of the call in progress, and through a placeholder when the
// library is not loaded.

#include <vector>

#include "common/qtypes.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/strxxx.h"
#include "vx/win_types.h"

class ComponentObject;
class crbtype;
class tTULBlib;
struct crbFieldInfo;

// One component call: the record and the parameter entries the runtime
// built for it. The destructor frees the runtime's entries (not their
// values, which stay the caller's) and every entry the component added
// (with its value).
class ComponentCall {
public:
    ComponentCall() = default;
    ~ComponentCall();
    ComponentCall(const ComponentCall&) = delete;
    ComponentCall& operator=(const ComponentCall&) = delete;

    // Appends an entry of the runtime's: id, value (not owned), number.
    tag_EXTParamInfo* add(qlong id, fldval* value, qbyte number);
    // Parameter 0 of the answer, null when the component gave none.
    tag_EXTParamInfo* result();

    EXTCompInfo info {};

private:
    std::vector<tag_EXTParamInfo*> m_own;
};

class tTULBcomp {
public:
    tTULBcomp(ComponentObject* object)
        : m_object(object)
    {
    }
    ~tTULBcomp();
    tTULBcomp(const tTULBcomp&) = delete;
    tTULBcomp& operator=(const tTULBcomp&) = delete;

    // Acquires the library and looks the component up (id 0 when unknown).
    void attach(const strxxx& libraryName, const strxxx& componentName);
    void detach();

    void construct(HWND window, crbtype* attributes);
    // ECM_OBJDESTRUCT; while a call for the object is in progress, once it
    // has returned (component_calls.h).
    void destruct(HWND window);
    bool destructPending() const { return m_destructPending; }
    bool setPropertyByName(HWND window, fldval& name, fldval& value);
    bool setPropertyById(HWND window, qlong id, fldval& value);
    bool getPropertyByName(HWND window, fldval& name, fldval& out);
    bool getPropertyById(HWND window, qlong id, fldval& out);
    bool callMethod(HWND window, qlong number, fldval* name, tag_EXTParamInfo* params, fldval& result);
    void setPrimaryData(fldval& value, const crbFieldInfo& info);
    qlong fetchDataChange(fldval& out);
    bool eventName(qlong eventId, strxxx& out) const;
    bool eventParameterName(qlong eventId, qlong number, strxxx& out) const;

    // Any message; call may be null (no parameters). objectCall marks the
    // calls that a windowless object's component gets with 0x8000 added to
    // wParam.
    qlong sendToComponent(
        HWND window, qlong message, WPARAM wParam, LPARAM lParam, ComponentCall* call, bool objectCall);

    ComponentObject* object() const { return m_object; }
    tTULBlib* library() const { return m_library; }
    qlong componentId() const { return m_compId; }
    void* data() const { return m_data; }
    void setData(void* data) { m_data = data; }
    const str80& componentName() const { return m_name; }

private:
    qlong placeholder(HWND window, qlong message, WPARAM wParam, LPARAM lParam);
    void destructNow(HWND window);

    ComponentObject* m_object;
    tTULBlib* m_library = nullptr;
    void* m_data = nullptr;
    qlong m_compId = 0;
    str80 m_name;
    bool m_destructPending = false;
};

// Frees the link (releasing its library): at once, or, while a call for its
// object is in progress or its destruct waits for one, once the calls have
// returned.
void releaseComponentLink(tTULBcomp* link);
