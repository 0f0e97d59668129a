#pragma once

// The tree list field: a scrolling field that shows a hierarchy of nodes,
// one node a line, with indentation, dotted connecting lines, an
// expand/collapse box and a node icon. The tree is rebuilt from the list in
// the field's data name each time the primary data changes; $datamode says
// how the rows become nodes (tree_builders.cpp). The field never writes the
// tree back into a list.
//
// The visible lines are kept in a list of its own (list type 2): row n
// holds, as its row value, the id of the node shown on line n, never the
// node's address: its place (from 1) in the tree's table of nodes, which
// is emptied with the lines, so a row names a node of the tree or none.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/qtypes.h"
#include "common/xml_node_icons.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extqlist.h"
#include "vx/win_types.h"

class EXTfldval;

namespace lindorv {

class TreeListObject;

// The tree's own event of a click on a node (reported with the node).
constexpr qlong kEventNodeClick = 1;

// The icon ids with a meaning of their own in the XML data modes,
// kElementIcon and kAttributeIcon, are in common/xml_node_icons.h.
// A node colour that stands for $textcolor.
constexpr qcol kUseFieldTextColor = kColorDefault;

// What a data row says of its node besides its name.
struct NodeAttributes {
    bool hasChildren = false;
    bool expanded = false;
    bool expandOnFirstChild = false;
    bool skip = false;
    bool current = false;
    qlong iconId = 0;
    bool flag = false; // read and kept; no effect
    qlong ident = 0;
    bool hasIdent = false;
    qcol colour = kUseFieldTextColor;
    std::u32string tag;
};

// What only some nodes carry (a tag, styled text, the ids of the XML modes),
// kept apart so that the many nodes without them stay small.
struct NodeDetails {
    bool hasTag = false;
    std::u32string tagText;
    // Styled text shown instead of the name: escapes with hexadecimal
    // parameters ended by "#".
    std::u32string styled;
    qlong xmlId = 0;
    qlong namespaceId = 0;
};

struct TreeNode {
    // 'NODE' read as a big-endian number: a node whose tag differs is
    // treated as absent.
    static constexpr qulong kTag = 0x4E4F4445;
    qulong tag = kTag;
    uint32_t handle = 0; // the id its line holds
    TreeListObject* tree = nullptr;
    TreeNode* parent = nullptr;
    qlong ident = 0;
    qlong iconId = 0;
    std::u32string name;
    std::unique_ptr<EXTBMPref> icon;
    std::vector<std::unique_ptr<TreeNode>> children;
    int level = 1;
    qcol textColor = kUseFieldTextColor;
    // The line the node was last seen on; lineOf checks it before use.
    qlong lineSeen = 0;
    bool hasChildren = false;
    bool expanded = false;
    bool expandOnFirstChild = false;
    bool current = false;

    ~TreeNode();
    bool canToggle() const { return !children.empty() || hasChildren; }

    bool hasTag() const { return m_details && m_details->hasTag; }
    const std::u32string& tagText() const { return m_details ? m_details->tagText : kNoText; }
    const std::u32string& styled() const { return m_details ? m_details->styled : kNoText; }
    qlong xmlId() const { return m_details ? m_details->xmlId : 0; }
    qlong namespaceId() const { return m_details ? m_details->namespaceId : 0; }
    // The details to change, made on first use.
    NodeDetails& details()
    {
        if (!m_details)
            m_details = std::make_unique<NodeDetails>();
        return *m_details;
    }

private:
    static const std::u32string kNoText;
    std::unique_ptr<NodeDetails> m_details;
};

class TreeListObject {
public:
    TreeListObject(HWND window, EXTCompInfo* info);
    ~TreeListObject();
    TreeListObject(const TreeListObject&) = delete;
    TreeListObject& operator=(const TreeListObject&) = delete;

    HWND window() const { return m_window; }

    // Properties, methods and primary data.
    qlong propertyMessage(qlong message, EXTCompInfo* info);
    qlong methodCall(EXTCompInfo* info);
    qlong setPrimaryData(EXTCompInfo* info);
    qlong getPrimaryData(EXTCompInfo* info);
    qlong comparePrimaryData(EXTCompInfo* info);
    qlong primaryDataLength(LPARAM lParam);

    // Window messages of the view; handled is false for the others.
    qlong viewMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info, bool& handled);

    // ---- used by the builders
    // Adds a node: position 0 (or beyond the count) at the end of the
    // siblings, n before the n-th child.
    TreeNode* addNode(const std::u32string& name, qlong ident, qlong iconId, TreeNode* parent, int position,
        const NodeAttributes& attributes);
    qlong nextIdent() { return m_identCounter++; }
    qlong defaultIconId() const { return m_defaultIconId; }
    int lineCount();
    TreeNode* nodeOfLine(qlong line);
    qlong lineOf(const TreeNode* node);
    TreeNode* findByXmlId(qlong id);
    TreeNode* findPath(const std::u32string& path, bool anyIcon);
    // Gives a node of the XML ids mode its id.
    void setXmlId(TreeNode* node, qlong id);
    std::u32string namespacePrefix(const TreeNode* node) const;

    // The tree's properties, declared once: the table lindorv reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<TreeListObject> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    friend class TreeView;
    template <auto Member> static constexpr components::PropertyRow<TreeListObject> lookRow(qlong id, qlong text);
    template <qshort Id, qcol (*Colour)(const TreeListObject&)>
    static constexpr components::PropertyRow<TreeListObject> colourRow(qlong text);
    template <qulong Bit> static constexpr components::PropertyRow<TreeListObject> scrollRow(qlong id, qlong text);
    static qcol backColour(const TreeListObject& tree) { return tree.m_backColor; }
    static qcol textColour(const TreeListObject& tree) { return tree.m_textSpec.textColor; }
    qlong setBoxIcon(qlong id);
    void attach();
    void readHostProperties();
    void clearTree();
    void rebuild(EXTfldval& value, bool expandAll);
    int visibleDescendants(const TreeNode* node) const;
    // The visible lines change only through these, which keep the lines
    // that nodes remember in step: an appended line is known at once, a
    // line inserted or deleted elsewhere leaves the lines from it on to be
    // found again by the next lineOf.
    qlong insertLine(qlong line, TreeNode* node);
    void deleteLine(qlong line);
    void reindexLines();
    // The line of a new child of an open parent on parentLine, placed at
    // siblings[at].
    qlong childLine(qlong parentLine, const std::vector<std::unique_ptr<TreeNode>>& siblings, size_t at);
    void insertChildLines(TreeNode* node, qlong& at);
    // The nodes shown under an open node, in their lines' order.
    void collectChildLines(TreeNode* node, std::vector<TreeNode*>& shown);
    // Notes a change of the lines or of a node's expanded state, which an
    // event's handler may make while a toggle runs.
    void edited() { ++m_edits; }
    void toggle(qlong line);
    void expandAll();
    void goToNode(TreeNode* node);
    TreeNode* find(bool byTag, qlong ident, const std::u32string& tag, bool recursive);
    void raise(qlong eventId, TreeNode* node, bool now);
    void setNamespaces(EXTfldval& value);
    std::u32string nodePath(qlong xmlId);

    // ---- view (tree_view.cpp)
    void computeLineHeight();
    void setRanges(bool vertical, bool horizontal, bool redraw);
    void measure();
    // Lines measured before stay measured until one is deleted or a setting
    // that their widths depend on changes.
    void forgetWidths();
    int lineWidth(HDC dc, const TreeNode* node) const;
    void refresh(bool invalidateAll);
    void selectLine(qlong line, bool drawNow, bool makeVisible, bool up);
    void repaintLine(qlong line, bool drawNow);
    qrect lineRect(qlong line);
    int verticalPosition();
    int horizontalPosition();
    int pageLines();
    struct Geometry {
        int x0, xL, xI, textX;
    };
    Geometry geometryOf(const TreeNode* node, const qrect& line) const;
    qrect boxRect(const TreeNode* node, const qrect& line) const;
    qrect iconRect(const TreeNode* node, const qrect& line) const;
    std::u32string shownText(const TreeNode* node) const;
    int textWidth(HDC dc, const TreeNode* node, const std::u32string& text) const;
    void drawLine(HDC dc, qrect line, qlong number, bool hilite, bool withLines = true);
    void paint();
    qlong key(LPARAM lParam);
    qlong scroll(qlong message, qlong code, qlong thumb);
    qlong mouse(qlong message, LPARAM lParam);
    qlong drag(WPARAM wParam, LPARAM lParam);
    void invalidate();

    HWND m_window;
    tqappfile* m_app = nullptr;
    bool m_disabled = false;
    bool m_focused = false;
    EXTqlist m_lines;
    // Every node on a line before this one has that line as its lineSeen.
    qlong m_linesKnownBefore = 1;
    qlong m_internalFlag = 0;
    bool m_design = false;
    std::vector<qbyte> m_kept;
    bool m_hasKept = false;
    qlong m_nodeIconsPos = 0;
    bool m_showHorzLines = true;
    bool m_showVertLines = true;
    int m_lineHeight = 16;
    int m_unit = 8;
    int m_horzExtra = 2;
    int m_leftMargin = 8;
    int m_indent = 12;
    bool m_showNodeIcons = true;
    qlong m_currentLine = 0;
    qlong m_dataCurrentRow = 0;
    qlong m_mouseDownLine = -1;
    TreeNode* m_lastRoot = nullptr;
    std::unique_ptr<EXTBMPref> m_boxImage;
    std::unique_ptr<EXTBMPref> m_defaultIcon;
    qlong m_defaultIconId = 620;
    qlong m_nodeIconMode = 0;
    GDItextSpecStruct m_textSpec {};
    qcol m_backColor = kColorWindow;
    qlong m_identCounter = 0;
    qlong m_lineExtra = 0;
    qlong m_boxIconId = 613;
    // Mouse state.
    qlong m_pendingLine = 0;
    qlong m_anchorLine = 0;
    bool m_captured = false;
    bool m_deferRepaint = false;
    qlong m_dataMode = 0;
    int m_widest = 0;
    // The widest of the lines measured so far (without the unit), valid
    // while m_widthsKnown; the nodes given a line since are measured next.
    bool m_widthsKnown = false;
    int m_widestMeasured = 0;
    std::vector<TreeNode*> m_unmeasured;
    // Counts changes of the lines and of expanded states; one made while an
    // event ran sets m_editedInEvent.
    qulong m_edits = 0;
    bool m_editedInEvent = false;
    // Counts the trees cleared: a node or line noted before an event raised
    // to execute at once belongs to a tree that is gone when it changed.
    qulong m_trees = 0;
    std::vector<std::u32string> m_namespaces;

    // What the XML modes look up by path or id, kept while the tree is
    // built from such data and until it is cleared, so that each row's
    // lookup costs what its path has steps rather than a walk of the tree.
    // Nodes never leave a tree before it is cleared; a node given a place
    // among its siblings before others leaves what it changes to be found
    // again by the next lookup.
    struct ChildNames {
        qlong count = 0;
        TreeNode* last = nullptr; // the last of the name among its siblings
        TreeNode* firstElement = nullptr; // the first with the element icon
        TreeNode* firstAttribute = nullptr; // the first with the attribute icon
        bool lastKnown = true;
        bool firstElementKnown = true;
        bool firstAttributeKnown = true;
    };
    struct NameKey {
        const TreeNode* parent; // null for the roots
        std::u32string name;
    };
    // A key looked up without copying its name.
    struct NameView {
        const TreeNode* parent;
        std::u32string_view name;
    };
    struct NameKeyHash {
        using is_transparent = void;
        size_t operator()(const NameKey& key) const { return (*this)(NameView { key.parent, key.name }); }
        size_t operator()(const NameView& key) const;
    };
    struct NameKeyEqual {
        using is_transparent = void;
        static NameView view(const NameKey& key) { return { key.parent, key.name }; }
        static NameView view(const NameView& key) { return key; }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const
        {
            return view(a).parent == view(b).parent && view(a).name == view(b).name;
        }
    };
    struct IdEntry {
        TreeNode* node = nullptr;
        qlong count = 0;
    };
    void indexNode(TreeNode* node, size_t at, size_t siblingsBefore);
    TreeNode* childNamed(TreeNode* parent, const std::u32string& name, bool anyIcon, bool attribute);
    bool m_indexed = false;
    std::unordered_map<NameKey, ChildNames, NameKeyHash, NameKeyEqual> m_childNames;
    std::unordered_map<qlong, IdEntry> m_xmlIds;
    // Every node of the tree by its id less one; emptied with the tree.
    std::vector<TreeNode*> m_nodes;
    std::vector<std::unique_ptr<TreeNode>> m_roots;
};

// The builders of the five data modes (tree_builders.cpp).
void buildFlatList(TreeListObject& tree, EXTqlist& list, bool withTags);
void buildXmlPaths(TreeListObject& tree, EXTqlist& list);
void buildXmlSaveTree(TreeListObject& tree, EXTqlist& list);
void buildXmlIds(TreeListObject& tree, EXTqlist& list);

// Text of a list cell and a character value.
std::u32string cellText(EXTqlist& list, qlong row, qshort column);
qlong cellLong(EXTqlist& list, qlong row, qshort column);
std::u32string valueText(EXTfldval& value);
void setValueText(EXTfldval& value, const std::u32string& text);

} // namespace lindorv
