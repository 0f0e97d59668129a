#pragma once

// The rows of the XML external's classes: each property and method is a row
// (its table row and the named function that answers it), each file gives
// the rows of its own nodes in groups, and a class is its groups in the
// order the library reports them. The tables reported for a class and the
// answers to its property and method messages come from the same rows.

#include "method_vocabulary.h"
#include "quenrow.h"

#include "desktop/object_rows.h"

#include <span>

namespace quenrow {

// A property row reaches the object and the message's parameters, since a
// property that answers a node makes a new host object through the call.
struct PropertyCall {
    DomObject& object;
    Params& params;
};

using PropertyRow = desktop::PropertyRow<PropertyCall>;
using MethodRow = desktop::MethodRow<DomObject, Params&>;
using PropertyRows = std::span<const PropertyRow>;
using MethodRows = std::span<const MethodRow>;

// A method row of class O (the C++ class the row's class id is made as, see
// createDomObject) whose body is F; the call's answer is 1.
template <class O, void (*F)(O&, Params&)> qlong runMethod(DomObject& object, Params& p)
{
    F(static_cast<O&>(object), p);
    return 1;
}

template <class O, void (*F)(O&, Params&)>
constexpr MethodRow methodRow(qlong id, desktop::Listed listed = desktop::Listed::Yes)
{
    return MethodRow { vocabulary::method(id), &runMethod<O, F>, listed };
}

// A static function's row: F answers the call.
using StaticRow = desktop::MethodRow<Params>;

template <void (*F)(Params&)> qlong runStatic(Params& p, EXTCompInfo*)
{
    F(p);
    return 1;
}

template <void (*F)(Params&)> constexpr StaticRow staticRow(qlong id)
{
    return StaticRow { vocabulary::method(id), &runStatic<F> };
}

// A property read answering a text of the XML library (an empty text for
// none).
qlong readDomText(EXTfldval& value, const XMLCh* text);

// $outputencoding, which every node answers.
qlong readOutputEncoding(PropertyCall& call, EXTfldval& value);
qlong writeOutputEncoding(PropertyCall& call, EXTfldval& value);

// The groups of rows, by the file that answers them.
// dom_nodes.cpp: what every node answers, and the node kinds of its own.
PropertyRows nodeProperties();
// The property every node answers without announcing it.
PropertyRows nodeOutputEncodingProperty();
PropertyRows docTypeProperties();
PropertyRows attributeProperties();
PropertyRows processingInstructionProperties();
PropertyRows characterDataProperties();
PropertyRows entityProperties();
PropertyRows notationProperties();
PropertyRows nodeListProperties();
PropertyRows namedMapProperties();
// The node methods that read (what every node announces) and those that
// change the children (announced by the node kinds that have children).
MethodRows nodeReadingMethods();
MethodRows nodeChangingMethods();
MethodRows docTypeMethods();
MethodRows textMethods();
MethodRows nodeListMethods();
MethodRows namedMapMethods();
// dom_element.cpp
PropertyRows elementProperties();
MethodRows elementMethods();
// The element methods of the DV text form, answered but not announced.
MethodRows elementHiddenMethods();
// dom_document.cpp
PropertyRows documentProperties();
MethodRows documentMethods();
// The query result methods, answered but not announced.
MethodRows documentHiddenMethods();
// doctype/
MethodRows docTypeDocumentMethods();
MethodRows validatingDocumentMethods();
// contentmodel/
PropertyRows contentModelProperties();
MethodRows contentModelMethods();
// The tables reported for a class (empty for an unknown class).
std::span<const ECOproperty> reportedProperties(qlong classId);
std::span<const ECOmethodEvent> reportedMethods(qlong classId);
std::span<const ECOmethodEvent> reportedStaticMethods();

// Answers a property message or runs a method call of the object through
// the rows of its class: 0 for an id no row of the class has.
qlong answerPropertyMessage(DomObject& object, qulong message, Params& p);
void runMethodCall(DomObject& object, Params& p);
// Runs a static function; false when no row has the id.
bool callStaticFunction(EXTCompInfo* eci);

} // namespace quenrow
