#pragma once

// The application palette. This library never sets one, so a fixed
// 256-colour halftone palette stands in for it wherever a picture needs a
// palette: the colour table of a new pixel map with the palette flag, and
// the conversion of deep pictures to 8 bits.

#include "tulbgui/gdi_types.h"

namespace pictures {

constexpr int kApplicationPaletteSize = 256;

// 256 entries in device-independent bitmap order (flags 0).
const qColorEntry* applicationPalette();

// Maps colours to palette indexes: an exact match wins, else the entry with
// the smallest sum over red, green and blue of the exclusive-or of the two
// components (the lowest index on ties). Remembers up to 255 colours.
class PaletteMapper {
public:
    qbyte indexOf(qbyte red, qbyte green, qbyte blue);

private:
    static constexpr int kRemembered = 255;
    qulong m_colors[kRemembered] = {};
    qbyte m_indexes[kRemembered] = {};
    int m_count = 0;
};

} // namespace pictures
