#pragma once

// Device contexts. A context draws on a surface: the bitmap selected into
// a memory context, or a rectangle of a screen surface for a window or
// screen context. Its attributes live in a DcState that SaveDC copies and
// RestoreDC puts back.
//
// Coordinates: logical units go through the mapping mode (window and
// viewport origin and extents) to device units; device units are relative
// to the context's origin in its surface. The clip region and every device
// position passed to the functions below are in device units.
//
// Locking: take GdiLock (gdi_object.h) around any use of a Dc.

#include "vx/win_gdi.h"

#include "gdi_object.h"
#include "mask_run.h"
#include "region.h"
#include "surface.h"

#include <memory>
#include <optional>
#include <vector>

namespace vx::gdi {

struct DcState {
    // Selected objects. The font slot is filled by the font code through
    // its kind hooks; it may be empty when no font kind is registered.
    SelectedObject pen;
    SelectedObject brush;
    SelectedObject font;
    SelectedObject bitmap;
    SelectedObject palette;

    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backgroundColour = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    int arcDirection = AD_COUNTERCLOCKWISE;
    COLORREF dcBrushColour = RGB(255, 255, 255);
    COLORREF dcPenColour = RGB(0, 0, 0);
    POINT brushOrigin { 0, 0 };

    // Text attributes, used by the text code: TA_ flags (0 is TA_LEFT |
    // TA_TOP | TA_NOUPDATECP), SetTextCharacterExtra, SetTextJustification.
    UINT textAlign = 0;
    int textCharacterExtra = 0;
    int textBreakExtra = 0;
    int textBreakCount = 0;

    // Current position, in logical units.
    POINT currentPosition { 0, 0 };

    int mapMode = MM_TEXT;
    POINT windowOrigin { 0, 0 };
    POINT viewportOrigin { 0, 0 };
    SIZE windowExtent { 1, 1 };
    SIZE viewportExtent { 1, 1 };

    // The application's clip region (SelectClipRgn and friends), device
    // units; none means no clipping beyond the context's own bounds.
    std::optional<Region> clip;
};

class Dc : public GdiObject {
public:
    enum class Type { Memory, Surface };

    // A memory context with the stock 1x1 monochrome bitmap selected.
    static std::shared_ptr<Dc> createMemory();
    // A context over a surface (a window or the screen): device (0, 0) is
    // at (originX, originY) of the surface; baseClip, in device units,
    // limits drawing (a window's visible region); none means the surface.
    static std::shared_ptr<Dc> createOnSurface(
        std::shared_ptr<Surface> surface, int originX, int originY, std::optional<Region> baseClip);

    Type type() const { return m_type; }
    bool isMemory() const { return m_type == Type::Memory; }

    // The surface drawing goes to (the selected bitmap's for a memory
    // context); never null for a live context.
    Surface* surface() const;
    // The surface's top-left in device units is (-originX, -originY).
    POINT origin() const { return m_origin; }

    DcState& state() { return m_state; }
    const DcState& state() const { return m_state; }
    std::vector<DcState>& savedStates() { return m_saved; }

    // Everything that can be drawn, in device units: the surface (or the
    // selected bitmap) ∩ base clip ∩ clip region. Cached; the setters of
    // this class and invalidateClip() refresh it.
    const Region& effectiveClip();
    void invalidateClip() { m_clipValid = false; }
    // The clip region was narrowed to a device rectangle: the effective
    // clip narrows the same way, without being worked out again.
    void narrowClip(const RECT& deviceRect);
    // SaveDC and RestoreDC: the effective clip is kept with each saved
    // state and comes back with it.
    void rememberClip();
    void recallClip(size_t level);
    const std::optional<Region>& baseClip() const { return m_baseClip; }

    // A printer context (the spooler's) reports the printer's resolution
    // and its sheet's size through GetDeviceCaps; 0 for other contexts.
    int printerResolution() const { return m_printerResolution; }
    void setPrinterResolution(int dpi) { m_printerResolution = dpi; }

private:
    Dc();

    Type m_type = Type::Memory;
    std::shared_ptr<Surface> m_surface; // Surface contexts only
    POINT m_origin { 0, 0 };
    std::optional<Region> m_baseClip;
    DcState m_state;
    std::vector<DcState> m_saved;
    Region m_effectiveClip;
    bool m_clipValid = false;
    const Surface* m_clipSurface = nullptr;
    int m_clipWidth = 0;
    int m_clipHeight = 0;
    struct SavedClip {
        bool valid = false;
        Region clip;
        const Surface* surface = nullptr;
        int width = 0;
        int height = 0;
    };
    // One per saved state while they are kept in step (SaveDC, RestoreDC).
    std::vector<SavedClip> m_savedClips;
    int m_printerResolution = 0;
};

// The live context of a handle, or null.
std::shared_ptr<Dc> findDc(HDC dc);
// The same, for a caller that holds the GDI lock for as long as it uses
// the context: the handle table keeps the context alive until DeleteDC,
// which needs the lock too.
Dc* lockedDc(HDC dc);
// A new handle for a context over a rectangle of a surface (see
// Dc::createOnSurface); null when the surface is null or the table full.
HDC createSurfaceDc(std::shared_ptr<Surface> surface, int originX, int originY, std::optional<Region> baseClip);
// The screen surface (32 bits, the size GetSystemMetrics gives), made on
// first use.
std::shared_ptr<Surface> screenSurface();

// ---- coordinates

// Logical to device and back, with the rounding of the mapping mode.
POINT toDevice(const Dc& dc, int x, int y);
POINT toLogical(const Dc& dc, int x, int y);
// A length along x or y (a font height, a pen width) in device units and
// back; keeps the sign of the mapping.
int lengthToDeviceX(const Dc& dc, int length);
int lengthToDeviceY(const Dc& dc, int length);
int lengthToLogicalX(const Dc& dc, int length);
int lengthToLogicalY(const Dc& dc, int length);
// A logical rectangle in device units, normalised (left <= right).
RECT rectToDevice(const Dc& dc, const RECT& rect);

// ---- colours

// A COLORREF as an RGB colour: PALETTEINDEX values go through the selected
// palette, PALETTERGB and plain values lose their flag byte.
COLORREF resolveColour(const Dc& dc, COLORREF colour);

// ---- drawing for the text code

// Draws a 1-bit coverage mask (rows of pitchBytes bytes, most significant
// bit first, 1 = covered) in a colour with the context's ROP2 mode, its
// top-left at a device position, through the clip and, if given, an extra
// clip rectangle in device units.
void fillMask(Dc& dc, int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height,
    COLORREF colour, const RECT* extraClip = nullptr);

// The same for many masks in one colour (the glyphs of a line): the pixel
// value, the mode and the extra clip are worked out once. Masks are drawn
// straight from their bits through each clip rectangle they meet.
class MaskPainter {
public:
    MaskPainter(Dc& dc, COLORREF colour, const RECT* extraClip = nullptr);
    void draw(int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height);
    // The same mask given also as its runs (maskRuns of the bits): the
    // same pixels, stored a run at a time where the mode allows.
    void draw(int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height,
        const std::vector<MaskRun>& runs);

private:
    // Narrows a box to the extra clip; false when nothing is left.
    bool clipToExtra(RECT& box) const;
    Dc& m_dc;
    uint32_t m_value = 0;
    int m_rop2 = R2_COPYPEN;
    bool m_hasExtraClip = false;
    RECT m_extraClip {};
    // Copying onto a 32-bit surface whose clip is one rectangle, the common
    // case of text (m_direct): a mask wholly inside m_directClip (surface
    // coordinates) is stored straight through the surface's rows, found on
    // the first such mask, without the clip walk for each glyph.
    bool m_direct = false;
    RECT m_directClip {};
    uint8_t* m_row0 = nullptr;
    ptrdiff_t m_stride = 0;
};
// Fills a device rectangle with a colour (copy, no ROP2) through the clip;
// for opaque text backgrounds.
void fillDeviceRect(Dc& dc, const RECT& deviceRect, COLORREF colour);

} // namespace vx::gdi
