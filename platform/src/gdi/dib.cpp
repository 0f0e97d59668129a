/*
 * Turns a caller's BITMAPINFO and bits into something the surface code can work on. parseDib
 * checks the header and records size, row direction, depth, colour table and header length in a
 * DibLayout; wrapDib then lays a Surface over the bits from that layout without copying them;
 * convertPixels moves pixels between two surfaces, such as a wrapped DIB and a bitmap. Nothing is
 * kept between calls, and wrapDib does not check the layout again, so it relies on the ranges
 * parseDib enforces.
 */
#include "dib.h"

#include "dc.h"
#include "palette.h"

#include <cstring>

namespace vx::gdi {

std::optional<DibLayout> parseDib(const BITMAPINFO* info, UINT usage, const Dc* dc)
{
    if (!info)
        return std::nullopt;
    DibLayout layout;
    DWORD headerSize = info->bmiHeader.biSize;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(info);
    DWORD clrUsed = 0;
    bool core = headerSize == sizeof(BITMAPCOREHEADER);
    if (core) {
        const auto* h = reinterpret_cast<const BITMAPCOREHEADER*>(info);
        layout.width = h->bcWidth;
        layout.height = h->bcHeight;
        layout.bitsPerPixel = h->bcBitCount;
        if (h->bcPlanes != 1)
            return std::nullopt;
    } else if (headerSize >= sizeof(BITMAPINFOHEADER)) {
        const BITMAPINFOHEADER& h = info->bmiHeader;
        layout.width = h.biWidth;
        layout.bottomUp = h.biHeight > 0;
        // Negating INT32_MIN would overflow, so that height is refused before the sign is dropped.
        if (h.biHeight == INT32_MIN)
            return std::nullopt;
        layout.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        layout.bitsPerPixel = h.biBitCount;
        layout.compression = h.biCompression;
        clrUsed = h.biClrUsed;
        if (h.biPlanes != 1)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    int bpp = layout.bitsPerPixel;
    if (layout.width <= 0 || layout.height <= 0)
        return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return std::nullopt;
    size_t offset = headerSize;
    if (layout.compression == BI_BITFIELDS) {
        // FIXME: only the standard 32-bit masks; 16-bit DIBs are not read.
        if (bpp != 32)
            return std::nullopt;
        // With a 40-byte header the masks follow it; longer headers hold them at the same offset
        // inside themselves, which is why only the 40-byte case adds 12 bytes, giving 52.
        const DWORD* masks = reinterpret_cast<const DWORD*>(base + 40);
        if (masks[0] != 0x00FF0000u || masks[1] != 0x0000FF00u || masks[2] != 0x000000FFu)
            return std::nullopt;
        if (headerSize == sizeof(BITMAPINFOHEADER))
            offset += 3 * sizeof(DWORD);
    } else if (layout.compression != BI_RGB) {
        // FIXME: run-length coded DIBs are not read.
        return std::nullopt;
    }
    layout.rowBytes = dibRowBytes(layout.width, bpp);
    if (bpp <= 8) {
        // A biClrUsed of 0 means a full table, so 8 bits give 256 entries; larger counts are cut
        // to that, which keeps the table within what a pixel can index.
        size_t count = clrUsed ? clrUsed : (size_t(1) << bpp);
        if (count > (size_t(1) << bpp))
            count = size_t(1) << bpp;
        layout.colours.resize(count);
        if (usage == DIB_PAL_COLORS) {
            const WORD* indices = reinterpret_cast<const WORD*>(base + offset);
            const auto* palette = dc ? dc->state().palette.as<Palette>() : nullptr;
            const auto& entries = palette ? palette->entries() : defaultPaletteEntries();
            for (size_t i = 0; i < count; ++i) {
                // An index past the palette takes entry 0 instead of reading outside it.
                const PALETTEENTRY& e = entries[indices[i] < entries.size() ? indices[i] : 0];
                layout.colours[i] = RGBQUAD { e.peBlue, e.peGreen, e.peRed, 0 };
            }
            offset += count * sizeof(WORD);
        } else if (core) {
            const RGBTRIPLE* t = reinterpret_cast<const RGBTRIPLE*>(base + offset);
            for (size_t i = 0; i < count; ++i)
                layout.colours[i] = RGBQUAD { t[i].rgbtBlue, t[i].rgbtGreen, t[i].rgbtRed, 0 };
            offset += count * sizeof(RGBTRIPLE);
        } else {
            std::memcpy(layout.colours.data(), base + offset, count * sizeof(RGBQUAD));
            for (RGBQUAD& q : layout.colours)
                q.rgbReserved = 0;
            offset += count * sizeof(RGBQUAD);
        }
    } else if (!core && clrUsed && clrUsed <= 256) {
        // Deep DIBs may carry a table for palette devices; skip it.
        offset += clrUsed * sizeof(RGBQUAD);
    }
    layout.headerBytes = offset;
    return layout;
}

std::shared_ptr<Surface> wrapDib(const DibLayout& layout, const void* bits)
{
    if (!bits)
        return nullptr;
    uint8_t* memory = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
    ptrdiff_t stride = static_cast<ptrdiff_t>(layout.rowBytes);
    uint8_t* row0 = memory;
    // Row 0 is the top row, which a bottom-up DIB stores last: with 3 rows of 8 bytes it starts at
    // byte 16 and the stride is -8.
    if (layout.bottomUp) {
        row0 = memory + layout.rowBytes * static_cast<size_t>(layout.height - 1);
        stride = -stride;
    }
    auto surface = Surface::wrap(layout.width, layout.height, layout.bitsPerPixel, row0, stride);
    if (surface && layout.bitsPerPixel <= 8)
        surface->colours() = layout.colours;
    return surface;
}

void convertPixels(const Surface& from, int fromX, int fromY, Surface& to, int toX, int toY, int width, int height)
{
    int fb = from.bitsPerPixel();
    int tb = to.bitsPerPixel();
    std::vector<uint32_t> table;
    // Each source index is matched to a target pixel once, so the loop below only looks it up;
    // matching inside the loop would repeat the work for every pixel.
    if (fb <= 8) {
        table.resize(size_t(1) << fb);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = to.pixelOf(from.colourOf(static_cast<uint32_t>(i)));
    }
    for (int y = 0; y < height; ++y) {
        // Equal deep formats need no conversion, so whole rows are copied, the fourth byte of
        // 32-bit pixels included. The rectangle is not clipped here, so the caller must pass one
        // that lies inside both surfaces.
        if (fb == tb && fb >= 24) {
            std::memcpy(to.row(toY + y) + static_cast<size_t>(toX) * (tb / 8),
                from.row(fromY + y) + static_cast<size_t>(fromX) * (fb / 8), static_cast<size_t>(width) * (fb / 8));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            uint32_t v = from.pixel(fromX + x, fromY + y);
            uint32_t out;
            if (fb <= 8)
                out = table[v];
            else if (tb >= 24)
                out = v & 0x00FFFFFFu;
            else
                out = to.pixelOf(from.colourOf(v));
            to.setPixel(toX + x, toY + y, out);
        }
    }
}

} // namespace vx::gdi
