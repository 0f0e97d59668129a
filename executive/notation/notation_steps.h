#pragma once

// Path steps the server could not compile into attribute ids (a name, a
// number, a name computed from calculations, a call with parameters), the
// member name item (a property or method named by text) and the value item
// (a value that is not an item, held where an item is expected).
//
// Step items are never ready: a chain that holds one is resolved at every
// use, each step asking the item resolved so far to find the next one.

#include <memory>
#include <vector>

#include "notation/notation_item.h"
#include "tulbmain/fldval.h"

class tNameStep : public tNotationItem {
public:
    tNameStep(const qchar* chars, qlong count);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool isReady(qbyte) override { return false; }
    tNotationItem* resolve(const MethodLocation& location, tNotationItem*& current, qshort& error) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    std::vector<qchar> name;
};

class tNumberStep : public tNotationItem {
public:
    explicit tNumberStep(qlong value);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool isReady(qbyte) override { return false; }
    tNotationItem* resolve(const MethodLocation& location, tNotationItem*& current, qshort& error) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    qlong number;
};

// Compiled bytes: literal text and calculations, each introduced by the
// byte 1 (tComputedNameStep), or compiled parameter calculations
// (tCallStep).
class tBytesStep : public tNotationItem {
public:
    tBytesStep(qulong kind, const qbyte* bytes, qlong length);
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool isReady(qbyte) override { return false; }
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    std::vector<qbyte> bytes;
};

class tComputedNameStep : public tBytesStep {
public:
    tComputedNameStep(const qbyte* data, qlong length)
        : tBytesStep(kItemComputedName, data, length)
    {
    }
    tNotationItem* clone(qlong* serialOut) const override;
    tNotationItem* resolve(const MethodLocation& location, tNotationItem*& current, qshort& error) override;
    // The name: literal text with the calculations' results; false when a
    // calculation fails.
    bool buildName(const MethodLocation& location, fldval& name) const;
};

class tCallStep : public tBytesStep {
public:
    tCallStep(const qbyte* data, qlong length)
        : tBytesStep(kItemCallStep, data, length)
    {
    }
    tNotationItem* clone(qlong* serialOut) const override;
    tNotationItem* resolve(const MethodLocation& location, tNotationItem*& current, qshort& error) override;
};

class tMemberNameItem : public tNotationItem {
public:
    tMemberNameItem(const qchar* chars, qlong count);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;
    void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    std::vector<qchar> name;
};

// A value where an item is expected (the result of a call step that is
// not an item reference, a value stored as a reference).
class tValueItem : public tNotationItem {
public:
    tValueItem();
    tNotationItem* clone(qlong* serialOut) const override;
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    fldval value;
};

// The name compares equal ignoring case (ASCII letters).
bool sameNameIgnoringCase(const std::vector<qchar>& name, const char* other);
