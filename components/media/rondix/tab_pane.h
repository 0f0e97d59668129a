#pragma once

// The tab bar: a strip of named tabs along one side of its window (top,
// bottom, left or right) in one of three drawing styles. Clicking an
// enabled tab other than the current one (pressed and released over it)
// makes it current and raises the click event -5 with its number. Each
// tab has a text, a tooltip text and an enabled state.

#include <span>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/extcomp.h"
#include "vx/win_types.h"

namespace rondix {

constexpr int kMaxTabs = 50;

enum Position : qlong { kTop = 1, kBottom = 2, kLeft = 3, kRight = 4 };

struct Tab {
    std::u32string text;
    std::u32string tip;
    bool enabled = true;
};

// Colours and look, as the properties set them.
struct TabSettings {
    GDItextSpecStruct textSpec {};
    qcol hilightTextColor = 0x00DD00;
    qcol selectedTabColor = 0x777777;
    qcol backColor = kColorButtonFace;
    qcol foreColor = 0x777777;
    qcol disabledColor = 0xAAAAAA;
    qushort backPattern = 0;
    qshort currentTab = 1;
    qlong position = kTop;
    qlong style = 1;
    bool vertical() const { return position == kLeft || position == kRight; }
    bool farSide() const { return position == kBottom || position == kRight; }
};

class TabPaneObject {
public:
    explicit TabPaneObject(HWND window);

    qlong propertyMessage(qlong message, EXTCompInfo* info);
    qlong methodCall(EXTCompInfo* info);
    // The end of the host's property load: the text textLook, colours and
    // field style are read from the host.
    void propertyLoadEnded(EXTCompInfo* info);
    // A new field in the designer: its colours and the dialog font handed
    // to the host.
    void newDesignObject();
    // The property inspector's queries: kMsgInspectorCanEdit (0 when the
    // property can be edited), kMsgInspectorAssign and kMsgInspectorValue.
    qlong inspector(qlong message, EXTCompInfo* info);
    qlong handleMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info, bool& handled);

    // The hit rectangles of the tabs, in client coordinates (right and
    // bottom exclusive), tab 1 first.
    std::vector<RECT> tabRectangles(HDC dc) const;

    // The tab bar's properties, declared once: the table rondix reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<TabPaneObject> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    template <qcol TabSettings::*Colour>
    static constexpr components::PropertyRow<TabPaneObject> colourRow(qlong id, qlong text, qlong flags);
    Tab* currentTab();
    qlong currentTabText(EXTfldval& value, std::u32string Tab::*text);
    qlong setCurrentTabText(EXTfldval& value, std::u32string Tab::*text);
    qlong setTabList(EXTfldval& given);
    qlong setCurrentTab(qlong v);
    qlong setTabCount(qlong v);
    void resize(int count);
    // The tabs as the $tabbarlist value: text, tip and enabled state a row.
    void tabListInto(EXTfldval& value) const;
    void invalidate();
    void readHostColours();
    void readHostTextSpec();
    void paint();
    void drawBar(HDC dc) const;
    void drawTab(HDC dc, int index, bool selected, const std::vector<RECT>& extents) const;
    int tabAt(HDC dc, POINT point) const;
    void mouse(qlong message, LPARAM lParam);
    void tooltip(LPARAM lParam);
    int textWidth(const Tab& tab) const;
    int fontHeight() const;
    int letterWidth() const;
    int barThickness() const;

    HWND m_window;
    bool m_loaded = false;
    TabSettings m_settings;
    std::vector<Tab> m_tabs;
    bool m_enabled = true;
};

} // namespace rondix
