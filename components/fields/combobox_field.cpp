/*
 * Joins a drop list and a child edit window into one field. ComboboxField owns the edit part,
 * routes messages, keys and mouse input to it or to the DroplistField base, and copies colours,
 * text specification and enabled state down to it. The edit part holds the value that is read
 * back; the list supplies choices, which applyChoice writes into the edit part when the popup
 * closes. In design there is no edit part, so the methods test for it. Calls made into the part on
 * the combo box's behalf are bracketed by OwnerCall.
 */
#include "combobox_field.h"

#include <new>
#include <optional>

#include "popup_list.h"
#include "property_rows.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr qshort kPropListName = 1;
constexpr qbyte kTypeHorzScroll = 0x40;
constexpr qbyte kTypeOwnerCall = 0x80;

// Sets the edit part's owner-call bit for the length of a call.
class OwnerCall {
public:
    explicit OwnerCall(ComboEditPart* part)
        : m_part(part)
        , m_previous(part ? part->beginOwnerCall() : 0)
    {
    }
    ~OwnerCall()
    {
        if (m_part)
            m_part->endOwnerCall(m_previous);
    }
    OwnerCall(const OwnerCall&) = delete;
    OwnerCall& operator=(const OwnerCall&) = delete;

private:
    ComboEditPart* m_part;
    qbyte m_previous;
};

} // namespace

// ---------------------------------------------------------------- edit part

ComboEditPart::ComboEditPart(HWND window, ComboboxField* owner)
    : EditField(window, kSingleLineEdit)
    , m_owner(owner)
{
    m_typeFlags |= kTypeHorzScroll;
}

void ComboEditPart::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
}

qbyte ComboEditPart::beginOwnerCall()
{
    const qbyte previous = m_typeFlags;
    m_typeFlags |= kTypeOwnerCall;
    return previous;
}

void ComboEditPart::endOwnerCall(qbyte previous)
{
    // Only the owner-call bit is restored, so other type flags changed during the call survive.
    // Nested guards work too: an inner one that found the bit set leaves it set, and the outermost
    // one clears it.
    m_typeFlags = static_cast<qbyte>((m_typeFlags & ~kTypeOwnerCall) | (previous & kTypeOwnerCall));
}

void ComboEditPart::followState(bool disabled, bool active)
{
    // Both bits are replaced together, so a state that has ended is cleared as well as a new one
    // set.
    m_fieldFlags = static_cast<qbyte>((m_fieldFlags & ~(kFieldDisabled | kFieldActive))
        | (disabled ? kFieldDisabled : 0) | (active ? kFieldActive : 0));
    invalidate(nullptr);
}

qlong ComboEditPart::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (message == WM_LBUTTONDOWN && !hasFocus()) {
        // The press belongs to the combo box: map the point to its window.
        POINT at { static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF) };
        MapWindowPoints(m_window, m_owner->window(), &at, 1);
        const LPARAM moved = static_cast<LPARAM>((static_cast<qulong>(at.y & 0xFFFF) << 16) | (at.x & 0xFFFF));
        return m_owner->handleMessage(m_owner->window(), message, wParam, moved, info);
    }
    return EditField::handleMessage(window, message, wParam, lParam, info);
}

void ComboEditPart::init()
{
    EditField::init();
    m_justificationFlags |= 0x01;
    m_textSpec.jst = 0;
}

bool ComboEditPart::setText(const strxxx* text)
{
    // Calls the FieldObject version directly, then selects the whole text. The end of 32000 lies
    // beyond the 255 characters at most that the combo box passes in.
    if (!FieldObject::setText(text))
        return false;
    setSelection(0, 32000);
    updateCaret(true);
    return true;
}

// ---------------------------------------------------------------- combo box

ComboboxField::ComboboxField(HWND window)
    : DroplistField(window, 2006)
{
    // Leaves m_editWindow and m_editPart null in design; painting and input then stay with the
    // drop list.
    if (isDesign())
        return;
    // The edit part lives in a child window over the text area, made with
    // the field window's window object so that its messages reach the
    // combo box.
    WNDborderStruct border {};
    qrect area = textArea();
    m_editWindow = static_cast<HWND>(
        WNDcreateWindow(m_window, kWNDchildStyle, kWNDflagInvalidateOnSize, WNDgetProcInst(m_window), &area, &border));
    if (m_editWindow) {
        // The allocation may yield null, so a window can exist without a part. That is why the two
        // are tested separately elsewhere.
        m_editPart = new (std::nothrow) ComboEditPart(m_editWindow, this);
        if (m_editPart)
            m_editPart->readPropertiesFrom(m_window);
    }
}

ComboboxField::~ComboboxField()
{
    // The part goes before the window it was built on, so it never outlives that window.
    delete m_editPart;
    m_editPart = nullptr;
    if (m_editWindow)
        WNDdestroyWindow(m_editWindow);
    m_listName.set();
}

void ComboboxField::readPropertiesFrom(HWND window)
{
    m_propertyWindow = window;
    m_fieldFlags |= kFieldPropertyWindow;
    if (m_editPart)
        m_editPart->readPropertiesFrom(window);
}

void ComboboxField::placeEditWindow()
{
    if (!m_editWindow)
        return;
    const qrect area = textArea();
    // The rectangle's edges are inclusive, hence the added 1: left 2 and right 101 give a width of
    // 100.
    WNDmoveWindow(m_editWindow, area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1, 1);
}

void ComboboxField::init()
{
    DroplistField::init();
    // The base is initialised first because the part takes its text specification from the combo
    // box. The child window is shown only once it has been placed.
    if (m_editPart) {
        m_editPart->init();
        m_editPart->handleMessage(m_editWindow, kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&m_textSpec), nullptr);
        placeEditWindow();
        WNDshowWindow(m_editWindow, SW_SHOW);
    }
    WNDsetWindowLong(m_window, GWL_EXSTYLE, WNDgetWindowLong(m_window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
}

void ComboboxField::attach(EXTCompInfo* info)
{
    if (m_editPart)
        m_editPart->attach(info);
    // The edit window's messages reach the combo box through the same link.
    if (m_editWindow)
        ECOinsertObject(info, m_editWindow, this, 0);
}

void ComboboxField::detach(EXTCompInfo* info)
{
    // Removes the entry only while it still refers to this object, so a link to another object is
    // left alone.
    if (m_editWindow && ECOfindObject(info, m_editWindow, 0) == this)
        ECOremoveObject(info, m_editWindow, 0);
}

void ComboboxField::newObjectDefaults(qlong kind)
{
    DroplistField::newObjectDefaults(kind);
    m_listName.set();
}

qlong ComboboxField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // Remembers the object of the latest call that had one, because loadNamedList needs it to
    // resolve the list name and can be reached from calls that carry no info.
    if (info && info->object)
        m_nameContext = info->object;
    if (m_editPart) {
        // Everything sent to the child window belongs to the part, and so do the edit menu
        // messages whichever window they name. These return at once and the drop list does not see
        // them.
        if (window == m_editWindow || message == kMsgEditMenuState || message == kMsgEditCommand)
            return m_editPart->handleMessage(m_editWindow, message, wParam, lParam, info);
        if (message == WM_WINDOWPOSCHANGED && window == m_window) {
            // A move or resize continues to the drop list afterwards; here the child window is
            // only refitted to the new text area.
            m_editPart->handleMessage(m_editWindow, kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&m_textSpec), info);
            placeEditWindow();
        }
        if (message == kMsgTextSpec)
            m_editPart->handleMessage(m_editWindow, kMsgTextSpec, wParam, lParam, info);
        if (message == kMsgDrag && wParam == kDragSetValue)
            return m_editPart->handleMessage(m_editWindow, message, wParam, lParam, info);
    }
    // The base runs before the state is copied, so followState receives the flags as this message
    // left them.
    const qlong answer = DroplistField::handleMessage(window, message, wParam, lParam, info);
    if (m_editPart && window == m_window) {
        if (message == kMsgColoursChanged)
            WNDinvalidateRect(m_editWindow, nullptr);
        if (message == kMsgEnabled || message == kMsgDisabled)
            m_editPart->followState((m_fieldFlags & kFieldDisabled) != 0, (m_fieldFlags & kFieldActive) != 0);
    }
    return answer;
}

void ComboboxField::loadNamedList()
{
    // With no name or no context the present list stays. With both, a variable that is not a list
    // empties the choices instead.
    if (m_listName.length() == 0 || !m_nameContext)
        return;
    str255 name(m_listName);
    EXTfldval variable(name, 0, static_cast<locptype*>(m_nameContext));
    if (variable.isList())
        takeList(variable);
    else
        freeList();
}

// A property of the edit part: every message for it goes to the edit
// part whole. Without one (a combo box in design) the answer is
// WithoutPart; with Redraw, a set redraws the combo box.
template <qlong WithoutPart, bool Redraw>
constexpr components::PropertyRow<ComboboxField> ComboboxField::editPartRow(ECOproperty row)
{
    return { .row = row, .part = [](ComboboxField& combo, qlong message, EXTCompInfo* info) -> qlong {
                const qlong answer
                    = combo.m_editPart ? combo.m_editPart->propertyMessage(message, 0, 0, info) : WithoutPart;
                // The test looks at the message, not the answer, so a refused set, or one without
                // an edit part, redraws too.
                if (Redraw && message == ECM_SETPROPERTY)
                    combo.invalidate(nullptr);
                return answer;
            } };
}

// The combo box's properties, in the order wobrel lists them: the drop
// list's rows with the list name, then the edit part's. The list name
// takes a text only, and set redraws without a value too.
constexpr components::PropertyRow<ComboboxField> ComboboxField::kPropertyRows[] = {
    components::passOnRow<ComboboxField>(DroplistField::sharedRow(kPropFieldDataName)),
    components::passOnRow<ComboboxField>(DroplistField::sharedRow(kPropBackColor)),
    { .row = components::propertyRow(kPropListName, 5019, components::kTypeCharacter, 0, 0, 0, 2),
        .read = [](ComboboxField& combo, EXTfldval& value) -> qlong {
            value.setChar(combo.m_listName, 0);
            return fftCharacter;
        },
        .write = [](ComboboxField& combo, EXTfldval& value) -> qlong {
            ffttype type {};
            value.getType(type, nullptr);
            // A value of another type leaves the name alone but is still answered with 1. An empty
            // text clears the name without loading, so the choices already taken remain.
            if (type == fftCharacter) {
                value.getChar(combo.m_listName, 0);
                if (combo.m_listName.length() > 0) {
                    combo.loadNamedList();
                    combo.dataChanged(true);
                }
            }
            combo.invalidate(nullptr);
            return 1;
        } },
    components::passOnRow<ComboboxField>(DroplistField::sharedRow(kPropListColumn)),
    components::passOnRow<ComboboxField>(DroplistField::sharedRow(kPropListHeight)),
    editPartRow<1, true>(EditField::sharedRow(kPropUpperCase)),
    editPartRow<0, false>(EditField::sharedRow(kPropFirstSel)),
    editPartRow<0, false>(EditField::sharedRow(kPropLastSel)),
};

std::span<ECOproperty> comboBoxProperties()
{
    return components::reportedTable<ComboboxField>();
}

// Set without a value writes an empty value, which the list name does not
// take.
qlong ComboboxField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = components::answerProperty<ComboboxField>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    return DroplistField::propertyMessage(message, wParam, lParam, info);
}

bool ComboboxField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    // Declared outside the block so that the value built from the parameter lives as long as the
    // pointer to it.
    std::optional<EXTfldval> fromParam;
    EXTfldval* given = value;
    if (!given) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (param && param->value) {
            fromParam.emplace(param->value);
            given = &*fromParam;
        }
    }
    // A list name takes precedence: with one set, the choices are reloaded from the variable even
    // when the given value is itself a list.
    if (m_listName.length() > 0) {
        loadNamedList();
    } else if (given && given->isList()) {
        // Only a list value gives choices: asking a text for its list would
        // turn the value itself into a list before the edit part reads it.
        takeList(*given);
    }
    if (!m_editPart)
        return true;
    // Passes the original pointer, not the local one. When it is null the part gets info, which
    // carries the parameter.
    return m_editPart->setPrimaryData(info, value);
}

bool ComboboxField::getPrimaryData(EXTCompInfo* info)
{
    return m_editPart ? m_editPart->getPrimaryData(info) : false;
}

qlong ComboboxField::dataChangeState()
{
    // The part is what the user types into, so its change state is the one reported.
    return m_editPart ? m_editPart->dataChangeState() : DroplistField::dataChangeState();
}

void ComboboxField::resetDataChange()
{
    if (m_editPart)
        m_editPart->resetDataChange();
    DroplistField::resetDataChange();
}

void ComboboxField::dataChanged(bool redrawNow)
{
    if (m_editPart) {
        // Pushes the combo box's own text into the part, cut to what a str255 holds: of 300
        // characters the first 255 arrive. The guard ends with this block, before the base is
        // notified.
        OwnerCall guard(m_editPart);
        str255 text;
        const qlong count = std::min<qlong>(textLength(), 255);
        for (qlong i = 0; i < count; ++i)
            text.concat(static_cast<qulong>(textCharacters()[i]), 2);
        m_editPart->setText(&text);
        WNDinvalidateRect(m_editWindow, nullptr);
        m_editPart->dataChanged(redrawNow);
    }
    DroplistField::dataChanged(redrawNow);
}

void ComboboxField::focusIn()
{
    if (!m_editPart)
        return DroplistField::focusIn();
    // With an edit part the base focus handling is skipped. Only the flag is kept here, and the
    // part does the rest.
    OwnerCall guard(m_editPart);
    m_fieldFlags |= kFieldFocus;
    m_editPart->focusIn();
}

void ComboboxField::focusOut()
{
    if (!m_editPart)
        return DroplistField::focusOut();
    OwnerCall guard(m_editPart);
    m_fieldFlags = static_cast<qbyte>(m_fieldFlags & ~kFieldFocus);
    m_editPart->focusOut();
}

void ComboboxField::foreColorChanged()
{
    DroplistField::foreColorChanged();
    if (m_editPart)
        m_editPart->setForeColor(m_foreColor, false);
}

void ComboboxField::backColorChanged()
{
    DroplistField::backColorChanged();
    if (m_editPart)
        m_editPart->setBackColor(m_backColor, false);
}

void ComboboxField::backPatternChanged()
{
    DroplistField::backPatternChanged();
    if (m_editPart)
        m_editPart->setBackPattern(m_backPattern, false);
}

bool ComboboxField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    const qrect button = buttonRect();
    const bool onButton
        = point->x >= button.left && point->x <= button.right && point->y >= button.top && point->y <= button.bottom;
    // Input over the text area goes to the part in its own coordinates. While the button is being
    // tracked this is skipped, so a press begun on the button stays with the drop list when the
    // pointer slides over the text.
    if (m_editPart && !m_buttonTracking && !onButton && window == m_window) {
        OwnerCall guard(m_editPart);
        POINT at { point->x, point->y };
        MapWindowPoints(m_window, m_editWindow, &at, 1);
        qpoint inEdit { at.x, at.y };
        if (m_editPart->mouse(m_editWindow, message, key, &inEdit))
            return true;
    }
    // Reached for the button and for input the part declined, with the point still in combo box
    // coordinates. The flag is set only for the length of the base call.
    m_comboCall = 1;
    const bool handled = DroplistField::mouse(window, message, key, point);
    m_comboCall = 0;
    return handled;
}

bool ComboboxField::key(HWND window, qlong message, qkey* key)
{
    if (!key)
        return false;
    const vchar v = key->getVChar();
    // Tab in an open popup first acts as Return, taking the current choice, and then continues
    // below to the edit part as an ordinary Tab. The inner call finishes before m_comboCall is set
    // here, so the two do not interfere.
    if (v == vcTab && message == WM_KEYDOWN && m_popupOpen && !(m_fieldFlags & kFieldDisabled)) {
        qkey enter(vcReturn);
        this->key(window, WM_KEYDOWN, &enter);
    }
    // Up, Down and Return go to the list whether or not the popup is open; Escape does so only
    // while it is open, and otherwise reaches the edit part.
    if (v == vcUp || v == vcDown || v == vcReturn || (v == vcEscape && m_popupOpen)) {
        m_comboCall = 1;
        const bool handled = DroplistField::key(window, message, key);
        m_comboCall = 0;
        return handled;
    }
    if (!m_editPart)
        return false;
    return m_editPart->key(m_editWindow, message, key);
}

void ComboboxField::matchEditText(bool)
{
    if (!m_list || m_list->rowCnt() < 1 || !m_editPart)
        return;
    const qlong length = m_editPart->textLength();
    const qchar* chars = m_editPart->textCharacters();
    qlong found = 0;
    // Rows and str255 characters count from 1, the edit text from 0. The match is exact, including
    // case and length: "ab" against the rows "abc", "AB", "ab" gives row 3. The first of several
    // equal rows wins, and no match sets the current row to 0.
    for (qlong row = 1; row <= m_list->rowCnt() && !found; ++row) {
        str255 cell;
        m_list->getRow(row, &cell);
        if (cell.length() != length)
            continue;
        bool equal = true;
        for (qlong i = 0; i < length && equal; ++i)
            equal = cell[static_cast<qshort>(i + 1)] == chars[i];
        if (equal)
            found = row;
    }
    m_list->setCurRow(found);
}

void ComboboxField::closePopup()
{
    // The guard covers the whole method, so returning the focus and writing the choice both count
    // as owner calls. A cancelled popup leaves the edit text as it was.
    OwnerCall guard(m_editPart);
    DroplistField::closePopup();
    if (m_editPart)
        m_editPart->focusIn();
    if (!m_cancelled)
        applyChoice();
}

void ComboboxField::applyChoice()
{
    if (!m_list || !m_editPart)
        return;
    str255 text;
    rowText(currentRow(), &text);
    m_editPart->setText(&text);
    // Marks the part as changed, since dataChangeState and getPrimaryData both ask the part. The
    // combo box's own text is not touched here.
    m_editPart->setDataChange(2);
    WNDinvalidateRect(m_editWindow, nullptr);
}

} // namespace fields
