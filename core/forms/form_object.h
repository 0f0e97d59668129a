#pragma once

// tTULBobj: one field of a remote form, a window object with its place in
// the form's tree and, for component fields, a link to its component.
// Its pieces live in files of their own: construction and the window
// procedure (form_object.cpp), built-in properties
// (form_object_properties.cpp), windowless objects (windowless_objects.cpp)
// and scrolling (form_scrolling.cpp). Everything here runs on the
// user-interface thread inside the runtime lock.

#include <memory>
#include <vector>

#include "common/qtypes.h"
#include "forms/form_host.h"
#include "forms/instance_variables.h"
#include "forms/object_extras.h"
#include "tulbgui/colors.h"
#include "tulbgui/window.h"
#include "tulbmain/component_object.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"

class lsttype;
struct tTULBiconPage;
struct WNDpaintStruct;
struct method_info;
class tTULBcomp;
class tTULBform;
class FormHost;

// Object types.
enum : qlong {
    kObjWindowless = 1,
    kObjComponentField = 2,
    kObjContainer = 3,
    kObjSubformForm = 4,
    kObjTopForm = 5,
};

// Object kinds (column 2 of an attribute row) with classes of their own.
constexpr qlong kKindSubform = 13;
constexpr qlong kKindContainer = 27;
constexpr qlong kKindPicture = 72;

// State flag bits.
constexpr qbyte kObjStateSetup = 0x01;
constexpr qbyte kObjStateEnabled = 0x02;
constexpr qbyte kObjStateActive = 0x04;
constexpr qbyte kObjStateFocus = 0x08;
constexpr qbyte kObjStateHidden = 0x10;
constexpr qbyte kObjStateValidated = 0x40;
// Column 13 bit 3, property -1177 ($disablescrollonredraw): a list field
// does not scroll its current line into view when its contents are redrawn.
// The form keeps and answers it; the field's component reads it.
constexpr qbyte kObjStateNoScrollOnRedraw = 0x80;

// Client-only objects are numbered from here on.
constexpr qshort kClientOnlyFieldBase = 0x4000;

// "tObj" read as big-endian characters.
constexpr qulong kObjMagic = 0x744F626A;

class tTULBobj : public WNDprocClass, public ComponentObject {
public:
    tTULBobj(FormHost* inst, tTULBobj* parent, qlong type);
    ~tTULBobj() override;
    tTULBobj(const tTULBobj&) = delete;
    tTULBobj& operator=(const tTULBobj&) = delete;

    // The pointer names a live object.
    static bool isValid(const void* pointer);
    // Deletes the object with everything below it, at once; or, while a
    // call into the component code of one of them is in progress (a dialog
    // of the field's component may be open, with the close taken inside
    // its loop), once the calls have returned: meanwhile the object leaves
    // its parent, is hidden, is nobody's current object and raises no
    // events. True when the deletion was put off.
    static bool retire(tTULBobj* object);
    // Whether a call into the component code of the object or of anything
    // below it is in progress.
    bool treeInCall();
    // Whether the object or one above it waits to be deleted (retire).
    bool isRetired() const;

    // Makes the object from its attribute row (a single-row list) in the
    // parent window; false when its window cannot be made.
    virtual bool create(HWND parentWindow, lsttype& attributes);
    virtual void unbind();
    virtual qlong formNumber();
    // The window that objects of a container number are made in: the
    // object's own window (a container gives its page windows).
    virtual HWND partWindow(qlong containerNumber);
    // Paints a windowless object inside the window it is drawn in; the
    // paint record is that window's.
    virtual void paintPart(HWND window, const WNDpaintStruct& paint);
    // Paints the windowless children drawn in the window (message 15).
    void paintWindowlessChildren(HWND window);
    // Message 20 of a form window or a container's page: the opaque
    // windowless fields drawn in the window (their components answer
    // ECM_ISOPAQUE) are clipped out, then the window's themed background
    // or skin is drawn, else the rectangle is filled with the object's
    // background pattern in its colours. The clip is restored after.
    void eraseBackground(HWND window, HDC dc);
    // A windowless object follows a size change of the window it is drawn
    // in: the edges its edge floats name move by the change.
    void followResize(qlong dx, qlong dy);
    // Every windowless child drawn in the window follows its size change
    // (message 70 of that window, when the size changes).
    void windowlessChildrenFollow(HWND window, LPARAM windowPos);
    // The windowless children drawn in a window being destroyed are
    // unbound (their components destructed).
    void unbindWindowlessChildren(HWND window);
    // Makes the objects of the form definition row that belong to the
    // container number (0: the top level) below this object; base is the
    // row index before the first row of the group, which the objects of a
    // container must have (any group at the top level).
    void createChildren(lsttype& definition, qlong containerNumber, qlong base, qlong group);
    // Scrolls the windows from the window up so that the rectangle (in the
    // window's coordinates) shows.
    void scrollIntoView(HWND window, RECT rect);
    // The scroll positions of the window's bars, in pixels (8 per unit).
    static POINT scrollOffset(HWND window);

    // Whether the object may become the current object, and whether it
    // takes the mouse (its component decides, asked through its own window
    // procedure).
    bool canBeCurrent();
    bool acceptsMouse();
    // Sends a question to the component; a yes to ECM_VALIDATEFIELD marks
    // the object validated.
    bool askComponent(qlong message);

    bool isEffectivelyEnabled();
    bool isEffectivelyActive();
    bool isVisible();
    void setVisible(bool on);
    // The window's rectangle in its parent's coordinates.
    RECT rectInParent();

    // Sends the bound variable's value to the component.
    void pushPrimaryData();
    // Asks the component for a changed value and stores it in the bound
    // variable; true when the variable changed.
    bool storeDataChange();

    // The session the object belongs to.
    FormHost* host() const { return m_inst; }
    tTULBform* ownerForm();
    tTULBobj* parentObject() const { return m_parent; }
    const std::vector<tTULBobj*>& children() const { return m_children; }
    // Depth-first: the object of that field number below this one.
    tTULBobj* findByFieldNumber(qlong fieldNumber);
    tTULBobj* findByIdent(qlong ident);
    // Depth-first through containers: the first object whose name is
    // exactly the given one (code units compared, case counts).
    tTULBobj* findByName(const strxxx& name);
    qlong ident() const { return m_ident; }
    const str255& name() const { return m_name; }
    qbyte state() const { return m_state; }
    TULBivarRef* binding() const { return m_binding; }
    const str255& tooltipText() const { return m_tooltip; }

    // WNDprocClass
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    // ComponentObject
    tTULBinst* instance() override { return m_inst ? m_inst->instance() : nullptr; }
    void* form() override;
    HWND window() override { return m_window; }
    qlong objectType() override { return m_type; }
    qlong fieldNumber() override { return m_fieldNumber; }
    tTULBcomp* componentLink() override { return m_link; }
    bool isSetup() override { return (m_state & kObjStateSetup) != 0; }
    bool hasFocus() override { return (m_state & kObjStateFocus) != 0; }
    bool isOnFrontForm() override;
    // The object its form names as the always-live object (the one that
    // stays usable while a request is outstanding).
    bool isLiveObject() override;
    void setEnabled(bool on) override;
    bool isOpaque() override { return false; }
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;
    bool hasEvent(qlong eventId) override;
    bool variableInfo(strxxx& name, crbFieldInfo& info) override;
    fldval* variableCell(strxxx& name, bool changed) override;
    bool raiseEvent(
        qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey& key, bool executeNow) override;
    void destroy() override;
    HWND createComponentField(HWND parent, crbtype* attributes, ComponentObject* owner) override;

    qulong m_magic = kObjMagic;
    qlong m_ident = 0;
    qshort m_fieldNumber = 0;
    qshort m_groupNumber = 0;
    qlong m_containerNumber = 0;
    // Drag settings, edge floats and text style (object_extras.h).
    ObjectExtras m_extras;
    // Windowless objects: the rectangle (inclusive) in their window.
    qrect m_rect { 0, 0, -1, -1 };

protected:
    friend class tTULBform;
    friend class tTULBsubform;
    friend class tTULBcontainer;

    FormHost* m_inst;
    tTULBobj* m_parent;
    // The object whose component made this one, else null.
    tTULBobj* m_owner = nullptr;
    qlong m_type;
    HWND m_window = nullptr;
    str255 m_name;
    TULBivarRef* m_binding = nullptr;
    tTULBcomp* m_link = nullptr;
    bool m_registered = false;
    qbyte m_state = 0;
    std::vector<tTULBobj*> m_children;
    std::vector<qlong> m_events;
    bool m_keyGuard = false;
    // Deleted once the calls in progress have returned (retire).
    bool m_retired = false;
    str255 m_variableName;
    str255 m_tooltip;
    fldval m_extraValue;
    qulong m_foreColour = kColorDefault;
    qulong m_backColour = kColorDefault;
    qulong m_textColour = kColorDefault;
    qshort m_backPattern = 1;
    qshort m_fontIndex = 0;
    qshort m_fontSize = 0;
    qbyte m_fontStyle = 0;
    qlong m_justification = 0;

private:
    // The component of a field (windowed, or client-only with a library):
    // variable, events, link, styles and construction.
    void attachComponent(lsttype& attributes);
    // Invalidates a windowless object's rectangle in its window.
    void invalidateWindowless();
    // A colour or font notice (1028, 1029) or a state notice (1026, 1027)
    // to the object's own window procedure.
    void notice(qulong message);
    // Every descendant hears its effective enabled state.
    void noticeDescendants();
};

// Object of a window or of its nearest ancestor window with an object.
tTULBobj* formObjectOfWindow(HWND window);
