/*
 * Keeps a row of tabs made from a comma-separated list of names, centres it at the top of its
 * window, draws it and reports clicks to the host. Window messages arrive in wndProc, which sends
 * property messages on to a table of rows whose functions call the setters. While the host loads
 * properties, names and states are only stored; the end of the load runs buildTabs, which makes
 * the tabs and calls layout. Painting and hit testing both walk the shown tabs from stripRect by
 * their widths, so they must be changed together.
 */
#include "tab_strip.h"

#include "tabstrip_adapter.h"

#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxText = 255;
constexpr size_t kMaxCaption = 80;

// Host colours: 0x80000000 plus an index into the host's colour table.
constexpr qulong kColourTabFace = 0x80000005;
constexpr qulong kColourDisabledText = 0x80000025;
constexpr qulong kColourHiddenText = 0x80000029;
constexpr qulong kColourPage = 0x80000033;
constexpr qulong kColourShadow = 0x80000034;
constexpr qulong kColourHighlight = 0x80000035;

constexpr qlong kThemePartTab = 8;
// Disabled and raised are separate bits, so drawTab can add them: 8 + 1 = 9 for both.
constexpr qlong kThemeStateDisabled = 8;
constexpr qlong kThemeStateRaised = 1;
constexpr qlong kThemeStatePage = 0x200000;
constexpr qlong kThemeBackground = 254;

// The record the host's border painter takes: border type, pen (width,
// pattern, colour with its last byte), and the colours of the border.
struct WNDborderStruct {
    // The painter gets this record by address, so the order and sizes of the fields are fixed.
    qlong borderType = 0;
    qlong penWidth = 0;
    qshort penPattern = 0;
    qulong penColour = 0;
    qulong colours[4] = {};
};

RECT toRect(const qrect& rect)
{
    return RECT { static_cast<LONG>(rect.left), static_cast<LONG>(rect.top), static_cast<LONG>(rect.right),
        static_cast<LONG>(rect.bottom) };
}

// PtInRect: a point on the right or bottom edge lies outside.
bool pointIn(const qrect& rect, qlong x, qlong y)
{
    // The strip's own right and bottom edges are its last pixels, so these do not count as hits: a
    // strip from 40 to 159 is missed at x = 159.
    const RECT r = toRect(rect);
    return PtInRect(&r, POINT { static_cast<LONG>(x), static_cast<LONG>(y) }) != FALSE;
}

// A record address that came in the entry's lParam.
template <class Record> Record* recordAt(intptr_t lParam)
{
    return reinterpret_cast<Record*>(lParam);
}

// The text passes through a str255, so at most 255 characters come back.
std::string textOf(EXTfldval& value)
{
    str255 text;
    value.getChar(text, 0);
    return std::string(text.cstring(), text.length());
}

// GDIlineTo draws from the current position, which therefore has to be set first.
void lineFromTo(void* context, qlong x1, qlong y1, qlong x2, qlong y2)
{
    MoveToEx(static_cast<HDC>(context), static_cast<int>(x1), static_cast<int>(y1), nullptr);
    GDIlineTo(context, x2, y2);
}

} // namespace

// One colour shared by all strips. It stays at the host colour until eraseBackground samples a
// themed page, and WNDM_COLORQUERY answers with it.
qulong& tabStripPageColour()
{
    static qulong colour = kColourPage;
    return colour;
}

// Takes the first names from a string resource but builds no tabs yet; that happens at the end of
// a property load or when names are set.
TabStrip::TabStrip(void* window)
    : m_window(window)
{
    char names[kMaxText + 1] = {};
    RESloadString(ECOglobals().moduleInstance, 7000, names, sizeof names);
    m_names = names;
    if (const qfnt* font = ECOstandardFont(3))
        m_textSpec.font = *font;
    m_designMode = window != nullptr && ECOisDesign(window);
}

// Writes one group for each tab, closed by ';', with H for hidden and D for disabled. Three tabs
// of which the second is hidden and the third is both give ";H;HD;". buildTabs reads the same form
// back, so the two must agree.
std::string TabStrip::stateText() const
{
    std::string text;
    for (const TabEntry& tab : m_tabs) {
        if (!tab.visible)
            text += 'H';
        if (!tab.enabled)
            text += 'D';
        text += ';';
    }
    return text.substr(0, kMaxText);
}

// Tabs are numbered from 1, so 0 finds nothing and serves as "no tab" throughout. The pointer
// holds only until buildTabs next refills the list.
TabEntry* TabStrip::tabNumbered(qlong number)
{
    for (TabEntry& tab : m_tabs) {
        if (tab.number == number)
            return &tab;
    }
    return nullptr;
}

// Makes all tabs anew, so their states survive only through m_props, which setNames fills
// beforehand. During a property load it does nothing, and the end of the load calls it again.
void TabStrip::buildTabs()
{
    if (loading())
        return;
    m_tabs.clear();
    if (!m_names.empty()) {
        try {
            // An empty name still makes a tab: "A,,B" gives three, and a comma at the end adds an
            // empty last one.
            size_t start = 0;
            qlong number = 1;
            while (true) {
                const size_t comma = m_names.find(',', start);
                TabEntry tab;
                tab.number = number++;
                tab.caption = m_names.substr(start, comma == std::string::npos ? std::string::npos : comma - start)
                                  .substr(0, kMaxCaption);
                // Measured after the caption is cut to its limit, with the inset added on both
                // sides.
                tab.width = GDItextWidth(tab.caption.data(), static_cast<qshort>(tab.caption.size()), &m_textSpec.font)
                    + 2 * m_textInset;
                m_tabs.push_back(std::move(tab));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory leaves no tabs instead of part of the list; the layout below
            // still runs and gives a width of 0.
            m_tabs.clear();
        }
    }
    // Pending states, character by character from the first tab.
    size_t tabIndex = 0;
    // With ";H;" the first ';' moves on to the second tab, which the H then hides. Letters beyond
    // the last tab are ignored.
    for (char letter : m_props) {
        if (letter == ';')
            ++tabIndex;
        else if (tabIndex < m_tabs.size() && letter == 'D')
            m_tabs[tabIndex].enabled = 0;
        else if (tabIndex < m_tabs.size() && letter == 'H')
            m_tabs[tabIndex].visible = 0;
    }
    // The states are used up here, so a later build does not apply them again.
    m_props.clear();
    layout();
}

// Has to run after a change of widths, visibility or window size, because stripRect, and with it
// painting and hit testing, relies on the two results stored here.
void TabStrip::layout()
{
    m_totalWidth = 0;
    for (const TabEntry& tab : m_tabs) {
        if (shown(tab))
            m_totalWidth += tab.width;
    }
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // The right edge is the last pixel inside, hence the + 1: a client from 0 to 199 with 120
    // pixels of tabs gives (199 - 0 - 120 + 1) / 2 = 40. Tabs wider than the window give a
    // negative offset and run out on both sides.
    m_leftOffset = (client.right - client.left - m_totalWidth + 1) / 2;
}

qrect TabStrip::stripRect() const
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    return qrect { m_leftOffset, client.top, m_leftOffset + m_totalWidth - 1, client.top + m_tabHeight - 1 };
}

qlong TabStrip::hitTest(qlong x, qlong y) const
{
    const qrect strip = stripRect();
    if (!pointIn(strip, x, y))
        return 0;
    qlong left = strip.left;
    for (const TabEntry& tab : m_tabs) {
        if (!shown(tab))
            continue;
        // The margins leave a dead zone between neighbours: a tab of width 50 that starts at 40 is
        // hit from x = 42 to x = 86.
        if (pointIn(qrect { left + 2, strip.top + 2, left + tab.width - 3, strip.bottom - 2 }, x, y))
            return tab.number;
        // Tabs that are not shown were skipped above and take no room, just as in paint.
        left += tab.width;
    }
    return 0;
}

void TabStrip::setPressed(TabEntry& tab, bool pressed, bool showAtOnce)
{
    // Mouse moves within the same tab end here and cause no repainting.
    if ((tab.pressed != 0) == pressed)
        return;
    tab.pressed = pressed ? 1 : 0;
    qrect strip = stripRect();
    WNDinvalidateRect(m_window, &strip);
    if (showAtOnce)
        WNDhostQuery216(m_window); // the host's update-window slot
}

// Reports the number but leaves m_currentTab alone: the strip shows the tab as current only once
// the property is set. In design mode nothing is sent.
void TabStrip::sendTabClick(const TabEntry& tab)
{
    if (m_designMode)
        return;
    EXTfldval number;
    number.setLong(tab.number);
    EXTfldval* values[1] = { &number };
    ECOsendEvent(m_window, kEventTabClick, values, 1, 1);
}

// A press captures the mouse, moves show the tab as pressed only while the pointer is over it, and
// a release over the same tab sends the click. Pressing tab 2 and releasing over tab 3 sends
// nothing.
qlong TabStrip::mouse(qulong message, qlong x, qlong y)
{
    qlong hit = hitTest(x, y);
    const TabEntry* hitTab = tabNumbered(hit);
    // A disabled tab counts as no hit. With no press under way the message ends here; otherwise it
    // must go on with a hit of 0, or a release outside the tabs would never give back the capture.
    if (hitTab == nullptr || !hitTab->enabled) {
        if (tabNumbered(m_pressedTab) == nullptr) {
            m_pressedTab = 0;
            return 0;
        }
        hit = 0;
    }
    switch (message) {
    case WM_LBUTTONDOWN: {
        TabEntry* tab = tabNumbered(hit);
        if (tab == nullptr)
            return 0;
        WNDsetCapture(m_window, 1);
        m_pressedTab = hit;
        setPressed(*tab, true, true);
        return 1;
    }
    case WM_MOUSEMOVE:
        if (!WNDhasCapture(m_window, 1))
            return 1;
        // Off the tabs the hit is 0, so dragging away lifts the tab and dragging back presses it
        // again.
        if (TabEntry* pressed = tabNumbered(m_pressedTab))
            setPressed(*pressed, hit == m_pressedTab, true);
        return 1;
    case WM_LBUTTONUP: {
        if (!WNDhasCapture(m_window, 1))
            return 1;
        // Given back before the click is sent, so the host's handler does not run with the mouse
        // still captured.
        WNDreleaseCapture(1);
        TabEntry* pressed = tabNumbered(m_pressedTab);
        if (pressed != nullptr) {
            setPressed(*pressed, false, false);
            if (hit == m_pressedTab)
                sendTabClick(*pressed);
        }
        m_pressedTab = 0;
        return 1;
    }
    default:
        return 0;
    }
}

// Lets the host's theme draw the tab if it can, and otherwise draws the face and the edges line by
// line.
void TabStrip::drawTab(void* context, qrect rect, bool disabled, bool raised)
{
    qlong l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // The strip's last row is also the top row of the page, so one more row lets a raised tab
    // reach into the page.
    if (raised)
        ++b;
    qrect themed { l, t, r, b };
    const qlong state = (disabled ? kThemeStateDisabled : 0) + (raised ? kThemeStateRaised : 0);
    // Nothing has been created yet, so returning here leaves no brush or pen behind.
    if (WNDdrawThemeControl(m_window, context, kThemePartTab, state, &themed))
        return;

    void* brush = GDIcreateBrush(0);
    GDIsetBkColor(context, kColourTabFace);
    GDIsetTextColor(context, kColourPage);
    const qlong e = raised ? 2 : 1;
    qrect face { l + e, t + e, r - 2, b };
    GDIfillRect(context, &face, brush);
    GDIdeleteObject(brush);

    void* penA = GDIcreatePen(1, kColourHighlight, 0);
    // Keeps the context's own pen. GDI objects must not be deleted while selected, so each created
    // pen is replaced in the context before it is deleted.
    void* previous = GDIselectObject(context, penA);
    MoveToEx(static_cast<HDC>(context), static_cast<int>(l), static_cast<int>(b), nullptr);
    // Stopping at t + 2 and going on to l + 2 cuts the corner off at a slant.
    GDIlineTo(context, l, t + 2);
    GDIlineTo(context, l + 2, t);
    GDIlineTo(context, r - 2, t);

    // A stock pen belongs to the system and is not deleted; selecting it also takes penA out of
    // the context.
    GDIselectObject(context, GDIgetStockPen(7));
    MoveToEx(static_cast<HDC>(context), static_cast<int>(r - 1), static_cast<int>(t + 1), nullptr);
    GDIlineTo(context, r, t + 2);
    GDIlineTo(context, r, b);

    void* penB = GDIcreatePen(1, kColourShadow, 0);
    GDIselectObject(context, penB);
    lineFromTo(context, r - 1, b, r - 1, t + 2);
    GDIselectObject(context, previous);
    GDIdeleteObject(penB);

    if (raised) {
        // The current tab covers the top edge of the page border below it.
        void* penC = GDIcreatePen(1, kColourPage, 0);
        GDIselectObject(context, penC);
        // The second round repeats the lines with the bottom one row lower, so the page colour
        // covers two rows.
        for (int round = 0; round < 2; ++round) {
            lineFromTo(context, l + 1, b, l + 1, t + 2);
            lineFromTo(context, r - 2, b, l + 1, b);
            lineFromTo(context, l + 2, t + 1, r - 2, t + 1);
            ++b;
        }
        GDIselectObject(context, previous);
        GDIdeleteObject(penC);
    }
    GDIdeleteObject(penA);
}

void TabStrip::paint(void* context)
{
    if (context == nullptr)
        return;
    const qrect strip = stripRect();
    // Selected before the height is asked for, as GDIfontHeight measures the font in the context.
    void* font = GDIcreateFont(&m_textSpec.font, 0);
    void* previousFont = GDIselectObject(context, font);
    // Centres the text by height: a strip from 0 to 23 and a font height of 14 give (23 - 0 - 14 +
    // 1) / 2 = 5.
    const qlong textY = strip.top + (strip.bottom - strip.top - GDIfontHeight(context, 0) + 1) / 2;
    qlong x = strip.left;
    for (const TabEntry& tab : m_tabs) {
        if (!shown(tab))
            continue;
        const qrect rect { x, strip.top, x + tab.width - 1, strip.bottom };
        x += tab.width;
        // A pressed tab looks the same as the current one.
        drawTab(context, rect, !tab.enabled, tab.number == m_currentTab || tab.pressed);
        // Set after drawTab, which may change the text colour itself. A tab can be shown although
        // it is not visible, and the hidden colour then wins over the disabled one.
        GDIsetTextColor(context,
            !tab.visible       ? kColourHiddenText
                : !tab.enabled ? kColourDisabledText
                               : m_textSpec.textColour);
        GDIprepareText(tab.caption.data(), static_cast<qshort>(tab.caption.size()));
        MoveToEx(
            static_cast<HDC>(context), static_cast<int>(rect.left + m_textInset + 4), static_cast<int>(textY), nullptr);
        GDIdrawText(context, tab.caption.data(), static_cast<qshort>(tab.caption.size()));
        // A null region removes the clipping, so none is carried over to the next tab.
        SelectClipRgn(static_cast<HDC>(context), nullptr);
    }
    GDIselectObject(context, previousFont);
    GDIdeleteObject(font);
}

void TabStrip::eraseBackground(void* context)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    WNDpaintBackground(m_window, context, &client, kThemeBackground);
    qrect page = client;
    // The page begins on the strip's last row, where the tabs and its border meet.
    page.top = client.top + m_tabHeight - 1;
    if (WNDdrawThemeControl(m_window, context, kThemePartTab, kThemeStatePage, &page)) {
        // Sampled two pixels inside the corner to get the page's fill and not its border.
        tabStripPageColour()
            = GetPixel(static_cast<HDC>(context), static_cast<int>(page.left + 2), static_cast<int>(page.top + 2));
        return;
    }
    ++page.top;
    WNDborderStruct border;
    border.borderType = 3;
    border.penWidth = 1;
    border.colours[3] = kColourHighlight;
    WNDpaintFrame(m_window, context, &page, &border);
}

// The states are saved before buildTabs discards the old tabs, and they carry over by position: if
// B is hidden in "A,B,C", then Y is hidden after "X,Y". During a load m_props is left alone, as it
// may already hold the states that were loaded.
void TabStrip::setNames(EXTfldval& value)
{
    m_names = textOf(value).substr(0, kMaxText);
    if (!loading())
        m_props = stateText();
    buildTabs();
    if (!loading())
        WNDinvalidateRect(m_window, nullptr);
}

bool TabStrip::setCurrentTab(qlong number)
{
    // While loading, any number is accepted, because the tabs it refers to may not be built yet.
    // Afterwards it has to lie between 1 and the number of tabs, and a refused number changes
    // nothing.
    if (number == m_currentTab || loading()) {
        m_currentTab = number;
        return true;
    }
    if (number < 1 || number > static_cast<qlong>(m_tabs.size()))
        return false;
    m_currentTab = number;
    WNDinvalidateRect(m_window, nullptr);
    return true;
}

// The member pointer lets the visible and enabled properties share this code. It answers false
// when the current number has no tab.
bool TabStrip::setCurrentTabFlag(qbyte TabEntry::*flag, EXTfldval& value)
{
    TabEntry* tab = tabNumbered(m_currentTab);
    if (tab == nullptr)
        return false;
    tab->*flag = value.getLong() != 0 ? 1 : 0;
    if (!loading()) {
        // Only visibility changes the strip's total width; enabling a tab needs just the repaint.
        if (flag == &TabEntry::visible)
            layout();
        WNDinvalidateRect(m_window, nullptr);
    }
    return true;
}

// Answers 0 for a cleared flag and also when there is no current tab.
qlong TabStrip::currentTabFlag(qbyte TabEntry::*flag)
{
    const TabEntry* tab = tabNumbered(m_currentTab);
    return tab == nullptr ? 0 : tab->*flag;
}

void TabStrip::adoptChildWindow(EXTfldval& value)
{
    // A handle that arrives during a property load is dropped, not kept for later.
    if (loading())
        return;
    m_childWindow = reinterpret_cast<void*>(static_cast<intptr_t>(value.getLong()));
    qrect rect {};
    // The place on the screen is taken and mapped into this window before the parent changes, so
    // the child stays where the user sees it. The edges are inclusive, hence the + 1 in the sizes
    // below.
    WNDgetWindowRect(m_childWindow, &rect);
    WNDmapWindowRect(nullptr, m_window, &rect);
    WNDsetParent(m_childWindow, m_window);
    WNDmoveWindow(m_childWindow, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, 0);
}

// Get adds the value without an id or a type, as the runtime reads it.
constexpr desktop::PropertyRow<TabStrip> TabStrip::kPropertyRows[] = {
    { .row = { kPropTabNames, 2000, kFftCharacter, 0, 0, 0, 0 },
        .read = [](TabStrip& strip, EXTfldval& value) -> qlong {
            return desktop::textValue(value, strip.m_names.data(), static_cast<qlong>(strip.m_names.size()));
        },
        .write = [](TabStrip& strip, EXTfldval& value) -> qlong {
            strip.setNames(value);
            return 1;
        } },
    { .row = { kPropCurTab, 2001, kFftInteger, 0, 0, 0, 0 },
        .read
        = [](TabStrip& strip, EXTfldval& value) -> qlong { return desktop::integerValue(value, strip.m_currentTab); },
        .write
        = [](TabStrip& strip, EXTfldval& value) -> qlong { return strip.setCurrentTab(value.getLong()) ? 1 : 0; } },
    { .row = { kPropTabVisible, 2002, kFftBoolean, 0, 0, 0, 0 },
        .read = [](TabStrip& strip, EXTfldval& value) -> qlong {
            // This property and the enabled one act on the current tab, so the caller picks a tab
            // through the current-tab property first.
            return desktop::integerValue(value, strip.currentTabFlag(&TabEntry::visible));
        },
        .write = [](TabStrip& strip, EXTfldval& value) -> qlong {
            return strip.setCurrentTabFlag(&TabEntry::visible, value) ? 1 : 0;
        } },
    { .row = { kPropTabEnabled, 2003, kFftBoolean, 0, 0, 0, 0 },
        .read = [](TabStrip& strip, EXTfldval& value) -> qlong {
            return desktop::integerValue(value, strip.currentTabFlag(&TabEntry::enabled));
        },
        .write = [](TabStrip& strip, EXTfldval& value) -> qlong {
            return strip.setCurrentTabFlag(&TabEntry::enabled, value) ? 1 : 0;
        } },
    { .row = { kPropChildFrameHwnd, 2005, kFftInteger, 0x800, 0, 0, 0 },
        .read = [](TabStrip& strip, EXTfldval& value) -> qlong {
            return desktop::integerValue(value, static_cast<qlong>(reinterpret_cast<intptr_t>(strip.m_childWindow)));
        },
        .write = [](TabStrip& strip, EXTfldval& value) -> qlong {
            strip.adoptChildWindow(value);
            return 1;
        } },
    { .row = { kPropTabProps, 2004, kFftCharacter, kFlagHidden, 0, 0, 0 },
        .read = [](TabStrip& strip, EXTfldval& value) -> qlong {
            const std::string text = strip.stateText();
            return desktop::textValue(value, text.data(), static_cast<qlong>(text.size()));
        },
        .write = [](TabStrip& strip, EXTfldval& value) -> qlong {
            // Only stored here; the end of a property load applies it through buildTabs.
            strip.m_props = textOf(value).substr(0, kMaxText);
            return 1;
        } },
};

std::span<const ECOproperty> TabStrip::propertyTable()
{
    // Static, so the span stays valid after the return.
    static constexpr auto table = VX_REPORTED_TABLE(kPropertyRows);
    return table;
}

qlong TabStrip::propertyMessage(qulong message, EXTCompInfo* eci)
{
    // Any id may be assigned; other messages about an id without a row
    // answer 0.
    const desktop::ObjectRows<TabStrip> rows { .properties = kPropertyRows };
    if (const auto answer = desktop::answerObjectMessage(rows, *this, message, eci))
        return *answer;
    return message == ECM_CANASSIGNPROPERTY ? 1 : 0;
}

qlong TabStrip::wndProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    switch (message) {
    case 0:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // The halves are read as signed, because a captured mouse can be left of or above the
        // window: 0xFFFB has to become -5, not 65531.
        return mouse(message, static_cast<qshort>(lParam & 0xFFFF), static_cast<qshort>((lParam >> 16) & 0xFFFF));
    case WM_PAINT: {
        WNDpaintStruct paintRecord {};
        // The begin and end calls belong together: they mark the window as painted, and without
        // them Windows would keep asking.
        WNDbeginPaint(window, &paintRecord);
        paint(paintRecord.context);
        WNDendPaint(window, &paintRecord);
        return 1;
    }
    case WM_ERASEBKGND:
        eraseBackground(reinterpret_cast<void*>(wParam));
        // Tells Windows that the background is done.
        return 1;
    case WM_GETMINMAXINFO: {
        auto* info = recordAt<MINMAXINFO>(lParam);
        // The default limits are filled in first and then only raised, to fit the whole strip and
        // three tab heights.
        WNDgetMinMaxInfo(window, info);
        if (info != nullptr) {
            info->ptMinTrackSize.x
                = std::max<LONG>(info->ptMinTrackSize.x, static_cast<LONG>(m_totalWidth + 2 * m_textInset));
            info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, static_cast<LONG>(3 * m_tabHeight));
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* position = recordAt<const WINDOWPOS>(lParam);
        // A move without a new size leaves the layout valid.
        if (position != nullptr && (position->flags & SWP_NOSIZE))
            return 1;
        layout();
        WNDinvalidateRect(window, nullptr);
        return 1;
    }
    case WNDM_COLORQUERY: {
        // Border colours: both the page colour, then a 16-bit 0 and a
        // 32-bit 0.
        auto* record = recordAt<qbyte>(lParam);
        if (record != nullptr) {
            const qulong colour = tabStripPageColour();
            const qshort zeroShort = 0;
            const qlong zeroLong = 0;
            // Copied bytewise because the record is packed: its last field starts at offset 10,
            // which is not aligned for 32 bits.
            std::memcpy(record, &colour, 4);
            std::memcpy(record + 4, &colour, 4);
            std::memcpy(record + 8, &zeroShort, 2);
            std::memcpy(record + 10, &zeroLong, 4);
        }
        return 1;
    }
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
    case kMsgPropertyQuery:
        return propertyMessage(message, eci);
    case ECM_METHODCALL:
        return 0;
    case ECM_PROPERTYLOAD: {
        // The end of the host's property load builds the tabs from what was
        // stored meanwhile.
        m_loading = (wParam & 0xFF) == 0;
        // A low byte of 0 in wParam marks the start of the load, any other value its end.
        if (!m_loading)
            buildTabs();
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
    default:
        return WNDdefWindowProc(window, message, wParam, lParam, eci);
    }
}
