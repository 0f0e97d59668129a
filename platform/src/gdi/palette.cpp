/*
 * Builds the fixed colour tables and implements the palette calls that create, select, read and
 * change lists of colours. The 20 static colours feed the rest: the halftone table takes both its
 * ends from them, and the stock palette is a copy of them. Calls that work on a palette object
 * hold gdiMutex(), look the handle up through paletteOf and then use the entry vector in place.
 * The stock mark set in defaultPalette is what later makes SetPaletteEntries and ResizePalette
 * refuse a change.
 */
#include "palette.h"
#include "common/guarded.h"

#include "dc.h"
#include "unimplemented.h"

#include "vx/win_error.h"

#include <algorithm>
#include <climits>

namespace vx::gdi {

namespace {

// Takes red, green, blue, but RGBQUAD stores blue first, so the initialiser lists them reversed:
// quad(0x80, 0, 0) becomes { 0, 0, 0x80, 0 }.
RGBQUAD quad(int r, int g, int b)
{
    return RGBQUAD { static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0 };
}

// Squared distance without the root, since callers only compare results. The largest value, 3 *
// 255 * 255 = 195075, fits an int easily.
int colourDistance(int r1, int g1, int b1, int r2, int g2, int b2)
{
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

} // namespace

const std::vector<PALETTEENTRY>& defaultPaletteEntries()
{
    // The order matters: halftoneColourTable puts entries 0 to 9 at its start and 10 to 19 at its
    // end. All flags are 0, so no entry counts as PC_RESERVED.
    static const std::vector<PALETTEENTRY> entries = {
        { 0x00, 0x00, 0x00, 0 },
        { 0x80, 0x00, 0x00, 0 },
        { 0x00, 0x80, 0x00, 0 },
        { 0x80, 0x80, 0x00, 0 },
        { 0x00, 0x00, 0x80, 0 },
        { 0x80, 0x00, 0x80, 0 },
        { 0x00, 0x80, 0x80, 0 },
        { 0xC0, 0xC0, 0xC0, 0 },
        { 0xC0, 0xDC, 0xC0, 0 },
        { 0xA6, 0xCA, 0xF0, 0 },
        { 0xFF, 0xFB, 0xF0, 0 },
        { 0xA0, 0xA0, 0xA4, 0 },
        { 0x80, 0x80, 0x80, 0 },
        { 0xFF, 0x00, 0x00, 0 },
        { 0x00, 0xFF, 0x00, 0 },
        { 0xFF, 0xFF, 0x00, 0 },
        { 0x00, 0x00, 0xFF, 0 },
        { 0xFF, 0x00, 0xFF, 0 },
        { 0x00, 0xFF, 0xFF, 0 },
        { 0xFF, 0xFF, 0xFF, 0 },
    };
    return entries;
}

const std::vector<RGBQUAD>& vgaColourTable()
{
    // Not simply a subset in the same order: here the 0x80 grey is index 7 and the 0xC0 grey index
    // 8, while the static colours have 0xC0 at 7 and 0x80 at 12.
    static const std::vector<RGBQUAD> table = {
        quad(0x00, 0x00, 0x00),
        quad(0x80, 0x00, 0x00),
        quad(0x00, 0x80, 0x00),
        quad(0x80, 0x80, 0x00),
        quad(0x00, 0x00, 0x80),
        quad(0x80, 0x00, 0x80),
        quad(0x00, 0x80, 0x80),
        quad(0x80, 0x80, 0x80),
        quad(0xC0, 0xC0, 0xC0),
        quad(0xFF, 0x00, 0x00),
        quad(0x00, 0xFF, 0x00),
        quad(0xFF, 0xFF, 0x00),
        quad(0x00, 0x00, 0xFF),
        quad(0xFF, 0x00, 0xFF),
        quad(0x00, 0xFF, 0xFF),
        quad(0xFF, 0xFF, 0xFF),
    };
    return table;
}

const std::vector<RGBQUAD>& halftoneColourTable()
{
    // The first ten and the last ten static colours around a 6x6x6 colour
    // cube and 20 greys.
    static const std::vector<RGBQUAD> table = [] {
        std::vector<RGBQUAD> t;
        // 10 + 216 + 20 + 10 = 256, so every value of an 8-bit pixel has an entry.
        t.reserve(256);
        const auto& statics = defaultPaletteEntries();
        for (int i = 0; i < 10; ++i)
            t.push_back(quad(statics[i].peRed, statics[i].peGreen, statics[i].peBlue));
        // Blue runs fastest, so a cube colour sits at 10 + 36r + 6g + b: r = 1, g = 2, b = 3 is
        // index 61 with colour (51, 102, 153).
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t.push_back(quad(r * 51, g * 51, b * 51));
        for (int i = 1; i <= 20; ++i) {
            // Dividing by 21 leaves out black and white, which the table already has: the greys
            // run from 12 (i = 1) to 242 (i = 20).
            int v = i * 255 / 21;
            t.push_back(quad(v, v, v));
        }
        // The second half fills 246 to 255, which puts white at the last index.
        for (int i = 10; i < 20; ++i)
            t.push_back(quad(statics[i].peRed, statics[i].peGreen, statics[i].peBlue));
        return t;
    }();
    return table;
}

// Returns a copy, so a caller may edit its table without changing the shared ones. Depths other
// than 1, 4 and 8 get an empty table.
std::vector<RGBQUAD> defaultColourTable(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return { quad(0, 0, 0), quad(255, 255, 255) };
    case 4:
        return vgaColourTable();
    case 8:
        return halftoneColourTable();
    default:
        return {};
    }
}

// Scans the entries in order. The strict comparison lets the lowest index win a tie: in the
// default palette RGB(0x40, 0, 0) is equally far from entries 0 and 1 and gives 0. An empty
// palette also gives 0.
UINT Palette::nearestIndex(COLORREF colour) const
{
    int r = GetRValue(colour);
    int g = GetGValue(colour);
    int b = GetBValue(colour);
    UINT best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const PALETTEENTRY& e = m_entries[i];
        int d = colourDistance(r, g, b, e.peRed, e.peGreen, e.peBlue);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<UINT>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

std::shared_ptr<Palette> defaultPalette()
{
    // Built on the first call and shared by every later one. It is marked as stock before
    // insertObject, so it never has a handle while still changeable.
    static std::shared_ptr<Palette> palette = [] {
        auto p = std::make_shared<Palette>(defaultPaletteEntries());
        p->markStock();
        insertObject(p);
        return p;
    }();
    return palette;
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

std::shared_ptr<Palette> paletteOf(HPALETTE handle)
{
    return findObjectAs<Palette>(handle, KindPalette);
}

} // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    // palNumEntries must match the array the caller really supplies, because that many entries are
    // read from palPalEntry below.
    if (!palette || palette->palNumEntries == 0 || palette->palVersion != 0x300) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        GdiLock lock(gdiMutex());
        std::vector<PALETTEENTRY> entries(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
        return static_cast<HPALETTE>(insertObject(std::make_shared<Palette>(std::move(entries))));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HPALETTE CreateHalftonePalette(HDC)
{
    return vxguard::guarded<HPALETTE>(
        nullptr,
        [&]() -> HPALETTE {
            GdiLock lock(gdiMutex());
            std::vector<PALETTEENTRY> entries;
            // Copied by field name because the two structures store red and blue in opposite
            // order.
            for (const RGBQUAD& q : halftoneColourTable())
                entries.push_back(PALETTEENTRY { q.rgbRed, q.rgbGreen, q.rgbBlue, 0 });
            return static_cast<HPALETTE>(insertObject(std::make_shared<Palette>(std::move(entries))));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    GdiLock lock(gdiMutex());
    auto context = findDc(dc);
    auto object = paletteOf(palette);
    // Both handles are checked before the context changes, so a failed call leaves the old palette
    // selected.
    if (!context || !object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Must be read before the assignment below replaces it.
    HPALETTE previous = static_cast<HPALETTE>(context->state().palette.handle());
    context->state().palette = SelectedObject(object);
    return previous;
}

UINT RealizePalette(HDC dc)
{
    GdiLock lock(gdiMutex());
    auto context = findDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    // A 32-bit display has no hardware palette to load: every entry is
    // already shown as it is.
    auto* palette = context->state().palette.as<Palette>();
    // A selected halftone palette reports 256; the stock palette, or none, reports 0.
    return palette && !palette->stock() ? static_cast<UINT>(palette->entries().size()) : 0;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour)
{
    GdiLock lock(gdiMutex());
    auto object = paletteOf(palette);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    return object->nearestIndex(colour & 0x00FFFFFFu);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries)
{
    GdiLock lock(gdiMutex());
    auto object = paletteOf(palette);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto& all = object->entries();
    // Without a buffer the call is a size query, and start and count are ignored.
    if (!entries)
        return static_cast<UINT>(all.size());
    if (start >= all.size())
        return 0;
    // start is below the size here, so the subtraction cannot wrap: 20 entries, start 18 and count
    // 5 give 2.
    UINT n = std::min<UINT>(count, static_cast<UINT>(all.size()) - start);
    for (UINT i = 0; i < n; ++i)
        entries[i] = all[start + i];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries)
{
    GdiLock lock(gdiMutex());
    auto object = paletteOf(palette);
    if (!object || !entries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Refused without setting an error code, unlike a bad handle.
    if (object->stock())
        return 0;
    auto& all = object->entries();
    if (start >= all.size())
        return 0;
    UINT n = std::min<UINT>(count, static_cast<UINT>(all.size()) - start);
    // Copies peFlags too, so this can set or clear the PC_RESERVED mark that AnimatePalette looks
    // for.
    for (UINT i = 0; i < n; ++i)
        all[start + i] = entries[i];
    return n;
}

BOOL ResizePalette(HPALETTE palette, UINT count)
{
    GdiLock lock(gdiMutex());
    auto object = paletteOf(palette);
    if (!object || object->stock() || count == 0 || count > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        // Growing appends black entries and shrinking drops the tail. If the allocation throws,
        // the entries stay as they were.
        object->entries().resize(count, PALETTEENTRY { 0, 0, 0, 0 });
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries)
{
    // Only entries marked PC_RESERVED may change; on a 32-bit display the
    // change shows the next time something is drawn with them.
    GdiLock lock(gdiMutex());
    auto object = paletteOf(palette);
    if (!object || !entries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& all = object->entries();
    for (UINT i = 0; i < count && start + i < all.size(); ++i) {
        // Skipped entries still use up their place in the input, so entries[i] belongs to start +
        // i. The copy replaces the flags as well: a new entry without PC_RESERVED cannot be
        // animated again.
        if (all[start + i].peFlags & PC_RESERVED)
            all[start + i] = entries[i];
    }
    return TRUE;
}

UINT GetSystemPaletteEntries(HDC, UINT, UINT, LPPALETTEENTRY)
{
    // The display is not a palette device.
    return 0;
}
