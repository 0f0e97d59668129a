/*
 * Creates, looks up, saves, restores and deletes device contexts, and answers what a device can
 * do. A creating call builds a Dc under the GDI lock and puts it in the handle table; later calls
 * turn the handle back into the Dc through findDc or lockedDc, which share a one-entry cache per
 * thread. SaveDC and RestoreDC move whole DcState values on and off a stack, with a parallel stack
 * of computed clips so that a restore need not intersect regions again. DeleteDC takes the handle
 * out of the table first and then moves on the generation that the caches compare against.
 */
#include "dc.h"
#include "common/guarded.h"

#include "../spooler.h"
#include "bitmap.h"
#include "metafile_recording.h"
#include "palette.h"
#include "stock_objects.h"

#include "vx/win_error.h"

#include <atomic>
#include <cmath>

namespace vx::gdi {

Dc::Dc()
    : GdiObject(KindDc)
{
    // Starting selections of both context types. The bitmap slot stays empty here, since only
    // createMemory fills it.
    m_state.pen = SelectedObject(stockObject(BLACK_PEN));
    m_state.brush = SelectedObject(stockObject(WHITE_BRUSH));
    m_state.palette = SelectedObject(defaultPalette());
    // Fonts come through a hook, so with no font kind registered the slot stays empty and users of
    // it must allow for that.
    if (const ObjectKindHooks* hooks = objectKindHooks(KindFont); hooks && hooks->defaultObject)
        m_state.font = SelectedObject(findObject(hooks->defaultObject(), KindFont));
}

std::shared_ptr<Dc> Dc::createMemory()
{
    std::shared_ptr<Dc> dc(new Dc);
    dc->m_type = Type::Memory;
    dc->m_state.bitmap = SelectedObject(defaultBitmap());
    return dc;
}

std::shared_ptr<Dc> Dc::createOnSurface(
    std::shared_ptr<Surface> surface, int originX, int originY, std::optional<Region> baseClip)
{
    if (!surface)
        return nullptr;
    // The constructor is private, which rules out make_shared; both factories therefore wrap a
    // plain new.
    std::shared_ptr<Dc> dc(new Dc);
    dc->m_type = Type::Surface;
    dc->m_surface = std::move(surface);
    dc->m_origin = POINT { originX, originY };
    dc->m_baseClip = std::move(baseClip);
    return dc;
}

Surface* Dc::surface() const
{
    if (m_type == Type::Surface)
        return m_surface.get();
    // A memory context whose bitmap slot is empty falls back to the default bitmap, so callers
    // need no null check. The pointer is borrowed: selecting another bitmap can change the answer.
    auto* bitmap = m_state.bitmap.as<Bitmap>();
    return bitmap ? &bitmap->surface() : &defaultBitmap()->surface();
}

// Rebuilds the clip only when the cache is marked invalid or the surface or its size differs from
// what it was computed for. Code that changes m_state.clip has to call invalidateClip or
// narrowClip, because that change is not detected here.
const Region& Dc::effectiveClip()
{
    Surface* s = surface();
    if (!m_clipValid || m_clipSurface != s || m_clipWidth != s->width() || m_clipHeight != s->height()) {
        // The surface's rectangle seen from the context's origin: a 100x50 surface with origin
        // (10, 20) gives left -10, top -20, right 90, bottom 30.
        RECT bounds { -m_origin.x, -m_origin.y, s->width() - m_origin.x, s->height() - m_origin.y };
        Region clip(bounds);
        if (m_baseClip)
            clip = clip.intersected(*m_baseClip);
        if (m_state.clip)
            clip = clip.intersected(*m_state.clip);
        m_effectiveClip = std::move(clip);
        m_clipValid = true;
        m_clipSurface = s;
        m_clipWidth = s->width();
        m_clipHeight = s->height();
    }
    return m_effectiveClip;
}

namespace {

// Drawing calls come in runs on one context, each looking its handle up.
// Each thread remembers the last context it found; any DeleteDC moves the
// generation on, which drops every thread's entry.
std::atomic<uint64_t> s_dcGeneration { 1 };

// The raw pointer serves lockedDc, which relies on the lock and the generation; the weak one
// serves findDc, which has to hand out ownership and may find the object gone.
struct LastDc {
    HDC handle = nullptr;
    uint64_t generation = 0;
    Dc* raw = nullptr;
    std::weak_ptr<Dc> dc;
};

thread_local LastDc t_lastDc;

} // namespace

void Dc::narrowClip(const RECT& deviceRect)
{
    // An invalid cache is left alone: the next effectiveClip builds it from m_state.clip, which
    // must already hold the narrowed region.
    if (m_clipValid)
        m_effectiveClip = m_effectiveClip.intersected(deviceRect);
}

// Call it right after pushing onto m_saved. With an empty m_saved the size minus one would wrap
// round to a huge count.
void Dc::rememberClip()
{
    // The saved state was just pushed; entries beyond it are stale.
    m_savedClips.resize(m_saved.size() - 1);
    SavedClip saved;
    // An entry is pushed even when no clip is cached, marked invalid, so that index n - 1 keeps
    // belonging to saved level n.
    if (m_clipValid) {
        saved.valid = true;
        saved.clip = m_effectiveClip;
        saved.surface = m_clipSurface;
        saved.width = m_clipWidth;
        saved.height = m_clipHeight;
    }
    m_savedClips.push_back(std::move(saved));
}

// Takes back the clip kept for a level and drops it with those above. If nothing valid was kept,
// the cache stays invalid and the next effectiveClip works the clip out from the restored state.
void Dc::recallClip(size_t level)
{
    // Level counts from 1; the states from it upwards are gone.
    m_clipValid = false;
    if (level == 0 || level > m_savedClips.size()) {
        m_savedClips.clear();
        return;
    }
    SavedClip& saved = m_savedClips[level - 1];
    if (saved.valid) {
        // Surface and size travel with the clip, so effectiveClip still notices if the restored
        // context now draws on something else.
        m_effectiveClip = std::move(saved.clip);
        m_clipSurface = saved.surface;
        m_clipWidth = saved.width;
        m_clipHeight = saved.height;
        m_clipValid = true;
    }
    m_savedClips.resize(level - 1);
}

std::shared_ptr<Dc> findDc(HDC dc)
{
    if (!dc)
        return nullptr;
    LastDc& last = t_lastDc;
    // Read before the lookup: a deletion after it leaves the entry stale.
    const uint64_t generation = s_dcGeneration.load(std::memory_order_acquire);
    // A matching entry avoids the handle table. If the weak pointer has expired, the full lookup
    // below decides.
    if (last.handle == dc && last.generation == generation)
        if (std::shared_ptr<Dc> found = last.dc.lock())
            return found;
    std::shared_ptr<Dc> found = findObjectAs<Dc>(dc, KindDc);
    // Failed lookups are not remembered, so the previous entry survives them.
    if (found) {
        last.handle = dc;
        last.generation = generation;
        last.raw = found.get();
        last.dc = found;
    }
    return found;
}

Dc* lockedDc(HDC dc)
{
    if (!dc)
        return nullptr;
    const LastDc& last = t_lastDc;
    // Hands out the pointer without touching a reference count, which is sound only while the
    // caller holds the GDI lock and so keeps DeleteDC out.
    if (last.handle == dc && last.generation == s_dcGeneration.load(std::memory_order_acquire))
        return last.raw;
    // The temporary shared pointer dies at once; the table's own reference is what keeps the
    // result alive.
    return findDc(dc).get();
}

HDC createSurfaceDc(std::shared_ptr<Surface> surface, int originX, int originY, std::optional<Region> baseClip)
{
    return vxguard::guarded<HDC>(
        nullptr,
        [&]() -> HDC {
            GdiLock lock(gdiMutex());
            auto dc = Dc::createOnSurface(std::move(surface), originX, originY, std::move(baseClip));
            return dc ? static_cast<HDC>(insertObject(dc)) : nullptr;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

namespace {

std::shared_ptr<Surface>& screenSlot()
{
    static std::shared_ptr<Surface> surface;
    return surface;
}

} // namespace

std::shared_ptr<Surface> screenSurface()
{
    GdiLock lock(gdiMutex());
    auto& slot = screenSlot();
    // A failed creation leaves the slot null, so the next call tries again. The size is read once,
    // when the surface is made.
    if (!slot) {
        slot = Surface::create(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32);
        // Only the layer reaches the screen's pixels, under this lock,
        // until a screen view hands them out.
        if (slot)
            slot->holdFills(true);
    }
    return slot;
}

// The top byte selects how the rest is read. Plain and palette-RGB values just lose it: 0x02112233
// becomes 0x00112233.
COLORREF resolveColour(const Dc& dc, COLORREF colour)
{
    switch (colour >> 24) {
    case 0x01: {
        auto* palette = dc.state().palette.as<Palette>();
        UINT index = colour & 0xFFFFu;
        if (!palette || palette->entries().empty())
            return RGB(0, 0, 0);
        // An index past the end takes entry 0: 0x01000005 with a four-entry palette gives the
        // first colour.
        if (index >= palette->entries().size())
            index = 0;
        const PALETTEENTRY& e = palette->entries()[index];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case 0x10:
        // With 0xFF in the third byte, the low 16 bits are a pixel value of the surface, as in
        // 0x10FF0001 for pixel value 1. That works up to 8 bits per pixel; deeper surfaces give
        // black.
        if ((colour & 0x00FF0000u) == 0x00FF0000u) {
            const Surface* s = dc.surface();
            if (s->bitsPerPixel() <= 8)
                return s->colourOf((colour & 0xFFFFu) & s->valueMask());
            return RGB(0, 0, 0);
        }
        return colour & 0x00FFFFFFu;
    default:
        return colour & 0x00FFFFFFu;
    }
}

} // namespace vx::gdi

using namespace vx::gdi;

HDC CreateCompatibleDC(HDC dc)
{
    return vxguard::guarded<HDC>(
        nullptr,
        [&]() -> HDC {
            GdiLock lock(gdiMutex());
            // The given context is only checked for being live; nothing is copied from it. Null is
            // accepted.
            if (dc && !findDc(dc)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            return static_cast<HDC>(insertObject(Dc::createMemory()));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL DeleteDC(HDC dc)
{
    ::vx::spooler::deletePrinterDc(dc);
    if (metafile::recording())
        metafile::forgetContext(dc);
    // Declared outside the locked block, so if this is the last reference the Dc itself is
    // destroyed after the lock is released.
    std::shared_ptr<Dc> context;
    {
        GdiLock lock(gdiMutex());
        context = findDc(dc);
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        vx::handles::remove(KindDc, vxHandleId(dc));
        // Must follow the removal. Bumped earlier, a thread could read the new generation, still
        // find the context in the table and cache it as current.
        s_dcGeneration.fetch_add(1, std::memory_order_acq_rel);
        // Ending the selections here runs the deletions that waited on them.
        context->savedStates().clear();
        context->state() = DcState {};
    }
    return TRUE;
}

namespace {

// Only a to z are folded, so "display" matches whatever the locale.
bool isDisplayName(const std::u16string& name)
{
    std::u16string upper;
    for (char16_t c : name)
        upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    return upper == u"DISPLAY" || upper == u"\\\\.\\DISPLAY1";
}

} // namespace

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* mode)
{
    // The driver name wins over the device name. With neither, or with an empty name, the call
    // yields a screen context.
    std::u16string name = driver ? std::u16string(driver) : (device ? std::u16string(device) : std::u16string());
    if (!name.empty() && !isDisplayName(name)) {
        // Any other device is a printer of the spooler, named by device.
        return ::vx::spooler::createPrinterDc(device ? std::u16string(device) : name, mode);
    }
    return createSurfaceDc(screenSurface(), 0, 0, std::nullopt);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode)
{
    auto widen = [](LPCSTR s) {
        std::u16string w;
        // The cast to unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        for (; s && *s; ++s)
            w.push_back(static_cast<unsigned char>(*s));
        return w;
    };
    std::u16string d = widen(driver);
    std::u16string v = widen(device);
    std::u16string o = widen(output);
    // Null stays null instead of becoming an empty string, because CreateDCW turns to the device
    // name only when the driver is null.
    return CreateDCW(driver ? d.c_str() : nullptr, device ? v.c_str() : nullptr, output ? o.c_str() : nullptr, mode);
}

int GetDeviceCaps(HDC dc, int index)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Memory contexts report the screen's size; surface contexts report that of their whole
    // surface, not of their clip.
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    if (context->type() == Dc::Type::Surface) {
        width = context->surface()->width();
        height = context->surface()->height();
    }
    // Printer contexts answer the size and resolution queries here. Other indexes drop to the
    // common table below, with width and height already those of the sheet.
    if (const int dpi = context->printerResolution(); dpi > 0) {
        width = context->surface()->width();
        height = context->surface()->height();
        switch (index) {
        case TECHNOLOGY:
            return DT_RASPRINTER;
        case HORZSIZE:
            // Pixels to millimetres at 25.4 mm per inch: 4960 pixels at 600 dpi give 209.97,
            // rounded to 210.
            return static_cast<int>(std::lround(width * 25.4 / dpi));
        case VERTSIZE:
            return static_cast<int>(std::lround(height * 25.4 / dpi));
        case HORZRES:
        case PHYSICALWIDTH:
            return width;
        case VERTRES:
        case PHYSICALHEIGHT:
            return height;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return dpi;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY:
            return 0;
        default:
            break;
        }
    }
    switch (index) {
    case DRIVERVERSION:
        return 0x4000;
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZSIZE:
        // The display counts as 96 dpi, in step with LOGPIXELSX below: 1920 pixels give 508 mm.
        return static_cast<int>(std::lround(width * 25.4 / 96.0));
    case VERTSIZE:
        return static_cast<int>(std::lround(height * 25.4 / 96.0));
    case HORZRES:
    case DESKTOPHORZRES:
        return width;
    case VERTRES:
    case DESKTOPVERTRES:
        return height;
    case BITSPIXEL:
        // Fixed for every context, whatever the depth of the selected bitmap.
        return 32;
    case PLANES:
        return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
        return -1;
    case NUMMARKERS:
    case NUMFONTS:
        return 0;
    case PDEVICESIZE:
        return 0;
    case CURVECAPS:
        return CC_CIRCLES | CC_PIE | CC_CHORD | CC_ELLIPSES | CC_WIDE | CC_STYLED | CC_WIDESTYLED | CC_INTERIORS
            | CC_ROUNDRECT;
    case LINECAPS:
        return LC_POLYLINE | LC_MARKER | LC_POLYMARKER | LC_WIDE | LC_STYLED | LC_WIDESTYLED | LC_INTERIORS;
    case POLYGONALCAPS:
        return PC_POLYGON | PC_RECTANGLE | PC_WINDPOLYGON | PC_SCANLINE | PC_WIDE | PC_STYLED | PC_WIDESTYLED
            | PC_INTERIORS;
    case TEXTCAPS:
        return 0x7E0C;
    case CLIPCAPS:
        return CP_RECTANGLE;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT
            | RC_FLOODFILL | RC_STRETCHDIB | RC_OP_DX_OUTPUT;
    case ASPECTX:
    case ASPECTY:
        return 36;
    case ASPECTXY:
        // The diagonal of the two values above: 36 times the square root of 2 is 50.9, rounded to
        // 51.
        return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case SIZEPALETTE:
        return 0;
    case NUMRESERVED:
        return 20;
    case COLORRES:
        return 24;
    case PHYSICALWIDTH:
    case PHYSICALHEIGHT:
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY:
    case SCALINGFACTORX:
    case SCALINGFACTORY:
        return 0;
    case VREFRESH:
        return 60;
    case BLTALIGNMENT:
        return 0;
    case SHADEBLENDCAPS:
        return SB_CONST_ALPHA | SB_PIXEL_ALPHA | SB_PREMULT_ALPHA;
    case COLORMGMTCAPS:
        return 0;
    default:
        return 0;
    }
}

int SaveDC(HDC dc)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SaveDc));
    try {
        GdiLock lock(gdiMutex());
        Dc* context = lockedDc(dc);
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // The state goes in before rememberClip, which takes its index from the new stack size.
        // The returned depth, 1 for the first save, is the level RestoreDC accepts.
        context->savedStates().push_back(context->state());
        context->rememberClip();
        return static_cast<int>(context->savedStates().size());
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL RestoreDC(HDC dc, int savedLevel)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::RestoreDc, savedLevel));
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& saved = context->savedStates();
    int count = static_cast<int>(saved.size());
    // Negative levels count back from the newest: with three saved states, -1 is level 3 and -3 is
    // level 1, while -4 gives 0 and is refused.
    int level = savedLevel < 0 ? count + 1 + savedLevel : savedLevel;
    if (savedLevel == 0 || level < 1 || level > count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Moved out first, because the resize destroys this slot along with the later ones. Restoring
    // level 1 of 3 therefore leaves nothing saved.
    DcState state = std::move(saved[static_cast<size_t>(level - 1)]);
    saved.resize(static_cast<size_t>(level - 1));
    // A bitmap can only be put back if no other context took it meanwhile.
    if (auto* bitmap = state.bitmap.as<Bitmap>(); bitmap && !bitmap->stock())
        bitmap->selectedDc = dc;
    context->state() = std::move(state);
    // Runs once the state is back, so that a clip rebuilt later starts from the restored region.
    context->recallClip(static_cast<size_t>(level));
    return TRUE;
}
