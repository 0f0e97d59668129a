// Node objects: the properties and methods all nodes share, and those of
// attributes, elements, character data, processing instructions, document
// types, entities, notations, node lists and named node maps.

#include "quenrow.h"

namespace quenrow {

using namespace xercesc;

DomObject::DomObject(qlong classId, qlong holderKey)
    : key(holderKey)
    , m_classId(classId)
{
}

DomObject::~DomObject() = default;

qlong DomObject::property(qulong message, Params& p)
{
    switch (m_classId) {
    case kNodeList:
    case kNamedNodeMap:
        return listProperty(message, p);
    case kContentModel:
        return 0;
    case kElement:
        return elementProperty(message, p);
    case kAttribute:
        return attributeProperty(message, p);
    case kText:
    case kComment:
    case kCDATASection:
        return characterProperty(message, p);
    default:
        return otherProperty(message, p);
    }
}

void DomObject::method(Params& p)
{
    switch (m_classId) {
    case kNodeList:
    case kNamedNodeMap:
        listMethod(p);
        return;
    case kContentModel:
        return;
    case kElement:
        if (!elementMethod(p))
            baseMethod(p);
        return;
    case kText:
    case kComment:
    case kCDATASection:
        if (!characterMethod(p))
            baseMethod(p);
        return;
    case kDocumentType:
        if (!docTypeMethod(p))
            baseMethod(p);
        return;
    default:
        baseMethod(p);
        return;
    }
}

namespace {

// Answers a get with a text; 1.
qlong getText(Params& p, const XMLCh* text)
{
    p.returnDom(domText(text));
    return 1;
}

} // namespace

qlong DomObject::baseProperty(qulong message, Params& p)
{
    const qlong id = p.id();
    DOMNode* n = isNode() ? node() : nullptr;
    switch (id) {
    case 3800:
        if (message != ECM_GETPROPERTY)
            return 0;
        p.returnLong(m_classId);
        return 1;
    case 3801:
    case 3802:
    case 3804:
        if (message != ECM_GETPROPERTY || !n)
            return 0;
        return getText(p, id == 3801 ? n->getNodeName() : id == 3802 ? n->getNamespaceURI() : n->getLocalName());
    case 3803:
        if (!n)
            return 0;
        if (message == ECM_GETPROPERTY)
            return getText(p, n->getPrefix());
        if (message == ECM_CANASSIGNPROPERTY)
            return 1;
        if (message == ECM_SETPROPERTY) {
            if (!p.has(1))
                return 0;
            const DomText prefix = p.dom(1);
            DomError error;
            return tryDom(error, [&] { n->setPrefix(xml(prefix)); }) ? 1 : 0;
        }
        return 0;
    case 4001:
        if (message == ECM_GETPROPERTY) {
            p.returnLong(outputEncoding);
            return 1;
        }
        if (message == ECM_CANASSIGNPROPERTY)
            return 1;
        if (message == ECM_SETPROPERTY) {
            if (!p.has(1))
                return 0;
            const qlong value = p.integer(1);
            if (value < 0 || value > 4)
                return 0;
            outputEncoding = value;
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

namespace {

// Whether putting child under parent would make a node its own ancestor:
// child is parent itself or one of its ancestors. The library checks only
// the ancestors above the parent, and a fragment put under itself makes it
// move its children into itself without end.
bool wouldContainItself(DOMNode* parent, DOMNode* child)
{
    for (DOMNode* at = parent; at; at = at->getParentNode()) {
        if (at == child)
            return true;
    }
    return false;
}

// Inserts, replaces, removes or appends through the library, refusing a
// node put under itself with the hierarchy error.
bool changeChildren(qlong id, DOMNode* parent, DOMNode* first, DOMNode* second, DomError& error)
{
    if (id != 3902 && wouldContainItself(parent, first)) {
        error.code = xercesc::DOMException::HIERARCHY_REQUEST_ERR;
        error.message.clear();
        return false;
    }
    return tryDom(error, [&] {
        switch (id) {
        case 3900:
            parent->insertBefore(first, second);
            break;
        case 3901:
            parent->replaceChild(first, second);
            break;
        case 3902:
            parent->removeChild(first);
            break;
        default:
            parent->appendChild(first);
            break;
        }
    });
}

} // namespace

void DomObject::baseMethod(Params& p)
{
    if (!isNode())
        return;
    DOMNode* n = node();
    const qlong id = p.id();
    switch (id) {
    case 3900:
    case 3901: {
        DomObject* first = p.object(1);
        DomObject* second = p.object(2);
        if (!first) {
            p.setError(3, 8004);
        } else if (!second) {
            p.setError(3, 8005);
        } else if (!n || !first->node() || !second->node() || !first->isNode() || !second->isNode()) {
            p.setError(3, 8006);
        } else {
            DomError error;
            const bool ok = changeChildren(id, n, first->node(), second->node(), error);
            if (ok)
                p.clearText(3);
            else
                p.setDomError(3, error);
            p.returnBool(ok);
            return;
        }
        p.returnBool(false);
        return;
    }
    case 3902:
    case 3903: {
        DomObject* first = p.object(1);
        if (!first) {
            p.setError(2, 8004);
        } else if (!n || !first->isNode() || !first->node()) {
            p.setError(2, 8006);
        } else {
            DomError error;
            const bool ok = changeChildren(id, n, first->node(), nullptr, error);
            if (ok)
                p.clearText(2);
            else
                p.setDomError(2, error);
            p.returnBool(ok);
            return;
        }
        p.returnBool(false);
        return;
    }
    case 3904:
        p.returnBool(n && n->hasChildNodes());
        return;
    case 3905:
        p.returnObject(n ? p.wrapNode(n->getParentNode()) : 0);
        return;
    case 3906:
        p.returnObject(n ? p.wrapNode(n->getFirstChild()) : 0);
        return;
    case 3907:
        p.returnObject(n ? p.wrapNode(n->getLastChild()) : 0);
        return;
    case 3908:
        p.returnObject(n ? p.wrapNode(n->getPreviousSibling()) : 0);
        return;
    case 3909:
        p.returnObject(n ? p.wrapNode(n->getNextSibling()) : 0);
        return;
    case 3910:
        p.returnObject(n ? p.wrapNode(n->getOwnerDocument()) : 0);
        return;
    case 3911: {
        DOMNode* copy = nullptr;
        DomError error;
        if (n)
            tryDom(error, [&] { copy = n->cloneNode(p.boolean(1, false)); });
        // A copy of a document is a document of its own: owned here until
        // the object made for it shares it, and freed when none is made.
        DocumentShare copied;
        if (copy && copy->getNodeType() == DOMNode::DOCUMENT_NODE) {
            copied = adoptDocument(static_cast<DOMDocument*>(copy));
            if (!copied)
                copy = nullptr;
        }
        p.returnObject(p.wrapNode(copy));
        return;
    }
    case 3912:
        if (!n) {
            p.setError(1, 8010);
            p.returnObject(0);
            return;
        }
        p.clearText(1);
        p.returnObject(
            p.wrapNodeList(NodeListRef { m_node.owner ? m_node.owner : shareOfNode(n), n->getChildNodes(), n }));
        return;
    case 3913: {
        const DomText feature = p.dom(1);
        const DomText version = p.dom(2);
        p.returnBool(n && n->isSupported(xml(feature), xml(version)));
        return;
    }
    case 3914: {
        DOMNamedNodeMap* attributes = n ? n->getAttributes() : nullptr;
        p.returnBool(attributes && attributes->getLength() != 0);
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------- attribute

qlong DomObject::attributeProperty(qulong message, Params& p)
{
    auto* attr = static_cast<DOMAttr*>(node());
    switch (p.id()) {
    case 5000:
        if (message != ECM_GETPROPERTY)
            return 0;
        return getText(p, attr ? attr->getName() : nullptr);
    case 5001:
        if (message != ECM_GETPROPERTY)
            return 0;
        p.returnLong(attr && attr->getSpecified() ? 1 : 0);
        return 1;
    case 5002:
        if (message == ECM_GETPROPERTY)
            return getText(p, attr ? attr->getValue() : nullptr);
        if (message == ECM_CANASSIGNPROPERTY)
            return 1;
        if (message == ECM_SETPROPERTY) {
            if (!attr || !p.has(1))
                return 0;
            const DomText value = p.dom(1);
            DomError error;
            return tryDom(error, [&] { attr->setValue(xml(value)); }) ? 1 : 0;
        }
        return 0;
    case 5003:
        if (message != ECM_GETPROPERTY)
            return 0;
        p.returnObject(attr ? p.wrapNode(attr->getOwnerElement()) : 0);
        return 1;
    default:
        return baseProperty(message, p);
    }
}

// ---------------------------------------------------------------- character data and the other nodes

qlong DomObject::characterProperty(qulong message, Params& p)
{
    if (p.id() != 5600)
        return baseProperty(message, p);
    auto* data = static_cast<DOMCharacterData*>(node());
    if (message == ECM_GETPROPERTY)
        return getText(p, data ? data->getData() : nullptr);
    if (message == ECM_CANASSIGNPROPERTY)
        return 1;
    if (message == ECM_SETPROPERTY) {
        if (!data || !p.has(1))
            return 0;
        const DomText value = p.dom(1);
        DomError error;
        return tryDom(error, [&] { data->setData(xml(value)); }) ? 1 : 0;
    }
    return 0;
}

bool DomObject::characterMethod(Params& p)
{
    if (p.id() != 5700)
        return false;
    DOMNode* n = node();
    if (!n) {
        p.setError(2, 8010);
    } else if (m_classId != kText) {
        p.setError(2, 8011);
    } else {
        DOMText* second = nullptr;
        DomError error;
        const qlong offset = p.integer(1);
        const bool ok = tryDom(error, [&] {
            if (offset < 0)
                throw DOMException(DOMException::INDEX_SIZE_ERR);
            second = static_cast<DOMText*>(n)->splitText(static_cast<XMLSize_t>(offset));
        });
        if (ok) {
            p.clearText(2);
            p.returnObject(p.wrapNode(second));
            return true;
        }
        p.setDomError(2, error);
    }
    p.returnObject(0);
    return true;
}

qlong DomObject::otherProperty(qulong message, Params& p)
{
    DOMNode* n = node();
    const qlong id = p.id();
    const XMLCh* text = nullptr;
    bool known = true;
    switch (m_classId) {
    case kProcessingInstruction:
        if (id == 5201 && message != ECM_GETPROPERTY) {
            if (message == ECM_CANASSIGNPROPERTY)
                return 1;
            if (message != ECM_SETPROPERTY || !n || !p.has(1))
                return 0;
            const DomText value = p.dom(1);
            DomError error;
            return tryDom(error, [&] { static_cast<DOMProcessingInstruction*>(n)->setData(xml(value)); }) ? 1 : 0;
        }
        if (id == 5200 && n)
            text = static_cast<DOMProcessingInstruction*>(n)->getTarget();
        else if (id == 5201 && n)
            text = static_cast<DOMProcessingInstruction*>(n)->getData();
        known = id == 5200 || id == 5201;
        break;
    case kDocumentType: {
        auto* type = static_cast<DOMDocumentType*>(n);
        if (type)
            text = id == 4400 ? type->getName()
                : id == 4401  ? type->getPublicId()
                : id == 4402  ? type->getSystemId()
                : id == 4403  ? type->getInternalSubset()
                              : nullptr;
        known = id >= 4400 && id <= 4403;
        break;
    }
    case kEntity: {
        auto* entity = static_cast<DOMEntity*>(n);
        if (entity)
            text = id == 6000 ? entity->getPublicId()
                : id == 6001  ? entity->getSystemId()
                : id == 6002  ? entity->getNotationName()
                              : nullptr;
        known = id >= 6000 && id <= 6002;
        break;
    }
    case kNotation: {
        auto* notation = static_cast<DOMNotation*>(n);
        if (notation)
            text = id == 6200 ? notation->getPublicId() : id == 6201 ? notation->getSystemId() : nullptr;
        known = id == 6200 || id == 6201;
        break;
    }
    default:
        known = false;
        break;
    }
    if (!known)
        return baseProperty(message, p);
    if (message != ECM_GETPROPERTY)
        return 0;
    return getText(p, text);
}

bool DomObject::docTypeMethod(Params& p)
{
    const qlong id = p.id();
    if (id != 4500 && id != 4501)
        return false;
    auto* type = static_cast<DOMDocumentType*>(node());
    if (!type) {
        p.setError(1, 8012);
        p.returnObject(0);
        return true;
    }
    p.clearText(1);
    p.returnObject(
        p.wrapNamedMap(NamedMapRef { m_node.owner, id == 4500 ? type->getEntities() : type->getNotations() }));
    return true;
}

// ---------------------------------------------------------------- node list and named node map

qlong DomObject::listProperty(qulong message, Params& p)
{
    const qlong id = p.id();
    if ((m_classId == kNodeList && id != 6400) || (m_classId == kNamedNodeMap && id != 6600))
        return 0;
    if (message != ECM_GETPROPERTY)
        return 0;
    if (m_classId == kNodeList ? nodeList.list == nullptr : nodeMap.map == nullptr)
        p.returnEmpty();
    else
        p.returnLong(
            static_cast<qlong>(m_classId == kNodeList ? nodeList.list->getLength() : nodeMap.map->getLength()));
    return 1;
}

void DomObject::listMethod(Params& p)
{
    const qlong id = p.id();
    if (m_classId == kNodeList) {
        if (id != 6500)
            return;
        DOMNode* item = nullptr;
        const qlong index = p.integer(1);
        if (nodeList.list && index >= 0)
            item = nodeList.item(static_cast<XMLSize_t>(index));
        p.returnObject(p.wrapNode(item));
        return;
    }
    if (id < 6700 || id > 6706)
        return;
    DOMNamedNodeMap* m = nodeMap.map;
    if (!m) {
        p.returnObject(0);
        return;
    }
    DOMNode* result = nullptr;
    DomError error;
    switch (id) {
    case 6700: {
        const DomText name = p.dom(1);
        result = m->getNamedItem(xml(name));
        break;
    }
    case 6701:
    case 6705: {
        DomObject* object = p.object(1);
        if (!object) {
            p.setError(2, 8004);
        } else if (!object->isNode() || !object->node()) {
            p.setError(2, 8010);
        } else if (tryDom(error, [&] {
                       result = id == 6701 ? m->setNamedItem(object->node()) : m->setNamedItemNS(object->node());
                   })) {
            p.clearText(2);
        } else {
            p.setDomError(2, error);
        }
        break;
    }
    case 6702: {
        const DomText name = p.dom(1);
        tryDom(error, [&] { result = m->removeNamedItem(xml(name)); });
        break;
    }
    case 6703: {
        const qlong index = p.integer(1);
        if (index >= 0)
            result = m->item(static_cast<XMLSize_t>(index));
        break;
    }
    case 6704: {
        const DomText uri = p.dom(1);
        const DomText local = p.dom(2);
        result = m->getNamedItemNS(uri.empty() ? nullptr : xml(uri), xml(local));
        break;
    }
    case 6706: {
        const DomText uri = p.dom(1);
        const DomText local = p.dom(2);
        tryDom(error, [&] { result = m->removeNamedItemNS(uri.empty() ? nullptr : xml(uri), xml(local)); });
        break;
    }
    default:
        break;
    }
    p.returnObject(p.wrapNode(result));
}

} // namespace quenrow
