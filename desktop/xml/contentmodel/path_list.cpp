// Walks over the content of a DTD's elements: the list of every element and
// attribute path below a root element, and the check that a new DTD is a
// safe extension of an old one (documents valid under the old one, and the
// data stored from them, stay usable).

#include "content_model.h"
#include "host_list.h"

#include <algorithm>

namespace quenrow {

using namespace xercesc;

// Turns the content models of a DTD into rows of paths and uses the same kind of rows to compare
// two DTDs. PathWalker follows the Xerces content tree, looks up leaf names in the element table
// and appends rows, with its marker, choice counter and expansion stack carrying state between the
// recursive calls. getPathList walks down from a root element and copies the rows to a host list,
// whose columns are defined first, in the order the cell writes use. goodExtension lists one level
// for an old element and its new counterpart and compares the two in content order.
void pathListColumns(EXTqlist& list)
{
    listColumn(list, kFftCharacter, "path");
    listColumn(list, kFftInteger, "mandatory");
    listColumn(list, kFftCharacter, "dataType");
    listColumn(list, kFftInteger, "parentNode");
    listColumn(list, kFftInteger, "attributeCount");
    listColumn(list, kFftInteger, "choiceMemberStart");
    listColumn(list, kFftCharacter, "internalTypeInfo");
}

namespace {

// One line of the path list. parentNode is the 1-based number of the parent's row, 0 for the root.
// choiceMemberStart takes the walker's marker for an element and 0 for an attribute.
struct PathRow {
    Bytes path;
    qlong mandatory = 0;
    Bytes dataType;
    qlong parentNode = 0;
    qlong attributeCount = 0;
    qlong choiceMemberStart = 0;
    Bytes typeInfo;
};

} // namespace

// With useStack set, the walker goes down into the content of the elements it meets; without it,
// one level is listed. It keeps references to the model and the table, so both must outlive it.
struct PathWalker {
    PathWalker(const ContentModelObject& owner, const ElementTable& walked)
        : model(owner)
        , table(walked)
    {
    }
    const ContentModelObject& model;
    const ElementTable& table;
    bool includeAttributes = true;
    bool useStack = true;
    // Depth of the choices now open, not a running number: two choices side by side both count as
    // 1.
    qlong choiceCounter = 0;
    // Choice number waiting for the next element row. It is set at the start of a choice member
    // and cleared after a leaf element: in ((a, b) | c), with elements that have no content, a and
    // c get 1 and b gets 0.
    qlong marker = 0;
    std::vector<PathRow> rows;
    // Elements whose content is being listed, innermost last: an element
    // met again below itself is not expanded again, which ends recursion.
    std::vector<const ElementEntry*> expansion;
    qlong failure = 0;

    // Gives the 1-based row of a path, or 0 when it is not listed. Paths are unique in rows, so
    // searching from the end gives the same result and finds recent rows sooner.
    qlong rowOf(const Bytes& path) const
    {
        for (size_t i = rows.size(); i > 0; --i)
            if (rows[i - 1].path == path)
                return static_cast<qlong>(i);
        return 0;
    }

    // Adds the element's row and then one row per attribute, such as /order/@id. A path met twice,
    // like a in (a, b, a), keeps its first row and values, and that row serves as parentNode for
    // the attributes.
    void elementRow(const ElementEntry& e, const Bytes& parent, qlong mandatory)
    {
        const Bytes path = parent + "/" + e.name;
        qlong row = rowOf(path);
        if (!row) {
            rows.push_back(PathRow { path, mandatory, e.type.dataType, rowOf(parent),
                static_cast<qlong>(e.attributes.size()), marker, e.type.infoText() });
            row = static_cast<qlong>(rows.size());
        }
        if (!includeAttributes)
            return;
        for (const AttributeEntry& a : e.attributes) {
            const Bytes attributePath = path + "/@" + a.name;
            if (!rowOf(attributePath))
                rows.push_back(
                    PathRow { attributePath, a.mandatory ? 1 : 0, a.type.dataType, row, 0, 0, a.type.infoText() });
        }
    }

    bool listElement(const ElementEntry& e, const Bytes& parent, qlong mandatory)
    {
        if (!useStack) {
            elementRow(e, parent, mandatory);
            return true;
        }
        // Elements are compared by address. A repeated one returns before elementRow, so with b
        // inside b below root r there is a row /r/b but none for /r/b/b.
        if (std::find(expansion.begin(), expansion.end(), &e) != expansion.end())
            return true;
        expansion.push_back(&e);
        elementRow(e, parent, mandatory);
        // The content starts with mandatory 1, so a child's flag is relative to its own parent,
        // whatever flag the parent has.
        const bool ok = !e.contentNode || walk(e.contentNode, parent + "/" + e.name, 1);
        expansion.pop_back();
        return ok;
    }

    bool walk(const ContentSpecNode* node, const Bytes& parent, qlong mandatory)
    {
        if (!node)
            return true;
        // The mask keeps the low four bits, so node kinds that add higher bits are handled like
        // their base kind.
        switch (node->getType() & 0x0f) {
        case ContentSpecNode::Leaf: {
            const QName* name = node->getElement();
            const Bytes raw = name ? model.leafName(name) : Bytes();
            // A leaf that yields no name adds no row and leaves marker set for the next element.
            if (raw.empty())
                return true;
            const ElementEntry* e = table.find(raw, -1);
            if (!e) {
                failure = 8030;
                return false;
            }
            const bool ok = listElement(*e, parent, mandatory);
            marker = 0;
            return ok;
        }
        // The occurrence sign replaces the flag passed in: in (a?, b), walked with 1, a gets 0 and
        // b gets 1.
        case ContentSpecNode::ZeroOrOne:
        case ContentSpecNode::ZeroOrMore:
            return walk(node->getFirst(), parent, 0);
        case ContentSpecNode::OneOrMore:
            return walk(node->getFirst(), parent, 1);
        case ContentSpecNode::Choice: {
            ++choiceCounter;
            marker = choiceCounter;
            bool ok = walk(node->getFirst(), parent, mandatory);
            // The first member has used up marker, so it is set again for the second. Inner
            // choices have restored choiceCounter by now: in ((a | b) | c), without further
            // content, a and b get 2 and c gets 1.
            marker = choiceCounter;
            ok = ok && walk(node->getSecond(), parent, mandatory);
            --choiceCounter;
            return ok;
        }
        case ContentSpecNode::Sequence:
            return walk(node->getFirst(), parent, mandatory) && walk(node->getSecond(), parent, mandatory);
        default:
            return true;
        }
    }

    // The direct children of an element, each name once, in content order.
    static bool children(
        const ContentModelObject& owner, const ElementTable& table, const ElementEntry& e, std::vector<PathRow>& out)
    {
        PathWalker walker(owner, table);
        walker.includeAttributes = false;
        walker.useStack = false;
        // The empty parent makes the paths read /name, so two models can be compared by child
        // name. On failure out is left as it was.
        if (!walker.walk(e.contentNode, Bytes(), 1))
            return false;
        out = std::move(walker.rows);
        return true;
    }
};

void ContentModelObject::getPathList(Params& p)
{
    p.clearText(3);
    if (!hasModel()) {
        setModelError(p, 3, 8067);
        p.returnLong(0);
        return;
    }
    if (m_schema) {
        setModelError(p, 3, 8105);
        p.returnLong(0);
        return;
    }
    const Bytes rootName = p.text(2);
    if (rootName.empty()) {
        setModelError(p, 3, 8068);
        p.returnLong(0);
        return;
    }
    const ElementEntry* root = m_table->find(rootName, m_targetNamespaceId);
    if (!root) {
        setModelError(p, 3, 8031);
        p.returnLong(0);
        return;
    }
    PathWalker walker(*this, *m_table);
    // The root row must come first, because rowOf looks it up as the parent of the rows below it.
    walker.elementRow(*root, Bytes(), 1);
    if (root->contentNode && !walker.walk(root->contentNode, "/" + root->name, 1)) {
        setModelError(p, 3, walker.failure);
        p.returnLong(0);
        return;
    }
    EXTqlist list(kListTypeOrdinary);
    pathListColumns(list);
    // Rows go out in vector order into a new list, so the row numbers in parentNode hold for the
    // list too.
    for (const PathRow& r : walker.rows) {
        const qlong row = list.insertRow();
        if (row <= 0) {
            setModelError(p, 3, 8015);
            p.returnLong(0);
            return;
        }
        putBytes(list, row, 1, r.path);
        putLong(list, row, 2, r.mandatory);
        putBytes(list, row, 3, r.dataType);
        putLong(list, row, 4, r.parentNode);
        putLong(list, row, 5, r.attributeCount);
        putLong(list, row, 6, r.choiceMemberStart);
        putBytes(list, row, 7, r.typeInfo);
    }
    setListParam(p, 1, list);
    p.returnLong(1);
}

namespace {

// 0 when the types match, else the code: `different` for another data type,
// 8074 for a missing enumeration value (in `missing`).
qlong compareTypes(const TypeInfo& x, const TypeInfo& y, qlong different, Bytes& missing)
{
    if (x.dataType != y.dataType || x.enumerated != y.enumerated)
        return different;
    // x is the old type and y the new one, and added values are allowed: old {a, b} against new
    // {a, b, c} passes, while against {a} it gives 8074 with b in missing.
    if (x.enumerated)
        for (const Bytes& value : x.enumeration)
            if (std::find(y.enumeration.begin(), y.enumeration.end(), value) == y.enumeration.end()) {
                missing = value;
                return 8074;
            }
    if (x.facets != y.facets)
        return different;
    return 0;
}

Bytes childName(const PathRow& row)
{
    return row.path.empty() ? row.path : row.path.substr(1);
}

// Old children against new ones: new children must be optional, old ones
// must stay and not become mandatory.
qlong compareChildren(const std::vector<PathRow>& old, const std::vector<PathRow>& now, Bytes& name)
{
    // j moves forward only, so order counts. Old (a, b) against new (a, x?, b) passes, as x is
    // skipped. Against new (b?, a) it skips b, matches a and then reports b with 8076.
    size_t j = 0;
    for (const PathRow& l : old) {
        bool matched = false;
        while (j < now.size()) {
            const PathRow& m = now[j];
            if (m.path != l.path) {
                if (m.mandatory != 0) {
                    name = childName(m);
                    return 8078;
                }
                ++j;
                continue;
            }
            if (l.mandatory == 0 && m.mandatory != 0) {
                name = childName(m);
                return 8077;
            }
            matched = true;
            ++j;
            break;
        }
        if (!matched) {
            name = childName(l);
            return 8076;
        }
    }
    // Whatever is left after the last old child is new and must be optional.
    for (; j < now.size(); ++j)
        if (now[j].mandatory != 0) {
            name = childName(now[j]);
            return 8078;
        }
    return 0;
}

} // namespace

// Returns 1 for a good extension, 0 when a rule is broken and -1 when the two models cannot be
// compared.
void ContentModelObject::goodExtension(Params& p)
{
    p.clearText(2);
    auto fail = [&](qlong result, qlong code, const std::vector<Bytes>& arguments = {}) {
        setModelError(p, 2, code, arguments);
        p.returnLong(result);
    };
    if (!hasModel())
        return fail(-1, 8067);
    DomObject* other = p.object(1);
    auto* newer = other && other->classId() == kContentModel ? static_cast<ContentModelObject*>(other) : nullptr;
    if (!newer || !newer->hasModel())
        return fail(-1, 8067);
    if (m_schema || newer->m_schema)
        return fail(-1, 8109);
    qlong result = 1;
    std::vector<Bytes> arguments;
    qlong code = 0;
    // The callback cannot stop forEach, so it returns at once when code is set, and the first
    // failure is the one reported.
    m_table->forEach([&](const ElementEntry& o) {
        if (code)
            return;
        const ElementEntry* n = newer->m_table->find(o.name, o.uri);
        if (!n) {
            code = 8069;
            arguments = { o.name };
            result = 0;
            return;
        }
        for (const AttributeEntry& a : n->attributes) {
            const bool inOld = std::any_of(o.attributes.begin(), o.attributes.end(),
                [&](const AttributeEntry& b) { return b.name == a.name && b.uri == a.uri; });
            if (!inOld && a.mandatory) {
                code = 8070;
                arguments = { a.name, n->name };
                result = 0;
                return;
            }
        }
        for (const AttributeEntry& a : o.attributes) {
            auto it = std::find_if(n->attributes.begin(), n->attributes.end(),
                [&](const AttributeEntry& b) { return b.name == a.name && b.uri == a.uri; });
            if (it == n->attributes.end()) {
                code = 8071;
            } else if (!a.mandatory && it->mandatory) {
                code = 8072;
            } else {
                Bytes missing;
                code = compareTypes(a.type, it->type, 8073, missing);
                if (code == 8074)
                    arguments = { a.name, o.name, missing };
            }
            if (code) {
                // For 8074 the arguments already hold the missing value and must not be replaced.
                if (arguments.empty())
                    arguments = { a.name, o.name };
                result = 0;
                return;
            }
        }
        Bytes unused;
        if (compareTypes(o.type, n->type, 8075, unused)) {
            code = 8075;
            arguments = { o.name };
            result = 0;
            return;
        }
        std::vector<PathRow> oldChildren;
        std::vector<PathRow> newChildren;
        if (!PathWalker::children(*this, *m_table, o, oldChildren)
            || !PathWalker::children(*newer, *newer->m_table, *n, newChildren)) {
            // A child without a declaration leaves the question open, hence -1 and not 0.
            code = 8030;
            result = -1;
            return;
        }
        Bytes child;
        code = compareChildren(oldChildren, newChildren, child);
        if (code) {
            arguments = child.empty() ? std::vector<Bytes> { o.name } : std::vector<Bytes> { child, o.name };
            result = 0;
        }
    });
    if (code)
        setModelError(p, 2, code, arguments);
    p.returnLong(result);
}

} // namespace quenrow
