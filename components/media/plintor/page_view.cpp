// The preview and screen views (see page_view.h).

#include "page_view.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "component_common.h"
#include "report_drawing.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/qkey.h"
#include "vx/win_input.h"

namespace plintor {

namespace {

// Shows a finished report inside a control: a preview draws the parts of one page side by side,
// and a screen view stacks the pages into one long strip. The toolbar and status line are painted
// on the control's own window, the page on a child window that also carries the scroll bars.
// Scroll bar messages, keys and wheel steps end in scroll(), which changes the page or an offset
// counted in kScrollUnit pixels. A change then goes through invalidate(), which places the child,
// sets its bars and asks for a repaint. Toolbar clicks go to the owner, except zoom, which the
// view handles itself.
constexpr int kToolbarHeight = 46;
constexpr int kStatusHeight = 18;
constexpr int kButtons = 5;
constexpr int kMaxPreviewParts = 8;
constexpr int kScrollUnit = 16;
constexpr qcol kBarColour = kColorButtonFace;
constexpr qcol kTextColour = kBlack;
constexpr qcol kDisabledColour = kDarkGray;
constexpr qcol kAreaColour = kGray;
// The toolbar icons: bitmaps 1001-1005 of the resources, in button order.
constexpr int kFirstIcon = 1001;
constexpr int kIconSize = 16;
constexpr COLORREF kIconKey = RGB(255, 0, 255);
// Lines a step of the wheel scrolls, as the window system sets them by
// default; the unzoomed preview, whose line is a page, moves one page.
constexpr int kWheelLines = 3;

// The fill takes its colour from the text colour of the dc, which stays changed afterwards, so
// callers that draw text must set their own.
void fill(HDC dc, const RECT& r, qcol colour)
{
    // Guards the step below: an empty rectangle would otherwise get a last pixel that lies before
    // its first.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // A RECT ends one past its last pixel while a qrect names the last pixel itself, so a bar from
    // 0 to 46 becomes 0 to 45.
    qrect area { r.left, r.top, r.right - 1, r.bottom - 1 };
    void* brush = GDIcreateBrush(0);
    GDIsetTextColor(dc, colour);
    GDIfillRect(dc, &area, brush);
    GDIdeleteObject(brush);
}

void drawLabel(HDC dc, const std::u32string& text, int x, int y, qjst jst, qcol colour)
{
    qfnt font = components::defaultFieldFont();
    void* made = GDIcreateDcFont(&font, 0, dc);
    void* old = GDIselectObject(dc, made);
    GDIsetTextColor(dc, colour);
    std::vector<qchar> chars(text.begin(), text.end());
    // Text beyond 255 characters is cut off, which also keeps the count within a qshort.
    GDIdrawText(dc, x, y, chars.data(), static_cast<qshort>(std::min<size_t>(chars.size(), 255)), jst);
    // The font must be out of the dc before it is deleted, so the former one is selected back
    // first.
    GDIselectObject(dc, old);
    GDIdeleteObject(made);
}

// A toolbar icon from the library's resources, its key colour left out so
// that the bar shows through. A missing icon leaves the button's label.
// The disabled variant is chiselled: every dark pixel of the icon in the
// shadow colour, with the highlight colour one pixel right and down, as a
// disabled button's icon is etched into the bar.
void drawIcon(HDC dc, int id, int x, int y, bool enabled)
{
    HBITMAP icon = LoadBitmapW(components::moduleHandle(), MAKEINTRESOURCEW(id));
    if (!icon)
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, icon);
    if (enabled) {
        TransparentBlt(dc, x, y, kIconSize, kIconSize, source, 0, 0, kIconSize, kIconSize, kIconKey);
    } else {
        const COLORREF highlight = GetSysColor(COLOR_3DHILIGHT);
        const COLORREF shadow = GetSysColor(COLOR_3DSHADOW);
        // The dark pixels are collected first, because the icon is then drawn twice from the same
        // mask.
        bool ink[kIconSize][kIconSize] {};
        for (int row = 0; row < kIconSize; ++row)
            for (int column = 0; column < kIconSize; ++column) {
                const COLORREF pixel = GetPixel(source, column, row);
                // The weights 3, 6 and 1 add up to 10, hence the limit of 10 * 192. A grey of 128
                // gives 1280 and counts as ink, a grey of 192 gives 1920 and does not. The key
                // colour gives only 1020, so it has to be excluded by name.
                const int light = GetRValue(pixel) * 3 + GetGValue(pixel) * 6 + GetBValue(pixel);
                ink[row][column] = pixel != kIconKey && pixel != CLR_INVALID && light < 10 * 192;
            }
        // The highlight goes first, so that the shadow covers it where the two overlap. dx serves
        // as the offset in both directions.
        for (const auto& [dx, colour] : { std::pair { 1, highlight }, std::pair { 0, shadow } })
            for (int row = 0; row < kIconSize; ++row)
                for (int column = 0; column < kIconSize; ++column)
                    if (ink[row][column])
                        SetPixelV(dc, x + column + dx, y + row + dx, colour);
    }
    // A bitmap still selected into a dc cannot be deleted, so the order here is: select the old
    // one back, drop the dc, free the icon.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(icon);
}

constexpr WCHAR kAreaClass[] = u"PlintorPageArea";

int height(const RECT& r)
{
    return r.bottom - r.top;
}

int width(const RECT& r)
{
    return r.right - r.left;
}

} // namespace

// The start page is forced into the range 1 to the page count, and stays 1 for a report without
// pages. The report must be in m_report before pageCount() and pageRect() are called, as both work
// from it.
PageView::PageView(HWND window, ViewOwner& owner, std::shared_ptr<Report> report, int type, int startPage, bool zoom)
    : m_window(window)
    , m_owner(owner)
    , m_report(std::move(report))
    , m_type(type)
    , m_page(1)
    , m_zoom(zoom)
{
    const int count = pageCount();
    m_page = std::clamp(startPage, 1, std::max(count, 1));
    // Running sum of the page heights: pages of 1000, 1000 and 500 pixels give 1000, 2000 and
    // 2500. Page n thus starts where entry n - 2 ends. Negative heights count as 0, so the list
    // never descends, which the binary search in currentPage() depends on.
    int bottom = 0;
    for (int page = 1; page <= count; ++page) {
        bottom += std::max(0, height(pageRect(page, true)));
        m_bottoms.push_back(bottom);
    }
    // The screen view opens at the top of the start page, which is the bottom of the page before
    // it. For page 3 with a bottom of 2000 the offset is 2000 / 16 = 125 units. The division
    // rounds down, so a strip of up to 15 pixels of the previous page may show.
    if (m_type == kScreen && m_page > 1 && m_page <= count)
        m_vscroll = m_bottoms[static_cast<size_t>(m_page) - 2] / kScrollUnit;
    // The class goes with the library when it is unloaded, so each view
    // registers it again when it is missing.
    WNDCLASSEXW area {};
    area.cbSize = sizeof area;
    area.lpfnWndProc = &PageView::areaProcedure;
    area.hInstance = components::moduleHandle();
    area.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    area.lpszClassName = kAreaClass;
    if (!GetClassInfoExW(area.hInstance, kAreaClass, &area))
        RegisterClassExW(&area);
    const RECT frame = areaFrame();
    m_area = CreateWindowExW(0, kAreaClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, frame.left, frame.top,
        width(frame), height(frame), m_window, nullptr, components::moduleHandle(), nullptr);
    // Until this pointer is set, areaProcedure() finds no view and hands the messages sent during
    // creation to the default procedure.
    if (m_area)
        SetWindowLongPtrW(m_area, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    invalidate();
}

// The pointer is cleared before the child window is destroyed, so that messages sent during its
// destruction no longer reach this view. The recorded pictures belong to the view and are freed
// here.
PageView::~PageView()
{
    if (GetCapture() == m_window)
        ReleaseCapture();
    if (m_area) {
        SetWindowLongPtrW(m_area, GWLP_USERDATA, 0);
        DestroyWindow(m_area);
    }
    for (Recorded& part : m_parts)
        DeleteObject(part.picture);
    InvalidateRect(m_window, nullptr, TRUE);
}

// The order matters: the scroll ranges are computed from the size of the page area, so the area
// has to be in place before the bars are set.
void PageView::invalidate()
{
    placeArea();
    updateScrollBars();
    InvalidateRect(m_window, nullptr, TRUE);
    if (m_area)
        InvalidateRect(m_area, nullptr, TRUE);
}

// The space between the two bars. When the window is shorter than both together, the bottom is
// held at the toolbar's edge, so the height becomes 0 and not negative.
RECT PageView::areaFrame() const
{
    return RECT { 0, toolbarRect().bottom, client().right, std::max(toolbarRect().bottom, statusRect().top) };
}

// Returns true only when the area was really moved, which tells paint() that the scroll ranges are
// out of date. Comparing first avoids a move, and the repaint it brings, on every paint.
bool PageView::placeArea()
{
    if (!m_area)
        return false;
    const RECT frame = areaFrame();
    RECT now {};
    GetWindowRect(m_area, &now);
    // The window rectangle comes in screen coordinates, while the frame is relative to the parent.
    // Passing 2 points converts both corners of the RECT at once.
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&now), 2);
    if (now.left == frame.left && now.top == frame.top && width(now) == width(frame) && height(now) == height(frame))
        return false;
    MoveWindow(m_area, frame.left, frame.top, width(frame), height(frame), TRUE);
    return true;
}

LRESULT CALLBACK PageView::areaProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* view = reinterpret_cast<PageView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint {};
        HDC dc = BeginPaint(window, &paint);
        if (dc)
            view->paintArea(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // The paint fills the whole area.
        return 1;
    case WM_LBUTTONDOWN: {
        // A press on the page is a press on the control, which the form
        // then makes current: the keys scroll the page from there on.
        POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        // The position is relative to the page area, but the control expects its own coordinates.
        // With a toolbar of 46 pixels, a press at (10, 20) is sent on as (10, 66).
        MapWindowPoints(window, view->m_window, &point, 1);
        SendMessageW(view->m_window, message, wParam, MAKELPARAM(point.x, point.y));
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // The thumb's codes take its 32-bit track position, which is the
        // position itself when no drag is under way.
        const int code = LOWORD(wParam);
        // The message carries only 16 bits of the position. This value stays in use if the scroll
        // bar cannot be asked for the full one.
        int thumb = static_cast<short>(HIWORD(wParam));
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        if ((code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
            && GetScrollInfo(window, message == WM_VSCROLL ? SB_VERT : SB_HORZ, &info))
            thumb = info.nTrackPos;
        view->scroll(message == WM_VSCROLL, code, thumb);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Has an effect in the preview only. Both offsets go back to 0, since they were measured against a
// page of another size.
void PageView::setZoom(bool zoom)
{
    if (zoom == m_zoom || m_type != kPreview)
        return;
    m_zoom = zoom;
    m_hscroll = 0;
    m_vscroll = 0;
    invalidate();
}

RECT PageView::client() const
{
    RECT r {};
    GetClientRect(m_window, &r);
    return r;
}

// A hidden toolbar yields a rectangle of height 0, so areaFrame() can use its bottom without
// asking whether it is shown. statusRect() does the same at the lower edge.
RECT PageView::toolbarRect() const
{
    const RECT c = client();
    return RECT { 0, 0, c.right, m_owner.showToolbar() ? kToolbarHeight : 0 };
}

RECT PageView::statusRect() const
{
    const RECT c = client();
    return RECT { 0, m_owner.showStatusbar() ? c.bottom - kStatusHeight : c.bottom, c.right, c.bottom };
}

// The client part of the child window: it starts at (0, 0) and leaves out the scroll bars while
// they are shown. Without a child window it is empty.
RECT PageView::pageArea() const
{
    RECT r {};
    if (m_area)
        GetClientRect(m_area, &r);
    return r;
}

// Buttons are 52 wide with a gap of 2, so they repeat every 54 pixels: button 1 covers 56 to 108.
RECT PageView::buttonRect(int index) const
{
    const int left = 2 + 54 * index;
    return RECT { left, 2, left + 52, 42 };
}

// The buttons that switch to a view are off while that view is shown, and zoom works in the
// preview only. mouse() treats a disabled button as no button at all, so runButton() is not
// reached for it.
bool PageView::buttonEnabled(int index) const
{
    switch (index) {
    case 2:
        return m_type != kPreview;
    case 3:
        return m_type != kScreen;
    case 4:
        return m_type == kPreview;
    default:
        return true;
    }
}

// Pages count from 1, and a number out of range gives an empty rectangle. The preview uses area 0;
// the screen view uses the smallest rectangle around areas 2 to 4, where 3 and 4 join only if they
// have a size.
RECT PageView::pageRect(int page, bool screenView) const
{
    if (page < 1 || page > pageCount())
        return RECT {};
    const Page& record = m_report->pages[static_cast<size_t>(page) - 1];
    Rect r = record.areas[0];
    if (screenView) {
        r = record.areas[2];
        for (int area = 3; area <= 4; ++area) {
            const Rect& more = record.areas[area];
            if (more.right <= more.left || more.bottom <= more.top)
                continue;
            r.left = std::min(r.left, more.left);
            r.top = std::min(r.top, more.top);
            r.right = std::max(r.right, more.right);
            r.bottom = std::max(r.bottom, more.bottom);
        }
    }
    const Rect p = toPixels(r, kScreenDpi, kScreenDpi);
    // The converted edges are taken as the last pixels, so 1 is added for a RECT: 0 to 99 becomes
    // 0 to 100, a width of 100.
    return RECT { p.left, p.top, p.right + 1, p.bottom + 1 };
}

// In the screen view scrolling does not touch m_page, so the page is found from the offset: it is
// the one under the middle of the visible area.
int PageView::currentPage() const
{
    if (m_type == kPreview || m_bottoms.empty())
        return m_page;
    const int middle = m_vscroll * kScrollUnit + height(pageArea()) / 2;
    // Finds the first page whose bottom lies below the middle. With bottoms 1000 and 2000, an
    // offset of 50 units and an area 600 high, the middle is 800 + 300 = 1100, which gives page 2.
    // Beyond the last bottom the result is held at the last page.
    const auto found = std::upper_bound(m_bottoms.begin(), m_bottoms.end(), middle);
    const int page = static_cast<int>(found - m_bottoms.begin()) + 1;
    return std::min(page, pageCount());
}

// Paints the bars only; the page is painted when the child window gets its own paint message.
void PageView::paint(HDC dc)
{
    // The control's window was sized: the page area follows, and its bars
    // with it.
    if (placeArea())
        updateScrollBars();
    if (m_owner.showToolbar())
        paintToolbar(dc);
    if (m_owner.showStatusbar())
        paintStatus(dc);
}

void PageView::paintArea(HDC dc)
{
    // The painters below narrow the clip region and may return early, so the dc is saved and
    // restored here for both of them.
    const int saved = SaveDC(dc);
    if (m_type == kPreview)
        paintPreview(dc);
    else
        paintScreen(dc);
    RestoreDC(dc, saved);
}

void PageView::paintToolbar(HDC dc)
{
    fill(dc, toolbarRect(), kBarColour);
    for (int index = 0; index < kButtons; ++index) {
        const RECT r = buttonRect(index);
        if (index == m_hot) {
            // The button under the pointer stands out of the bar; pressed
            // with the pointer inside it, it is pushed in.
            qrect frame { r.left, r.top, r.right - 1, r.bottom - 1 };
            WNDborderStruct border {};
            border.type = index == m_pressed && m_pressedInside ? kWNDborderThinSunken : kWNDborderThinRaised;
            WNDpaintBorder(m_window, dc, &frame, &border);
        }
        // The icon is centred in the button: (52 - 16) / 2 puts it 18 pixels from the left edge.
        drawIcon(dc, kFirstIcon + index, r.left + (width(r) - kIconSize) / 2, r.top + 4, buttonEnabled(index));
        const int saved = SaveDC(dc);
        // Keeps a long label from running into the neighbouring button.
        IntersectClipRect(dc, r.left + 2, r.top, r.right - 2, r.bottom);
        drawLabel(dc, m_owner.text(378 + index), r.left + width(r) / 2, r.top + 22, 2,
            buttonEnabled(index) ? kTextColour : kDisabledColour);
        RestoreDC(dc, saved);
    }
}

void PageView::paintStatus(HDC dc)
{
    const RECT r = statusRect();
    fill(dc, r, kBarColour);
    std::u32string text = m_owner.text(383);
    auto number = [](int n) {
        std::u32string out;
        for (char c : std::to_string(n))
            out.push_back(static_cast<char32_t>(c));
        return out;
    };
    // The first $ in the text is replaced by the current page and the second by the page count: "$
    // / $" becomes "2 / 5". A text with one $ shows just the current page, and one without is
    // drawn as it is.
    const size_t first = text.find(U'$');
    if (first != std::u32string::npos) {
        text.replace(first, 1, number(currentPage()));
        const size_t second = text.find(U'$', first + 1);
        if (second != std::u32string::npos)
            text.replace(second, 1, number(pageCount()));
    }
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    drawLabel(dc, text, 3, r.top + 1, 0, kTextColour);
    RestoreDC(dc, saved);
}

// The scale at which one part of the page fits the area in both directions. For an area of 819 by
// 619, 800 by 600 remain; a page of 800 by 1200 then gets the smaller of 1.0 and 0.5. There is no
// upper limit, so a small page is enlarged. The result is 0 when page or area leaves no room, and
// paintPreview() then draws no page.
double PageView::previewScale() const
{
    if (m_zoom)
        return 1.0;
    const RECT area = pageArea();
    const RECT page = pageRect(m_page, false);
    const int pw = width(page);
    const int ph = height(page);
    const int aw = width(area) - 12 - 7;
    const int ah = height(area) - 12 - 7;
    if (pw <= 0 || ph <= 0 || aw <= 0 || ah <= 0)
        return 0.0;
    return std::min(static_cast<double>(ah) / ph, static_cast<double>(aw) / pw);
}

void PageView::paintPreview(HDC dc)
{
    const RECT area = pageArea();
    fill(dc, area, kAreaColour);
    RECT inside { area.left + 6, area.top + 6, area.right - 6, area.bottom - 6 };
    if (inside.right <= inside.left || inside.bottom <= inside.top || pageCount() < 1)
        return;
    const RECT page = pageRect(m_page, false);
    const int pw = width(page);
    const int ph = height(page);
    const double factor = previewScale();
    // A page without size is not scaled (and not drawn).
    if (pw <= 0 || ph <= 0 || factor <= 0)
        return;
    // At least one pixel remains, however small the scale.
    const int sw = std::max(1, static_cast<int>(pw * factor));
    const int sh = std::max(1, static_cast<int>(ph * factor));
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const int x0 = inside.left - m_hscroll * kScrollUnit;
    // Without zoom the vertical bar selects the page, so only the zoomed page moves up and down.
    // The horizontal offset applies either way, because several parts can be wider than the area.
    const int y0 = inside.top - (m_zoom ? m_vscroll * kScrollUnit : 0);
    const int parts = std::min(partCount(m_report->pages[static_cast<size_t>(m_page) - 1]), kMaxPreviewParts);
    for (int part = 1; part <= parts; ++part) {
        // The parts stand 5 pixels apart: with a width of 400 and no scrolling, part 2 starts at 6
        // + 405 = 411.
        const int left = x0 + (part - 1) * (sw + 5);
        drawPart(dc, m_page, part, RECT { left, y0, left + sw, y0 + sh });
    }
}

// Draws from the picture kept for this page and part, and records it first if there is none.
// m_parts owns the pictures, and after a new recording it holds those of one page only.
void PageView::drawPart(HDC dc, int page, int part, const RECT& target)
{
    auto found = std::find_if(
        m_parts.begin(), m_parts.end(), [&](const Recorded& r) { return r.page == page && r.part == part; });
    const RECT size = pageRect(page, false);
    if (found == m_parts.end()) {
        // Parts of another page are not kept.
        for (Recorded& old : m_parts)
            if (old.page != page)
                DeleteObject(old.picture);
        m_parts.erase(std::remove_if(m_parts.begin(), m_parts.end(), [&](const Recorded& r) { return r.page != page; }),
            m_parts.end());
        // The part is drawn once at the screen's resolution into a picture
        // of the page, which every repaint and zoom then scales.
        const Page& record = m_report->pages[static_cast<size_t>(page) - 1];
        const Rect area2 = toPixels(record.areas[1], kScreenDpi, kScreenDpi);
        HDC memory = CreateCompatibleDC(nullptr);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width(size);
        // A negative height makes the rows run from top to bottom.
        info.bmiHeader.biHeight = -height(size);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP picture = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!picture) {
            DeleteDC(memory);
            return;
        }
        HGDIOBJ old = SelectObject(memory, picture);
        fill(memory, RECT { 0, 0, width(size), height(size) }, kWhite);
        // Drawing coordinates start at area 1, while the picture starts at the page's edge. If
        // area 1 begins 40 pixels further right, a drawing position of 0 lands in column 40.
        SetViewportOrgEx(memory, area2.left - size.left, area2.top - size.top, nullptr);
        drawPage(DrawTarget { memory, kScreenDpi, kScreenDpi }, *m_report, page, part);
        SelectObject(memory, old);
        DeleteDC(memory);
        ++m_recorded;
        m_parts.push_back(Recorded { page, part, picture });
        // Erasing and adding entries invalidates the iterator found above, so it is set anew.
        found = m_parts.end() - 1;
    }
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, found->picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(
        dc, target.left, target.top, width(target), height(target), memory, 0, 0, width(size), height(size), SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

void PageView::paintScreen(HDC dc)
{
    const RECT area = pageArea();
    fill(dc, area, kWhite);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const int top = m_vscroll * kScrollUnit;
    const int bottom = top + height(area);
    int previous = 0;
    for (int page = 1; page <= pageCount(); ++page) {
        const int pageBottom = m_bottoms[static_cast<size_t>(page) - 1];
        // A page is drawn if any of it is in view. With bottoms 1000, 2000 and 3000 and a view
        // from 960 to 1560, pages 1 and 2 pass; page 3 starts at 2000 and is skipped.
        if (pageBottom > top && previous < bottom) {
            const RECT r = pageRect(page, true);
            const Page& record = m_report->pages[static_cast<size_t>(page) - 1];
            const Rect area2 = toPixels(record.areas[1], kScreenDpi, kScreenDpi);
            const int partWidth = toPixels(record.areas[2].width(), kScreenDpi);
            if (m_report->pageFrames) {
                // Eight page outlines side by side, each one pixel right
                // of the previous.
                void* pen = GDIcreatePen(1, kBarColour, 0);
                void* oldPen = GDIselectObject(dc, pen);
                int x = area.left - m_hscroll * kScrollUnit;
                const int y = area.top + previous - top;
                for (int frame = 0; frame < kMaxPreviewParts; ++frame) {
                    qrect outline { x, y, x + partWidth - 1, y + height(r) - 1 };
                    GDIframeRect(dc, &outline);
                    x += partWidth + 1;
                }
                GDIselectObject(dc, oldPen);
                GDIdeleteObject(pen);
            }
            // Every part in one pass, side by side in eight part widths,
            // so that an item reaching over a part's edge is drawn whole.
            const int saved = SaveDC(dc);
            // The page's top in the area is previous - top, 40 pixels down for a page starting at
            // 1000 with the view at 960. The rest is the distance of area 1 from the edge of the
            // joined page rectangle.
            SetViewportOrgEx(dc, area.left - m_hscroll * kScrollUnit + area2.left - r.left,
                area.top + previous - top + area2.top - r.top, nullptr);
            DrawTarget target { dc, kScreenDpi, kScreenDpi };
            target.screen = true;
            const int code = drawPage(target, *m_report, page, 1);
            RestoreDC(dc, saved);
            // A page that fails to draw ends the painting, after the dc has been restored; the
            // pages drawn before it stay visible.
            if (code != kOk)
                return;
        }
        previous = pageBottom;
    }
}

// Returns true if the toolbar used the message. A click counts only when the button is released
// over the same button it was pressed on.
bool PageView::mouse(UINT message, int x, int y)
{
    const POINT point { x, y };
    auto buttonAt = [&]() {
        if (!m_owner.showToolbar())
            return -1;
        for (int index = 0; index < kButtons; ++index) {
            const RECT r = buttonRect(index);
            if (PtInRect(&r, point) && buttonEnabled(index))
                return index;
        }
        return -1;
    };
    const int under = buttonAt();
    if (message == WM_LBUTTONUP && m_pressed >= 0) {
        const int pressed = m_pressed;
        // The press is cleared before the command runs, because the view may be gone afterwards.
        // For the same reason no member may be used after runButton() returns here.
        m_pressed = -1;
        m_pressedInside = false;
        if (under == pressed) {
            invalidateButton(pressed);
            runButton(pressed); // may delete this view
            return true;
        }
        // Released elsewhere, the press is dropped and the event goes on as a plain move, so the
        // hot look follows to whatever is now under the pointer.
        message = WM_MOUSEMOVE;
    }
    if (message == WM_LBUTTONDOWN) {
        if (under < 0)
            return false;
        m_pressed = under;
        m_pressedInside = true;
        setHot(under);
        invalidateButton(under);
        return true;
    }
    if (message != WM_MOUSEMOVE)
        return false;
    if (m_pressed >= 0) {
        // While a button is held only its look follows the pointer.
        if ((under == m_pressed) != m_pressedInside) {
            m_pressedInside = under == m_pressed;
            invalidateButton(m_pressed);
        }
        return true;
    }
    setHot(under);
    return under >= 0;
}

// An index of -1 means no button. The old and the new button are both marked for repainting, as
// both change their look.
void PageView::setHot(int index)
{
    if (index == m_hot)
        return;
    invalidateButton(m_hot);
    invalidateButton(index);
    m_hot = index;
    // The mouse is held while the pointer is over a button, so that leaving
    // the control takes the hot look away too.
    if (index >= 0 && GetCapture() != m_window)
        SetCapture(m_window);
    else if (index < 0 && GetCapture() == m_window)
        ReleaseCapture();
}

void PageView::invalidateButton(int index)
{
    if (index < 0 || index >= kButtons || !m_owner.showToolbar())
        return;
    const RECT r = buttonRect(index);
    InvalidateRect(m_window, &r, FALSE);
}

// The two view switches may delete this view, so those cases return without touching it again.
// They pass the current page on, so that the other view can open at the same place.
void PageView::runButton(int index)
{
    auto number = [](int n) {
        std::u32string out;
        for (char c : std::to_string(n))
            out.push_back(static_cast<char32_t>(c));
        return out;
    };
    switch (index) {
    case 0:
        m_owner.printFromView(U"");
        break;
    case 1:
        m_owner.printFromView(number(currentPage()));
        break;
    case 2:
        m_owner.switchView(kPreview, currentPage());
        return;
    case 3:
        m_owner.switchView(kScreen, currentPage());
        return;
    case 4:
        setZoom(!m_zoom);
        break;
    default:
        break;
    }
}

// Returns the highest scroll position and sets pageUnits to the units that fit the area, at least
// 1. With a strip of 2500 pixels and an area 600 high, pageUnits is 37 and the result 156 + 1 - 37
// = 120. The 1 makes up for the rounded division: 120 units are 1920 pixels, so the view reaches
// 2520, past the end. If everything fits, the result is 0.
int PageView::scrollMaximum(bool vertical, int& pageUnits) const
{
    const RECT area = pageArea();
    int extent = 0;
    if (vertical) {
        // The preview's height is taken unscaled, since this branch is reached for the preview
        // only when it is zoomed, at scale 1.
        extent = m_type == kScreen ? (m_bottoms.empty() ? 0 : m_bottoms.back()) : height(pageRect(m_page, false)) + 4;
    } else {
        const RECT page = pageRect(m_page, m_type == kScreen);
        const int parts = m_type == kPreview && m_page >= 1 && m_page <= pageCount()
            ? std::min(partCount(m_report->pages[static_cast<size_t>(m_page) - 1]), kMaxPreviewParts)
            : (m_type == kScreen ? kMaxPreviewParts : 1);
        const double scale = m_type == kPreview ? previewScale() : 1.0;
        extent = parts * (static_cast<int>(width(page) * scale) + 5) + 4;
    }
    pageUnits = std::max(1, (vertical ? height(area) : width(area)) / kScrollUnit);
    return std::clamp(extent / kScrollUnit + 1 - pageUnits, 0, 32766);
}

void PageView::updateScrollBars()
{
    // The vertical bar comes first: showing it narrows the area, and the horizontal range is then
    // computed from the width that is left.
    for (const bool vertical : { true, false }) {
        const int bar = vertical ? SB_VERT : SB_HORZ;
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        bool required = false;
        if (m_type == kPreview && !m_zoom && vertical) {
            // One unit per page.
            info.nMin = 1;
            info.nMax = std::max(1, pageCount());
            info.nPage = 1;
            info.nPos = m_page;
            required = pageCount() > 1;
        } else {
            int pageUnits = 1;
            const int maximum = scrollMaximum(vertical, pageUnits);
            info.nMin = 0;
            // The window system lets the position go no further than nMax - nPage + 1, so the
            // range has to be longer than the maximum. For a maximum of 120 and 37 units, nMax is
            // 156, and 156 - 37 + 1 gives 120 again.
            info.nMax = maximum + pageUnits - 1;
            info.nPage = static_cast<UINT>(pageUnits);
            info.nPos = vertical ? m_vscroll : m_hscroll;
            required = maximum > 0;
        }
        const bool shown = required && (vertical ? m_owner.showVScroll() : m_owner.showHScroll());
        if (!m_area)
            continue;
        ShowScrollBar(m_area, bar, shown ? TRUE : FALSE);
        if (shown)
            SetScrollInfo(m_area, bar, &info, TRUE);
    }
}

// The codes are the SB_ values of the scroll messages, which key() and wheel() use as well. thumb
// is read only for the thumb codes. Nothing is repainted when the limited position equals the old
// one.
void PageView::scroll(bool vertical, int code, int thumb)
{
    if (m_type == kPreview && !m_zoom && vertical) {
        int page = m_page;
        switch (code) {
        case 0:
        case 2:
            --page;
            break;
        case 4:
            page = thumb;
            break;
        // Dragging the thumb does not turn pages; the page changes when the thumb is let go, which
        // arrives as code 4.
        case 5:
        case 8:
            break;
        case 6:
            page = 1;
            break;
        case 7:
            page = pageCount();
            break;
        // Line down and page down both come here, as both mean the next page.
        default:
            ++page;
            break;
        }
        page = std::clamp(page, 1, std::max(1, pageCount()));
        if (page != m_page) {
            m_page = page;
            invalidate();
        }
        return;
    }
    int pageUnits = 1;
    const int maximum = scrollMaximum(vertical, pageUnits);
    // A reference, so that the assignment below changes the member itself.
    int& position = vertical ? m_vscroll : m_hscroll;
    int next = position;
    switch (code) {
    case 0:
        --next;
        break;
    case 1:
        ++next;
        break;
    case 2:
        next -= pageUnits;
        break;
    case 3:
        next += pageUnits;
        break;
    // Here the view follows the thumb while it is dragged, unlike the unzoomed preview above.
    case 4:
    case 5:
        next = thumb;
        break;
    case 6:
        next = 0;
        break;
    case 7:
        next = maximum;
        break;
    default:
        break;
    }
    next = std::clamp(next, 0, maximum);
    if (next != position) {
        position = next;
        invalidate();
    }
}

// Turns a key into the matching scroll code. A listed key counts as used even when the view is
// already at its end and does not move.
bool PageView::key(unsigned virtualKey)
{
    struct KeyScroll {
        unsigned key;
        bool vertical;
        int code;
    };
    static constexpr KeyScroll kKeys[] = {
        { vcUp, true, SB_LINEUP },
        { vcDown, true, SB_LINEDOWN },
        { vcPageUp, true, SB_PAGEUP },
        { vcPageDown, true, SB_PAGEDOWN },
        { vcHome, true, SB_TOP },
        { vcEnd, true, SB_BOTTOM },
        { vcLeft, false, SB_LINELEFT },
        { vcRight, false, SB_LINERIGHT },
    };
    for (const KeyScroll& entry : kKeys) {
        if (entry.key == virtualKey) {
            scroll(entry.vertical, entry.code, 0);
            return true;
        }
    }
    return false;
}

// Fine wheels send less than a full step, so the remainder is kept: three moves of 50 make 150,
// which is one step of 120 with 30 left over. Division rounds toward zero, so moves the other way
// keep a negative rest in the same manner. A positive delta scrolls up.
void PageView::wheel(int delta)
{
    m_wheelRest += delta;
    const int steps = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= steps * WHEEL_DELTA;
    const bool pages = m_type == kPreview && !m_zoom;
    const int lines = std::abs(steps) * (pages ? 1 : kWheelLines);
    for (int line = 0; line < lines; ++line)
        scroll(true, steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

} // namespace plintor
