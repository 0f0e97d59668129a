#pragma once

// The document-type document and the validating document: document objects
// of two fixed vocabularies that convert between their XML and one host row
// whose list columns hold the repeating parts.

#include "../dom_document.h"

namespace quenrow {

using xercesc::DOMElement;

// Reading and writing helpers shared by both vocabularies.
namespace doctype {

// True when `node` is an element with the tag name.
bool isNamed(const DOMNode* node, const char16_t* name);
// An attribute's value (empty when absent). Readers walk raw sibling
// nodes: a text node between two elements is not the expected element.
DomText attributeText(const DOMNode* element, const char16_t* name);
// The data of the first child when it is a text node, else empty.
DomText elementText(const DOMNode* element);

DomText cellDom(EXTqlist& list, qlong row, qlong column);
void putDom(EXTqlist& list, qlong row, qlong column, const DomText& text);

// Appends <name>text</name> to the parent and returns it.
DOMElement* appendText(DOMNode* parent, const char16_t* name, const DomText& text);
DOMElement* appendElement(DOMNode* parent, const char16_t* name);

// The text of a CDATA section in the DV form (line ends as LF, "&" as
// "&amp;", "]]>" as "]]&gt;") and back.
DomText dvEncode(const DomText& text);
// Reads the DV text of an element's first child; false (with the node type
// of that child) when it is not a CDATA section.
bool dvDecode(const DOMNode* element, DomText& text, int& nodeType);

void validatingRowColumns(EXTqlist& list);
void contentListColumns(EXTqlist& list);
// Reads a Validating element into line `row` of an 8-column list; 0 or the
// failing resource code (with a text argument for 8093).
qlong readValidatingRow(const DOMElement* root, EXTqlist& list, qlong row, Bytes& argument);

// Replaces the object's document by a parsed template (validation off).
bool parseTemplate(DomDocumentObject& object, const char* text, Params& p, qlong errorParam);
// The start of $setdocrow: reads parameter 1, a row of the given number of
// columns, into row and puts the template in place of the document. False
// when the row is missing, not a list or of another width (error 8058,
// 8059 or 8060 into parameter 2) or the template does not parse.
bool startDocRow(DomDocumentObject& object, const char* templateText, qlong columns, Params& p, EXTqlist& row);

} // namespace doctype

class DocTypeDocumentObject : public DomDocumentObject {
public:
    explicit DocTypeDocumentObject(qlong holderKey)
        : DomDocumentObject(kDocTypeDocument, holderKey)
    {
        parserValidates = false;
    }
    void getDocRow(Params& p);
    void setDocRow(Params& p);
};

class ValidatingDocumentObject : public DomDocumentObject {
public:
    explicit ValidatingDocumentObject(qlong holderKey)
        : DomDocumentObject(kValidatingDocument, holderKey)
    {
        parserValidates = false;
    }
    void getDocRow(Params& p);
    void setDocRow(Params& p);
};

} // namespace quenrow
