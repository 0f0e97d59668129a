#pragma once

// tTULBform: the root of one remote form: its window, instance variables,
// object names and place in the instance's chain of top forms. Beside
// remote_form.cpp its pieces are the method table (method_table.cpp), the
// skin (form_skin.cpp), scrolling (form_scrolling.cpp) and the windows it
// disables while the debugger holds a request (form_debug_pass.cpp).

#include <memory>
#include <vector>

#include "common/qtypes.h"
#include "forms/form_object.h"
#include "forms/instance_variables.h"
#include "tulbmain/component_events.h"
#include "tulbmain/strxxx.h"

class lsttype;
struct tTULBiconPage;
struct method_info;

class tTULBform : public tTULBobj {
public:
    tTULBform(FormHost* inst, tTULBobj* parent, qlong type);
    ~tTULBform() override;

    qlong formNumber() override { return m_formNumber; }
    bool hasEvent(qlong eventId) override { return eventId == kEventToFront && (m_formFlags & 1); }
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool variableInfo(strxxx& name, crbFieldInfo& info) override;
    fldval* variableCell(strxxx& name, bool changed) override;
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;

    // Makes the form window in the parent from the definition (a
    // single-row list) and creates its objects; false when the window
    // cannot be made.
    bool open(HWND parentWindow, qlong formNumber, lsttype& definition, fldval* values, lsttype* definitions);
    // Rows 18, 19, 32, 33 of its altered variables into the sink.
    virtual bool storeChanges(IvarChangeSink& sink);

    InstanceVariables& variables() { return *m_variables; }

    // The method table of the form definition (column 5): line n + 1 holds
    // the client methods of the object with field number n (line 1 the
    // form's own); c1 and c2 of a line are its first and last class index,
    // column i + 3 the method list of class index i. Kept only while the
    // executive is loaded, since nothing else reads it; a new definition
    // replaces it.
    void keepMethodTable(lsttype& definition);
    lsttype* methodTable() const { return m_methodTable.get(); }
    // Raised whenever a method search may find something else: a method
    // table set or moved, a form or object gone (TULB_MethodsSerial).
    static qulong methodsSerial();
    static void methodsChanged();
    // Finds a client method of the object (null: the form itself) among
    // the class indices lowest to highest: by method number when it is
    // non-zero, else by name ignoring case, and always of the kind. The
    // first match fills info (a copy of the method's line as a row value
    // goes into info->method when it is given). A subform form that has no
    // such method on its outer form's line also searches its own form's
    // methods.
    bool findMethod(tTULBobj* object, qshort lowestClass, qshort highestClass, qshort methodNumber, const strxxx* name,
        qshort kind, method_info* info);
    // The form window's scroll handling (276, 277): wParam the code, lParam
    // the position for codes 4 and 5; true when the window scrolled.
    static bool scrollForm(HWND window, qulong message, WPARAM code, LPARAM position);
    // The scroll ranges after the objects changed.
    void setScrollRanges();

    // The field number of the object that takes the focus when the form
    // opens (a subform's negative number: the object the event path passes).
    qlong startField() const { return m_startField; }
    // All the rows of the result that opened the form are applied: its
    // queued events may go to the server.
    bool isComplete() const { return m_complete; }

    // The icon pages that arrived for this form: held while it is open, so
    // that its fields find their icons at every paint.
    std::vector<tTULBiconPage*> m_iconPages;
    qlong m_formNumber = 0;
    qlong m_formFlags = 0;
    // Column 2 of the row in attribute column 5: bit 3 horizontal, bit 4
    // vertical scroll bar.
    qlong m_windowOptions = 0;
    str255 m_defaultName;
    str255 m_cancelName;
    str255 m_liveName;
    // Skin number and mode of the attribute row (columns 50 and 51).
    qlong m_skinNumber = 0;
    qlong m_skinMode = 0;
    // The component field windows that message 1067 disabled, to be enabled
    // again by the next one.
    std::vector<HWND> m_debugDisabled;
    bool m_debugDisabledForm = false;
    // The window that had the keyboard focus when the form was disabled,
    // which disabling took it from.
    HWND m_focusBeforeDisable = nullptr;

protected:
    void setStartField(qlong field) { m_startField = field; }
    // A subform form that opens another form inside waits for its rows.
    void setIncomplete() { m_complete = false; }
    // Reads the form attributes (rectangle, start field, names, flags) of
    // the definition; the rectangle is the form's size.
    qrect readAttributes(lsttype& definition);
    // The default, cancel or live object a name gives: an ident when it
    // reads as a non-zero number, else the first object of that name.
    tTULBobj* namedObject(const str255& name);
    friend class tTULBobj;
    // Message 0x7009: the host window gained or lost the keyboard focus;
    // the instance notes it and the current field is told (and takes the
    // keyboard focus when the host window gained it).
    void hostFocus(bool gained);
    // The skin registered under the number, else the icon of that number at
    // its own size, becomes the window's skin with the mode; number 0 (or
    // no such icon) clears it.
    void applySkin(qlong number, qbyte mode);
    // Message 1067 (debugging, with the progress window): wParam 0 disables
    // the form's component fields except its live objects (and those of its
    // subform forms), 1 enables exactly those again. Without a live object
    // the form window itself is disabled or enabled.
    void enableWindows(bool enable);

    // Kept by pointer: a subform's pages take a form's variables, with the
    // tracking entries its objects are bound to, away and back.
    std::unique_ptr<InstanceVariables> m_variables;
    std::unique_ptr<lsttype> m_methodTable;

private:
    // The form's place in its session's chain of top forms, changed only by
    // the chain.
    friend class FormChain;
    tTULBform* m_nextForm = nullptr;
    tTULBobj* m_rememberedCurrent = nullptr;
    bool m_closing = false;
    bool m_complete = false;
    qlong m_startField = 0;
};
