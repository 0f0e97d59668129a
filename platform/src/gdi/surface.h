#pragma once

// A raster surface: the pixels of a bitmap, a DIB section or the screen.
// Rows are addressed from the top (row 0 is the top row) through a stride
// that is negative for bottom-up memory, so a DIB section's pixels stay
// where its caller expects them. Pixel values are what the memory holds:
// colour-table indices for 1, 4 and 8 bits, 0x00RRGGBB for 24 bits and
// 0xAARRGGBB (BGRA bytes) for 32 bits.

#include "vx/win_gdi.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace vx::gdi {

class Surface {
public:
    // A zeroed surface that owns its memory: rows aligned to 4 bytes, top
    // row first in memory unless bottomUp. Null when the size or depth is
    // bad or memory runs out.
    static std::shared_ptr<Surface> create(int width, int height, int bitsPerPixel, bool bottomUp = false);
    // A surface over memory owned by the caller, which must outlive it.
    // Null when the size or depth is bad; when memory runs out it throws
    // std::bad_alloc, which the calling entry's no-throw wrapper turns into
    // its failure with ERROR_NOT_ENOUGH_MEMORY (a null here would read as
    // bad arguments, which leave no such error).
    static std::shared_ptr<Surface> wrap(int width, int height, int bitsPerPixel, void* memory, ptrdiff_t stride);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    ptrdiff_t stride() const { return m_stride; }
    // The address of a row, 0 being the top. Fills held back (see
    // holdFills) are written before any pixel is reached.
    uint8_t* row(int y) const
    {
        if (!m_heldFills.empty())
            writeHeldFills();
        return m_row0 + y * m_stride;
    }
    uint32_t* row32(int y) const { return reinterpret_cast<uint32_t*>(row(y)); }
    // The lowest address of the pixel memory and its size in bytes.
    uint8_t* memory() const;
    size_t memorySize() const { return static_cast<size_t>(m_height) * rowBytes(); }
    size_t rowBytes() const { return static_cast<size_t>(m_stride < 0 ? -m_stride : m_stride); }

    // Colour table of 1, 4 and 8 bit surfaces (black and white for a new
    // 1-bit surface, the default palette for 4 and 8 bits).
    std::vector<RGBQUAD>& colours() { return m_colours; }
    const std::vector<RGBQUAD>& colours() const { return m_colours; }

    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t value);

    // The pixel value nearest to an RGB colour (no palette or index bits).
    uint32_t pixelOf(COLORREF rgb) const;
    // The RGB colour of a pixel value.
    COLORREF colourOf(uint32_t value) const;
    // Mask of the bits a pixel value uses.
    uint32_t valueMask() const;

    // A device-dependent monochrome bitmap: copies from it take the
    // destination's text and background colours instead of its table.
    bool isMonochromeDevice() const { return m_bitsPerPixel == 1 && m_deviceDependent; }
    void setDeviceDependent(bool value) { m_deviceDependent = value; }

    // Changes each time something draws on the surface; the window layer
    // compares it to find out whether a surface needs to be shown again.
    uint64_t generation() const { return m_generation; }
    void touch() { ++m_generation; }

    // Fills a rectangle (inside the surface) of a 32-bit surface with one
    // value. A surface that holds its fills keeps the rectangle instead and
    // writes it when its pixels are next reached through row() or memory(),
    // in the order the fills came; a fill drops the held ones it covers. On
    // the screen a window's background is filled and then, when the window
    // goes, filled again with the desktop's colour: held, neither is
    // written unless something looks at those pixels in between.
    void fill32(const RECT& rect, uint32_t value);
    // Only a surface whose pixels are reached through row() and memory()
    // alone, always under the drawing lock, may hold its fills (the
    // screen). Stopping writes what is held.
    void holdFills(bool hold);

private:
    struct HeldFill {
        RECT rect;
        uint32_t value;
    };

    Surface() = default;
    void writeFill(const RECT& rect, uint32_t value) const;
    void writeHeldFills() const;

    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 32;
    ptrdiff_t m_stride = 0;
    uint8_t* m_row0 = nullptr;
    std::vector<uint8_t> m_owned;
    std::vector<RGBQUAD> m_colours;
    uint64_t m_generation = 0;
    bool m_deviceDependent = false;
    bool m_holdFills = false;
    // Written on the first reach of a pixel; mutable since reading a pixel
    // through a const surface writes them too.
    mutable std::vector<HeldFill> m_heldFills;
};

// Bytes per row of a DIB: rows are padded to 4 bytes.
inline size_t dibRowBytes(int width, int bitsPerPixel)
{
    return ((static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32) * 4;
}

} // namespace vx::gdi
