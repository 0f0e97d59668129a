#include "tree_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "component_common.h"
#include "component_tables.h"
#include "tulbgui/colors.h"
#include "tulbgui/window.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/strxxx.h"
#include "vx/win_memory.h"

namespace lindorv {

namespace {

enum PropertyId : qlong {
    kPropInternalFlag = 5031,
    kPropTreeDataName = 1,
    kPropIndent = -751,
    kPropDefaultIcon = -749,
    kPropBoxIcon = -748,
    kPropNodeIconsPos = -747,
    kPropShowHorzLines = -744,
    kPropShowVertLines = -745,
    kPropShowNodeIcons = -746,
    kPropLeftMargin = -750,
    kPropLineExtra = -752,
    kPropNodeIconMode = -767,
    kPropDataMode = 5023,
    kPropUnlisted = -437,
};

enum MethodId : qlong {
    kFindByIdent = 1,
    kFindByTag = 2,
    kCountChildren = 3,
    kSetNamespaces = 4,
    kGetNodePath = 5,
};

using components::kFlagConstants;
using components::kFlagDataName;
using components::kTypeBuiltIn;
using components::kTypeInteger;
using components::kTypeList;
using components::PropertyRow;
using components::propertyRow;

using components::integerValue;

constexpr qlong kEventExpand = 3;
constexpr qlong kEventCollapse = 4;
constexpr qlong kListTypeLines = 2;
constexpr size_t kMaxName = 255;

qlong hostLong(HWND window, qshort id, qlong fallback)
{
    EXTfldval value;
    if (!ECOgetProperty(window, id, value))
        return fallback;
    return value.getLong();
}

std::unique_ptr<EXTBMPref> iconFor(qlong id, tqappfile* app)
{
    return std::make_unique<EXTBMPref>(id, 0, app);
}

bool imageEmpty(const EXTBMPref& image)
{
    qrect rect {};
    image.getRect(&rect, ePicSizeOwn);
    return !image || rect.right < rect.left;
}

} // namespace

// ---------------------------------------------------------------- text helpers

std::u32string valueText(EXTfldval& value)
{
    // Character data is read as it stands; an integer or number cell (a tag
    // or a name sent as a number) shows as its text, made on a copy so that
    // the value keeps its type. A cell's length is only known once it is
    // character data.
    ffttype type = fftNone;
    value.getType(type, nullptr);
    std::optional<EXTfldval> copy;
    EXTfldval* text = &value;
    if (type != fftCharacter) {
        copy.emplace();
        *copy = value;
        copy->conv(fftCharacter, 0);
        text = &*copy;
    }
    const qlong length = text->getCharLen();
    if (length <= 0)
        return {};
    std::u32string out(static_cast<size_t>(length), U'\0');
    qlong got = 0;
    text->getChar(length, reinterpret_cast<qulong*>(out.data()), got, 0);
    out.resize(static_cast<size_t>(std::clamp<qlong>(got, 0, length)));
    return out;
}

void setValueText(EXTfldval& value, const std::u32string& text)
{
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
}

// The cell readers borrow the list's cell, so that a read makes no cell of
// its own; they only read it. A cell that cannot be read reads as empty
// text and 0.
std::u32string cellText(EXTqlist& list, qlong row, qshort column)
{
    if (column < 1 || column > list.colCnt())
        return {};
    EXTfldval cell(EXTfldval::NoCell {});
    list.getColVal(row, column, cell);
    return valueText(cell);
}

qlong cellLong(EXTqlist& list, qlong row, qshort column)
{
    if (column < 1 || column > list.colCnt())
        return 0;
    EXTfldval cell(EXTfldval::NoCell {});
    list.getColVal(row, column, cell);
    return cell.getLong();
}

// ---------------------------------------------------------------- nodes

const std::u32string TreeNode::kNoText;

TreeNode::~TreeNode()
{
    tag = 0;
}

TreeListObject::TreeListObject(HWND window, EXTCompInfo* info)
    : m_window(window)
    , m_lines(static_cast<listtype>(kListTypeLines))
{
    m_app = ECOgetApp(info ? static_cast<locptype*>(info->object) : nullptr);
    attach();
}

TreeListObject::~TreeListObject()
{
    clearTree();
    m_lines = qnil;
}

void TreeListObject::attach()
{
    m_textSpec.fnt = components::defaultFieldFont();
    m_textSpec.style = 0;
    m_textSpec.textColor = kColorWindowText;
    readHostProperties();
    m_defaultIconId = 620;
    m_defaultIcon = iconFor(m_defaultIconId, m_app);
    m_boxIconId = 613;
    m_boxImage = iconFor(m_boxIconId, m_app);
    if (imageEmpty(*m_boxImage))
        m_boxImage.reset();
    WNDsetWindowLong(m_window, kWNDlongStyle, WNDgetWindowLong(m_window, kWNDlongStyle) | WS_VSCROLL);
    computeLineHeight();
    setRanges(true, true, false);
}

void TreeListObject::readHostProperties()
{
    m_backColor = static_cast<qcol>(hostLong(m_window, kPropBackColor, static_cast<qlong>(m_backColor)));
    const qlong font = hostLong(m_window, kPropFont, -1);
    const qlong size = hostLong(m_window, kPropFontSize, 0);
    if (font >= 0)
        ECOgetFont(m_window, &m_textSpec.fnt, static_cast<qshort>(font), static_cast<qshort>(size));
    m_textSpec.style = static_cast<qbyte>(hostLong(m_window, kPropFontStyle, 0));
    m_textSpec.jst = static_cast<qjst>(hostLong(m_window, kPropJustification, 0));
    m_textSpec.textColor
        = static_cast<qcol>(hostLong(m_window, kPropTextColor, static_cast<qlong>(m_textSpec.textColor)));
    EXTfldval style;
    if (ECOgetProperty(m_window, kPropFieldStyle, style)) {
        str255 name;
        style.getChar(name, 0);
        if (name.length() > 0)
            ECOgetStyle(m_app, &name[1], name.length(), &m_textSpec);
    }
    m_disabled = hostLong(m_window, kPropActive, 1) == 0;
}

int TreeListObject::lineCount()
{
    return static_cast<int>(m_lines.rowCnt());
}

TreeNode* TreeListObject::nodeOfLine(qlong line)
{
    if (line < 1 || line > m_lines.rowCnt())
        return nullptr;
    qlong id = 0;
    m_lines.getRow(line, id);
    if (id < 1 || static_cast<size_t>(id) > m_nodes.size())
        return nullptr;
    TreeNode* node = m_nodes[static_cast<size_t>(id - 1)];
    return node && node->tag == TreeNode::kTag && node->tree == this ? node : nullptr;
}

qlong TreeListObject::lineOf(const TreeNode* node)
{
    if (!node)
        return 0;
    // A node is on the line where it was last seen when that line still
    // holds its id (no two lines hold one node). Otherwise, once every
    // line's node knows its line, it is on none; until then the lines that
    // moved are read once and the question asked again.
    const auto seenThere = [&] {
        const qlong line = node->lineSeen;
        if (line < 1 || line > m_lines.rowCnt())
            return false;
        qlong id = 0;
        m_lines.getRow(line, id);
        return static_cast<uint32_t>(id) == node->handle;
    };
    if (seenThere())
        return node->lineSeen;
    if (m_linesKnownBefore <= m_lines.rowCnt()) {
        reindexLines();
        if (seenThere())
            return node->lineSeen;
    }
    return 0;
}

void TreeListObject::reindexLines()
{
    const qlong count = m_lines.rowCnt();
    for (qlong line = m_linesKnownBefore; line <= count; ++line) {
        if (TreeNode* node = nodeOfLine(line))
            node->lineSeen = line;
    }
    m_linesKnownBefore = count + 1;
}

qlong TreeListObject::insertLine(qlong line, TreeNode* node)
{
    const qlong count = m_lines.rowCnt();
    const qlong inserted = m_lines.insertRow(line, nullptr, static_cast<qlong>(node->handle));
    if (inserted < 1)
        return inserted;
    node->lineSeen = inserted;
    edited();
    if (m_widthsKnown)
        m_unmeasured.push_back(node);
    if (inserted <= count)
        m_linesKnownBefore = std::min(m_linesKnownBefore, inserted); // the lines after it moved down
    else if (m_linesKnownBefore == inserted)
        m_linesKnownBefore = inserted + 1;
    return inserted;
}

void TreeListObject::deleteLine(qlong line)
{
    m_lines.deleteRow(line);
    m_linesKnownBefore = std::min(m_linesKnownBefore, line);
    edited();
    forgetWidths();
}

int TreeListObject::visibleDescendants(const TreeNode* node) const
{
    if (!node || !node->expanded || node->children.empty())
        return 0;
    int count = static_cast<int>(node->children.size());
    for (const auto& child : node->children)
        count += visibleDescendants(child.get());
    return count;
}

qlong TreeListObject::childLine(qlong parentLine, const std::vector<std::unique_ptr<TreeNode>>& siblings, size_t at)
{
    if (at == 0)
        return parentLine + 1;
    // The earlier siblings' lines, with what each shows under it, end with
    // the last line shown under the sibling just before: found by going
    // down its last children while they are open.
    const TreeNode* last = siblings[at - 1].get();
    while (last->expanded && !last->children.empty())
        last = last->children.back().get();
    if (const qlong lastLine = lineOf(last))
        return lastLine + 1;
    qlong offset = 1;
    for (size_t i = 0; i < at; ++i)
        offset += 1 + visibleDescendants(siblings[i].get());
    return parentLine + offset;
}

TreeNode* TreeListObject::addNode(const std::u32string& name, qlong ident, qlong iconId, TreeNode* parent, int position,
    const NodeAttributes& attributes)
{
    auto made = std::make_unique<TreeNode>();
    TreeNode* node = made.get();
    node->tree = this;
    node->ident = ident;
    node->iconId = iconId;
    node->name = name.substr(0, kMaxName);
    if (iconId)
        node->icon = iconFor(iconId, m_app);
    node->current = attributes.current;
    if (m_nodes.size() >= static_cast<size_t>(std::numeric_limits<qlong>::max()))
        return nullptr;
    m_nodes.push_back(node);
    node->handle = static_cast<uint32_t>(m_nodes.size());
    qlong line = 0;
    if (parent) {
        if (parent->expandOnFirstChild && !parent->expanded) {
            parent->expanded = true;
            edited();
        }
        auto& siblings = parent->children;
        const size_t at = position <= 0 || static_cast<size_t>(position) > siblings.size()
            ? siblings.size()
            : static_cast<size_t>(position - 1);
        node->parent = parent;
        node->level = parent->level + 1;
        const size_t siblingsBefore = siblings.size();
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
        if (m_indexed)
            indexNode(node, at, siblingsBefore);
        // Only an expanded parent's line matters.
        const qlong parentLine = parent->expanded ? lineOf(parent) : 0;
        if (parentLine > 0)
            line = insertLine(childLine(parentLine, siblings, at), node);
    } else {
        const qlong count = m_lines.rowCnt();
        const qlong before = position <= 0 || position > count ? count + 1 : position;
        m_roots.push_back(std::move(made));
        if (m_indexed)
            indexNode(node, m_roots.size() - 1, m_roots.size() - 1);
        line = insertLine(before, node);
        // The last root is the root with the highest line: a root added at
        // the end always is.
        if (!m_lastRoot || before == count + 1 || line > lineOf(m_lastRoot))
            m_lastRoot = node;
    }
    if (line > 0 && node->current)
        m_dataCurrentRow = line;
    node->textColor = attributes.colour;
    node->hasChildren = attributes.hasChildren;
    node->expanded = node->expanded || attributes.expanded;
    node->expandOnFirstChild = attributes.expandOnFirstChild;
    if (!attributes.tag.empty()) {
        NodeDetails& details = node->details();
        details.hasTag = true;
        details.tagText = attributes.tag.substr(0, kMaxName);
    }
    return node;
}

void TreeListObject::clearTree()
{
    m_lines.empty();
    m_linesKnownBefore = 1;
    edited();
    forgetWidths();
    m_lastRoot = nullptr;
    ++m_trees;
    m_roots.clear();
    m_nodes.clear();
    m_indexed = false;
    m_childNames.clear();
    m_xmlIds.clear();
}

size_t TreeListObject::NameKeyHash::operator()(const NameView& key) const
{
    return std::hash<std::u32string_view>()(key.name) ^ (std::hash<const void*>()(key.parent) * 31);
}

void TreeListObject::indexNode(TreeNode* node, size_t at, size_t siblingsBefore)
{
    ChildNames& names = m_childNames[NameKey { node->parent, node->name }];
    ++names.count;
    const bool atEnd = at == siblingsBefore;
    // A node placed after all its siblings is the last of its name; one
    // placed among them only when it is the first of its name.
    if (atEnd || (names.lastKnown && !names.last)) {
        names.last = node;
        names.lastKnown = true;
    } else {
        names.lastKnown = false;
    }
    const auto placeFirst = [&](TreeNode*& first, bool& known) {
        if (known && !first)
            first = node;
        else if (!atEnd)
            known = false;
    };
    if (node->iconId == kElementIcon)
        placeFirst(names.firstElement, names.firstElementKnown);
    else if (node->iconId == kAttributeIcon)
        placeFirst(names.firstAttribute, names.firstAttributeKnown);
}

TreeNode* TreeListObject::childNamed(TreeNode* parent, const std::u32string& name, bool anyIcon, bool attribute)
{
    const auto found = m_childNames.find(NameView { parent, name });
    if (found == m_childNames.end())
        return nullptr;
    ChildNames& names = found->second;
    if (!names.lastKnown || !names.firstElementKnown || !names.firstAttributeKnown) {
        names.last = names.firstElement = names.firstAttribute = nullptr;
        for (auto& child : parent->children) {
            if (child->name != name)
                continue;
            names.last = child.get();
            if (!names.firstElement && child->iconId == kElementIcon)
                names.firstElement = child.get();
            if (!names.firstAttribute && child->iconId == kAttributeIcon)
                names.firstAttribute = child.get();
        }
        names.lastKnown = names.firstElementKnown = names.firstAttributeKnown = true;
    }
    if (anyIcon)
        return names.last;
    return attribute ? names.firstAttribute : names.firstElement;
}

void TreeListObject::setXmlId(TreeNode* node, qlong id)
{
    node->details().xmlId = id;
    if (!m_indexed)
        return;
    IdEntry& entry = m_xmlIds[id];
    if (entry.count++ == 0)
        entry.node = node;
}

// ---------------------------------------------------------------- primary data

namespace {

// The bytes of a value as the field keeps them: a list as its flattened
// form, anything else as the value's own bytes.
std::vector<qbyte> valueBytes(EXTfldval& value)
{
    std::vector<qbyte> bytes;
    if (value.isList()) {
        EXTqlist list;
        value.getList(&list, qfalse);
        const qlong length = list.getBinLen();
        if (length > 0) {
            bytes.resize(static_cast<size_t>(length));
            list.getBinary(bytes.data());
        }
        return bytes;
    }
    if (void* block = value.getHandle()) {
        const SIZE_T size = GlobalSize(block);
        if (const void* data = GlobalLock(block)) {
            const auto* first = static_cast<const qbyte*>(data);
            bytes.assign(first, first + size);
            GlobalUnlock(block);
        }
        GlobalFree(block);
    }
    return bytes;
}

} // namespace

qlong TreeListObject::comparePrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!m_hasKept || !param || !param->value)
        return 0;
    EXTfldval value(param->value);
    return valueBytes(value) == m_kept ? 1 : 2;
}

qlong TreeListObject::setPrimaryData(EXTCompInfo* info)
{
    if (comparePrimaryData(info) == 1)
        return 0;
    tag_EXTParamInfo* first = ECOfindParamNum(info, 1);
    tag_EXTParamInfo* second = ECOfindParamNum(info, 2);
    bool expand = false;
    if (second && second->value) {
        EXTfldval flag(second->value);
        expand = flag.getLong() == 1;
    }
    EXTfldval empty;
    EXTfldval given(first && first->value ? first->value : empty.getFldVal());
    const qulong trees = m_trees;
    rebuild(given, expand);
    // The rebuild clears one tree; more were cleared when an event raised
    // while it opened every node gave the field newer data, which the field
    // then shows and keeps instead.
    if (m_trees == trees + 1) {
        m_kept = valueBytes(given);
        m_hasKept = true;
    }
    refresh(true);
    return 1;
}

qlong TreeListObject::getPrimaryData(EXTCompInfo* info)
{
    if (!m_hasKept)
        return 0;
    EXTfldval value;
    value.setBinary(fftCharacter, m_kept.data(), static_cast<qlong>(m_kept.size()), 255);
    ECOaddParam(info, &value, 0, fftCharacter, 0, 0, 0);
    return 1;
}

qlong TreeListObject::primaryDataLength(LPARAM lParam)
{
    if (lParam)
        *reinterpret_cast<qlong*>(lParam) = m_hasKept ? static_cast<qlong>(m_kept.size()) : 0;
    return 1;
}

void TreeListObject::rebuild(EXTfldval& value, bool expand)
{
    const qulong previousCursor = WNDsetCursor(kWNDcursorWait);
    clearTree();
    // Line 1 is current after every data set, also one that gives no lines
    // (it then names no node), unless the data's current row gives a node.
    m_dataCurrentRow = 1;
    m_indexed = m_dataMode >= 2 && m_dataMode <= 4;
    if (value.isList()) {
        EXTqlist list;
        value.getList(&list, qtrue);
        if (m_indexed) {
            // A node a row, mostly: the tables are made that large at once
            // rather than grown (and walked again) as the rows come.
            const auto rows = static_cast<size_t>(std::max<qlong>(0, list.rowCnt()));
            m_childNames.reserve(rows);
            if (m_dataMode == 4)
                m_xmlIds.reserve(rows);
        }
        switch (m_dataMode) {
        case 2:
            buildXmlPaths(*this, list);
            break;
        case 3:
            buildXmlSaveTree(*this, list);
            break;
        case 4:
            buildXmlIds(*this, list);
            break;
        default:
            buildFlatList(*this, list, m_dataMode == 1);
            break;
        }
        list = qnil;
    }
    if (!WNDhasCapture(m_window, kWNDcaptureMouse))
        m_currentLine = m_dataCurrentRow;
    computeLineHeight();
    setRanges(true, true, false);
    if (expand)
        expandAll();
    invalidate();
    WNDsetCursor(previousCursor ? previousCursor : kWNDcursorArrow);
}

// ---------------------------------------------------------------- toggling

void TreeListObject::insertChildLines(TreeNode* node, qlong& at)
{
    // The lines a node shows under it go in at once, so the lines after
    // them move once rather than once for each.
    std::vector<TreeNode*> shown;
    collectChildLines(node, shown);
    if (shown.empty())
        return;
    const qlong count = m_lines.rowCnt();
    const qlong first = at + 1;
    if (shown.size() == 1 || m_lines.insertRows(first, static_cast<qlong>(shown.size())) != first) {
        for (TreeNode* child : shown)
            insertLine(++at, child);
        return;
    }
    for (TreeNode* child : shown) {
        ++at;
        m_lines.putRow(at, nullptr, static_cast<qlong>(child->handle));
        child->lineSeen = at;
        edited();
        if (m_widthsKnown)
            m_unmeasured.push_back(child);
    }
    // As insertLine would have left it after each line.
    if (first <= count)
        m_linesKnownBefore = std::min(m_linesKnownBefore, first);
    else if (m_linesKnownBefore == first)
        m_linesKnownBefore = at + 1;
}

void TreeListObject::collectChildLines(TreeNode* node, std::vector<TreeNode*>& shown)
{
    for (auto& child : node->children) {
        child->level = node->level + 1;
        shown.push_back(child.get());
        if (!child->children.empty() && child->expanded)
            collectChildLines(child.get(), shown);
    }
}

void TreeListObject::toggle(qlong line)
{
    TreeNode* node = nodeOfLine(line);
    TreeNode* wasCurrent = nodeOfLine(m_currentLine);
    if (!node || !node->canToggle())
        return;
    // Known to be on that line, so that looking it up again after the
    // event reads one line.
    node->lineSeen = line;
    m_deferRepaint = true;
    const bool collapsing = node->expanded;
    // The event's handler may change the lines, the current line and the
    // node's own state, or give the field new data, which frees every node:
    // all is read again after it, and a toggle whose tree is gone leaves
    // the new tree as the handler left it.
    const qulong tree = m_trees;
    raise(collapsing ? kEventCollapse : kEventExpand, node, true);
    qlong current = m_currentLine;
    if (m_trees != tree) {
        node = nullptr;
    } else if (collapsing) {
        // Nothing to delete when the handler closed the node itself.
        const int hidden = visibleDescendants(node);
        line = lineOf(node);
        if (line > 0) {
            for (int i = 0; i < hidden; ++i)
                deleteLine(line + 1);
            if (current >= line && current <= line + hidden)
                current = line;
            else if (current > line + hidden)
                current -= hidden;
        }
        node->expanded = false;
        edited();
    } else {
        // Nothing to insert when the handler opened the node itself.
        line = node->expanded ? 0 : lineOf(node);
        if (line > 0) {
            qlong at = line;
            insertChildLines(node, at);
            if (line < current)
                current += at - line;
        }
        node->expanded = true;
        edited();
    }
    m_currentLine = current;
    m_deferRepaint = false;
    setRanges(true, true, true);
    invalidate();
    selectLine(m_currentLine, false, true, false);
    measure();
    setRanges(false, true, true);
    if (collapsing && node) {
        const qlong still = lineOf(wasCurrent);
        if (still > 0) {
            m_currentLine = still;
        } else {
            m_currentLine = current;
            raise(kEventNodeClick, nodeOfLine(current), false);
        }
    }
}

void TreeListObject::expandAll()
{
    // Opening the first closed node with children inserts lines only after
    // it, so every line before it still shows an open or childless node and
    // the next search starts on the line after it; only when an event's
    // handler changed the tree meanwhile does it start again from line 1.
    // A handler that gave the field new data ends it: that tree is shown as
    // the data gives it.
    const qulong tree = m_trees;
    qlong from = 1;
    while (m_trees == tree) {
        qlong found = 0;
        for (qlong line = from; line <= m_lines.rowCnt() && !found; ++line) {
            TreeNode* node = nodeOfLine(line);
            if (node && !node->expanded && !node->children.empty())
                found = line;
        }
        if (!found)
            return;
        m_editedInEvent = false;
        toggle(found);
        from = m_editedInEvent ? 1 : found + 1;
    }
}

// ---------------------------------------------------------------- events

void TreeListObject::raise(qlong eventId, TreeNode* node, bool now)
{
    if (!ECOisSetup(m_window) || !ECOisVIMOXinTrueRuntime(m_window))
        return;
    EXTfldval values[2];
    values[0].setLong(node ? node->ident : 0);
    setValueText(values[1], node && node->hasTag() ? node->tagText() : std::u32string());
    const qulong edits = m_edits;
    ECOsendEvent(m_window, eventId, values, 2, now ? 1 : 0);
    if (m_edits != edits)
        m_editedInEvent = true;
}

// ---------------------------------------------------------------- finding

TreeNode* TreeListObject::find(bool byTag, qlong ident, const std::u32string& tag, bool recursive)
{
    auto matches
        = [&](const TreeNode* node) { return byTag ? node->hasTag() && node->tagText() == tag : node->ident == ident; };
    std::vector<TreeNode*> stack;
    for (qlong line = 1; line <= m_lines.rowCnt(); ++line) {
        TreeNode* node = nodeOfLine(line);
        if (!node)
            continue;
        if (matches(node))
            return node;
        if (!recursive)
            continue;
        // The node's children depth-first (each child, then its own).
        stack.clear();
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
        while (!stack.empty()) {
            TreeNode* child = stack.back();
            stack.pop_back();
            if (matches(child))
                return child;
            for (auto it = child->children.rbegin(); it != child->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
    return nullptr;
}

void TreeListObject::goToNode(TreeNode* node)
{
    if (!node)
        return;
    if (!lineOf(node)) {
        for (TreeNode* up = node->parent; up; up = up->parent) {
            const qlong line = lineOf(up);
            if (!line) {
                up->expanded = true;
                edited();
                continue;
            }
            if (!up->expanded) {
                // An expand event's handler that gives the field new data
                // takes the node with the old tree.
                const qulong tree = m_trees;
                toggle(line);
                if (m_trees != tree)
                    return;
            }
            break;
        }
    }
    const qlong line = lineOf(node);
    if (!line)
        return;
    selectLine(line, true, true, false);
    raise(kEventNodeClick, node, true);
}

TreeNode* TreeListObject::findByXmlId(qlong id)
{
    // The one node given the id, or none when no node was; with several,
    // the first found by the walk below. Nodes never given an id have 0.
    if (m_indexed) {
        const auto found = m_xmlIds.find(id);
        if (found == m_xmlIds.end() && id != 0)
            return nullptr;
        if (found != m_xmlIds.end() && found->second.count == 1)
            return found->second.node;
    }
    for (qlong line = m_lines.rowCnt(); line >= 1; --line) {
        TreeNode* node = nodeOfLine(line);
        if (!node || node->parent)
            continue;
        std::vector<TreeNode*> stack { node };
        while (!stack.empty()) {
            TreeNode* at = stack.back();
            stack.pop_back();
            if (at->xmlId() == id)
                return at;
            for (auto it = at->children.rbegin(); it != at->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
    return nullptr;
}

TreeNode* TreeListObject::findPath(const std::u32string& path, bool anyIcon)
{
    const size_t slash = path.rfind(U'/');
    const std::u32string head = slash == std::u32string::npos ? std::u32string() : path.substr(0, slash);
    std::u32string last = slash == std::u32string::npos ? std::u32string() : path.substr(slash + 1);
    const bool attribute = !last.empty() && last[0] == U'@';
    if (attribute)
        last.erase(0, 1);
    if (!head.empty()) {
        TreeNode* parent = findPath(head, anyIcon);
        if (!parent)
            return nullptr;
        if (m_indexed)
            return childNamed(parent, last, anyIcon, attribute);
        TreeNode* hit = nullptr;
        for (auto& child : parent->children) {
            if (child->name != last)
                continue;
            if (anyIcon)
                hit = child.get();
            else if (child->iconId == (attribute ? kAttributeIcon : kElementIcon))
                return child.get();
        }
        return hit;
    }
    if (m_indexed) {
        // A root is on a line as long as the tree lasts: the only root of
        // the name is the one the lines below would find.
        const auto found = m_childNames.find(NameView { nullptr, last });
        if (found == m_childNames.end())
            return nullptr;
        if (found->second.count == 1)
            return found->second.last;
    }
    for (qlong line = m_lines.rowCnt(); line >= 1; --line) {
        TreeNode* node = nodeOfLine(line);
        if (node && !node->parent && node->name == last)
            return node;
    }
    return nullptr;
}

// ---------------------------------------------------------------- namespaces

std::u32string TreeListObject::namespacePrefix(const TreeNode* node) const
{
    if (!node || !node->xmlId() || node->namespaceId() <= 0
        || node->namespaceId() > static_cast<qlong>(m_namespaces.size()))
        return {};
    return m_namespaces[static_cast<size_t>(node->namespaceId() - 1)];
}

void TreeListObject::setNamespaces(EXTfldval& value)
{
    // Prefixes are part of the lines' texts.
    forgetWidths();
    m_namespaces.clear();
    if (!value.isList())
        return;
    EXTqlist list;
    value.getList(&list, qtrue);
    qlong largest = 0;
    for (qlong row = 1; row <= list.rowCnt(); ++row)
        largest = std::max(largest, cellLong(list, row, 1));
    // A table of ids beyond what any form needs is refused rather than
    // allocated.
    if (largest > 0 && largest <= 65535) {
        m_namespaces.resize(static_cast<size_t>(largest));
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            const qlong id = cellLong(list, row, 1);
            if (id > 0)
                m_namespaces[static_cast<size_t>(id - 1)] = cellText(list, row, 4).substr(0, 80);
        }
    }
    list = qnil;
}

std::u32string TreeListObject::nodePath(qlong xmlId)
{
    TreeNode* node = xmlId ? findByXmlId(xmlId) : nullptr;
    std::u32string path;
    for (; node; node = node->parent) {
        std::u32string part = U"/";
        const std::u32string prefix = namespacePrefix(node);
        if (!prefix.empty())
            part += prefix + U":";
        if (node->iconId == kAttributeIcon)
            part += U"@";
        part += node->name;
        path.insert(0, part);
    }
    return path;
}

// ---------------------------------------------------------------- properties and methods

// A setting of the tree's look: get answers it as an integer, set stores
// the value's number and redraws.
template <auto Member> constexpr PropertyRow<TreeListObject> TreeListObject::lookRow(qlong id, qlong text)
{
    return { .row = propertyRow(id, text, kTypeBuiltIn),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.*Member); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            using Value = std::remove_reference_t<decltype(tree.*Member)>;
            const qlong v = value.getLong();
            if constexpr (std::is_same_v<Value, bool>)
                tree.*Member = v != 0;
            else
                tree.*Member = static_cast<Value>(v);
            tree.invalidate();
            return 1;
        } };
}

// A colour the web client keeps: the tree asks the host to change it and
// hears back (1028, 1029); refused while the tree sets its own colours.
template <qshort Id, qcol (*Colour)(const TreeListObject&)>
constexpr PropertyRow<TreeListObject> TreeListObject::colourRow(qlong text)
{
    return { .row = propertyRow(Id, text, kTypeBuiltIn),
        .read
        = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, static_cast<qlong>(Colour(tree))); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            if (tree.m_internalFlag)
                return 0;
            if (static_cast<qcol>(value.getLong()) != Colour(tree))
                ECOsetProperty(tree.m_window, Id, value);
            return 1;
        } };
}

template <qulong Bit> constexpr PropertyRow<TreeListObject> TreeListObject::scrollRow(qlong id, qlong text)
{
    return { .row = propertyRow(id, text, kTypeBuiltIn),
        .read =
            [](TreeListObject& tree, EXTfldval& value) {
                return integerValue(value, (WNDgetWindowLong(tree.m_window, kWNDlongStyle) & Bit) ? 1 : 0);
            },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            const qulong style = WNDgetWindowLong(tree.m_window, kWNDlongStyle);
            WNDsetWindowLong(tree.m_window, kWNDlongStyle, value.getLong() ? style | Bit : style & ~Bit);
            tree.invalidate();
            return 1;
        } };
}

// The tree's properties, in the order its table lists them; -437 is
// answered (0) but not listed. Set without a value takes an empty one.
constexpr PropertyRow<TreeListObject> TreeListObject::kPropertyRows[] = {
    { .row = propertyRow(kPropInternalFlag, 0, kTypeInteger, kFlagHidden),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.m_internalFlag); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            tree.m_internalFlag = value.getLong();
            return 1;
        } },
    { .row = propertyRow(kPropTreeDataName, 5000, kTypeList, kFlagDataName), .passOn = true },
    colourRow<kPropBackColor, backColour>(5009),
    { .row = propertyRow(kPropFont, 5004, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontSize, 5005, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontStyle, 5006, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFieldStyle, 5007, kTypeBuiltIn), .passOn = true },
    colourRow<kPropTextColor, textColour>(5008),
    scrollRow<WS_VSCROLL>(kPropVertScroll, 5013),
    scrollRow<WS_HSCROLL>(kPropHorzScroll, 5012),
    lookRow<&TreeListObject::m_indent>(kPropIndent, 5019),
    { .row = propertyRow(kPropDefaultIcon, 5002, kTypeBuiltIn),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.m_defaultIconId); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            tree.m_defaultIconId = value.getLong();
            tree.m_defaultIcon = iconFor(tree.m_defaultIconId, tree.m_app);
            tree.invalidate();
            return 1;
        } },
    { .row = propertyRow(kPropBoxIcon, 5003, kTypeBuiltIn),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.m_boxIconId); },
        .write = [](TreeListObject& tree, EXTfldval& value) { return tree.setBoxIcon(value.getLong()); } },
    lookRow<&TreeListObject::m_nodeIconsPos>(kPropNodeIconsPos, 5014),
    lookRow<&TreeListObject::m_showHorzLines>(kPropShowHorzLines, 5015),
    lookRow<&TreeListObject::m_showVertLines>(kPropShowVertLines, 5016),
    lookRow<&TreeListObject::m_showNodeIcons>(kPropShowNodeIcons, 5017),
    lookRow<&TreeListObject::m_leftMargin>(kPropLeftMargin, 5018),
    { .row = propertyRow(kPropLineExtra, 5020, kTypeBuiltIn),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.m_lineExtra); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            tree.m_lineExtra = value.getLong();
            tree.computeLineHeight();
            tree.setRanges(true, true, false);
            tree.invalidate();
            return 1;
        } },
    lookRow<&TreeListObject::m_nodeIconMode>(kPropNodeIconMode, 5021),
    { .row = propertyRow(kPropDataMode, 5023, kTypeInteger, kFlagConstants, 20006, 20010),
        .read = [](TreeListObject& tree, EXTfldval& value) { return integerValue(value, tree.m_dataMode); },
        .write = [](TreeListObject& tree, EXTfldval& value) -> qlong {
            const qlong v = value.getLong();
            tree.m_dataMode = v >= 0 && v <= 4 ? v : 0;
            return 1;
        } },
    { .row = propertyRow(kPropDragMode, 6011, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropDragIconId, 6012, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropDropObjects, 6013, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropNoDropCursor, 6015, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropCanDropCursor, 6016, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropUnlisted, 0),
        .read = [](TreeListObject&, EXTfldval& value) { return integerValue(value, 0); },
        .listed = components::Listed::No },
};

std::span<ECOproperty> TreeListObject::propertyTable()
{
    return components::reportedTable<TreeListObject>();
}

qlong TreeListObject::propertyMessage(qlong message, EXTCompInfo* info)
{
    // Margins, indentation and icons are part of the lines' widths: any
    // set forgets them.
    if (message == ECM_SETPROPERTY)
        forgetWidths();
    if (const std::optional<qlong> answer = components::answerProperty<TreeListObject>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    // Any other id may be assigned; get and set leave it to the default
    // procedure.
    if (message == ECM_CANASSIGNPROPERTY)
        return 1;
    if (message == ECM_GETPROPERTY || message == ECM_SETPROPERTY)
        return WNDdefWindowProc(m_window, message, 0, 0, info);
    return 0;
}

qlong TreeListObject::setBoxIcon(qlong id)
{
    m_boxIconId = id;
    m_boxImage.reset();
    if (id & 0x0FFFFFFF) {
        m_boxImage = iconFor(id, m_app);
        if (imageEmpty(*m_boxImage))
            m_boxImage.reset();
    }
    invalidate();
    return 1;
}

qlong TreeListObject::methodCall(EXTCompInfo* info)
{
    const qlong id = info && info->params ? info->params->id : 0;
    tag_EXTParamInfo* first = ECOfindParamNum(info, 1);
    tag_EXTParamInfo* second = ECOfindParamNum(info, 2);
    EXTfldval none1;
    EXTfldval none2;
    EXTfldval p1(first && first->value ? first->value : none1.getFldVal());
    EXTfldval p2(second && second->value ? second->value : none2.getFldVal());
    switch (id) {
    case kFindByIdent:
        goToNode(find(false, p1.getLong(), {}, p2.getBool(nullptr) == 2 || p2.getLong() == 1));
        return 1;
    case kFindByTag:
        goToNode(find(true, 0, valueText(p1), p2.getBool(nullptr) == 2 || p2.getLong() == 1));
        return 1;
    case kCountChildren: {
        const bool byTag = p2.getLong() == 1 || p2.getBool(nullptr) == 2;
        TreeNode* node = byTag ? find(true, 0, valueText(p1), true) : find(false, p1.getLong(), {}, true);
        EXTfldval result;
        result.setLong(node ? static_cast<qlong>(node->children.size()) : 0);
        ECOaddParam(info, &result, 0, fftInteger, 0, 0, 0);
        return 1;
    }
    case kSetNamespaces:
        setNamespaces(p1);
        return 1;
    case kGetNodePath: {
        EXTfldval result;
        setValueText(result, nodePath(p1.getLong()));
        ECOaddParam(info, &result, 0, fftCharacter, 0, 0, 0);
        return 1;
    }
    default:
        return 1;
    }
}

} // namespace lindorv
