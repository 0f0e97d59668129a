/*
 * Holds the pixels of a bitmap or screen in five depths and converts between pixel values and
 * colours. create allocates the memory and wrap borrows it; both only set the top row's address
 * and a signed stride, from which every access is computed. Fills of a surface that holds them
 * wait in m_heldFills until row, memory or holdFills(false) writes them, or the list is full. Code
 * that reaches pixels by another way would therefore see old contents.
 */
#include "surface.h"

#include "palette.h"
#include "raster.h"

#include <climits>
#include <new>

namespace vx::gdi {

namespace {

// Held fills beyond this many are written rather than kept.
constexpr size_t kMostHeldFills = 32;
// Fills of this many pixels or more drop the held fills they cover.
constexpr int64_t kCoveringFillPixels = 4096;

// Only these depths may pass: the switches in pixel, setPixel and valueMask treat anything else as
// one bit.
bool validDepth(int bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

// Surfaces up to 65536 pixels a side and 1 GB.
bool validSize(int width, int height, int bitsPerPixel)
{
    // The sides are checked before they are multiplied. At 32 bits a width of 65536 takes 262144
    // bytes a row, so 4096 rows reach the limit.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
        return false;
    return dibRowBytes(width, bitsPerPixel) * static_cast<size_t>(height) <= (size_t(1) << 30);
}

} // namespace

std::shared_ptr<Surface> Surface::create(int width, int height, int bitsPerPixel, bool bottomUp)
{
    if (!validDepth(bitsPerPixel) || !validSize(width, height, bitsPerPixel))
        return nullptr;
    try {
        std::shared_ptr<Surface> surface(new Surface);
        surface->m_width = width;
        surface->m_height = height;
        surface->m_bitsPerPixel = bitsPerPixel;
        surface->m_stride = static_cast<ptrdiff_t>(dibRowBytes(width, bitsPerPixel));
        surface->m_owned.assign(surface->rowBytes() * static_cast<size_t>(height), 0);
        surface->m_row0 = surface->m_owned.data();
        // Row 0 becomes the last row in memory: with 3 rows of 8 bytes it starts at offset 16 and
        // row 2 at offset 0, by the same formula as top-down memory.
        if (bottomUp) {
            surface->m_row0 += surface->rowBytes() * static_cast<size_t>(height - 1);
            surface->m_stride = -surface->m_stride;
        }
        surface->m_colours = defaultColourTable(bitsPerPixel);
        return surface;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// memory is the address of the top row, which is not the lowest address when the stride is
// negative. m_owned stays empty, so nothing is freed with the surface.
std::shared_ptr<Surface> Surface::wrap(int width, int height, int bitsPerPixel, void* memory, ptrdiff_t stride)
{
    if (!memory || !validDepth(bitsPerPixel) || !validSize(width, height, bitsPerPixel))
        return nullptr;
    std::shared_ptr<Surface> surface(new Surface);
    surface->m_width = width;
    surface->m_height = height;
    surface->m_bitsPerPixel = bitsPerPixel;
    surface->m_stride = stride;
    surface->m_row0 = static_cast<uint8_t*>(memory);
    surface->m_colours = defaultColourTable(bitsPerPixel);
    return surface;
}

uint8_t* Surface::memory() const
{
    // The caller goes on to use the pointer without row(), so what is held has to be written now.
    if (!m_heldFills.empty())
        writeHeldFills();
    return m_stride < 0 ? m_row0 + (m_height - 1) * m_stride : m_row0;
}

// Takes addresses from m_row0, because row() would call writeHeldFills again while the list is
// still full. The right and bottom edges are exclusive.
void Surface::writeFill(const RECT& rect, uint32_t value) const
{
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        auto* pixels = reinterpret_cast<uint32_t*>(m_row0 + y * m_stride);
        gdi::fill32(pixels + rect.left, pixels + rect.right, value);
    }
}

void Surface::writeHeldFills() const
{
    // Writing reaches the memory directly, never through row(), so the
    // list is emptied after it and keeps its room for the next fills.
    for (const HeldFill& fill : m_heldFills)
        writeFill(fill.rect, fill.value);
    m_heldFills.clear();
}

void Surface::fill32(const RECT& rect, uint32_t value)
{
    // An empty or inverted rectangle stops here, before its area is worked out.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    if (!m_holdFills) {
        writeFill(rect, value);
        return;
    }
    // A fill written later over the whole of a held one leaves nothing of
    // it to see. Only a large fill is worth the look: the small ones of a
    // drawing are written soon, when something reads the pixels.
    if (int64_t(rect.right - rect.left) * (rect.bottom - rect.top) >= kCoveringFillPixels)
        std::erase_if(m_heldFills, [&rect](const HeldFill& held) {
            return held.rect.left >= rect.left && held.rect.top >= rect.top && held.rect.right <= rect.right
                && held.rect.bottom <= rect.bottom;
        });
    // A few rectangles at most are held at a time: a long run of small
    // fills is written rather than kept.
    if (m_heldFills.size() >= kMostHeldFills)
        writeHeldFills();
    // A full list has been written out by now, so the new fill still lands after the older ones.
    m_heldFills.push_back(HeldFill { rect, value });
}

void Surface::holdFills(bool hold)
{
    if (!hold && !m_heldFills.empty())
        writeHeldFills();
    // writeFill stores 32-bit pixels, so a request to hold is ignored at other depths.
    m_holdFills = hold && m_bitsPerPixel == 32;
    if (m_holdFills)
        m_heldFills.reserve(kMostHeldFills);
}

// The coordinates are not checked. In packed depths the leftmost pixel is in the highest bits: at
// 1 bit, x = 10 is byte 1 shifted right by 5.
uint32_t Surface::pixel(int x, int y) const
{
    const uint8_t* r = row(y);
    switch (m_bitsPerPixel) {
    case 32:
        return reinterpret_cast<const uint32_t*>(r)[x];
    case 24: {
        const uint8_t* p = r + static_cast<ptrdiff_t>(x) * 3;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    case 8:
        return r[x];
    case 4:
        return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    default:
        return (r[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Packed depths rewrite only their own bits of the shared byte. The generation is not advanced
// here; that is left to touch().
void Surface::setPixel(int x, int y, uint32_t value)
{
    uint8_t* r = row(y);
    switch (m_bitsPerPixel) {
    case 32:
        reinterpret_cast<uint32_t*>(r)[x] = value;
        break;
    case 24: {
        uint8_t* p = r + static_cast<ptrdiff_t>(x) * 3;
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
        break;
    }
    case 8:
        r[x] = static_cast<uint8_t>(value);
        break;
    case 4: {
        uint8_t& b = r[x >> 1];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F))
                    : static_cast<uint8_t>((b & 0x0F) | ((value & 0x0F) << 4));
        break;
    }
    default: {
        uint8_t& b = r[x >> 3];
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        b = (value & 1) ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
        break;
    }
    }
}

// COLORREF has red in its low byte while pixels have blue there, so direct colours are reordered,
// with the top byte 0. With a table the smallest squared distance wins: between black and white, a
// grey of 128 is 49152 from black and 48387 from white, so white is chosen.
uint32_t Surface::pixelOf(COLORREF rgb) const
{
    int r = GetRValue(rgb);
    int g = GetGValue(rgb);
    int b = GetBValue(rgb);
    if (m_bitsPerPixel >= 24)
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    if (m_colours.empty())
        return 0;
    uint32_t best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < m_colours.size(); ++i) {
        const RGBQUAD& q = m_colours[i];
        int d
            = (r - q.rgbRed) * (r - q.rgbRed) + (g - q.rgbGreen) * (g - q.rgbGreen) + (b - q.rgbBlue) * (b - q.rgbBlue);
        // The strict comparison gives equal distances to the lowest index.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<uint32_t>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

COLORREF Surface::colourOf(uint32_t value) const
{
    if (m_bitsPerPixel >= 24)
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    // A table may be shorter than the depth allows, so an index beyond it reads as black.
    if (value >= m_colours.size())
        return RGB(0, 0, 0);
    const RGBQUAD& q = m_colours[value];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

uint32_t Surface::valueMask() const
{
    switch (m_bitsPerPixel) {
    case 32:
        return 0xFFFFFFFFu;
    case 24:
        return 0x00FFFFFFu;
    case 8:
        return 0xFFu;
    case 4:
        return 0x0Fu;
    default:
        return 1u;
    }
}

} // namespace vx::gdi
