/*
 * Implements the GDI bitmap calls over Bitmap objects, each holding a Surface of pixels. Creation
 * builds a surface, wraps it in a Bitmap and enters that in the handle table under the GDI lock;
 * later calls look the handle up again under the same lock. Device-dependent bitmaps hold 1 or 32
 * bits per pixel and exchange pixels in rows of ddbRowBytes, while DIB sections keep the depth and
 * orientation of their header and give the caller the pixel memory itself. Failures come back as
 * null, zero or FALSE, in many cases with a last error set.
 */
#include "bitmap.h"

#include "dc.h"
#include "dib.h"
#include "palette.h"
#include "unimplemented.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cstring>

namespace vx::gdi {

// A null bitfields leaves m_bitfields as it was; otherwise the array must be at least as large as
// m_bitfields, since that many bytes are copied.
void Bitmap::setDibSection(const BITMAPINFOHEADER& header, const DWORD* bitfields)
{
    m_dibSection = true;
    m_dibHeader = header;
    if (bitfields)
        std::memcpy(m_bitfields, bitfields, sizeof(m_bitfields));
}

// Only a DIB section reveals its memory, together with the real distance between its rows. Any
// other bitmap reports null bits and the row size that GetBitmapBits and SetBitmapBits use, which
// may differ from the surface's own.
BITMAP Bitmap::describe() const
{
    BITMAP b {};
    b.bmType = 0;
    b.bmWidth = m_surface->width();
    b.bmHeight = m_surface->height();
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(m_surface->bitsPerPixel());
    if (m_dibSection) {
        b.bmWidthBytes = static_cast<LONG>(m_surface->rowBytes());
        b.bmBits = m_surface->memory();
    } else {
        b.bmWidthBytes = static_cast<LONG>(ddbRowBytes(b.bmWidth, b.bmBitsPixel));
        b.bmBits = nullptr;
    }
    return b;
}

// Every depth other than 1 becomes 32. Returns null when the surface cannot be made, which callers
// must check or pass on to insertBitmap.
std::shared_ptr<Bitmap> makeDeviceBitmap(int width, int height, int bitsPerPixel)
{
    auto surface = Surface::create(width, height, bitsPerPixel == 1 ? 1 : 32);
    if (!surface)
        return nullptr;
    surface->setDeviceDependent(true);
    return std::make_shared<Bitmap>(std::move(surface));
}

// One monochrome 1 by 1 bitmap shared by the whole process, made on first use and entered in the
// handle table so that it has a handle to give out. Being marked as stock, it is refused by
// SetBitmapBits. If making it throws, the next call tries again.
std::shared_ptr<Bitmap> defaultBitmap()
{
    static std::shared_ptr<Bitmap> bitmap = [] {
        auto b = makeDeviceBitmap(1, 1, 1);
        b->markStock();
        insertObject(b);
        return b;
    }();
    return bitmap;
}

std::shared_ptr<Bitmap> findBitmap(HBITMAP handle)
{
    return findObjectAs<Bitmap>(handle, KindBitmap);
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

// Accepts null so that a caller can pass the result of makeDeviceBitmap straight in; null becomes
// ERROR_NOT_ENOUGH_MEMORY.
HBITMAP insertBitmap(std::shared_ptr<Bitmap> bitmap)
{
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(insertObject(std::move(bitmap)));
}

// Device-dependent rows of another depth (padded to 2 bytes) into a
// 32-bit bitmap.
void readForeignRows(Surface& target, int bitsPerPixel, const uint8_t* bits)
{
    // The step between source rows follows the source depth, not the 32 bits of the target. The
    // target must have 32 bits per pixel, as row32 writes whole pixels.
    size_t rowBytes = ddbRowBytes(target.width(), bitsPerPixel);
    for (int y = 0; y < target.height(); ++y) {
        const uint8_t* row = bits + rowBytes * static_cast<size_t>(y);
        for (int x = 0; x < target.width(); ++x) {
            uint32_t v = 0;
            switch (bitsPerPixel) {
            case 4: {
                // Two pixels share a byte, the left one in the high half: 0x1F gives entry 1 for
                // even x and entry 15 for odd x.
                uint8_t b = row[x >> 1];
                const RGBQUAD& q = vgaColourTable()[(x & 1) ? (b & 0x0F) : (b >> 4)];
                v = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
                break;
            }
            case 8: {
                const RGBQUAD& q = halftoneColourTable()[row[x]];
                v = (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
                break;
            }
            case 16: {
                const uint8_t* p = row + static_cast<size_t>(x) * 2;
                // Five bits per channel with red highest; the top bit is ignored. Repeating the
                // upper bits at the bottom stretches 0..31 over the full 0..255: 31 becomes 248 |
                // 7 = 255 and 16 becomes 128 | 4 = 132.
                uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
                uint32_t r = (w >> 10) & 0x1F, g = (w >> 5) & 0x1F, b = w & 0x1F;
                v = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
                break;
            }
            case 24: {
                const uint8_t* p = row + static_cast<size_t>(x) * 3;
                // The bytes are stored blue, green, red, so they fall into place without swapping.
                v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                break;
            }
            default:
                break;
            }
            target.row32(y)[x] = v;
        }
    }
}

// Copies whole rows in one direction: out of the bitmap when out is set, otherwise into it from
// in. A last row that does not fit entirely is left alone: with rows of 40 bytes, a size of 100
// moves two rows and returns 80. The size must not be negative, because the remainder is compared
// as an unsigned number.
LONG copyBitmapBits(Bitmap& bitmap, LONG size, uint8_t* out, const uint8_t* in)
{
    Surface& s = bitmap.surface();
    size_t rowBytes = ddbRowBytes(s.width(), s.bitsPerPixel());
    // The caller's rows and the surface's rows may be padded differently, so only the shorter
    // length is copied; when reading, the rest of the caller's row is filled with zeros.
    size_t copy = std::min(rowBytes, s.rowBytes());
    LONG done = 0;
    for (int y = 0; y < s.height() && static_cast<size_t>(size - done) >= rowBytes; ++y) {
        if (out) {
            std::memcpy(out + done, s.row(y), copy);
            if (rowBytes > copy)
                std::memset(out + done + copy, 0, rowBytes - copy);
        } else {
            std::memcpy(s.row(y), in + done, copy);
        }
        done += static_cast<LONG>(rowBytes);
    }
    if (in)
        s.touch();
    return done;
}

} // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width < 0 || height < 0 || planes * bitsPerPixel > 32 || planes == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Planes and bits count only through their product, so products such as 2 or 12 pass the limit
    // of 32 but are refused here.
    UINT depth = planes * bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        GdiLock lock(gdiMutex());
        // The lock covers both the shared default bitmap and the insertion into the handle table.
        // An empty size yields the default bitmap's handle, so several such calls return the same
        // handle.
        if (width == 0 || height == 0)
            return static_cast<HBITMAP>(defaultBitmap()->handle());
        // FIXME: device-dependent bitmaps are monochrome or 32 bits; other
        // depths are kept as 32 bits.
        auto bitmap = makeDeviceBitmap(width, height, depth == 1 ? 1 : 32);
        if (!bitmap) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (bits) {
            // These depths match the surface, so rows are copied as they are. No buffer length is
            // known: the largest LONG lets the bitmap's height end the copy, and the caller must
            // supply that many full rows.
            if (depth == 1 || depth == 32)
                copyBitmapBits(*bitmap, LONG(0x7FFFFFFF), nullptr, static_cast<const uint8_t*>(bits));
            else
                readForeignRows(bitmap->surface(), static_cast<int>(depth), static_cast<const uint8_t*>(bits));
        }
        return insertBitmap(std::move(bitmap));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// The bmWidthBytes field is not consulted; rows are read at the spacing CreateBitmap derives from
// width and depth.
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap)
{
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes, bitmap->bmBitsPixel, bitmap->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        GdiLock lock(gdiMutex());
        auto context = findDc(dc);
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Tested after the context, so a bad handle fails even for an empty size.
        if (width == 0 || height == 0)
            return static_cast<HBITMAP>(defaultBitmap()->handle());
        // A memory context makes bitmaps like the one it holds: monochrome
        // while it has its default bitmap.
        int depth = context->isMemory() && context->surface()->bitsPerPixel() == 1 ? 1 : 32;
        return insertBitmap(makeDeviceBitmap(width, height, depth));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Nothing marks the result as discardable; it is an ordinary compatible bitmap.
HBITMAP CreateDiscardableBitmap(HDC dc, int width, int height)
{
    return CreateCompatibleBitmap(dc, width, height);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared before anything can fail, so the caller never keeps a stale pointer beside a null
    // handle.
    if (bits)
        *bits = nullptr;
    if (section) {
        notImplemented("CreateDIBSection over a file mapping");
        return nullptr;
    }
    try {
        GdiLock lock(gdiMutex());
        // The context is optional except with DIB_PAL_COLORS, where the colour table holds indices
        // into the context's palette instead of colours.
        auto context = dc ? findDc(dc) : nullptr;
        if (usage == DIB_PAL_COLORS && !context) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto layout = parseDib(info, usage, context.get());
        // The header is read only after parseDib has accepted info. The size test then turns away
        // the shorter BITMAPCOREHEADER form, because a full header is copied below.
        if (!layout || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto surface = Surface::create(layout->width, layout->height, layout->bitsPerPixel, layout->bottomUp);
        if (!surface) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (layout->bitsPerPixel <= 8)
            surface->colours() = layout->colours;
        auto bitmap = std::make_shared<Bitmap>(surface);
        BITMAPINFOHEADER header = info->bmiHeader;
        // The kept header is brought into line with what was built: a longer header given by the
        // caller is cut to the basic one, and the image size and colour count come from the
        // surface and the parsed layout.
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biSizeImage = static_cast<DWORD>(surface->memorySize());
        header.biClrUsed = layout->bitsPerPixel <= 8 ? static_cast<DWORD>(layout->colours.size()) : 0;
        DWORD masks[3] = { 0x00FF0000u, 0x0000FF00u, 0x000000FFu };
        bitmap->setDibSection(header, layout->compression == BI_BITFIELDS ? masks : nullptr);
        HBITMAP handle = insertBitmap(bitmap);
        // The pointer is handed out only once the handle exists. It outlives this call because the
        // bitmap in the handle table keeps the surface.
        if (handle && bits)
            *bits = surface->memory();
        return handle;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits)
{
    GdiLock lock(gdiMutex());
    auto object = findBitmap(bitmap);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const Surface& s = object->surface();
    LONG total = static_cast<LONG>(ddbRowBytes(s.width(), s.bitsPerPixel()) * static_cast<size_t>(s.height()));
    // Null bits asks for the size needed: the full image in device-dependent rows.
    if (!bits)
        return total;
    // Keeps a negative size away from copyBitmapBits, where it would turn into a huge unsigned
    // remainder.
    if (size <= 0)
        return 0;
    return copyBitmapBits(*object, size, static_cast<uint8_t*>(bits), nullptr);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits)
{
    GdiLock lock(gdiMutex());
    auto object = findBitmap(bitmap);
    if (!object || !bits) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // Stock bitmaps are shared, so their pixels stay unchanged; the call returns 0 without setting
    // an error.
    if (object->stock())
        return 0;
    // A size above 0x7FFFFFFF would turn negative as a LONG, so it is held at the largest positive
    // value.
    LONG limit = size > 0x7FFFFFFFu ? LONG(0x7FFFFFFF) : static_cast<LONG>(size);
    return copyBitmapBits(*object, limit, nullptr, static_cast<const uint8_t*>(bits));
}

BOOL SetBitmapDimensionEx(HBITMAP bitmap, int width, int height, LPSIZE previous)
{
    GdiLock lock(gdiMutex());
    auto object = findBitmap(bitmap);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The old value is handed back before it is overwritten. The dimension is just a stored pair
    // and does not alter the surface's width or height.
    if (previous)
        *previous = object->dimension;
    object->dimension = SIZE { width, height };
    return TRUE;
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size)
{
    GdiLock lock(gdiMutex());
    auto object = findBitmap(bitmap);
    if (!object || !size) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *size = object->dimension;
    return TRUE;
}

// Works on the DIB section selected into a memory context, and only at 8 bits per pixel or fewer,
// where pixels are table indices. Returns the number of entries changed, 0 on any failure.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours)
{
    GdiLock lock(gdiMutex());
    auto context = findDc(dc);
    if (!context || !colours)
        return 0;
    auto* bitmap = context->state().bitmap.as<Bitmap>();
    if (!context->isMemory() || !bitmap || !bitmap->isDibSection() || bitmap->surface().bitsPerPixel() > 8)
        return 0;
    auto& table = bitmap->surface().colours();
    // Must come before the subtraction below, which would wrap round for a start past the end.
    // With 256 entries, start 250 and count 10, six entries are written.
    if (start >= table.size())
        return 0;
    UINT n = std::min<UINT>(count, static_cast<UINT>(table.size()) - start);
    for (UINT i = 0; i < n; ++i) {
        table[start + i] = colours[i];
        table[start + i].rgbReserved = 0;
    }
    // The pixel bytes are the same, but the colours they stand for have changed, so this counts as
    // a change to the surface.
    bitmap->surface().touch();
    return n;
}

// The reading counterpart, with the same conditions and the same clipping; entries of colours
// beyond the returned count are left untouched.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours)
{
    GdiLock lock(gdiMutex());
    auto context = findDc(dc);
    if (!context || !colours)
        return 0;
    auto* bitmap = context->state().bitmap.as<Bitmap>();
    if (!context->isMemory() || !bitmap || !bitmap->isDibSection() || bitmap->surface().bitsPerPixel() > 8)
        return 0;
    const auto& table = bitmap->surface().colours();
    if (start >= table.size())
        return 0;
    UINT n = std::min<UINT>(count, static_cast<UINT>(table.size()) - start);
    for (UINT i = 0; i < n; ++i)
        colours[i] = table[start + i];
    return n;
}
