// Drawing entry points for the text code: glyph masks and opaque boxes.

#include "raster.h"

#include <algorithm>

namespace vx::gdi {

void fillMask(Dc& dc, int deviceX, int deviceY, const uint8_t* bits, int pitchBytes, int width, int height,
              COLORREF colour, const RECT* extraClip)
{
    if (!bits || width <= 0 || height <= 0 || pitchBytes * 8 < width)
        return;
    int x0 = deviceX;
    int x1 = deviceX + width;
    int y0 = deviceY;
    int y1 = deviceY + height;
    if (extraClip) {
        x0 = std::max<int>(x0, extraClip->left);
        x1 = std::min<int>(x1, extraClip->right);
        y0 = std::max<int>(y0, extraClip->top);
        y1 = std::min<int>(y1, extraClip->bottom);
    }
    if (x0 >= x1 || y0 >= y1)
        return;
    std::vector<DeviceSpan> spans;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y - deviceY) * pitchBytes;
        int start = -1;
        for (int x = x0; x <= x1; ++x) {
            bool on = false;
            if (x < x1) {
                int i = x - deviceX;
                on = (row[i >> 3] >> (7 - (i & 7))) & 1;
            }
            if (on && start < 0)
                start = x;
            else if (!on && start >= 0) {
                spans.push_back(DeviceSpan {y, start, x});
                start = -1;
            }
        }
    }
    fillSpans(dc, spans, solidPaint(dc, colour), dc.state().rop2);
}

void fillDeviceRect(Dc& dc, const RECT& deviceRect, COLORREF colour)
{
    fillRect(dc, deviceRect, solidPaint(dc, colour), R2_COPYPEN);
}

} // namespace vx::gdi
