/*
 * Recolours pictures pixel by pixel: grey scale, highlighting, colour replacement and alpha
 * scaling. The effects pass a small function to forEachPixel, which changes the map in place, and
 * then turn the map into a bitmap; they return null when the map cannot be walked. Functions that
 * take a map leave it, changed, with the caller, while those that take a bitmap work on a
 * temporary map and delete it.
 */
#include "tulbgui/image_effects.h"

#include "tulbgui/colors.h"

namespace {

constexpr qulong kKeepColor = kColorDefault;

// Calls fn(pixel) for every pixel of a 24- or 32-bit map, rows in memory
// order, skipping the padding at the end of each row. False for other maps.
template <typename Fn> bool forEachPixel(HPIXMAP map, Fn fn)
{
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    if ((info.bitsPerPixel != 24 && info.bitsPerPixel != 32) || info.width <= 0 || info.height <= 0)
        return false;
    qbyte* top = GDIlockHPIXMAP(map);
    if (!top)
        return false;
    const size_t pixelBytes = info.bitsPerPixel / 8;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits fill 15 bytes and take 16.
    const size_t rowBytes = ((size_t(info.width) * info.bitsPerPixel + 31) / 32) * 4;
    // The top row of the picture is the last row in memory.
    qbyte* first = top - rowBytes * size_t(info.height - 1);
    for (qlong y = 0; y < info.height; ++y) {
        qbyte* p = first + rowBytes * size_t(y);
        for (qlong x = 0; x < info.width; ++x, p += pixelBytes)
            fn(p, pixelBytes == 4);
    }
    GDIunlockHPIXMAP(map);
    return true;
}

qulong rgbOf(qulong color)
{
    return GDIgetRealColor(color) & 0xFFFFFFu;
}

} // namespace

void* GDImakeGrayScale(HPIXMAP map)
{
    const bool ok = forEachPixel(map, [](qbyte* p, bool) {
        // Bytes lie in the order blue, green, red. Pure red, 255, becomes 76.
        const qbyte grey = static_cast<qbyte>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
        p[0] = p[1] = p[2] = grey;
    });
    return ok ? GDIalphaPixmapToBitmap(map) : nullptr;
}

void* GDImakeHilited(HPIXMAP map, qbyte level, qulong color)
{
    const qulong rgb = rgbOf(color);
    const unsigned k[3] = { (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF }; // blue, green, red
    const bool ok = forEachPixel(map, [&](qbyte* p, bool hasAlpha) {
        // Fully transparent pixels keep their colour.
        if (hasAlpha && p[3] == 0)
            return;
        // Mixes by level and cuts off the fraction: level 128 with colour 200 over 100 gives 38300
        // / 256 = 149.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<qbyte>((k[c] * level + p[c] * (255u - level)) / 256u);
    });
    return ok ? GDIalphaPixmapToBitmap(map) : nullptr;
}

void* GDIreplaceColors(
    void* bitmap, qulong from, qulong to, qbyte alphaMatch, qbyte alphaOther, qbool noAlpha, qulong other)
{
    HPIXMAP map = noAlpha ? GDIbitmapToPIXMAP(bitmap) : GDIalphaBitmapToPIXMAP(bitmap);
    if (!map)
        return nullptr;
    const qulong fromRgb = rgbOf(from);
    const qulong toRgb = rgbOf(to);
    const bool keepOthers = other == kKeepColor;
    const qulong otherRgb = keepOthers ? 0 : rgbOf(other);
    const bool ok = forEachPixel(map, [&](qbyte* p, bool hasAlpha) {
        // Put together with red in the low byte, the order of rgbOf, so that the two can be
        // compared.
        const qulong pixel = qulong(p[2]) | (qulong(p[1]) << 8) | (qulong(p[0]) << 16);
        const bool match = pixel == fromRgb;
        if (match || !keepOthers) {
            const qulong rgb = match ? toRgb : otherRgb;
            p[0] = static_cast<qbyte>(rgb >> 16);
            p[1] = static_cast<qbyte>(rgb >> 8);
            p[2] = static_cast<qbyte>(rgb);
        }
        // Alpha is set on matching and other pixels alike, even where the other colours are kept.
        if (hasAlpha && !noAlpha)
            p[3] = match ? alphaMatch : alphaOther;
    });
    void* result = ok ? GDIalphaPixmapToBitmap(map) : nullptr;
    GDIdeleteHPIXMAP(map);
    return result;
}

void* GDIsetAlphaLevel(void* bitmap, qbyte level)
{
    HPIXMAP map = GDIalphaBitmapToPIXMAP(bitmap);
    if (!map)
        return nullptr;
    const bool ok = forEachPixel(map, [&](qbyte* p, bool hasAlpha) {
        // A higher level means more transparency: level 55 turns alpha 200 into 200 * 200 / 256 =
        // 156, and level 255 gives 0.
        if (hasAlpha && p[3] != 0)
            p[3] = static_cast<qbyte>((255u - level) * p[3] / 256u);
    });
    void* result = ok ? GDIalphaPixmapToBitmap(map) : nullptr;
    GDIdeleteHPIXMAP(map);
    return result;
}
