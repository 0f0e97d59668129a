#pragma once

// What the writer may put out for a node so that the document reads back:
// the DOM takes any text for character data, comments and processing
// instructions, but an XML parser refuses some of it.

#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace quenrow {

// Whether the node's own content (the text of a text, CDATA section or
// comment node, a processing instruction's target and data, an element's
// attribute values) would be read back by an XML 1.0 parser once written:
// only XML characters (no control characters other than TAB, CR and LF, no
// lone surrogates, no U+FFFE or U+FFFF); a comment without "--" and not
// ending in "-"; a processing instruction's data without "?>" and its
// target not "xml" in any case (the name the XML declaration takes); a
// CDATA section without "]]>". Names are checked by the library when a
// node is made; the children are not looked at. Whether the output
// encoding holds the characters of names and markup is the writer's check.
bool readableContent(const xercesc::DOMNode* node);

// Whether an entity reference reads back once written as "&name;": its
// name is one of the five entities every document has (amp, lt, gt, apos,
// quot), or a parsed entity of the document type written with it (null
// when no document type is written: an element saved on its own, or a
// document saved without its DOCTYPE). The DOM makes a reference to any
// name, declared or not.
bool declaredEntity(const xercesc::DOMNode* reference, const xercesc::DOMDocumentType* writtenType);

} // namespace quenrow
