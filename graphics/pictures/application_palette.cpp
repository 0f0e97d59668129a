/*
 * Supplies a fixed 256-entry colour table and finds the entry that stands in for a given colour.
 * The table is built on the first request and shared from then on. The mapper searches its own
 * earlier answers before it scans the table, so a picture with few distinct colours needs few
 * scans.
 */
#include "application_palette.h"

#include <array>

namespace pictures {

namespace {

constexpr qColorEntry entry(qbyte red, qbyte green, qbyte blue)
{
    return qColorEntry { blue, green, red, 0 };
}

// Ten fixed colours at each end (as system palettes keep them), a 6 x 6 x 6
// colour cube and twenty grey levels between.
std::array<qColorEntry, kApplicationPaletteSize> makePalette()
{
    std::array<qColorEntry, kApplicationPaletteSize> palette {};
    const qColorEntry low[10] = {
        entry(0x00, 0x00, 0x00),
        entry(0x80, 0x00, 0x00),
        entry(0x00, 0x80, 0x00),
        entry(0x80, 0x80, 0x00),
        entry(0x00, 0x00, 0x80),
        entry(0x80, 0x00, 0x80),
        entry(0x00, 0x80, 0x80),
        entry(0xC0, 0xC0, 0xC0),
        entry(0xC0, 0xDC, 0xC0),
        entry(0xA6, 0xCA, 0xF0),
    };
    const qColorEntry high[10] = {
        entry(0xFF, 0xFB, 0xF0),
        entry(0xA0, 0xA0, 0xA4),
        entry(0x80, 0x80, 0x80),
        entry(0xFF, 0x00, 0x00),
        entry(0x00, 0xFF, 0x00),
        entry(0xFF, 0xFF, 0x00),
        entry(0x00, 0x00, 0xFF),
        entry(0xFF, 0x00, 0xFF),
        entry(0x00, 0xFF, 0xFF),
        entry(0xFF, 0xFF, 0xFF),
    };
    int index = 0;
    for (const qColorEntry& color : low)
        palette[index++] = color;
    for (int red = 0; red < 6; ++red) {
        for (int green = 0; green < 6; ++green) {
            // Blue varies fastest, so a cube colour sits at 10 + 36 * red + 6 * green + blue;
            // steps 5, 0, 0 (pure red) land at 190.
            for (int blue = 0; blue < 6; ++blue)
                palette[index++] = entry(
                    static_cast<qbyte>(red * 51), static_cast<qbyte>(green * 51), static_cast<qbyte>(blue * 51));
        }
    }
    // Levels run from 12 to 240. The 10 + 216 entries before, these 20 and the 10 after fill the
    // table exactly, which the unchecked index relies on.
    for (int grey = 1; grey <= 20; ++grey) {
        const auto level = static_cast<qbyte>(grey * 12);
        palette[index++] = entry(level, level, level);
    }
    for (const qColorEntry& color : high)
        palette[index++] = color;
    return palette;
}

} // namespace

const qColorEntry* applicationPalette()
{
    static const std::array<qColorEntry, kApplicationPaletteSize> palette = makePalette();
    return palette.data();
}

qbyte PaletteMapper::indexOf(qbyte red, qbyte green, qbyte blue)
{
    const qulong key = (static_cast<qulong>(red) << 16) | (static_cast<qulong>(green) << 8) | blue;
    // Only the first m_count slots are valid; the others hold 0, which is also the key of black.
    for (int i = 0; i < m_count; ++i) {
        if (m_colors[i] == key)
            return m_indexes[i];
    }
    const qColorEntry* palette = applicationPalette();
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < kApplicationPaletteSize; ++i) {
        const qColorEntry& color = palette[i];
        // Exclusive-or weighs differing bits, not numeric distance: 0x80 against 0x81 gives 1, but
        // against 0x7F it gives 255.
        const int distance = (color.red ^ red) + (color.green ^ green) + (color.blue ^ blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    if (m_count < kRemembered) {
        m_colors[m_count] = key;
        m_indexes[m_count] = static_cast<qbyte>(best);
        ++m_count;
    }
    return static_cast<qbyte>(best);
}

} // namespace pictures
