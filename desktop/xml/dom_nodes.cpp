// Node objects: the properties and methods all nodes share, and those of
// attributes, elements, character data, processing instructions, document
// types, entities, notations, node lists and named node maps.

#include "class_rows.h"

namespace quenrow {

using namespace xercesc;

// Puts the nodes, node lists and named node maps of a Xerces DOM behind objects whose properties
// and methods are looked up in tables. Each table row ties a numeric id to a handler: property
// handlers get a PropertyCall and a value to fill or read, method handlers get the DomObject and
// its Params. A handler takes the raw node, list or map from the object, answers a fallback when
// there is none, and runs calls that are expected to throw inside tryDom. Nodes that come back
// from the library are wrapped as new objects, and their keys are what the caller receives. The
// tables sit in unnamed namespaces, so the small functions that return them are the way in from
// elsewhere.
DomObject::DomObject(qlong classId, qlong holderKey)
    : key(holderKey)
    , m_classId(classId)
{
}

DomObject::~DomObject() = default;

namespace {

using desktop::kReadNothing;
using desktop::Listed;

// Folds "not a node object" and "a node object that holds no node" into one null, so the handlers
// shared by all node kinds need a single test. The handlers for one kind further down call node()
// directly instead.
DOMNode* nodeOf(const DomObject& object)
{
    return object.isNode() ? object.node() : nullptr;
}

// Reads a text of the object's node; nothing without a node.
template <const XMLCh* (*Text)(DOMNode*)> qlong readNodeText(PropertyCall& call, EXTfldval& value)
{
    DOMNode* n = nodeOf(call.object);
    // An object without a node leaves the value untouched and answers kReadNothing. A node whose
    // text is null is a different case: readDomText turns that into an empty character value.
    return n ? readDomText(value, Text(n)) : kReadNothing;
}

// This and the next three are free functions because readNodeText takes a plain function of
// DOMNode* as its template argument, which a pointer to a member function would not match.
const XMLCh* nodeName(DOMNode* n)
{
    return n->getNodeName();
}
const XMLCh* namespaceUri(DOMNode* n)
{
    return n->getNamespaceURI();
}
const XMLCh* localName(DOMNode* n)
{
    return n->getLocalName();
}
const XMLCh* prefix(DOMNode* n)
{
    return n->getPrefix();
}

qlong readNodeType(PropertyCall& call, EXTfldval& value)
{
    // The type comes from the object's class id, not from the node, so it can be read even when no
    // node is held.
    value.setLong(call.object.classId());
    return kFftInteger;
}

qlong writePrefix(PropertyCall& call, EXTfldval& value)
{
    DOMNode* n = nodeOf(call.object);
    if (!n)
        return 0;
    // The text needs a name of its own: xml() returns a pointer into its buffer, which must stay
    // alive until the library call is over. The other handlers keep their DomText locals for the
    // same reason.
    const DomText text = valueToDom(value);
    DomError error;
    // The library throws for a prefix it does not accept, and that becomes 0. The error's code and
    // message are dropped, since an assignment has no parameter to carry them.
    return tryDom(error, [&] { n->setPrefix(xml(text)); }) ? 1 : 0;
}

// $prefix can be assigned only to an object that holds a node.
bool holdsNode(const PropertyCall& call)
{
    return nodeOf(call.object) != nullptr;
}

// clang-format off
constexpr PropertyRow kNodeProperties[] = {
    { { 3800, 3800, kFftInteger, 0x40000, 0, 9500, 9511 }, readNodeType, nullptr, 0 },
    { { 3801, 3801, kFftCharacter, 0, 0, 0, 0 }, readNodeText<nodeName>, nullptr, 0 },
    { { 3802, 3802, kFftCharacter, 0, 0, 0, 0 }, readNodeText<namespaceUri>, nullptr, 0 },
    { { 3803, 3803, kFftCharacter, 0, 0, 0, 0 }, readNodeText<prefix>, writePrefix, 1, Listed::Yes, holdsNode },
    { { 3804, 3804, kFftCharacter, 0, 0, 0, 0 }, readNodeText<localName>, nullptr, 0 },
};
// clang-format on

constexpr PropertyRow kOutputEncodingProperty[] = {
    { { 4001, 4001, kFftInteger, 0x40000, 0, 9512, 9516 }, readOutputEncoding, writeOutputEncoding, 1, Listed::No },
};

} // namespace

qlong readOutputEncoding(PropertyCall& call, EXTfldval& value)
{
    // The encoding is a field of the object itself, so reading and writing it involve no node.
    value.setLong(call.object.outputEncoding);
    return kFftInteger;
}

qlong writeOutputEncoding(PropertyCall& call, EXTfldval& value)
{
    const qlong encoding = value.getLong();
    // The accepted range is 0 to 4 with both ends included: 4 is stored, while 5 or -1 answers 0
    // and leaves the earlier setting in place.
    if (encoding < 0 || encoding > 4)
        return 0;
    call.object.outputEncoding = encoding;
    return 1;
}

qlong readDomText(EXTfldval& value, const XMLCh* text)
{
    // domText turns a null pointer into an empty text, so callers can pass on whatever a library
    // getter returned. The type returned is the same in both cases, which lets a handler return
    // this call's result directly.
    domToValue(value, domText(text));
    return kFftCharacter;
}

PropertyRows nodeProperties()
{
    return kNodeProperties;
}

PropertyRows nodeOutputEncodingProperty()
{
    return kOutputEncodingProperty;
}

namespace {

// Whether putting child under parent would make a node its own ancestor:
// child is parent itself or one of its ancestors. The library checks only
// the ancestors above the parent, and a fragment put under itself makes it
// move its children into itself without end.
bool wouldContainItself(DOMNode* parent, DOMNode* child)
{
    // The walk starts at parent itself, so a node put under itself is caught in the first round.
    // With a holding b holding c, putting a under c visits c, b, a and is refused; putting c under
    // a visits a and what is above it, never meets c, and is allowed.
    for (DOMNode* at = parent; at; at = at->getParentNode()) {
        if (at == child)
            return true;
    }
    return false;
}

// How a node method changes the children of its node.
enum class ChildChange {
    InsertBefore,
    Replace,
    Remove,
    Append,
};

// Inserts, replaces, removes or appends through the library, refusing a
// node put under itself with the hierarchy error.
bool changeChildren(ChildChange change, DOMNode* parent, DOMNode* first, DOMNode* second, DomError& error)
{
    // Removing adds no node anywhere, so it skips the check. Only first is checked, because it is
    // the node being placed; second merely marks a position or the child to give up.
    if (change != ChildChange::Remove && wouldContainItself(parent, first)) {
        // The library is not called on this path, so the error is filled in by hand. Callers then
        // report it through setDomError exactly as they report one that was thrown.
        error.code = xercesc::DOMException::HIERARCHY_REQUEST_ERR;
        error.message.clear();
        return false;
    }
    return tryDom(error, [&] {
        switch (change) {
        case ChildChange::InsertBefore:
            // Here first is the new node and second the existing child it goes in front of. A null
            // second would mean "at the end" to the library, but changeChildPair refuses a missing
            // object before this point.
            parent->insertBefore(first, second);
            break;
        case ChildChange::Replace:
            // The new node comes first and the child it replaces second; swapping them would ask
            // to replace a node that is not yet a child.
            parent->replaceChild(first, second);
            break;
        case ChildChange::Remove:
            parent->removeChild(first);
            break;
        case ChildChange::Append:
            parent->appendChild(first);
            break;
        }
    });
}

} // namespace

namespace {

// $insertbefore and $replacechild: two node objects, the error in parameter 3.
template <ChildChange Change> void changeChildPair(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    DomObject* first = p.object(1);
    DomObject* second = p.object(2);
    // The checks run in parameter order, so when both objects are missing the error set is the one
    // for the first, 8004.
    if (!first) {
        p.setError(3, 8004);
    } else if (!second) {
        p.setError(3, 8005);
    } else if (!n || !first->node() || !second->node() || !first->isNode() || !second->isNode()) {
        // One code covers several cases: this object has no node, or either argument is not a node
        // object or holds no node.
        p.setError(3, 8006);
    } else {
        DomError error;
        const bool ok = changeChildren(Change, n, first->node(), second->node(), error);
        // Success clears the error parameter too, so a text left there by an earlier failed call
        // cannot be taken for this one's.
        if (ok)
            p.clearText(3);
        else
            p.setDomError(3, error);
        p.returnBool(ok);
        return;
    }
    // Only the refused arguments come this far; once the library has been asked, the branch above
    // has already returned its own answer.
    p.returnBool(false);
}

// $removechild and $appendchild: one node object, the error in parameter 2.
template <ChildChange Change> void changeOneChild(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    DomObject* first = p.object(1);
    if (!first) {
        p.setError(2, 8004);
    } else if (!n || !first->isNode() || !first->node()) {
        p.setError(2, 8006);
    } else {
        DomError error;
        // The null stands in for second, which Remove and Append do not use.
        const bool ok = changeChildren(Change, n, first->node(), nullptr, error);
        if (ok)
            p.clearText(2);
        else
            p.setDomError(2, error);
        p.returnBool(ok);
        return;
    }
    p.returnBool(false);
}

void hasChildNodes(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    p.returnBool(n && n->hasChildNodes());
}

// The node a step from this one leads to, as a new object (null for none).
template <DOMNode* (DOMNode::*Step)() const> void relativeNode(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    // Without a node the step is not taken and the key is 0. A null from the step itself, such as
    // the parent of a detached node, is passed to wrapNode.
    p.returnObject(n ? p.wrapNode((n->*Step)()) : 0);
}

// Separate from relativeNode because getOwnerDocument returns a DOMDocument*, which does not fit
// that template's Step type. For a document node the DOM defines the owner document as null.
void ownerDocument(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    p.returnObject(n ? p.wrapNode(n->getOwnerDocument()) : 0);
}

void cloneNode(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    DOMNode* copy = nullptr;
    DomError error;
    // If cloning throws, copy stays null and the error is dropped, as this method has no error
    // parameter.
    if (n)
        tryDom(error, [&] { copy = n->cloneNode(p.boolean(1, false)); });
    // A copy of a document is a document of its own: owned here until
    // the object made for it shares it, and freed when none is made.
    DocumentShare copied;
    // A copy of any other node belongs to the document of the node it was made from, so
    // shareOfNode can find its owner. A copied document is in no registry until adoptDocument
    // enters it.
    if (copy && copy->getNodeType() == DOMNode::DOCUMENT_NODE) {
        copied = adoptDocument(static_cast<DOMDocument*>(copy));
        // adoptDocument releases the document when it cannot make an owner, so the pointer must be
        // forgotten here or a freed document would be wrapped.
        if (!copied)
            copy = nullptr;
    }
    // The registry holds only weak pointers, so copied must still be in scope during this call;
    // without it the new document would be released before an object could share it.
    p.returnObject(p.wrapNode(copy));
}

void childNodes(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    if (!n) {
        p.setError(1, 8010);
        p.returnObject(0);
        return;
    }
    p.clearText(1);
    const NodeRef& ref = self.nodeRef();
    // The list carries a share of the document, so it stays usable after this node object is gone.
    // The object's own share is preferred, with the registry as fallback. Passing n as the parent
    // lets NodeListRef::item step from sibling to sibling instead of asking the library's list
    // each time.
    p.returnObject(p.wrapNodeList(NodeListRef { ref.owner ? ref.owner : shareOfNode(n), n->getChildNodes(), n }));
}

void isSupported(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    const DomText feature = p.dom(1);
    const DomText version = p.dom(2);
    p.returnBool(n && n->isSupported(xml(feature), xml(version)));
}

void hasAttributes(DomObject& self, Params& p)
{
    DOMNode* n = nodeOf(self);
    // In the DOM only elements have an attribute map and other nodes answer null, so both the
    // pointer and the length need testing.
    DOMNamedNodeMap* attributes = n ? n->getAttributes() : nullptr;
    p.returnBool(attributes && attributes->getLength() != 0);
}

// clang-format off
constexpr MethodRow kNodeReadingMethods[] = {
    methodRow<DomObject, hasChildNodes>(3904),
    methodRow<DomObject, relativeNode<&DOMNode::getParentNode>>(3905),
    methodRow<DomObject, relativeNode<&DOMNode::getPreviousSibling>>(3908),
    methodRow<DomObject, relativeNode<&DOMNode::getNextSibling>>(3909),
    methodRow<DomObject, ownerDocument>(3910),
    methodRow<DomObject, cloneNode>(3911),
    methodRow<DomObject, isSupported>(3913),
    methodRow<DomObject, hasAttributes>(3914),
};

// The last three rows only read, yet they sit here with the changes because they lead to a node's
// children. A kind given just the reading table can still be asked whether it has children, but
// not for them.
constexpr MethodRow kNodeChangingMethods[] = {
    methodRow<DomObject, changeChildPair<ChildChange::InsertBefore>>(3900),
    methodRow<DomObject, changeChildPair<ChildChange::Replace>>(3901),
    methodRow<DomObject, changeOneChild<ChildChange::Remove>>(3902),
    methodRow<DomObject, changeOneChild<ChildChange::Append>>(3903),
    methodRow<DomObject, relativeNode<&DOMNode::getFirstChild>>(3906),
    methodRow<DomObject, relativeNode<&DOMNode::getLastChild>>(3907),
    methodRow<DomObject, childNodes>(3912),
};
// clang-format on

// ---------------------------------------------------------------- attribute

DOMAttr* attributeOf(const DomObject& object)
{
    // The cast checks nothing, so the object must hold an attribute node or none at all. Handlers
    // built on this belong only in kAttributeProperties.
    return static_cast<DOMAttr*>(object.node());
}

qlong readAttributeName(PropertyCall& call, EXTfldval& value)
{
    DOMAttr* attr = attributeOf(call.object);
    // Unlike readNodeText, a missing node gives an empty text here rather than kReadNothing.
    return readDomText(value, attr ? attr->getName() : nullptr);
}

qlong readSpecified(PropertyCall& call, EXTfldval& value)
{
    DOMAttr* attr = attributeOf(call.object);
    value.setLong(attr && attr->getSpecified() ? 1 : 0);
    return kFftInteger;
}

qlong readAttributeValue(PropertyCall& call, EXTfldval& value)
{
    DOMAttr* attr = attributeOf(call.object);
    return readDomText(value, attr ? attr->getValue() : nullptr);
}

qlong writeAttributeValue(PropertyCall& call, EXTfldval& value)
{
    DOMAttr* attr = attributeOf(call.object);
    if (!attr)
        return 0;
    const DomText text = valueToDom(value);
    DomError error;
    // A refusal by the library, for instance on a read-only node, becomes 0 and the old value
    // stays.
    return tryDom(error, [&] { attr->setValue(xml(text)); }) ? 1 : 0;
}

qlong readOwnerElement(PropertyCall& call, EXTfldval& value)
{
    DOMAttr* attr = attributeOf(call.object);
    // An attribute not attached to an element has no owner element, so null can reach wrapNode
    // here as well.
    const qlong key = attr ? call.params.wrapNode(attr->getOwnerElement()) : 0;
    // A key of 0 means there is no object to refer to. The value is then set to a null reference,
    // so the reader gets the same type either way.
    if (key)
        value.setObjInst(key, 1);
    else
        value.setNull(static_cast<ffttype>(kFftObjectReference), 0);
    return kFftObjectReference;
}

// clang-format off
constexpr PropertyRow kAttributeProperties[] = {
    { { 5000, 5000, kFftCharacter, 0, 0, 0, 0 }, readAttributeName, nullptr, 0 },
    { { 5001, 5001, kFftBoolean, 0, 0, 0, 0 }, readSpecified, nullptr, 0 },
    { { 5002, 5002, kFftCharacter, 0, 0, 0, 0 }, readAttributeValue, writeAttributeValue },
    { { 5003, 5003, kFftObjectReference, 0, 0, 0, 0 }, readOwnerElement, nullptr, 0 },
};
// clang-format on

// ---------------------------------------------------------------- character data and the other nodes

qlong readCharacterData(PropertyCall& call, EXTfldval& value)
{
    // DOMCharacterData is the shared base of text, comment and CDATA section nodes, so one cast
    // serves all three.
    auto* data = static_cast<DOMCharacterData*>(call.object.node());
    return readDomText(value, data ? data->getData() : nullptr);
}

qlong writeCharacterData(PropertyCall& call, EXTfldval& value)
{
    auto* data = static_cast<DOMCharacterData*>(call.object.node());
    if (!data)
        return 0;
    const DomText text = valueToDom(value);
    DomError error;
    return tryDom(error, [&] { data->setData(xml(text)); }) ? 1 : 0;
}

constexpr PropertyRow kCharacterDataProperties[] = {
    { { 5600, 5600, kFftCharacter, 0, 0, 0, 0 }, readCharacterData, writeCharacterData },
};

// $splittext: a text node split at the offset; comments and CDATA sections
// answer it with an error.
void splitText(DomObject& self, Params& p)
{
    DOMNode* n = self.node();
    if (!n) {
        // The node is tested before the class, so a comment object without a node gets 8010 and
        // not 8011.
        p.setError(2, 8010);
    } else if (self.classId() != kText) {
        p.setError(2, 8011);
    } else {
        DOMText* second = nullptr;
        DomError error;
        const qlong offset = p.integer(1);
        // The negative offset is thrown inside the lambda so that tryDom reports it just like an
        // offset past the end, which the library throws itself. Without the test, the cast to the
        // unsigned XMLSize_t would turn -1 into a huge number.
        const bool ok = tryDom(error, [&] {
            if (offset < 0)
                throw DOMException(DOMException::INDEX_SIZE_ERR);
            // Splitting "hello" at 2 leaves "he" in this node and returns a new node with "llo",
            // which becomes the next sibling if this node has a parent.
            second = static_cast<DOMText*>(n)->splitText(static_cast<XMLSize_t>(offset));
        });
        if (ok) {
            p.clearText(2);
            p.returnObject(p.wrapNode(second));
            return;
        }
        p.setDomError(2, error);
    }
    // Every failure ends here with a null object, after parameter 2 was set; success has already
    // returned.
    p.returnObject(0);
}

constexpr MethodRow kTextMethods[] = { methodRow<DomObject, splitText>(5700) };

// A text property of a node kind, read from its node; an empty text without
// one.
template <class Node, const XMLCh* (Node::*Text)() const> qlong readKindText(PropertyCall& call, EXTfldval& value)
{
    // The table row picks the cast and the getter together, and nothing checks them against the
    // node. A row must therefore stand only in the table of the kind it names.
    auto* n = static_cast<Node*>(call.object.node());
    return readDomText(value, n ? (n->*Text)() : nullptr);
}

qlong writeInstructionData(PropertyCall& call, EXTfldval& value)
{
    auto* instruction = static_cast<DOMProcessingInstruction*>(call.object.node());
    if (!instruction)
        return 0;
    const DomText text = valueToDom(value);
    DomError error;
    return tryDom(error, [&] { instruction->setData(xml(text)); }) ? 1 : 0;
}

// clang-format off
constexpr PropertyRow kProcessingInstructionProperties[] = {
    { { 5200, 5200, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMProcessingInstruction, &DOMProcessingInstruction::getTarget>, nullptr, 0 },
    { { 5201, 5201, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMProcessingInstruction, &DOMProcessingInstruction::getData>, writeInstructionData },
};

constexpr PropertyRow kDocTypeProperties[] = {
    { { 4400, 4400, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMDocumentType, &DOMDocumentType::getName>, nullptr, 0 },
    { { 4401, 4401, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMDocumentType, &DOMDocumentType::getPublicId>, nullptr, 0 },
    { { 4402, 4402, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMDocumentType, &DOMDocumentType::getSystemId>, nullptr, 0 },
    { { 4403, 4403, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMDocumentType, &DOMDocumentType::getInternalSubset>, nullptr, 0 },
};

// These getters return null where the document gave no such part, for example the notation name of
// a parsed entity, and that reads as an empty text.
constexpr PropertyRow kEntityProperties[] = {
    { { 6000, 6000, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMEntity, &DOMEntity::getPublicId>, nullptr, 0 },
    { { 6001, 6001, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMEntity, &DOMEntity::getSystemId>, nullptr, 0 },
    { { 6002, 6002, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMEntity, &DOMEntity::getNotationName>, nullptr, 0 },
};

constexpr PropertyRow kNotationProperties[] = {
    { { 6200, 6200, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMNotation, &DOMNotation::getPublicId>, nullptr, 0 },
    { { 6201, 6201, kFftCharacter, 0, 0, 0, 0 }, readKindText<DOMNotation, &DOMNotation::getSystemId>, nullptr, 0 },
};
// clang-format on

// $entities and $notations of a document type, as a named node map.
template <DOMNamedNodeMap* (DOMDocumentType::*Map)() const> void docTypeMap(DomObject& self, Params& p)
{
    auto* type = static_cast<DOMDocumentType*>(self.node());
    if (!type) {
        p.setError(1, 8012);
        p.returnObject(0);
        return;
    }
    p.clearText(1);
    // The map gets a share of the document from this object, because the map belongs to the
    // document and must not outlive it.
    p.returnObject(p.wrapNamedMap(NamedMapRef { self.nodeRef().owner, (type->*Map)() }));
}

constexpr MethodRow kDocTypeMethods[] = {
    methodRow<DomObject, docTypeMap<&DOMDocumentType::getEntities>>(4500),
    methodRow<DomObject, docTypeMap<&DOMDocumentType::getNotations>>(4501),
};

// ---------------------------------------------------------------- node list and named node map

qlong readListLength(PropertyCall& call, EXTfldval& value)
{
    const DomObject& self = call.object;
    // One handler serves both the list and the map table; the class id decides which of the
    // object's two fields is looked at.
    const bool isList = self.classId() == kNodeList;
    if (isList ? self.nodeList.list == nullptr : self.nodeMap.map == nullptr) {
        // An object without a list or map answers an empty character value and not 0, so it can be
        // told from one that exists but has no items.
        value.setEmpty(static_cast<ffttype>(kFftCharacter), 0);
        return kFftCharacter;
    }
    value.setLong(static_cast<qlong>(isList ? self.nodeList.list->getLength() : self.nodeMap.map->getLength()));
    return kFftInteger;
}

constexpr PropertyRow kNodeListProperties[] = {
    { { 6400, 6400, kFftInteger, 0, 0, 0, 0 }, readListLength, nullptr, 0 },
};
constexpr PropertyRow kNamedMapProperties[] = {
    { { 6600, 6600, kFftInteger, 0, 0, 0, 0 }, readListLength, nullptr, 0 },
};

void listItem(DomObject& self, Params& p)
{
    DOMNode* item = nullptr;
    const qlong index = p.integer(1);
    if (self.nodeList.list && index >= 0)
        item = self.nodeList.item(static_cast<XMLSize_t>(index));
    p.returnObject(p.wrapNode(item));
}

constexpr MethodRow kNodeListMethods[] = { methodRow<DomObject, listItem>(6500) };

// A named node map's method: F finds or changes the node it answers; a map
// object without a map answers null.
template <DOMNode* (*F)(DOMNamedNodeMap&, Params&)> void mapMethod(DomObject& self, Params& p)
{
    DOMNamedNodeMap* m = self.nodeMap.map;
    // F takes the map by reference, so the null case has to be settled here, and F may count on
    // having a map.
    p.returnObject(m ? p.wrapNode(F(*m, p)) : 0);
}

DOMNode* namedItem(DOMNamedNodeMap& m, Params& p)
{
    const DomText name = p.dom(1);
    return m.getNamedItem(xml(name));
}

// $setnameditem and $setnameditemns: the node replaced, the error in
// parameter 2.
template <bool WithNamespace> DOMNode* setNamedItem(DOMNamedNodeMap& m, Params& p)
{
    // Null has two meanings for the caller: the node was added without replacing another, or the
    // call failed. Parameter 2 tells them apart, being cleared in the first case and set in the
    // second.
    DOMNode* result = nullptr;
    DomError error;
    DomObject* object = p.object(1);
    if (!object) {
        p.setError(2, 8004);
    } else if (!object->isNode() || !object->node()) {
        p.setError(2, 8010);
    } else if (tryDom(error, [&] {
                   // The plain form files the node under its node name, the other under its
                   // namespace and local name.
                   result = WithNamespace ? m.setNamedItemNS(object->node()) : m.setNamedItem(object->node());
               })) {
        p.clearText(2);
    } else {
        p.setDomError(2, error);
    }
    return result;
}

DOMNode* removeNamedItem(DOMNamedNodeMap& m, Params& p)
{
    DOMNode* result = nullptr;
    DomError error;
    const DomText name = p.dom(1);
    // The library throws when no item has this name. The error is dropped, so a missing name
    // simply answers null.
    tryDom(error, [&] { result = m.removeNamedItem(xml(name)); });
    return result;
}

DOMNode* mapItem(DOMNamedNodeMap& m, Params& p)
{
    const qlong index = p.integer(1);
    // A negative index is refused before the cast to an unsigned type; one past the end gets null
    // from the library.
    return index >= 0 ? m.item(static_cast<XMLSize_t>(index)) : nullptr;
}

DOMNode* namedItemNS(DOMNamedNodeMap& m, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText local = p.dom(2);
    // The DOM marks "no namespace" with a null URI, while xml() gives a pointer to an empty
    // string, so an empty parameter is turned into null explicitly.
    return m.getNamedItemNS(uri.empty() ? nullptr : xml(uri), xml(local));
}

DOMNode* removeNamedItemNS(DOMNamedNodeMap& m, Params& p)
{
    DOMNode* result = nullptr;
    DomError error;
    const DomText uri = p.dom(1);
    const DomText local = p.dom(2);
    // An empty URI means no namespace, as in namedItemNS, and an item that is not found answers
    // null, as in removeNamedItem.
    tryDom(error, [&] { result = m.removeNamedItemNS(uri.empty() ? nullptr : xml(uri), xml(local)); });
    return result;
}

constexpr MethodRow kNamedMapMethods[] = {
    methodRow<DomObject, mapMethod<namedItem>>(6700),
    methodRow<DomObject, mapMethod<setNamedItem<false>>>(6701),
    methodRow<DomObject, mapMethod<removeNamedItem>>(6702),
    methodRow<DomObject, mapMethod<mapItem>>(6703),
    methodRow<DomObject, mapMethod<namedItemNS>>(6704),
    methodRow<DomObject, mapMethod<setNamedItem<true>>>(6705),
    methodRow<DomObject, mapMethod<removeNamedItemNS>>(6706),
};

} // namespace

MethodRows nodeReadingMethods()
{
    return kNodeReadingMethods;
}

MethodRows nodeChangingMethods()
{
    return kNodeChangingMethods;
}

PropertyRows attributeProperties()
{
    return kAttributeProperties;
}

PropertyRows characterDataProperties()
{
    return kCharacterDataProperties;
}

// Only text objects can be split, but splitText answers other classes with an error of its own, so
// this table can also be given to comments and CDATA sections.
MethodRows textMethods()
{
    return kTextMethods;
}

PropertyRows processingInstructionProperties()
{
    return kProcessingInstructionProperties;
}

PropertyRows docTypeProperties()
{
    return kDocTypeProperties;
}

PropertyRows entityProperties()
{
    return kEntityProperties;
}

PropertyRows notationProperties()
{
    return kNotationProperties;
}

MethodRows docTypeMethods()
{
    return kDocTypeMethods;
}

PropertyRows nodeListProperties()
{
    return kNodeListProperties;
}

// Differs from the node list's table only in the property's id; both rows lead to readListLength.
PropertyRows namedMapProperties()
{
    return kNamedMapProperties;
}

MethodRows nodeListMethods()
{
    return kNodeListMethods;
}

MethodRows namedMapMethods()
{
    return kNamedMapMethods;
}

} // namespace quenrow
