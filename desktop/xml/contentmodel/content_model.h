#pragma once

// The content model object: reads a DTD or an XML schema through the XML
// library and keeps what it declares as an element table (elements in 8
// buckets, their attributes and type descriptions) and a namespace list,
// lists elements and paths, checks that a new DTD safely extends an old one
// and merges the declared structure into a document type's node lists.

#include "../quenrow.h"

#include <xercesc/validators/common/ContentSpecNode.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <array>
#include <memory>
#include <utility>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class XMLElementDecl;
class XMLScanner;
class DatatypeValidator;
class GrammarResolver;
XERCES_CPP_NAMESPACE_END

namespace quenrow {

class EntityListHolder;
class ContentModelObject;

struct TypeInfo {
    Bytes dataType = "string";
    Bytes kind = "string";
    Bytes storage = "String";
    bool hasFacets = false;
    std::vector<std::pair<Bytes, Bytes>> facets;
    bool enumerated = false;
    std::vector<Bytes> enumeration;

    static TypeInfo of(const char* dataType, const char* kind = nullptr, const char* storage = "String");
    // The kind, the enumeration values and the facets as one text.
    Bytes infoText() const;
};

struct AttributeEntry {
    Bytes name;
    qlong uri = -1;
    TypeInfo type;
    bool mandatory = false;
};

struct ElementEntry {
    Bytes name;
    qlong uri = -1;
    const xercesc::ContentSpecNode* contentNode = nullptr;
    xercesc::XMLElementDecl* decl = nullptr;
    std::vector<AttributeEntry> attributes; // ascending by name
    bool schema = false;
    bool imported = false;
    TypeInfo type;
    std::vector<ElementEntry*> members; // substitution group members

    bool isAbstract() const;
    bool isGlobal() const;
};

// Elements in 8 buckets chosen by the byte sum of the name's first 8
// characters; a new entry goes to the head of its bucket, and iteration runs
// through buckets 0 to 7 from their heads. Callers see this order.
class ElementTable {
public:
    static int bucketOf(const Bytes& name);
    ElementEntry* add(std::unique_ptr<ElementEntry> entry);
    ElementEntry* find(const Bytes& name, qlong uri) const;
    template <class F> void forEach(F&& visit) const
    {
        for (const auto& bucket : m_buckets)
            for (const auto& entry : bucket)
                visit(*entry);
    }

private:
    std::array<std::vector<std::unique_ptr<ElementEntry>>, 8> m_buckets;
};

struct NamespaceRow {
    Bytes uri;
    Bytes prefix;
    qlong uriId = 0;
};

// The parser that owns a content model's grammars (a DTD parser or a schema
// scanner with its grammar resolver).
class GrammarOwner {
public:
    virtual ~GrammarOwner() = default;
};

class ContentModelObject : public DomObject {
public:
    ContentModelObject(qlong key);
    ~ContentModelObject() override;

    bool hasModel() const { return m_owner && m_table; }
    // $targetnamespace: the target namespace of a schema's model.
    Bytes targetNamespaceText() const { return hasModel() && m_schema ? m_targetNamespace : Bytes(); }
    const ElementTable* table() const { return m_table.get(); }
    // The name an element leaf of a content model refers to: a
    // DTD's leaf carries the id of its element's declaration.
    Bytes leafName(const xercesc::QName* leaf) const;

    // Called by the schema entity handler for each prefix declaration.
    void newPrefix(const Bytes& prefix, const Bytes& uri) { m_prefixes.emplace_back(prefix, uri); }

    // The methods.
    void parse(Params& p, bool schema);
    void getElementList(Params& p);
    void getPathList(Params& p);
    void goodExtension(Params& p);
    void mergeContent(Params& p, bool expand);

private:
    friend struct ParseStep;
    friend struct TableBuilder;
    friend struct PathWalker;
    friend struct ContentMerge;

    void discard(bool schemaFlag);
    bool buildTable(Params& p, EXTfldval* dump);
    bool settleRoot(Params& p);
    // A table-less entry for a local schema element declaration.
    std::unique_ptr<ElementEntry> localEntry(xercesc::XMLElementDecl* decl);
    // The URI id the scanner gives elements without a namespace.
    qlong emptyUriId() const;

    bool m_schema = false;
    std::unique_ptr<GrammarOwner> m_owner;
    xercesc::Grammar* m_grammar = nullptr;
    xercesc::XMLScanner* m_scanner = nullptr; // the schema scanner, owned by m_owner
    xercesc::GrammarResolver* m_resolver = nullptr; // its grammar resolver, owned by m_owner
    std::unique_ptr<ElementTable> m_table;
    std::vector<NamespaceRow> m_namespaces;
    Bytes m_targetNamespace;
    qlong m_targetNamespaceId = -1;
    std::vector<std::pair<Bytes, Bytes>> m_prefixes; // newest last
};

// The error text parameter of a content model method.
void setModelError(Params& p, qlong n, qlong resource, const std::vector<Bytes>& arguments = {});

// The seven columns of a path list.
void pathListColumns(EXTqlist& list);

// Element leaves of a content model, in order (choices, sequences
// and occurrence nodes walked through).
void contentLeaves(const xercesc::ContentSpecNode* node, std::vector<const xercesc::QName*>& out);

} // namespace quenrow
