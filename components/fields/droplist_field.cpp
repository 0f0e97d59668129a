/*
 * Shows the current line of a list in a closed field with a button that opens the lines in a
 * popup. The field's list is the shared centre: takeList() copies it in, painting and type-ahead
 * work on its current row, and an open popup is attached to the same object. popupList() gives the
 * popup's list only when this field owns the popup. Keys and presses open it and record the
 * current row; closePopup() takes the focus back and, after a cancel, restores that row. The typed
 * text and the deferred press flag are shared by all fields of this kind.
 */
#include "droplist_field.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "component_tables.h"
#include "popup_list.h"
#include "property_rows.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/colors.h"
#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/text_highlight.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/win_locale.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr size_t kDropTypeAheadMax = 255;
constexpr size_t kPieceMax = 80;

// What was typed into a closed drop list, upper-cased; shared by the
// library (one typing user at a time).
std::u32string g_dropTypeAhead;
// Cleared by a handled press; a release with $dragmode 1 replays a press
// that was left to the drag handling.
bool g_pressDeferred = true;

// CharUpperBuffW works on 16-bit units, so a character above 0xFFFF is returned unchanged. Typed
// text and row text both pass through here, which makes the search ignore case.
qchar upper(qchar c)
{
    if (c < 0x10000) {
        WCHAR w = static_cast<WCHAR>(c);
        CharUpperBuffW(&w, 1);
        return w;
    }
    return c;
}

// Turns row text into the form that dropTypeAhead() compares. A, tab, x, character 1, b becomes A,
// three blanks, B; the outer blanks are then cut off.
std::u32string searchableText(const str255& text)
{
    std::u32string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out.push_back(text[i]);
    // A tab, the character after it and a following character 1 are
    // column escapes of the row text: blanks for the search.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 9)
            continue;
        out[i] = ' ';
        if (i + 1 < out.size()) {
            out[i + 1] = ' ';
            if (i + 2 < out.size() && out[i + 2] == 1)
                out[i + 2] = ' ';
        }
    }
    const size_t first = out.find_first_not_of(U' ');
    // A row of nothing but blanks gives an empty text, which the search skips.
    if (first == std::u32string::npos)
        return {};
    const size_t last = out.find_last_not_of(U' ');
    out = out.substr(first, last - first + 1);
    for (char32_t& c : out)
        c = upper(c);
    return out;
}

} // namespace

// Gives code outside this file access to the flag. While it is set and $dragmode is 1, mouse()
// leaves a press to the drag handling.
void resetPressDeferred(bool on)
{
    g_pressDeferred = on;
}

DroplistField::DroplistField(HWND window, qlong componentId)
    : FieldObject(window, componentId)
{
}

DroplistField::~DroplistField()
{
    // The qualified name is needed: inside the class, plain openPopup() is the method that opens
    // the popup, not the function that returns the open one. The popup goes first, because it
    // still refers to this field and its list.
    if (DropPopup* popup = fields::openPopup(); popup && popup->owner == this)
        popup->destroy();
    freeList();
}

void DroplistField::freeList()
{
    // An open popup shows this list: it lets go of it first, and shows no
    // lines until it is given the next one.
    if (PopupList* popup = popupList(); popup && m_list) {
        popup->attachList(nullptr);
        popup->invalidate(nullptr);
    }
    // A list the field does not own is let go of without being deleted. The pointer is cleared in
    // both cases, so a second call finds nothing to do.
    if (m_list && m_ownsList) {
        *m_list = qnil;
        delete m_list;
    }
    m_list = nullptr;
    m_ownsList = 0;
}

// The old list is released before the new one is read, so a value without a list, or a failed
// allocation, leaves the field with no list at all.
void DroplistField::takeList(EXTfldval& value)
{
    freeList();
    auto* list = new (std::nothrow) EXTqlist();
    if (!list)
        return;
    // A copy: the web client frees the value after the call.
    value.getList(list, 1);
    if (!list->getLstPtr()) {
        delete list;
        return;
    }
    m_list = list;
    m_ownsList = 1;
    // An open popup shows the new lines at once, as many or as few as they
    // are.
    if (PopupList* popup = popupList()) {
        popup->attachList(m_list);
        popup->invalidate(nullptr);
    }
}

// Row 0 stands for "no list".
qlong DroplistField::currentRow() const
{
    return m_list ? m_list->getCurRow() : 0;
}

// Null when no popup is open, when another field owns the open one, or when it has no list part.
// Callers rely on this to leave another field's popup alone.
PopupList* DroplistField::popupList() const
{
    DropPopup* popup = fields::openPopup();
    return popup && popup->owner == this ? popup->list : nullptr;
}

void DroplistField::init()
{
    FieldObject::init();
    // The button hangs on the right edge and the text is centred in the height, so a change of
    // size moves both and needs a repaint.
    WNDsetWindowLong(m_window, GWL_EXSTYLE, WNDgetWindowLong(m_window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
}

void DroplistField::newObjectDefaults(qlong)
{
    setBackColor(kColorWindow, true);
}

// The theme gets the first try; the plain fill with the back colour is used when the theme draws
// nothing. The old background colour is put back because the device context is the caller's.
bool DroplistField::eraseBackground(HWND window, HDC dc)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return true;
    const qulong oldBack = GDIsetBkColor(dc, m_backColor);
    if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
        GDIfillRect(dc, &client, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    return true;
}

// With a height of 5, a list of 3 rows gives 3 lines and a list of 20 rows gives 5.
qlong DroplistField::visibleLines() const
{
    const qlong rows = m_list ? m_list->rowCnt() : 0;
    return std::min<qlong>(rows, m_listHeight);
}

// The text is emptied first, so a field without a list yields an empty text. Column 1, a column
// beyond the list's last, a row out of range and a failed cell read all end at getRow().
void DroplistField::rowText(qlong row, str255* text)
{
    if (!text)
        return;
    text->set();
    if (!m_list)
        return;
    if (m_listColumn > 1 && m_listColumn <= m_list->colCnt() && row >= 1 && row <= m_list->rowCnt()) {
        EXTfldval cell;
        if (m_list->getColVal(row, m_listColumn, cell)) {
            cell.getChar(*text, 0);
            return;
        }
    }
    m_list->getRow(row, text);
}

// Edges are inclusive. With a client right edge of 99 and a button width of 16, the button starts
// at 83 and textArea() ends at 82, so the two meet without overlapping.
qrect DroplistField::buttonRect() const
{
    qrect rect {};
    WNDgetClientRect(m_window, &rect);
    rect.left = rect.right - m_buttonWidth;
    return rect;
}

qrect DroplistField::textArea() const
{
    qrect rect {};
    WNDgetClientRect(m_window, &rect);
    rect.right = rect.right - m_buttonWidth - 1;
    return rect;
}

bool DroplistField::paint(HWND window, WNDpaintStruct* paint)
{
    if (window != m_window)
        return true;
    drawButton(paint->dc);
    qrect area = textArea();
    drawContents(window, paint->dc, &area);
    return true;
}

// A null dc means a redraw outside paint(), as during mouse tracking; the method then opens and
// closes its own drawing. The state is 1 for a pressed button plus 16 for an inactive field, so
// both together give 17.
void DroplistField::drawButton(HDC dc)
{
    const bool own = dc == nullptr;
    if (own)
        dc = WNDstartDraw(m_window);
    qrect rect = buttonRect();
    qulong state = m_buttonDrawnDown ? 1 : 0;
    if (isInactive())
        state += 16;
    GDIdrawComboButton(dc, &rect, state);
    if (own)
        WNDendDraw(m_window, dc);
}

void DroplistField::drawContents(HWND window, HDC dc, qrect* textRect)
{
    qrect area = *textRect;
    ++area.left;
    ++area.top;
    --area.right;
    --area.bottom;
    // While the popup is open the highlight belongs to its list, so the closed part is drawn plain
    // even if the field has the focus.
    const bool focused = hasFocus() && !m_popupOpen;
    if (!focused) {
        if (!WNDdrawThemeBackground(window, dc, &area, 255)) {
            const qulong oldBack = GDIsetBkColor(dc, m_backColor);
            if (void* brush = GDIcreateBrush(kSolidBackPattern)) {
                GDIfillRect(dc, &area, brush);
                GDIdeleteObject(brush);
            }
            GDIsetBkColor(dc, oldBack);
        }
        GDIsetTextColor(dc, m_textSpec.textColor);
    } else {
        // Starts a highlight that GDIhiliteTextEnd() below must finish with the same area; the
        // text is drawn between the two calls.
        GDIhiliteTextStartEx(dc, &area, 0, kColorHighlightText);
    }
    if (m_list && m_list->rowCnt() > 0) {
        str255 text;
        rowText(currentRow(), &text);
        if (text.length() > 0) {
            void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
            void* oldFont = GDIselectObject(dc, font);
            const int height = GDIfontHeight(&m_textSpec.fnt);
            qrect box = area;
            box.left += 1;
            // Centres one line in the inclusive area. With top 1, bottom 20 and a font height of
            // 14, the offset is (20 - 1 + 1 - 14) / 2 = 3, so the text runs from 4 to 17 with 3
            // pixels free on either side.
            box.top = area.top + (area.bottom - area.top + 1 - height) / 2;
            box.bottom = box.top + height - 1;
            std::u32string chars;
            for (qshort i = 1; i <= text.length(); ++i)
                chars.push_back(text[i]);
            // The buffer gets four zero characters beyond the text. The draw call receives the
            // text length and the full buffer size as separate arguments, so the length must be
            // taken from the text and not from the buffer.
            chars.resize(chars.size() + 4);
            qshort length = text.length();
            GDItextBox(
                dc, box, reinterpret_cast<qchar*>(chars.data()), length, static_cast<qshort>(chars.size()), 0, 1);
            GDIselectObject(dc, oldFont);
            GDIdeleteObject(font);
        }
    }
    if (focused) {
        GDIhiliteTextEnd(dc, &area, 0);
        const qulong oldText = GDIsetTextColor(dc, kColorHighlightText);
        const qulong oldBack = GDIsetBkColor(dc, kColorHighlight);
        GDIdrawFocusRect(dc, &area);
        GDIsetTextColor(dc, oldText);
        GDIsetBkColor(dc, oldBack);
    }
}

qlong DroplistField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // Remembered for choose(), which needs it to look up the list variable by name and has no
    // message info of its own.
    if (info && info->object)
        m_nameContext = info->object;
    // Messages of the popup's window arrive here too and are passed to its list, provided this
    // field owns the popup.
    if (window != m_window) {
        DropPopup* popup = fields::openPopup();
        if (popup && popup->owner == this && popup->list && window == popup->window)
            return popup->list->handleMessage(window, message, wParam, lParam, info);
        return WNDdefWindowProc(window, message, wParam, lParam, info);
    }
    switch (message) {
    case kMsgDrag:
        if (m_popupOpen)
            return 0;
        if ((wParam == kDragCanStartAtPress || wParam == kDragCanStartOnMove) && !isInactive()) {
            // The low word of lParam is x and the high word y; the casts keep negative coordinates
            // negative. A press on the button is refused as the start of a drag, so that it can
            // open the list.
            qpoint point { static_cast<qshort>(lParam & 0xFFFF), static_cast<qshort>((lParam >> 16) & 0xFFFF) };
            const qrect button = buttonRect();
            if (point.x >= button.left && point.x <= button.right && point.y >= button.top && point.y <= button.bottom)
                return 0;
        }
        if (wParam == kDragSetValue && m_list) {
            EXTfldval value;
            value.setList(m_list, 0);
            return setDragData(lParam, value) ? 1 : 0;
        }
        break;
    case kMsgFormFocusChanged:
        // A change of focus ends the current search text, so typing starts afresh afterwards.
        g_dropTypeAhead.clear();
        break;
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return FieldObject::handleMessage(window, message, wParam, lParam, info);
    case kMsgDisabled: {
        // The base handles the message first and its answer is the one returned; the open list is
        // merely told as well.
        const qlong answer = FieldObject::handleMessage(window, message, wParam, lParam, info);
        if (DropPopup* popup = fields::openPopup(); popup && popup->owner == this && popup->list)
            popup->list->handleMessage(popup->window, kMsgDisabled, 0, 0, info);
        return answer;
    }
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

// The drop list's properties, in the order wobrel lists them; the data
// name and the back colour are the field base's.
constexpr components::PropertyRow<DroplistField> DroplistField::kPropertyRows[] = {
    components::passOnRow<DroplistField>(sharedRow(kPropFieldDataName)),
    components::passOnRow<DroplistField>(sharedRow(kPropBackColor)),
    { .row = sharedRow(kPropListColumn),
        .read = [](DroplistField& field, EXTfldval& value) -> qlong {
            value.setLong(field.m_listColumn);
            return fftInteger;
        },
        .write = [](DroplistField& field, EXTfldval& value) -> qlong {
            // A negative column is refused; 0 is the first.
            const qlong column = value.getLong();
            if (column < 0)
                return 0;
            // The member is a qshort, so large values are limited before the cast: 0 becomes 1 and
            // 40000 becomes 32767.
            field.m_listColumn = static_cast<qshort>(column == 0 ? 1 : std::min<qlong>(column, 32767));
            field.invalidate(nullptr);
            return 1;
        } },
    { .row = sharedRow(kPropListHeight),
        .read = [](DroplistField& field, EXTfldval& value) -> qlong {
            value.setLong(field.m_listHeight);
            return fftInteger;
        },
        .write = [](DroplistField& field, EXTfldval& value) -> qlong {
            const qlong lines = value.getLong();
            // A height outside 1 to 50 is not refused but replaced: 0 and 51 both give 5, while 1
            // and 50 are kept.
            field.m_listHeight = static_cast<qshort>(lines < 1 || lines > 50 ? 5 : lines);
            field.invalidate(nullptr);
            return 1;
        } },
};

std::span<ECOproperty> droplistProperties()
{
    return components::reportedTable<DroplistField>();
}

qlong DroplistField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // An empty answer means the table did not settle the message, which then goes to the field
    // base.
    if (const std::optional<qlong> answer
        = components::answerProperty<DroplistField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

// The old list goes even when no new value is found, so a call without data empties the field.
// With a null value the first parameter of the message is used instead.
bool DroplistField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    freeList();
    // Declared outside the block below because value may point into it until takeList() has made
    // its copy.
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (param && param->value) {
            fromParam.emplace(param->value);
            value = &*fromParam;
        }
    }
    if (value)
        takeList(*value);
    dataChanged(true);
    return true;
}

// Answers false, with no parameter added, when the field has no list.
bool DroplistField::getPrimaryData(EXTCompInfo* info)
{
    if (!m_list)
        return false;
    EXTfldval value;
    value.setList(m_list, 0);
    ECOaddParam(info, &value, 0, 0, 0, 0, 0);
    return true;
}

// Like the two methods that follow, this passes the change on to an open popup of this field and
// does nothing when there is none.
void DroplistField::foreColorChanged()
{
    if (PopupList* popup = popupList())
        popup->setForeColorFromOwner(m_foreColor);
}

void DroplistField::backColorChanged()
{
    if (PopupList* popup = popupList())
        popup->setBackColorFromOwner(m_backColor);
}

void DroplistField::backPatternChanged()
{
    if (PopupList* popup = popupList())
        popup->setBackPatternFromOwner(m_backPattern);
}

// ---------------------------------------------------------------- popup

void DroplistField::showOpened()
{
    // Completes a popup that already exists, as after a press on the text part; openPopup()
    // creates one and does the same for the keyboard.
    PopupList* popup = popupList();
    if (!popup)
        return;
    m_popupOpen = 1;
    m_cancelled = 0;
    m_chosenRow = currentRow();
    WNDsetCapture(fields::openPopup()->window, kWNDcaptureMouse);
    popup->focusIn();
    popup->clearPendingClick();
    popup->setHoverSelect(m_hoverSelect != 0);
    invalidate(nullptr);
    WNDupdateWindow(m_window);
}

// Does nothing while any popup is open, even one of another field.
void DroplistField::openPopup()
{
    if (fields::openPopup())
        return;
    // Must come before the current row is saved below: the row it leaves current is the one that
    // Escape returns to.
    if (m_comboCall)
        matchEditText(true);
    DropPopup* popup = DropPopup::open(this);
    if (!popup || !popup->list)
        return;
    m_popupOpen = 1;
    // Cleared on each opening; a leftover cancel would make the next close undo a real choice.
    m_cancelled = 0;
    m_chosenRow = currentRow();
    focusOut();
    popup->list->focusIn();
    // The field keeps the keyboard and the popup gets the mouse. Keys therefore still arrive in
    // key(), which passes them on to the list.
    WNDsetCapture(m_window, kWNDcaptureKeyboard);
    WNDsetCapture(popup->window, kWNDcaptureMouse);
    popup->list->clearPendingClick();
    popup->list->setHoverSelect(m_hoverSelect != 0);
    invalidate(nullptr);
    WNDupdateWindow(m_window);
}

// Serves both a choice and a cancel; m_cancelled decides which. The popup's list loses the focus
// before the popup is destroyed, since it is gone afterwards.
void DroplistField::closePopup()
{
    DropPopup* popup = fields::openPopup();
    if (popup && popup->owner == this && popup->list)
        popup->list->focusOut();
    focusIn();
    WNDsetCapture(m_window, kWNDcaptureKeyboard);
    m_buttonDrawnDown = 0;
    m_buttonTracking = 0;
    // Cleared before the repaint below, because drawContents() shows the focus highlight only when
    // the popup counts as closed.
    m_popupOpen = 0;
    if (popup && popup->owner == this)
        popup->destroy();
    // Moving through the open list may have changed the current row; a cancel goes back to the row
    // saved at opening. Without a cancel the list's row stands.
    if (m_cancelled && m_list)
        m_list->setCurRow(m_chosenRow);
    qrect area = textArea();
    invalidate(&area);
    WNDupdateWindow(m_window);
    WNDreleaseCapture(kWNDcaptureMouse);
#ifdef VX_FIELDS_GRID_VARIANT
    // After every close the grid's in-cell editor stores the choice at
    // once, not at the next commit.
    WNDsendMessage(m_window, kMsgPopupChoice, 1, 0);
#endif
}

// Takes over a row picked by the user. The row is stored before applyChoice() runs, so that it
// already finds the new value in m_chosenRow.
void DroplistField::choose(qlong row)
{
    m_dataChange = 3;
    m_chosenRow = row;
    applyChoice();
    // A combo that names a list variable has its row moved there as well. This needs the context
    // remembered from an earlier message; without one the step is skipped.
    if (isCombo() && m_listName.length() > 0 && m_nameContext) {
        str255 name(m_listName);
        EXTfldval variable(name, 1, static_cast<locptype*>(m_nameContext));
        EXTqlist named;
        variable.getList(&named, 0);
        named.setCurRow(row);
    }
}

// ---------------------------------------------------------------- keys

bool DroplistField::key(HWND window, qlong message, qkey* key)
{
    if (!key)
        return false;
    const vchar v = key->getVChar();
    // Tab in an open list first acts as Return, which chooses the line and closes the popup. The
    // Tab itself then runs through to the end and is answered false, so it stays free for moving
    // on. A disabled field skips the choice.
    if (v == vcTab && message == WM_KEYDOWN && m_popupOpen && !(m_fieldFlags & kFieldDisabled)) {
        qkey enter(vcReturn);
        this->key(window, WM_KEYDOWN, &enter);
    }
    if (v == vcEscape && message == WM_KEYDOWN && m_popupOpen) {
        // Escape closes the open list without a choice: the line current
        // when it opened is current again.
        m_cancelled = 1;
        closePopup();
        return true;
    }
    if (v == vcUp || v == vcDown || v == vcReturn) {
        if (message == WM_KEYDOWN) {
            if (v == vcReturn && m_popupOpen) {
                // The line event must precede closePopup(), which destroys the list that knows the
                // row.
                if (PopupList* popup = popupList())
                    popup->lineEvent(true, popup->currentRow());
                closePopup();
                return true;
            }
            // A closed drop list opens on Up, Down or Return. With m_comboCall set only Down opens
            // it, and the other two are answered false.
            if (!m_popupOpen && (!m_comboCall || v == vcDown)) {
                openPopup();
                return true;
            }
        }
        if (PopupList* popup = popupList())
            return popup->key(popup->window(), message, key);
        return false;
    }
    const qulong character = key->getPChar();
    const bool printable = v == vcNone && character >= 32;
    if (printable && m_popupOpen) {
        if (PopupList* popup = popupList())
            return popup->key(popup->window(), message, key);
    }
    // Backspace drops the whole search text, not one character, and remains unhandled.
    if (v == vcBack) {
        g_dropTypeAhead.clear();
        return false;
    }
    if (printable && message == WM_KEYDOWN && !key->isAlt() && !key->isControl()) {
        dropTypeAhead(static_cast<qchar>(character));
        return true;
    }
    return false;
}

// Finds the row for what was typed so far. Stars split the text: the first piece must begin the
// row, and the later ones may stand anywhere in it, in any order. "AB*C" finds "Abacus", which
// begins with AB and contains C.
void DroplistField::dropTypeAhead(qchar character)
{
    if (character < 32 || g_dropTypeAhead.size() >= kDropTypeAheadMax)
        return;
    // Plus and minus are not added to the text; they look for the next or previous row that fits
    // it, and so do nothing while it is empty.
    const bool repeat = character == '+' || character == '-';
    if (repeat && g_dropTypeAhead.empty())
        return;
    if (!repeat)
        g_dropTypeAhead.push_back(upper(character));
    std::vector<std::u32string> pieces;
    size_t from = 0;
    // At most four pieces are taken: for "A*B*C*D*E" the E is ignored.
    while (pieces.size() < 4) {
        const size_t star = g_dropTypeAhead.find(U'*', from);
        std::u32string piece
            = g_dropTypeAhead.substr(from, star == std::u32string::npos ? std::u32string::npos : star - from);
        if (piece.size() > kPieceMax)
            piece.resize(kPieceMax);
        pieces.push_back(piece);
        if (star == std::u32string::npos)
            break;
        from = star + 1;
    }
    // Text made of stars alone starts no search but is kept, so that a star followed by X finds an
    // X anywhere in a row.
    const bool allEmpty = std::all_of(pieces.begin(), pieces.end(), [](const auto& p) { return p.empty(); });
    qlong match = 0;
    if (!allEmpty && m_list) {
        const qlong count = m_list->rowCnt();
        const qlong step = character == '-' ? -1 : 1;
        // A new character searches from the first row down. A repeat starts beside the current row
        // and does not wrap: from row 4, minus tries 3, 2 and 1, then gives up.
        for (qlong row = repeat ? currentRow() + step : 1; row >= 1 && row <= count && !match; row += step) {
            str255 text;
            rowText(row, &text);
            const std::u32string plain = searchableText(text);
            if (plain.empty())
                continue;
            bool matches = pieces[0].empty() || plain.compare(0, pieces[0].size(), pieces[0]) == 0;
            for (size_t i = 1; i < pieces.size() && matches; ++i)
                matches = pieces[i].empty() || plain.find(pieces[i]) != std::u32string::npos;
            if (matches)
                match = row;
        }
    }
    // Finding the current row again sends no event. Otherwise the row and the change mark are set
    // before the click event goes out, so its handler sees the new state.
    if (match && match != currentRow()) {
        m_list->setCurRow(match);
        m_chosenRow = match;
        m_dataChange = 3;
        EXTfldval line;
        line.setLong(match);
        ECOsendEvent(m_window, kEventClick, &line, 1, 1);
        invalidate(nullptr);
    }
    WNDsetCursor(kWNDcursorArrow);
    // A character that found nothing is dropped again, so the next one
    // extends what was found before.
    if (!match && !repeat && !allEmpty)
        g_dropTypeAhead.pop_back();
}

// ---------------------------------------------------------------- mouse

bool DroplistField::mouse(HWND window, qlong message, qkey*, qpoint* point)
{
    if (window != m_window)
        return false;
    const qrect button = buttonRect();
    const bool onButton
        = point->x >= button.left && point->x <= button.right && point->y >= button.top && point->y <= button.bottom;
    switch (message) {
    case WM_LBUTTONDOWN: {
        // With $dragmode 1 the press may be the start of a drag, so it is left unhandled here; the
        // release replays it if the flag is still set.
        if (g_pressDeferred && dragMode() == 1)
            return false;
        // Holding the mouse capture means an earlier button press is still being tracked, so a
        // second press is ignored.
        if (isInactive() || WNDhasCapture(m_window, kWNDcaptureMouse))
            return false;
        g_dropTypeAhead.clear();
        if (m_comboCall)
            matchEditText(true);
        m_buttonTracking = 0;
        if (onButton) {
            m_buttonTracking = m_buttonDrawnDown = 1;
            drawButton(nullptr);
            // The capture lets the field follow the pointer and receive the release even outside
            // its own window.
            WNDsetCapture(m_window, kWNDcaptureMouse);
        } else if (isCombo()) {
            // A press on a combo's text part gives it the focus and is left unhandled, without
            // opening the list.
            focusIn();
            WNDsetCapture(m_window, kWNDcaptureKeyboard);
            return false;
        }
        if (!fields::openPopup())
            DropPopup::open(this);
        if (PopupList* popup = popupList()) {
            // After a press on the button the popup is visible but not yet counted as open; the
            // release completes that. A press on the text part has no such second step, so
            // showOpened() does it at once.
            if (m_buttonTracking)
                popup->focusIn();
            else
                showOpened();
        }
        WNDsetCapture(m_window, kWNDcaptureKeyboard);
        g_pressDeferred = false;
        return true;
    }
    case kMsgCaptureTick:
    case WM_MOUSEMOVE: {
        if (!WNDhasCapture(m_window, kWNDcaptureMouse))
            return false;
        DropPopup* popup = fields::openPopup();
        if (popup && popup->owner == this && popup->list) {
            // The popup's placement is compared in the coordinates of its window's parent, so the
            // point is converted from the field's own first.
            POINT at { point->x, point->y };
            MapWindowPoints(m_window, GetParent(popup->window), &at, 1);
            const qrect& p = popup->placement;
            const bool inside = at.x >= p.left && at.x <= p.right && at.y >= p.top && at.y <= p.bottom;
            // The pointer was drawn from the button into the list with the button held, or hover
            // selection is on: the list takes over and follows it from here.
            if (inside && (m_hoverSelect || WNDmouseLeftButtonDown())) {
                popup->list->focusIn();
                invalidate(nullptr);
                WNDupdateWindow(m_window);
                WNDsetCapture(popup->window, kWNDcaptureKeyboard);
                popup->list->setHoverSelect(true);
                popup->list->setAwaitingRelease(false);
                return true;
            }
        }
        // The button springs up when the held pointer leaves it and goes down again on return. It
        // is redrawn on a change only, not on each move.
        if (m_buttonTracking) {
            const qbyte down = onButton ? 1 : 0;
            if (down != m_buttonDrawnDown) {
                m_buttonDrawnDown = down;
                drawButton(nullptr);
            }
        }
        return true;
    }
    case WM_LBUTTONUP: {
        if (dragMode() == 1 && g_pressDeferred) {
            // Cleared before the replay, or the press handling would see the flag and refuse the
            // press once more.
            g_pressDeferred = false;
            qkey none;
            mouse(window, WM_LBUTTONDOWN, &none, point);
        }
        // Set again on every release, ready for the next press.
        g_pressDeferred = true;
        // What follows completes a tracked button press. After a press on the text part there is
        // no tracking, and the release ends here.
        if (!WNDhasCapture(m_window, kWNDcaptureMouse) || !m_buttonTracking)
            return false;
        m_popupOpen = 1;
        m_cancelled = 0;
        // Saved at the release, when the popup starts to count as open, so that a later cancel has
        // a row to return to.
        m_chosenRow = currentRow();
        m_buttonTracking = m_buttonDrawnDown = 0;
        drawButton(nullptr);
        invalidate(nullptr);
        WNDupdateWindow(m_window);
        WNDreleaseCapture(kWNDcaptureMouse);
        if (DropPopup* popup = fields::openPopup(); popup && popup->owner == this) {
            // The field's own mouse capture is released just above, and the popup takes it over.
            // The keyboard stays with the field, as after openPopup().
            WNDsetCapture(popup->window, kWNDcaptureMouse);
            if (popup->list)
                popup->list->setHoverSelect(m_hoverSelect != 0);
        }
        WNDsetCapture(m_window, kWNDcaptureKeyboard);
        return true;
    }
    default:
        return false;
    }
}

} // namespace fields
