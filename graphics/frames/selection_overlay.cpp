// The translucent rubber-band rectangle of a selection drag, shown in a
// layered overlay window whose image is drawn through GDI+. The graphics
// layer's start loads GDI+ and the layered-window functions by name and
// makes the hidden overlay window; its end takes them down again. Without
// GDI+ or the layered-window functions there is no overlay and the
// operations do nothing.

#include "tulbgui/selection_overlay.h"

#include "frames_internal.h"
#include "selection_overlay_state.h"

#include "../window/main_window.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/theme.h"
#include "vx/win_gdiplus.h"
#include "vx/win_module.h"
#include "vx/win_system.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char16_t* kOverlayClass = u"VIMOX_CHILD_LAYERED";

using SetLayeredWindowAttributesProc = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
using UpdateLayeredWindowProc = BOOL (*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, const BLENDFUNCTION*, DWORD);

struct Overlay {
    HMODULE gdiplus = nullptr;
    HMODULE user = nullptr;
    SetLayeredWindowAttributesProc setLayeredWindowAttributes = nullptr;
    UpdateLayeredWindowProc updateLayeredWindow = nullptr;
    GdiplusStartupProc startup = nullptr;
    GdiplusShutdownProc shutdown = nullptr;
    GdipCreateFromHDCProc createFromHdc = nullptr;
    GdipCreateSolidFillProc createSolidFill = nullptr;
    GdipCreateLineBrushIProc createLineBrush = nullptr;
    GdipCreatePen1Proc createPen = nullptr;
    GdipFillRectangleIProc fillRectangle = nullptr;
    GdipDrawRectangleIProc drawRectangle = nullptr;
    GdipDeleteBrushProc deleteBrush = nullptr;
    GdipDeletePenProc deletePen = nullptr;
    GdipDeleteGraphicsProc deleteGraphics = nullptr;
    GdipGraphicsClearProc clear = nullptr;
    GdipDrawLineProc drawLine = nullptr;
    ULONG_PTR token = 0;
    ATOM windowClass = 0;
    HWND window = nullptr;
};

Overlay& overlay()
{
    static Overlay o;
    return o;
}

template <typename T> void find(HMODULE module, const char* name, T& proc)
{
    proc = reinterpret_cast<T>(GetProcAddress(module, name));
}

bool complete(const Overlay& o)
{
    return o.updateLayeredWindow && o.setLayeredWindowAttributes && o.startup && o.shutdown && o.createFromHdc
        && o.createSolidFill && o.createLineBrush && o.createPen && o.fillRectangle && o.drawRectangle && o.deleteBrush
        && o.deletePen && o.deleteGraphics && o.clear && o.drawLine;
}

void release(Overlay& o)
{
    if (o.window && IsWindow(o.window))
        DestroyWindow(o.window);
    if (o.token && o.shutdown)
        o.shutdown(o.token);
    if (o.windowClass)
        UnregisterClassW(kOverlayClass, nullptr);
    if (o.gdiplus)
        FreeLibrary(o.gdiplus);
    if (o.user)
        FreeLibrary(o.user);
    o = Overlay {};
}

// The overlay's image: a 32-bit section in a memory context, with GDI+
// drawing on it.
class OverlayImage {
public:
    OverlayImage(const Overlay& o, int width, int height)
        : m_overlay(o)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        m_width = width;
        m_count = static_cast<size_t>(width) * static_cast<size_t>(height);
        m_dc = CreateCompatibleDC(nullptr);
        if (m_bitmap && m_dc) {
            m_previous = SelectObject(m_dc, m_bitmap);
            if (o.createFromHdc(m_dc, &m_graphics) != GP_OK)
                m_graphics = nullptr;
        }
    }
    ~OverlayImage()
    {
        if (m_graphics)
            m_overlay.deleteGraphics(m_graphics);
        if (m_dc) {
            if (m_previous)
                SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }
    OverlayImage(const OverlayImage&) = delete;
    OverlayImage& operator=(const OverlayImage&) = delete;

    HDC dc() const { return m_dc; }
    GpGraphics* graphics() const { return m_graphics; }
    // Plain drawing leaves the alpha byte 0: every pixel that drawing
    // changed from the transparent clear becomes opaque.
    void makeDrawnOpaque()
    {
        GdiFlush();
        for (size_t i = 0; m_bits && i < m_count; ++i) {
            if (m_bits[i] != 0 && (m_bits[i] >> 24) == 0)
                m_bits[i] |= 0xFF000000u;
        }
    }

    std::vector<uint32_t> pixels() const
    {
        GdiFlush();
        return m_bits ? std::vector<uint32_t>(m_bits, m_bits + m_count) : std::vector<uint32_t> {};
    }
    // After a drawing through a mask into the top-left w x h: pixels where
    // the mask is white (transparent) are put back from before, the others
    // become opaque. Without a mask every pixel there was drawn.
    void keepWhereTransparent(const std::vector<uint32_t>& before, HBITMAP mask, int w, int h)
    {
        GdiFlush();
        if (!m_bits || before.size() != m_count)
            return;
        HDC maskDc = mask ? CreateCompatibleDC(nullptr) : nullptr;
        HGDIOBJ previous = maskDc ? SelectObject(maskDc, mask) : nullptr;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x);
                const bool transparent = maskDc && (GetPixel(maskDc, x, y) & 0xFFFFFF) != 0;
                m_bits[i] = transparent ? before[i] : (m_bits[i] | 0xFF000000u);
            }
        }
        if (maskDc) {
            SelectObject(maskDc, previous);
            DeleteDC(maskDc);
        }
    }

private:
    const Overlay& m_overlay;
    HBITMAP m_bitmap = nullptr;
    uint32_t* m_bits = nullptr;
    size_t m_count = 0;
    int m_width = 0;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
    GpGraphics* m_graphics = nullptr;
};

ARGB argbOf(COLORREF colour, BYTE alpha)
{
    return (static_cast<ARGB>(alpha) << 24) | (static_cast<ARGB>(GetRValue(colour)) << 16)
        | (static_cast<ARGB>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// The part of the rect inside the bounds, exclusive, at least 1 x 1; none
// when they do not meet.
bool overlayArea(const qrect& rect, const qrect& bounds, RECT& area)
{
    const RECT a { std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
        std::max(rect.left, rect.right) + 1, std::max(rect.top, rect.bottom) + 1 };
    const RECT b { bounds.left, bounds.top, bounds.right + 1, bounds.bottom + 1 };
    if (!IntersectRect(&area, &a, &b))
        return false;
    area.right = std::max(area.right, area.left + 1);
    area.bottom = std::max(area.bottom, area.top + 1);
    return true;
}

// Shows the image at the area's place, with per-pixel alpha.
void present(Overlay& o, const OverlayImage& image, const RECT& area)
{
    POINT position { area.left, area.top };
    SIZE size { area.right - area.left, area.bottom - area.top };
    POINT origin { 0, 0 };
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    const HDC screen = GetDC(nullptr);
    o.updateLayeredWindow(o.window, screen, &position, &size, image.dc(), &origin, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
    if (!IsWindowVisible(o.window))
        ShowWindow(o.window, SW_SHOWNOACTIVATE);
}

} // namespace

namespace gdi {

void startSelectionOverlay()
{
    Overlay& o = overlay();
    if (o.window)
        return;
    o.gdiplus = LoadLibraryW(u"gdiplus.dll");
    if (!o.gdiplus)
        return;
    o.user = LoadLibraryW(u"user32.dll");
    if (o.user) {
        find(o.user, "SetLayeredWindowAttributes", o.setLayeredWindowAttributes);
        find(o.user, "UpdateLayeredWindow", o.updateLayeredWindow);
    }
    find(o.gdiplus, "GdiplusStartup", o.startup);
    find(o.gdiplus, "GdiplusShutdown", o.shutdown);
    find(o.gdiplus, "GdipCreateFromHDC", o.createFromHdc);
    find(o.gdiplus, "GdipCreateSolidFill", o.createSolidFill);
    find(o.gdiplus, "GdipCreateLineBrushI", o.createLineBrush);
    find(o.gdiplus, "GdipCreatePen1", o.createPen);
    find(o.gdiplus, "GdipFillRectangleI", o.fillRectangle);
    find(o.gdiplus, "GdipDrawRectangleI", o.drawRectangle);
    find(o.gdiplus, "GdipDeleteBrush", o.deleteBrush);
    find(o.gdiplus, "GdipDeletePen", o.deletePen);
    find(o.gdiplus, "GdipDeleteGraphics", o.deleteGraphics);
    find(o.gdiplus, "GdipGraphicsClear", o.clear);
    find(o.gdiplus, "GdipDrawLine", o.drawLine);
    GdiplusStartupInput input { 1, nullptr, FALSE, FALSE };
    if (!complete(o) || o.startup(&o.token, &input, nullptr) != GP_OK) {
        o.token = 0;
        release(o);
        return;
    }
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kOverlayClass;
    o.windowClass = RegisterClassExW(&windowClass);
    o.window = CreateWindowExW(WS_EX_LAYERED, kOverlayClass, kOverlayClass, WS_DLGFRAME, 0, 0, 200, 200,
        wnd::mainWindow(), nullptr, nullptr, nullptr);
    if (!o.window)
        release(o);
}

void stopSelectionOverlay()
{
    release(overlay());
}

} // namespace gdi

void GDIdrawDragSelectRect(qrect* rect, qrect* bounds, qbool hide)
{
    try {
        Overlay& o = overlay();
        if (!o.window)
            return;
        if (hide) {
            ShowWindow(o.window, SW_HIDE);
            return;
        }
        RECT area {};
        if (!rect || !bounds || !overlayArea(*rect, *bounds, area))
            return;
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        OverlayImage image(o, width, height);
        if (!image.graphics())
            return;
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        o.clear(image.graphics(), argbOf(highlight, 64));
        GpPen* pen = nullptr;
        if (o.createPen(argbOf(highlight, 255), 1, GP_UNIT_PIXEL, &pen) == GP_OK) {
            o.drawRectangle(image.graphics(), pen, 0, 0, width - 1, height - 1);
            o.deletePen(pen);
        }
        present(o, image, area);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the selection rectangle undrawn.
    }
}

void GDIdrawDragSelectRectEx(qrect* rect, qrect* bounds, qbool hide, void* bitmap, void* mask)
{
    try {
        Overlay& o = overlay();
        if (!o.window)
            return;
        if (hide) {
            ShowWindow(o.window, SW_HIDE);
            return;
        }
        RECT area {};
        if (!rect || !bounds || !overlayArea(*rect, *bounds, area))
            return;
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        OverlayImage image(o, width, height);
        if (!image.graphics())
            return;
        o.clear(image.graphics(), 0);
        // The hot list-view item, twice for a stronger look, inset by one.
        qrect item { 1, 1, width - 2, height - 2 };
        const bool themed = WNDdrawThemeControl(nullptr, image.dc(), kThemeListViewItem, kThemeStateHot, &item)
            && WNDdrawThemeControl(nullptr, image.dc(), kThemeListViewItem, kThemeStateHot, &item);
        if (themed)
            image.makeDrawnOpaque();
        else
            o.clear(image.graphics(), argbOf(GetSysColor(COLOR_HIGHLIGHT), 64));
        if (bitmap) {
            BITMAP info {};
            if (GetObjectW(static_cast<HBITMAP>(bitmap), sizeof info, &info)) {
                const int w = std::min<int>(info.bmWidth, width);
                const int h = std::min<int>(info.bmHeight, height);
                if (reinterpret_cast<uintptr_t>(mask) == 2) {
                    HDC source = CreateCompatibleDC(nullptr);
                    HGDIOBJ previous = SelectObject(source, static_cast<HBITMAP>(bitmap));
                    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
                    GdiAlphaBlend(image.dc(), 0, 0, w, h, source, 0, 0, w, h, blend);
                    SelectObject(source, previous);
                    DeleteDC(source);
                } else {
                    // Through the caller's mask (none: a plain copy). The
                    // raster operations know nothing of the alpha byte, so
                    // the shown pixels are made opaque and the others get
                    // back the item image exactly as it was.
                    const std::vector<uint32_t> under = image.pixels();
                    qrect part { 0, 0, w - 1, h - 1 };
                    GDIdrawBitmap(image.dc(), bitmap, mask, &part, &part, 0);
                    image.keepWhereTransparent(under, static_cast<HBITMAP>(mask), w, h);
                }
            }
        }
        // The overlay does not take the mouse.
        SetWindowLongW(o.window, GWL_EXSTYLE, GetWindowLongW(o.window, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
        present(o, image, area);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the selection rectangle undrawn.
    }
}
