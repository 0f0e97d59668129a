#pragma once

// The root of paths that start from nothing, the variable groups that lead
// from the root (and from a form item) to event parameters [87],
// instance variables [146] and local variables [491], and the variable
// item: one variable reference (location, scope, number) held as an item.

#include <string>
#include <vector>

#include "notation/notation_item.h"
#include "values/variable_scopes.h"

class tNotationRoot : public tNotationItem {
public:
    tNotationRoot();
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
};

class tVariableItem : public tNotationItem {
public:
    tVariableItem(const MethodLocation& location, qlong scope, qshort number);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    bool asVariable(bool checkLocation, bool noOuter, bool strict, const MethodLocation* location,
        MethodLocation* outLocation, qlong* outScope, qshort* outNumber) override;
    bool fillLocation(MethodLocation* location, qbyte flag) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool isReady(qbyte flag) override { return flag != 0; }
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    tVarRef reference() const;

    MethodLocation location;
    qlong scope;
    qshort number;
    qbyte temporary = 0;
};

tNotationItem* makeRootItem(qbyte implicitStep);
// A variable item; without a parent the group parent is made first.
tNotationItem* makeVariableItem(
    const MethodLocation& location, qlong scope, qshort number, tNotationItem* parent, qshort id);
// The attributes of a variable group (scope 119, 126 or 127).
void groupEvaluate(const MethodLocation& location, qlong scope, qshort attribute, qshort operation, qshort detail,
    tItemCall& call, fldval& result);
// A local, then an instance variable of that name, as an item (owned by
// the caller); null when there is none.
tNotationItem* findVariableByName(const MethodLocation& location, fldval& name);
// The live item that a variable item's variable holds (borrowed from
// holder, which keeps the variable's value), or null.
tNotationItem* heldItemOfVariable(tNotationItem& variable, const MethodLocation& location, fldval& holder);
// The number of the running event's parameter of that name (the name the
// event gave it, as group [87] finds it), or 0.
qshort eventParameterNamed(const MethodLocation& location, const std::u32string& name);
// Whether the form of a form item has an instance variable of the name.
bool formHasInstanceVariable(tNotationItem& formItem, const MethodLocation& location, const std::vector<qchar>& name);
// Whether two runs of characters of that length are the same, with the
// letters A to Z taken as a to z (the case rule of names in paths).
bool sameCharsIgnoringCase(const qchar* a, const qchar* b, size_t length);
