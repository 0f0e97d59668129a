#pragma once

// Bitmaps: device-dependent bitmaps (monochrome or 32 bits) and DIB
// sections (1, 4, 8, 24 or 32 bits in the caller's layout, the pixels at
// a fixed address for the bitmap's life).

#include "gdi_object.h"
#include "surface.h"

#include <memory>

namespace vx::gdi {

class Bitmap : public GdiObject {
public:
    explicit Bitmap(std::shared_ptr<Surface> surface)
        : GdiObject(KindBitmap)
        , m_surface(std::move(surface))
    {
    }

    Surface& surface() const { return *m_surface; }

    bool isDibSection() const { return m_dibSection; }
    void setDibSection(const BITMAPINFOHEADER& header, const DWORD* bitfields);
    const BITMAPINFOHEADER& dibHeader() const { return m_dibHeader; }
    const DWORD* bitfields() const { return m_bitfields; }

    SIZE dimension { 0, 0 };
    // The context the bitmap is selected into (one at a time), or null.
    HDC selectedDc = nullptr;

    // BITMAP as GetObject gives it: device-dependent rows are padded to 2
    // bytes, DIB rows to 4.
    BITMAP describe() const;

private:
    std::shared_ptr<Surface> m_surface;
    bool m_dibSection = false;
    BITMAPINFOHEADER m_dibHeader {};
    DWORD m_bitfields[3] { 0, 0, 0 };
};

// A new device-dependent bitmap object (monochrome or 32 bits), zeroed.
std::shared_ptr<Bitmap> makeDeviceBitmap(int width, int height, int bitsPerPixel);
// The stock 1x1 monochrome bitmap of new memory contexts.
std::shared_ptr<Bitmap> defaultBitmap();
std::shared_ptr<Bitmap> findBitmap(HBITMAP handle);

// Bytes per row of device-dependent bitmap data (GetBitmapBits).
inline size_t ddbRowBytes(int width, int bitsPerPixel)
{
    return ((static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 15) / 16) * 2;
}

} // namespace vx::gdi
