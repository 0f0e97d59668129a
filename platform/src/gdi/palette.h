#pragma once

// Logical palettes and the fixed colour tables of the layer: the 20 static
// colours of the default palette, the 16 colours of 4-bit bitmaps and the
// 256-colour halftone table used wherever an 8-bit table is needed and
// none is given. The display has 32 bits per pixel, so palettes only map
// PALETTEINDEX colours and fill DIB colour tables.

#include "gdi_object.h"

#include <vector>

namespace vx::gdi {

class Palette : public GdiObject {
public:
    explicit Palette(std::vector<PALETTEENTRY> entries)
        : GdiObject(KindPalette)
        , m_entries(std::move(entries))
    {
    }

    std::vector<PALETTEENTRY>& entries() { return m_entries; }
    const std::vector<PALETTEENTRY>& entries() const { return m_entries; }
    // The index whose colour is nearest (exact match first).
    UINT nearestIndex(COLORREF colour) const;

private:
    std::vector<PALETTEENTRY> m_entries;
};

const std::vector<PALETTEENTRY>& defaultPaletteEntries();
const std::vector<RGBQUAD>& vgaColourTable();
const std::vector<RGBQUAD>& halftoneColourTable();
// The default table of a DIB depth: black and white, the 16 colours or
// the halftone table.
std::vector<RGBQUAD> defaultColourTable(int bitsPerPixel);

// The stock DEFAULT_PALETTE.
std::shared_ptr<Palette> defaultPalette();

} // namespace vx::gdi
