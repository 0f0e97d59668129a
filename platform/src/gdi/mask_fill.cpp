// Drawing entry points for the text code: glyph masks and opaque boxes.

#include "raster.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define VX_MASK_STORE_AVX2 1
#endif

namespace vx::gdi {
namespace {

// Stores a run of count pixels. The runs of glyphs are a pixel or a few:
// those are stored one by one, without the set-up of a long fill.
inline void storeRun(uint32_t* out, int count, uint32_t value)
{
    switch (count) {
    case 4:
        out[3] = value;
        [[fallthrough]];
    case 3:
        out[2] = value;
        [[fallthrough]];
    case 2:
        out[1] = value;
        [[fallthrough]];
    case 1:
        out[0] = value;
        [[fallthrough]];
    case 0:
        break;
    default:
        std::fill_n(out, count, value);
        break;
    }
}

// Stores value under each set bit of a whole mask whose top-left pixel is
// at out, a run at a time.
void storeRuns(uint8_t* out, ptrdiff_t stride, const std::vector<MaskRun>& runs, uint32_t value)
{
    for (const MaskRun& run : runs)
        storeRun(reinterpret_cast<uint32_t*>(out + run.row * stride) + run.start, run.end - run.start, value);
}

#if VX_MASK_STORE_AVX2

// The same from the mask's bits, eight pixels (one byte of a row) with one
// masked store. A glyph's runs are short and of every length, so storing
// them one by one costs a mispredicted branch on nearly each; this path
// has no branch on the shape of the mask. Pixels under clear bits are
// neither read nor written, as with the runs.
__attribute__((target("avx2"))) inline void storeByteAvx2(int* at, int byte, __m256i lanes, __m256i pixel)
{
    const __m256i selected = _mm256_and_si256(_mm256_set1_epi32(byte), lanes);
    _mm256_maskstore_epi32(at, _mm256_cmpeq_epi32(selected, lanes), pixel);
}

__attribute__((target("avx2"))) void storeMaskAvx2(
    uint8_t* out, ptrdiff_t stride, const uint8_t* bits, int pitchBytes, int width, int height, uint32_t value)
{
    // Lane i takes bit 7 - i of its byte: the most significant bit is the
    // leftmost pixel.
    const __m256i lanes = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
    const __m256i pixel = _mm256_set1_epi32(static_cast<int>(value));
    const int wholeBytes = width / 8;
    // The last byte of a row may hold bits past the width.
    const int tail = (0xFF00 >> (width & 7)) & 0xFF;
    // Most glyphs of text sizes are one or two bytes wide: their rows are
    // stored without the loop over bytes.
    const int last = tail != 0 ? tail : 0xFF;
    if (width <= 8) {
        for (int y = 0; y < height; ++y, out += stride, bits += pitchBytes)
            storeByteAvx2(reinterpret_cast<int*>(out), bits[0] & last, lanes, pixel);
        _mm256_zeroupper();
        return;
    }
    if (width <= 16) {
        for (int y = 0; y < height; ++y, out += stride, bits += pitchBytes) {
            storeByteAvx2(reinterpret_cast<int*>(out), bits[0], lanes, pixel);
            storeByteAvx2(reinterpret_cast<int*>(out) + 8, bits[1] & last, lanes, pixel);
        }
        _mm256_zeroupper();
        return;
    }
    for (int y = 0; y < height; ++y, out += stride, bits += pitchBytes) {
        int* eight = reinterpret_cast<int*>(out);
        for (int k = 0; k < wholeBytes; ++k, eight += 8)
            storeByteAvx2(eight, bits[k], lanes, pixel);
        if (tail != 0)
            storeByteAvx2(eight, bits[wholeBytes] & tail, lanes, pixel);
    }
    // Leaving the wide registers' upper halves dirty would slow every
    // 128-bit instruction after this, here and in the caller.
    _mm256_zeroupper();
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

#endif

} // namespace

MaskPainter::MaskPainter(Dc& dc, COLORREF colour, const RECT* extraClip)
    : m_dc(dc)
    , m_value(pixelValue(dc, colour))
    , m_rop2(dc.state().rop2)
{
    if (extraClip) {
        m_hasExtraClip = true;
        m_extraClip = *extraClip;
    }
    Surface* surface = dc.surface();
    if (!surface || surface->bitsPerPixel() != 32 || m_rop2 != R2_COPYPEN)
        return;
    const Region& clip = dc.effectiveClip();
    if (clip.rects().size() != 1)
        return;
    RECT box = clip.rects().front();
    if (!clipToExtra(box))
        return;
    const POINT o = dc.origin();
    m_directClip = RECT { box.left + o.x, box.top + o.y, box.right + o.x, box.bottom + o.y };
    m_direct = true;
}

bool MaskPainter::clipToExtra(RECT& box) const
{
    if (m_hasExtraClip) {
        box.left = std::max(box.left, m_extraClip.left);
        box.right = std::min(box.right, m_extraClip.right);
        box.top = std::max(box.top, m_extraClip.top);
        box.bottom = std::min(box.bottom, m_extraClip.bottom);
    }
    return box.left < box.right && box.top < box.bottom;
}

void MaskPainter::draw(int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height)
{
    if (!bits || width <= 0 || height <= 0 || pitchBytes * 8 < width)
        return;
    RECT box { deviceX, deviceY, deviceX + width, deviceY + height };
    if (!clipToExtra(box))
        return;
    Surface& surface = *m_dc.surface();
    POINT o = m_dc.origin();
    // Bit i of a mask row is surface column maskLeft + i.
    int maskLeft = deviceX + o.x;
    int maskTop = deviceY + o.y;
    // Copying onto 32 bits, by far the most common case, stores the pixel
    // value (without alpha, as every fill does) under each set bit.
    bool plainCopy = surface.bitsPerPixel() == 32 && m_rop2 == R2_COPYPEN;
    uint32_t value = m_value & 0x00FFFFFFu;
    Paint paint = Paint::solidValue(m_value);
    bool drew = false;
    forEachClipPiece(m_dc, box, [&](const RECT& r) {
        drew = true;
        int first = r.left - maskLeft;
        int last = r.right - maskLeft;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* row = bits + static_cast<size_t>(y - maskTop) * pitchBytes;
            if (plainCopy) {
                uint32_t* out = surface.row32(y) + maskLeft;
                int i = first;
                for (; i < last && (i & 7) != 0; ++i)
                    if ((row[i >> 3] >> (7 - (i & 7))) & 1)
                        out[i] = value;
                // Whole bytes: only the set bits are visited.
                for (; i < last; i += 8) {
                    unsigned byte = row[i >> 3];
                    if (last - i < 8)
                        byte &= 0xFFu << (8 - (last - i));
                    while (byte != 0) {
                        const int k = __builtin_clz(byte) - 24;
                        out[i + k] = value;
                        byte &= ~(0x80u >> k);
                    }
                }
                continue;
            }
            // Other modes and depths: runs of set bits through the
            // general run painter.
            int start = -1;
            for (int i = first; i <= last; ++i) {
                bool on = i < last && ((row[i >> 3] >> (7 - (i & 7))) & 1);
                if (on && start < 0) {
                    start = i;
                } else if (!on && start >= 0) {
                    paintRun(surface, y, maskLeft + start, maskLeft + i, paint, m_rop2);
                    start = -1;
                }
            }
        }
    });
    if (drew)
        surface.touch();
}

void MaskPainter::draw(int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height,
    const std::vector<MaskRun>& runs)
{
    Surface* surface = m_dc.surface();
    if (!bits || width <= 0 || height <= 0 || pitchBytes * 8 < width || !surface || surface->bitsPerPixel() != 32
        || m_rop2 != R2_COPYPEN) {
        draw(deviceX, deviceY, bits, pitchBytes, width, height);
        return;
    }
    const POINT o = m_dc.origin();
    // Run columns and rows are surface columns and rows past these.
    const int maskLeft = deviceX + o.x;
    const int maskTop = deviceY + o.y;
    const uint32_t value = m_value & 0x00FFFFFFu;
    if (m_direct && maskLeft >= m_directClip.left && maskTop >= m_directClip.top
        && maskLeft + width <= m_directClip.right && maskTop + height <= m_directClip.bottom) {
        if (!m_row0) {
            // Reaching a row writes any fills the surface holds back, as
            // the first pixel drawn does on the other paths; nothing fills
            // the surface while the painter draws.
            m_row0 = surface->row(0);
            m_stride = surface->stride();
        }
        uint8_t* out = m_row0 + maskTop * m_stride + static_cast<ptrdiff_t>(maskLeft) * 4;
#if VX_MASK_STORE_AVX2
        if (kHasAvx2)
            storeMaskAvx2(out, m_stride, bits, pitchBytes, width, height, value);
        else
            storeRuns(out, m_stride, runs, value);
#else
        storeRuns(out, m_stride, runs, value);
#endif
        surface->touch();
        return;
    }
    RECT box { deviceX, deviceY, deviceX + width, deviceY + height };
    if (!clipToExtra(box))
        return;
    bool drew = false;
    // Each clip piece takes the part of every run inside it: the pixels
    // stored are the set bits inside the piece, as a bit at a time. A piece
    // that holds the whole mask, the common case, takes every run whole.
    const RECT whole { maskLeft, maskTop, maskLeft + width, maskTop + height };
    forEachClipPiece(m_dc, box, [&](const RECT& r) {
        drew = true;
        if (r.left <= whole.left && r.top <= whole.top && r.right >= whole.right && r.bottom >= whole.bottom) {
            for (const MaskRun& run : runs)
                storeRun(surface->row32(maskTop + run.row) + maskLeft + run.start, run.end - run.start, value);
            return;
        }
        for (const MaskRun& run : runs) {
            const int y = maskTop + run.row;
            if (y < r.top)
                continue;
            if (y >= r.bottom)
                break;
            const int from = std::max(maskLeft + run.start, static_cast<int>(r.left));
            const int to = std::min(maskLeft + run.end, static_cast<int>(r.right));
            if (from < to)
                storeRun(surface->row32(y) + from, to - from, value);
        }
    });
    if (drew)
        surface->touch();
}

std::vector<MaskRun> maskRuns(const uint8_t* bits, int pitchBytes, int width, int height)
{
    std::vector<MaskRun> runs;
    if (!bits || width <= 0 || height <= 0 || pitchBytes * 8 < width)
        return runs;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
        int start = -1;
        for (int x = 0; x <= width; ++x) {
            const bool on = x < width && ((row[x >> 3] >> (7 - (x & 7))) & 1);
            if (on && start < 0) {
                start = x;
            } else if (!on && start >= 0) {
                runs.push_back(MaskRun { y, start, x });
                start = -1;
            }
        }
    }
    return runs;
}

void fillMask(Dc& dc, int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height,
    COLORREF colour, const RECT* extraClip)
{
    MaskPainter(dc, colour, extraClip).draw(deviceX, deviceY, bits, pitchBytes, width, height);
}

void fillDeviceRect(Dc& dc, const RECT& deviceRect, COLORREF colour)
{
    fillRect(dc, deviceRect, solidPaint(dc, colour), R2_COPYPEN);
}

} // namespace vx::gdi
