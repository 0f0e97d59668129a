// The translucent rubber-band rectangle of a selection drag. It is shown in
// a layered overlay window drawn through GDI+; both are looked for once, at
// the first use, and without them (as on this platform) the overlay
// operations do nothing and callers draw no rubber band.

#include "tulbgui/selection_overlay.h"

#include "frames_internal.h"
#include "selection_overlay_state.h"
#include "vx/win_module.h"

namespace {

struct Overlay {
    bool probed = false;
    HMODULE gdiplus = nullptr;
};

Overlay& overlay()
{
    static Overlay o;
    return o;
}

// Whether the overlay can be shown: it needs the GDI+ library.
bool overlayAvailable()
{
    Overlay& o = overlay();
    if (!o.probed) {
        o.probed = true;
        o.gdiplus = LoadLibraryW(u"gdiplus.dll");
        if (o.gdiplus) {
            // FIXME: drawing the overlay through GDI+ and a layered window is
            // not built; no platform this runs on offers them.
            FreeLibrary(o.gdiplus);
            o.gdiplus = nullptr;
        }
    }
    return o.gdiplus != nullptr;
}

} // namespace

namespace gdi {

void startSelectionOverlay()
{
    overlayAvailable();
}

void stopSelectionOverlay()
{
    Overlay& o = overlay();
    if (o.gdiplus)
        FreeLibrary(o.gdiplus);
    o = Overlay {};
}

} // namespace gdi

void GDIdrawDragSelectRect(qrect* rect, qrect* bounds, qbool hide)
{
    (void)rect;
    (void)bounds;
    (void)hide;
    if (!overlayAvailable())
        return;
}

void GDIdrawDragSelectRectEx(qrect* rect, qrect* bounds, qbool hide, void* bitmap, void* mask)
{
    (void)bitmap;
    (void)mask;
    GDIdrawDragSelectRect(rect, bounds, hide);
}
