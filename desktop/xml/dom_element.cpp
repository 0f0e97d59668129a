// Element objects: attributes by name and namespace, descendant lists, the
// text content as CDATA sections (plain and in the DV text form), and the
// save to bytes that elements share with documents.

#include "quenrow.h"

namespace quenrow {

using namespace xercesc;

namespace {

void replaceAll(Bytes& text, const Bytes& what, const Bytes& by)
{
    for (size_t at = text.find(what); at != Bytes::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

void removeChildren(DOMNode* node)
{
    while (DOMNode* child = node->getFirstChild())
        node->removeChild(child);
}

const XMLCh* nsArg(const DomText& uri)
{
    return uri.empty() ? nullptr : xml(uri);
}

// The text of the element's text and CDATA children joined, with line feeds as carriage returns when asked (4909).
void readTextContent(Params& p, DOMElement* element)
{
    p.clearText(2);
    const bool replace = p.boolean(3, false);
    Bytes text;
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        const auto type = child->getNodeType();
        if (type != DOMNode::TEXT_NODE && type != DOMNode::CDATA_SECTION_NODE)
            continue;
        const Bytes piece = domToBytes(domText(child->getNodeValue()));
        if (!replace) {
            text += piece;
            continue;
        }
        Bytes converted;
        for (char c : piece) {
            if (c == '\n' && (converted.empty() || converted.back() != '\r'))
                c = '\r';
            converted += c;
        }
        text += converted;
    }
    p.setText(1, text);
    p.returnBool(true);
}

// The element's children replaced by the text as CDATA sections, each "]]>" in a text node of its own (4910).
void writeCDataSections(Params& p, DOMElement* element)
{
    p.clearText(2);
    const bool present = p.has(1);
    const Bytes text = p.text(1);
    DomError error;
    const bool ok = tryDom(error, [&] {
        removeChildren(element);
        if (!present)
            return;
        DOMDocument* document = element->getOwnerDocument();
        Bytes rest = text;
        while (!rest.empty()) {
            const size_t at = rest.find("]]>");
            const Bytes part = rest.substr(0, at);
            if (!part.empty())
                element->appendChild(document->createCDATASection(xml(bytesToDom(part))));
            if (at == Bytes::npos)
                break;
            element->appendChild(document->createTextNode(u"]]>"));
            rest = rest.substr(at + 3);
        }
    });
    if (ok)
        p.clearText(2);
    else
        p.setDomError(2, error);
    p.returnBool(ok);
}

// The text of the element's first child, a CDATA section, with the escapes of the DV text form undone (4911).
void readFirstCData(Params& p, DOMElement* element)
{
    p.clearText(2);
    if (!p.has(1)) {
        p.returnBool(false);
        return;
    }
    p.setText(1, Bytes());
    DOMNode* first = element->getFirstChild();
    if (!first) {
        p.returnBool(true);
    } else if (first->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
        Bytes text = domToBytes(domText(first->getNodeValue()));
        replaceAll(text, "]]&gt;", "]]>");
        replaceAll(text, "&amp;", "&");
        p.setText(1, text);
        p.returnBool(true);
    } else {
        Bytes message = loadString(8093);
        const size_t at = message.find('$');
        if (at != Bytes::npos)
            message.replace(at, 1, std::to_string(first->getNodeType()));
        p.setText(2, message);
        p.returnBool(false);
    }
}

// The element's children replaced by one CDATA section of the text in the DV text form: carriage returns as line feeds,
// "&" and "]]>" escaped (4912).
void writeEscapedCData(Params& p, DOMElement* element)
{
    p.clearText(2);
    const Bytes source = p.text(1);
    Bytes text;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            text += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
        } else {
            text += source[i];
        }
    }
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "]]>", "]]&gt;");
    DomError error;
    const bool ok = tryDom(error, [&] {
        removeChildren(element);
        element->appendChild(element->getOwnerDocument()->createCDATASection(xml(bytesToDom(text))));
    });
    if (!ok)
        p.setDomError(2, error);
    p.returnBool(ok);
}

} // namespace

qlong DomObject::elementProperty(qulong message, Params& p)
{
    if (p.id() != 4800)
        return baseProperty(message, p);
    if (message != ECM_GETPROPERTY)
        return 0;
    auto* element = static_cast<DOMElement*>(node());
    p.returnDom(element ? domText(element->getTagName()) : DomText());
    return 1;
}

// The shared save of elements and documents: parameter 1 receives the XML
// (character for the 8-bit encodings, binary for UTF-16), parameter 2 the
// error text.
void DomObject::saveBinary(Params& p)
{
    errorText.clear();
    DOMNode* n = node();
    bool ok = false;
    if (!n) {
        errorText = loadString(8002);
    } else if (!p.has(1)) {
        ok = true;
    } else {
        std::string bytes;
        ok = serializeNode(n, outputEncoding, p.boolean(3, false), p.integer(4), bytes, errorText);
        if (ok) {
            EXTfldval target(p.raw(1));
            if (outputEncoding == 3 || outputEncoding == 4)
                target.setBinary(static_cast<ffttype>(kFftBinary), reinterpret_cast<const qbyte*>(bytes.data()),
                    static_cast<qlong>(bytes.size()), 0);
            else
                target.setChar(bytes.data(), static_cast<qlong>(bytes.size()));
            ECOsetParameterChanged(p.eci(), 1);
        }
    }
    p.setText(2, errorText);
    p.returnBool(ok);
}

bool DomObject::elementMethod(Params& p)
{
    const qlong id = p.id();
    const bool known = (id >= 4900 && id <= 4920) || id == 4112;
    if (!known)
        return false;
    if (id == 4112) {
        saveBinary(p);
        return true;
    }
    auto* element = static_cast<DOMElement*>(node());
    // The error parameter of each method.
    static const qlong kErrorParam[] = { 2, 3, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 3, 4, 3, 3, 2, 3, 2, 3 };
    const qlong err = kErrorParam[id - 4900];
    if (!element) {
        p.setError(err, 8007);
        switch (id) {
        case 4900:
        case 4913:
            // The attribute's value: no result at all.
            break;
        case 4903:
        case 4904:
        case 4907:
        case 4908:
        case 4916:
        case 4917:
        case 4918:
            p.returnObject(0);
            break;
        default:
            // The methods that answer 1 or 0.
            p.returnBool(false);
            break;
        }
        return true;
    }
    DomError error;
    auto report = [&](bool ok) {
        if (ok)
            p.clearText(err);
        else
            p.setDomError(err, error);
        return ok;
    };
    switch (id) {
    case 4900: {
        const DomText name = p.dom(1);
        const DomText value = domText(element->getAttribute(xml(name)));
        p.clearText(2);
        p.returnDom(value);
        break;
    }
    case 4901: {
        const DomText name = p.dom(1);
        const DomText value = p.dom(2);
        p.returnBool(report(tryDom(error, [&] { element->setAttribute(xml(name), xml(value)); })));
        break;
    }
    case 4902: {
        const DomText name = p.dom(1);
        p.returnBool(report(tryDom(error, [&] { element->removeAttribute(xml(name)); })));
        break;
    }
    case 4903:
    case 4916: {
        const DomText a = p.dom(1);
        const DomText b = p.dom(2);
        DOMAttr* attr = id == 4903 ? element->getAttributeNode(xml(a)) : element->getAttributeNodeNS(nsArg(a), xml(b));
        if (!attr)
            p.setError(err, 8008);
        else
            p.clearText(err);
        p.returnObject(p.wrapNode(attr));
        break;
    }
    case 4904:
    case 4905:
    case 4917: {
        DomObject* object = p.object(1);
        DOMAttr* replaced = nullptr;
        bool ok = false;
        if (!object) {
            p.setError(2, 8004);
        } else if (object->classId() != kAttribute) {
            p.setError(2, 8009);
        } else {
            auto* attr = static_cast<DOMAttr*>(object->node());
            ok = report(tryDom(error, [&] {
                if (!attr)
                    throw DOMException(DOMException::NOT_FOUND_ERR);
                if (id == 4904)
                    replaced = element->setAttributeNode(attr);
                else if (id == 4917)
                    replaced = element->setAttributeNodeNS(attr);
                else
                    element->removeAttributeNode(attr);
            }));
        }
        if (id == 4905)
            p.returnBool(ok);
        else
            p.returnObject(p.wrapNode(replaced));
        break;
    }
    case 4906:
        p.returnBool(report(tryDom(error, [&] { element->normalize(); })));
        break;
    case 4907:
        p.clearText(1);
        p.returnObject(p.wrapNamedMap(NamedMapRef { m_node.owner, element->getAttributes() }));
        break;
    case 4908: {
        p.clearText(2);
        const DomText name = p.dom(1);
        p.returnObject(p.wrapNodeList(NodeListRef { m_node.owner, element->getElementsByTagName(xml(name)) }));
        break;
    }
    case 4918: {
        p.clearText(3);
        const DomText uri = p.dom(1);
        const DomText local = p.dom(2);
        p.returnObject(
            p.wrapNodeList(NodeListRef { m_node.owner, element->getElementsByTagNameNS(xml(uri), xml(local)) }));
        break;
    }
    case 4909:
        readTextContent(p, element);
        break;
    case 4910:
        writeCDataSections(p, element);
        break;
    case 4911:
        readFirstCData(p, element);
        break;
    case 4912:
        writeEscapedCData(p, element);
        break;
    case 4913: {
        const DomText uri = p.dom(1);
        const DomText local = p.dom(2);
        const DomText value = domText(element->getAttributeNS(nsArg(uri), xml(local)));
        p.clearText(3);
        p.returnDom(value);
        break;
    }
    case 4914: {
        const DomText uri = p.dom(1);
        const DomText name = p.dom(2);
        const DomText value = p.dom(3);
        p.returnBool(report(tryDom(error, [&] { element->setAttributeNS(nsArg(uri), xml(name), xml(value)); })));
        break;
    }
    case 4915: {
        const DomText uri = p.dom(1);
        const DomText local = p.dom(2);
        p.returnBool(report(tryDom(error, [&] { element->removeAttributeNS(nsArg(uri), xml(local)); })));
        break;
    }
    case 4919:
    case 4920: {
        const DomText a = p.dom(1);
        const DomText b = p.dom(2);
        DOMNamedNodeMap* attributes = element->getAttributes();
        DOMNode* found = nullptr;
        if (attributes)
            found = id == 4919 ? attributes->getNamedItem(xml(a)) : attributes->getNamedItemNS(nsArg(a), xml(b));
        p.returnBool(found != nullptr);
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace quenrow
