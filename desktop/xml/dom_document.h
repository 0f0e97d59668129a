#pragma once

// The document object: holds one document, builds it node by node, loads it
// from a file, bytes or a list and saves it to a file, bytes or lists.

#include "quenrow.h"

namespace quenrow {

class DomDocumentObject : public DomObject {
public:
    DomDocumentObject(qlong classId, qlong key);

    DOMDocument* document() const { return static_cast<DOMDocument*>(m_node.node); }
    void setDocument(const DocumentShare& share);
    void setEmpty();

    // Parses a file (path) or bytes into a new document; the error text goes
    // to parameter `errorParam`. `validates` overrides $parservalidates.
    bool parseInto(const Bytes* path, const std::vector<qbyte>* data, const Bytes& searchDir, Params& p,
        qlong errorParam, bool validates);

    bool parserValidates = true;
    bool replaceEntityReferences = true;
    bool ignoreParserWarnings = false;
    bool includeIgnorableWhitespace = false;

    DOMNode* childById(qlong id) const;
    void quickAppend(Params& p, qlong errorParam, DOMNode* (*make)(DOMDocument*, Params&));
    void saveFile(Params& p);
    bool saveList(Params& p);
    bool loadList(Params& p);
    bool saveTree(Params& p);
    void queryResult(Params& p, bool asList);

private:
    // Nodes appended by the quick append methods, id n at index n - 1.
    std::vector<NodeRef> m_children;
    // Working state of the list conversions.
    qlong m_depth = 0;
    qlong m_row = 0;
    bool m_skipWhitespace = true;
    bool m_expanded = true;
    friend struct ListWriter;
    friend struct ListReader;
};

// 8-bit host path to a file-system path (UTF-8); empty when too long.
std::string hostPathToFile(const Bytes& path);

} // namespace quenrow
