/*
 * Moves pixels between packed DIBs and the drawing layer's bitmaps. sectionFromDib goes one way
 * through a DibRowReader, bitmapToDib the other way through GetDIBits, and both describe the
 * pixels with a DibInfoBuffer set up by fillDibInfo. alphaBlendBitmap chains the pieces: it reads
 * the bitmap as a 32-bit DIB, writes the wanted part premultiplied into a section held by a
 * MemoryDc, and blends from there. Returned bitmaps and blocks belong to the caller.
 */
#include "bitmap_support.h"

#include "../drawing/drawing_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pictures {

MemoryDc::MemoryDc(HBITMAP bitmap, bool ownsBitmap, HDC compatible)
    : m_bitmap(bitmap)
    , m_owns(ownsBitmap)
{
    if (!bitmap)
        return;
    m_dc = CreateCompatibleDC(compatible);
    if (m_dc) {
        // SelectObject returns null on failure for a bitmap; HGDI_ERROR is folded into null so
        // that operator bool has one value to test. An owned bitmap is still deleted by the
        // destructor when selecting failed.
        m_previous = SelectObject(m_dc, bitmap);
        if (m_previous == HGDI_ERROR)
            m_previous = nullptr;
    }
}

MemoryDc::~MemoryDc()
{
    // The order matters: the bitmap is first replaced by the previous one, because DeleteObject
    // does not delete a bitmap that is still selected into a context.
    if (m_dc) {
        if (m_previous)
            SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    if (m_owns && m_bitmap)
        DeleteObject(m_bitmap);
}

void fillDibInfo(DibInfoBuffer& buffer, qlong width, qlong height, qulong bits, qulong colors)
{
    // Clears the table as well, so entries a caller does not set are black. The positive height
    // below is what makes the rows bottom-up.
    std::memset(&buffer, 0, sizeof buffer);
    buffer.header.biSize = sizeof(BITMAPINFOHEADER);
    buffer.header.biWidth = width;
    buffer.header.biHeight = height;
    buffer.header.biPlanes = 1;
    buffer.header.biBitCount = static_cast<WORD>(bits);
    buffer.header.biCompression = BI_RGB;
    buffer.header.biClrUsed = colors;
}

HBITMAP sectionFromDib(const DibLayout& layout, const qbyte* dib, bool thirtyTwoBits, bool premultiply)
{
    // Palette pixels are copied unchanged when allowed. premultiply then has no effect, which
    // loses nothing as table colours count as opaque.
    const bool keepDepth = !thirtyTwoBits && layout.bitsPerPixel <= 8 && layout.compression == kDibCompressionRgb;
    const qulong bits = keepDepth ? layout.bitsPerPixel : 32;
    const qulong colors = keepDepth ? layout.colorCount : 0;
    DibInfoBuffer info;
    fillDibInfo(info, layout.width, layout.height, bits, colors);
    // Both tables use 4-byte entries in the same order, so they can be copied as bytes.
    if (colors)
        std::memcpy(info.colors, dib + layout.colorOffset, static_cast<size_t>(colors) * 4);
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!section || !pixels) {
        if (section)
            DeleteObject(section);
        return nullptr;
    }
    auto* out = static_cast<qbyte*>(pixels);
    const size_t stride = dibStride(layout.width, bits);
    const DibRowReader reader(layout, dib);
    std::vector<Bgra> colours(keepDepth ? 0 : static_cast<size_t>(layout.width));
    for (qlong y = 0; y < layout.height; ++y) {
        // The section is bottom-up: in a height of 3, row 0 from the top is written at 2 x stride.
        qbyte* row = out + static_cast<size_t>(layout.height - 1 - y) * stride;
        if (keepDepth) {
            std::memcpy(row, dib + layout.rowOffset(y), std::min(stride, layout.stride));
            continue;
        }
        reader.colours(y, colours.data());
        for (const Bgra& pixel : colours) {
            if (premultiply) {
                // Integer division rounds down: blue 200 with alpha 128 gives 25600 / 255 = 100.
                // Alpha 255 leaves the colour unchanged and alpha 0 makes it black.
                row[0] = static_cast<qbyte>(pixel.blue * pixel.alpha / 255);
                row[1] = static_cast<qbyte>(pixel.green * pixel.alpha / 255);
                row[2] = static_cast<qbyte>(pixel.red * pixel.alpha / 255);
            } else {
                row[0] = pixel.blue;
                row[1] = pixel.green;
                row[2] = pixel.red;
            }
            row[3] = pixel.alpha;
            row += 4;
        }
    }
    return section;
}

bool bitmapSize(HGDIOBJ bitmap, qlong& width, qlong& height, qulong& bits)
{
    if (!bitmap || GetObjectType(bitmap) != OBJ_BITMAP)
        return false;
    BITMAP description {};
    if (GetObjectW(bitmap, sizeof description, &description) == 0)
        return false;
    width = description.bmWidth;
    // A negative height only tells the row order, so the size is its absolute value.
    height = description.bmHeight < 0 ? -description.bmHeight : description.bmHeight;
    // The depth counts the bits of all planes: 4 planes of 1 bit are 4 bits.
    bits = static_cast<qulong>(description.bmBitsPixel) * description.bmPlanes;
    return width > 0 && height > 0;
}

HGLOBAL bitmapToDib(HGDIOBJ bitmap, qulong bits)
{
    qlong width = 0;
    qlong height = 0;
    qulong sourceBits = 0;
    if (!bitmapSize(bitmap, width, height, sourceBits))
        return nullptr;
    // A full table for palette depths, for instance 256 entries at 8 bits; deeper DIBs get none.
    const qulong colors = bits <= 8 ? (1u << bits) : 0;
    OwnedBlock block(makeDib(width, height, bits, colors));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return nullptr;
    DibInfoBuffer info;
    fillDibInfo(info, width, height, bits, colors);
    const HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    // The rows go straight into the block, which works because info describes the same size, depth
    // and row order as the block's own header. The colour table arrives in info.colors and is
    // copied afterwards. GetDIBits expects a bitmap that is not selected into a context.
    const int lines = GetDIBits(dc, static_cast<HBITMAP>(bitmap), 0, static_cast<UINT>(height),
        lock.data() + layout->bitsOffset, info.info(), DIB_RGB_COLORS);
    DeleteDC(dc);
    // A partial read counts as failure, and block frees the memory.
    if (lines != height)
        return nullptr;
    if (colors) {
        // The drawing layer may report fewer colours than the depth holds.
        const qulong used = info.header.biClrUsed && info.header.biClrUsed <= colors ? info.header.biClrUsed : colors;
        std::memcpy(lock.data() + layout->colorOffset, info.colors, static_cast<size_t>(used) * 4);
    }
    return block.release();
}

bool hasAlphaSupport()
{
    return gdi::state().alphaBlend != nullptr;
}

bool alphaBlendBitmap(HDC destination, HBITMAP bitmap, const RECT& source, const RECT& target)
{
    if (!hasAlphaSupport())
        return false;
    OwnedBlock whole(bitmapToDib(bitmap, 32));
    if (!whole)
        return false;
    BlockLock lock(whole.get());
    const auto layout = readDibLayout(lock.data(), lock.size());
    if (!layout)
        return false;
    // Cuts the source rectangle to the bitmap, so the copy loop cannot read outside it. A left of
    // -5 becomes 0, and right is kept at or beyond left, so the width cannot turn negative; an
    // empty part ends with false.
    const qlong left = std::clamp<qlong>(source.left, 0, layout->width);
    const qlong top = std::clamp<qlong>(source.top, 0, layout->height);
    const qlong width = std::clamp<qlong>(source.right, left, layout->width) - left;
    const qlong height = std::clamp<qlong>(source.bottom, top, layout->height) - top;
    if (width <= 0 || height <= 0)
        return false;

    DibInfoBuffer info;
    fillDibInfo(info, width, height, 32, 0);
    void* pixels = nullptr;
    // The section is handed over as owned, so it is deleted together with its context on each way
    // out.
    MemoryDc part(CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &pixels, nullptr, 0), true);
    if (!part || !pixels)
        return false;
    auto* out = static_cast<qbyte*>(pixels);
    // Rows of 4-byte pixels already end on a 4-byte boundary and have no padding.
    const size_t stride = static_cast<size_t>(width) * 4;
    for (qlong y = 0; y < height; ++y) {
        qbyte* row = out + static_cast<size_t>(height - 1 - y) * stride;
        const qbyte* in = lock.data() + layout->rowOffset(top + y) + static_cast<size_t>(left) * 4;
        for (qlong x = 0; x < width; ++x, row += 4, in += 4) {
            const unsigned alpha = in[3];
            // AC_SRC_ALPHA expects colours already multiplied by their alpha.
            row[0] = static_cast<qbyte>(in[0] * alpha / 255);
            row[1] = static_cast<qbyte>(in[1] * alpha / 255);
            row[2] = static_cast<qbyte>(in[2] * alpha / 255);
            row[3] = in[3];
        }
    }
    // The constant alpha of 255 adds no fading of its own, so the pixels' alpha alone decides.
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    return gdi::state().alphaBlend(destination, target.left, target.top, target.right - target.left,
               target.bottom - target.top, part.dc(), 0, 0, width, height, blend)
        != FALSE;
}

int screenDpiX()
{
    // A local static is initialised once even when threads call together; a later change of the
    // resolution is not seen.
    static const int dpi = gdi::dpiX(gdi::measureDc());
    return dpi;
}

int screenDpiY()
{
    static const int dpi = gdi::dpiY(gdi::measureDc());
    return dpi;
}

} // namespace pictures
