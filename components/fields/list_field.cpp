/*
 * Shows a list as rows in a scrolling window and handles painting, the current row, selection,
 * mouse, keys, type-ahead and dragging. The top row is not stored: it is the vertical scroll
 * position, counted from 1, and painting and hit testing both derive from it. Input handlers
 * change the current row or the selection through a few shared methods, which update the list,
 * record the kind of data change and then paint the affected rows or mark them for WM_PAINT. The
 * line height must be measured before the scroll units, and the units set before the scroll
 * ranges. The list object may belong to the field or to its caller, and m_ownsList decides who
 * deletes it.
 */
#include "list_field.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>

#include "component_common.h"
#include "component_tables.h"
#include "property_rows.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/regions.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/text_highlight.h"
#include "tulbgui/theme.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"
#include "vx/win_locale.h"
#include "vx/win_system.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

namespace fields {

namespace {

// Fill pattern 1: every pixel in the context's background colour.
using components::kFlagDataName;
using components::kTypeBoolean;
using components::kTypeNumber;
using components::propertyRow;

constexpr qshort kPropMultipleSelect = 1;
constexpr qshort kPropColumnDepth = 2036;
constexpr qlong kDataChangeCurrent = 3;
constexpr qlong kDataChangeSelection = 4;
// The edit command select all (enable entry 6 of the edit-menu state).
constexpr qlong kEditSelectAll = 6;
constexpr qlong kDataChangeCurrentMultiple = 5;
// One second in ticks of 1/60 second.
constexpr qlong kTypeAheadPause = 60;
constexpr qshort kTypeAheadMax = 80;
constexpr qshort kTextOneOther = 15001;
constexpr qshort kTextOthers = 15000;

// Shared by every list field of the library: only the field with the focus
// types, so one text serves them all.
str80 g_typeAheadText;
qlong g_typeAheadTime = 0;

qlong ticks60()
{
    // Milliseconds to sixtieths: 1000 * 6 / 100 = 60. The system counter starts again from zero in
    // time, so typeAhead compares differences in both directions.
    return static_cast<qlong>(static_cast<qulong>(GetTickCount()) * 6 / 100);
}

qchar upper(qchar c)
{
    // CharUpperBuffW works on 16-bit units, so characters from 0x10000 up are returned unchanged.
    if (c < 0x10000) {
        WCHAR w = static_cast<WCHAR>(c);
        CharUpperBuffW(&w, 1);
        return w;
    }
    return c;
}

// The row text without styled-text escapes: each run from an escape
// character up to the next "#" (or the end) is left out.
std::u32string plainText(const str255& text)
{
    std::u32string out;
    bool inEscape = false;
    // The string is indexed from 1. Escape, "x", "#" inside "ab" leaves "ab", so type-ahead
    // compares what the user sees instead of the style codes.
    for (qshort i = 1; i <= text.length(); ++i) {
        const qchar c = text[i];
        if (inEscape) {
            if (c == '#')
                inEscape = false;
            continue;
        }
        if (c == 27) {
            inEscape = true;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

ListField::ListField(HWND window, qlong componentId)
    : FieldObject(window, componentId)
{
    // The allocation may fail and leave m_list null; the accessors below then report an empty list
    // with no current row and no selected row.
    m_list = new (std::nothrow) EXTqlist(listOrdinary);
    m_ownsList = 1;
}

ListField::~ListField()
{
    freeList();
}

void ListField::resetTypeAhead()
{
    g_typeAheadText.set();
    g_typeAheadTime = 0;
}

void ListField::freeList()
{
    // A list handed in through attachList is merely let go here, because it still belongs to the
    // caller.
    if (m_list && m_ownsList) {
        *m_list = qnil;
        delete m_list;
    }
    m_list = nullptr;
    m_ownsList = 0;
}

void ListField::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
}

qlong ListField::rowCount() const
{
    return m_list ? m_list->rowCnt() : 0;
}

qlong ListField::currentRow() const
{
    return m_list ? m_list->getCurRow() : 0;
}

bool ListField::isSelected(qlong row) const
{
    return m_list && m_list->isRowSelected(row, 0);
}

qlong ListField::topRow() const
{
    // The vertical range starts at row 1, so a smaller position is raised to 1 and callers can use
    // the result as a row number.
    int position = 1;
    WNDgetScrollPos(m_window, SB_VERT, &position);
    return position < 1 ? 1 : position;
}

qlong ListField::lastVisibleRow() const
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // Client edges are inclusive, hence the + 1. With 100 pixels, rows of 20 and top row 1 the
    // result is 1 + 101 / 20 = 6, one past the five whole rows, so a partly visible row is painted
    // too. It can exceed rowCount(); drawRow draws no text for such rows.
    const qlong height = client.bottom - client.top + 1;
    return topRow() + (m_scrollUnitV > 0 ? (height + 1) / m_scrollUnitV : 0);
}

qlong ListField::rowAt(qlong y) const
{
    if (m_scrollUnitV <= 0 || y < 0)
        return 0;
    // Rows of 20 pixels with top row 5 put y = 45 at 45 / 20 + 5 = 7. Positions above the window
    // or below the last row give 0, which callers read as no row.
    const qlong row = y / m_scrollUnitV + topRow();
    return row >= 1 && row <= rowCount() ? row : 0;
}

void ListField::measureLineHeight()
{
    qlong height = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading);
    if (height < 1)
        height = 1;
    // Rounded up to an even number: 17 becomes 18, and the minimum of 1 becomes 2, so the row
    // height used as a divisor cannot be zero after measuring.
    if (height & 1)
        ++height;
    m_lineHeight = height;
}

void ListField::setScrollUnits(qlong horizontal, qlong vertical)
{
    // One vertical scroll step is a whole row: a line of 18 pixels and a depth of 3 give 54.
    // Callers must pass the height of a single line, because passing m_scrollUnitV back in would
    // multiply by the depth twice.
    FieldObject::setScrollUnits(horizontal, vertical * (m_columnDepth < 1 ? 1 : m_columnDepth));
}

void ListField::setScrollRanges(bool redrawNow)
{
    // The range is counted in rows, which is what lets topRow read the scroll position as a row
    // number.
    WNDsetScrollRange(m_window, SB_VERT, 1, rowCount(), pageSize(true), redrawNow ? 1 : 0);
    WNDsetScrollRange(m_window, SB_HORZ, 1, m_scrollUnitV * 200, pageSize(false), redrawNow ? 1 : 0);
}

void ListField::scrollCurrentToTop()
{
    if (WNDisWindowVisible(m_window)) {
        const qlong row = currentRow();
        // Scroll code 4 is SB_THUMBPOSITION: the window goes straight to the given row. A hidden
        // window merely gets both positions set back to 1.
        scroll(m_window, WM_VSCROLL, 4, row > 0 ? row : 1);
    } else {
        WNDsetScrollPos(m_window, SB_VERT, 1, 0);
        WNDsetScrollPos(m_window, SB_HORZ, 1, 0);
    }
}

void ListField::init()
{
    FieldObject::init();
    // Each step feeds the next: the line height gives the scroll units, the units the ranges, and
    // the ranges must be in place before scrolling to a row.
    measureLineHeight();
    setScrollUnits(8, m_lineHeight);
    setScrollRanges(true);
    scrollCurrentToTop();
}

void ListField::newObjectDefaults(qlong)
{
    setBackColor(kColorWindow, true);
    setBackPattern(0, true);
    // The vertical scroll bar is added to the existing style bits, which stay as they are.
    WNDsetWindowLong(m_window, GWL_STYLE, WNDgetWindowLong(m_window, GWL_STYLE) | WS_VSCROLL);
}

void ListField::attachList(EXTqlist* list)
{
    // The old list is released first. The new one remains the caller's and must stay alive for as
    // long as it is attached; null is accepted and shows as an empty list.
    freeList();
    m_list = list;
    m_ownsList = 0;
    setScrollRanges(true);
    scrollCurrentToTop();
}

bool ListField::eraseBackground(HWND window, HDC dc)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return true;
    // The solid pattern paints in the context's background colour, so that colour is set before
    // the fill and put back afterwards. A themed background, where there is one, replaces the
    // fill.
    const qulong oldBack = GDIsetBkColor(dc, m_backColor);
    if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
        GDIfillRect(dc, &client, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    return true;
}

qlong ListField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_PAINT: {
        // The update region has to be fetched before WNDbeginPaint, since beginning to paint marks
        // the window as valid and empties it. paintRows uses it to skip rows that need no drawing.
        qrgn region;
        WNDgetUpdateRgn(window, &region);
        WNDpaintStruct paintState {};
        WNDbeginPaint(window, &paintState);
        if (rowCount() > 0 || m_paintWhenEmpty)
            paintRows(paintState.dc, topRow(), lastVisibleRow(), &region, false);
        if (isDesign())
            drawDesign(window, paintState.dc);
        WNDendPaint(window, &paintState);
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (scroll(window, message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam)))
            return 0;
        break;
    case kMsgTextSpec: {
        // The base class handles the message first, so that the measuring below reads the new font
        // from m_textSpec. Height, units, ranges and repaint then follow in that order.
        FieldObject::handleMessage(window, message, wParam, lParam, info);
        measureLineHeight();
        setScrollUnits(m_scrollUnitH, m_lineHeight);
        setScrollRanges(true);
        invalidate(nullptr);
        return 1;
    }
    case kMsgDrag:
        return dragMessage(window, wParam, lParam, info);
    case kMsgEditMenuState:
        // The list claims select all only with multiple selection; otherwise the base class
        // answers. Entries are counted from 1, so entry 6 is array index 5.
        if (wParam == 2 && m_multipleSelect && lParam) {
            reinterpret_cast<WNDeditMenuState*>(lParam)->enabled[kEditSelectAll - 1] = 1;
            return 1;
        }
        break;
    case kMsgEditCommand:
        if (wParam == 2 && lParam == 6 && m_multipleSelect) {
            // Rows are marked for repaint rather than drawn at once. The data change is recorded
            // and the click event sent even when the whole list was already selected.
            m_rangeSelecting = 1;
            setAllSelected(true, true);
            m_dataChange = kDataChangeSelection;
            lineEvent(true, currentRow());
            return 1;
        }
        break;
    case ECM_CANBECURRENT:
        return setEnabledState(window, wParam != 0) ? 1 : 0;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

// The list's properties, in the order wobrel lists them; the colour, data
// name, scroll bars and -1177 are the field base's.
constexpr components::PropertyRow<ListField> ListField::kPropertyRows[] = {
    { .row = propertyRow(kPropBackColor, 4013), .passOn = true },
    { .row = propertyRow(kPropFieldDataName, 5000, kTypeBoolean, kFlagDataName), .passOn = true },
    { .row = propertyRow(kPropHorzScroll, 4015, kTypeBoolean), .passOn = true },
    { .row = propertyRow(kPropVertScroll, 4016, kTypeBoolean), .passOn = true },
    { .row = propertyRow(kPropMultipleSelect, 5014, kTypeBoolean),
        .read = [](ListField& list, EXTfldval& value) -> qlong {
            value.setLong(list.m_multipleSelect);
            return fftInteger;
        },
        .write = [](ListField& list, EXTfldval& value) -> qlong {
            list.m_multipleSelect = value.getLong() ? 1 : 0;
            return 1;
        } },
    { .row = propertyRow(kPropColumnDepth, 5016, kTypeNumber),
        .read = [](ListField& list, EXTfldval& value) -> qlong {
            value.setLong(list.m_columnDepth);
            return fftInteger;
        },
        .write = [](ListField& list, EXTfldval& value) -> qlong {
            // The depth is kept at 1 or more because it multiplies the row height and divides it
            // again in drawRow.
            list.m_columnDepth = std::max<qlong>(1, value.getLong());
            // The row height depends on the depth, so the units are worked out again from the
            // single line height before the ranges and the redraw.
            list.setScrollUnits(list.m_scrollUnitH, list.m_lineHeight);
            list.setScrollRanges(true);
            list.redraw();
            return 1;
        } },
    { .row = propertyRow(kPropDisableScrollOnRedraw, 5017, kTypeBoolean), .passOn = true },
};

std::span<ECOproperty> listProperties()
{
    return components::reportedTable<ListField>();
}

qlong ListField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // An empty answer means the property table did not settle the message, and the base class gets
    // it.
    if (const std::optional<qlong> answer = components::answerProperty<ListField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

bool ListField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    freeList();
    // Declared outside the block because value may point into it until the list has been read
    // below.
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (param && param->value) {
            fromParam.emplace(param->value);
            value = &*fromParam;
        }
    }
    // If this allocation fails the old list is already gone: the field is left without a list, and
    // false is returned.
    m_list = new (std::nothrow) EXTqlist();
    m_ownsList = 1;
    if (!m_list)
        return false;
    if (!value) {
        *m_list = EXTqlist(listOrdinary);
        dataChanged(true);
        return true;
    }
    // The web client frees the parameter after the call: the field keeps
    // its own copy of the list rather than the parameter's.
    value->getList(m_list, 1);
    if (!m_list->getLstPtr())
        *m_list = EXTqlist(listOrdinary);
    qlong selected = 0;
    // Stops counting at the second selected row, since two are enough to treat the incoming
    // selection as a range.
    for (qlong row = 1; row <= rowCount() && selected < 2; ++row)
        selected += isSelected(row) ? 1 : 0;
    if (selected >= 2)
        m_rangeSelecting = 1;
    dataChanged(true);
    return true;
}

bool ListField::getPrimaryData(EXTCompInfo* info)
{
    if (!m_list)
        return false;
    EXTfldval value;
    // The value is built from the field's current list and added to info; without a list nothing
    // is added and the caller gets false.
    value.setList(m_list, 0);
    ECOaddParam(info, &value, 0, 0, 0, 0, 0);
    return true;
}

void ListField::dataChanged(bool redrawNow)
{
    EXTfldval disable;
    ECOgetProperty(hostWindow(), kPropDisableScrollOnRedraw, disable);
    const bool keepTop = disable.getLong() != 0;
    // Read before the ranges change, because a shorter range can move the scroll position and the
    // old top row would be lost.
    const qlong top = topRow();
    setScrollRanges(true);
    qlong target = currentRow() > 0 ? currentRow() : 1;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // Counts whole rows: 100 pixels with rows of 20 give (99 + 2) / 20 = 5. A current row already
    // among them leaves the top row where it was, so new data does not make the list jump.
    const qlong fits = m_scrollUnitV > 0 ? (client.bottom - client.top + 2) / m_scrollUnitV : 0;
    if (target >= top && target <= top + fits - 1)
        target = top;
    if (WNDisWindowVisible(m_window)) {
        // With scrolling on redraw disabled the old top row is kept, limited to the new list: top
        // row 40 in a list now 25 rows long becomes 25, and an empty list gives 1.
        if (keepTop)
            target = std::max<qlong>(1, std::min(top, rowCount()));
        scroll(m_window, WM_VSCROLL, 4, target);
    } else {
        // A hidden window also moves to the target unless the top row is to be kept; its
        // horizontal position returns to 1 in both cases.
        if (!keepTop)
            scroll(m_window, WM_VSCROLL, 4, target);
        WNDsetScrollPos(m_window, SB_HORZ, 1, 0);
    }
    if (redrawNow)
        invalidate(nullptr);
}

void ListField::focusOut()
{
    FieldObject::focusOut();
    // The typed text is shared by the list fields, so what was typed here must not carry over into
    // the next one to get the focus.
    resetTypeAhead();
}

// ---------------------------------------------------------------- painting

void ListField::paintRows(HDC dc, qlong first, qlong last, qrgn* region, bool deferred)
{
    // Deferred calls merely invalidate the rows and leave the drawing to WM_PAINT. Immediate calls
    // draw into dc, or into a context opened here when dc is null. A null region stands for the
    // whole client area.
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong top = topRow();
    int horizontal = 1;
    WNDgetScrollPos(m_window, SB_HORZ, &horizontal);
    // The horizontal position starts at 1, so position 3 with a unit of 8 shifts the text by 16
    // pixels.
    const qlong offset = (horizontal - 1) * m_scrollUnitH;
    bool ownDc = false;
    if (!dc && !deferred) {
        dc = WNDstartDraw(m_window);
        ownDc = true;
    }
    qrgn ownRegion;
    if (!region) {
        GDIsetRectRgn(&ownRegion, &client);
        region = &ownRegion;
    }
    void* font = nullptr;
    void* oldFont = nullptr;
    if (!deferred && dc) {
        font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        oldFont = GDIselectObject(dc, font);
    }
    // The request is cut down to the rows in view, so callers may pass rows that are scrolled out
    // and nothing is drawn for them.
    const qlong from = std::max(first, top);
    const qlong to = std::min(last, lastVisibleRow());
    for (qlong r = from; r <= to && m_scrollUnitV > 0; ++r) {
        // The edges are inclusive: with top row 5 and rows of 20, row 7 covers pixels 40 to 59.
        qrect rect { client.left, static_cast<int>((r - top) * m_scrollUnitV), client.right, 0 };
        rect.bottom = static_cast<int>(rect.top + m_scrollUnitV - 1);
        if (!GDIrectInRegion(region, &rect))
            continue;
        if (deferred) {
            WNDinvalidateRect(m_window, &rect);
            continue;
        }
        if (!dc)
            continue;
        // With multiple selection the highlight follows the selected rows; otherwise it follows
        // the current row, whatever the list's own selection marks say.
        const bool highlighted = m_showSelection && (m_multipleSelect ? isSelected(r) : r == currentRow());
        // A highlighted row gets no background here, because drawRow fills it through
        // startRowHighlight.
        if (!highlighted && !WNDdrawThemeBackground(m_window, dc, &rect, 255)) {
            const qulong oldBack = GDIsetBkColor(dc, m_backColor);
            if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
                GDIfillRect(dc, &rect, brush);
                GDIdeleteObject(brush);
            }
            GDIsetBkColor(dc, oldBack);
        }
        // The text alone moves with horizontal scrolling. The background above uses the unshifted
        // rectangle and so covers the full width of the window.
        qrect textRect = rect;
        textRect.left -= static_cast<int>(offset);
        textRect.right -= static_cast<int>(offset);
        drawRow(dc, &textRect, r, highlighted);
    }
    if (font) {
        // The font must be out of the context before it is deleted, and this has to happen before
        // a context opened here is closed.
        GDIselectObject(dc, oldFont);
        GDIdeleteObject(font);
    }
    if (ownDc)
        WNDendDraw(m_window, dc);
}

void ListField::startRowHighlight(HDC dc, const qrect& textRect) const
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    qrect fill = textRect;
    // Scrolling shifts the text rectangle to the left, so its right edge is extended to the window
    // edge; otherwise the highlight would stop short.
    fill.right = std::max(fill.right, client.right);
    GDIhiliteTextStartEx(dc, &fill, 0, kColorHighlightText);
}

void ListField::drawRow(HDC dc, qrect* rect, qlong row, bool highlighted)
{
    if (m_columnDepth < 1)
        m_columnDepth = 1;
    if (highlighted)
        startRowHighlight(dc, *rect);
    else
        GDIsetTextColor(dc, m_textSpec.textColor);
    const qlong lineHeight = GDIfontHeight(&m_textSpec.fnt);
    const qlong height = rect->bottom - rect->top + 1;
    // The first line is centred in its share of the row: a height of 54 with depth 3 and a font
    // height of 16 gives (18 - 16) / 2 = 1. Following lines start one font height further down, at
    // 17 and 33.
    qlong offset = (height / m_columnDepth - lineHeight) / 2;
    for (qshort c = 1; c <= m_columnDepth && row <= rowCount(); ++c) {
        str255 text;
        // A depth of 1 goes through getRowText, which subclasses may override. A greater depth
        // stacks the row's first columns as lines and reads the cells directly from the list.
        if (m_columnDepth == 1) {
            getRowText(row, &text);
        } else {
            EXTfldval cell;
            if (m_list->getColVal(row, c, cell))
                cell.getChar(text, 0);
        }
        if (text.length() > 0) {
            const int x = rect->left + static_cast<int>(m_textMargin);
            const int y = rect->top + static_cast<int>(offset);
            if (m_styledRows || m_columnDepth > 1) {
                GDItextSpecStruct textLook = m_textSpec;
                // The colour is taken from the context, not from the field, so styled text on a
                // highlighted row starts out in the highlight's text colour.
                textLook.textColor = GDIgetTextColor(dc);
                GDIdrawTextStruct request {};
                request.dc = dc;
                request.x = x;
                request.y = y;
                request.text = &text[1];
                request.length = static_cast<qushort>(text.length());
                request.textSpec = &textLook;
                GDIdrawTextJst(&request);
            } else {
                GDIdrawText(dc, x, y, &text[1], text.length(), 0);
            }
        }
        offset += lineHeight;
    }
    // The highlight is closed before the focus rectangle is drawn, which sets its own colours and
    // restores them.
    if (highlighted)
        GDIhiliteTextEnd(dc, rect, 0);
    if (row == currentRow() && hasFocus()) {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 1;
        WNDgetScrollRange(m_window, SB_HORZ, &minimum, &maximum, &page);
        WNDgetScrollPos(m_window, SB_HORZ, &position);
        qrect focus = *rect;
        focus.left = rect->left + static_cast<int>((minimum - position) * m_scrollUnitH);
        // The focus rectangle is as wide as the scrollable range, not the window: a range of 1 to
        // 100 with a unit of 8 gives 800 pixels.
        focus.right = focus.left + static_cast<int>((maximum - minimum + 1) * m_scrollUnitH) - 1;
        const qulong oldText = GDIsetTextColor(dc, highlighted ? kColorHighlightText : m_textSpec.textColor);
        const qulong oldBack = GDIsetBkColor(dc, highlighted ? kColorHighlight : m_foreColor);
        GDIdrawFocusRect(dc, &focus);
        GDIsetTextColor(dc, oldText);
        GDIsetBkColor(dc, oldBack);
    }
}

void ListField::getRowText(qlong row, str255* text)
{
    // Both drawing at depth 1 and type-ahead take their text from here, so an override changes
    // what is shown and what typing matches together.
    if (m_list)
        m_list->getRow(row, text);
}

void ListField::getRowValue(qlong row, qlong* value)
{
    if (m_list && value)
        m_list->getRow(row, *value);
}

void ListField::lineEvent(bool click, qlong row)
{
    // Sends the row number as the event's one parameter; it is 0 when the caller passes a current
    // row that does not exist.
    EXTfldval line;
    line.setLong(row);
    ECOsendEvent(hostWindow(), click ? kEventClick : kEventDoubleClick, &line, 1, 1);
}

// ---------------------------------------------------------------- current row and selection

void ListField::setCurrentRow(qlong row, bool deferred, bool scrollTo, bool upward)
{
    // A single-selection list records a current-row change on each call, even when the row stays
    // the same. With multiple selection just the state 1 is replaced, so a selection change
    // already recorded is not overwritten.
    if (!m_multipleSelect)
        m_dataChange = kDataChangeCurrent;
    else if (m_dataChange == 1)
        m_dataChange = kDataChangeCurrentMultiple;
    row = std::min(row, rowCount());
    // The old row and old top row are noted before anything moves, since the test below needs both
    // to tell whether there is something to repaint.
    const qlong old = currentRow();
    const qlong oldTop = topRow();
    if (m_list && row != old)
        m_list->setCurRow(row);
    // Scrolling comes before painting so that the rows are drawn at their new positions.
    if (scrollTo && m_autoScroll)
        scrollRowIntoView(row, upward);
    if (row == old && topRow() == oldTop)
        return;
    // The old row is painted again to lose its highlight or focus rectangle, then the new row to
    // gain them.
    if (old >= 1 && old != row)
        paintRows(nullptr, old, old, nullptr, deferred);
    if (row >= 1)
        paintRows(nullptr, row, row, nullptr, deferred);
}

void ListField::scrollRowIntoView(qlong row, bool upward)
{
    if (row < 1 || row > rowCount() || m_scrollUnitV <= 0)
        return;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong fits = (client.bottom - client.top + 2) / m_scrollUnitV;
    const qlong top = topRow();
    if (row >= top && row <= top + fits - 1)
        return;
    // Moving up puts the row at the top of the window, moving down puts it at the bottom: row 12
    // with five rows fitting gives 12 - 4 = 8, so rows 8 to 12 show.
    const qlong newTop = upward ? row : std::max<qlong>(1, row - (fits - 1));
    scroll(m_window, WM_VSCROLL, 4, newTop);
}

void ListField::selectRow(qlong row, bool state)
{
    if (!m_list || isSelected(row) == state)
        return;
    m_list->selectRow(row, state ? 1 : 0, 0);
    // In a single-selection list the highlight does not depend on the selection marks, so nothing
    // is repainted. The data change is recorded here only while a range is being selected; other
    // callers set it themselves.
    if (m_multipleSelect) {
        paintRows(nullptr, row, row, nullptr, true);
        if (m_rangeSelecting)
            m_dataChange = kDataChangeSelection;
    }
}

void ListField::setRowSelected(qlong row, bool state, bool deferred)
{
    if (!m_list || isSelected(row) == state)
        return;
    selectRow(row, state);
    // selectRow at most marks the row for later painting. This second call lets the caller have it
    // drawn at once and also covers single-selection lists.
    paintRows(nullptr, row, row, nullptr, deferred);
}

void ListField::setAllSelected(bool state, bool deferred)
{
    if (!m_list)
        return;
    qlong firstChanged = 0;
    qlong lastChanged = 0;
    const qlong top = topRow();
    // One extra row is included, so that a row cut off by the window's bottom edge is not missed.
    const qlong bottom = lastVisibleRow() + 1;
    for (qlong row = 1; row <= rowCount(); ++row) {
        if (isSelected(row) == state)
            continue;
        // The list is changed directly rather than through selectRow, so a change is recorded
        // regardless of m_rangeSelecting, but not when the rows already had the wanted state.
        m_list->selectRow(row, state ? 1 : 0, 0);
        m_dataChange = kDataChangeSelection;
        if (!firstChanged)
            firstChanged = row;
        lastChanged = row;
        if (deferred && row >= top && row <= bottom)
            paintRows(nullptr, row, row, nullptr, true);
    }
    // Immediate painting makes one pass from the first to the last changed row, redrawing
    // unchanged rows between them, instead of opening a drawing context per row.
    if (!deferred && firstChanged)
        paintRows(nullptr, firstChanged, lastChanged, nullptr, false);
}

// ---------------------------------------------------------------- mouse

bool ListField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (window != m_window)
        return false;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // A press may leave its decision open. m_toggleRow holds a control press and m_pendingClickRow
    // a press on a row already selected, and a later move or the release settles them.
    // m_dragAnchor and m_dragExtent hold the fixed and moving ends of a drag selection, with 0
    // meaning none.
    switch (message) {
    case WM_LBUTTONDOWN: {
        resetTypeAhead();
        if (isInactive())
            return true;
        m_pendingClickRow = 0;
        // Capture keeps moves and the release coming while the pointer is outside the window; both
        // of those cases ignore messages when the capture is not held.
        WNDsetCapture(m_window, kWNDcaptureMouse);
        const qlong row = rowAt(point->y);
        if (!row) {
            // A press below the last row clears a multiple selection and leaves the current row
            // alone; the release still sends the click event.
            if (m_multipleSelect)
                setAllSelected(false, true);
            return true;
        }
        const bool shift = qkey::getkeystate(kbShift) || (key && key->isShift());
        const bool control = qkey::getkeystate(kbControl) || (key && key->isControl());
        const bool extend = shift || control;
        const bool selected = m_multipleSelect ? isSelected(row) : row == currentRow();
        if (m_multipleSelect && control) {
            // Nothing is toggled yet: the release flips the row, while a move selects it instead.
            // The row also becomes the anchor for a later shift click.
            m_toggleRow = row;
            m_shiftAnchor = row;
            m_rangeSelecting = 1;
            m_dataChange = kDataChangeSelection;
            return true;
        }
        if (m_multipleSelect && shift) {
            // The anchor must be taken from the current row before setCurrentRow below moves it.
            // It then stays put: with anchor 3, a shift click on 6 selects 3 to 6 and a further
            // one on 1 selects 1 to 3.
            if (!m_shiftAnchor)
                m_shiftAnchor = currentRow();
            setAllSelected(false, true);
            setCurrentRow(row, true, true, false);
            // There was neither an anchor nor a current row, so the clicked row is selected alone
            // and becomes the anchor.
            if (!m_shiftAnchor) {
                selectRow(row, true);
                m_shiftAnchor = row;
            } else {
                m_rangeSelecting = 1;
                const qlong low = std::min(m_shiftAnchor, row);
                const qlong high = std::max(m_shiftAnchor, row);
                for (qlong r = low; r <= high; ++r)
                    selectRow(r, true);
            }
            return true;
        }
        if (!selected) {
            if (m_multipleSelect && !extend)
                setAllSelected(false, true);
            m_dragAnchor = m_dragExtent = row;
            setCurrentRow(row, true, true, false);
            if (m_multipleSelect)
                selectRow(row, true);
            m_rangeSelecting = 0;
        } else {
            // The selection is left as it is for now, because this press may start a drag that
            // carries several selected rows.
            m_pendingClickRow = row;
            setCurrentRow(row, true, true, false);
        }
        // Cleared so that the next shift click starts from the row that is current then.
        m_shiftAnchor = 0;
        return true;
    }
    case kMsgCaptureTick:
    case WM_MOUSEMOVE: {
        if (!WNDhasCapture(m_window, kWNDcaptureMouse))
            return false;
        // Ticks exist for scrolling while the pointer is held still outside the window; inside it
        // they have nothing to do.
        if (message == kMsgCaptureTick && point->y >= client.top && point->y <= client.bottom && point->x >= client.left
            && point->x <= client.right)
            return true;
        // Packed as dragMessage unpacks it, x in the low word and y in the high word. It reads
        // them back as signed 16-bit values, so a y of -3 survives.
        const LPARAM at = static_cast<LPARAM>((static_cast<qulong>(point->y & 0xFFFF) << 16) | (point->x & 0xFFFF));
        // Asked before the open press is settled: if a drag can start, the selection must remain
        // untouched.
        if (dragMessage(m_window, kDragCanStartOnMove, at, nullptr))
            return true;
        // No drag began, so the held press now turns into a drag selection that starts with this
        // row alone.
        if (m_pendingClickRow) {
            m_dragAnchor = m_dragExtent = m_pendingClickRow;
            if (m_multipleSelect) {
                setAllSelected(false, true);
                selectRow(m_pendingClickRow, true);
            }
            m_pendingClickRow = 0;
        }
        if (m_toggleRow) {
            if (m_multipleSelect)
                selectRow(m_toggleRow, true);
            setCurrentRow(m_toggleRow, true, true, false);
            m_toggleRow = 0;
        }
        // A control press sets no anchor, so moving on after it does not extend the selection.
        if (!m_dragAnchor)
            return true;
        qlong y = point->y;
        qlong step = 0;
        if (y < client.top) {
            // The further out the pointer, the faster the scrolling: with rows of 20, 50 pixels
            // outside scrolls 2 rows per message, and the least is 1. y is then pulled back to one
            // pixel outside the edge.
            step = -((client.top - y) / m_scrollUnitV);
            if (step == 0)
                step = -1;
            y = client.top - 1;
        } else if (y > client.bottom) {
            step = std::max<qlong>(1, (y - client.bottom) / m_scrollUnitV);
            y = client.bottom + 1;
        }
        if (step != 0) {
            const qlong newTop = std::clamp<qlong>(topRow() + step, 1, std::max<qlong>(1, rowCount()));
            if (newTop != topRow()) {
                scroll(m_window, WM_VSCROLL, 4, newTop);
                // Painted at once so that the scrolled rows appear while the button is still held
                // down.
                WNDupdateWindow(m_window);
            }
        }
        // A point held above the window is on the top row: the selection
        // never takes a row that is not in view.
        const qlong row = std::clamp<qlong>(std::max<qlong>(y, 0) / m_scrollUnitV + topRow(), 1, rowCount());
        if (row < 1)
            return true;
        if (!m_multipleSelect) {
            if (row != currentRow())
                setCurrentRow(row, true, true, false);
        } else if (row != m_dragExtent) {
            // Rows that fall out of the range are deselected and those in the new range selected.
            // With anchor 5 and extent 8, moving to row 3 drops 6 to 8 and selects 3 to 5.
            // selectRow skips rows already in the wanted state, which limits the repainting.
            const qlong oldLow = std::min(m_dragAnchor, m_dragExtent);
            const qlong oldHigh = std::max(m_dragAnchor, m_dragExtent);
            const qlong newLow = std::min(m_dragAnchor, row);
            const qlong newHigh = std::max(m_dragAnchor, row);
            for (qlong r = oldLow; r <= oldHigh; ++r)
                if (r < newLow || r > newHigh)
                    selectRow(r, false);
            m_dragExtent = row;
            m_rangeSelecting = 1;
            for (qlong r = newLow; r <= newHigh; ++r)
                selectRow(r, true);
        }
        return true;
    }
    case WM_LBUTTONUP: {
        if (!WNDhasCapture(m_window, kWNDcaptureMouse))
            return false;
        WNDreleaseCapture(kWNDcaptureMouse);
        m_dragAnchor = m_dragExtent = 0;
        if (m_toggleRow) {
            const qlong row = m_toggleRow;
            // The row becomes current when it is about to be selected; toggling it off leaves the
            // current row where it was.
            if (!isSelected(row))
                setCurrentRow(row, true, true, false);
            if (m_multipleSelect)
                selectRow(row, !isSelected(row));
            m_toggleRow = 0;
        }
        // The button came up without a drag, so the press counts as a plain click and reduces the
        // selection to this row.
        if (m_pendingClickRow) {
            const qlong row = m_pendingClickRow;
            if (m_multipleSelect)
                setAllSelected(false, true);
            setCurrentRow(row, true, true, false);
            if (m_multipleSelect)
                selectRow(row, true);
            m_rangeSelecting = 0;
            m_pendingClickRow = 0;
        }
        // Sent after the current row and selection have settled, so whoever receives the event
        // sees the final state.
        lineEvent(true, currentRow());
        return true;
    }
    case WM_LBUTTONDBLCLK: {
        m_pendingClickRow = 0;
        if (point->y < client.top || point->y > client.bottom || point->x < client.left || point->x > client.right)
            return true;
        // The double-clicked row becomes the only selected one. No capture is taken here, so the
        // release that follows sends no second click event.
        if (m_multipleSelect) {
            const qlong row = rowAt(point->y);
            if (row) {
                setAllSelected(false, true);
                selectRow(row, true);
            }
            WNDupdateWindow(m_window);
        }
        lineEvent(false, currentRow());
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- keys

bool ListField::key(HWND, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || !key || !hasFocus())
        return false;
    const vchar v = key->getVChar();
    const qulong character = key->getPChar();
    // Printable characters from the space up go to type-ahead; the other keys handled below end
    // the text typed so far.
    if (v == vcNone && character >= 32 && !key->isControl()) {
        typeAhead(static_cast<qchar>(character));
        return true;
    }
    resetTypeAhead();
    if (isInactive() || v == vcLeft || v == vcRight || v == 23 || v == 24)
        return keyScroll(v);
    const qlong current = currentRow();
    // The number of whole rows in the window, so a page key moves by what the user can see; 1
    // stands in when no row height is set.
    const qlong page = m_scrollUnitV > 0 ? [&] {
        qrect client {};
        WNDgetClientRect(m_window, &client);
        return (client.bottom - client.top + 1) / m_scrollUnitV;
    }() : 1;
    qlong target = 0;
    bool upward = false;
    switch (v) {
    case vcUp:
        target = current - 1;
        upward = true;
        break;
    case vcDown:
        target = current + 1;
        break;
    case vcPageUp:
        target = current - page;
        upward = true;
        break;
    case vcPageDown:
        target = current + page;
        break;
    case vcHome:
        target = 1;
        upward = true;
        break;
    case vcEnd:
        target = rowCount();
        break;
    default:
        return false;
    }
    // Page up from row 3 with a page of 5 gives -2 and becomes 1. At either end the target equals
    // the current row, and the key counts as handled without an event.
    target = std::min(std::max<qlong>(target, 1), rowCount());
    if (rowCount() == 0 || target == current)
        return true;
    if (m_multipleSelect) {
        if (key->isShift()) {
            m_rangeSelecting = 1;
            setCurrentRow(target, true, true, upward);
            // Shift adds the rows between the old and new current row and deselects none. The
            // current row can be 0 when there was none, hence the test for r >= 1.
            for (qlong r = std::min(current, target); r <= std::max(current, target); ++r)
                if (r >= 1)
                    setRowSelected(r, true, true);
        } else {
            setAllSelected(false, true);
            setCurrentRow(target, true, true, upward);
            setRowSelected(target, true, true);
        }
        // Set last, because setCurrentRow may have recorded a different kind of change.
        m_dataChange = kDataChangeSelection;
        WNDupdateWindow(m_window);
    } else {
        setCurrentRow(target, false, true, upward);
    }
    // The event goes out only if the list really took the new current row.
    if (currentRow() == target)
        lineEvent(true, target);
    return true;
}

void ListField::typeAhead(qchar character)
{
    const qlong now = ticks60();
    // After more than a second the typed text starts over. The second comparison catches a tick
    // counter that has gone back to a low value.
    if (g_typeAheadText.length() > 0
        && (now - g_typeAheadTime > kTypeAheadPause || g_typeAheadTime - now > kTypeAheadPause))
        g_typeAheadText.set();
    // Characters past the limit are dropped, but the time is still renewed.
    if (g_typeAheadText.length() < kTypeAheadMax)
        g_typeAheadText.concat(static_cast<qulong>(character), kCsetStandard);
    g_typeAheadTime = now;
    const qlong count = rowCount();
    if (count == 0)
        return;
    const qlong start = currentRow() > 0 ? currentRow() : 1;
    qlong match = 0;
    for (qlong i = 0; i < count && !match; ++i) {
        // The search begins at the current row itself, so that typing a longer text can stay on a
        // row that still matches, and then wraps: from row 4 of 5 it visits 4, 5, 1, 2, 3.
        const qlong row = (start - 1 + i) % count + 1;
        str255 text;
        getRowText(row, &text);
        const std::u32string plain = plainText(text);
        const qshort wanted = g_typeAheadText.length();
        // The typed text must match the start of the row, ignoring case, so rows shorter than it
        // are passed over.
        if (static_cast<qlong>(plain.size()) < wanted)
            continue;
        bool equal = true;
        for (qshort k = 0; k < wanted && equal; ++k)
            equal = upper(plain[static_cast<size_t>(k)]) == upper(g_typeAheadText[static_cast<qshort>(k + 1)]);
        if (equal)
            match = row;
    }
    if (!match || match == currentRow())
        return;
    if (m_multipleSelect) {
        setAllSelected(false, true);
        // Passing true for upward places a match outside the view at the top of the window.
        setCurrentRow(match, true, true, true);
        setRowSelected(match, true, true);
        m_dataChange = kDataChangeSelection;
    } else {
        setCurrentRow(match, true, true, true);
    }
    lineEvent(true, match);
}

// ---------------------------------------------------------------- drag

qlong ListField::dragMessage(HWND window, WPARAM code, LPARAM record, EXTCompInfo* info)
{
    if (isDesign())
        return FieldObject::handleMessage(window, kMsgDrag, code, record, info);
    switch (code) {
    case kDragBuildImage: {
        tTULBdrag* drag = dragRecordOf(record);
        if (!drag)
            return 0;
        // The base class handles the request first; the list's own image is then put into the same
        // record.
        FieldObject::handleMessage(window, kMsgDrag, code, record, info);
        return buildDragImage(window, drag);
    }
    // Refusing at the press leaves it free to select rows; the question comes again from mouse
    // once the pointer moves.
    case kDragCanStartAtPress:
        return 0;
    case kDragCanStartOnMove: {
        if (isInactive() || dragMode() != 1)
            return 0;
        const qpoint point { static_cast<qshort>(record & 0xFFFF), static_cast<qshort>((record >> 16) & 0xFFFF) };
        const qlong row = rowAt(point.y);
        // With multiple selection a drag must start on a selected row; from another row the
        // movement selects instead.
        if (!row || (m_multipleSelect && !isSelected(row)))
            return 0;
        return 1;
    }
    case kDragScrollRect: {
        auto* rect = reinterpret_cast<qrect*>(record);
        if (!rect)
            return 0;
        const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
        // The mean of the two scroll bar thicknesses. The rectangle shrinks by 8 pixels a side, or
        // by this amount on a side that carries a scroll bar.
        const qlong half = (GetSystemMetrics(SM_CXVSCROLL) + GetSystemMetrics(SM_CYHSCROLL)) / 2;
        rect->left += 8;
        rect->top += 8;
        rect->right -= static_cast<int>((style & WS_VSCROLL) ? half : 8);
        rect->bottom -= static_cast<int>((style & WS_HSCROLL) ? half : 8);
        return 1;
    }
    case kDragSetValue: {
        if (!m_list)
            return 0;
        EXTfldval value;
        // The value holds the whole list, selection marks included in it, rather than the dragged
        // rows alone.
        value.setList(m_list, 0);
        return setDragData(record, value) ? 1 : 0;
    }
    default:
        return FieldObject::handleMessage(window, kMsgDrag, code, record, info);
    }
}

qlong ListField::buildDragImage(HWND window, tTULBdrag* drag)
{
    // The drag has begun, so the release must not treat the earlier press as a click and cut the
    // selection down.
    m_pendingClickRow = 0;
    qpoint start = drag->startPoint;
    // The start point arrives in screen coordinates and rowAt needs window coordinates.
    WNDmapWindowPoint(nullptr, window, &start);
    qlong row = rowAt(start.y);
    qlong count = 1;
    if (m_multipleSelect) {
        count = 0;
        qlong firstSelected = 0;
        for (qlong r = 1; r <= rowCount(); ++r) {
            if (isSelected(r)) {
                ++count;
                if (!firstSelected)
                    firstSelected = r;
            }
        }
        // The image shows the row under the pointer if it is selected, otherwise the first
        // selected row.
        if (!row || !isSelected(row))
            row = firstSelected;
    }
    drag->flags |= kDragFlagImageUsed;
    qrect client {};
    WNDgetClientRect(window, &client);
    const int width = client.right - client.left + 1;
    // Several dragged rows add a second line that tells how many others come along.
    const int lines = count > 1 ? 2 : 1;
    const int height = static_cast<int>(m_scrollUnitV * lines);
    drag->imageRect = qrect { 0, 0, width - 1, height - 1 };
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    void* bitmap = GDIcreateBitmap(width, height, 32, dc);
    void* oldBitmap = GDIselectBitmap(dc, bitmap);
    qrect all { 0, 0, width - 1, height - 1 };
    // The white background matters: GDImaskFromBitmap below receives the same colour to build the
    // mask from.
    const qulong oldBack = GDIsetBkColor(dc, 0xFFFFFF);
    if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
        GDIfillRect(dc, &all, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    void* oldFont = GDIselectObject(dc, font);
    if (count > 1) {
        str255 others;
        // The shown row is not counted among the others: three selected rows put 2 in place of
        // "$", and exactly two use the text for a single other row.
        RESloadString(components::moduleHandle(), count == 2 ? kTextOneOther : kTextOthers, others);
        std::u32string line;
        for (qshort i = 1; i <= others.length(); ++i) {
            if (others[i] == '$') {
                for (const char c : std::to_string(count - 1))
                    line.push_back(static_cast<char32_t>(c));
            } else {
                line.push_back(others[i]);
            }
        }
        void* italic = GDIcreateFont(&m_textSpec.fnt, static_cast<qbyte>(m_textSpec.style | kGDIstyleItalic));
        GDIselectObject(dc, italic);
        GDIsetTextColor(dc, m_textSpec.textColor);
        GDIdrawText(dc, 0, static_cast<int>(m_scrollUnitV), reinterpret_cast<qchar*>(line.data()),
            static_cast<qshort>(line.size()), 0);
        // The normal font goes back first, both so that the italic one can be deleted and because
        // the row below is drawn with it.
        GDIselectObject(dc, font);
        GDIdeleteObject(italic);
    }
    if (row && m_list) {
        // No focus rectangle in the image: the current row is cleared while
        // the row is drawn.
        const qlong current = m_list->getCurRow();
        m_list->setCurRow(0);
        qrect first { 0, 0, width - 1, static_cast<int>(m_scrollUnitV) - 1 };
        drawRow(dc, &first, row, false);
        m_list->setCurRow(current);
        if (showDragFocus())
            GDIdrawFocusRect(dc, &first);
    }
    GDIselectObject(dc, oldFont);
    GDIdeleteObject(font);
    // The mask is built while the bitmap is still selected into dc, so this must precede the
    // deselection and DeleteDC.
    drag->imageMask = GDImaskFromBitmap(dc, width, height, 0xFFFFFF);
    GDIselectBitmap(dc, oldBitmap);
    DeleteDC(dc);
    // The bitmap is passed on in the drag record and therefore not deleted here.
    drag->image = bitmap;
    drag->imageOffset.x = -start.x - dragImageOffset();
    // The image lies exactly over the row: with row 7, top row 5, rows of 20 and a start at y = 45
    // the offset is 40 - 45 = -5.
    drag->imageOffset.y = (row - topRow()) * m_scrollUnitV - start.y;
    return 1;
}

} // namespace fields
