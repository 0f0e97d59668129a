// Merging the declared structure into a document type's node lists
// ($mergecontent) and adding the children of one node ($expandelement).
// The lists are read into a tree, the content model's elements and
// attributes that the tree lacks are added, and the lists are written again
// in tree order, keeping every id and user setting they held.

#include "content_model.h"
#include "host_list.h"

#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/validators/schema/ComplexTypeInfo.hpp>
#include <xercesc/validators/schema/SchemaElementDecl.hpp>

#include <algorithm>

namespace quenrow {

using namespace xercesc;

namespace {

// A node of the tree that buildTree makes from the two lists and that addChild adds to. Ids and
// rows count from 1, so 0 means none: the root keeps both at 0, and a node whose oldRow is 0 was
// added during this call.
struct ContentNode {
    qlong id = 0;
    ContentNode* parent = nullptr;
    std::vector<std::unique_ptr<ContentNode>> children;
    Bytes name; // "@" in front for an attribute
    qlong uri = -1;
    // writeNode puts this number back for a node that had a row, even when the model has no URI
    // for it.
    qlong namespaceId = 0; // as read from the lists
    Bytes dataType;
    Bytes storage;
    qlong oldRow = 0;
    // Set by addContentChildren when the parent's content names this child. merge clears it on all
    // children first, and goes down into a child that had a row only if it is set again.
    bool marked = false;
    bool current = false;
    // Set on the node whose children expand adds, so that writeNode works out its flags afresh
    // instead of copying the old ones.
    bool expanded = false;

    bool isAttribute() const { return !name.empty() && name[0] == '@'; }
    // The name is compared with its "@", so an attribute "@id" and an element "id" below one
    // parent do not match each other.
    ContentNode* child(const Bytes& childName, qlong childUri) const
    {
        for (const auto& c : children)
            if (c->name == childName && c->uri == childUri)
                return c.get();
        return nullptr;
    }
    ContentNode* find(qlong wanted)
    {
        if (id == wanted && id != 0)
            return this;
        for (const auto& c : children)
            if (ContentNode* found = c->find(wanted))
                return found;
        return nullptr;
    }
    ContentNode* fromRow(qlong row)
    {
        if (oldRow == row && row != 0)
            return this;
        for (const auto& c : children)
            if (ContentNode* found = c->fromRow(row))
                return found;
        return nullptr;
    }
};

} // namespace

// The state of one $mergecontent or $expandelement call. The steps depend on each other in this
// order: the three lists are filled, the namespace map is built, buildTree turns rows into nodes,
// merge or expand adds nodes, and writeLists turns the tree back into rows. Until writeLists ends,
// info and paths still hold the old rows, which writeNode reads.
struct ContentMerge {
    ContentMerge(ContentModelObject& merged, Params& params)
        : model(merged)
        , p(params)
    {
    }
    ContentModelObject& model;
    Params& p;
    // With this set, merge also goes down into the elements it has just added; otherwise an added
    // element stays without children, unless it is the added root itself.
    bool allNew = false;
    Bytes errorArgument;
    // buildTree raises this to the highest id in the paths list and addChild counts on from there,
    // so a new node does not take the id of an old one.
    qlong highestId = 0;
    ContentNode root;
    EXTqlist info;
    EXTqlist paths;
    EXTqlist namespaces;
    std::vector<qlong> namespaceMap; // namespace id to URI id
    // Owns the entries made for locally declared elements. childEntry hands out plain pointers to
    // them, which stay good while this object lives, since growing the vector moves only the
    // owning pointers.
    std::vector<std::unique_ptr<ElementEntry>> temporaries;
    // Entries being merged on the current path: recursion ends there.
    std::vector<const ElementEntry*> mergePath;

    bool schema() const { return model.m_schema; }

    // The empty URI's id stands in for namespace 0, for an id beyond the map and for one whose URI
    // the model does not have. Without a schema the answer is -1, the value table lookups use
    // there.
    qlong uriOfNamespace(qlong id) const
    {
        if (!schema())
            return -1;
        if (id >= 1 && id < static_cast<qlong>(namespaceMap.size()) && namespaceMap[static_cast<size_t>(id)] != -1)
            return namespaceMap[static_cast<size_t>(id)];
        return model.emptyUriId();
    }

    // The reverse lookup, for nodes without an old row. The lowest namespace id wins when several
    // have the same URI, and 0 means the list has no row for it.
    qlong namespaceOfUri(qlong uri) const
    {
        if (!schema())
            return 0;
        for (size_t id = 1; id < namespaceMap.size(); ++id)
            if (namespaceMap[id] == uri)
                return static_cast<qlong>(id);
        return 0;
    }

    // Appends a row for each model namespace whose URI the list lacks, numbered on from the
    // highest id present: a list with ids 1 and 4 gets 5 next. It has to run before
    // buildNamespaceMap, or the new ids would be missing from the map.
    void addNamespaces()
    {
        if (namespaces.colCnt() == 0)
            namespaceColumns(namespaces);
        qlong highest = 0;
        for (qlong row = 1; row <= namespaces.rowCnt(); ++row)
            highest = std::max(highest, cellLong(namespaces, row, 1));
        for (const NamespaceRow& ns : model.m_namespaces) {
            bool known = false;
            for (qlong row = 1; row <= namespaces.rowCnt() && !known; ++row)
                known = cellText(namespaces, row, 2) == ns.uri;
            if (known)
                continue;
            const qlong row = namespaces.insertRow();
            if (row <= 0)
                continue;
            putLong(namespaces, row, 1, ++highest);
            putBytes(namespaces, row, 2, ns.uri);
            putBool(namespaces, row, 3, !ns.prefix.empty());
            putBytes(namespaces, row, 4, ns.prefix);
        }
    }

    void buildNamespaceMap()
    {
        qlong highest = 0;
        for (qlong row = 1; row <= namespaces.rowCnt(); ++row)
            highest = std::max(highest, cellLong(namespaces, row, 1));
        // Indexed directly by namespace id, so ids 1 and 4 give five slots. Slots 0, 2 and 3 stay
        // at -1, as does the slot of a row whose URI the model lacks.
        namespaceMap.assign(static_cast<size_t>(std::max<qlong>(highest, 0) + 1), -1);
        for (qlong row = 1; row <= namespaces.rowCnt(); ++row) {
            const qlong id = cellLong(namespaces, row, 1);
            const Bytes uri = cellText(namespaces, row, 2);
            if (id < 1 || id > highest)
                continue;
            for (const NamespaceRow& ns : model.m_namespaces)
                if (ns.uri == uri) {
                    namespaceMap[static_cast<size_t>(id)] = ns.uriId;
                    break;
                }
        }
    }

    // Links the rows into a tree by their parent ids, with a parent id of 0 or less meaning the
    // top level. Rows with id 0 get no node, so they are not in the lists written later.
    qlong buildTree()
    {
        const qlong rows = info.rowCnt();
        const qlong currentRow = paths.getCurRow();
        std::vector<bool> consumed(static_cast<size_t>(rows) + 1, false);
        qlong left = 0;
        for (qlong row = 1; row <= rows; ++row) {
            if (cellLong(paths, row, 3) == 0)
                consumed[static_cast<size_t>(row)] = true;
            else
                ++left;
            highestId = std::max(highestId, cellLong(paths, row, 3));
        }
        // A parent may stand below its child in the list, so the rows are gone through repeatedly.
        // With row 1 as id 3 under 2 and row 2 as id 2 under 0, the first pass places row 2 and
        // the second row 1. A pass that places nothing means the remaining parents are missing or
        // form a circle, and ends with 8081.
        while (left > 0) {
            qlong taken = 0;
            for (qlong row = 1; row <= rows; ++row) {
                if (consumed[static_cast<size_t>(row)])
                    continue;
                const qlong parentId = cellLong(paths, row, 4);
                ContentNode* parent = parentId > 0 ? root.find(parentId) : &root;
                if (!parent)
                    continue;
                auto node = std::make_unique<ContentNode>();
                node->id = cellLong(paths, row, 3);
                node->name = (cellBool(paths, row, 5) ? "@" : "") + cellText(paths, row, 1);
                node->namespaceId = cellLong(paths, row, 2);
                node->uri = uriOfNamespace(node->namespaceId);
                node->oldRow = row;
                node->current = row == currentRow;
                node->parent = parent;
                parent->children.push_back(std::move(node));
                consumed[static_cast<size_t>(row)] = true;
                --left;
                ++taken;
            }
            if (!taken)
                return 8081;
        }
        return 0;
    }

    ContentNode* addChild(ContentNode& parent, const Bytes& name, qlong uri, const TypeInfo& type)
    {
        auto node = std::make_unique<ContentNode>();
        node->id = ++highestId;
        node->name = name;
        node->uri = uri;
        node->namespaceId = namespaceOfUri(uri);
        node->dataType = type.dataType;
        node->storage = type.storage;
        node->parent = &parent;
        parent.children.push_back(std::move(node));
        return parent.children.back().get();
    }

    // The entry of a child named in the content of parent entry `parent`.
    const ElementEntry* childEntry(const ElementEntry& parent, const Bytes& name, qlong uri)
    {
        // A schema can declare an element inside a complex type, with a type of its own, under a
        // name the table also has. The parent's own declarations are therefore looked through
        // first; a match of top-level scope leaves the loop and is taken from the table.
        if (schema() && parent.decl) {
            ComplexTypeInfo* complex = static_cast<SchemaElementDecl*>(parent.decl)->getComplexTypeInfo();
            for (XMLSize_t i = 0; complex && i < complex->elementCount(); ++i) {
                SchemaElementDecl* local = complex->elementAt(i);
                if (domToBytes(domText(local->getBaseName())) != name || static_cast<qlong>(local->getURI()) != uri)
                    continue;
                if (local->getEnclosingScope() != Grammar::TOP_LEVEL_SCOPE) {
                    temporaries.push_back(model.localEntry(local));
                    return temporaries.back().get();
                }
                break;
            }
        }
        return model.m_table->find(name, schema() ? uri : -1);
    }

    // Finds the model entry by resolving the parents first, up to the top-level node, since what a
    // name means can depend on the element it stands in. Null for any ancestor the model does not
    // know makes the result null.
    const ElementEntry* entryOf(const ContentNode& node)
    {
        if (node.parent == &root || !node.parent)
            return model.m_table->find(node.name, node.uri);
        const ElementEntry* parent = entryOf(*node.parent);
        if (!parent)
            return nullptr;
        if (schema())
            return childEntry(*parent, node.name, node.uri);
        const ElementEntry* entry = model.m_table->find(node.name, -1);
        if (!entry)
            return nullptr;
        // Without a schema the table knows an element by name alone, so the node counts only if
        // its parent's content really names it.
        std::vector<const QName*> leaves;
        contentLeaves(parent->contentNode, leaves);
        for (const QName* leaf : leaves)
            if (model.leafName(leaf) == node.name)
                return entry;
        return nullptr;
    }

    // Children from an entry's content: existing ones are marked, others
    // added (each name once below one parent).
    qlong addContentChildren(const ElementEntry& e, ContentNode& x, bool existing)
    {
        std::vector<const QName*> leaves;
        contentLeaves(e.contentNode, leaves);
        for (const QName* leaf : leaves) {
            const Bytes name = model.leafName(leaf);
            if (name.empty())
                continue;
            const qlong uri = schema() ? static_cast<qlong>(leaf->getURI()) : -1;
            const ElementEntry* found = childEntry(e, name, uri);
            if (!found) {
                errorArgument = name;
                return 8030;
            }
            // The named element and its members can all appear at this place. An abstract one gets
            // no node, but its members are still offered.
            std::vector<const ElementEntry*> candidates { found };
            candidates.insert(candidates.end(), found->members.begin(), found->members.end());
            for (const ElementEntry* c : candidates) {
                if (c->isAbstract())
                    continue;
                // Content such as (a, b, a) names a twice; the second time the child is found here
                // and not added again.
                if (ContentNode* have = x.child(c->name, c->uri)) {
                    if (existing)
                        have->marked = true;
                    continue;
                }
                addChild(x, c->name, c->uri, c->type);
            }
        }
        return 0;
    }

    // Adds what entry e declares to node x, attributes first, then goes down into the children.
    // Nothing is removed: a child the content no longer names stays in the tree, but is not
    // followed.
    qlong merge(const ElementEntry& e, ContentNode& x, bool existing)
    {
        for (const AttributeEntry& a : e.attributes)
            if (!(existing && x.child("@" + a.name, a.uri)))
                addChild(x, "@" + a.name, a.uri, a.type);
        for (auto& c : x.children)
            c->marked = false;
        if (qlong code = addContentChildren(e, x, existing))
            return code;
        mergePath.push_back(&e);
        qlong code = 0;
        for (size_t i = 0; i < x.children.size() && !code; ++i) {
            ContentNode& c = *x.children[i];
            if (c.isAttribute())
                continue;
            // An old element without children was left unexpanded in the lists and stays so; one
            // with children is followed only while the content still names it.
            const bool descend = c.oldRow ? (!c.children.empty() && c.marked) : allNew;
            if (!descend)
                continue;
            const ElementEntry* entry = childEntry(e, c.name, c.uri);
            // No descent into an element already being merged on this path:
            // a recursive content model would never end.
            if (!entry || std::find(mergePath.begin(), mergePath.end(), entry) != mergePath.end())
                continue;
            code = merge(*entry, c, existing);
        }
        mergePath.pop_back();
        return code;
    }

    // Adds one level only. A node that already has children is left alone and counts as success,
    // but one the model does not know gives 8106 even then.
    qlong expand(ContentNode& node)
    {
        const ElementEntry* e = entryOf(node);
        if (!e)
            return 8106;
        if (!node.children.empty())
            return 0;
        node.expanded = true;
        for (const AttributeEntry& a : e->attributes)
            addChild(node, "@" + a.name, a.uri, a.type);
        errorArgument.clear();
        return addContentChildren(*e, node, true);
    }

    // Writes the node as one row in each list, then its attributes, then its child elements. The
    // two lists are matched by row number, so both inserts must give the same row.
    qlong writeNode(const ContentNode& x, EXTqlist& newInfo, EXTqlist& newPaths, bool expanding)
    {
        const qlong r = newInfo.insertRow();
        const qlong r2 = newPaths.insertRow();
        if (r <= 0 || r2 <= 0)
            return 8015;
        if (r != r2)
            return 8065;
        const bool attribute = x.isAttribute();
        putLong(newPaths, r, 3, x.id);
        putBool(newPaths, r, 5, attribute);
        putLong(newPaths, r, 4, x.parent && x.parent != &root ? x.parent->id : 0);
        const qlong namespaceId = x.oldRow ? x.namespaceId : namespaceOfUri(x.uri);
        if (namespaceId != 0)
            putLong(newPaths, r, 2, namespaceId);
        putBytes(newPaths, r, 1, attribute ? x.name.substr(1) : x.name);
        putLong(newPaths, r, 6, attribute ? kAttributeIcon : kElementIcon);
        putLong(newPaths, r, 7, r);
        putLong(newPaths, r, 8, 0);
        // The flags are 0 for an attribute, 1 for an element without children and 2 for one with
        // children. When expanding, the other old rows keep the flags they had.
        qlong flags = attribute ? 0 : (x.children.empty() ? 1 : 2);
        if (expanding && x.oldRow && !x.expanded)
            flags = cellLong(paths, x.oldRow, 9);
        putLong(newPaths, r, 9, flags);
        putLong(newPaths, r, 10, kNodeTextColour);
        if (x.current)
            newPaths.setCurRow(r);
        if (x.oldRow) {
            // Column 7 is left out of the copy because it lists the ids of the node's attributes,
            // which may have grown; it is built anew below.
            for (qlong column : { 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12 }) {
                EXTfldval cell;
                ffttype type = 0;
                qshort subtype = 0;
                info.getColType(static_cast<qshort>(column), type, subtype);
                info.getColVal(x.oldRow, static_cast<qshort>(column), type, subtype, cell);
                newInfo.putColVal(r, static_cast<qshort>(column), cell);
            }
        } else {
            putBool(newInfo, r, 1, false);
            putBytes(newInfo, r, 2, x.dataType);
            putBytes(newInfo, r, 9, x.storage);
            putBytes(newInfo, r, 4, attribute ? "Default" : "Disabled");
            putBytes(newInfo, r, 5, "0");
        }
        EXTqlist attributes(kListTypeOrdinary);
        listColumn(attributes, kFftInteger, "lAtt");
        for (const auto& c : x.children)
            if (c->isAttribute()) {
                const qlong row = attributes.insertRow();
                if (row > 0)
                    putLong(attributes, row, 1, c->id);
            }
        putList(newInfo, r, 7, attributes);
        // Attributes added by a merge come after older elements among the children, so two loops
        // are needed to keep them directly below their element.
        for (const auto& c : x.children)
            if (c->isAttribute())
                if (qlong code = writeNode(*c, newInfo, newPaths, expanding))
                    return code;
        for (const auto& c : x.children)
            if (!c->isAttribute())
                if (qlong code = writeNode(*c, newInfo, newPaths, expanding))
                    return code;
        return 0;
    }

    qlong writeLists(bool expanding)
    {
        EXTqlist newInfo(kListTypeOrdinary);
        EXTqlist newPaths(kListTypeOrdinary);
        nodeInfoColumns(newInfo);
        nodePathColumns(newPaths);
        newPaths.setCurRow(0);
        for (const auto& c : root.children)
            if (qlong code = writeNode(*c, newInfo, newPaths, expanding))
                return code;
        // Only now may the old lists go, as writeNode copies cells from them for every node that
        // had a row.
        info.clear(kListTypeOrdinary);
        info.dup(newInfo);
        paths.clear(kListTypeOrdinary);
        paths.dup(newPaths);
        return 0;
    }
};

namespace {

// An emptied list parameter (its lines gone, its columns kept).
void emptyListParam(Params& p, qlong n)
{
    EXTqlist list;
    if (!paramList(p, n, list))
        return;
    list.empty();
    setListParam(p, n, list);
}

} // namespace

// Serves both methods: parameter 1 is the root element's name, or the line to expand; 2 to 4 are
// the node info, node path and namespace lists; 5 takes the error, and 6 sets allNew for a merge.
// Errors found before the lists are read leave them as they were.
void ContentModelObject::mergeContent(Params& p, bool expand)
{
    p.clearText(5);
    if (!hasModel()) {
        setModelError(p, 5, 8067);
        p.returnLong(0);
        return;
    }
    if (!m_schema && !m_namespaces.empty()) {
        setModelError(p, 5, 8107);
        p.returnLong(1);
        return;
    }
    const ElementEntry* rootEntry = nullptr;
    qlong line = 0;
    if (expand) {
        line = p.integer(1);
    } else {
        const Bytes rootName = p.text(1);
        if (rootName.empty()) {
            setModelError(p, 5, 8068);
            p.returnLong(0);
            return;
        }
        rootEntry = m_table->find(rootName, m_schema ? m_targetNamespaceId : -1);
        if (!rootEntry) {
            setModelError(p, 5, 8031);
            p.returnLong(0);
            return;
        }
    }
    ContentMerge merge(*this, p);
    merge.allNew = !expand && p.boolean(6, false);
    qlong code = 0;
    qlong taken = 0;
    // taken remembers the last list that was read, so that a failure empties just those: if
    // parameter 4 is no list, 2 and 3 are emptied.
    for (qlong n = 2; n <= 4 && !code; ++n) {
        EXTqlist& list = n == 2 ? merge.info : n == 3 ? merge.paths : merge.namespaces;
        if (!paramList(p, n, list))
            code = 8066;
        else
            taken = n;
    }
    if (!code && merge.info.rowCnt() != merge.paths.rowCnt())
        code = 8065;
    if (!code && m_schema) {
        if (!expand)
            merge.addNamespaces();
        merge.buildNamespaceMap();
    }
    if (!code)
        code = merge.buildTree();
    if (!code && expand) {
        ContentNode* node = line > 0 ? merge.root.fromRow(line) : nullptr;
        code = node ? merge.expand(*node) : 8083;
    } else if (!code) {
        // The root's members are merged too, each as a top-level node of its own beside the root
        // element.
        std::vector<const ElementEntry*> roots { rootEntry };
        roots.insert(roots.end(), rootEntry->members.begin(), rootEntry->members.end());
        for (const ElementEntry* e : roots) {
            if (code || e->isAbstract())
                continue;
            if (ContentNode* existing = merge.root.child(e->name, e->uri)) {
                code = merge.merge(*e, *existing, true);
            } else {
                ContentNode* added = merge.addChild(merge.root, e->name, e->uri, e->type);
                code = merge.merge(*e, *added, false);
            }
        }
    }
    if (!code)
        code = merge.writeLists(expand);
    if (code) {
        for (qlong n = 2; n <= taken; ++n)
            emptyListParam(p, n);
        setModelError(p, 5, code,
            merge.errorArgument.empty() ? std::vector<Bytes> {} : std::vector<Bytes> { merge.errorArgument });
        p.returnLong(0);
        return;
    }
    setListParam(p, 2, merge.info);
    setListParam(p, 3, merge.paths);
    setListParam(p, 4, merge.namespaces);
    p.returnLong(1);
}

} // namespace quenrow
