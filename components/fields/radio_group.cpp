/*
 * Lays out a set of radio buttons in a grid of cells, draws them and keeps the index of the
 * selected one. Label widths and the font height are measured ahead of time and have to be
 * refreshed when the text or the font changes. Painting and hit testing both place their cells
 * through cellOrigin, which keeps the drawn buttons and the clickable areas together. A press
 * first records a pressed index; the release turns it into the value and sends the click.
 */
#include "radio_group.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/fonts.h"
#include "tulbgui/theme.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"

namespace fields {

namespace {

using components::kFlagDataName;
using components::kTypeBoolean;
using components::kTypeInteger;
using components::propertyRow;

constexpr qshort kPropHorizontal = 5007;
constexpr qshort kPropColumnCount = 5008;
constexpr qshort kPropMinValue = 5009;
constexpr qshort kPropMaxValue = 5010;
constexpr qlong kRadioImage = 202;
constexpr qlong kMaxButtons = 256;
constexpr qlong kMaxColumns = 20;
constexpr int kThemeRadio = 4;

} // namespace

RadioGroup::RadioGroup(HWND window)
    : CheckBox(window, kRadioGroup)
{
    m_hotIndex = -1;
}

// The base init runs first because the lines after it replace some of what it may set. The default
// range of 0 to 2 gives three buttons in one column, and measuring comes last.
void RadioGroup::init()
{
    CheckBox::init();
    m_textSpec.jst = 0;
    m_pressedIndex = -1;
    m_columnGap = 10;
    m_rowGap = 5;
    m_minValue = 0;
    m_maxValue = 2;
    m_value = 0;
    m_columnCount = 1;
    m_horizontal = 0;
    measureRadioItems();
}

// An icon id of 0 means that none was chosen, and the built-in radio image is used instead.
qlong RadioGroup::checkImageId()
{
    return m_iconId ? m_iconId : kRadioImage;
}

// Painting, hit testing, layout and the arrow keys share this count, so a button that is not drawn
// cannot be reached. A range of 0 to 299 is cut from 300 to 256.
qlong RadioGroup::buttonCount() const
{
    if (m_maxValue < m_minValue)
        return 0;
    return std::min<qlong>(m_maxValue - m_minValue + 1, kMaxButtons);
}

// Returns start and length pairs into the button's characters, not copies, so they hold only until
// the text changes. "Yes,No,Maybe" gives (0,3), (4,2) and (7,5). An empty piece keeps its place:
// "A,,C" gives (0,1), (2,0) and (3,1).
std::vector<std::pair<qshort, qshort>> RadioGroup::labels() const
{
    std::vector<std::pair<qshort, qshort>> out;
    if (!m_buttonText.info())
        return out;
    const qchar* text = buttonCharacters();
    const qshort count = buttonLength();
    qshort start = 0;
    for (qshort i = 0; i < count; ++i) {
        if (text[i] == ',') {
            out.emplace_back(start, static_cast<qshort>(i - start));
            start = static_cast<qshort>(i + 1);
        }
    }
    // The last label has no comma after it, so the loop cannot add it.
    out.emplace_back(start, static_cast<qshort>(count - start));
    return out;
}

// The widest label sets the width of all cells. Call this after a change of text or font, or cells
// and hit areas keep their old size.
void RadioGroup::measureRadioItems()
{
    m_maxItemWidth = 0;
    m_itemHeight = 0;
    // Without text both sizes stay 0, and hitTest takes the zero height as its sign to use the
    // image's height.
    if (!m_buttonText.info() || buttonLength() == 0)
        return;
    m_itemHeight = static_cast<qshort>(GDIfontHeight(&m_textSpec.fnt));
    for (const auto& [start, count] : labels()) {
        const int width = GDItextWidth(const_cast<qchar*>(buttonCharacters() + start), count, &m_textSpec);
        m_maxItemWidth = static_cast<qshort>(std::max<int>(m_maxItemWidth, width));
    }
}

// The themed size counts only when no icon is set, the same condition under which paint tries the
// theme. The image rectangle includes its right edge, hence the added 1.
qlong RadioGroup::imageWidth(HDC dc)
{
    if (!m_icon) {
        qpoint size {};
        if (WNDgetThemeControlSize(m_window, dc, kThemeRadio, 0, &size))
            return size.x;
    }
    EXTBMPref image(checkImageId(), 0, m_app);
    qrect rect {};
    image.getRect(&rect, ePicSizeOwn);
    return rect.right - rect.left + 1;
}

qpoint RadioGroup::cellOrigin(qlong index, qlong image) const
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong n = buttonCount();
    const qlong columns = std::max<qlong>(m_columnCount, 1);
    // hitTest computes its cell width and height with the same terms. Change the two together, or
    // clicks land on the wrong button.
    const qlong across = m_maxItemWidth + m_columnGap + 2 + image;
    const qlong down = m_itemHeight + m_rowGap;
    qlong column = 0;
    qlong row = 0;
    // Horizontal order fills row by row: with 3 columns, index 5 lands in column 2, row 1.
    if (m_horizontal) {
        column = index % columns;
        row = index / columns;
    } else {
        // The first n - c x per columns hold one button more.
        const qlong per = n / columns;
        // Seven buttons in 3 columns give per 2, longer 1 and inLonger 3. Indexes 0 to 2 fill
        // column 0, and index 5 goes to column 1 + (5 - 3) / 2 = 2, row 0.
        const qlong longer = n - columns * per;
        const qlong inLonger = longer * (per + 1);
        if (index < inLonger) {
            column = index / (per + 1);
            row = index % (per + 1);
        } else {
            // With fewer buttons than columns per is 0, and the test keeps an index past the last
            // button from dividing by zero.
            column = per ? longer + (index - inLonger) / per : longer;
            row = per ? (index - inLonger) % per : 0;
        }
    }
    return qpoint { client.left + column * across, client.top + row * down };
}

// Tries the cells in index order. A cell includes the gap to its right and below, so a point in
// the gap belongs to the button before it.
qlong RadioGroup::hitTest(const qpoint& point)
{
    HDC dc = WNDstartDraw(m_window);
    const qlong image = imageWidth(dc);
    qlong imageHeight = 0;
    if (m_itemHeight == 0) {
        EXTBMPref picture(checkImageId(), 0, m_app);
        qrect rect {};
        picture.getRect(&rect, ePicSizeOwn);
        imageHeight = rect.bottom - rect.top + 1;
    }
    // The drawing context serves only to measure the image, so it is given back before the cells
    // are searched.
    WNDendDraw(m_window, dc);
    const qlong width = m_maxItemWidth + m_columnGap + 2 + image;
    const qlong height = m_rowGap + (m_itemHeight ? m_itemHeight : imageHeight);
    for (qlong i = 0; i < buttonCount(); ++i) {
        const qpoint cell = cellOrigin(i, image);
        if (point.x >= cell.x && point.x < cell.x + width && point.y >= cell.y && point.y < cell.y + height)
            return i;
    }
    return -1;
}

// The background is erased here before the buttons are drawn. A group without text stops after
// that and shows no buttons.
bool RadioGroup::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    eraseBackground(window, dc);
    const bool isGrey = grey();
    if (!m_buttonText.info() || buttonLength() == 0)
        return true;
    GDItextSpecStruct look = m_textSpec;
    look.jst = 0;
    if (isGrey)
        look.textColor = kColorGreyText;
    EXTBMPref image(checkImageId(), 0, m_app);
    const qlong imageW = imageWidth(dc);
    const auto texts = labels();
    const bool hot = isHot();
    for (qlong i = 0; i < buttonCount(); ++i) {
        const qpoint cell = cellOrigin(i, imageW);
        // The theme state is a sum: 3 for pressed, 1 for selected, 4 more for hot, so a hot
        // selected button gets 5. Grey buttons start from 8, or 9 when selected. The selected
        // button loses its mark while a press is under way.
        qulong state = 0;
        if (isGrey)
            state = 8 + (i == m_value ? 1 : 0);
        else if (i == m_pressedIndex)
            state = 3;
        else if (i == m_value && m_pressedIndex < 0)
            state = 1;
        if (hot && i == m_hotIndex)
            state += 4;
        qrect imageRect { cell.x, cell.y + 2, cell.x + 20, cell.y + 2 + m_textHeight - 1 };
        qlong labelLeft = cell.x + 2;
        // The themed drawing is tried first and the image is the fallback. Both set labelLeft,
        // since the label starts after whichever was drawn.
        if (!m_icon && WNDdrawThemeControl(window, dc, kThemeRadio, state, &imageRect)) {
            labelLeft = cell.x + 2 + imageW;
        } else if (image.getIconId()) {
            qrect placed { cell.x, cell.y, cell.x + imageW + m_maxItemWidth + m_columnGap,
                cell.y + std::max<qlong>(m_itemHeight, m_textHeight) + 2 };
            // The image mode adds 2 for pressed and 1 for selected, so pressing the selected
            // button gives 3. Pressing another one drops the selected button to 0 until the
            // release.
            qlong mode = 0;
            if (m_pressedIndex >= 0)
                mode = (i == m_pressedIndex ? 2 : 0) + (m_pressedIndex == m_value && i == m_value ? 1 : 0);
            else
                mode = i == m_value ? 1 : 0;
            image.draw(dc, &placed, ePicSizeOwn, static_cast<ePicModes>(mode), isGrey ? 1 : 0, static_cast<qulong>(-1),
                0, 0, 15);
            labelLeft = placed.right + 2;
        }
        // A range may hold more buttons than there are labels: 0 to 4 with two labels leaves the
        // last three without text.
        const auto label = static_cast<size_t>(i) < texts.size() ? texts[static_cast<size_t>(i)]
                                                                 : std::pair<qshort, qshort> { 0, 0 };
        const qlong labelWidth = label.second
            ? GDItextWidth(const_cast<qchar*>(buttonCharacters() + label.first), label.second, &look)
            : 0;
        qrect labelRect { labelLeft, cell.y + 2, labelLeft + m_maxItemWidth + 2, cell.y + 2 + m_textHeight - 1 };
        if (label.second > 0)
            drawButtonText(dc, buttonCharacters() + label.first, label.second, labelRect, look, m_textHeight,
                labelWidth, isGrey && windowsFour());
        // While a press is under way the focus rectangle sits on the pressed button, otherwise on
        // the selected one.
        const bool focused = (m_pressedIndex >= 0) ? i == m_pressedIndex : i == m_value;
        if (hasFocus() && focused) {
            qrect focus { labelLeft - 1, labelRect.top, labelLeft - 1 + labelWidth + 2, labelRect.bottom };
            const qulong oldText = GDIsetTextColor(dc, m_textSpec.textColor);
            GDIdrawFocusRect(dc, &focus);
            GDIsetTextColor(dc, oldText);
        }
    }
    return true;
}

qlong RadioGroup::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (message == kMsgTextSpec) {
        // The base has to take the new font before the labels are measured with it.
        const qlong answer = CheckBox::handleMessage(window, message, wParam, lParam, info);
        measureRadioItems();
        return answer;
    }
    if (message == kMsgDrag) {
        // A drag may not begin with the press itself, and on a move only while a button is held
        // down. Other drag questions, and a value that could not be stored, go on to the check
        // box.
        if (wParam == kDragCanStartAtPress)
            return 0;
        if (wParam == kDragCanStartOnMove && m_pressedIndex < 0)
            return 0;
        // A drag from the group carries the selected button's value.
        if (wParam == kDragSetValue && !isDesign() && dragMode() == 1) {
            EXTfldval value;
            value.setLong(m_value);
            if (setDragData(lParam, value))
                return 1;
        }
    }
    return CheckBox::handleMessage(window, message, wParam, lParam, info);
}

// A number of the group: get answers it, set stores it and redraws.
template <auto Member> constexpr components::PropertyRow<RadioGroup> RadioGroup::numberRow(ECOproperty row)
{
    // Member is fixed at compile time, so each use yields its own pair of functions without
    // captures. The written number is converted to the field's own type, and no range is checked
    // here.
    return { .row = row,
        .read = [](RadioGroup& group, EXTfldval& value) -> qlong {
            value.setLong(static_cast<qlong>(group.*Member));
            return fftInteger;
        },
        .write = [](RadioGroup& group, EXTfldval& value) -> qlong {
            group.*Member = static_cast<std::remove_reference_t<decltype(group.*Member)>>(value.getLong());
            group.redraw();
            return 1;
        } };
}

// The group's properties, in the order wobrel lists them; the data name is
// the field base's, the text, back colour and greying the button family's.
constexpr components::PropertyRow<RadioGroup> RadioGroup::kPropertyRows[] = {
    { .row = propertyRow(kPropFieldDataName, 5000, kTypeInteger, kFlagDataName), .passOn = true },
    components::passOnRow<RadioGroup>(sharedRow(kPropText)),
    numberRow<&RadioGroup::m_horizontal>(propertyRow(kPropHorizontal, 5007, kTypeBoolean)),
    { .row = propertyRow(kPropColumnCount, 5008, kTypeInteger),
        .read = [](RadioGroup& group, EXTfldval& value) -> qlong {
            value.setLong(group.m_columnCount);
            return fftInteger;
        },
        .write = [](RadioGroup& group, EXTfldval& value) -> qlong {
            // A count outside 1-20 is refused; the set still answers 1.
            const qlong count = value.getLong();
            if (count >= 1 && count <= kMaxColumns)
                group.m_columnCount = static_cast<qshort>(count);
            group.redraw();
            return 1;
        } },
    numberRow<&RadioGroup::m_minValue>(propertyRow(kPropMinValue, 5009, kTypeInteger)),
    numberRow<&RadioGroup::m_maxValue>(propertyRow(kPropMaxValue, 5010, kTypeInteger)),
    components::passOnRow<RadioGroup>(sharedRow(kPropBackColor)),
    components::passOnRow<RadioGroup>(sharedRow(kPropNoGray)),
};

std::span<ECOproperty> radioGroupProperties()
{
    return components::reportedTable<RadioGroup>();
}

qlong RadioGroup::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The group's own rows are asked first; an empty answer means the message belongs to the
    // button family.
    if (const std::optional<qlong> answer = components::answerProperty<RadioGroup>(kPropertyRows, *this, message, info))
        return *answer;
    const qlong answer = buttonPropertyMessage(message, wParam, lParam, info);
    // The labels are measured only after the call above has dealt with the new text.
    if (message == ECM_SETPROPERTY && components::propertyIdOf(info) == kPropText)
        measureRadioItems();
    return answer;
}

bool RadioGroup::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    // A group in a style other than 0, or an inactive one, leaves the mouse to the check box once
    // its own hover has ended.
    if (isInactive() || m_buttonStyle != 0) {
        endHover();
        return CheckBox::mouse(window, message, key, point);
    }
    if (window != m_window || !point)
        return CheckBox::mouse(window, message, key, point);
    switch (message) {
    case WM_MOUSEMOVE: {
        const bool in = inside(*point);
        if (!WNDhasCapture(window, kWNDcaptureMouse)) {
            // Hovering starts over a cell, not just inside the window, so empty space beside the
            // buttons does not take the capture.
            const qlong over = hitTest(*point);
            if (over >= 0 && hotTrackingOn()) {
                WNDsetCapture(window, kWNDcaptureMouse);
                m_stateFlags |= kStateHover;
                m_hotIndex = static_cast<qshort>(over);
                repaintNow();
            }
            return false;
        }
        if (m_stateFlags & kStateHover) {
            // Leaving the window and reaching an empty spot both end the hover. Moving on to
            // another button only changes the hot index and keeps the capture.
            const qlong over = in ? hitTest(*point) : -1;
            if (over < 0) {
                m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
                m_hotIndex = -1;
                WNDreleaseCapture(kWNDcaptureMouse);
                repaintNow();
            } else if (over != m_hotIndex) {
                m_hotIndex = static_cast<qshort>(over);
                repaintNow();
            }
            return true;
        }
        // Here only the control as a whole counts. The pressed index stays as the button-down set
        // it, so a release over a different button still selects the first one.
        if (in != pressed()) {
            m_buttonState ^= kButtonPressed;
            repaintNow();
        }
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        WNDsetCapture(window, kWNDcaptureMouse);
        m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        m_buttonState |= kButtonPressed;
        const qlong over = hitTest(*point);
        // A press beside the buttons falls back to the current value, so the release leaves the
        // selection as it was but still sends a click.
        m_pressedIndex = over >= 0 ? over : m_value;
        repaintNow();
        return true;
    }
    case WM_LBUTTONUP:
        if (!WNDhasCapture(window, kWNDcaptureMouse))
            return CheckBox::mouse(window, message, key, point);
        WNDreleaseCapture(kWNDcaptureMouse);
        if (pressed()) {
            m_stateFlags |= kStateHover;
            setPressedFlash(false);
            // The new value is stored before the click is sent, so a handler that asks for the
            // data gets the new index.
            m_dataChange = 2;
            m_value = m_pressedIndex;
            sendClick(1);
        } else {
            m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
            m_hotIndex = -1;
        }
        if (hotTrackingOn())
            repaintNow();
        // Cleared whether or not the click happened; from here on paint marks the selected button
        // again.
        m_pressedIndex = -1;
        invalidate(nullptr);
        return true;
    default:
        return CheckBox::mouse(window, message, key, point);
    }
}

// With three buttons, Down from 2 goes to 0 and Up from 0 goes to 2. The arrow keys are used up
// even when nothing changes.
bool RadioGroup::key(HWND, qlong message, qkey* key)
{
    if (isInactive() || message != WM_KEYDOWN || !key || !hasFocus())
        return false;
    const vchar v = key->getVChar();
    if (v != vcUp && v != vcDown)
        return false;
    // Up and down wrap within the buttons drawn.
    const qlong last = std::max<qlong>(buttonCount() - 1, 0);
    const qlong old = m_value;
    if (v == vcUp)
        m_value = m_value <= 0 ? last : m_value - 1;
    else
        m_value = m_value >= last ? 0 : m_value + 1;
    // With a single button both arrows lead back to index 0, and then no click is sent.
    if (m_value != old) {
        m_dataChange = 2;
        sendClick(1);
        invalidate(nullptr);
    }
    return true;
}

// The value passed in comes first, then the first parameter of the call, and without either the
// index is 0. It is stored unchecked: an index beyond the drawn buttons simply shows none
// selected.
bool RadioGroup::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    qlong index = 0;
    if (value) {
        index = value->getLong();
    } else if (tag_EXTParamInfo* param = ECOfindParamNum(info, 1); param && param->value) {
        EXTfldval given(param->value);
        index = given.getLong();
    }
    m_value = index;
    dataChanged(true);
    return true;
}

bool RadioGroup::getPrimaryData(EXTCompInfo* info)
{
    EXTfldval value;
    // The data is the index counted from 0, without the minimum added: in a range of 5 to 7 the
    // second button answers 1, not 6.
    value.setLong(m_value);
    ECOaddParam(info, &value, 0, fftInteger, 0, 0, 0);
    return true;
}

} // namespace fields
