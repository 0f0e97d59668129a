// Element objects: attributes by name and namespace, descendant lists, the
// text content as CDATA sections (plain and in the DV text form), and the
// save to bytes that elements share with documents.

#include "class_rows.h"

namespace quenrow {

using namespace xercesc;

namespace {

// Carries out the methods of element objects: attributes, descendant lists and text content, plus
// the save to bytes that belongs to DomObject and serves documents as well. Most rows of the
// method tables go through onElement, which fetches the element or answers with an error, so the
// functions behind it can count on having one. Changes to the tree run inside tryDom, and the
// outcome ends up in an error parameter. Two of the text helpers are counterparts:
// writeEscapedCData stores the escaped form and readFirstCData undoes it.
void replaceAll(Bytes& text, const Bytes& what, const Bytes& by)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not matched again. With "&" becoming "&amp;" a search from the same place would
    // never end. The searched text must not be empty, since an empty one matches everywhere.
    for (size_t at = text.find(what); at != Bytes::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

// Asks for the first child anew each time, because removing a node changes its sibling links. The
// removed nodes are detached, not freed; the document still owns them.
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
        // Only direct children count. Text inside nested elements, comments and entity references
        // is left out, so "a<b>c</b>d" gives "ad".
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
    // Removal and rebuilding share one tryDom, and nothing is rolled back. After an exception the
    // element holds whatever had been appended up to then.
    const bool ok = tryDom(error, [&] {
        removeChildren(element);
        // An absent parameter just empties the element. An empty text has the same effect, because
        // the loop below then does not run.
        if (!present)
            return;
        DOMDocument* document = element->getOwnerDocument();
        Bytes rest = text;
        // A CDATA section cannot contain "]]>", as that ends it. The text is therefore cut at each
        // occurrence: "a]]>b" becomes a section "a", a text node "]]>" and a section "b". Empty
        // parts create no section, so "]]>" alone gives just the text node. readTextContent joins
        // the pieces again.
        while (!rest.empty()) {
            const size_t at = rest.find("]]>");
            // Without a further "]]>" the position is npos, and substr then takes the whole
            // remainder.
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
    // Parameter 1 is emptied before the child is examined, so a failure does not leave an old text
    // there. An element without children counts as success with an empty text.
    p.setText(1, Bytes());
    DOMNode* first = element->getFirstChild();
    if (!first) {
        p.returnBool(true);
    } else if (first->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
        Bytes text = domToBytes(domText(first->getNodeValue()));
        // This order reverses the one in writeEscapedCData. An original "]]&gt;" is stored as
        // "]]&amp;gt;"; the first step finds nothing there and the second restores it. With the
        // steps swapped it would come out as "]]>". Line feeds stay as they are and are not turned
        // back into carriage returns.
        replaceAll(text, "]]&gt;", "]]>");
        replaceAll(text, "&amp;", "&");
        p.setText(1, text);
        p.returnBool(true);
    } else {
        // The first child is of another kind. Its DOM node type number replaces the "$" in the
        // message, for example 3 for a text node or 1 for an element.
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
    // A carriage return and line feed pair becomes a single line feed, and so does a lone carriage
    // return: "a\r\nb\rc" is stored as "a\nb\nc". The extra step of the index skips the second
    // half of a pair.
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            text += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
        } else {
            text += source[i];
        }
    }
    // "&" has to be escaped first, because the next replacement inserts an "&" of its own. The
    // other way round, "]]>" would end up as "]]&amp;gt;" and readFirstCData would not get the
    // original back.
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "]]>", "]]&gt;");
    DomError error;
    const bool ok = tryDom(error, [&] {
        removeChildren(element);
        // An empty text still creates a section, unlike in writeCDataSections, so the element ends
        // up with exactly one child.
        element->appendChild(element->getOwnerDocument()->createCDATASection(xml(bytesToDom(text))));
    });
    if (!ok)
        p.setDomError(2, error);
    p.returnBool(ok);
}

} // namespace

namespace {

using desktop::Listed;

qlong readTagName(PropertyCall& call, EXTfldval& value)
{
    auto* element = static_cast<DOMElement*>(call.object.node());
    // Without an element the property reads as an empty text and reports no error.
    domToValue(value, element ? domText(element->getTagName()) : DomText());
    return kFftCharacter;
}

// clang-format off
constexpr PropertyRow kElementProperties[] = {
    { { 4800, 4800, kFftCharacter, 0, 0, 0, 0 }, readTagName, nullptr, 0 },
    { { 4001, 4001, kFftInteger, 0x40000, 0, 9512, 9514 }, readOutputEncoding, writeOutputEncoding },
};
// clang-format on

// What an element method answers when its object has no element.
enum class Missing {
    // Nothing at all (the attribute value methods).
    Nothing,
    // A result of object 0, for the methods that return an object.
    Object,
    // A result of false, for the methods that report success or a test.
    Boolean,
};

// An element method: F runs on the object's element; without one, the
// error text goes to parameter ErrorParam and the call answers as `IfMissing`
// says.
template <void (*F)(DomObject&, DOMElement&, Params&), qlong ErrorParam, Missing IfMissing>
void onElement(DomObject& self, Params& p)
{
    // The cast does not check the node type, so these rows belong only with objects whose node is
    // an element.
    auto* element = static_cast<DOMElement*>(self.node());
    if (element) {
        F(self, *element, p);
        return;
    }
    p.setError(ErrorParam, 8007);
    if (IfMissing == Missing::Object)
        p.returnObject(0);
    else if (IfMissing == Missing::Boolean)
        p.returnBool(false);
}

template <void (*F)(DomObject&, DOMElement&, Params&), qlong ErrorParam, Missing IfMissing>
constexpr MethodRow elementRow(qlong id, Listed listed = Listed::Yes)
{
    // ErrorParam here is used just for the missing element. The function itself names its own
    // error parameter, and the two must be kept equal, so the caller finds either error in the
    // same place.
    return methodRow<DomObject, onElement<F, ErrorParam, IfMissing>>(id, listed);
}

// Clears parameter `err` on success, or puts the library's error there.
bool report(Params& p, qlong err, bool ok, const DomError& error)
{
    // The callers run tryDom inside the argument list that also passes `error`. Taking it by
    // reference makes that work: the text is read here, after every argument has been evaluated.
    // By value, it could be copied before tryDom fills it.
    if (ok)
        p.clearText(err);
    else
        p.setDomError(err, error);
    return ok;
}

void getAttribute(DomObject&, DOMElement& element, Params& p)
{
    const DomText name = p.dom(1);
    // A missing attribute gives an empty value, the same as an attribute set to "". The two can be
    // told apart with hasAttribute.
    const DomText value = domText(element.getAttribute(xml(name)));
    p.clearText(2);
    p.returnDom(value);
}

void setAttribute(DomObject&, DOMElement& element, Params& p)
{
    const DomText name = p.dom(1);
    const DomText value = p.dom(2);
    DomError error;
    p.returnBool(report(p, 3, tryDom(error, [&] { element.setAttribute(xml(name), xml(value)); }), error));
}

void removeAttribute(DomObject&, DOMElement& element, Params& p)
{
    const DomText name = p.dom(1);
    DomError error;
    p.returnBool(report(p, 2, tryDom(error, [&] { element.removeAttribute(xml(name)); }), error));
}

// $getattributenode and $getattributenodens: the attribute node, or the
// error "no such attribute" in parameter ErrorParam.
template <qlong ErrorParam> void getAttributeNode(DomObject&, DOMElement& element, Params& p)
{
    const DomText a = p.dom(1);
    const DomText b = p.dom(2);
    // In the plain form only the first name is used, and parameter 2 is the error parameter. In
    // the namespace form, an empty first parameter means an attribute in no namespace.
    DOMAttr* attr = ErrorParam == 2 ? element.getAttributeNode(xml(a)) : element.getAttributeNodeNS(nsArg(a), xml(b));
    if (!attr)
        p.setError(ErrorParam, 8008);
    else
        p.clearText(ErrorParam);
    p.returnObject(p.wrapNode(attr));
}

// Chooses the library call at compile time and with it the kind of result: the set forms answer
// the attribute node they replaced, the removal answers a boolean.
enum class AttributeChange {
    Set,
    SetNS,
    Remove,
};

// $setattributenode, $setattributenodens and $removeattributenode: an
// attribute object, the error in parameter 2.
template <AttributeChange Change> void changeAttributeNode(DomObject&, DOMElement& element, Params& p)
{
    DomObject* object = p.object(1);
    DOMAttr* replaced = nullptr;
    DomError error;
    bool ok = false;
    if (!object) {
        p.setError(2, 8004);
    } else if (object->classId() != kAttribute) {
        // The class is tested before the cast to DOMAttr below, since the cast itself would accept
        // a node of another kind.
        p.setError(2, 8009);
    } else {
        auto* attr = static_cast<DOMAttr*>(object->node());
        ok = report(p, 2,
            tryDom(error,
                [&] {
                    // An attribute object without a node is raised as a DOM exception, so it takes
                    // the same way through tryDom and report as a refusal by the library, such as
                    // an attribute already in use on another element.
                    if (!attr)
                        throw DOMException(DOMException::NOT_FOUND_ERR);
                    if (Change == AttributeChange::Set)
                        replaced = element.setAttributeNode(attr);
                    else if (Change == AttributeChange::SetNS)
                        replaced = element.setAttributeNodeNS(attr);
                    else
                        element.removeAttributeNode(attr);
                }),
            error);
    }
    // On failure `replaced` is still null, just as when no earlier attribute had the name. The
    // error parameter is what distinguishes the two cases.
    if (Change == AttributeChange::Remove)
        p.returnBool(ok);
    else
        p.returnObject(p.wrapNode(replaced));
}

void normalize(DomObject&, DOMElement& element, Params& p)
{
    DomError error;
    // Adjacent text nodes throughout the element's subtree are merged and empty ones dropped.
    // CDATA sections remain separate.
    p.returnBool(report(p, 1, tryDom(error, [&] { element.normalize(); }), error));
}

void attributes(DomObject& self, DOMElement& element, Params& p)
{
    p.clearText(1);
    // The map is a live view of the element's attributes, not a snapshot, so later changes show in
    // it. It is passed on with the document's share, because its nodes belong to that document.
    p.returnObject(p.wrapNamedMap(NamedMapRef { self.nodeRef().owner, element.getAttributes() }));
}

void elementsByTagName(DomObject& self, DOMElement& element, Params& p)
{
    p.clearText(2);
    const DomText name = p.dom(1);
    p.returnObject(p.wrapNodeList(NodeListRef { self.nodeRef().owner, element.getElementsByTagName(xml(name)) }));
}

void elementsByTagNameNS(DomObject& self, DOMElement& element, Params& p)
{
    p.clearText(3);
    const DomText uri = p.dom(1);
    const DomText local = p.dom(2);
    p.returnObject(
        p.wrapNodeList(NodeListRef { self.nodeRef().owner, element.getElementsByTagNameNS(xml(uri), xml(local)) }));
}

void textContent(DomObject&, DOMElement& element, Params& p)
{
    readTextContent(p, &element);
}

void setCDataSections(DomObject&, DOMElement& element, Params& p)
{
    writeCDataSections(p, &element);
}

void firstCData(DomObject&, DOMElement& element, Params& p)
{
    readFirstCData(p, &element);
}

void setEscapedCData(DomObject&, DOMElement& element, Params& p)
{
    writeEscapedCData(p, &element);
}

void getAttributeNS(DomObject&, DOMElement& element, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText local = p.dom(2);
    const DomText value = domText(element.getAttributeNS(nsArg(uri), xml(local)));
    p.clearText(3);
    p.returnDom(value);
}

void setAttributeNS(DomObject&, DOMElement& element, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText name = p.dom(2);
    const DomText value = p.dom(3);
    DomError error;
    p.returnBool(
        report(p, 4, tryDom(error, [&] { element.setAttributeNS(nsArg(uri), xml(name), xml(value)); }), error));
}

void removeAttributeNS(DomObject&, DOMElement& element, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText local = p.dom(2);
    DomError error;
    p.returnBool(report(p, 3, tryDom(error, [&] { element.removeAttributeNS(nsArg(uri), xml(local)); }), error));
}

// $hasattribute and $hasattributens.
template <bool WithNamespace> void hasAttribute(DomObject&, DOMElement& element, Params& p)
{
    const DomText a = p.dom(1);
    const DomText b = p.dom(2);
    DOMNamedNodeMap* attributes = element.getAttributes();
    DOMNode* found = nullptr;
    // Looks for the node instead of the value, so an attribute with an empty value counts as
    // present. No error text is written here; the error parameter in the rows serves the case of a
    // missing element.
    if (attributes)
        found = WithNamespace ? attributes->getNamedItemNS(nsArg(a), xml(b)) : attributes->getNamedItem(xml(a));
    p.returnBool(found != nullptr);
}

void saveElement(DomObject& self, Params& p)
{
    // Entered in the table without onElement, because saveBinary does its own test for a missing
    // node and reports it in parameter 2.
    self.saveBinary(p);
}

// clang-format off
constexpr MethodRow kElementMethods[] = {
    elementRow<getAttribute, 2, Missing::Nothing>(4900),
    elementRow<setAttribute, 3, Missing::Boolean>(4901),
    elementRow<removeAttribute, 2, Missing::Boolean>(4902),
    elementRow<getAttributeNode<2>, 2, Missing::Object>(4903),
    elementRow<changeAttributeNode<AttributeChange::Set>, 2, Missing::Object>(4904),
    elementRow<changeAttributeNode<AttributeChange::Remove>, 2, Missing::Boolean>(4905),
    elementRow<normalize, 1, Missing::Boolean>(4906),
    elementRow<attributes, 1, Missing::Object>(4907),
    elementRow<elementsByTagName, 2, Missing::Object>(4908),
    elementRow<textContent, 2, Missing::Boolean>(4909),
    elementRow<setCDataSections, 2, Missing::Boolean>(4910),
    methodRow<DomObject, saveElement>(4112),
    elementRow<getAttributeNS, 3, Missing::Nothing>(4913),
    elementRow<setAttributeNS, 4, Missing::Boolean>(4914),
    elementRow<removeAttributeNS, 3, Missing::Boolean>(4915),
    elementRow<getAttributeNode<3>, 3, Missing::Object>(4916),
    elementRow<changeAttributeNode<AttributeChange::SetNS>, 2, Missing::Object>(4917),
    elementRow<elementsByTagNameNS, 3, Missing::Object>(4918),
    elementRow<hasAttribute<false>, 2, Missing::Boolean>(4919),
    elementRow<hasAttribute<true>, 3, Missing::Boolean>(4920),
};

// The two methods for the DV text form. Each row carries Listed::No, unlike the rows of
// kElementMethods, so moving a row means changing its flag too.
constexpr MethodRow kElementHiddenMethods[] = {
    elementRow<firstCData, 2, Missing::Boolean>(4911, Listed::No),
    elementRow<setEscapedCData, 2, Missing::Boolean>(4912, Listed::No),
};
// clang-format on

} // namespace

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
        // With no parameter to receive the XML, the call succeeds without serializing, so a true
        // result does not show that the node can be written in the chosen encoding.
        ok = true;
    } else {
        std::string bytes;
        ok = serializeNode(n, outputEncoding, p.boolean(3, false), p.integer(4), bytes, errorText);
        if (ok) {
            EXTfldval target(p.raw(1));
            // UTF-16 output contains zero bytes and is not text in the 8-bit character set, so it
            // goes out as binary.
            if (outputEncoding == 3 || outputEncoding == 4)
                target.setBinary(static_cast<ffttype>(kFftBinary), reinterpret_cast<const qbyte*>(bytes.data()),
                    static_cast<qlong>(bytes.size()), 0);
            else
                target.setChar(bytes.data(), static_cast<qlong>(bytes.size()));
            // Tells the host that the parameter has a new value to take over. A failed save does
            // not get here and leaves parameter 1 alone.
            ECOsetParameterChanged(p.eci(), 1);
        }
    }
    // Written on every path. The text was emptied at the start, so success clears an older message
    // in the parameter.
    p.setText(2, errorText);
    p.returnBool(ok);
}

PropertyRows elementProperties()
{
    return kElementProperties;
}

MethodRows elementMethods()
{
    return kElementMethods;
}

MethodRows elementHiddenMethods()
{
    return kElementHiddenMethods;
}

} // namespace quenrow
