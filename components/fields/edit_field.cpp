/*
 * Holds the text of an entry field as a block of characters and turns keys, mouse, clipboard,
 * drags and property calls into changes of that block and of the anchor and caret that mark the
 * selection. Typing and pasting pass through the number checks into replaceRange, which deletes,
 * applies the limits, inserts and then calls setSelection. setSelection leads to updateCaret,
 * which scrolls, shows or hides the caret and invalidates what must be painted. setPrimaryData and
 * getPrimaryData exchange the text with the form and keep a loaded number exact for as long as its
 * text is unchanged. A few globals (password mask, typing pause, pending click) are shared by the
 * fields on the one user-interface thread.
 */
#include "edit_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/chr.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/crb.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/numbers.h"
#include "tulbmain/string_utilities.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

namespace fields {

namespace {

// Length of the shared mask buffer. Every measure or draw of a masked text must cap its count
// here, or it would read past the buffer.
constexpr qlong kPasswordMax = 255;

// typeFlags bits.
constexpr qbyte kNumeric = 0x01;
// Set for the number type, not for integers. It allows an exponent, and its absence makes
// numberTextAllowed apply the 32-bit integer range.
constexpr qbyte kNumber = 0x02;
// Set for every type but an integer of subtype 32. Without it a minus sign is refused, whatever
// kNegativeAllowed says.
constexpr qbyte kNotByteInteger = 0x04;
// Set when a number has decimal places; without it the decimal separator is refused.
constexpr qbyte kDecimals = 0x08;
// replaceRange drops characters that would not fit the client width. In the single-line entry this
// is the opposite of kHorzScroll, so one of the two is in force.
constexpr qbyte kWidthLimited = 0x10;
// Applies to characters as they are inserted; turning it on leaves the text already there as it
// is.
constexpr qbyte kUpperCase = 0x20;
constexpr qbyte kHorzScroll = 0x40;
// editModes bits: 0x01 is overwrite.
constexpr qbyte kNegativeAllowed = 0x02;
// Set by a combo box around its calls into its edit part: the start of a
// selection is kept in view.
constexpr qbyte kOwnerCall = 0x80;

// The significant digits a number carries: a longer one would show as
// another number.
constexpr size_t kNumberDigits = 15;

// These two codes stand for the delete keys in calls to typeChar. Both are below 33, so
// numericCharAllowed lets them through in a number field.
constexpr qchar kDeleteBackwards = 8;
constexpr qchar kDeleteForwards = 5;

// The value less one is the command's index in the edit menu's enabled array.
enum EditCommand : qlong { kUndo = 1, kCut = 2, kPaste = 3, kCopy = 4, kClear = 5, kSelectAll = 6 };

// Library-wide state of the entry fields (one user-interface thread).
qchar g_decimalSeparator = 0;
// One mask for all password fields, refilled by shownCharacters when the size or the mask
// character differs. A pointer into it is good until another field refills or frees it.
std::vector<qchar> g_passwordBuffer;
// Together with the time of the last key release this groups typing into undo steps: a step starts
// at the first character typed after a pause.
bool g_keyReleased = true;
qlong g_lastKeyUpTicks = 0;
bool g_deleting = false;
// A press landed on the selection and may become a drag, so moving the caret waits for the
// button's release. A drop clears it, and the selection then stays.
bool g_pendingClick = false;
// Set by a double click and cleared by a single press that moves the caret; while it is set,
// dragging extends the selection by whole words.
bool g_wordSelecting = false;
// When the last automatic scroll step of a drag over an entry field ran.
qlong g_lastDragScrollTicks = 0;
// The field shows where dragged text would land.
constexpr qbyte kShowsDropPosition = 0x08;

const std::vector<qchar>& wordDelimiters()
{
    // The apostrophe and the underscore are not in the list, so "don't" and "a_b" each count as
    // one word.
    static const std::vector<qchar> delimiters { ' ', '.', ',', ';', ':', '!', '?', ')', ']', '}', '(', '[', '{', '+',
        '-', '*', '/', '|', '&', '>', '<', '=', 0xAB, 0xBB, 0x201E, 0x2026, 0x0D, 0x09 };
    return delimiters;
}

bool isDelimiter(qchar c)
{
    const auto& d = wordDelimiters();
    return std::find(d.begin(), d.end(), c) != d.end();
}

// Time in sixtieths of a second: 500 ms give 500 * 6 / 100 = 30 ticks. The product is formed in 64
// bits because the millisecond count times 6 can exceed 32 bits.
qlong ticksNow()
{
    return static_cast<qlong>(static_cast<int64_t>(GetTickCount()) * 6 / 100);
}

// What a character becomes once the form keeps it: through the byte text
// of the current encoding and back. With a Unicode server that is the
// character itself; otherwise a character the 8-bit set lacks becomes the
// set's stand-in (an inverted question mark).
qchar keptCharacter(qchar ch)
{
    // ASCII is the same in the encodings used here, and a value above the last Unicode code point
    // has no encoded form, so both skip the round trip.
    if (ch < 0x80 || ch > 0x10FFFF)
        return ch;
    qbyte bytes[4] {};
    const qlong length = CHRunicode::charToEncodedCharacters(0, &ch, 1, bytes);
    qchar back = ch;
    // If the bytes do not read back as exactly one character, the character is kept as it came.
    return CHRunicode::encodedCharactersToChar(0, bytes, length, &back, 1) == 1 ? back : ch;
}

qchar decimalSeparator()
{
    // Found by printing 1.0 with two places and taking the second character ("1.00" gives "."), as
    // these strings count from 1. It is looked up once and then kept, so a later change of the
    // separator is not seen.
    if (!g_decimalSeparator) {
        str15 text;
        strx(1.0, 2, text, 0);
        g_decimalSeparator = text.length() >= 2 ? text[2] : '.';
    }
    return g_decimalSeparator;
}

// The text of a number as the entry shows it: the web client's text with
// the number's decimal places or in its floating form, with at most the
// significant digits a number keeps. The floating form keeps them by
// itself (an exponent where the digits run out); a fixed form that would
// carry more, printed from the binary value, shows the number rounded at
// the last digit kept and zeros in place of the digits past it, as those
// digits are none that the number keeps.
std::vector<qchar> numberText(double x, qshort places)
{
    str255 printed;
    strx(x, places, printed, static_cast<qshort>(kNumberDigits));
    std::vector<qchar> text(printed.chars(), printed.chars() + printed.length());
    // The floating form already limits its digits, and an infinite or undefined value has no
    // digits to round.
    if (places >= kFloatingPlaces || !std::isfinite(x))
        return text;
    // Zeros before the first other digit do not count: "0.0012" has two significant digits. Zeros
    // after it do count.
    size_t significant = 0;
    for (const qchar ch : text) {
        if (ch >= '0' && ch <= '9' && (significant > 0 || ch != '0'))
            ++significant;
    }
    if (significant <= kNumberDigits)
        return text;
    // d.dddddddddddddde+XX: the digits kept and the power of the first.
    char rounded[40];
    // Example: 1234567890123456.5 with 2 places has 18 digits. It prints here as
    // 1.23456789012346e+15, so kept is "123456789012346" and power is 15, and the result is
    // "1234567890123460.00". The sign is left out here and put back below.
    std::snprintf(rounded, sizeof rounded, "%.*e", static_cast<int>(kNumberDigits) - 1, std::fabs(x));
    std::string kept(1, rounded[0]);
    // Skips the first digit, already taken, and the point after it.
    kept.append(rounded + 2, kNumberDigits - 1);
    const int power = std::atoi(std::strchr(rounded, 'e') + 1);
    const auto digitAt = [&](int at) -> qchar {
        // at is the power of ten of the wanted place, 0 for the units. Places before the first
        // kept digit or after the last one give '0'.
        const int index = power - at;
        return index >= 0 && index < static_cast<int>(kNumberDigits) ? static_cast<qchar>(kept[index]) : '0';
    };
    text.clear();
    if (x < 0)
        text.push_back('-');
    // Starts at the units at the latest, so a value below 1 still gets its leading zero.
    for (int at = std::max(power, 0); at >= 0; --at)
        text.push_back(digitAt(at));
    if (places > 0) {
        text.push_back(decimalSeparator());
        for (int at = -1; at >= -places; --at)
            text.push_back(digitAt(at));
    }
    return text;
}

// Whether a value loaded into the entry is a number it shows with every
// significant digit. The grid library's entry leaves the text to its owner.
bool showsEveryDigit(EXTfldval& value)
{
#ifdef VX_FIELDS_GRID_VARIANT
    (void)value;
    return false;
#else
    ffttype type {};
    qshort subtype = 0;
    value.getType(type, &subtype);
    // A null or empty value takes the ordinary conversion to text instead, since there is no
    // number to keep.
    return type == fftNumber && !value.isNull() && !value.isEmpty();
#endif
}

} // namespace

// Maps a key to a movement code for key(). Codes 1 and 2 step one character, 3 to 16 jump, 17 and
// 18 scroll sideways, 19 and 20 are consumed without a move. Zero means the key moves nothing, and
// key() then looks for the delete and insert keys.
qlong keyCommand(vchar key, bool alt, bool control, bool rightToLeft)
{
    // In a right-to-left layout the next character lies to the left, so the arrows swap before
    // codes are chosen; the codes themselves run in text order.
    if (rightToLeft && (key == vcLeft || key == vcRight))
        key = key == vcLeft ? vcRight : vcLeft;
    const bool both = control && alt;
    switch (key) {
    case vcLeft:
        return both ? 17 : control ? 3 : 1;
    case vcRight:
        return both ? 18 : control ? 4 : 2;
    case vcUp:
        return control ? 9 : 7;
    case vcDown:
        return both ? 19 : control ? 10 : 8;
    case vcPageUp:
        return both ? 20 : 11;
    case vcPageDown:
        return 12;
    case vcHome:
        return control ? 15 : 5;
    case vcEnd:
        return control ? 16 : 6;
    default:
        return 0;
    }
}

EditField::EditField(HWND window, qlong componentId)
    : FieldObject(window, componentId)
{
    m_text.setSize(200);
    m_text.setLen(0);
    if (!isDesign())
        WNDsetWindowCursor(window, kWNDcursorBeam);
    // The result is dropped; the call fills the cache.
    decimalSeparator();
}

EditField::~EditField()
{
    // Must run while m_passwordChar is still set, since that decides whether the blocks are
    // overwritten before they go.
    wipeAndFree(m_undoText);
    wipeAndFree(m_text);
    // Other password fields may still use the mask; they rebuild it, because shownCharacters
    // checks its size at each call.
    std::fill(g_passwordBuffer.begin(), g_passwordBuffer.end(), 0);
    g_passwordBuffer.clear();
    g_passwordBuffer.shrink_to_fit();
}

void EditField::wipeAndFree(handle& block)
{
    // The whole allocation is cleared, not just the length in use, as characters of an earlier,
    // longer text could lie behind it.
    if (m_passwordChar && block.data())
        std::memset(block.data(), 0, static_cast<size_t>(block.allocSize()));
    block.setSize(0);
}

void EditField::init()
{
    FieldObject::init();
    m_justificationFlags = static_cast<qbyte>(m_justificationFlags & ~0x01);
    // Right-aligned and centred text is placed from the client width, so a change of size has to
    // repaint the whole field.
    qulong ex = WNDgetWindowLong(m_window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize;
    if (m_layoutFlags & 0x01)
        ex |= kWNDflagLeftScrollBar;
    WNDsetWindowLong(m_window, GWL_EXSTYLE, ex);
    m_anchor = m_caret = 0;
    m_inset = 1;
    // Both units are kept at 1 or more because the horizontal one is used as a divisor for ranges
    // and scroll steps.
    setScrollUnits(std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontWidestChar)),
        std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading)));
    updateCaret(true);
    const bool scrolls = (m_typeFlags & kHorzScroll) && !isDesign();
    WNDsetScrollRange(m_window, SB_HORZ, 0, scrolls ? kScrollMax / m_scrollUnitH : 0, pageSize(false), 1);
    // An entry that cannot scroll must not take more text than fits its width, and one that
    // scrolls has no such limit.
    if (m_componentId == kSingleLineEdit)
        m_typeFlags
            = static_cast<qbyte>((m_typeFlags & ~kWidthLimited) | ((m_typeFlags & kHorzScroll) ? 0 : kWidthLimited));
    WNDsetScrollPos(m_window, SB_HORZ, 0, 1);
}

// Everything that draws or measures takes its characters from here, so the real text of a password
// field reaches neither. The caller must not use more than kPasswordMax characters of the mask.
const qchar* EditField::shownCharacters()
{
    if (!m_passwordChar)
        return textCharacters();
    if (g_passwordBuffer.size() != static_cast<size_t>(kPasswordMax) || g_passwordBuffer[0] != m_passwordChar)
        g_passwordBuffer.assign(static_cast<size_t>(kPasswordMax), m_passwordChar);
    return g_passwordBuffer.data();
}

// Width in pixels of the first count characters, as shown. The count is clamped to the text, so
// callers may ask for one past the end, and cut to 32767 because the drawing library takes a
// 16-bit count.
qlong EditField::widthOf(qlong count)
{
    count = std::clamp<qlong>(count, 0, textLength());
    if (m_passwordChar)
        count = std::min(count, kPasswordMax);
    if (count == 0)
        return 0;
    return GDItextWidth(
        const_cast<qchar*>(shownCharacters()), static_cast<qshort>(std::min<qlong>(count, 32767)), &m_textSpec);
}

qlong EditField::textWidth()
{
    return widthOf(textLength());
}

// In scroll units; a pixel distance needs a multiplication by m_scrollUnitH.
qlong EditField::scrollPosition() const
{
    int position = 0;
    WNDgetScrollPos(m_window, SB_HORZ, &position);
    return position;
}

// The x of the text's left edge after alignment and scrolling. Painting and hit testing pass a
// margin of 1 and the insert caret passes 0, which puts the caret one pixel before the character
// it precedes.
qlong EditField::textOrigin(qlong margin)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong left = client.left + m_inset;
    const qlong right = client.right - m_inset;
    qlong x = left + margin;
    if (m_textSpec.jst == 1)
        x = right + margin - textWidth();
    else if (m_textSpec.jst == 2)
        x = (left + right) / 2 - textWidth() / 2 + margin;
    // At the home position the text is not shifted. With home 0, position 3 and a unit of 10
    // pixels it moves 30 to the left; with right alignment home is the end of the range, so a
    // lower position moves the text to the right.
    return x + (m_homeScroll - scrollPosition()) * m_scrollUnitH;
}

// Gives the selection in text order whichever way it was made. The stored ends may lie outside the
// text, after it shrank or while undo() sets the anchor to -1, so both are clamped. Either pointer
// may be null.
void EditField::orderedSelection(qlong* low, qlong* high) const
{
    const qlong length = textLength();
    if (low)
        *low = std::clamp<qlong>(std::min(m_anchor, m_caret), 0, length);
    if (high)
        *high = std::clamp<qlong>(std::max(m_anchor, m_caret), 0, length);
}

// The whole text is drawn once in its normal colour; the selected part is then highlighted and the
// text drawn again in the highlight colour, clipped to that part. Characters thus keep the same
// place with or without a selection.
bool EditField::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    qrect client {};
    WNDgetClientRect(window, &client);
    FieldObject::eraseBackground(window, dc);
    qrect area { client.left + m_inset, client.top + m_inset, client.right - m_inset, client.bottom - m_inset };
    if (!isDesign() && m_inset > 0)
        GDIsetClipRect(dc, &area);
    const qlong length = m_passwordChar ? std::min(textLength(), kPasswordMax) : textLength();
    if (length > 0) {
        const qlong left = textOrigin(1);
        void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        void* oldFont = GDIselectObject(dc, font);
        const qulong oldColour = GDIsetTextColor(dc, m_textSpec.textColor);
        const qjst jst = (m_layoutFlags & 0x01) ? 4 : 0;
        auto* chars = const_cast<qchar*>(shownCharacters());
        const int top = static_cast<int>(area.top + m_textTop);
        GDIdrawText(dc, static_cast<int>(left), top, chars, static_cast<qshort>(length), jst);
        qlong low = 0;
        qlong high = 0;
        orderedSelection(&low, &high);
        if (hasFocus() && low < high && enabledAndActive()) {
            const qlong x0 = widthOf(low);
            const qlong x1 = widthOf(std::min(high, length));
            // The right edge of a rectangle belongs to it, hence the -1.
            qrect hilite { left + x0, area.top, left + x1 - 1, area.bottom };
            // Offsets run from the right end here. With a text width of 100 and a selection from
            // 10 to 30 the band covers 70 to 89 from the left edge.
            if (m_layoutFlags & 0x01) {
                hilite.left = left + textWidth() - x1;
                hilite.right = hilite.left + (x1 - x0) - 1;
            }
            GDIhiliteRect(dc, &hilite);
            GDIsetClipRect(dc, &hilite);
            GDIsetTextColor(dc, kColorHighlightText);
            GDIdrawText(dc, static_cast<int>(left), top, chars, static_cast<qshort>(length), jst);
            // Lifts the clip to the selection; a null region means no clipping.
            GDIsetClipRgn(dc, nullptr);
        }
        GDIsetTextColor(dc, oldColour);
        GDIselectObject(dc, oldFont);
    }
    GDIsetClipRgn(dc, nullptr);
    return true;
}

void EditField::updateCursor()
{
    if (isDesign())
        return;
    if (isInactive())
        WNDsetWindowCursor(m_window, kWNDcursorArrow);
    else
        WNDsetWindowCursor(m_window, kWNDcursorBeam);
}

qlong EditField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case kMsgEnabled:
    case kMsgDisabled: {
        // The base goes first, so that the cursor is chosen from the state it leaves.
        const qlong answer = FieldObject::handleMessage(window, message, wParam, lParam, info);
        updateCursor();
        return answer;
    }
    // The scroll units come from the font, so they are measured again once the base has taken the
    // new text settings, and then the caret is rebuilt to the new size.
    case kMsgTextSpec: {
        const qlong answer = FieldObject::handleMessage(window, message, wParam, lParam, info);
        setScrollUnits(std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontWidestChar)),
            std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading)));
        updateCaret(true);
        return answer;
    }
    case kMsgDrag:
        return dragMessage(window, wParam, lParam, info);
    case kMsgEditMenuState:
        if (wParam == 2 && lParam) {
            auto* state = reinterpret_cast<WNDeditMenuState*>(lParam);
            qlong low = 0;
            qlong high = 0;
            orderedSelection(&low, &high);
            const bool selected = low < high;
            const bool active = enabledAndActive();
            // Undo depends just on a saved block. Cut and copy stay off for a password field, so
            // that its text cannot reach the clipboard.
            state->enabled[kUndo - 1] = m_undoText.info() ? 1 : 0;
            state->enabled[kCut - 1] = !m_passwordChar && active && selected ? 1 : 0;
            state->enabled[kPaste - 1] = active && ECOclipboardHasFormat(eClipText) ? 1 : 0;
            state->enabled[kCopy - 1] = !m_passwordChar && selected ? 1 : 0;
            // Clear follows cut, so it is off for a password field as well.
            state->enabled[kClear - 1] = state->enabled[kCut - 1];
            state->enabled[kSelectAll - 1] = textLength() > 0 ? 1 : 0;
            return 1;
        }
        break;
    case kMsgEditCommand:
        if (wParam == 2) {
            editCommand(static_cast<qlong>(lParam));
            return 1;
        }
        break;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

// Answers the drag steps that concern text and hands the rest to the base. The selection can be
// dragged out when the drag mode is 1; text can be dropped in when the field shows drop positions.
qlong EditField::dragMessage(HWND window, WPARAM subCode, LPARAM record, EXTCompInfo* info)
{
    // A password field never lets its text be dragged away.
    if (m_passwordChar
        && (subCode == kDragCanStartAtPress || subCode == kDragCanStartOnMove || subCode == kDragSetValue))
        return 0;
    // lParam is the record for these sub-codes only (9 gives a point, 12 a
    // rectangle, 13 a point).
    const bool carriesRecord = subCode == kDragCanDrop || subCode == kDragHighlight || subCode == kDragUnhighlight
        || subCode == kDragSetValue || subCode == kDragMayAutoScroll;
    tTULBdrag* drag = carriesRecord ? dragRecordOf(record) : nullptr;
    // Dragged text may land here: the record carries text and the field
    // shows drop positions.
    const bool textDrop = drag && (m_layoutFlags & kShowsDropPosition) && (drag->flags & kDragFlagNoAutoScroll);
    switch (subCode) {
    case kDragDrop:
        g_pendingClick = false;
        return 1;
    case kDragCanDrop:
        if (!textDrop || isDesign() || !enabledAndActive())
            break;
        {
            // The point is in screen coordinates. The character index found for it is left in the
            // record, where the highlight steps read it.
            qpoint point = drag->searchPoint;
            WNDmapWindowPoint(nullptr, window, &point);
            qlong index = 0;
            pointToIndex(point.x, point.y, &index);
            drag->reserved = index;
        }
        return 1;
    case kDragHighlight:
    case kDragUnhighlight:
        if (!textDrop)
            break;
        {
            // The drop position is a line at the caret place of the stored
            // index, inverted, so hiding draws the same line again.
            const qlong savedAnchor = m_anchor;
            // caretRect measures at m_anchor, so the drop index takes its place for this one call
            // and the real anchor comes back at once.
            m_anchor = drag->reserved;
            qrect place {};
            caretRect(&place);
            m_anchor = savedAnchor;
            // Keeps the line thin also in overwrite mode, where the caret is as wide as a
            // character.
            place.right = place.left;
            HDC dc = WNDstartDraw(window);
            if (dc) {
                GDIinvertRect(dc, &place);
                WNDendDraw(window, dc);
            }
            // autoScrollForDrag reads this flag to know whether a line is on the screen and has to
            // be taken off first.
            if (subCode == kDragHighlight)
                drag->flags |= kDragFlagHighlighted;
            else
                drag->flags = static_cast<qbyte>(drag->flags & ~kDragFlagHighlighted);
        }
        return 1;
    case kDragCanStartAtPress:
    case kDragCanStartOnMove:
        if (!isDesign() && enabledAndActive() && dragMode() == 1) {
            // lParam is the press point in window coordinates.
            const auto* point = reinterpret_cast<const qpoint*>(record);
            qlong low = 0;
            qlong high = 0;
            orderedSelection(&low, &high);
            qlong index = 0;
            // A drag starts only from a press on the selection. pointToIndex gives a place between
            // characters, so for a selection from 2 to 5 the answers 2, 3 and 4 count as inside
            // and 5 does not.
            if (!point || WNDhasCapture(window, kWNDcaptureMouse) || !hasFocus() || low >= high
                || !pointToIndex(point->x, point->y, &index))
                return 0;
            return low <= index && index < high ? 1 : 0;
        }
        // mouse() asks with a null info; the question then ends here with "no" and does not go to
        // the base.
        if (!info)
            return 0;
        break;
    case kDragAutoScroll: {
        // lParam is the screen point; the record is the drag's own.
        tTULBdrag* current = dragRecordOf(reinterpret_cast<LPARAM>(currentDragRecord()));
        if (current && (m_layoutFlags & kShowsDropPosition) && (m_typeFlags & kHorzScroll))
            return autoScrollForDrag(window, current, reinterpret_cast<const qpoint*>(record));
        break;
    }
    case kDragSetValue:
        if (isDesign() || dragMode() != 1 || !drag)
            break;
        {
            EXTfldval value;
            qlong low = 0;
            qlong high = 0;
            orderedSelection(&low, &high);
            // An enabled field gives its selection, a disabled one its whole text.
            if (enabledAndActive())
                value.setChar(textCharacters() + low, high - low);
            else
                value.setChar(textCharacters(), textLength());
            if (setDragData(record, value))
                return 1;
        }
        break;
    case kDragMayAutoScroll:
        if (!(m_layoutFlags & kShowsDropPosition))
            break;
        return (m_typeFlags & kHorzScroll) && drag && (drag->flags & kDragFlagNoAutoScroll) ? 1 : 0;
    default:
        break;
    }
    return FieldObject::handleMessage(window, kMsgDrag, subCode, record, info);
}

// Scrolls by about one character when the drag is within 8 pixels of the left or right edge.
// Returns 1 when it scrolls or is waiting for the next step, and 0 when the point is outside, in
// the middle, or at the left edge with the start of the text in view.
qlong EditField::autoScrollForDrag(HWND window, tTULBdrag* drag, const qpoint* screenPoint)
{
    if (!screenPoint)
        return 0;
    qpoint point = *screenPoint;
    WNDmapWindowPoint(nullptr, window, &point);
    qrect client {};
    WNDgetClientRect(window, &client);
    if (point.y < client.top || point.y > client.bottom || point.x < client.left || point.x > client.right)
        return 0;
    qlong target = 0;
    qlong index = 0;
    if (point.x > client.right - 8) {
        pointToIndex(client.right, point.y, &index);
        // One place beyond what is visible at the edge, which makes scrollIntoView move the text.
        target = index + 1;
        if (target > textLength() + 1)
            return 0;
    } else if (point.x < client.left + 8) {
        pointToIndex(client.left, point.y, &index);
        if (index == 0)
            return 0;
        target = index - 1;
    } else {
        return 0;
    }
    // One step per 19 ticks (about 0.3 second); calls between only say
    // that the field scrolls.
    const qlong now = ticksNow();
    if (now - g_lastDragScrollTicks < 19)
        return 1;
    g_lastDragScrollTicks = now;
    // The drag image is hidden before the pixels under it move, and the flag records that it is no
    // longer shown.
    if (drag->flags & kDragFlagShown) {
        handleMessage(window, kMsgDrag, kDragHideImage, reinterpret_cast<LPARAM>(drag), nullptr);
        drag->flags = static_cast<qbyte>(drag->flags & ~kDragFlagShown);
    }
    const bool lineShown = (drag->flags & kDragFlagHighlighted) != 0;
    HWND lineWindow = drag->targetWindow ? drag->targetWindow : window;
    // The drop line is drawn by inverting, so it must be inverted away at its old place before the
    // scroll; afterwards the same index lies elsewhere and the old line would stay.
    if (lineShown)
        WNDsendMessage(lineWindow, kMsgDrag, kDragUnhighlight, reinterpret_cast<LPARAM>(drag));
    const qlong before = scrollPosition();
    // At the right edge the target can be one past the text.
    target = std::min(target, textLength());
    scrollIntoView(target, target, false);
    const qlong after = scrollPosition();
    // When the drag started in this field, the grabbed spot moves with the text: with a unit of
    // 10, a scroll from 3 to 4 takes 10 from x.
    if (window == drag->sourceFrame && after != before)
        drag->grabPoint.x += (before - after) * m_scrollUnitH;
    if (lineShown)
        WNDsendMessage(lineWindow, kMsgDrag, kDragHighlight, reinterpret_cast<LPARAM>(drag));
    return 1;
}

// Loads a value as text. The type is settled first, because the number flags decide whether the
// loaded number is remembered; then the text is made, cut to the password limit and shown, and
// last the number is stored beside the text as it then stands.
bool EditField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    wipeAndFree(m_text);
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return false;
        // The optional holds the parameter's value for the rest of the call, since value points
        // into it from here on.
        fromParam.emplace(param->value);
        value = &*fromParam;
    }
    // The column of the field's data name decides the type and, for
    // characters, the most characters; without one the value's own type.
    ffttype type {};
    qshort subtype = 0;
#ifdef VX_FIELDS_GRID_VARIANT
    // The grid library's entry field looks up no column and never filters
    // characters as numbers: its owner decides what the text may hold.
    m_typeFlags = static_cast<qbyte>(m_typeFlags & ~(kNumeric | kNumber | kNotByteInteger | kDecimals));
    (void)type;
    (void)subtype;
#else
    EXTfldval dataName;
    ECOgetProperty(m_window, kPropDataName, dataName);
    str255 name;
    dataName.getChar(name, 0);
    crbFieldInfo column {};
    // When the column is found its type wins over the value's own, so an empty or differently
    // typed value still gives the entry its proper checks. Just a character column changes
    // m_maxChars.
    if (name.length() > 0 && ECOgetCrbFieldInfo(name, static_cast<locptype*>(m_object), column)) {
        type = column.type;
        subtype = column.subtype;
        if (type == fftCharacter && column.length > 0)
            m_maxChars = column.length;
    } else {
        value->getType(type, &subtype);
    }
    // All four bits are cleared first, so nothing of the previous value's type is left.
    m_typeFlags = static_cast<qbyte>(m_typeFlags & ~(kNumeric | kNumber | kNotByteInteger | kDecimals));
    if (type == fftNumber || type == fftInteger)
        m_typeFlags |= kNumeric;
    if (type == fftNumber)
        m_typeFlags |= kNumber;
    if (!(type == fftInteger && subtype == 32))
        m_typeFlags |= kNotByteInteger;
    if (type == fftNumber && subtype > 0)
        m_typeFlags |= kDecimals;
#endif
    forgetHeldNumber();
    bool keepsNumber = false;
    double loadedNumber = 0;
    qshort loadedPlaces = 0;
    EXTfldval text;
    // The conversions below work on a copy; the caller's value keeps its type.
    text = *value;
    if (m_displayFormat != 0) {
        // A date shown in the display format: the format is installed for
        // its date group while the value becomes text, then exchanged back.
        str80 format;
        qshort group = 0;
        dateTimeFormat(format, m_displayFormat, &group);
        ECOsetDTformat(format, group);
        // The conversion to a date must come before the one to characters, as the installed format
        // applies to the date's own text.
        text.conv(fftDate, group);
        text.conv(fftCharacter, 0);
        ECOsetDTformat(format, group);
    } else if (showsEveryDigit(*value)) {
        // The web client's text of a number carries fewer significant
        // digits than the number keeps: the entry shows them all, so that
        // an edit changes only what the person changes.
        qbyte ok = 0;
        value->getNum(loadedNumber, loadedPlaces, &ok);
        const std::vector<qchar> shown = numberText(loadedNumber, loadedPlaces);
        text.setChar(reinterpret_cast<const qulong*>(shown.data()), static_cast<qlong>(shown.size()));
        // A number shown in a character column is not remembered: there the text itself is the
        // data.
        keepsNumber = (m_typeFlags & kNumeric) != 0;
    } else {
        text.conv(fftCharacter, 0);
    }
    const qlong count = text.getCharLen();
    // Room for at least 256 characters, so the first edits of a short text need no new allocation.
    const qlong room = std::max<qlong>(count, 255) + 1;
    if (m_text.setSize(room * static_cast<qlong>(sizeof(qchar)))) {
        qlong copied = 0;
        // One element more than needed, so the vector has storage for an empty text too.
        std::vector<qulong> chars(static_cast<size_t>(count) + 1);
        text.getChar(count, chars.data(), copied, 0);
        std::memcpy(m_text.data(), chars.data(), static_cast<size_t>(copied) * sizeof(qchar));
        m_text.setLen(copied * static_cast<qlong>(sizeof(qchar)));
    }
    applyPasswordLimit();
    dataChanged(true);
    if (keepsNumber) {
        // The text as it stands once shown (a field that reshapes its text
        // when the data changes has done so): while the text is this one,
        // the field holds the number loaded.
        m_heldNumber = loadedNumber;
        m_heldPlaces = loadedPlaces;
        m_heldText.assign(textCharacters(), textCharacters() + textLength());
        m_holdsNumber = true;
    }
    return true;
}

// Called before each load, so that the number of an earlier value cannot be handed back for a new
// one.
void EditField::forgetHeldNumber()
{
    m_holdsNumber = false;
    m_heldText.clear();
}

// Compares the whole text, so an edit that is later undone or typed back counts as the loaded
// number again.
bool EditField::showsHeldNumber(const qchar* chars, qlong count) const
{
    return m_holdsNumber && count == static_cast<qlong>(m_heldText.size())
        && std::equal(m_heldText.begin(), m_heldText.end(), chars);
}

bool EditField::heldNumber(EXTfldval& value) const
{
    if (!m_text.info() || !showsHeldNumber(textCharacters(), textLength()))
        return false;
    value.setNum(m_heldNumber, m_heldPlaces);
    return true;
}

bool EditField::getPrimaryData(EXTCompInfo* info)
{
    EXTfldval number;
    if (m_displayFormat == 0 && heldNumber(number)) {
        // The text shown is the number held: handed back as that number,
        // not as the number the text reads as (fewer digits, or none where
        // its exponent goes beyond what a typed number may carry).
        ECOaddParam(info, &number, 0, fftNumber, 0, 0, 0);
        return true;
    }
    // Without a display format the base hands back the text; with one, the text is read as a date
    // in that format further down.
    if (m_displayFormat == 0 || !m_text.info())
        return FieldObject::getPrimaryData(info);
    str80 format;
    qshort group = 0;
    dateTimeFormat(format, m_displayFormat, &group);
    EXTfldval value;
    value.setChar(reinterpret_cast<const qulong*>(textCharacters()), textLength());
    // The call exchanges the formats, so the second call after the conversion puts the former one
    // back. The two must stay paired, or later dates elsewhere would use this field's format.
    ECOsetDTformat(format, group);
    value.conv(fftDate, group);
    ECOsetDTformat(format, group);
    ECOaddParam(info, &value, 0, fftDate, 0, 0, 0);
    return true;
}

// Keeps a masked text within the mask's length. It runs after a load and after the mask character
// is set, so a text of 300 characters is cut to 255 in either order.
void EditField::applyPasswordLimit()
{
    if (!m_passwordChar)
        return;
    if (m_maxChars > kPasswordMax)
        m_maxChars = kPasswordMax;
    if (textLength() > kPasswordMax) {
        // The characters cut off are overwritten before they are dropped.
        std::memset(m_text.data() + static_cast<ptrdiff_t>(kPasswordMax) * static_cast<ptrdiff_t>(sizeof(qchar)), 0,
            static_cast<size_t>(m_text.len() - kPasswordMax * static_cast<qlong>(sizeof(qchar))));
        m_text.setLen(kPasswordMax * static_cast<qlong>(sizeof(qchar)));
        updateCaret(true);
    }
}

void EditField::dataChanged(bool redrawNow)
{
    if (redrawNow) {
        // A field that is not in use starts again at the beginning of the new text; one in use
        // keeps its selection as far as the text allows.
        if (isInactive())
            m_anchor = m_caret = 0;
        invalidate(nullptr);
        WNDsetScrollPos(m_window, SB_HORZ, m_homeScroll, 1);
    }
    updateCaret(redrawNow);
    // The new text may be shorter than the old, and setSelection brings both ends back inside it.
    if (redrawNow)
        setSelection(m_anchor, m_caret);
}

// The way to move the selection: it clamps both ends, invalidates what changes and rebuilds the
// caret. a is the fixed end and b the moving one, so b may be less than a. Returns false when
// nothing changed.
bool EditField::setSelection(qlong a, qlong b)
{
    const qlong length = textLength();
    a = std::clamp<qlong>(a, 0, length);
    b = std::clamp<qlong>(b, 0, length);
    if (a == m_anchor && b == m_caret) {
        // The caret is rebuilt even for an unchanged selection, as the text, font or focus around
        // it may have changed.
        updateCaret(true);
        return false;
    }
    qlong oldLow = 0;
    qlong oldHigh = 0;
    orderedSelection(&oldLow, &oldHigh);
    m_anchor = a;
    m_caret = b;
    if (oldLow == oldHigh)
        WNDdestroyCaret(m_window);
    // Covers the old and the new range together: going from 2..5 to 4..8 repaints 2..8.
    invalidateRange(std::min(oldLow, std::min(a, b)), std::max(oldHigh, std::max(a, b)));
    updateCaret(true);
    return true;
}

// Shows either a selection or a caret, never both. It also scrolls the moving end into view, so
// calling it can change the scroll position.
void EditField::updateCaret(bool show)
{
    if (!show)
        return;
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    if (low < high) {
        WNDdestroyCaret(m_window);
        // With the anchor after the caret the selection was extended towards the start, so the
        // start is the end to keep visible.
        scrollIntoView(low, high, m_anchor > m_caret || (m_typeFlags & kOwnerCall));
        invalidateRange(low, high);
    } else if (hasFocus() && enabledAndActive()) {
        scrollIntoView(low, high, false);
        qrect rect {};
        caretRect(&rect);
        // Created anew each time because its size depends on the font and on overwrite mode. The
        // +1 is there because the rectangle includes its right and bottom edges.
        WNDcreateCaret(
            m_window, static_cast<int>(rect.right - rect.left + 1), static_cast<int>(rect.bottom - rect.top + 1));
        qpoint at { rect.left, rect.top };
        WNDsetCaretPos(&at);
        WNDshowCaret();
    } else {
        WNDdestroyCaret(m_window);
    }
}

// Measures at the anchor, which equals the caret when nothing is selected. dragMessage relies on
// this when it puts a drop index there.
void EditField::caretRect(qrect* rect)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const bool overwrite = (m_editModes & 0x01) != 0;
    const qlong origin = textOrigin(overwrite ? 1 : 0);
    const qlong position = std::clamp<qlong>(m_anchor, 0, textLength());
    const bool rtl = (m_layoutFlags & 0x01) != 0;
    const qlong x = rtl ? origin + textWidth() - widthOf(position) : origin + widthOf(position);
    rect->top = client.top + m_inset;
    rect->bottom = client.bottom - m_inset;
    rect->left = rect->right = x;
    if (overwrite) {
        // In overwrite mode the caret covers the character it would replace; at the end of the
        // text, where there is none, it is widened by one pixel.
        const qlong width = position < textLength() ? widthOf(position + 1) - widthOf(position) : 1;
        if (rtl)
            rect->left -= width;
        else
            rect->right += width;
    }
}

// Brings one end of the range into the client area, and does nothing in a field that cannot scroll
// or is empty.
void EditField::scrollIntoView(qlong low, qlong high, bool useLow)
{
    if (!(m_typeFlags & kHorzScroll) || textLength() == 0)
        return;
    const qlong p = useLow ? low : high;
    const qlong width = widthOf(p);
    const qlong x = textOrigin(0) + ((m_layoutFlags & 0x01) ? textWidth() - width : width);
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong current = scrollPosition();
    qlong next = current;
    // The division rounds down, so one more step is added to pass the edge: 25 pixels beyond it
    // with a unit of 10 give 2 + 1 = 3 steps.
    if (x < client.left)
        next = current - (client.left - x) / m_scrollUnitH - 1;
    else if (x > client.right)
        next = current + (x - client.right) / m_scrollUnitH + 1;
    if (next != current) {
        invalidate(nullptr);
        scroll(m_window, WM_HSCROLL, 4, next);
    }
}

// Finds the place between characters nearest to x, from 0 to the text length, by halving the
// range. With characters 10 wide from 0, x = 17 passes the middles 5 and 15 but not 25 and gives
// 2. The y is not used.
bool EditField::pointToIndex(qlong x, qlong, qlong* index)
{
    const qlong length = m_passwordChar ? std::min(textLength(), kPasswordMax) : textLength();
    qlong lowIndex = 0;
    qlong highIndex = length;
    const qlong origin = textOrigin(1);
    const bool rtl = (m_layoutFlags & 0x01) != 0;
    // The number of characters whose middle lies left of x (right to left:
    // right of it); the middles grow with the index.
    auto middle = [&](qlong i) {
        const qlong before = widthOf(i);
        const qlong after = widthOf(i + 1);
        const qlong mid = after - (after - before) / 2;
        return rtl ? origin + textWidth() - mid : origin + mid;
    };
    while (lowIndex < highIndex) {
        const qlong i = (lowIndex + highIndex) / 2;
        const bool passed = rtl ? middle(i) > x : middle(i) < x;
        if (passed)
            lowIndex = i + 1;
        else
            highIndex = i;
    }
    *index = lowIndex;
    return true;
}

// The quick check of a single character; whether the text as a whole is still a number is for
// numberTextAllowed. Codes below 33 pass, which includes the delete codes and the space. A refusal
// beeps.
bool EditField::numericCharAllowed(qchar ch)
{
    if (!(m_typeFlags & kNumeric) || ch < 33 || (ch >= '0' && ch <= '9'))
        return true;
    if (ch == '-' && (m_typeFlags & kNotByteInteger) && (m_editModes & kNegativeAllowed))
        return true;
    if (ch == decimalSeparator() && (m_typeFlags & kDecimals))
        return true;
    if ((ch == 'e' || ch == 'E') && (m_typeFlags & kNumber))
        return true;
    MessageBeep(0);
    return false;
}

// Reads an optional minus, digits, separator, digits and exponent, and tells a finished number,
// the start of one, and neither apart. "12" is Whole, "-" and "12e-" are BeingWritten, and "1-2"
// is NoNumber because characters are left over.
NumberText readNumberText(const qchar* text, size_t length, const NumberForm& form)
{
    size_t at = 0;
    std::vector<qchar> significant;
    auto digits = [&](bool mantissaDigits) {
        const size_t start = at;
        while (at < length && text[at] >= '0' && text[at] <= '9') {
            // Leading zeros are skipped, also those after the separator, and the list goes on
            // across the separator: "0.0125" gives 125.
            if (mantissaDigits && (text[at] != '0' || !significant.empty()))
                significant.push_back(text[at]);
            ++at;
        }
        return at - start;
    };
    if (at < length && text[at] == '-')
        ++at;
    // Counts zeros too, unlike the significant digits, so "0" is a number although its significant
    // list is empty.
    size_t mantissa = digits(true);
    if (at < length && text[at] == decimalSeparator() && form.decimals) {
        ++at;
        mantissa += digits(true);
    }
    // Trailing zeros give the size, not the precision.
    while (!significant.empty() && significant.back() == '0')
        significant.pop_back();
    bool exponentOpen = false;
    // An exponent needs a digit before it. Its sign can be a minus; a plus is left unread and
    // makes the text no number.
    if (at < length && (text[at] == 'e' || text[at] == 'E') && form.exponent && mantissa > 0) {
        ++at;
        if (at < length && text[at] == '-')
            ++at;
        exponentOpen = digits(false) == 0;
    }
    if (at != length || length > form.maxChars || significant.size() > form.maxSignificant)
        return NumberText::NoNumber;
    // An empty text, a lone minus or a lone separator can still become a number.
    if (mantissa == 0)
        return NumberText::BeingWritten;
    // The value written so far: an exponent, sign or separator not yet
    // followed by a digit adds nothing to it. A value the field could not
    // show (beyond what a number holds or the web client writes, or beyond
    // 32 bits for an integer) is no number.
    size_t written = length;
    // Drops the unfinished end before converting: "12e-" and "12." are both tested as "12".
    while (written > 0 && (text[written - 1] < '0' || text[written - 1] > '9'))
        --written;
    EXTfldval value;
    value.setChar(reinterpret_cast<const qulong*>(text), static_cast<qlong>(written));
    if (!value.conv(fftNumber, 0))
        return NumberText::NoNumber;
    double x = 0;
    qshort places = 0;
    qbyte ok = 0;
    value.getNum(x, places, &ok);
    str255 shown;
    // A "?" as the whole result is how the printing shows a value it cannot write.
    strx(x, 0, shown, 0);
    if (!ok || !std::isfinite(x) || (shown.length() == 1 && shown[1] == '?')
        || (form.integer && (x < INT32_MIN || x > INT32_MAX)))
        return NumberText::NoNumber;
    return exponentOpen ? NumberText::BeingWritten : NumberText::Whole;
}

// Builds the text as it would be after replacing from..to and tests that, leaving the field
// untouched. It must be asked before the change, since nothing takes a change back on refusal.
bool EditField::numberTextAllowed(const qchar* chars, qlong count, qlong from, qlong to)
{
    if (!(m_typeFlags & kNumeric) || !checksNumberText())
        return true;
    const qchar* text = textCharacters();
    const qlong length = textLength();
    from = std::clamp<qlong>(from, 0, length);
    to = std::clamp<qlong>(to, from, length);
    // Example: with "12e5" and the "12" about to be deleted the result is "e5", which is refused.
    std::vector<qchar> result(text, text + from);
    result.insert(result.end(), chars, chars + count);
    result.insert(result.end(), text + to, text + length);
    // Back to the text shown for the number held: that number, whatever
    // the text would read as.
    if (showsHeldNumber(result.data(), static_cast<qlong>(result.size())))
        return true;
    // A number being written is allowed while it is typed.
    NumberForm form;
    form.decimals = (m_typeFlags & kDecimals) != 0;
    form.exponent = (m_typeFlags & kNumber) != 0;
    form.integer = !form.exponent;
    form.maxChars = static_cast<size_t>(std::max<qlong>(m_maxChars, 0));
    // A deletion only shortens what the field shows: a value shown with more
    // digits than can be typed may still be cut down.
    form.maxSignificant = count == 0 ? SIZE_MAX : kNumberDigits;
    const bool number = readNumberText(result.data(), result.size(), form) != NumberText::NoNumber;
    if (!number)
        MessageBeep(0);
    return number;
}

// Carries out one typed character or delete code on the selection. A refused character also
// returns true: it has been dealt with. The number checks are skipped in a field that is not
// enabled and active.
bool EditField::typeChar(qchar ch)
{
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    if (enabledAndActive() && !numericCharAllowed(ch))
        return true;
    if (ch != kDeleteBackwards && ch != kDeleteForwards) {
        // At the end of the text there is no character to overwrite, so typing inserts there.
        const bool overwrite = (m_editModes & 0x01) && low < textLength();
        // The range tested must be the one replaced below. With the caret at 2 in "1234"
        // overwriting takes 2..3, so typing 9 is tested as "1294".
        if (enabledAndActive() && !numberTextAllowed(&ch, 1, low, overwrite ? high + 1 : high))
            return true;
        if (overwrite)
            replaceRange(&ch, 1, low, high + 1);
        else
            replaceRange(&ch, 1, low, high);
        return true;
    }
    qlong from = low;
    qlong to = high;
    // With nothing selected, one character after or before the caret is taken; at the end or start
    // of the text there is none, and nothing happens.
    if (low == high) {
        if (ch == kDeleteForwards && high < textLength())
            to = high + 1;
        else if (ch == kDeleteBackwards && low > 0)
            from = low - 1;
        else
            return true;
    }
    // A deletion that would leave a number field holding no number (the
    // digits before an exponent) is refused as a typed character is.
    if (enabledAndActive() && !numberTextAllowed(nullptr, 0, from, to))
        return true;
    g_deleting = true;
    replaceRange(nullptr, 0, from, to);
    g_deleting = false;
    return true;
}

// Replaces from up to but not including to, and returns how many characters went in, which the
// limits can make fewer than count. The old range is deleted first, so the room it frees counts
// for the new characters.
qlong EditField::replaceRange(const qchar* chars, qlong count, qlong from, qlong to)
{
    if (from != to) {
        invalidateRange(from, to);
        // deleteRange takes the last character itself, hence to - 1.
        deleteRange(from, to - 1);
    }
    const qlong length = textLength();
    bool beep = false;
    bool tab = false;
    if (count > 0) {
        if (count + length > m_maxChars) {
            // With a limit of 10 and 8 characters present, 2 of 5 new ones are kept and the field
            // beeps.
            count = std::max<qlong>(m_maxChars - length, 0);
            beep = true;
        }
        if (m_typeFlags & kWidthLimited) {
            qrect client {};
            WNDgetClientRect(m_window, &client);
            const qlong room = (client.right - client.left + 1) - 2 * m_inset - 1;
            const qlong used = textWidth();
            // Drops characters from the end, one at a time, until the rest fits beside the text
            // already there. A password is measured by its mask, which is what will be drawn.
            while (count > 0) {
                const qlong extra = GDItextWidth(const_cast<qchar*>(m_passwordChar ? shownCharacters() : chars),
                    static_cast<qshort>(std::min<qlong>(count, 32767)), &m_textSpec);
                if (used + extra <= room)
                    break;
                beep = true;
                --count;
            }
        }
        // With an auto-tab length of 4 and 3 characters present, the next one fills the field and
        // sends the tab. A pure deletion does not come here, so shortening a text never tabs.
        if (m_autoTabLength > 0 && length + count >= m_autoTabLength) {
            count = std::max<qlong>(m_autoTabLength - length, 0);
            tab = true;
        }
        if (count > 0) {
            insertChars(from, chars, count);
            invalidateRange(from, from + count);
        }
    }
    if (g_deleting)
        setSelection(from, from);
    else
        setSelection(from + count, from + count);
    if (beep)
        MessageBeep(0);
    // Sent last, when text and selection are settled, because handling the tab can move the focus
    // and call back into this field.
    if (tab) {
        qkey tabKey(vcTab, 0, 0, 0);
        WNDsendMessage(m_window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&tabKey));
    }
    return count;
}

// Both ends are included and are clamped to the text; a range that ends up empty removes nothing.
void EditField::deleteRange(qlong first, qlong last)
{
    m_dataChange = 2;
    const qlong length = textLength();
    last = std::min(last, length - 1);
    first = std::max<qlong>(first, 0);
    if (first > last)
        return;
    qchar* text = reinterpret_cast<qchar*>(m_text.data());
    // Example: removing 1..2 from 6 characters moves the 3 behind them down to index 1 and leaves
    // 4. The areas can overlap, so it has to be memmove.
    std::memmove(text + first, text + last + 1, static_cast<size_t>(length - last - 1) * sizeof(qchar));
    const qlong newLength = length - (last - first + 1);
    // The characters left past the end are overwritten: a password must not
    // linger in the block.
    std::memset(text + newLength, 0, static_cast<size_t>(length - newLength) * sizeof(qchar));
    m_text.setLen(newLength * static_cast<qlong>(sizeof(qchar)));
    // Gives memory back once more than 200 bytes lie unused and keeps 100, so alternate typing and
    // deleting does not reallocate each time. A password block is left alone, as a resize could
    // leave a copy of it behind.
    if (m_text.allocSize() - m_text.len() > 200 && !m_passwordChar)
        m_text.setSize(m_text.len() + 100);
}

// Puts the characters in without checking limits; replaceRange has done that. When no memory is to
// be had it returns with the text unchanged.
void EditField::insertChars(qlong at, const qchar* chars, qlong count)
{
    m_dataChange = 2;
    const qlong length = textLength();
    const qlong needed = (length + count) * static_cast<qlong>(sizeof(qchar));
    if (needed > m_text.allocSize()) {
        if (m_passwordChar) {
            // Grow into a new block and wipe the old one.
            handle bigger;
            // The new block is secured before the old one is touched, so a failure loses nothing.
            if (!bigger.setSize(needed + 100))
                return;
            std::memcpy(bigger.data(), m_text.data(), static_cast<size_t>(m_text.len()));
            bigger.setLen(m_text.len());
            wipeAndFree(m_text);
            m_text.adopt(bigger.detach());
        } else if (!m_text.setSize(needed + 100)) {
            return;
        }
    }
    // Taken after the growth above, which may have moved the block.
    qchar* text = reinterpret_cast<qchar*>(m_text.data());
    at = std::clamp<qlong>(at, 0, length);
    std::memmove(text + at + count, text + at, static_cast<size_t>(length - at) * sizeof(qchar));
    // The text shows at once what the form keeps of it, as a window that
    // stores 8-bit text does, rather than characters that the server would
    // later get replaced.
    std::transform(chars, chars + count, text + at, keptCharacter);
    // Works on the characters in their final form in the block, so the caller's characters are not
    // changed.
    if (m_typeFlags & kUpperCase)
        uppc(reinterpret_cast<qulong*>(text + at), count, kCsetStandard);
    m_text.setLen(needed);
}

// Keeps one earlier state: text, selection and scroll position. Callers must save before they
// change anything, and each save replaces the one before.
void EditField::saveUndo()
{
    if (!m_text.info())
        return;
    m_undoScroll = scrollPosition();
    m_undoAnchor = m_anchor;
    m_undoCaret = m_caret;
    wipeAndFree(m_undoText);
    // The extra bytes keep the size above zero for an empty text, so that an undo back to "empty"
    // still has a block to restore.
    if (!m_undoText.setSize(m_text.len() + 4))
        return;
    if (m_text.len() > 0)
        std::memcpy(m_undoText.data(), m_text.data(), static_cast<size_t>(m_text.len()));
    m_undoText.setLen(m_text.len());
}

// Exchanges the current and the saved state, so a second undo brings back what the first one took
// away.
void EditField::undo()
{
    if (!m_undoText.info())
        return;
    // The blocks change owners without copying; each is detached before the other is adopted, so
    // none is freed or held twice.
    qHandleInfo* saved = m_undoText.detach();
    m_undoText.adopt(m_text.detach());
    m_text.adopt(saved);
    const qlong scrollNow = scrollPosition();
    WNDsetScrollPos(m_window, SB_HORZ, m_undoScroll, 1);
    m_undoScroll = scrollNow;
    const qlong anchorNow = m_anchor;
    const qlong caretNow = m_caret;
    // No clamped selection can equal -1, so setSelection does its full work even when the saved
    // selection is the current one.
    m_anchor = -1;
    setSelection(m_undoAnchor, m_undoCaret);
    m_undoAnchor = anchorNow;
    m_undoCaret = caretNow;
    m_dataChange = 2;
    invalidate(nullptr);
}

// Gives the first and last character of the word at index, both included. False on a delimiter,
// outside the text or in an empty text, with first and last left as they were.
bool EditField::wordAt(qlong index, qlong& first, qlong& last)
{
    const qlong length = textLength();
    const qchar* text = textCharacters();
    if (length == 0 || index < 0 || index >= length || isDelimiter(text[index]))
        return false;
    first = index;
    while (first > 0 && !isDelimiter(text[first - 1]))
        --first;
    last = index;
    while (last + 1 < length && !isDelimiter(text[last + 1]))
        ++last;
    return true;
}

// Skips delimiters to the left and then takes the word found there. In "one two", index 7 gives
// 4..6 and index 4 gives 0..2; inside a word it gives that same word.
bool EditField::previousWord(qlong index, qlong& first, qlong& last)
{
    const qchar* text = textCharacters();
    qlong i = index - 1;
    while (i >= 0 && isDelimiter(text[i]))
        --i;
    if (i < 0)
        return false;
    return wordAt(i, first, last);
}

bool EditField::nextWord(qlong index, qlong& first, qlong& last)
{
    const qchar* text = textCharacters();
    const qlong length = textLength();
    qlong i = index;
    while (i < length && isDelimiter(text[i]))
        ++i;
    if (i >= length)
        return false;
    return wordAt(i, first, last);
}

// A printable key goes to typeChar, and other keys become a movement, a deletion or the overwrite
// switch. False leaves the key to the caller.
bool EditField::key(HWND window, qlong message, qkey* key)
{
    if (message == WM_KEYUP) {
        g_keyReleased = true;
        g_lastKeyUpTicks = ticksNow();
        return false;
    }
    if (message != WM_KEYDOWN || !key || !enabledAndActive() || !hasFocus())
        return false;
    if (const qulong printable = key->getPChar(); printable && (key->flags() & kKeyPrintable)) {
        // A character with Control or Alt held is a shortcut, not text.
        if (key->isControl() || key->isAlt())
            return false;
        // Typing after a pause of more than half a second starts an undo step.
        if (g_keyReleased && ticksNow() - g_lastKeyUpTicks > 30) {
            saveUndo();
            // Until a key is released no new step starts, so the repeats of a key held down belong
            // to one undo step.
            g_keyReleased = false;
        }
        typeChar(static_cast<qchar>(printable));
        WNDupdateWindow(window);
        return true;
    }
    const vchar v = key->getVChar();
    const qlong command = keyCommand(v, key->isAlt(), key->isControl(), (m_layoutFlags & 0x01) != 0);
    const qlong length = textLength();
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    qlong a = m_anchor;
    qlong p = m_caret;
    const bool shift = key->isShift();
    // Without Shift a selection collapses to its start, and without a selection the caret goes one
    // back. With Shift just the moving end goes; it may reach -1 here, which setSelection
    // corrects.
    auto left = [&] {
        if (shift) {
            --p;
        } else {
            a = p = (low == high && low > 0) ? low - 1 : low;
        }
    };
    // The mirror of left: a selection collapses to its end. With Shift the moving end may pass the
    // text length and is clamped later.
    auto right = [&] {
        if (shift) {
            ++p;
        } else {
            a = p = (low == high && high < length) ? high + 1 : high;
        }
    };
    qlong first = 0;
    qlong last = 0;
    switch (command) {
    case 0:
        if (v == vcBack) {
            saveUndo();
            typeChar(kDeleteBackwards);
        } else if (v == vcDelete) {
            saveUndo();
            typeChar(kDeleteForwards);
        } else if (v == vcInsert) {
            m_editModes ^= 0x01;
            updateCaret(true);
        } else {
            return false;
        }
        WNDupdateWindow(window);
        return true;
    case 1:
        left();
        break;
    case 2:
        right();
        break;
    case 7:
    case 11:
        // There is no line above to go to, so the key acts on an existing selection and otherwise
        // leaves the caret where it is.
        if (low != high)
            left();
        break;
    case 8:
    case 12:
        if (low != high)
            right();
        break;
    case 3:
        // If no word is left in that direction, p and with it the caret stay put.
        if (previousWord(p, first, last))
            p = first;
        break;
    case 4:
        if (nextWord(p, first, last))
            p = last + 1;
        break;
    case 5:
    case 9:
    case 15:
        p = 0;
        break;
    case 6:
    case 10:
    case 16:
        p = length;
        break;
    case 17:
    case 18:
        if (m_typeFlags & kHorzScroll)
            scroll(window, WM_HSCROLL, command == 17 ? 0 : 1, 0);
        break;
    default:
        break;
    }
    // These commands set just the moving end; without Shift the anchor follows, so nothing is
    // selected. Codes 1 and 2 have set both ends already.
    if (!shift && command >= 3 && command <= 16)
        a = p;
    setSelection(a, p);
    WNDupdateWindow(window);
    return true;
}

// A press sets the anchor, moves with the mouse captured extend the selection, and the release
// ends it. The result is false in each case, also when the selection changed.
bool EditField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (!enabledAndActive() || !point)
        return false;
    qlong index = 0;
    pointToIndex(point->x, point->y, &index);
    const bool shift = key && key->isShift();
    qlong first = 0;
    qlong last = 0;
    switch (message) {
    case WM_LBUTTONDOWN:
        // A press on the selection could begin a drag, so the selection must survive it; the caret
        // is moved on release if no drop came between.
        if (dragMessage(window, kDragCanStartAtPress, reinterpret_cast<LPARAM>(point), nullptr) != 0) {
            g_pendingClick = true;
            break;
        }
        setSelection(shift ? m_anchor : index, index);
        WNDupdateWindow(window);
        // With the capture, moves outside the window still arrive and the selection keeps
        // following the mouse.
        WNDsetCapture(window, kWNDcaptureMouse);
        g_wordSelecting = false;
        break;
    case WM_LBUTTONDBLCLK:
        if (!shift && wordAt(index, first, last))
            setSelection(first, last + 1);
        WNDsetCapture(window, kWNDcaptureMouse);
        g_wordSelecting = true;
        break;
    case WM_MOUSEMOVE:
    case kMsgCaptureTick:
        if (WNDhasCapture(window, kWNDcaptureMouse)) {
            // The moving end snaps to a word's far edge. In "one two three" a double click on
            // "two" selects 4..7; dragging right to 10 extends to 13, and dragging left to 1 moves
            // the end to 0.
            if (g_wordSelecting) {
                if (index > m_anchor)
                    index = wordAt(index, first, last) ? last + 1
                        : nextWord(index, first, last) ? last + 1
                                                       : textLength();
                else if (index < m_anchor)
                    index = wordAt(index, first, last) ? first : previousWord(index, first, last) ? first : 0;
            }
            if (index != m_caret) {
                setSelection(m_anchor, index);
                WNDupdateWindow(window);
            }
        }
        break;
    case WM_LBUTTONUP:
        WNDreleaseCapture(kWNDcaptureMouse);
        // The press was a plain click after all, so it now does what it would have done at once
        // outside the selection.
        if (g_pendingClick)
            setSelection(shift ? m_anchor : index, index);
        g_pendingClick = false;
        break;
    default:
        break;
    }
    return false;
}

// Does not look at the password flag itself; a caller has to, as editCommand does.
void EditField::copySelection()
{
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    if (low >= high)
        return;
    qHandleInfo* block = HANglobalAlloc((high - low) * static_cast<qlong>(sizeof(qchar)), 0);
    if (!block)
        return;
    std::memcpy(block->data, textCharacters() + low, static_cast<size_t>(high - low) * sizeof(qchar));
    block->len = (high - low) * static_cast<qlong>(sizeof(qchar));
    ECOclipboardSetText(block);
    // The block is still this method's own after the clipboard call, so it is freed here.
    HANglobalFree(block);
}

// Takes the clipboard's text as one edit. For a number field each character is checked first and
// then the number as a whole; a refusal at either point leaves the text as it was.
void EditField::paste()
{
    qHandleInfo* block = nullptr;
    if (!ECOclipboardGetText(block) || !block)
        return;
    saveUndo();
    const qlong count = block->len / static_cast<qlong>(sizeof(qchar));
    std::vector<qchar> chars(
        reinterpret_cast<const qchar*>(block->data), reinterpret_cast<const qchar*>(block->data) + count);
    // The clipboard's block belongs to the caller and is released once the characters are copied,
    // before the checks that may return early.
    HANglobalFree(block);
    // Every entry takes the whole text: a line feed becomes a space, and
    // carriage returns and tabs stay, so nothing the person pasted is lost.
    for (qchar& c : chars)
        if (c < 32 && c != 0x0D && c != 0x09)
            c = ' ';
    if (m_typeFlags & kNumeric) {
        for (const qchar c : chars)
            if (!numericCharAllowed(c))
                return;
    }
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    // A number is pasted whole or not at all: one cut at the length limit
    // would be another number.
    if (!numberTextAllowed(chars.data(), static_cast<qlong>(chars.size()), low, high))
        return;
    // The caret goes after what was inserted, also when a limit cut it.
    const qlong inserted = replaceRange(chars.data(), static_cast<qlong>(chars.size()), low, high);
    setSelection(low + inserted, low + inserted);
}

void EditField::editCommand(qlong command)
{
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    switch (command) {
    case kUndo:
        undo();
        break;
    case kCut:
        // Refused for a password field, also when sent directly.
        if (low < high && !m_passwordChar) {
            // Order matters: the state is saved and the text copied before typeChar deletes the
            // selection.
            saveUndo();
            copySelection();
            typeChar(kDeleteBackwards);
        }
        break;
    case kPaste:
        paste();
        break;
    case kCopy:
        if (!m_passwordChar)
            copySelection();
        break;
    case kClear:
        saveUndo();
        if (low < high)
            typeChar(kDeleteBackwards);
        break;
    case kSelectAll:
        g_deleting = true;
        // One past the end is clamped to the text length by setSelection.
        setSelection(0, textLength() + 1);
        g_deleting = false;
        break;
    default:
        break;
    }
}

// The object is what setPrimaryData passes along when it looks up the column of the data name. It
// is null without an info.
void EditField::attach(EXTCompInfo* info)
{
    m_object = info ? info->object : nullptr;
}

void EditField::focusIn()
{
    m_fieldFlags |= kFieldFocus;
    invalidate(nullptr);
    // The single-line entry selects its whole text on entry, so that typing replaces it.
    if (m_componentId == kSingleLineEdit)
        setSelection(0, textLength() + 1);
    updateCaret(true);
    // Makes the text on entry the first state undo can return to; an existing saved state is kept.
    if (!m_undoText.info())
        saveUndo();
}

void EditField::focusOut()
{
    m_fieldFlags = static_cast<qbyte>(m_fieldFlags & ~kFieldFocus);
    invalidate(nullptr);
    updateCaret(true);
    // Undo does not outlive the focus, and the saved copy of a password is wiped with it. The next
    // focusIn saves afresh.
    wipeAndFree(m_undoText);
}

namespace {

using components::kTypeCharacter;
using components::kTypeInteger;
using components::propertyRow;

using components::integerValue;

} // namespace

// A flag of the entry kept as a bit: get answers 0 or 1, set turns it on
// for any value but 0 and redraws the entry.
template <auto Member, qbyte Bit> constexpr components::PropertyRow<EditField> EditField::bitRow(ECOproperty row)
{
    return { .row = row,
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, (field.*Member & Bit) ? 1 : 0); },
        .write =
            [](EditField& field, EXTfldval& value) {
                field.*Member = static_cast<qbyte>((field.*Member & ~Bit) | (value.getLong() ? Bit : 0));
                return field.invalidateAfterSet();
            } };
}

// The entry's properties, in the order wobrel lists them for the single
// line entry; the data name, colour and alignment are the field base's.
// The multi-line entry and the masked edit answer these through the same
// rows.
constexpr components::PropertyRow<EditField> EditField::kPropertyRows[] = {
    components::passOnRow<EditField>(sharedRow(kPropFieldDataName)),
    components::passOnRow<EditField>(sharedRow(kPropBackColor)),
    { .row = propertyRow(kPropPasswordChar, 5003, kTypeCharacter, 0x400000),
        .read = [](EditField& field, EXTfldval& value) -> qlong {
            // Without a mask character there is no value to report, which differs from reporting
            // an empty one.
            if (!field.m_passwordChar)
                return components::kReadNothing;
            value.setChar(reinterpret_cast<const qulong*>(&field.m_passwordChar), 1);
            return fftCharacter;
        },
        .write =
            [](EditField& field, EXTfldval& value) {
                EXTfldval text;
                text = value;
                text.conv(fftCharacter, 0);
                qulong first = 0;
                qlong copied = 0;
                text.getChar(1, &first, copied, 0);
                // The first character of the value becomes the mask, and an empty value turns
                // masking off.
                field.m_passwordChar = copied > 0 ? static_cast<qchar>(first) : 0;
                // Needed when masking is turned on over a text longer than the mask, which would
                // otherwise be drawn past the buffer.
                field.applyPasswordLimit();
                return field.invalidateAfterSet();
            } },
    { .row = sharedRow(kPropHorzScroll),
        .read = [](EditField& field,
                    EXTfldval& value) { return integerValue(value, (field.m_typeFlags & kHorzScroll) ? 1 : 0); },
        .write = [](EditField& field, EXTfldval& value) { return field.setHorizontalScrolling(value.getLong() & 1); },
        // The multi-line entry's scroll bars are the field base's.
        .ownsBuiltInWhen = [](const EditField& field) { return field.m_componentId == kSingleLineEdit; } },
    components::passOnRow<EditField>(sharedRow(kPropJustification)),
    { .row = propertyRow(kPropAutoTab, 5004, kTypeInteger),
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, field.m_autoTabLength); },
        .write =
            [](EditField& field, EXTfldval& value) {
                // Looked at on the next insertion; text already longer than this does not send a
                // tab by being so.
                field.m_autoTabLength = value.getLong();
                return field.invalidateAfterSet();
            } },
    { .row = propertyRow(kPropEntryDisplayFormat, 5015, kTypeInteger, components::kFlagOwnConstants, kFirstConstantText,
          kLastConstantText),
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, field.m_displayFormat); },
        .write =
            [](EditField& field, EXTfldval& value) {
                // Used from the next load or read of the value; the text now shown is not
                // converted.
                field.m_displayFormat = value.getLong();
                return field.invalidateAfterSet();
            } },
    bitRow<&EditField::m_typeFlags, kUpperCase>(sharedRow(kPropUpperCase)),
    { .row = sharedRow(kPropFirstSel),
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, field.selectionBounds().first); },
        .write = [](EditField& field, EXTfldval& value) -> qlong {
            const qlong first = value.getLong();
            // A first above the current last takes the last with it: on 2..5, setting 3 gives 3..5
            // and setting 7 gives 7..7.
            field.setSelection(first, std::max(field.selectionBounds().second, first));
            return 1;
        } },
    { .row = sharedRow(kPropLastSel),
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, field.selectionBounds().second); },
        .write = [](EditField& field, EXTfldval& value) -> qlong {
            const qlong last = value.getLong();
            // The mirror case: on 2..5, setting the last to 1 gives 1..1.
            field.setSelection(std::min(field.selectionBounds().first, last), last);
            return 1;
        } },
    bitRow<&EditField::m_editModes, kNegativeAllowed>(sharedRow(kPropNegAllowed)),
    { .row = sharedRow(kPropRightToLeft),
        .read = [](EditField& field, EXTfldval& value) { return integerValue(value, field.m_layoutFlags & 0x01); },
        .write =
            [](EditField& field, EXTfldval& value) {
                const bool on = value.getLong() != 0;
                field.m_layoutFlags = static_cast<qbyte>((field.m_layoutFlags & ~0x01) | (on ? 0x01 : 0));
                // Moves the scroll bar to the matching side, as init() does for a field that
                // starts right to left; the other style bits are kept.
                const qulong ex = WNDgetWindowLong(field.m_window, GWL_EXSTYLE);
                WNDsetWindowLong(
                    field.m_window, GWL_EXSTYLE, on ? (ex | kWNDflagLeftScrollBar) : (ex & ~kWNDflagLeftScrollBar));
                return field.invalidateAfterSet();
            } },
};

std::span<ECOproperty> singleLineEditProperties()
{
    return components::reportedTable<EditField>();
}

// Answers 1, so that a property's write function can end by returning this call.
qlong EditField::invalidateAfterSet()
{
    invalidate(nullptr);
    return 1;
}

std::pair<qlong, qlong> EditField::selectionBounds() const
{
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    return { low, high };
}

// The old home position is restored before the range changes, and the new home is set after it, so
// that each position is valid in the range it is set in.
qlong EditField::setHorizontalScrolling(bool on)
{
    WNDsetScrollPos(m_window, SB_HORZ, m_homeScroll, 1);
    m_typeFlags = static_cast<qbyte>((m_typeFlags & ~kHorzScroll) | (on ? kHorzScroll : 0));
    WNDsetScrollRange(m_window, SB_HORZ, 0, on ? kScrollMax / m_scrollUnitH : 0, pageSize(false), 1);
    // Right-aligned text overflows to the left, so its resting place is the far end of the range;
    // scrolling back from there reveals the start.
    m_homeScroll = on && m_textSpec.jst == 1 ? kScrollMax / m_scrollUnitH : 0;
    WNDsetScrollPos(m_window, SB_HORZ, m_homeScroll, 1);
    // Turning scrolling off brings the width limit back for new characters. The multi-line entry
    // is left out.
    if (m_componentId != kMultiLineEdit)
        m_typeFlags = static_cast<qbyte>((m_typeFlags & ~kWidthLimited) | (on ? 0 : kWidthLimited));
    return invalidateAfterSet();
}

qlong EditField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The table answers first; a property it does not settle comes back without a value and goes
    // on to the base.
    if (const std::optional<qlong> answer = components::answerProperty<EditField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

} // namespace fields
