/*
 * Runs a table field spread over three child windows: column headings at the top, row headings at
 * the left, and the cells, whose contents come from a list. Row and column sizes are a default
 * plus records for the exceptions, summed in a binary indexed tree so that an offset is found
 * without walking the rows. Offsets are content coordinates, and the first row or column a pane
 * shows is the fixed count plus a scroll position counted in rows or columns, not pixels. After a
 * change the order is counts, pane layout, scroll ranges, redraw, since later steps use what
 * earlier ones set. Painting leaves the current cell out while an editor is active, and the editor
 * is placed once the paint has ended.
 */
#include "grid_field.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "component_common.h"
#include "tulbgui/borders.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/theme.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbgui/window_services.h"
#include "tulbmain/component_messages.h"
#include "vx/screen_view.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr qulong kPaneFlags = 0x40000;
constexpr qulong kCursorRowDivider = 15;
constexpr qulong kCursorColumnDivider = 16;
// The smallest height or width, in pixels, that a drag of a divider can give a row or column.
constexpr qlong kMinimumExtent = 4;
// Distance at which a point still counts as on a divider: with an edge at 32, the positions 30 to
// 34 hit it.
constexpr qlong kDividerSlop = 2;
constexpr qlong kRedrawNow = 2;
constexpr qlong kRedrawErase = 16;

// One flag for the whole process; lineColor reads it before it asks for a theme colour.
bool g_themesAvailable = false;

} // namespace

// State shared by the grids of the process, made on the first call. It carries the depth of
// running cell-change notifications, the resizing mark and the flag that lets setCurrentCell
// scroll, so a change made through one grid is seen by the others.
GridProcessState& gridState()
{
    static GridProcessState state;
    return state;
}

void GridField::setThemesAvailable(bool on)
{
    g_themesAvailable = on;
}

// ---------------------------------------------------------------- paint keys

void CellPaintKey::addBytes(const void* data, size_t size)
{
    // Read as unsigned char so that a byte of 0x80 or more is not sign-extended when it is widened
    // to a key value.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        add(static_cast<qulong>(bytes[i]));
}

// ---------------------------------------------------------------- extent records

size_t GridExtentList::lowerBound(qlong index) const
{
    // Gives the position of the first record whose index is not smaller than the one asked for, or
    // the record count when there is none: with indexes 2, 5 and 9, asking for 5 gives 1, for 6
    // gives 2 and for 10 gives 3. The search runs over m_keys, a plain copy of the indexes that is
    // refilled here after it was marked invalid.
    if (!m_keysValid) {
        m_keys.resize(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            m_keys[i] = m_records[i].index;
        // Set after the copy is complete, so that a failed allocation leaves the keys marked
        // invalid.
        m_keysValid = true;
    }
    return static_cast<size_t>(std::lower_bound(m_keys.begin(), m_keys.end(), index) - m_keys.begin());
}

// Lookup for callers that may write to the record. Nothing reports the write itself, so the
// position is noted in m_handedOut and syncHandedOut compares it later. The pointer must not be
// kept across an add, which can move the records.
GridExtentRecord* GridExtentList::find(qlong index)
{
    const auto at = m_records.begin() + static_cast<ptrdiff_t>(lowerBound(index));
    if (at == m_records.end() || at->index != index)
        return nullptr;
    // The caller may change the extent: the record is checked on the next
    // use of the sums. A long backlog is cheaper as a rebuild.
    if (m_sumsValid) {
        // The same position may be noted many times, so the backlog grows with the lookups and not
        // with the number of records. At 4096 entries it is dropped and the next sumBelow builds
        // the tree anew.
        if (m_handedOut.size() >= 4096) {
            m_handedOut.clear();
            m_sumsValid = false;
        } else {
            m_handedOut.push_back(static_cast<size_t>(at - m_records.begin()));
        }
    }
    return &*at;
}

// Read-only lookup: it notes nothing for checking, so reading an extent costs the sums no later
// work.
const GridExtentRecord* GridExtentList::find(qlong index) const
{
    const size_t at = lowerBound(index);
    return at < m_records.size() && m_records[at].index == index ? &m_records[at] : nullptr;
}

// Inserts without looking for a record of the same index; setRowHeight and setColumnWidth search
// first and come here only when there is none. The records stay sorted by index, which the binary
// searches rely on.
GridExtentRecord& GridExtentList::add(qlong index, qlong extent)
{
    // Behind the last record whose index is not larger: records of equal
    // index keep their order of arrival.
    lowerBound(index);
    // The lowerBound call before this is made for its side effect: it refills m_keys if needed,
    // and a position in the keys is then also the position in the records.
    const auto keyAt = std::upper_bound(m_keys.begin(), m_keys.end(), index);
    const auto at = m_records.begin() + (keyAt - m_keys.begin());
    GridExtentRecord record;
    record.index = index;
    record.extent = extent;
    // The short path needs valid sums and a place at the very end, since an insertion in the
    // middle would shift the positions the tree is built on.
    if (m_sumsValid && at == m_records.end()) {
        // Scrolling down a list adds its records at the end: the tree grows
        // by one node instead of being rebuilt.
        syncHandedOut();
        // Tree nodes count from 1. The changes noted so far were brought into the tree just
        // before, because the new node is computed from the existing ones.
        const size_t node = m_records.size() + 1;
        const qlong value = index >= 0 ? extent : 0;
        // Sum of the first k records. The expression k & (~k + 1) is the lowest set bit of k, so k
        // = 6 adds node 6, then node 4, then ends at 0.
        auto prefix = [this](size_t k) {
            qlong sum = 0;
            for (; k > 0; k -= k & (~k + 1))
                sum += m_extentTree[k];
            return sum;
        };
        // Node k covers as many records as its lowest set bit, ending at record k. For node 6 that
        // is two, records 5 and 6, so the part already present is prefix(5) - prefix(4), the
        // extent of record 5.
        const qlong covered = prefix(node - 1) - prefix(node - (node & (~node + 1)));
        m_extentTree.push_back(value + covered);
        m_treeExtents.push_back(value);
        // Records of negative index are not counted, in step with their zero extent in the tree.
        m_countSums.push_back(m_countSums.back() + (index >= 0 ? 1 : 0));
        // Keys left behind by a failed allocation are made again.
        m_keysValid = false;
        m_records.push_back(record);
        m_keys.push_back(index);
        m_keysValid = true;
        return m_records.back();
    }
    // The insertion shifts the records behind it, so the tree and the noted positions no longer
    // match; both are given up and the next sumBelow rebuilds them.
    m_sumsValid = false;
    m_handedOut.clear();
    // Marked invalid until both insertions have succeeded: if the second one throws, the keys
    // would otherwise be one short.
    m_keysValid = false;
    GridExtentRecord& added = *m_records.insert(at, record);
    m_keys.insert(keyAt, index);
    m_keysValid = true;
    return added;
}

// Builds the tree and the running counts in one pass over the records. Extents 10, 20, 30, 40 give
// the nodes 10, 30, 30, 100: node 2 holds records 1 and 2, node 4 holds the first four.
void GridExtentList::buildSums() const
{
    const size_t n = m_records.size();
    m_extentTree.assign(n + 1, 0);
    m_treeExtents.resize(n);
    m_countSums.resize(n + 1);
    m_countSums[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        // Records of negative index lie outside the table.
        const bool inside = m_records[i].index >= 0;
        // The extents the tree currently contains are kept beside it, so that syncHandedOut can
        // tell by how much a record has changed since.
        m_treeExtents[i] = inside ? m_records[i].extent : 0;
        m_countSums[i + 1] = m_countSums[i] + (inside ? 1 : 0);
        // Linear construction: each node passes its sum to its parent.
        const size_t node = i + 1;
        m_extentTree[node] += m_treeExtents[i];
        // Adding the lowest set bit leads to the parent: 1 to 2, 2 to 4, 3 to 4. Children have
        // smaller numbers than their parent, so a node is complete by the time the loop reaches
        // it.
        const size_t parent = node + (node & (~node + 1));
        if (parent <= n)
            m_extentTree[parent] += m_extentTree[node];
    }
    // The tree has just been read from the records themselves, so earlier notes have nothing left
    // to tell.
    m_handedOut.clear();
    m_sumsValid = true;
}

// Brings records changed through a handed-out pointer into the tree without a rebuild, by adding
// the difference to the nodes that cover them. If record 3 of four goes from 30 to 35, nodes 3 and
// 4 gain 5.
void GridExtentList::syncHandedOut() const
{
    const size_t n = m_records.size();
    for (const size_t position : m_handedOut) {
        if (position >= n)
            continue;
        const qlong wanted = m_records[position].index >= 0 ? m_records[position].extent : 0;
        const qlong delta = wanted - m_treeExtents[position];
        // A record that was only looked at, or a position noted twice and already handled, has no
        // difference left.
        if (delta == 0)
            continue;
        m_treeExtents[position] = wanted;
        for (size_t node = position + 1; node <= n; node += node & (~node + 1))
            m_extentTree[node] += delta;
    }
    m_handedOut.clear();
}

// Gives the total extent and the number of the records with an index from 0 to n - 1. The caller
// fills the gap with the default size for indexes without a record. The sums are brought up to
// date first, which is why this const method may change the cached members.
void GridExtentList::sumBelow(qlong n, qlong& total, qlong& count) const
{
    if (!m_sumsValid)
        buildSums();
    else if (!m_handedOut.empty())
        syncHandedOut();
    const size_t below = lowerBound(n);
    qlong sum = 0;
    // Walks down by removing the lowest set bit. With three records below n, it adds node 3
    // (record 3) and node 2 (records 1 and 2).
    for (size_t node = below; node > 0; node -= node & (~node + 1))
        sum += m_extentTree[node];
    total = sum;
    count = m_countSums[below];
}

// ---------------------------------------------------------------- construction

GridField::GridField(HWND window, qlong componentId)
    : FieldObject(window, componentId)
{
    // Allocated without throwing, so m_list may be null; the methods that use the list test it
    // first.
    m_list = new (std::nothrow) EXTqlist(listOrdinary);
    WNDborderStruct none {};
    WNDprocClass* proc = WNDgetProcInst(window);
    m_topPane = static_cast<HWND>(WNDaddWindowComponent(
        window, kWNDcomponentHorzHeading, kWNDshownChildStyle, kPaneFlags, proc, qlong { 16 }, &none));
    m_leftPane = static_cast<HWND>(WNDaddWindowComponent(
        window, kWNDcomponentVertHeading, kWNDshownChildStyle, kPaneFlags, proc, qlong { 40 }, &none));
    m_cellPane = static_cast<HWND>(
        WNDaddWindowComponent(window, kWNDcomponentMain, kWNDshownChildStyle, kPaneFlags, proc, qlong { 16 }, &none));
    // The counts come first because layoutPanes shows or hides the heading panes by them and
    // setScrollRanges derives the ranges from them.
    refreshCounts();
    layoutPanes();
    setScrollUnits(m_defaultColumnWidth, m_defaultRowHeight);
    setScrollRanges();
}

// The list goes first, then the child windows, then the cached brush, which is a GDI object and
// would otherwise leak.
GridField::~GridField()
{
    emptyList();
    for (HWND pane : { m_topPane, m_leftPane, m_cellPane })
        if (pane)
            WNDdestroyWindow(pane);
    if (m_fillBrush)
        DeleteObject(m_fillBrush);
}

// Frees the list only if the grid owns it; a list that belongs to someone else is merely
// forgotten. Either way m_list is null afterwards, so setPrimaryData has to supply a new one.
void GridField::emptyList()
{
    // A list object only frees its rows when given the nil constant.
    if (m_ownsList && m_list) {
        *m_list = qnil;
        delete m_list;
    }
    m_list = nullptr;
}

// A null window gives an all-zero rectangle. Edges are inclusive here, so a pane 100 pixels high
// has top 0 and bottom 99.
void GridField::clientOf(HWND window, qrect& rect) const
{
    rect = {};
    if (window)
        WNDgetClientRect(window, &rect);
}

// ---------------------------------------------------------------- geometry

qlong GridField::rowOffset(qlong n) const
{
    // Distance from the top of the table to row n, counted from 0; it is also the height of the
    // first n rows. With a default of 16 and one record giving row 2 a height of 30, rowOffset(5)
    // is 30 + (5 - 1) * 16 = 94. The row count is not consulted, so an n past the end goes on with
    // the default height.
    if (n <= 0)
        return 0;
    qlong total = 0;
    qlong count = 0;
    m_rows.sumBelow(n, total, count);
    return total + (n - count) * m_defaultRowHeight;
}

qlong GridField::columnOffset(qlong n) const
{
    // Works as rowOffset does, with the column records and the default width.
    if (n <= 0)
        return 0;
    qlong total = 0;
    qlong count = 0;
    m_columns.sumBelow(n, total, count);
    return total + (n - count) * m_defaultColumnWidth;
}

// The row counts from 0. A row without a record has the default height, so changing the default
// resizes those rows at once.
qlong GridField::rowHeightOf(qlong i) const
{
    const GridExtentRecord* record = m_rows.find(i);
    return record ? record->extent : m_defaultRowHeight;
}

qlong GridField::columnWidthOf(qlong i) const
{
    const GridExtentRecord* record = m_columns.find(i);
    return record ? record->extent : m_defaultColumnWidth;
}

// Sets the height of a row counted from 0. With relayout false only the record changes, which lets
// a caller set many rows and lay out once at the end; the screen then stays as it was until the
// caller redraws.
void GridField::setRowHeight(qlong i, qlong height, bool relayout)
{
    if (i < 0)
        return;
    // While no row differs from the default, a request for the default height needs no record and
    // keeps the quick uniform calculations.
    if (m_uniformRowHeights && height == m_defaultRowHeight)
        return;
    // From here on visibleRowCount adds up real heights and setScrollRanges sets no page size.
    m_uniformRowHeights = 0;
    // An unchanged height leaves the running sums as they are.
    const GridExtentRecord* existing = std::as_const(m_rows).find(i);
    // With relayout set the work below is still done for an unchanged height, since earlier calls
    // may have changed rows without a layout.
    if (existing && existing->extent == height && !relayout)
        return;
    // The second search goes through the writable find so that the position is noted for the sums;
    // the read-only search above would leave the tree with the old height.
    if (GridExtentRecord* record = existing ? m_rows.find(i) : nullptr)
        record->extent = height;
    else
        m_rows.add(i, height);
    // The panes are laid out again because the row may be a fixed one, whose height decides the
    // height of the top pane.
    if (relayout) {
        layoutPanes();
        setScrollRanges();
        redrawAll(false);
    }
}

// Column counterpart of setRowHeight, without a uniform mark. The last column may be shown wider
// than the width stored here, because cellRect stretches it.
void GridField::setColumnWidth(qlong i, qlong width, bool relayout)
{
    if (i < 0)
        return;
    if (GridExtentRecord* record = m_columns.find(i))
        record->extent = width;
    else
        m_columns.add(i, width);
    if (relayout) {
        layoutPanes();
        setScrollRanges();
        redrawAll(false);
    }
}

// Rectangle of a cell in content coordinates, with row and column counted from 0. The caller
// subtracts the offset of the first shown row and column to get pane coordinates; client is always
// that of the cell pane, also when a heading is being placed.
qrect GridField::cellRect(qlong row, qlong column, const qrect& client) const
{
    qrect rect {};
    rect.top = rowOffset(row);
    // Without rows the rectangle reaches past the bottom of the pane, and a row past the end gets
    // the default height instead of a record's.
    if (m_rowCount == 0)
        rect.bottom = client.bottom + 1;
    else if (row >= m_rowCount)
        rect.bottom = rect.top + m_defaultRowHeight;
    else
        rect.bottom = rect.top + rowHeightOf(row);
    rect.left = columnOffset(column);
    // The stretch is a minimum, so a last column that is wider keeps its width. The fixed columns
    // are added because the result is in content coordinates: with client.right 199 and 40 pixels
    // of fixed columns the edge is at least 241, which is 201 in the unscrolled pane.
    const bool last = m_fixedColumnCount ? column >= m_columnCount - m_fixedColumnCount : column == m_columnCount - 1;
    if (m_columnCount == 0)
        rect.right = client.right + 1;
    else if (last)
        // The last column reaches the right edge of the cell pane.
        rect.right = std::max(rect.left + columnWidthOf(column), client.right + columnOffset(m_fixedColumnCount) + 2);
    else
        rect.right = rect.left + columnWidthOf(column);
    return rect;
}

// Number of rows that fit the pane from start, downwards or upwards. It is an estimate and not an
// exact count, so callers that use it as a loop bound add a margin and limit the result to the
// last row.
qlong GridField::visibleRowCount(qlong start, bool forward, bool uniformOnly)
{
    qrect client {};
    clientOf(m_cellPane, client);
    // The client rectangle is inclusive: its height is one more than the
    // difference of its edges.
    const qlong height = client.bottom - client.top + 1;
    // Uniform rows need a division only: 100 pixels at 16 each give 6, plus 1 for the row cut off
    // at the bottom. The lower limit of 1 prevents a division by zero.
    if (m_uniformRowHeights || uniformOnly)
        return height / std::max<qlong>(1, m_defaultRowHeight) + 1;
    qlong count = 0;
    qlong used = 0;
    // With mixed heights only rows that fit whole are counted: three rows of 40 in 100 pixels give
    // 2. If the table ends before the pane is full, the answer is one more than the rows left.
    if (forward) {
        for (qlong row = start; row < m_rowCount; ++row) {
            used += rowHeightOf(row);
            if (used > height)
                return count;
            ++count;
        }
        return m_rowCount - start + 1;
    }
    for (qlong row = start; row >= 0; --row) {
        used += rowHeightOf(row);
        if (used > height)
            return count;
        ++count;
    }
    return count;
}

// Adds up the widths for each call, since there is no uniform shortcut for columns. Going forward,
// a table that ends inside the pane gives one more than the columns left, as for rows.
qlong GridField::visibleColumnCount(qlong start, bool forward)
{
    qrect client {};
    clientOf(m_cellPane, client);
    const qlong width = client.right - client.left + 1;
    qlong count = 0;
    qlong used = 0;
    if (forward) {
        for (qlong column = start; column < m_columnCount; ++column) {
            used += columnWidthOf(column);
            if (used > width)
                return count;
            ++count;
        }
        return m_columnCount - start + 1;
    }
    for (qlong column = start; column >= 1; --column) {
        used += columnWidthOf(column);
        if (used > width)
            return count;
        ++count;
    }
    return count;
}

// The position counts rows or columns beyond the fixed ones, so the first row shown is
// m_fixedRowCount plus this value. Without a cell pane it is 0.
qlong GridField::scrollPosition(bool vertical) const
{
    int position = 0;
    if (m_cellPane)
        WNDgetScrollPos(m_cellPane, vertical ? SB_VERT : SB_HORZ, &position);
    return position;
}

// Finds the cell under a point of the cell pane and answers row and column counted from 1; both
// are left alone when it returns false. With rows of 16, one fixed row and scroll position 3, a
// point at y = 10 lies at 64 + 10 = 74, inside the row from 64 to 80, and gives row 5.
bool GridField::hitTestCell(qpoint point, qlong& row, qlong& column)
{
    // A table that consists of its heading row alone has no cell to hit.
    if ((headingRows() && m_fixedRowCount == 0 && m_rowCount == 0) || (m_fixedRowCount && m_rowCount <= 1))
        return false;
    if (m_rowCount == 0 || m_columnCount == 0)
        return false;
    qrect client {};
    clientOf(m_cellPane, client);
    // Content coordinates: the pane shows rows from the fixed ones plus the
    // scrolled-away ones.
    const qlong y = point.y + rowOffset(m_fixedRowCount + scrollPosition(true));
    const qlong x = point.x + columnOffset(m_fixedColumnCount + scrollPosition(false));
    const qlong firstRow = m_fixedRowCount + scrollPosition(true);
    // The margin of one takes in a row that is only partly visible at the bottom.
    const qlong lastRow = std::min(m_rowCount - 1, firstRow + visibleRowCount(firstRow, true, false) + 1);
    for (qlong r = firstRow; r <= lastRow; ++r) {
        const qlong top = rowOffset(r);
        const qlong bottom = top + rowHeightOf(r);
        // The top belongs to the row and the bottom to the next one, so a point on the border
        // matches a single row.
        if (y < top || y >= bottom)
            continue;
        const qlong firstColumn = m_fixedColumnCount + scrollPosition(false);
        for (qlong c = firstColumn; c < m_columnCount; ++c) {
            const qrect rect = cellRect(r, c, client);
            if (x >= rect.left && x < rect.right) {
                row = r + 1;
                column = c + 1;
                return true;
            }
        }
        // The row is the right one but the point is beside its columns; no later row can match.
        return false;
    }
    return false;
}

// Row or column number under a point of a heading pane, counted from 1, with 0 for none. Fixed
// rows and columns are not searched, as the panes show the headings from the first scrollable one
// on.
qlong GridField::hitTestHeading(HWND pane, qpoint point)
{
    if ((m_fixedRowCount && m_rowCount <= 1) || m_rowCount == 0 || m_columnCount == 0)
        return 0;
    if (pane == m_leftPane) {
        const qlong y = point.y + rowOffset(m_fixedRowCount + scrollPosition(true));
        for (qlong r = m_fixedRowCount; r < m_rowCount; ++r) {
            const qlong top = rowOffset(r);
            // Offsets grow with the row, so once a row starts below the point the search is over.
            if (top > y)
                break;
            if (y < top + rowHeightOf(r))
                return r + 1;
        }
        return 0;
    }
    if (pane == m_topPane) {
        qrect client {};
        clientOf(m_cellPane, client);
        const qlong x = point.x + columnOffset(m_fixedColumnCount + scrollPosition(false));
        for (qlong c = m_fixedColumnCount; c < m_columnCount; ++c) {
            // Going through cellRect gives the last heading the same stretched width as its cells,
            // so the whole of it answers to a click.
            const qrect rect = cellRect(0, c, client);
            if (x >= rect.left && x < rect.right)
                return c + 1;
        }
    }
    return 0;
}

// Index of the row or column whose lower or right edge is near the point, or -1. Unlike the cell
// and heading tests it counts from 0, as setRowHeight and setColumnWidth expect. With edges at 16
// and 32 and no fixed rows, y = 33 gives row 1.
qlong GridField::hitTestDivider(HWND pane, qpoint point, bool setCursor)
{
    qlong found = -1;
    if (pane == m_leftPane) {
        const qlong y = point.y + rowOffset(m_fixedRowCount + scrollPosition(true));
        // Fixed rows cannot be resized.
        for (qlong r = m_fixedRowCount; r < m_rowCount; ++r) {
            const qlong edge = rowOffset(r + 1);
            if (std::abs(y - edge) <= kDividerSlop) {
                found = r;
                break;
            }
            if (edge > y + kDividerSlop)
                break;
        }
        if (found >= 0 && setCursor)
            WNDsetCursor(kCursorRowDivider);
    } else if (pane == m_topPane) {
        const qlong x = point.x + columnOffset(m_fixedColumnCount + scrollPosition(false));
        for (qlong c = m_fixedColumnCount; c < m_columnCount; ++c) {
            // The edge comes from the stored widths and not from cellRect, so the divider of a
            // stretched last column lies where its own width ends.
            const qlong edge = columnOffset(c + 1);
            if (std::abs(x - edge) <= kDividerSlop) {
                found = c;
                break;
            }
            if (edge > x + kDividerSlop)
                break;
        }
        if (found >= 0 && setCursor)
            WNDsetCursor(kCursorColumnDivider);
    }
    return found;
}

// Marks one cell, counted from 1, for repainting, or repaints it at once when now is set. A row or
// column below 1, as when there is no current cell, is ignored.
void GridField::invalidateCell(qlong row, qlong column, bool now)
{
    if (row < 1 || column < 1)
        return;
    qrect client {};
    clientOf(m_cellPane, client);
    qrect rect = cellRect(row - 1, column - 1, client);
    // A fixed column lies in the left pane, which follows the vertical scrolling only; its
    // horizontal position is therefore not shifted.
    const bool inLeft = column <= m_fixedColumnCount;
    HWND pane = inLeft ? m_leftPane : m_cellPane;
    rect.top -= rowOffset(m_fixedRowCount + scrollPosition(true));
    rect.bottom -= rowOffset(m_fixedRowCount + scrollPosition(true));
    if (!inLeft) {
        const qlong shift = columnOffset(m_fixedColumnCount + scrollPosition(false));
        rect.left -= shift;
        rect.right -= shift;
    }
    // One pixel more on each side takes in the lines that border the cell.
    rect.left -= 1;
    rect.top -= 1;
    rect.right += 1;
    rect.bottom += 1;
    if (!pane)
        return;
    if (now)
        WNDredrawWindow(pane, &rect, nullptr, kRedrawNow);
    else
        WNDinvalidateRect(pane, &rect);
}

// Covers the full width of the cell pane but not the row's heading in the left pane. A row of 16
// at pane position 32 marks 31 to 49, one pixel beyond it above and below.
void GridField::invalidateRow(qlong row, bool now)
{
    if (row < 1 || !m_cellPane)
        return;
    qrect client {};
    clientOf(m_cellPane, client);
    qrect rect = client;
    rect.top = rowOffset(row - 1) - rowOffset(m_fixedRowCount + scrollPosition(true)) - 1;
    rect.bottom = rect.top + rowHeightOf(row - 1) + 2;
    if (now)
        WNDredrawWindow(m_cellPane, &rect, nullptr, kRedrawNow);
    else
        WNDinvalidateRect(m_cellPane, &rect);
}

// ---------------------------------------------------------------- counts and layout

void GridField::refreshCounts()
{
    // In design mode, or without a list, the counts stay as they are.
    if (!m_list || isDesign())
        return;
    syncCounts();
    if (m_topPane)
        WNDinvalidateRect(m_topPane, nullptr);
    if (m_leftPane)
        WNDinvalidateRect(m_leftPane, nullptr);
}

// Reads the counts from the list without touching the screen, so painting and cell changes can
// call it first and work with what the list holds at that moment.
void GridField::syncCounts()
{
    if (!m_list || isDesign())
        return;
    // The heading row counts as a row of the table: a list of 10 lines gives 11 rows with headings
    // and a fixed row, and 10 without.
    m_rowCount = m_list->rowCnt() + (headingRows() && m_fixedRowCount ? 1 : 0);
    const qlong layout = layoutColumns();
    // A positive number from layoutColumns takes precedence over the list's own column count.
    m_columnCount = layout > 0 ? layout : m_list->colCnt();
}

// The top pane is as high as the fixed rows and the left pane as wide as the fixed columns, so
// this has to run again after their sizes change. A heading pane is hidden when there is nothing
// fixed or nothing to head.
void GridField::layoutPanes()
{
    const bool showTop = m_fixedRowCount != 0 && m_rowCount != 0;
    const bool showLeft = m_fixedColumnCount != 0 && m_columnCount != 0 && (!leftPaneNeedsRows() || m_rowCount > 0);
    if (m_topPane) {
        WNDsetWindowPos(m_topPane, nullptr, 0, 0, 1, static_cast<int>(rowOffset(m_fixedRowCount)), 6);
        WNDshowWindow(m_topPane, showTop ? 5 : 0);
    }
    if (m_leftPane) {
        WNDsetWindowPos(m_leftPane, nullptr, 0, 0, static_cast<int>(columnOffset(m_fixedColumnCount)), 1, 6);
        WNDshowWindow(m_leftPane, showLeft ? 5 : 0);
    }
}

void GridField::setScrollRanges()
{
    if (!m_cellPane)
        return;
    // The horizontal range first: a bar that the pane's style does not ask
    // for shows while a range is set, and the height it takes meanwhile
    // is not the pane's; the vertical page is measured once it is gone.
    WNDsetScrollRange(m_cellPane, SB_HORZ, 0, std::max<qlong>(0, m_columnCount - m_fixedColumnCount - 1), 0, 1);
    qrect client {};
    clientOf(m_cellPane, client);
    qlong page = 0;
    // The page is known only for rows of equal height: 160 pixels at 16 each with one fixed row
    // give 10 - 1 = 9. With 100 rows the range is 0 to 98, and scroll then stops at 98 + 1 - 9 =
    // 90.
    if (m_uniformRowHeights)
        page = std::max<qlong>(
            0, (client.bottom - client.top + 1) / std::max<qlong>(1, m_defaultRowHeight) - m_fixedRowCount);
    WNDsetScrollRange(m_cellPane, SB_VERT, 0, std::max<qlong>(0, m_rowCount - m_fixedRowCount - 1), page, 1);
}

// Redraws the panes through WNDredrawWindow; erase selects the erasing flag instead of the
// immediate one.
void GridField::redrawAll(bool erase)
{
    const qulong flags = erase ? kRedrawErase : kRedrawNow;
    for (HWND pane : { m_cellPane, m_leftPane, m_topPane })
        if (pane)
            WNDredrawWindow(pane, nullptr, nullptr, flags);
    // The corner between the two heading panes is drawn by the field's own window, so that window
    // is repainted as well when both kinds of fixed cells exist.
    if (m_fixedRowCount && m_fixedColumnCount) {
        WNDinvalidateRect(m_window, nullptr);
        WNDupdateWindow(m_window);
    }
    afterFullRedraw();
}

// Same areas as redrawAll, but merely marked, so that several changes end in a single paint.
void GridField::invalidateAll()
{
    for (HWND pane : { m_cellPane, m_leftPane, m_topPane })
        if (pane)
            WNDinvalidateRect(pane, nullptr);
    if (m_fixedRowCount && m_fixedColumnCount)
        WNDinvalidateRect(m_window, nullptr);
    afterFullRedraw();
}

// Marks the window and its panes without calling afterFullRedraw, which sets it apart from
// invalidateAll.
void GridField::redraw()
{
    WNDinvalidateRect(m_window, nullptr);
    for (HWND pane : { m_cellPane, m_leftPane, m_topPane })
        if (pane)
            WNDinvalidateRect(pane, nullptr);
}

// ---------------------------------------------------------------- current cell

bool GridField::setCurrentCell(qlong row, qlong column, bool redrawNow, bool force)
{
    // Row and column count from 1. The list may have changed since the last call, so the counts
    // are read again before the new cell is tested. A cell outside the table is ignored, and the
    // answer is true in that case too.
    syncCounts();
    if (m_rowCount == 0 || row > m_rowCount || m_columnCount == 0 || column > m_columnCount)
        return true;
    if (row == m_currentRow && column == m_currentColumn && !force)
        return true;
    // Kept because the old cell has to be repainted after the members have moved on.
    const qlong oldRow = m_currentRow;
    const qlong oldColumn = m_currentColumn;
    m_currentRow = row;
    m_currentColumn = column;
    // The notification goes out with the new cell already in place. Its handler may change the
    // cell again, so a depth is counted instead of setting a flag that an inner call would clear
    // too early.
    ++gridState().cellChangeDepth;
    gridMessage(m_cellPane, kMsgNotify, kNotifyCellChanged, 0, nullptr);
    --gridState().cellChangeDepth;
    if (redrawNow) {
        invalidateCell(oldRow, oldColumn, false);
        invalidateCell(row, column, false);
        // With row highlighting the whole old and new rows change their look, not just the two
        // cells.
        if (m_highlightRow) {
            invalidateRow(oldRow, false);
            invalidateRow(row, false);
        }
        drawCurrentCell(row, column);
    }
    if (gridState().scrollCurrentIntoView)
        scrollIntoView();
    return true;
}

// Shows a cell at once, outside a paint message. The current cell is handed to placeEditor and its
// rectangle remembered; a different cell is drawn straight into the pane.
void GridField::drawCurrentCell(qlong row, qlong column)
{
    syncCounts();
    // A cell that is fixed both ways belongs to the corner, which the cell pane does not show.
    if (row <= m_fixedRowCount && column <= m_fixedColumnCount)
        return;
    if (!m_cellPane || row < 1 || column < 1)
        return;
    qrect client {};
    clientOf(m_cellPane, client);
    qrect rect = cellRect(row - 1, column - 1, client);
    const qlong dy = rowOffset(m_fixedRowCount + scrollPosition(true));
    const qlong dx = columnOffset(m_fixedColumnCount + scrollPosition(false));
    rect.top -= dy;
    rect.bottom -= dy;
    rect.left -= dx;
    rect.right -= dx;
    if (row == m_currentRow && column == m_currentColumn) {
        m_currentCellRect = rect;
        placeEditor(rect, row, column, nullptr);
        return;
    }
    // The drawing context has to be given back by WNDendDraw, and beginCellDrawing needs its
    // matching end before that.
    HDC dc = WNDstartDraw(m_cellPane);
    beginCellDrawing(dc);
    drawCell(dc, rect, row, column, false);
    endCellDrawing(dc);
    WNDendDraw(m_cellPane, dc);
}

// Moves the scroll position by as little as brings the current cell into the pane, separately for
// each direction whose scroll bar the pane has.
void GridField::scrollIntoView()
{
    if (!m_cellPane)
        return;
    const qulong style = WNDgetWindowLong(m_cellPane, GWL_STYLE);
    if (!(style & (WS_VSCROLL | WS_HSCROLL)))
        return;
    qrect client {};
    clientOf(m_cellPane, client);
    // Turned into an index from 0, and kept off the fixed heading row, which never scrolls.
    const qlong row = std::max<qlong>(m_currentRow - 1, m_fixedRowCount ? 1 : 0);
    const qlong column = std::max<qlong>(m_currentColumn - 1, m_fixedColumnCount ? 1 : 0);
    if (style & WS_VSCROLL) {
        qlong position = m_fixedRowCount + scrollPosition(true);
        // A row above the first visible one becomes the first one.
        if (row < position) {
            position = std::max(row, m_fixedRowCount);
        } else {
            // Step down until the row's bottom is inside the pane.
            qlong bottom = rowOffset(row + 1) - rowOffset(position);
            // With rows of 16, 80 visible pixels, first row 4 and target row 10, the bottom is at
            // 112; dropping rows 4 and 5 brings it to 80, so row 6 becomes the first. Stopping at
            // the row itself shows a row taller than the pane from its top.
            while (bottom > client.bottom + 1 && position < row) {
                bottom -= rowHeightOf(position);
                ++position;
            }
        }
        // Code 4 makes scroll take the given position as it is; the position leaves out the fixed
        // rows again.
        if (position - m_fixedRowCount != scrollPosition(true))
            scroll(m_cellPane, WM_VSCROLL, 4, position - m_fixedRowCount);
    }
    if (style & WS_HSCROLL) {
        qlong position = m_fixedColumnCount + scrollPosition(false);
        if (column < position) {
            position = std::max(column, m_fixedColumnCount);
        } else {
            // The 3 allows the column to stick out by up to two pixels before the pane is
            // scrolled.
            qlong right = columnOffset(column + 1) - columnOffset(position) - 3;
            while (right > client.right && position < column) {
                right -= columnWidthOf(position);
                ++position;
            }
        }
        if (position - m_fixedColumnCount != scrollPosition(false))
            scroll(m_cellPane, WM_HSCROLL, 4, position - m_fixedColumnCount);
    }
}

// ---------------------------------------------------------------- scrolling

bool GridField::scroll(HWND, qlong message, qlong code, qlong position)
{
    if (!m_cellPane)
        return true;
    // The codes are those of the Windows scroll messages: 0 and 1 one step, 2 and 3 a page, 4 and
    // 5 a given position, 6 and 7 the ends, 8 the end of scrolling.
    const bool vertical = message == WM_VSCROLL;
    const qshort bar = vertical ? SB_VERT : SB_HORZ;
    int current = 0;
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    WNDgetScrollPos(m_cellPane, bar, &current);
    WNDgetScrollRange(m_cellPane, bar, &minimum, &maximum, &page);
    // With a page set, the last position is the one at which the final page fills the pane, as for
    // a Windows scroll bar: range 0 to 98 and page 9 give 90.
    if (page > 0 && maximum > minimum)
        maximum += 1 - page;
    qlong next = current;
    const qlong count = vertical ? m_rowCount : m_columnCount;
    switch (code) {
    case 0:
        next = current - 1;
        break;
    case 1:
        next = current + 1;
        break;
    case 2:
        next = current - (vertical ? visibleRowCount(current, false, false) : visibleColumnCount(current, false));
        break;
    case 3:
        next = current < count
            ? current + (vertical ? visibleRowCount(current, true, false) : visibleColumnCount(current, true))
            : 0;
        break;
    case 4:
    case 5:
        next = position;
        break;
    // Top and bottom of the scroll bar reach the ends of the range.
    case 6:
        next = minimum;
        break;
    case 7:
        next = maximum;
        break;
    case 8:
        return true;
    default:
        next = 0;
        break;
    }
    // A page larger than the range pushes the maximum below the minimum (0 to 5 with page 10 gives
    // -4). std::clamp needs ordered limits, so the upper one is raised to the minimum.
    next = std::clamp<qlong>(next, minimum, std::max(minimum, maximum));
    if (next == current)
        return true;
    // The new position is stored before the hook and the moves, because code that runs from them
    // reads the position to find the first row.
    WNDsetScrollPos(m_cellPane, bar, next, 1);
    if (vertical)
        afterVerticalScroll(code);
    qrect client {};
    clientOf(m_cellPane, client);
    // A move of a pane or more shows nothing of what was there: the panes
    // are painted anew instead of moved.
    auto move = [&](HWND pane, int dx, int dy) {
        if (!pane)
            return;
        if (std::abs(dx) > client.right - client.left || std::abs(dy) > client.bottom - client.top)
            WNDinvalidateRect(pane, nullptr);
        else
            WNDscrollWindow(pane, dx, dy);
    };
    if (vertical) {
        // Pixel distance between the two positions. Going from 3 to 5 with rows of 16 gives -32,
        // which moves the picture up. The left pane moves along so that headings stay beside their
        // rows.
        const qlong delta = rowOffset(m_fixedRowCount + current) - rowOffset(m_fixedRowCount + next);
        move(m_cellPane, 0, static_cast<int>(delta));
        move(m_leftPane, 0, static_cast<int>(delta));
    } else {
        const qlong delta = columnOffset(m_fixedColumnCount + current) - columnOffset(m_fixedColumnCount + next);
        move(m_cellPane, static_cast<int>(delta), 0);
        // Sideways it is the column headings that must follow the cells; the row headings stay
        // where they are.
        move(m_topPane, static_cast<int>(delta), 0);
    }
    return true;
}

// ---------------------------------------------------------------- colours

qcol GridField::lineColor() const
{
    // A colour set on the grid wins. Without themes the fixed line colour is used, and a theme
    // that answers with the default marker falls back to the colour of the empty area.
    if (m_gridLineColor != kColorGridDefault)
        return m_gridLineColor;
    if (!g_themesAvailable)
        return kColorGridLine;
    const qcol themed = WNDgetThemeColor(6, 0, 3808);
    return themed == kColorGridDefault ? kColorGridEmpty : themed;
}

qcol GridField::emptyColor() const
{
    // A colour set for the empty area wins; otherwise the theme state, not the flag lineColor
    // uses, picks between the two standard colours.
    if (m_emptyAreaColor != kColorGridDefault)
        return m_emptyAreaColor;
    return WNDgetThemeState(nullptr) ? kColorGridEmpty : kColorGridLine;
}

void GridField::fillRect(HDC dc, qrect rect, qcol color)
{
    // A solid brush of the resolved colour (a pattern brush is filled
    // pixel by pixel), made again only when the colour changes.
    const auto resolved = static_cast<COLORREF>(GDIgetRealColor(color) & 0x00FFFFFFu);
    // The comparison uses the resolved colour, so a named colour that now stands for something
    // else gets a new brush. If no brush can be made nothing is filled, and the next call tries
    // again.
    if (!m_fillBrush || m_fillBrushColor != resolved) {
        if (m_fillBrush)
            DeleteObject(m_fillBrush);
        m_fillBrush = CreateSolidBrush(resolved);
        m_fillBrushColor = resolved;
    }
    if (m_fillBrush)
        GDIfillRect(dc, &rect, m_fillBrush);
}

// ---------------------------------------------------------------- painting

bool GridField::paint(HWND window, WNDpaintStruct* paintState)
{
    // Sends a paint to the code for the window it is for. The caller has begun the paint and ends
    // it; without a drawing context nothing is done.
    if (!paintState || !paintState->dc)
        return false;
    HDC dc = paintState->dc;
    // With no rows the field's window is first filled with the empty colour, since the panes may
    // leave parts of it uncovered.
    if (m_rowCount == 0 && window == m_window) {
        qrect client {};
        clientOf(window, client);
        fillRect(dc, client, emptyColor());
    }
    if (window == m_topPane || window == m_leftPane) {
        drawHeaderPane(window, paintState);
    } else if (window == m_window) {
        beginCellDrawing(dc);
        drawCorner(window, paintState);
        endCellDrawing(dc);
    } else if (window == m_cellPane) {
        drawCellPane(window, paintState);
    }
    return true;
}

// Draws the row headings or the column headings that meet the update area. Positions come from
// cellRect with the cell pane's client rectangle, so that headings line up with their cells.
void GridField::drawHeaderPane(HWND pane, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    qrect client {};
    clientOf(pane, client);
    syncCounts();
    if (m_rowCount == 0 || m_columnCount == 0) {
        fillRect(dc, client, emptyColor());
        WNDborderStruct border {};
        border.type = 3;
        WNDpaintBorder(pane, dc, &client, &border);
        return;
    }
    qrect cellClient {};
    clientOf(m_cellPane, cellClient);
    // The paint rectangle excludes its right and bottom edge while qrect includes them, so 0 to
    // 100 becomes 0 to 99.
    const qrect update { paintState->paint.left, paintState->paint.top, paintState->paint.right - 1,
        paintState->paint.bottom - 1 };
    beginCellDrawing(dc);
    if (pane == m_leftPane) {
        const qlong first = m_fixedRowCount + scrollPosition(true);
        const qlong dy = rowOffset(first);
        // The margin of two covers rows cut off at the bottom, which visibleRowCount may leave
        // out.
        const qlong last = std::min(m_rowCount - 1, first + visibleRowCount(first, true, false) + 2);
        for (qlong r = first; r <= last; ++r) {
            qrect rect = cellRect(r, 0, cellClient);
            // A row heading takes the whole width of the fixed columns and is drawn as column 1.
            rect.left = 0;
            rect.right = columnOffset(m_fixedColumnCount);
            rect.top -= dy;
            rect.bottom -= dy;
            const bool lastRow = r == m_rowCount - 1;
            // The last row is drawn even when it lies outside the update area, since its stretched
            // heading may reach into it.
            if (!lastRow && (rect.bottom < update.top || rect.top > update.bottom))
                continue;
            if (lastRow && (m_rowCount == 1 || extendLastRowHeading())) {
                // The last heading is stretched down under a clip to its
                // own rectangle.
                qrect clip = rect;
                clip.bottom = 8000;
                // The clip is saved and restored around the stretched heading, so that drawing
                // after it is not cut off.
                const int savedClip = SaveDC(dc);
                GDIintersectClipRect(dc, &clip);
                qrect stretched = rect;
                stretched.bottom = 8000;
                drawFixedCell(pane, dc, stretched, r + 1, 1);
                RestoreDC(dc, savedClip);
            } else {
                drawFixedCell(pane, dc, rect, r + 1, 1);
            }
        }
    } else {
        const qlong first = m_fixedColumnCount + scrollPosition(false);
        const qlong dx = columnOffset(first);
        const qlong last = std::min(m_columnCount - 1, first + visibleColumnCount(first, true) + 2);
        for (qlong c = first; c <= last; ++c) {
            qrect rect = cellRect(0, c, cellClient);
            rect.top = 0;
            rect.bottom = rowOffset(m_fixedRowCount);
            rect.left -= dx;
            rect.right -= dx;
            if (c != last && (rect.right < update.left || rect.left > update.right))
                continue;
            drawFixedCell(pane, dc, rect, 1, c + 1);
        }
    }
    endCellDrawing(dc);
}

// Gathers the rows and columns that meet the update area into a block, leaves out the cell under
// the editor, and draws the block unless the screen already shows the same picture.
void GridField::drawCellPane(HWND pane, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    qrect client {};
    clientOf(pane, client);
    syncCounts();
    m_currentSkipped = 0;
    // Counts this paint even if it ends up drawing nothing.
    ++m_cellPaintSerial;
    if (m_rowCount == 0 || m_columnCount == 0) {
        // The screen no longer shows the remembered cells, so a later paint must not be skipped on
        // their account.
        m_lastCellPaint.valid = false;
        fillRect(dc, client, emptyColor());
        return;
    }
    const qrect update { paintState->paint.left, paintState->paint.top, paintState->paint.right - 1,
        paintState->paint.bottom - 1 };
    const qlong firstColumn = m_fixedColumnCount + scrollPosition(false);
    const qlong dx = columnOffset(firstColumn);
    const qlong lastColumn = std::min(m_columnCount - 1, firstColumn + visibleColumnCount(firstColumn, true) + 2);
    // Column edges computed once for the paint run.
    std::vector<qrect> columns;
    // The rectangles are moved into pane coordinates; only their left and right edges matter, as
    // the rows bring their own top and bottom.
    for (qlong c = firstColumn; c <= lastColumn; ++c) {
        qrect rect = cellRect(m_fixedRowCount, c, client);
        rect.left -= dx;
        rect.right -= dx;
        columns.push_back(rect);
    }
    const qlong firstRow = m_fixedRowCount + scrollPosition(true);
    const qlong dy = rowOffset(firstRow);
    const qlong lastRow = std::min(m_rowCount - 1, firstRow + visibleRowCount(firstRow, true, false) + 2);
    CellBlock block;
    block.firstColumn = firstColumn;
    // The block keeps a pointer to this local list, so it must not be used after this call.
    block.columns = &columns;
    // The columns that meet the update rectangle lie side by side.
    block.columnFrom = columns.size();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].right < update.left || columns[i].left > update.right)
            continue;
        // Columns from columnFrom up to, but not including, columnTo are drawn. If none meets the
        // update area, columnFrom keeps its start value behind the last column and the range is
        // empty.
        block.columnFrom = std::min(block.columnFrom, i);
        block.columnTo = i + 1;
    }
    qlong bottomEdge = -1;
    qlong top = rowOffset(firstRow) - dy;
    for (qlong r = firstRow; r <= lastRow; ++r) {
        const qlong height = rowHeightOf(r);
        const qlong bottom = top + height;
        // Follows the loop also for rows outside the update area, because the empty area below the
        // table starts at the last bottom reached.
        bottomEdge = bottom;
        if (bottom >= update.top && top <= update.bottom)
            block.rows.push_back(CellBlock::Row { r + 1, top, bottom });
        top = bottom;
        // Leaving early is harmless for the empty area: bottomEdge is then past the pane, so the
        // test for filling below the last row fails.
        if (top > client.bottom + 1)
            break;
    }
    if (block.columnFrom < block.columnTo && hasActiveEditor()) {
        // The current cell is left to its editor.
        for (size_t i = 0; i < block.rows.size(); ++i) {
            // The current column counts from 1 and the list starts at firstColumn, counted from 0:
            // column 4 with firstColumn 1 is entry 2. A fixed column gives a negative index and is
            // passed over.
            const qlong index = m_currentColumn - firstColumn - 1;
            if (block.rows[i].row != m_currentRow || index < static_cast<qlong>(block.columnFrom)
                || index >= static_cast<qlong>(block.columnTo))
                continue;
            block.skippedRow = i;
            block.skippedColumn = static_cast<size_t>(index);
            m_currentCellRect = block.cellRect(i, block.skippedColumn);
            // Tells gridMessage to place the editor on the remembered rectangle after the paint
            // has ended.
            m_currentSkipped = 1;
        }
    }
    // A repaint that would store every pixel of its area as it already is
    // on the screen draws nothing; the paint's messages and what follows
    // it stay as they are.
    CellPaintKey key;
    RECT clip {};
    POINT origin {};
    // The key is built last, when the cheaper tests have passed. Design mode and a held option
    // click are always drawn.
    const bool keyed = !isDesign() && !GDIisOptionClick() && screenPaintArea(dc, clip, origin)
        && cellPaintKey(dc, client, block, lastRow, bottomEdge, key);
    // Skipping needs the same key, the same place on the screen, an area inside the one painted
    // last, and no screen change counted since. A larger area would show pixels the last paint did
    // not cover.
    if (keyed && m_lastCellPaint.valid && m_lastCellPaint.key == key && origin.x == m_lastCellPaint.origin.x
        && origin.y == m_lastCellPaint.origin.y && clip.left >= m_lastCellPaint.clip.left
        && clip.top >= m_lastCellPaint.clip.top && clip.right <= m_lastCellPaint.clip.right
        && clip.bottom <= m_lastCellPaint.clip.bottom && vxScreenChangeCount() == m_lastCellPaint.screenCount)
        return;
    // Taken back before drawing starts, so that a paint that does not finish is not remembered as
    // done.
    m_lastCellPaint.valid = false;
    beginCellDrawing(dc);
    if (block.columnFrom < block.columnTo && !block.rows.empty())
        drawCellBlock(dc, block);
    if (isDesign())
        drawDesign(pane, dc);
    // The area below the last row.
    if (lastRow == m_rowCount - 1 && bottomEdge >= 0 && bottomEdge <= client.bottom) {
        qrect below = client;
        below.top = bottomEdge;
        fillRect(dc, below, emptyColor());
    }
    // Columns that end before the right edge leave a strip that no cell paints.
    if (!columns.empty() && columns.back().right <= client.right) {
        qrect right = client;
        right.left = columns.back().right;
        fillRect(dc, right, emptyColor());
    }
    endCellDrawing(dc);
    if (keyed) {
        m_lastCellPaint.key = std::move(key);
        m_lastCellPaint.clip = clip;
        m_lastCellPaint.origin = origin;
        // Read after the drawing, so that changes counted during this paint do not make the next
        // comparison fail.
        m_lastCellPaint.screenCount = vxScreenChangeCount();
        m_lastCellPaint.valid = true;
    }
}

bool GridField::screenPaintArea(HDC dc, RECT& clip, POINT& origin) const
{
    // Only a paint of the pane straight onto the screen, through a clip
    // that is one rectangle, in device pixels.
    if (!dc || WindowFromDC(dc) != m_cellPane || GetObjectType(dc) != OBJ_DC || GetMapMode(dc) != MM_TEXT)
        return false;
    // Both origins must be zero, so that clip and cell rectangles are in the same coordinates and
    // can be compared between paints.
    POINT windowOrigin {};
    POINT viewportOrigin {};
    if (!GetWindowOrgEx(dc, &windowOrigin) || !GetViewportOrgEx(dc, &viewportOrigin) || windowOrigin.x != 0
        || windowOrigin.y != 0 || viewportOrigin.x != 0 || viewportOrigin.y != 0)
        return false;
    // An empty or complex clip is refused, because the later test compares plain rectangles. The
    // origin gives the pane's place on the screen, which shows whether it has moved.
    return GetClipBox(dc, &clip) == SIMPLEREGION && GetDCOrgEx(dc, &origin);
}

bool GridField::cellPaintKey(
    HDC dc, const qrect& client, const CellBlock& block, qlong lastRow, qlong bottomEdge, CellPaintKey& key)
{
    // The key has to contain whatever decides a pixel of this paint. Something new that affects
    // the drawing must be added here or in describeCellBlock, or a paint that is needed could be
    // skipped.
    key.add(client);
    key.add(lastRow == m_rowCount - 1 ? qlong { 1 } : qlong { 0 });
    key.add(bottomEdge);
    // The number of entries goes in before the entries, here and for the rows, so that lists of
    // different length cannot run into each other and look alike.
    key.add(static_cast<qlong>(block.columns->size()));
    for (const qrect& column : *block.columns)
        key.add(column);
    // The resolved colour is stored, so a theme change makes the key differ even if the colour's
    // name stays.
    key.add(static_cast<qulong>(GDIgetRealColor(emptyColor())));
    key.add(block.firstColumn);
    key.add(static_cast<qlong>(block.columnFrom));
    key.add(static_cast<qlong>(block.columnTo));
    key.add(static_cast<qlong>(block.skippedRow));
    key.add(static_cast<qlong>(block.skippedColumn));
    key.add(static_cast<qlong>(block.rows.size()));
    for (const CellBlock::Row& row : block.rows) {
        key.add(row.row);
        key.add(row.top);
        key.add(row.bottom);
    }
    // Without cells to draw the geometry is enough. Otherwise describeCellBlock adds the cells,
    // and false from it means this paint has no key and is drawn in full.
    return block.columnFrom >= block.columnTo || block.rows.empty() || describeCellBlock(dc, block, key);
}

// Draws row by row; the cell marked as skipped belongs to the editor.
void GridField::drawCellBlock(HDC dc, const CellBlock& block)
{
    for (size_t r = 0; r < block.rows.size(); ++r)
        for (size_t i = block.columnFrom; i < block.columnTo; ++i)
            if (!block.skipped(r, i))
                drawCell(dc, block.cellRect(r, i), block.rows[r].row, block.column(i), false);
}

// ---------------------------------------------------------------- mouse

bool GridField::mouse(HWND window, qlong message, qkey*, qpoint* point)
{
    // Takes presses, double clicks and the size query; other messages are left to the caller by
    // answering false.
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK && message != kMsgSizeQuery)
        return false;
    const qpoint at = point ? *point : qpoint {};
    // Row heights change only by the left pane and column widths only by the top one. In design
    // mode columns can be dragged even when the property forbids it.
    const bool resizablePane
        = (window == m_leftPane && m_rowResize) || (window == m_topPane && (m_columnResize || isDesign()));
    const qlong divider = resizablePane ? hitTestDivider(window, at, false) : -1;
    // A click outside the cells and off a divider is reported as event 2 with the column first and
    // the row second. The top pane reports row 0, the left pane column 0, and the field's own
    // window 1 and 1.
    if (window != m_cellPane && divider < 0 && m_rowCount && m_columnCount) {
        qlong column = 1;
        qlong row = 1;
        if (window == m_topPane) {
            column = hitTestHeading(window, at);
            row = 0;
        } else if (window == m_leftPane) {
            column = 0;
            row = hitTestHeading(window, at);
        }
        EXTfldval values[2];
        values[0].setLong(column);
        values[1].setLong(row);
        ECOsendEvent(m_window, 2, values, 2, 1);
    }
    if (resizablePane) {
        if (divider >= 0 && message == WM_LBUTTONDOWN)
            trackResize(window, at, divider);
        else
            WNDsetCursor(kWNDcursorArrow);
        return true;
    }
    if (window == m_cellPane && m_rowCount && m_columnCount) {
        qlong row = 0;
        qlong column = 0;
        // A column that ignores clicks leaves the current cell where it is.
        if (hitTestCell(at, row, column) && !columnIgnoresClicks(column)) {
            setCurrentCell(row, column, true, false);
            if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && m_highlightRow)
                gridState().rowClickFlag = 1;
        }
    }
    return true;
}

// Follows a drag of a divider until the button is released. Sizes are written without a layout at
// each step, and the panes, ranges and editor are put right once at the end.
void GridField::trackResize(HWND pane, qpoint point, qlong index)
{
    // The editor is closed first, since the cell under it is about to move or change size.
    closeEditor();
    const bool rows = pane == m_leftPane;
    const qlong scrolled = rows ? rowOffset(m_fixedRowCount + scrollPosition(true))
                                : columnOffset(m_fixedColumnCount + scrollPosition(false));
    // The pane's start of the row or column, in pane coordinates: the edge
    // may not come closer than the minimum.
    const qlong start = (rows ? rowOffset(index) : columnOffset(index)) - scrolled;
    qrect confine {};
    clientOf(pane, confine);
    if (rows)
        confine.top = start + kMinimumExtent;
    else
        confine.left = start + kMinimumExtent;
    // The cursor limits are screen coordinates, so the pane rectangle is mapped before the cursor
    // is confined to it.
    qrect screen = confine;
    WNDmapWindowRect(pane, nullptr, &screen);
    WNDclipCursor(&screen);
    gridState().resizing = 1;
    qlong edge = rows ? point.y : point.x;
    // The drag follows the queued mouse input until the button comes up or
    // no input is left, so that a scripted drag never blocks.
    for (;;) {
        MSG message {};
        // The messages are taken from the queue and not passed on, so clicks during the drag reach
        // no window.
        if (!PeekMessageW(&message, nullptr, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE))
            break;
        POINT at = message.pt;
        ScreenToClient(pane, &at);
        // The edge stays at least 4 pixels after the start: with the start at 32 a cursor at 20
        // gives 36, an extent of 4.
        const qlong next = std::max<qlong>(rows ? at.y : at.x, start + kMinimumExtent);
        if (next != edge) {
            const qlong extent = std::max<qlong>(kMinimumExtent, next - start);
            if (rows)
                setRowHeight(index, extent, false);
            else
                setColumnWidth(index, extent, false);
            edge = next;
            redraw();
        }
        if (message.message == WM_LBUTTONUP)
            break;
    }
    // The loop can end by the release or by an empty queue; in both cases the cursor is freed
    // here.
    WNDclipCursor(nullptr);
    afterResize();
    layoutPanes();
    setScrollRanges();
    redrawAll(true);
    // Cleared before the current cell is drawn, so that the editor is placed in the normal state.
    gridState().resizing = 0;
    drawCurrentCell(m_currentRow, m_currentColumn);
    setScrollRanges();
    if (!rows && isDesign())
        ECOupdatePropInsp(m_window, -1004);
}

// ---------------------------------------------------------------- primary data

bool GridField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    // The old list is freed or let go before the new value is read; from here to the new
    // allocation m_list is null.
    emptyList();
    // Holds the wrapper of the parameter, because value points to it until the list has been
    // copied.
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = info ? ECOfindParamNum(info, 1) : nullptr;
        if (param && param->value) {
            fromParam.emplace(param->value);
            value = &*fromParam;
        }
    }
    // A grid always has a list: a copy of the value's, or without one an
    // empty list of its own, which the row and commit paths can use. The
    // wrapper starts without a list, since a copy handed to it replaces its
    // pointer without freeing what it held.
    m_list = new (std::nothrow) EXTqlist();
    // The new list belongs to the grid, so emptyList frees it the next time.
    m_ownsList = 1;
    if (m_list) {
        if (value && value->isList())
            value->getList(m_list, 1);
        // A value whose list is itself empty of a list pointer also ends up here and gets an
        // ordinary empty list.
        if (!m_list->getLstPtr())
            *m_list = EXTqlist(listOrdinary);
    }
    dataChanged(true);
    return true;
}

bool GridField::getPrimaryData(EXTCompInfo* info)
{
    if (!m_list)
        return false;
    EXTfldval value;
    value.setList(m_list, 0);
    ECOaddParam(info, &value, 0, 0, 0, 0, 0);
    return true;
}

// To be called after the list was replaced or changed: the counts are renewed before the layout
// and the scroll ranges, which are computed from them.
void GridField::dataChanged(bool invalidateNow)
{
    refreshCounts();
    layoutPanes();
    setScrollRanges();
    redrawAll(false);
    if (invalidateNow && m_cellPane)
        WNDinvalidateRect(m_cellPane, nullptr);
}

void GridField::cellValue(qlong row, qlong column, EXTfldval& out)
{
    // Emptied first, so that a missing list or a cell that cannot be read gives empty text instead
    // of the caller's old value.
    out.setEmpty(fftCharacter, 0);
    if (!m_list)
        return;
    EXTfldval cell;
    if (!m_list->getColVal(row, static_cast<qshort>(column), cell))
        return;
    // The value passes through a str255, so the result is text of at most 255 characters whatever
    // the type of the cell. The row goes to the list as given, without allowing for a heading row.
    str255 text;
    cell.getChar(text, 0);
    out.setChar(text, 0);
}

// ---------------------------------------------------------------- other operations

void GridField::init()
{
    FieldObject::init();
    m_textSpec.textColor = kColorWindowText;
    m_textSpec.fnt = components::defaultFieldFont();
    m_textSpec.style = 0;
    setForeColor(kColorWindow, false);
    setBackColor(kColorWindowText, false);
    setBackPattern(0, false);
    // Measured after font and style are set, since it depends on both.
    m_fontHeight = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading);
    layoutPanes();
    setScrollRanges();
    redrawAll(false);
}

void GridField::newObjectDefaults(qlong)
{
    setForeColor(kColorWindow, false);
    setBackColor(kColorWindow, false);
    setBackPattern(0, false);
    WNDborderStruct border {};
    border.type = 2;
    WNDsetBorderSpec(m_window, &border, 1);
    EXTfldval fore;
    // The colours are also set as properties of the object, read back from the members the setters
    // have just filled.
    fore.setLong(static_cast<qlong>(m_foreColor));
    ECOsetProperty(m_window, kPropForeColor, fore);
    EXTfldval back;
    back.setLong(static_cast<qlong>(m_backColor));
    ECOsetProperty(m_window, kPropBackColor, back);
    setScrollRanges();
}

// Registers this object for the pane windows, so that looking up the object of a pane finds the
// grid.
void GridField::attach(EXTCompInfo* info)
{
    for (HWND pane : { m_topPane, m_leftPane, m_cellPane })
        if (pane)
            ECOinsertObject(info, pane, this, 0);
}

// Removes a pane's entry only if it still leads to this grid, so an entry taken over by another
// object stays.
void GridField::detach(EXTCompInfo* info)
{
    for (HWND pane : { m_topPane, m_leftPane, m_cellPane })
        if (pane && ECOfindObject(info, pane, 0) == this)
            ECOremoveObject(info, pane, 0);
}

void GridField::focusIn()
{
    refreshCounts();
    m_fieldFlags |= kFieldFocus;
    redraw();
}

void GridField::focusOut()
{
    m_fieldFlags = static_cast<qbyte>(m_fieldFlags & ~kFieldFocus);
    redraw();
}

// Takes messages for the field's window and its panes. A case that returns has dealt with the
// message; one that breaks hands it on to FieldObject.
qlong GridField::gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_PAINT: {
        WNDpaintStruct paintState {};
        WNDbeginPaint(window, &paintState);
        m_currentSkipped = 0;
        paint(window, &paintState);
        WNDendPaint(window, &paintState);
        // The editor is placed after WNDendPaint, so that its own drawing is not held to the clip
        // of the finished paint.
        if (window == m_cellPane && m_currentSkipped)
            placeEditor(m_currentCellRect, m_currentRow, m_currentColumn, nullptr);
        return 1;
    }
    case WM_SETCURSOR: {
        qpoint point {};
        WNDgetCursorPos(&point);
        // The cursor position is in screen coordinates and the divider test needs those of the
        // pane.
        WNDmapWindowPoint(nullptr, window, &point);
        const bool resizable
            = (window == m_leftPane && m_rowResize) || (window == m_topPane && (m_columnResize || isDesign()));
        if (resizable && hitTestDivider(window, point, true) >= 0)
            return 1;
        break;
    }
    case WM_WINDOWPOSCHANGED:
        // A new size changes the page and the stretch of the last column, so everything is
        // repainted; before the object is set up there is nothing to adjust.
        if (window == m_cellPane && ECOisSetup(m_window)) {
            redraw();
            setScrollRanges();
            return 1;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The scroll code is in the low word of wParam, while the position comes from lParam and
        // is thus not limited to 16 bits.
        return scroll(window, message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam)) ? 0 : 1;
    case kMsgDrag:
        if (wParam == kDragHighlight || wParam == kDragUnhighlight) {
            if (m_cellPane) {
                HDC dc = WNDstartDraw(m_cellPane);
                qrect client {};
                clientOf(m_cellPane, client);
                // Drawn in XOR mode, the same frame a second time restores the pixels, so
                // highlighting and removing it share this code.
                const qdmd old = GDIsetDrawingMode(dc, kDrawXor);
                void* pen = GDIcreatePen(2, 0, 0);
                void* oldPen = GDIselectObject(dc, pen);
                GDIframeRect(dc, &client);
                // The old pen is selected back first, as a pen must not be deleted while it is
                // selected.
                GDIselectObject(dc, oldPen);
                GDIdeleteObject(pen);
                GDIsetDrawingMode(dc, old);
                WNDendDraw(m_cellPane, dc);
            }
            if (tTULBdrag* drag = dragRecordOf(lParam)) {
                if (wParam == kDragHighlight)
                    drag->flags |= kDragFlagHighlighted;
                else
                    drag->flags = static_cast<qbyte>(drag->flags & ~kDragFlagHighlighted);
            }
            return 1;
        }
        break;
    case kMsgSizeQuery:
        if (wParam == kSizeQueryRepaint) {
            if (m_cellPane)
                WNDinvalidateRect(m_cellPane, nullptr);
            return 1;
        }
        if (wParam == kSizeQueryClientSize && lParam && m_cellPane) {
            qrect client {};
            clientOf(m_cellPane, client);
            auto* rect = reinterpret_cast<qrect*>(lParam);
            // Only right and bottom are filled in; the caller's left and top stay as they were.
            rect->right = client.right;
            rect->bottom = client.bottom;
            return 1;
        }
        if (wParam == kSizeQueryPaneWindow && lParam) {
            *reinterpret_cast<HWND*>(lParam) = m_cellPane;
            return 1;
        }
        break;
    case 1057:
        return 1;
    case kMsgPropertyQuery:
        // Answered by no grid property.
        return 0;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

} // namespace fields
