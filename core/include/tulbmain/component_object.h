#pragma once

// What the component host interface needs of a form object, and the
// registry through which it finds the object of a window.
//
// The ECO entries reach a component's object only through ComponentObject:
// its properties, the events it raises, its state bits, its component link,
// its instance and the column info of its form's variables. The remote form
// object implements it; tests and the component test host register stand-in
// objects through vxComponentHost(), a host entry of this system's own (it
// is not part of the component interface and no component calls it).
//
// An object is usable only while it is registered: a pointer that comes
// back from a component (EXTCompInfo's object, a locptype) is checked
// against the registry before anything of it is read.

#include "common/qtypes.h"
#include "vx/export.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class crbtype;
class EXTfldval;
class EXTqlist;
class lsttype;
class strxxx;
class tTULBcomp;
class tTULBinst;
class qkey;
struct crbFieldInfo;
struct fldval;
struct tag_EXTParamInfo;

// Object type of a windowless object: its component sees its field number
// as its window.
constexpr qlong kObjectTypeWindowless = 1;

class VX_EXPORT ComponentObject {
public:
    virtual ~ComponentObject();

    virtual tTULBinst* instance() = 0;
    // The nearest enclosing form (object type 4 or 5), null for none.
    virtual void* form() = 0;
    // Null for a windowless object.
    virtual HWND window() = 0;
    virtual qlong objectType() = 0;
    virtual qlong fieldNumber() = 0;
    // The object's link to its component; null when it has none.
    virtual tTULBcomp* componentLink() = 0;

    virtual bool isSetup() = 0;
    virtual bool hasFocus() = 0;
    // Its top form is the instance's first form (the form in front).
    virtual bool isOnFrontForm() = 0;
    // It is its form's live object (the one named by the form's live object name).
    virtual bool isLiveObject() = 0;
    virtual void setEnabled(bool on) = 0;
    // Whether it covers its rectangle (answers ECM_ISOPAQUE of a placeholder).
    virtual bool isOpaque() = 0;

    virtual bool getProperty(qshort id, fldval& value) = 0;
    virtual bool setProperty(qshort id, fldval& value) = 0;
    // It has a method for the event.
    virtual bool hasEvent(qlong eventId) = 0;
    // Column info of the variable of that name of its form; false when none.
    virtual bool variableInfo(strxxx& name, crbFieldInfo& info) = 0;
    // The cell of the variable of that name of its form (a column of the
    // variables' row, valid until the row changes), marked as changed when
    // changed is set; null when there is none.
    virtual fldval* variableCell(strxxx& /*name*/, bool /*changed*/) { return nullptr; }

    // Hands an event to the event path: sent at once (executeNow) or queued
    // at the end of the instance's event queue. The object takes the
    // parameter list (column 1 name, column 2 value; may be null). key is
    // the key state when the event was raised. The answer of the event path.
    virtual bool raiseEvent(
        qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey& key, bool executeNow)
        = 0;

    // ECOdestructObject: the object deletes itself.
    virtual void destroy() = 0;
    // ECOconstructObject: a component field (object type 2) in this object's
    // form, in the window parent, made from the attribute row (read during
    // the call; the caller frees it), owned by owner. The new object's
    // window, null when it cannot be made.
    virtual HWND createComponentField(HWND parent, crbtype* attributes, ComponentObject* owner) = 0;
};

// The component link operations and the registry, for hosts and tests. All
// run on the user-interface thread.
struct VxComponentHost {
    // Registers the object under its window, or under its field number when
    // it has no window; false when the window is taken.
    bool (*registerObject)(ComponentObject* object);
    void (*unregisterObject)(ComponentObject* object);
    // The object of a window (null window: the object of the call in
    // progress), null when none.
    ComponentObject* (*objectOfWindow)(HWND window);

    // A component link for the object: acquires the library (a bare name)
    // and looks the component up by name. Null when memory runs out. The
    // names are 0-terminated qchar texts.
    tTULBcomp* (*attach)(ComponentObject* object, const qchar* library, const qchar* component);
    // Releases the library and frees the link.
    void (*detach)(tTULBcomp* link);
    qlong (*componentId)(tTULBcomp* link);
    // ECM_OBJCONSTRUCT, then the stored properties of the attribute row.
    void (*construct)(tTULBcomp* link, HWND window, crbtype* attributes);
    void (*destruct)(tTULBcomp* link, HWND window);
    bool (*setPropertyById)(tTULBcomp* link, HWND window, qlong id, EXTfldval& value);
    bool (*setPropertyByName)(tTULBcomp* link, HWND window, EXTfldval& name, EXTfldval& value);
    bool (*getPropertyById)(tTULBcomp* link, HWND window, qlong id, EXTfldval& out);
    bool (*getPropertyByName)(tTULBcomp* link, HWND window, EXTfldval& name, EXTfldval& out);
    // The caller's parameter list stays the caller's; name may be null.
    bool (*callMethod)(
        tTULBcomp* link, HWND window, qlong number, EXTfldval* name, tag_EXTParamInfo* params, EXTfldval& result);
    void (*setPrimaryData)(tTULBcomp* link, EXTfldval& value, const crbFieldInfo& info);
    qlong (*fetchDataChange)(tTULBcomp* link, EXTfldval& out);
    // Any message, through the placeholder when the library is not loaded.
    qlong (*send)(tTULBcomp* link, HWND window, qlong message, WPARAM wParam, LPARAM lParam);
    bool (*eventName)(tTULBcomp* link, qlong eventId, strxxx& out);
    // String 31020 of a library file (a 0-terminated qchar path), read
    // without loading the library, normalised ("VER 7 15 ..." gives 7.15);
    // empty when the file cannot be read.
    void (*readModuleVersion)(const qchar* path, strxxx& out);
    // Adds or refreshes icon pages of an instance (rows: page id, flags,
    // picture, icon list, class, name); the list stays the caller's.
    void (*addIconPages)(tTULBinst* inst, EXTqlist* pages);
    // Frees the instance's icon page cache.
    void (*freeIconCache)(tTULBinst* inst);
    // The edit-menu keys: a key text as the runtime's strings write them
    // ("C+Z", "Del", "C+F5"), false for a malformed one; and the edit
    // command (1-6) of a key, 0 for none.
    bool (*parseEditKey)(const qchar* text, qkey& key);
    qlong (*editCommandOfKey)(const qkey& key);
    // Gives the instance a fonts list (column 1: the font name of each
    // number) and a styles list (column 2 the name, 4 the mask, 5 the
    // values), as the server's results do; the instance keeps copies, the
    // lists stay the caller's. A null list leaves the instance's as it is.
    void (*setFontsAndStyles)(tTULBinst* inst, EXTqlist* fonts, EXTqlist* styles);
};

VX_EXTERN_C VX_EXPORT const VxComponentHost* vxComponentHost();
