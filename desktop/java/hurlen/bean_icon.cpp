// A bean's icon: its pixels mapped onto the 256-colour table of a host
// pixel map and drawn into a host bitmap.

#include "hurlen.h"

#include "vx/win32.h"

#include <cstring>

namespace hurlen {

int nearestColour(uint32_t rgb, const uint32_t* table, int n)
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < n; ++i) {
        const uint32_t difference = rgb ^ table[i];
        const int distance
            = static_cast<int>((difference & 0xFF) + ((difference >> 8) & 0xFF) + ((difference >> 16) & 0xFF));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return best;
}

void* makeIcon(const std::vector<uint32_t>& rgb, int width, int height)
{
    void* pixmap = GDIcreateHPIXMAP(width, height, 8, 1);
    if (!pixmap)
        return nullptr;
    const SIZE_T size = GlobalSize(static_cast<HGLOBAL>(pixmap));
    auto* dib = static_cast<qbyte*>(GlobalLock(static_cast<HGLOBAL>(pixmap)));
    BITMAPINFOHEADER header {};
    const size_t rowBytes = (static_cast<size_t>(width) + 3) / 4 * 4;
    const size_t bitsAt = sizeof header + size_t { 256 } * 4;
    if (!dib || size < bitsAt + rowBytes * static_cast<size_t>(height)) {
        if (dib)
            GlobalUnlock(static_cast<HGLOBAL>(pixmap));
        GlobalFree(static_cast<HGLOBAL>(pixmap));
        return nullptr;
    }
    // The table's entries are blue, green, red, unused; as 0x00RRGGBB they
    // compare with the pixels as Java gives them.
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const qbyte* entry = dib + sizeof header + static_cast<size_t>(i) * 4;
        table[i] = static_cast<uint32_t>(entry[0]) | (static_cast<uint32_t>(entry[1]) << 8)
            | (static_cast<uint32_t>(entry[2]) << 16);
    }
    // Rows are stored from the bottom up.
    for (int y = 0; y < height; ++y) {
        qbyte* row = dib + bitsAt + rowBytes * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<qbyte>(nearestColour(rgb[static_cast<size_t>(y * width + x)], table, 256));
    }
    GlobalUnlock(static_cast<HGLOBAL>(pixmap));
    void* bitmap = GDIcreateBitmap(width, height, 8, nullptr);
    if (bitmap) {
        void* context = GDIgetTempDC();
        void* old = GDIselectBitmap(context, bitmap);
        // Right and bottom are inclusive in the host's rectangles.
        qrect destination { 0, 0, width - 1, height - 1 };
        GDIdrawHPIXMAP(context, pixmap, nullptr, &destination, 0);
        GDIselectBitmap(context, old);
    }
    GlobalFree(static_cast<HGLOBAL>(pixmap));
    return bitmap;
}

} // namespace hurlen
