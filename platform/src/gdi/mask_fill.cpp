// Drawing entry points for the text code: glyph masks and opaque boxes.

#include "raster.h"

#include <algorithm>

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
    RECT box { deviceX, deviceY, deviceX + width, deviceY + height };
    if (!clipToExtra(box))
        return;
    const POINT o = m_dc.origin();
    // Run columns and rows are surface columns and rows past these.
    const int maskLeft = deviceX + o.x;
    const int maskTop = deviceY + o.y;
    const uint32_t value = m_value & 0x00FFFFFFu;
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
