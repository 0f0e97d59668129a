// The validating document: the list of documents (DTDs or schemas with
// their external entities) that define a document type's grammar, one of
// them the start document, converted to and from a host row of 8 columns
// whose content list has the columns of the content model's entity list.
// Also the reading and writing helpers both document-type vocabularies use.

#include "../class_rows.h"
#include "doctype_documents.h"

#include "../contentmodel/content_model.h"
#include "../contentmodel/host_list.h"

namespace quenrow {

using namespace xercesc;

namespace doctype {

namespace {

// Reinterprets the pointer without converting or copying. This relies on XMLCh being a 16-bit
// UTF-16 unit like char16_t, and the result is valid only as long as the text passed in.
const XMLCh* x(const char16_t* text)
{
    return reinterpret_cast<const XMLCh*>(text);
}

// Replaces in place from left to right. The search resumes behind the inserted text, because "&"
// becoming "&amp;" would otherwise find its own ampersand again and loop forever. The searched
// text must not be empty.
void replaceAll(DomText& text, const DomText& what, const DomText& by)
{
    for (size_t at = text.find(what); at != DomText::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

} // namespace

// Accepts null, so callers can pass the result of getFirstChild or getNextSibling directly and
// treat a missing node like one of the wrong name.
bool isNamed(const DOMNode* node, const char16_t* name)
{
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE && domText(node->getNodeName()) == name;
}

DomText attributeText(const DOMNode* element, const char16_t* name)
{
    if (!element || element->getNodeType() != DOMNode::ELEMENT_NODE)
        return DomText();
    // The cast is valid because of the node type check above. An absent attribute and an empty one
    // look the same to the caller.
    return domText(static_cast<const DOMElement*>(element)->getAttribute(x(name)));
}

DomText elementText(const DOMNode* element)
{
    // Only the first child counts: text behind a leading comment or inside a CDATA section gives
    // an empty result, not an error.
    const DOMNode* first = element ? element->getFirstChild() : nullptr;
    return first && first->getNodeType() == DOMNode::TEXT_NODE ? domText(first->getNodeValue()) : DomText();
}

DomText cellDom(EXTqlist& list, qlong row, qlong column)
{
    EXTfldval cell;
    list.getColVal(row, static_cast<qshort>(column), static_cast<ffttype>(kFftCharacter), 0, cell);
    return valueToDom(cell);
}

void putDom(EXTqlist& list, qlong row, qlong column, const DomText& text)
{
    EXTfldval cell;
    domToValue(cell, text);
    list.putColVal(row, static_cast<qshort>(column), cell);
}

// The parent must be a node inside a document and not the document node itself, whose
// getOwnerDocument is null in the DOM.
DOMElement* appendElement(DOMNode* parent, const char16_t* name)
{
    DOMElement* element = parent->getOwnerDocument()->createElement(x(name));
    parent->appendChild(element);
    return element;
}

DOMElement* appendText(DOMNode* parent, const char16_t* name, const DomText& text)
{
    DOMElement* element = parent->getOwnerDocument()->createElement(x(name));
    element->appendChild(parent->getOwnerDocument()->createTextNode(xml(text)));
    parent->appendChild(element);
    return element;
}

// Line ends are normalised first, so "a\r\nb\rc" becomes "a\nb\nc"; dvDecode does not bring the
// carriage returns back.
DomText dvEncode(const DomText& text)
{
    DomText out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    // Ampersands must be escaped before "]]>". In the reverse order the "&" of a fresh "]]&gt;"
    // would be escaped again to "]]&amp;gt;", and dvDecode would return "]]&gt;" instead of "]]>".
    replaceAll(out, u"&", u"&amp;");
    replaceAll(out, u"]]>", u"]]&gt;");
    return out;
}

bool dvDecode(const DOMNode* element, DomText& text, int& nodeType)
{
    text.clear();
    const DOMNode* first = element->getFirstChild();
    // An element without children is valid and means empty text.
    if (!first)
        return true;
    // Even white space before the CDATA section fails here, since the first child is then a text
    // node (type 3). nodeType is set only on this path.
    if (first->getNodeType() != DOMNode::CDATA_SECTION_NODE) {
        nodeType = first->getNodeType();
        return false;
    }
    text = domText(first->getNodeValue());
    // Undoes dvEncode in the opposite order. A literal "]]&gt;" was stored as "]]&amp;gt;", which
    // this line does not match, so the next one restores it correctly. Swapping the two would turn
    // it into "]]>".
    replaceAll(text, u"]]&gt;", u"]]>");
    replaceAll(text, u"&amp;", u"&");
    return true;
}

// The order is a contract: readValidatingRow and setDocRow address these columns by number, 1 for
// name up to 8 for dtversion, with the content list as column 6. A new or moved column means
// changing both, as well as the width setDocRow passes to startDocRow.
void validatingRowColumns(EXTqlist& list)
{
    for (const char* name : { "name", "comment", "type", "lastupdated", "rootnode" })
        listColumn(list, kFftCharacter, name);
    listColumn(list, kFftList, "contentlist");
    listColumn(list, kFftCharacter, "action");
    listColumn(list, kFftCharacter, "dtversion");
}

// Also addressed by number: DocName goes to column 1, Content to 3, TargetNamespace to 4 and
// Include to 5.
void contentListColumns(EXTqlist& list)
{
    listColumn(list, kFftCharacter, "entityId");
    listColumn(list, kFftBoolean, "resolved");
    listColumn(list, kFftCharacter, "entityData");
    listColumn(list, kFftCharacter, "targetNamespace");
    listColumn(list, kFftCharacter, "include");
}

// Line `row` must already exist in the list. The attributes are written before the children are
// checked, so after an error code the line may be partly filled; the content list is stored only
// on success.
qlong readValidatingRow(const DOMElement* root, EXTqlist& list, qlong row, Bytes& argument)
{
    putDom(list, row, 8, attributeText(root, u"Version"));
    putDom(list, row, 7, attributeText(root, u"Action"));
    putDom(list, row, 3, attributeText(root, u"Type"));
    putDom(list, row, 4, attributeText(root, u"LastUpdate"));
    putDom(list, row, 5, attributeText(root, u"RootNode"));
    const DOMNode* cursor = root->getFirstChild();
    // Name and Comment are optional, but their order is fixed. With Comment first, the cursor
    // stops at the Name behind it and the first pass reports 8043.
    if (isNamed(cursor, u"Name")) {
        putDom(list, row, 1, elementText(cursor));
        cursor = cursor->getNextSibling();
    }
    if (isNamed(cursor, u"Comment")) {
        putDom(list, row, 2, elementText(cursor));
        cursor = cursor->getNextSibling();
    }
    EXTqlist content(kListTypeOrdinary);
    contentListColumns(content);
    // First pass: one line per document, and exactly one start document.
    const DOMNode* start = nullptr;
    for (const DOMNode* child = cursor; child; child = child->getNextSibling()) {
        if (content.insertRow() <= 0)
            return 8015;
        if (!isNamed(child, u"Document"))
            return 8043;
        // Only the exact value "true" marks the start; a second such element gives 8045.
        if (attributeText(child, u"Start") == u"true") {
            if (start)
                return 8045;
            start = child;
        }
    }
    // Also reached when there is no Document element at all.
    if (!start)
        return 8044;
    // Second pass: the start document on line 1, the others after it in
    // document order.
    qlong next = 2;
    for (const DOMNode* child = cursor; child; child = child->getNextSibling()) {
        const qlong line = child == start ? 1 : next++;
        putBool(content, line, 2, true);
        putDom(content, line, 5, attributeText(child, u"Include"));
        const DOMNode* inner = child->getFirstChild();
        // The children are read in a fixed sequence: an optional TargetNamespace, then DocName,
        // then Content. Anything else in between, including white space text, ends in 8046 or
        // 8047.
        if (isNamed(inner, u"TargetNamespace")) {
            putDom(content, line, 4, elementText(inner));
            inner = inner->getNextSibling();
        }
        if (!isNamed(inner, u"DocName"))
            return 8046;
        putDom(content, line, 1, elementText(inner));
        inner = inner->getNextSibling();
        if (!isNamed(inner, u"Content"))
            return 8047;
        DomText data;
        int nodeType = 0;
        if (!dvDecode(inner, data, nodeType)) {
            // The node type found becomes the argument of the 8093 message; the other codes leave
            // the argument untouched.
            argument = std::to_string(nodeType);
            return 8093;
        }
        putDom(content, line, 3, data);
    }
    putList(list, row, 6, content);
    return 0;
}

bool parseTemplate(DomDocumentObject& object, const char* text, Params& p, qlong errorParam)
{
    // The length comes from strlen, so the terminating zero is not handed to the parser.
    const std::vector<qbyte> data(text, text + std::strlen(text));
    return object.parseInto(nullptr, &data, Bytes(), p, errorParam, false);
}

bool startDocRow(DomDocumentObject& object, const char* templateText, qlong columns, Params& p, EXTqlist& row)
{
    // Cleared before the checks, so that an error text from an earlier call does not survive a
    // successful one.
    p.clearText(2);
    qlong code = 0;
    if (!p.has(1))
        code = 8058;
    else if (!paramList(p, 1, row))
        code = 8059;
    else if (row.colCnt() != columns)
        code = 8060;
    // A bad parameter returns before the template is parsed, so the object keeps its current
    // document in that case.
    if (code) {
        setModelError(p, 2, code);
        return false;
    }
    return parseTemplate(object, templateText, p, 2);
}

} // namespace doctype

using namespace doctype;

namespace {

// The bare root element is what setDocRow fills in after the parse.
const char kValidatingTemplate[]
    = "<?xml version='1.0' encoding='UTF-8' ?><!DOCTYPE Validating SYSTEM \"validating.dtd\"><Validating/>";

} // namespace

namespace {

// The columns of the validating document's row, put in parameter 1.
void defineValidatingRow(ValidatingDocumentObject&, Params& p)
{
    EXTqlist row(kListTypeOrdinary);
    validatingRowColumns(row);
    setListParam(p, 1, row);
    p.returnLong(1);
}

// The columns of a content list, put in parameter 1.
void defineContentList(ValidatingDocumentObject&, Params& p)
{
    EXTqlist list(kListTypeOrdinary);
    contentListColumns(list);
    setListParam(p, 1, list);
    p.returnLong(1);
}

// A free function around the member, because validatingRow takes handlers of the form (object,
// parameters).
void getValidatingRow(ValidatingDocumentObject& self, Params& p)
{
    self.getDocRow(p);
}

void setValidatingRow(ValidatingDocumentObject& self, Params& p)
{
    self.setDocRow(p);
}

// The handler is a template argument, so it is bound at compile time and the method table can be
// constexpr.
template <void (*F)(ValidatingDocumentObject&, Params&)>
constexpr MethodRow validatingRow(qlong id, desktop::Listed listed = desktop::Listed::Yes)
{
    return methodRow<ValidatingDocumentObject, F>(id, listed);
}

// 6808 takes and gives what 6806 does.
constexpr ECOmethodEvent described6808()
{
    // Copying the entry of 6806 and changing just the id keeps both descriptions in step when 6806
    // changes.
    ECOmethodEvent described = vocabulary::method(6806);
    described.id = 6808;
    return described;
}

constexpr MethodRow kValidatingDocumentMethods[] = {
    validatingRow<defineValidatingRow>(6800),
    validatingRow<getValidatingRow>(6803),
    validatingRow<setValidatingRow>(6804),
    validatingRow<defineContentList>(6806),
    // Announced as 6806; 6808 is the number the handler also answers.
    MethodRow { described6808(), &runMethod<ValidatingDocumentObject, defineContentList>, desktop::Listed::No },
};

} // namespace

MethodRows validatingDocumentMethods()
{
    return kValidatingDocumentMethods;
}

// Returns the filled row, or null text with the error in parameter 1. The row is built locally, so
// a partly read one does not reach the caller.
void ValidatingDocumentObject::getDocRow(Params& p)
{
    p.clearText(1);
    EXTqlist row(kListTypeOrdinary);
    validatingRowColumns(row);
    row.insertRow();
    row.setCurRow(1);
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    // This code stands when there is no document or no root element; otherwise the reader's result
    // replaces it.
    qlong code = 8082;
    Bytes argument;
    if (root)
        code = readValidatingRow(root, row, 1, argument);
    if (code) {
        setModelError(p, 1, code, argument.empty() ? std::vector<Bytes> {} : std::vector<Bytes> { argument });
        p.returnNullText();
        return;
    }
    EXTfldval result;
    result.setList(&row, 1);
    ECOaddParam(p.eci(), &result);
}

// Returns 1 on success and 0 on failure, with the error in parameter 2. The template has replaced
// the old document before the cells are written, so a DOM error midway leaves the new, partly
// filled document in place.
void ValidatingDocumentObject::setDocRow(Params& p)
{
    EXTqlist row;
    if (!startDocRow(*this, kValidatingTemplate, 8, p, row)) {
        p.returnLong(0);
        return;
    }
    DOMElement* root = document()->getDocumentElement();
    DomError error;
    const bool ok = tryDom(error, [&] {
        root->setAttribute(u"Version", xml(cellDom(row, 1, 8)));
        root->setAttribute(u"Action", xml(cellDom(row, 1, 7)));
        root->setAttribute(u"Type", xml(cellDom(row, 1, 3)));
        root->setAttribute(u"LastUpdate", xml(cellDom(row, 1, 4)));
        root->setAttribute(u"RootNode", xml(cellDom(row, 1, 5)));
        // Name must come before Comment and both before the Document elements, since
        // readValidatingRow expects that sequence. Empty cells write no element and read back as
        // empty.
        for (qlong column : { 1, 2 }) {
            const DomText text = cellDom(row, 1, column);
            if (!text.empty())
                appendText(root, column == 1 ? u"Name" : u"Comment", text);
        }
        EXTqlist content;
        cellList(row, 1, 6, content);
        for (qlong line = 1; line <= content.rowCnt(); ++line) {
            DOMElement* documentElement = root->getOwnerDocument()->createElement(u"Document");
            // The start document is chosen by position alone: the first line of the content list.
            documentElement->setAttribute(u"Start", line == 1 ? u"true" : u"false");
            // Any other value leaves the attribute out, so "false" in the cell reads back as
            // empty.
            if (cellDom(content, line, 5) == u"true")
                documentElement->setAttribute(u"Include", u"true");
            const DomText ns = cellDom(content, line, 4);
            if (!ns.empty())
                appendText(documentElement, u"TargetNamespace", ns);
            appendText(documentElement, u"DocName", cellDom(content, line, 1));
            DOMElement* contentElement = appendElement(documentElement, u"Content");
            // After encoding, the data holds no "]]>", which would end the CDATA section early
            // when the document is serialised.
            const DomText data = dvEncode(cellDom(content, line, 3));
            contentElement->appendChild(root->getOwnerDocument()->createCDATASection(xml(data)));
            // Attached last, so an exception while building a Document leaves no incomplete one
            // under the root.
            root->appendChild(documentElement);
        }
    });
    if (!ok) {
        p.setDomError(2, error);
        p.returnLong(0);
        return;
    }
    p.returnLong(1);
}

} // namespace quenrow
