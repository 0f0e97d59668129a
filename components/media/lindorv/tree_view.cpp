// The view and input side of the tree list field: line height and scroll
// ranges, selecting and scrolling lines, the geometry and drawing of a
// line, painting, keys, the mouse, and the drag image and drag value.

#include <algorithm>

#include "tree_list.h"

#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/offscreen_paint.h"
#include "tulbgui/regions.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/text_highlight.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/qkey.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"

namespace lindorv {

namespace {

// Passed as the bar number to the WND scroll calls; scroll() chooses between the two from the
// message it is given.
constexpr qshort kBarHorizontal = 0;
constexpr qshort kBarVertical = 1;
constexpr qcol kLineColour = kColorButtonShadow;
constexpr qushort kLinePattern = 18;
constexpr qlong kEventNodeDoubleClick = 2;
constexpr qlong kEventIconClick = 5;

constexpr WPARAM kBeforeLineRequest = 30011;
// The two virtual keys that scroll a page across.
constexpr qulong kKeyPageLeft = 23;
constexpr qulong kKeyPageRight = 24;

bool inside(const qrect& rect, int x, int y)
{
    return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

void segment(HDC dc, int x1, int y1, int x2, int y2, bool vertical, int lineHeight)
{
    // Ends aligned to the dot pattern, so dots line up from line to line.
    int& start = vertical ? y1 : x1;
    // These are references, so the shifts below change the coordinates that are drawn. In both
    // directions the start ends up even and the end odd.
    int& end = vertical ? y2 : x2;
    // For a vertical line from 3 to 18, the start becomes 4. Then 18 - 4 - 1 = 13 is odd, so the
    // end moves to 17, or to 19 when the line height is odd.
    if (start & 1)
        ++start;
    if ((end - start - 1) & 1)
        end += vertical && (lineHeight & 1) ? 1 : -1;
    MoveToEx(dc, x1, y1, nullptr);
    GDIlineTo(dc, x2, y2);
}

} // namespace

// ---------------------------------------------------------------- metrics

void TreeListObject::computeLineHeight()
{
    // The font's height is rounded up to an even number before the extra is added: 13 becomes 14,
    // and an extra of 3 makes 17. A negative extra cannot take the result below 1, which matters
    // because pageLines, scroll and mouse divide by it.
    const int m = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading);
    m_lineHeight = std::max(1, m + (m & 1) + static_cast<int>(m_lineExtra));
    // Pixels per step of the horizontal bar. Being even, a step leaves the odd and even columns of
    // the dotted lines as they were.
    m_unit = 8;
}

// Counts the lines that fit whole; a client 100 pixels high with lines of 16 gives 6. The result
// is at least 1, so a very small window still has a page to scroll by.
int TreeListObject::pageLines()
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    return std::max<int>(1, static_cast<int>(client.bottom - client.top + 1) / m_lineHeight);
}

// Works from m_widest and m_lineHeight as they stand, so measure and computeLineHeight have to run
// first when the text or font has changed. The vertical bar counts lines, the horizontal one steps
// of m_unit pixels.
void TreeListObject::setRanges(bool vertical, bool horizontal, bool redraw)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    if (vertical)
        WNDsetScrollRange(m_window, kBarVertical, 1, lineCount(), pageLines(), redraw ? 1 : 0);
    if (horizontal) {
        const int page = std::max<int>(1, static_cast<int>(client.right - client.left + 1) / m_unit);
        WNDsetScrollRange(m_window, kBarHorizontal, 1, m_widest / m_unit, page, redraw ? 1 : 0);
    }
}

// The number, from 1, of the line at the top of the window. lineRect, paint and the mouse code all
// turn lines into pixels, or back, through it.
int TreeListObject::verticalPosition()
{
    int position = 1;
    WNDgetScrollPos(m_window, kBarVertical, &position);
    return std::max(1, position);
}

// Position 1 means not scrolled; position n shifts the lines left by (n - 1) * m_unit pixels.
int TreeListObject::horizontalPosition()
{
    int position = 1;
    WNDgetScrollPos(m_window, kBarHorizontal, &position);
    return std::max(1, position);
}

void TreeListObject::measure()
{
    m_widest = 0;
    HDC dc = WNDstartDraw(m_window);
    if (!dc) {
        // With no context nothing can be measured, so m_widest stays 0 and the next call has to
        // start again with a walk over the lines.
        forgetWidths();
        return;
    }
    // The width of plain text is asked for with the context alone, so the field's font must be
    // selected into it before lineWidth is called.
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    void* previous = GDIselectObject(dc, font);
    // A line's width does not depend on where it stands, so the lines
    // measured before keep theirs and only the lines inserted since are
    // measured; opening the nodes of a tree one after another measures each
    // line once.
    if (!m_widthsKnown) {
        m_widestMeasured = 0;
        const qlong count = lineCount();
        for (qlong line = 1; line <= count; ++line) {
            if (const TreeNode* node = nodeOfLine(line))
                m_widestMeasured = std::max(m_widestMeasured, lineWidth(dc, node));
        }
        m_widthsKnown = true;
    } else {
        // The maximum can only grow here. A deleted line may have been the widest, which is why
        // deletion has to go through forgetWidths and the full walk above.
        for (const TreeNode* node : m_unmeasured)
            m_widestMeasured = std::max(m_widestMeasured, lineWidth(dc, node));
    }
    m_unmeasured.clear();
    GDIselectObject(dc, previous);
    GDIdeleteObject(font);
    WNDendDraw(m_window, dc);
    // The unit added makes up for the division in setRanges, which rounds down. A widest line of
    // 100 would give 12 steps, or 96 pixels; 108 gives 13 steps, or 104, so the end of the text
    // can be reached.
    m_widest = m_widestMeasured + m_unit;
}

// The list of unmeasured nodes can be dropped with the maximum, because the next measure walks the
// lines themselves and meets those nodes there.
void TreeListObject::forgetWidths()
{
    m_widthsKnown = false;
    m_unmeasured.clear();
}

int TreeListObject::lineWidth(HDC dc, const TreeNode* node) const
{
    // From the line's left edge to the right of the text's rectangle as
    // drawn; a line that shows no text adds nothing.
    if (node->name.empty() && node->styled().empty() && namespacePrefix(node).empty())
        return 0;
    // An empty rectangle has its left edge at 0, so textX comes out as the distance from the
    // line's left edge. With margin 8, indent 12, level 2 and icons shown, textX is 40, and a text
    // of 50 pixels gives 40 + 50 + 3 = 93.
    const Geometry g = geometryOf(node, qrect {});
    return g.textX + textWidth(dc, node, shownText(node)) + 2 + 1;
}

// The order matters: the ranges use the width just measured, and selectLine scrolls within the
// ranges just set. Selecting the current line again caps it at the last line if the tree has
// shrunk and brings it into view. A current line of 0 is left alone.
void TreeListObject::refresh(bool invalidateAll)
{
    measure();
    setRanges(true, true, true);
    if (m_currentLine > 0)
        selectLine(m_currentLine, false, true, false);
    if (invalidateAll)
        invalidate();
}

void TreeListObject::invalidate()
{
    WNDinvalidateRect(m_window, nullptr);
}

qrect TreeListObject::lineRect(qlong line)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong top = (line - verticalPosition()) * m_lineHeight;
    const qlong shift = (horizontalPosition() - 1) * m_unit;
    return qrect { client.left - shift, top, client.right - shift, top + m_lineHeight - 1 };
}

// xL is the column of the node's own vertical line and xI, one indent further, the centre of its
// icon. A child's xL equals its parent's xI, so the children's line hangs under the parent's icon.
// With margin 8 and indent 12, level 1 has xL 8, xI 20 and textX 28 with icons or 20 without.
TreeListObject::Geometry TreeListObject::geometryOf(const TreeNode* node, const qrect& line) const
{
    Geometry g {};
    g.x0 = static_cast<int>(line.left) + m_leftMargin;
    g.xL = g.x0 + m_indent * (node->level - 1);
    g.xI = g.xL + m_indent;
    g.textX = m_showNodeIcons ? g.xL + 2 * m_indent - 4 : g.xL + m_indent;
    return g;
}

// Used both to draw the box and to test a click on it, so the two agree. It spans the line's full
// height, which lets a click just above or below the picture count as well.
qrect TreeListObject::boxRect(const TreeNode* node, const qrect& line) const
{
    qrect image {};
    if (m_boxImage)
        m_boxImage->getRect(&image, ePicSizeOwn);
    const int w = static_cast<int>(image.right - image.left + 1);
    const Geometry g = geometryOf(node, line);
    // With m_nodeIconsPos set the box sits on the node's own vertical line and moves in with the
    // level; otherwise the boxes of all levels stand in one column at the left margin.
    const int centre = m_nodeIconsPos ? g.xL : g.x0;
    const int left = centre - w / 2;
    return qrect { left, line.top, left + w + 1, line.bottom };
}

// Shared by drawLine and the icon click test in mouse(). The icon is centred on xI, where the line
// down to the node's children starts.
qrect TreeListObject::iconRect(const TreeNode* node, const qrect& line) const
{
    qrect image {};
    const EXTBMPref* icon = node->icon ? node->icon.get() : m_defaultIcon.get();
    if (icon)
        icon->getRect(&image, ePicSizeOwn);
    const int j = std::max<int>(0, static_cast<int>(image.right - image.left + 1));
    const Geometry g = geometryOf(node, line);
    const int left = g.xI - j / 2;
    return qrect { left, line.top, left + j + 1, line.bottom };
}

// Styled text replaces the name and the prefix together. Otherwise a prefix "a" and a name "b"
// show as "a:b". Measuring and drawing both take their text from here, so widths match what is
// drawn.
std::u32string TreeListObject::shownText(const TreeNode* node) const
{
    if (!node->styled().empty())
        return node->styled();
    const std::u32string prefix = namespacePrefix(node);
    return prefix.empty() ? node->name : prefix + U":" + node->name;
}

int TreeListObject::textWidth(HDC dc, const TreeNode* node, const std::u32string& text) const
{
    auto* chars = reinterpret_cast<qchar*>(const_cast<char32_t*>(text.data()));
    // The length is passed as a 16-bit number, so longer text is cut at 32000 characters; drawLine
    // applies the same limit.
    const auto length = static_cast<qshort>(std::min<size_t>(text.size(), 32000));
    // Styled text is measured with the same flag that drawLine draws it with, so its escapes are
    // read alike in both places.
    if (!node->styled().empty()) {
        GDItextSpecStruct textLook = m_textSpec;
        GDIdrawTextStruct request {};
        request.text = chars;
        request.length = static_cast<qushort>(length);
        request.textSpec = &textLook;
        request.referenceDc = dc;
        request.flags = kJstHexParameters;
        return static_cast<int>(GDItextWidthJst(&request));
    }
    return GDItextWidth(dc, chars, length);
}

// ---------------------------------------------------------------- drawing

void TreeListObject::drawLine(HDC dc, qrect line, qlong number, bool hilite, bool withLines)
{
    // The caller must have selected the field's font into dc and filled the background. A line
    // whose node is gone, or that has nothing to show, is left as background, without box, icon or
    // connecting lines.
    TreeNode* node = nodeOfLine(number);
    if (!node || (node->name.empty() && node->styled().empty() && namespacePrefix(node).empty()))
        return;
    WNDsendMessage(m_window, kMsgNotify, kBeforeLineRequest, 0);
    std::u32string text = shownText(node);
    if (hilite && !node->styled().empty()) {
        // Colour escapes (escape, code 1, eight digits and a closing mark)
        // show in the highlight's text colour on a hilited line.
        for (size_t i = 0; i + 10 < text.size(); ++i) {
            // The loop's limit keeps i + 10, the closing mark, within the text. Eight characters
            // replace eight, so the length and the positions after them hold. text is a copy, so
            // the node keeps its own colours.
            if (text[i] == 27 && text[i + 1] == 1) {
                const std::u32string colour = U"8000000E";
                text.replace(i + 2, 8, colour);
            }
        }
    }
    const Geometry g = geometryOf(node, line);
    const int width = textWidth(dc, node, text);
    // The text itself is drawn from textX + 1, which leaves a small margin inside the highlight
    // and the focus rectangle. lineWidth counts the same margin.
    qrect textRect { g.textX, line.top, g.textX + width + 2, line.bottom };
    qcol colour = node->textColor == kUseFieldTextColor ? m_textSpec.textColor : node->textColor;
    if (hilite) {
        GDIhiliteTextStart(dc, &textRect, m_textSpec.textColor);
        // Read straight after the highlight starts, while the context still holds its text colour;
        // the text is drawn later, after the lines and pictures, and sets this colour again.
        colour = GDIgetTextColor(dc);
    }
    const int top = static_cast<int>(line.top);
    const int bottom = static_cast<int>(line.bottom);
    const int middle = top + (bottom - top) / 2;
    if (withLines && (m_showVertLines || m_showHorzLines)) {
        void* pen = GDIcreatePen(1, kLineColour, kLinePattern);
        void* previous = GDIselectObject(dc, pen);
        if (m_showVertLines) {
            // The last root is kept in m_lastRoot, while for other nodes the parent's list of
            // children tells. It decides whether a vertical line stops at the node or goes on to a
            // sibling below.
            auto isLast = [this](const TreeNode* at) {
                if (!at->parent)
                    return at == m_lastRoot;
                return at->parent->children.back().get() == at;
            };
            const TreeNode* ancestor = node;
            // Starts at the node and climbs to its root, one column to the left per step. An
            // ancestor with a later sibling needs its line carried through this row. For a level 3
            // node with xL 32 and indent 12 the columns are 32, 20 and 8.
            for (int k = node->level; k >= 1 && ancestor; --k, ancestor = ancestor->parent) {
                int x = g.xL - (node->level - k) * m_indent;
                // The column is made odd here and for the line under the icon below, so the two
                // pieces meet: a child's xL of 20 and its parent's xI of 20 both become 19.
                if (!(x & 1))
                    --x;
                if (k == node->level) {
                    // The roots hang on one line that starts at the first
                    // root's middle, as the last root's ends at its own:
                    // nothing leads into the first line from above.
                    const int from = !node->parent && number == 1 ? middle : top;
                    const int to = isLast(node) ? middle : bottom;
                    if (from < to)
                        segment(dc, x, from, x, to, true, m_lineHeight);
                } else if (!isLast(ancestor)) {
                    segment(dc, x, top, x, bottom, true, m_lineHeight);
                }
            }
        }
        if (m_showHorzLines)
            segment(dc, g.xL, middle, g.textX + 1, middle, false, m_lineHeight);
        GDIselectObject(dc, previous);
        GDIdeleteObject(pen);
    }
    // Drawn after the connecting lines so that the picture covers the place where they cross.
    if (m_boxImage && node->canToggle()) {
        qrect box = boxRect(node, line);
        // The second picture stands for the open state; an image without it shows its normal
        // picture for open and closed nodes alike.
        const ePicModes mode = node->expanded && m_boxImage->hasMode(ePicMode1) ? ePicMode1 : ePicModeNormal;
        m_boxImage->draw(dc, &box, ePicSizeOwn, mode, 0, static_cast<qulong>(-1), 0, 0, 2);
    }
    if (m_showNodeIcons) {
        // An open node gets a short line from its middle to the bottom of the row, in the column
        // where its first child's line goes on. It is drawn before the icon, which then covers its
        // upper end.
        if (m_showVertLines && node->expanded && !node->children.empty()) {
            void* pen = GDIcreatePen(1, kLineColour, kLinePattern);
            void* previous = GDIselectObject(dc, pen);
            int x = g.xI;
            if (!(x & 1))
                --x;
            segment(dc, x, top + (bottom - top + 1) / 2, x, bottom, true, m_lineHeight);
            GDIselectObject(dc, previous);
            GDIdeleteObject(pen);
        }
        EXTBMPref* icon = node->icon && !!*node->icon ? node->icon.get() : m_defaultIcon.get();
        if (icon && !!*icon) {
            qrect box = iconRect(node, line);
            // Mode 1 ties the icon's second picture to the node being open, mode 2 to its line
            // being the current one. With other modes the normal picture is used.
            const bool linked
                = (m_nodeIconMode == 1 && node->expanded) || (m_nodeIconMode == 2 && number == m_currentLine);
            const ePicModes mode = linked && icon->hasMode(ePicMode1) ? ePicMode1 : ePicModeNormal;
            icon->draw(dc, &box, ePicSizeOwn, mode, 0, static_cast<qulong>(-1), 0, 0, 2);
        }
    }
    auto* chars = reinterpret_cast<qchar*>(text.data());
    const auto length = static_cast<qshort>(std::min<size_t>(text.size(), 32000));
    const int fontHeight = GDIfontHeight(&m_textSpec.fnt);
    // Centres the font's height in the line: 16 pixels and a font of 13 leave 3, so the text
    // starts 1 below the top.
    const int textY = top + (bottom - top - fontHeight + 1) / 2;
    if (!node->styled().empty()) {
        GDItextSpecStruct textLook = m_textSpec;
        textLook.textColor = colour;
        GDIdrawTextStruct request {};
        request.dc = dc;
        request.x = g.textX + 1;
        request.y = textY;
        request.text = chars;
        request.length = static_cast<qushort>(length);
        request.textSpec = &textLook;
        request.flags = kJstHexParameters;
        // The setting is made without a context, so it is not confined to this line. It is put
        // back right after the text, or the styled lines drawn next would be affected.
        if (hilite)
            GDIuseStyledTextColors(0);
        GDIdrawTextJst(&request);
        if (hilite)
            GDIuseStyledTextColors(1);
    } else {
        GDIsetTextColor(dc, colour);
        GDIdrawText(dc, g.textX + 1, textY, chars, length, 0);
    }
    // Closes the highlight begun above, with the same rectangle and colour; the focus rectangle is
    // drawn after it so that it stays on top.
    if (hilite)
        GDIhiliteTextEnd(dc, &textRect, m_textSpec.textColor);
    if (m_focused && number == m_currentLine) {
        GDIsetTextColor(dc, hilite ? kColorHighlightText : m_textSpec.textColor);
        GDIsetBkColor(dc, hilite ? kColorHighlight : m_backColor);
        GDIdrawFocusRect(dc, &textRect);
    }
}

void TreeListObject::paint()
{
    qrgn region;
    // The update region has to be fetched before painting begins, since beginning to paint clears
    // it.
    WNDgetUpdateRgn(m_window, &region);
    WNDpaintStruct state {};
    WNDbeginPaint(m_window, &state);
    HDC windowDc = state.dc;
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    const int first = verticalPosition();
    // One line more than fits whole, for the part of a line at the bottom. A client of 100 pixels
    // with lines of 16 holds 6 whole lines, and line first + 6 fills the last 4 pixels.
    const int last = first + pageLines();
    qrect client {};
    WNDgetClientRect(m_window, &client);
    qrect bounds {};
    GDIgetRgnBox(&region, &bounds);
    // Each line is drawn whole into the off-screen bitmap and reaches the
    // window in one copy; the memory context, and the font selected into
    // it, serve every line.
    void* offscreen = nullptr;
    void* dc = nullptr;
    void* previousFont = nullptr;
    const int count = lineCount();
    for (int line = first; line <= last && (first != 0 || last != 0); ++line) {
        qrect rect = lineRect(line);
        // The lines below the tree's last line show only the background:
        // they are filled, and copied to the window, as one.
        const bool blank = line > count;
        if (blank)
            rect.bottom = lineRect(last).bottom;
        // The line's own rectangle is shifted by the horizontal scroll, so the area to fill takes
        // its sides from the client instead; otherwise a strip at the right would stay unpainted.
        qrect full { client.left, rect.top, client.right, rect.bottom };
        if (!GDIrectInRegion(&region, &full))
            continue;
        qrect paintArea = full;
        // The update region's box is inclusive already: its last column
        // and row are painted too.
        qrect clip = bounds;
        // The first line drawn starts from the window's context; the ones after it pass the memory
        // context and the handle already obtained, so the same bitmap is used again.
        void* target = offscreen ? dc : windowDc;
        void* next = GDIoffscreenPaintBegin(offscreen, target, paintArea, clip);
        // A line that could not be started is passed over. offscreen and dc keep their earlier
        // values, so the clean-up after the loop still matches what was obtained.
        if (!next)
            continue;
        // Done once, when the memory context is first obtained; previousFont is needed to restore
        // it after the loop.
        if (!offscreen)
            previousFont = GDIselectObject(target, font);
        offscreen = next;
        dc = target;
        // The line is drawn in window coordinates (the dotted lines keep
        // their phase from line to line); the memory context's origin goes
        // back to 0 before its contents are copied to the window.
        SetViewportOrgEx(static_cast<HDC>(dc), static_cast<int>(-full.left), static_cast<int>(-full.top), nullptr);
        // The fill takes its colour from the context's text colour, so that is set to the
        // background first. drawLine sets the colour for the text again.
        GDIsetTextColor(dc, m_backColor);
        GDIfillRect(dc, &full, GDIgetStockBrush(4));
        if (!blank)
            drawLine(static_cast<HDC>(dc), rect, line, line == m_currentLine);
        SetViewportOrgEx(static_cast<HDC>(dc), 0, 0, nullptr);
        // The blank area already reached down to the last line's bottom, so there is nothing left
        // to paint.
        if (blank)
            break;
    }
    // Stays null when no line met the update region. The old font goes back before the context is
    // given up, so the field's font is no longer selected when it is deleted.
    if (offscreen) {
        GDIselectObject(dc, previousFont);
        GDIoffscreenPaintEnd(offscreen);
    }
    GDIdeleteObject(font);
    WNDendPaint(m_window, &state);
}

// ---------------------------------------------------------------- selecting

void TreeListObject::repaintLine(qlong line, bool drawNow)
{
    if (line < 1)
        return;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    qrect rect = lineRect(line);
    qrect full { client.left, rect.top, client.right, rect.bottom };
    // Without drawNow the line is only marked, and paint() draws it later. With it the line is
    // drawn straight to the window, for callers that want the change seen before an event runs.
    if (!drawNow) {
        WNDinvalidateRect(m_window, &full);
        return;
    }
    HDC dc = WNDstartDraw(m_window);
    if (!dc)
        return;
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    void* previous = GDIselectObject(dc, font);
    GDIsetTextColor(dc, m_backColor);
    GDIfillRect(dc, &full, GDIgetStockBrush(4));
    drawLine(dc, rect, line, line == m_currentLine);
    GDIselectObject(dc, previous);
    GDIdeleteObject(font);
    WNDendDraw(m_window, dc);
}

// Makes a line the current one in both the list and the field. When it is out of view, up puts it
// at the top of the window, otherwise it goes to the bottom. No event is raised here; callers do
// that afterwards.
void TreeListObject::selectLine(qlong line, bool drawNow, bool makeVisible, bool up)
{
    // Capped at the last line; a tree without lines keeps line 1, which
    // names no node.
    line = std::min<qlong>(line, std::max<qlong>(lineCount(), 1));
    // The list takes only rows it has. A line of 0, meaning no current line, is kept in
    // m_currentLine alone.
    if (line != m_lines.getCurRow() && line >= 1 && line <= lineCount())
        m_lines.setCurRow(line);
    // While repainting is put off, the line is just noted: neither the scroll position nor the
    // window changes.
    if (m_deferRepaint) {
        m_currentLine = line;
        return;
    }
    if (makeVisible && line >= 1) {
        const int first = verticalPosition();
        const int visible = pageLines();
        if (line < first || line > first + visible - 1) {
            const qlong target = up ? line : std::max<qlong>(1, line - (visible - 1));
            // Scrolling comes before the repaints below, because lineRect works out a line's place
            // from the scroll position.
            scroll(WM_VSCROLL, 4, target);
        }
    }
    const qlong old = std::max<qlong>(1, m_currentLine);
    const qlong now = std::max<qlong>(1, line);
    // Set before the two repaints, since repaintLine highlights whichever line equals
    // m_currentLine: the old line loses its highlight and the new one gains it.
    m_currentLine = line;
    if (old != now) {
        repaintLine(old, drawNow);
        repaintLine(now, drawNow);
    }
}

// Serves the scroll messages and also key and selectLine, which pass the same codes directly.
// Codes 0 and 1 move one step, 2 and 3 a page, 4 and 5 go to thumb, 6 and 7 to the ends.
qlong TreeListObject::scroll(qlong message, qlong code, qlong thumb)
{
    const qshort bar = message == WM_VSCROLL ? kBarVertical : kBarHorizontal;
    int position = 0;
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    WNDgetScrollPos(m_window, bar, &position);
    WNDgetScrollRange(m_window, bar, &minimum, &maximum, &page);
    // The last position is the one that shows a full page: 20 lines with a page of 6 stop at 15,
    // which shows 15 to 20.
    if (minimum < maximum)
        maximum = maximum + 1 - page;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const int k = bar == kBarVertical ? static_cast<int>(client.bottom - client.top + 1) / m_lineHeight
                                      : static_cast<int>(client.right - client.left + 1) / m_unit;
    qlong target = position;
    switch (code) {
    case 0:
        target = position - 1;
        break;
    case 1:
        target = position + 1;
        break;
    case 2:
        target = position - k;
        break;
    case 3:
        target = position + k;
        break;
    case 4:
    case 5:
        target = thumb;
        break;
    case 6:
        target = minimum;
        break;
    case 7:
        target = maximum;
        break;
    case 8:
        return 0;
    default:
        return 0;
    }
    // When the content is shorter than a page the maximum falls below the minimum: 3 lines with a
    // page of 6 give -2. Raising it to the minimum keeps the bounds in the order clamp requires
    // and the position at the start.
    target = std::clamp<qlong>(target, minimum, std::max(minimum, maximum));
    if (target == position)
        return 1;
    WNDsetScrollPos(m_window, bar, target, 1);
    if (bar == kBarVertical)
        WNDscrollWindow(m_window, 0, static_cast<int>(position - target) * m_lineHeight);
    else
        WNDscrollWindow(m_window, static_cast<int>(position - target) * m_unit, 0);
    return 1;
}

// ---------------------------------------------------------------- keys

qlong TreeListObject::key(LPARAM lParam)
{
    // Returns 0 for a key that is used up here, even if nothing changes, and 1 for one that is
    // left to others.
    auto* pressed = reinterpret_cast<qkey*>(lParam);
    if (!pressed || !m_focused)
        return 1;
    const qulong v = pressed->getVChar();
    TreeNode* current = nodeOfLine(m_currentLine);
    // Left on a closed node goes to its parent and on an open one closes it; right opens a closed
    // node and on an open one goes to its first child. With no current node both keys fall through
    // to the horizontal scrolling below.
    if ((v == vcLeft || v == vcRight) && current) {
        if (!current->expanded) {
            if (v == vcLeft) {
                if (current->parent) {
                    selectLine(lineOf(current->parent), true, true, true);
                    // Raised last, after the selection is complete: the event runs at once and its
                    // handler may replace the tree, so no node is touched after it.
                    raise(kEventNodeClick, current->parent, true);
                }
            } else {
                toggle(m_currentLine);
            }
        } else if (v == vcRight && !current->children.empty()) {
            TreeNode* child = current->children.front().get();
            selectLine(lineOf(child), true, true, false);
            raise(kEventNodeClick, child, true);
        } else {
            toggle(m_currentLine);
        }
        return 0;
    }
    if (m_disabled)
        return 0;
    if (const qulong character = pressed->getPChar()) {
        // A space gives a field without a current line its first one. Other characters are used up
        // without effect.
        if (character == U' ' && m_currentLine == 0 && lineCount() > 0) {
            selectLine(1, true, true, false);
            raise(kEventNodeClick, nodeOfLine(1), true);
        }
        return 0;
    }
    const qlong lines = lineCount();
    const qlong page = pageLines();
    qlong target = -1;
    bool up = false;
    switch (v) {
    case vcUp:
        target = m_currentLine - 1;
        up = true;
        break;
    case vcDown:
        target = m_currentLine + 1;
        break;
    case vcPageUp:
        target = m_currentLine - page;
        up = true;
        break;
    case vcPageDown:
        target = m_currentLine + page;
        break;
    case vcHome:
        target = 1;
        up = true;
        break;
    case vcEnd:
        target = lines;
        break;
    case vcReturn:
        if (pressed->isShift() || pressed->isControl())
            return 1;
        raise(kEventNodeDoubleClick, current, true);
        return 0;
    case vcBack:
        return 0;
    case vcLeft:
        scroll(WM_HSCROLL, 0, 0);
        return 0;
    case vcRight:
        scroll(WM_HSCROLL, 1, 0);
        return 0;
    case kKeyPageLeft:
        scroll(WM_HSCROLL, 2, 0);
        return 0;
    case kKeyPageRight:
        scroll(WM_HSCROLL, 3, 0);
        return 0;
    default:
        return 1;
    }
    // An empty tree must leave here, because the clamp below would get an upper bound of 0 under
    // its lower bound of 1.
    if (lines < 1)
        return 0;
    target = std::clamp<qlong>(target, 1, lines);
    // At either end the target equals the current line, so holding a key down there raises no
    // further events.
    if (target != m_currentLine) {
        selectLine(target, true, true, up);
        raise(kEventNodeClick, nodeOfLine(target), true);
    }
    return 0;
}

// ---------------------------------------------------------------- mouse

qlong TreeListObject::mouse(qlong message, LPARAM lParam)
{
    // The two halves of lParam are signed 16-bit numbers. The casts keep the sign, which matters
    // while the mouse is captured and can be left of or above the window: 0xFFFF is -1.
    const int x = static_cast<qshort>(lParam & 0xFFFF);
    const int y = static_cast<qshort>((lParam >> 16) & 0xFFFF);
    const bool shift = qkey::getkeystate(kbShift);
    const bool control = qkey::getkeystate(kbControl);
    const int first = verticalPosition();
    const qlong lines = lineCount();
    switch (message) {
    case WM_LBUTTONDOWN: {
        const qlong line = first + (y >= 0 ? y / m_lineHeight : -1);
        TreeNode* node = nodeOfLine(line);
        // The box is tested before the disabled state, so nodes can be opened and closed in a
        // disabled field. Leaving before the capture means the release raises no node click.
        if (node && m_boxImage && node->canToggle() && inside(boxRect(node, lineRect(line)), x, y)) {
            toggle(line);
            return 1;
        }
        if (m_disabled)
            return 1;
        WNDsetCapture(m_window, kWNDcaptureMouse);
        m_captured = true;
        if (line >= 1 && line <= lines) {
            // Keeps the line that was current before the press, to go back to if the field is
            // disabled while the button is down.
            m_mouseDownLine = m_currentLine;
            // A press on the current line is only noted, and the release completes it; a drag that
            // starts from it clears the note. A press on another line selects it at once and sets
            // the anchor, without which moving the mouse selects nothing.
            if (line == m_currentLine && !shift && !control) {
                m_pendingLine = line;
            } else if (!shift && !control) {
                m_anchorLine = line;
                selectLine(line, false, true, line < m_currentLine);
            }
        }
        return 1;
    }
    case 0:
    case WM_MOUSEMOVE: {
        if (!m_captured)
            return 1;
        qrect client {};
        WNDgetClientRect(m_window, &client);
        // Message 0 shares the code for moves but acts only while the pointer is outside the
        // client, where the selection can go on past the edge.
        if (message == 0 && inside(client, x, y))
            return 1;
        // The field was disabled during the press: the capture is given up, the state of the press
        // cleared and the earlier line selected again.
        if (m_disabled) {
            WNDreleaseCapture(kWNDcaptureMouse);
            m_captured = false;
            m_anchorLine = 0;
            m_pendingLine = 0;
            if (m_mouseDownLine > 0)
                selectLine(m_mouseDownLine, false, true, false);
            m_mouseDownLine = -1;
            return 1;
        }
        if (!m_anchorLine)
            return 1;
        int at = y;
        if (y < client.top) {
            at = static_cast<int>(client.top) - 1;
            WNDupdateWindow(m_window);
        } else if (y > client.bottom) {
            // However far below the mouse is, the point counts as one pixel past the client. With
            // 96 pixels and lines of 16 that is 96 / 16 = 6, the line just under the page, so the
            // selection moves on by one line a message. Pending painting is finished first.
            at = static_cast<int>(client.bottom) + 1;
            WNDupdateWindow(m_window);
        }
        const qlong line = std::min<qlong>(first + at / m_lineHeight, lines);
        if (line >= 1 && line != m_currentLine)
            selectLine(line, false, true, line < m_currentLine);
        return 1;
    }
    case WM_LBUTTONUP: {
        TreeNode* current = nodeOfLine(m_currentLine);
        if (m_showNodeIcons && current && inside(iconRect(current, lineRect(m_currentLine)), x, y)) {
            // The capture is let go while the event's handler runs and taken again after it.
            // m_captured stays set meanwhile, so the block below still completes the press.
            const bool had = m_captured;
            if (had)
                WNDreleaseCapture(kWNDcaptureMouse);
            const qulong tree = m_trees;
            // The handler may clear the tree, so current is not used after this; the node click
            // below looks its node up again by line.
            raise(kEventIconClick, current, true);
            if (had)
                WNDsetCapture(m_window, kWNDcaptureMouse);
            // New data given by the event's handler made its own current
            // line; the line pressed was one of the old tree.
            if (m_trees != tree)
                m_pendingLine = 0;
        }
        if (m_captured) {
            // The state of the press is cleared before the click is raised, so a handler that runs
            // at once does not meet a press still in progress.
            WNDreleaseCapture(kWNDcaptureMouse);
            m_captured = false;
            m_anchorLine = 0;
            m_mouseDownLine = -1;
            if (m_pendingLine > 0)
                selectLine(m_pendingLine, true, true, false);
            m_pendingLine = 0;
            raise(kEventNodeClick, nodeOfLine(m_currentLine), true);
        }
        return 1;
    }
    case WM_LBUTTONDBLCLK: {
        // The toggle can change the lines and the current one, so the event below asks again for
        // the current line's node instead of keeping one from before.
        const qlong line = first + (y >= 0 ? y / m_lineHeight : -1);
        if (line == m_currentLine)
            toggle(line);
        if (m_currentLine > 0)
            raise(kEventNodeDoubleClick, nodeOfLine(m_currentLine), true);
        return 1;
    }
    default:
        return 1;
    }
}

// ---------------------------------------------------------------- drag

qlong TreeListObject::drag(WPARAM wParam, LPARAM lParam)
{
    // Answers -1 for requests it does not deal with, in design mode and without a record.
    auto* record = reinterpret_cast<tTULBdrag*>(lParam);
    if (m_design || !record)
        return -1;
    switch (wParam) {
    case kDragBuildImage: {
        // A drag has begun from the pressed line, so the release must no longer complete the press
        // as a selection.
        m_pendingLine = 0;
        qpoint point = record->currentPoint;
        // The record's point is relative to the screen; lines are found in the window's own
        // coordinates.
        WNDmapWindowPoint(nullptr, m_window, &point);
        const qlong line = verticalPosition() + (point.y >= 0 ? point.y / m_lineHeight : -1);
        if (!nodeOfLine(line))
            return 1;
        qrect client {};
        WNDgetClientRect(m_window, &client);
        const int width = static_cast<int>(client.right - client.left + 1);
        HDC screen = GetDC(m_window);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, m_lineHeight);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        qrect all { 0, 0, width - 1, m_lineHeight - 1 };
        // The same colour is given to GDImaskFromBitmap below to tell the background from the
        // line, so the two must be changed together.
        GDIsetTextColor(memory, 0xFFFFFF);
        GDIfillRect(memory, &all, GDIgetStockBrush(4));
        void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        void* previousFont = GDIselectObject(memory, font);
        qrect rect = lineRect(line);
        // The bitmap is one line high, so the line is moved up to start at 0. Its left edge keeps
        // the horizontal scroll, and the image shows the same part of the line as the window.
        const qlong top = rect.top;
        rect.top -= top;
        rect.bottom -= top;
        drawLine(memory, rect, line, false, false);
        GDIselectObject(memory, previousFont);
        GDIdeleteObject(font);
        // Has to run while the bitmap is still selected into the memory context, which is where
        // the mask is made from.
        record->imageMask = GDImaskFromBitmap(memory, width, m_lineHeight, 0xFFFFFF);
        // Takes the bitmap out of the context before that is deleted. The bitmap itself is not
        // deleted here, because the record carries it away as its image.
        SelectObject(memory, previous);
        DeleteDC(memory);
        ReleaseDC(m_window, screen);
        record->flags |= kDragFlagImageUsed;
        record->imageRect = qrect { 0, 0, width - 1, m_lineHeight - 1 };
        record->image = bitmap;
        const qrect lineArea = lineRect(line);
        // Measured from the pointer to the line's left and bottom edges: a point at 25, 40 on a
        // line from 32 to 47 gives -25 and 7.
        record->imageOffset = qpoint { -point.x, lineArea.bottom - point.y };
        return 1;
    }
    case kDragCanStartAtPress:
        return 0;
    case kDragSetValue: {
        TreeNode* node = nodeOfLine(m_currentLine);
        if (record->dragType) {
            EXTfldval type(record->dragType);
            type.setLong(1);
        }
        // The value is a list of one row describing the current line's node. The order of the
        // addCol calls fixes the column numbers used below. Without a node the row holds 0 and two
        // empty texts.
        if (record->dragValue) {
            EXTqlist list(listOrdinary);
            str31 name;
            name.set(reinterpret_cast<const qchar*>(U"ident"), 5, 2);
            list.addCol(fftInteger, 0, 0, &name);
            name.set(reinterpret_cast<const qchar*>(U"tag"), 3, 2);
            list.addCol(fftCharacter, 0, 255, &name);
            name.set(reinterpret_cast<const qchar*>(U"name"), 4, 2);
            list.addCol(fftCharacter, 0, 255, &name);
            const qlong row = list.insertRow(0, nullptr, 0);
            EXTfldval cell;
            cell.setLong(node ? node->ident : 0);
            list.putColVal(row, 1, cell);
            setValueText(cell, node && node->hasTag() ? node->tagText() : std::u32string());
            list.putColVal(row, 2, cell);
            setValueText(cell, node ? node->name : std::u32string());
            list.putColVal(row, 3, cell);
            EXTfldval value(record->dragValue);
            value.setList(&list, qtrue);
        }
        return 1;
    }
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- dispatch

qlong TreeListObject::viewMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info, bool& handled)
{
    // Assumed true and taken back by the messages that should also go on to others. Focus,
    // colours, text and position changes do their work here and still report false.
    handled = true;
    switch (message) {
    case WM_PAINT:
        paint();
        return 1;
    case WM_ERASEBKGND:
        // Outside design mode erasing is skipped, since paint() fills the background of the lines
        // and of the area below them itself.
        if (m_design)
            break;
        return 1;
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // The page sizes depend on the client's size, so the ranges are worked out again unless
        // flag 0x1 is set and 0x20 is not. A null position is treated as a change.
        if (!position || !(position->flags & 0x1) || (position->flags & 0x20)) {
            measure();
            computeLineHeight();
            setRanges(true, true, true);
        }
        handled = false;
        return 0;
    }
    case WM_KEYDOWN:
        return key(lParam);
    case WM_KEYUP:
        return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The low 16 bits of wParam are the scroll code and lParam the position for the codes that
        // go to one.
        return scroll(message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam));
    case 0:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return mouse(message, lParam);
    case kMsgEnabled:
    case kMsgDisabled:
        m_disabled = message == kMsgDisabled;
        invalidate();
        return 1;
    case kMsgColoursChanged: {
        EXTfldval value;
        // If the property cannot be read the field keeps the background colour it has.
        if (ECOgetProperty(m_window, kPropBackColor, value))
            m_backColor = static_cast<qcol>(value.getLong());
        invalidate();
        handled = false;
        return 0;
    }
    case kMsgTextSpec:
        if (const auto* textLook = reinterpret_cast<const GDItextSpecStruct*>(lParam)) {
            m_textSpec.fnt = textLook->fnt;
            m_textSpec.style = textLook->style;
            m_textSpec.jst = textLook->jst;
            m_textSpec.textColor = textLook->textColor;
        }
        // Widths measured in the old font are no use, so they are dropped before measuring. The
        // line height is found before setRanges, which divides the client's height by it to get
        // the page.
        forgetWidths();
        computeLineHeight();
        measure();
        setRanges(true, true, true);
        invalidate();
        handled = false;
        return 0;
    case kMsgDrag:
        return drag(wParam, lParam);
    case kMsgFocus:
        // key() ignores keys while this is false, and drawLine shows the focus rectangle only when
        // it is true, hence the repaint.
        m_focused = wParam != 0;
        invalidate();
        handled = false;
        return 0;
    default:
        break;
    }
    (void)info;
    handled = false;
    return 0;
}

} // namespace lindorv
