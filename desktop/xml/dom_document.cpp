// The document object: properties, create and quick append methods, search,
// import, file save, and the creation of every object class.

#include "dom_document.h"

#include "contentmodel/content_model.h"
#include "doctype/doctype_documents.h"

#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <system_error>

namespace quenrow {

using namespace xercesc;

DomObject* createDomObject(qlong classId, qlong key)
{
    switch (classId) {
    case kDocument:
        return new (std::nothrow) DomDocumentObject(classId, key);
    case kDocTypeDocument:
        return new (std::nothrow) DocTypeDocumentObject(key);
    case kValidatingDocument:
        return new (std::nothrow) ValidatingDocumentObject(key);
    case kContentModel:
        return new (std::nothrow) ContentModelObject(key);
    default:
        return new (std::nothrow) DomObject(classId, key);
    }
}

DomDocumentObject::DomDocumentObject(qlong classId, qlong holderKey)
    : DomObject(classId, holderKey)
{
    setDocument(newDocument());
}

void DomDocumentObject::setDocument(const DocumentShare& share)
{
    m_node.owner = share;
    m_node.node = share ? share->document() : nullptr;
}

void DomDocumentObject::setEmpty()
{
    m_children.clear();
    setDocument(newDocument());
}

qlong DomDocumentObject::property(qulong message, Params& p)
{
    bool* flag = nullptr;
    switch (p.id()) {
    case 4000:
        flag = &parserValidates;
        break;
    case 4002:
        flag = &replaceEntityReferences;
        break;
    case 4003:
        flag = &ignoreParserWarnings;
        break;
    case 4004:
        flag = &includeIgnorableWhitespace;
        break;
    default:
        return baseProperty(message, p);
    }
    if (message == ECM_CANASSIGNPROPERTY)
        return 1;
    if (message == ECM_GETPROPERTY) {
        p.returnLong(*flag ? 1 : 0);
        return 1;
    }
    if (message == ECM_SETPROPERTY) {
        if (!p.has(1))
            return 0;
        *flag = p.integer(1) != 0;
        return 1;
    }
    return 0;
}

DOMNode* DomDocumentObject::childById(qlong id) const
{
    if (id == 0)
        return document();
    if (id < 1 || id > static_cast<qlong>(m_children.size()))
        return nullptr;
    return m_children[static_cast<size_t>(id - 1)].node;
}

void DomDocumentObject::quickAppend(Params& p, qlong errorParam, DOMNode* (*make)(DOMDocument*, Params&))
{
    DOMNode* parent = document() ? childById(p.integer(1)) : nullptr;
    if (!parent) {
        p.setError(errorParam, 8014);
        p.returnLong(0);
        return;
    }
    DomError error;
    DOMNode* made = nullptr;
    const bool ok = tryDom(error, [&] {
        made = make(document(), p);
        parent->appendChild(made);
    });
    if (!ok) {
        p.setDomError(errorParam, error);
        p.returnLong(0);
        return;
    }
    p.clearText(errorParam);
    m_children.push_back(NodeRef::of(made));
    p.returnLong(static_cast<qlong>(m_children.size()));
}

void DomDocumentObject::method(Params& p)
{
    const qlong id = p.id();
    DOMDocument* doc = document();
    DomError error;
    // Create methods: the new node, or the error text in parameter `err`.
    auto create = [&](qlong err, auto&& make) {
        if (!doc) {
            p.setError(err, 8002);
            p.returnObject(0);
            return;
        }
        DOMNode* made = nullptr;
        if (tryDom(error, [&] { made = make(); })) {
            p.clearText(err);
            p.returnObject(p.wrapNode(made));
        } else {
            p.setDomError(err, error);
            p.returnObject(0);
        }
    };
    switch (id) {
    case 4100: {
        const DomText name = p.dom(1);
        create(2, [&] { return doc->createElement(xml(name)); });
        return;
    }
    case 4101:
        create(1, [&] { return doc->createDocumentFragment(); });
        return;
    case 4102: {
        const DomText data = p.dom(1);
        create(2, [&] { return doc->createTextNode(xml(data)); });
        return;
    }
    case 4103: {
        const DomText data = p.dom(1);
        create(2, [&] { return doc->createComment(xml(data)); });
        return;
    }
    case 4104: {
        const DomText data = p.dom(1);
        create(2, [&] { return doc->createCDATASection(xml(data)); });
        return;
    }
    case 4105: {
        const DomText target = p.dom(1);
        const DomText data = p.dom(2);
        create(3, [&] { return doc->createProcessingInstruction(xml(target), xml(data)); });
        return;
    }
    case 4106: {
        const DomText name = p.dom(1);
        create(2, [&] { return doc->createAttribute(xml(name)); });
        return;
    }
    case 4107: {
        const DomText name = p.dom(1);
        create(2, [&] { return doc->createEntityReference(xml(name)); });
        return;
    }
    case 4131:
    case 4132: {
        const DomText uri = p.dom(1);
        const DomText name = p.dom(2);
        const XMLCh* ns = uri.empty() ? nullptr : xml(uri);
        create(3, [&]() -> DOMNode* {
            if (id == 4131)
                return doc->createElementNS(ns, xml(name));
            return doc->createAttributeNS(ns, xml(name));
        });
        return;
    }
    case 4109: {
        const Bytes path = p.text(1);
        p.returnBool(parseInto(&path, nullptr, Bytes(), p, 2, parserValidates));
        return;
    }
    case 4110: {
        const std::vector<qbyte> data = p.binary(1);
        if (data.empty()) {
            p.returnBool(false);
            return;
        }
        Bytes searchDir = p.text(3);
        p.returnBool(parseInto(nullptr, &data, searchDir, p, 2, parserValidates));
        return;
    }
    case 4111:
        saveFile(p);
        return;
    case 4112:
        saveBinary(p);
        return;
    case 4113:
        p.returnObject(doc ? p.wrapNode(doc->getDoctype()) : 0);
        return;
    case 4114:
        p.returnObject(doc ? p.wrapNode(doc->getDocumentElement()) : 0);
        return;
    case 4115:
    case 4130: {
        const qlong err = id == 4115 ? 2 : 3;
        p.clearText(err);
        if (!doc) {
            p.setError(err, 8002);
            p.returnObject(0);
            return;
        }
        const DomText a = p.dom(1);
        const DomText b = p.dom(2);
        DOMNodeList* found
            = id == 4115 ? doc->getElementsByTagName(xml(a)) : doc->getElementsByTagNameNS(xml(a), xml(b));
        p.returnObject(p.wrapNodeList(NodeListRef { m_node.owner, found }));
        return;
    }
    case 4116:
        setEmpty();
        p.returnBool(true);
        return;
    case 4117:
        quickAppend(p, 3, [](DOMDocument* d, Params& q) -> DOMNode* { return d->createComment(xml(q.dom(2))); });
        return;
    case 4118:
        quickAppend(p, 3, [](DOMDocument* d, Params& q) -> DOMNode* {
            DOMElement* element = d->createElement(xml(q.dom(2)));
            for (qlong i = 4; q.has(i + 1); i += 2)
                element->setAttribute(xml(q.dom(i)), xml(q.dom(i + 1)));
            return element;
        });
        return;
    case 4119:
        quickAppend(p, 3, [](DOMDocument* d, Params& q) -> DOMNode* { return d->createTextNode(xml(q.dom(2))); });
        return;
    case 4120:
        quickAppend(p, 3, [](DOMDocument* d, Params& q) -> DOMNode* { return d->createCDATASection(xml(q.dom(2))); });
        return;
    case 4121:
        quickAppend(p, 4, [](DOMDocument* d, Params& q) -> DOMNode* {
            return d->createProcessingInstruction(xml(q.dom(2)), xml(q.dom(3)));
        });
        return;
    case 4122:
        p.returnObject(p.wrapNode(doc ? childById(p.integer(1)) : nullptr));
        return;
    case 4123:
        p.returnBool(loadList(p));
        return;
    case 4124:
        p.returnBool(saveList(p));
        return;
    case 4125:
        p.returnBool(saveTree(p));
        return;
    case 4126:
        queryResult(p, true);
        return;
    case 4127:
        queryResult(p, false);
        return;
    case 4128: {
        DomObject* object = p.object(1);
        if (!object) {
            p.setError(3, 8004);
            return;
        }
        if (!doc) {
            p.setError(3, 8002);
            p.returnObject(0);
            return;
        }
        if (!object->isNode() || !object->node()) {
            p.setError(3, 8004);
            p.returnObject(0);
            return;
        }
        const bool deep = p.boolean(2, false);
        create(3, [&] { return doc->importNode(object->node(), deep); });
        return;
    }
    case 4129: {
        p.clearText(2);
        if (!doc) {
            p.setError(2, 8002);
            p.returnObject(0);
            return;
        }
        const DomText name = p.dom(1);
        p.returnObject(p.wrapNode(doc->getElementById(xml(name))));
        return;
    }
    case 6800:
    case 6804:
        p.returnLong(0);
        return;
    case 6803:
        return;
    default:
        baseMethod(p);
        return;
    }
}

namespace {

const XMLCh kQueryResult[] = { 'q', 'e', 'l', ':', 'Q', 'u', 'e', 'r', 'y', 'R', 'e', 's', 'u', 'l', 't', 0 };
const XMLCh kUniqueId[] = { 'q', 'e', 'l', ':', 'U', 'n', 'i', 'q', 'u', 'e', 'I', 'd', 0 };

DOMElement* findElementByTagName(DOMNode* node, const XMLCh* name)
{
    for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(c->getNodeName(), name))
            return static_cast<DOMElement*>(c);
    for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            if (DOMElement* found = findElementByTagName(c, name))
                return found;
    return nullptr;
}

} // namespace

void DomDocumentObject::queryResult(Params& p, bool asList)
{
    EXTqlist ids(kListTypeOrdinary);
    str255 column("uniqueId");
    if (asList)
        ids.addCol(static_cast<ffttype>(kFftCharacter), 0, kColumnLengthMax, &column);
    qlong count = 0;
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    DOMElement* result = nullptr;
    if (root)
        result = XMLString::equals(root->getTagName(), kQueryResult) ? root : findElementByTagName(root, kQueryResult);
    if (result) {
        DomText previous;
        for (DOMNode* c = result->getFirstChild(); c; c = c->getNextSibling()) {
            if (c->getNodeType() != DOMNode::ELEMENT_NODE)
                continue;
            const DomText id = domText(static_cast<DOMElement*>(c)->getAttribute(kUniqueId));
            if (id.empty() || id == previous)
                continue;
            previous = id;
            ++count;
            if (asList) {
                const qlong row = ids.insertRow();
                EXTfldval cell;
                domToValue(cell, id);
                ids.putColVal(row, 1, cell);
            }
        }
    }
    if (!asList) {
        p.returnLong(count);
        return;
    }
    EXTfldval value;
    value.setList(&ids, 1);
    ECOaddParam(p.eci(), &value);
}

std::string hostPathToFile(const Bytes& path)
{
    if (path.size() > 255)
        return std::string();
    CHRconvToEncodedCharacters utf8(1, reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()), 2);
    return std::string(reinterpret_cast<const char*>(utf8.dataPtr()), static_cast<size_t>(utf8.len()));
}

// Writes the XML to a temporary file beside the target and renames it over
// the target, so a failed save keeps the old file.
void DomDocumentObject::saveFile(Params& p)
{
    errorText.clear();
    const Bytes path = p.text(1);
    bool ok = false;
    std::string bytes;
    if (path.empty()) {
        errorText = loadString(8001);
    } else if (path.size() > 255) {
        errorText = loadString(8064);
    } else if (!document()) {
        errorText = loadString(8002);
    } else if (serializeNode(document(), outputEncoding, p.boolean(3, false), p.integer(4), bytes, errorText)) {
        const std::string file = hostPathToFile(path);
        // Written whole beside the file under a fresh name and renamed over
        // it, never through a link.
        // A failure says why after its text ("Error creating output file:
        // No such file or directory").
        vxfile::ReplacingFile out;
        if (const int error = out.open(file); error != 0) {
            errorText = loadString(8062) + ": " + std::generic_category().message(error);
        } else {
            int failed = out.write(bytes);
            ::fchmod(out.descriptor(), 0644);
            if (failed == 0)
                failed = out.commit(true);
            if (failed != 0)
                errorText = loadString(8063) + ": " + std::generic_category().message(failed);
            else
                ok = true;
        }
    }
    p.setText(2, errorText);
    p.returnBool(ok);
}

} // namespace quenrow
