#include "dom_ref.h"

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <map>
#include <mutex>

namespace quenrow {

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<const DOMDocument*, std::weak_ptr<DocumentOwner>>& registry()
{
    static std::map<const DOMDocument*, std::weak_ptr<DocumentOwner>> documents;
    return documents;
}

bool g_libraryStarted = false;
bool g_endWanted = false;

void endIfWanted()
{
    if (g_endWanted && g_libraryStarted && liveDocuments() == 0) {
        try {
            xercesc::XMLPlatformUtils::Terminate();
        } catch (...) {
            // The library's end is tidy-up only: if it throws, the library stays started.
        }
        g_libraryStarted = false;
        g_endWanted = false;
    }
}

} // namespace

DocumentOwner::DocumentOwner(DOMDocument* document)
    : m_document(document)
{
}

DocumentOwner::~DocumentOwner()
{
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().erase(m_document);
    }
    try {
        m_document->release();
    } catch (...) {
        // A release that throws leaves the document to the library's end.
    }
    endIfWanted();
}

DocumentShare adoptDocument(DOMDocument* document)
{
    if (!document)
        return nullptr;
    DocumentShare share;
    try {
        share = std::make_shared<DocumentOwner>(document);
    } catch (...) {
        // Out of memory: the document is released and the caller gets none.
        document->release();
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[document] = share;
    return share;
}

DocumentShare newDocument()
{
    if (!ensureXmlLibrary())
        return nullptr;
    try {
        static const XMLCh kCore[] = { 'C', 'o', 'r', 'e', 0 };
        xercesc::DOMImplementation* implementation = xercesc::DOMImplementationRegistry::getDOMImplementation(kCore);
        if (!implementation)
            return nullptr;
        return adoptDocument(implementation->createDocument());
    } catch (...) {
        // Nothing leaves the call; a throw (the library's or out of memory) gives no document.
        return nullptr;
    }
}

DOMNode* NodeListRef::item(XMLSize_t index)
{
    if (!list)
        return nullptr;
    // The library counts every change of any node's children in the
    // document (as its own deep lists do): while that count stands, the
    // item found last is still at its index.
    DOMDocument* document = parent && parent->getNodeType() == DOMNode::DOCUMENT_NODE
        ? static_cast<DOMDocument*>(parent)
        : parent ? parent->getOwnerDocument()
                 : nullptr;
    const auto* counted = dynamic_cast<const xercesc::DOMDocumentImpl*>(document);
    if (!counted)
        return list->item(index);
    const int changes = counted->changes();
    DOMNode* node = parent->getFirstChild();
    XMLSize_t at = 0;
    if (lastItem && changes == changesThen && index >= lastIndex) {
        node = lastItem;
        at = lastIndex;
    }
    for (; node && at < index; ++at)
        node = node->getNextSibling();
    if (node) {
        lastItem = node;
        lastIndex = index;
        changesThen = changes;
    }
    return node;
}

DocumentShare shareOfNode(const DOMNode* node)
{
    if (!node)
        return nullptr;
    const DOMDocument* document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<const DOMDocument*>(node)
                                                                                : node->getOwnerDocument();
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(document);
    return it == registry().end() ? nullptr : it->second.lock();
}

long liveDocuments()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return static_cast<long>(registry().size());
}

bool ensureXmlLibrary()
{
    g_endWanted = false;
    if (g_libraryStarted)
        return true;
    try {
        xercesc::XMLPlatformUtils::Initialize();
        g_libraryStarted = true;
    } catch (...) {
        // The library failed to start: reported as false, and the caller's call fails.
        return false;
    }
    return true;
}

void endXmlLibrary()
{
    g_endWanted = true;
    endIfWanted();
}

} // namespace quenrow
