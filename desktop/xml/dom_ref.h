#pragma once

// Handles on the XML library's DOM in the shape the objects use: a node
// handle shares (and keeps alive) the document that owns the node, so a node
// object outlives its document object and nodes taken before a load keep the
// old document. One owner per document, released with its last handle.

#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>

namespace quenrow {

using xercesc::DOMDocument;
using xercesc::DOMNamedNodeMap;
using xercesc::DOMNode;
using xercesc::DOMNodeList;

class DocumentOwner {
public:
    explicit DocumentOwner(DOMDocument* document);
    ~DocumentOwner();
    DocumentOwner(const DocumentOwner&) = delete;
    DocumentOwner& operator=(const DocumentOwner&) = delete;
    DOMDocument* document() const { return m_document; }

private:
    DOMDocument* m_document;
};
using DocumentShare = std::shared_ptr<DocumentOwner>;

// A new empty document (null when the library gave none).
DocumentShare newDocument();
// Takes ownership of a document that a parser handed over.
DocumentShare adoptDocument(DOMDocument* document);
// The owner of the document a node belongs to; null when none is known.
DocumentShare shareOfNode(const DOMNode* node);
// Documents alive now (the library is terminated only without any).
long liveDocuments();

struct NodeRef {
    DocumentShare owner;
    DOMNode* node = nullptr;

    static NodeRef of(DOMNode* node)
    {
        NodeRef ref;
        if (node) {
            ref.owner = shareOfNode(node);
            if (ref.owner)
                ref.node = node;
        }
        return ref;
    }
    explicit operator bool() const { return node != nullptr; }
    void reset()
    {
        node = nullptr;
        owner.reset();
    }
};

struct NodeListRef {
    DocumentShare owner;
    DOMNodeList* list = nullptr;
    // For the list of a node's children, that node: its items are then
    // reached from the one asked for last while the document's children
    // have not changed since, so that asking for each item in turn walks
    // the children once rather than from the first for each.
    DOMNode* parent = nullptr;

    // The item found last, its index and the document's count of changes
    // then.
    XMLSize_t lastIndex = 0;
    DOMNode* lastItem = nullptr;
    int changesThen = 0;

    // The list's item at index, as list->item(index) answers it.
    DOMNode* item(XMLSize_t index);
};

struct NamedMapRef {
    DocumentShare owner;
    DOMNamedNodeMap* map = nullptr;
};

// A DOM exception as the objects report it: the code, and the message,
// which the library's DOM leaves empty (the code's own text is used).
struct DomError {
    int code = 0;
    std::u16string message;
};

// Starts the library once (refcounted by connect and by first use) and ends
// it when the external disconnects and no document is left.
bool ensureXmlLibrary();
void endXmlLibrary();

using DomText = std::u16string;
inline const XMLCh* xml(const DomText& text)
{
    return reinterpret_cast<const XMLCh*>(text.c_str());
}
inline DomText domText(const XMLCh* text)
{
    return text ? DomText(reinterpret_cast<const char16_t*>(text)) : DomText();
}

} // namespace quenrow
