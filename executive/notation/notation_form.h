#pragma once

// Form and object items: a notation item that names a remote form (no
// object) or one of its objects. Through it client methods read and set
// properties, walk the objects groups [151] and [152], and reach the form
// instance's own attributes (time-out, message, redirect, redraw, current
// field, instance variables).
//
// Items hold plain pointers to tulbmain's forms and objects; every use
// first asks tulbmain whether the form (and object) is still alive, so an
// item that outlives its form answers neutrally and never reads freed
// memory.

#include <vector>

#include "notation/notation_item.h"

class strxxx;
class tTULBform;
class tTULBobj;
struct tag_EXTParamInfo;

class tFormObjectItem : public tNotationItem {
public:
    tFormObjectItem(tTULBform* form, tTULBobj* object, qshort level);
    tNotationItem* clone(qlong* serialOut) const override;
    bool fillLocation(MethodLocation* location, qbyte flag) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    // The form, or null when it is gone.
    tTULBform* liveForm() const;
    // Whether the object (null: the form itself) is still alive.
    bool objectAlive() const;

    tTULBform* form;
    tTULBobj* object;
    qshort level;

private:
    void objectsGroup(qshort group, qshort operation, qshort detail, tItemCall& call, fldval& result);
    // A method of the object's component with the call's parameters;
    // changed parameters are written back. False when not handled.
    bool callObjectMethod(qshort number, fldval* name, tItemCall& call, fldval& result);
    bool propertyAccess(qshort attribute, qshort operation, qshort detail, const std::vector<qchar>* name,
        tItemCall& call, fldval& result);
    friend bool formObjectMemberAccess(
        tNotationItem& item, const std::vector<qchar>& name, qshort operation, tItemCall& call, fldval& result);
};

// What the items ask of tulbmain. The defaults call tulbmain's exports;
// tests may replace entries to watch what the items ask for. An entry left
// null answers neutrally.
struct NotationHost {
    // Whether the form, and the object when given, are alive.
    bool (*alive)(tTULBform* form, tTULBobj* object);
    tTULBform* (*getForm)(tTULBform* form, tTULBobj* object);
    tTULBform* (*getCForm)(tTULBobj* object);
    tTULBobj* (*parentObject)(tTULBobj* object);
    tTULBobj* (*nextObject)(tTULBform* form, qbyte clientOnly, tTULBobj* object);
    tTULBobj* (*findObject)(tTULBform* form, qshort number, qlong ident, strxxx* name);
    // The object's name (attribute 1).
    void (*objectName)(tTULBobj* object, strxxx& out);
    qbyte (*getProperty)(tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* result);
    qbyte (*setProperty)(tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* value);
    qbyte (*callMethod)(
        tTULBform* form, tTULBobj* object, qshort number, fldval* name, tag_EXTParamInfo* params, fldval* result);
    qbyte (*findIvarName)(
        tTULBform* form, tTULBobj* object, strxxx* name, qshort lowestScope, qshort* number, qshort* scope);
    void (*redraw)(tTULBform* form, tTULBobj* object, qbyte showVariables, qbyte redrawWindow);
    qbyte (*getCurField)(tTULBform** form, tTULBobj** object);
    qbyte (*setCurField)(tTULBform* form, tTULBobj* object);
    qlong (*getCommsTimeout)(tTULBform* form);
    void (*setCommsTimeout)(tTULBform* form, qlong seconds);
    void (*showMessage)(tTULBform* form, strxxx* title, strxxx* text);
    void (*redirect)(tTULBform* form, const qchar* url, const qchar* frame, const qchar* properties);
    void (*cachePath)(strxxx& out);
    void (*claimSection)(tTULBform* form);
    void (*releaseSection)();
};
NotationHost& notationHost();
// The defaults back again.
void resetNotationHost();

tNotationItem* makeFormObjectItem(tTULBform* form, tTULBobj* object, qshort level, tNotationItem* parent, qshort id);
tTULBform* formObjectForm(tNotationItem& item);
// tulbmain's form of a form and object, the top form of a location, and
// the current field; null or false when there is none.
tTULBform* notationFormOf(tTULBform* form, tTULBobj* object);
tTULBform* notationTopForm(const MethodLocation& location);
bool notationCurrentField(const MethodLocation& location, tTULBform*& form, tTULBobj*& object);
// A member name on a form or object item: property or method by name (get
// with operation 0, set with 9). False when not handled.
bool formObjectMemberAccess(
    tNotationItem& item, const std::vector<qchar>& name, qshort operation, tItemCall& call, fldval& result);
// The web client's cache folder as text.
void notationCachePath(fldval& result);
// Escapes a redirect text: characters below 32 and the double quote become
// "%" and two upper-case hexadecimal digits.
std::vector<qchar> escapeRedirectText(const std::vector<qchar>& text);
