// Layered windows. UpdateLayeredWindow keeps the window's image (32-bit,
// premultiplied by alpha as the blend of AC_SRC_ALPHA takes it) and, while
// the window is visible, blends it over the screen surface at the window's
// place, keeping the pixels it covered to put them back when the window
// hides, moves, changes its image or is destroyed. The image is blended
// over what the screen shows at that moment: windows below that paint
// later do not paint under a visible layered window (it clips them), and
// the area is theirs again once it hides.

#include "layered_windows.h"
#include "common/guarded.h"

#include "window.h"

#include "../gdi/dc.h"
#include "../gdi/gdi_object.h"
#include "../gdi/unimplemented.h"
#include "vx/win_error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Layered {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> image; // premultiplied BGRA, top row first
    BYTE constantAlpha = 255;
    bool perPixelAlpha = false;
    bool opaque = false;
    bool colourKey = false;
    COLORREF key = 0;
    // What the image covers on the screen while it is shown.
    bool shown = false;
    RECT shownAt {};
    std::vector<uint32_t> under;
};

std::mutex& layeredMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<HWND, Layered>& layeredWindows()
{
    static std::map<HWND, Layered> map;
    return map;
}

// How many windows the map holds, changed under its lock: a window moves,
// is shown or goes away far more often than any window is layered, and
// with none layered nothing needs the lock.
std::atomic<size_t> g_layeredCount { 0 };

void noteLayeredCount()
{
    g_layeredCount.store(layeredWindows().size(), std::memory_order_release);
}

uint8_t channel(uint32_t pixel, int shift)
{
    return static_cast<uint8_t>(pixel >> shift);
}

// Source over destination, the source premultiplied, scaled by a constant.
uint32_t blend(uint32_t source, uint32_t destination, unsigned constant)
{
    const unsigned alpha = channel(source, 24) * constant / 255;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned s = channel(source, shift) * constant / 255;
        const unsigned d = channel(destination, shift);
        out |= std::min(255u, s + (d * (255 - alpha) + 127) / 255) << shift;
    }
    return out | (destination & 0xFF000000u);
}

// Under the layered lock.
void takeOff(Layered& layered)
{
    if (!layered.shown)
        return;
    layered.shown = false;
    vx::gdi::GdiLock lock(vx::gdi::gdiMutex());
    auto screen = vx::gdi::screenSurface();
    if (!screen || screen->bitsPerPixel() != 32)
        return;
    const RECT& r = layered.shownAt;
    const int width = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(screen->row32(y) + r.left, layered.under.data() + static_cast<size_t>(y - r.top) * width,
            static_cast<size_t>(width) * 4);
    screen->touch();
    layered.under.clear();
}

// Under the layered lock.
void putOn(HWND window, Layered& layered)
{
    if (layered.shown || layered.image.empty() || !IsWindowVisible(window))
        return;
    RECT place {};
    if (!GetWindowRect(window, &place))
        return;
    vx::gdi::GdiLock lock(vx::gdi::gdiMutex());
    auto screen = vx::gdi::screenSurface();
    if (!screen || screen->bitsPerPixel() != 32)
        return;
    const RECT visible { std::max<LONG>(place.left, 0), std::max<LONG>(place.top, 0),
        std::min<LONG>(place.left + layered.width, screen->width()),
        std::min<LONG>(place.top + layered.height, screen->height()) };
    if (visible.right <= visible.left || visible.bottom <= visible.top)
        return;
    const int width = visible.right - visible.left;
    layered.under.resize(static_cast<size_t>(width) * (visible.bottom - visible.top));
    const uint32_t key = RGB(GetBValue(layered.key), GetGValue(layered.key), GetRValue(layered.key));
    for (int y = visible.top; y < visible.bottom; ++y) {
        uint32_t* row = screen->row32(y);
        std::memcpy(layered.under.data() + static_cast<size_t>(y - visible.top) * width, row + visible.left,
            static_cast<size_t>(width) * 4);
        const uint32_t* source = layered.image.data() + static_cast<size_t>(y - place.top) * layered.width;
        for (int x = visible.left; x < visible.right; ++x) {
            const uint32_t pixel = source[x - place.left];
            if (layered.colourKey && (pixel & 0xFFFFFF) == key)
                continue;
            if (layered.opaque || !layered.perPixelAlpha)
                row[x] = layered.constantAlpha == 255 ? ((pixel & 0xFFFFFF) | (row[x] & 0xFF000000u))
                                                      : blend(pixel | 0xFF000000u, row[x], layered.constantAlpha);
            else
                row[x] = blend(pixel, row[x], layered.constantAlpha);
        }
    }
    screen->touch();
    layered.shown = true;
    layered.shownAt = visible;
}

// The 32-bit pixels of a context's part, top row first.
bool readImage(HDC source, int x, int y, int width, int height, std::vector<uint32_t>& pixels)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC work = CreateCompatibleDC(nullptr);
    bool read = false;
    if (section && work && bits) {
        HGDIOBJ previous = SelectObject(work, section);
        read = BitBlt(work, 0, 0, width, height, source, x, y, SRCCOPY) != FALSE;
        GdiFlush();
        const auto* first = static_cast<const uint32_t*>(bits);
        pixels.assign(first, first + static_cast<size_t>(width) * height);
        SelectObject(work, previous);
    }
    if (work)
        DeleteDC(work);
    if (section)
        DeleteObject(section);
    return read;
}

} // namespace

namespace vx::user {

void layeredBeforeChange(HWND window)
{
    if (g_layeredCount.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard lock(layeredMutex());
    const auto found = layeredWindows().find(window);
    if (found != layeredWindows().end())
        takeOff(found->second);
}

void layeredAfterChange(HWND window)
{
    if (g_layeredCount.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard lock(layeredMutex());
    const auto found = layeredWindows().find(window);
    if (found != layeredWindows().end())
        putOn(window, found->second);
}

void layeredForget(HWND window)
{
    if (g_layeredCount.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard lock(layeredMutex());
    const auto found = layeredWindows().find(window);
    if (found == layeredWindows().end())
        return;
    takeOff(found->second);
    layeredWindows().erase(found);
    noteLayeredCount();
}

} // namespace vx::user

BOOL SetLayeredWindowAttributes(HWND, COLORREF, BYTE, DWORD)
{
    // FIXME: windows that paint themselves and are blended by a constant
    // alpha or a colour key are not composited; only UpdateLayeredWindow is.
    vx::gdi::notImplemented("SetLayeredWindowAttributes");
    return FALSE;
}

BOOL UpdateLayeredWindow(HWND window, HDC, POINT* position, SIZE* size, HDC source, POINT* sourcePosition, COLORREF key,
    const BLENDFUNCTION* blend, DWORD flags)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            if (!IsWindow(window) || !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            RECT place {};
            GetWindowRect(window, &place);
            const int width = size ? size->cx : place.right - place.left;
            const int height = size ? size->cy : place.bottom - place.top;
            if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || (source && !size)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            std::vector<uint32_t> image;
            if (source) {
                const POINT from = sourcePosition ? *sourcePosition : POINT { 0, 0 };
                if (!readImage(source, from.x, from.y, width, height, image)) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return FALSE;
                }
            }
            vx::user::layeredBeforeChange(window);
            if (position || size) {
                const int x = position ? position->x : place.left;
                const int y = position ? position->y : place.top;
                SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            {
                std::lock_guard lock(layeredMutex());
                Layered& layered = layeredWindows()[window];
                noteLayeredCount();
                takeOff(layered);
                if (source) {
                    layered.image = std::move(image);
                    layered.width = width;
                    layered.height = height;
                }
                layered.opaque = (flags & ULW_OPAQUE) != 0;
                layered.colourKey = (flags & ULW_COLORKEY) != 0;
                layered.key = key;
                layered.perPixelAlpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
                layered.constantAlpha = (flags & ULW_ALPHA) && blend ? blend->SourceConstantAlpha : 255;
                putOn(window, layered);
            }
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}
