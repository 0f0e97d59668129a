#pragma once

// TabStrip: the "KEBTabs Window Object" of ketterl. A row of tabs along the
// top edge of its window, centred, above a framed page area. The host's
// code sets the captions, the current tab and the tabs' states; a click on
// an enabled tab sends TabClick with the tab's number. The strip never
// changes the current tab by itself.

#include "desktop/sdk.h"

#include <span>
#include <string>
#include <vector>

// Property and event ids (also their name resources).
constexpr qlong kPropTabNames = 2000;
constexpr qlong kPropCurTab = 2001;
constexpr qlong kPropTabVisible = 2002;
constexpr qlong kPropTabEnabled = 2003;
constexpr qlong kPropTabProps = 2004;
constexpr qlong kPropChildFrameHwnd = 2005;
constexpr qlong kEventTabClick = 5000;

// The font and colour the captions are drawn with; the font comes first,
// so the record serves wherever the host expects a font.
struct GDItextSpecStruct {
    qfnt font;
    qshort style = 0;
    qulong textColour = 0x8000001E;
};

struct TabEntry {
    qlong number = 0;
    std::string caption;
    qlong width = 0;
    qbyte visible = 1;
    qbyte enabled = 1;
    qbyte pressed = 0;
};

class TabStrip {
public:
    explicit TabStrip(void* window);
    virtual ~TabStrip() = default;

    qlong wndProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);

    // The $tabprops form of the tabs' states: per tab "H" when hidden, "D"
    // when disabled, then ";".
    std::string stateText() const;

    // The property table the library reports, made from the rows.
    static std::span<const ECOproperty> propertyTable();

private:
    static const desktop::PropertyRow<TabStrip> kPropertyRows[6];

    qlong mouse(qulong message, qlong x, qlong y);
    void paint(void* context);
    void eraseBackground(void* context);
    qlong propertyMessage(qulong message, EXTCompInfo* eci);
    void setNames(EXTfldval& value);
    bool setCurrentTab(qlong number);
    // Sets or reads a state of the current tab (visible or enabled).
    bool setCurrentTabFlag(qbyte TabEntry::*flag, EXTfldval& value);
    qlong currentTabFlag(qbyte TabEntry::*flag);
    void adoptChildWindow(EXTfldval& value);
    void sendTabClick(const TabEntry& tab);
    void buildTabs();
    void layout();
    qrect stripRect() const;
    void drawTab(void* context, qrect rect, bool disabled, bool raised);
    // The number of the tab under the point, 0 for none.
    qlong hitTest(qlong x, qlong y) const;
    // The tab of a number kept across calls, or null when that number no
    // longer names a tab (the tabs may have been rebuilt meanwhile).
    TabEntry* tabNumbered(qlong number);
    void setPressed(TabEntry& tab, bool pressed, bool showAtOnce);
    bool shown(const TabEntry& tab) const { return tab.visible || m_designMode; }
    bool loading() const { return m_loading; }

    std::string m_names;
    std::string m_props;
    void* m_window = nullptr;
    void* m_childWindow = nullptr;
    std::vector<TabEntry> m_tabs;
    qlong m_pressedTab = 0; // a tab number, checked on use; 0 = none
    qlong m_currentTab = 1;
    qlong m_tabHeight = 22;
    qlong m_textInset = 12;
    qlong m_leftOffset = 0;
    qlong m_totalWidth = 0;
    GDItextSpecStruct m_textSpec;
    bool m_loading = false;
    bool m_designMode = false;
};

// The page colour shared by every tab strip of the process.
qulong& tabStripPageColour();
