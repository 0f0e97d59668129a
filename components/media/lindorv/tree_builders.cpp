// The five data modes of the tree list field: how the rows of the list in
// its data name become nodes. Every mode ends each row in the same group of
// attribute columns (icon id, ident, a boolean, flags, colour and, in some
// modes, a tag). The builders only read the list.

#include <string>

#include "component_common.h"
#include "tree_list.h"
#include "tulbgui/colors.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"

namespace lindorv {

namespace {

// Bits of the flags column, which is the fourth of the attribute group. They combine: a cell
// holding 0xA makes readAttributes set both expanded and expandOnFirstChild.
constexpr qlong kFlagHasChildren = 0x1;
constexpr qlong kFlagExpanded = 0x2;
// Read only by the three XML builders, which pass over such a row without making a node.
// buildFlatList does not look at it.
constexpr qlong kFlagSkip = 0x4;
// Acted on by addNode: a closed node with this bit is marked expanded when its first child is
// added under it.
constexpr qlong kFlagExpandOnFirstChild = 0x8;

// Row types found in column 1 of a mode 3 list. A type outside this set still makes a node, but
// styledData gives it an empty text.
constexpr qlong kTypeEntityReference = 3003;
constexpr qlong kTypeElement = 3004;
constexpr qlong kTypeProcessingInstruction = 3006;
constexpr qlong kTypeComment = 3007;
constexpr qlong kTypeText = 3008;
constexpr qlong kTypeCdata = 3009;
constexpr qlong kTypeEntity = 3010;
constexpr qlong kTypeNotation = 3011;

// The colours of the styled XML lines: the markup, element and attribute
// names, the text and attribute values, and an entity reference.
constexpr qulong kMarkupColour = kBlue;
constexpr qulong kNameColour = kDarkRed;
constexpr qulong kValueColour = kBlack;
constexpr qulong kReferenceColour = kGreen;

// String resource ids, loaded from the component's own module. The first five head the styled
// lines of mode 3, the last is the name of the node that buildXmlIds adds when rows are left
// without a parent.
constexpr qshort kTextEntityReference = 14400;
constexpr qshort kTextProcessingInstruction = 14401;
constexpr qshort kTextCdata = 14402;
constexpr qshort kTextEntity = 14403;
constexpr qshort kTextNotation = 14404;
constexpr qshort kTextParentMissing = 14410;

// Loads at most 255 characters into a buffer that is one larger. A load that returns 0 or less
// gives an empty string, so callers need no check of their own.
std::u32string resourceText(qshort id)
{
    qulong text[256] = {};
    const qlong length = RESloadString(components::moduleHandle(), id, text, 255);
    return std::u32string(text, text + (length > 0 ? length : 0));
}

// Reads the last `count` columns of a row (5 without a tag, 6 with one);
// a row with fewer columns keeps the defaults and takes its ident from the
// running counter, whether or not the row then makes a node.
NodeAttributes readAttributes(TreeListObject& tree, EXTqlist& list, qlong row, int count)
{
    NodeAttributes a;
    a.iconId = tree.defaultIconId();
    // addNode hands this on: the line of the node made from the list's current row becomes the
    // tree's current line after the rebuild.
    a.current = list.getCurRow() == row;
    // The group is counted from the right, so the number of leading columns may vary. With 8
    // columns and a count of 5 it starts at column 4, leaving columns 1 to 3 for the path; with 4
    // columns it would start at 0, and the defaults are used.
    const qshort first = static_cast<qshort>(list.colCnt() - count + 1);
    if (first < 1) {
        a.ident = tree.nextIdent();
        a.hasIdent = true;
        return a;
    }
    a.iconId = cellLong(list, row, first);
    a.ident = cellLong(list, row, static_cast<qshort>(first + 1));
    a.hasIdent = true;
    a.flag = cellLong(list, row, static_cast<qshort>(first + 2)) != 0;
    const qlong flags = cellLong(list, row, static_cast<qshort>(first + 3));
    a.hasChildren = flags & kFlagHasChildren;
    a.expanded = flags & kFlagExpanded;
    a.skip = flags & kFlagSkip;
    a.expandOnFirstChild = flags & kFlagExpandOnFirstChild;
    a.colour = static_cast<qcol>(cellLong(list, row, static_cast<qshort>(first + 4)));
    if (count >= 6)
        a.tag = cellText(list, row, static_cast<qshort>(first + 5));
    return a;
}

// The record that nodes added for missing parents get: every value 0.
NodeAttributes zeroAttributes()
{
    NodeAttributes a;
    // Marks the ident as given, so that identOf does not draw a number from the field's running
    // counter for a node that no row asked for.
    a.hasIdent = true;
    a.colour = 0;
    return a;
}

// A node without ident data takes the field's running counter.
qlong identOf(TreeListObject& tree, const NodeAttributes& a)
{
    return a.hasIdent ? a.ident : tree.nextIdent();
}

// The parts of one path. "/root/i1/@id" gives the prefix "/root/i1", the name "id" and attribute
// set; "/root" gives an empty prefix and the name "root", and the empty prefix is what makes a
// node a root.
struct PathSplit {
    std::u32string prefix;
    std::u32string name;
    bool attribute = false;
};

PathSplit splitPath(const std::u32string& path)
{
    PathSplit split;
    const size_t slash = path.rfind(U'/');
    // A path without any slash leaves both parts empty, so its node becomes a root without a name.
    if (slash == std::u32string::npos)
        return split;
    split.prefix = path.substr(0, slash);
    // The limit of 255 counts the leading @, which is taken off only afterwards.
    split.name = path.substr(slash + 1, 255);
    if (!split.name.empty() && split.name[0] == U'@') {
        split.attribute = true;
        split.name.erase(0, 1);
    }
    return split;
}

// The 1-based position before the first child with the element icon, or 0
// (the end) when there is none.
int attributePosition(TreeNode* parent)
{
    // The result is meant for addNode, which counts positions from 1 and appends on 0. With the
    // children attribute, element, element the answer is 2, so a new attribute lands after the
    // earlier attributes and before the first element.
    if (!parent)
        return 0;
    for (size_t i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i]->iconId == kElementIcon)
            return static_cast<int>(i + 1);
    }
    return 0;
}

// The state of a path builder: the parent and prefix of the previous row.
struct PathState {
    // Both fields must change together: a row whose prefix equals lastPrefix takes lastParent
    // without a search, which is what keeps long runs of siblings cheap. The pointer stays good
    // while nodes are added, since each node is held by its own unique_ptr.
    TreeNode* lastParent = nullptr;
    std::u32string lastPrefix;
};

// ---------------------------------------------------------------- styled data

// The escapes are written straight onto the text being built, so that a
// row's styled text is made without a string for each piece.
void appendEscape(std::u32string& out, qulong code, qulong value)
{
    // Writes character 27, the code, eight hex digits with the highest first, and a closing #.
    // Code 2 with value 1 becomes 27, 2, "00000001#".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(27);
    out.push_back(static_cast<char32_t>(code));
    for (int shift = 28; shift >= 0; shift -= 4)
        out.push_back(static_cast<char32_t>(kDigits[(value >> shift) & 0xF]));
    out.push_back(U'#');
}

void appendColour(std::u32string& out, qulong value)
{
    appendEscape(out, 1, value);
}

// Each use with true is followed by one with false after the value, so the style does not run on
// into the markup behind it.
void appendStyled(std::u32string& out, bool on)
{
    appendEscape(out, 2, on ? 1 : 0);
}

void appendCut(std::u32string& out, const std::u32string& value)
{
    // A value of exactly 255 characters stays whole; one of 256 is shown as its first 255 and
    // three dots.
    if (value.size() > 255)
        out.append(value, 0, 255).append(U"...");
    else
        out += value;
}

// Builds the line text of a mode 3 node. Leaving out the escapes, an element "item" with one
// attribute row ("id", "7") and the value "abc" reads <item id="7" >abc. Element, text, comment
// and resource-headed values are cut by appendCut, while attribute values are added whole.
std::u32string styledData(qlong type, const std::u32string& name, const std::u32string& value, EXTqlist* attributes)
{
    std::u32string out;
    switch (type) {
    case kTypeElement:
        appendColour(out, kMarkupColour);
        out += U"<";
        appendColour(out, kNameColour);
        out += name;
        out += U" ";
        if (attributes) {
            for (qlong row = 1; row <= attributes->rowCnt(); ++row) {
                appendColour(out, kNameColour);
                out += cellText(*attributes, row, 1);
                appendColour(out, kMarkupColour);
                out += U"=\"";
                appendColour(out, kValueColour);
                appendStyled(out, true);
                out += cellText(*attributes, row, 2);
                appendStyled(out, false);
                appendColour(out, kMarkupColour);
                out += U"\" ";
            }
        }
        appendColour(out, kMarkupColour);
        out += U">";
        if (!value.empty()) {
            appendColour(out, kValueColour);
            appendStyled(out, true);
            appendCut(out, value);
            appendStyled(out, false);
        }
        break;
    case kTypeText:
        appendColour(out, kValueColour);
        appendStyled(out, true);
        appendCut(out, value);
        appendStyled(out, false);
        break;
    case kTypeComment:
        appendColour(out, kMarkupColour);
        out += U"<!-- ";
        appendCut(out, value);
        out += U" -->";
        break;
    case kTypeProcessingInstruction:
    case kTypeCdata:
    case kTypeEntity:
    case kTypeNotation: {
        const qshort text = type == kTypeProcessingInstruction ? kTextProcessingInstruction
            : type == kTypeCdata                               ? kTextCdata
            : type == kTypeEntity                              ? kTextEntity
                                                               : kTextNotation;
        appendColour(out, kMarkupColour);
        out += resourceText(text);
        appendCut(out, value);
        break;
    }
    case kTypeEntityReference:
        appendColour(out, kReferenceColour);
        out += resourceText(kTextEntityReference);
        break;
    default:
        break;
    }
    return out;
}

// Mode 2's placement of one path: finds or adds its parent, then adds the
// node. Missing parent paths are added first with all-zero attributes.
TreeNode* placePath(
    TreeListObject& tree, PathState& state, const std::u32string& path, const NodeAttributes& a, int depth = 0)
{
    PathSplit split = splitPath(path);
    // An attribute row that carries only the default icon gets the attribute icon. findPath tells
    // attributes from elements by icon below the root, so without this a later search for the path
    // would miss the node.
    qlong icon = a.iconId;
    if (split.attribute && icon == tree.defaultIconId())
        icon = kAttributeIcon;
    TreeNode* parent = nullptr;
    if (!split.prefix.empty() && state.lastParent && split.prefix == state.lastPrefix) {
        parent = state.lastParent;
    } else if (!split.prefix.empty()) {
        parent = tree.findPath(split.prefix, false);
        // Each level of a missing path is added once; the depth guard only
        // stops a path of absurd length from recursing without end.
        if (!parent && depth < 1000)
            parent = placePath(tree, state, split.prefix, zeroAttributes(), depth + 1);
        // Set after the recursive call, because that call leaves its own parent in the state. For
        // a missing "/a/b" under the row "/a/b/c", the inner call stores "/a", and these lines
        // then replace it with the node b and "/a/b".
        state.lastParent = parent;
        state.lastPrefix = split.prefix;
    }
    if (split.prefix.empty()) {
        TreeNode* root = tree.addNode(split.name, identOf(tree, a), icon, nullptr, 0, a);
        // The root is stored under its own full path, so the rows of its children, whose prefix is
        // that path, find it without a search.
        state.lastParent = root;
        state.lastPrefix = path;
        return root;
    }
    // Attributes go in front of the first element child however late their row comes; other nodes
    // are appended.
    const int position = split.attribute ? attributePosition(parent) : 0;
    return tree.addNode(split.name, identOf(tree, a), icon, parent, position, a);
}

// Mode 3's placement of one row.
TreeNode* placeSaved(TreeListObject& tree, PathState& state, qlong type, const std::u32string& path,
    const std::u32string& value, EXTqlist* attributes, const NodeAttributes& a, int depth = 0)
{
    PathSplit split;
    const qlong ident = identOf(tree, a);
    if (type == kTypeElement) {
        split = splitPath(path);
    } else {
        // Rows other than elements carry the path of the element they belong to, not a path of
        // their own. A text row with path "/root/i1" and ident 5 becomes a child of i1 named "5".
        split.prefix = path;
        for (char c : std::to_string(ident))
            split.name.push_back(static_cast<char32_t>(c));
    }
    TreeNode* parent = nullptr;
    if (!split.prefix.empty() && state.lastParent && split.prefix == state.lastPrefix) {
        parent = state.lastParent;
    } else if (!split.prefix.empty()) {
        // With any icon allowed, findPath answers the last child of that name. As this mode always
        // appends, that is the newest of several elements with the same path, so content rows join
        // the element they follow.
        parent = tree.findPath(split.prefix, true);
        if (!parent && depth < 1000)
            parent = placeSaved(tree, state, kTypeElement, split.prefix, {}, nullptr, zeroAttributes(), depth + 1);
        state.lastParent = parent;
        state.lastPrefix = split.prefix;
    }
    TreeNode* node = tree.addNode(split.name, ident, a.iconId, split.prefix.empty() ? nullptr : parent, 0, a);
    if (node)
        node->details().styled = styledData(type, split.name, value, attributes);
    if (split.prefix.empty()) {
        state.lastParent = node;
        state.lastPrefix = path;
    }
    return node;
}

} // namespace

// Each row is placed relative to the node made before it, so the rows must come in tree order,
// parents ahead of their children. The columns before the attribute group are the levels, one name
// in each.
void buildFlatList(TreeListObject& tree, EXTqlist& list, bool withTags)
{
    const int attributeCount = withTags ? 6 : 5;
    const int levels = list.colCnt() - attributeCount;
    TreeNode* previous = nullptr;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        const NodeAttributes a = readAttributes(tree, list, row, attributeCount);
        // k is the number of filled level cells and is then used as the column of the node's own
        // name, so the cells have to be filled from the left without gaps.
        int k = 0;
        for (int column = 1; column <= levels; ++column) {
            if (!cellText(list, row, static_cast<qshort>(column)).empty())
                ++k;
        }
        // Only the very first row may make a node without a name; later rows with no level filled
        // are dropped.
        if (previous && k == 0)
            continue;
        const std::u32string name = k > 0 ? cellText(list, row, static_cast<qshort>(k)) : std::u32string();
        TreeNode* parent = nullptr;
        if (previous) {
            const int d = previous->level;
            // A deeper row becomes a direct child of the previous node, however many levels it
            // skips: k of 3 after a node at level 1 gives a node at level 2. At equal depth the
            // previous node's parent is taken without comparing names.
            if (k > d) {
                parent = previous;
            } else if (k == d) {
                parent = previous->parent;
            } else if (k >= 2) {
                // Climbs from the previous node's parent, comparing each ancestor's name with the
                // cell of its level. After root/c1/g9 (d is 3) the row root/c2 (k is 2) first
                // meets c1, which differs from "c2" in column 2, then root, which matches column 1
                // and becomes the parent. If nothing matches, the node becomes a root.
                int column = d - 1;
                for (TreeNode* up = previous->parent; up && column >= 1; up = up->parent, --column) {
                    if (column <= k && !up->name.empty()
                        && up->name == cellText(list, row, static_cast<qshort>(column))) {
                        parent = up;
                        break;
                    }
                }
            }
        }
        TreeNode* made = tree.addNode(name, identOf(tree, a), a.iconId, parent, 0, a);
        if (made)
            previous = made;
    }
}

void buildXmlPaths(TreeListObject& tree, EXTqlist& list)
{
    PathState state;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        const NodeAttributes a = readAttributes(tree, list, row, 6);
        // A skipped path is not remembered: if a later row lies below it, placePath adds the path
        // after all, with the all-zero attributes.
        if (a.skip)
            continue;
        placePath(tree, state, cellText(list, row, 1), a);
    }
}

void buildXmlSaveTree(TreeListObject& tree, EXTqlist& list)
{
    PathState state;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        const NodeAttributes a = readAttributes(tree, list, row, 5);
        if (a.skip)
            continue;
        const qlong type = cellLong(list, row, 1);
        EXTqlist attributes;
        bool hasAttributes = false;
        // Column 4 of an element row may hold a nested list of attribute names and values. They
        // become part of the element's styled text, not nodes; a cell that is no list counts as no
        // attributes.
        if (type == kTypeElement && list.colCnt() >= 4) {
            EXTfldval cell;
            list.getColVal(row, 4, cell);
            if (cell.isList()) {
                cell.getList(&attributes, qtrue);
                hasAttributes = true;
            }
        }
        placeSaved(tree, state, type, cellText(list, row, 2), cellText(list, row, 3),
            hasAttributes ? &attributes : nullptr, a);
        if (hasAttributes)
            attributes = qnil;
    }
}

// Rows may come in any order. Each pass places the rows whose parent is already in the tree and
// leaves the others for the next. With a child (id 2, parent 1) listed before its root (id 1,
// parent 0), pass 1 places the root and pass 2 the child.
void buildXmlIds(TreeListObject& tree, EXTqlist& list)
{
    const qlong rows = list.rowCnt();
    // Indexed by the list's row number, which starts at 1, so entry 0 is unused.
    std::vector<bool> placed(static_cast<size_t>(rows) + 1, false);
    qlong placedCount = 0;
    TreeNode* lastParent = nullptr;
    qlong lastParentId = 0;
    for (int pass = 1; placedCount < rows; ++pass) {
        qlong placedNow = 0;
        for (qlong row = 1; row <= rows; ++row) {
            if (placed[static_cast<size_t>(row)])
                continue;
            const NodeAttributes a = readAttributes(tree, list, row, 6);
            if (a.skip) {
                // Skipped rows count as placed, otherwise placedCount could never reach rows and
                // the loop would end in the error node.
                placed[static_cast<size_t>(row)] = true;
                ++placedCount;
                ++placedNow;
                continue;
            }
            const qlong xmlId = cellLong(list, row, 3);
            const qlong parentId = cellLong(list, row, 4);
            // From the second pass on, a row whose id is already in the tree makes no node. It is
            // not counted as placed either.
            if (pass > 1 && tree.findByXmlId(xmlId))
                continue;
            TreeNode* parent = nullptr;
            bool root = false;
            // Parent id 0 stands for no parent, so it is kept out of this shortcut and goes to the
            // root branch.
            if (lastParent && parentId == lastParentId && parentId != 0) {
                parent = lastParent;
            } else if (parentId == 0) {
                root = true;
            } else {
                parent = tree.findByXmlId(parentId);
                if (!parent)
                    continue;
                lastParent = parent;
                lastParentId = parentId;
            }
            const bool attribute = cellLong(list, row, 5) != 0;
            const int position = attribute ? attributePosition(parent) : 0;
            TreeNode* node = tree.addNode(
                cellText(list, row, 1), identOf(tree, a), a.iconId, root ? nullptr : parent, position, a);
            if (node) {
                // The id has to be set before the next row is read, since later rows find their
                // parent through findByXmlId.
                tree.setXmlId(node, xmlId);
                node->details().namespaceId = cellLong(list, row, 2);
            }
            if (root) {
                lastParent = node;
                lastParentId = xmlId;
            }
            placed[static_cast<size_t>(row)] = true;
            ++placedCount;
            ++placedNow;
        }
        // A pass that places nothing would repeat forever, so the build ends here. The nodes
        // placed so far stay, and a last root with the message text and id -1 is added after them.
        if (placedNow == 0) {
            TreeNode* error = tree.addNode(resourceText(kTextParentMissing), 0, 0, nullptr, 0, zeroAttributes());
            if (error)
                tree.setXmlId(error, -1);
            return;
        }
    }
}

} // namespace lindorv
