#pragma once

// To read a document's external DTD subset, the XML library makes an
// entity named "DTD" and pushes it with the subset's reader. Xerces-C 3.2.4
// keeps it nowhere else, and its reader manager never frees the entities
// pushed to it, so every parse of a document naming an external DTD left
// that entity behind. A parser that reads such documents keeps one of
// these: it takes the entity as the subset starts (it is then the current
// entity) and frees it when the next subset starts or the parser goes,
// once nothing refers to it any more. Another version may free the entity
// itself, so only this version's is taken.

#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XercesVersion.hpp>

namespace quenrow {

class SubsetEntity {
public:
    SubsetEntity() = default;
    ~SubsetEntity() { delete m_entity; }
    SubsetEntity(const SubsetEntity&) = delete;
    SubsetEntity& operator=(const SubsetEntity&) = delete;

    // Called from the parser's startExtSubset.
    void take(const xercesc::XMLScanner& scanner)
    {
#if XERCES_VERSION_MAJOR == 3 && XERCES_VERSION_MINOR == 2 && XERCES_VERSION_REVISION == 4
        static const XMLCh kName[] = { 'D', 'T', 'D', 0 };
        const xercesc::ReaderMgr* readers = scanner.getReaderMgr();
        const xercesc::XMLEntityDecl* entity = readers ? readers->getCurrentEntity() : nullptr;
        if (!entity || entity == m_entity || !entity->isExternal()
            || !xercesc::XMLString::equals(entity->getName(), kName))
            return;
        // The previous parse's subset has long ended.
        delete m_entity;
        m_entity = const_cast<xercesc::XMLEntityDecl*>(entity);
#else
        (void)scanner;
#endif
    }

private:
    xercesc::XMLEntityDecl* m_entity = nullptr;
};

} // namespace quenrow
