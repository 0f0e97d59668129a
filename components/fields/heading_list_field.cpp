/*
 * Shows a list as rows of tab-aligned cells under a strip of heading buttons whose boundaries can
 * be dragged. HeadingListField owns two child windows, the row area and the header strip, and
 * routes messages, data, keys and mouse input either to its HeadingListRows object or to its own
 * header code. The rows object holds the list and reads the column starts, alignments and formats
 * back from its owner while drawing. Both sides share m_columnStart, the running pixel positions
 * of the columns, which has one entry more than there are columns, the last being the total width.
 * Code that changes a width must keep those starts in step and then refresh the scroll ranges. The
 * header follows the rows' horizontal scroll position, which it reads afresh through headerOffset.
 */
#include "heading_list_field.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "field_catalogue.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/colors.h"
#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/text_highlight.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr qshort kPropColCount = 1;
constexpr qshort kPropColumnNames = 2;
constexpr qshort kPropColumnWidths = 3;
constexpr qshort kPropAlignColumns = 4;
constexpr qshort kPropAlignHeadings = 5;
constexpr qshort kPropEnableHeader = 6;
constexpr qshort kPropDisableResize = 7;
constexpr qshort kPropBoldHeader = 8;
constexpr qshort kPropDisplayFormat = 9;
constexpr qshort kPropHideHeader = 10;
constexpr qshort kPropMultipleSelect = 11;
constexpr qulong kHeaderFlags = 0x40000;
constexpr qlong kMsgFormText = 1072;
constexpr qlong kNameMax = 80;
// Cursors of the header: column resize over a boundary, else the arrow.
constexpr qulong kCursorResize = 16;

// The value's text; the value becomes character data (a number or an
// integer cell shows as its text).
std::u32string textOf(EXTfldval& value)
{
    // The conversion is done in place, so the caller's value is character data afterwards. Use
    // copiedText where the value must keep its type.
    value.conv(fftCharacter, 0);
    const qlong length = value.getCharLen();
    std::u32string out(static_cast<size_t>(std::max<qlong>(length, 0)), U'\0');
    qlong copied = 0;
    if (length > 0)
        value.getChar(length, reinterpret_cast<qulong*>(out.data()), copied, 0);
    // The buffer was sized from the announced length; cutting it to the count really copied keeps
    // padding zeros out of the text.
    out.resize(static_cast<size_t>(std::clamp<qlong>(copied, 0, length)));
    return out;
}

// The value's text, read from a copy so that the caller's value keeps its
// type.
std::u32string copiedText(EXTfldval& value)
{
    EXTfldval copy;
    copy = value;
    return textOf(copy);
}

// The comma-separated parts of a text: part i is the text up to the next
// comma; a text without more parts gives nothing.
std::vector<std::u32string> commaParts(const std::u32string& text)
{
    // An empty text gives no parts at all, while ",a" gives an empty part and then "a". Callers
    // treat a missing part and an empty one alike.
    std::vector<std::u32string> parts;
    size_t from = 0;
    while (from < text.size()) {
        const size_t comma = text.find(U',', from);
        parts.push_back(text.substr(from, comma == std::u32string::npos ? std::u32string::npos : comma - from));
        if (comma == std::u32string::npos)
            break;
        from = comma + 1;
        // A comma at the very end still opens one more part: "a," gives "a" and an empty text. The
        // loop condition would otherwise stop before adding it.
        if (from == text.size())
            parts.emplace_back();
    }
    return parts;
}

std::string narrowNumber(qlong value)
{
    return std::to_string(value);
}

void fillSolid(HDC dc, qrect* rect, qcol color)
{
    // The colour reaches the fill only through the context's back colour, so it has to be set
    // before the brush is used. The old colour goes back even when no brush could be made.
    const qulong oldBack = GDIsetBkColor(dc, color);
    if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
        GDIfillRect(dc, rect, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
}

} // namespace

// ---------------------------------------------------------------- row area

HeadingListRows::HeadingListRows(HWND window, HeadingListField* owner)
    : ListField(window, 2008)
    , m_owner(owner)
{
    m_styledRows = 1;
    m_paintWhenEmpty = 1;
}

qlong HeadingListRows::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // A strip of one scroll unit plus two pixels at the header's right end is marked for
    // repainting before the base class handles the scroll. With a unit of 8 that is 10 pixels.
    if (message == WM_HSCROLL)
        m_owner->invalidateHeaderRight(m_scrollUnitH + 2);
    return ListField::handleMessage(window, message, wParam, lParam, info);
}

void HeadingListRows::setScrollRanges(bool redrawNow)
{
    // Both ranges start at 1. The vertical one counts rows; the horizontal one counts scroll
    // units, taken from the last column start and rounded up so that a partly filled unit can
    // still be reached. A total of 250 pixels with a unit of 8 gives (250 + 7) / 8 = 32. A unit of
    // zero or less is replaced by 8, which also keeps the division valid.
    WNDsetScrollRange(m_window, SB_VERT, 1, rowCount(), pageSize(true), redrawNow ? 1 : 0);
    const qlong total = m_owner->columnStarts()[m_owner->columnCount()];
    const qlong unit = m_scrollUnitH > 0 ? m_scrollUnitH : 8;
    WNDsetScrollRange(
        m_window, SB_HORZ, 1, std::max<qlong>(1, (total + unit - 1) / unit), pageSize(false), redrawNow ? 1 : 0);
}

// Builds the single string that drawRow, getRowText and the owner's widestCell all work from: the
// cells' texts with a tab (character 9) between columns. A row outside 1 to rowCount, or a missing
// list, gives an empty text.
std::u32string HeadingListRows::rowCellsText(qlong row)
{
    std::u32string text;
    if (!m_list || row < 1 || row > rowCount())
        return text;
    const qlong format = m_owner->displayFormat();
    for (qlong column = 1; column <= m_owner->columnCount(); ++column) {
        const auto c = static_cast<qshort>(column);
        // The tab goes in before the cell is read, so a cell that cannot be read still holds its
        // place: with the second of three failing, the text is "a", two tabs, "c", and the later
        // columns stay aligned.
        if (c > 1)
            text.push_back(9);
        EXTfldval cell;
        if (!m_list->getColVal(row, c, cell))
            continue;
        EXTfldval copy;
        copy = cell;
        ffttype type {};
        qshort subtype = 0;
        copy.getType(type, &subtype);
        // A display format of 0 leaves dates to the plain character conversion. Otherwise the
        // date's subtype decides which format number is really used, or whether the plain
        // conversion applies after all.
        if (format != 0 && type == fftDate) {
            qlong kind = format;
            bool plain = false;
            // For subtypes 0 to 2, format 3 becomes 2, 5 becomes 4, and 1 means plain text. For
            // subtype 6, formats 1, 3 and 5 become 1 and the others mean plain text. Further
            // subtypes use the format as it stands. So format 3 shows a value of subtype 1 with
            // kind 2 and a value of subtype 6 with kind 1.
            if (subtype >= 0 && subtype <= 2) {
                if (format == 3)
                    kind = 2;
                else if (format == 5)
                    kind = 4;
                else if (format == 1)
                    plain = true;
            } else if (subtype == 6) {
                if (format == 1 || format == 3 || format == 5)
                    kind = 1;
                else
                    plain = true;
            }
            if (!plain) {
                // The format is installed for its date group while the
                // value becomes text, then exchanged back.
                str80 shown;
                qshort group = 0;
                dateTimeFormat(shown, kind, &group);
                // The first call leaves the previous format in shown and the second call puts it
                // back. Both must name the same group, and nothing may return between them, or the
                // changed format would stay installed.
                ECOsetDTformat(shown, group);
                copy.conv(fftDate, group);
                copy.conv(fftCharacter, 0);
                ECOsetDTformat(shown, group);
            }
        }
        text += textOf(copy);
    }
    return text;
}

void HeadingListRows::getRowText(qlong row, str255* text)
{
    if (!text)
        return;
    // The text is cut to 255 characters, the capacity of a str255; drawing does not go through
    // here and uses the longer text.
    const std::u32string cells = rowCellsText(row);
    text->set(
        reinterpret_cast<const qchar*>(cells.data()), static_cast<qshort>(std::min<size_t>(cells.size(), 255)), 2);
}

// Draws one row in a fixed order: highlight or text colour, all cells in one text call with column
// stops, the end of the highlight, the lines between columns, and last the focus frame. The text
// call takes its colour from the context, so the first step must come before it.
void HeadingListRows::drawRow(HDC dc, qrect* rect, qlong row, bool highlighted)
{
    if (highlighted)
        startRowHighlight(dc, *rect);
    else
        GDIsetTextColor(dc, m_owner->textSpec().textColor);
    std::u32string text = rowCellsText(row);
    const qlong count = m_owner->columnCount();
    // Entry c is the left edge of column c and entry count is the right edge of the last column,
    // hence one more entry than the maximum number of columns. Positions are capped at 32767
    // because the stops are short integers.
    std::array<qshort, HeadingListField::kMaxColumns + 1> stops {};
    for (qlong c = 0; c <= count; ++c)
        stops[static_cast<size_t>(c)] = static_cast<qshort>(std::min<qlong>(m_owner->columnStarts()[c], 32767));
    if (!text.empty()) {
        qrect client {};
        WNDgetClientRect(m_window, &client);
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        WNDgetScrollRange(m_window, SB_HORZ, &minimum, &maximum, &page);
        // The rectangle's edges are inclusive, so 0 to 299 is a width of 300. With a unit of 8, a
        // scroll maximum of 32 and a last stop of 250, the content needs 256 pixels, fits, and the
        // last stop moves from 250 to 300.
        const qlong width = client.right - client.left + 1;
        // Content that fits: the last column reaches the right edge.
        if (count > 0 && m_scrollUnitH * maximum <= width && stops[static_cast<size_t>(count)] < width)
            stops[static_cast<size_t>(count)] = static_cast<qshort>(width);
        GDItextSpecStruct textLook = m_owner->textSpec();
        // Picks up whichever colour was set at the top of the method, the highlight's or the
        // owner's, and replaces the text spec's own colour in this local copy.
        textLook.textColor = GDIgetTextColor(dc);
        const int height = GDIfontHeight(&textLook.fnt);
        GDIdrawTextStruct request {};
        request.dc = dc;
        request.x = rect->left + static_cast<qlong>(m_textMargin);
        // Centres the text and rounds half a pixel downwards on the screen: a row 20 pixels high
        // with a 13 pixel font gives (20 - 13 + 1) / 2 = 4.
        request.y = rect->top + (rect->bottom - rect->top + 1 - height + 1) / 2;
        request.text = reinterpret_cast<qchar*>(text.data());
        request.length = static_cast<qushort>(std::min<size_t>(text.size(), 65535));
        request.textSpec = &textLook;
        request.columnStops = count > 0 ? stops.data() : nullptr;
        request.columnCount = static_cast<qshort>(-count);
        request.columnJst = count > 0 ? m_owner->columnAlignments() : nullptr;
        request.flags = m_owner->formTextFlag() ? kJstNoEllipsis : 0;
        // Colours styled into the text are switched off so that highlighted text keeps the
        // highlight's colour. The switch takes no context, so it is turned on again right after
        // the call rather than left off for later drawing.
        if (highlighted)
            GDIuseStyledTextColors(0);
        GDIdrawTextJst(&request);
        if (highlighted)
            GDIuseStyledTextColors(1);
    }
    if (highlighted)
        GDIhiliteTextEnd(dc, rect, 0);
    // Lines are drawn only between columns, on the last pixel of the left one: a boundary at 80
    // puts the line at 79 from the row's left edge. One column or none gets no line. The pen is
    // deselected before it is deleted.
    if (count > 1) {
        void* pen = GDIcreatePen(1, 0, 18);
        void* oldPen = GDIselectObject(dc, pen);
        for (qlong c = 1; c < count; ++c) {
            const int x = rect->left + static_cast<int>(m_owner->columnStarts()[c]) - 1;
            MoveToEx(dc, x, rect->top, nullptr);
            GDIlineTo(dc, x, rect->bottom);
        }
        GDIselectObject(dc, oldPen);
        GDIdeleteObject(pen);
    }
    if (row == currentRow() && hasFocus()) {
        // The frame's right edge is pushed to 20000, so in a narrower pane its right side is out
        // of view. Text and back colour are set for the frame and then restored, because the
        // caller's context is used for further drawing.
        qrect focus = *rect;
        focus.right = 20000;
        const qulong oldText = GDIsetTextColor(dc, highlighted ? kColorHighlightText : m_textSpec.textColor);
        const qulong oldBack = GDIsetBkColor(dc, highlighted ? kColorHighlight : m_foreColor);
        GDIdrawFocusRect(dc, &focus);
        GDIsetTextColor(dc, oldText);
        GDIsetBkColor(dc, oldBack);
    }
}

// ---------------------------------------------------------------- heading list

HeadingListField::HeadingListField(HWND window)
    : FieldObject(window, 2008)
{
    // Both children are created with the field window's own procedure, so their messages arrive at
    // this object too. That is why paint, mouse, eraseBackground and handleMessage first compare
    // the window they are given.
    WNDborderStruct none {};
    WNDprocClass* proc = WNDgetProcInst(window);
    m_rowArea = static_cast<HWND>(
        WNDaddWindowComponent(window, kWNDcomponentMain, kWNDshownChildStyle, 0, proc, qlong { 0 }, &none));
    m_headerStrip = static_cast<HWND>(WNDaddWindowComponent(
        window, kWNDcomponentHorzHeading, kWNDshownChildStyle, kHeaderFlags, proc, qlong { 0 }, &none));
    if (m_rowArea) {
        // The rows object keeps a plain pointer to this field, which deletes it in the destructor.
        // The allocation may fail and leave m_rows null, as may a missing row area, so the methods
        // that use m_rows test it first.
        m_rows = new (std::nothrow) HeadingListRows(m_rowArea, this);
        if (m_rows)
            m_rows->readPropertiesFrom(window);
    }
}

HeadingListField::~HeadingListField()
{
    // The column count and m_rows are cleared before the windows go. A message that reaches this
    // object while they are being destroyed then finds no columns and takes the paths for missing
    // rows. The rows object is deleted ahead of the window it works on.
    m_columnCount = 0;
    delete m_rows;
    m_rows = nullptr;
    if (m_headerStrip)
        WNDdestroyWindow(m_headerStrip);
    if (m_rowArea)
        WNDdestroyWindow(m_rowArea);
}

bool HeadingListField::inspectorHook(qlong message, EXTCompInfo* info)
{
    // True only when the inspector asks for the built-in column count, which the property table
    // answers without listing it. A message without info or params gives false.
    return message == kMsgInspectorValue && info && info->params && info->params->id == kPropColumnCountBuiltIn;
}

void HeadingListField::init()
{
    // The base class and the rows are initialised first. The widths are then derived from the
    // column starts, and the header gets its height from the text spec and its visibility from the
    // hide flag.
    FieldObject::init();
    if (m_rows)
        m_rows->init();
    recomputeWidths();
    layoutHeader();
    if (m_headerStrip)
        WNDshowWindow(m_headerStrip, m_hideHeader ? 0 : 5);
    invalidate(nullptr);
}

void HeadingListField::attach(EXTCompInfo* info)
{
    // Each child window is registered to this same object, so one field answers for its own window
    // and both children.
    for (HWND child : { m_rowArea, m_headerStrip })
        if (child)
            ECOinsertObject(info, child, this, 0);
}

void HeadingListField::detach(EXTCompInfo* info)
{
    // An entry is removed only if it still belongs to this object, so a registration that another
    // object holds for the window is left alone.
    for (HWND child : { m_rowArea, m_headerStrip })
        if (child && ECOfindObject(info, child, 0) == this)
            ECOremoveObject(info, child, 0);
}

void HeadingListField::newObjectDefaults(qlong)
{
    setBackColor(kColorWindow, true);
    // The vertical scroll bar bit is added to the style already there, so the row area's other
    // style bits survive.
    if (m_rowArea)
        WNDsetWindowLong(m_rowArea, GWL_STYLE, WNDgetWindowLong(m_rowArea, GWL_STYLE) | WS_VSCROLL);
}

qlong HeadingListField::headerOffset() const
{
    if (!m_rowArea)
        return 0;
    // The scroll position counts units from 1, so position 4 with a unit of 8 means 24 pixels.
    // Starting the variable at 1 gives an offset of 0 if no position is written. Add the offset to
    // a pointer position to reach column coordinates, and subtract it to go back to window
    // coordinates.
    int position = 1;
    WNDgetScrollPos(m_rowArea, SB_HORZ, &position);
    return (position - 1) * (m_rows ? m_rows->horizontalUnit() : 8);
}

void HeadingListField::invalidateHeaderRight(qlong width)
{
    if (!m_headerStrip)
        return;
    qrect client {};
    WNDgetClientRect(m_headerStrip, &client);
    // Edges are inclusive: with a right edge at 299 and a width of 10, the marked part runs from
    // 290 to 299.
    client.left = static_cast<int>(client.right - width + 1);
    WNDinvalidateRect(m_headerStrip, &client);
}

void HeadingListField::invalidateChildren()
{
    if (m_rowArea)
        WNDinvalidateRect(m_rowArea, nullptr);
    if (m_headerStrip)
        WNDinvalidateRect(m_headerStrip, nullptr);
}

void HeadingListField::redraw()
{
    FieldObject::redraw();
    invalidateChildren();
}

void HeadingListField::layoutHeader()
{
    if (!m_headerStrip)
        return;
    // The height depends on the font and on bold, with 6 pixels added, so this must run again
    // after either changes. The strip spans the whole client width at the top of the field; the
    // row area is not moved here.
    const qlong height
        = GDIfontPart(&m_textSpec.fnt, static_cast<qbyte>(m_textSpec.style | (m_boldHeader ? kGDIstyleBold : 0)),
              eGDIfontAscentDescentLeading)
        + 6;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    WNDmoveWindow(m_headerStrip, 0, 0, client.right - client.left + 1, static_cast<int>(height), 1);
}

// Appends a column and extends the starts by one entry: with starts 0 and 80, a width of 60 adds
// 140. The count is raised first, so the new entry is the right edge of the new column. Names are
// cut to kNameMax characters, and a call when the table is full does nothing.
void HeadingListField::addColumn(const std::u32string& name, qlong width)
{
    if (m_columnCount >= kMaxColumns)
        return;
    HeadingColumn& column = m_columns[static_cast<size_t>(m_columnCount)];
    column.name = name.substr(0, kNameMax);
    column.width = width;
    column.pressed = 0;
    ++m_columnCount;
    m_columnStart[static_cast<size_t>(m_columnCount)] = m_columnStart[static_cast<size_t>(m_columnCount - 1)] + width;
}

// Treats the starts as the authority and derives the widths from them: starts 0, 80 and 140 give
// widths 80 and 60. A width changed without its starts would be overwritten here.
void HeadingListField::recomputeWidths()
{
    for (int c = 0; c < m_columnCount; ++c)
        m_columns[static_cast<size_t>(c)].width
            = m_columnStart[static_cast<size_t>(c + 1)] - m_columnStart[static_cast<size_t>(c)];
}

bool HeadingListField::eraseBackground(HWND window, HDC dc)
{
    // The header strip reports its background as done without any drawing, since its paint draws
    // the buttons. For other windows the theme's background comes first, and the field's back
    // colour fills only when no theme background was drawn.
    if (window == m_headerStrip)
        return true;
    qrect client {};
    WNDgetClientRect(window, &client);
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return true;
    fillSolid(dc, &client, m_backColor);
    return true;
}

void HeadingListField::drawDesign(HWND window, HDC dc)
{
    if (window == m_rowArea)
        FieldObject::drawDesign(window, dc);
}

void HeadingListField::backColorChanged()
{
    if (m_rows)
        m_rows->handleMessage(m_rowArea, kMsgColoursChanged, 0, 0, nullptr);
    invalidateChildren();
}

void HeadingListField::themeChanged()
{
    if (m_rowArea)
        WNDsetWindowLong(m_rowArea, -22, static_cast<qulong>(m_backgroundTheme));
}

bool HeadingListField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    // The list belongs to the rows object, so data calls are handed on to it; without rows the
    // field has no primary data to set or get.
    return m_rows ? m_rows->setPrimaryData(info, value) : false;
}

bool HeadingListField::getPrimaryData(EXTCompInfo* info)
{
    return m_rows ? m_rows->getPrimaryData(info) : false;
}

void HeadingListField::dataChanged(bool redrawNow)
{
    if (m_rows)
        m_rows->dataChanged(redrawNow);
}

qlong HeadingListField::dataChangeState()
{
    return m_rows ? m_rows->dataChangeState() : FieldObject::dataChangeState();
}

void HeadingListField::resetDataChange()
{
    // The change state is cleared in both places, because dataChangeState reads the rows' state
    // when they exist and the base class's state when they do not.
    if (m_rows)
        m_rows->resetDataChange();
    FieldObject::resetDataChange();
}

void HeadingListField::focusIn()
{
    if (m_rows)
        return m_rows->focusIn();
    FieldObject::focusIn();
}

void HeadingListField::focusOut()
{
    if (m_rows)
        return m_rows->focusOut();
    FieldObject::focusOut();
}

bool HeadingListField::key(HWND, qlong message, qkey* key)
{
    // The window passed in is ignored: keys act on the row area wherever they arrived.
    return m_rows && m_rows->key(m_rowArea, message, key);
}

// ---------------------------------------------------------------- messages

qlong HeadingListField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // Messages for the row area, and edit menu messages for any window, go to the rows and end
    // there. The exception is the drag highlight pair, which falls through to the switch so that
    // the frame is drawn here.
    if (m_rows && (window == m_rowArea || message == kMsgEditMenuState || message == kMsgEditCommand)) {
        if (message == kMsgDrag && (wParam == kDragHighlight || wParam == kDragUnhighlight))
            ; // the drop frame is the heading list's, below
        else
            return m_rows->handleMessage(m_rowArea, message, wParam, lParam, info);
    }
    switch (message) {
    case kMsgTextSpec: {
        // The order matters: the base class handles the new text spec first, then the header takes
        // its height from m_textSpec, and the rows are given a pointer to that same field instead
        // of the original parameters.
        FieldObject::handleMessage(m_window, message, wParam, lParam, info);
        layoutHeader();
        if (m_rows)
            m_rows->handleMessage(m_rowArea, kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&m_textSpec), info);
        return 1;
    }
    case ECM_PROPERTYLOAD:
        // When wParam is 1 the same three steps run as for a text spec change, so header height
        // and rows follow the loaded properties. Other values go on to the base class.
        if (wParam == 1) {
            FieldObject::handleMessage(m_window, message, wParam, lParam, info);
            layoutHeader();
            if (m_rows)
                m_rows->handleMessage(m_rowArea, kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&m_textSpec), info);
            return 1;
        }
        break;
    case kMsgEnabled:
    case kMsgDisabled: {
        // Field and rows both get the message so that they change state together; the answer
        // returned is the field's.
        const qlong answer = FieldObject::handleMessage(m_window, message, wParam, lParam, info);
        if (m_rows)
            m_rows->handleMessage(m_rowArea, message, wParam, lParam, info);
        return answer;
    }
    case ECM_CANBECURRENT:
        return setEnabledState(m_rowArea ? m_rowArea : m_window, wParam != 0) ? 1 : 0;
    case kMsgDrag:
        if (wParam == kDragHighlight || wParam == kDragUnhighlight) {
            if (m_rowArea) {
                HDC dc = WNDstartDraw(m_rowArea);
                qrect client {};
                WNDgetClientRect(m_rowArea, &client);
                // The frame is drawn in exclusive-or mode, so drawing it a second time removes it.
                // Highlight and unhighlight therefore run the same code and must come in turn;
                // only the flag set in the drag record below differs.
                const qdmd old = GDIsetDrawingMode(dc, kDrawXor);
                void* pen = GDIcreatePen(2, 0, 0);
                void* oldPen = GDIselectObject(dc, pen);
                GDIframeRect(dc, &client);
                GDIselectObject(dc, oldPen);
                GDIdeleteObject(pen);
                GDIsetDrawingMode(dc, old);
                WNDendDraw(m_rowArea, dc);
            }
            if (tTULBdrag* drag = dragRecordOf(lParam)) {
                if (wParam == kDragHighlight)
                    drag->flags |= kDragFlagHighlighted;
                else
                    drag->flags = static_cast<qbyte>(drag->flags & ~kDragFlagHighlighted);
            }
            return 1;
        }
        // Other drag messages over the header are answered with 0 here and do not reach the base
        // class.
        if (window == m_headerStrip)
            return 0;
        break;
    case kMsgSizeQuery:
        // Answers size queries that arrive for a window other than the field's own with the row
        // area's data. Entries 2 and 3 receive its right and bottom edge. A query kind other than
        // the two below also returns 1 but leaves the record as it was.
        if (window != m_window && lParam && m_rowArea) {
            qrect client {};
            WNDgetClientRect(m_rowArea, &client);
            auto* record = reinterpret_cast<qlong*>(lParam);
            if (wParam == kSizeQueryClientSize) {
                record[2] = client.right;
                record[3] = client.bottom;
            } else if (wParam == kSizeQueryPaneWindow) {
                // The window goes into the record's first long, as the
                // record's owner defines it.
                *reinterpret_cast<HWND*>(record) = m_rowArea;
            }
            return 1;
        }
        break;
    case kMsgFormText:
        // Only the lowest bit counts. While it is set, drawRow asks for text without an ellipsis
        // and drawHeadingButton draws names without a bounding box.
        m_formTextFlag = static_cast<qbyte>(lParam & 1);
        return 1;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

// ---------------------------------------------------------------- properties

namespace {

using components::kTypeBoolean;
using components::kTypeCharacter;
using components::kTypeInteger;
using components::PropertyRow;
using components::propertyRow;

using components::integerValue;

qlong textValue(EXTfldval& value, const std::u32string& text)
{
    // Stores the text and returns the type code, which lets a property reader set its value and
    // give its answer in one expression.
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
    return fftCharacter;
}

// The letters of the columns' alignments: L, R or C.
std::u32string alignmentLetters(const std::array<qbyte, HeadingListField::kMaxColumns>& align, int count)
{
    // The reverse of setAlignments: 1 gives R, 2 gives C and other values give L, one letter per
    // column without separators. Stored values 1, 2, 0 read back as "RCL".
    std::u32string out;
    for (int c = 0; c < count; ++c)
        out.push_back(align[static_cast<size_t>(c)] == 1 ? U'R' : align[static_cast<size_t>(c)] == 2 ? U'C' : U'L');
    return out;
}

} // namespace

// The heading list's own properties; the rows without reader or writer are
// listed for the field base (or the web client) to answer. The column
// count under its built-in id is answered for the inspector but cannot be
// assigned.
constexpr PropertyRow<HeadingListField> HeadingListField::kPropertyRows[] = {
    { .row = propertyRow(kPropBackColor, 4013), .passOn = true },
    { .row = propertyRow(kPropFieldDataName, 5000, kTypeBoolean, components::kFlagDataName), .passOn = true },
    { .row = propertyRow(kPropColCount, 5020, kTypeInteger),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_columnCount); },
        .write = [](HeadingListField& field, EXTfldval& value) { return field.setColumnCount(value.getLong()); } },
    { .row = propertyRow(kPropColumnNames, 5021, kTypeCharacter, 0xA400400),
        .read = [](HeadingListField& field, EXTfldval& value) { return textValue(value, field.columnNamesText()); },
        .write = [](HeadingListField& field, EXTfldval& value) { return field.setColumnNames(copiedText(value)); } },
    { .row = propertyRow(kPropColumnWidths, 5022, kTypeCharacter, 0xA000400),
        .read = [](HeadingListField& field, EXTfldval& value) { return textValue(value, field.columnWidthsText()); },
        .write = [](HeadingListField& field, EXTfldval& value) { return field.setColumnWidths(copiedText(value)); } },
    { .row = propertyRow(kPropHorzScroll, 4015),
        .read = [](HeadingListField& field,
                    EXTfldval& value) { return integerValue(value, field.rowAreaScroll(WS_HSCROLL)); },
        .write = [](HeadingListField& field,
                     EXTfldval& value) { return field.setRowAreaScroll(WS_HSCROLL, value.getLong()); } },
    { .row = propertyRow(kPropVertScroll, 4016),
        .read = [](HeadingListField& field,
                    EXTfldval& value) { return integerValue(value, field.rowAreaScroll(WS_VSCROLL)); },
        .write = [](HeadingListField& field,
                     EXTfldval& value) { return field.setRowAreaScroll(WS_VSCROLL, value.getLong()); } },
    { .row = propertyRow(kPropAlignColumns, 5023, kTypeCharacter, 0x400000),
        .read =
            [](HeadingListField& field, EXTfldval& value) {
                return textValue(value, alignmentLetters(field.m_columnAlign, field.m_columnCount));
            },
        .write = [](HeadingListField& field,
                     EXTfldval& value) { return field.setAlignments(field.m_columnAlign, copiedText(value)); } },
    { .row = propertyRow(kPropAlignHeadings, 5025, kTypeCharacter, 0x400000),
        .read =
            [](HeadingListField& field, EXTfldval& value) {
                return textValue(value, alignmentLetters(field.m_headingAlign, field.m_columnCount));
            },
        .write = [](HeadingListField& field,
                     EXTfldval& value) { return field.setAlignments(field.m_headingAlign, copiedText(value)); } },
    { .row = propertyRow(kPropEnableHeader, 5026, kTypeBoolean),
        .read
        = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_headerClickEnabled); },
        .write = [](HeadingListField& field, EXTfldval& value) -> qlong {
            field.m_headerClickEnabled = value.getLong() ? 1 : 0;
            return 1;
        } },
    { .row = propertyRow(kPropDisableResize, 5027, kTypeBoolean),
        .read
        = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_resizeAllowed ? 0 : 1); },
        .write = [](HeadingListField& field, EXTfldval& value) -> qlong {
            // The property says "disabled" while the field stores "allowed", so the value is
            // inverted here and again in the reader.
            field.m_resizeAllowed = value.getLong() ? 0 : 1;
            return 1;
        } },
    { .row = propertyRow(kPropBoldHeader, 5028, kTypeBoolean),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_boldHeader); },
        .write = [](HeadingListField& field, EXTfldval& value) { return field.setBoldHeader(value.getLong() != 0); } },
    { .row = propertyRow(
          kPropDisplayFormat, 5015, kTypeInteger, components::kFlagOwnConstants, kFirstConstantText, kLastConstantText),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_displayFormat); },
        .write = [](HeadingListField& field, EXTfldval& value) -> qlong {
            const qlong format = value.getLong();
            // The new format is compared with the old one before it is stored, so setting the same
            // value causes no repaint. Invalidating only marks the rows; they read the format when
            // they are painted.
            if (format != field.m_displayFormat && field.m_rowArea)
                WNDinvalidateRect(field.m_rowArea, nullptr);
            field.m_displayFormat = format;
            return 1;
        } },
    { .row = propertyRow(kPropHideHeader, 5029, kTypeBoolean),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_hideHeader); },
        .write = [](HeadingListField& field, EXTfldval& value) { return field.setHideHeader(value.getLong() != 0); } },
    { .row = propertyRow(kPropMultipleSelect, 5014, kTypeBoolean),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_multipleSelect); },
        .write
        = [](HeadingListField& field, EXTfldval& value) { return field.setMultipleSelect(value.getLong() != 0); } },
    { .row = propertyRow(kPropDisableScrollOnRedraw, 5017, kTypeBoolean), .passOn = true },
    { .row = propertyRow(kPropColumnCountBuiltIn, 0),
        .read = [](HeadingListField& field, EXTfldval& value) { return integerValue(value, field.m_columnCount); },
        .canAssign = 0,
        .listed = components::Listed::No },
};

std::span<ECOproperty> headingListProperties()
{
    return components::reportedTable<HeadingListField>();
}

qlong HeadingListField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The field's own table gets the first chance; an empty result means it gave no answer, and
    // the base class is asked.
    if (const std::optional<qlong> answer
        = components::answerProperty<HeadingListField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

std::u32string HeadingListField::columnNamesText() const
{
    std::u32string text;
    for (int c = 0; c < m_columnCount; ++c) {
        if (c)
            text.push_back(U',');
        text += m_columns[static_cast<size_t>(c)].name;
    }
    return text;
}

std::u32string HeadingListField::columnWidthsText() const
{
    std::u32string text;
    for (int c = 0; c < m_columnCount; ++c) {
        if (c)
            text.push_back(U',');
        // The decimal text of a number is plain ASCII, so widening it character by character is
        // valid. Widths 80 and 60 read as "80,60", the form that setColumnWidths accepts.
        for (const char ch : narrowNumber(m_columns[static_cast<size_t>(c)].width))
            text.push_back(static_cast<char32_t>(ch));
    }
    return text;
}

qlong HeadingListField::rowAreaScroll(qulong bit) const
{
    return m_rowArea && (WNDgetWindowLong(m_rowArea, GWL_STYLE) & bit) ? 1 : 0;
}

qlong HeadingListField::setColumnCount(qlong count)
{
    // A count outside 1 to kMaxColumns leaves the columns as they are, though the field is redrawn
    // and 1 is returned all the same.
    if (count >= 1 && count <= kMaxColumns) {
        if (count < m_columnCount) {
            // Dropped columns are reset to blank ones, so their names do not come back if the
            // count grows again. Remaining columns keep their starts, and the last of these
            // becomes the new total width.
            for (int c = static_cast<int>(count); c < m_columnCount; ++c)
                m_columns[static_cast<size_t>(c)] = HeadingColumn {};
            m_columnCount = static_cast<int>(count);
        }
        // New columns are added nameless at the default width, each one starting where the
        // previous one ends.
        while (m_columnCount < count)
            addColumn({}, m_defaultColumnWidth);
        recomputeWidths();
        if (m_rows)
            m_rows->setScrollRanges(true);
        invalidateChildren();
    }
    redraw();
    return 1;
}

qlong HeadingListField::setColumnNames(const std::u32string& text)
{
    const std::vector<std::u32string> parts = commaParts(text);
    // The number of columns stays as it is: on three columns "A,B" names the first two and clears
    // the third, while surplus parts are ignored.
    for (int c = 0; c < m_columnCount; ++c)
        m_columns[static_cast<size_t>(c)].name = static_cast<size_t>(c) < parts.size()
            ? parts[static_cast<size_t>(c)].substr(0, kNameMax)
            : std::u32string();
    invalidateChildren();
    redraw();
    return 1;
}

qlong HeadingListField::setColumnWidths(const std::u32string& text)
{
    const std::vector<std::u32string> parts = commaParts(text);
    // The starts are rebuilt from left to right, each from the one before, so the loop has to run
    // in this order. Every column gets a width: with three columns, "80,x,0" gives 80 and then
    // twice the default width.
    for (int c = 0; c < m_columnCount; ++c) {
        qlong width = 0;
        if (static_cast<size_t>(c) < parts.size()) {
            const std::u32string& part = parts[static_cast<size_t>(c)];
            bool digits = !part.empty();
            qlong number = 0;
            for (const char32_t ch : part) {
                // The size test runs before the next digit is added, which bounds the number:
                // "1000009" is still accepted, but "1000010" is not, because 100001 has been
                // reached with a digit left. A sign or a blank also makes the part invalid.
                if (ch < U'0' || ch > U'9' || number > 100000) {
                    digits = false;
                    break;
                }
                number = number * 10 + static_cast<qlong>(ch - U'0');
            }
            width = digits ? number : 0;
        }
        // Missing, empty, invalid and zero parts all arrive here as 0 and get the default width,
        // so no column set through this method ends up without a width.
        if (width <= 0)
            width = m_defaultColumnWidth;
        m_columnStart[static_cast<size_t>(c + 1)] = m_columnStart[static_cast<size_t>(c)] + width;
        m_columns[static_cast<size_t>(c)].width = width;
    }
    recomputeWidths();
    if (m_rows)
        m_rows->setScrollRanges(true);
    invalidateChildren();
    redraw();
    return 1;
}

qlong HeadingListField::setAlignments(std::array<qbyte, kMaxColumns>& align, const std::u32string& text)
{
    // Serves both the column and the heading alignments. There is one letter per column in either
    // case and no commas; a missing or different letter means left. On three columns "RC" stores
    // 1, 2, 0.
    for (int c = 0; c < m_columnCount; ++c) {
        const char32_t letter = static_cast<size_t>(c) < text.size() ? text[static_cast<size_t>(c)] : U'L';
        align[static_cast<size_t>(c)] = (letter == U'R' || letter == U'r') ? 1
            : (letter == U'C' || letter == U'c')                           ? 2
                                                                           : 0;
    }
    invalidateChildren();
    redraw();
    return 1;
}

qlong HeadingListField::setBoldHeader(bool on)
{
    m_boldHeader = on ? 1 : 0;
    // The strip's height is computed with the bold style included, so it is laid out again as soon
    // as the flag has changed.
    layoutHeader();
    if (m_headerStrip)
        WNDinvalidateRect(m_headerStrip, nullptr);
    redraw();
    return 1;
}

qlong HeadingListField::setHideHeader(bool on)
{
    m_hideHeader = on ? 1 : 0;
    if (m_headerStrip)
        WNDshowWindow(m_headerStrip, m_hideHeader ? 0 : 5);
    redraw();
    return 1;
}

qlong HeadingListField::setMultipleSelect(bool on)
{
    m_multipleSelect = on ? 1 : 0;
    // The flag is kept here for the property reader, while the rows object needs its own copy to
    // act on.
    if (m_rows)
        m_rows->setMultipleSelect(m_multipleSelect != 0);
    redraw();
    return 1;
}

qlong HeadingListField::setRowAreaScroll(qulong bit, qlong on)
{
    if (m_rowArea) {
        // Only the one scroll bar bit is set or cleared; the rest of the style is read and written
        // back unchanged.
        const qulong style = WNDgetWindowLong(m_rowArea, GWL_STYLE);
        WNDsetWindowLong(m_rowArea, GWL_STYLE, on ? (style | bit) : (style & ~bit));
    }
    redraw();
    return 1;
}

// ---------------------------------------------------------------- header

bool HeadingListField::paint(HWND window, WNDpaintStruct* paint)
{
    if (window == m_headerStrip)
        drawHeader(paint->dc);
    return true;
}

qrect HeadingListField::buttonRectOf(int column) const
{
    qrect client {};
    WNDgetClientRect(m_headerStrip, &client);
    const qlong offset = headerOffset();
    qrect rect = client;
    // Turns column coordinates into strip coordinates with inclusive edges. A start of 80, a width
    // of 60 and an offset of 24 give 56 to 115, which is 60 pixels. Top and bottom are the strip's
    // own.
    rect.left = static_cast<int>(m_columnStart[static_cast<size_t>(column)] - offset);
    rect.right = static_cast<int>(
        m_columnStart[static_cast<size_t>(column)] + m_columns[static_cast<size_t>(column)].width - offset - 1);
    return rect;
}

void HeadingListField::drawHeader(HDC dc)
{
    qrect client {};
    WNDgetClientRect(m_headerStrip, &client);
    // Without columns one blank button fills the strip, and no font is needed.
    if (m_columnCount == 0) {
        GDIdrawHeadingButton(dc, &client, kColorDefault, m_headerFaceColor, 0);
        return;
    }
    void* font
        = GDIcreateFont(&m_textSpec.fnt, static_cast<qbyte>(m_textSpec.style | (m_boldHeader ? kGDIstyleBold : 0)));
    // The font must be in the context before the loop, because drawHeadingButton measures names
    // with the context's current font. The old font is selected again before this one is deleted.
    void* oldFont = GDIselectObject(dc, font);
    qrect rowClient {};
    if (m_rowArea)
        WNDgetClientRect(m_rowArea, &rowClient);
    const qlong total = m_columnStart[static_cast<size_t>(m_columnCount)];
    for (int c = 0; c < m_columnCount; ++c) {
        qrect rect = buttonRectOf(c);
        qlong extra = 0;
        // Only the last button is adjusted. If the columns are wider than the row area, it is
        // drawn longer by the text margin, the scroll bar when there is one, and 17 more pixels;
        // with a margin of 2 and no scroll bar that is 19. If they fit, it is stretched to the
        // strip's right edge.
        if (c == m_columnCount - 1) {
            if (total > rowClient.right - rowClient.left + 1) {
                const bool scrollBar = m_rowArea && (WNDgetWindowLong(m_rowArea, GWL_STYLE) & WS_VSCROLL);
                extra = (m_rows ? m_rows->textMargin() : 2) + 1 + (scrollBar ? GetSystemMetrics(SM_CXVSCROLL) : 0) + 16;
                rect.right += static_cast<int>(extra);
            } else if (rect.left < client.right) {
                rect.right = client.right;
            }
        }
        // A column of width 0 has its right edge one pixel left of its left edge, and is skipped.
        // The extra length is passed along so that the name can be placed as if the button had not
        // been lengthened.
        if (rect.left <= rect.right)
            drawHeadingButton(dc, rect, c, extra);
    }
    GDIselectObject(dc, oldFont);
    GDIdeleteObject(font);
}

void HeadingListField::drawHeadingButton(HDC dc, qrect rect, int column, qlong extra)
{
    const HeadingColumn& heading = m_columns[static_cast<size_t>(column)];
    qrect button = rect;
    GDIdrawHeadingButton(dc, &button, kColorDefault, m_headerFaceColor, heading.pressed ? 1 : 0);
    if (heading.name.empty())
        return;
    std::u32string chars = heading.name;
    const int width = GDItextWidth(dc, reinterpret_cast<qchar*>(chars.data()), static_cast<qshort>(chars.size()));
    const int height = GDIfontHeight(dc, 0);
    qrect box = rect;
    // The name is centred in the button's height and moves down one pixel while the button is
    // pressed.
    box.top = rect.top + (rect.bottom - rect.top + 1 - height) / 2 + (heading.pressed ? 1 : 0);
    box.bottom = box.top + height - 1;
    const qbyte align = m_headingAlign[static_cast<size_t>(column)];
    // A button from 0 to 99 with a name 30 pixels wide and no extra puts the name's left edge at
    // 65 for right alignment, at 34 for centred and at 2 for left. The extra length is taken off
    // the right side first, so it does not shift the name.
    if (align == 1)
        box.left = static_cast<int>(rect.right - 2 - extra - width - 2);
    else if (align == 2)
        box.left = static_cast<int>(rect.left + (rect.right - 2 - extra - rect.left - width + 1) / 2);
    else
        box.left = rect.left + 2;
    // A name wider than the button would start left of it when right-aligned or centred. It is
    // held at the left margin instead, so that its beginning stays visible.
    box.left = std::max(box.left, rect.left + 2);
    box.right = static_cast<int>(rect.right - 2 - extra);
    GDIsetTextColor(dc, m_headerTextColor);
    // The local copy grows by four characters and GDItextBox is told this full size, while the
    // length passed still counts the name alone. It is taken from heading.name because the copy's
    // size no longer matches.
    chars.resize(chars.size() + 4);
    qshort length = static_cast<qshort>(heading.name.size());
    if (m_formTextFlag)
        GDIdrawText(dc, box.left, box.top, reinterpret_cast<qchar*>(chars.data()), length, 0);
    else
        GDItextBox(dc, box, reinterpret_cast<qchar*>(chars.data()), length, static_cast<qshort>(chars.size()), 0, 1);
}

int HeadingListField::boundaryAt(qlong x) const
{
    // Takes x in column coordinates, with the scroll offset already added. Boundary b lies between
    // columns b - 1 and b, and is hit within 3 pixels on either side: with a boundary at 80, 83
    // hits and 84 does not. The right edge of the last column is no boundary here. If two are in
    // reach, the left one wins.
    for (int b = 1; b < m_columnCount; ++b)
        if (std::abs(x - m_columnStart[static_cast<size_t>(b)]) <= 3)
            return b;
    return -1;
}

qlong HeadingListField::widestCell(int column)
{
    // Measures the heading, in bold if the header is bold, and then the column's text in every
    // row, so the time taken grows with the length of the list. Without a rows object only the
    // heading counts.
    qlong widest = 0;
    if (!m_columns[static_cast<size_t>(column)].name.empty()) {
        std::u32string name = m_columns[static_cast<size_t>(column)].name;
        GDItextSpecStruct textLook = m_textSpec;
        if (m_boldHeader)
            textLook.style = static_cast<qbyte>(textLook.style | kGDIstyleBold);
        widest = GDItextWidth(reinterpret_cast<qchar*>(name.data()), static_cast<qshort>(name.size()), &textLook);
    }
    if (!m_rows)
        return widest;
    for (qlong row = 1; row <= m_rows->rowCount(); ++row) {
        const std::u32string text = m_rows->rowCellsText(row);
        // Walk to the column's cell: tabs separate cells; escapes are
        // skipped (a column escape with "#" names the column it reaches).
        std::u32string cell;
        int current = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (c == 9) {
                ++current;
                continue;
            }
            // Escapes carry styling and no visible text, so they must not be measured. An escape
            // with nothing after it ends the row's text.
            if (c == kJstEscape) {
                if (i + 1 >= text.size())
                    break;
                const char32_t code = text[i + 1];
                const size_t length = code == kJstNoEffect ? 18 : 9;
                // The eight characters after the code are read as a hexadecimal number, which
                // becomes the current column: "0000000A" gives 10. Other characters count as 0.
                // The cap at kMaxColumns is one past the highest column index, so such a target
                // matches no column.
                if (code == kJstColumn && i + 10 < text.size() && text[i + 10] == U'#') {
                    qlong target = 0;
                    for (size_t k = i + 2; k < i + 10; ++k) {
                        const char32_t h = text[k];
                        const int digit = h >= U'0' && h <= U'9' ? static_cast<int>(h - U'0')
                            : h >= U'A' && h <= U'F'             ? static_cast<int>(h - U'A' + 10)
                            : h >= U'a' && h <= U'f'             ? static_cast<int>(h - U'a' + 10)
                                                                 : 0;
                        target = target * 16 + digit;
                    }
                    current = static_cast<int>(std::min<qlong>(target, kMaxColumns));
                }
                // Together with the loop's own step this passes 11 characters: the escape, its
                // code, eight digits and the closing character. For kJstNoEffect it passes 20.
                i += 1 + length;
                continue;
            }
            // Column escapes may jump back and forth, so the cell's text is gathered from wherever
            // the column is current.
            if (current == column)
                cell.push_back(c);
        }
        if (!cell.empty()) {
            GDItextSpecStruct textLook = m_textSpec;
            widest = std::max<qlong>(widest,
                GDItextWidth(reinterpret_cast<qchar*>(cell.data()),
                    static_cast<qshort>(std::min<size_t>(cell.size(), 32767)), &textLook));
        }
    }
    return widest;
}

void HeadingListField::fitColumn(int column)
{
    // Eight pixels are added to the widest text. If that is 72, the column becomes 80 wide; from
    // an earlier width of 60 the delta is 20.
    const qlong width = widestCell(column) + 8;
    const qlong delta = width - m_columns[static_cast<size_t>(column)].width;
    if (delta == 0)
        return;
    // Moves the column's right edge and the start of each later column, up to and including the
    // total width. This has to come before setScrollRanges, which computes the horizontal range
    // from that total.
    for (int c = column + 1; c <= m_columnCount; ++c)
        m_columnStart[static_cast<size_t>(c)] += delta;
    m_columns[static_cast<size_t>(column)].width = width;
    if (m_rows)
        m_rows->setScrollRanges(true);
    redraw();
}

void HeadingListField::drawResizeLine(qlong x)
{
    // Takes x in column coordinates. The line is drawn in exclusive-or mode across the header and
    // the rows, so a second call with the same x and scroll position wipes it out. Callers track
    // in m_resizeLineShown whether a line is standing.
    const int at = static_cast<int>(x - headerOffset());
    for (HWND child : { m_headerStrip, m_rowArea }) {
        if (!child)
            continue;
        HDC dc = WNDstartDraw(child);
        qrect client {};
        WNDgetClientRect(child, &client);
        const qdmd old = GDIsetDrawingMode(dc, kDrawXor);
        void* pen = GDIcreatePen(1, 0, 0);
        void* oldPen = GDIselectObject(dc, pen);
        MoveToEx(dc, at, client.top, nullptr);
        GDIlineTo(dc, at, client.bottom);
        GDIselectObject(dc, oldPen);
        GDIdeleteObject(pen);
        GDIsetDrawingMode(dc, old);
        WNDendDraw(child, dc);
    }
}

bool HeadingListField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (window == m_rowArea)
        return m_rows && m_rows->mouse(window, message, key, point);
    if (window != m_headerStrip)
        return false;
    headerMouse(message, point);
    return true;
}

void HeadingListField::headerMouse(qlong message, qpoint* point)
{
    // Two coordinate systems are in use below: x includes the scroll offset and is compared with
    // column starts, while point->x stays in strip coordinates and is compared with m_buttonRect.
    const qlong x = point->x + headerOffset();
    const bool captured = WNDhasCapture(m_headerStrip, kWNDcaptureMouse) != 0;
    qrect client {};
    WNDgetClientRect(m_headerStrip, &client);
    switch (message) {
    case kMsgCaptureTick:
    case WM_MOUSEMOVE:
        // Without the capture no drag or press is going on, and a move only chooses the cursor.
        // m_resizeMode is set back to 1 after each release, so this works between clicks as well.
        if (!captured) {
            if (m_resizeMode && m_resizeAllowed)
                WNDsetCursor(boundaryAt(x) >= 0 ? kCursorResize : kWNDcursorArrow);
            return;
        }
        if (m_resizeMode) {
            // The inner max keeps the upper limit from falling below the lower one, which
            // std::clamp does not allow; this can happen when the boundary's left column begins
            // near the strip's right edge.
            const qlong clamped = std::clamp(x, m_resizeMinX, std::max(m_resizeMinX, m_resizeMaxX));
            if (clamped != m_resizeX) {
                // The old line is erased by drawing it again before the position changes; after
                // that its place would be lost and the line would stay on the screen.
                if (m_resizeLineShown)
                    drawResizeLine(m_resizeX);
                m_resizeX = clamped;
                drawResizeLine(m_resizeX);
                m_resizeLineShown = 1;
            }
        } else {
            // The press follows the pointer: sliding off the button releases it visibly and
            // sliding back presses it again. The repaint is done after the switch.
            m_buttonPressed = point->x >= m_buttonRect.left && point->x <= m_buttonRect.right
                && point->y >= m_buttonRect.top && point->y <= m_buttonRect.bottom;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Boundaries are tested before buttons, so a press within 3 pixels of one starts a resize
        // rather than a header click. With resizing disabled, the same press counts for the
        // button.
        const int boundary = m_resizeAllowed ? boundaryAt(x) : -1;
        if (boundary >= 1) {
            if (message == WM_LBUTTONDBLCLK) {
                // A double click on a boundary fits the column to its left, without taking the
                // capture.
                fitColumn(boundary - 1);
                return;
            }
            WNDsetCapture(m_headerStrip, kWNDcaptureMouse);
            m_resizeMode = 1;
            m_activeColumn = qkey::getkeystate(kbShift) ? boundary : boundary - 1;
            // The limit applies to the pointer, not to the boundary. As the press may be up to 3
            // pixels off, the column left of the boundary, which is the one resized without Shift,
            // can shrink to 4 pixels when grabbed exactly and to 1 when grabbed 3 pixels to the
            // right.
            m_resizeMinX = m_columnStart[static_cast<size_t>(boundary - 1)] + 4;
            m_resizeStartX = m_resizeX = x;
            m_resizeMaxX = client.right + headerOffset();
            m_resizeLineShown = 0;
            return;
        }
        if (!m_headerClickEnabled || m_columnCount == 0)
            return;
        WNDsetCapture(m_headerStrip, kWNDcaptureMouse);
        m_resizeMode = 0;
        // The last column is assumed until the loop finds another, so a press to the right of all
        // columns counts for the last button.
        m_activeColumn = m_columnCount - 1;
        for (int c = 0; c < m_columnCount; ++c) {
            const qlong start = m_columnStart[static_cast<size_t>(c)];
            if (start < x && x <= start + m_columns[static_cast<size_t>(c)].width) {
                m_activeColumn = c;
                break;
            }
        }
        m_buttonRect = buttonRectOf(m_activeColumn);
        // The last button is drawn up to the strip's edge when the columns fit, so for a press
        // beyond its column the tracked rectangle is widened in the same way.
        if (m_activeColumn == m_columnCount - 1 && x > m_columnStart[static_cast<size_t>(m_columnCount)])
            m_buttonRect.right = client.right;
        m_buttonPressed = 1;
        break;
    }
    case WM_LBUTTONUP:
        // Releases that follow an ignored press, such as one with header clicks disabled, arrive
        // without the capture and must not act on the state of an earlier press.
        if (!captured)
            return;
        WNDreleaseCapture(kWNDcaptureMouse);
        if (m_resizeMode) {
            if (m_resizeLineShown)
                drawResizeLine(m_resizeX);
            m_resizeLineShown = 0;
            // The change is measured from where the press happened, so grabbing beside the
            // boundary causes no jump: pressed at 82 for a boundary at 80 and released at 102, the
            // boundary moves by 20 to 100.
            const qlong delta = m_resizeX - m_resizeStartX;
            if (delta != 0) {
                // As in fitColumn, the starts after the active column and the total width move by
                // the delta while the column's own width changes by the same amount, so starts and
                // widths still agree.
                for (int c = m_activeColumn + 1; c <= m_columnCount; ++c)
                    m_columnStart[static_cast<size_t>(c)] += delta;
                m_columns[static_cast<size_t>(m_activeColumn)].width += delta;
                if (m_rows)
                    m_rows->setScrollRanges(true);
                invalidateChildren();
                WNDupdateWindow(m_headerStrip);
                if (m_rowArea)
                    WNDupdateWindow(m_rowArea);
            }
        } else {
            HeadingColumn& column = m_columns[static_cast<size_t>(m_activeColumn)];
            // The release position is tested afresh, so a button that was pressed but left before
            // the release sends no event.
            const bool inside = point->x >= m_buttonRect.left && point->x <= m_buttonRect.right
                && point->y >= m_buttonRect.top && point->y <= m_buttonRect.bottom;
            column.pressed = 0;
            m_buttonPressed = 0;
            WNDinvalidateRect(m_headerStrip, nullptr);
            if (inside) {
                EXTfldval number;
                // The event carries the column number counted from 1, while m_activeColumn counts
                // from 0. The button has already been reset and marked for repainting when the
                // event is sent.
                number.setLong(m_activeColumn + 1);
                ECOsendEvent(m_window, kEventHeaderClick, &number, 1, 1);
            }
        }
        m_resizeMode = 1;
        return;
    default:
        return;
    }
    // Reached after a button press or a captured move. The column's stored state is compared
    // first, so the strip is repainted only when the look changes and not on each mouse move.
    if (!m_resizeMode) {
        HeadingColumn& column = m_columns[static_cast<size_t>(m_activeColumn)];
        if (column.pressed != m_buttonPressed) {
            column.pressed = m_buttonPressed;
            WNDinvalidateRect(m_headerStrip, nullptr);
        }
    }
}

} // namespace fields
