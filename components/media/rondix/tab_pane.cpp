/*
 * Draws a bar of tabs along one side of its window and lets the user choose one by mouse. Property
 * writes, method calls and the designer's inspector change m_settings and m_tabs, and paint()
 * draws the bar from these two. Positions are worked out along and across the bar, and BarFrame
 * turns them into client coordinates for the side in use. tabRectangles() serves the hit test, the
 * tooltip and the painting, so they agree on where a tab lies. Tab properties take effect once
 * propertyLoadEnded() has set m_loaded; a press lives in g_press until the button goes up.
 */
#include "tab_pane.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "component_common.h"
#include "component_tables.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tooltip_record.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"

namespace rondix {

namespace {

// These ids are the keys of kPropertyRows and of inspector(). They are written out because the
// numbers have a gap and do not follow the order of the rows.
enum PropertyId : qlong {
    kPropList = 1,
    kPropTabText = 2,
    kPropTabTip = 3,
    kPropHilightTextColor = 5,
    kPropCurrentTab = 6,
    kPropTabCount = 7,
    kPropDisabledColor = 8,
    kPropMultiLevel = 9,
    kPropScrollBar = 10,
    kPropPosition = 11,
    kPropStyle = 12,
    kPropSelectedTabColor = 13,
    kPropTabEnabled = 14,
};

constexpr qlong kMethodIsTabEnabled = 1001;
constexpr qlong kMethodEnableTab = 1002;

// String resources holding the start of a new tab's label and tip; withNumber() puts the tab's
// 1-based number behind them.
constexpr qshort kTabTextPrefix = 4500;
constexpr qshort kTabTipPrefix = 4501;

// A COLORREF keeps red in its lowest byte, but these are greys with three equal bytes, so the byte
// order makes no difference.
constexpr COLORREF kLightEdge = 0xCCCCCC;
constexpr COLORREF kDarkEdge = 0x444444;
// From dark to light: entry 0 is drawn next to the bar or tab and entry 2 furthest from it, which
// makes the shadow fade out.
constexpr COLORREF kShadows[3] = { 0x666666, 0x888888, 0xAAAAAA };
// These are host colours, not COLORREFs, and go through real() before GDI gets them.
constexpr qcol kSystemLight = kColor3dShadow;
constexpr qcol kSystemHighlight = kColor3dHighlight;
constexpr qcol kSystemDark = kBlack;

// The press in progress: one for the whole library, kept from button down
// to button up.
struct PressState {
    // The bars of the library share this record, so mouse() and paint() compare the window with
    // their own before they use the rest.
    HWND window = nullptr;
    int tab = 0; // 1-based, 0 none
    // The tab's hit rectangle as it was at button down. Later moves are tested against this copy
    // and not against a new layout.
    RECT rect {};
    // True while the pointer is over the tab. Dragging off clears it and dragging back sets it
    // again, without ending the press.
    bool looksPressed = false;
};
PressState g_press;

COLORREF real(qcol colour)
{
    // The mask drops the top byte, so that what is left is a plain RGB value for pens and brushes.
    return GDIgetRealColor(colour) & 0xFFFFFF;
}

std::u32string withNumber(qshort prefix, int number)
{
    // At most 60 units are asked for, which keeps the loaded text inside the 64-element buffer.
    qulong text[64] = {};
    const qlong length = RESloadString(components::moduleHandle(), prefix, text, 60);
    std::u32string out(text, text + length);
    // Decimal digits have the same code in char and char32_t, so they can be appended one by one:
    // number 12 adds '1' and '2'.
    for (char c : std::to_string(number))
        out.push_back(static_cast<char32_t>(c));
    return out;
}

std::u32string textOf(EXTfldval& value)
{
    str255 text;
    value.getChar(text, 0);
    std::u32string out;
    // A str255 is counted from 1, so the loop runs up to and including length().
    for (qshort i = 1; i <= text.length(); ++i)
        out.push_back(static_cast<char32_t>(text[i]));
    return out;
}

void setText(EXTfldval& value, const std::u32string& text)
{
    // The cast relies on qulong being as wide as char32_t; the length is in characters, not bytes.
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
}

qlong readHostLong(HWND window, qshort id, qlong fallback)
{
    EXTfldval value;
    // The fallback stands for a property the window does not have, so a caller can pass its
    // present value to keep it.
    if (!ECOgetProperty(window, id, value))
        return fallback;
    return value.getLong();
}

// Line from a to b in a colour (the end point not drawn, as LineTo does).
void line(HDC dc, POINT a, POINT b, COLORREF colour, bool defaultPen = false)
{
    // With defaultPen no pen is selected and the colour is ignored: the line takes the pen already
    // in the context, which in the fresh memory context made by paint() is GDI's black one.
    HPEN pen = defaultPen ? nullptr : CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = defaultPen ? nullptr : SelectObject(dc, pen);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
    // The earlier pen goes back first, because a pen must not be deleted while a context still has
    // it selected.
    if (pen) {
        SelectObject(dc, previous);
        DeleteObject(pen);
    }
}

} // namespace

TabPaneObject::TabPaneObject(HWND window)
    : m_window(window)
{
    // A host without the active property counts as enabled.
    m_enabled = readHostLong(window, kPropActive, 1) != 0;
    // Three numbered tabs exist before any property arrives; a tab list or tab count read later
    // replaces or resizes them.
    resize(3);
    readHostTextSpec();
    readHostColours();
}

// Tabs that stay keep their text, tip and state; only added ones get defaults. Going from 3 to 5
// tabs runs the loop for i = 3 and 4 and numbers the new tabs 4 and 5. With a count of 0 a current
// tab above 0 becomes 0, which currentTab() treats as none.
void TabPaneObject::resize(int count)
{
    const int before = static_cast<int>(m_tabs.size());
    m_tabs.resize(static_cast<size_t>(count));
    for (int i = before; i < count; ++i) {
        Tab& tab = m_tabs[static_cast<size_t>(i)];
        tab.text = withNumber(kTabTextPrefix, i + 1);
        tab.tip = withNumber(kTabTipPrefix, i + 1);
        tab.enabled = true;
    }
    // The current tab follows a shrink, so that it always names a tab.
    if (m_settings.currentTab > count)
        m_settings.currentTab = static_cast<qshort>(count);
}

void TabPaneObject::invalidate()
{
    // The background need not be erased, since paint() copies a complete picture over the client
    // area.
    InvalidateRect(m_window, nullptr, FALSE);
}

void TabPaneObject::readHostColours()
{
    // Each present value is its own fallback, so a property the host does not have leaves the
    // setting as it was.
    m_settings.foreColor
        = static_cast<qcol>(readHostLong(m_window, kPropForeColor, static_cast<qlong>(m_settings.foreColor)));
    m_settings.backColor
        = static_cast<qcol>(readHostLong(m_window, kPropBackColor, static_cast<qlong>(m_settings.backColor)));
    m_settings.backPattern = static_cast<qushort>(readHostLong(m_window, kPropBackPattern, m_settings.backPattern));
}

void TabPaneObject::readHostTextSpec()
{
    GDItextSpecStruct& textLook = m_settings.textSpec;
    // Unlike the colours, missing text properties fall back to 0 and not to the present value.
    // Font and size are only read as numbers here; ECOgetFont turns them into the font kept in the
    // text look.
    const qlong font = readHostLong(m_window, kPropFont, 0);
    const qlong size = readHostLong(m_window, kPropFontSize, 0);
    ECOgetFont(m_window, &textLook.fnt, static_cast<qshort>(font), static_cast<qshort>(size));
    textLook.style = static_cast<qbyte>(readHostLong(m_window, kPropFontStyle, 0));
    textLook.jst = static_cast<qjst>(readHostLong(m_window, kPropJustification, 0));
    textLook.textColor = static_cast<qcol>(readHostLong(m_window, kPropTextColor, 0));
}

void TabPaneObject::propertyLoadEnded(EXTCompInfo* info)
{
    // From here on the tab properties give values, the methods act, and setCurrentTab() checks its
    // range.
    m_loaded = true;
    // The single text properties come first and the named style after them, because ECOgetStyle
    // writes into the same textSpec and is meant to have the last word.
    readHostTextSpec();
    readHostColours();
    EXTfldval style;
    ECOgetProperty(m_window, kPropFieldStyle, style);
    str255 name;
    style.getChar(name, 0);
    // An empty style name leaves the text look built from the single properties. The characters of
    // a str255 start at index 1, hence the address of name[1].
    if (name.length() > 0)
        ECOgetStyle(ECOgetApp(static_cast<locptype*>(info ? info->object : nullptr)), &name[1], name.length(),
            &m_settings.textSpec);
    invalidate();
}

// ---------------------------------------------------------------- properties

namespace {

using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeCharacter;
using components::kTypeInteger;
using components::kTypeList;
using components::PropertyRow;
using components::propertyRow;

using components::integerValue;

} // namespace

// A colour of the settings: read as an integer, set and the bar redrawn.
template <qcol TabSettings::*Colour>
constexpr PropertyRow<TabPaneObject> TabPaneObject::colourRow(qlong id, qlong text, qlong flags)
{
    // The field is a template argument, so the two lambdas can reach it without capturing anything
    // and one function serves the three colour rows.
    return { .row = propertyRow(id, text, kTypeInteger, flags),
        .read = [](TabPaneObject& pane,
                    EXTfldval& value) { return integerValue(value, static_cast<qlong>(pane.m_settings.*Colour)); },
        .write = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            pane.m_settings.*Colour = static_cast<qcol>(value.getLong());
            pane.invalidate();
            return 1;
        } };
}

// The tab bar's properties. The built-in rows are the web client's; the
// multi-level and scroll bar levels are answered (always 0) but not listed.
constexpr PropertyRow<TabPaneObject> TabPaneObject::kPropertyRows[] = {
    { .row = propertyRow(kPropFont, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontSize, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontStyle, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropTextColor, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropBackColor, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropForeColor, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropBackPattern, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropList, 4007, kTypeList, kFlagHidden),
        .read = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            // The read fills the value and returns its type, which tells the caller that a list
            // was given.
            pane.tabListInto(value);
            return fftList;
        },
        .write = [](TabPaneObject& pane, EXTfldval& value) { return pane.setTabList(value); } },
    { .row = propertyRow(kPropTabCount, 4000, kTypeInteger),
        .read = [](TabPaneObject& pane,
                    EXTfldval& value) { return integerValue(value, static_cast<qlong>(pane.m_tabs.size())); },
        .write = [](TabPaneObject& pane, EXTfldval& value) { return pane.setTabCount(value.getLong()); } },
    { .row = propertyRow(kPropCurrentTab, 4001, kTypeInteger),
        .read = [](TabPaneObject& pane, EXTfldval& value) { return integerValue(value, pane.m_settings.currentTab); },
        .write = [](TabPaneObject& pane, EXTfldval& value) { return pane.setCurrentTab(value.getLong()); } },
    colourRow<&TabSettings::hilightTextColor>(kPropHilightTextColor, 4002, 0x61000000),
    { .row = propertyRow(kPropTabText, 4003, kTypeCharacter, 0x400000),
        .read = [](TabPaneObject& pane, EXTfldval& value) { return pane.currentTabText(value, &Tab::text); },
        .write = [](TabPaneObject& pane, EXTfldval& value) { return pane.setCurrentTabText(value, &Tab::text); } },
    colourRow<&TabSettings::disabledColor>(kPropDisabledColor, 4006, 0x61000000),
    { .row = propertyRow(kPropPosition, 4010, kTypeInteger, components::kFlagHostConstants, 450, 453),
        .read =
            [](TabPaneObject& pane, EXTfldval& value) {
                // Until the load has ended there is no value to report, although
                // m_settings.position already holds one.
                return pane.m_loaded ? integerValue(value, pane.m_settings.position) : components::kReadNoValue;
            },
        .write = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            const qlong position = value.getLong();
            // A position outside kTop to kRight is answered like an accepted one but changes
            // nothing, so BarFrame keeps working with a side it knows.
            if (position < kTop || position > kRight)
                return 1;
            pane.m_settings.position = position;
            pane.invalidate();
            return 1;
        } },
    { .row = propertyRow(kPropStyle, 4011, kTypeInteger, components::kFlagOwnConstants, 5001, 5003),
        .read = [](TabPaneObject& pane, EXTfldval& value) { return integerValue(value, pane.m_settings.style); },
        .write = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            pane.m_settings.style = value.getLong();
            pane.invalidate();
            return 1;
        } },
    colourRow<&TabSettings::selectedTabColor>(kPropSelectedTabColor, 4012, 0x31000000),
    { .row = propertyRow(kPropFieldStyle, 0, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropTabTip, 4004, kTypeCharacter, 0x400000),
        .read = [](TabPaneObject& pane, EXTfldval& value) { return pane.currentTabText(value, &Tab::tip); },
        .write = [](TabPaneObject& pane, EXTfldval& value) { return pane.setCurrentTabText(value, &Tab::tip); } },
    { .row = propertyRow(kPropTabEnabled, 4005, kTypeBoolean),
        .read = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            const Tab* current = pane.currentTab();
            if (!pane.m_loaded || !current)
                return components::kReadNoValue;
            // The Boolean is given as 2 for enabled and 1 for disabled, whereas the tab list and
            // the inspector use 1 and 0.
            value.setBool(current->enabled ? 2 : 1);
            return fftBoolean;
        },
        .write = [](TabPaneObject& pane, EXTfldval& value) -> qlong {
            // Before the load has ended, or with no current tab, the write is dropped and still
            // answered 1. The tab list row has no such condition, so the state of the tabs can
            // arrive through it during the load.
            if (Tab* current = pane.currentTab(); pane.m_loaded && current) {
                current->enabled = value.getLong() != 0;
                pane.invalidate();
            }
            return 1;
        } },
    { .row = propertyRow(kPropMultiLevel, 0),
        .read = [](TabPaneObject& pane,
                    EXTfldval& value) { return pane.m_loaded ? integerValue(value, 0) : components::kReadNoValue; },
        .write = [](TabPaneObject& pane, EXTfldval&) -> qlong {
            // The value is not kept, which is why the read beside it gives 0; the write only
            // redraws the bar.
            pane.invalidate();
            return 1;
        },
        .listed = components::Listed::No },
    { .row = propertyRow(kPropScrollBar, 0),
        .read = [](TabPaneObject& pane,
                    EXTfldval& value) { return pane.m_loaded ? integerValue(value, 0) : components::kReadNoValue; },
        .write = [](TabPaneObject& pane, EXTfldval&) -> qlong {
            pane.invalidate();
            return 1;
        },
        .listed = components::Listed::No },
};

std::span<ECOproperty> TabPaneObject::propertyTable()
{
    return components::reportedTable<TabPaneObject>();
}

qlong TabPaneObject::propertyMessage(qlong message, EXTCompInfo* info)
{
    // Set answers 1 when it has no value to take.
    if (const std::optional<qlong> answer
        = components::answerProperty<TabPaneObject>(kPropertyRows, *this, message, info, { .setWithoutValue = 1 }))
        return *answer;
    // An empty optional means that no row answered the message, so the id goes on to the common
    // handling.
    return components::answerUnkeptId(message, info);
}

Tab* TabPaneObject::currentTab()
{
    // currentTab counts from 1 and m_tabs from 0. The value may lie outside the tabs, for instance
    // when it was set before the load ended, so it is checked here and the result can be null. The
    // pointer is into m_tabs and must not be kept across resize() or setTabList().
    const bool hasCurrent = m_settings.currentTab >= 1 && m_settings.currentTab <= static_cast<int>(m_tabs.size());
    return hasCurrent ? &m_tabs[static_cast<size_t>(m_settings.currentTab - 1)] : nullptr;
}

qlong TabPaneObject::currentTabText(EXTfldval& value, std::u32string Tab::*text)
{
    const Tab* current = currentTab();
    // The member pointer chooses between label and tip, so both properties share this check and
    // the one in setCurrentTabText().
    if (!m_loaded || !current)
        return components::kReadNoValue;
    setText(value, current->*text);
    return fftCharacter;
}

qlong TabPaneObject::setCurrentTabText(EXTfldval& value, std::u32string Tab::*text)
{
    if (Tab* current = currentTab(); m_loaded && current) {
        current->*text = textOf(value);
        // Only the label is painted; a changed tip needs no redraw because tooltip() reads it when
        // asked.
        if (text == &Tab::text)
            invalidate();
    }
    return 1;
}

qlong TabPaneObject::setTabList(EXTfldval& given)
{
    ffttype type = fftNone;
    given.getType(type, nullptr);
    // Anything but a list is answered 1 and leaves the tabs alone.
    if (type != fftList)
        return 1;
    EXTqlist list;
    given.getList(&list, qfalse);
    // The new tabs are built apart from m_tabs, which keeps its old content until all rows have
    // been read.
    std::vector<Tab> tabs;
    // At most as many tabs as $nosoftab allows.
    const qlong rows = std::min<qlong>(list.rowCnt(), kMaxTabs);
    // Rows and columns count from 1. Column 1 is the label, 2 the tip and 3 the enabled state, the
    // same order that tabListInto() writes.
    for (qlong row = 1; row <= rows; ++row) {
        Tab tab;
        EXTfldval cell;
        list.getColVal(row, 1, cell);
        tab.text = textOf(cell);
        EXTfldval tip;
        list.getColVal(row, 2, tip);
        tab.tip = textOf(tip);
        EXTfldval enabled;
        list.getColVal(row, 3, enabled);
        tab.enabled = enabled.getLong() != 0;
        tabs.push_back(std::move(tab));
    }
    m_tabs = std::move(tabs);
    // The vector already has this size, so no default tab is added; the call is there to pull the
    // current tab back. With tab 5 current and a list of 3 rows, tab 3 becomes current.
    resize(static_cast<int>(m_tabs.size()));
    return 1;
}

qlong TabPaneObject::setCurrentTab(qlong v)
{
    // The range is checked only after the load: until then the current tab may be set before the
    // tabs it refers to, so the number is taken as it comes.
    if (m_loaded && (v > static_cast<qlong>(m_tabs.size()) || v < 1))
        return 1;
    m_settings.currentTab = static_cast<qshort>(v);
    if (m_loaded) {
        // The label, tip and enabled state shown in the property inspector belong to the current
        // tab, so a new current tab changes all three.
        ECOupdatePropInsp(nullptr, kPropTabText);
        ECOupdatePropInsp(nullptr, kPropTabTip);
        ECOupdatePropInsp(nullptr, kPropTabEnabled);
    }
    invalidate();
    return 1;
}

qlong TabPaneObject::setTabCount(qlong v)
{
    // A count below 0 is refused like one above 50.
    if (v == static_cast<qlong>(m_tabs.size()) || v > kMaxTabs || v < 0)
        return 1;
    // New tabs get numbered defaults, and a shrink may move the current tab, both inside resize().
    resize(static_cast<int>(v));
    invalidate();
    return 1;
}

qlong TabPaneObject::methodCall(EXTCompInfo* info)
{
    // Without call information the id is 0, which matches neither method.
    const qlong id = info && info->params ? info->params->id : 0;
    if (!m_loaded)
        return 1;
    tag_EXTParamInfo* first = ECOfindParamNum(info, 1);
    // A missing parameter reads as 0, and as tabs count from 1 that is out of range like any other
    // wrong number.
    const qlong number = first && first->value ? EXTfldval(first->value).getLong() : 0;
    const bool inRange = number >= 1 && number <= static_cast<qlong>(m_tabs.size());
    if (id == kMethodIsTabEnabled) {
        EXTfldval result;
        // A number outside the tabs gives 0, the same answer as a disabled tab; the range test
        // stands first so that the index is used only when valid.
        result.setLong(inRange && m_tabs[static_cast<size_t>(number - 1)].enabled ? 1 : 0);
        ECOaddParam(info, &result, 0, fftInteger, 0, 0, 0);
    } else if (id == kMethodEnableTab) {
        tag_EXTParamInfo* second = ECOfindParamNum(info, 2);
        if (inRange && second && second->value) {
            const bool enable = EXTfldval(second->value).getLong() != 0;
            Tab& tab = m_tabs[static_cast<size_t>(number - 1)];
            // Setting the state a tab already has causes no redraw.
            if (tab.enabled != enable) {
                tab.enabled = enable;
                invalidate();
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- geometry

int TabPaneObject::fontHeight() const
{
    // The GDI call gets the address of a local copy, so this const method hands out no pointer
    // into m_settings; the next two methods do the same.
    GDItextSpecStruct textLook = m_settings.textSpec;
    return GDIfontHeight(&textLook.fnt);
}

int TabPaneObject::textWidth(const Tab& tab) const
{
    GDItextSpecStruct textLook = m_settings.textSpec;
    std::u32string text = tab.text;
    // The label is handed over as qchar, which must be as wide as char32_t for the cast to hold.
    return GDItextWidth(reinterpret_cast<qchar*>(text.data()), static_cast<qshort>(text.size()), &textLook);
}

int TabPaneObject::letterWidth() const
{
    GDItextSpecStruct textLook = m_settings.textSpec;
    // Vertical bars use the width of a 'W' where horizontal ones use the font height, as the
    // measure of a tab's depth.
    return GDIcharWidth(static_cast<qchar>('W'), &textLook);
}

int TabPaneObject::barThickness() const
{
    // Style 1 paints a filled band with room around the text, 19 pixels for a font height of 13;
    // the other styles have only an edge line.
    return m_settings.style == 1 ? fontHeight() + 6 : 1;
}

namespace {

// Coordinates along the bar and across it (from the bar's side) turned
// into client coordinates for the bar's position.
struct BarFrame {
    qlong position;
    int width;
    int height;
    POINT at(int along, int across) const
    {
        // Across 0 is the client's outermost pixel row or column on the bar's side and grows
        // inwards. In a client 30 high with the bar at the bottom, along 10 and across 0 give (10,
        // 29).
        switch (position) {
        case kBottom:
            return POINT { along, height - 1 - across };
        case kLeft:
            return POINT { across, along };
        case kRight:
            return POINT { width - 1 - across, along };
        default:
            return POINT { along, across };
        }
    }
    // The rectangle [along0, along1) x [across0, across1).
    RECT rect(int along0, int along1, int across0, int across1) const
    {
        // Both corners are taken as pixels inside the rectangle, since on a mirrored side they
        // swap places; min and max sort them and the 1 makes right and bottom exclusive again. For
        // a bar at the bottom of a client 30 high, rect(1, 50, 0, 5) has the corners (1, 29) and
        // (49, 25) and gives left 1, top 25, right 50, bottom 30.
        const POINT a = at(along0, across0);
        const POINT b = at(along1 - 1, across1 - 1);
        return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1 };
    }
};

BarFrame frameOf(HWND window, qlong position)
{
    RECT client {};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    return BarFrame { position, client.right, client.bottom };
}

} // namespace

// Element i belongs to tab i + 1, and there is one for each tab even if it lies beyond the
// window's end. Nothing is cached: the rectangles follow from the settings, the label widths and
// the client size at the time of the call.
std::vector<RECT> TabPaneObject::tabRectangles(HDC) const
{
    // Extents along the bar first, then the hit depth across it.
    const bool vertical = m_settings.vertical();
    const bool far = m_settings.farSide();
    const int fh = fontHeight();
    const int wW = letterWidth();
    const int current = m_settings.currentTab;
    const BarFrame frame = frameOf(m_window, m_settings.position);
    std::vector<RECT> rects;
    // Carries the layout from one tab to the next. In style 2 it is set before the current tab is
    // widened, so choosing another tab does not move the neighbours.
    int next = 0;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        const int tw = textWidth(m_tabs[i]);
        const bool isCurrent = static_cast<int>(i) + 1 == current;
        int start = 0;
        int end = 0;
        switch (m_settings.style) {
        case 2:
            if (vertical) {
                // Down the side a tab is twice its label's width long, with one pixel left between
                // tabs. Labels 40 wide give 2 to 82 and then 83 to 163; the current one reaches
                // out on both ends.
                start = i == 0 ? 2 : next + 1;
                end = start + 2 * tw;
                next = end;
                if (isCurrent) {
                    start -= 3;
                    end += 2;
                }
            } else {
                // For labels 40 wide the first tab is 3 to 51 and next is 50, so the second starts
                // at 51, directly beside it. If the first is current it grows to 1 to 53 and
                // overlaps its neighbour by two pixels.
                const int previousRight = i == 0 ? 2 : next;
                start = previousRight + 1;
                end = previousRight + tw + 8 + 1;
                next = end - 1;
                if (isCurrent) {
                    start -= 2;
                    end += 2;
                }
            }
            break;
        case 3:
            // Tabs of this style touch: with labels 40 wide on a horizontal bar the first runs
            // from 1 to 62 and the second starts at 62.
            start = i == 0 ? (vertical ? 0 : 1) : next;
            end = start + (vertical ? 2 * tw : tw + 21);
            next = end;
            break;
        default:
            start = i == 0 ? 1 : next;
            end = start + (vertical ? 2 * tw : tw + 22);
            next = end;
            break;
        }
        // The depth is for the hit test; drawTab() works out its own depths and takes only the
        // extent along the bar from these rectangles.
        int across0 = 0;
        int across1 = 0;
        switch (m_settings.style) {
        case 2:
            across1 = vertical ? wW + (far ? 9 : 11) : fh + (far ? 9 : 7);
            break;
        case 3:
            across1 = vertical ? wW + (far ? 6 : 5) : fh + 3;
            if (vertical) {
                // The hit area is moved 4 pixels out over the client's edge and reaches 4 pixels
                // deeper than the base depth.
                across0 = -4;
                across1 += 4;
            }
            break;
        default:
            // On the far side the band keeps 5 pixels from the edge. drawBar() and drawTab() use
            // the same 5, and the three have to stay equal.
            across0 = far ? 5 : 0;
            across1 = vertical ? barThickness() + wW + 5 : 2 * fh + 8;
            break;
        }
        rects.push_back(frame.rect(start, end, across0, across1));
    }
    return rects;
}

// Gives the 1-based tab under the point, or 0 for none. Where a widened current tab overlaps its
// neighbour, the lower number wins: in style 2 with labels 40 wide and tab 2 current, x = 50 lies
// in both and gives tab 1.
int TabPaneObject::tabAt(HDC dc, POINT point) const
{
    const std::vector<RECT> rects = tabRectangles(dc);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (PtInRect(&rects[i], point))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// ---------------------------------------------------------------- painting

void TabPaneObject::drawBar(HDC dc) const
{
    const BarFrame frame = frameOf(m_window, m_settings.position);
    // The length is measured along the bar, so it is the client height for a bar on the left or
    // right.
    const int length = m_settings.vertical() ? frame.height : frame.width;
    if (m_settings.style == 1) {
        const int offset = m_settings.farSide() ? 5 : 0;
        const int thick = barThickness();
        const RECT band = frame.rect(0, length, offset, offset + thick);
        // Pattern 0 is a solid fill in the foreground colour; other numbers go to GDIcreateBrush.
        const bool plain = m_settings.backPattern == 0;
        HBRUSH brush = plain ? CreateSolidBrush(real(m_settings.foreColor))
                             : static_cast<HBRUSH>(GDIcreateBrush(m_settings.backPattern));
        // GDI paints a monochrome pattern brush with the context's text and background colours, so
        // both are set for the fill and put back after it.
        const COLORREF oldText = SetTextColor(dc, real(m_settings.foreColor));
        const COLORREF oldBack = SetBkColor(dc, real(m_settings.backColor));
        FillRect(dc, &band, brush);
        SetTextColor(dc, oldText);
        SetBkColor(dc, oldBack);
        DeleteObject(brush);
        // Light lines on the outer edge and the start and a dark one on the inner edge make the
        // band look raised.
        line(dc, frame.at(0, offset), frame.at(length, offset), kLightEdge);
        line(dc, frame.at(0, offset + thick - 1), frame.at(0, offset), kLightEdge);
        line(dc, frame.at(0, offset + thick - 1), frame.at(length, offset + thick - 1), kDarkEdge);
        line(dc, frame.at(0, offset + thick), frame.at(length, offset + thick), 0, true);
        // The shadow lines lie just inside the black line, and each starts one pixel later and one
        // deeper than the one before. With a band of 19 and no offset they are at across 20, 21
        // and 22 and begin at 2, 3 and 4, which slants the shadow's corner.
        for (int k = 0; k < 3; ++k)
            line(dc, frame.at(2 + k, offset + thick + 1 + k), frame.at(length, offset + thick + 1 + k), kShadows[k]);
        return;
    }
    // The other styles have no band, only a line on the outermost pixels and, except for style 2
    // on the far side, a black one beside it.
    line(dc, frame.at(1, 0), frame.at(length + 1, 0), real(m_settings.farSide() ? kSystemHighlight : kSystemLight));
    if (!m_settings.farSide() || m_settings.style == 3)
        line(dc, frame.at(1, 1), frame.at(length + 2, 1), 0, true);
}

// Draws one tab over whatever is there, so the order of calls in paint() decides which tab lies on
// top. The index counts from 0 and must be valid for both m_tabs and rects; selected also covers a
// tab that is merely pressed.
void TabPaneObject::drawTab(HDC dc, int index, bool selected, const std::vector<RECT>& rects) const
{
    const Tab& tab = m_tabs[static_cast<size_t>(index)];
    const BarFrame frame = frameOf(m_window, m_settings.position);
    const bool vertical = m_settings.vertical();
    const RECT& hit = rects[static_cast<size_t>(index)];
    // The extent along the bar comes from the hit rectangle, already widened for the current tab;
    // the side across it is not used here.
    const int start = vertical ? hit.top : hit.left;
    const int end = vertical ? hit.bottom : hit.right;
    const int fh = fontHeight();
    const int wW = letterWidth();
    const int th = fh;
    const int tw = textWidth(tab);
    const int thick = barThickness();
    // Only the band of style 1 is set off from the edge on the far side, so the other styles
    // measure from 0.
    const int offset = m_settings.style == 1 && m_settings.farSide() ? 5 : 0;
    const qcol tabColour = selected ? m_settings.selectedTabColor : m_settings.foreColor;

    // Takes (along, across) pairs, so one shape serves all four sides. The region has to be
    // deleted like the brush, since FillRgn takes over neither.
    auto fillPolygon = [&](const std::vector<std::pair<int, int>>& points, qcol colour) {
        std::vector<POINT> device;
        device.reserve(points.size());
        for (const auto& [along, across] : points)
            device.push_back(frame.at(along, across));
        // GDI regions leave out pixels on their right and bottom borders; the outlines drawn after
        // the fill cover that edge.
        HRGN region = CreatePolygonRgn(device.data(), static_cast<int>(device.size()), WINDING);
        const bool plain = m_settings.backPattern == 0;
        HBRUSH brush
            = plain ? CreateSolidBrush(real(colour)) : static_cast<HBRUSH>(GDIcreateBrush(m_settings.backPattern));
        const COLORREF oldText = SetTextColor(dc, real(colour));
        const COLORREF oldBack = SetBkColor(dc, real(m_settings.backColor));
        FillRgn(dc, region, brush);
        SetTextColor(dc, oldText);
        SetBkColor(dc, oldBack);
        DeleteObject(brush);
        DeleteObject(region);
    };
    // Joins the points without closing the shape. A segment's missing end pixel is drawn as the
    // start of the next one, and the very last point stays undrawn; callers that need it aim one
    // pixel further. The shift moves the whole path deeper, for shadows.
    auto path = [&](const std::vector<std::pair<int, int>>& points, COLORREF colour, int shift, bool defaultPen) {
        for (size_t i = 0; i + 1 < points.size(); ++i)
            line(dc, frame.at(points[i].first, points[i].second + shift),
                frame.at(points[i + 1].first, points[i + 1].second + shift), colour, defaultPen);
    };

    int textAlong = start + 10;
    int textAcross = 3;
    switch (m_settings.style) {
    case 2: {
        // The depth at which the two corners start to be cut. With a font height of 13 on a
        // horizontal bar it is 16, or 18 when selected, and the tab's edge lies 2 deeper.
        const int e = vertical ? th + (selected ? 7 : 5) : fh + (selected ? 5 : 3);
        const std::vector<std::pair<int, int>> shape
            = { { start, 2 }, { end - 1, 2 }, { end - 1, e }, { end - 3, e + 2 }, { start + 2, e + 2 }, { start, e } };
        // Paints over the bar's outermost line across the tab's width, so that the selected tab
        // looks joined to the area beyond the bar. This needs drawBar() to have run first.
        if (selected)
            line(dc, frame.at(start, 0), frame.at(end, 0), real(m_settings.selectedTabColor));
        fillPolygon(shape, tabColour);
        path({ { start, selected ? 0 : 2 }, { start, e } }, real(kSystemHighlight), 0, false);
        // Since the last point is not drawn, ending at -1 or 1 makes the line stop on across 0 or
        // 2, level with the highlight line on the other side.
        path({ { start, e }, { start + 2, e + 2 }, { end - 3, e + 2 }, { end - 1, e }, { end - 1, selected ? -1 : 1 } },
            real(kSystemDark), 0, false);
        path({ { start + 2, e + 1 }, { end - 3, e + 1 } }, real(kSystemLight), 0, false);
        path({ { end - 2, e }, { end - 2, selected ? -1 : 1 } }, real(kSystemLight), 0, false);
        // The selected tab starts two pixels earlier than it would otherwise, so adding 5 instead
        // of 3 keeps the label at the same place along the bar.
        textAlong = start + (selected ? 5 : 3);
        textAcross = vertical ? (selected ? 6 : 4) : (selected ? 3 : 5);
        break;
    }
    case 3: {
        std::vector<std::pair<int, int>> shape;
        // A vertical tab slants at both ends, by the font height less 4; a horizontal one slants
        // only at its start, by 7 pixels, and ends straight.
        if (vertical)
            shape = { { start, 2 }, { end - 1, 2 }, { end - 1 - th + 4, th + 5 }, { start + th - 4, th + 5 } };
        else
            shape = { { start, 2 }, { end - 1, 2 }, { end - 1, fh + 3 }, { start + 7, fh + 3 } };
        if (selected)
            line(dc, frame.at(start, 0), frame.at(end, 0), real(m_settings.selectedTabColor));
        fillPolygon(shape, tabColour);
        std::vector<std::pair<int, int>> outline = shape;
        // The first corner is repeated because path() does not close the shape itself.
        outline.push_back(shape.front());
        path(outline, real(kSystemDark), 0, false);
        // Goes over the slanted start edge once more, so it has to follow the dark outline.
        if (selected)
            path({ shape[3], shape[0] }, real(kSystemHighlight), 0, false);
        textAcross = vertical ? 4 : 2;
        break;
    }
    default: {
        // Only a selected tab has a shape of its own in this style; the others are just their
        // label and separators on the band.
        if (selected) {
            const int depth = vertical ? thick + wW : 2 * fh + 3;
            const int o = offset;
            // The shape fills the band's depth at full width and then narrows by about 10 pixels
            // on each side down to its own depth.
            fillPolygon({ { start + 1, o + 1 }, { end - 1, o + 1 }, { end - 1, o + thick }, { end - 11, o + depth },
                            { start + 10, o + depth }, { start + 1, o + thick + 1 } },
                tabColour);
            const std::vector<std::pair<int, int>> edge
                = { { start, o + thick }, { start + 10, o + depth }, { end - 11, o + depth }, { end - 1, o + thick } };
            path({ edge[0], edge[1] }, kLightEdge, 0, false);
            path({ edge[1], edge[2], edge[3] }, kDarkEdge, 0, false);
            // The black line and the three shadows repeat the edge 1 to 4 pixels deeper, on the
            // near side only, as a continuation of those drawn under the band.
            if (!m_settings.farSide()) {
                path(edge, 0, 1, true);
                for (int k = 0; k < 3; ++k)
                    path(edge, kShadows[k], 2 + k, false);
            }
            // On a horizontal bar the label of the selected tab moves one font height inwards,
            // into the part that hangs out of the band.
            textAcross = o + (vertical ? thick / 3 : fh);
        } else {
            textAcross = offset + 3;
        }
        // The separator at the tab's end.
        line(dc, frame.at(end - 1, offset + 1), frame.at(end - 1, offset + thick - 1), kDarkEdge);
        line(dc, frame.at(end, offset + 1), frame.at(end, offset + thick - 1), kLightEdge);
        break;
    }
    }

    // The text: the highlight colour when selected, the disabled colour for
    // a disabled tab; turned on a vertical bar.
    GDItextSpecStruct textLook = m_settings.textSpec;
    // Disabled is tested first, so a disabled tab keeps its colour even when it is the current
    // one.
    textLook.textColor = !tab.enabled ? m_settings.disabledColor
        : selected                    ? m_settings.hilightTextColor
                                      : textLook.textColor;
    std::vector<qchar> text;
    POINT origin {};
    if (vertical) {
        // Turned text: -90 runs up from the given top plus the text's
        // width, -270 runs down one line height right of the given x.
        const bool left = m_settings.position == kLeft;
        // The digits are the angle in hexadecimal as a 16-bit two's complement number: FFA6 is
        // 65446 - 65536 = -90, and FEF2 is 65266 - 65536 = -270.
        const char* angle = left ? "0000FFA6" : "0000FEF2";
        // The turn is written into the text as a prefix of two control codes, eight digits and
        // '#'. It counts towards request.length, and kJstHexParameters below belongs to this form
        // of the number.
        text.push_back(27);
        text.push_back(11);
        for (const char* c = angle; *c; ++c)
            text.push_back(static_cast<qchar>(*c));
        text.push_back('#');
        // Centres the label along the tab: from 2 to 82 with a label 40 wide, the top is 2 + (80 -
        // 40) / 2 = 22.
        const int top = start + (end - start - tw) / 2;
        const POINT corner = frame.at(0, textAcross);
        origin = POINT { left ? corner.x : corner.x - fh, top };
    } else {
        // Text is placed by its top. At the bottom the distance is counted upwards, so a font
        // height is added to leave the text's lower side, not its top, at textAcross.
        origin = frame.at(textAlong, textAcross + (m_settings.farSide() ? fh : 0));
    }
    for (char32_t c : tab.text)
        text.push_back(static_cast<qchar>(c));
    GDIdrawTextStruct request {};
    request.dc = dc;
    request.x = origin.x;
    request.y = origin.y;
    // The request only points at the local vector and text look, which both live until the draw
    // call below has returned.
    request.text = text.data();
    request.length = static_cast<qushort>(text.size());
    request.textSpec = &textLook;
    request.flags = kJstNoColumns | kJstHexParameters;
    // Without this the text would be drawn with a filled box behind it, over the tab's colour.
    SetBkMode(dc, TRANSPARENT);
    GDIdrawTextJst(&request);
}

// Builds the whole picture in memory and copies it in one step, so the overlapping redraws of tabs
// never show as flicker.
void TabPaneObject::paint()
{
    RECT client {};
    GetClientRect(m_window, &client);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen, because a new memory context holds a monochrome one
    // and would give a bitmap without colours. The minimum of 1 covers an empty client area.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(1, client.right), std::max<int>(1, client.bottom));
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    HBRUSH back = CreateSolidBrush(real(m_settings.backColor));
    FillRect(memory, &client, back);
    DeleteObject(back);
    drawBar(memory);
    const std::vector<RECT> rects = tabRectangles(memory);
    const int current = m_settings.currentTab;
    // A press on another bar, or one whose pointer has left the tab, counts as none here.
    const int pressed = g_press.window == m_window && g_press.looksPressed ? g_press.tab : 0;
    for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i)
        drawTab(memory, i, i + 1 == current || i + 1 == pressed, rects);
    // The current and the pressed tab are drawn a second time so that their wider shapes and
    // shadows lie over the neighbours drawn after them; the pressed one ends on top.
    if (current >= 1 && current <= static_cast<int>(m_tabs.size()))
        drawTab(memory, current - 1, true, rects);
    if (pressed >= 1 && pressed <= static_cast<int>(m_tabs.size()))
        drawTab(memory, pressed - 1, true, rects);

    WNDpaintStruct paintState {};
    WNDbeginPaint(m_window, &paintState);
    BitBlt(paintState.dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The designer's handles go on after the copy, which would otherwise cover them.
    ECOdrawMultiKnobs(m_window, paintState.dc);
    WNDendPaint(m_window, &paintState);
    // The bitmap must leave the context before it can be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// ---------------------------------------------------------------- input

void TabPaneObject::mouse(qlong message, LPARAM lParam)
{
    // The casts keep the sign, since a captured mouse can be left of or above the window: a low
    // word of 0xFFFB is -5 and not 65531.
    const POINT point { static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF) };
    if (message == WM_LBUTTONDOWN) {
        if (ECOisDesign(m_window))
            return;
        const int tab = tabAt(nullptr, point);
        // A press on the current tab starts nothing, so clicking it again sends no event.
        if (tab == 0 || tab == m_settings.currentTab || !m_tabs[static_cast<size_t>(tab - 1)].enabled || !m_enabled)
            return;
        // With the capture, moves and the release reach this window even when the pointer is
        // outside it.
        WNDsetCapture(m_window, kWNDcaptureMouse);
        g_press = PressState { m_window, tab, tabRectangles(nullptr)[static_cast<size_t>(tab - 1)], true };
        invalidate();
        // Paints now instead of waiting for the queue, so the tab looks pressed straight away.
        UpdateWindow(m_window);
        return;
    }
    // Moves and releases count only for a press that began on this bar and still holds the
    // capture.
    if (g_press.window != m_window || !WNDhasCapture(m_window, kWNDcaptureMouse))
        return;
    const bool inside = PtInRect(&g_press.rect, point) != 0;
    if (message == WM_MOUSEMOVE) {
        // Repaints only when the pointer crosses the tab's border, not on every move.
        if (inside != g_press.looksPressed) {
            g_press.looksPressed = inside;
            // The whole bar: a selected tab is drawn beyond its hit
            // rectangle, up to the bar's edge.
            InvalidateRect(m_window, nullptr, FALSE);
            WNDredrawWindow(WNDgetParent(m_window), nullptr, nullptr, 44);
            UpdateWindow(m_window);
        }
        return;
    }
    if (message != WM_LBUTTONUP)
        return;
    WNDreleaseCapture(kWNDcaptureMouse);
    // The number is taken out before g_press is cleared in the next step. Clearing comes before
    // the event is sent, so code run by the event finds no press in progress.
    const int tab = g_press.tab;
    g_press = PressState {};
    invalidate();
    // Letting go outside the tab cancels the press: the bar has been redrawn in its old state and
    // no event is sent.
    if (!inside)
        return;
    // The current tab is changed before the event, so a handler that reads the property gets the
    // new number.
    m_settings.currentTab = static_cast<qshort>(tab);
    WNDredrawWindow(WNDgetParent(m_window), nullptr, nullptr, 44);
    EXTfldval number;
    number.setLong(tab);
    ECOsendEvent(m_window, kEventClick, &number, 1, 1);
}

void TabPaneObject::tooltip(LPARAM lParam)
{
    auto* record = reinterpret_cast<tTULBtip*>(lParam);
    if (!record || ECOisDesign(m_window))
        return;
    const POINT point { record->point.x, record->point.y };
    const int tab = tabAt(nullptr, point);
    // Returning here leaves the record untouched, with show not set by this object.
    if (tab == 0)
        return;
    const RECT hit = tabRectangles(nullptr)[static_cast<size_t>(tab - 1)];
    // The record's area includes its right and bottom edges while a RECT leaves them out, hence
    // the 1: a hit from 1 to 63 becomes 1 to 62.
    record->area = qrect { hit.left, hit.top, hit.right - 1, hit.bottom - 1 };
    // The tip goes just outside the bar, past the tab: above a bar at the
    // bottom and left of one on the right, so that it covers no tab.
    switch (m_settings.position) {
    case kBottom:
        // Only the coordinate across the bar is moved; along it the tip stays at the pointer.
        record->point.y = static_cast<qshort>(hit.top - 4);
        record->placement = kTooltipAboveRight;
        break;
    case kLeft:
        record->point.x = static_cast<qshort>(hit.right + 4);
        break;
    case kRight:
        record->point.x = static_cast<qshort>(hit.left - 4);
        record->placement = kTooltipBelowLeft;
        break;
    default:
        record->point.y = static_cast<qshort>(hit.bottom + 4);
        break;
    }
    const std::u32string& tip = m_tabs[static_cast<size_t>(tab - 1)].tip;
    // The tip is cut to 255 characters.
    record->text.set(reinterpret_cast<const qchar*>(tip.data()), static_cast<qshort>(std::min<size_t>(tip.size(), 255)),
        kCsetStandard);
    record->show = 1;
}

void TabPaneObject::tabListInto(EXTfldval& value) const
{
    EXTqlist list(listOrdinary);
    str31 column;
    // The three columns are label, tip and enabled state, in the order setTabList() reads them
    // back; changing one side alone would mix up the stored lists.
    list.addCol(fftCharacter, 0, 255, &column);
    list.addCol(fftCharacter, 0, 255, &column);
    list.addCol(fftInteger, 0, 0, &column);
    for (size_t row = 0; row < m_tabs.size(); ++row) {
        // insertRow gives the number of the new row, which the three putColVal calls need.
        const qlong line = list.insertRow(0, nullptr, 0);
        EXTfldval cell;
        setText(cell, m_tabs[row].text);
        list.putColVal(line, 1, cell);
        setText(cell, m_tabs[row].tip);
        list.putColVal(line, 2, cell);
        cell.setLong(m_tabs[row].enabled ? 1 : 0);
        list.putColVal(line, 3, cell);
    }
    value.setList(&list, qtrue);
}

void TabPaneObject::newDesignObject()
{
    EXTfldval value;
    // The starting look is set as properties on the host's side, not in m_settings: a grey solid
    // band, as pattern 0 is solid in drawBar(), with white text.
    value.setLong(0x777777);
    ECOsetProperty(m_window, kPropForeColor, value);
    value.setLong(0);
    ECOsetProperty(m_window, kPropBackPattern, value);
    value.setLong(0xFFFFFF);
    ECOsetProperty(m_window, kPropTextColor, value);
    // The dialog font: "MS Shell Dlg", 8 points.
    qfnt font = components::defaultFieldFont();
    value.setLong(font.size);
    ECOsetProperty(m_window, kPropFontSize, value);
    qchar name[64] = {};
    const qshort length = GDIgetFontName(&font, name, 63);
    // A negative length from the name lookup is turned into an empty name.
    value.setChar(reinterpret_cast<const qulong*>(name), std::max<qshort>(length, 0));
    ECOsetProperty(m_window, kPropFont, value);
}

qlong TabPaneObject::inspector(qlong message, EXTCompInfo* info)
{
    const qlong id = info && info->params ? info->params->id : 0;
    const bool tabProperty = id == kPropTabText || id == kPropTabTip || id == kPropTabEnabled;
    // Only the tab count, the current tab and the three properties of that tab are dealt with
    // here; 0 leaves the rest alone.
    if (id != kPropCurrentTab && id != kPropTabCount && !tabProperty)
        return 0;
    const int count = static_cast<int>(m_tabs.size());
    const bool hasCurrent = m_settings.currentTab >= 1 && m_settings.currentTab <= count;
    // The answer is 1 just for a label, tip or enabled state while no tab is current.
    if (message == kMsgInspectorCanEdit)
        return tabProperty && !hasCurrent ? 1 : 0;
    if (message == kMsgInspectorAssign) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return 0;
        EXTfldval given(param->value);
        const qlong v = given.getLong();
        // Unlike the property writes, a refused value is answered 0 here, and it is refused before
        // anything has been stored.
        if (id == kPropTabCount) {
            if (v < 0 || v > kMaxTabs || v == count)
                return 0;
            resize(static_cast<int>(v));
        } else if (id == kPropCurrentTab) {
            if (v < 1 || v > count)
                return 0;
            m_settings.currentTab = static_cast<qshort>(v);
        } else {
            if (!hasCurrent)
                return 0;
            Tab& tab = m_tabs[static_cast<size_t>(m_settings.currentTab - 1)];
            if (id == kPropTabText)
                tab.text = textOf(given);
            else if (id == kPropTabTip)
                tab.tip = textOf(given);
            else
                tab.enabled = v != 0;
        }
        // The designer keeps the property; the stored tab list follows.
        EXTfldval stored;
        // Label, tip and state exist on the host's side only as part of the tab list, so a change
        // to one of them, or to the number of tabs, stores the whole list anew. A new current tab
        // alone does not alter the list.
        if (tabProperty || id == kPropTabCount) {
            EXTfldval list;
            tabListInto(list);
            ECOsetProperty(m_window, kPropList, list);
        }
        // Count and current tab are also stored under their own ids; the properties of a single
        // tab are already in the list.
        if (!tabProperty) {
            stored.setLong(v);
            ECOsetProperty(m_window, static_cast<qshort>(id), stored);
        }
        invalidate();
        return 1;
    }
    // The value query.
    EXTfldval out;
    // Integer fits the count, the current tab and the enabled state, given as 1 or 0; only label
    // and tip change it to character.
    qshort type = fftInteger;
    if (id == kPropTabCount) {
        out.setLong(count);
    } else if (id == kPropCurrentTab) {
        out.setLong(m_settings.currentTab);
    } else {
        if (!hasCurrent)
            return 0;
        const Tab& tab = m_tabs[static_cast<size_t>(m_settings.currentTab - 1)];
        if (id == kPropTabEnabled) {
            out.setLong(tab.enabled ? 1 : 0);
        } else {
            setText(out, id == kPropTabText ? tab.text : tab.tip);
            type = fftCharacter;
        }
    }
    ECOaddParam(info, &out, 0, type, 0, 0, 0);
    return 1;
}

qlong TabPaneObject::handleMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*, bool& handled)
{
    // Assumed handled until the end: a case that returns has answered the message, and one that
    // breaks falls through to the lines that clear the flag.
    handled = true;
    switch (message) {
    case WM_PAINT:
        paint();
        return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        mouse(message, lParam);
        return 1;
    case kMsgEnabled:
        m_enabled = true;
        return 1;
    case kMsgDisabled:
        m_enabled = false;
        return 1;
    // This message and the text look below are acted on but still reported as not handled, so the
    // caller goes on with them. Before the load has ended they are skipped, because
    // propertyLoadEnded() reads the same settings itself.
    case kMsgColoursChanged:
        if (m_loaded) {
            readHostColours();
            invalidate();
        }
        break;
    case kMsgTextSpec:
        if (m_loaded && lParam) {
            // lParam is the address of a complete GDItextSpecStruct; it is copied whole and
            // replaces the look made from properties and style.
            std::memcpy(&m_settings.textSpec, reinterpret_cast<const void*>(lParam), sizeof(GDItextSpecStruct));
            invalidate();
        }
        break;
    case kMsgTooltip:
        // Other uses of the tooltip message are left to the caller.
        if (wParam == kTooltipAskObject) {
            tooltip(lParam);
            return 1;
        }
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}

} // namespace rondix
