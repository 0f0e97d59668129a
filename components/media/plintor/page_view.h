#pragma once

// The preview and screen views: a report shown inside the printing
// control's window. The window is split into a toolbar (46 pixels, five
// buttons) at the top, a status bar (18 pixels, "Page n of m") at the
// bottom and the page area between them, a child window of its own that
// carries the scroll bars, so they run along the pages only; a hidden bar
// gives its place to the page area. The preview shows one page at a time with its parts side
// by side (at most 8), fitted or at full size (zoom); each part is drawn
// once into a picture at the screen's resolution, which repaints and zoom
// changes scale. The
// screen view shows every page one under the other as one scrolling sheet.

#include <memory>
#include <string>
#include <vector>

#include "report_data.h"
#include "vx/win_gdi.h"
#include "vx/win_user.h"

namespace plintor {

enum ViewType { kPreview = 2, kScreen = 3 };

// The view's owner: texts, options and the actions the toolbar starts.
class ViewOwner {
public:
    virtual ~ViewOwner() = default;
    virtual std::u32string text(int id) const = 0;
    virtual bool showToolbar() const = 0;
    virtual bool showStatusbar() const = 0;
    virtual bool showVScroll() const = 0;
    virtual bool showHScroll() const = 0;
    // Prints the whole report (empty range) or the range on the printer
    // and reports the outcome by event.
    virtual void printFromView(const std::u32string& range) = 0;
    // Replaces this view by one of the other type starting at the page.
    virtual void switchView(int type, int startPage) = 0;
};

class PageView {
public:
    PageView(HWND window, ViewOwner& owner, std::shared_ptr<Report> report, int type, int startPage, bool zoom);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    int type() const { return m_type; }
    bool zoomed() const { return m_zoom; }
    void setZoom(bool zoom);
    // The control's options changed.
    void optionsChanged() { invalidate(); }
    // The page the status bar names.
    int currentPage() const;
    int pageCount() const { return static_cast<int>(m_report->pages.size()); }

    // Paints the control's window (toolbar and status bar) and the page
    // area's window.
    void paint(HDC dc);
    void paintArea(HDC dc);
    // Mouse messages in client coordinates; true when used.
    bool mouse(UINT message, int x, int y);
    // WM_VSCROLL (vertical) and WM_HSCROLL with their code and thumb.
    void scroll(bool vertical, int code, int thumb);
    // A key of the control's keyboard (qkey's virtual codes) scrolls as the
    // bars do: the arrows by a unit, the page keys by a page, Home and End
    // to the start and the end; true when the key is one of them.
    bool key(unsigned virtualKey);
    // A turn of the wheel in WHEEL_DELTA steps, up positive.
    void wheel(int delta);
    // The control's window changed size: the page area and its bars follow
    // at once, not at the next paint.
    void sizeChanged() { invalidate(); }

private:
    RECT client() const;
    RECT toolbarRect() const;
    RECT statusRect() const;
    // The page area's client rectangle (its own coordinates).
    RECT pageArea() const;
    // Where the page area's window goes in the control's window.
    RECT areaFrame() const;
    // Places the page area's window between the toolbar and the status bar;
    // true when it moved or changed size.
    bool placeArea();
    static LRESULT CALLBACK areaProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    RECT buttonRect(int index) const;
    bool buttonEnabled(int index) const;
    void paintToolbar(HDC dc);
    void paintStatus(HDC dc);
    void paintPreview(HDC dc);
    void paintScreen(HDC dc);
    void drawPart(HDC dc, int page, int part, const RECT& target);
    void runButton(int index);
    // The button under the pointer (-1 none) gets the raised look.
    void setHot(int index);
    void invalidateButton(int index);
    // The page's rectangle in screen pixels (area 1; for the screen view
    // area 3 joined with areas 4 and 5 where they are not empty).
    RECT pageRect(int page, bool screenView) const;
    void invalidate();
    // The preview's scale: 1 when zoomed, else the page fitted into the
    // page area; 0 for a page or an area without size.
    double previewScale() const;
    // The largest scroll position in 16-pixel units, and a page's units.
    int scrollMaximum(bool vertical, int& pageUnits) const;
    // The scroll bars of the control's window: shown when required and
    // allowed by the control's options.
    void updateScrollBars();

    HWND m_window;
    HWND m_area = nullptr;
    ViewOwner& m_owner;
    std::shared_ptr<Report> m_report;
    int m_type;
    int m_page;
    bool m_zoom;
    int m_pressed = -1;
    bool m_pressedInside = false;
    int m_hot = -1;
    int m_vscroll = 0; // screen view and zoomed preview: units of 16 pixels
    int m_hscroll = 0;
    int m_wheelRest = 0; // the part of a wheel turn smaller than a step
    std::vector<int> m_bottoms; // screen view: cumulative page bottoms
    struct Recorded {
        int page = 0;
        int part = 0;
        HBITMAP picture = nullptr;
    };
    std::vector<Recorded> m_parts;
    int m_recorded = 0;
};

} // namespace plintor
