#include "tulbgui/gdi_init.h"

#include "../frames/selection_overlay_state.h"
#include "../window/main_window.h"
#include "../window/offscreen_paint_state.h"
#include "drawing_internal.h"
#include "fill_patterns.h"
#include "font_cache.h"
#include "font_registry.h"
#include "tulbgui/colors.h"
#include "vx/win_font.h"
#include "vx/win_module.h"

namespace {

// Contexts made on demand before GDI_init (measuring and scaling may be
// asked for before the layer is started); kept for the process.
HDC g_fallbackDc = nullptr;

HDC fallbackDc()
{
    if (!g_fallbackDc)
        g_fallbackDc = CreateCompatibleDC(nullptr);
    return g_fallbackDc;
}

DWORD systemMajorVersion()
{
    return GetVersion() & 0xFF;
}

int CALLBACK noteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool faceExists(HDC dc, const char* ascii)
{
    LOGFONTW lf {};
    lf.lfCharSet = DEFAULT_CHARSET;
    int i = 0;
    for (; ascii[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = static_cast<WCHAR>(ascii[i]);
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, noteFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The alpha-blending entry of the image library, taken by name as the
// system offers it; only on systems of major version 5 or more with more
// than 15 bits per pixel.
void loadImageLibrary(gdi::GdiState& s)
{
    if (systemMajorVersion() < 5 || s.bitsPerPixel <= 15)
        return;
    s.imageLibrary = LoadLibraryW(u"msimg32.dll");
    if (!s.imageLibrary)
        return;
    s.alphaBlend = reinterpret_cast<gdi::GdiState::AlphaBlendProc>(GetProcAddress(s.imageLibrary, "AlphaBlend"));
    if (!s.alphaBlend) {
        FreeLibrary(s.imageLibrary);
        s.imageLibrary = nullptr;
    }
}

void freeImageLibrary(gdi::GdiState& s)
{
    s.alphaBlend = nullptr;
    if (s.imageLibrary)
        FreeLibrary(s.imageLibrary);
    s.imageLibrary = nullptr;
}

} // namespace

namespace gdi {

GdiState& state()
{
    static GdiState s;
    return s;
}

// The layer's two memory contexts are made when first asked for while the
// layer runs, not by every start: an instance that never measures or draws
// does not pay for them. Before the start and after the last end the
// process's fallback context serves.
HDC measureDc()
{
    GdiState& s = state();
    if (!s.measureDc && s.initCount > 0)
        s.measureDc = CreateCompatibleDC(nullptr);
    return s.measureDc ? s.measureDc : fallbackDc();
}

HDC tempDc()
{
    GdiState& s = state();
    if (!s.tempDc && s.initCount > 0)
        s.tempDc = CreateCompatibleDC(nullptr);
    return s.tempDc ? s.tempDc : fallbackDc();
}

int dpiX(HDC dc)
{
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    return dpi > 0 ? dpi : 96;
}

int dpiY(HDC dc)
{
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : 96;
}

bool systemNewLook()
{
    return systemMajorVersion() > 3;
}

bool systemVersion6()
{
    return systemMajorVersion() > 5;
}

} // namespace gdi

void GDI_init(void* app, void* instance, void* mainWindow, GDIbmpCallbackProc iconProc)
{
    gdi::GdiState& s = gdi::state();
    // Every instance's main window counts, not only the first one's: the
    // first instance may be deleted while others still run.
    wnd::gdiMainWindows().add(static_cast<HWND>(mainWindow));
    if (s.initCount++ > 0)
        return;
    s.iconProc = iconProc;
    const HDC screen = CreateDCW(nullptr, nullptr, nullptr, nullptr);
    s.bitsPerPixel = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen)
        DeleteDC(screen);
    loadImageLibrary(s);
    s.newLook = gdi::systemNewLook();
    s.version6 = gdi::systemVersion6();
    s.app = app;
    s.instance = instance;
    GDIupdateColorTable();
    // The 32 pattern bitmaps, the stock objects (with the five patterns of
    // their brushes) and the memory contexts are made as they are first
    // asked for, and freed by the last end like the rest: a page that
    // never draws does not pay for them at every start.
    if (s.version6) {
        const HDC measuring = gdi::measureDc();
        s.segoeFound = measuring && faceExists(measuring, "Segoe UI");
    }
    gdi::startFontCache();
    gdi::startSelectionOverlay();
}

void GDI_term()
{
    gdi::GdiState& s = gdi::state();
    if (s.initCount <= 0)
        return;
    wnd::gdiMainWindows().remove();
    if (--s.initCount > 0)
        return;
    // The overlay goes with the last user, like everything the first start
    // made: stopping it earlier would leave the users that remain without
    // one, as only the first start makes it.
    gdi::stopSelectionOverlay();
    if (s.measureDc)
        DeleteDC(s.measureDc);
    if (s.tempDc)
        DeleteDC(s.tempDc);
    s.measureDc = nullptr;
    s.tempDc = nullptr;
    gdi::freeStockObjects();
    gdi::freeFillPatterns();
    gdi::stopFontCache();
    gdi::clearFontRegistry();
    freeImageLibrary(s);
    gdi::freeSharedOffscreenBitmap();
    s.segoeFound = false;
    s.iconProc = nullptr;
}
