// Documents to and from host lists: the flat node list with a depth column,
// and the tree list that the host's data-bound tree shows.

#include "dom_document.h"

namespace quenrow {

using namespace xercesc;

namespace {

// The literal has its top bit set, so it is written as unsigned and cast explicitly. Each row that
// treeRow writes gets it unchanged in column 9, "textcolor".
constexpr qlong kTreeTextColour = static_cast<qlong>(0x80000031u);

// Null and empty text both count as whitespace, because the loop ends before it finds anything
// else. Only the four characters that XML treats as white space are accepted, so a no-break space
// is data.
bool isWhitespaceText(const XMLCh* text)
{
    for (const XMLCh* s = text; s && *s; ++s)
        if (*s != ' ' && *s != '\r' && *s != '\n' && *s != '\t')
            return false;
    return true;
}

// The order of the calls fixes the column numbers: the first call on a new list makes column 1.
// The writers below address columns by number, so moving a call means changing them too.
void addColumn(EXTqlist& list, qlong type, qshort subtype, qlong length, const Bytes& name)
{
    str255 text(reinterpret_cast<const qbyte*>(name.data()), static_cast<qlong>(name.size()));
    list.addCol(static_cast<ffttype>(type), subtype, length, &text);
}

// Rows and columns count from 1. The row has to exist already, so the callers pass the number that
// insertRow gave them.
void putText(EXTqlist& list, qlong row, qshort column, const DomText& text)
{
    EXTfldval cell;
    domToValue(cell, text);
    list.putColVal(row, column, cell);
}

void putBytes(EXTqlist& list, qlong row, qshort column, const Bytes& text)
{
    EXTfldval cell;
    cell.setChar(text.data(), static_cast<qlong>(text.size()));
    list.putColVal(row, column, cell);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong value)
{
    EXTfldval cell;
    cell.setLong(value);
    list.putColVal(row, column, cell);
}

// The type asked for and the getter belong together: the cell is requested as an integer and read
// with getLong. cellText does the same with the character type and valueBytes.
qlong cellLong(EXTqlist& list, qlong row, qshort column)
{
    EXTfldval cell;
    list.getColVal(row, column, static_cast<ffttype>(kFftInteger), 0, cell);
    return cell.getLong();
}

Bytes cellText(EXTqlist& list, qlong row, qshort column)
{
    EXTfldval cell;
    list.getColVal(row, column, static_cast<ffttype>(kFftCharacter), 0, cell);
    return valueBytes(cell);
}

// The next node after `n` in document order within `top`'s subtree, moving
// through sibling and parent links (no recursion, so any depth is walked);
// `depth` follows the level below `top`. Null after the last node.
DOMNode* nextInSubtree(DOMNode* top, DOMNode* n, qlong& depth, bool descend = true)
{
    // With descend false the children of n are passed over and the walk goes on after its whole
    // subtree.
    if (descend) {
        if (DOMNode* child = n->getFirstChild()) {
            ++depth;
            return child;
        }
    }
    // The test against top comes before its siblings are looked at, so the walk cannot leave the
    // subtree. If top holds a and c, and a holds b, the step from b (depth 2) climbs to a (depth
    // 1) and returns c at depth 1. A top without children gives null at once.
    while (n != top) {
        if (DOMNode* next = n->getNextSibling())
            return next;
        n = n->getParentNode();
        --depth;
    }
    return nullptr;
}

// A walk over the whole subtree made before the list has rows, since saveList must know the widest
// element to create its attribute columns. It returns 0 if no element has attributes.
qlong maxAttributeCount(DOMNode* top)
{
    qlong most = 0;
    qlong depth = 0;
    for (DOMNode* n = top; n; n = nextInSubtree(top, n, depth))
        if (n->getNodeType() == DOMNode::ELEMENT_NODE)
            most = std::max(most, static_cast<qlong>(n->getAttributes()->getLength()));
    return most;
}

// treeRow uses this test, so the tree list drops blank CDATA sections and comments as well as
// blank text. nodeRow checks only text nodes, so the flat list keeps the other two.
bool isWhitespaceData(DOMNode* node)
{
    switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
    case DOMNode::COMMENT_NODE:
        return isWhitespaceText(node->getNodeValue());
    default:
        return false;
    }
}

// Paths of a tree list repeat every ancestor's name on each row, so their
// total grows with the square of the depth: a deep document is refused
// before it takes the host's memory.
constexpr size_t kTreePathLimit = 16u << 20;

// createNode splits the text at the first equals sign. A target is an XML name and cannot contain
// that sign, so data with further signs survives the round trip: target t with data a=b becomes
// t=a=b and splits back into t and a=b.
DomText piText(DOMNode* node)
{
    auto* pi = static_cast<DOMProcessingInstruction*>(node);
    return domText(pi->getTarget()) + u"=" + domText(pi->getData());
}

} // namespace

// Writes rows for both list forms; saveList uses elementRow and childRows, saveTree uses treeRows.
// It holds references only, so the document object, the parameters and the list must outlive it.
// The document's whitespace setting, and its m_depth or m_expanded, must be set before the first
// row.
struct ListWriter {
    DomDocumentObject& doc;
    Params& p;
    EXTqlist& list;

    // A row number of 0 or less means that the host added no row. The error is put in parameter 2
    // here, so callers only pass the false result on.
    bool newRow(qlong& row)
    {
        row = list.insertRow();
        if (row <= 0) {
            p.setError(2, 8015);
            return false;
        }
        return true;
    }

    // Takes the depth from doc.m_depth, which the caller must have set for this element. The list
    // must already have a column pair for each attribute, which saveList ensures through
    // maxAttributeCount.
    bool elementRow(DOMElement* element)
    {
        qlong row = 0;
        if (!newRow(row))
            return false;
        putLong(list, row, 1, kElement);
        putLong(list, row, 2, doc.m_depth);
        putText(list, row, 3, domText(element->getTagName()));
        DOMNamedNodeMap* attributes = element->getAttributes();
        // Names and values alternate from column 4: attribute 0 goes to columns 4 and 5, attribute
        // 1 to 6 and 7. Pairs beyond the element's own attributes are not written, and
        // setAttributes stops reading at the first empty name.
        for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
            putText(list, row, static_cast<qshort>(4 + 2 * i), domText(attributes->item(i)->getNodeName()));
            putText(list, row, static_cast<qshort>(5 + 2 * i), domText(attributes->item(i)->getNodeValue()));
        }
        return true;
    }

    // A true result does not mean that a row was added: skipped whitespace text also gives true,
    // so that childRows carries on. False comes only from a failed row insertion.
    bool nodeRow(DOMNode* c)
    {
        const auto type = c->getNodeType();
        if (type == DOMNode::ELEMENT_NODE)
            return elementRow(static_cast<DOMElement*>(c));
        if (type == DOMNode::TEXT_NODE && doc.m_skipWhitespace && isWhitespaceText(c->getNodeValue()))
            return true;
        qlong row = 0;
        if (!newRow(row))
            return false;
        // The value -1 marks a type that the switch does not name. Such a node still gets a row,
        // with a message holding its DOM type number as data, and the walk continues.
        qlong nodeType = -1;
        DomText data;
        switch (type) {
        case DOMNode::TEXT_NODE:
            nodeType = kText;
            data = domText(c->getNodeValue());
            break;
        case DOMNode::CDATA_SECTION_NODE:
            nodeType = kCDATASection;
            data = domText(c->getNodeValue());
            break;
        case DOMNode::COMMENT_NODE:
            nodeType = kComment;
            data = domText(c->getNodeValue());
            break;
        // The row holds the entity's name. Any nodes below the reference follow as rows of their
        // own, one level deeper, because childRows descends into it.
        case DOMNode::ENTITY_REFERENCE_NODE:
            nodeType = kEntityReference;
            data = domText(c->getNodeName());
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            nodeType = kProcessingInstruction;
            data = piText(c);
            break;
        default:
            break;
        }
        putLong(list, row, 1, nodeType);
        putLong(list, row, 2, doc.m_depth);
        if (nodeType == -1)
            putBytes(list, row, 3, "Unexpected node type: " + std::to_string(type));
        else
            putText(list, row, 3, data);
        return true;
    }

    // The rows of every node below `top`, in document order, each with its
    // depth (`top` is at the current depth).
    bool childRows(DOMNode* top)
    {
        // The walk counts levels from top, while the rows need the depth in the document, so the
        // two are added. With base 1 for the root, its children are written with depth 2 and
        // theirs with 3.
        const qlong base = doc.m_depth;
        qlong below = 0;
        for (DOMNode* n = nextInSubtree(top, top, below); n; n = nextInSubtree(top, n, below)) {
            doc.m_depth = base + below;
            // The depth is checked before the row is written, so a node at exactly
            // kMaxDocumentDepth is still accepted and the next level is refused.
            if (doc.m_depth > kMaxDocumentDepth) {
                p.setText(2, depthErrorText());
                return false;
            }
            if (!nodeRow(n))
                return false;
        }
        doc.m_depth = base;
        return true;
    }

    // One tree row for `node`. `path` holds the parent element's path on
    // entry; for an element it is extended by its name. `valueChild` is the
    // text child that the row shows as its value.
    bool treeRow(DOMNode* node, DomText& path, DOMNode*& valueChild, bool& written)
    {
        // The outputs are reset first, because a skipped node returns true early and treeRows then
        // relies on written being false.
        DomText value;
        valueChild = nullptr;
        written = false;
        EXTqlist attributes(kListTypeOrdinary);
        bool element = false;
        switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE: {
            element = true;
            path += u"/" + domText(static_cast<DOMElement*>(node)->getTagName());
            // Only the first text child becomes the value. For an element a holding x, an element
            // b and then y, the rows are /a with value x, /a/b, and a separate row for y with path
            // /a. A blank first text is still taken as valueChild when whitespace is skipped, but
            // the value stays empty.
            for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
                if (c->getNodeType() == DOMNode::TEXT_NODE) {
                    valueChild = c;
                    if (!m_measuring && !(doc.m_skipWhitespace && isWhitespaceText(c->getNodeValue())))
                        value = domText(c->getNodeValue());
                    break;
                }
            }
            // A measuring walk needs only the path and valueChild, so the attribute list is not
            // built.
            if (m_measuring)
                break;
            addColumn(attributes, kFftCharacter, 0, kColumnLengthMax, "name");
            addColumn(attributes, kFftCharacter, 0, kColumnLengthMax, "value");
            DOMNamedNodeMap* map = node->getAttributes();
            static const char16_t kUniqueId[] = u"qel:UniqueId";
            for (XMLSize_t i = 0; map && i < map->getLength(); ++i) {
                DOMNode* a = map->item(i);
                // The attribute with this name is put in at row 1, ahead of those already there,
                // wherever it stands in the map. The row number returned by insertRow is then used
                // for both cells.
                const bool first = domText(a->getNodeName()) == kUniqueId;
                const qlong row = first ? attributes.insertRow(1) : attributes.insertRow();
                putText(attributes, row, 1, domText(a->getNodeName()));
                putText(attributes, row, 2, domText(a->getNodeValue()));
            }
            break;
        }
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
        case DOMNode::COMMENT_NODE:
            // Returns with written still false, before the path is counted. Both walks take this
            // exit for the same nodes, so the measured total covers just the rows that will be
            // written.
            if (doc.m_skipWhitespace && isWhitespaceData(node))
                return true;
            if (!m_measuring)
                value = domText(node->getNodeValue());
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            if (!m_measuring)
                value = piText(node);
            break;
        case DOMNode::ENTITY_REFERENCE_NODE:
            break;
        // Unlike nodeRow, which writes a row for a type it does not know, the tree list stops here
        // with an error.
        default:
            p.setError(2, 8003);
            return false;
        }
        if (m_measuring) {
            // Each row counts its full path, including text rows, which repeat their parent's.
            // Three nested elements named a give 2 + 4 + 6 = 12 characters. The sum runs on over
            // several treeRows calls, so the limit of 16,777,216 applies to the whole list.
            m_pathCharacters += path.size();
            if (m_pathCharacters > kTreePathLimit) {
                p.setText(2, loadStringWith(8122, std::to_string(kTreePathLimit)));
                return false;
            }
            written = true;
            return true;
        }
        qlong row = 0;
        if (!newRow(row))
            return false;
        // Indexed by the DOM node type number, which starts at 1 for an element and reaches 8 for
        // a comment; entry 0 is a filler. The switch above has already refused any number outside
        // the table.
        static const qlong kTypes[] = { 0, kElement, kAttribute, kText, kCDATASection, kEntityReference, kEntity,
            kProcessingInstruction, kComment };
        putLong(list, row, 1, kTypes[node->getNodeType()]);
        putText(list, row, 2, path);
        putText(list, row, 3, value);
        // Only elements get a nested list in column 4. Columns 5 and 7, "iconid" and "canedit",
        // are not written for any row.
        if (element) {
            EXTfldval cell;
            cell.setList(&attributes, 1);
            list.putColVal(row, 4, cell);
        }
        // The row's own number serves as its ident, which makes it unique within the list.
        putLong(list, row, 6, row);
        putLong(list, row, 8, doc.m_expanded ? 2 : 0);
        putLong(list, row, 9, kTreeTextColour);
        written = true;
        return true;
    }

    // The tree rows of `top` and everything below it, starting from an empty
    // parent path. One path text grows and shrinks as the walk moves; each
    // open level keeps the length to cut back to and the child it skips.
    bool treeRows(DOMNode* top)
    {
        // One entry for each ancestor of the current node up to top. pathLength is the path's
        // length before that ancestor's name was added, and valueChild is the text already shown
        // in its row.
        struct Level {
            size_t pathLength;
            DOMNode* valueChild;
        };
        std::vector<Level> levels;
        DomText path;
        DOMNode* n = top;
        for (;;) {
            const size_t pathLength = path.size();
            DOMNode* valueChild = nullptr;
            bool written = false;
            if (!treeRow(n, path, valueChild, written))
                return false;
            // A node that got no row is not descended into. The value child is stepped over when
            // it comes first; when it comes later, the sibling step below does it.
            DOMNode* child = written ? n->getFirstChild() : nullptr;
            if (child == valueChild && child)
                child = child->getNextSibling();
            if (child) {
                // The node n is at level levels.size() + 1 with top as level 1, so the test
                // refuses a child that would lie below kMaxDocumentDepth.
                if (static_cast<qlong>(levels.size()) + 1 >= kMaxDocumentDepth) {
                    p.setText(2, depthErrorText());
                    return false;
                }
                levels.push_back({ pathLength, valueChild });
                n = child;
                continue;
            }
            // Removes the name that treeRow added for n, so that a sibling starts from the
            // parent's path again.
            path.resize(pathLength);
            for (;;) {
                // Comes before the sibling step for two reasons: siblings of top are not part of
                // the walk, and levels is empty at top, so levels.back() would be invalid.
                if (n == top)
                    return true;
                DOMNode* next = n->getNextSibling();
                if (next && next == levels.back().valueChild)
                    next = next->getNextSibling();
                if (next) {
                    n = next;
                    break;
                }
                n = n->getParentNode();
                // After the climb n is the parent, and its own name has to go as well. Leaving b
                // with the path /a/b cuts it to the saved length 2, which gives /a for b's next
                // sibling.
                path.resize(levels.back().pathLength);
                levels.pop_back();
            }
        }
    }

    // A measuring walk writes nothing: it adds up the paths and checks the
    // depth, so that a list too large is refused before its first row.
    bool m_measuring = false;
    // Never reset, so each save needs a new ListWriter; saveTree creates one for each call.
    size_t m_pathCharacters = 0;
};

// Parameter 1 receives the list only after every row was written. On failure it is left alone and
// parameter 2 holds the reason.
bool DomDocumentObject::saveList(Params& p)
{
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    if (!root) {
        p.setError(2, 8002);
        return false;
    }
    p.clearText(2);
    const qlong pairs = maxAttributeCount(root);
    EXTqlist list(kListTypeOrdinary);
    addColumn(list, kFftInteger, 0, 0, "nodeType");
    addColumn(list, kFftInteger, 0, 0, "nodeDepth");
    addColumn(list, kFftCharacter, 255, kColumnLengthMax, "nodeData");
    // The host caps a list's columns: an element with more attributes than
    // fit is refused before any row is written, not cut short.
    for (qlong i = 1; i <= pairs; ++i) {
        addColumn(list, kFftCharacter, 255, kColumnLengthMax, "attribute" + std::to_string(i));
        addColumn(list, kFftCharacter, 255, kColumnLengthMax, "value" + std::to_string(i));
    }
    // If two pairs are needed, 7 columns are expected. Should the host stop at 5, the message
    // gives (5 - 3) / 2 = 1 as the number of attributes that fit.
    if (list.colCnt() != 3 + 2 * pairs) {
        p.setText(2, loadStringWith(8121, std::to_string((list.colCnt() - 3) / 2)));
        return false;
    }
    m_skipWhitespace = p.boolean(3, true);
    m_depth = 1;
    ListWriter writer { *this, p, list };
    // childRows leaves out the node it is given, so the root's row is written first. Both calls
    // rely on m_depth being 1.
    const bool ok = writer.elementRow(root) && writer.childRows(root);
    if (ok && p.has(1)) {
        EXTfldval target(p.raw(1));
        target.setList(&list, 1);
        ECOsetParameterChanged(p.eci(), 1);
    }
    return ok;
}

// Unlike saveList, a document without a root is no error here: the result is true and parameter 1
// gets a list with columns but no rows.
bool DomDocumentObject::saveTree(Params& p)
{
    p.clearText(2);
    m_expanded = p.boolean(3, true);
    const bool ignoreRoot = p.boolean(4, false);
    m_skipWhitespace = p.boolean(5, true);
    EXTqlist list(kListTypeOrdinary);
    addColumn(list, kFftInteger, 0, 0, "type");
    addColumn(list, kFftCharacter, 0, kColumnLengthMax, "path");
    addColumn(list, kFftCharacter, 0, kColumnLengthMax, "value");
    addColumn(list, kFftList, 0, 0, "attributes");
    addColumn(list, kFftInteger, 0, 0, "iconid");
    addColumn(list, kFftInteger, 0, 0, "ident");
    addColumn(list, kFftBoolean, 0, 0, "canedit");
    addColumn(list, kFftInteger, 0, 0, "flags");
    addColumn(list, kFftInteger, 0, 0, "textcolor");
    bool ok = true;
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    if (root) {
        ListWriter writer { *this, p, list };
        auto walk = [&] {
            if (!ignoreRoot)
                return writer.treeRows(root);
            // Only the root's element children start a tree, so text and comments directly below
            // the root are left out. Each tree starts from an empty path, so the root's name
            // appears in none of them.
            for (DOMNode* c = root->getFirstChild(); c; c = c->getNextSibling())
                if (c->getNodeType() == DOMNode::ELEMENT_NODE && !writer.treeRows(c))
                    return false;
            return true;
        };
        // Both walks must use the same writer settings and visit the same nodes, or the measured
        // size would not match the rows. A failure in the first one leaves the list without rows.
        writer.m_measuring = true;
        ok = walk();
        writer.m_measuring = false;
        if (ok)
            ok = walk();
    }
    // Runs after a failure too, so the caller's list is replaced in that case as well.
    if (p.has(1)) {
        EXTfldval target(p.raw(1));
        target.setList(&list, 1);
        ECOsetParameterChanged(p.eci(), 1);
    }
    return ok;
}

// Turns flat list rows back into nodes. doc.m_row is the shared row cursor: children advances it,
// and loadList adds it to the message when the DOM library throws.
struct ListReader {
    DomDocumentObject& doc;
    Params& p;
    EXTqlist& list;
    qlong rows;
    qshort columns;

    void fail(qlong resource, qlong row) { p.setText(2, loadString(resource) + std::to_string(row)); }

    void setAttributes(DOMElement* element, qlong row)
    {
        // Testing c + 1 makes sure that the value column exists: with 6 columns only the pair 4
        // and 5 is read, with 7 also 6 and 7. If a name occurs twice, setAttributeNode replaces
        // the earlier attribute.
        for (qshort c = 4; c + 1 <= columns; c = static_cast<qshort>(c + 2)) {
            const Bytes name = cellText(list, row, c);
            if (name.empty())
                break;
            DOMAttr* attr = doc.document()->createAttribute(xml(bytesToDom(name)));
            attr->setValue(xml(bytesToDom(cellText(list, row, static_cast<qshort>(c + 1)))));
            element->setAttributeNode(attr);
        }
    }

    // The node belongs to the document but is not yet attached to a parent. Null means that the
    // message with the row number is already in parameter 2.
    DOMNode* createNode(qlong row)
    {
        DOMDocument* d = doc.document();
        const DomText data = bytesToDom(cellText(list, row, 3));
        switch (cellLong(list, row, 1)) {
        case kEntityReference:
            return d->createEntityReference(xml(data));
        case kElement: {
            DOMElement* element = d->createElement(xml(data));
            setAttributes(element, row);
            return element;
        }
        case kProcessingInstruction: {
            // An equals sign is required even without data: t= gives target t and empty data,
            // while a bare t is refused.
            const size_t at = data.find(u'=');
            if (at == DomText::npos) {
                fail(8022, row);
                return nullptr;
            }
            return d->createProcessingInstruction(xml(data.substr(0, at)), xml(data.substr(at + 1)));
        }
        case kComment:
            return d->createComment(xml(data));
        case kText:
            return d->createTextNode(xml(data));
        case kCDATASection:
            return d->createCDATASection(xml(data));
        default:
            fail(8021, row);
            return nullptr;
        }
    }

    // Builds the nodes of the rows below `root` without recursion: each open
    // level keeps its parent and the last node made at that level. A node is
    // appended to its parent once its own rows are complete (a sibling or a
    // shallower row follows), so the library's check against cycles, which
    // climbs from the parent to the document, stays short at any depth.
    bool children(DOMNode* root)
    {
        struct Level {
            DOMNode* parent;
            DOMNode* last;
            qlong lastRow;
        };
        std::vector<Level> levels { { root, nullptr, 0 } };
        auto attachLast = [&](Level& level) {
            // Nodes below an entity reference are created, and their depths checked, but they are
            // not appended to it.
            if (!level.last || level.parent->getNodeType() == DOMNode::ENTITY_REFERENCE_NODE)
                return;
            // A refused append (hierarchy) names the row of the node.
            const qlong row = doc.m_row;
            // If appendChild throws, the line that restores the cursor is not reached, so loadList
            // reports the row of the refused node and not the one being read.
            doc.m_row = level.lastRow;
            level.parent->appendChild(level.last);
            doc.m_row = row;
        };
        const qlong base = doc.m_depth;
        while (doc.m_row <= rows) {
            const qlong depth = cellLong(list, doc.m_row, 2);
            // The depth a row must have to be a child of the innermost open parent. With base 1
            // and one open level it is 2, the depth of the root's children.
            const qlong level = base + static_cast<qlong>(levels.size());
            if (depth == level) {
                DOMNode* made = createNode(doc.m_row);
                if (!made)
                    return false;
                attachLast(levels.back());
                levels.back().last = made;
                levels.back().lastRow = doc.m_row;
                ++doc.m_row;
            } else if (depth < level) {
                // Closes one level and looks at the same row again, since m_row does not move. A
                // step from depth 4 to depth 2 therefore passes here twice before the row is
                // created.
                attachLast(levels.back());
                levels.pop_back();
                if (levels.empty())
                    return true;
            } else if (depth == level + 1) {
                // A deeper row needs a node above it to hold it. If row 2 already has depth 3,
                // nothing has been made at depth 2 and the row is refused.
                if (!levels.back().last) {
                    fail(8019, doc.m_row);
                    return false;
                }
                if (depth > kMaxDocumentDepth) {
                    p.setText(2, depthErrorText() + loadString(8023) + std::to_string(doc.m_row));
                    return false;
                }
                levels.push_back({ levels.back().last, nullptr, 0 });
            } else {
                // The depth may grow by only one from row to row, because a larger jump leaves no
                // parent for the levels between.
                fail(8020, doc.m_row);
                return false;
            }
        }
        // No later row follows to trigger these appends, so the last node of each open level is
        // attached here, from the deepest level up.
        while (!levels.empty()) {
            attachLast(levels.back());
            levels.pop_back();
        }
        return true;
    }
};

bool DomDocumentObject::loadList(Params& p)
{
    if (!p.has(1))
        return false;
    EXTqlist list;
    {
        EXTfldval value(p.raw(1));
        value.getList(&list, 0);
    }
    // Runs before the list is checked, and no later failure path undoes it.
    setEmpty();
    const Bytes templatePath = p.text(3);
    DOMElement* templateRoot = nullptr;
    if (!templatePath.empty()) {
        if (!parseInto(&templatePath, nullptr, Bytes(), p, 2, false))
            return false;
        templateRoot = document()->getDocumentElement();
        if (!templateRoot) {
            p.setError(2, 8024);
            return false;
        }
        // The template's root must be bare. Even a comment or blank text inside it counts as a
        // child and is refused.
        if (templateRoot->hasChildNodes() || templateRoot->getAttributes()->getLength() != 0) {
            p.setError(2, 8025);
            return false;
        }
    }
    DOMDocument* doc = document();
    if (!doc) {
        p.setError(2, 8002);
        return false;
    }
    const qlong rows = list.hasList() ? list.rowCnt() : 0;
    // The row count is tested first, so cell 1 of row 1 is read only if that row exists.
    if (rows < 1 || cellLong(list, 1, 1) != kElement) {
        p.setError(2, 8017);
        return false;
    }
    if (cellLong(list, 1, 2) != 1) {
        p.setError(2, 8018);
        return false;
    }
    ListReader reader { *this, p, list, rows, list.colCnt() };
    m_row = 1;
    DomError error;
    bool ok = false;
    // tryDom gives false if the DOM library threw. The plain return inside leaves ok false with
    // thrown unset, so the message set there is kept.
    const bool thrown = !tryDom(error, [&] {
        const DomText name = bytesToDom(cellText(list, 1, 3));
        DOMElement* root = templateRoot;
        if (root && domText(root->getTagName()) != name) {
            p.setError(2, 8026);
            return;
        }
        if (!root)
            root = doc->createElement(xml(name));
        reader.setAttributes(root, 1);
        // A template's root is already in the document; only a newly created one has to be
        // appended.
        if (!templateRoot)
            doc->appendChild(root);
        // children expects the cursor on the first row after the root and m_depth at the root's
        // depth.
        m_row = 2;
        m_depth = 1;
        ok = reader.children(root);
    });
    if (thrown) {
        p.setText(2, domErrorText(error) + loadString(8023) + std::to_string(m_row));
        return false;
    }
    if (ok)
        p.clearText(2);
    return ok;
}

} // namespace quenrow
