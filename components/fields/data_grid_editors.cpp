/*
 * Adapts the text, drop list, combo and picture fields to work inside a grid cell. Each editor
 * picks out the keys, clicks and messages that concern the grid and leaves the rest to its base
 * field. Keys that leave the cell go to the grid's navigateByKey(), and a choice made in a popup
 * or check box is written back with storeEditorValue(). Where rows fit their content, the text
 * editor after a key press and the picture editor after new data also adjust the row's height. The
 * grid pointer is used without a test, so it must be valid whenever an editor handles input.
 */
#include "data_grid_editors.h"

#include <algorithm>
#include <cstring>

#include "data_grid_field.h"
#include "data_grid_internal.h"
#include "popup_list.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extqlist.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr qshort kKeyboardCapture = 2;
// The layer asks the object of a window with the custom border type how
// wide the border is, and has it paint it.
constexpr qlong kMsgBorderSize = WNDM_BORDERSIZE;
constexpr qlong kMsgBorderPaint = WNDM_BORDERPAINT;
// A bit of the field's m_typeFlags, not of the window style.
constexpr qbyte kHorizontalScrolling = 0x40;
constexpr qlong kNoBorder = 255;
// The horizontal and vertical scroll bar style bits together, so that one mask sets or clears
// both.
constexpr qulong kStyleBothScrollBars = 0x00300000;

} // namespace

// ---------------------------------------------------------------- text editor

GridTextEditor::GridTextEditor(HWND window, DataGridField* grid)
    : MultiLineEditField(window)
    , m_grid(grid)
{
    WNDborderStruct none {};
    none.type = static_cast<qshort>(kNoBorder);
    WNDsetBorderSpec(window, &none, 0);
}

// The flag and the window belong together, so both are set here. DataGridEditors::create() calls
// this before init().
void GridTextEditor::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
}

// The base goes first so that the zero inset set afterwards stands. measureLines() subtracts the
// inset twice, so with 0 only the window's frame narrows the text.
void GridTextEditor::init()
{
    MultiLineEditField::init();
    // The text starts at the cell's edge.
    m_inset = 0;
}

// Changes one bit and keeps the others: flags 0x05 with bit 0x04 turned off become 0x01. The cast
// is needed because the operators work in int.
void GridTextEditor::setFieldFlag(qbyte bit, bool on)
{
    m_fieldFlags = static_cast<qbyte>(on ? (m_fieldFlags | bit) : (m_fieldFlags & ~bit));
}

// Also decides which keys stay in the editor: when off, Up and Down move through the grid and
// Return adds no line. The text is not laid out again here; loadText() does that.
void GridTextEditor::setMultiLine(bool on)
{
    m_multiLine = on ? 1 : 0;
}

// Replaces the text and lays out its lines. At most 100000 characters are taken, and if the memory
// cannot be had the editor ends up empty rather than with the old text. The characters are copied
// as raw memory, so qchar must be as wide as char32_t.
void GridTextEditor::loadText(const std::u32string& text)
{
    const qlong count = static_cast<qlong>(std::min<size_t>(text.size(), 100000));
    // Sizes are in bytes, with room for one character more than the text: "abc" reserves four
    // characters, while the length set below counts three.
    if (m_text.setSize((count + 1) * static_cast<qlong>(sizeof(qchar)))) {
        std::memcpy(m_text.data(), text.data(), static_cast<size_t>(count) * sizeof(qchar));
        m_text.setLen(count * static_cast<qlong>(sizeof(qchar)));
    } else {
        m_text.setLen(0);
    }
    layoutLines(false);
}

void GridTextEditor::setHorizontalScrolling(bool on)
{
    m_typeFlags = static_cast<qbyte>(on ? (m_typeFlags | kHorizontalScrolling) : (m_typeFlags & ~kHorizontalScrolling));
}

// Only a missing handle gives false and an empty character value. A text of length zero that has a
// handle still gives true, unlike in pictureInto(), which tests the length as well.
bool GridTextEditor::primaryDataInto(EXTfldval& out)
{
    if (!m_text.info()) {
        out.setEmpty(fftCharacter, 0);
        return false;
    }
    out.setHandle(fftCharacter, m_text.info(), 1, 0);
    return true;
}

// True means the key is used up. Only key presses are sorted here; other key messages go straight
// to the base field, as do the cases below that break out of the switch.
bool GridTextEditor::key(HWND window, qlong message, qkey* key)
{
    if (!key)
        return false;
    if (message != WM_KEYDOWN)
        return MultiLineEditField::key(window, message, key);
    const vchar code = key->getVChar();
    switch (code) {
    // Control+Tab is left to the field; Tab alone, or with other modifiers, leaves the cell.
    case vcTab:
        if (key->isControl())
            break;
        m_grid->navigateByKey(key);
        return true;
    case vcUp:
    case vcDown:
        if (m_multiLine)
            break;
        m_grid->navigateByKey(key);
        return true;
    case vcEscape:
        // The stored value comes back; the entry field sees the key too.
        m_grid->navigateByKey(key);
        break;
    // In a multi-line cell the field gets the key. In a single-line one it is used up without
    // effect, though DataGridTextEditor::key() answers false for an active editor before it comes
    // to this.
    case vcReturn:
    case vcEnter:
        if (m_multiLine)
            break;
        return true;
    // Used up without scrolling the text or moving the grid.
    case vcPageUp:
    case vcPageDown:
        return true;
    default:
        break;
    }
    return MultiLineEditField::key(window, message, key);
}

// Gives the grid its turn first when the editor holds no value yet, then tells it that a move is
// starting, and only then takes the focus.
void GridTextEditor::focusIn()
{
    if (!m_holdsValue)
        m_grid->focusIn();
    // m_holdsValue is read again after the call above. An editor that already has the focus sends
    // no second notice.
    if (!hasFocus() && m_holdsValue) {
        // Set before notify() so that whoever receives the notice finds the column in the shared
        // state.
        gridState().pendingColumn = m_grid->currentColumn();
        m_grid->notify(kNotifyMoveStarting, m_grid->currentRow());
    }
    MultiLineEditField::focusIn();
    if (m_grid->hasFocus())
        WNDsetCapture(m_window, kKeyboardCapture);
}

qlong GridTextEditor::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case kMsgRectInParent:
        return 0;
    case kMsgBorderSize:
    case kMsgBorderPaint:
        // The editor's border takes no room and shows nothing: the whole
        // window is the cell's text, as high as one line of a single-line
        // cell. A border one line high would leave such a cell no text
        // area at all.
        return 1;
    default:
        break;
    }
    return MultiLineEditField::handleMessage(window, message, wParam, lParam, info);
}

DataGridTextEditor::DataGridTextEditor(HWND window, DataGridField* grid)
    : GridTextEditor(window, grid)
{
}

// Counts lines after wrapping, so a text without line breaks can span several. An empty text
// counts as no lines and gives false.
bool DataGridTextEditor::spansLines(const std::u32string& text, qlong width)
{
    return measureLines(text, width) > 1;
}

// Returns the number of lines the text takes in a cell of the given width, without resizing the
// window or replacing the text it holds.
qlong DataGridTextEditor::measureLines(const std::u32string& text, qlong width)
{
    if (text.empty())
        return 0;
    // Counted with the layout drawCellText draws with: the editor's line
    // measuring, in the text area the editor has when sized to the width
    // (less what its frame takes, and its inset on each side).
    qrect outer {};
    qrect client {};
    WNDgetWindowRect(m_window, &outer);
    WNDgetClientRect(m_window, &client);
    // Only the difference between the two widths matters, so the window's present size has no
    // effect. With an outer rectangle from 0 to 102 and a client from 0 to 98 the frame is 4, and
    // a width of 200 leaves 196 for the text at inset 0.
    const qlong frame = (outer.right - outer.left) - (client.right - client.left);
    // The same limit as in loadText(), so that counting and drawing cover the same characters.
    const qlong count = static_cast<qlong>(std::min<size_t>(text.size(), 100000));
    return countLines(reinterpret_cast<const qchar*>(text.data()), count, width - frame - 2 * m_inset);
}

// Draws a cell's text through this editor's own layout, so that its lines break where
// measureLines() counted them. The text, colour and alignment stay in the editor afterwards, so
// each call sets all three.
void DataGridTextEditor::drawCellText(
    HDC dc, const qrect& rect, const std::u32string& text, qlong align, qcol color, qlong x, qlong y)
{
    // Sized to the cell without a redraw: the window stays hidden. Its
    // lines start one pixel in from its left edge, so it is one pixel
    // narrower than rect, and a line as wide as its text area ends on
    // rect's last pixel. Cells mostly share their size: while the window
    // is where the last sizing left it and of the size wanted, it stays.
    const int width = static_cast<int>(std::max<qlong>(1, rect.right - rect.left));
    // The rectangle includes its last pixel. One from 10 to 109 across and 0 to 19 down gives a
    // width of 99, one less than its 100 pixels, and a height of 20.
    const int height = static_cast<int>(rect.bottom - rect.top + 1);
    qrect now {};
    WNDgetWindowRect(m_window, &now);
    const bool placed = m_placedValid && now.left == m_placed.left && now.top == m_placed.top
        && now.right == m_placed.right && now.bottom == m_placed.bottom;
    // Position and size are both tested: the first shows whether the window was moved since the
    // last sizing, the second whether this cell needs another size.
    if (!placed || now.right - now.left + 1 != width || now.bottom - now.top + 1 != height) {
        WNDsetWindowPos(m_window, nullptr, 0, 0, width, height, 8);
        // Read back from the window rather than worked out, so that the next call compares like
        // with like.
        WNDgetWindowRect(m_window, &m_placed);
        m_placedValid = true;
    }
    // Colour and alignment are set before loadText(), which lays out the lines.
    setTextColor(color);
    setAlignment(align);
    loadText(text);
    // The offsets are passed as 16-bit values. Without the limits an x of -40000 would wrap round
    // to 25536 and put the text on the wrong side; with them it becomes -32768.
    drawTextInto(nullptr, dc, &rect, static_cast<qshort>(std::clamp<qlong>(x, -32768, 32767)),
        static_cast<qshort>(std::clamp<qlong>(y, -32768, 32767)));
}

// Fits the current row to the text being edited and shows a scroll bar once the text reaches the
// greatest number of fitted lines. Does nothing for an inactive editor or when rows do not fit
// their content.
void DataGridTextEditor::remeasure()
{
    if (isInactive() || !m_grid->fitRowsToContent())
        return;
    // The editor's own lines are those of its text at its width.
    const qlong lines = textLength() > 0 ? lineCount() : 0;
    const qlong lineHeight = std::max<qlong>(1, m_grid->fontHeight());
    // Several lines get two extra pixels: at a line height of 16, three lines need 50 and one line
    // needs 16. An empty text needs 0 here, and the next step raises the result to at least what
    // rowHeightFor() gives for the row.
    qlong needed = lineHeight * std::min(lines, data_grid::kMaxFittedLines) + (lines > 1 ? 2 : 0);
    needed = std::max(needed, m_grid->rowHeightFor(m_grid->currentRow(), true));
    // Only the active editor's style is touched. The bar appears at the limit itself, not just
    // beyond it, and the window is redrawn only when the style really changes.
    if (m_grid->activeEditor() == this) {
        const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
        const qulong wanted = lines >= data_grid::kMaxFittedLines ? (style | WS_VSCROLL) : (style & ~WS_VSCROLL);
        if (wanted != style) {
            WNDsetWindowLong(m_window, GWL_STYLE, wanted);
            WNDredrawWindow(m_window, nullptr, nullptr, 17);
        }
    }
    // currentRow() counts from 1, while rowHeightOf() and setRowHeight() are given a row counted
    // from 0.
    const qlong row = m_grid->currentRow() - 1;
    // Differences of one or two pixels are ignored, so that typing does not keep redrawing the
    // grid: with 50 needed, a row of 52 stays and one of 53 changes.
    if (std::abs(m_grid->rowHeightOf(row) - needed) >= 3) {
        m_grid->redraw();
        m_grid->setRowHeight(row, needed, true);
        m_grid->drawCurrentCell(m_grid->currentRow(), m_grid->currentColumn());
    }
    // A text of at most four lines goes back to its start, even if the row kept its height.
    if (lines <= 4) {
        scrollIntoView(0, 0, true);
        redraw();
    }
}

// Sorts out the keys that the grid or the caller should have before the general text handling sees
// them, then refits the row.
bool DataGridTextEditor::key(HWND window, qlong message, qkey* key)
{
    if (!key)
        return false;
    // Return in an active single-line cell is reported as not handled, leaving it to the caller.
    const vchar code = key->getVChar();
    if (message == WM_KEYDOWN && (code == vcReturn || code == vcEnter) && !m_multiLine && !isInactive())
        return false;
    // While the grid highlights whole rows, these keys move through the grid even in a multi-line
    // cell. The range test relies on the key codes from vcUp to vcEnd lying next to each other.
    if (message == WM_KEYDOWN && m_grid->highlightRow()) {
        if ((code >= vcUp && code <= vcEnd) || code == vcEscape) {
            m_grid->navigateByKey(key);
            return true;
        }
        if (code == vcTab)
            return false;
    }
    const bool handled = GridTextEditor::key(window, message, key);
    // Measured after the base has dealt with the key, so that the text it changed is the one
    // counted.
    if (message == WM_KEYDOWN && !isInactive())
        remeasure();
    return handled;
}

// A double click is used up here, so the base field does nothing of its own with it.
bool DataGridTextEditor::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (message == WM_LBUTTONDBLCLK)
        return true;
    return GridTextEditor::mouse(window, message, key, point);
}

void DataGridTextEditor::focusIn()
{
    // A grid without data rows gets its first row before the editor takes
    // the focus.
    const bool empty = m_grid->fixedRowCount() ? m_grid->rowCount() <= 1 : m_grid->rowCount() == 0;
    if (m_grid->editorsReady() && m_grid->autoAppendRow() && empty)
        m_grid->focusIn();
    GridTextEditor::focusIn();
}

// ---------------------------------------------------------------- drop list editor

DataGridDropListEditor::DataGridDropListEditor(HWND window, DataGridField* grid)
    : DroplistField(window, 2005)
    , m_grid(grid)
{
}

DataGridDropListEditor::~DataGridDropListEditor() = default;

void DataGridDropListEditor::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
}

void DataGridDropListEditor::setFieldFlag(qbyte bit, bool on)
{
    m_fieldFlags = static_cast<qbyte>(on ? (m_fieldFlags | bit) : (m_fieldFlags & ~bit));
}

// Sets the members directly and repaints nothing. DataGridEditors::create() gives the fill for
// both colours.
void DataGridDropListEditor::setAppearance(const GDItextSpecStruct& textLook, qcol fore, qcol back)
{
    m_textSpec = textLook;
    m_foreColor = fore;
    m_backColor = back;
}

// Takes ownership of the list. The old one is freed while m_list still points to it, so the caller
// must not pass the list that is already held.
void DataGridDropListEditor::setList(EXTqlist* list)
{
    freeList();
    m_list = list;
    m_ownsList = 1;
    m_cancelled = 0;
    // An open popup shows the choices: it shows the new ones, never the
    // list just freed.
    if (PopupList* popup = popupList())
        popup->attachList(m_list);
}

// In check box mode draws the cell as an icon, ticked when the current line's text equals the
// grid's text for true. Any other mode or window is painted by the base field.
bool DataGridDropListEditor::paint(HWND window, WNDpaintStruct* paintState)
{
    if (!m_checkBoxMode || window != m_window)
        return DroplistField::paint(window, paintState);
    if (!paintState || !paintState->dc)
        return false;
    qrect client {};
    WNDgetClientRect(m_window, &client);
    eraseBackground(window, paintState->dc);
    EXTBMPref image(data_grid::kCheckIcon, 0, m_app);
    // If the icon cannot be found the box is left out, but the background and the focus frame are
    // still drawn.
    if (image.getIconId()) {
        str255 line;
        rowText(currentRow(), &line);
        std::u32string text;
        // The characters of a str255 are counted from 1, and the last one is at length().
        for (qshort i = 1; i <= line.length(); ++i)
            text.push_back(static_cast<char32_t>(line[i]));
        // A copy goes to draw(), because client is needed unchanged for the focus frame below.
        qrect placed = client;
        image.draw(paintState->dc, &placed, ePicSize16, text == m_grid->trueText() ? ePicMode1 : ePicModeNormal,
            isInactive() ? 1 : 0, static_cast<qulong>(-1), 0, 0, 2);
    }
    // The keyboard's place: a dotted frame round the cell while the box has
    // the focus. The frame inverts, so the client is painted whole first.
    if (hasFocus())
        GDIdrawFocusRect(paintState->dc, &client);
    return true;
}

// In check box mode a click switches the value, sends the click event and stores the result. A
// double click counts as a click too, so a quick second press is not lost. An inactive box uses up
// the click without changing.
bool DataGridDropListEditor::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (!m_checkBoxMode || (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK))
        return DroplistField::mouse(window, message, key, point);
    if (isInactive() || !m_list)
        return true;
    const bool nowTrue = currentRow() != 1;
    m_list->setCurRow(nowTrue ? 1 : 2);
    EXTfldval values[2];
    // The event carries 2 for true and 1 for false, then the row counted without the fixed rows:
    // current row 4 with one fixed row is sent as 3. It goes out before the value is stored in the
    // grid.
    values[0].setBool(nowTrue ? 2 : 1);
    values[1].setLong(m_grid->currentRow() - m_grid->fixedRowCount());
    ECOsendEvent(m_grid->window(), kEventClick, values, 2, 1);
    m_grid->setDataChange(2);
    m_grid->storeEditorValue();
    redraw();
    return true;
}

// With the popup closed, Tab, Up, Down and Escape belong to the grid. With it open they go to the
// base field, so that they can work on the list. Control+Tab goes there in both cases.
bool DataGridDropListEditor::key(HWND window, qlong message, qkey* key)
{
    if (key && message == WM_KEYDOWN && !popupIsOpen()) {
        const vchar code = key->getVChar();
        if ((code == vcTab && !key->isControl()) || code == vcUp || code == vcDown) {
            m_grid->navigateByKey(key);
            return true;
        }
        if (code == vcEscape) {
            m_grid->navigateByKey(key);
            return true;
        }
    }
    return DroplistField::key(window, message, key);
}

qlong DataGridDropListEditor::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // A choice is stored before the keyboard capture passes to the cell pane, while this editor
    // still serves the cell. Any other wParam is left to the base field.
    if (message == kMsgPopupChoice && wParam == 1) {
        m_grid->storeEditorValue();
        WNDsetCapture(m_grid->cellPane(), kKeyboardCapture);
        return 1;
    }
    if (message == kMsgRectInParent)
        return 0;
    return DroplistField::handleMessage(window, message, wParam, lParam, info);
}

// ---------------------------------------------------------------- combo editor

DataGridComboEditor::DataGridComboEditor(HWND window, DataGridField* grid)
    : ComboboxField(window)
    , m_grid(grid)
{
}

void DataGridComboEditor::setFieldFlag(qbyte bit, bool on)
{
    m_fieldFlags = static_cast<qbyte>(on ? (m_fieldFlags | bit) : (m_fieldFlags & ~bit));
}

void DataGridComboEditor::setAppearance(const GDItextSpecStruct& textLook, qcol fore, qcol back)
{
    m_textSpec = textLook;
    setForeColor(fore, false);
    setBackColor(back, false);
}

// Takes ownership in the same order as the drop list: free the old list, then keep the new one,
// which must be a different object.
void DataGridComboEditor::setList(EXTqlist* list)
{
    freeList();
    m_list = list;
    m_ownsList = 1;
    m_cancelled = 0;
}

// The result starts out as an empty character value, so a failure at any step leaves that and not
// what the caller had in it.
void DataGridComboEditor::entryTextInto(EXTfldval& out)
{
    out.setEmpty(fftCharacter, 0);
    // The entry part hands its text over as a parameter, as it would to the
    // web client.
    EXTCompInfo info {};
    if (ComboboxField::getPrimaryData(&info)) {
        if (tag_EXTParamInfo* param = ECOfindParamNum(&info, 0); param && param->value) {
            EXTfldval text(param->value);
            // Copied out before the parameters are released below, since text is built on the
            // parameter's value.
            out = text;
        }
    }
    ECOmemoryDeletion(&info);
}

// The text passes through a str255, so at most 255 characters reach the entry part.
void DataGridComboEditor::setEntryText(EXTfldval& text)
{
    str255 characters;
    text.getChar(characters, 0);
    FieldObject::setText(&characters);
    // Hands the text to the entry part, all of it selected, so that typing
    // replaces it.
    dataChanged(true);
}

// Navigation comes before the read-only test below; otherwise the user could not leave a read-only
// cell with the keyboard.
bool DataGridComboEditor::key(HWND window, qlong message, qkey* key)
{
    if (key && message == WM_KEYDOWN && !popupIsOpen()) {
        const vchar code = key->getVChar();
        if ((code == vcTab && !key->isControl()) || code == vcUp || code == vcDown || code == vcEscape) {
            m_grid->navigateByKey(key);
            return true;
        }
    }
    // A read-only cell keeps its text: the entry part sees no keys.
    if (m_fieldFlags & kFieldDisabled)
        return true;
    return ComboboxField::key(window, message, key);
}

qlong DataGridComboEditor::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // As in the drop list, the value is stored first and the keyboard then goes to the cell pane.
    if (message == kMsgPopupChoice && wParam == 1) {
        m_grid->storeEditorValue();
        WNDsetCapture(m_grid->cellPane(), kKeyboardCapture);
        return 1;
    }
    if (message == kMsgRectInParent)
        return 0;
    return ComboboxField::handleMessage(window, message, wParam, lParam, info);
}

// ---------------------------------------------------------------- picture editor

DataGridPictureEditor::DataGridPictureEditor(HWND window, DataGridField* grid)
    : PictureField(window)
    , m_grid(grid)
{
}

void DataGridPictureEditor::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
}

void DataGridPictureEditor::setFieldFlag(qbyte bit, bool on)
{
    m_fieldFlags = static_cast<qbyte>(on ? (m_fieldFlags | bit) : (m_fieldFlags & ~bit));
}

// Sets an on or off property by way of the field's own property message, with the value as an
// integer parameter numbered by the property. The parameter list is released once the message has
// been handled.
void DataGridPictureEditor::setFlagProperty(qshort id, bool on)
{
    EXTCompInfo info {};
    EXTfldval value;
    value.setLong(on ? 1 : 0);
    ECOaddParam(&info, &value, id, fftInteger, 0, 1, 0);
    propertyMessage(ECM_SETPROPERTY, 0, 0, &info);
    ECOmemoryDeletion(&info);
}

// A handle with no data counts as no picture, which gives an empty picture value and false.
bool DataGridPictureEditor::pictureInto(EXTfldval& out)
{
    if (!m_text.info() || m_text.len() == 0) {
        out.setEmpty(fftPicture, 0);
        return false;
    }
    out.setHandle(fftPicture, m_text.info(), 1, 0);
    return true;
}

qlong DataGridPictureEditor::pictureHeight()
{
    if (!m_text.info() || m_text.len() == 0)
        return 0;
    qrect bounds {};
    GDIpictGetBounds(m_text, &bounds);
    // The bounds include their last pixel, so 0 to 99 is a height of 100. Bounds whose bottom is
    // not below their top count as no height.
    return bounds.bottom > bounds.top ? bounds.bottom - bounds.top + 1 : 0;
}

// When an icon id is set the cell shows that icon, placed by m_align; otherwise the base field
// paints the picture.
bool DataGridPictureEditor::paint(HWND window, WNDpaintStruct* paintState)
{
    if (!m_iconId || window != m_window)
        return PictureField::paint(window, paintState);
    if (!paintState || !paintState->dc)
        return false;
    eraseBackground(window, paintState->dc);
    qrect client {};
    WNDgetClientRect(m_window, &client);
    EXTBMPref image(m_iconId, m_iconId, m_app);
    if (image.getIconId()) {
        qrect placed = client;
        image.draw(paintState->dc, &placed, ePicSize16, ePicModeNormal, isInactive() ? 1 : 0, static_cast<qulong>(-1),
            0, static_cast<qjst>(m_align), 2);
    }
    return true;
}

bool DataGridPictureEditor::mouse(HWND, qlong message, qkey*, qpoint*)
{
    // A release clicks, a double click double-clicks, both with the cell's
    // stored value; every other mouse message is left alone.
    if (message != WM_LBUTTONUP && message != WM_LBUTTONDBLCLK)
        return false;
    m_grid->sendListClick(message == WM_LBUTTONUP);
    return true;
}

// Return acts like a single click on the cell. Unlike in the other editors, Escape is not passed
// to the grid here but goes to the base field.
bool DataGridPictureEditor::key(HWND window, qlong message, qkey* key)
{
    if (key && message == WM_KEYDOWN && hasFocus()) {
        const vchar code = key->getVChar();
        if ((code == vcTab && !key->isControl()) || code == vcUp || code == vcDown) {
            m_grid->navigateByKey(key);
            return true;
        }
        if (code == vcReturn || code == vcEnter) {
            m_grid->sendListClick(true);
            return true;
        }
    }
    return PictureField::key(window, message, key);
}

// The base takes in the new data first, so that the height measured next is that of the new
// picture.
void DataGridPictureEditor::dataChanged(bool redrawNow)
{
    PictureField::dataChanged(redrawNow);
    const qlong height = pictureHeight();
    if (m_grid->fitRowsToContent() && height > 0) {
        const qlong counted = std::min(height, data_grid::kMaxPictureHeight);
        const qlong row = m_grid->currentRow();
        // A row only grows here and never shrinks. rowHeightFor() takes the row counted from 1 and
        // setRowHeight() from 0, so current row 5 is passed as 4.
        if (counted > m_grid->rowHeightFor(row, false))
            m_grid->setRowHeight(row - 1, counted, true);
    }
    // Back to the top left corner, so that a new picture does not open at the place the last one
    // was scrolled to.
    WNDsetScrollPos(m_window, SB_HORZ, 0, 0);
    WNDsetScrollPos(m_window, SB_VERT, 0, 0);
    // Scroll bars only for a picture taller than a fitted row can be.
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    const qulong wanted
        = height > data_grid::kMaxPictureHeight ? (style | kStyleBothScrollBars) : (style & ~kStyleBothScrollBars);
    if (wanted != style)
        WNDsetWindowLong(m_window, GWL_STYLE, wanted);
    WNDredrawWindow(m_window, nullptr, nullptr, 17);
}

// Sets the focus flag itself instead of calling the base, and sends the grid no notice of a move.
// The keyboard is captured only if the grid has the focus.
void DataGridPictureEditor::focusIn()
{
    m_fieldFlags |= kFieldFocus;
    redraw();
    if (m_grid->hasFocus())
        WNDsetCapture(m_window, kKeyboardCapture);
}

qlong DataGridPictureEditor::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (message == kMsgRectInParent)
        return 0;
    return PictureField::handleMessage(window, message, wParam, lParam, info);
}

} // namespace fields
